#pragma once
// The identity-service sign-in in progress, between its begin and its poll or cancel.
//
// A generation number, bumped by every begin and every cancel, tells a poll whether anything
// happened while its request was out: only a poll whose generation is still current may put its
// sign-in back, so an older poll never undoes a newer sign-in or a cancel.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "secrets/secret_store.hpp"

namespace studio {

struct TolvekSignIn {
  std::string origin;
  std::string flow;
  std::string verifier;  // secret: wiped whenever the sign-in is discarded
  std::chrono::steady_clock::time_point deadline;

  void wipe() noexcept { secret_store::wipe_secret(verifier); }
};

class PendingSignIn {
 public:
  struct Taken {
    TolvekSignIn sign_in;
    std::uint64_t generation = 0;
  };

  ~PendingSignIn() { clear(); }

  // Keeps `sign_in`, discarding (and wiping) any earlier one; a new generation begins.
  void put(TolvekSignIn sign_in) {
    std::lock_guard lock(mutex_);
    if (current_) current_->wipe();
    current_ = std::move(sign_in);
    ++generation_;
  }
  // Takes the sign-in out, leaving none, with the generation it belongs to.
  std::optional<Taken> take() {
    std::lock_guard lock(mutex_);
    if (!current_) return std::nullopt;
    Taken taken{std::move(*current_), generation_};
    current_.reset();
    return taken;
  }
  // Puts a taken sign-in back when no begin or cancel came in between; otherwise wipes it and
  // answers false.
  bool put_back(Taken taken) {
    std::lock_guard lock(mutex_);
    if (taken.generation != generation_ || current_) {
      taken.sign_in.wipe();
      return false;
    }
    current_ = std::move(taken.sign_in);
    return true;
  }
  // Discards the pending sign-in, if any, and begins a new generation.
  void clear() {
    std::lock_guard lock(mutex_);
    if (current_) current_->wipe();
    current_.reset();
    ++generation_;
  }
  bool in_progress() const {
    std::lock_guard lock(mutex_);
    return current_.has_value();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<TolvekSignIn> current_;
  std::uint64_t generation_ = 0;
};

}  // namespace studio
