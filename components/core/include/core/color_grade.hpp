#pragma once
// A colour grade: four adjustments of a picture's colours, each -100..100; 0 leaves the picture
// unchanged. The brand book keeps one for its pictures and the media component applies it, so the
// value sits below both.

#include <cstdint>

namespace core {

struct ColorGrade {
  std::int8_t warmth = 0;
  std::int8_t contrast = 0;
  std::int8_t saturation = 0;
  std::int8_t brightness = 0;
  friend bool operator==(const ColorGrade&, const ColorGrade&) = default;
};

}  // namespace core
