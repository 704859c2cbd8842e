#pragma once
// What the library's curation shares beyond one command area: curating one file of a library run
// into a brand, withdrawing a template from a brand's cache and from the library, removing the
// drafts of a file, and the per-brand record of the files a library run handled. The studio's
// library job and the console curator use them, each with its own rules where they differ.
// Everything here blocks (settings, cache files, the photo engine): run it on the blocking pool.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "context/templates/curation.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lumara/engine.hpp"
#include "template/cache.hpp"
#include "template/files.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// Clears the template's head in the brand's cache (it no longer counts as installed; its files
// stay) and drops it from the brand's local templates. A cache failure through the cache table.
core::Result<void, CommandError> withdraw_cached_template(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                          std::string_view template_id);

// Takes the template out of the library: withdrawn from the cache of each scope in order, then
// dropped from "library_templates". The first failure ends it (later scopes are not tried, the
// record stays).
core::Result<void, CommandError> withdraw_library_template(const workspace::Workspace& ws, std::string_view template_id,
                                                           const std::vector<tmpl::CacheScope>& scopes);

// Deletes every stored draft a library run kept of the file at `rel_path` within the run's folder
// (a draft written before drafts kept that path: of a file of the same name); how many were
// deleted (a draft that cannot be deleted, or that another program has in hand, is passed over). A
// draft a person opened or checked stays: it is theirs.
std::size_t discard_drafts_for_file(const workspace::Workspace& ws, std::string_view rel_path);

// The files whose drafts are stored, as drafts name them: by the path within the run's folder, or
// by the file's name alone for a draft written before drafts kept that path.
struct StoredDraftFiles {
  std::set<std::string, std::less<>> paths, names;
  // Whether one of the drafts is of the file at `rel_path`.
  bool holds(std::string_view rel_path) const;
};
StoredDraftFiles stored_draft_files(const workspace::Workspace& ws);

// ---- one file of a library run ----

// What a run does with the fresh draft of a template its brand does not have yet.
struct DraftVerdict {
  enum class Kind : std::uint8_t { Finish, Review, Reject };
  Kind kind = Kind::Review;
  tmpl::LicenseChoice license;  // the licence a finished template goes in with
  // The caller's own name for a finish on this verdict, handed back with that file's result (a run
  // that finishes one file beside the next keeps each file's name apart).
  std::string label{};
};

// What differs between the runs that curate a file unattended: the brand the templates go into,
// who vouches for them, whether substitute fonts are accepted when finishing, the run's cancel,
// and the rule that turns a measured draft into a verdict.
struct LibraryFileRules {
  tmpl::CacheScope scope;  // the run's brand
  std::string tenant_id;
  std::string brand_id;
  std::string reviewer;
  bool accept_substitutes = false;
  CheckCancel cancel = nullptr;
  std::function<DraftVerdict(const CurationDraft&)> judge;
};

struct LibraryFileResult {
  // Finished: installed into the brand. Review: the draft waits for a person. Rejected: the
  // draft was deleted on the verdict. Skipped: the brand has the template already (its new draft
  // deleted). Failed: no draft could be made. Canceled: the run's cancel stopped the check, and no
  // draft is left.
  enum class Kind : std::uint8_t { Finished, Review, Rejected, Skipped, Failed, Canceled };
  Kind kind = Kind::Failed;
  std::optional<FinishResult> finished;  // Finished
  std::optional<std::string> installed;  // Skipped: the id of the template the brand has
  // Failed: why no draft was made or kept; Review: why finishing it was refused (none when the
  // verdict kept it).
  std::optional<CommandError> error;
  std::string label{};  // Finished: the verdict's label
  // Finished: the finish lost to another program's install of the same file into the brand,
  // which is taken as this one's (the draft deleted).
  bool taken_over = false;
  // Skipped: the brand's template was installed from this file's own bytes (by an earlier run, a
  // person, or another program).
  bool same_source = false;
  // Finished, or Skipped from the same source: what the install still lacks could not be written
  // (its line in the brand's list, its library record), for this reason. The template is in the
  // brand; a later run over the file completes it.
  std::optional<CommandError> incomplete{};
  // Decided again over the template the brand has from this file's bytes (see `OverInstalled`):
  // the version key of that template. Finished is its next revision; Review and Rejected leave it
  // as it is.
  std::optional<std::string> over{};
  // Skipped: the file was decided over its installed template, which is no longer in the brand (a
  // person took it out): it is not put back. Where another brand holds the template, `installed`
  // names it (decided over in that brand, or found there at the revision this engine and these
  // rules made).
  bool kept_out = false;
  // Finished, or Skipped from the same source: the brand the template is in, when it is not the
  // run's (which it was taken out of); the other brands are brought to it from there.
  std::optional<tmpl::CacheScope> into{};
  // Skipped: a brand holds the template at a revision this run could not bring it to (its update
  // failed, or the verdict's licence is the run's brand's alone): nothing is settled, and a later run
  // decides the file again.
  std::optional<CommandError> left_behind{};
  // Failed: the header of the bytes that were curated (the file's copy, or the largest design of an
  // archive), when they were copied and have one.
  std::optional<tmpl::PsdHeaderFacts> header{};
  // Failed for a fault of the machine ("engine.unavailable"): the engine's words of it, when it
  // gave them (a refusal, or a warning of what it could not draw).
  std::optional<std::string> machine{};
};

