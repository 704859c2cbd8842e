#pragma once
// Curation of a person's own layered file into one of the brand's templates, through a draft: a
// private folder under the cache's "curate" folder, named by the draft id, holding a copy of the
// file ("source.psd"), a preview that came with it, the fonts of a ZIP, the pictures the check
// renders and the draft's record ("draft.json").
//
// Opening a draft copies the file (or the largest PSD of a ZIP), asks the photo engine for its
// layer tree, proposes slots and checks the proposal at once; the check renders the file the way
// the finished template will be used and records the evidence; finishing writes the manifest and
// installs the package into the brand's cache. Everything here is blocking work (files, the
// database, the photo engine) for the blocking pool.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/safe_path.hpp"
#include "json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lumara/engine.hpp"
#include "lumara/session.hpp"
#include "media/image.hpp"
#include "template/cache.hpp"
#include "template/curate.hpp"
#include "template/files.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// ---- records ----

// A candidate file of a granted folder.
struct CurationFile {
  std::string rel_path;  // relative to the folder, parts joined by "/"
  std::uint64_t size = 0;
  friend bool operator==(const CurationFile&, const CurationFile&) = default;
};

// A font family of a proposal: "library" when the studio can use it as it is, "substitute" when
// another family stands in for it; `lacks`: the face its texts ask that the stand-in has not
// (style words: "Black", "Bold Italic"), by the check's engine.
struct FontView {
  std::string family;
  std::string state;
  std::optional<std::string> substitute;
  std::optional<std::string> lacks;
  friend bool operator==(const FontView&, const FontView&) = default;
};

// What the engine said it left out of the file's pictures, or drew otherwise than designed, about
// one layer (or about the file as a whole), in its own words and in the order it said them, with
// the kinds of those words: the keys of the engine's table ("effect_not_drawn", "text_not_drawn",
// ...), each once, in the order first said; none in groups kept before the kinds were.
struct LeftOut {
  std::optional<std::string> layer;  // the layer's name as the engine names it; none for the whole file
  std::vector<std::string> words;
  std::optional<std::vector<std::string>> kinds;
  friend bool operator==(const LeftOut&, const LeftOut&) = default;
};

// Why the last finish of the draft was refused, kept in its record until a new check replaces it:
// the refusal's code ("curate.invalid", "curate.not_ready"), the readiness test that failed
// (`tmpl::UnusableReason::check`), the font it concerns, and the manifest member the parse refused
// with the name of the layer of the slot, recolouring or hidden layer that member belongs to.
struct FinishRefusal {
  std::string code;
  std::optional<std::string> check;
  std::optional<std::string> font;
  std::optional<std::string> field;  // member names and indexes joined by "."
  std::optional<std::string> layer;
  friend bool operator==(const FinishRefusal&, const FinishRefusal&) = default;
};

struct CurationDraft {
  std::string draft_id;
  std::string file_name;
  std::string template_id;
  tmpl::Proposal proposal;
  std::vector<FontView> fonts;
  std::string original;
  std::string reference;
  std::optional<std::string> test;
  std::string basis;  // "preview" or "composite"
  double diff = 0.0;
  bool slots_tested = false;
  bool watermark_clear = false;
  std::vector<std::string> notes;
  bool can_share = false;
  std::uint64_t package_fonts = 0;
  // The engine's words behind a "<step>:engine.not_drawn" note, layer by layer: written only when
  // the engine said something of the kind, so drafts without it (and older drafts) have none.
  std::optional<std::vector<LeftOut>> left_out;
  std::optional<tmpl::Evidence> evidence;  // read when present, never written
  std::optional<FinishRefusal> finish_refused;
  // As the page gets a draft, from its record (never written into "draft"): where its file lies
  // (the folder it was opened from, "/", its path there), and the places the installed revision it
  // waits over lacks (`InstalledRevision`).
  std::optional<std::string> source_file{};
  std::optional<std::vector<std::string>> installed_lacks{};
  friend bool operator==(const CurationDraft&, const CurationDraft&) = default;
};

