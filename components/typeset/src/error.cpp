/*
 * Gives each error kind its dotted code and builds the log line from it, such as
 * "typeset.font_missing: Arial", or the bare code when the detail is empty.
 */
#include "typeset/error.hpp"

namespace typeset {

std::string_view TypesetError::code() const noexcept {
  switch (kind) {
    case Kind::FontMissing: return "typeset.font_missing";
    case Kind::InvalidText: return "typeset.invalid_text";
    case Kind::InvalidRaster: return "typeset.invalid_raster";
    case Kind::Fonts: return "typeset.fonts";
    case Kind::Unavailable: return "typeset.unavailable";
  }
  // Reached only when `kind` holds no listed enumerator.
  return "typeset.invalid_text";
}

std::string TypesetError::message() const {
  std::string out(code());
  if (!detail.empty()) out += ": " + detail;
  return out;
}

}  // namespace typeset
