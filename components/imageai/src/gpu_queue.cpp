/*
 * Tells a replaceable listener how many jobs wait and whether one runs, and gives the process its
 * shared queue.
 */
#include "imageai/gpu_queue.hpp"

namespace imageai {

void GpuQueue::set_listener(std::shared_ptr<const Listener> listener) {
  std::shared_ptr<const Listener> previous;
  {
    std::lock_guard lock(listener_mutex_);
    // The old listener is destroyed after the lock is released.
    previous = std::exchange(listener_, std::move(listener));
  }
}

void GpuQueue::notify() {
  std::shared_ptr<const Listener> listener;
  {
    std::lock_guard lock(listener_mutex_);
    // The copy keeps the listener alive during the unlocked call.
    listener = listener_;
  }
  if (listener && *listener) (*listener)(waiting_.load(), busy_.load());
}

GpuQueue& gpu_queue() {
  static GpuQueue* const queue = new GpuQueue();  // never freed: jobs may run while the program exits
  return *queue;
}

}  // namespace imageai
