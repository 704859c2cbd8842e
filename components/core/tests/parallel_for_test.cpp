#include "core/parallel_for.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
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


// Job lists given from inside jobs, from several threads at once, with jobs that throw: every job
// of every list runs exactly once, a list's exception reaches its own caller only, and each list
// returns only after all its jobs have ended (the counts are read after it returns).
TEST(Parallel, ListsGivenInsideJobsAndFromSeveralThreadsEachRunWholeAndReturnTheirOwnError) {
  constexpr std::size_t kOuter = 12, kInner = 40;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::atomic<int>> runs(kOuter * kInner);
    std::atomic<int> thrown_seen{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
      callers.emplace_back([&, c] {
        core::in_parallel(kOuter, 8, [&](std::size_t o) {
          std::atomic<int> ended{0};
          try {
            core::in_parallel(kInner, 8, [&](std::size_t i) {
              if (c == 0) runs[o * kInner + i]++;
              ended++;
              if (c == 1 && i == kInner / 2) throw std::runtime_error("job " + std::to_string(o));
            });
            EXPECT_EQ(ended.load(), static_cast<int>(kInner));
          } catch (const std::runtime_error& e) {
            EXPECT_EQ(c, 1);
            EXPECT_EQ(std::string(e.what()), "job " + std::to_string(o));
            thrown_seen++;
          }
        });
      });
    for (auto& t : callers) t.join();
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(thrown_seen.load(), static_cast<int>(kOuter));
  }
}

// The threads that help a list are kept for the next: a thousand short lists of eight jobs run on
// a few hundred threads at most (the pool's bound), not on a new seven each.
TEST(Parallel, ShortListsOneAfterAnotherReuseTheSameThreads) {
  if (core::usable_cores() < 2) GTEST_SKIP() << "one core: no thread helps";
  std::atomic<int> threads_seen{0};
  for (int list = 0; list < 1000; ++list)
    core::in_parallel(8, 8, [&](std::size_t) {
      // A thread's own flag: a new thread starts with it clear even where it reuses an old id.
      thread_local bool counted = false;
      if (!counted) counted = true, threads_seen++;
    });
  EXPECT_LE(threads_seen.load(), 256);
}

// The times the threads of this process have given up their core waiting, all told.
long waits_of_this_process() {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

// A list wakes as many of the kept threads as it takes, however many the pool keeps: after lists
// inside lists have grown it to dozens of parked threads, short lists of four jobs on three
// threads wake a few each (their two helpers, the caller waiting for them), not all of them.
TEST(Parallel, AShortListWakesTheThreadsItTakesNotThePool) {
  if (core::usable_cores() < 3) GTEST_SKIP() << "fewer than three cores: no list takes two helpers";
  std::atomic<int> started{0};
  core::in_parallel(8, 8, [&](std::size_t) {
    core::in_parallel(8, 8, [&](std::size_t) {
      started++;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  });
  ASSERT_EQ(started.load(), 64);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // every kept thread parked again
  constexpr int kLists = 300;
  const long before = waits_of_this_process();
  for (int list = 0; list < kLists; ++list) core::in_parallel(4, 3, [](std::size_t) {});
  const long waits = waits_of_this_process() - before;
  // Three a list at most, and some to spare; waking the dozens kept costs that many a list.
  EXPECT_LT(waits, kLists * 8L) << waits;
}

}  // namespace
