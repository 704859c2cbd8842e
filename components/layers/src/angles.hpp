#pragma once
// Angles as the drawing takes them from a scene, whoever built it.

#include <cmath>
#include <numbers>

namespace layers::detail {

// Degrees within one turn either way (a huge angle's sine and cosine are noise, an infinite one's
// not numbers), or `fallback` when `degrees` is not a number.
inline double within_turn(double degrees, double fallback) noexcept {
  return std::isfinite(degrees) ? std::fmod(degrees, 360.0) : fallback;
}

// A turn by some degrees as a drawing lays it: the degrees from 0 up to a whole turn (fmod is
// exact, so that every angle equal to it modulo 360 is this one), and its cosine and sine, exact at
// the quarter turns (the library's are a hair off zero there, which lays a square a hair off the
// rows and columns it falls on).
struct Turn {
  double degrees = 0, cos = 1, sin = 0;
};
inline Turn turn_of(double degrees, double fallback) noexcept {
  double d = within_turn(degrees, fallback);
  if (d < 0) d += 360;
  if (d >= 360) d = 0;
  if (d == 0) return {0, 1, 0};
  if (d == 90) return {90, 0, 1};
  if (d == 180) return {180, -1, 0};
  if (d == 270) return {270, 0, -1};
  const double a = d * std::numbers::pi / 180;
  return {d, std::cos(a), std::sin(a)};
}

}  // namespace layers::detail
