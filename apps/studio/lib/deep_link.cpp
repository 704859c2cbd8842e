/*
 * Turns link texts into front-end routes through a fixed table, so a route is always a table
 * entry, plus a checked id where the entry takes one. Handling a batch of links uses the first
 * that maps: the window comes forward, the route is stored, then the event goes out. A batch
 * without a match leaves the window and the pending route untouched.
 */
#include "lib/deep_link.hpp"

#include <array>
#include <utility>

#include "lib/ids.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

constexpr std::string_view kScheme = "pelmora://";

}  // namespace

std::optional<std::string> deep_link_route(std::string_view url) {
  // The comparison is case-sensitive; a text shorter than the scheme just compares unequal.
  if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  std::string_view path = url.substr(kScheme.size());
  // Cut before the slashes are trimmed, so "tasks/?x=1" still ends up as "tasks".
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;

  std::string_view first = path, second;
  bool has_second = false;
  if (const auto slash = path.find('/'); slash != std::string_view::npos) {
    first = path.substr(0, slash);
    second = path.substr(slash + 1);
    if (second.find('/') != std::string_view::npos) return std::nullopt;  // a third segment
    has_second = true;
  }

  struct Route {
    std::string_view segment, bare, with_id;  // empty: not allowed in that form
  };
  static constexpr std::array<Route, 10> kRoutes{{
      {"task", "", "/tasks?tab=all&open="},
      {"tasks", "/tasks", ""},
      {"usage", "/usage", ""},
      {"queue", "/queue", ""},
      {"orders", "/wallet", "/wallet?order="},
      {"features", "/features", ""},
      {"approvals", "/tasks?tab=approvals", ""},
      {"workflows", "/tasks?tab=flows", ""},
      {"notifications", "/tasks?tab=notices", ""},
      {"", "", ""},
  }};
  // The empty last row is skipped here and never matches.
  for (const auto& r : kRoutes) {
    if (r.segment.empty() || r.segment != first) continue;
    if (!has_second) {
      if (r.bare.empty()) return std::nullopt;
      return std::string(r.bare);
    }
    // The id is appended unescaped, so it must pass the check first: "orders/ab12" becomes
    // "/wallet?order=ab12".
    if (r.with_id.empty() || !is_plain_id(second)) return std::nullopt;
    std::string route(r.with_id);
    route += second;
    return route;
  }
  return std::nullopt;
}

std::optional<std::string> first_deep_link_route(std::span<const std::string> urls) {
  for (const auto& u : urls) {
    if (auto r = deep_link_route(u)) return r;
  }
  return std::nullopt;
}

void handle_deep_link(std::span<const std::string> links, PendingDeepLink& pending, const DeepLinkPorts& ports) {
  auto route = first_deep_link_route(links);
  if (!route) return;
  if (ports.present_main_window) ports.present_main_window();
  // Stored before the event is emitted, so a page that reacts by taking the route finds it.
  pending.store(*route);
  // A route holds only ASCII letters, digits and "/?=&-.:_", so it is a JSON string as it stands.
  if (ports.emit) ports.emit(events::deep_link.name, "\"" + *route + "\"");
}

}  // namespace studio
