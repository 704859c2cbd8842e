/*
 * Maps image-AI errors to command errors by code, except for two GPU kinds that also carry memory
 * figures.
 */
#include "lib/errors/imageai.hpp"

#include <algorithm>
#include <cstdint>

namespace studio {

ipc::IpcError image_ai_error_to_ipc(const imageai::ImageAiError& error) noexcept {
  // The megabyte figures are capped at 4,000,000,000 when they reach the page.
  const auto clamp = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 4000000000ULL)); };
  switch (error.kind) {
    case imageai::ImageAiError::Kind::GpuBusy:
      // Free comes before needed, matching the variant below. Capping before the cast keeps a
      // figure above 32 bits from wrapping to a small one.
      return ipc::IpcError::with_params(ipc::IpcError::ImageAiGpuBusy, {clamp(error.free_mb), clamp(error.need_mb)});
    case imageai::ImageAiError::Kind::GpuHeldByTextModel:
      return ipc::IpcError::with_params(ipc::IpcError::ImageAiGpuHeldByTextModel,
                                        {clamp(error.free_mb), clamp(error.need_mb)});
    default: return ipc::ipc_error_from_code(error.code());
  }
}

}  // namespace studio
