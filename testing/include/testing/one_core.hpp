#pragma once
// Keeps the calling thread on one core (the first of those it may run on) until it goes, then gives
// it back the cores it had: so that what it measures runs, with every thread count the engine picks
// from its cores, on one. With `busy`, a thread of its own spins on that core the while, so that the
// measure is taken on a busy core on every machine, idle or not.
//
// Header-only.
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace testing_support {

class OnOneCore {
 public:
  explicit OnOneCore(bool busy = false) {
    sched_getaffinity(0, sizeof was_, &was_);
    CPU_ZERO(&one_);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &was_)) {
        CPU_SET(c, &one_);
        break;
      }
    sched_setaffinity(0, sizeof one_, &one_);
    if (busy)
      hog_ = std::thread([this] {
        sched_setaffinity(0, sizeof one_, &one_);
        for (volatile std::uint64_t x = 1; !stop_.load(std::memory_order_relaxed);) x = x * 6364136223846793005ULL + 1;
      });
  }
  ~OnOneCore() {
    stop_ = true;
    if (hog_.joinable()) hog_.join();
    sched_setaffinity(0, sizeof was_, &was_);
  }
  OnOneCore(const OnOneCore&) = delete;
  OnOneCore& operator=(const OnOneCore&) = delete;

 private:
  cpu_set_t was_{}, one_{};
  std::atomic<bool> stop_{false};
  std::thread hog_;
};

}  // namespace testing_support
