#pragma once
// The front-end route of the most recent deep link, waiting for the page to take it. A newer link
// replaces one not yet taken; nothing keeps it across runs.

#include <mutex>
#include <optional>
#include <string>

namespace studio {

class PendingDeepLink {
 public:
  void set(std::string route) {
    std::lock_guard lock(mutex_);
    route_ = std::move(route);
  }
  // Takes the route out, leaving none.
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(route_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> route_;
};

}  // namespace studio
