#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "testing/wait.hpp"

namespace {

using namespace std::chrono_literals;

using testing_support::wait_until;

TEST(Runtime, WorkRunsOnBothPoolsOffTheCallingThread) {
  core::Runtime rt({.task_threads = 2, .blocking_threads = 2});
  const auto caller = std::this_thread::get_id();
  auto a = rt.run([] { return std::this_thread::get_id(); });
  auto b = rt.run_blocking([] { return 41 + 1; });
  EXPECT_NE(a.get(), caller);
  EXPECT_EQ(b.get(), 42);
}

TEST(Runtime, PoolsStartedInTheBackgroundTakeWorkAtOnce) {
  // Work, a timer and a shutdown handed over while the pools may still be starting.
  core::Runtime rt({.task_threads = 2, .blocking_threads = 2, .start_in_background = true});
  std::atomic<int> fired{0};
  rt.after(1ms, [&] { ++fired; });
  auto a = rt.run([] { return 1; });
  auto b = rt.run_blocking([] { return 2; });
  EXPECT_EQ(a.get() + b.get(), 3);
  EXPECT_TRUE(wait_until([&] { return fired > 0; }));
  EXPECT_EQ(fired.load(), 1);
  // One that is ended before anything was handed to it.
  core::Runtime idle({.task_threads = 1, .blocking_threads = 1, .start_in_background = true});
}

TEST(Runtime, BlockingWorkDoesNotStarveTasks) {
  core::Runtime rt({.task_threads = 1, .blocking_threads = 1});
  std::atomic<bool> release{false};
  rt.spawn_blocking([&] {
    while (!release) std::this_thread::sleep_for(1ms);
  });
  auto t = rt.run([] { return 7; });
  EXPECT_EQ(t.wait_for(240s), std::future_status::ready);
  release = true;
  EXPECT_EQ(t.get(), 7);
}

TEST(Runtime, TimersFire) {
  core::Runtime rt({.task_threads = 2, .blocking_threads = 1});
  std::atomic<int> ticks{0}, once{0};
  auto periodic = rt.every(5ms, [&] { ++ticks; });
  auto single = rt.after(5ms, [&] { ++once; });
  EXPECT_TRUE(wait_until([&] { return ticks >= 3 && once >= 1; }));
  EXPECT_EQ(once.load(), 1);
  EXPECT_FALSE(single.active());
  periodic.cancel();
}

// Cancelling is raced against nothing: the one task thread is held while the timers come due, so
// each one's call is due and waiting when it is cancelled; work handed over after the release
// runs only once everything before it on that thread has.
TEST(Runtime, ACancelledTimerIsNotCalledEvenWhenDue) {
  core::Runtime rt({.task_threads = 1, .blocking_threads = 1});
  std::atomic<int> ticks{0}, once{0};
  auto periodic = rt.every(1ms, [&] { ++ticks; });
  ASSERT_TRUE(wait_until([&] { return ticks >= 1; }));

  std::promise<void> release;
  std::atomic<bool> holding{false};
  rt.spawn([&, gate = release.get_future().share()] {
    holding = true;
    gate.wait();
  });
  ASSERT_TRUE(wait_until([&] { return holding.load(); }));
  auto single = rt.after(1ms, [&] { ++once; });
  std::this_thread::sleep_for(5ms);  // both are due by now (a longer pause changes nothing)
  const int frozen = ticks;
  periodic.cancel();
  single.cancel();
  EXPECT_FALSE(single.active());
  release.set_value();
  // A timer due after the cancelled ones, and then work queued behind its call.
  std::atomic<bool> later{false};
  auto witness = rt.after(5ms, [&] { later = true; });
  ASSERT_TRUE(wait_until([&] { return later.load(); }));
  rt.run([] {}).get();
  EXPECT_EQ(ticks.load(), frozen);
  EXPECT_EQ(once.load(), 0);
}

TEST(Runtime, ShutdownRunsPendingWorkAndEndsLongTimers) {
  std::atomic<int> done{0};
  core::TimerHandle kept;
  const auto start = std::chrono::steady_clock::now();
  {
    core::Runtime rt({.task_threads = 1, .blocking_threads = 1});
    for (int i = 0; i < 20; ++i) {
      rt.spawn([&] { std::this_thread::sleep_for(1ms); ++done; });
      rt.spawn_blocking([&] { std::this_thread::sleep_for(1ms); ++done; });
    }
    kept = rt.every(std::chrono::hours(1), [] {});
    rt.shutdown();
    EXPECT_EQ(done.load(), 40);
    rt.spawn([] {});  // after shutdown: ignored, never crashes
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // the hourly timer did not hold it
  kept.cancel();                                             // a handle outliving its runtime is harmless
}

}  // namespace
