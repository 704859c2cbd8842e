#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "context/common/cloud_context.hpp"
#include "context/templates/curation.hpp"
#include "context/templates/library_curation.hpp"
#include "context/templates/library_templates.hpp"
#include "context/common/session.hpp"
#include "context/templates/template_context.hpp"
#include "context/templates/template_rank.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "json/engine.hpp"
#include "lib/errors/engine.hpp"
#include "lib/errors/media.hpp"
#include "lib/errors/workspace.hpp"
#include "shelvane.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace shelvane {

namespace {

namespace fs = std::filesystem;
using CuratedFiles = std::map<std::string, std::string>;

std::string code_of(const ipc::IpcError& e) { return std::string(ipc::ipc_error_code(e)); }

// The last component of a "/"-separated text, trailing separators ignored; the whole text when it
// has none.
std::string last_component(std::string_view text) {
  std::string_view t = text;
  while (t.size() > 1 && t.ends_with('/')) t.remove_suffix(1);
  const auto slash = t.rfind('/');
  std::string_view name = slash == std::string_view::npos ? t : t.substr(slash + 1);
  return std::string(name.empty() ? text : name);
}

// Sets the file's status in the handled-files record, merged into what is stored now (the
// studio's library job writes the same record); a record that does not read is replaced.
void record_status(const workspace::Workspace& ws, const std::string& key, const std::string& file,
                   const std::string& status) {
  (void)workspace::update_setting_text(ws, key, [&](std::optional<std::string_view> text) -> workspace::WsResult<std::string> {
    CuratedFiles current;
    if (text)
      if (auto read = pjson::from_text<CuratedFiles>(*text)) current = std::move(*read);
    current[file] = status;
    return pjson::to_text(current);
  });
}

// What every file of one run shares.
struct Run {
  const workspace::Workspace& ws;
  const CurateOptions& options;
  const studio::SignedInAccount& account;
  const studio::CloudContext& ctx;
  const std::vector<tmpl::CacheScope>& targets;  // the selected brand first
  const lumara::EngineSettings& engine;
  const LineSink& line;
};

// The status of a file that exists in the folder: a draft is made and measured, then installed,
// rejected or left for review ("skipped" when the brand has its template already).
std::string curate_file(const Run& run, const fs::path& source, std::string_view rel_path) {
  const tmpl::CacheScope& selected = run.targets.front();
  auto draft = studio::open_curation_draft(run.ws, run.engine, source, rel_path);
  if (!draft) {
    run.line("  not curated: " + code_of(draft.error()));
    return "failed";
  }
  if (studio::is_template_installed(run.ws, selected, draft->template_id)) {
    (void)studio::delete_draft_folder(run.ws, draft->draft_id);
    return "skipped";
  }
  std::string status;
  std::string check;
  // Substitute fonts are accepted here; the run's own bound on the difference stands in for the
  // studio's.
  const std::vector<std::string> reasons = studio::draft_reasons(*draft, true);
  if (reasons.empty()) {
    check = "automatic checks passed";
    status = "installed";
  } else if (std::find(reasons.begin(), reasons.end(), "formats") != reasons.end()) {
    (void)studio::delete_draft_folder(run.ws, draft->draft_id);
    return "rejected";
  } else if (reasons == std::vector<std::string>{"diff"} && run.options.max_diff >= draft->diff) {
    check = fmt::format(
        "approved in review: difference from the designer's picture {:.4f}, places tested, no watermark, fonts from "
        "the library or declared substitutes",
        draft->diff);
    status = "approved";
  } else {
    return "review";  // the draft waits for the person in the studio
  }
  const tmpl::LicenseChoice licence{tmpl::LicenseChoice::Kind::Cleared, licence_note(check, run.account.username), {}, {}};
  auto finished = studio::finish_draft(run.ws, selected, run.ctx.tenant_id, run.ctx.brand_id, draft->draft_id, licence,
                                       run.account.username, true);
  if (!finished) {
    run.line("  kept for review: " + code_of(finished.error()));
    return "review";
  }
  for (std::size_t t = 1; t < run.targets.size(); ++t)
    if (auto copied = studio::install_library_template(run.ws, run.targets[t], finished->template_id); !copied)
      run.line("  copy to another brand failed: " + code_of(copied.error()));
  return status;
}

}  // namespace

std::string licence_note(std::string_view check, std::string_view username) {
  return fmt::format(
      "Library licence attested by the owner (2026-10-22); {}; review delegated by the owner to {} (2026-10-23); "
      "installed by {}",
      check, kReviewAssistant, username);
}

