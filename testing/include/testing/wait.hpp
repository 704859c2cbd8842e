#pragma once
// Waiting in tests for what background work makes true: a bounded wait for a condition, never a
// pause of a fixed length. The bound is long, so that a loaded machine only makes a test slower,
// and below ctest's limit of a test (300 s), so that a wait that gives up fails the test with its
// own message instead of ending in a kill.
//
// Header-only.
#include <chrono>
#include <thread>

namespace testing_support {

inline constexpr std::chrono::seconds kLongWait{240};

// Looks at `done` every `poll` until it holds or `bound` has passed; whether it held (looked at
// once more at the end).
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds bound = kLongWait,
                std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return static_cast<bool>(done());
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace testing_support
