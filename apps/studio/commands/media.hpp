#pragma once
// The person's granted folders: granting one, listing its pictures, and widening the page's preview
// scope to a granted folder.

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "media/canvas.hpp"
#include "media/geometry.hpp"
#include "media/grant.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

inline constexpr std::uint64_t kListedFolderPictures = 1000;
// The largest picture imported for a canvas project.
inline constexpr std::uint64_t kCanvasImportLimit = 209715200;
inline constexpr int kCanvasJpegQuality = 90;

// A picture of a granted folder to put on a canvas of `width` × `height` around `focus`, in a new
// project or the given one.
struct PrepareImageRequest {
  std::string folder;
  std::string rel_path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<media::Focus> focus;
  std::optional<std::string> project_id;
};

// The canvas project's id (hyphenated lower case), the imported copy and the rendered canvas.
struct PreparedImage {
  std::string project_id;
  media::ImportedInput input;
  media::Rendered output;
};

// Lets the page show the folder and everything below it; a failure is only logged.
void extend_preview_scope(AppHandle& app, const std::filesystem::path& folder);

core::Result<void, CommandError> add_allowed_folder(AppHandle& app, workspace::Workspace& ws, const AbsolutePath& path,
                                                    const std::string& name);
core::Result<media::FolderFileList, CommandError> list_folder_images(workspace::Workspace& ws, const AbsolutePath& folder);
// Imports the picture into the project's "inputs" and renders it into its "outputs".
core::Result<PreparedImage, CommandError> prepare_image_for_canvas(workspace::Workspace& ws,
                                                                   const PrepareImageRequest& request);

void register_media_commands(CommandTable& t);

}  // namespace studio

template <>
struct pjson::Describe<studio::PrepareImageRequest> {
  using R = studio::PrepareImageRequest;
  static constexpr auto desc = pjson::record<R>(
      "PrepareImageRequest", pjson::Unknown::Skip, pjson::fld<&R::folder>("folder"),
      pjson::fld<&R::rel_path>("rel_path"), pjson::fld<&R::width>("width"), pjson::fld<&R::height>("height"),
      pjson::fld<&R::focus>("focus"), pjson::fld<&R::project_id>("project_id"));
};

template <>
struct pjson::Describe<studio::PreparedImage> {
  using R = studio::PreparedImage;
  static constexpr auto desc =
      pjson::record<R>("PreparedImage", pjson::Unknown::Skip, pjson::fld<&R::project_id>("project_id"),
                       pjson::fld<&R::input>("input"), pjson::fld<&R::output>("output"));
};
