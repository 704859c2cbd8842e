#include "commands/templates/curate_commands.hpp"

#include "context/common/session.hpp"
#include "context/common/access.hpp"
#include "context/common/cloud_context.hpp"
#include "context/templates/library_curation.hpp"
#include "context/templates/template_context.hpp"
#include "core/log.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/engine.hpp"
#include "lib/errors/media.hpp"
#include "lib/managed_state.hpp"
#include "core/asset_scope.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

// The draft as the page gets it, from its record as it stands (where its file lies, what the
// installed revision it waits over lacks); `draft` itself when the record does not read.
CurationDraft as_answered(const fs::path& folder, CurationDraft draft) {
  auto stored = load_stored_draft(folder);
  if (!stored) return draft;
  stored->draft = std::move(draft);
  return answered_draft(std::move(*stored));
}

}  // namespace

Res<FinishLicence> finish_licence(const workspace::Workspace& ws, std::string_view licence, std::string_view tenant_id,
                                  std::string_view brand_id) {
  const SignedInAccount account = read_account_setting(ws);
  FinishLicence out;
  if (licence == "brand_private") {
    if (!account.admin && !has_permission(ws, "templates.publish")) return refusal(Ipc::CurateNotAllowed);
    out.license = {tmpl::LicenseChoice::Kind::BrandPrivate, "The brand's own template, added by " + account.username,
                   std::string(tenant_id), std::string(brand_id)};
  } else if (licence == "cleared") {
    if (!account.admin) return refusal(Ipc::CurateNotAllowed);
    out.license = {tmpl::LicenseChoice::Kind::Cleared,
                   "Library licence attested by the owner (2026-10-22); reviewed by " + account.username, {}, {}};
  } else {
    return refusal(Ipc::CurateNotAllowed);
  }
  if (core::trim_white_space(core::utf8_lossy(account.username)).empty()) return refusal(Ipc::AuthRequired);
  out.reviewer = account.username;
  return out;
}

Res<std::vector<CurationFile>> curate_files(workspace::Workspace& ws, const AbsolutePath& folder) {
  auto root = PELMORA_TRY(resolve_granted_path(ws, folder.text()));
  // A listing that fails is told as such: an empty list would say the folder holds no posters.
  return read_curation_files(root);
}

Res<CurationDraft> curate_open(AppHandle& app, workspace::Workspace& ws, const AbsolutePath& folder,
                               const RelativePath& rel_path) {
  PELMORA_TRY(current_cloud_context(ws));
  auto root = PELMORA_TRY(resolve_granted_path(ws, folder.text()));
  auto safe = core::validate_relative_path(rel_path.text());
  if (!safe) return refusal(Ipc::CurateUnsupported);
  auto source = core::open_file_under_root(root, *safe);
  if (!source) return refusal(Ipc::CurateUnsupported);
  auto engine = locate_curation_engine(ws);
  if (!engine) return core::unexpected(curate_error_to_ipc(std::move(engine).error()));
  auto draft = open_curation_draft(ws, *engine, *source, rel_path.text());
  if (!draft) return draft;
  const fs::path kept = curation_root(ws) / draft->draft_id;
  allow_draft_pictures(app, kept, *draft);
  return as_answered(kept, std::move(*draft));
}

std::vector<DraftSummary> curate_drafts(AppHandle& app, workspace::Workspace& ws) {
  std::vector<DraftSummary> drafts = list_curation_drafts(ws);
  if (auto scope = app.state().try_get_shared<core::AssetScope>()) {
    for (const DraftSummary& d : drafts) {
      // Granted by its fixed name in the draft's own folder, never by the path the record holds.
      const fs::path reference = curation_root(ws) / d.draft_id / "reference.png";
      std::error_code ec;
      if (fs::symlink_status(reference, ec).type() == fs::file_type::regular) (void)scope->grant_file(reference);
    }
  }
  return drafts;
}