// The installed revision of the template a library run kept the draft for review over, in the
// brand it is in: its version key, its revision and its places by role ("photo", "title", ...; a
// text slot given the photo role is no photo place). What the draft's places hold beyond them is
// what that revision lacks, which waits for the review.
struct InstalledRevision {
  std::string version_key;
  std::uint64_t revision = 0;
  std::vector<std::string> places;
  friend bool operator==(const InstalledRevision&, const InstalledRevision&) = default;
};

// The whole of "draft.json". `kept_by_run`: a library run's draft, marked so from its first record
// on, which nobody has opened or checked since (a person's open takes the mark off, a person's check
// writes the record without it). Such a draft is the runs' to replace; any other is a person's,
// which no run deletes. `source_path`: where the draft's file lies within the folder it was opened
// from ("/" between the parts); drafts written before it was kept have only their file's name.
// `source_folder`: that folder (drafts written before it was kept have none). `over_installed`: the
// installed revision a run kept the draft over (`InstalledRevision`). Checks keep all three.
struct StoredDraft {
  CurationDraft draft;
  tmpl::Evidence evidence;
  std::optional<bool> kept_by_run;
  std::optional<std::string> source_path = std::nullopt;
  std::optional<std::string> source_folder = std::nullopt;
  std::optional<InstalledRevision> over_installed = std::nullopt;
};

// One line of the drafts list; `reasons` say what still keeps the draft from being finished, and
// `left_out_kinds` the kinds of what the engine left out, each once in the order first said (none
// when it said nothing, or for a draft kept before the kinds were); `installed_lacks` the places the
// installed revision it waits over lacks (none for a draft kept over no installed revision).
struct DraftSummary {
  std::string draft_id;
  std::string file_name;
  std::string title_fa;
  std::string reference;
  std::vector<std::string> reasons;
  std::optional<FinishRefusal> finish_refused;
  std::optional<std::vector<std::string>> left_out_kinds{};
  std::optional<std::vector<std::string>> installed_lacks{};
  friend bool operator==(const DraftSummary&, const DraftSummary&) = default;
};

struct FinishResult {
  std::string template_id;
  std::string title_fa;
  std::uint64_t revision = 0;
  friend bool operator==(const FinishResult&, const FinishResult&) = default;
};

// ---- limits ----

inline constexpr std::uint64_t kCurateSourceLimit = 157286400;   // 150 MiB
inline constexpr std::uint64_t kCuratePreviewLimit = 20971520;   // 20 MiB
inline constexpr std::uint64_t kCurateFontLimit = 33554432;      // 32 MiB
inline constexpr std::size_t kMaxCurationFiles = 2000;
inline constexpr std::size_t kMaxArchiveEntries = 2000;
inline constexpr std::size_t kMaxArchiveFonts = 20;
inline constexpr std::size_t kMaxListedDrafts = 500;
inline constexpr double kMaxDraftDiff = 0.02;
// "draft.json" is read up to this size; a check never writes a longer one, which would be no draft.
inline constexpr std::size_t kDraftFileLimit = 16U << 20;
// What a proposal from the page may hold: the template manifest's own limits, which a draft must
// meet to be finished (each format at most once).
inline constexpr std::size_t kMaxProposalSlots = 40;
inline constexpr std::size_t kMaxProposalRemovals = 512;
inline constexpr std::size_t kMaxProposalRecolors = 128;
// What a draft keeps of the engine's words on what it left out: a file with a layer for every one
// of its warnings, or warnings naming very long layer names, still makes a draft that reads back.
inline constexpr std::size_t kMaxLeftOutWords = 200;
inline constexpr std::size_t kMaxLeftOutWordChars = 1000;

// The code of the note a check step gets when the engine said it left something of the file out
// of that step's picture: "doc.open:engine.not_drawn", "doc.render:engine.not_drawn".
inline constexpr std::string_view kNotDrawnNote = "engine.not_drawn";

// A job's cancel flag as the check sees it: raised, the check stops at its next slot or engine step
// ("app.unknown"). None for a check nobody can cancel.
using CheckCancel = const std::atomic<bool>*;

// ---- the draft folder ----

