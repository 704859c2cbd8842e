/*
 * Runs posted functions on two asio thread pools, one of them for blocking work, and fires timers
 * on the task pool. The spawn, timer and shutdown calls reach the pools through impl(), which
 * first waits for a background start to finish. A timer's state is shared by its handle and its
 * pending wait, while the pool keeps only weak references for shutdown. Shutdown sets the stop
 * flag, cancels the tracked timers, then joins the pools.
 */
#include "core/runtime.hpp"

#include "core/parallel_for.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace core {

struct TimerHandle::State {
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::unique_ptr<asio::steady_timer> timer;
};

void TimerHandle::cancel() {
  if (!state_) return;
  state_->cancelled.store(true);
  std::lock_guard lock(state_->mutex);
  // The timer is null once shutdown has reset it, so a handle kept longer can still be cancelled.
  if (state_->timer) state_->timer->cancel();
}

bool TimerHandle::active() const { return state_ && !state_->cancelled.load(); }

struct Runtime::Impl {
  asio::thread_pool tasks;
  asio::thread_pool blocking;
  std::atomic<bool> stopped{false};
  std::mutex timers_mutex;
  std::vector<std::weak_ptr<TimerHandle::State>> timers;

  Impl(std::size_t t, std::size_t b) : tasks(t), blocking(b) {}

  void arm(const std::shared_ptr<TimerHandle::State>& state, std::chrono::milliseconds delay, bool repeat,
           std::shared_ptr<std::function<void()>> fn) {
    // cancel() sets the flag before taking this lock. So either the check below sees the flag, or
    // cancel() gets the lock afterwards and finds the wait to abort.
    std::lock_guard lock(state->mutex);
    if (state->cancelled.load() || stopped.load()) return;
    state->timer->expires_after(delay);
    state->timer->async_wait([this, state, delay, repeat, fn](const std::error_code& ec) {
      // The flags matter even without an error: a timer that has already expired can no longer be
      // aborted, though its handler may still be queued.
      if (ec || state->cancelled.load() || stopped.load()) return;
      (*fn)();
      // Re-arming after the call keeps runs from overlapping, and the delay counts from the end of
      // a run: 100 ms with a 30 ms callback starts about every 130 ms.
      if (repeat) arm(state, delay, repeat, fn);
      else state->cancelled.store(true);
    });
  }
};

namespace {
// The cores the process may run on, at least 2.
std::size_t cores() { return std::max<std::size_t>(2, usable_cores()); }
}  // namespace

Runtime::Runtime(RuntimeOptions o) {
  const std::size_t tasks = o.task_threads ? o.task_threads : cores();
  // With 0 given, 4 cores yield 16 blocking threads, and 16 or more yield 64.
  const std::size_t blocking = o.blocking_threads ? o.blocking_threads : std::min<std::size_t>(64, 4 * cores());
  if (o.start_in_background) {
    starter_ = std::thread([this, tasks, blocking] { impl_ = std::make_unique<Impl>(tasks, blocking); });
    return;
  }
  impl_ = std::make_unique<Impl>(tasks, blocking);
  ready_.store(impl_.get(), std::memory_order_release);
}

Runtime::~Runtime() { shutdown(); }

Runtime::Impl& Runtime::impl() {
  if (Impl* p = ready_.load(std::memory_order_acquire)) return *p;
  // Joining the starter makes its write of impl_ visible before the pointer is published.
  std::call_once(started_, [this] {
    if (starter_.joinable()) starter_.join();
    ready_.store(impl_.get(), std::memory_order_release);
  });
  return *ready_.load(std::memory_order_acquire);
}

Runtime& Runtime::global() {
  // Never destroyed: exit does not wait for running work. Its 80-odd threads start beside the
  // program's own start-up.
  static Runtime* rt = new Runtime(RuntimeOptions{.start_in_background = true});
  return *rt;
}

void Runtime::spawn(std::function<void()> work) { asio::post(impl().tasks, std::move(work)); }

void Runtime::spawn_blocking(std::function<void()> work) { asio::post(impl().blocking, std::move(work)); }

TimerHandle Runtime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto state = std::make_shared<TimerHandle::State>();
  state->timer = std::make_unique<asio::steady_timer>(impl().tasks.get_executor());
  // Tracked before arming: a concurrent shutdown then either finds the timer in the list or has
  // already set the flag that arm() checks.
  track(state);
  impl().arm(state, delay, false, std::make_shared<std::function<void()>>(std::move(fn)));
  return TimerHandle(state);
}

TimerHandle Runtime::every(std::chrono::milliseconds period, std::function<void()> fn) {
  auto state = std::make_shared<TimerHandle::State>();
  state->timer = std::make_unique<asio::steady_timer>(impl().tasks.get_executor());
  track(state);
  impl().arm(state, period, true, std::make_shared<std::function<void()>>(std::move(fn)));
  return TimerHandle(state);
}

void Runtime::track(const std::shared_ptr<TimerHandle::State>& state) {
  Impl& in = impl();
  std::lock_guard lock(in.timers_mutex);
  std::erase_if(in.timers, [](const auto& w) { return w.expired(); });
  in.timers.push_back(state);
}

void Runtime::shutdown() {
  Impl& in = impl();
  if (in.stopped.exchange(true)) return;
  std::vector<std::shared_ptr<TimerHandle::State>> live;
  {
    std::lock_guard lock(in.timers_mutex);
    for (auto& w : in.timers)
      if (auto s = w.lock()) live.push_back(std::move(s));
  }
  // A waiting timer would keep the pool busy until it fires: cancel them all first. Queued work
  // still runs before the pools join.
  for (auto& s : live) TimerHandle(s).cancel();
  // Blocking work still running may post to the task pool, so that pool is joined last.
  in.blocking.join();
  in.tasks.join();
  // Timers must not outlive the pool whose executor they use, even when a handle is kept.
  for (auto& s : live) {
    std::lock_guard lock(s->mutex);
    s->timer.reset();
  }
}

}  // namespace core
