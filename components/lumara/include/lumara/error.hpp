#pragma once
// The one error of the photo engine driver. Its message is its text form; its code is what the
// callers send to the front end (a carried path error reports its own code).

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/safe_path.hpp"

namespace lumara {

struct EngineError {
  enum class Kind : std::uint8_t {
    Missing,          // no engine found, or its version output unreadable
    VersionMismatch,  // `text` the version found, `required` the one required
    Start,            // `text` the reason
    Timeout,
    Crashed,
    Protocol,     // `text` the detail
    Rejected,     // `text` the reason
    FontMissing,  // `text` the font family
    OutputFormat,
    Path,  // `path`
    Io,    // `text` the system error's text
  };

  Kind kind = Kind::Io;
  std::string text;
  std::string required;
  core::PathError path;

  static EngineError missing() { return {Kind::Missing, {}, {}, {}}; }
  static EngineError version_mismatch(std::string found, std::string required) {
    return {Kind::VersionMismatch, std::move(found), std::move(required), {}};
  }
  static EngineError start(std::string reason) { return {Kind::Start, std::move(reason), {}, {}}; }
  static EngineError timeout() { return {Kind::Timeout, {}, {}, {}}; }
  static EngineError crashed() { return {Kind::Crashed, {}, {}, {}}; }
  static EngineError protocol(std::string detail) { return {Kind::Protocol, std::move(detail), {}, {}}; }
  static EngineError rejected(std::string reason) { return {Kind::Rejected, std::move(reason), {}, {}}; }
  static EngineError font_missing(std::string family) { return {Kind::FontMissing, std::move(family), {}, {}}; }
  static EngineError output_format() { return {Kind::OutputFormat, {}, {}, {}}; }
  static EngineError from_path(core::PathError e) { return {Kind::Path, {}, {}, std::move(e)}; }
  static EngineError io(std::string text) { return {Kind::Io, std::move(text), {}, {}}; }

  // "engine.missing", ..., "template.font_missing", ..., the path error's own code, "engine.io".
  std::string_view code() const noexcept;
  // "Lumara 0.9.0 is installed but 0.8.2 is required", "file error: ...", ...
  std::string message() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

template <class T>
using EngineResult = core::Result<T, EngineError>;

}  // namespace lumara
