#pragma once
// ASCII byte tests shared by the parsers and rules of the client beside core/ascii.hpp: URL
// schemes and hosts, percent-escapes, cloud ids.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/ascii.hpp"

namespace pelmora::ascii {

constexpr bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alnum(char c) noexcept { return is_alpha(c) || core::is_ascii_digit(c); }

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
