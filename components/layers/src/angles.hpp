#pragma once
// Angles as the drawing takes them from a scene, whoever built it.

#include <cmath>

namespace layers::detail {

// Degrees within one turn either way (a huge angle's sine and cosine are noise, an infinite one's
// not numbers), or `fallback` when `degrees` is not a number.
inline double within_turn(double degrees, double fallback) noexcept {
  return std::isfinite(degrees) ? std::fmod(degrees, 360.0) : fallback;
}

}  // namespace layers::detail
