/*
 * Loads the ad scenario library from text in the program and looks things up in it and in its
 * brief texts. The library is parsed on first use and shared afterwards, so pointers from
 * find_ad_scenario stay valid for the whole process. An unknown id gives null.
 */
#include "production/scenarios.hpp"

#include <mutex>

#include "manifests.hpp"
#include "text_util.hpp"

namespace production {

core::Result<Library, pjson::JsonError> read_ad_scenarios(std::string_view text) {
  return pjson::from_text<Library>(text);
}

const Library& ad_scenario_library() {
  static std::once_flag once;
  static const Library* library = nullptr;
  // call_once lets several threads ask for the library at once while one of them parses it.
  std::call_once(once, [] {
    auto read = read_ad_scenarios(detail::ad_scenarios_text());
    if (!read) detail::fail_build_defect("ad-scenarios file", read.error().text());
    library = new Library(std::move(*read));  // lives for the whole process
  });
  return *library;
}

const Scenario* find_ad_scenario(std::string_view id) {
  for (const Scenario& s : ad_scenario_library().scenarios) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// "{name} for {price}" gives "name" and "price". Repeats are kept, and an unclosed "{" ends the
// search.
std::vector<std::string> brief_placeholders(std::string_view brief) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = brief.find('{', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = brief.find('}', open + 1);
    if (close == std::string_view::npos) break;
    names.emplace_back(brief.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  return names;
}

bool brief_mentions_price(std::string_view brief) { return brief.find("{price}") != std::string_view::npos; }

}  // namespace production
