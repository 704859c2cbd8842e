#include "context/common/clean_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "core/text.hpp"

namespace studio {
namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string lower_full(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string trimmed_lower(std::string_view text) {
  const std::string valid = core::utf8_lossy(text);
  return lower_full(core::trim_white_space(valid));
}

std::string clean_text(std::string_view text, std::size_t limit) {
  const std::string valid = core::utf8_lossy(text);
  const std::string_view trimmed = core::trim_white_space(valid);
  std::string out;
  out.reserve(trimmed.size());
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < trimmed.size() && kept < limit;) {
    const char32_t c = core::next_scalar(trimmed, pos);
    if (is_control(c)) continue;
    core::append_utf8(out, c);
    ++kept;
  }
  return out;
}

}  // namespace studio
