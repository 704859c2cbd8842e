#pragma once
// The one error of the image AI engines.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace imageai {

struct ImageAiError {
  enum class Kind : std::uint8_t {
    ConsentRequired,
    Unreachable,
    WorkflowUnavailable,  // `missing` names the missing piece ("image edit model", ...)
    GpuBusy,              // `free_mb`, `need_mb`
    GpuHeldByTextModel,   // `free_mb`, `need_mb`
    Failed,
    Timeout,
    Busy,
    AccessDenied,
    Refused,
    InvalidImage,
    InvalidPrompt,
  };
  Kind kind = Kind::Failed;
  std::string missing;
  std::uint64_t free_mb = 0;
  std::uint64_t need_mb = 0;

  static ImageAiError of(Kind k) { return {k, {}, 0, 0}; }
  static ImageAiError workflow_unavailable(std::string missing) {
    return {Kind::WorkflowUnavailable, std::move(missing), 0, 0};
  }
  static ImageAiError gpu_busy(std::uint64_t free_mb, std::uint64_t need_mb) {
    return {Kind::GpuBusy, {}, free_mb, need_mb};
  }
  static ImageAiError gpu_held_by_text_model(std::uint64_t free_mb, std::uint64_t need_mb) {
    return {Kind::GpuHeldByTextModel, {}, free_mb, need_mb};
  }

  // "imageai.consent_required", ..., "imageai.invalid_prompt".
  std::string_view code() const noexcept;
  friend bool operator==(const ImageAiError&, const ImageAiError&) = default;
};

template <class T>
using ImageAiResult = core::Result<T, ImageAiError>;

// The variant's name ("Timeout").
std::string_view kind_name(ImageAiError::Kind kind) noexcept;

// The debugging form that log lines print: the name alone, `WorkflowUnavailable { missing: "..." }`
// with the text escaped, or `GpuBusy { free_mb: 1024, need_mb: 6144 }`.
std::string debug_text(const ImageAiError& error);

}  // namespace imageai
