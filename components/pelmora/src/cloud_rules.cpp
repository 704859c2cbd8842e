/*
 * Holds the character and length rules for routes, keys, ids and names, and a few JSON readers
 * that apply similar limits. The predicates only test and mostly share one helper that checks a
 * byte length and then each character. The cleaning functions instead delete what does not fit,
 * and the readers reset their output before looking at the value, so nothing from an earlier read
 * remains.
 */
#include "pelmora/cloud_rules.hpp"

#include "ascii.hpp"
#include "pelmora/reading.hpp"
#include "core/ascii.hpp"

namespace pelmora {
namespace {

// Both bounds are inclusive and count bytes. With lo at 0 an empty text passes, since no character
// is left to refuse.
template <class Accept>
bool all_of(std::string_view s, std::size_t lo, std::size_t hi, Accept accept) noexcept {
  if (s.size() < lo || s.size() > hi) return false;
  for (char c : s)
    if (!accept(c)) return false;
  return true;
}

constexpr bool is_lower(char c) noexcept { return c >= 'a' && c <= 'z'; }

}  // namespace

// A leading "//" is refused because URL resolution takes what follows it as a host, not a path.
// Dots, colons and question marks are not in the set, so "..", a scheme or a query cannot appear.
bool is_app_route(std::string_view text) noexcept {
  if (text.empty() || text.size() > 120 || text[0] != '/' || text.starts_with("//")) return false;
  return all_of(text, 1, 120, [](char c) { return ascii::is_alnum(c) || c == '-' || c == '/' || c == '_'; });
}

// The first character must be a lower case letter: "a-1" passes and "1-a" does not.
bool is_slug(std::string_view text) noexcept {
  if (text.empty() || !is_lower(text[0])) return false;
  return all_of(text, 1, 64, [](char c) { return is_lower(c) || core::is_ascii_digit(c) || c == '-' || c == '.' || c == '_'; });
}

bool is_code_token(std::string_view text) noexcept {
  return all_of(text, 1, 60, [](char c) { return ascii::is_alnum(c) || c == '.' || c == '_' || c == '-'; });
}

// Differs from is_code_token only in refusing the hyphen.
bool is_dotted_key(std::string_view text) noexcept {
  return all_of(text, 1, 60, [](char c) { return ascii::is_alnum(c) || c == '.' || c == '_'; });
}

bool is_id_text(std::string_view text) noexcept { return all_of(text, 1, 80, ascii::is_id_char); }

// The limit of 200 is in bytes, so text outside ASCII reaches it with fewer characters.
bool is_short_text(std::string_view text) noexcept { return !text.empty() && text.size() <= 200; }

bool is_name_key(std::string_view key) noexcept {
  return all_of(key, 1, 64, [](char c) { return is_lower(c) || core::is_ascii_digit(c) || c == '_'; });
}

bool is_count_key(std::string_view key) noexcept { return is_code_token(key); }

bool is_model_key(std::string_view key) noexcept { return !key.empty() && key.size() <= 200; }

// An empty text passes here, unlike in the other rules; a caller that needs a name must test for
// that itself.
bool is_identifier(std::string_view text, std::size_t n) noexcept {
  return all_of(text, 0, n, [](char c) { return ascii::is_alnum(c) || c == '_'; });
}

bool is_team_document_kind(std::string_view kind) noexcept {
  return kind == "recipe" || kind == "product" || kind == "profile";
}

// Characters are deleted, not replaced, so different texts can become equal and the result can be
// empty.
void keep_id_characters(std::string& text) {
  std::erase_if(text, [](char c) { return !ascii::is_id_char(c); });
}

std::string safe_characters(std::string_view text) {
  std::string out(text);
  keep_id_characters(out);
  return out;
}

// The limit is applied first and the characters are dropped afterwards, so the result can be
// shorter than the limit even for a long text.
std::string json_safe_id(const nlohmann::json* value, std::size_t limit) {
  std::string out = json_clean_text(value, limit);
  keep_id_characters(out);
  return out;
}

// Keeps the names whose value is exactly true; 1 or "true" does not count. The result follows the
// order of kRoles, and names outside that list are ignored.
bool read_capability_names(const nlohmann::json* value, std::vector<std::string>& out) {
  static constexpr std::string_view kRoles[] = {"source_analyst", "strategist",      "calendar_planner", "copywriter",
                                                "media_director", "reviewer",        "sales_responder",  "analyst"};
  out.clear();
  if (value == nullptr || !value->is_object()) return false;
  for (std::string_view role : kRoles) {
    const auto& o = value->get_ref<const nlohmann::json::object_t&>();
    const auto it = o.find(role);
    if (it != o.end() && it->second.is_boolean() && it->second.get<bool>()) out.emplace_back(role);
  }
  return true;
}

// Returns true for every input: an absent, negative or fractional value reads as 0 and does not
// fail the record around it.
bool read_capped_count(const nlohmann::json* value, std::uint32_t& out) {
  out = 0;
  if (value == nullptr || !value->is_number_integer()) return true;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    // The cap must come before the cast. Otherwise 4294967297 would wrap to 1 in 32 bits; this way
    // it becomes 100000000.
    out = static_cast<std::uint32_t>(u > 100000000 ? 100000000 : u);
  } else if (const auto i = value->get<std::int64_t>(); i >= 0) {
    out = static_cast<std::uint32_t>(i > 100000000 ? 100000000 : i);
  }
  return true;
}

}  // namespace pelmora
