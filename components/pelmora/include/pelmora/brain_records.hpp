/*
 * Pairs plain value structs with compile-time tables, the Describe specialisations, which tie
 * struct members to a JSON path, a rule and, where needed, a must mark. A reader takes the whole
 * JSON answer and gives back the filled record or a refusal; answer checks look at the answer as a
 * whole, field rules at a single value. Conversions that need code are functions bound to rules
 * through custom_rule. Entry records are specialised before the pages that hold them, since C++
 * needs an explicit specialisation declared ahead of its first use.
 */
#pragma once
// The decision brain of a brand as the cloud service reports it: its status, the notes it left,
// the approvals it asks for, its decisions and actions, its playbooks and the contact policy it
// keeps. The studio only reads these answers (for the assistant's read-only tools and the
// secretary). Descriptive members take their defaults when malformed; a missing or oversized list,
// a "words" that is not an object, or an entry without its id or time refuses the whole answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/record_rules.hpp"

namespace pelmora {

// The rungs of the brain and of a playbook, in order.
inline constexpr std::string_view kBrainLevels[] = {"off", "suggest", "ask", "auto"};

// Display labels of codes: names that are code tokens, labels not empty once cleaned to 80.
using BrainLabels = LabelMap;

// The defaults describe a brain that does nothing, so a member that is malformed falls back to the
// cautious side and does not switch anything on.
struct BrainStatus {
  bool platform_enabled = false;
  std::string mode = "off";  // "suggest" or "off"
  bool paused = false;
  bool held = false;
  bool floor_acts = false;
  std::uint32_t notes_open = 0;
  // Any of the four kBrainLevels, unlike `mode`, which has two values. Code that shows or compares
  // the level in force must therefore allow for "ask" and "auto" here.
  std::string effective = "off";
  BrainLabels signals;
  BrainLabels channels;
  BrainLabels actions;
  friend bool operator==(const BrainStatus&, const BrainStatus&) = default;
};

// Something the brain left for a person to do.
struct BrainNote {
  std::string id;
  std::string kind;
  std::string severity;
  std::string reason;
  std::string state;
  // Required, so 0 is just the value before reading. `done` is optional instead, which keeps a
  // note without that time apart from one whose time is 0.
  double created = 0;
  std::optional<double> done;
  friend bool operator==(const BrainNote&, const BrainNote&) = default;
};

struct BrainNotes {
  std::vector<BrainNote> notes;
  // Taken from the answer's "counts", not from the length of `notes`. It can be larger than the
  // page, which holds at most 100 entries, so don't use it as an index bound.
  std::uint32_t open = 0;
  std::uint32_t done = 0;
  bool can_act = false;
  BrainLabels kinds;
  BrainLabels severities;
  BrainLabels states;
  BrainLabels reasons;
  friend bool operator==(const BrainNotes&, const BrainNotes&) = default;
};

// An action that waits for, or waited for, a person's approval.
struct BrainApproval {
  std::string id;
  std::string key;
  std::uint64_t revision = 0;
  std::string title;
  std::string action;
  std::string state;
  std::string reason;
  double created = 0;
  std::optional<double> expires;
  std::optional<double> decided;
  friend bool operator==(const BrainApproval&, const BrainApproval&) = default;
};

struct BrainApprovals {
  std::vector<BrainApproval> approvals;
  bool can_decide = false;
  BrainLabels reasons;
  BrainLabels states;
  BrainLabels actions;
  friend bool operator==(const BrainApprovals&, const BrainApprovals&) = default;
};

// What the brain decided about one customer message.
struct BrainDecision {
  std::string id;
  double created = 0;
  std::string kind;
  std::string channel;
  std::string level = "off";
  std::string action;
  std::vector<std::string> why;
  std::uint32_t merged = 0;
  friend bool operator==(const BrainDecision&, const BrainDecision&) = default;
};

struct BrainDecisions {
  std::vector<BrainDecision> decisions;
  // A caller has to test has_value() and not emptiness, because no cursor and an empty cursor are
  // two different states.
  std::optional<std::string> next;  // "" is an empty cursor
  friend bool operator==(const BrainDecisions&, const BrainDecisions&) = default;
};

// Something the brain carried out or was asked to carry out.
struct BrainAction {
  std::string id;
  std::string action;
  std::string playbook;
  std::string title;
  std::string way;
  std::string responsible;
  std::string state;
  std::string outcome;
  std::string reason;
  double created = 0;
  std::optional<double> updated;
  friend bool operator==(const BrainAction&, const BrainAction&) = default;
};

struct BrainActions {
  std::vector<BrainAction> actions;
  // Labels for the codes in the entries' `action`. The plain name is taken by the list above: that
  // one reads the top-level "actions", this one "words"."actions".
  BrainLabels actions_labels;
  BrainLabels states;
  BrainLabels outcomes;
  BrainLabels reasons;
  BrainLabels ways;
  friend bool operator==(const BrainActions&, const BrainActions&) = default;
};

// How far a playbook stands from its next rung. What it has rounds down, what the rung needs up.
struct PlaybookEvidence {
  // "off" is not among the accepted values, since it is the bottom of the ladder and nothing
  // climbs to it; such a value leaves no target.
  std::optional<std::string> target;  // "suggest", "ask" or "auto"
  std::uint32_t reviewed = 0;
  std::uint32_t agreed = 0;
  std::uint32_t violations = 0;
  // With 89.9 per cent held and 89.95 needed, this shows 89 and needs_agreement_percent shows 90,
  // so a rung still out of reach does not look reached.
  std::uint32_t agreement_percent = 0;
  std::uint32_t executed = 0;
  std::uint32_t complaints = 0;
  std::uint32_t cooling_hours_left = 0;
  std::vector<std::string> missing;
  // Read from the answer and not worked out from the numbers here. The rounding can hide a rung
  // that is met: 90.5 held against 90.2 needed shows as 90 against 91, so decide by this flag and
  // not by comparing the percentages.
  bool ready = false;
  std::uint32_t needs_reviewed = 0;
  std::uint32_t needs_agreement_percent = 0;
  std::uint32_t needs_executed = 0;
  std::uint32_t needs_cooling_hours = 0;
  friend bool operator==(const PlaybookEvidence&, const PlaybookEvidence&) = default;
};

// One rule of the brain: what it answers (signals) and what it does (action).
struct BrainPlaybook {
  std::string key;
  // The 0 stands for a playbook not yet read. The rule starts at 1 and the member is required, so
  // a record from the reader holds at least 1.
  std::uint32_t revision = 0;
  std::string title;
  std::string goal;
  std::string level = "off";
  bool paused = false;
  bool retired = false;
  // This, `action` and `kind` lie deeper in the JSON, under "body"; the record flattens them so
  // that callers need not know the nesting.
  std::vector<std::string> signals;
  std::string action;
  std::string kind;
  // None when the answer has no evidence for the playbook, which is different from evidence whose
  // counts are all 0.
  std::optional<PlaybookEvidence> evidence;
  friend bool operator==(const BrainPlaybook&, const BrainPlaybook&) = default;
};

// A neutral playbook the service offers for installing.
struct LibraryPlaybook {
  std::string key;
  std::string title;
  std::string goal;
  bool marketing = false;
  bool installed = false;
  friend bool operator==(const LibraryPlaybook&, const LibraryPlaybook&) = default;
};

struct BrainPlaybooks {
  std::vector<BrainPlaybook> playbooks;  // in the order the brain tries them
  std::vector<LibraryPlaybook> library;
  bool can_manage = false;
  bool can_set = false;
  BrainLabels levels;
  BrainLabels goals;
  BrainLabels signals;
  BrainLabels actions;
  BrainLabels verdicts;
  friend bool operator==(const BrainPlaybooks&, const BrainPlaybooks&) = default;
};

// The rules in force when the brain contacts a customer. Caps and lists that are absent differ
// from present ones (an empty allowed list allows nothing).
struct ContactRules {
  // Days are numbered 0 to 6. Code that fills this by hand must keep the order and uniqueness,
  // which the fuzz check also demands.
  std::vector<std::uint8_t> closed_weekdays;  // ascending, no repeats
  std::optional<std::pair<std::uint8_t, std::uint8_t>> sms_hours;
  // A number and not the days themselves, so this record can't tell whether a given date is a
  // holiday.
  std::uint32_t holidays = 0;
  // Keep the optional when passing this on: value_or(0) would make an absent cap look like a cap
  // of zero.
  std::optional<std::uint32_t> daily_cap;
  std::optional<std::uint32_t> weekly_cap;
  // Not optional, unlike the caps: an absent gap and a gap of 0 seconds read the same.
  std::uint32_t min_gap_seconds = 0;
  std::optional<std::vector<std::string>> allowed_channels;
  std::optional<std::vector<std::string>> allowed_purposes;
  friend bool operator==(const ContactRules&, const ContactRules&) = default;
};

struct ContactPolicy {
  std::uint32_t version = 0;
  // Not marked must in the table below. The answer check has_effective_and_words looks at it
  // together with "words", before default rules could be taken for the brand's own.
  ContactRules effective;
  bool can_set = false;
  BrainLabels channels;
  BrainLabels purposes;
  friend bool operator==(const ContactPolicy&, const ContactPolicy&) = default;
};

// The readers: the record, or kind 10.
ClientResult<BrainStatus> read_brain_status(const nlohmann::json& answer);
// The page is all or nothing: one note without a valid id or a creation time refuses the answer,
// so a caller does not get a shortened list without knowing it.
ClientResult<BrainNotes> read_brain_notes(const nlohmann::json& answer);
ClientResult<BrainApprovals> read_brain_approvals(const nlohmann::json& answer);
ClientResult<BrainDecisions> read_brain_decisions(const nlohmann::json& answer);
ClientResult<BrainActions> read_brain_actions(const nlohmann::json& answer);
ClientResult<BrainPlaybooks> read_brain_playbooks(const nlohmann::json& answer);
ClientResult<ContactPolicy> read_contact_policy(const nlohmann::json& answer);
// One member of "words" (absent, or of another type: the empty map). Never fails.
BrainLabels read_brain_labels(const nlohmann::json* value);

// The entries of an array that are non-negative integers below 7, in array order.
std::vector<std::uint8_t> read_closed_weekdays(const nlohmann::json* value);

// Rules of these records.
bool has_mode_and_words(const nlohmann::json& answer);
bool has_effective_and_words(const nlohmann::json& answer);
bool is_brain_cursor(std::string_view text) noexcept;
bool is_suggest(std::string_view text) noexcept;
// This and read_percent_up differ in rounding alone in what they promise; which one a member uses
// depends on whether it is something held or something needed.
bool read_percent_down(const nlohmann::json* value, std::uint32_t& out);
bool read_percent_up(const nlohmann::json* value, std::uint32_t& out);
bool read_cooling_hours(const nlohmann::json* value, std::uint32_t& out);
bool read_library(const nlohmann::json* value, std::vector<LibraryPlaybook>& out);
// Fills a set, where read_closed_weekdays keeps array order and so may repeat: [5, 1, 5] comes out
// of that one as 5, 1, 5, but closed_weekdays has to hold 1, 5.
bool read_weekday_set(const nlohmann::json* value, std::vector<std::uint8_t>& out);
bool read_sms_hours(const nlohmann::json* hours, std::optional<std::pair<std::uint8_t, std::uint8_t>>& out);
bool read_holiday_count(const nlohmann::json* value, std::uint32_t& out);

namespace rules {
// The brain levels without "off", in the same order. A new level has to be added both here and in
// kBrainLevels.
inline constexpr std::string_view rungs[] = {"suggest", "ask", "auto"};
// The count is written by hand and must equal the length of kBrainLevels. Too small a number would
// shut out the last level, and too large a one would reach past the array's end.
inline constexpr AnswerRule brain_level{.shape = AnswerShape::OneOf, .choices = kBrainLevels, .choice_count = 4};
inline constexpr AnswerRule rung{.shape = AnswerShape::OneOf, .choices = rungs, .choice_count = 3};
// A check that "suggest" passes; any other text leaves the member at its default, which is how
// `mode` ends up with two possible values.
inline constexpr AnswerRule brain_mode{.check = &is_suggest};
inline constexpr AnswerRule brain_labels = label_map<0>;
// Shared by the pages of notes, approvals, decisions, actions and playbooks. An entry that can't
// be read fails the list and is not skipped, and the lists are required, so the failure reaches
// the whole answer.
inline constexpr AnswerRule brain_page = all_entries<100>;
inline constexpr AnswerRule brain_cursor{.check = &is_brain_cursor};
// The upper end is the largest value of the 32-bit member, so nothing is cut off on storing: 1 and
// 4294967295 pass, 0 and 4294967296 don't.
inline constexpr AnswerRule playbook_revision{
    .shape = AnswerShape::Integer, .classes = pjson::kNonNegative | pjson::kBigUnsigned, .lo = 1, .hi = 4294967295u};
inline constexpr AnswerRule percent_down = pjson::custom_rule<&read_percent_down>;
inline constexpr AnswerRule percent_up = pjson::custom_rule<&read_percent_up>;
inline constexpr AnswerRule cooling_hours = pjson::custom_rule<&read_cooling_hours>;
inline constexpr AnswerRule library = pjson::custom_rule<&read_library>;
inline constexpr AnswerRule weekday_set = pjson::custom_rule<&read_weekday_set>;
inline constexpr AnswerRule sms_hours = pjson::custom_rule<&read_sms_hours>;
inline constexpr AnswerRule holiday_count = pjson::custom_rule<&read_holiday_count>;
}  // namespace rules

}  // namespace pelmora

