/*
 * Turns a MediaError into a fixed code string and a message that starts with that code; an errno
 * value becomes an Io error carrying the detail text core::PathError gives it.
 */
#include "media/error.hpp"

namespace media {

MediaError MediaError::from_errno(int err) { return io(core::PathError::from_errno(err).detail); }

std::string_view MediaError::code() const noexcept {
  switch (kind) {
    case Kind::Path: return path.code();
    case Kind::InvalidGrant: return "media.invalid_grant";
    case Kind::UnsupportedFormat: return "media.unsupported_format";
    case Kind::TooLarge: return "media.too_large";
    case Kind::InvalidCanvas: return "media.invalid_canvas";
    case Kind::Decode: return "media.decode";
    case Kind::Encode: return "media.encode";
    case Kind::Io: return "media.io";
  }
  return "media.io";
}

// With a limit of 1000, TooLarge reads "media.too_large: more than 1000 bytes"; kinds that carry
// no extra data give the code alone.
std::string MediaError::message() const {
  std::string out(code());
  switch (kind) {
    case Kind::Path: out += ": " + path.message(); break;
    case Kind::TooLarge: out += ": more than " + std::to_string(limit) + " bytes"; break;
    case Kind::Decode:
    case Kind::Encode:
    case Kind::Io:
      if (!detail.empty()) out += ": " + detail;
      break;
    default: break;
  }
  return out;
}

}  // namespace media
