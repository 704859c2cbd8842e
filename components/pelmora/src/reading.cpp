/*
 * Reads values out of JSON answers and checks text against fixed shapes. Lookups go through
 * `member`, which gives null for a name that is absent, and the readers take that null and return
 * an empty or zero value, so calls nest without checks in between. The bounded array readers
 * differ: they answer InvalidResponse. Answer text goes through `clean`, which repairs UTF-8,
 * drops control characters and cuts. The URL checks parse first and then judge the parts; no state
 * is kept between calls.
 */
#include "pelmora/reading.hpp"

#include <charconv>

#include "ascii.hpp"
#include "core/unicode.hpp"

namespace pelmora {
namespace {

using core::unexpected;

// `n` counts the scalars kept, not bytes, and a dropped control character uses up none of it: with
// n = 2, "a", 0x01, "bc" gives "ab".
std::string clean(std::string_view text, std::size_t n, bool keep_newline) {
  // Declared outside the `if` because `text` may be pointed at it and is read until the loop ends.
  std::string lossy;
  if (!core::is_valid_utf8(text)) {
    lossy = core::utf8_lossy(text);
    text = lossy;
  }
  std::string out;
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < text.size() && kept < n;) {
    const std::size_t start = pos;
    const char32_t c = core::next_scalar(text, pos);
    if (core::is_control(c) && !(keep_newline && c == U'\n')) continue;
    // `pos` already stands behind the scalar, so this copies its bytes as they were, without
    // encoding them again.
    out.append(text.substr(start, pos - start));
    ++kept;
  }
  return out;
}

// The pointer leads into the JSON value itself, so it holds only while that value lives unchanged.
const std::string* string_of(const json* value) noexcept {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// An array of exactly `max` entries passes; a longer one fails as a whole instead of being cut.
// The result is borrowed from `object`, which must outlive it.
ClientResult<const json::array_t*> bounded_array(const json& object, std::string_view name, std::size_t max) {
  const json* v = member(object, name);
  if (v == nullptr || !v->is_array() || v->size() > max) return unexpected(ClientErrorKind::InvalidResponse);
  return &v->get_ref<const json::array_t&>();
}

}  // namespace

const json* member(const json& object, std::string_view name) noexcept {
  if (!object.is_object()) return nullptr;
  const auto& obj = object.get_ref<const json::object_t&>();
  auto it = obj.find(name);  // the object's comparator is transparent: no key copy per lookup
  return it == obj.end() ? nullptr : &it->second;
}

std::string strip_control_chars_take(std::string_view text, std::size_t n) { return clean(text, n, false); }
std::string strip_control_chars_keep_newline(std::string_view text, std::size_t n) { return clean(text, n, true); }
std::string strip_control_chars(std::string_view text) { return clean(text, text.size(), false); }

// A value that is null or not a string reads as empty, so a caller can't tell it from an empty
// string.
std::string json_clean_line(const json* value, std::size_t n) {
  const auto* s = string_of(value);
  return s ? clean(*s, n, false) : std::string();
}

std::string json_clean_text(const json* value, std::size_t n) {
  const auto* s = string_of(value);
  return s ? clean(*s, n, true) : std::string();
}

// The cut comes before the trim, so leading blanks count towards `n`: two blanks and "ab" with n =
// 3 gives "a".
std::string json_text_trimmed(const json& object, std::string_view name, std::size_t n) {
  const std::string cut = json_clean_text(member(object, name), n);
  return std::string(core::trim_white_space(cut));
}

// Characters outside a-z, 0-9 and "_" are left out, not replaced: "Bad-code 7" becomes "adcode7".
// If nothing remains, the code is "failed", so the result is never empty.
std::string identity_error_code(const json& answer) {
  const auto* s = string_of(member(answer, "code"));
  std::string out;
  if (s != nullptr)
    for (char c : *s) {
      if (out.size() == 60) break;
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out.push_back(c);
    }
  return out.empty() ? std::string("failed") : out;
}

// Writes a double without an exponent and without extra digits. 1500 arrives as "1.5e+03": digits
// "15", point 4, so two zeros are added. 12.5 has digits "125" and point 2, so the point goes
// inside.
std::string plain_decimal(double value) {
  if (value == 0) return "0";
  // The shortest digits as d[.ddd]e±x, then the point moved to its place.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  std::string out;
  if (!s.empty() && s.front() == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  const std::size_t e = s.find('e');
  // Infinities and NaN are spelled without an "e" and end here as "0"; a sign already put in `out`
  // is dropped with it.
  if (s.empty() || e == std::string_view::npos) return "0";
  std::string digits(1, s.front());
  // With a single digit, as in "5e+00", `e` is 1 and there is no point to step over; otherwise the
  // further digits start at index 2.
  if (e > 2) digits.append(s.substr(2, e - 2));
  int exponent = 0;
  // `from_chars` takes a leading minus but not a plus, so the plus is skipped by hand.
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
  const long point = exponent + 1L;  // digits before the point
  // 0.00125 is "1.25e-03": point is -2, which gives "0.", two zeros and "125".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

// Zero stands for "no usable value". A number stored as floating point is refused even when whole,
// such as 5.0, and the upper limit keeps the result within a signed 64-bit integer.
std::uint64_t json_positive_int(const json* value) noexcept {
  if (value == nullptr || !value->is_number_integer()) return 0;
  // Unsigned values are read as such first; fetched as int64_t, one above the signed maximum would
  // not keep its value.
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    return u >= 1 && u <= 9223372036854775807ULL ? u : 0;
  }
  const auto s = value->get<std::int64_t>();
  return s >= 1 ? static_cast<std::uint64_t>(s) : 0;
}

bool is_json_number(const json* value) noexcept { return value != nullptr && value->is_number(); }

ClientResult<const json::array_t*> json_array_max500(const json& object, std::string_view name) {
  return bounded_array(object, name, 500);
}

ClientResult<const json::array_t*> json_array_max600(const json& object, std::string_view name) {
  return bounded_array(object, name, 600);
}

// Entries that are not strings, are empty, exceed 80 bytes or hold other characters are skipped
// and don't count towards `n`. Order and duplicates are kept.
std::vector<std::string> json_id_list(const json* value, std::size_t n) {
  std::vector<std::string> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& e : *value) {
    if (out.size() >= n) break;
    const auto* s = string_of(&e);
    if (s == nullptr || s->empty() || s->size() > 80) continue;
    bool ok = true;
    for (char c : *s) ok = ok && ascii::is_id_char(c);
    if (ok) out.push_back(*s);
  }
  return out;
}

// The two names refused on top of the plain check are dot segments, which a URL path would resolve
// away.
bool is_valid_cloud_id(std::string_view id) noexcept { return id != "." && id != ".." && is_plain_cloud_id(id); }

bool is_plain_cloud_id(std::string_view text) noexcept {
  if (text.empty() || text.size() > 100) return false;
  for (char c : text)
    if (!ascii::is_id_char(c)) return false;
  return true;
}

// The first character must be a letter or digit, which also rules out "." and "..".
bool is_valid_cloud_key(std::string_view text) noexcept {
  if (text.empty() || text.size() > 100 || !ascii::is_alnum(text[0])) return false;
  for (char c : text.substr(1))
    if (!(ascii::is_alnum(c) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

// Upper case is refused, so a digest has one accepted spelling and can be compared as plain text.
bool is_sha256_hex(std::string_view text) noexcept {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Checks the layout, not the calendar: a month of 13 passes.
bool is_iso_date_or_empty(std::string_view text) noexcept {
  if (text.empty()) return true;
  if (text.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : !(text[i] >= '0' && text[i] <= '9')) return false;
  }
  return true;
}

bool is_valid_revision(std::uint64_t revision) noexcept { return revision >= 1 && revision <= 2147483647; }

// The limit is in bytes, and tabs and newlines are refused too. Without the unsigned cast, bytes
// from 0x80 up would be negative where `char` is signed and fail as control characters.
bool is_clean_text_8k(std::string_view text) noexcept {
  if (text.empty() || text.size() > 8192) return false;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

bool is_currency_code(std::string_view text) noexcept {
  if (text.size() < 3 || text.size() > 8) return false;
  for (char c : text)
    if (!ascii::is_alpha(c)) return false;
  return true;
}

bool is_collab_object_type(std::string_view type, std::string_view id) noexcept {
  return str_in_list(type, {"work", "task", "other", "product", "draft", "asset", "workflow", "delivery", "campaign",
                            "brand_book"}) &&
         is_valid_cloud_id(id);
}

bool str_in_list(std::string_view text, std::initializer_list<std::string_view> list) noexcept {
  for (auto s : list)
    if (s == text) return true;
  return false;
}

bool is_dotted_id_member(const json& object) {
  const auto* s = string_of(member(object, "id"));
  if (s == nullptr) return false;
  const std::string id = strip_control_chars_take(*s, 60);
  if (id.empty() || id.size() > 60) return false;
  for (char c : id)
    if (!(ascii::is_alnum(c) || c == '.' || c == '_')) return false;
  return true;
}

// Returns the parsed URL written out again, so the spelling may differ from the input. An empty
// result means refused.
std::string parse_https_url(std::string_view text) {
  if (!core::is_valid_utf8(text)) return {};
  auto url = parse_url(core::trim_white_space(text));
  if (!url || url->scheme != "https" || url->host.empty() || !url->username.empty() || !url->password.empty())
    return {};
  return url->href();
}

// Plain http is accepted for a loopback host only. The path must be longer than "/"; a query may
// be present, a fragment may not.
std::optional<Url> parse_storage_url(std::string_view text) {
  if (text.size() > 4096) return std::nullopt;
  auto url = parse_url(text);
  if (!url) return std::nullopt;
  const bool scheme_ok = url->scheme == "https" || (url->scheme == "http" && is_loopback_host(*url));
  if (!scheme_ok || url->host.empty() || !url->username.empty() || !url->password.empty() || url->fragment ||
      url->path.size() <= 1)
    return std::nullopt;
  return url;
}

// Here http depends on the caller's `place` being "local", not on the host, and a query is refused
// as well as a fragment.
bool is_endpoint_url(std::string_view text, std::string_view place) {
  if (text.size() > 2048) return false;
  auto url = parse_url(text);
  if (!url || url->host.empty() || !url->username.empty() || !url->password.empty() || url->query || url->fragment)
    return false;
  return url->scheme == "https" || (url->scheme == "http" && place == "local");
}

// The raw bytes are checked before parsing: blanks, control characters and non-ASCII bytes fail
// whether `char` is signed or not. The path must match exactly, while a query is allowed.
bool is_identity_authorize_url(std::string_view text) {
  if (text.size() > 2000) return false;
  for (char c : text)
    if (c < '!' || c > '~') return false;
  auto url = parse_url(text);
  return url && url->scheme == "https" && !url->host.empty() && url->username.empty() && url->password.empty() &&
         !url->fragment && url->path == "/identity/o/authorize";
}

}  // namespace pelmora