// Reads "words".w into member m. The two names are separate because they can differ, as for
// actions_labels; #m keeps the member's own name in the table while the at path says where to
// read. w must be a string literal, as it becomes a template argument.
#define PELMORA_WORDS(T, m, w) pjson::fld<&T::m>(#m, pjson::answer(pcr::brain_labels), pjson::at<"words", w>)

template <>
struct pjson::Describe<pelmora::BrainStatus> {
  using T = pelmora::BrainStatus;
  static constexpr auto desc = pjson::record<T>(
      "BrainStatus", pjson::Unknown::Skip, PELMORA_F(T, platform_enabled, pjson::answer(pcr::flag)),
      PELMORA_F(T, mode, pjson::answer(pcr::brain_mode)), PELMORA_F(T, paused, pjson::answer(pcr::flag)),
      PELMORA_F(T, held, pjson::answer(pcr::flag)), PELMORA_F(T, floor_acts, pjson::answer(pcr::flag)),
      PELMORA_F(T, notes_open, pjson::answer(pcr::capped<1000000>)), PELMORA_F(T, effective, pjson::answer(pcr::brain_level)),
      PELMORA_WORDS(T, signals, "signals"), PELMORA_WORDS(T, channels, "channels"), PELMORA_WORDS(T, actions, "actions"));
  // No field of this record is marked must, so this check is what refuses an unfit answer. Without
  // it an empty object would read as a brain that is switched off.
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::has_mode_and_words);
};