Res<CurationDraft> curate_load(AppHandle& app, workspace::Workspace& ws, const std::string& id) {
  auto folder = PELMORA_TRY(draft_folder(ws, id));
  // Opened for review, a draft a library run kept is the person's: no run replaces or deletes it.
  PELMORA_TRY(claim_draft(folder));
  auto stored = load_stored_draft(folder);
  if (!stored) return refusal(Ipc::CurateDraftMissing);
  CurationDraft draft = answered_draft(std::move(*stored));
  // A run ended before it made the picture of a draft it kept: it is made now.
  (void)make_composite_picture(folder, draft);
  draft.can_share = read_account_setting(ws).admin;
  allow_draft_pictures(app, folder, draft);
  return draft;
}

void curate_discard(workspace::Workspace& ws, const std::string& id) { (void)delete_draft_folder(ws, id); }

Res<CurationDraft> curate_check(AppHandle& app, workspace::Workspace& ws, const std::string& id,
                                const tmpl::Proposal& proposal, bool accepted_fonts) {
  auto folder = PELMORA_TRY(draft_folder(ws, id));
  // In the person's hands while it is checked: a library run neither clears nor replaces it meanwhile.
  const DraftHold hold = hold_draft(folder);
  auto stored = load_stored_draft(folder);
  if (!stored) return refusal(Ipc::CurateDraftMissing);
  auto engine = locate_curation_engine(ws);
  if (!engine) return core::unexpected(curate_error_to_ipc(std::move(engine).error()));
  auto document = lumara::inspect_psd(*engine, folder, "source.psd");
  if (!document) return core::unexpected(curate_error_to_ipc(std::move(document).error()));
  auto checked = PELMORA_TRY(validate_check_proposal(*document, stored->draft.proposal, proposal));
  auto draft = check_draft(ws, *engine, folder, id, stored->draft.file_name, std::move(checked), accepted_fonts);
  if (!draft) return draft;
  allow_draft_pictures(app, folder, *draft);
  return as_answered(folder, std::move(*draft));
}

Res<FinishResult> curate_finish(workspace::Workspace& ws, const std::string& id, const std::string& licence,
                                bool accepted_fonts) {
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  PELMORA_TRY(find_saved_brand(ws, ctx.brand_id));
  auto chosen = PELMORA_TRY(finish_licence(ws, licence, ctx.tenant_id, ctx.brand_id));
  auto scope = PELMORA_TRY(brand_cache_scope(ctx));
  // In the person's hands while it is finished, as while it is checked.
  DraftHold hold;
  if (auto folder = draft_folder(ws, id)) hold = hold_draft(*folder);
  auto finished = finish_draft(ws, scope, ctx.tenant_id, ctx.brand_id, id, chosen.license, chosen.reviewer, accepted_fonts);
  // A library template's next revision goes to every other brand that holds the template, as a
  // run's does; a brand that does not hold it is left as it is.
  if (finished && chosen.license.kind == tmpl::LicenseChoice::Kind::Cleared)
    for (const BrandMissed& missed : reach_brands(ws, other_brand_scopes(ws, scope), finished->template_id, nullptr, false))
      core::log::warn("studio_lib::commands::curate", "library template not brought up to date in a brand: {}",
                      ipc::ipc_error_code(missed.error));
  return finished;
}

void register_curate_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("curate_files", &curate_files, ws, arg<AbsolutePath>("folder", bad_path(Ipc::FolderNotGranted)));
  t.task("curate_open", &curate_open, app("app"), ws, arg<AbsolutePath>("folder", bad_path(Ipc::FolderNotGranted)),
         arg<RelativePath>("relPath", bad_path(Ipc::CurateUnsupported)));
  t.task("curate_drafts", &curate_drafts, app("app"), ws);
  t.task("curate_load", &curate_load, app("app"), ws, arg<std::string>("draftId"));
  t.task("curate_discard", &curate_discard, ws, arg<std::string>("draftId"));
  t.task("curate_check", &curate_check, app("app"), ws, arg<std::string>("draftId"), arg<tmpl::Proposal>("proposal"),
         arg<bool>("acceptedFonts"));
  t.task("curate_finish", &curate_finish, ws, arg<std::string>("draftId"), arg<std::string>("licence"),
         arg<bool>("acceptedFonts"));
}

}  // namespace studio
