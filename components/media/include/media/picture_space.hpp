#pragma once
// The colours pictures are drawn in, told apart from the colour library (media/color.hpp converts
// pictures into them).

#include <cstdint>
#include <string>

namespace media {

// sRGB's, the grey of sRGB's tone curve, or those of an RGB or a grey profile (its bytes), at 8 or
// 16 bits a sample.
struct PictureSpace {
  enum class Kind : std::uint8_t { Srgb, SrgbGrey, Profile };
  Kind kind = Kind::Srgb;
  std::string icc;  // Profile's
  std::uint8_t depth = 8;
};

}  // namespace media
