#pragma once
// The error of every text operation, with its dotted code.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace typeset {

struct TypesetError {
  enum class Kind : std::uint8_t {
    FontMissing,    // a style names a font that is not installed: the text sets no lines
    InvalidText,    // the text or its runs, box or transform cannot be set
    InvalidRaster,  // a drawing target of no or too large a size
    Fonts,          // the font configuration could not be made or a folder not added
    Unavailable,    // the text libraries could not be loaded, or ended (no text is set any more)
  };

  Kind kind = Kind::InvalidText;
  std::string detail;  // FontMissing: the font's name as the style wrote it; otherwise what was wrong

  static TypesetError font_missing(std::string font) { return {Kind::FontMissing, std::move(font)}; }
  static TypesetError invalid_text(std::string what) { return {Kind::InvalidText, std::move(what)}; }
  static TypesetError invalid_raster(std::string what) { return {Kind::InvalidRaster, std::move(what)}; }
  static TypesetError fonts(std::string what) { return {Kind::Fonts, std::move(what)}; }
  static TypesetError unavailable(std::string what) { return {Kind::Unavailable, std::move(what)}; }

  // "typeset.font_missing", "typeset.invalid_text", "typeset.invalid_raster", "typeset.fonts",
  // "typeset.unavailable".
  std::string_view code() const noexcept;
  // A line for the log: the code and the detail.
  std::string message() const;

  friend bool operator==(const TypesetError&, const TypesetError&) = default;
};

template <class T>
using TypesetResult = core::Result<T, TypesetError>;

}  // namespace typeset
