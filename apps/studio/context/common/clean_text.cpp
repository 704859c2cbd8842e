#include "context/common/clean_text.hpp"

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace studio {

std::string trimmed_lower(std::string_view text) {
  const std::string valid = core::utf8_lossy(text);
  return core::lower_full(core::trim_white_space(valid));
}

std::string clean_text(std::string_view text, std::size_t limit) {
  const std::string valid = core::utf8_lossy(text);
  const std::string_view trimmed = core::trim_white_space(valid);
  std::string out;
  out.reserve(trimmed.size());
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < trimmed.size() && kept < limit;) {
    const char32_t c = core::next_scalar(trimmed, pos);
    if (core::is_control(c)) continue;
    core::append_utf8(out, c);
    ++kept;
  }
  return out;
}

}  // namespace studio
