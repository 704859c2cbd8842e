#pragma once
// The error of every picture operation, with its dotted code. The command layer maps a MediaError
// to the IpcError of the same code; nothing else of it reaches the front end.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/safe_path.hpp"

namespace media {

struct MediaError {
  enum class Kind : std::uint8_t { Path, InvalidGrant, UnsupportedFormat, TooLarge, InvalidCanvas, Decode, Encode, Io };

  Kind kind = Kind::Io;
  core::PathError path;      // Path
  std::uint64_t limit = 0;   // TooLarge: the limit exceeded, not the input's size
  std::string detail;        // Decode, Encode: the codec's text; Io: the system's text

  static MediaError from_path(core::PathError e) { return {Kind::Path, std::move(e), 0, {}}; }
  static MediaError invalid_grant() { return {Kind::InvalidGrant, {}, 0, {}}; }
  static MediaError unsupported_format() { return {Kind::UnsupportedFormat, {}, 0, {}}; }
  static MediaError too_large(std::uint64_t limit) { return {Kind::TooLarge, {}, limit, {}}; }
  static MediaError invalid_canvas() { return {Kind::InvalidCanvas, {}, 0, {}}; }
  static MediaError decode(std::string text) { return {Kind::Decode, {}, 0, std::move(text)}; }
  static MediaError encode(std::string text) { return {Kind::Encode, {}, 0, std::move(text)}; }
  static MediaError io(std::string text) { return {Kind::Io, {}, 0, std::move(text)}; }
  // Io from an errno value, with the system's text in lower case.
  static MediaError from_errno(int err);

  // "media.decode", ..., and for Path the carried error's "path.*" code.
  std::string_view code() const noexcept;
  // A line for the log: the code and what the variant carries.
  std::string message() const;

  friend bool operator==(const MediaError&, const MediaError&) = default;
};

template <class T>
using MediaResult = core::Result<T, MediaError>;

}  // namespace media
