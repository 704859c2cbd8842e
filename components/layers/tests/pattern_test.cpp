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
#include "testing/turned_patterns.hpp"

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

using testing_support::turned_pixel;

Node rectangle(const char* name) {
  Node n;
  n.name = name;
  media::Image img(static_cast<std::uint32_t>(kX1 - kX0), static_cast<std::uint32_t>(kY1 - kY0), 4);
  for (std::size_t i = 0; i < img.size_bytes(); i += 4) img.data()[i] = 90, img.data()[i + 3] = 255;
  n.pixels = Placed{kX0, kY0, std::move(img)};
  return n;
}

PatternOverlay overlay(double scale, double px, double py, double degrees = 0, std::shared_ptr<const media::Image> t = tile()) {
  PatternOverlay o;
  o.tile = std::move(t);
  o.angle = degrees;
  o.scale = scale;
  o.phase_x = px, o.phase_y = py;
  o.align = false;  // from the canvas's corner
  return o;
}

// The drawing of each road at `scale` (1 = the tile's own size), tiled from (px, py), turned
// `degrees` (of the tile above where none is given).
enum class Road { FillLayer, ShapeFill, Overlay, Stroke };
media::Image drawn(Road road, double scale, double px, double py, double degrees = 0, std::shared_ptr<const media::Image> t = tile()) {
  Scene s;
  s.width = kW, s.height = kH;
  switch (road) {
    case Road::FillLayer: {
      Node n;
      n.name = "fill";
      n.kind = NodeKind::Fill;
      n.pattern = PatternFill{t, scale * 100, degrees, px, py};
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
      fill.pattern = PatternFill{t, scale * 100, degrees, px, py};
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
      n.effects.pattern_overlays.push_back(overlay(scale, px, py, degrees, t));
      s.nodes.push_back(std::move(n));
      break;
    }
    case Road::Stroke: {
      // Inside, wider than half the rectangle: the stroke covers all of it.
      Node n = rectangle("stroked");
      Stroke st;
      st.position = StrokePosition::Inside;
      st.size = 40;
      st.pattern = overlay(scale, px, py, degrees, t);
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

// Tiles of a line a texel wide down their second column and across their third row, red on
// white: n x n texels.
std::shared_ptr<const media::Image> cross_tile(std::uint32_t n) {
  auto t = std::make_shared<media::Image>(n, n, 3);
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x) {
      const bool line = x == 1 || y == 2;
      std::uint8_t* q = t->at(x, y);
      q[0] = 230, q[1] = line ? 20 : 255, q[2] = line ? 30 : 255;
    }
  return t;
}

// Every road turns a pattern alike: lines a texel wide turned a right angle either way, three
// right angles and a hair off one, at 50 to 100 %, are each pixel's turned square's mean of the
// tile over the whole rectangle (the rounding to bytes and an effect's own blending aside).
TEST(Pattern, EveryRoadTurnsLinesATexelWideOntoTheirPixels) {
  const auto t = cross_tile(4);
  const struct {
    Road road;
    const char* name;
  } roads[] = {{Road::FillLayer, "a fill layer"}, {Road::ShapeFill, "a shape's fill"}, {Road::Overlay, "an overlay"},
               {Road::Stroke, "a stroke"}};
  for (const auto& r : roads)
    for (const double degrees : {90.0, -90.0, 270.0, 89.99})
      for (const double scale : {0.5, 0.75, 0.999, 1.0}) {
        const media::Image d = drawn(r.road, scale, 3, 1, degrees, t);
        double apart = 0;
        for (std::int64_t y = kY0; y < kY1; ++y)
          for (std::int64_t x = kX0; x < kX1; ++x) {
            const auto want = turned_pixel(*t, scale, degrees, 3, 1, x, y);
            const std::uint8_t* p = d.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            for (int k = 0; k < 3; ++k) apart += std::fabs(p[k] / 255.0 - want[k]) / (3.0 * (kX1 - kX0) * (kY1 - kY0));
          }
        EXPECT_LE(apart, 0.003) << r.name << " at " << scale * 100 << " % turned " << degrees;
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

// Over the whole turn and past it either way (-360 to 720 degrees every 5, every quarter turn and a
// hundredth of a degree either side of each), lines a texel wide at 12.5 to 150 % are each pixel's
// turned square's mean of the tile within 0.005 at full size, drawn from what a small drawing makes
// of the tile and what a large one does; in drawings a half, an eighth and a sixteenth of the
// document, the full size shrunk by area within 0.008. (Before, a quarter turn laid the footprint a
// hair off the texels' rows and columns, and the weights of the texels about a footprint whose side
// lay along a row counted the row past it too: a line came out smeared over two pixels, 0.08 off at
// 100 % turned 90 degrees, 0.10 at 99.9 % turned -90 and at 180.)
TEST(Pattern, LinesATexelWideAreEachPixelsTurnedSquareAtEveryTurn) {
  std::vector<double> angles;
  for (int a = -360; a <= 720; a += 5) angles.push_back(a);
  for (int q = -4; q <= 8; ++q)
    for (const double off : {-0.01, 0.01}) angles.push_back(90 * q + off);
  const double scales[] = {0.125, 0.5, 0.75, 0.999, 1.0, 1.5};
  const struct {
    const char* name;
    std::shared_ptr<const media::Image> tile;
  } tiles[] = {{"4 x 4", cross_tile(4)}, {"48 x 48", cross_tile(48)}};
  // Full size: a box about the tile's corner, where the 48 x 48 tile's lines are at any turn.
  constexpr std::int64_t kLeft = 0, kTop = 0;
  constexpr std::uint32_t kSide = 16;
  double worst = 0;
  for (const auto& t : tiles)
    for (std::size_t i = 0; i < angles.size(); ++i)
      for (const double scale : scales) {
        const double degrees = angles[i], px = i % 2 ? 10.5 : 8, py = i % 2 ? 9.25 : 8;
        const PatternFill p{t.tile, scale * 100, degrees, px, py};
        const double small = apart_from_exact(drawn_within(p, 0, kLeft, kTop, kSide, kSide), *t.tile, scale, degrees, px, py, kLeft, kTop, 1);
        const double large = apart_from_exact(drawn_within(p, 4000, kLeft, kTop, kSide, kSide), *t.tile, scale, degrees, px, py, kLeft, kTop, 1);
        worst = std::max({worst, small, large});
        EXPECT_LE(std::max(small, large), 0.005) << t.name << " at " << scale * 100 << " % turned " << degrees << ": " << small << " over a small area, "
                                                  << large << " over a large one";
      }
  std::printf("full size: at most %.4f\n", worst);
  // Smaller: the drawing's pixels over the document's first 64 x 64 (the tile laid from its
  // middle), at every quarter turn and a hair off each, and a few turns between.
  std::vector<double> few(angles.end() - 26, angles.end());
  for (int q = -4; q <= 8; ++q) few.push_back(90 * q);
  for (const double a : {-317.5, -45.0, 17.5, 45.0, 132.5, 300.0, 585.0}) few.push_back(a);
  constexpr std::uint32_t kArea = 64;
  double worst_smaller = 0;
  for (const auto& t : tiles)
    for (const double degrees : few)
      for (const double scale : scales) {
        std::vector<std::array<double, 4>> full(kArea * kArea);
        for (std::uint32_t y = 0; y < kArea; ++y)
          for (std::uint32_t x = 0; x < kArea; ++x) full[y * kArea + x] = turned_pixel(*t.tile, scale, degrees, 32, 32, x, y);
        for (const std::uint32_t k : {2U, 8U, 16U}) {
          // The full size shrunk by area: each of the drawing's pixels the mean of the k x k it covers.
          const std::uint32_t side = kArea / k;
          std::vector<double> want(std::size_t{side} * side * 4, 0.0);
          for (std::uint32_t y = 0; y < kArea; ++y)
            for (std::uint32_t x = 0; x < kArea; ++x)
              for (int c = 0; c < 4; ++c) want[(std::size_t{y / k} * side + x / k) * 4 + c] += full[y * kArea + x][c] / (k * k);
          const double d = 1.0 / k;
          const PatternFill p{t.tile, scale * 100 * d, degrees, 32 * d, 32 * d, {d, d}};
          const double apart = testing_support::agreement(want, render_pattern(p, 0, 0, side, side)).mean;
          worst_smaller = std::max(worst_smaller, apart);
          EXPECT_LE(apart, 0.008) << t.name << " at " << scale * 100 << " % turned " << degrees << ", drawing at 1/" << k;
        }
      }
  std::printf("smaller: at most %.4f\n", worst_smaller);
}

// Angles equal modulo a whole turn draw the same pixels, at full size and smaller, each scale
// down its own road.
TEST(Pattern, AnglesAWholeTurnApartDrawTheSamePixels) {
  const auto t = hashed_tile();
  const std::pair<double, double> same[] = {{90, -270}, {270, -90}, {90, 450}, {180, -180}, {0, 360}, {0, -720},
                                            {30, -330}, {30, 390}, {1, -359}, {-0.01, 359.99}};
  for (const double scale : {0.03, 0.125, 0.5, 1.0, 1.5})
    for (const double d : {1.0, 0.5, 0.125})
      for (const auto& [a, b] : same) {
        const auto drawn = [&](double degrees) {
          return render_pattern(PatternFill{t, scale * 100 * d, degrees, 2.5 * d, 1.25 * d, {d, d}}, 3, 5, 20, 20);
        };
        const media::Image x = drawn(a), y = drawn(b);
        EXPECT_TRUE(std::equal(x.data(), x.data() + x.size_bytes(), y.data()))
            << a << " and " << b << " degrees at " << scale * 100 << " %, drawing at " << d;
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

// A tile whose texels repeat at no short period (stripes across and down, a hash between), with
// four channels some of them partly transparent.
std::shared_ptr<const media::Image> busy_tile(std::uint32_t w, std::uint32_t h, std::uint32_t channels) {
  auto t = std::make_shared<media::Image>(w, h, channels);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = t->at(x, y);
      const std::uint32_t hash = (x * 2654435761U) ^ (y * 40503U);
      p[0] = x % 7 < 3 ? 240 : 20, p[1] = static_cast<std::uint8_t>(hash >> 9), p[2] = y % 5 < 2 ? 200 : 40;
      if (channels == 4) p[3] = (x + y) % 11 == 0 ? 60 : 255;
    }
  return t;
}

// In previews a half, a fifth and a tenth of their document, patterns turned by a right angle either
// way (drawn from the tile turned so) and a tile of a million texels at 5 % turned 17 to 60 degrees
// (averaged before its means are made, each preview pixel's footprint taken whole) are the
// full-size drawing shrunk by area: a tile of 5 x 3 texels with one transparent, smaller than its
// size, at it and larger, to a level or two; the large one within a few thousandths.
TEST(Pattern, RightAnglesAndFineTurnedPatternsInPreviewsAreTheFullSizeShrunk) {
  auto small_tile = std::make_shared<media::Image>(5, 3, 4);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) {
      std::uint8_t* t = small_tile->at(x, y);
      t[0] = static_cast<std::uint8_t>(50 * x), t[1] = static_cast<std::uint8_t>(120 * y), t[2] = 200, t[3] = x == 3 && y == 1 ? 0 : 255;
    }
  const auto large_tile = busy_tile(1024, 1024, 3);
  struct Case {
    std::shared_ptr<const media::Image> tile;
    double scale, angle;
    int most;             // levels, where set
    double mean = 0, worst = 0;  // else, 0..1
  };
  std::vector<Case> cases;
  for (const double angle : {90.0, 180.0, 270.0, -90.0})
    for (const double scale : {40.0, 100.0, 250.0}) cases.push_back({small_tile, scale, angle, 2});
  for (const double angle : {17.0, 33.0, 60.0}) cases.push_back({large_tile, 5, angle, 0, 0.004, 0.03});
  for (const Case& c : cases)
    for (const std::uint32_t ratio : {2U, 5U, 10U}) {
      SCOPED_TRACE(std::to_string(c.scale) + " % turned " + std::to_string(c.angle) + " at 1/" + std::to_string(ratio));
      constexpr std::uint32_t w = 100, h = 60;
      const double d = 1.0 / ratio;
      const PatternFill full{c.tile, c.scale, c.angle, 3, 1};
      const PatternFill small{c.tile, c.scale * d, c.angle, 3 * d, 1 * d, {d, d}};
      const media::Image whole = render_pattern(full, 0, 0, w * ratio, h * ratio), drawn = render_pattern(small, 0, 0, w, h);
      const std::vector<double> shrunk = testing_support::area_averaged(whole, w, h);
      int most = 0;
      double sum = 0, worst = 0;
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          const double* q = &shrunk[(std::size_t{y} * w + x) * 4];
          const std::uint8_t* p = drawn.at(x, y);
          most = std::max(most, std::abs(int(p[3]) - int(std::lround(q[3] * 255))));
          for (int k = 0; k < 3; ++k) {
            const double v = p[k] * p[3] / 255.0 / 255.0;
            most = std::max(most, std::abs(int(std::lround(v * 255)) - int(std::lround(q[k] * 255))));
            sum += std::fabs(v - q[k]) / (3.0 * w * h), worst = std::max(worst, std::fabs(v - q[k]));
          }
        }
      if (c.most > 0) {
        EXPECT_LE(most, c.most);
      } else {
        EXPECT_LE(sum, c.mean);
        EXPECT_LE(worst, c.worst);
      }
    }
}

// Drawings of one tile held at once share what is made of it at one scale and turn (its sums, its
// means over the turned footprint), and each draws what it draws alone: upright at two scales whose
// sums are of the tile averaged alike, turned at two phases, and turned at two scales and turns.
TEST(Pattern, DrawingsOfOneTileHeldAtOnceEachDrawWhatTheyDrawAlone) {
  const auto big = busy_tile(2048, 1024, 4);
  struct Case {
    const char* what;
    PatternFill first, second;
  };
  const Case cases[] = {
      {"upright at 3 and 5 %", {big, 3, 0, 1.5, 0.5}, {big, 5, 0, 7, 2}},
      {"turned 33 degrees at 30 %, at two phases", {big, 30, 33, 0, 0}, {big, 30, 33, 17, 41}},
      {"turned 33 and 40 degrees at 30 and 20 %", {big, 30, 33, 0, 0}, {big, 20, 40, 3, 5}},
      {"turned and upright at 30 %", {big, 30, 33, 0, 0}, {big, 30, 0, 0, 0}},
  };
  const auto pixels = [](const detail::PatternDrawing& d) {
    std::vector<std::uint8_t> out(std::size_t{4} * 40 * 32);
    d.draw(1000, 700, 40, 32, out.data(), 4 * 40);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> alone = pixels(detail::PatternDrawing(c.second, 0, 0, 3000, 2000));
    const detail::PatternDrawing held(c.first, 0, 0, 3000, 2000);
    const std::vector<std::uint8_t> first_alone = pixels(held);
    for (const unsigned threads : {1U, 0U}) {
      const detail::PatternDrawing beside(c.second, 0, 0, 3000, 2000, threads);
      EXPECT_EQ(pixels(beside), alone) << threads << " threads";
    }
    EXPECT_EQ(pixels(held), first_alone);
  }
}

}  // namespace
}  // namespace layers
