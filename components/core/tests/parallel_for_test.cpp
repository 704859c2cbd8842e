#include "core/parallel_for.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// The cores of the calling thread's affinity mask.
std::vector<int> cores_of_this_thread() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cores.push_back(c);
  return cores;
}

// Runs `f` on a thread of its own restricted to the first `count` cores it may run on (the mask
// is the thread's own, so the rest of the test program is not touched); false where the machine
// has fewer cores or refuses.
template <class F>
bool on_cores(std::size_t count, F f) {
  const auto cores = cores_of_this_thread();
  if (cores.size() < count) return false;
  bool pinned = false;
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(cores[i], &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) return;
    pinned = true;
    f();
  }).join();
  return pinned;
}

TEST(Parallel, CountsTheCoresOfTheAffinityMaskNotOfTheMachine) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    unsigned seen = 0, fallback = 0, asked = 0;
    if (!on_cores(n, [&] {
          seen = core::usable_cores();
          fallback = core::default_threads();
          asked = core::threads_to_use(8);
        }))
      continue;
    EXPECT_EQ(seen, n);
    EXPECT_EQ(fallback, n);
    EXPECT_EQ(asked, n);
  }
}

TEST(Parallel, OnOneCoreTheJobsRunInOrderOnTheCallingThread) {
  // Asked for eight threads, or for the default: none is started on one core.
  for (const unsigned threads : {0U, 8U}) {
    std::vector<std::size_t> order;
    std::set<std::thread::id> ran_on;
    int workers = 0;
    std::thread::id caller;
    const bool pinned = on_cores(1, [&] {
      caller = std::this_thread::get_id();
      core::in_parallel_with(20, threads, [&] {
        ++workers;
        return [&](std::size_t i) {
          order.push_back(i);
          ran_on.insert(std::this_thread::get_id());
        };
      });
    });
    if (!pinned) GTEST_SKIP() << "this thread cannot be pinned to one core";
    EXPECT_EQ(workers, 1);
    ASSERT_EQ(ran_on.size(), 1U);
    EXPECT_EQ(*ran_on.begin(), caller);
    ASSERT_EQ(order.size(), 20U);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
  }
}

}  // namespace
