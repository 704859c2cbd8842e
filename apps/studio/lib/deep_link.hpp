#pragma once
// Deep links ("pelmora://…"): the route of the front end a link opens, and the handling of links
// that the program was started with or that arrive while it runs.

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace studio {

// The front-end route of one link text, or none.
std::optional<std::string> deep_link_route(std::string_view url);
// The route of the first link (in order) that has one.
std::optional<std::string> first_deep_link_route(std::span<const std::string> urls);

// The route of the last deep link received, until the page takes it (`take_deep_link`).
class PendingDeepLink {
 public:
  // Keeps `route`, replacing one not taken yet.
  void store(std::string route) {
    std::lock_guard lock(mutex_);
    route_ = std::move(route);
  }
  // Takes the route out, leaving none.
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(route_, std::nullopt);
  }
  std::optional<std::string> peek() const {
    std::lock_guard lock(mutex_);
    return route_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> route_;
};

// What handling a link needs of the shell.
struct DeepLinkPorts {
  std::function<void()> present_main_window;  // show, restore, focus; failures ignored
  std::function<void(std::string_view event, std::string payload_json)> emit;
};

// Takes the first link that maps to a route; when one does, brings the window forward, stores the
// route and sends the page "deep-link" with it. Links are their texts, unchanged.
void handle_deep_link(std::span<const std::string> links, PendingDeepLink& pending, const DeepLinkPorts& ports);

}  // namespace studio
