/*
 * Grants folders, lists their pictures and prepares one picture for a canvas project. Listing and
 * preparing both resolve the requested path and match it against the workspace's allowed folders
 * before they read from it, so the list that granting writes to decides what they can reach. Media
 * and workspace errors are converted to command errors on the way out.
 */
#include "commands/localai/media_commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/log.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/media.hpp"
#include "lib/errors/workspace.hpp"
#include "lib/ids.hpp"
#include "media/codec.hpp"
#include "media/raw.hpp"
#include "media/render.hpp"
#include "lib/managed_state.hpp"
#include "core/asset_scope.hpp"
#include "workspace/selected_brand.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

// Whether the file's first bytes are a JPEG, PNG or WebP picture, whatever its name says.
bool shows_as_picture(const core::Folder& root, const std::string& rel) {
  auto fd = root.open_read(rel);
  if (!fd) return false;
  // Twelve bytes are enough for the longest signature needed: WebP has "RIFF" in bytes 0 to 3, a
  // size in 4 to 7 and "WEBP" in 8 to 11.
  char head[12];
  ssize_t got;
  // A read interrupted by a signal is tried again; otherwise a real picture could vanish from the
  // list.
  do {
    got = ::read(fd->get(), head, sizeof head);
  } while (got < 0 && errno == EINTR);
  // An empty file gives 0 and a failed read gives -1; neither counts as a picture. A shorter file
  // is sniffed on just the bytes it has.
  if (got <= 0) return false;
  const auto format = media::sniff_format(std::string_view(head, static_cast<std::size_t>(got)));
  return format == media::Format::Jpeg || format == media::Format::Png || format == media::Format::Webp;
}

// The scan takes pictures by their names; the page shows only those whose content is a picture it
// can draw. Camera RAW files stay: they are read through their preview.
void keep_pictures_by_content(const media::GrantedFolder& folder, media::FolderFileList& listed) {
  auto root = core::Folder::open_root(folder.path());
  if (!root) return;
  // The extension test comes first, so a RAW file is kept without being opened here. A text file
  // named photo.jpg is opened, fails the sniff and is dropped.
  std::erase_if(listed.files, [&](const media::FolderFile& f) {
    return !media::raw_format_from_extension(f.rel_path) && !shows_as_picture(*root, f.rel_path);
  });
}

}  // namespace

core::Result<void, CommandError> add_allowed_folder(AppHandle& app, workspace::Workspace& ws, const AbsolutePath& path,
                                                    const std::string& name) {
  std::error_code ec;
  // The error_code overload returns false instead of throwing, so a path that is missing or cannot
  // be examined is refused as an invalid grant, like a relative one.
  if (!path.path().is_absolute() || !std::filesystem::is_directory(path.path(), ec))
    return core::unexpected(media_error_to_ipc(media::MediaError::invalid_grant()));
  // The grant is recorded before the preview scope is widened, so a refused insert leaves the
  // page's view as it was.
  if (auto inserted = workspace::insert_allowed_folder(ws, path.text(), name); !inserted)
    return core::unexpected(workspace_error_to_ipc(std::move(inserted).error()));
  extend_preview_scope(app, path.path());
  return {};
}

core::Result<media::FolderFileList, CommandError> list_folder_images(AppHandle& app, workspace::Workspace& ws,
                                                                    const AbsolutePath& folder) {
  auto path = PELMORA_TRY(resolve_granted_path(ws, folder.text()));
  auto allowed = workspace::list_allowed_folders(ws);
  if (!allowed) return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
  auto granted = media::grant_folder(path, *allowed);
  if (!granted) return core::unexpected(media_error_to_ipc(granted.error()));
  // A folder allowed since the start (by `shelvane --folder` while the window is open) is not yet
  // in the preview scope, which the start fills: the page shows the pictures it lists here.
  extend_preview_scope(app, granted->path());
  // The limit applies to the scan, before the content filter: if 1000 files are scanned and 30
  // turn out not to be pictures, 970 are returned.
  auto listed = media::scan_folder_pictures(*granted, kListedFolderPictures);
  if (!listed) return core::unexpected(media_error_to_ipc(listed.error()));
  keep_pictures_by_content(*granted, *listed);
  return std::move(*listed);
}

// Works in three stages: check the folder, canvas size and project id, import the picture into the
// project, then render the canvas from that imported copy. The checks on size and id come before
// the import, so a bad request writes no files.
core::Result<PreparedImage, CommandError> prepare_image_for_canvas(workspace::Workspace& ws,
                                                                   const PrepareImageRequest& request) {
  auto folder = PELMORA_TRY(resolve_granted_path(ws, request.folder));
  if (!media::check_canvas_size(request.width, request.height)) return core::unexpected(media_error_to_ipc(media::MediaError::invalid_canvas()));
  std::string id;
  if (request.project_id) {
    // The id becomes a folder name, so a given one must parse as a UUID and is used in its
    // canonical form; different spellings of one id then lead to the same project folder.
    auto canonical = canonical_uuid(*request.project_id);
    if (!canonical) return core::unexpected(CommandError(Ipc::ProjectInvalidId));
    id = std::move(*canonical);
  } else {
    id = core::uuid_v4();
  }
  auto rel = core::validate_relative_path(id);
  if (!rel) return core::unexpected(media_error_to_ipc(media::MediaError::from_path(rel.error())));
  // The project folder is joined under the workspace's projects folder, and a path that does not
  // fit there is refused.
  auto project = core::join_under_root(ws.projects_dir(), *rel);
  if (!project) return core::unexpected(media_error_to_ipc(media::MediaError::from_path(project.error())));

  auto allowed = workspace::list_allowed_folders(ws);
  if (!allowed) return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
  auto granted = media::grant_folder(folder, *allowed);
  if (!granted) return core::unexpected(media_error_to_ipc(granted.error()));
  // The import limit of 209715200 bytes is 200 × 1024 × 1024, that is 200 MiB.
  auto input = media::import_granted_image(*granted, request.rel_path, *project / "inputs", kCanvasImportLimit);
  if (!input) return core::unexpected(media_error_to_ipc(input.error()));
  auto output = media::render_to_canvas_file(input->path, request.width, request.height, request.focus,
                                             *project / "outputs", kCanvasJpegQuality);
  if (!output) return core::unexpected(media_error_to_ipc(output.error()));
  // The id is moved out only here, after the project path has been derived from it.
  return PreparedImage{std::move(id), std::move(*input), std::move(*output)};
}

void register_media_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  // Each path argument names its own refusal for a bad path: MediaInvalidGrant when granting,
  // FolderNotGranted when listing.
  t.task("add_allowed_folder", &add_allowed_folder, app("app"), ws,
         arg<AbsolutePath>("path", bad_path(Ipc::MediaInvalidGrant)), arg<std::string>("name"));
  t.task("list_folder_images", &list_folder_images, app("app"), ws, arg<AbsolutePath>("folder", bad_path(Ipc::FolderNotGranted)));
  t.task("prepare_image_for_canvas", &prepare_image_for_canvas, ws, arg<PrepareImageRequest>("request"));
}

}  // namespace studio
