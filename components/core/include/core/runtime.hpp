#pragma once
// The asynchronous runtime: a task pool for command bodies and background loops, a blocking pool
// for files, processes, SQL and image work, and timers for periodic work.
//
// The desktop program never waits for running work when it exits (the next start marks that work
// interrupted); `shutdown()` that drains the pools is for tests and console programs.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace core {

class Runtime;

// A running periodic or one-shot timer. Cancelling is idempotent and safe from any thread; once
// `cancel()` returns, the callback is not started again (a call already running finishes).
class TimerHandle {
 public:
  TimerHandle() = default;
  void cancel();
  bool active() const;

 private:
  friend class Runtime;
  struct State;
  explicit TimerHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

struct RuntimeOptions {
  std::size_t task_threads = 0;      // 0: the number of cores (at least 2)
  std::size_t blocking_threads = 0;  // 0: 4 × cores, at most 64
  // The pools' threads are started on a helper thread, so that the constructor returns at once;
  // work handed over before they run waits for them.
  bool start_in_background = false;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();  // drains like shutdown()
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime of the desktop program; created on first use (its threads start in
  // the background) and never destroyed, so the program's exit does not wait for work that is
  // still running.
  static Runtime& global();

  void spawn(std::function<void()> work);
  void spawn_blocking(std::function<void()> work);

  // Runs `fn` on the blocking pool and hands its result back through a future.
  template <class F, class R = std::invoke_result_t<F>>
  std::future<R> run_blocking(F fn) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    spawn_blocking([task] { (*task)(); });
    return fut;
  }
  template <class F, class R = std::invoke_result_t<F>>
  std::future<R> run(F fn) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    spawn([task] { (*task)(); });
    return fut;
  }

  // Calls `fn` on the task pool after `delay`.
  TimerHandle after(std::chrono::milliseconds delay, std::function<void()> fn);
  // Calls `fn` on the task pool every `period`, the first time after `period`. A call that runs
  // late does not make the next ones bunch up: the next call is one period after the previous end.
  TimerHandle every(std::chrono::milliseconds period, std::function<void()> fn);

  // Stops taking timers, lets queued and running work finish, then joins both pools.
  void shutdown();

 private:
  void track(const std::shared_ptr<TimerHandle::State>& state);
  struct Impl;
  // The pools, waiting for them while they start in the background.
  Impl& impl();
  std::unique_ptr<Impl> impl_;
  std::atomic<Impl*> ready_{nullptr};
  std::thread starter_;
  std::once_flag started_;
};

}  // namespace core
