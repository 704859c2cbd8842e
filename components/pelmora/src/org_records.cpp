/*
 * Turns nested chart, roster, authority and phone JSON into flat typed records. The readers that
 * fill an `out` parameter reset it first and return true whatever the JSON holds, so missing or
 * misshapen parts show up as empty lists, zero counts or unset amounts. Only read_node_authority
 * and read_phone_hub can report an error. Lookups go through `at`, which carries a null pointer
 * along a whole path.
 */
#include "pelmora/org_records.hpp"

#include <algorithm>
#include <cmath>

#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using nlohmann::json;

// A JSON number from 0 to 1e13, finite, truncated to whole units; else none.
std::optional<std::uint64_t> amount_of(const json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  // The range is tested before the cast because converting a double that does not fit the integer
  // type is undefined. 12.9 becomes 12.
  if (!std::isfinite(d) || d < 0 || d > 1e13) return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

// Null in gives null out, so calls can be nested and only the final result needs a test.
const json* at(const json* v, std::string_view key) { return v == nullptr ? nullptr : member(*v, key); }

std::uint32_t count_states(const json* value, bool waiting_only) {
  if (value == nullptr || !value->is_array()) return 0;
  std::uint32_t n = 0;
  std::size_t looked = 0;
  for (const json& e : *value) {
    // Entries that are skipped below count towards the 100 too, so the result is never above 100.
    if (looked++ == 100) break;
    const json* state = member(e, "state");
    if (state == nullptr || !state->is_string()) continue;
    const std::string& s = state->get_ref<const std::string&>();
    if (s == "waiting" || (!waiting_only && s == "transcribed")) ++n;
  }
  return n;
}

}  // namespace

// Empty text stands for "no valid slug"; callers test for that instead of an error.
std::string json_slug(const json* value) {
  if (value == nullptr || !value->is_string() || !is_slug(value->get_ref<const std::string&>())) return {};
  return value->get<std::string>();
}

bool has_chart_members(const json& answer) { return member(answer, "document") && member(answer, "kinds"); }

bool has_voice_members(const json& answer) { return member(answer, "connected") && member(answer, "hub_open"); }

bool read_roster(const json* answer, std::vector<RosterEntry>& out) {
  out.clear();
  const json* roster = at(answer, "roster");
  if (roster == nullptr || !roster->is_array()) return true;
  const json* placements = at(at(answer, "document"), "placements");
  // Every entry with a string user_id names its user; a later one wins.
  std::map<std::string, std::string, std::less<>> names;
  // This pass covers the whole roster before any entry is built, because reports_to may name a
  // user who comes later or lies past the 100 entries looked at below.
  for (const json& e : *roster)
    if (const json* id = member(e, "user_id"); id && id->is_string())
      names.insert_or_assign(id->get<std::string>(), json_clean_line(member(e, "username"), 80));
  std::size_t looked = 0;
  for (const json& e : *roster) {
    if (looked++ == 100) break;
    const json* id = member(e, "user_id");
    if (id == nullptr || !id->is_string()) continue;
    // An entry that does not read as a RosterEntry is kept with default values, and its placement
    // is still applied.
    RosterEntry r = pjson::from_answer<RosterEntry>(e).value_or(RosterEntry{});
    const json* placement = at(placements, id->get_ref<const std::string&>());
    // The placement's position replaces the entry's own only when it is a valid slug. The unit, in
    // contrast, comes from the placement alone and is empty without one.
    if (std::string p = json_slug(at(placement, "position")); !p.empty()) r.position = std::move(p);
    r.unit = json_slug(at(placement, "unit"));
    r.reports_to.clear();
    // The placement holds the boss's user id, while the record gets the username. An id that is
    // not in the roster leaves reports_to empty.
    if (const json* boss = at(placement, "reports_to"); boss && boss->is_string())
      if (const auto it = names.find(boss->get_ref<const std::string&>()); it != names.end()) r.reports_to = it->second;
    out.push_back(std::move(r));
  }
  return true;
}