// One file of a library run, `source` being the file as found under the run's folder: a draft is
// made and checked, left out when the brand has its template already (an install of this file's
// own bytes is completed then: listed in the brand, in the library when cleared), judged, then
// finished into the brand, deleted or kept for review. Only a draft kept gets its "composite.png";
// one whose picture cannot be made is deleted and the file failed, as when the check fails there.
// A draft kept is the one of its template that waits: it replaces those earlier runs kept, and
// gives way to a person's draft of the template (Review all the same). A draft a person opened or
// checked meanwhile is theirs: neither deleted nor finished (Review). A finish that fails while
// the brand has the template from this file's bytes all the same (another program's install of
// the same file got there first, or this one's list or library record could not be written) is
// Finished, its draft deleted, what the install lacks written, or left in `incomplete`.
// With `over_installed` (a file whose template a run installed, decided by another engine or earlier
// rules), a template the brand has from this file's bytes does not leave the file out: it is judged
// again, and a finish installs the template's next revision over the brand's head; a brand that no
// longer has the template (a person took it out) does not get it back (Skipped, `kept_out`).
// The decision is taken in the turn of the runs on the workspace (the run's, or taken here), after
// the file's entry (`fingerprint` in the run's brand's record) is read again: one that this engine
// (`engine`) and these rules wrote since is what was decided. A revision this engine and these
// rules made of the template (in any brand) is not decided over again: a brand behind it is
// brought up to it. A brand the template was taken out of is decided in the first other brand that
// holds the template a run installed from this file's bytes.
struct OverInstalled {
  // The version the brand's template must still be at: the one a review was kept over before. At
  // another (a person finished that review since), the file is the brand's as it stands.
  std::optional<std::string> only_at{};
  std::string fingerprint{};
  std::optional<std::string> engine{};
};
LibraryFileResult curate_one_library_file(const workspace::Workspace& ws, const lumara::EngineSettings& engine,
                                          const std::filesystem::path& source, std::string_view rel_path,
                                          const LibraryFileRules& rules,
                                          const std::optional<OverInstalled>& over_installed = std::nullopt);

// ---- a library run ----

// The version of curation's own rules: the places it proposes, the limits a draft is installed
// within, and the warnings that keep one for review. Raise it with every change to any of them, so
// that files decided under the rules before are decided again.
inline constexpr std::uint32_t kCurationRulesVersion = 1;

// The files a library run handled are remembered per brand under "curated_files:" and the brand's
// scope key, each by its fingerprint (its relative path, "|" and its size) with the status of its
// last handling and what decided it: the engine that drew it and the rules' version. An entry that
// an earlier program wrote is its status alone, and names neither. The revisions this engine and
// these rules made of a template over one a run installed are remembered beside it, for every brand
// (`OverInstalled`).
struct CuratedFile {
  std::string status;
  std::optional<std::string> engine{};
  std::optional<std::uint32_t> rules{};
  // Decided over the template the brand had from the file's bytes, at this version key: a review or
  // a rejection left that template as it was.
  std::optional<std::string> over{};
  // Installed or approved: the file's template.
  std::optional<std::string> template_id{};
  // Failed: why, when it is a cause a later run takes the file again for ("not_found": the file
  // was not where the listing had it; "machine": the machine kept the engine from its work, as
  // `passing_failure` tells, and nothing was decided of the file).
  std::optional<std::string> cause{};
  friend bool operator==(const CuratedFile&, const CuratedFile&) = default;
};

