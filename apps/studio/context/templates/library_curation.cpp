#include "context/templates/library_curation.hpp"

#include <sys/file.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>

#include "context/templates/library_templates.hpp"
#include "context/templates/template_context.hpp"
#include "context/templates/template_rank.hpp"
#include "core/meanwhile.hpp"
#include "core/safe_path.hpp"
#include "json/engine.hpp"
#include "lib/errors/template.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/local_templates.hpp"
#include "workspace/settings.hpp"

namespace studio {

namespace fs = std::filesystem;

core::Result<void, CommandError> withdraw_cached_template(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                          std::string_view template_id) {
  auto cache = open_brand_template_cache(scope, ws);
  if (!cache) return refusal(cache.error());
  auto head = tmpl::cache_head(*cache, template_id);
  if (!head) return refusal(cache_error_to_ipc(head.error()));
  if (*head && (*head)->version_key) {
    auto cleared = tmpl::clear_cache_head(*cache, template_id, *head);
    if (!cleared) return refusal(cache_error_to_ipc(cleared.error()));
    // Another writer moved the head between the read and the clear.
    if (!*cleared) return refusal(cache_error_to_ipc(tmpl::cache_error(tmpl::CacheError::Kind::CacheConflict)));
  }
  if (auto gone = workspace::remove_local_template(ws, scope.scope_key, template_id); !gone)
    return refusal(workspace_error_to_ipc(std::move(gone).error()));
  return {};
}

core::Result<void, CommandError> withdraw_library_template(const workspace::Workspace& ws, std::string_view template_id,
                                                           const std::vector<tmpl::CacheScope>& scopes) {
  for (const tmpl::CacheScope& scope : scopes)
    if (auto gone = withdraw_cached_template(ws, scope, template_id); !gone) return gone;
  auto done = workspace::update_setting_text(
      ws, kLibraryTemplatesKey, [&](std::optional<std::string_view> text) -> workspace::WsResult<std::string> {
        LibraryTemplates map;
        if (text)
          if (auto read = pjson::from_text<LibraryTemplates>(*text)) map = std::move(*read);
        map.erase(std::string(template_id));
        auto out = pjson::try_to_text(map);
        if (!out) return workspace::fail(workspace::WorkspaceError::data(out.error().text()));
        return std::move(*out);
      });
  if (!done) return refusal(workspace_error_to_ipc(std::move(done).error()));
  return {};
}

namespace {

// The draft folder taken from whoever else might want it: invalid when another program has it in
// hand (making, judging, finishing or checking it) or it cannot be opened.
core::UniqueFd take_draft(const fs::path& folder) { return lock_folder(folder, LOCK_EX | LOCK_NB); }

// Each draft of the curation folder with its record, a link or a folder without a readable record
// passed over.
void for_each_stored_draft(const workspace::Workspace& ws,
                           const std::function<void(const std::string& id, const StoredDraft&)>& each) {
  std::vector<std::pair<std::string, StoredDraft>> found;
  std::error_code ec;
  fs::directory_iterator it(curation_root(ws), ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!fs::is_directory(it->symlink_status(ec))) continue;  // a link is no draft
    if (auto stored = load_stored_draft(it->path())) found.emplace_back(it->path().filename().string(), std::move(*stored));
  }
  for (const auto& [id, stored] : found) each(id, stored);
}

}  // namespace

std::size_t discard_drafts_for_file(const workspace::Workspace& ws, std::string_view file_name) {
  std::vector<std::string> ids;
  for_each_stored_draft(ws, [&](const std::string& id, const StoredDraft& stored) {
    // Only what a run kept goes: a draft a person opened or checked is theirs.
    if (stored.draft.file_name == file_name && stored.kept_by_run.value_or(false)) ids.push_back(id);
  });
  std::size_t deleted = 0;
  for (const std::string& id : ids) {
    // A draft another run has in hand (making, judging or finishing it) is that run's.
    const core::UniqueFd taken = take_draft(curation_root(ws) / id);
    if (taken.valid() && delete_draft_folder(ws, id)) ++deleted;
  }
  return deleted;
}

