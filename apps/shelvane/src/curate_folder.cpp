#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "context/common/cloud_context.hpp"
#include "context/templates/curation.hpp"
#include "context/templates/library_curation.hpp"
#include "context/templates/library_templates.hpp"
#include "context/common/session.hpp"
#include "context/templates/template_context.hpp"
#include "context/templates/template_rank.hpp"
#include "core/meanwhile.hpp"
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

// The end of a file whose template went in: its copies to the other brands, its record and its
// line. It runs beside the next file's draft, which neither reads nor changes what it touches; that
// file waits for it before it prints, records or is judged, so that the run tells and keeps the
// same as when each file waits for the one before.
class FileEnd {
 public:
  void start(const std::function<void()>& work) {
    wait();
    running_ = core::Meanwhile<bool>([work] {
      work();
      return true;
    });
  }
  void wait() {
    if (!running_.started()) return;
    const core::Meanwhile<bool> ending = std::move(running_);
    running_ = {};
    (void)ending.get();
  }

 private:
  core::Meanwhile<bool> running_;
};

// The status told of a file the machine kept from being decided.
constexpr std::string_view kNotDecided = "not decided";

struct Curated {
  std::string status;  // what the run tells and counts
  // The template whose other brands the file's end reaches (`studio::reach_brands`): the one that
  // went in, or the one this file's bytes gave that a brand has already.
  std::optional<std::string> reach;
  // The brand that template is in, when it is not the selected one (it was taken out of that).
  std::optional<tmpl::CacheScope> into;
  // What the handled-files record gets; none for a file that a later run tries again (a failure
  // that passes, an install that could not be completed, a brand it could not decide).
  std::optional<std::string> record;
};

// The curator's verdict on a measured draft. Substitute fonts are accepted here; the run's own
// bound on the difference stands in for the studio's. A draft to be finished carries the status
// its file gets, "installed" or "approved".
studio::DraftVerdict judge_draft(const studio::CurationDraft& draft, const CurateOptions& options,
                                 std::string_view username) {
  using Kind = studio::DraftVerdict::Kind;
  const std::vector<std::string> reasons = studio::draft_reasons(draft, true);
  std::string check;
  std::string status;
  if (reasons.empty()) {
    check = "automatic checks passed";
    status = "installed";
  } else if (std::find(reasons.begin(), reasons.end(), "formats") != reasons.end()) {
    return studio::DraftVerdict{Kind::Reject, {}};
  } else if (reasons == std::vector<std::string>{"diff"} && options.max_diff >= draft.diff) {
    check = fmt::format(
        "approved in review: difference from the designer's picture {:.4f}, places tested, no watermark, fonts "
        "from the library or declared substitutes",
        draft.diff);
    status = "approved";
  } else {
    return studio::DraftVerdict{Kind::Review, {}};  // the draft waits for the person in the studio
  }
  return studio::DraftVerdict{Kind::Finish,
                              {tmpl::LicenseChoice::Kind::Cleared, licence_note(check, username), {}, {}},
                              std::move(status)};
}

