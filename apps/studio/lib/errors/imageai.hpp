#pragma once
// Image-AI errors into the command error, at the command boundary.

#include "imageai/error.hpp"
#include "ipc/ipc_error.hpp"

namespace studio {

// An image-AI error as its "imageai." code; the two GPU variants carry their figures (clamped to
// 32 bits).
ipc::IpcError image_ai_error_to_ipc(const imageai::ImageAiError& error) noexcept;

}  // namespace studio
