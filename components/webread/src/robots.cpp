/*
 * Turns robots.txt text into a rule list and tests paths against it. parse_robots collects groups
 * of agents with their rules and hands back the rules of a single chosen group. is_allowed then
 * runs each rule through match and lets the longest matching pattern decide. An empty rule list
 * allows every path.
 */
#include "webread/robots.hpp"

#include <algorithm>
#include <optional>
#include "core/ascii.hpp"

namespace webread {
namespace {

struct Group {
  std::vector<std::string> agents;
  RobotsRules rules;
};


// The length of the rule's pattern when it matches, else none.
std::optional<std::size_t> match(const RobotsRule& rule, std::string_view text) {
  std::string_view pattern = rule.path;
  bool anchored = false;
  while (!pattern.empty() && pattern.back() == '$') {
    pattern.remove_suffix(1);
    anchored = true;
  }
  std::size_t pos = 0;
  bool first = true;
  // Remembers the text after the last '*'. When that is empty, as in "/a*$", the star takes the
  // rest of the path and the end check below is not applied.
  std::string_view last_piece;
  std::string_view rest = pattern;
  for (;;) {
    const auto star = rest.find('*');
    const std::string_view piece = rest.substr(0, star);
    if (!piece.empty()) {
      const auto at = text.find(piece, pos);
      // The first piece must sit at the start of the path; later pieces may be found anywhere
      // after the previous one.
      if (at == std::string_view::npos || (first && at != 0)) return std::nullopt;
      pos = at + piece.size();
    }
    first = false;
    last_piece = piece;
    if (star == std::string_view::npos) break;
    rest.remove_prefix(star + 1);
  }
  if (anchored && !last_piece.empty() && pos != text.size()) return std::nullopt;
  return pattern.size();
}

}  // namespace

RobotsRules parse_robots(std::string_view text) {
  std::vector<Group> groups;
  Group current;
  bool rule_seen = false;
  for (;;) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = core::trim_ascii_space(line.substr(0, line.find('#')));
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      const std::string key = core::ascii_lower(core::trim_ascii_space(line.substr(0, colon)));
      const std::string_view value = core::trim_ascii_space(line.substr(colon + 1));
      if (key == "user-agent") {
        // Agent lines in a row share one group; an agent line after a rule starts the next.
        if (rule_seen) {
          groups.push_back(std::move(current));
          current = Group{};
        }
        current.agents.push_back(core::ascii_lower(value));
        rule_seen = false;
      } else if (key == "allow" || key == "disallow") {
        rule_seen = true;
        // An empty value adds no rule but still ends the group's run of agent lines.
        if (!value.empty()) current.rules.push_back(RobotsRule{key == "allow", std::string(value)});
      }
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  groups.push_back(std::move(current));
  for (const char* want : {"pelmorastudio", "*"}) {
    for (const auto& g : groups)
      if (std::find(g.agents.begin(), g.agents.end(), want) != g.agents.end()) return g.rules;
  }
  return {};
}

RobotsRules deny_all_rules() { return {RobotsRule{false, "/"}}; }

bool is_allowed(const RobotsRules& rules, std::string_view path) {
  std::optional<std::size_t> best;
  bool allow = true;
  for (const auto& r : rules) {
    const auto len = match(r, path);
    if (!len) continue;
    // On equal lengths allow wins. With disallow "/a" and allow "/a/b", the path "/a/b/c" matches
    // lengths 2 and 4, so it is allowed.
    if (!best || *len > *best || (*len == *best && r.allow && !allow)) {
      best = len;
      allow = r.allow;
    }
  }
  return allow;
}

}  // namespace webread
