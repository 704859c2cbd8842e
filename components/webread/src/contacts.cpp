/*
 * Finds phones and e-mail addresses in running text with two RE2 patterns and brings each match
 * into one form. The phone pattern is deliberately loose: find_phones drops candidates whose
 * neighbours show them to be part of a longer number, and normalize_phone then judges the digits,
 * folded to ASCII first. E-mail matches are trimmed, lower-cased and dropped when they end like a
 * file name. The only shared state is the compiled patterns, built on first use.
 */
#include "webread/contacts.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/text.hpp"

namespace webread {
namespace {

// RE2 reads \d and \s as ASCII; these keep their Unicode meaning (any decimal digit, the
// White_Space property).
#define WEBREAD_DIGIT "\\p{Nd}"
// A bare list of characters and ranges without brackets, so it works only inside a character
// class.
#define WEBREAD_SPACE "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"

// The pattern is never freed, so the reference stays good until the process ends; callers keep it
// in a static and compile once. A pattern RE2 rejects ends the program at first use instead of
// quietly matching nothing.
const RE2& compiled(const char* name, const char* pattern) {
  auto* re = new RE2(pattern);
  if (!re->ok()) {
    std::fprintf(stderr, "%s: %s\n", name, re->error().c_str());
    std::abort();
  }
  return *re;
}

const RE2& email_pattern() {
  static const RE2& re = compiled(
      "email", "[A-Za-z0-9._%+\\-]{1,64}@[A-Za-z0-9\\-]{1,63}(?:\\.[A-Za-z0-9\\-]{1,63})*\\.[A-Za-z]{2,24}");
  return re;
}

const RE2& phone_pattern() {
  // Besides the prefix, a candidate has 1 + 6 to 22 + 1 characters, so 8 to 24, and starts and
  // ends on a digit. The lower bound agrees with the 8 digits normalize_phone asks for.
  static const RE2& re = compiled("phone candidate", "(?:\\+|00)?[" WEBREAD_DIGIT "][" WEBREAD_DIGIT WEBREAD_SPACE
                                                     "().\\-]{6,22}[" WEBREAD_DIGIT "]");
  return re;
}

int digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 0x06F0 && c <= 0x06F9) return static_cast<int>(c - 0x06F0);
  if (c >= 0x0660 && c <= 0x0669) return static_cast<int>(c - 0x0660);
  return -1;
}

// A candidate touching one of these is taken for a piece of a larger figure: in "12,345678901" the
// match "345678901" follows a comma and is dropped.
bool is_separator(char32_t c) { return c == 0x066B || c == 0x066C || c == ',' || c == '/'; }

// The scalar that ends just before `at` in valid UTF-8.
char32_t scalar_before(std::string_view s, std::size_t at) {
  // `at` must be above 0. The loop steps back over UTF-8 continuation bytes (10xxxxxx) to the byte
  // that starts the character.
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return core::next_scalar(s, start);
}

}  // namespace

std::string to_ascii_digits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // An empty `valid` means the input was already good UTF-8; otherwise it holds the repaired copy
  // that `s` points into, so it must outlive `s`.
  const std::string valid = core::is_valid_utf8(text) ? std::string() : core::utf8_lossy(text);
  const std::string_view s = valid.empty() ? text : std::string_view(valid);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t c = core::next_scalar(s, i);
    const int d = digit_value(c);
    if (d >= 0 && c > 0x7F) {
      out.push_back(static_cast<char>('0' + d));
    } else {
      out.append(s, at, i - at);
    }
  }
  return out;
}

std::string ascii_digits_only(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

std::optional<std::string> normalize_phone(std::string_view text) {
  const std::string t = to_ascii_digits(text);
  // The "+" or "00" has to be noted here, because the next step keeps digits only and the "+"
  // would be lost.
  const std::string_view lead = core::trim_start_white_space(core::is_valid_utf8(t) ? std::string_view(t) : std::string_view());
  const bool international = lead.rfind('+', 0) == 0 || lead.rfind("00", 0) == 0;
  std::string d = ascii_digits_only(t);
  if (d.size() < 8 || d.size() > 15) return std::nullopt;
  // "0098 912 345 6789" has 14 digits, becomes 989123456789 here and 09123456789 in the next step.
  if (d.rfind("00", 0) == 0) d.erase(0, 2);
  if (d.rfind("98", 0) == 0 && d.size() == 12) {
    if (d[2] == '0') return std::nullopt;
    d = "0" + d.substr(2);
  }
  // A mobile number written without its zero: 9123456789 gives 09123456789. With an international
  // mark the 9 belongs to a country code, so it is left to the last case.
  if (d.size() == 10 && d[0] == '9' && !international) return "0" + d;
  if (d.size() == 11 && d[0] == '0' && d[1] >= '1' && d[1] <= '9') return d;
  // "+49 30 1234567" gives +49301234567. A number still starting with 98 here had the wrong length
  // for an Iranian one and is refused, not passed off as foreign.
  if (international && d.size() >= 9 && d.size() <= 15 && d.rfind("98", 0) != 0 && d[0] != '0') return "+" + d;
  return std::nullopt;
}

std::vector<std::string> find_phones(std::string_view text) {
  std::vector<std::string> out;
  if (!core::is_valid_utf8(text)) return out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  const RE2& re = phone_pattern();
  std::size_t pos = 0;
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    // The match points into `text` itself, so subtracting the pointers gives its byte offset.
    const std::size_t start = static_cast<std::size_t>(match.data() - text.data());
    const std::size_t end = start + match.size();
    bool skip = false;
    // The pattern's length cap can cut a long run of digits. Of 40 digits the first 24 match and
    // are dropped for the digit after them, then the other 16 for the digit before.
    if (start > 0) {
      const char32_t before = scalar_before(text, start);
      skip = digit_value(before) >= 0 || is_separator(before);
    }
    if (!skip && end < text.size()) {
      std::size_t i = end;
      const char32_t after = core::next_scalar(text, i);
      skip = digit_value(after) >= 0 || is_separator(after);
    }
    if (!skip) {
      if (auto phone = normalize_phone(text.substr(start, end - start));
          phone && std::find(out.begin(), out.end(), *phone) == out.end())
        out.push_back(std::move(*phone));
    }
    pos = end > start ? end : end + 1;
  }
  return out;
}

std::vector<std::string> find_emails(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kFileEndings = {"js", "css", "png", "jpg", "jpeg", "gif", "svg", "webp"};
  std::vector<std::string> out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  const RE2& re = email_pattern();
  std::size_t pos = 0;
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const std::size_t start = static_cast<std::size_t>(match.data() - text.data());
    const std::size_t end = start + match.size();
    // Moved on before the filters below, since their `continue` would otherwise find the same
    // match again without end.
    pos = end > start ? end : end + 1;
    std::string_view m = text.substr(start, end - start);
    while (!m.empty() && m.front() == '.') m.remove_prefix(1);
    while (!m.empty() && m.back() == '.') m.remove_suffix(1);
    std::string address(m);
    for (auto& c : address)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto dot = address.rfind('.');
    const std::string_view last = dot == std::string::npos ? std::string_view(address) : std::string_view(address).substr(dot + 1);
    if (std::find(kFileEndings.begin(), kFileEndings.end(), last) != kFileEndings.end()) continue;
    if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(std::move(address));
  }
  return out;
}

}  // namespace webread
