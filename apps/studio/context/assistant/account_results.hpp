/*
 * Defines plain result structs, declares the builders that fill them from the service's records,
 * and describes each struct to the JSON engine. Data runs one way: a `pelmora` record goes into a
 * builder, a result comes out, and its `pjson::Describe` names the fields to write. The structs
 * check nothing themselves, so whatever holds between their fields is up to the builders. A new
 * field needs an entry in both the struct and its description; with only the first it compiles but
 * is not written.
 */
#pragma once
// What the brain, knowledge, account and model steps leave: the brand brain's records as the
// person reads them (codes through the service's label words, times in whole seconds), the usage,
// credit, storage and model price figures, the cached account view and this PC's model
// connections. Written only; nothing here names a key or the service behind a model.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/engine.hpp"
#include "models/records.hpp"
#include "pelmora/brain_records.hpp"
#include "pelmora/catalog_records.hpp"
#include "pelmora/knowledge_records.hpp"
#include "pelmora/scenario_calls.hpp"
#include "records/account_records.hpp"

namespace studio {

// ---- the brand brain ----

struct BrainStatusResult {
  // The default is a brain that is off, so a result no one has filled in doesn't claim to be
  // running. `paused` and `held` are separate flags, and both can be true at once.
  bool platform_enabled = false;
  std::string mode;
  bool paused = false;
  bool held = false;
  bool floor_acts = false;
  std::uint32_t notes_open = 0;
  std::string effective;
  friend bool operator==(const BrainStatusResult&, const BrainStatusResult&) = default;
};

// Built by `decision_view`, which also needs a `BrainStatus` for its label words, so the status
// must be at hand before decisions can be shown.
struct DecisionBrief {
  // Whole seconds: `whole_seconds` cuts 1700000000.9 to 1700000000, and -1.5 to -1.
  std::int64_t at = 0;
  std::string about;
  std::string action;
  std::vector<std::string> why;
  std::uint32_t merged = 0;
  friend bool operator==(const DecisionBrief&, const DecisionBrief&) = default;
};
// Has no `==` of its own, unlike its rows; compare `items` instead.
struct BrainDecisionsResult {
  std::vector<DecisionBrief> items;
};

struct ContactBrief {
  bool own = false;
  std::uint32_t version = 0;
  // None differs from a pair of zeros: the first says there are no hours, the second is a real
  // pair of values.
  std::optional<std::array<std::uint8_t, 2>> sms_hours;
  std::vector<std::uint8_t> closed_weekdays;
  // A plain number, where the weekdays next to it are listed one by one.
  std::uint64_t closed_dates = 0;
  // For both caps none and 0 are different answers, so test for a value before reading one.
  std::optional<std::uint32_t> daily_cap;
  std::optional<std::uint32_t> weekly_cap;
  std::uint32_t gap_minutes = 0;
  // Three cases to keep apart, here and in `purposes`: no list at all, an empty list, and a list
  // with names.
  std::optional<std::vector<std::string>> channels;
  std::optional<std::vector<std::string>> purposes;
  friend bool operator==(const ContactBrief&, const ContactBrief&) = default;
};
struct ContactPolicyResult {
  ContactBrief brief;
};

// Most figures come in pairs, the current value and the `needs_` value it is held against:
// `reviewed` 12 with `needs_reviewed` 20 reads as 12 of 20.
struct PlaybookProgress {
  std::optional<std::string> target;
  std::uint32_t reviewed = 0, needs_reviewed = 0;
  std::uint32_t agreement_percent = 0, needs_agreement_percent = 0;
  std::uint32_t executed = 0, needs_executed = 0;
  std::uint32_t complaints = 0;
  // Runs the other way from the pairs above: this is what is left, so it falls as time passes,
  // while its partner is the full length.
  std::uint32_t cooling_hours_left = 0, needs_cooling_hours = 0;
  std::vector<std::string> missing;
  // Stored, not computed from the pairs or from `missing`; whoever fills the struct must keep them
  // in agreement.
  bool ready = false;
  friend bool operator==(const PlaybookProgress&, const PlaybookProgress&) = default;
};
struct PlaybookBrief {
  std::string key;
  std::string title;
  std::string goal;
  std::string level;
  std::string state;
  std::vector<std::string> answers;
  std::string does;
  std::optional<std::string> kind;
  // None for a playbook without progress figures, which is not the same as a progress of all
  // zeros.
  std::optional<PlaybookProgress> progress;
  friend bool operator==(const PlaybookBrief&, const PlaybookBrief&) = default;
};
// The short form for `library`: a title and one flag, with no key to tie it back to a
// `PlaybookBrief`.
struct PlaybookTitle {
  std::string title;
  bool marketing = false;
  friend bool operator==(const PlaybookTitle&, const PlaybookTitle&) = default;
};
struct BrainPlaybooksResult {
  std::vector<PlaybookBrief> items;
  std::vector<PlaybookTitle> library;
  // False unless set, so a result that was not filled in offers no managing. `can_decide` and
  // `can_act` below start the same way.
  bool can_manage = false;
};

struct ApprovalBrief {
  std::int64_t at = 0;
  std::string playbook;
  std::string action;
  std::string state;
  std::optional<std::string> reason;
  // Both times are optional because 0 is itself a valid time in Unix seconds and can't stand for
  // "none".
  std::optional<std::int64_t> expires_at;
  std::optional<std::int64_t> decided_at;
  friend bool operator==(const ApprovalBrief&, const ApprovalBrief&) = default;
};
struct BrainApprovalsResult {
  std::vector<ApprovalBrief> items;
  // `brain_approvals_result` takes a flag of the same name next to the records, so the reader can
  // tell which of the two lists was asked for.
  bool all = false;
  bool can_decide = false;
};

struct BrainNoteBrief {
  std::int64_t at = 0;
  std::string kind;
  std::string severity;
  std::optional<std::string> reason;
  std::string state;
  std::optional<std::int64_t> done_at;
  friend bool operator==(const BrainNoteBrief&, const BrainNoteBrief&) = default;
};
struct BrainNotesResult {
  std::vector<BrainNoteBrief> items;
  bool all = false;
  // Counts kept apart from `items`; don't take the length of the list for either of them.
  std::uint32_t open = 0;
  std::uint32_t done = 0;
  bool can_act = false;
};

// One entry of the brand's knowledge as shown.
struct KnowledgeBrief {
  std::string title;
  std::string body;
  std::string audience;
  std::string state;
  std::string origin;
  std::optional<std::int64_t> at;
  friend bool operator==(const KnowledgeBrief&, const KnowledgeBrief&) = default;
};
// Holds its own entries, separate from the `items` of the `BrandKnowledgeResult` that carries it.
struct KnowledgeAnswer {
  std::string question;
  std::string verdict;
  std::vector<KnowledgeBrief> items;
  friend bool operator==(const KnowledgeAnswer&, const KnowledgeAnswer&) = default;
};
struct BrandKnowledgeResult {
  std::vector<KnowledgeBrief> items;
  std::string state;
  std::map<std::string, std::uint32_t> counts;  // by label
  std::uint32_t review_open = 0;
  // Three separate switches; none is worked out from the others here, so a reader must look at
  // each.
  bool platform_enabled = false;
  bool enabled = false;
  bool active = false;
  // None when the result carries no answered question, so an answer with an empty `items` list can
  // still be told from no question.
  std::optional<KnowledgeAnswer> asked;
};

// One line of a readiness list, such as `have` 3 with `want` 5. `ok` is stored on its own and not
// derived from the two numbers.
struct ScenarioStepBrief {
  std::string label;
  bool ok = false;
  std::uint32_t have = 0;
  std::uint32_t want = 0;
  friend bool operator==(const ScenarioStepBrief&, const ScenarioStepBrief&) = default;
};
// The optional texts are none when they don't apply, while the lists are then simply empty.
struct ScenarioTrial {
  std::string message;
  std::string outcome;
  std::string label;
  std::optional<std::string> scenario;
  std::optional<std::string> level;
  std::vector<std::string> also;
  std::vector<std::string> reasons;
  std::optional<std::string> said;
  std::optional<std::string> why_not;
  std::vector<std::string> held;
  bool draft = false;
  bool brain_on = false;
  friend bool operator==(const ScenarioTrial&, const ScenarioTrial&) = default;
};
// Steps and trial are independent: `steps` can be filled while `tried` is none.
struct BrainScenariosResult {
  bool ready = false;
  std::vector<ScenarioStepBrief> steps;
  std::optional<ScenarioTrial> tried;
};

// Only time, action, way and state are plain fields; playbook, responsible and reason may be
// absent, and a reader has to allow for that.
struct BrainWorkItem {
  std::int64_t at = 0;
  std::string action;
  std::optional<std::string> playbook;
  std::string way;
  std::optional<std::string> responsible;
  std::string state;
  std::optional<std::string> reason;
  friend bool operator==(const BrainWorkItem&, const BrainWorkItem&) = default;
};
struct BrainWorkResult {
  std::vector<BrainWorkItem> items;
  std::string state;
};

// ---- usage, credit, storage, prices ----

// [name, unit, left (none: no ceiling), renews at].
using CreditRow = std::tuple<std::string, std::string, std::optional<std::int64_t>, std::optional<std::int64_t>>;
// The rows are tuples, so position alone tells the values apart. In the third place 0 means
// nothing left, and none means no ceiling.
struct CreditLeftResult {
  std::vector<CreditRow> items;
};

struct StorageSpaceResult {
  std::int64_t objects = 0;
  bool read_only = false;
  std::string phase;
  // Both deletion figures may be absent; 0 days left is a value and not a missing one.
  std::optional<std::int64_t> days_left;
  std::optional<std::int64_t> delete_at;
  friend bool operator==(const StorageSpaceResult&, const StorageSpaceResult&) = default;
};

// A model the brand may use with its prices in billionths of a dollar (none: no price).
struct ModelPrice {
  std::string id;
  std::string title;
  std::string maker;
  std::string kind;
  // Whole billionths keep small prices exact where a floating-point dollar amount would not:
  // 2500000000 is 2.50 dollars, and 2.5 billionths round to 3. A price of 0 is not the same as
  // none.
  std::optional<std::int64_t> input_n;
  std::optional<std::int64_t> output_n;
  std::optional<std::int64_t> per_image_n;
  friend bool operator==(const ModelPrice&, const ModelPrice&) = default;
};
// [purpose, model, "mine" | "brand" | "default"].
using RouteRow = std::array<std::string, 3>;
// `serving` refers to models by text only, and nothing here ensures that a route's model is also
// in `models`.
struct AiModelsResult {
  std::vector<ModelPrice> models;
  std::vector<RouteRow> serving;
};

// [what was counted, units].
using UsageCountRow = std::tuple<std::string, std::uint64_t>;
// [kind, period, limit, used, level].
using UsageLimitRow = std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::string>;
struct UsageResult {
  std::string scope;  // "mine" or "brand"
  std::string by;
  // Signed, while the units in `rows` are unsigned; take care when comparing or adding the two.
  std::int64_t total = 0;
  std::vector<UsageCountRow> rows;
  std::vector<UsageLimitRow> limits;
};

// ---- this PC ----

struct AccountBrief {
  std::string role;
  std::optional<std::string> plan;
  std::vector<LimitRow> limits;
  bool storage_near_full = false;
  // Three answers: unknown, no and yes. Testing the optional itself only tells whether the answer
  // is known, so a known "no" would pass such a test.
  std::optional<bool> own_keys_allowed;
  std::optional<std::int64_t> at;
  // The defaulted comparison goes through `limits` too, so `LimitRow` must stay comparable or this
  // operator is deleted.
  friend bool operator==(const AccountBrief&, const AccountBrief&) = default;
};
struct AccountResult {
  AccountBrief account;
};

struct ProviderBrief {
  std::string name;
  std::string endpoint;
  bool enabled = false;
  // Only the fact that a key exists is carried; the struct has no place for the key.
  bool key_saved = false;
  bool shared = false;
  bool from_web = false;
  friend bool operator==(const ProviderBrief&, const ProviderBrief&) = default;
};
// Both maps are keyed by task, and a task without a model has no entry. Look it up with `find`:
// `operator[]` would add an empty name, which would then be written out.
struct ModelsResult {
  std::vector<ProviderBrief> providers;
  std::map<models::Task, std::string> tasks;  // the first cloud model of each task that has one
  models::SyncView sync;
  std::map<models::Task, std::string> via_pelmora;  // the model synced from the service per task
};

// ---- the builders ----

// The text under the code, or the code itself.
std::string lookup_or_key(const pelmora::LabelMap& labels, std::string_view code);
// A cloud time as whole seconds: cut toward zero, held at the 64-bit ends; not a number gives 0.
std::int64_t whole_seconds(double seconds) noexcept;
// This and the next function take a view and return an owned string, so the text doesn't depend on
// the buffer that held the code.
std::string promotion_blocker_label(std::string_view code);
std::string scenario_level_label(std::string_view level);

// The record comes by value, so a caller that is done with it can move it in and spare a copy of
// its strings and lists.
BrainStatusResult brain_status_result(pelmora::BrainStatus status);
// `words` is only borrowed, so one status can serve a whole list of decisions.
DecisionBrief decision_view(pelmora::BrainDecision decision, const pelmora::BrainStatus& words);
ContactPolicyResult contact_policy_result(pelmora::ContactPolicy policy);
BrainPlaybooksResult brain_playbooks_result(pelmora::BrainPlaybooks playbooks);
BrainApprovalsResult brain_approvals_result(pelmora::BrainApprovals approvals, bool all);
BrainNotesResult brain_notes_result(pelmora::BrainNotes notes, bool all);
// `state` is passed in beside the records, as it also is for `brain_work_result`.
BrandKnowledgeResult brand_knowledge_result(pelmora::KnowledgeView knowledge, std::string state);
BrainScenariosResult brain_scenarios_result(pelmora::ScenarioCheck check);
BrainWorkResult brain_work_result(pelmora::BrainActions work, std::string state);

// The first 60 catalogue models with their prices in billionths (halves away from zero).
std::vector<ModelPrice> model_price_rows(const std::vector<pelmora::CatalogModelRow>& models);
// The model serving each of the catalogue's five purposes, and whose choice it is.
std::vector<RouteRow> purpose_routes(const pelmora::AiCatalogView& catalog);
// The first day of a usage read of `days` days up to `now` (Unix seconds), as "YYYY-MM-DD"; never
// before 1970-01-01.
std::string usage_since(std::int64_t now, std::uint32_t days);

}  // namespace studio

