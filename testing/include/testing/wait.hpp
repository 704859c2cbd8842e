#pragma once
// Waiting in tests for what background work makes true: a bounded wait for a condition, never a
// pause of a fixed length. The bound is long, so that a loaded machine only makes a test slower,
// and below ctest's limit of a test (300 s), so that a wait that gives up fails the test with its
// own message instead of ending in a kill.
//
// Header-only.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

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

// For a fixture whose background work still uses its members when it goes: waits as `wait_until`
// does and, when the work has not ended within `bound`, ends the test program with a message naming
// `what`, so that a stuck job fails the run rather than hanging it or running on over freed members.
template <class Done>
void wait_before_teardown(Done&& done, const char* what, std::chrono::milliseconds bound = kLongWait) {
  if (wait_until(std::forward<Done>(done), bound)) return;
  std::fprintf(stderr, "%s did not end within %lld ms; the test program stops here\n", what,
               static_cast<long long>(bound.count()));
  std::fflush(stderr);
  std::abort();
}

}  // namespace testing_support
