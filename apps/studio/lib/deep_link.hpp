#pragma once
// The route of the last deep link received, until the page takes it (`take_deep_link`).

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace studio {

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

}  // namespace studio
