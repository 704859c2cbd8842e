#include "context/templates/library_curation.hpp"

#include <fcntl.h>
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
#include "records/signin.hpp"
#include "template/curate.hpp"
#include "template/files.hpp"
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

// Another run's draft, deleted when it is in nobody's hands and still a run's.
bool delete_others_run_draft(const workspace::Workspace& ws, const std::string& id) {
  const core::UniqueFd taken = take_draft(curation_root(ws) / id);
  return taken.valid() && delete_run_draft(ws, id);
}

std::string_view file_name_of(std::string_view rel_path) {
  const auto slash = rel_path.rfind('/');
  return slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
}

// Whether a stored draft is of the file at `rel_path`: by its path within the folder, or, for a
// draft that keeps only its file's name, by that name.
bool draft_of_file(const StoredDraft& stored, std::string_view rel_path) {
  if (stored.source_path) return *stored.source_path == rel_path;
  return stored.draft.file_name == file_name_of(rel_path);
}

}  // namespace

bool StoredDraftFiles::holds(std::string_view rel_path) const {
  return paths.contains(rel_path) || names.contains(file_name_of(rel_path));
}

StoredDraftFiles stored_draft_files(const workspace::Workspace& ws) {
  StoredDraftFiles files;
  for_each_stored_draft(ws, [&](const std::string&, const StoredDraft& stored) {
    if (stored.source_path) files.paths.insert(*stored.source_path);
    else files.names.insert(stored.draft.file_name);
  });
  return files;
}

std::size_t discard_drafts_for_file(const workspace::Workspace& ws, std::string_view rel_path) {
  std::vector<std::string> ids;
  for_each_stored_draft(ws, [&](const std::string& id, const StoredDraft& stored) {
    // Only what a run kept goes: a draft a person opened or checked is theirs.
    if (draft_of_file(stored, rel_path) && stored.kept_by_run.value_or(false)) ids.push_back(id);
  });
  std::size_t deleted = 0;
  for (const std::string& id : ids) deleted += delete_others_run_draft(ws, id) ? 1 : 0;
  return deleted;
}

