#pragma once
// The work library's commands: the overview, the filtered listing, thumbnails, adding and
// rescanning folders, tags, triage and shoots. The work itself is in context/work_library.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "records/library_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<std::string, CommandError> library_thumb(AppHandle& app, workspace::Workspace& ws,
                                                      const AbsolutePath& folder, const RelativePath& rel_path);
core::Result<LibraryAddResult, CommandError> library_rescan(workspace::Workspace& ws, const std::string& shoot_id);
core::Result<std::uint32_t, CommandError> library_tag(workspace::Workspace& ws, const std::vector<KeyIn>& keys,
                                                      const std::string& tag, bool on);
core::Result<std::string, CommandError> library_shoot_save(workspace::Workspace& ws, const ShootIn& shoot);
core::Result<void, CommandError> library_shoot_delete(workspace::Workspace& ws, const std::string& id);

void register_work_library_commands(CommandTable& t);

}  // namespace studio
