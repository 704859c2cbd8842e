#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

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
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (fired == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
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
  EXPECT_EQ(t.wait_for(5s), std::future_status::ready);
  release = true;
  EXPECT_EQ(t.get(), 7);
}

TEST(Runtime, TimersFireAndCancel) {
  core::Runtime rt({.task_threads = 2, .blocking_threads = 1});
  std::atomic<int> ticks{0}, once{0};
  auto periodic = rt.every(5ms, [&] { ++ticks; });
  auto single = rt.after(5ms, [&] { ++once; });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((ticks < 3 || once < 1) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_GE(ticks.load(), 3);
  EXPECT_EQ(once.load(), 1);
  EXPECT_FALSE(single.active());
  periodic.cancel();
  std::this_thread::sleep_for(20ms);  // a tick already running may finish
  const int frozen = ticks;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks.load(), frozen);
  auto cancelled = rt.after(1ms, [&] { once = 100; });
  cancelled.cancel();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(once.load(), 1);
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