// What a file of the run comes to, its lines on a draft that failed or was kept told.
Curated curated_of(const studio::LibraryFileOutcome& outcome, const LineSink& line) {
  using Kind = studio::LibraryFileOutcome::Kind;
  using Result = studio::LibraryFileResult::Kind;
  switch (outcome.kind) {
    case Kind::Recorded:
      // A file that failed here, finished alone by a person since, is installed as far as the
      // record goes. An installed file's template is reached to the brands that lack it; its entry
      // gets the template when it did not name it.
      if (!outcome.found) return {"skipped", {}, {}, {}};
      if (outcome.recorded == "failed") return {"skipped", outcome.found, {}, "installed"};
      if (outcome.entry && !outcome.entry->template_id) return {"skipped", outcome.found, {}, outcome.recorded};
      return {"skipped", outcome.found, {}, {}};
    case Kind::NotPost: return {"rejected", {}, {}, "rejected"};
    case Kind::NotFound:
      if (outcome.reason == "not_found") line("  not found, taken again by the next run");
      return {"failed", {}, {}, "failed"};
    case Kind::Unreachable:
      line("  not opened, tried again by the next run: " + outcome.reason);
      return {"failed", {}, {}, {}};
    case Kind::Curated: break;
  }
  const studio::LibraryFileResult& result = outcome.result;
  // Whether the install is whole; one whose line in the brand's list or library record could not be
  // written is told, and the next run finds the template in the brand and completes it.
  const auto whole = [&] {
    if (result.incomplete) line("  not completed, finished by the next run: " + code_of(*result.incomplete));
    return !result.incomplete;
  };
  // A brand the template could not be brought to: nothing is settled for the file.
  const auto settled = [&] {
    if (result.left_behind)
      line("  a brand not brought up to date, taken again by the next run: " + code_of(*result.left_behind));
    return !result.left_behind;
  };
  switch (result.kind) {
    case Result::Finished: {
      // A finish that lost to another program's install of the same file is told and counted as
      // skipped (this run put nothing in), and recorded as what went in.
      const std::string told = result.taken_over ? "skipped" : result.label;
      // Copied to the other brands once it is whole (its library record may be what is missing).
      if (whole()) return {told, result.finished->template_id, result.into, result.label};
      return {told, {}, {}, {}};
    }
    case Result::Review:
      if (result.error) line("  kept for review: " + code_of(*result.error));
      return {"review", {}, {}, "review"};
    case Result::Rejected: return {"rejected", {}, {}, "rejected"};
    case Result::Skipped: {
      if (!settled()) return {"skipped", {}, {}, {}};
      // The template a run installed from the file, taken out of the brand since: it stays out,
      // the brands that hold it are reached from the one it is in, and the file is recorded as it
      // was, for later runs to pass it over.
      if (result.kept_out)
        return {"skipped", result.installed, result.into,
                outcome.recorded == "approved" ? std::string("approved") : std::string("installed")};
      // This file's own template, in the brand already: installed as far as the record goes, so
      // that later runs pass it over rather than draft it again.
      if (!result.same_source) return {"skipped", {}, {}, {}};
      if (!whole()) return {"skipped", {}, {}, {}};
      return {"skipped", result.installed, {}, "installed"};
    }
    case Result::Failed:
    case Result::Canceled:  // nothing cancels this run
      // The machine kept the engine from its work: nothing is decided of the file, which the run
      // says once for all the files it met so, and records so where the record holds nothing of it
      // (an entry it holds says what was decided before, which stands).
      if (studio::machine_fault_of(result))
        return {std::string(kNotDecided), {}, {}, outcome.entry ? std::nullopt : std::optional<std::string>("failed")};
      if (result.error) line("  not curated: " + code_of(*result.error));
      if (result.error && studio::passing_failure(*result.error)) return {"failed", {}, {}, {}};
      return {"failed", {}, {}, "failed"};
  }
  return {"failed", {}, {}, "failed"};
}

}  // namespace

std::string licence_note(std::string_view check, std::string_view username) {
  return fmt::format(
      "Library licence attested by the owner (2026-10-22); {}; review delegated by the owner to {} (2026-10-23); "
      "installed by {}",
      check, kReviewAssistant, username);
}