// The cache's "curate" folder, where every draft has its folder.
std::filesystem::path curation_root(const workspace::Workspace& ws);
// The existing folder of the draft (the id read as a UUID, in its lower-case form); otherwise
// "curate.draft_missing".
core::Result<std::filesystem::path, CommandError> draft_folder(const workspace::Workspace& ws, std::string_view id);
// "draft.json" of the folder; none when missing, unreadable or malformed.
std::optional<StoredDraft> load_stored_draft(const std::filesystem::path& folder);
std::optional<CurationDraft> load_draft(const std::filesystem::path& folder);
// Lets the page show the draft's pictures: its preview or "composite.png", "reference.png" and,
// when the draft has a test picture, "test.png", each granted by its fixed name in the folder and
// only as a regular file directly inside it. Failures are ignored.
void allow_draft_pictures(AppHandle& app, const std::filesystem::path& folder, const CurationDraft& draft);
// Removes the draft's folder with everything in it: "curate.draft_missing" or "workspace.io".
core::Result<void, CommandError> delete_draft_folder(const workspace::Workspace& ws, std::string_view id);
// Removes the draft when it is still a library run's, decided in the record's turn: a person's open
// or check of it comes either before (the draft stays, theirs) or after, and finds no draft (its
// record goes first). True when it went.
bool delete_run_draft(const workspace::Workspace& ws, std::string_view id);
// A draft opened for review is the person's from then on: the run's mark comes off its record, in
// the record's turn. "curate.draft_missing" when there is no record, "workspace.io" when the mark
// cannot be taken off (the draft stays the run's then, and is not opened).
core::Result<void, CommandError> claim_draft(const std::filesystem::path& folder);

// A draft in the hands of a library run, from its making until the run is done with it: another
// run's clearing of the same file's drafts leaves it alone (the kernel's shared lock on the draft's
// folder, which goes with the holder however it ends). Invalid when the folder cannot be opened.
struct DraftHold {
  core::UniqueFd folder;
};
DraftHold hold_draft(const std::filesystem::path& folder);
// The folder itself (no link in its place) opened and locked with the kernel's `flock(operation)`,
// waiting unless the operation says not to; invalid when it cannot be opened or locked.
core::UniqueFd lock_folder(const std::filesystem::path& folder, int operation);

// The turn of one writer of the draft's record ("draft.json"): a check writing what it measured, a
// refused finish writing why into the record as it stands. Across threads and programs (the kernel's
// lock on the draft's "record.lock"); none when that file cannot be opened or locked.
std::optional<core::UniqueFd> lock_draft_record(const std::filesystem::path& folder);
// Changes the draft's record as it stands, in the record's turn; false (the record as it was) when
// it cannot be read or written.
bool change_draft_record(const std::filesystem::path& folder, const std::function<void(StoredDraft&)>& change);

// ---- drafts ----

// The part after the last "." with ASCII letters lower-cased; empty without a "." or after a
// trailing one.
std::string lowercase_extension(std::string_view name);
// The layered files and archives ("psd", "psb", "zip") of the folder and of folders up to three
// levels below it, links never followed: sorted by relative path, or the first 2000 in walk order.
// "workspace.io" when the root folder itself, or an entry it lists, cannot be read (subfolders
// that cannot be read are passed over, and so are their entries): a folder whose posters cannot be
// seen is not one without posters.
core::Result<std::vector<CurationFile>, CommandError> read_curation_files(const std::filesystem::path& root);
// The same, with the subfolders passed over because they could not be listed or entered, by their
// relative path, in the order met.
struct CurationListing {
  std::vector<CurationFile> files;
  std::vector<std::string> passed_over;
};
core::Result<CurationListing, CommandError> read_curation_listing(const std::filesystem::path& root);
// The title a file name gives a draft: the name without extension and folders, split at "-", "_"
// and spaces and joined with single spaces (the name itself when nothing is left), 120 characters.
std::string draft_title(std::string_view rel_path);
// The name inside a ZIP as text: UTF-8 as it stands, anything else read as code page 437; none
// when it cannot be read.
std::optional<std::string> archive_entry_name(std::string_view raw);
// Reads up to n bytes into the buffer: the count, 0 at the end, negative on failure.
using ByteReader = std::function<long(char*, std::size_t)>;
// Copies at most `limit` bytes of `reader` into `target` (created or truncated): "workspace.io" on
// a read or write failure, "curate.too_large" (and no target left) when the reader holds more.
core::Result<void, CommandError> copy_limited(const ByteReader& reader, const std::filesystem::path& target,
                                              std::uint64_t limit);
