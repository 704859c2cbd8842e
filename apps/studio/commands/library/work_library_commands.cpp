/*
 * Gives the page its commands over the work library, mostly as thin steps in front of the library
 * context and the workspace store. The commands that work on tags and shoots first find the
 * current brand's scope and pass it to the store, so an id or key is looked up within that brand.
 * Store errors are translated to the page's error codes in one place, and an answer that is empty
 * or false without an error becomes a refusal of its own.
 */
#include "commands/library/work_library_commands.hpp"

#include "context/common/cloud_context.hpp"
#include "context/library/work_library.hpp"
#include "core/asset_scope.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/library.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

// Counted in Unicode scalars, not bytes, so accented letters do not shorten the allowed tag.
constexpr std::size_t kTagMaxChars = 30;

// Takes the error by value so callers can move it out of a failed result and return this call
// directly.
core::Unexpected<CommandError> ws_fail(workspace::WorkspaceError e) {
  return core::unexpected(workspace_error_to_ipc(std::move(e)));
}

// Searches the brand's whole shoot list, so an id from another brand is refused as unknown just
// like one that does not exist.
Res<workspace::LibraryShoot> find_shoot(const workspace::Workspace& ws, std::string_view scope, std::string_view id) {
  auto shoots = workspace::list_library_shoots(ws, scope);
  if (!shoots) return ws_fail(std::move(shoots).error());
  for (auto& s : *shoots)
    if (s.id == id) return std::move(s);
  return refusal(Ipc::LibraryShootUnknown);
}

// These four wrappers only forward; they give the command table functions with fixed signatures to
// bind.
Res<LibraryOverview> library_overview(workspace::Workspace& ws) { return library_overview_data(ws); }

Res<LibraryItemsPage> library_items(workspace::Workspace& ws, const FilterIn& filter) {
  return query_library_items(ws, filter);
}

Res<LibraryAddResult> library_add(workspace::Workspace& ws, const AddRequest& request) {
  return scan_library_folder(ws, request);
}

Res<std::uint32_t> library_triage(workspace::Workspace& ws, const std::vector<KeyIn>& keys, const PatchIn& patch) {
  return triage_library_items(ws, keys, patch);
}

}  // namespace

Res<std::string> library_thumb(AppHandle& app, workspace::Workspace& ws, const AbsolutePath& folder,
                               const RelativePath& rel_path) {
  auto thumb = PELMORA_TRY(library_thumbnail(ws, folder.text(), rel_path.text()));
  // The page may load this one file; a grant that fails leaves the path for the page to report.
  core::AssetScope* scope = app.state().try_get<core::AssetScope>();
  // A missing scope and a refused grant are treated alike: a warning is logged and the path is
  // still returned.
  if (scope == nullptr || !scope->grant_file(thumb))
    core::log::warn("studio_lib::commands::work_library", "thumbnail not added to the preview scope");
  return thumb.string();
}

Res<LibraryAddResult> library_rescan(workspace::Workspace& ws, const std::string& shoot_id) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  auto shoot = PELMORA_TRY(find_shoot(ws, scope, shoot_id));
  // A shoot saved without an id by library_shoot_save is given no folder there, so there is
  // nothing to scan.
  if (shoot.folder.empty()) return refusal(Ipc::FolderNotGranted);
  AddRequest request;
  request.folder = shoot.folder;
  request.sub = shoot.sub;
  // Passing the shoot's own id ties the scan to the existing shoot; folder and sub come from the
  // stored record, not from the caller.
  request.shoot_id = shoot.id;
  return scan_library_folder(ws, request);
}

Res<std::uint32_t> library_tag(workspace::Workspace& ws, const std::vector<KeyIn>& keys, const std::string& tag,
                               bool on) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  // Both ends are refused before the store is called, so an empty selection is an error rather
  // than a change of zero items.
  if (keys.empty() || keys.size() > workspace::kLibraryKeysMax) return refusal(Ipc::LibraryInvalid);
  // Trimming serves only the test for blank text. The length is taken from the tag as given, so 29
  // letters with two spaces count as 31 and are refused, and the tag is passed on untrimmed.
  if (core::trim_white_space(tag).empty() || core::scalar_count(tag) > kTagMaxChars)
    return refusal(Ipc::LibraryInvalid);
  auto changed = workspace::set_library_tag(ws, scope, library_keys(keys), tag, on);
  if (!changed) return ws_fail(std::move(changed).error());
  return *changed;
}

Res<std::string> library_shoot_save(workspace::Workspace& ws, const ShootIn& shoot) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  workspace::ShootSave save;
  save.title = shoot.title;
  save.kind = shoot.kind;
  save.day = shoot.day;
  save.note = shoot.note;
  if (shoot.id) {
    // An id that is given must exist; an unknown one is refused here instead of creating a new
    // shoot.
    auto existing = PELMORA_TRY(find_shoot(ws, scope, *shoot.id));
    save.id = existing.id;
    // Folder and sub are carried over from the stored shoot because they are not taken from the
    // input; without these lines an edit of the title would save them empty and library_rescan
    // would then refuse the shoot.
    save.folder = existing.folder;
    save.sub = existing.sub;
  }
  auto saved = workspace::save_library_shoot(ws, scope, save);
  if (!saved) return ws_fail(std::move(saved).error());
  // Success with an empty value means the store did not accept the fields, which is kept apart
  // from a store error.
  if (!*saved) return refusal(Ipc::LibraryInvalid);
  return std::move(**saved);
}

Res<void> library_shoot_delete(workspace::Workspace& ws, const std::string& id) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  auto deleted = workspace::delete_library_shoot(ws, scope, id);
  if (!deleted) return ws_fail(std::move(deleted).error());
  // The store reports whether something was deleted, so no lookup is needed first, and deleting
  // the same shoot twice gives this refusal the second time.
  if (!*deleted) return refusal(Ipc::LibraryShootUnknown);
  return {};
}

// The path arguments of library_thumb carry their own error codes, so a malformed folder is
// answered as not granted and a malformed relative path as invalid.
void register_work_library_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("library_overview", &library_overview, ws);
  t.task("library_items", &library_items, ws, arg<FilterIn>("filter"));
  t.task("library_thumb", &library_thumb, app("app"), ws,
         arg<AbsolutePath>("folder", bad_path(Ipc::FolderNotGranted)),
         arg<RelativePath>("relPath", bad_path(Ipc::LibraryInvalid)));
  t.task("library_add", &library_add, ws, arg<AddRequest>("request"));
  t.task("library_rescan", &library_rescan, ws, arg<std::string>("shootId"));
  t.task("library_tag", &library_tag, ws, arg<std::vector<KeyIn>>("keys"), arg<std::string>("tag"), arg<bool>("on"));
  t.task("library_triage", &library_triage, ws, arg<std::vector<KeyIn>>("keys"), arg<PatchIn>("patch"));
  t.task("library_shoot_save", &library_shoot_save, ws, arg<ShootIn>("shoot"));
  t.task("library_shoot_delete", &library_shoot_delete, ws, arg<std::string>("id"));
}

}  // namespace studio
