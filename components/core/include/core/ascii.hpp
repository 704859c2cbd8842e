#pragma once
// ASCII-only text rules for protocol and file texts (schemes, header names, extensions, hexadecimal
// digests, keys): every byte outside ASCII, the bytes of UTF-8 letters among them, is left as it is.

#include <string>
#include <string_view>

namespace core {

constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `s` with the letters A..Z lower-cased.
std::string ascii_lower(std::string_view s);
void ascii_lower_in_place(std::string& s) noexcept;

// Equal without regard to the case of ASCII letters.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The value of a decimal digit "0".."9", or -1.
constexpr int digit_value(char c) noexcept { return is_ascii_digit(c) ? c - '0' : -1; }

// The value of a hexadecimal digit of either case ("0".."9", "a".."f", "A".."F"), or -1.
constexpr int hex_value(char c) noexcept {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The white space of the C locale: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool is_ascii_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `s` without leading and trailing ASCII white space. Texts shown to people are trimmed by the
// Unicode rule instead (core/text.hpp).
constexpr std::string_view trim_ascii_space(std::string_view s) noexcept {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace core