// When the check makes "composite.png", the picture a draft without a preview shows: at once, or
// only once the caller knows the draft stays (`make_composite_picture`). A library run finishes
// or deletes most of its drafts straight after their check, and nobody ever sees their picture.
enum class CompositePicture : std::uint8_t { Now, WhenKept };
// A new draft of the file at `source` (opened from `rel_path`), checked once with the proposal
// the engine's layer tree gives. A failure leaves no draft folder behind.
// With `hold`, the draft is a library run's: held there from the moment its folder exists
// (`hold_draft`), and marked as the run's from its first record, so that a run that ends anywhere
// leaves no draft of its own that looks like a person's.
// With `copied`, the header of the bytes copied for the draft (the file, or the largest design of
// an archive) is told there once they are copied, whatever comes of the draft after.
core::Result<CurationDraft, CommandError> open_curation_draft(const workspace::Workspace& ws,
                                                              const lumara::EngineSettings& engine,
                                                              const std::filesystem::path& source,
                                                              std::string_view rel_path, CheckCancel cancel = nullptr,
                                                              CompositePicture picture = CompositePicture::Now,
                                                              DraftHold* hold = nullptr,
                                                              std::optional<tmpl::PsdHeaderFacts>* copied = nullptr);
// Makes the draft's "composite.png" when the draft shows it and it is not there yet, as the check
// does: "curate.area_too_large" when the stored composite holds more pixels than its reader takes
// (`composite_read_refusal`), "curate.unsupported" when it does not read otherwise, "workspace.io"
// when the picture cannot be written.
core::Result<void, CommandError> make_composite_picture(const std::filesystem::path& folder,
                                                        const CurationDraft& draft);
// What keeps the draft from being finished: "diff", "slots", "watermark", "fonts", "face" when a
// stand-in lacks the face a text asks (accepted stand-ins or not), "formats", and "drawing" when
// the engine said it left something of the file out of its pictures (a person has to look at the
// draft).
std::vector<std::string> draft_reasons(const CurationDraft& draft, bool accept_substitutes = false);
// Whether no note of the draft says the engine left something of the file out of its pictures.
bool drawn_whole(const CurationDraft& draft);
DraftSummary draft_summary(const CurationDraft& draft);
// The places of a template by role, each once in its order (`InstalledRevision`).
std::vector<std::string> template_places(const std::vector<tmpl::Slot>& slots);
// The places of the draft beyond the installed revision's, each once in the draft's order; none
// for a draft kept over no installed revision.
std::optional<std::vector<std::string>> installed_lacks(const StoredDraft& stored);
// The draft as the page gets it: its record's draft with where its file lies and what the installed
// revision it waits over lacks.
CurationDraft answered_draft(StoredDraft stored);
// The installed revisions that drafts wait over for places they lack, by version key (which names
// the brand as well): those places, each once.
std::map<std::string, std::vector<std::string>> revisions_waiting_for_review(const workspace::Workspace& ws);
// Every readable draft, newest folder first (birth time, else change of content), at most 500.
std::vector<DraftSummary> list_curation_drafts(const workspace::Workspace& ws);
// Whether the library job may finish the draft without the person: no reason left (substitute
// fonts allowed on request).
bool library_draft_ready(const CurationDraft& draft, bool accept_substitutes);

// ---- the check ----

