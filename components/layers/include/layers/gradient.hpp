#pragma once
// A gradient as the layered file keeps one: colour stops and opacity stops along 0..1, each with
// the midpoint where the mix between it and the next is half and half, and the shape it is laid
// out in. Gradient fills, gradient maps and gradient overlays share it.

#include <cstdint>
#include <vector>

#include "layers/blend.hpp"

namespace layers {

struct GradientStop {
  double location = 0;    // 0..1
  double midpoint = 0.5;  // where between this stop and the next the mix is half and half, 0..1
  Rgb color{0, 0, 0};
};
struct OpacityStop {
  double location = 0;
  double midpoint = 0.5;
  double opacity = 1;
};
struct Gradient {
  std::vector<GradientStop> colors;    // by location
  std::vector<OpacityStop> opacities;  // by location; none: opaque
};

enum class GradientStyle : std::uint8_t { Linear, Radial, Angle, Reflected, Diamond };

}  // namespace layers
