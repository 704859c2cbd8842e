#include "lumara/error.hpp"

#include <array>

namespace lumara {

namespace {
constexpr std::array<std::string_view, 11> kCodes = {
    "engine.missing",  "engine.version_mismatch", "engine.start",          "engine.timeout",
    "engine.crashed",  "engine.protocol",         "engine.rejected",       "template.font_missing",
    "engine.output_format", "",                   "engine.io",
};
}  // namespace

std::string_view EngineError::code() const noexcept {
  if (kind == Kind::Path) return path.code();
  return kCodes[static_cast<std::size_t>(kind)];
}

std::string EngineError::message() const {
  switch (kind) {
    case Kind::Missing: return "Lumara was not found on this PC";
    case Kind::VersionMismatch: return "Lumara " + text + " is installed but " + required + " is required";
    case Kind::Start: return "Lumara could not be started: " + text;
    case Kind::Timeout: return "Lumara did not answer in time";
    case Kind::Crashed: return "Lumara stopped unexpectedly";
    case Kind::Protocol: return "unexpected answer from Lumara: " + text;
    case Kind::Rejected: return "Lumara refused the request: " + text;
    case Kind::FontMissing: return "font `" + text + "` is not installed, so the text was not drawn";
    case Kind::OutputFormat: return "the engine writes PNG only; use a .png path";
    case Kind::Path: return path.message();
    case Kind::Io: return "file error: " + text;
  }
  return {};
}

}  // namespace lumara