// The check reads the engine's full-size renders back with the picture decoder, within its limits
// (media::kPictureLimits). Why a render of `width` × `height` pixels of `channels` samples of
// `depth` bits cannot be read back, in words that name its size: a side past the decoder's
// ("curate.side_too_large", with the limit of a side), else more samples than it decodes
// ("curate.area_too_large", with the most pixels it decodes of such samples, in whole millions);
// nothing when it can be.
std::optional<CommandError> render_read_refusal(std::uint32_t width, std::uint32_t height, unsigned channels,
                                                unsigned depth = 8);
// The same for a render the engine has written, open at `fd`, by the size, channels and depth its
// header tells (read where it lies: the file's offset stays); nothing where it tells none, which
// reading the render back then says.
std::optional<CommandError> written_render_refusal(int fd);
// Whether the check compares the render with the document's stored composite: unless it removes
// layers and has the designer's preview to compare with instead. A draft without a preview shows
// that composite as well ("composite.png").
bool reads_stored_composite(const tmpl::Proposal& proposal, bool has_preview);
// Why the stored composite of a document of `width` × `height` cannot be read, in words that name
// its size: more pixels than its reader takes (tmpl::kMaxCompositePixels), "curate.area_too_large"
// with that limit in millions; nothing when it can be.
std::optional<CommandError> composite_read_refusal(std::uint32_t width, std::uint32_t height);
// Why the check refuses a document of `width` × `height` before anything is drawn: a side past
// what the decoder reads, else, where it reads the stored composite (`reads_composite`), more
// pixels than that reader takes, else more samples than the decoder reads even of an opaque render;
// nothing when the check goes on.
std::optional<CommandError> check_size_refusal(std::uint32_t width, std::uint32_t height, bool reads_composite);

// The proposal the page edited, checked against the document: every layer it names must exist,
// formats must be given, each once, and slots, removals and recolours stay within the manifest's
// limits ("curate.invalid"); families, layers and size stay the stored ones.
core::Result<tmpl::Proposal, CommandError> validate_check_proposal(const lumara::DocumentInfo& document,
                                                                   const tmpl::Proposal& stored,
                                                                   const tmpl::Proposal& proposal);
// Renders and measures the proposal and writes "draft.json"; the new draft. A draft whose record
// would be longer than "draft.json" may be is "curate.invalid", and the stored one stays.
core::Result<CurationDraft, CommandError> check_draft(const workspace::Workspace& ws,
                                                      const lumara::EngineSettings& engine,
                                                      const std::filesystem::path& folder, std::string_view draft_id,
                                                      std::string_view file_name, tmpl::Proposal proposal,
                                                      bool accepted_fonts, CheckCancel cancel = nullptr);
// Whose record a check writes: a library run's draft, marked as the run's from its first record
// on (a person's check writes it without the mark), and where its file lies within the folder it
// was opened from, given by the first check (later ones keep what the record holds).
struct DraftRecordOwner {
  bool run = false;
  std::optional<std::string> source_path = std::nullopt;
  std::optional<std::string> source_folder = std::nullopt;
};
// The same for a caller that has just inspected the draft's "source.psd" itself (the draft's
// opening): `document` is that inspection, so the engine does not read the file twice.
core::Result<CurationDraft, CommandError> check_inspected_draft(const workspace::Workspace& ws,
                                                                const lumara::EngineSettings& engine,
                                                                const std::filesystem::path& folder,
                                                                std::string_view draft_id, std::string_view file_name,
                                                                const lumara::DocumentInfo& document,
                                                                tmpl::Proposal proposal, bool accepted_fonts,
                                                                CheckCancel cancel = nullptr,
                                                                CompositePicture picture = CompositePicture::Now,
                                                                const DraftRecordOwner& owner = {});

// ---- fonts and test render ----

struct DraftFonts {
  std::vector<FontView> views;
  std::vector<tmpl::ManifestFontsItem> items;
};
// For each family: a system font or a font of the tools catalogue as it is, else the substitute of
// its class ("Bebas Neue", "Montserrat", "Lalezar", "Vazir"), visually checked when accepted.
DraftFonts resolve_draft_fonts(const std::vector<std::string>& families, bool accepted);
// The sample text of a text slot by its role, cut to its max_chars (10 without).
std::string sample_text_for_slot(const tmpl::Slot& slot);
// A diagonally striped 8-bit RGB PNG, each side clamped to 8 … 4096: "workspace.io" on failure.
core::Result<void, CommandError> write_sample_picture(const std::filesystem::path& path, std::uint32_t width,
                                                      std::uint32_t height);

