/*
 * Plain data records carry the library's requests in and its replies out as JSON, and the Describe
 * specialisations below them say which key belongs to which member. Requests mark the keys that
 * may be left out, while replies list their fields without such markers. Several views are aliases
 * of workspace types, so what the workspace layer returns is described directly and needs no copy
 * into a second struct. Staging flows from a StageRequest to a run of StageEvent payloads, the
 * last of which can carry a StageOutcome. Nested types are described before the records that hold
 * them, because a specialisation has to be declared before its first use.
 */
#pragma once
// Records of the work library: the requests of its commands, the views it replies, and what the
// assistant's library tools and the template review read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ipc/ipc_error.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/engine.hpp"
#include "workspace/library.hpp"

namespace studio {

// A folder to bring into the library (whole, or below `sub`), for an existing shoot or a new one.
struct AddRequest {
  std::string folder;
  std::string sub;
  // Nothing in the record ties this to title and kind: a request with only a folder also reads,
  // with all three empty. The choice between an existing shoot and a new one falls to the code
  // that takes the request.
  std::optional<std::string> shoot_id;
  std::optional<std::string> title;
  std::optional<std::string> kind;
  // The defaulted comparison goes member by member, so a new member takes part without a change
  // here. If its type has no operator== of its own, this one becomes deleted, and code that
  // compares the record stops compiling.
  friend bool operator==(const AddRequest&, const AddRequest&) = default;
};

// One library item: its allowed folder as stored and its path below it.
struct KeyIn {
  std::string folder;
  std::string rel_path;
  friend bool operator==(const KeyIn&, const KeyIn&) = default;
};

// The marks to set; an absent key leaves its mark alone.
struct PatchIn {
  std::optional<std::string> state;
  // Zero is a value, not an absence: {"priority": 0} gives an engaged optional holding 0, while {}
  // leaves it empty. Test has_value() rather than the number. The texts work the same way, where
  // an empty string is a mark to set.
  std::optional<std::uint8_t> priority;
  std::optional<std::string> product;
  std::optional<std::string> campaign;
  std::optional<std::string> shoot;
  std::optional<std::string> note;
  friend bool operator==(const PatchIn&, const PatchIn&) = default;
};

// The page's query over the items. Optional members tell "not asked for" from an empty text, while
// the plain ones read alike whether the key is absent or holds the empty value: no states key and
// "states": [] both give an empty list.
struct FilterIn {
  std::optional<std::string> shoot;
  std::vector<std::string> states;
  std::optional<std::string> product;
  std::optional<std::string> campaign;
  std::uint8_t min_priority = 0;
  std::optional<std::string> tag;
  std::optional<std::string> text;
  std::optional<std::string> kind;
  bool with_missing = false;
  std::string order;
  // An absent key and an explicit 0 both arrive as 0, so the query can't tell them apart.
  // LibraryListArgs keeps its limit optional and can.
  std::uint64_t limit = 0;
  std::uint64_t offset = 0;
  friend bool operator==(const FilterIn&, const FilterIn&) = default;
};

// A shoot to store. Day and note are plain texts that read as empty when absent, so a request that
// leaves out the note looks the same as one that clears it. That differs from PatchIn, and a
// caller changing one field has to send the others along.
struct ShootIn {
  std::optional<std::string> id;
  std::string title;
  std::string kind;
  std::string day;
  std::string note;
  friend bool operator==(const ShootIn&, const ShootIn&) = default;
};

// One item with its tags, ascending.
using LibraryItemView = workspace::LibraryItem;

// One shoot with the counts of its items: present, kept (neither "raw" nor "rejected"), missing.
using LibraryShootView = workspace::LibraryShoot;

// Counts of the present items (each state, without a product) and of the missing ones.
using LibraryStateCounts = workspace::LibraryCounts;

using TagCountView = workspace::LibraryTagCount;

// The two members of a campaign that the overview carries; items refer to a campaign through their
// campaign_id.
struct CampaignBrief {
  std::string id;
  std::string title;
  friend bool operator==(const CampaignBrief&, const CampaignBrief&) = default;
};

// Everything around the item list in one reply: the shoots, the counts, and the tags, campaigns
// and products. The items themselves travel apart, in LibraryItemsPage, so paging through them
// doesn't need this record again.
struct LibraryOverview {
  std::vector<LibraryShootView> shoots;
  LibraryStateCounts counts;
  std::vector<TagCountView> tags;
  std::vector<CampaignBrief> campaigns;
  std::vector<std::string> products;
};

// One slice of the items. The total is its own number and not the size of the list, so the two may
// differ when a limit cuts the page.
struct LibraryItemsPage {
  std::vector<LibraryItemView> items;
  std::uint32_t total = 0;
};

using ReconcileCounts = workspace::LibraryScanCounts;

// The outcome of bringing in or rescanning files. The two aliases below name this same type, so
// they can't have overloads or descriptions of their own, and a member added for one command
// appears in the answers of the others too.
struct LibraryAddResult {
  // A plain text rather than an optional: a result with no single shoot to name can only leave it
  // empty.
  std::string shoot_id;
  ReconcileCounts reconciled;
  std::uint32_t left_out = 0;
  bool truncated = false;
  std::uint32_t unsupported_video = 0;
  friend bool operator==(const LibraryAddResult&, const LibraryAddResult&) = default;
};
using ShootScanResult = LibraryAddResult;
using LibraryScanResult = LibraryAddResult;

// ---- the assistant's library tools

struct LibraryListArgs {
  // The same narrowing members as FilterIn, but without kind, with_missing, order and offset. A
  // call through this record therefore can't ask for missing items, an order or a later page;
  // those are for the code that builds the query to settle.
  std::optional<std::string> shoot;
  std::vector<std::string> states;
  std::optional<std::string> product;
  std::optional<std::string> campaign;
  std::uint8_t min_priority = 0;
  std::optional<std::string> tag;
  std::optional<std::string> text;
  std::optional<std::uint64_t> limit;
};

struct LibraryMarkArgs {
  // Files are given as single texts, not as the folder and path pairs of KeyIn, so they have to be
  // matched to items before a mark can be set.
  std::vector<std::string> files;
  std::optional<std::string> shoot;
  std::optional<std::string> state;
  std::optional<std::string> product;
  std::optional<std::string> campaign;
  std::optional<std::uint8_t> priority;
  // One tag to add and one to remove per call, both optional and independent of each other.
  // PatchIn has no tag member, so tags don't go through that record.
  std::optional<std::string> add_tag;
  std::optional<std::string> remove_tag;
};

// A shorter form of a shoot for the assistant: the day, the folder, the note and the missing count
// of LibraryShootView are left out.
struct AssistantShootSummary {
  std::string id;
  std::string title;
  std::string kind;
  std::uint32_t photos = 0;
  std::uint32_t kept = 0;
  friend bool operator==(const AssistantShootSummary&, const AssistantShootSummary&) = default;
};

// Carries a name but neither the folder nor the relative path, so an item taken from here can't be
// turned into a KeyIn without a lookup.
struct AssistantLibraryItem {
  std::string name;
  std::string shoot;
  std::string state;
  std::string product;
  std::uint8_t priority = 0;
  std::vector<std::string> tags;
  friend bool operator==(const AssistantLibraryItem&, const AssistantLibraryItem&) = default;
};

// The assistant's answer, with counts, shoots and items together, where the page gets them as
// LibraryOverview and LibraryItemsPage.
struct AssistantLibraryList {
  std::uint32_t total = 0;
  LibraryStateCounts counts;
  std::vector<AssistantShootSummary> shoots;
  std::vector<AssistantLibraryItem> items;
  friend bool operator==(const AssistantLibraryList&, const AssistantLibraryList&) = default;
};

// One picture made from a library photo, with its file's absolute path.
struct DerivedView {
  std::string id;
  std::string kind;
  std::string path;
  std::string session_id;
  std::uint32_t attempt = 0;
  std::int64_t made_at = 0;
  friend bool operator==(const DerivedView&, const DerivedView&) = default;
};
using DerivedFile = DerivedView;

// ---- staging

// What staging makes of each photo: a cut-out, or an edit on a new backdrop.
enum class StageKind : std::uint8_t { Cutout, Edit };

// The new backdrop of an edit: "generate" (from `prompt`) or "color" (`color`, "#rrggbb").
struct BackdropIn {
  std::string kind;
  std::string prompt;
  std::string color;
  friend bool operator==(const BackdropIn&, const BackdropIn&) = default;
};

// The photos to stage and what to make of them.
struct StageRequest {
  StageKind kind = StageKind::Cutout;
  std::vector<KeyIn> keys;
  // Only an edit has a use for a backdrop, which is why it's optional; the record doesn't check it
  // against the kind, so an edit without one still reads.
  std::optional<BackdropIn> backdrop;
  std::string format = "post";
  bool consent = false;
  bool redo = false;
  friend bool operator==(const StageRequest&, const StageRequest&) = default;
};

// One photo that could not be staged, with the code of what failed.
struct StageFailure {
  std::string rel_path;
  std::string code;
  friend bool operator==(const StageFailure&, const StageFailure&) = default;
};

// Failed photos are listed, not counted: their number is failures.size(). Three photos made, one
// skipped and one failed give processed 3, skipped 1 and a list of one entry.
struct StageOutcome {
  std::uint32_t processed = 0;
  std::uint32_t skipped = 0;
  std::vector<StageFailure> failures;
  friend bool operator==(const StageOutcome&, const StageOutcome&) = default;
};

// The payload of "library-stage": a job's progress ("running") or its end ("done", "failed").
struct StageEvent {
  std::string job_id;
  std::string state;
  // A number of photos, not to be confused with the "done" that the state may hold. Progress is
  // read as done out of total, and the total may be 0, so guard a division by it.
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  std::string current;
  std::optional<StageOutcome> outcome;
  // Speaks for the job as a whole. A single photo that fails is reported by its code in the
  // outcome's failures instead.
  std::optional<ipc::IpcError> error;
  friend bool operator==(const StageEvent&, const StageEvent&) = default;
};
using LibraryStageProgress = StageEvent;
using LibraryStageOutcome = StageOutcome;
using LibraryStageFailure = StageFailure;

// ---- template review

struct ReviewTemplateRow {
  std::string id;
  std::string name;
  std::string category;
  std::string status;
  std::string psd_path;
  friend bool operator==(const ReviewTemplateRow&, const ReviewTemplateRow&) = default;
};

}  // namespace studio