core::Result<std::string, std::string> curate_folder(const workspace::Workspace& ws, const CurateOptions& options,
                                                     const LineSink& line, const CopyToBrand& copy_to_brand) {
  auto fail = [](std::string text) { return core::unexpected(std::move(text)); };
  const CopyToBrand copy = copy_to_brand ? copy_to_brand : CopyToBrand(&studio::install_library_template);

  // Who runs it, and for which brands.
  const studio::SignedInAccount account = studio::read_account_setting(ws);
  if (core::trim_white_space(core::utf8_lossy(account.username)).empty() || !account.admin)
    return fail("the signed-in account is not a system administrator");
  auto ctx = studio::current_cloud_context(ws);
  if (!ctx) return fail(code_of(ctx.error()));
  auto selected = studio::brand_cache_scope(*ctx);
  if (!selected) return fail("auth.brand_unavailable");
  std::vector<tmpl::CacheScope> targets = {*selected};
  for (tmpl::CacheScope& other : studio::other_brand_scopes(ws, *selected)) targets.push_back(std::move(other));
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
  auto listed = studio::read_curation_listing(*root);
  if (!listed) return fail(code_of(listed.error()));
  std::vector<studio::CurationFile> files = std::move(listed->files);
  if (options.limit > 0 && files.size() > options.limit) files.resize(options.limit);
  auto engine = studio::locate_curation_engine(ws);
  if (!engine) return fail(code_of(studio::curate_error_to_ipc(engine.error())));
  // Subfolders whose files could not be seen: a later run, once they can be read, curates them.
  for (const std::string& folder : listed->passed_over) line("folder passed over (cannot be read): " + folder);

  // Library templates that are no post templates leave the library first.
  for (const auto& [id, record] : studio::read_library_templates(ws)) {
    if (!studio::is_non_post_template(id) && !studio::is_non_post_template(record.title_fa)) continue;
    if (auto gone = studio::withdraw_library_template(ws, id, targets); gone)
      line("withdrawn (not a post template): " + id);
    else
      line("  withdraw failed: " + code_of(gone.error()));
  }

  const studio::CuratedFiles recorded = studio::read_curated_files(ws, *selected);
  std::map<std::string, std::uint64_t> counts;
  std::optional<studio::MachineFault> fault;  // the first the run met
  const std::size_t total = files.size();
  // A template that goes in is installed, and the end of its file run, beside the next file's
  // draft; the run settles them before it looks at the brand for the next file, judges or tells it.
  // Each file's status travels with its own result, whichever thread ends it.
  FileEnd before;
  studio::LibraryRunRules rules{
      {*selected, ctx->tenant_id, ctx->brand_id, account.username, true, nullptr,
       [&](const studio::CurationDraft& draft) { return judge_draft(draft, options, account.username); }},
      true,
      true,
      true,
      true};
  studio::LibraryRunHooks hooks;
  hooks.settle = [&] { before.wait(); };
  hooks.waiting = [&](bool waiting) {
    if (waiting) line("waiting for another run on this workspace to finish the files it is deciding");
  };
  hooks.handled = [&](std::size_t n, const studio::CurationFile& file, const studio::LibraryFileOutcome& outcome) {
    Curated curated = curated_of(outcome, line);
    if (!fault && outcome.kind == studio::LibraryFileOutcome::Kind::Curated) fault = studio::machine_fault_of(outcome.result);
    const std::string fingerprint = studio::curation_fingerprint(file);
    std::optional<studio::CuratedFile> entry;
    if (curated.record) entry = studio::curated_entry(*curated.record, outcome);
    // A template that is no library template goes to no other brand (the file's curation wrote the
    // record of one that went in as one, when it was missing).
    if (curated.reach && !studio::read_library_templates(ws).contains(*curated.reach)) curated.reach.reset();
    // A file handled before (waiting for review, finished by a person since, installed by the
    // studio) keeps out of the brands someone took its template out of; one a run cut short
    // before it was recorded goes to every brand that lacks it.
    const bool give_back = !recorded.contains(fingerprint);
    // The run's turn is held until the file is recorded.
    auto end = [&, n, fingerprint, curated, entry, give_back, turn = outcome.turn]() mutable {
      // The other brands, from the one the template is in: each that holds it brought to its
      // revision, each that lacks it given it. A brand that met a passing failure (a full disk, a
      // busy database) holds the file's record back: the next run finds the template without a
      // record and reaches that brand then.
      bool copies_left = false;
      if (curated.reach) {
        const std::string& from = curated.into ? curated.into->scope_key : selected->scope_key;
        std::vector<tmpl::CacheScope> brands;
        for (const tmpl::CacheScope& target : targets)
          if (target.scope_key != from) brands.push_back(target);
        for (const studio::BrandMissed& missed : studio::reach_brands(ws, brands, *curated.reach, copy, give_back)) {
          line("  copy to another brand failed: " + code_of(missed.error));
          copies_left = copies_left || studio::passing_failure(missed.error);
        }
      }
      if (entry && !copies_left) (void)studio::record_curated_file(ws, *selected, fingerprint, *entry);
      turn.reset();
      ++counts[curated.status];
      line(fmt::format("[{}/{}] {} {}", n + 1, total, curated.status, files[n].rel_path));
    };
    if (curated.reach && targets.size() > 1) before.start(end);
    else end();
  };
  (void)studio::run_library_files(ws, &*engine, *root, files, rules, hooks);
  before.wait();

  // The files the machine kept from being decided are counted apart, and its fault said once.
  const std::uint64_t undecided = counts[std::string(kNotDecided)];
  std::string summary = fmt::format(
      "done: {} files; installed {}, approved {}, rejected {}, waiting for review {}, failed {}, skipped {}{}; brands "
      "copied to: {}",
      total, counts["installed"], counts["approved"], counts["rejected"], counts["review"], counts["failed"],
      counts["skipped"], undecided > 0 ? fmt::format(", not decided {}", undecided) : std::string(), other_brands);
  if (fault)
    summary += fmt::format("\n{}; nothing was decided of {} {}, which the next run takes again",
                           studio::machine_fault_sentence(*fault), undecided, undecided == 1 ? "file" : "files");
  return summary;
}

}  // namespace shelvane