bool read_authority_kinds(const json* answer, std::vector<AuthorityKind>& out) {
  out.clear();
  const json* kinds = at(answer, "kinds");
  if (kinds == nullptr || !kinds->is_object()) return true;
  const json* document = at(answer, "document");
  const json* authority = at(document, "authority");
  const json* routes = at(document, "approval_routes");
  const json* positions = at(authority, "positions");
  std::size_t looked = 0;
  // The object is a map sorted by key, so with more than 100 kinds the first 100 by name are
  // looked at, including those skipped below.
  for (const auto& [name, value] : kinds->get_ref<const json::object_t&>()) {
    if (looked++ == 100) break;
    AuthorityKind k;
    const json key(name);
    k.kind = json_slug(&key);
    k.label_fa = json_clean_line(member(value, "label_fa"), 80);
    if (k.kind.empty() || k.label_fa.empty()) continue;
    k.unit_fa = json_clean_line(member(value, "unit_fa"), 80);
    // A missing ceiling becomes 0, whereas floor, voice_secretary and four_eyes_above stay unset
    // when they are missing.
    k.ceiling = amount_of(at(at(answer, "ceilings"), name)).value_or(0);
    if (positions != nullptr && positions->is_object())
      for (const auto& [position, amounts] : positions->get_ref<const json::object_t&>()) {
        const json pos(position);
        const std::string slug = json_slug(&pos);
        if (slug.empty()) continue;
        // The chart stores amounts by position and then by kind; this turns them round. For the
        // kind "refund", {"clerk": {"refund": 50.7}} adds clerk with 50. Positions without a
        // usable amount are left out.
        if (const auto a = amount_of(member(amounts, name))) k.positions.emplace(slug, *a);
      }
    k.floor = amount_of(at(at(authority, "floor"), name));
    k.voice_secretary = amount_of(at(at(at(authority, "ai"), "ai:voice_secretary"), name));
    k.four_eyes_above = amount_of(at(at(routes, "four_eyes_above"), name));
    out.push_back(std::move(k));
  }
  return true;
}

bool read_reputation(const json* value, std::vector<ReputationAlert>& out) {
  out.clear();
  for (const char* channel : {"call", "sms"}) {
    const json* level = at(at(value, channel), "level");
    if (level == nullptr || !level->is_string()) continue;
    const std::string& l = level->get_ref<const std::string&>();
    // Other levels raise no alert, so an empty list can mean either a good level or no level at
    // all. Alerts come out with call before sms.
    if (l == "slow" || l == "paused") out.push_back({channel, l});
  }
  return true;
}

// Counts waiting and transcribed messages together; read_voicemails_waiting counts the waiting
// ones among the same first 100 entries.
bool read_voicemails(const json* value, std::uint32_t& out) {
  out = count_states(value, false);
  return true;
}

bool read_voicemails_waiting(const json* value, std::uint32_t& out) {
  out = count_states(value, true);
  return true;
}

ClientResult<NodeAuthority> read_node_authority(const json& answer) {
  auto r = pjson::from_answer<NodeAuthority>(answer);
  if (!r) return core::unexpected(ClientErrorKind::InvalidResponse);
  return std::move(*r);
}

ClientResult<PhoneHub> read_phone_hub(const json& voice, const json* actions) {
  auto v = pjson::from_answer<PhoneVoice>(voice);
  if (!v) return core::unexpected(ClientErrorKind::InvalidResponse);
  PhoneHub hub;
  hub.reputation = std::move(v->reputation);
  hub.voicemails = v->voicemails;
  hub.voicemails_waiting = v->voicemails_waiting;
  hub.hub_open = v->hub_open;
  hub.account_features = v->account_features;
  hub.connected = v->connected;
  // The actions are optional: when they are null or do not read, the hub is still returned, with
  // recent and ledger_entries at their defaults. An unreadable voice answer, by contrast, fails
  // the whole call.
  if (actions != nullptr)
    if (auto a = pjson::from_answer<PhoneActions>(*actions)) {
      hub.recent = std::move(a->recent);
      hub.ledger_entries = a->ledger_entries;
    }
  return hub;
}

}  // namespace pelmora
