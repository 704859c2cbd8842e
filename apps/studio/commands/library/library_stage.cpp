#include "commands/library/library_stage.hpp"

#include <fstream>
#include <iterator>
#include <optional>

#include "context/cloud_context.hpp"
#include "context/export_file.hpp"
#include "core/safe_path.hpp"
#include "lib/command_table.hpp"
#include "lib/error_conversions.hpp"
#include "media/codec.hpp"
#include "media/files.hpp"
#include "media/image.hpp"
#include "workspace/library.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

constexpr int kExportJpegQuality = 92;

// The derived rows of the photo whose file is a regular file below the projects folder, each with
// its absolute path.
Res<std::vector<std::pair<workspace::LibraryDerived, fs::path>>> present_outputs(const workspace::Workspace& ws,
                                                                                const std::string& folder,
                                                                                const std::string& rel_path) {
  auto scope = current_brand_scope(ws);
  if (!scope) return core::unexpected(scope.error());
  auto rows = workspace::list_library_outputs(ws, *scope, folder, rel_path);
  if (!rows) return core::unexpected(workspace_error_to_ipc(std::move(rows).error()));
  std::vector<std::pair<workspace::LibraryDerived, fs::path>> out;
  for (auto& row : *rows) {
    auto rel = core::validate_relative_path(row.workspace_rel);
    if (!rel) continue;
    auto file = core::open_file_under_root(ws.projects_dir(), *rel);
    if (!file) continue;
    fs::path path = std::move(*file);
    out.emplace_back(std::move(row), std::move(path));
  }
  return out;
}

// "jpg" (also for "jpeg") or "png" from the last component's extension, in any case.
std::optional<std::string> export_kind(const fs::path& p) {
  const auto ext = media::file_extension(p.filename().string());
  if (!ext) return std::nullopt;
  std::string e = media::ascii_lower(*ext);
  if (e == "jpeg") e = "jpg";
  if (e != "jpg" && e != "png") return std::nullopt;
  return e;
}

bool inside(const fs::path& canonical, const fs::path& root) {
  std::error_code ec;
  const fs::path r = fs::canonical(root, ec);
  if (ec) return false;  // a root that cannot be resolved is passed over
  auto c = canonical.begin();
  for (auto it = r.begin(); it != r.end(); ++it, ++c)
    if (c == canonical.end() || *c != *it) return false;
  return true;
}

std::optional<std::string> read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return out;
}

// Copies (or converts) the picture to the destination the person chose; false on any failure.
bool export_copy(const fs::path& source, const fs::path& dest, const std::vector<fs::path>& forbidden) {
  const auto want = export_kind(dest);
  if (!want) return false;
  std::error_code ec;
  if (fs::is_directory(dest, ec)) return false;
  const fs::path parent = fs::canonical(dest.parent_path(), ec);
  if (ec || !fs::is_directory(parent, ec)) return false;
  for (const auto& root : forbidden)
    if (inside(parent, root)) return false;
  std::optional<std::string> bytes = read_whole(source);
  if (!bytes) return false;
  const auto have = export_kind(source);
  std::string out;
  if (have == want) {
    out = std::move(*bytes);
  } else {
    auto decoded = media::decode_picture_bytes(*bytes);
    if (!decoded) return false;
    auto encoded = *want == "png" ? media::encode_png(decoded->image)
                                  : media::encode_jpeg(media::rgb_over_white(std::move(decoded->image)),
                                                       kExportJpegQuality);
    if (!encoded) return false;
    out = std::move(*encoded);
  }
  return replace_file(parent / dest.filename(), out);
}

}  // namespace

Res<std::vector<DerivedView>> library_derived(workspace::Workspace& ws, const std::string& folder,
                                              const std::string& rel_path) {
  auto present = present_outputs(ws, folder, rel_path);
  if (!present) return core::unexpected(present.error());
  std::vector<DerivedView> out;
  for (auto& [row, path] : *present)
    out.push_back({std::move(row.id), std::move(row.kind), path.string(), std::move(row.session_id), row.attempt,
                   static_cast<std::int64_t>(row.made_at)});
  return out;
}

Res<void> library_derived_save(workspace::Workspace& ws, const std::string& folder, const std::string& rel_path,
                               const std::string& id, const AbsolutePath& dest) {
  auto present = present_outputs(ws, folder, rel_path);
  if (!present) return core::unexpected(present.error());
  std::optional<fs::path> source;
  for (const auto& [row, path] : *present)
    if (row.id == id) source = path;
  if (!source) return refusal(Ipc::LibraryInvalid);
  auto allowed = workspace::list_allowed_folders(ws);
  if (!allowed) return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
  std::vector<fs::path> forbidden{ws.root()};
  for (const auto& a : *allowed) forbidden.emplace_back(a);
  if (!export_copy(*source, dest.path(), forbidden)) return refusal(Ipc::ExportWriteFailed);
  return {};
}

void register_library_stage_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("library_derived", &library_derived, ws, arg<std::string>("folder"), arg<std::string>("relPath"));
  t.task("library_derived_save", &library_derived_save, ws, arg<std::string>("folder"), arg<std::string>("relPath"),
         arg<std::string>("id"), arg<AbsolutePath>("dest", bad_path(Ipc::ExportWriteFailed)));
}

}  // namespace studio