struct TestOutcome {
  tmpl::Evidence evidence;
  std::string basis;
  std::vector<std::string> notes;
  std::vector<LeftOut> left_out;  // the engine's words behind the notes "<step>:engine.not_drawn"
  std::map<std::string, std::string> lacking;  // a substituted family: the face its stand-in lacks
  std::vector<std::string> covered;  // ids of photo slots mostly hidden under other layers
  std::optional<media::Image> composite;  // the file's stored composite, when the render read it
};
core::Result<TestOutcome, CommandError> run_test_render(const lumara::EngineSettings& engine,
                                                        const std::filesystem::path& folder,
                                                        const lumara::DocumentInfo& document,
                                                        const tmpl::Proposal& proposal,
                                                        const std::optional<std::filesystem::path>& preview,
                                                        bool accepted_fonts, CheckCancel cancel = nullptr);
core::Result<std::vector<std::string>, CommandError> find_covered_photo_slots(
    lumara::EngineSession& session, const std::filesystem::path& folder, const lumara::DocumentInfo& document,
    const std::vector<tmpl::Slot>& slots, const lumara::DocumentInfo& opened, CheckCancel cancel = nullptr);

// ---- finishing ----

// The licence a finished template gets, with the signed-in name as the one who vouches for it.
struct FinishLicence {
  tmpl::LicenseChoice license;
  std::string reviewer;
};

// The brand's head of a template that a finish may install over: a run that found the template
// not in the brand finishes over the head it found then, so that another program's install of the
// same file meanwhile is not followed by a second revision of it (template.changed instead).
struct FinishOver {
  std::optional<tmpl::CacheHead> head;
};

// Writes the manifest of the draft under the licence, installs the package into the brand's
// cache, lists the template among the brand's local templates, checks its fonts and deletes the
// draft. Without `over`, over whatever head the brand has (a person's finish of an installed
// template makes its next revision).
core::Result<FinishResult, CommandError> finish_draft(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                      std::string_view tenant_id, std::string_view brand_id,
                                                      std::string_view draft_id, const tmpl::LicenseChoice& license,
                                                      std::string_view reviewer, bool accepted_fonts,
                                                      const std::optional<FinishOver>& over = std::nullopt);

// Why the manifest written for a finish of the draft is refused: the parse's member for
// "curate.invalid" (none when `manifest` is given), the usability test for "curate.not_ready".
FinishRefusal finish_refusal(const CommandError& code, const CurationDraft& draft, std::string_view manifest_text,
                             const tmpl::Manifest* manifest, std::string_view tenant_id, std::string_view brand_id);
// Writes the refusal into the draft's record as it stands now (a check may have written it since
// the finish read it), in the record's turn; the draft stays as it was when the record cannot be
// read or written.
void keep_finish_refusal(const std::filesystem::path& folder, FinishRefusal refusal);

// The photo engine as the workspace finds it (PATH, its own copy, the fixed path).
lumara::EngineResult<lumara::EngineSettings> locate_curation_engine(const workspace::Workspace& ws);

}  // namespace studio