// How one file of a library run went: passed over for what the handled-files record holds,
// rejected by its path as no post template, not found under the run's folder, out of reach for now
// (a folder on its path cannot be entered: no verdict, for a later run to try), or curated.
struct LibraryFileOutcome {
  enum class Kind : std::uint8_t { Recorded, NotPost, NotFound, Unreachable, Curated };
  Kind kind = Kind::NotFound;
  std::string recorded;      // the status the record held, when it held the file
  LibraryFileResult result;  // Curated (Failed without an error when the run has no engine)
  std::string reason{};      // Unreachable: the system's words ("permission denied")
  // Recorded "failed": the template the brand has from this file's bytes (a person finished the
  // file's draft since), which makes it installed. Recorded "installed" or "approved", when the run
  // asks (`find_recorded`): the file's template, when the brand has it.
  std::optional<std::string> found{};
  // The entry the record held of the file, when it held one.
  std::optional<CuratedFile> entry{};
  // The engine of the run, as the record names it (`curation_engine_mark`).
  std::optional<std::string> engine{};
  // The run's share of the turn of the runs deciding the workspace's files, while this file is in
  // hand: whoever handles the outcome keeps it until the file is recorded (a copy of the outcome
  // keeps it too), so that another run finds the file decided when its turn comes.
  std::shared_ptr<const void> turn{};
};

// The rules of a library run over a folder's files: each file's own, and the two policies in which
// the studio's job and the console curator differ.
struct LibraryRunRules {
  LibraryFileRules file;
  // A file recorded "review" is curated again (the curator); otherwise every recorded file is
  // passed over (the job).
  bool review_again = false;
  // A file whose path marks it as no post template is rejected without a draft, and a file's
  // earlier drafts are deleted before its new one is made (the curator).
  bool reject_non_post = false;
  // A draft judged to go in is installed into the brand beside the next file's draft, and its
  // outcome handled there (the curator): the next file waits for it before its drafts are
  // discarded under the same name, before it asks whether the brand has its template, and before it
  // is judged or handled, so that the run finds, tells and keeps the same as when each file waits
  // for the one before. Otherwise each file is finished and handled before the next is taken (the
  // job, whose handling runs on its own thread).
  bool finish_beside_next = false;
  // A file passed over as recorded "installed" or "approved" is told with its template when the
  // brand has it (the curator, which copies it to the brands that lack it): by the template the
  // entry names, else by the file's bytes.
  bool find_recorded = false;
};

// Where a library run tells what it does.
struct LibraryRunHooks {
  std::function<bool()> stop;                         // asked before each file: true ends the run there
  std::function<void(const CurationFile&)> taking;    // a file is taken
  // Called before a file is judged or its outcome handled: what the file before left running
  // (the curator's copies to the other brands) ends here.
  std::function<void()> settle;
  // Each file's outcome, in order, with its position from 0. What is recorded of it is the
  // caller's: the job and the curator each keep their own rule. With `finish_beside_next` it may be
  // called on another thread, while the next file's draft is made (never beside another call).
  std::function<void(std::size_t, const CurationFile&, const LibraryFileOutcome&)> handled;
  // Called with true as the run starts waiting for the turn another run on the workspace holds
  // (`stop` is asked while it waits), and with false when that wait ends (the turn had, or `stop`
  // ended it).
  std::function<void(bool)> waiting;
};

// Runs the files of `root` in order, reading the handled-files record of the rules' brand once
// before the first; true when `stop` ended it. Without an engine no file is curated, and every
// recorded file is passed over. With one, a file the record names as decided by this engine and
// these rules is passed over as its status says, but for one recorded failed because it was not
// found, which is curated again; one decided by another engine or by earlier rules (an entry that
// names neither is earlier) is curated again, over its installed template when a run installed it or
// decided over it (`over_installed`). A file that cannot be found under `root` when its turn comes,
// or that went from there while it was curated, is NotFound, whatever its check came to.
// Every file the run does not pass over is decided in the turn of the runs on the workspace
// (across threads and programs), from before its engine work until it is handled: in the turn its
// entry is read again, and one that another run wrote since is passed over as above.
bool run_library_files(const workspace::Workspace& ws, const lumara::EngineSettings* engine,
                       const std::filesystem::path& root, const std::vector<CurationFile>& files,
                       const LibraryRunRules& rules, const LibraryRunHooks& hooks);

// ---- the handled files ----

using CuratedFiles = std::map<std::string, CuratedFile>;
std::string curation_fingerprint(const CurationFile& file);
std::string curated_files_key(const tmpl::CacheScope& scope);
// The engine as the record names it: "drawing " and the drawing version it tells, or, for an
// engine that tells none, "sha256:" and its program's digest; none when that cannot be read.
std::optional<std::string> curation_engine_mark(const lumara::EngineLocation& engine);
// The entry a run records of a file of this status and outcome: the run's engine, these rules,
// whether it was decided over the file's installed template, the template of an installed file,
// and the cause of a file not found, or of one the machine kept from being decided.
CuratedFile curated_entry(std::string status, const LibraryFileOutcome& outcome);
// The brand's record; empty when it is absent or cannot be read.
CuratedFiles read_curated_files(const workspace::Workspace& ws, const tmpl::CacheScope& scope);
// Sets one file's entry in the record, merged into what is stored now (another run may be writing
// the same record); a stored record that does not read counts as empty and is replaced. An entry for
// review (over no installed template) leaves one of the same engine and rules that says the file
// went in: a run beside this one installed it, and this one's draft with it.
core::Result<void, CommandError> record_curated_file(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                     std::string_view fingerprint, const CuratedFile& entry);

