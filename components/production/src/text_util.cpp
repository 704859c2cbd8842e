/*
 * Normalises free text to well-formed, trimmed strings and ends the process on unreadable built-in
 * data.
 */
#include "text_util.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/text.hpp"

namespace production::detail {

std::string trimmed(std::string_view text) {
  if (core::is_valid_utf8(text)) return std::string(core::trim_white_space(text));
  const std::string lossy = core::utf8_lossy(text);
  return std::string(core::trim_white_space(lossy));
}

std::string collapse_white_space(std::string_view text) {
  const std::string valid = core::utf8_lossy(text);
  std::string out;
  for (std::string_view word : core::split_white_space(valid)) {
    // The space goes in before every word but the first, so none leads or trails.
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

bool blank(std::string_view text) { return trimmed(text).empty(); }

void fail_build_defect(std::string_view what, std::string_view message) {
  // The explicit lengths matter because a string_view need not end in a NUL byte.
  std::fprintf(stderr, "production: the compiled-in %.*s does not read: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(message.size()), message.data());
  std::abort();
}

}  // namespace production::detail