template <>
struct pjson::Describe<pelmora::BrainNote> {
  using T = pelmora::BrainNote;
  static constexpr auto desc = pjson::record<T>(
      "BrainNote", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::plain_cloud_id), pjson::must),
      PELMORA_F(T, kind, pjson::answer(pcr::code_token)), PELMORA_F(T, severity, pjson::answer(pcr::code_token)),
      PELMORA_F(T, reason, pjson::answer(pcr::code_token)), PELMORA_F(T, state, pjson::answer(pcr::code_token)),
      PELMORA_F(T, created, pjson::answer(pcr::any_number), pjson::must), PELMORA_F(T, done, pjson::answer(pcr::any_number)));
};

template <>
struct pjson::Describe<pelmora::BrainNotes> {
  using T = pelmora::BrainNotes;
  // The two counts come from a nested object and are not required, so an answer without "counts"
  // still reads, with both at 0 beside a list that may have entries.
  static constexpr auto desc = pjson::record<T>(
      "BrainNotes", pjson::Unknown::Skip, PELMORA_F(T, notes, pjson::answer(pcr::brain_page), pjson::must),
      PELMORA_F(T, open, pjson::answer(pcr::capped<1000000>), pjson::at<"counts", "open">),
      PELMORA_F(T, done, pjson::answer(pcr::capped<1000000>), pjson::at<"counts", "done">),
      PELMORA_F(T, can_act, pjson::answer(pcr::flag)), PELMORA_WORDS(T, kinds, "kinds"),
      PELMORA_WORDS(T, severities, "severities"), PELMORA_WORDS(T, states, "states"), PELMORA_WORDS(T, reasons, "reasons"));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::has_words_object);
};

