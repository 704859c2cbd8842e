// Patterns at every scale a file holds, down every road that draws one (a fill layer, a shape's
// fill, a pattern overlay, a pattern stroke): drawn smaller than its tile, each pixel is the mean of
// the tile over the pixel, held against that mean worked out here texel by texel; at its own size
// and larger, the tile mixed bilinearly between its texels' centres as worked out here.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "layers/adjust.hpp"
#include "fills.hpp"
#include "layers/compose.hpp"
#include "stroke.hpp"
#include "testing/shrunk_pictures.hpp"

namespace layers {
namespace {

constexpr std::uint32_t kW = 96, kH = 80;
// The area every road draws over: a rectangle inside the canvas.
constexpr std::int64_t kX0 = 16, kY0 = 12, kX1 = 80, kY1 = 68;

// A tile of odd sides with detail at every texel: stripes, a checker and a ramp, opaque.
std::shared_ptr<const media::Image> tile() {
  auto t = std::make_shared<media::Image>(9, 7, 3);
  for (std::uint32_t y = 0; y < 7; ++y)
    for (std::uint32_t x = 0; x < 9; ++x) {
      std::uint8_t* p = t->at(x, y);
      p[0] = x % 2 ? 250 : 10;
      p[1] = (x + y) % 2 ? 230 : 30;
      p[2] = static_cast<std::uint8_t>(20 + 28 * y);
    }
  return t;
}

// The colour the pattern (tiled from `phase`, at `scale`, 1 = its own size) is at the pixel (x, y):
// the tile's mean over the pixel, each texel weighed by the part of the pixel it covers, where
// the pattern is smaller than its tile; else the tile mixed bilinearly between its texels' centres
// at the pixel's centre.
std::array<double, 3> expected(const media::Image& t, double scale, double phase_x, double phase_y, std::int64_t x,
                               std::int64_t y) {
  const auto tw = static_cast<std::int64_t>(t.width()), th = static_cast<std::int64_t>(t.height());
  const auto texel = [&](std::int64_t i, std::int64_t j) {
    return t.at(static_cast<std::uint32_t>((i % tw + tw) % tw), static_cast<std::uint32_t>((j % th + th) % th));
  };
  std::array<double, 3> out{0, 0, 0};
  if (scale >= 1) {
    const double u = (x + 0.5 - phase_x) / scale - 0.5, v = (y + 0.5 - phase_y) / scale - 0.5;
    const auto i = static_cast<std::int64_t>(std::floor(u)), j = static_cast<std::int64_t>(std::floor(v));
    const double fu = u - std::floor(u), fv = v - std::floor(v);
    for (int k = 0; k < 3; ++k)
      out[k] = (texel(i, j)[k] * (1 - fu) + texel(i + 1, j)[k] * fu) * (1 - fv) +
               (texel(i, j + 1)[k] * (1 - fu) + texel(i + 1, j + 1)[k] * fu) * fv;
    return out;
  }
  // The part of the pixel over each column and each row of the tile, summed over its repeats.
  const auto parts = [](double a, double b, std::int64_t n) {
    std::vector<double> w(static_cast<std::size_t>(n), 0.0);
    for (auto i = static_cast<std::int64_t>(std::floor(a)); i < b; ++i)
      w[static_cast<std::size_t>((i % n + n) % n)] += std::min(b, double(i + 1)) - std::max(a, double(i));
    return w;
  };
  const double u0 = (x - phase_x) / scale, u1 = (x + 1 - phase_x) / scale;
  const double v0 = (y - phase_y) / scale, v1 = (y + 1 - phase_y) / scale;
  const std::vector<double> wu = parts(u0, u1, tw), wv = parts(v0, v1, th);
  for (std::int64_t j = 0; j < th; ++j)
    for (std::int64_t i = 0; i < tw; ++i)
      for (int k = 0; k < 3; ++k) out[k] += wu[std::size_t(i)] * wv[std::size_t(j)] * texel(i, j)[k];
  for (double& v : out) v /= (u1 - u0) * (v1 - v0);
  return out;
}

// How far a drawing's colours lie from the pattern's over the area, 0..1: the mean and the most.
struct Apart {
  double mean = 0, most = 0;
};
Apart apart(const media::Image& drawn, std::int64_t left, std::int64_t top, const media::Image& t, double scale, double px,
            double py) {
  Apart a;
  for (std::int64_t y = kY0; y < kY1; ++y)
    for (std::int64_t x = kX0; x < kX1; ++x) {
      const std::uint8_t* p = drawn.at(static_cast<std::uint32_t>(x - left), static_cast<std::uint32_t>(y - top));
      const auto want = expected(t, scale, px, py, x, y);
      for (int k = 0; k < 3; ++k) {
        const double d = std::fabs(p[k] - want[k]) / 255;
        a.mean += d;
        a.most = std::max(a.most, d);
      }
    }
  a.mean /= 3.0 * double(kX1 - kX0) * double(kY1 - kY0);
  return a;
}

Node rectangle(const char* name) {
  Node n;
  n.name = name;
  media::Image img(static_cast<std::uint32_t>(kX1 - kX0), static_cast<std::uint32_t>(kY1 - kY0), 4);
  for (std::size_t i = 0; i < img.size_bytes(); i += 4) img.data()[i] = 90, img.data()[i + 3] = 255;
  n.pixels = Placed{kX0, kY0, std::move(img)};
  return n;
}

PatternOverlay overlay(double scale, double px, double py) {
  PatternOverlay o;
  o.tile = tile();
  o.scale = scale;
  o.phase_x = px, o.phase_y = py;
  o.align = false;  // from the canvas's corner
  return o;
}

// The drawing of each road at `scale` (1 = the tile's own size), tiled from (px, py).
enum class Road { FillLayer, ShapeFill, Overlay, Stroke };
media::Image drawn(Road road, double scale, double px, double py) {
  Scene s;
  s.width = kW, s.height = kH;
  switch (road) {
    case Road::FillLayer: {
      Node n;
      n.name = "fill";
      n.kind = NodeKind::Fill;
      n.pattern = PatternFill{tile(), scale * 100, 0, px, py};
      s.nodes.push_back(std::move(n));
      break;
    }
    case Road::ShapeFill: {
      Subpath sp;
      sp.closed = true;
      for (const auto& [x, y] : {std::pair{kX0, kY0}, {kX1, kY0}, {kX1, kY1}, {kX0, kY1}}) {
        const PathPoint p{double(x), double(y)};
        sp.knots.push_back(Knot{p, p, p});
      }
      VectorMask path;
      path.paths.push_back(std::move(sp));
      detail::ShapeFill fill;
      fill.pattern = PatternFill{tile(), scale * 100, 0, px, py};
      detail::StrokeStyle off;
      off.width = 0;
      const Placed p = detail::draw_shape(path, fill, off, kW, kH);
      media::Image whole(kW, kH, 4);
      for (std::uint32_t y = 0; y < p.image.height(); ++y)
        std::copy(p.image.row(y), p.image.row(y) + std::size_t{p.image.width()} * 4,
                  whole.at(static_cast<std::uint32_t>(p.left), static_cast<std::uint32_t>(p.top + y)));
      return whole;
    }
    case Road::Overlay: {
      Node n = rectangle("overlaid");
      n.effects.pattern_overlays.push_back(overlay(scale, px, py));
      s.nodes.push_back(std::move(n));
      break;
    }
    case Road::Stroke: {
      // Inside, wider than half the rectangle: the stroke covers all of it.
      Node n = rectangle("stroked");
      Stroke st;
      st.position = StrokePosition::Inside;
      st.size = 40;
      st.pattern = overlay(scale, px, py);
      n.effects.strokes.push_back(st);
      s.nodes.push_back(std::move(n));
      break;
    }
  }
  auto out = compose(s);
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : media::Image(kW, kH, 4);
}

TEST(Pattern, EveryRoadDrawsTheTilesMeanBelowItsSizeAndTheTileMixedAboveIt) {
  const auto t = tile();
  const struct {
    Road road;
    const char* name;
  } roads[] = {{Road::FillLayer, "a fill layer"}, {Road::ShapeFill, "a shape's fill"}, {Road::Overlay, "an overlay"},
               {Road::Stroke, "a stroke"}};
  // Scales from the smallest a file holds to the largest; phases whole and not.
  const double scales[] = {0.01, 0.015, 0.02, 0.03, 0.05, 0.12, 0.33, 0.5, 0.75, 1, 2.5, 10};
  for (const auto& r : roads)
    for (const double scale : scales)
      for (const auto& [px, py] : {std::pair{0.0, 0.0}, {3.0, -5.0}, {2.4, 1.7}}) {
        SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(scale * 100) + " % from (" + std::to_string(px) + ", " +
                     std::to_string(py) + ")");
        const media::Image d = drawn(r.road, scale, px, py);
        const Apart a = apart(d, 0, 0, *t, scale, px, py);
        if (px == 2.4) std::printf("%-16s %7.2f %%: mean %.4f, most %.4f\n", r.name, scale * 100, a.mean, a.most);
        // The drawing's rounding to bytes, and the float sums of the tile's means.
        EXPECT_LE(a.mean, 0.002);
        EXPECT_LE(a.most, 1.5 / 255);
      }
}

// Drawn on a canvas smaller than the document, a pattern smaller than its tile is the mean of the
// tile over each pixel of it too: a preview a tenth of its document, and one a thirtieth (where
// each of its pixels covers far more document pixels than are worth visiting one by one).
TEST(Pattern, ASmallerDrawingTakesTheTilesMeanOverEachOfItsPixels) {
  const auto t = tile();
  for (const double d : {0.1, 1.0 / 30})
    for (const double scale : {0.01, 0.05, 0.33, 1.0, 2.5}) {
      SCOPED_TRACE(std::to_string(scale * 100) + " % in a drawing at " + std::to_string(d));
      const PatternFill small{t, scale * 100 * d, 0, 2.4 * d, 1.7 * d, {d, d}};
      const media::Image img = render_pattern(small, 0, 0, 24, 18);
      Apart a;
      for (std::uint32_t y = 0; y < 18; ++y)
        for (std::uint32_t x = 0; x < 24; ++x) {
          // The document pixels the drawing's pixel covers, each the tile's mean over it (or the
          // tile mixed at its centre), averaged with the share of each covered.
          const double x0 = x / d, x1 = (x + 1) / d, y0 = y / d, y1 = (y + 1) / d;
          std::array<double, 3> want{0, 0, 0};
          for (auto j = static_cast<std::int64_t>(std::floor(y0)); j < y1; ++j)
            for (auto i = static_cast<std::int64_t>(std::floor(x0)); i < x1; ++i) {
              const double w = (std::min(x1, double(i + 1)) - std::max(x0, double(i))) * (std::min(y1, double(j + 1)) - std::max(y0, double(j)));
              const auto c = expected(*t, scale, 2.4, 1.7, i, j);
              for (int k = 0; k < 3; ++k) want[k] += w * c[k];
            }
          for (int k = 0; k < 3; ++k) {
            const double v = std::fabs(img.at(x, y)[k] - want[k] * d * d) / 255;
            a.mean += v / (3 * 24 * 18);
            a.most = std::max(a.most, v);
          }
        }
      // The tile mixed at many document pixels' centres, against its mean over the same span.
      std::printf("%7.2f %% in a drawing at %.3f: mean %.4f, most %.4f\n", scale * 100, d, a.mean, a.most);
      EXPECT_LE(a.mean, 0.004);
      EXPECT_LE(a.most, 0.03);
    }
}

// Turned, a pattern smaller than its tile is the tile's mean over each pixel too (the pixel's
// square turned into the tile's frame), at full size and in a drawing a tenth and a thirtieth of
// it; here against the mean of 48 x 48 points spread over each pixel.
TEST(Pattern, ATurnedPatternTakesTheTilesMeanToo) {
  const auto t = tile();
  const double a = 30 * std::numbers::pi / 180, ca = std::cos(a), sa = std::sin(a);
  for (const double d : {1.0, 0.1, 1.0 / 30})
    for (const double scale : {0.02, 0.12, 0.5}) {
      SCOPED_TRACE(std::to_string(scale * 100) + " % turned, in a drawing at " + std::to_string(d));
      const PatternFill p{t, scale * 100 * d, 30, 2.4 * d, 1.7 * d, {d, d}};
      const media::Image img = render_pattern(p, 3, 2, 16, 12);
      Apart far;
      constexpr int kPoints = 48;
      for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
          std::array<double, 3> want{0, 0, 0};
          for (int j = 0; j < kPoints; ++j)
            for (int i = 0; i < kPoints; ++i) {
              const double px = (3 + x + (i + 0.5) / kPoints) / d - 2.4, py = (2 + y + (j + 0.5) / kPoints) / d - 1.7;
              const auto u = static_cast<std::int64_t>(std::floor((px * ca - py * sa) / scale));
              const auto v = static_cast<std::int64_t>(std::floor((px * sa + py * ca) / scale));
              const std::uint8_t* q = t->at(static_cast<std::uint32_t>((u % 9 + 9) % 9), static_cast<std::uint32_t>((v % 7 + 7) % 7));
              for (int k = 0; k < 3; ++k) want[k] += q[k] / double(kPoints * kPoints);
            }
          for (int k = 0; k < 3; ++k) {
            const double v = std::fabs(img.at(x, y)[k] - want[k]) / 255;
            far.mean += v / (3 * 16 * 12);
            far.most = std::max(far.most, v);
          }
        }
      std::printf("%6.2f %% turned at %.3f: mean %.4f, most %.4f\n", scale * 100, d, far.mean, far.most);
      EXPECT_LE(far.mean, 0.008);
      EXPECT_LE(far.most, 0.04);
    }
}

