#pragma once
// ASCII byte tests shared by the parsers and rules of the client: header names, URL schemes and
// hosts, percent-escapes, cloud ids.
#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora::ascii {

constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal without regard to the case of ASCII letters.
constexpr bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

constexpr bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(char c) noexcept { return is_alpha(c) || is_digit(c); }

// The characters of a cloud id: ASCII letters and digits, "-", ".", ":" and "_".
constexpr bool is_id_char(char c) noexcept { return is_alnum(c) || c == '-' || c == '.' || c == ':' || c == '_'; }

// Appends the byte as a percent-escape: "%" and two upper-case hexadecimal digits.
inline void append_escape(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 15]);
}

}  // namespace pelmora::ascii
