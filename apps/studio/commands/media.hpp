#pragma once
// The person's granted folders: granting one, listing its pictures, and widening the page's preview
// scope to a granted folder.

#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "media/grant.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

inline constexpr std::uint64_t kListedFolderPictures = 1000;

// Lets the page show the folder and everything below it; a failure is only logged.
void extend_preview_scope(AppHandle& app, const std::filesystem::path& folder);

core::Result<void, CommandError> add_allowed_folder(AppHandle& app, workspace::Workspace& ws, const AbsolutePath& path,
                                                    const std::string& name);
core::Result<media::FolderFileList, CommandError> list_folder_images(workspace::Workspace& ws, const AbsolutePath& folder);

void register_media_commands(CommandTable& t);

}  // namespace studio
