#pragma once
// A reference for pictures bent by a grid of bicubic Bézier patches and put on a canvas through a
// quad, made the other way round from the engine: the patches are evaluated directly (Bernstein
// polynomials) at many points of the picture, each point carried forward onto the canvas with the
// picture's colour there, and each canvas pixel takes the mean colour of the points that land in
// it and, as its alpha, the share of its sub-cells that any point lands in.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/image.hpp"

namespace testing_support {

struct MeshWarp {
  std::uint32_t rows = 1, columns = 1;
  std::vector<double> xs, ys;                   // patch edges across and down the picture, 0 to 1
  std::vector<std::array<double, 2>> points;    // (3 rows + 1) × (3 columns + 1), row by row, unit square
  std::array<double, 8> quad{};                 // where the unit square's corners land: tl, tr, br, bl
};

// The unit square's point (x, y) through the projective map onto `q`.
inline std::array<double, 2> onto_quad(const std::array<double, 8>& q, double x, double y) {
  // Solved from the four corners: x' = (a x + b y + c) / (g x + h y + 1), y' alike.
  const double x0 = q[0], y0 = q[1], x1 = q[2], y1 = q[3], x2 = q[4], y2 = q[5], x3 = q[6], y3 = q[7];
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  double g = 0, h = 0;
  if (std::fabs(sx) > 1e-12 || std::fabs(sy) > 1e-12) {
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double den = dx1 * dy2 - dx2 * dy1;
    g = (sx * dy2 - dx2 * sy) / den;
    h = (dx1 * sy - sx * dy1) / den;
  }
  const double a = x1 - x0 + g * x1, b = x3 - x0 + h * x3, d = y1 - y0 + g * y1, e = y3 - y0 + h * y3;
  const double w = g * x + h * y + 1;
  return {(a * x + b * y + x0) / w, (d * x + e * y + y0) / w};
}

// The picture's point (u, v) on the canvas.
inline std::array<double, 2> mesh_point(const MeshWarp& m, double u, double v) {
  std::uint32_t i = 0, j = 0;
  while (i + 1 < m.columns && u > m.xs[i + 1]) ++i;
  while (j + 1 < m.rows && v > m.ys[j + 1]) ++j;
  const double s = (u - m.xs[i]) / (m.xs[i + 1] - m.xs[i]), t = (v - m.ys[j]) / (m.ys[j + 1] - m.ys[j]);
  const auto bern = [](double p, int k) {
    const double r = 1 - p;
    const double c[4] = {r * r * r, 3 * p * r * r, 3 * p * p * r, p * p * p};
    return c[k];
  };
  const std::size_t stride = 3 * m.columns + 1;
  double x = 0, y = 0;
  for (int b = 0; b < 4; ++b)
    for (int a = 0; a < 4; ++a) {
      const auto& p = m.points[(3 * j + b) * stride + 3 * i + a];
      const double w = bern(s, a) * bern(t, b);
      x += w * p[0];
      y += w * p[1];
    }
  return onto_quad(m.quad, x, y);
}

// `picture` (8-bit, 3 or 4 channels, read as opaque) bent by `m` onto a canvas of w × h, as RGBA.
// Each canvas pixel is cut into sub × sub cells, and the picture sampled densely enough that
// every cell it covers is reached.
inline media::Image mesh_warp_reference(const media::Image& picture, const MeshWarp& m, std::uint32_t w, std::uint32_t h,
                                        int sub = 2) {
  const std::uint32_t cw = w * sub, ch = h * sub;
  std::vector<double> sums(std::size_t{w} * h * 3, 0);
  std::vector<std::uint32_t> counts(std::size_t{w} * h, 0);
  std::vector<std::uint8_t> reached(std::size_t{cw} * ch, 0);
  const int steps = 2 * sub * static_cast<int>(std::max(w, h));
  const int pw = static_cast<int>(picture.width()), ph = static_cast<int>(picture.height());
  const auto texel = [&](int x, int y, int c) {
    return double(picture.at(static_cast<std::uint32_t>(std::clamp(x, 0, pw - 1)),
                             static_cast<std::uint32_t>(std::clamp(y, 0, ph - 1)))[c]);
  };
  for (int b = 0; b <= steps; ++b)
    for (int a = 0; a <= steps; ++a) {
      const double u = double(a) / steps, v = double(b) / steps;
      const auto [x, y] = mesh_point(m, u, v);
      if (!(x >= 0 && y >= 0 && x < w && y < h)) continue;
      const auto px = static_cast<std::uint32_t>(x), py = static_cast<std::uint32_t>(y);
      reached[std::size_t(y * sub) * cw + std::size_t(x * sub)] = 1;
      const double sx = u * pw - 0.5, sy = v * ph - 0.5;
      const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
      const double fx = sx - ix, fy = sy - iy;
      const std::size_t at = std::size_t{py} * w + px;
      for (int c = 0; c < 3; ++c)
        sums[at * 3 + c] += (1 - fx) * (1 - fy) * texel(ix, iy, c) + fx * (1 - fy) * texel(ix + 1, iy, c) +
                            (1 - fx) * fy * texel(ix, iy + 1, c) + fx * fy * texel(ix + 1, iy + 1, c);
      ++counts[at];
    }
  media::Image out(w, h, 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t at = std::size_t{y} * w + x;
      if (counts[at] == 0) continue;
      int cells = 0;
      for (int dy = 0; dy < sub; ++dy)
        for (int dx = 0; dx < sub; ++dx) cells += reached[std::size_t(y * sub + dy) * cw + x * sub + dx];
      std::uint8_t* p = out.at(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::lround(sums[at * 3 + c] / counts[at]));
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * cells / (sub * sub)));
    }
  return out;
}

// The mean absolute difference of two pictures' colours over `background` (0 alike, 1 black
// against white): each RGBA picture laid over the background first.
inline double mean_difference_over(const media::Image& a, const media::Image& b, std::array<double, 3> background) {
  double total = 0;
  const auto over = [&](const media::Image& img, std::uint32_t x, std::uint32_t y, int c) {
    const std::uint8_t* p = img.at(x, y);
    const double alpha = img.channels() == 4 ? p[3] / 255.0 : 1.0;
    return p[c] * alpha + background[c] * (1 - alpha);
  };
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width(); ++x)
      for (int c = 0; c < 3; ++c) total += std::fabs(over(a, x, y, c) - over(b, x, y, c));
  return total / (3.0 * 255.0 * a.width() * a.height());
}

}  // namespace testing_support
