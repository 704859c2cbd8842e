#pragma once
// What the record tests share: a tree from JSON text, a record read leniently from an answer and
// written back as text ("refused" when the answer is refused), an array of n copies of one entry,
// and a text written n times over.

#include <string>
#include <string_view>

#include "json/answer.hpp"
#include "json/engine.hpp"

namespace answer_fixture {

inline nlohmann::json tree(std::string_view text) { return *pjson::parse_value(text); }

template <class T>
std::string as_text(std::string_view answer) {
  auto r = pjson::from_answer<T>(tree(answer));
  return r ? pjson::to_text(*r) : "refused";
}

inline nlohmann::json objects(int n, const nlohmann::json& each = nlohmann::json::object()) {
  nlohmann::json a = nlohmann::json::array();
  for (int i = 0; i < n; ++i) a.push_back(each);
  return a;
}

inline std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

}  // namespace answer_fixture
