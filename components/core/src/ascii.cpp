/*
 * Lowercases text one char at a time, in place or on a copy.
 */
#include "core/ascii.hpp"

namespace core {

void ascii_lower_in_place(std::string& s) noexcept {
  for (char& c : s) c = ascii_lower(c);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  ascii_lower_in_place(out);
  return out;
}

}  // namespace core
