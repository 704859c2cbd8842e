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