// The quoted text is the key on the wire and the member pointer is the C++ side. Renaming a member
// leaves the JSON as it was, while changing the text breaks whoever sends or reads that key.
template <>
struct pjson::Describe<studio::AddRequest> {
  using R = studio::AddRequest;
  static constexpr auto desc = pjson::record<R>(
      "AddRequest", pjson::Unknown::Skip, pjson::fld<&R::folder>("folder"), pjson::fld<&R::sub>("sub", pjson::defaulted),
      pjson::fld<&R::shoot_id>("shoot_id", pjson::optional_default),
      pjson::fld<&R::title>("title", pjson::optional_default), pjson::fld<&R::kind>("kind", pjson::optional_default));
};
template <>
struct pjson::Describe<studio::KeyIn> {
  using R = studio::KeyIn;
  static constexpr auto desc = pjson::record<R>("KeyIn", pjson::Unknown::Skip, pjson::fld<&R::folder>("folder"),
                                                pjson::fld<&R::rel_path>("rel_path"));
};
template <>
struct pjson::Describe<studio::PatchIn> {
  using R = studio::PatchIn;
  // Each field is optional_default, so an absent key gives an empty optional instead of an error;
  // {"state": "raw"} engages state alone. A new mark needs the same marker, or patches that leave
  // it out would no longer read.
  static constexpr auto desc = pjson::record<R>(
      "PatchIn", pjson::Unknown::Skip, pjson::fld<&R::state>("state", pjson::optional_default),
      pjson::fld<&R::priority>("priority", pjson::optional_default),
      pjson::fld<&R::product>("product", pjson::optional_default),
      pjson::fld<&R::campaign>("campaign", pjson::optional_default),
      pjson::fld<&R::shoot>("shoot", pjson::optional_default), pjson::fld<&R::note>("note", pjson::optional_default));
};
template <>
struct pjson::Describe<studio::FilterIn> {
  using R = studio::FilterIn;
  static constexpr auto desc = pjson::record<R>(
      "FilterIn", pjson::Unknown::Skip, pjson::fld<&R::shoot>("shoot", pjson::optional_default),
      pjson::fld<&R::states>("states", pjson::defaulted), pjson::fld<&R::product>("product", pjson::optional_default),
      pjson::fld<&R::campaign>("campaign", pjson::optional_default),
      pjson::fld<&R::min_priority>("min_priority", pjson::defaulted),
      pjson::fld<&R::tag>("tag", pjson::optional_default), pjson::fld<&R::text>("text", pjson::optional_default),
      pjson::fld<&R::kind>("kind", pjson::optional_default),
      pjson::fld<&R::with_missing>("with_missing", pjson::defaulted), pjson::fld<&R::order>("order", pjson::defaulted),
      pjson::fld<&R::limit>("limit", pjson::defaulted, pjson::usize),
      pjson::fld<&R::offset>("offset", pjson::defaulted, pjson::usize));
};
template <>
struct pjson::Describe<studio::ShootIn> {
  using R = studio::ShootIn;
  static constexpr auto desc = pjson::record<R>(
      "ShootIn", pjson::Unknown::Skip, pjson::fld<&R::id>("id", pjson::optional_default),
      pjson::fld<&R::title>("title"), pjson::fld<&R::kind>("kind"), pjson::fld<&R::day>("day", pjson::defaulted),
      pjson::fld<&R::note>("note", pjson::defaulted));
};
// LibraryItemView is an alias, so the description hangs on the workspace type, and a second one
// for the alias would be a redefinition. A member added to workspace::LibraryItem stays out of the
// replies until it's listed here.
template <>
struct pjson::Describe<workspace::LibraryItem> {
  using R = workspace::LibraryItem;
  static constexpr auto desc = pjson::record<R>(
      "LibraryItemView", pjson::Unknown::Skip, pjson::fld<&R::folder>("folder"), pjson::fld<&R::rel_path>("rel_path"),
      pjson::fld<&R::kind>("kind"), pjson::fld<&R::size>("size"), pjson::fld<&R::mtime>("mtime"),
      pjson::fld<&R::taken_at>("taken_at"), pjson::fld<&R::shoot_id>("shoot_id"), pjson::fld<&R::product>("product"),
      pjson::fld<&R::campaign_id>("campaign_id"), pjson::fld<&R::priority>("priority"), pjson::fld<&R::state>("state"),
      pjson::fld<&R::note>("note"), pjson::fld<&R::session_id>("session_id"), pjson::fld<&R::attempt>("attempt"),
      pjson::fld<&R::missing>("missing"), pjson::fld<&R::tags>("tags"));
};
// The key "selected" holds the count that LibraryShootView's comment calls kept, so a cut-out
// photo counts in it. In LibraryStateCounts the same key stands beside "cutout" and the other
// states and covers just one of them.
template <>
struct pjson::Describe<workspace::LibraryShoot> {
  using R = workspace::LibraryShoot;
  static constexpr auto desc = pjson::record<R>(
      "LibraryShootView", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title>("title"),
      pjson::fld<&R::kind>("kind"), pjson::fld<&R::day>("day"), pjson::fld<&R::folder>("folder"),
      pjson::fld<&R::sub>("sub"), pjson::fld<&R::note>("note"), pjson::fld<&R::created_at>("created_at"),
      pjson::fld<&R::total>("total"), pjson::fld<&R::selected>("selected"), pjson::fld<&R::missing>("missing"));
};
// The no_product count cuts across the states: a raw item without a product is in both raw and
// no_product, so adding that number to the states counts it twice.
template <>
struct pjson::Describe<workspace::LibraryCounts> {
  using R = workspace::LibraryCounts;
  static constexpr auto desc = pjson::record<R>(
      "LibraryStateCounts", pjson::Unknown::Skip, pjson::fld<&R::total>("total"), pjson::fld<&R::raw>("raw"),
      pjson::fld<&R::selected>("selected"), pjson::fld<&R::rejected>("rejected"), pjson::fld<&R::cutout>("cutout"),
      pjson::fld<&R::edited>("edited"), pjson::fld<&R::templated>("templated"), pjson::fld<&R::ready>("ready"),
      pjson::fld<&R::no_product>("no_product"), pjson::fld<&R::missing>("missing"));
};
template <>
struct pjson::Describe<workspace::LibraryTagCount> {
  using R = workspace::LibraryTagCount;
  static constexpr auto desc = pjson::record<R>("TagCountView", pjson::Unknown::Skip, pjson::fld<&R::tag>("tag"),
                                                pjson::fld<&R::count>("count"));
};
template <>
struct pjson::Describe<studio::CampaignBrief> {
  using R = studio::CampaignBrief;
  static constexpr auto desc = pjson::record<R>("CampaignBrief", pjson::Unknown::Skip, pjson::fld<&R::id>("id"),
                                                pjson::fld<&R::title>("title"));
};
template <>
struct pjson::Describe<studio::LibraryOverview> {
  using R = studio::LibraryOverview;
  static constexpr auto desc = pjson::record<R>(
      "LibraryOverview", pjson::Unknown::Skip, pjson::fld<&R::shoots>("shoots"), pjson::fld<&R::counts>("counts"),
      pjson::fld<&R::tags>("tags"), pjson::fld<&R::campaigns>("campaigns"), pjson::fld<&R::products>("products"));
};
template <>
struct pjson::Describe<studio::LibraryItemsPage> {
  using R = studio::LibraryItemsPage;
  static constexpr auto desc = pjson::record<R>("LibraryItemsPage", pjson::Unknown::Skip,
                                                pjson::fld<&R::items>("items"), pjson::fld<&R::total>("total"));
};
template <>
struct pjson::Describe<workspace::LibraryScanCounts> {
  using R = workspace::LibraryScanCounts;
  static constexpr auto desc = pjson::record<R>(
      "ReconcileCounts", pjson::Unknown::Skip, pjson::fld<&R::added>("added"), pjson::fld<&R::changed>("changed"),
      pjson::fld<&R::back>("back"), pjson::fld<&R::missing>("missing"));
};
template <>
struct pjson::Describe<studio::LibraryAddResult> {
  using R = studio::LibraryAddResult;
  static constexpr auto desc = pjson::record<R>(
      "LibraryAddResult", pjson::Unknown::Skip, pjson::fld<&R::shoot_id>("shoot_id"),
      pjson::fld<&R::reconciled>("reconciled"), pjson::fld<&R::left_out>("left_out"),
      pjson::fld<&R::truncated>("truncated"), pjson::fld<&R::unsupported_video>("unsupported_video"));
};
template <>
struct pjson::Describe<studio::AssistantShootSummary> {
  using R = studio::AssistantShootSummary;
  static constexpr auto desc = pjson::record<R>(
      "AssistantShootSummary", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title>("title"),
      pjson::fld<&R::kind>("kind"), pjson::fld<&R::photos>("photos"), pjson::fld<&R::kept>("kept"));
};
template <>
struct pjson::Describe<studio::AssistantLibraryItem> {
  using R = studio::AssistantLibraryItem;
  static constexpr auto desc = pjson::record<R>(
      "AssistantLibraryItem", pjson::Unknown::Skip, pjson::fld<&R::name>("name"), pjson::fld<&R::shoot>("shoot"),
      pjson::fld<&R::state>("state"), pjson::fld<&R::product>("product"), pjson::fld<&R::priority>("priority"),
      pjson::fld<&R::tags>("tags"));
};
template <>
struct pjson::Describe<studio::AssistantLibraryList> {
  using R = studio::AssistantLibraryList;
  static constexpr auto desc = pjson::record<R>(
      "AssistantLibraryList", pjson::Unknown::Skip, pjson::fld<&R::total>("total"), pjson::fld<&R::counts>("counts"),
      pjson::fld<&R::shoots>("shoots"), pjson::fld<&R::items>("items"));
};
template <>
struct pjson::Describe<studio::DerivedView> {
  using R = studio::DerivedView;
  static constexpr auto desc = pjson::record<R>(
      "DerivedView", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::kind>("kind"),
      pjson::fld<&R::path>("path"), pjson::fld<&R::session_id>("session_id"), pjson::fld<&R::attempt>("attempt"),
      pjson::fld<&R::made_at>("made_at"));
};
template <>
struct pjson::DescribeEnum<studio::StageKind> {
  // Texts pair with the enumerators by position: Cutout is "cutout" and Edit is "edit". A new
  // enumerator needs its text at the same place in the list.
  static constexpr auto desc = pjson::enumeration<studio::StageKind>("Kind", "cutout", "edit");
};
template <>
struct pjson::Describe<studio::BackdropIn> {
  using R = studio::BackdropIn;
  // Only the kind has to be given. {"kind": "color", "color": "#ffffff"} leaves the prompt empty;
  // the record doesn't check that the member belonging to the kind is filled.
  static constexpr auto desc = pjson::record<R>("BackdropIn", pjson::Unknown::Skip, pjson::fld<&R::kind>("kind"),
                                                pjson::fld<&R::prompt>("prompt", pjson::defaulted),
                                                pjson::fld<&R::color>("color", pjson::defaulted));
};
template <>
struct pjson::Describe<studio::StageRequest> {
  using R = studio::StageRequest;
  // The fallback "post" is written both here and in the member's initialiser; change the two
  // together, or a request read from JSON and one built in C++ would differ. Consent and redo read
  // as false when absent, so consent has to be sent explicitly.
  static constexpr auto desc = pjson::record<R>(
      "StageRequest", pjson::Unknown::Skip, pjson::fld<&R::kind>("kind"), pjson::fld<&R::keys>("keys"),
      pjson::fld<&R::backdrop>("backdrop"), pjson::fld<&R::format>("format", pjson::default_value<pjson::Lit{"post"}>),
      pjson::fld<&R::consent>("consent", pjson::defaulted), pjson::fld<&R::redo>("redo", pjson::defaulted));
};
template <>
struct pjson::Describe<studio::StageFailure> {
  using R = studio::StageFailure;
  static constexpr auto desc = pjson::record<R>("StageFailure", pjson::Unknown::Skip,
                                                pjson::fld<&R::rel_path>("rel_path"), pjson::fld<&R::code>("code"));
};
template <>
struct pjson::Describe<studio::StageOutcome> {
  using R = studio::StageOutcome;
  static constexpr auto desc =
      pjson::record<R>("StageOutcome", pjson::Unknown::Skip, pjson::fld<&R::processed>("processed"),
                       pjson::fld<&R::skipped>("skipped"), pjson::fld<&R::failures>("failures"));
};
template <>
struct pjson::Describe<studio::StageEvent> {
  using R = studio::StageEvent;
  // The outcome and the error carry no optional marker, the same form as PhotoProgress, whose
  // members are all written, with null when absent.
  static constexpr auto desc = pjson::record<R>(
      "StageEvent", pjson::Unknown::Skip, pjson::fld<&R::job_id>("job_id"), pjson::fld<&R::state>("state"),
      pjson::fld<&R::done>("done"), pjson::fld<&R::total>("total"), pjson::fld<&R::current>("current"),
      pjson::fld<&R::outcome>("outcome"), pjson::fld<&R::error>("error"));
};
template <>
struct pjson::Describe<studio::ReviewTemplateRow> {
  using R = studio::ReviewTemplateRow;
  static constexpr auto desc = pjson::record<R>(
      "ReviewTemplateRow", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::name>("name"),
      pjson::fld<&R::category>("category"), pjson::fld<&R::status>("status"), pjson::fld<&R::psd_path>("psd_path"));
};
