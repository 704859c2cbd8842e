#pragma once
// The person's granted folders: granting one, listing its pictures, and widening the page's preview
// scope to a granted folder.

#include <filesystem>
#include <string>

#include "context/common/preview_scope.hpp"
#include "core/result.hpp"
#include "json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "media/grant.hpp"
#include "records/post_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

inline constexpr std::uint64_t kListedFolderPictures = 1000;
// The largest picture imported for a canvas project.
inline constexpr std::uint64_t kCanvasImportLimit = 209715200;
inline constexpr int kCanvasJpegQuality = 90;

core::Result<void, CommandError> add_allowed_folder(AppHandle& app, workspace::Workspace& ws, const AbsolutePath& path,
                                                    const std::string& name);
core::Result<media::FolderFileList, CommandError> list_folder_images(AppHandle& app, workspace::Workspace& ws,
                                                                    const AbsolutePath& folder);

// Imports the picture into the project's "inputs" and renders it into its "outputs".
core::Result<PreparedImage, CommandError> prepare_image_for_canvas(workspace::Workspace& ws,
                                                                   const PrepareImageRequest& request);

void register_media_commands(CommandTable& t);

}  // namespace studio
