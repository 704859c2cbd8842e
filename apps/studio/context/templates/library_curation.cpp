#include "context/templates/library_curation.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include "context/templates/library_templates.hpp"
#include "context/templates/template_context.hpp"
#include "context/templates/template_rank.hpp"
#include "core/log.hpp"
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
using Ipc = ipc::IpcError;

constexpr std::string_view kLibraryCurationTarget = "studio_lib::commands::curate_library";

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
  auto done = workspace::update_setting<LibraryTemplates>(ws, kLibraryTemplatesKey, [&](std::optional<LibraryTemplates> map) {
    LibraryTemplates out = std::move(map).value_or(LibraryTemplates{});
    out.erase(std::string(template_id));
    return out;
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

// A head that names an installed version (not none, not a withdrawn one).
bool installed_head(const std::optional<tmpl::CacheHead>& head) {
  return head && head->version_key && !head->version_key->empty();
}

// The brand's head of a template: none when the brand never had it, or when it cannot be read (a
// finish over none then meets what the brand has).
std::optional<tmpl::CacheHead> brand_head(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                          std::string_view template_id) {
  auto cache = tmpl::open_template_cache(scope, ws);
  if (!cache) return std::nullopt;
  auto head = tmpl::cache_head(*cache, template_id);
  return head ? std::move(*head) : std::nullopt;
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

// ---- the revisions this engine and these rules made over installed templates ----

// Under "curated_revisions", for the whole workspace: template id -> the revision a run makes of it
// over one a run installed, the brand it makes it in, and the engine and rules that decided it. It
// is written before the revision is installed, and counts once that brand has recorded the
// revision (a run ended in between left none: the file is decided again). A brand's copy of the
// template at that revision or later is not decided over again by them.
constexpr std::string_view kCuratedRevisionsKey = "curated_revisions";

struct MadeRevision {
  std::uint64_t revision = 0;
  std::string engine;
  std::uint32_t rules = 0;
  std::string scope;
};
using MadeRevisions = std::map<std::string, MadeRevision>;

}  // namespace
}  // namespace studio

template <>
struct pjson::Describe<studio::MadeRevision> {
  using R = studio::MadeRevision;
  static constexpr auto desc = pjson::record<R>("MadeRevision", pjson::Unknown::Skip,
                                                pjson::fld<&R::revision>("revision"), pjson::fld<&R::engine>("engine"),
                                                pjson::fld<&R::rules>("rules"), pjson::fld<&R::scope>("scope"));
};

namespace studio {
namespace {

// The revision of the template this engine and these rules made, when they made one.
std::optional<std::uint64_t> revision_made(const workspace::Workspace& ws, std::string_view template_id,
                                           const std::optional<std::string>& engine) {
  if (!engine) return std::nullopt;
  auto text = workspace::get_setting_text(ws, kCuratedRevisionsKey);
  if (!text || !*text) return std::nullopt;
  auto made = pjson::from_text<MadeRevisions>(**text);
  if (!made) return std::nullopt;
  const auto found = made->find(std::string(template_id));
  if (found == made->end() || found->second.engine != *engine || found->second.rules != kCurationRulesVersion)
    return std::nullopt;
  const auto recorded = workspace::newest_template_cache_revision(ws, found->second.scope, template_id);
  if (!recorded || !*recorded || **recorded < found->second.revision) return std::nullopt;
  return found->second.revision;
}

// Remembers the revision the run is about to make in the brand of `scope`; the workspace's code
// when that cannot be written (the revision is not made then).
std::optional<CommandError> remember_revision(const workspace::Workspace& ws, std::string_view template_id,
                                              std::uint64_t revision, const tmpl::CacheScope& scope,
                                              const std::optional<std::string>& engine) {
  if (!engine) return std::nullopt;
  auto done = workspace::update_setting<MadeRevisions>(ws, kCuratedRevisionsKey, [&](std::optional<MadeRevisions> made) {
    MadeRevisions out = std::move(made).value_or(MadeRevisions{});
    out[std::string(template_id)] = MadeRevision{revision, *engine, kCurationRulesVersion, scope.scope_key};
    return out;
  });
  if (!done) return workspace_error_to_ipc(std::move(done).error());
  return std::nullopt;
}

// The revision a finish into the brand makes of the template (revision_after).
std::uint64_t next_revision(const workspace::Workspace& ws, const tmpl::CacheScope& scope, std::string_view template_id,
                            std::uint64_t installed) {
  const auto newest = workspace::newest_template_cache_revision(ws, scope.scope_key, template_id);
  return revision_after(installed, newest && *newest ? **newest : 0);
}

// The turn of the runs deciding the files of a workspace, across threads and programs: the kernel's
// lock on "curation.lock" in the workspace's cache. A run takes it before a file's engine work and
// keeps it until the file is handled (its entry recorded); the files it has in hand at once (one
// finishing beside the next one's draft) share its hold. Another run waits for it, then reads the
// file's entry again and finds what was decided.
class CurationTurn {
 public:
  explicit CurationTurn(const workspace::Workspace& ws) : state_(std::make_shared<State>()) {
    state_->file = ws.cache_dir() / "curation.lock";
  }

  struct Taken {
    std::shared_ptr<const void> hold;  // none without a turn: the file cannot be opened or locked
    bool stopped = false;              // `stop` ended the wait
  };
  // A share of the run's hold, once the run has the turn. While another run has it, `waiting` is
  // called with true once and `stop` asked every little while: true gives up (stopped); `waiting`
  // is called with false when the wait ends either way. A file that cannot be opened or locked
  // gives no turn: the run decides beside the others, as before there were turns.
  Taken take(const std::function<void(bool)>& waiting, const std::function<bool()>& stop) {
    const std::lock_guard guard(state_->mutex);
    if (state_->shares > 0) return {share()};
    if (!state_->fd.valid())
      state_->fd = core::UniqueFd(::open(state_->file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!state_->fd.valid()) return {};
    bool told = false;
    const auto waited = [&] {
      if (told && waiting) waiting(false);
    };
    for (;;) {
      if (::flock(state_->fd.get(), LOCK_EX | LOCK_NB) == 0) {
        waited();
        return {share()};
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        waited();
        return {};
      }
      if (!told) {
        told = true;
        core::log::info(kLibraryCurationTarget, "another run is deciding files of this workspace: waiting for its turn");
        if (waiting) waiting(true);
      }
      if (stop && stop()) {
        waited();
        return {nullptr, true};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  struct State {
    std::mutex mutex;
    fs::path file;
    core::UniqueFd fd;
    std::size_t shares = 0;
  };
  // With the mutex held, the turn held.
  std::shared_ptr<const void> share() {
    ++state_->shares;
    return {state_.get(), [state = state_](const void*) {
              const std::lock_guard guard(state->mutex);
              if (--state->shares == 0) (void)::flock(state->fd.get(), LOCK_UN);
            }};
  }
  std::shared_ptr<State> state_;
};

// What the file's entry says now: another run of this engine and these rules may have decided the
// file since this run read the record. Installed or approved by them, nothing is left to decide
// over the installed template; kept for review over one, it is decided again only over that.
std::optional<OverInstalled> still_over(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                        OverInstalled over) {
  const CuratedFiles now = read_curated_files(ws, scope);
  const auto found = now.find(over.fingerprint);
  if (found == now.end() || !over.engine || found->second.engine != over.engine ||
      found->second.rules != kCurationRulesVersion)
    return over;
  if (found->second.status == "review" && found->second.over) {
    over.only_at = found->second.over;
    return over;
  }
  return std::nullopt;
}

// The first other brand that holds the template a run installed from the draft's file's bytes,
// with its head.
struct Holder {
  tmpl::CacheScope scope;
  tmpl::CacheHead head;
};
std::optional<Holder> other_holder(const workspace::Workspace& ws, const tmpl::CacheScope& run_brand,
                                   const CurationDraft& draft) {
  for (tmpl::CacheScope& scope : other_brand_scopes(ws, run_brand)) {
    std::optional<tmpl::CacheHead> head = brand_head(ws, scope, draft.template_id);
    if (!installed_head(head)) continue;
    const std::optional<tmpl::Manifest> ours = installed_from_same_source(ws, scope, draft);
    if (ours && installed_by_library_run(*ours)) return Holder{std::move(scope), std::move(*head)};
  }
  return std::nullopt;
}

// ---- one draft waiting ----

// Where a draft is kept for review: the brand it was judged against, its head then, and, over an
// installed revision, that revision.
struct KeptOver {
  tmpl::CacheScope scope;
  std::optional<tmpl::CacheHead> seen;
  std::optional<InstalledRevision> installed{};
};

// One draft of a template waits for review, however many runs, at once or one after another, keep
// one of it: the drafts of the same template that runs kept before go, and so does this one when a
// person's draft of it is there (opened or checked by them), which stands for the file instead.
// Drafts another program has in hand are left to it: it decides the same when it is done. Decided in
// the turn of the curation folder, this draft's hold let go within it, so that whoever decides next
// may take this draft as a kept one. The draft is the run's from its first record on: nothing is
// marked here, and a person who opened or checked it meanwhile keeps it. A draft judged before the
// brand had its template from this file's bytes, which it has now (another program installed it
// since, over the head `seen`), is not kept either: it is deleted, and the brand's template
// answered. The runs that install a template discard the drafts of it in the same turn, so that
// each kept draft is either found by them or finds their install.
std::optional<tmpl::Manifest> keep_one_draft(const workspace::Workspace& ws, const CurationDraft& draft, DraftHold& hold,
                                             const KeptOver& kept) {
  const core::UniqueFd turn = lock_folder(curation_root(ws), LOCK_EX);
  if (!turn.valid()) return std::nullopt;  // kept beside any other: nothing is lost
  const std::optional<tmpl::CacheHead> now = brand_head(ws, kept.scope, draft.template_id);
  if (installed_head(now) && now != kept.seen)
    if (std::optional<tmpl::Manifest> theirs = installed_from_same_source(ws, kept.scope, draft)) {
      (void)delete_run_draft(ws, draft.draft_id);
      hold = DraftHold{};
      return theirs;
    }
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
  return std::nullopt;
}

// The drafts runs kept of a template that is now in a brand, and of the file at `rel_path`: nothing
// is left of either to review. In the curation folder's turn, as a draft is kept.
void discard_run_drafts_of(const workspace::Workspace& ws, std::string_view template_id, std::string_view rel_path) {
  const core::UniqueFd turn = lock_folder(curation_root(ws), LOCK_EX);
  std::vector<std::string> ids;
  for_each_stored_draft(ws, [&](const std::string& id, const StoredDraft& stored) {
    if ((stored.draft.template_id == template_id || draft_of_file(stored, rel_path)) && stored.kept_by_run.value_or(false))
      ids.push_back(id);
  });
  for (const std::string& id : ids) (void)delete_others_run_draft(ws, id);
}

// The template in a brand from the file's bytes: Skipped, from the same source, its install
// completed where it is the run's brand's, the runs' drafts of it and of the file discarded.
LibraryFileResult found_installed(const workspace::Workspace& ws, const CurationDraft& draft, std::string_view rel_path,
                                  const tmpl::CacheScope& where, const tmpl::Manifest& theirs,
                                  const LibraryFileRules& rules) {
  LibraryFileResult skipped{LibraryFileResult::Kind::Skipped, {}, draft.template_id, {}};
  skipped.same_source = true;
  if (where == rules.scope) {
    skipped.incomplete = complete_install(ws, where, draft.template_id, theirs);
  } else {
    skipped.kept_out = true;
    skipped.into = where;
  }
  discard_run_drafts_of(ws, draft.template_id, rel_path);
  return skipped;
}

// A draft that stays gets its picture now, and, kept over an installed revision, that revision in
// its record; one whose picture cannot be made is left as a check that failed there leaves it: no
// draft. It is then the one draft of its template that waits, unless the brand has the template
// from this file's bytes by then.
LibraryFileResult keep_for_review(const workspace::Workspace& ws, const CurationDraft& draft, std::string_view rel_path,
                                  std::optional<CommandError> refused, DraftHold& hold, const KeptOver& kept,
                                  const LibraryFileRules& rules) {
  using Kind = LibraryFileResult::Kind;
  auto folder = draft_folder(ws, draft.draft_id);
  auto made = folder ? make_composite_picture(*folder, draft) : core::unexpected(folder.error());
  if (made && kept.installed &&
      !change_draft_record(*folder, [&](StoredDraft& stored) { stored.over_installed = kept.installed; }))
    made = refusal(Ipc::WorkspaceIo);
  if (!made) {
    (void)delete_run_draft(ws, draft.draft_id);
    return {Kind::Failed, {}, {}, std::move(made).error()};
  }
  if (auto theirs = keep_one_draft(ws, draft, hold, kept))
    return found_installed(ws, draft, rel_path, kept.scope, *theirs, rules);
  return {Kind::Review, {}, {}, std::move(refused)};
}

// A file whose fresh draft was judged to go in: only its finishing into a brand is left.
struct JudgedDraft {
  CurationDraft draft;
  tmpl::LicenseChoice license;
  std::string label;
  DraftHold hold;  // until it is finished
  FinishOver over;  // the brand's head of the template when the file was found not to be in it
  // Decided again over the template the brand has from this file's bytes (`over` its head then), at
  // this version key: the finish makes its next revision.
  std::optional<std::string> over_installed{};
  // The brand it goes into: the run's, or the other brand it was decided in.
  tmpl::CacheScope scope{};
  std::string rel_path{};
  KeptOver kept{};  // where it waits if its finish is refused
  std::optional<std::string> engine{};
};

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
  // The engine's words of a fault of the machine are kept for the file's result.
  lumara::EngineSettings told = engine;
  told.faults = std::make_shared<lumara::MachineFaults>();
  auto draft =
      open_curation_draft(ws, told, source, rel_path, rules.cancel, CompositePicture::WhenKept, &hold, &copied);
  if (!draft) {
    if (rules.cancel && rules.cancel->load()) return LibraryFileResult{Kind::Canceled, {}, {}, {}};
    LibraryFileResult failed{Kind::Failed, {}, {}, std::move(draft).error()};
    failed.header = copied;
    if (failed.error == CommandError(Ipc::EngineUnavailable)) failed.machine = told.faults->first();
    return failed;
  }
  if (before_brand) before_brand();
  // Over an installed template, over what is decided and installed now (in the caller's turn).
  std::optional<OverInstalled> over_now = over_installed;
  if (over_now) over_now = still_over(ws, rules.scope, *over_now);
  tmpl::CacheScope where = rules.scope;
  std::optional<tmpl::CacheHead> head = brand_head(ws, rules.scope, draft->template_id);
  if (head && !installed_head(head) && over_installed) {
    // The template a run installed was taken out of the brand since: it stays out. Another brand
    // that holds that install is where the file is decided, if any does.
    std::optional<Holder> other = over_now ? other_holder(ws, rules.scope, *draft) : std::nullopt;
    if (!other) {
      (void)delete_run_draft(ws, draft->draft_id);
      LibraryFileResult kept_out{Kind::Skipped, {}, {}, {}};
      kept_out.kept_out = true;
      return kept_out;
    }
    where = std::move(other->scope);
    head = std::move(other->head);
  }
  std::optional<std::string> over;
  std::optional<InstalledRevision> installed;
  if (installed_head(head)) {
    std::optional<tmpl::Manifest> ours = installed_from_same_source(ws, where, *draft);
    // This very file's template, installed by a run that decided otherwise: decided again over it,
    // unless this engine and these rules made its revision (a brand behind that revision is brought
    // up to it). A revision a person finished (a review of theirs) stays theirs.
    std::optional<CommandError> behind;
    if (over_now && ours && installed_by_library_run(*ours) && (!over_now->only_at || over_now->only_at == head->version_key)) {
      const std::optional<std::uint64_t> made = revision_made(ws, draft->template_id, over_now->engine);
      if (!made) {
        over = head->version_key;
        installed = InstalledRevision{*head->version_key, ours->revision, template_places(ours->slots)};
      } else if (ours->revision < *made) {
        if (auto updated = update_library_template(ws, where, draft->template_id); !updated) behind = updated.error();
      }
    }
    if (!over) {
      // This very file's template, whoever put it in: what its install left undone is done now.
      (void)delete_run_draft(ws, draft->draft_id);
      if (!ours) return LibraryFileResult{Kind::Skipped, {}, draft->template_id, {}};
      LibraryFileResult skipped = found_installed(ws, *draft, rel_path, where, *ours, rules);
      skipped.left_behind = std::move(behind);
      return skipped;
    }
  }
  const KeptOver kept{where, head, installed};
  DraftVerdict verdict = rules.judge(*draft);
  // The template is decided in another brand only under the library licence: a licence of the run's
  // brand alone does not go there, and the file is left for a run that may.
  if (verdict.kind == DraftVerdict::Kind::Finish && where != rules.scope &&
      verdict.license.kind != tmpl::LicenseChoice::Kind::Cleared) {
    (void)delete_run_draft(ws, draft->draft_id);
    LibraryFileResult kept_out{Kind::Skipped, {}, draft->template_id, {}};
    kept_out.kept_out = true;
    kept_out.into = where;
    kept_out.left_behind = CommandError(Ipc::CurateNotAllowed);
    return kept_out;
  }
  switch (verdict.kind) {
    case DraftVerdict::Kind::Review: {
      LibraryFileResult review = keep_for_review(ws, *draft, rel_path, std::nullopt, hold, kept, rules);
      if (review.kind == Kind::Review) review.over = over;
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
                     FinishOver{head}, over, std::move(where), std::string(rel_path), kept,
                     over_now ? over_now->engine : std::nullopt};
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
  const bool elsewhere = judged.scope != rules.scope;
  const std::string_view tenant = elsewhere ? std::string_view(judged.scope.tenant_id) : std::string_view(rules.tenant_id);
  const std::string_view brand = elsewhere ? std::string_view(judged.scope.brand_id) : std::string_view(rules.brand_id);
  // A revision over an installed template is remembered before it is made: one that cannot be
  // remembered is not made now (a later run, remembering it, makes it once).
  if (judged.over_installed && judged.kept.installed)
    if (auto unwritten = remember_revision(
            ws, judged.draft.template_id, next_revision(ws, judged.scope, judged.draft.template_id, judged.kept.installed->revision),
            judged.scope, judged.engine)) {
      (void)delete_run_draft(ws, judged.draft.draft_id);
      return {Kind::Failed, {}, {}, std::move(unwritten)};
    }
  auto finished = finish_draft(ws, judged.scope, tenant, brand, judged.draft.draft_id, judged.license, rules.reviewer,
                               rules.accept_substitutes, judged.over);
  if (finished) {
    discard_run_drafts_of(ws, judged.draft.template_id, judged.rel_path);
    LibraryFileResult out{Kind::Finished, std::move(*finished), {}, {}, judged.label};
    out.over = judged.over_installed;
    if (elsewhere) out.into = judged.scope;
    return out;
  }
  // The template is in the brand from this file's bytes all the same: another program's install of
  // the same file moved the head first (taken as this one's), or this finish installed it and then
  // could not list it or write its library record (what is left is completed here, or by a later
  // run). Nothing is left for a person to review. Over an installed template, the one it was
  // decided over is no such install: the head must have moved off it.
  const bool moved = !judged.over_installed || brand_head(ws, judged.scope, judged.draft.template_id) != judged.over.head;
  if (auto theirs = moved ? installed_from_same_source(ws, judged.scope, judged.draft) : std::nullopt) {
    const bool taken_over = finished.error() == ipc::IpcError::TemplateChanged;
    std::optional<CommandError> incomplete = complete_install(ws, judged.scope, judged.draft.template_id, *theirs);
    (void)delete_run_draft(ws, judged.draft.draft_id);
    discard_run_drafts_of(ws, judged.draft.template_id, judged.rel_path);
    FinishResult done{judged.draft.template_id, theirs->title_fa.value_or(judged.draft.proposal.title_fa),
                      theirs->revision};
    LibraryFileResult out{Kind::Finished, std::move(done), {}, {}, judged.label, taken_over};
    out.incomplete = std::move(incomplete);
    out.over = judged.over_installed;
    if (elsewhere) out.into = judged.scope;
    return out;
  }
  LibraryFileResult review =
      keep_for_review(ws, judged.draft, judged.rel_path, std::move(finished).error(), judged.hold, judged.kept, rules);
  if (review.kind == Kind::Review) review.over = judged.over_installed;
  return review;
}

// The template id a file's bytes give, and whether the brand has it installed from those bytes:
// the id, when the brand's head of the id those bytes give holds a manifest of the same digest.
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

// What a run does with a file by the record's entry of it (none: not recorded): passed over as its
// status says (true) when this engine and these rules decided it (every recorded file without an
// engine), but for a file that was not found or that the machine kept from being decided and,
// where the rules say so, one kept for review;
// decided again otherwise, over the template a run installed from it.
bool consider_entry(const CuratedFile* entry, const std::string& fingerprint,
                    const std::optional<std::string>& mark, bool with_engine, const LibraryRunRules& rules,
                    LibraryFileOutcome& outcome, std::optional<OverInstalled>& over_installed) {
  if (entry == nullptr) return false;
  outcome.recorded = entry->status;
  outcome.entry = *entry;
  const bool current = !with_engine || (mark && entry->engine == mark && entry->rules == kCurationRulesVersion);
  const OverInstalled over_entry{std::nullopt, fingerprint, mark};
  if (!current) {
    if (entry->status == "installed" || entry->status == "approved" || entry->over) over_installed = over_entry;
    return false;
  }
  if (rules.review_again && entry->status == "review") {
    if (entry->over) {
      over_installed = over_entry;
      over_installed->only_at = entry->over;
    }
    return false;
  }
  // Nothing was decided of a file that was not found or that the machine kept from being decided.
  return !(with_engine && entry->status == "failed" && (entry->cause == "not_found" || entry->cause == "machine"));
}

// One file curated in the caller's turn, when it needs one.
LibraryFileResult curate_in_turn(const workspace::Workspace& ws, const lumara::EngineSettings& engine,
                                 const fs::path& source, std::string_view rel_path, const LibraryFileRules& rules,
                                 const std::optional<OverInstalled>& over_installed) {
  auto checked = check_library_file(ws, engine, source, rel_path, rules, nullptr, over_installed);
  if (auto* judged = std::get_if<JudgedDraft>(&checked)) return finish_library_file(ws, *judged, rules);
  return std::move(std::get<LibraryFileResult>(checked));
}
}  // namespace

LibraryFileResult curate_one_library_file(const workspace::Workspace& ws, const lumara::EngineSettings& engine,
                                          const fs::path& source, std::string_view rel_path,
                                          const LibraryFileRules& rules,
                                          const std::optional<OverInstalled>& over_installed) {
  // Over an installed template, decided in the runs' turn.
  CurationTurn turn(ws);
  const auto held = over_installed ? turn.take({}, {}).hold : nullptr;
  return curate_in_turn(ws, engine, source, rel_path, rules, over_installed);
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
  // Whether the file is where the listing had it: a file that went (its folder moved away or
  // renamed) is not found, which is no verdict on it.
  const auto still_there = [&](const CurationFile& file) {
    auto safe = core::validate_relative_path(file.rel_path);
    if (!safe) return true;
    auto found = core::open_file_under_root(root, *safe);
    return found || found.error().kind != core::PathError::Kind::NotFound;
  };
  LibraryFileRules file_rules = rules.file;
  file_rules.judge = [&](const CurationDraft& draft) {
    settle();
    return rules.file.judge(draft);
  };
  CurationTurn turn(ws);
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
    const std::string fingerprint = curation_fingerprint(file);
    // What the record holds of the file, as the run found it and, for a file it decides, in its
    // turn before the engine's work: another run may have decided the file since, or be deciding
    // it, which this one waits for.
    const auto seen = recorded.find(fingerprint);
    const CuratedFile* entry = seen != recorded.end() ? &seen->second : nullptr;
    std::optional<OverInstalled> over_installed;
    bool passed_over = consider_entry(entry, fingerprint, mark, engine != nullptr, rules, outcome, over_installed);
    if (!passed_over && engine) {
      CurationTurn::Taken taken = turn.take(hooks.waiting, hooks.stop);
      if (taken.stopped) {
        finished_before();
        return true;
      }
      outcome.turn = std::move(taken.hold);
      const CuratedFiles now = read_curated_files(ws, rules.file.scope);
      const auto found = now.find(fingerprint);
      outcome.recorded.clear();
      outcome.entry.reset();
      over_installed.reset();
      passed_over = consider_entry(found != now.end() ? &found->second : nullptr, fingerprint, mark, true, rules, outcome,
                                   over_installed);
    }
    if (passed_over) {
      outcome.kind = Kind::Recorded;
      // A file that failed here and that a person finished alone since is in the brand; one
      // installed, when the run asks, by the template its entry names or its bytes give.
      if (outcome.recorded == "failed") {
        outcome.found = installed_from_file(ws, rules.file.scope, root, file.rel_path);
      } else if (rules.find_recorded && (outcome.recorded == "installed" || outcome.recorded == "approved")) {
        if (outcome.entry->template_id)
          outcome.found = is_template_installed(ws, rules.file.scope, *outcome.entry->template_id)
                              ? outcome.entry->template_id
                              : std::nullopt;
        else
          outcome.found = installed_from_file(ws, rules.file.scope, root, file.rel_path);
      }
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
        else if (found.error().kind == core::PathError::Kind::NotFound) outcome.reason = "not_found";
      }
      if (!source && !outcome.reason.empty() && outcome.reason != "not_found") {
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
          outcome.result = curate_in_turn(ws, *engine, *source, file.rel_path, file_rules, over_installed);
        }
        // A file that failed because it went meanwhile was not found.
        if (engine && outcome.result.kind == LibraryFileResult::Kind::Failed && !still_there(file)) {
          outcome.kind = Kind::NotFound;
          outcome.reason = "not_found";
        }
      } else {
        outcome.kind = Kind::NotFound;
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
  using Kind = LibraryFileOutcome::Kind;
  // Passed over as recorded, the entry stays as it was, with the template it did not name.
  if (outcome.kind == Kind::Recorded && outcome.entry && outcome.entry->status == status) {
    CuratedFile kept = *outcome.entry;
    if (!kept.template_id) kept.template_id = outcome.found;
    return kept;
  }
  CuratedFile entry{std::move(status), outcome.engine, kCurationRulesVersion};
  if (outcome.kind == Kind::Curated) entry.over = outcome.result.over;
  if (entry.status == "installed" || entry.status == "approved") {
    if (outcome.kind == Kind::Curated && outcome.result.finished) entry.template_id = outcome.result.finished->template_id;
    else if (outcome.kind == Kind::Curated && outcome.result.installed) entry.template_id = outcome.result.installed;
    else if (outcome.found) entry.template_id = outcome.found;
    else if (outcome.entry && outcome.entry->status == entry.status) entry.template_id = outcome.entry->template_id;
  }
  if (entry.status == "failed" && outcome.kind == Kind::NotFound && outcome.reason == "not_found") entry.cause = "not_found";
  if (entry.status == "failed" && outcome.kind == Kind::Curated && machine_fault_of(outcome.result)) entry.cause = "machine";
  return entry;
}

bool passing_failure(const CommandError& e) {
  static constexpr std::string_view kPassing[] = {"workspace.io", "workspace.db", "engine.crashed",    "engine.timeout",
                                                  "engine.start", "engine.io",    "engine.unavailable"};
  return std::find(std::begin(kPassing), std::end(kPassing), ipc::ipc_error_code(e)) != std::end(kPassing);
}

std::optional<MachineFault> machine_fault_of(const LibraryFileResult& result) {
  if (result.kind != LibraryFileResult::Kind::Failed || result.error != CommandError(Ipc::EngineUnavailable))
    return std::nullopt;
  MachineFault fault{"machine"};
  if (!result.machine) return fault;
  const lumara::RefusalCause cause = lumara::refusal_cause(*result.machine);
  if (cause != lumara::RefusalCause::File) fault.cause = std::string(lumara::refusal_cause_key(cause));
  if (const auto library = lumara::refused_library(*result.machine)) fault.library = std::string(*library);
  fault.words = std::string(lumara::machine_words(*result.machine));
  return fault;
}

std::string machine_fault_sentence(const MachineFault& fault) {
  std::string out = fault.library ? "the engine could not load " + *fault.library
                                  : std::string("the engine could not do its work on this machine");
  if (!fault.words.empty()) out += " (" + fault.words + ")";
  return out;
}

std::vector<BrandMissed> reach_brands(const workspace::Workspace& ws, const std::vector<tmpl::CacheScope>& brands,
                                      std::string_view template_id, const CopyTemplate& copy, bool give_back) {
  std::vector<BrandMissed> missed;
  for (const tmpl::CacheScope& brand : brands) {
    auto cache = open_brand_template_cache(brand, ws);
    if (!cache) {
      missed.push_back({brand, cache.error()});
      continue;
    }
    auto head = tmpl::cache_head(*cache, template_id);
    if (!head) {
      missed.push_back({brand, cache_error_to_ipc(head.error())});
      continue;
    }
    if (installed_head(*head)) {
      if (auto updated = update_library_template(ws, brand, template_id); !updated)
        missed.push_back({brand, std::move(updated).error()});
      else if (copy)
        if (auto listed = copy(ws, brand, template_id); !listed) missed.push_back({brand, std::move(listed).error()});
    } else if (copy && (!*head || give_back)) {
      if (auto copied = copy(ws, brand, template_id); !copied) missed.push_back({brand, std::move(copied).error()});
    }
  }
  return missed;
}

namespace {

// The record as stored: each entry the record of today or the status alone an earlier program wrote.
using StoredCuratedFiles = std::map<std::string, std::variant<CuratedFile, std::string>>;

// None when the text does not read.
std::optional<CuratedFiles> read_stored_curated_files(std::string_view text) {
  CuratedFiles out;
  auto read = pjson::from_text<StoredCuratedFiles>(text);
  if (!read) return std::nullopt;
  for (auto& [fingerprint, stored] : *read) {
    if (auto* entry = std::get_if<CuratedFile>(&stored)) out.emplace(fingerprint, std::move(*entry));
    else out.emplace(fingerprint, CuratedFile{std::move(std::get<std::string>(stored))});
  }
  return out;
}

}  // namespace

CuratedFiles read_curated_files(const workspace::Workspace& ws, const tmpl::CacheScope& scope) {
  auto text = workspace::get_setting_text(ws, curated_files_key(scope));
  return text && *text ? read_stored_curated_files(**text).value_or(CuratedFiles{}) : CuratedFiles{};
}

core::Result<void, CommandError> record_curated_file(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                     std::string_view fingerprint, const CuratedFile& entry) {
  auto done = workspace::update_setting_text(
      ws, curated_files_key(scope), [&](std::optional<std::string_view> text) -> workspace::WsResult<std::string> {
        // A stored record that does not read stays as it is: the file is not recorded.
        CuratedFiles current;
        if (text) {
          auto read = read_stored_curated_files(*text);
          if (!read) return workspace::fail(workspace::WorkspaceError::data("the curated files' record does not read"));
          current = std::move(*read);
        }
        // A run beside this one that installed the file's template under the same engine and rules
        // discarded this one's draft of it: its entry stands.
        if (const auto was = current.find(std::string(fingerprint)); was != current.end() && entry.status == "review" && !entry.over &&
                                                        (was->second.status == "installed" || was->second.status == "approved") &&
                                                        was->second.engine == entry.engine && was->second.rules == entry.rules)
          return std::string(*text);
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
