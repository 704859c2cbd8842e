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
#include "layers/compose.hpp"
#include "stroke.hpp"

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
// square taken square in the tile's frame, within a little of the turned square's mean), at full
// size and in a drawing a tenth and a thirtieth of it; here against the mean of 48 x 48 points
// spread over each pixel.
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
