#pragma once
// The id rule shared by deep-link routes and brand scope keys.

#include <string_view>

namespace studio {

// 1 to 100 bytes of ASCII letters, digits, "-", ".", ":" and "_".
constexpr bool is_plain_id(std::string_view id) noexcept {
  if (id.empty() || id.size() > 100) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace studio

#include <optional>
#include <string>

namespace studio {

// A UUID in any of its usual text forms (36 characters with hyphens, 32 hexadecimal digits, either
// braced or with the "urn:uuid:" prefix, letters of either case) as its 36-character lower-case
// hyphenated form; none for anything else.
inline std::optional<std::string> canonical_uuid(std::string_view text) {
  if (text.size() > 9 && (text.substr(0, 9) == "urn:uuid:" || text.substr(0, 9) == "URN:UUID:")) text.remove_prefix(9);
  else if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return std::nullopt;
  std::string hex;
  hex.reserve(32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (c != '-') return std::nullopt;
      continue;
    }
    if (c >= '0' && c <= '9') hex.push_back(c);
    else if (c >= 'a' && c <= 'f') hex.push_back(c);
    else if (c >= 'A' && c <= 'F') hex.push_back(static_cast<char>(c - 'A' + 'a'));
    else return std::nullopt;
  }
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace studio
