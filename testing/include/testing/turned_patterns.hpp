#pragma once
// A pattern's full-size pixels worked out texel by texel, as a reference for the drawings of turned
// patterns: each pixel the tile's mean over the pixel's square turned into the tile's frame (each
// texel weighed by the area of it the square covers, found by clipping), or the tile mixed
// bilinearly at the pixel's centre where the pattern is larger than its tile.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "media/image.hpp"

namespace testing_support {

// A place in the tile's frame, in texels.
using TilePoint = std::array<double, 2>;

// The part of the convex quadrilateral within the texel [i, i + 1) x [j, j + 1), clipped side by
// side (each cut adds a corner at most).
inline double clipped_area(const std::vector<TilePoint>& quad, double i, double j) {
  std::array<TilePoint, 8> poly{}, next{};
  std::size_t n = quad.size();
  std::copy(quad.begin(), quad.end(), poly.begin());
  const auto clip = [&](int axis, double at, bool below) {
    std::size_t m = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const TilePoint a = poly[k], b = poly[(k + 1) % n];
      const bool ia = below ? a[axis] <= at : a[axis] >= at, ib = below ? b[axis] <= at : b[axis] >= at;
      if (ia) next[m++] = a;
      if (ia != ib) {
        const double t = (at - a[axis]) / (b[axis] - a[axis]);
        next[m++] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
      }
    }
    poly = next, n = m;
  };
  clip(0, i, false), clip(0, i + 1, true), clip(1, j, false), clip(1, j + 1, true);
  double twice = 0;
  for (std::size_t k = 0; k < n; ++k) twice += poly[k][0] * poly[(k + 1) % n][1] - poly[(k + 1) % n][0] * poly[k][1];
  return std::fabs(twice) / 2;
}

// Premultiplied 0..1 (colours times alpha, and alpha) of a texel within the repeated tile.
inline std::array<double, 4> texel_of(const media::Image& t, std::int64_t i, std::int64_t j) {
  const std::int64_t w = t.width(), h = t.height();
  const std::uint8_t* q = t.at(static_cast<std::uint32_t>((i % w + w) % w), static_cast<std::uint32_t>((j % h + h) % h));
  const int ch = t.channels();
  const double a = ch == 4 ? q[3] / 255.0 : ch == 2 ? q[1] / 255.0 : 1.0;
  const double r = q[0] / 255.0, g = ch >= 3 ? q[1] / 255.0 : r, b = ch >= 3 ? q[2] / 255.0 : r;
  return {a * r, a * g, a * b, a};
}

// The full-size pixel (x, y) of a pattern at `scale` (1: the tile's size) turned `degrees` and laid
// from (px, py), premultiplied 0..1: the tile's mean over the pixel's square turned into its frame,
// each texel weighed by the area of it the square covers, found by clipping the square to it (a
// texel wholly inside taken whole); larger than the tile, the tile mixed bilinearly at the pixel's
// centre.
inline std::array<double, 4> turned_pixel(const media::Image& t, double scale, double degrees, double px, double py, std::int64_t x,
                                   std::int64_t y) {
  const double a = degrees * std::numbers::pi / 180, ca = std::cos(a), sa = std::sin(a);
  const auto frame = [&](double X, double Y) { return TilePoint{((X - px) * ca - (Y - py) * sa) / scale, ((X - px) * sa + (Y - py) * ca) / scale}; };
  std::array<double, 4> out{0, 0, 0, 0};
  if (scale > 1 + 1e-9) {
    const TilePoint c = frame(x + 0.5, y + 0.5);
    const double u = c[0] - 0.5, v = c[1] - 0.5, fu = u - std::floor(u), fv = v - std::floor(v);
    const auto i = static_cast<std::int64_t>(std::floor(u)), j = static_cast<std::int64_t>(std::floor(v));
    const double w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
    const std::array<double, 4> q[4] = {texel_of(t, i, j), texel_of(t, i + 1, j), texel_of(t, i, j + 1), texel_of(t, i + 1, j + 1)};
    for (int k = 0; k < 4; ++k)
      for (int c2 = 0; c2 < 4; ++c2) out[c2] += w[k] * q[k][c2];
    return out;
  }
  const std::vector<TilePoint> square = {frame(x, y), frame(x + 1, y), frame(x + 1, y + 1), frame(x, y + 1)};
  double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
  for (const TilePoint& q : square) u0 = std::min(u0, q[0]), u1 = std::max(u1, q[0]), v0 = std::min(v0, q[1]), v1 = std::max(v1, q[1]);
  // Where a line across the square at height v enters and leaves it.
  const auto across = [&](double v) {
    double a = 1e300, b = -1e300;
    for (std::size_t k = 0; k < 4; ++k) {
      const TilePoint& p = square[k];
      const TilePoint& q = square[(k + 1) % 4];
      if ((v - p[1]) * (v - q[1]) > 0 || p[1] == q[1]) continue;
      const double u = p[0] + (v - p[1]) / (q[1] - p[1]) * (q[0] - p[0]);
      a = std::min(a, u), b = std::max(b, u);
    }
    return std::pair{a, b};
  };
  double total = 0;
  for (auto j = static_cast<std::int64_t>(std::floor(v0)); j < v1; ++j) {
    // The texels of the row the square covers whole: those between where it enters and leaves
    // at both of the row's edges (the square is convex); the rest are clipped.
    double whole0 = 1e300, whole1 = -1e300;
    const double top = std::max(v0, double(j)), bottom = std::min(v1, double(j + 1));
    const auto [a0, b0] = across(top);
    const auto [a1, b1] = across(bottom);
    if (double(j) >= v0 && double(j + 1) <= v1) whole0 = std::ceil(std::max(a0, a1)), whole1 = std::floor(std::min(b0, b1));
    // And where within the row it reaches at most: its corners there, and its edges at the row's.
    double reach0 = std::min(a0, a1), reach1 = std::max(b0, b1);
    for (const TilePoint& q : square)
      if (q[1] >= top && q[1] <= bottom) reach0 = std::min(reach0, q[0]), reach1 = std::max(reach1, q[0]);
    for (auto i = static_cast<std::int64_t>(std::floor(reach0)); i < reach1; ++i) {
      const double w = double(i) >= whole0 && double(i + 1) <= whole1 ? 1.0 : clipped_area(square, double(i), double(j));
      if (w <= 0) continue;
      const auto q = texel_of(t, i, j);
      for (int c = 0; c < 4; ++c) out[c] += w * q[c];
      total += w;
    }
  }
  for (double& v : out) v /= total;
  return out;
}

}  // namespace testing_support
