#pragma once
// The identity-service sign-in in progress, between its begin and its poll or cancel.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace studio {

struct TolvekSignIn {
  std::string server;
  std::string flow;
  std::string verifier;  // secret: wiped when the sign-in is cancelled
  std::chrono::system_clock::time_point expires_at;
};

class PendingSignIn {
 public:
  // Keeps `sign_in`, replacing any earlier one.
  void put(TolvekSignIn sign_in) {
    std::lock_guard lock(mutex_);
    current_ = std::move(sign_in);
  }
  // Takes the sign-in out, leaving none.
  std::optional<TolvekSignIn> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(current_, std::nullopt);
  }
  bool in_progress() const {
    std::lock_guard lock(mutex_);
    return current_.has_value();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<TolvekSignIn> current_;
};

}  // namespace studio
