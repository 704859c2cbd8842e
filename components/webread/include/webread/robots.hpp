#pragma once
// The rules of a site's robots.txt for the studio's agent token "pelmorastudio", else "*".
#include <string>
#include <string_view>
#include <vector>

namespace webread {

struct RobotsRule {
  bool allow = false;
  std::string path;
  bool operator==(const RobotsRule&) const = default;
};
using RobotsRules = std::vector<RobotsRule>;

inline constexpr std::string_view kRobotsAgent = "pelmorastudio";

RobotsRules parse_robots(std::string_view text);
RobotsRules deny_all_rules();
// `path` is a page's path, "?" and its query when it has one. No matching rule allows.
bool is_allowed(const RobotsRules& rules, std::string_view path);

}  // namespace webread