template <>
struct pjson::Describe<pelmora::BrainApproval> {
  using T = pelmora::BrainApproval;
  // `id` and `created` alone are required. An approval can therefore arrive with an empty key or
  // revision 0, and callers must be ready for that.
  static constexpr auto desc = pjson::record<T>(
      "BrainApproval", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::plain_cloud_id), pjson::must),
      PELMORA_F(T, key, pjson::answer(pcr::code_token)), PELMORA_F(T, revision, pjson::answer(pcr::capped<1000000>)),
      PELMORA_F(T, title, pjson::answer(pcr::text<80>)), PELMORA_F(T, action, pjson::answer(pcr::code_token)),
      PELMORA_F(T, state, pjson::answer(pcr::code_token)), PELMORA_F(T, reason, pjson::answer(pcr::code_token)),
      PELMORA_F(T, created, pjson::answer(pcr::any_number), pjson::must),
      PELMORA_F(T, expires, pjson::answer(pcr::any_number)), PELMORA_F(T, decided, pjson::answer(pcr::any_number)));
};

template <>
struct pjson::Describe<pelmora::BrainApprovals> {
  using T = pelmora::BrainApprovals;
  static constexpr auto desc = pjson::record<T>(
      "BrainApprovals", pjson::Unknown::Skip, PELMORA_F(T, approvals, pjson::answer(pcr::brain_page), pjson::must),
      PELMORA_F(T, can_decide, pjson::answer(pcr::flag)), PELMORA_WORDS(T, reasons, "reasons"),
      PELMORA_WORDS(T, states, "states"), PELMORA_WORDS(T, actions, "actions"));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::has_words_object);
};

