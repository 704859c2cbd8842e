#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "cursor.hpp"

namespace psd::detail {

std::string utf16be_to_utf8(std::string_view units) {
  // Written into room for the longest it can be (three bytes a unit), then cut to what it took: a
  // text's engine data holds hundreds of these strings, and its runs of keys thousands.
  const std::size_t n = units.size() / 2;
  std::string out(3 * n, '\0');
  char* to = out.data();
  const auto at = [&](std::size_t i) {
    return static_cast<std::uint32_t>((static_cast<unsigned char>(units[2 * i]) << 8) | static_cast<unsigned char>(units[2 * i + 1]));
  };
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t u = at(i);
    if (u < 0x80) {
      *to++ = static_cast<char>(u);
      continue;
    }
    if (u < 0x800) {
      *to++ = static_cast<char>(0xC0 | (u >> 6));
      *to++ = static_cast<char>(0x80 | (u & 0x3F));
      continue;
    }
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
      const std::uint32_t lo = at(i + 1);
      if (lo >= 0xDC00 && lo < 0xE000) {
        // Four bytes for the two units.
        const std::uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        *to++ = static_cast<char>(0xF0 | (c >> 18));
        *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
    *to++ = static_cast<char>(0xE0 | (u >> 12));
    *to++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (u & 0x3F));
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

std::string utf8_to_utf16be(std::string_view text) {
  // Text from callers may be ill-formed: it is made whole first.
  const std::string s = core::is_valid_utf8(text) ? std::string(text) : core::utf8_lossy(text);
  std::string out;
  out.reserve(s.size() * 2);
  const auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  };
  for (std::size_t pos = 0; pos < s.size();) {
    std::uint32_t cp = core::next_scalar(s, pos);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) core::append_utf8(out, static_cast<unsigned char>(ch));
  return out;
}

}  // namespace psd::detail
