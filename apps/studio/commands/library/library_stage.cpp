/*
 * Lists the pictures derived from a library photo and exports a chosen one. Both commands start
 * from `present_outputs`, which reads the photo's rows for the current brand and keeps those whose
 * file can still be opened under the projects folder. Saving therefore searches the same set that
 * listing shows, and takes its source path from there, not from the page.
 */
#include "commands/library/library_stage.hpp"

#include <optional>

#include "context/cloud_context.hpp"
#include "context/photo_steps.hpp"
#include "core/safe_path.hpp"
#include "lib/command_table.hpp"
#include "lib/error_conversions.hpp"
#include "workspace/library.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;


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
    // The stored relative path is validated before it is joined to the projects folder. A row that
    // fails this check or the file check below is skipped without an error, so three rows with one
    // deleted file give two results, and a photo whose files are all gone gives an empty list.
    auto rel = core::validate_relative_path(row.workspace_rel);
    if (!rel) continue;
    auto file = core::open_file_under_root(ws.projects_dir(), *rel);
    if (!file) continue;
    fs::path path = std::move(*file);
    out.emplace_back(std::move(row), std::move(path));
  }
  return out;
}

}  // namespace

Res<std::vector<DerivedView>> library_derived(workspace::Workspace& ws, const std::string& folder,
                                              const std::string& rel_path) {
  auto present = present_outputs(ws, folder, rel_path);
  if (!present) return core::unexpected(present.error());
  std::vector<DerivedView> out;
  // The strings can be moved out of the rows because `present` is local to this call and is not
  // read again.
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
  // The search covers only this photo's present outputs, so an id that belongs to another photo,
  // or whose file has gone, leaves `source` empty and ends in `LibraryInvalid`.
  for (const auto& [row, path] : *present)
    if (row.id == id) source = path;
  if (!source) return refusal(Ipc::LibraryInvalid);
  // The allowed folders are read before anything is written; if they cannot be listed, the save
  // stops, as the destination could not be checked against them.
  auto allowed = workspace::list_allowed_folders(ws);
  if (!allowed) return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
  // The workspace root comes first and each allowed folder follows, so two allowed folders make
  // three forbidden places for the destination.
  std::vector<fs::path> forbidden{ws.root()};
  for (const auto& a : *allowed) forbidden.emplace_back(a);
  return export_picture_file(*source, dest.path(), forbidden);
}

void register_library_stage_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("library_derived", &library_derived, ws, arg<std::string>("folder"), arg<std::string>("relPath"));
  t.task("library_derived_save", &library_derived_save, ws, arg<std::string>("folder"), arg<std::string>("relPath"),
         arg<std::string>("id"), arg<AbsolutePath>("dest", bad_path(Ipc::ExportWriteFailed)));
}

}  // namespace studio