core::Result<std::string, std::string> curate_folder(const workspace::Workspace& ws, const CurateOptions& options,
                                                     const LineSink& line) {
  auto fail = [](std::string text) { return core::unexpected(std::move(text)); };

  // Who runs it, and for which brands.
  const studio::SignedInAccount account = studio::read_account_setting(ws);
  if (core::trim_white_space(core::utf8_lossy(account.username)).empty() || !account.admin)
    return fail("the signed-in account is not a system administrator");
  auto ctx = studio::current_cloud_context(ws);
  if (!ctx) return fail(code_of(ctx.error()));
  auto selected = studio::brand_cache_scope(*ctx);
  if (!selected) return fail("auth.brand_unavailable");
  std::vector<tmpl::CacheScope> targets = {*selected};
  if (auto brands = workspace::get_setting<std::vector<studio::Brand>>(ws, studio::kBrandsKey); brands && *brands) {
    for (const studio::Brand& brand : **brands) {
      if (brand.tenant_id == ctx->tenant_id && brand.id == ctx->brand_id) continue;
      studio::CloudContext other = *ctx;
      other.tenant_id = brand.tenant_id;
      other.brand_id = brand.id;
      if (auto scope = studio::brand_cache_scope(other)) targets.push_back(std::move(*scope));
    }
  }
  const std::size_t other_brands = targets.size() - 1;

  // The folder: granted for good (the studio sees it too), then listed. A folder that is not there
  // (a mistyped one) is refused before it is granted, so that no grant names it.
  auto allowed = workspace::is_folder_allowed(ws, options.folder);
  if (!allowed || !*allowed) {
    if (!studio::is_grantable_folder(options.folder))
      return fail(code_of(studio::media_error_to_ipc(media::MediaError::invalid_grant())));
    if (auto added = workspace::insert_allowed_folder(ws, options.folder, last_component(options.folder)); !added)
      return fail(code_of(studio::workspace_error_to_ipc(std::move(added).error())));
  }
  auto root = studio::resolve_granted_path(ws, options.folder);
  if (!root) return fail(code_of(root.error()));
  std::vector<studio::CurationFile> files = studio::list_curation_files(*root);
  if (options.limit > 0 && files.size() > options.limit) files.resize(options.limit);
  auto engine = studio::locate_curation_engine(ws);
  if (!engine) return fail(code_of(studio::curate_error_to_ipc(engine.error())));

  // Library templates that are no post templates leave the library first.
  for (const auto& [id, record] : studio::read_library_templates(ws)) {
    if (!studio::is_non_post_template(id) && !studio::is_non_post_template(record.title_fa)) continue;
    if (auto gone = studio::withdraw_library_template(ws, id, targets); gone)
      line("withdrawn (not a post template): " + id);
    else
      line("  withdraw failed: " + code_of(gone.error()));
  }

  const Run run{ws, options, account, *ctx, targets, *engine, line};
  const std::string key = studio::curated_files_key(*selected);
  CuratedFiles recorded;
  if (auto stored = workspace::get_setting<CuratedFiles>(ws, key); stored && *stored) recorded = std::move(**stored);
  std::map<std::string, std::uint64_t> counts;
  const std::size_t total = files.size();
  for (std::size_t n = 0; n < total; ++n) {
    const studio::CurationFile& file = files[n];
    const std::string fingerprint = studio::curation_fingerprint(file);
    const std::string name = last_component(file.rel_path);
    std::string status;
    bool remember = true;
    if (auto seen = recorded.find(fingerprint); seen != recorded.end() && seen->second != "review") {
      status = "skipped";
      remember = false;
    } else if (studio::is_non_post_template(file.rel_path)) {
      (void)studio::discard_drafts_for_file(ws, name);
      status = "rejected";
    } else {
      std::optional<fs::path> source;
      if (auto safe = core::validate_relative_path(file.rel_path))
        if (auto found = core::open_file_under_root(*root, *safe)) source = std::move(*found);
      (void)studio::discard_drafts_for_file(ws, name);
      if (!source) {
        status = "failed";
      } else {
        status = curate_file(run, *source, file.rel_path);
        remember = status != "skipped";
      }
    }
    if (remember) record_status(ws, key, fingerprint, status);
    ++counts[status];
    line(fmt::format("[{}/{}] {} {}", n + 1, total, status, file.rel_path));
  }

  return fmt::format(
      "done: {} files; installed {}, approved {}, rejected {}, waiting for review {}, failed {}, skipped {}; brands "
      "copied to: {}",
      total, counts["installed"], counts["approved"], counts["rejected"], counts["review"], counts["failed"],
      counts["skipped"], other_brands);
}

}  // namespace shelvane
