#pragma once
// The relay of the GPU queue to the front end: the queue's one listener, which sends the event
// "gpu-queue" with the queue's state on every change. Installed once by the setup hook.

#include <string_view>

#include "imageai/gpu_queue.hpp"
#include "lib/app_handle.hpp"

namespace studio {

// Makes the relay around the application handle (which outlives it) and hands it to `queue` as its
// listener, replacing any earlier one. Sends nothing itself.
void install_gpu_queue_relay(AppHandle& app, imageai::GpuQueue& queue = imageai::gpu_queue());

}  // namespace studio
