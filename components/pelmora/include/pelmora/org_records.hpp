#pragma once
// The brand's org chart as the node-authority answer gives it (roster, decision kinds with their
// amounts, approval levels) and the phone hub (reputation alerts, recent actions, voicemail
// counts), read leniently and written to the page in their declarations' key order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"

namespace pelmora {

// The records are written with the keys of the phone team and phone line views: a roster entry's
// username as "name", a kind as "key", "label", "unit", ..., "ai_secretary"; a level's timeout as
// "seconds"; the chart's version as "signed_version"; the hub's reputation alerts as "holds",
// its ledger entries as "actions_held" and its recent actions as "actions".

// One person in the chart; reports_to holds the username of the person the placement names.
struct RosterEntry {
  std::string username;
  std::string node_role;
  std::string position;
  std::string unit;
  std::string reports_to;
  friend bool operator==(const RosterEntry&, const RosterEntry&) = default;
};

// One kind of decision with its amounts (all amounts 0 ..= 1e13, whole units).
struct AuthorityKind {
  std::string kind;
  std::string label_fa;
  std::string unit_fa;
  std::uint64_t ceiling = 0;
  std::optional<std::uint64_t> floor;
  std::map<std::string, std::uint64_t> positions;
  std::optional<std::uint64_t> voice_secretary;
  std::optional<std::uint64_t> four_eyes_above;
  friend bool operator==(const AuthorityKind&, const AuthorityKind&) = default;
};

struct ApprovalLevel {
  std::string position;
  std::uint32_t timeout_s = 0;
  friend bool operator==(const ApprovalLevel&, const ApprovalLevel&) = default;
};

struct NodeAuthority {
  std::vector<RosterEntry> roster;
  std::vector<AuthorityKind> kinds;
  std::vector<ApprovalLevel> levels;
  bool key_ready = false;
  std::uint32_t version = 0;
  friend bool operator==(const NodeAuthority&, const NodeAuthority&) = default;
};

struct ReputationAlert {
  std::string channel;
  std::string level;
  friend bool operator==(const ReputationAlert&, const ReputationAlert&) = default;
};

struct RecentAction {
  std::string action_type;
  std::string from;
  std::string to;
  friend bool operator==(const RecentAction&, const RecentAction&) = default;
};

struct PhoneHub {
  bool hub_open = false;
  bool account_features = false;
  bool connected = false;
  std::vector<ReputationAlert> reputation;
  std::uint32_t voicemails = 0;
  std::uint32_t voicemails_waiting = 0;
  std::uint32_t ledger_entries = 0;
  std::vector<RecentAction> recent;
  friend bool operator==(const PhoneHub&, const PhoneHub&) = default;
};

// The names the page's writers give these records.
using PhoneLineState = PhoneHub;
using PhoneHold = ReputationAlert;
using HeldAction = RecentAction;
using PhoneTeamView = NodeAuthority;
using RosterMember = RosterEntry;
using ActionKind = AuthorityKind;

// The voice answer's and the actions answer's parts of the phone hub.
struct PhoneVoice {
  std::vector<ReputationAlert> reputation;
  std::uint32_t voicemails = 0;
  std::uint32_t voicemails_waiting = 0;
  bool hub_open = false;
  bool account_features = false;
  bool connected = false;
};
struct PhoneActions {
  std::vector<RecentAction> recent;
  std::uint32_t ledger_entries = 0;
};

// Kind 10 unless the answer is an object with "document" and "kinds".
ClientResult<NodeAuthority> read_node_authority(const nlohmann::json& answer);
// Kind 10 unless the voice answer is an object with "connected" and "hub_open"; a missing or
// failed actions answer gives no recent actions and no ledger entries.
ClientResult<PhoneHub> read_phone_hub(const nlohmann::json& voice, const nlohmann::json* actions);
// A string of 1 to 64 bytes: a-z, then a-z, 0-9, "-", "." or "_"; else "".
std::string json_slug(const nlohmann::json* value);

// Rules of these records.
bool read_roster(const nlohmann::json* answer, std::vector<RosterEntry>& out);
bool read_authority_kinds(const nlohmann::json* answer, std::vector<AuthorityKind>& out);
bool read_reputation(const nlohmann::json* value, std::vector<ReputationAlert>& out);
bool read_voicemails(const nlohmann::json* value, std::uint32_t& out);
bool read_voicemails_waiting(const nlohmann::json* value, std::uint32_t& out);
bool has_chart_members(const nlohmann::json& answer);
bool has_voice_members(const nlohmann::json& answer);

namespace rules {
inline constexpr AnswerRule timeout_s{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .hi = 86400};
inline constexpr AnswerRule up_to_billion{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .hi = 1000000000};
inline constexpr AnswerRule roster = pjson::custom_object_rule<&read_roster>;
inline constexpr AnswerRule authority_kinds = pjson::custom_object_rule<&read_authority_kinds>;
inline constexpr AnswerRule levels = entry_head<10, 0>;
inline constexpr AnswerRule recent = entry_head<20, 0>;
inline constexpr AnswerRule reputation = pjson::custom_rule<&read_reputation>;
inline constexpr AnswerRule voicemails = pjson::custom_rule<&read_voicemails>;
inline constexpr AnswerRule voicemails_waiting = pjson::custom_rule<&read_voicemails_waiting>;
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::RosterEntry> {
  using T = pelmora::RosterEntry;
  static constexpr auto desc = pjson::record<T>(
      "RosterEntry", pjson::Unknown::Skip,
      pjson::fld<&T::username>("name", pjson::answer(pcr::text<80>), pjson::at<"username">),
      PELMORA_F(T, node_role, pjson::answer(pcr::slug)), PELMORA_F(T, position, pjson::answer(pcr::slug)),
      PELMORA_F(T, unit, pjson::answer(pcr::slug)), PELMORA_F(T, reports_to, pjson::answer(pcr::text<100>)));
};

template <>
struct pjson::Describe<pelmora::AuthorityKind> {
  using T = pelmora::AuthorityKind;
  static constexpr auto desc = pjson::record<T>(
      "AuthorityKind", pjson::Unknown::Skip, pjson::fld<&T::kind>("key"), pjson::fld<&T::label_fa>("label"),
      pjson::fld<&T::unit_fa>("unit"), PELMORA_F(T, ceiling), PELMORA_F(T, floor), PELMORA_F(T, positions),
      pjson::fld<&T::voice_secretary>("ai_secretary"), PELMORA_F(T, four_eyes_above));
};

template <>
struct pjson::Describe<pelmora::ApprovalLevel> {
  using T = pelmora::ApprovalLevel;
  static constexpr auto desc = pjson::record<T>(
      "ApprovalLevel", pjson::Unknown::Skip, PELMORA_F(T, position, pjson::answer(pcr::slug_set), pjson::must),
      pjson::fld<&T::timeout_s>("seconds", pjson::answer(pcr::timeout_s), pjson::at<"timeout_s">, pjson::must));
};

template <>
struct pjson::Describe<pelmora::NodeAuthority> {
  using T = pelmora::NodeAuthority;
  static constexpr auto desc = pjson::record<T>(
      "NodeAuthority", pjson::Unknown::Skip, pjson::fld<&T::roster>("members", pjson::answer(pcr::roster)),
      PELMORA_F(T, kinds, pjson::answer(pcr::authority_kinds)),
      PELMORA_F(T, levels, pjson::answer(pcr::levels), pjson::at<"document", "approval_routes", "levels">),
      PELMORA_F(T, key_ready, pjson::answer(pcr::flag), pjson::at<"snapshot", "key_ready">),
      pjson::fld<&T::version>("signed_version", pjson::answer(pcr::up_to_billion), pjson::at<"snapshot", "version">));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::has_chart_members);
};

template <>
struct pjson::Describe<pelmora::ReputationAlert> {
  using T = pelmora::ReputationAlert;
  static constexpr auto desc =
      pjson::record<T>("ReputationAlert", pjson::Unknown::Skip, PELMORA_F(T, channel), PELMORA_F(T, level));
};

template <>
struct pjson::Describe<pelmora::RecentAction> {
  using T = pelmora::RecentAction;
  static constexpr auto desc = pjson::record<T>(
      "RecentAction", pjson::Unknown::Skip, PELMORA_F(T, action_type, pjson::answer(pcr::slug_set), pjson::must),
      PELMORA_F(T, from, pjson::answer(pcr::slug)), PELMORA_F(T, to, pjson::answer(pcr::slug_set), pjson::must));
};

template <>
struct pjson::Describe<pelmora::PhoneHub> {
  using T = pelmora::PhoneHub;
  static constexpr auto desc = pjson::record<T>(
      "PhoneHub", pjson::Unknown::Skip, PELMORA_F(T, hub_open), PELMORA_F(T, account_features), PELMORA_F(T, connected),
      pjson::fld<&T::reputation>("holds"), PELMORA_F(T, voicemails), PELMORA_F(T, voicemails_waiting),
      pjson::fld<&T::ledger_entries>("actions_held"), pjson::fld<&T::recent>("actions"));
};

template <>
struct pjson::Describe<pelmora::PhoneVoice> {
  using T = pelmora::PhoneVoice;
  static constexpr auto desc = pjson::record<T>(
      "PhoneVoice", pjson::Unknown::Skip, PELMORA_F(T, reputation, pjson::answer(pcr::reputation)),
      PELMORA_F(T, voicemails, pjson::answer(pcr::voicemails)),
      pjson::fld<&T::voicemails_waiting>("voicemails_waiting", pjson::answer(pcr::voicemails_waiting), pjson::at<"voicemails">),
      PELMORA_F(T, hub_open, pjson::answer(pcr::flag)), PELMORA_F(T, account_features, pjson::answer(pcr::flag)),
      PELMORA_F(T, connected, pjson::answer(pcr::flag)));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::has_voice_members);
};

template <>
struct pjson::Describe<pelmora::PhoneActions> {
  using T = pelmora::PhoneActions;
  static constexpr auto desc = pjson::record<T>(
      "PhoneActions", pjson::Unknown::Skip, PELMORA_F(T, recent, pjson::answer(pcr::recent)),
      PELMORA_F(T, ledger_entries, pjson::answer(pcr::up_to_billion), pjson::at<"chains", "ledger", "entries">));
};