namespace {

// A file whose fresh draft was judged to go in: only its finishing into the brand is left.
struct JudgedDraft {
  CurationDraft draft;
  tmpl::LicenseChoice license;
  std::string label;
  DraftHold hold;  // until it is finished
  FinishOver over;  // the brand's head of the template when the file was found not to be in it
  // Decided again over the template the brand has from this file's bytes (`over` its head then), at
  // this version key: the finish makes its next revision.
  std::optional<std::string> over_installed{};
};

// The brand's head of a template: none when the brand never had it, or when it cannot be read (a
// finish over none then meets what the brand has).
std::optional<tmpl::CacheHead> brand_head(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                          std::string_view template_id) {
  auto cache = tmpl::open_template_cache(scope, ws);
  if (!cache) return std::nullopt;
  auto head = tmpl::cache_head(*cache, template_id);
  return head ? std::move(*head) : std::nullopt;
}

// One draft of a template waits for review, however many runs, at once or one after another, keep
// one of it: the drafts of the same template that runs kept before go, and so does this one when a
// person's draft of it is there (opened or checked by them), which stands for the file instead.
// Drafts another program has in hand are left to it: it decides the same when it is done. Decided in
// the turn of the curation folder, this draft's hold let go within it, so that whoever decides next
// may take this draft as a kept one. The draft is the run's from its first record on: nothing is
// marked here, and a person who opened or checked it meanwhile keeps it.
void keep_one_draft(const workspace::Workspace& ws, const CurationDraft& draft, DraftHold& hold) {
  const core::UniqueFd turn = lock_folder(curation_root(ws), LOCK_EX);
  if (!turn.valid()) return;  // kept beside any other: nothing is lost
  bool persons = false;
  std::vector<std::string> replaced;
  for_each_stored_draft(ws, [&](const std::string& id, const StoredDraft& stored) {
    if (id == draft.draft_id || stored.draft.template_id != draft.template_id) return;
    if (stored.kept_by_run.value_or(false))
      replaced.push_back(id);
    else
      persons = true;
  });
  for (const std::string& id : replaced) (void)delete_others_run_draft(ws, id);
  if (persons) (void)delete_run_draft(ws, draft.draft_id);
  hold = DraftHold{};
}

// The drafts runs kept of a template that is now in the brand: nothing is left of it to review.
void discard_run_drafts_of(const workspace::Workspace& ws, std::string_view template_id) {
  std::vector<std::string> ids;
  for_each_stored_draft(ws, [&](const std::string& id, const StoredDraft& stored) {
    if (stored.draft.template_id == template_id && stored.kept_by_run.value_or(false)) ids.push_back(id);
  });
  for (const std::string& id : ids) (void)delete_others_run_draft(ws, id);
}

// A draft that stays gets its picture now; one whose picture cannot be made is left as a check
// that failed there leaves it: no draft. It is then the one draft of its template that waits.
LibraryFileResult keep_for_review(const workspace::Workspace& ws, const CurationDraft& draft,
                                  std::optional<CommandError> refused, DraftHold& hold) {
  using Kind = LibraryFileResult::Kind;
  auto folder = draft_folder(ws, draft.draft_id);
  auto made = folder ? make_composite_picture(*folder, draft) : core::unexpected(folder.error());
  if (!made) {
    (void)delete_run_draft(ws, draft.draft_id);
    return {Kind::Failed, {}, {}, std::move(made).error()};
  }
  keep_one_draft(ws, draft, hold);
  return {Kind::Review, {}, {}, std::move(refused)};
}

// The brand's installed version of the draft's template when it was built from the same source
// bytes as the draft: this file's, put in by this run or an earlier one, or by another program.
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

// What a template installed into the brand still needs once its head is there: its line in the
// brand's list of local templates, and its library record when it went in under the library
// licence. A write that failed (a full disk) or a run cut short after the install leaves them
// out; the first failure here is left for a later run to mend.
std::optional<CommandError> complete_install(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                             std::string_view template_id, const tmpl::Manifest& manifest) {
  if (auto listed = workspace::add_local_template(ws, scope.scope_key, template_id); !listed)
    return workspace_error_to_ipc(std::move(listed).error());
  if (manifest.license.status != tmpl::ManifestLicenseStatus::Cleared) return std::nullopt;
  auto library = read_library_templates_checked(ws);
  if (!library) return library.error();
  if (library->contains(std::string(template_id))) return std::nullopt;
  if (auto recorded = record_library_template(ws, scope, template_id, manifest); !recorded) return recorded.error();
  return std::nullopt;
}

// Whether the template was installed by a library run, as its licence note tells: a run's note says
// that its checks passed, or that the draft was approved within the curator's limit; a person's
// finish names who reviewed or added it.
bool installed_by_library_run(const tmpl::Manifest& manifest) {
  const std::string& note = manifest.license.evidence;
  return note.find("automatic checks passed") != std::string::npos || note.find("approved in review") != std::string::npos;
}

// The file's draft made, checked against the brand's templates and judged: what the file came to,
// or the draft that is to be finished. `before_brand`, when given, runs once the draft is made and
// before the brand's templates are looked at.
std::variant<LibraryFileResult, JudgedDraft> check_library_file(const workspace::Workspace& ws,
                                                                const lumara::EngineSettings& engine,
                                                                const fs::path& source, std::string_view rel_path,
                                                                const LibraryFileRules& rules,
                                                                const std::function<void()>& before_brand,
                                                                const std::optional<OverInstalled>& over_installed) {
  using Kind = LibraryFileResult::Kind;
  // The run holds its draft until it is done with it, so that another run's clearing of this
  // file's drafts leaves it be.
  DraftHold hold;
  std::optional<tmpl::PsdHeaderFacts> copied;
  auto draft =
      open_curation_draft(ws, engine, source, rel_path, rules.cancel, CompositePicture::WhenKept, &hold, &copied);
  if (!draft) {
    if (rules.cancel && rules.cancel->load()) return LibraryFileResult{Kind::Canceled, {}, {}, {}};
    LibraryFileResult failed{Kind::Failed, {}, {}, std::move(draft).error()};
    failed.header = copied;
    return failed;
  }
  if (before_brand) before_brand();
  const std::optional<tmpl::CacheHead> head = brand_head(ws, rules.scope, draft->template_id);
  std::optional<std::string> over;
  if (head && head->version_key && !head->version_key->empty()) {
    std::optional<tmpl::Manifest> ours = installed_from_same_source(ws, rules.scope, *draft);
    // This very file's template, installed by a run that decided otherwise: decided again over it. A
    // revision a person finished (a review of theirs) stays theirs.
    if (over_installed && ours && installed_by_library_run(*ours) &&
        (!over_installed->only_at || over_installed->only_at == head->version_key))
      over = head->version_key;
    if (!over) {
      // This very file's template, whoever put it in: what its install left undone is done now.
      LibraryFileResult skipped{Kind::Skipped, {}, draft->template_id, {}};
      if (ours) {
        skipped.same_source = true;
        skipped.incomplete = complete_install(ws, rules.scope, draft->template_id, *ours);
        discard_run_drafts_of(ws, draft->template_id);
      }
      (void)delete_run_draft(ws, draft->draft_id);
      return skipped;
    }
  } else if (head && over_installed) {
    // The template a run installed was taken out of the brand since: it stays out.
    (void)delete_run_draft(ws, draft->draft_id);
    LibraryFileResult kept_out{Kind::Skipped, {}, {}, {}};
    kept_out.kept_out = true;
    return kept_out;
  }
  DraftVerdict verdict = rules.judge(*draft);
  switch (verdict.kind) {
    case DraftVerdict::Kind::Review: {
      LibraryFileResult review = keep_for_review(ws, *draft, std::nullopt, hold);
      review.over = over;
      return review;
    }
    case DraftVerdict::Kind::Reject: {
      (void)delete_run_draft(ws, draft->draft_id);
      LibraryFileResult rejected{Kind::Rejected, {}, {}, {}};
      rejected.over = over;
      return rejected;
    }
    case DraftVerdict::Kind::Finish: break;
  }
  return JudgedDraft{std::move(*draft), std::move(verdict.license), std::move(verdict.label), std::move(hold),
                     FinishOver{head}, over};
}

LibraryFileResult finish_library_file(const workspace::Workspace& ws, JudgedDraft& judged,
                                      const LibraryFileRules& rules) {
  using Kind = LibraryFileResult::Kind;
  // A person who opened or checked the draft since it was made has it in hand: it is theirs to
  // finish, and stands for the file.
  if (auto folder = draft_folder(ws, judged.draft.draft_id); folder) {
    const auto stored = load_stored_draft(*folder);
    if (stored && !stored->kept_by_run.value_or(false)) return {Kind::Review, {}, {}, {}};
  }
  auto finished = finish_draft(ws, rules.scope, rules.tenant_id, rules.brand_id, judged.draft.draft_id, judged.license,
                               rules.reviewer, rules.accept_substitutes, judged.over);
  if (finished) {
    discard_run_drafts_of(ws, judged.draft.template_id);
    LibraryFileResult out{Kind::Finished, std::move(*finished), {}, {}, judged.label};
    out.over = judged.over_installed;
    return out;
  }
  // The template is in the brand from this file's bytes all the same: another program's install of
  // the same file moved the head first (taken as this one's), or this finish installed it and then
  // could not list it or write its library record (what is left is completed here, or by a later
  // run). Nothing is left for a person to review. Over an installed template, the one it was
  // decided over is no such install: the head must have moved off it.
  const bool moved = !judged.over_installed || brand_head(ws, rules.scope, judged.draft.template_id) != judged.over.head;
  if (auto theirs = moved ? installed_from_same_source(ws, rules.scope, judged.draft) : std::nullopt) {
    const bool taken_over = finished.error() == ipc::IpcError::TemplateChanged;
    std::optional<CommandError> incomplete = complete_install(ws, rules.scope, judged.draft.template_id, *theirs);
    (void)delete_run_draft(ws, judged.draft.draft_id);
    discard_run_drafts_of(ws, judged.draft.template_id);
    FinishResult done{judged.draft.template_id, theirs->title_fa.value_or(judged.draft.proposal.title_fa),
                      theirs->revision};
    LibraryFileResult out{Kind::Finished, std::move(done), {}, {}, judged.label, taken_over};
    out.incomplete = std::move(incomplete);
    out.over = judged.over_installed;
    return out;
  }
  LibraryFileResult review = keep_for_review(ws, judged.draft, std::move(finished).error(), judged.hold);
  review.over = judged.over_installed;
  return review;
}

// The template the brand has installed from the bytes of the file at `rel_path` under `root`: its
// id, when the brand's head of the id those bytes give holds a manifest of the same digest.
std::optional<std::string> installed_from_file(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                               const fs::path& root, std::string_view rel_path) {
  auto rel = core::validate_relative_path(rel_path);
  auto folder = core::Folder::open_root(root);
  if (!rel || !folder) return std::nullopt;
  auto fd = folder->open_read(*rel);
  if (!fd) return std::nullopt;
  const std::optional<std::string> digest = tmpl::read_file_sha256(fd->get());
  if (!digest) return std::nullopt;
  std::string_view stem = file_name_of(rel_path);
  if (const auto dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  std::string id = tmpl::curation_template_id(stem, *digest);
  auto cache = tmpl::open_template_cache(scope, ws);
  if (!cache) return std::nullopt;
  auto manifest = tmpl::load_cached_template(*cache, id);
  if (!manifest || !*manifest || (*manifest)->source.sha256 != *digest) return std::nullopt;
  return id;
}

}  // namespace

LibraryFileResult curate_one_library_file(const workspace::Workspace& ws, const lumara::EngineSettings& engine,
                                          const fs::path& source, std::string_view rel_path,
                                          const LibraryFileRules& rules,
                                          const std::optional<OverInstalled>& over_installed) {
  auto checked = check_library_file(ws, engine, source, rel_path, rules, nullptr, over_installed);
  if (auto* judged = std::get_if<JudgedDraft>(&checked)) return finish_library_file(ws, *judged, rules);
  return std::move(std::get<LibraryFileResult>(checked));
}

bool run_library_files(const workspace::Workspace& ws, const lumara::EngineSettings* engine, const fs::path& root,
                       const std::vector<CurationFile>& files, const LibraryRunRules& rules,
                       const LibraryRunHooks& hooks) {
  using Kind = LibraryFileOutcome::Kind;
  const CuratedFiles recorded = read_curated_files(ws, rules.file.scope);
  const std::optional<std::string> mark = engine ? curation_engine_mark(engine->location) : std::nullopt;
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
  // The drafts of a file are discarded by its path (those kept before paths were, by its name): the
  // file before, if its draft has that name, is finished first.
  const auto discard_drafts = [&](const CurationFile& file, const std::string& name) {
    if (finishing.started() && finishing_name == name) finished_before();
    (void)discard_drafts_for_file(ws, file.rel_path);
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
    outcome.engine = mark;
    // What the record holds of the file: passed over as its status says when this engine and these
    // rules decided it (every recorded file without an engine); decided again otherwise, over the
    // template a run installed from it.
    bool passed_over = false;
    std::optional<OverInstalled> over_installed;
    if (const auto seen = recorded.find(curation_fingerprint(file)); seen != recorded.end()) {
      const CuratedFile& entry = seen->second;
      outcome.recorded = entry.status;
      const bool current = !engine || (mark && entry.engine == mark && entry.rules == kCurationRulesVersion);
      if (!current) {
        if (entry.status == "installed" || entry.status == "approved" || entry.over) over_installed = OverInstalled{};
      } else if (rules.review_again && entry.status == "review") {
        if (entry.over) over_installed = OverInstalled{entry.over};
      } else {
        passed_over = true;
      }
    }
    if (passed_over) {
      outcome.kind = Kind::Recorded;
      // A file that failed here and that a person finished alone since is in the brand.
      if (outcome.recorded == "failed")
        outcome.found = installed_from_file(ws, rules.file.scope, root, file.rel_path);
    } else if (rules.reject_non_post && is_non_post_template(file.rel_path)) {
      discard_drafts(file, name);
      outcome.kind = Kind::NotPost;
    } else {
      std::optional<fs::path> source;
      if (auto safe = core::validate_relative_path(file.rel_path)) {
        auto found = core::open_file_under_root(root, *safe);
        if (found) source = std::move(*found);
        // A folder on the way that cannot be entered now (its permissions changed since the
        // listing) says nothing of the file: it waits, drafts and all, for a run that can reach it.
        else if (found.error().kind == core::PathError::Kind::Io) outcome.reason = found.error().detail;
      }
      if (!source && !outcome.reason.empty()) {
        outcome.kind = Kind::Unreachable;
        settle();
        hooks.handled(n, file, outcome);
        continue;
      }
      if (rules.reject_non_post) discard_drafts(file, name);
      if (source) {
        outcome.kind = Kind::Curated;
        if (engine && rules.finish_beside_next) {
          auto checked =
              check_library_file(ws, *engine, *source, file.rel_path, file_rules, finished_before, over_installed);
          if (auto* judged = std::get_if<JudgedDraft>(&checked)) {
            settle();
            finishing_name = name;
            auto taken = std::make_shared<JudgedDraft>(std::move(*judged));
            finishing = core::Meanwhile<bool>([&ws, &file_rules, &hooks, &file, n, taken, outcome] {
              LibraryFileOutcome done = outcome;
              done.result = finish_library_file(ws, *taken, file_rules);
              hooks.handled(n, file, done);
              return true;
            });
            continue;
          }
          outcome.result = std::move(std::get<LibraryFileResult>(checked));
        } else if (engine) {
          outcome.result = curate_one_library_file(ws, *engine, *source, file.rel_path, file_rules, over_installed);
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

std::optional<std::string> curation_engine_mark(const lumara::EngineLocation& engine) {
  if (engine.drawing) return "drawing " + std::to_string(*engine.drawing);
  const core::UniqueFd fd(::open(engine.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  auto digest = tmpl::read_file_sha256(fd.get());
  if (!digest) return std::nullopt;
  return "sha256:" + *digest;
}

CuratedFile curated_entry(std::string status, const LibraryFileOutcome& outcome) {
  CuratedFile entry{std::move(status), outcome.engine, kCurationRulesVersion};
  if (outcome.kind == LibraryFileOutcome::Kind::Curated) entry.over = outcome.result.over;
  return entry;
}

namespace {

// The record as stored: each entry the record of today or the status alone an earlier program wrote.
using StoredCuratedFiles = std::map<std::string, std::variant<CuratedFile, std::string>>;

CuratedFiles read_stored_curated_files(std::string_view text) {
  CuratedFiles out;
  auto read = pjson::from_text<StoredCuratedFiles>(text);
  if (!read) return out;
  for (auto& [fingerprint, stored] : *read) {
    if (auto* entry = std::get_if<CuratedFile>(&stored)) out.emplace(fingerprint, std::move(*entry));
    else out.emplace(fingerprint, CuratedFile{std::move(std::get<std::string>(stored))});
  }
  return out;
}

}  // namespace

CuratedFiles read_curated_files(const workspace::Workspace& ws, const tmpl::CacheScope& scope) {
  auto text = workspace::get_setting_text(ws, curated_files_key(scope));
  return text && *text ? read_stored_curated_files(**text) : CuratedFiles{};
}

core::Result<void, CommandError> record_curated_file(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                     std::string_view fingerprint, const CuratedFile& entry) {
  auto done = workspace::update_setting_text(
      ws, curated_files_key(scope), [&](std::optional<std::string_view> text) -> workspace::WsResult<std::string> {
        CuratedFiles current;
        if (text) current = read_stored_curated_files(*text);
        current[std::string(fingerprint)] = entry;
        auto out = pjson::try_to_text(current);
        if (!out) return workspace::fail(workspace::WorkspaceError::data(out.error().text()));
        return std::move(*out);
      });
  if (!done) return refusal(workspace_error_to_ipc(std::move(done).error()));
  return {};
}

}  // namespace studio

namespace studio {

std::vector<tmpl::CacheScope> other_brand_scopes(const workspace::Workspace& ws, const tmpl::CacheScope& selected) {
  std::vector<tmpl::CacheScope> out;
  auto brands = workspace::get_setting<std::vector<Brand>>(ws, kBrandsKey);
  if (!brands || !*brands) return out;
  for (const Brand& brand : **brands) {
    if (brand.tenant_id == selected.tenant_id && brand.id == selected.brand_id) continue;
    if (auto scope = tmpl::build_cache_scope(selected.origin, brand.tenant_id, brand.id)) out.push_back(std::move(*scope));
  }
  return out;
}

}  // namespace studio
