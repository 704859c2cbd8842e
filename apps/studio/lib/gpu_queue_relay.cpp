#include "lib/gpu_queue_relay.hpp"

#include <exception>

#include "json/engine.hpp"
#include "lib/native_events.hpp"

namespace studio {

void install_gpu_queue_relay(AppHandle& app, imageai::GpuQueue& queue) {
  AppHandle* handle = &app;
  queue.set_listener(std::make_shared<const imageai::GpuQueue::Listener>([handle](std::uint64_t waiting, bool running) {
    // Every change sends one event; a failed send is dropped and the job goes on.
    try {
      emit_event(*handle, events::gpu_queue, imageai::GpuQueueView{running, waiting});
    } catch (const std::exception&) {
    }
  }));
}

}  // namespace studio
