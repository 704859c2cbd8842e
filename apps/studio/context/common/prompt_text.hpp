#pragma once
// Small pieces of the texts the studio sends to language models: placeholders filled in order,
// lists joined, the Arabic-script test of a prompt meant to be English, and a chat message.

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace studio {

// The pattern with each "{}" replaced by the next value; "{}" left over stay as they are.
std::string fill_placeholders(std::string_view pattern, std::initializer_list<std::string_view> values);

template <class Range>
std::string join_texts(const Range& items, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += sep;
    out += item;
    first = false;
  }
  return out;
}

// Whether the text holds a character of U+0600..U+06FF.
bool has_arabic_script(std::string_view text) noexcept;

// {"role": role, "content": content}.
nlohmann::json chat_message(std::string_view role, std::string_view content);

}  // namespace studio
