#pragma once
// The process-wide GPU queue: exactly one picture job uses the graphics card at a time. It counts
// the jobs waiting for the card, tells its one listener about every change (a job joins; a job
// takes the card; the job gives it back) and counts the jobs that ended without error.
//
// Jobs run on blocking worker threads: `run` blocks until the card is free. The listener is called
// on the job's thread, outside every lock of the queue, with the state read at the moment of the
// call.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "json/describe.hpp"

namespace imageai {

// The queue's state as the front end sees it.
struct GpuQueueView {
  bool running = false;
  std::uint64_t waiting = 0;
  friend bool operator==(const GpuQueueView&, const GpuQueueView&) = default;
};

class GpuQueue {
 public:
  using Listener = std::function<void(std::uint64_t waiting, bool running)>;

  // Replaces the listener (the earlier one is released).
  void set_listener(std::shared_ptr<const Listener> listener);
  // Calls the listener, if any, with the current state.
  void notify();
  GpuQueueView snapshot() const noexcept { return {busy_.load(), waiting_.load()}; }
  std::uint64_t completed() const noexcept { return completed_.load(); }

  // Runs one picture job under the queue and answers its result unchanged. `job` answers a result
  // with `has_value()`; a success counts as completed after the last notification. A job that
  // throws still frees the card (without a notification) and the exception goes on.
  template <class F>
  std::invoke_result_t<F&> run(F&& job) {
    waiting_.fetch_add(1);
    notify();
    std::unique_lock card(card_);
    waiting_.fetch_sub(1);
    busy_.store(true);
    notify();
    auto result = [&] {
      struct ReleaseBusy {
        std::atomic<bool>& busy;
        ~ReleaseBusy() { busy.store(false); }
      } release{busy_};
      return job();
    }();
    card.unlock();
    notify();
    if (result.has_value()) completed_.fetch_add(1);
    return result;
  }

 private:
  std::atomic<std::uint64_t> waiting_{0};
  std::atomic<std::uint64_t> completed_{0};
  std::atomic<bool> busy_{false};
  std::mutex listener_mutex_;
  std::shared_ptr<const Listener> listener_;
  std::mutex card_;
};

// The one queue of the process.
GpuQueue& gpu_queue();

}  // namespace imageai

template <>
struct pjson::Describe<imageai::GpuQueueView> {
  using R = imageai::GpuQueueView;
  static constexpr auto desc = pjson::record<R>("GpuQueueView", pjson::Unknown::Skip, pjson::fld<&R::running>("running"),
                                                pjson::fld<&R::waiting>("waiting"));
};
