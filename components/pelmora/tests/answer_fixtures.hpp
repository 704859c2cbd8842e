#pragma once
// Small helpers of the record tests: an answer tree from text, a record read leniently and written
// back ("refused" when it does not read), and an array of n copies of one entry.

#include <string>
#include <string_view>

#include "json/answer.hpp"
#include "json/engine.hpp"

namespace answer_fixtures {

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

}  // namespace answer_fixtures