// Whether a failure passes: one of the workspace itself, of the engine's process or of the files it
// reads and writes (a full disk), or of the machine the engine runs on (a library it cannot load,
// text libraries that cannot start, memory). A run that meets one records no verdict on the file,
// for the next run to try again. A file the engine refuses or a template that is
// not valid is no such failure. A file the machine kept from being decided is recorded with that
// cause ("machine") where the run records failures, and taken again. Every code a file's curation may fail with, and whose it is:
//   passing   workspace.io, workspace.db, engine.crashed, engine.timeout, engine.start, engine.io,
//             engine.unavailable
//   the file  engine.rejected, engine.protocol, engine.output_format, template.*, curate.*, path.*
//             and any other
bool passing_failure(const CommandError& e);

// A fault of the machine that kept a run from deciding a file: the cause its words give
// (lumara::RefusalCause's key: "library", "text_libraries", "fonts", "memory", "folders"; "machine"
// where the fault was the studio's own or gave no words), the library they name, and the words
// themselves from the phrase that tells it on (empty where there were none).
struct MachineFault {
  std::string cause;
  std::optional<std::string> library{};
  std::string words{};
  friend bool operator==(const MachineFault&, const MachineFault&) = default;
};
// The fault of a file that failed for the machine ("engine.unavailable"); none for any other.
std::optional<MachineFault> machine_fault_of(const LibraryFileResult& result);
// The run's one sentence of it, in the engine's words, for a console: "the engine could not load
// libz.so.1 (the picture libraries cannot be loaded: ...)" or "the engine could not do its work on
// this machine (out of memory)".
std::string machine_fault_sentence(const MachineFault& fault);

// A library template copied into a brand: the studio's install of a library template, unless a test
// hands in another.
using CopyTemplate =
    std::function<core::Result<void, CommandError>(const workspace::Workspace&, const tmpl::CacheScope&, std::string_view)>;
struct BrandMissed {
  tmpl::CacheScope scope;
  CommandError error;
};
// Brings each of `brands` that holds the library template to the revision its holding brand has,
// and, with `copy`, lists it there again and gives it to each brand that never had it, and with
// `give_back` also to one it was taken out of (a head without a version). What failed, brand by
// brand, in order; the others are still tried.
std::vector<BrandMissed> reach_brands(const workspace::Workspace& ws, const std::vector<tmpl::CacheScope>& brands,
                                      std::string_view template_id, const CopyTemplate& copy, bool give_back);

// The scopes of the person's saved brands other than `selected` (a brand of the same tenant and id
// is not another), built on the selected brand's server, in the saved order; a brand whose scope
// cannot be built is left out.
std::vector<tmpl::CacheScope> other_brand_scopes(const workspace::Workspace& ws, const tmpl::CacheScope& selected);

}  // namespace studio

template <>
struct pjson::Describe<studio::MachineFault> {
  using R = studio::MachineFault;
  static constexpr auto desc = pjson::record<R>("MachineFault", pjson::Unknown::Skip, pjson::fld<&R::cause>("cause"),
                                                pjson::fld<&R::library>("library", pjson::optional_default),
                                                pjson::fld<&R::words>("words", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::CuratedFile> {
  using R = studio::CuratedFile;
  static constexpr auto desc = pjson::record<R>(
      "CuratedFile", pjson::Unknown::Skip, pjson::fld<&R::status>("status"),
      pjson::fld<&R::engine>("engine", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::rules>("rules", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::over>("over", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::template_id>("template", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::cause>("cause", pjson::optional_default, pjson::skip_if_none));
};
// A stored entry: the record above, or the status alone as earlier programs wrote it.
template <>
struct pjson::DescribeVariant<std::variant<studio::CuratedFile, std::string>> {
  static constexpr auto desc = pjson::variants<std::variant<studio::CuratedFile, std::string>>(
      "StoredCuratedFile", pjson::untagged(), pjson::alt<studio::CuratedFile>("CuratedFile"),
      pjson::newtype<std::string>("Status"));
};