template <>
struct pjson::Describe<pelmora::BrainDecision> {
  using T = pelmora::BrainDecision;
  static constexpr auto desc = pjson::record<T>(
      "BrainDecision", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::plain_cloud_id), pjson::must),
      PELMORA_F(T, created, pjson::answer(pcr::any_number), pjson::must), PELMORA_F(T, kind, pjson::answer(pcr::code_token)),
      PELMORA_F(T, channel, pjson::answer(pcr::code_token)), PELMORA_F(T, level, pjson::answer(pcr::brain_level)),
      PELMORA_F(T, action, pjson::answer(pcr::code_token)), PELMORA_F(T, why, pjson::answer(pcr::clean_text_list<4>)),
      PELMORA_F(T, merged, pjson::answer(pcr::capped<10000>)));
};

template <>
struct pjson::Describe<pelmora::BrainDecisions> {
  using T = pelmora::BrainDecisions;
  // There is no answer check because this record has no label maps and so doesn't depend on
  // "words"; the required list does the refusing.
  static constexpr auto desc = pjson::record<T>(
      "BrainDecisions", pjson::Unknown::Skip, PELMORA_F(T, decisions, pjson::answer(pcr::brain_page), pjson::must),
      PELMORA_F(T, next, pjson::answer(pcr::brain_cursor)));
};

