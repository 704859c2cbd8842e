/*
 * Builds prompt texts in single passes over the bytes: placeholders are replaced from left to
 * right, and script is judged from UTF-8 lead bytes without decoding.
 */
#include "context/common/prompt_text.hpp"

namespace studio {

std::string fill_placeholders(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto it = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A value is copied as it is and not scanned again, so a "{}" inside it stays; "{}-{}" with
    // the one value "a" gives "a-{}".
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && it != values.end()) {
      out += *it++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

bool has_arabic_script(std::string_view text) noexcept {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // U+0600..U+06FF are the two-byte sequences D8 80 .. DB BF.
    if (b >= 0xD8 && b <= 0xDB) return true;
  }
  return false;
}

nlohmann::json chat_message(std::string_view role, std::string_view content) {
  return nlohmann::json{{"role", role}, {"content", content}};
}

}  // namespace studio