// Takes the JSON name from the member's own identifier: `STUDIO_F(T, at)` becomes
// `pjson::fld<&T::at>("at")`. Renaming a member therefore renames its key for every reader of the
// JSON. The macro is undefined at the end of the header, so it doesn't reach files that include
// it.
#define STUDIO_F(T, m) pjson::fld<&T::m>(#m)

// Each specialisation needs the complete struct for its member pointers, so this part follows the
// structs. It must also be seen before the first use of `Describe` for that type. The local alias
// `T` is what the macro calls refer to.
template <>
struct pjson::Describe<studio::BrainStatusResult> {
  using T = studio::BrainStatusResult;
  static constexpr auto desc = pjson::record<T>(
      "BrainStatusResult", pjson::Unknown::Skip, STUDIO_F(T, platform_enabled), STUDIO_F(T, mode), STUDIO_F(T, paused),
      STUDIO_F(T, held), STUDIO_F(T, floor_acts), STUDIO_F(T, notes_open), STUDIO_F(T, effective));
};
template <>
struct pjson::Describe<studio::DecisionBrief> {
  using T = studio::DecisionBrief;
  static constexpr auto desc = pjson::record<T>("DecisionBrief", pjson::Unknown::Skip, STUDIO_F(T, at), STUDIO_F(T, about),
                                                STUDIO_F(T, action), STUDIO_F(T, why), STUDIO_F(T, merged));
};
template <>
struct pjson::Describe<studio::BrainDecisionsResult> {
  using T = studio::BrainDecisionsResult;
  static constexpr auto desc = pjson::record<T>("BrainDecisionsResult", pjson::Unknown::Skip, STUDIO_F(T, items));
};
// Changing a member's type needs no edit here, since the field entry takes it from the member
// pointer; adding, removing or renaming one does.
template <>
struct pjson::Describe<studio::ContactBrief> {
  using T = studio::ContactBrief;
  static constexpr auto desc = pjson::record<T>(
      "ContactBrief", pjson::Unknown::Skip, STUDIO_F(T, own), STUDIO_F(T, version), STUDIO_F(T, sms_hours),
      STUDIO_F(T, closed_weekdays), STUDIO_F(T, closed_dates), STUDIO_F(T, daily_cap), STUDIO_F(T, weekly_cap),
      STUDIO_F(T, gap_minutes), STUDIO_F(T, channels), STUDIO_F(T, purposes));
};
template <>
struct pjson::Describe<studio::ContactPolicyResult> {
  using T = studio::ContactPolicyResult;
  static constexpr auto desc = pjson::record<T>("ContactPolicyResult", pjson::Unknown::Skip, STUDIO_F(T, brief));
};
// The pairs stay next to each other, in the order of the struct, which makes a left-out entry
// easier to spot.
template <>
struct pjson::Describe<studio::PlaybookProgress> {
  using T = studio::PlaybookProgress;
  static constexpr auto desc = pjson::record<T>(
      "PlaybookProgress", pjson::Unknown::Skip, STUDIO_F(T, target), STUDIO_F(T, reviewed), STUDIO_F(T, needs_reviewed),
      STUDIO_F(T, agreement_percent), STUDIO_F(T, needs_agreement_percent), STUDIO_F(T, executed),
      STUDIO_F(T, needs_executed), STUDIO_F(T, complaints), STUDIO_F(T, cooling_hours_left),
      STUDIO_F(T, needs_cooling_hours), STUDIO_F(T, missing), STUDIO_F(T, ready));
};
template <>
struct pjson::Describe<studio::PlaybookBrief> {
  using T = studio::PlaybookBrief;
  static constexpr auto desc = pjson::record<T>(
      "PlaybookBrief", pjson::Unknown::Skip, STUDIO_F(T, key), STUDIO_F(T, title), STUDIO_F(T, goal), STUDIO_F(T, level),
      STUDIO_F(T, state), STUDIO_F(T, answers), STUDIO_F(T, does), STUDIO_F(T, kind), STUDIO_F(T, progress));
};
template <>
struct pjson::Describe<studio::PlaybookTitle> {
  using T = studio::PlaybookTitle;
  static constexpr auto desc =
      pjson::record<T>("PlaybookTitle", pjson::Unknown::Skip, STUDIO_F(T, title), STUDIO_F(T, marketing));
};
template <>
struct pjson::Describe<studio::BrainPlaybooksResult> {
  using T = studio::BrainPlaybooksResult;
  static constexpr auto desc = pjson::record<T>("BrainPlaybooksResult", pjson::Unknown::Skip, STUDIO_F(T, items),
                                                STUDIO_F(T, library), STUDIO_F(T, can_manage));
};
template <>
struct pjson::Describe<studio::ApprovalBrief> {
  using T = studio::ApprovalBrief;
  static constexpr auto desc = pjson::record<T>(
      "ApprovalBrief", pjson::Unknown::Skip, STUDIO_F(T, at), STUDIO_F(T, playbook), STUDIO_F(T, action),
      STUDIO_F(T, state), STUDIO_F(T, reason), STUDIO_F(T, expires_at), STUDIO_F(T, decided_at));
};
template <>
struct pjson::Describe<studio::BrainApprovalsResult> {
  using T = studio::BrainApprovalsResult;
  static constexpr auto desc = pjson::record<T>("BrainApprovalsResult", pjson::Unknown::Skip, STUDIO_F(T, items),
                                                STUDIO_F(T, all), STUDIO_F(T, can_decide));
};
template <>
struct pjson::Describe<studio::BrainNoteBrief> {
  using T = studio::BrainNoteBrief;
  static constexpr auto desc =
      pjson::record<T>("BrainNoteBrief", pjson::Unknown::Skip, STUDIO_F(T, at), STUDIO_F(T, kind), STUDIO_F(T, severity),
                       STUDIO_F(T, reason), STUDIO_F(T, state), STUDIO_F(T, done_at));
};
template <>
struct pjson::Describe<studio::BrainNotesResult> {
  using T = studio::BrainNotesResult;
  static constexpr auto desc =
      pjson::record<T>("BrainNotesResult", pjson::Unknown::Skip, STUDIO_F(T, items), STUDIO_F(T, all), STUDIO_F(T, open),
                       STUDIO_F(T, done), STUDIO_F(T, can_act));
};
// The record is named "KnowledgeItem", not after its struct. The string is independent of the C++
// name, so renaming the struct leaves it as it is.
template <>
struct pjson::Describe<studio::KnowledgeBrief> {
  using T = studio::KnowledgeBrief;
  static constexpr auto desc =
      pjson::record<T>("KnowledgeItem", pjson::Unknown::Skip, STUDIO_F(T, title), STUDIO_F(T, body),
                       STUDIO_F(T, audience), STUDIO_F(T, state), STUDIO_F(T, origin), STUDIO_F(T, at));
};
template <>
struct pjson::Describe<studio::KnowledgeAnswer> {
  using T = studio::KnowledgeAnswer;
  static constexpr auto desc = pjson::record<T>("KnowledgeAnswer", pjson::Unknown::Skip, STUDIO_F(T, question),
                                                STUDIO_F(T, verdict), STUDIO_F(T, items));
};
template <>
struct pjson::Describe<studio::BrandKnowledgeResult> {
  using T = studio::BrandKnowledgeResult;
  static constexpr auto desc = pjson::record<T>(
      "BrandKnowledgeResult", pjson::Unknown::Skip, STUDIO_F(T, items), STUDIO_F(T, state), STUDIO_F(T, counts),
      STUDIO_F(T, review_open), STUDIO_F(T, platform_enabled), STUDIO_F(T, enabled), STUDIO_F(T, active),
      STUDIO_F(T, asked));
};
// Here too the names differ: the record is "ScenarioCheck", while the struct is
// `ScenarioStepBrief`. A search for one won't find the other.
template <>
struct pjson::Describe<studio::ScenarioStepBrief> {
  using T = studio::ScenarioStepBrief;
  static constexpr auto desc = pjson::record<T>("ScenarioCheck", pjson::Unknown::Skip, STUDIO_F(T, label), STUDIO_F(T, ok),
                                                STUDIO_F(T, have), STUDIO_F(T, want));
};
template <>
struct pjson::Describe<studio::ScenarioTrial> {
  using T = studio::ScenarioTrial;
  static constexpr auto desc = pjson::record<T>(
      "ScenarioTrial", pjson::Unknown::Skip, STUDIO_F(T, message), STUDIO_F(T, outcome), STUDIO_F(T, label),
      STUDIO_F(T, scenario), STUDIO_F(T, level), STUDIO_F(T, also), STUDIO_F(T, reasons), STUDIO_F(T, said),
      STUDIO_F(T, why_not), STUDIO_F(T, held), STUDIO_F(T, draft), STUDIO_F(T, brain_on));
};
template <>
struct pjson::Describe<studio::BrainScenariosResult> {
  using T = studio::BrainScenariosResult;
  static constexpr auto desc = pjson::record<T>("BrainScenariosResult", pjson::Unknown::Skip, STUDIO_F(T, ready),
                                                STUDIO_F(T, steps), STUDIO_F(T, tried));
};
template <>
struct pjson::Describe<studio::BrainWorkItem> {
  using T = studio::BrainWorkItem;
  static constexpr auto desc = pjson::record<T>(
      "BrainWorkItem", pjson::Unknown::Skip, STUDIO_F(T, at), STUDIO_F(T, action), STUDIO_F(T, playbook), STUDIO_F(T, way),
      STUDIO_F(T, responsible), STUDIO_F(T, state), STUDIO_F(T, reason));
};
template <>
struct pjson::Describe<studio::BrainWorkResult> {
  using T = studio::BrainWorkResult;
  static constexpr auto desc =
      pjson::record<T>("BrainWorkResult", pjson::Unknown::Skip, STUDIO_F(T, items), STUDIO_F(T, state));
};
// `CreditRow` is a tuple and has no member names to describe, so the order of its four places is
// what readers rely on.
template <>
struct pjson::Describe<studio::CreditLeftResult> {
  using T = studio::CreditLeftResult;
  static constexpr auto desc = pjson::record<T>("CreditLeftResult", pjson::Unknown::Skip, STUDIO_F(T, items));
};
template <>
struct pjson::Describe<studio::StorageSpaceResult> {
  using T = studio::StorageSpaceResult;
  static constexpr auto desc =
      pjson::record<T>("StorageSpaceResult", pjson::Unknown::Skip, STUDIO_F(T, objects), STUDIO_F(T, read_only),
                       STUDIO_F(T, phase), STUDIO_F(T, days_left), STUDIO_F(T, delete_at));
};
template <>
struct pjson::Describe<studio::ModelPrice> {
  using T = studio::ModelPrice;
  static constexpr auto desc =
      pjson::record<T>("ModelPrice", pjson::Unknown::Skip, STUDIO_F(T, id), STUDIO_F(T, title), STUDIO_F(T, maker),
                       STUDIO_F(T, kind), STUDIO_F(T, input_n), STUDIO_F(T, output_n), STUDIO_F(T, per_image_n));
};
template <>
struct pjson::Describe<studio::AiModelsResult> {
  using T = studio::AiModelsResult;
  static constexpr auto desc =
      pjson::record<T>("AiModelsResult", pjson::Unknown::Skip, STUDIO_F(T, models), STUDIO_F(T, serving));
};
// `rows` and `limits` hold tuples as well; reordering their places changes the output without any
// edit to this description.
template <>
struct pjson::Describe<studio::UsageResult> {
  using T = studio::UsageResult;
  static constexpr auto desc = pjson::record<T>("UsageResult", pjson::Unknown::Skip, STUDIO_F(T, scope), STUDIO_F(T, by),
                                                STUDIO_F(T, total), STUDIO_F(T, rows), STUDIO_F(T, limits));
};
template <>
struct pjson::Describe<studio::AccountBrief> {
  using T = studio::AccountBrief;
  static constexpr auto desc =
      pjson::record<T>("AccountBrief", pjson::Unknown::Skip, STUDIO_F(T, role), STUDIO_F(T, plan), STUDIO_F(T, limits),
                       STUDIO_F(T, storage_near_full), STUDIO_F(T, own_keys_allowed), STUDIO_F(T, at));
};
template <>
struct pjson::Describe<studio::AccountResult> {
  using T = studio::AccountResult;
  static constexpr auto desc = pjson::record<T>("AccountResult", pjson::Unknown::Skip, STUDIO_F(T, account));
};
template <>
struct pjson::Describe<studio::ProviderBrief> {
  using T = studio::ProviderBrief;
  static constexpr auto desc =
      pjson::record<T>("ProviderBrief", pjson::Unknown::Skip, STUDIO_F(T, name), STUDIO_F(T, endpoint),
                       STUDIO_F(T, enabled), STUDIO_F(T, key_saved), STUDIO_F(T, shared), STUDIO_F(T, from_web));
};
// `tasks` and `via_pelmora` share one shape, so swapping them would still compile; only their
// names tell the two sources apart.
template <>
struct pjson::Describe<studio::ModelsResult> {
  using T = studio::ModelsResult;
  static constexpr auto desc = pjson::record<T>("ModelsResult", pjson::Unknown::Skip, STUDIO_F(T, providers),
                                                STUDIO_F(T, tasks), STUDIO_F(T, sync), STUDIO_F(T, via_pelmora));
};

#undef STUDIO_F
