/*
 * Turns an image error into text: a stable code, a kind name, and a debug line with the details of
 * the kinds that carry some. The code and the name come from one table indexed by the kind, and
 * text inside the debug line is escaped first.
 */
#include "imageai/error.hpp"

#include <array>

#include <fmt/format.h>

#include "core/text.hpp"

namespace imageai {
namespace {

struct KindText {
  std::string_view name;
  std::string_view code;
};

// Indexed by the numeric value of ImageAiError::Kind without a range check, so the rows must keep
// the enum's order and a new kind needs its row at the same place.
constexpr std::array<KindText, 12> kKinds = {{
    {"ConsentRequired", "imageai.consent_required"},
    {"Unreachable", "imageai.unreachable"},
    {"WorkflowUnavailable", "imageai.workflow_unavailable"},
    {"GpuBusy", "imageai.gpu_busy"},
    {"GpuHeldByTextModel", "imageai.gpu_held_by_text_model"},
    {"Failed", "imageai.failed"},
    {"Timeout", "imageai.timeout"},
    {"Busy", "imageai.busy"},
    {"AccessDenied", "imageai.access_denied"},
    {"Refused", "imageai.refused"},
    {"InvalidImage", "imageai.invalid_image"},
    {"InvalidPrompt", "imageai.invalid_prompt"},
}};

bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  // Format characters and separators other than the plain space print escaped.
  if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
      c == 0xFEFF)
    return false;
  return true;
}

void append_escaped(std::string& out, std::string_view text) {
  // Broken UTF-8 is repaired first, so the loop below can rely on whole characters.
  const std::string valid = core::is_valid_utf8(text) ? std::string(text) : core::utf8_lossy(text);
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const std::size_t start = pos;
    const char32_t c = core::next_scalar(valid, pos);
    // Each continue goes to the next turn of the while loop and skips the printable test.
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (printable(c)) {
      out.append(valid, start, pos - start);
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
  }
}

}  // namespace

std::string_view ImageAiError::code() const noexcept { return kKinds[static_cast<std::size_t>(kind)].code; }

std::string_view kind_name(ImageAiError::Kind kind) noexcept { return kKinds[static_cast<std::size_t>(kind)].name; }

std::string debug_text(const ImageAiError& error) {
  std::string out(kind_name(error.kind));
  switch (error.kind) {
    case ImageAiError::Kind::WorkflowUnavailable:
      out += " { missing: \"";
      append_escaped(out, error.missing);
      out += "\" }";
      break;
    case ImageAiError::Kind::GpuBusy:
    case ImageAiError::Kind::GpuHeldByTextModel:
      // Gives, for example, GpuBusy { free_mb: 512, need_mb: 8000 }.
      out += fmt::format(" {{ free_mb: {}, need_mb: {} }}", error.free_mb, error.need_mb);
      break;
    default: break;
  }
  return out;
}

}  // namespace imageai