template <>
struct pjson::Describe<pelmora::BrainAction> {
  using T = pelmora::BrainAction;
  static constexpr auto desc = pjson::record<T>(
      "BrainAction", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::plain_cloud_id), pjson::must),
      PELMORA_F(T, action, pjson::answer(pcr::code_token)), PELMORA_F(T, playbook, pjson::answer(pcr::code_token)),
      PELMORA_F(T, title, pjson::answer(pcr::text<80>)), PELMORA_F(T, way, pjson::answer(pcr::code_token)),
      PELMORA_F(T, responsible, pjson::answer(pcr::text<200>)), PELMORA_F(T, state, pjson::answer(pcr::code_token)),
      PELMORA_F(T, outcome, pjson::answer(pcr::code_token)), PELMORA_F(T, reason, pjson::answer(pcr::code_token)),
      PELMORA_F(T, created, pjson::answer(pcr::any_number), pjson::must),
      PELMORA_F(T, updated, pjson::answer(pcr::any_number)));
};

template <>
struct pjson::Describe<pelmora::BrainActions> {
  using T = pelmora::BrainActions;
  // "actions" occurs at two levels of the answer, as the list and as a group of labels. Dropping
  // the words path from actions_labels would aim both members at the same level.
  static constexpr auto desc = pjson::record<T>(
      "BrainActions", pjson::Unknown::Skip, PELMORA_F(T, actions, pjson::answer(pcr::brain_page), pjson::must),
      PELMORA_WORDS(T, actions_labels, "actions"), PELMORA_WORDS(T, states, "states"),
      PELMORA_WORDS(T, outcomes, "outcomes"), PELMORA_WORDS(T, reasons, "reasons"), PELMORA_WORDS(T, ways, "ways"));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::has_words_object);
};

template <>
struct pjson::Describe<pelmora::PlaybookEvidence> {
  using T = pelmora::PlaybookEvidence;
  // Three sources meet here: members read under their own name, members renamed by a path because
  // the answer uses another unit or name, and the needs_ group, which sits in a nested "needs"
  // object. Nothing is required, so partial evidence still reads, with zeros in the gaps.
  static constexpr auto desc = pjson::record<T>(
      "PlaybookEvidence", pjson::Unknown::Skip, PELMORA_F(T, target, pjson::answer(pcr::rung)),
      PELMORA_F(T, reviewed, pjson::answer(pcr::capped<1000000>)), PELMORA_F(T, agreed, pjson::answer(pcr::capped<1000000>)),
      PELMORA_F(T, violations, pjson::answer(pcr::capped<1000000>)),
      PELMORA_F(T, agreement_percent, pjson::answer(pcr::percent_down), pjson::at<"agreement_bp">),
      PELMORA_F(T, executed, pjson::answer(pcr::capped<1000000>)),
      PELMORA_F(T, complaints, pjson::answer(pcr::capped<1000000>)),
      PELMORA_F(T, cooling_hours_left, pjson::answer(pcr::cooling_hours), pjson::at<"cooling_left">),
      PELMORA_F(T, missing, pjson::answer(pcr::key_list<80>)), PELMORA_F(T, ready, pjson::answer(pcr::flag)),
      PELMORA_F(T, needs_reviewed, pjson::answer(pcr::capped<1000000>), pjson::at<"needs", "reviewed">),
      PELMORA_F(T, needs_agreement_percent, pjson::answer(pcr::percent_up), pjson::at<"needs", "agreement_bp">),
      PELMORA_F(T, needs_executed, pjson::answer(pcr::capped<1000000>), pjson::at<"needs", "executed">),
      PELMORA_F(T, needs_cooling_hours, pjson::answer(pcr::capped<1000000>), pjson::at<"needs", "cooling_hours">));
};

template <>
struct pjson::Describe<pelmora::BrainPlaybook> {
  using T = pelmora::BrainPlaybook;
  // A playbook is known by its key and has no id, so key and revision are the required pair. The
  // three "body" paths must stay in step with the service's layout: a wrong step would read as
  // absent and leave the member empty without an error.
  static constexpr auto desc = pjson::record<T>(
      "BrainPlaybook", pjson::Unknown::Skip, PELMORA_F(T, key, pjson::answer(pcr::code_token), pjson::must),
      PELMORA_F(T, revision, pjson::answer(pcr::playbook_revision), pjson::must),
      PELMORA_F(T, title, pjson::answer(pcr::text<80>)), PELMORA_F(T, goal, pjson::answer(pcr::code_token)),
      PELMORA_F(T, level, pjson::answer(pcr::brain_level)), PELMORA_F(T, paused, pjson::answer(pcr::flag)),
      PELMORA_F(T, retired, pjson::answer(pcr::flag)),
      PELMORA_F(T, signals, pjson::answer(pcr::key_list<8>), pjson::at<"body", "when", "signals">),
      PELMORA_F(T, action, pjson::answer(pcr::code_token), pjson::at<"body", "then", "action">),
      PELMORA_F(T, kind, pjson::answer(pcr::code_token), pjson::at<"body", "then", "kind">), PELMORA_F(T, evidence));
};

