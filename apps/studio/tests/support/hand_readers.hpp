/*
 * Turns JSON answers about access, usage, plans and sign-in into the studio's records, one member
 * at a time. Small helpers bound and filter lists, counts and keys, and the readers build on them.
 * The readers differ in strictness: access answers fail as a whole on a bad level or brand, while
 * usage and plan answers drop a bad optional member and keep the rest. Bounds on length and number
 * are applied while reading, so an oversized answer cannot grow a record without limit.
 */
#pragma once
// The member-by-member readers that the access and entitlement answers had before their records
// were declared: kept as the reference that the declarations are checked against.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context/common/signed_in.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/ids.hpp"
#include "pelmora/access_records.hpp"
#include "pelmora/reading.hpp"
#include "commands/signin/auth_commands.hpp"
#include "records/signin.hpp"

namespace hand {
using pelmora::Access;
using pelmora::Plan;
using pelmora::Quota;
using pelmora::TenantAccess;
using pelmora::Usage;
using pelmora::ModelUse;
using studio::is_plain_id;
}  // namespace hand

namespace hand {
namespace detail {

using nlohmann::json;
using pelmora::ClientErrorKind;

// The strings of an array that `accept` takes, at most `n`; other entries skipped uncounted.
template <class Accept>
std::vector<std::string> string_list(const json* value, std::size_t n, Accept accept) {
  // The limit counts accepted strings, not looked-at entries: with n = 2 and an accept that
  // refuses empty text, ["a", 5, "", "b", "c"] gives "a" and "b". A missing member or one that is
  // not an array gives an empty list, not an error.
  std::vector<std::string> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const json& entry : *value) {
    if (out.size() == n) break;
    if (!entry.is_string()) continue;
    const std::string& s = entry.get_ref<const std::string&>();
    if (accept(s)) out.push_back(s);
  }
  return out;
}

// The strings of 1 to 80 identifier characters, at most `n`.
inline std::vector<std::string> id_list(const json* value, std::size_t n) {
  return string_list(value, n, [](const std::string& s) {
    return s.size() <= 80 && is_plain_id(s);
  });
}

// Lower-case ASCII letters, digits and underscore, 1 to 64 bytes: "per_day" passes, "Per-Day" does
// not.
inline bool is_count_key(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  for (const char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The JSON library keeps signed and unsigned integers apart, so the unsigned case is read first
// and the full 64-bit range survives. A negative number, a fraction such as 3.0, a string or a
// missing member gives none, which callers can tell from a real 0.
inline std::optional<std::uint64_t> non_negative(const json* v) {
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const auto s = v->get<std::int64_t>();
  if (s < 0) return std::nullopt;
  return static_cast<std::uint64_t>(s);
}

inline std::map<std::string, std::uint64_t> count_map(const json* value) {
  std::map<std::string, std::uint64_t> out;
  if (value == nullptr || !value->is_object()) return out;
  std::size_t looked = 0;
  for (const auto& [key, v] : value->items()) {
    // Unlike string_list, this counts the entries looked at, refused ones included: an object with
    // 64 bad keys ahead of a good one gives an empty map. The library walks an object in key
    // order, so the keys that sort first are the ones kept.
    if (looked++ == 64) break;
    if (!is_count_key(key)) continue;
    if (const auto n = non_negative(&v)) out.emplace(key, *n);
  }
  return out;
}

// The strings of 1 to 200 bytes, at most `n`.
inline std::vector<std::string> text_list(const json* value, std::size_t n) {
  return string_list(value, n, [](const std::string& s) { return !s.empty() && s.size() <= 200; });
}

}  // namespace detail

using namespace detail;

// The level is the one required member, a whole number from -1 to 2; the lists, the organisation
// flag and the brand role fall back to their defaults when missing or of the wrong type.
inline pelmora::ClientResult<Access> read_service_access(const json& value) {
  if (!value.is_object()) return core::unexpected(ClientErrorKind::InvalidResponse);
  Access a;
  a.roles = id_list(pelmora::member(value, "roles"), 16);
  a.permissions = id_list(pelmora::member(value, "permissions"), 128);
  const json* level = pelmora::member(value, "level");
  if (level == nullptr || !level->is_number_integer()) return core::unexpected(ClientErrorKind::InvalidResponse);
  // Unsigned values are compared as unsigned: 18446744073709551615 read as a signed number would
  // become -1 and pass as a valid level.
  if (level->is_number_unsigned() ? level->get<std::uint64_t>() > 2
                                  : (level->get<std::int64_t>() < -1 || level->get<std::int64_t>() > 2))
    return core::unexpected(ClientErrorKind::InvalidResponse);
  a.level = level->get<std::int64_t>();
  const json* org = pelmora::member(value, "org_wide");
  a.org_wide = org != nullptr && org->is_boolean() && org->get<bool>();
  const json* role = pelmora::member(value, "brand_role");
  if (role != nullptr && role->is_string()) {
    std::string cleaned = pelmora::strip_control_chars_take(role->get_ref<const std::string&>(), 40);
    // A role with nothing left after cleaning stays unset instead of becoming an empty string.
    if (!cleaned.empty()) a.brand_role = std::move(cleaned);
  }
  a.human_only = id_list(pelmora::member(value, "human_only"), 64);
  return a;
}

// All or nothing: one bad brand key or one unreadable brand access fails the whole answer, so a
// caller never gets a partial set of brands.
inline pelmora::ClientResult<TenantAccess> read_service_tenant_access(const json& answer) {
  const json* org = pelmora::member(answer, "organisation");
  if (org == nullptr) return core::unexpected(ClientErrorKind::InvalidResponse);
  auto organisation = PELMORA_TRY(read_service_access(*org));
  const json* brands = pelmora::member(answer, "brands");
  if (brands == nullptr || !brands->is_object()) return core::unexpected(ClientErrorKind::InvalidResponse);
  TenantAccess out;
  out.organisation = std::move(organisation);
  for (const auto& [key, value] : brands->items()) {
    // The size is tested before the insert, so 500 brands are accepted and the 501st fails the
    // answer instead of being cut off.
    if (!pelmora::is_valid_cloud_id(key) || out.brands.size() >= 500)
      return core::unexpected(ClientErrorKind::InvalidResponse);
    out.brands.emplace(key, PELMORA_TRY(read_service_access(value)));
  }
  return out;
}

// Just an answer that is not an object gives none. Elsewhere a missing or malformed member leaves
// its default, so {} reads as a usage with zero bytes and empty maps.
inline std::optional<Usage> read_entitlement_usage(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  Usage u;
  if (const json* id = pelmora::member(answer, "plan_id"); id && id->is_string() &&
                                                           pelmora::is_valid_cloud_id(id->get_ref<const std::string&>()))
    u.plan_id = id->get<std::string>();
  u.limits = count_map(pelmora::member(answer, "limits"));
  u.today = count_map(pelmora::member(answer, "today"));
  // The length of 10 is the whole check; the characters are not examined as a date.
  if (const json* d = pelmora::member(answer, "day_utc"); d && d->is_string() && d->get_ref<const std::string&>().size() == 10)
    u.day_utc = d->get<std::string>();
  u.stored_bytes = non_negative(pelmora::member(answer, "stored_bytes")).value_or(0);
  u.reserved_upload_bytes = non_negative(pelmora::member(answer, "reserved_upload_bytes")).value_or(0);
  if (const json* models = pelmora::member(answer, "models_last_30_days"); models && models->is_object()) {
    std::size_t looked = 0;
    for (const auto& [key, v] : models->items()) {
      // As in count_map, skipped entries use up the 64 too.
      if (looked++ == 64) break;
      if (key.empty() || key.size() > 200 || !v.is_object()) continue;
      // A model whose counts are missing or negative is still listed, with 0 in their place.
      u.models.emplace(key, ModelUse{non_negative(pelmora::member(v, "jobs")).value_or(0),
                                     non_negative(pelmora::member(v, "reported_tokens")).value_or(0)});
    }
  }
  return u;
}

// The quotas object is required, though it may be empty; a plan without it gives none. The other
// members are optional.
inline std::optional<Plan> read_entitlement(const json& e) {
  if (!e.is_object()) return std::nullopt;
  const json* quotas = pelmora::member(e, "quotas");
  if (quotas == nullptr || !quotas->is_object()) return std::nullopt;
  Plan p;
  if (const json* n = pelmora::member(e, "name"); n && n->is_string())
    p.name = std::string(core::truncate_scalars(n->get_ref<const std::string&>(), 200));
  if (const json* c = pelmora::member(e, "code"); c && c->is_string())
    p.code = std::string(core::truncate_scalars(c->get_ref<const std::string&>(), 100));
  if (const json* s = pelmora::member(e, "starts"); s && s->is_number()) p.starts = s->get<double>();
  if (const json* s = pelmora::member(e, "ends"); s && s->is_number()) p.ends = s->get<double>();
  std::size_t looked = 0;
  for (const auto& [key, v] : quotas->items()) {
    if (looked++ == 64) break;
    if (!is_count_key(key) || !v.is_object()) continue;
    const auto task = non_negative(pelmora::member(v, "per_task"));
    const auto day = non_negative(pelmora::member(v, "per_day"));
    const auto month = non_negative(pelmora::member(v, "per_month"));
    // Tests presence, not value: a quota of 0 is kept, but one with any of its three numbers
    // missing or invalid is left out whole, never filled in with 0.
    if (task && day && month) p.quotas.emplace(key, Quota{*task, *day, *month});
  }
  if (const json* access = pelmora::member(e, "model_access"); access && access->is_object()) {
    p.modes = text_list(pelmora::member(*access, "modes"), 3);
    p.models = text_list(pelmora::member(*access, "models"), 100);
  }
  return p;
}

}  // namespace hand

namespace hand {

// The "me" answer's account: username cut to 120 characters, admin for true or the integer 1.
inline studio::SignedInAccount account_from_me_answer(const nlohmann::json& answer) {
  // The defaults are returned for an answer that is not an object, so the caller gets an account
  // with no username instead of an error.
  studio::SignedInAccount out;
  if (!answer.is_object()) return out;
  if (const auto it = answer.find("username"); it != answer.end() && it->is_string())
    out.username = std::string(core::truncate_scalars(it->get_ref<const std::string&>(), 120));
  if (const auto it = answer.find("admin"); it != answer.end())
    out.admin = (it->is_boolean() && it->get<bool>()) || (it->is_number_integer() && it->get<std::int64_t>() == 1 &&
                                                           (!it->is_number_unsigned() || it->get<std::uint64_t>() == 1));
  return out;
}

// Space is refused along with control characters, and bytes above 127 fail whether char is signed
// or not. Empty text passes, so callers check the length themselves.
inline bool printable_ascii(std::string_view s) {
  for (const char c : s)
    if (c < '!' || c > '~') return false;
  return true;
}

// The start answer of the identity-service sign-in: flow, page and lifetime, or none.
inline std::optional<studio::TolvekStart> tolvek_start(const nlohmann::json& body) {
  const auto member = [&](const char* key) -> const nlohmann::json* {
    if (!body.is_object()) return nullptr;
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
  };
  const auto* flow = member("flow");
  const auto* url = member("url");
  const auto* expires = member("expires_in");
  // The checks chain: url_ok implies flow_ok, and seconds leaves 0 only when url_ok holds. The
  // single range test further down therefore also covers a missing flow or page, and the pointers
  // are known to be set where the result is built.
  const bool flow_ok = flow && flow->is_string() && !flow->get_ref<const std::string&>().empty() &&
                       flow->get_ref<const std::string&>().size() <= 200;
  const bool url_ok = flow_ok && url && url->is_string() && studio::is_authorisation_page(url->get_ref<const std::string&>());
  std::int64_t seconds = 0;
  if (url_ok && expires && expires->is_number_integer()) {
    // A large unsigned lifetime is left at 0 here, before the signed conversion could wrap it; 600
    // passes, 601 ends as none.
    if (!expires->is_number_unsigned() || expires->get<std::uint64_t>() <= 600) seconds = expires->get<std::int64_t>();
  }
  if (seconds < 1 || seconds > 600) return std::nullopt;
  return studio::TolvekStart{flow->get<std::string>(), url->get<std::string>(), seconds};
}

// Waiting needs a real boolean true; 1, "true" or a missing member counts as not waiting.
inline bool tolvek_waiting(const nlohmann::json& body) {
  return body.is_object() && body.contains("pending") && body["pending"].is_boolean() && body["pending"].get<bool>();
}

inline std::optional<std::string> tolvek_token(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find("token");
  if (it == body.end() || !it->is_string()) return std::nullopt;
  const std::string& t = it->get_ref<const std::string&>();
  // The length is counted in bytes, 20 to 400 inclusive, and a token outside it or with a space or
  // line break is refused, not trimmed.
  if (t.size() < 20 || t.size() > 400 || !printable_ascii(t)) return std::nullopt;
  return t;
}

}  // namespace hand
