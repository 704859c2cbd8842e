#pragma once
// What the record tests share: a tree from JSON text, a record read leniently from an answer and
// written back as text ("refused" when the answer is refused), and an array of n copies of one entry.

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

}  // namespace answer_fixture
