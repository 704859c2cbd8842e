#pragma once
// A reference for pictures drawn into frames, written apart from the drawing: pictures painted by a
// plain formula, frames (a box turned about its centre), where a canvas point lands in the frame's
// picture, and the exact part of a pixel's square a frame covers.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "media/image.hpp"

namespace testing_support::framed {

// A picture's colour at (u, v), 0 to 1 across and down it: linear in both, so that a texel's
// colour is the formula at its centre, a mean of texels the formula at the mean's centre, and a
// picture stretched between texel centres the formula where it lands. A picture shrunk across
// into a frame narrower than a few of its texels is painted down only (`across` false): its pixels
// at the frame's edge are each a mean of texels the frame's edge cuts, which no formula of the
// pixel's centre gives.
inline std::array<double, 3> paint(double u, double v, bool across = true) {
  if (!across) u = 0.5;
  return {40 + 180 * u, 80 + 140 * v, 200 - 120 * u};
}

inline media::Image picture_of(std::uint32_t w, std::uint32_t h, bool across = true) {
  media::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto c = paint((x + 0.5) / w, (y + 0.5) / h, across);
      for (int k = 0; k < 3; ++k) img.at(x, y)[k] = media::round_channel(c[k]);
    }
  return img;
}

// A frame: its box before it is turned, and the turn (degrees, clockwise) about the box's centre.
struct Frame {
  double left, top, width, height, degrees;
};

// What the frame puts at the canvas point (x, y): the point of the picture (u, v) it lands on.
inline std::array<double, 2> frame_point(const Frame& f, double x, double y) {
  const double a = -f.degrees * M_PI / 180, cx = f.left + f.width / 2, cy = f.top + f.height / 2;
  const double dx = x - cx, dy = y - cy;
  const double fx = cx + dx * std::cos(a) - dy * std::sin(a), fy = cy + dx * std::sin(a) + dy * std::cos(a);
  return {(fx - f.left) / f.width, (fy - f.top) / f.height};
}

// The colour a picture of w x h texels has at (u, v) of its frame: between the first and last
// texel centres the formula; past them (towards the picture's edges) the edge texels' colour.
inline std::array<double, 3> expected_colour(std::uint32_t w, std::uint32_t h, double u, double v, bool across) {
  return paint(std::clamp(u, 0.5 / w, 1 - 0.5 / w), std::clamp(v, 0.5 / h, 1 - 0.5 / h), across);
}

// The frame's corners on the canvas, clockwise from its top left.
inline std::array<std::array<double, 2>, 4> frame_corners(const Frame& f) {
  const double a = f.degrees * M_PI / 180, cx = f.left + f.width / 2, cy = f.top + f.height / 2;
  std::array<std::array<double, 2>, 4> out{};
  const double xs[4] = {f.left, f.left + f.width, f.left + f.width, f.left};
  const double ys[4] = {f.top, f.top, f.top + f.height, f.top + f.height};
  for (int i = 0; i < 4; ++i) {
    const double dx = xs[i] - cx, dy = ys[i] - cy;
    out[i] = {cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a)};
  }
  return out;
}

// The part of the square [x0, x1] x [y0, y1] the frame covers: the frame's outline cut by each of
// the square's sides in turn, and the area left over the square's.
inline double coverage(const Frame& f, double x0, double y0, double x1, double y1) {
  std::vector<std::array<double, 2>> poly;
  for (const auto& c : frame_corners(f)) poly.push_back(c);
  // Keeps the part where `side(p)` is not negative; `side` is linear.
  const auto cut = [&](const std::function<double(const std::array<double, 2>&)>& side) {
    std::vector<std::array<double, 2>> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const auto& a = poly[i];
      const auto& b = poly[(i + 1) % poly.size()];
      const double sa = side(a), sb = side(b);
      if (sa >= 0) out.push_back(a);
      if ((sa >= 0) != (sb >= 0)) {
        const double t = sa / (sa - sb);
        out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
      }
    }
    poly = std::move(out);
  };
  cut([&](const auto& p) { return p[0] - x0; });
  cut([&](const auto& p) { return x1 - p[0]; });
  cut([&](const auto& p) { return p[1] - y0; });
  cut([&](const auto& p) { return y1 - p[1]; });
  double area = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const auto& a = poly[i];
    const auto& b = poly[(i + 1) % poly.size()];
    area += a[0] * b[1] - b[0] * a[1];
  }
  return std::min(1.0, std::abs(area) / 2 / ((x1 - x0) * (y1 - y0)));
}

// A picture of w x h painted by the formula in a frame (painted down only, `across` false, where it
// is shrunk across into a frame a few of its texels wide).
struct FramedCase {
  const char* name;
  std::uint32_t w, h;
  Frame frame;
  bool across = true;
};
inline void PrintTo(const FramedCase& c, std::ostream* os) { *os << c.name; }

// Pictures of 1 x 1, N x 1, 1 x N and 2 x 2 over frames 100 to 300 times larger, on and off the
// pixel grid, turned 0, 0.01 and 90 degrees; a strip shrunk along and stretched across; a tall
// picture in a frame a pixel wide, on the grid, between pixels and turned a hair.
inline const FramedCase kFramedCases[] = {
    {"1x1 over 300x200", 1, 1, {100, 100, 300, 200, 0}},
    {"1x1 over 300x200 off the pixel grid", 1, 1, {100.25, 100.5, 300, 200, 0}},
    {"1x1 over 300x200 at 0.01 degrees", 1, 1, {100, 100, 300, 200, 0.01}},
    {"1x1 over 300x200 at 90 degrees", 1, 1, {100.5, 100.25, 300, 200, 90}},
    {"3x1 over 600x200", 3, 1, {60.5, 300, 600, 200, 0}},
    {"1x3 over 200x600 at 90 degrees", 1, 3, {300, 100, 200, 600, 90}},
    {"2x2 over 400x400 at 0.01 degrees", 2, 2, {200, 200, 400, 400, 0.01}},
    {"16000x1 over 1000x24", 16000, 1, {40, 500, 1000, 24, 0}},
    {"40x400 in a frame 1 pixel wide", 40, 400, {500, 300, 1, 400, 0}, false},
    {"40x400 in a frame 1 pixel wide between pixels", 40, 400, {500.3, 300, 1, 400, 0}, false},
    {"40x400 in a frame 1 pixel wide at 0.01 degrees", 40, 400, {500, 300, 1, 400, 0.01}, false},
};

}  // namespace testing_support::framed