namespace {

// A file whose fresh draft was judged to go in: only its finishing into the brand is left.
struct JudgedDraft {
  CurationDraft draft;
  tmpl::LicenseChoice license;
  std::string label;
  DraftHold hold;  // until it is finished
};

// One draft of a template waits for review, however many runs, at once or one after another, keep
// one of it: the drafts of the same template that runs kept before go, and so does this one when a
// person's draft of it is there (opened or checked by them), which stands for the file instead.
// Drafts another program has in hand are left to it: it decides the same when it is done. Decided in
// the turn of the curation folder, this draft's hold let go within it, so that whoever decides next
// sees this draft as kept.
void keep_one_draft(const workspace::Workspace& ws, const fs::path& folder, const CurationDraft& draft,
                    DraftHold& hold) {
  const core::UniqueFd turn = lock_folder(curation_root(ws), LOCK_EX);
  if (!turn.valid()) return;  // kept beside any other: nothing is lost
  bool persons = false;
  std::vector<std::string> replaced;
  for_each_stored_draft(ws, [&](const std::string& id, const StoredDraft& stored) {
    if (id == draft.draft_id || stored.draft.template_id != draft.template_id) return;
    if (stored.kept_by_run.value_or(false))
      replaced.push_back(id);
    else if (take_draft(curation_root(ws) / id).valid())  // a person's; one held is a run's still being made
      persons = true;
  });
  for (const std::string& id : replaced)
    if (const core::UniqueFd taken = take_draft(curation_root(ws) / id); taken.valid()) (void)delete_draft_folder(ws, id);
  if (persons)
    (void)delete_draft_folder(ws, draft.draft_id);
  else  // unmarked when its record cannot be written: a person's then, which no run deletes
    (void)change_draft_record(folder, [](StoredDraft& stored) { stored.kept_by_run = true; });
  hold = DraftHold{};
}

// A draft that stays gets its picture now; one whose picture cannot be made is left as a check
// that failed there leaves it: no draft. It is then the one draft of its template that waits.
LibraryFileResult keep_for_review(const workspace::Workspace& ws, const CurationDraft& draft,
                                  std::optional<CommandError> refused, DraftHold& hold) {
  using Kind = LibraryFileResult::Kind;
  auto folder = draft_folder(ws, draft.draft_id);
  auto made = folder ? make_composite_picture(*folder, draft) : core::unexpected(folder.error());
  if (!made) {
    (void)delete_draft_folder(ws, draft.draft_id);
    return {Kind::Failed, {}, {}, std::move(made).error()};
  }
  keep_one_draft(ws, *folder, draft, hold);
  return {Kind::Review, {}, {}, std::move(refused)};
}

// The file's draft made, checked against the brand's templates and judged: what the file came to,
// or the draft that is to be finished. `before_brand`, when given, runs once the draft is made and
// before the brand's templates are looked at.
std::variant<LibraryFileResult, JudgedDraft> check_library_file(const workspace::Workspace& ws,
                                                                const lumara::EngineSettings& engine,
                                                                const fs::path& source, std::string_view rel_path,
                                                                const LibraryFileRules& rules,
                                                                const std::function<void()>& before_brand) {
  using Kind = LibraryFileResult::Kind;
  // The run holds its draft until it is done with it, so that another run's clearing of this
  // file's drafts leaves it be.
  DraftHold hold;
  auto draft = open_curation_draft(ws, engine, source, rel_path, rules.cancel, CompositePicture::WhenKept, &hold);
  if (!draft) {
    if (rules.cancel && rules.cancel->load()) return LibraryFileResult{Kind::Canceled, {}, {}, {}};
    return LibraryFileResult{Kind::Failed, {}, {}, std::move(draft).error()};
  }
  if (before_brand) before_brand();
  if (is_template_installed(ws, rules.scope, draft->template_id)) {
    (void)delete_draft_folder(ws, draft->draft_id);
    return LibraryFileResult{Kind::Skipped, {}, draft->template_id, {}};
  }
  DraftVerdict verdict = rules.judge(*draft);
  switch (verdict.kind) {
    case DraftVerdict::Kind::Review: return keep_for_review(ws, *draft, std::nullopt, hold);
    case DraftVerdict::Kind::Reject:
      (void)delete_draft_folder(ws, draft->draft_id);
      return LibraryFileResult{Kind::Rejected, {}, {}, {}};
    case DraftVerdict::Kind::Finish: break;
  }
  return JudgedDraft{std::move(*draft), std::move(verdict.license), std::move(verdict.label), std::move(hold)};
}

// The brand's installed version of the draft's template when it was built from the same source
// bytes as the draft: another program's install of the same file.
std::optional<tmpl::Manifest> installed_from_same_source(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                         const CurationDraft& draft) {
  auto folder = draft_folder(ws, draft.draft_id);
  if (!folder) return std::nullopt;
  const auto stored = load_stored_draft(*folder);
  if (!stored || stored->evidence.source_sha256.empty()) return std::nullopt;
  auto cache = tmpl::open_template_cache(scope, ws);
  if (!cache) return std::nullopt;
  auto manifest = tmpl::load_cached_template(*cache, draft.template_id);
  if (!manifest || !*manifest || (*manifest)->source.sha256 != stored->evidence.source_sha256) return std::nullopt;
  return std::move(**manifest);
}

LibraryFileResult finish_library_file(const workspace::Workspace& ws, JudgedDraft& judged,
                                      const LibraryFileRules& rules) {
  using Kind = LibraryFileResult::Kind;
  auto finished = finish_draft(ws, rules.scope, rules.tenant_id, rules.brand_id, judged.draft.draft_id, judged.license,
                               rules.reviewer, rules.accept_substitutes);
  if (finished) return {Kind::Finished, std::move(*finished), {}, {}, judged.label};
  // Lost to an install that moved the brand's head meanwhile: when that install is of this very
  // file, the template is in, and nothing is left for a person to review.
  if (finished.error() == ipc::IpcError::TemplateChanged) {
    if (auto theirs = installed_from_same_source(ws, rules.scope, judged.draft)) {
      (void)record_installed_library_template(ws, rules.scope, judged.draft.template_id);
      (void)delete_draft_folder(ws, judged.draft.draft_id);
      FinishResult done{judged.draft.template_id, theirs->title_fa.value_or(judged.draft.proposal.title_fa),
                        theirs->revision};
      return {Kind::Finished, std::move(done), {}, {}, judged.label, true};
    }
  }
  return keep_for_review(ws, judged.draft, std::move(finished).error(), judged.hold);
}

}  // namespace

