#pragma once
// The pictures made from library photos: listing them, and saving a copy where the person chose.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/library.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// The photo's derived pictures whose files are still in the projects folder, oldest first.
core::Result<std::vector<DerivedView>, CommandError> library_derived(workspace::Workspace& ws,
                                                                     const std::string& folder,
                                                                     const std::string& rel_path);

// Writes a copy of the derived picture `id` to `dest`, which must lie outside the workspace and
// every allowed folder; a ".jpg"/".jpeg" or ".png" destination, converted when the kinds differ.
core::Result<void, CommandError> library_derived_save(workspace::Workspace& ws, const std::string& folder,
                                                      const std::string& rel_path, const std::string& id,
                                                      const AbsolutePath& dest);

void register_library_stage_commands(CommandTable& t);

}  // namespace studio