template <>
struct pjson::Describe<pelmora::LibraryPlaybook> {
  using T = pelmora::LibraryPlaybook;
  static constexpr auto desc = pjson::record<T>(
      "LibraryPlaybook", pjson::Unknown::Skip, PELMORA_F(T, key, pjson::answer(pcr::code_token), pjson::must),
      PELMORA_F(T, title, pjson::answer(pcr::text<80>)), PELMORA_F(T, goal, pjson::answer(pcr::code_token)),
      PELMORA_F(T, marketing, pjson::answer(pcr::flag)), PELMORA_F(T, installed, pjson::answer(pcr::flag)));
};

template <>
struct pjson::Describe<pelmora::BrainPlaybooks> {
  using T = pelmora::BrainPlaybooks;
  // `library` is required as well as `playbooks`, but goes through its own reader and not the
  // shared page rule. An answer without a library is refused, not shown as an empty one.
  static constexpr auto desc = pjson::record<T>(
      "BrainPlaybooks", pjson::Unknown::Skip, PELMORA_F(T, playbooks, pjson::answer(pcr::brain_page), pjson::must),
      PELMORA_F(T, library, pjson::answer(pcr::library), pjson::must), PELMORA_F(T, can_manage, pjson::answer(pcr::flag)),
      PELMORA_F(T, can_set, pjson::answer(pcr::flag)), PELMORA_WORDS(T, levels, "levels"), PELMORA_WORDS(T, goals, "goals"),
      PELMORA_WORDS(T, signals, "signals"), PELMORA_WORDS(T, actions, "actions"), PELMORA_WORDS(T, verdicts, "verdicts"));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::has_words_object);
};

template <>
struct pjson::Describe<pelmora::ContactRules> {
  using T = pelmora::ContactRules;
  // sms_hours is stored in the answer as "hours", hence the path. The two allowed lists go into
  // optionals, so a list that is present but empty survives as an empty list and keeps its meaning
  // of allowing nothing.
  static constexpr auto desc = pjson::record<T>(
      "ContactRules", pjson::Unknown::Skip, PELMORA_F(T, closed_weekdays, pjson::answer(pcr::weekday_set)),
      PELMORA_F(T, sms_hours, pjson::answer(pcr::sms_hours), pjson::at<"hours">),
      PELMORA_F(T, holidays, pjson::answer(pcr::holiday_count)), PELMORA_F(T, daily_cap, pjson::answer(pcr::u32_int)),
      PELMORA_F(T, weekly_cap, pjson::answer(pcr::u32_int)), PELMORA_F(T, min_gap_seconds, pjson::answer(pcr::u32_int)),
      PELMORA_F(T, allowed_channels, pjson::answer(pcr::key_list<80>)),
      PELMORA_F(T, allowed_purposes, pjson::answer(pcr::key_list<80>)));
};

template <>
struct pjson::Describe<pelmora::ContactPolicy> {
  using T = pelmora::ContactPolicy;
  static constexpr auto desc = pjson::record<T>(
      "ContactPolicy", pjson::Unknown::Skip, PELMORA_F(T, version, pjson::answer(pcr::u32_int)), PELMORA_F(T, effective),
      PELMORA_F(T, can_set, pjson::answer(pcr::flag)), PELMORA_WORDS(T, channels, "channels"),
      PELMORA_WORDS(T, purposes, "purposes"));
  // Checks "effective" as well as "words", where the list answers use has_words_object: their main
  // member is marked must in the table, and this record's is not.
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::has_effective_and_words);
};

#undef PELMORA_WORDS