LibraryFileResult curate_one_library_file(const workspace::Workspace& ws, const lumara::EngineSettings& engine,
                                          const fs::path& source, std::string_view rel_path,
                                          const LibraryFileRules& rules) {
  auto checked = check_library_file(ws, engine, source, rel_path, rules, nullptr);
  if (auto* judged = std::get_if<JudgedDraft>(&checked)) return finish_library_file(ws, *judged, rules);
  return std::move(std::get<LibraryFileResult>(checked));
}

bool run_library_files(const workspace::Workspace& ws, const lumara::EngineSettings* engine, const fs::path& root,
                       const std::vector<CurationFile>& files, const LibraryRunRules& rules,
                       const LibraryRunHooks& hooks) {
  using Kind = LibraryFileOutcome::Kind;
  const CuratedFiles recorded = read_curated_files(ws, rules.file.scope);
  // The file before, finishing beside this one, and the name its draft is stored under.
  core::Meanwhile<bool> finishing;
  std::string finishing_name;
  const auto finished_before = [&] {
    if (!finishing.started()) return;
    const core::Meanwhile<bool> ending = std::move(finishing);
    finishing = {};
    (void)ending.get();
  };
  const auto settle = [&] {
    finished_before();
    if (hooks.settle) hooks.settle();
  };
  // The drafts of a file are discarded by its name: the file before, if its draft has that name,
  // is finished first.
  const auto discard_drafts = [&](const std::string& name) {
    if (finishing.started() && finishing_name == name) finished_before();
    (void)discard_drafts_for_file(ws, name);
  };
  LibraryFileRules file_rules = rules.file;
  file_rules.judge = [&](const CurationDraft& draft) {
    settle();
    return rules.file.judge(draft);
  };
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (hooks.stop && hooks.stop()) {
      finished_before();
      return true;
    }
    const CurationFile& file = files[n];
    if (hooks.taking) hooks.taking(file);
    const std::string name = fs::path(file.rel_path).filename().string();
    LibraryFileOutcome outcome;
    const auto seen = recorded.find(curation_fingerprint(file));
    if (seen != recorded.end() && !(rules.review_again && seen->second == "review")) {
      outcome.kind = Kind::Recorded;
      outcome.recorded = seen->second;
    } else if (rules.reject_non_post && is_non_post_template(file.rel_path)) {
      discard_drafts(name);
      outcome.kind = Kind::NotPost;
    } else {
      std::optional<fs::path> source;
      if (auto safe = core::validate_relative_path(file.rel_path))
        if (auto found = core::open_file_under_root(root, *safe)) source = std::move(*found);
      if (rules.reject_non_post) discard_drafts(name);
      if (source) {
        outcome.kind = Kind::Curated;
        if (engine && rules.finish_beside_next) {
          auto checked = check_library_file(ws, *engine, *source, file.rel_path, file_rules, finished_before);
          if (auto* judged = std::get_if<JudgedDraft>(&checked)) {
            settle();
            finishing_name = name;
            auto taken = std::make_shared<JudgedDraft>(std::move(*judged));
            finishing = core::Meanwhile<bool>([&ws, &file_rules, &hooks, &file, n, taken] {
              LibraryFileOutcome done;
              done.kind = Kind::Curated;
              done.result = finish_library_file(ws, *taken, file_rules);
              hooks.handled(n, file, done);
              return true;
            });
            continue;
          }
          outcome.result = std::move(std::get<LibraryFileResult>(checked));
        } else if (engine) {
          outcome.result = curate_one_library_file(ws, *engine, *source, file.rel_path, file_rules);
        }
      }
    }
    settle();
    hooks.handled(n, file, outcome);
  }
  finished_before();
  return false;
}

std::string curation_fingerprint(const CurationFile& file) { return file.rel_path + "|" + std::to_string(file.size); }

std::string curated_files_key(const tmpl::CacheScope& scope) { return "curated_files:" + scope.scope_key; }

CuratedFiles read_curated_files(const workspace::Workspace& ws, const tmpl::CacheScope& scope) {
  auto stored = workspace::get_setting<CuratedFiles>(ws, curated_files_key(scope));
  return stored && *stored ? std::move(**stored) : CuratedFiles{};
}

core::Result<void, CommandError> record_curated_file(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                     std::string_view fingerprint, std::string_view status) {
  auto done = workspace::update_setting_text(
      ws, curated_files_key(scope), [&](std::optional<std::string_view> text) -> workspace::WsResult<std::string> {
        CuratedFiles current;
        if (text)
          if (auto read = pjson::from_text<CuratedFiles>(*text)) current = std::move(*read);
        current[std::string(fingerprint)] = std::string(status);
        auto out = pjson::try_to_text(current);
        if (!out) return workspace::fail(workspace::WorkspaceError::data(out.error().text()));
        return std::move(*out);
      });
  if (!done) return refusal(workspace_error_to_ipc(std::move(done).error()));
  return {};
}

}  // namespace studio
