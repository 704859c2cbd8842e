#include "layers/warp.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace layers {

namespace {

bool finite(const PathPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

double quad_area(const Quad& q) {
  const std::array<PathPoint, 4> c{q.tl, q.tr, q.br, q.bl};
  double s = 0;
  for (int i = 0; i < 4; ++i) s += c[i].x * c[(i + 1) % 4].y - c[(i + 1) % 4].x * c[i].y;
  return s / 2;
}

// The projective map of the unit square onto the quad: (0,0) to tl, (1,0) to tr, (1,1) to br,
// (0,1) to bl, as a 3 × 3 matrix with its last element 1.
std::array<double, 9> square_to_quad(const Quad& q) {
  const double x0 = q.tl.x, y0 = q.tl.y, x1 = q.tr.x, y1 = q.tr.y, x2 = q.br.x, y2 = q.br.y, x3 = q.bl.x, y3 = q.bl.y;
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  if (near(sx, 0) && near(sy, 0)) return {x1 - x0, x3 - x0, x0, y1 - y0, y3 - y0, y0, 0, 0, 1};
  const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
  const double den = dx1 * dy2 - dx2 * dy1;
  const double g = (sx * dy2 - dx2 * sy) / den;
  const double h = (dx1 * sy - sx * dy1) / den;
  return {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
}

std::array<double, 9> inverse(const std::array<double, 9>& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  return {e * i - f * h, c * h - b * i, b * f - c * e, f * g - d * i, a * i - c * g,
          c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d};
}

}  // namespace

WarpKind classify_quad(const Quad& q, std::uint32_t width, std::uint32_t height) noexcept {
  if (!finite(q.tl) || !finite(q.tr) || !finite(q.br) || !finite(q.bl) || width == 0 || height == 0)
    return WarpKind::Degenerate;
  if (std::fabs(quad_area(q)) < 1e-9) return WarpKind::Degenerate;
  const double w = width, h = height;
  if (near(q.tl.x, std::round(q.tl.x)) && near(q.tl.y, std::round(q.tl.y)) && near(q.tr.x, q.tl.x + w) &&
      near(q.tr.y, q.tl.y) && near(q.br.x, q.tl.x + w) && near(q.br.y, q.tl.y + h) && near(q.bl.x, q.tl.x) &&
      near(q.bl.y, q.tl.y + h))
    return WarpKind::Copy;
  if (near(q.tr.x - q.tl.x, q.br.x - q.bl.x) && near(q.tr.y - q.tl.y, q.br.y - q.bl.y)) return WarpKind::Affine;
  // A quad that is not convex (or whose corners cross) has no projective map from a rectangle.
  const std::array<PathPoint, 4> c{q.tl, q.tr, q.br, q.bl};
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const auto& a = c[i];
    const auto& b = c[(i + 1) % 4];
    const auto& d = c[(i + 2) % 4];
    const double cross = (b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x);
    const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
    if (s == 0) continue;
    if (sign != 0 && s != sign) return WarpKind::Degenerate;
    sign = s;
  }
  return WarpKind::Perspective;
}

Placed warp_into_quad(const media::Image& picture, const Quad& q, std::uint32_t canvas_w, std::uint32_t canvas_h) {
  const WarpKind kind = classify_quad(q, picture.width(), picture.height());
  if (kind == WarpKind::Degenerate) return {};
  media::Image src = media::convert(picture, 4);
  if (kind == WarpKind::Copy) return {static_cast<std::int64_t>(std::lround(q.tl.x)),
                                      static_cast<std::int64_t>(std::lround(q.tl.y)), std::move(src)};

  // A picture much larger than its quad is shrunk first, so that bilinear sampling does not skip
  // its detail.
  const double qw = std::max(std::hypot(q.tr.x - q.tl.x, q.tr.y - q.tl.y), std::hypot(q.br.x - q.bl.x, q.br.y - q.bl.y));
  const double qh = std::max(std::hypot(q.bl.x - q.tl.x, q.bl.y - q.tl.y), std::hypot(q.br.x - q.tr.x, q.br.y - q.tr.y));
  if (src.width() > 2 * qw + 2 || src.height() > 2 * qh + 2) {
    const auto tw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(std::min<double>(qw, src.width()))));
    const auto th = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(std::min<double>(qh, src.height()))));
    src = media::resize(src, tw, th, media::Filter::Lanczos3);
  }

  const double minx = std::min({q.tl.x, q.tr.x, q.br.x, q.bl.x}), maxx = std::max({q.tl.x, q.tr.x, q.br.x, q.bl.x});
  const double miny = std::min({q.tl.y, q.tr.y, q.br.y, q.bl.y}), maxy = std::max({q.tl.y, q.tr.y, q.br.y, q.bl.y});
  const auto x0 = static_cast<std::int64_t>(std::clamp(std::floor(minx), 0.0, double(canvas_w)));
  const auto x1 = static_cast<std::int64_t>(std::clamp(std::ceil(maxx), 0.0, double(canvas_w)));
  const auto y0 = static_cast<std::int64_t>(std::clamp(std::floor(miny), 0.0, double(canvas_h)));
  const auto y1 = static_cast<std::int64_t>(std::clamp(std::ceil(maxy), 0.0, double(canvas_h)));
  if (x0 >= x1 || y0 >= y1) return {};

  const auto inv = inverse(square_to_quad(q));
  const int sw = static_cast<int>(src.width()), sh = static_cast<int>(src.height());
  media::Image out(static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0), 4);
  auto texel = [&](int x, int y, float* acc, float wgt) {
    if (x < 0 || y < 0 || x >= sw || y >= sh || wgt <= 0.0F) return;
    const std::uint8_t* p = src.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    const float a = p[3] * wgt;
    acc[0] += p[0] * a;
    acc[1] += p[1] * a;
    acc[2] += p[2] * a;
    acc[3] += a;
  };
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* row = out.row(static_cast<std::uint32_t>(y - y0));
    for (std::int64_t x = x0; x < x1; ++x, row += 4) {
      const double px = x + 0.5, py = y + 0.5;
      const double wz = inv[6] * px + inv[7] * py + inv[8];
      if (std::fabs(wz) < 1e-12) continue;
      const double u = (inv[0] * px + inv[1] * py + inv[2]) / wz;
      const double v = (inv[3] * px + inv[4] * py + inv[5]) / wz;
      if (!(u > -0.01 && u < 1.01 && v > -0.01 && v < 1.01)) continue;
      const double sx = u * sw - 0.5, sy = v * sh - 0.5;
      const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
      const auto fx = static_cast<float>(sx - ix), fy = static_cast<float>(sy - iy);
      float acc[4] = {0, 0, 0, 0};
      texel(ix, iy, acc, (1 - fx) * (1 - fy));
      texel(ix + 1, iy, acc, fx * (1 - fy));
      texel(ix, iy + 1, acc, (1 - fx) * fy);
      texel(ix + 1, iy + 1, acc, fx * fy);
      if (acc[3] <= 0.0F) continue;
      row[0] = media::round_channel(acc[0] / acc[3]);
      row[1] = media::round_channel(acc[1] / acc[3]);
      row[2] = media::round_channel(acc[2] / acc[3]);
      row[3] = media::round_channel(acc[3]);
    }
  }
  return {x0, y0, std::move(out)};
}

}  // namespace layers