// ---- Turned patterns against the tile's exact mean over each pixel's turned square ----

using Point = std::array<double, 2>;

// The part of the convex quadrilateral within the texel [i, i + 1) x [j, j + 1), clipped side by
// side (each cut adds a corner at most).
double clipped_area(const std::vector<Point>& quad, double i, double j) {
  std::array<Point, 8> poly{}, next{};
  std::size_t n = quad.size();
  std::copy(quad.begin(), quad.end(), poly.begin());
  const auto clip = [&](int axis, double at, bool below) {
    std::size_t m = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const Point a = poly[k], b = poly[(k + 1) % n];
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
std::array<double, 4> texel_of(const media::Image& t, std::int64_t i, std::int64_t j) {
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
std::array<double, 4> turned_pixel(const media::Image& t, double scale, double degrees, double px, double py, std::int64_t x,
                                   std::int64_t y) {
  const double a = degrees * std::numbers::pi / 180, ca = std::cos(a), sa = std::sin(a);
  const auto frame = [&](double X, double Y) { return Point{((X - px) * ca - (Y - py) * sa) / scale, ((X - px) * sa + (Y - py) * ca) / scale}; };
  std::array<double, 4> out{0, 0, 0, 0};
  if (scale > 1 + 1e-9) {
    const Point c = frame(x + 0.5, y + 0.5);
    const double u = c[0] - 0.5, v = c[1] - 0.5, fu = u - std::floor(u), fv = v - std::floor(v);
    const auto i = static_cast<std::int64_t>(std::floor(u)), j = static_cast<std::int64_t>(std::floor(v));
    const double w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
    const std::array<double, 4> q[4] = {texel_of(t, i, j), texel_of(t, i + 1, j), texel_of(t, i, j + 1), texel_of(t, i + 1, j + 1)};
    for (int k = 0; k < 4; ++k)
      for (int c2 = 0; c2 < 4; ++c2) out[c2] += w[k] * q[k][c2];
    return out;
  }
  const std::vector<Point> square = {frame(x, y), frame(x + 1, y), frame(x + 1, y + 1), frame(x, y + 1)};
  double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
  for (const Point& q : square) u0 = std::min(u0, q[0]), u1 = std::max(u1, q[0]), v0 = std::min(v0, q[1]), v1 = std::max(v1, q[1]);
  // Where a line across the square at height v enters and leaves it.
  const auto across = [&](double v) {
    double a = 1e300, b = -1e300;
    for (std::size_t k = 0; k < 4; ++k) {
      const Point& p = square[k];
      const Point& q = square[(k + 1) % 4];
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
    for (const Point& q : square)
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

// Tiles of fine detail: hashed colours with rows half transparent, a plaid of lines a texel wide
// every third texel, and stripes a texel wide every third.
std::shared_ptr<const media::Image> hashed_tile() {
  auto t = std::make_shared<media::Image>(37, 23, 4);
  for (std::uint32_t y = 0; y < 23; ++y)
    for (std::uint32_t x = 0; x < 37; ++x) {
      std::uint8_t* p = t->at(x, y);
      const std::uint32_t h = (x * 73856093U) ^ (y * 19349663U);
      p[0] = (x / 6 + y / 5) % 2 ? 230 : 20, p[1] = static_cast<std::uint8_t>(h), p[2] = x % 2 ? 250 : 10, p[3] = y % 7 == 3 ? 128 : 255;
    }
  return t;
}
std::shared_ptr<const media::Image> plaid_tile() {
  auto t = std::make_shared<media::Image>(9, 9, 3);
  for (std::uint32_t y = 0; y < 9; ++y)
    for (std::uint32_t x = 0; x < 9; ++x) {
      std::uint8_t* p = t->at(x, y);
      const std::array<std::uint8_t, 3> c = x % 3 == 1 ? std::array<std::uint8_t, 3>{250, 240, 40}
                                            : y % 3 == 1 ? std::array<std::uint8_t, 3>{40, 220, 250}
                                                         : std::array<std::uint8_t, 3>{30, 20, 60};
      std::copy(c.begin(), c.end(), p);
    }
  return t;
}
std::shared_ptr<const media::Image> stripes_tile() {
  auto t = std::make_shared<media::Image>(3, 1, 1);
  t->at(0, 0)[0] = 255;
  return t;
}

// How far a drawing of w x h pixels at (left, top) of a drawing at `d` pixels to a document pixel
// lies from the full-size pixels' exact means shrunk by area (each drawn pixel the mean of the
// document pixels it covers, each with the share of it covered): the mean per pixel, 0..1.
double apart_from_exact(const media::Image& drawn, const media::Image& t, double scale, double degrees, double px, double py,
                        std::int64_t left, std::int64_t top, double d) {
  const std::uint32_t w = drawn.width(), h = drawn.height();
  std::vector<double> want(std::size_t{w} * h * 4, 0.0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double x0 = (left + x) / d, x1 = (left + x + 1) / d, y0 = (top + y) / d, y1 = (top + y + 1) / d;
      double* o = &want[(std::size_t{y} * w + x) * 4];
      for (auto j = static_cast<std::int64_t>(std::floor(y0)); j < y1; ++j)
        for (auto i = static_cast<std::int64_t>(std::floor(x0)); i < x1; ++i) {
          const double share = (std::min(x1, double(i + 1)) - std::max(x0, double(i))) * (std::min(y1, double(j + 1)) - std::max(y0, double(j)));
          const auto q = turned_pixel(t, scale, degrees, px, py, i, j);
          for (int c = 0; c < 4; ++c) o[c] += share * d * d * q[c];
        }
    }
  return testing_support::agreement(want, drawn).mean;
}

// The pattern over w x h pixels at (left, top) of a drawing made ready for an area from (0, 0) of
// `area` x `area` pixels: over a small area each pixel is read from the tile's texels; over a large
// one, from its means over the footprint made across the tile, or from its rows' sums.
media::Image drawn_within(const PatternFill& p, std::uint32_t area, std::int64_t left, std::int64_t top, std::uint32_t w,
                          std::uint32_t h) {
  media::Image img(w, h, 4);
  const detail::PatternDrawing d(p, area == 0 ? left : 0, area == 0 ? top : 0, area == 0 ? w : area, area == 0 ? h : area, 1);
  d.draw(left, top, w, h, img.data(), img.row_bytes());
  return img;
}

// Turned 15 to 60 degrees (and back 20), at every scale from a few percent to larger than the tile,
// each pixel of the full size is the tile's mean over the pixel's turned square (the tile mixed
// bilinearly where it is larger than its tile), within 0.005; and in drawings a half, 0.341, 0.256,
// an eighth, a tenth and a sixteenth of the document, each pixel is those pixels' mean over it
// (a drawing from a fifth of the document up averages them, drawn from less), within 0.008:
// the save shrunk by area. Each drawn from what a small drawing makes of the tile and what a large
// one does. (Before, a pattern below 12 % took each pixel's square upright in the tile's frame,
// 0.0128 off at 3 % turned back 20 degrees, and below an eighth of the document a turned pattern
// was 0.010 to 0.038 off.) Stripes a pixel wide at 100 %, straight and turned, at a tenth and a
// sixteenth: the full-size pixels shrunk (they were averaged from the tile mixed linearly, 0.011
// to 0.026 off).
TEST(Pattern, ATurnedPatternIsTheTilesMeanOverEachPixelsTurnedSquareAtEveryScale) {
  auto wide = std::make_shared<media::Image>(256, 256, 3);
  for (std::uint32_t y = 0; y < 256; ++y)
    for (std::uint32_t x = 0; x < 256; ++x) {
      std::uint8_t* q = wide->at(x, y);
      const std::uint32_t h = (x * 2654435761U) ^ (y * 40503U);
      q[0] = (x / 5 + y / 3) % 2 ? 240 : 10, q[1] = static_cast<std::uint8_t>(h >> 7), q[2] = x % 3 ? 30 : 220;
    }
  const struct {
    const char* name;
    std::shared_ptr<const media::Image> tile;
  } tiles[] = {{"hashed", hashed_tile()}, {"plaid", plaid_tile()}, {"wide", wide}};
  const double angles[] = {15, 30, 45, 60, -20};
  const double drawings[] = {1, 0.5, 0.341, 0.256, 0.125, 0.1, 1.0 / 16};
  // At full size every angle; smaller, an angle each in turn.
  std::size_t k = 0;
  for (const double scale : {0.03, 0.08, 0.2, 0.33, 0.5, 1.0, 2.5})
    for (const double d : drawings)
      for (const auto& t : tiles)
        for (std::size_t a = 0; a < (d == 1 ? std::size(angles) : 1); ++a)
          for (const std::uint32_t area : {0U, 4000U}) {
            // Much smaller than the document, what a drawing makes of the tile does not depend
            // on its area.
            if (area != 0 && d < 0.2) continue;
            const double degrees = angles[d == 1 ? a : k++ % std::size(angles)];
            const std::uint32_t side = d == 1 ? 24 : 8;
            const PatternFill p{t.tile, scale * 100 * d, degrees, 2.5 * d, 1.25 * d, {d, d}};
            const media::Image img = drawn_within(p, area, 7, 3, side, side);
            const double apart = apart_from_exact(img, *t.tile, scale, degrees, 2.5, 1.25, 7, 3, d);
            std::printf("%-6s at %5.1f %% turned %3.0f, drawing at %.4f over %4u: %.4f\n", t.name, scale * 100, degrees, d, area, apart);
            EXPECT_LE(apart, d == 1 ? 0.005 : 0.008)
                << t.name << " at " << scale * 100 << " % turned " << degrees << ", drawing at " << d << " over " << area;
          }
  const auto stripes = stripes_tile();
  for (const double degrees : {0.0, 30.0})
    for (const double d : {0.1, 1.0 / 16}) {
      const PatternFill p{stripes, 100 * d, degrees, 0, 0, {d, d}};
      const media::Image img = render_pattern(p, 5, 2, 8, 8);
      const double apart = apart_from_exact(img, *stripes, 1, degrees, 0, 0, 5, 2, d);
      std::printf("stripes at 100 %% turned %2.0f, drawing at %.4f: %.4f\n", degrees, d, apart);
      EXPECT_LE(apart, 0.008) << "stripes turned " << degrees << ", drawing at " << d;
    }
}

// A tile too large to hold again with its edges wrapped is read where it is, in each of its
// layouts (grey, grey and alpha, RGB, RGBA), the blocks about footprints that reach past its right
// and bottom edges gathered across them: each pixel within 0.005 of the tile's exact mean over its
// turned square, over the tile's corner and within it.
TEST(Pattern, ATurnedPatternOfALargeTileIsReadInEveryLayoutAndAcrossItsEdges) {
  for (const int ch : {1, 2, 3, 4}) {
    auto t = std::make_shared<media::Image>(301, 240, ch);
    for (std::uint32_t y = 0; y < 240; ++y)
      for (std::uint32_t x = 0; x < 301; ++x) {
        std::uint8_t* q = t->at(x, y);
        const std::uint32_t h = (x * 2654435761U) ^ (y * 40503U);
        for (int k = 0; k < ch; ++k) q[k] = static_cast<std::uint8_t>(k == 0 ? ((x / 3 + y / 2) % 2 ? 235 : 15) : h >> (5 + 3 * k));
        if (ch == 2 || ch == 4) q[ch - 1] = y % 5 == 2 ? 90 : 255;
      }
    for (const double scale : {0.5, 1.0})
      for (const double degrees : {30.0, -50.0}) {
        // Where the tile's far corner lies on the canvas, and a spot well within it.
        const double a = degrees * std::numbers::pi / 180, ca = std::cos(a), sa = std::sin(a);
        const auto at = [&](double u, double v) {
          return std::array<std::int64_t, 2>{static_cast<std::int64_t>(std::floor(scale * (u * ca + v * sa))) - 12,
                                             static_cast<std::int64_t>(std::floor(scale * (v * ca - u * sa))) - 12};
        };
        for (const auto& [x, y] : {at(301, 240), at(150, 120)}) {
          const PatternFill p{t, scale * 100, degrees};
          const media::Image img = drawn_within(p, 4000, x, y, 24, 24);
          const double apart = apart_from_exact(img, *t, scale, degrees, 0, 0, x, y, 1);
          EXPECT_LE(apart, 0.005) << ch << " channels at " << scale * 100 << " % turned " << degrees << ", at " << x << ", " << y;
        }
      }
  }
}

// A tile of more than a million texels drawn much smaller than itself is drawn from sums of the
// tile averaged over 2 x 2 texels first: within a little of the tile's mean over each pixel, and
// those sums are what the document's patterns are counted to take.
TEST(Pattern, ALargeTileDrawnMuchSmallerIsAveragedFirst) {
  auto big = std::make_shared<media::Image>(2048, 1024, 3);
  for (std::uint32_t y = 0; y < 1024; ++y)
    for (std::uint32_t x = 0; x < 2048; ++x) {
      std::uint8_t* p = big->at(x, y);
      p[0] = x % 7 < 3 ? 240 : 20;
      p[1] = static_cast<std::uint8_t>((x * 3 + y * 5) % 256);
      p[2] = y % 5 < 2 ? 200 : 40;
    }
  const double scale = 0.03;
  const media::Image img = render_pattern(PatternFill{big, scale * 100, 0, 1.5, 0.5}, 5, 7, 16, 12);
  Apart a;
  for (std::int64_t y = 0; y < 12; ++y)
    for (std::int64_t x = 0; x < 16; ++x) {
      const double u0 = (5 + x - 1.5) / scale, u1 = (6 + x - 1.5) / scale, v0 = (7 + y - 0.5) / scale, v1 = (8 + y - 0.5) / scale;
      std::array<double, 3> want{0, 0, 0};
      for (auto j = static_cast<std::int64_t>(std::floor(v0)); j < v1; ++j)
        for (auto i = static_cast<std::int64_t>(std::floor(u0)); i < u1; ++i) {
          const double w = (std::min(u1, double(i + 1)) - std::max(u0, double(i))) * (std::min(v1, double(j + 1)) - std::max(v0, double(j)));
          const std::uint8_t* q = big->at(static_cast<std::uint32_t>(i % 2048), static_cast<std::uint32_t>(j % 1024));
          for (int k = 0; k < 3; ++k) want[k] += w * q[k] / ((u1 - u0) * (v1 - v0));
        }
      for (int k = 0; k < 3; ++k) {
        const double v = std::fabs(img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))[k] - want[k]) / 255;
        a.mean += v / (3 * 16 * 12);
        a.most = std::max(a.most, v);
      }
    }
  EXPECT_LE(a.mean, 0.004);
  EXPECT_LE(a.most, 0.03);
  // Sums of a tile averaged 2 x 2 here; of one averaged 4 x 4 at 1 % (4096 x 4096); none at 50 %,
  // nor for a tile that cannot be halved whose footprints are read texel by texel.
  EXPECT_EQ(pattern_sums_bytes(2048, 1024, 3), 32U * 1025 * 513);
  EXPECT_EQ(pattern_sums_bytes(4096, 4096, 1), 32U * 1025 * 1025);
  EXPECT_EQ(pattern_sums_bytes(2048, 1024, 50), 0U);
  EXPECT_EQ(pattern_sums_bytes(4095, 4095, 6), 0U);
}

}  // namespace
}  // namespace layers