template <>
struct pjson::Describe<studio::CurationFile> {
  using R = studio::CurationFile;
  static constexpr auto desc = pjson::record<R>("CurationFile", pjson::Unknown::Skip,
                                                pjson::fld<&R::rel_path>("rel_path"), pjson::fld<&R::size>("size"));
};
template <>
struct pjson::Describe<studio::FontView> {
  using R = studio::FontView;
  static constexpr auto desc =
      pjson::record<R>("FontView", pjson::Unknown::Skip, pjson::fld<&R::family>("family"),
                       pjson::fld<&R::state>("state"), pjson::fld<&R::substitute>("substitute", pjson::optional_default),
                       pjson::fld<&R::lacks>("lacks", pjson::optional_default, pjson::skip_if_none));
};
template <>
struct pjson::Describe<studio::LeftOut> {
  using R = studio::LeftOut;
  static constexpr auto desc = pjson::record<R>("LeftOut", pjson::Unknown::Skip,
                                                pjson::fld<&R::layer>("layer", pjson::optional_default),
                                                pjson::fld<&R::words>("words"),
                                                pjson::fld<&R::kinds>("kinds", pjson::optional_default,
                                                                      pjson::skip_if_none));
};
template <>
struct pjson::Describe<studio::FinishRefusal> {
  using R = studio::FinishRefusal;
  static constexpr auto desc = pjson::record<R>(
      "FinishRefusal", pjson::Unknown::Skip, pjson::fld<&R::code>("code"),
      pjson::fld<&R::check>("check", pjson::optional_default), pjson::fld<&R::font>("font", pjson::optional_default),
      pjson::fld<&R::field>("field", pjson::optional_default),
      pjson::fld<&R::layer>("layer", pjson::optional_default));
};
template <>
struct pjson::Describe<studio::CurationDraft> {
  using R = studio::CurationDraft;
  static constexpr auto desc = pjson::record<R>(
      "CurationDraft", pjson::Unknown::Skip, pjson::fld<&R::draft_id>("draft_id"),
      pjson::fld<&R::file_name>("file_name"), pjson::fld<&R::template_id>("template_id"),
      pjson::fld<&R::proposal>("proposal"), pjson::fld<&R::fonts>("fonts"), pjson::fld<&R::original>("original"),
      pjson::fld<&R::reference>("reference"), pjson::fld<&R::test>("test", pjson::optional_default),
      pjson::fld<&R::basis>("basis"), pjson::fld<&R::diff>("diff"), pjson::fld<&R::slots_tested>("slots_tested"),
      pjson::fld<&R::watermark_clear>("watermark_clear"), pjson::fld<&R::notes>("notes"),
      pjson::fld<&R::can_share>("can_share"), pjson::fld<&R::package_fonts>("package_fonts"),
      pjson::fld<&R::left_out>("left_out", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::evidence>("evidence", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::finish_refused>("finish_refused", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::source_file>("source_file", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::installed_lacks>("installed_lacks", pjson::optional_default, pjson::skip_if_none));
};
template <>
struct pjson::Describe<studio::InstalledRevision> {
  using R = studio::InstalledRevision;
  static constexpr auto desc = pjson::record<R>("InstalledRevision", pjson::Unknown::Skip,
                                                pjson::fld<&R::version_key>("version_key"),
                                                pjson::fld<&R::revision>("revision"), pjson::fld<&R::places>("places"));
};
template <>
struct pjson::Describe<studio::StoredDraft> {
  using R = studio::StoredDraft;
  static constexpr auto desc = pjson::record<R>(
      "Stored", pjson::Unknown::Skip, pjson::fld<&R::draft>("draft"), pjson::fld<&R::evidence>("evidence"),
      pjson::fld<&R::kept_by_run>("kept_by_run", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::source_path>("source_path", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::source_folder>("source_folder", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::over_installed>("over_installed", pjson::optional_default, pjson::skip_if_none));
};
template <>
struct pjson::Describe<studio::DraftSummary> {
  using R = studio::DraftSummary;
  static constexpr auto desc = pjson::record<R>(
      "DraftSummary", pjson::Unknown::Skip, pjson::fld<&R::draft_id>("draft_id"),
      pjson::fld<&R::file_name>("file_name"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::reference>("reference"), pjson::fld<&R::reasons>("reasons"),
      pjson::fld<&R::finish_refused>("finish_refused", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::left_out_kinds>("left_out_kinds", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::installed_lacks>("installed_lacks", pjson::optional_default, pjson::skip_if_none));
};
template <>
struct pjson::Describe<studio::FinishResult> {
  using R = studio::FinishResult;
  static constexpr auto desc = pjson::record<R>("FinishResult", pjson::Unknown::Skip,
                                                pjson::fld<&R::template_id>("template_id"),
                                                pjson::fld<&R::title_fa>("title_fa"), pjson::fld<&R::revision>("revision"));
};
