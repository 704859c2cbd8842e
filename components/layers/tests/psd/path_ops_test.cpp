// Paths made of several shapes, in files ag-psd writes (testing/psd_fixtures/path_ops.js), against
// the same shapes drawn here from their geometry: each pixel sampled 16 × 16 times, each sample in
// or out of each shape by the shape's own equation, the samples combined by the operations; a
// stroke from the distance to the combined region's edge. And the path records read: each shape's
// operation and rule, the subpaths that belong to the shape before them, and what cannot be drawn
// as stored, named.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "media/codec.hpp"
#include "paths.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "written_files.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;

const test::WrittenFiles& files() {
  static const test::WrittenFiles w((fs::path(LAYERS_BLENDING_FIXTURES).parent_path() / "path_ops.js").string(), "path-ops");
  return w;
}

// ---- the shapes' geometry, as path_ops.js writes them ----

using Inside = std::function<bool(double, double)>;

Inside circle(double cx, double cy, double r) {
  return [=](double x, double y) { return std::hypot(x - cx, y - cy) <= r; };
}
Inside rect(double x0, double y0, double x1, double y1) {
  return [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}
Inside round_rect(double x0, double y0, double x1, double y1, double r) {
  return [=](double x, double y) {
    const double qx = std::abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r), qy = std::abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) <= r;
  };
}
Inside triangle(PathPoint a, PathPoint b, PathPoint c) {
  return [=](double x, double y) {
    const auto side = [&](PathPoint p, PathPoint q) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
    const double s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
  };
}

const Inside kRoundRect = round_rect(20, 16, 100, 64, 12);
const Inside kTail = triangle({36, 56}, {58, 60}, {30, 84});

// Points along the bubble's edge a fiftieth of a pixel apart: its rounded rectangle's outside the
// tail, and the tail's outside the rectangle.
std::vector<PathPoint> bubble_edge() {
  std::vector<PathPoint> all;
  const auto line = [&](PathPoint a, PathPoint b) {
    const int n = static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) * 50));
    for (int i = 0; i <= n; ++i) all.push_back({a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n});
  };
  const auto arc = [&](double cx, double cy, double r, double from) {
    const int n = static_cast<int>(std::ceil(r * 1.6 * 50));
    for (int i = 0; i <= n; ++i) {
      const double a = from + std::numbers::pi / 2 * i / n;
      all.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
  };
  line({32, 16}, {88, 16}), line({100, 28}, {100, 52}), line({88, 64}, {32, 64}), line({20, 52}, {20, 28});
  arc(88, 28, 12, -std::numbers::pi / 2), arc(88, 52, 12, 0), arc(32, 52, 12, std::numbers::pi / 2), arc(32, 28, 12, std::numbers::pi);
  const std::size_t rect_points = all.size();
  line({36, 56}, {58, 60}), line({58, 60}, {30, 84}), line({30, 84}, {36, 56});
  std::vector<PathPoint> kept;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const PathPoint& p = all[i];
    // Just inside the other shape is not on the edge of both together.
    const bool within_other = i < rect_points ? kTail(p.x, p.y) : kRoundRect(p.x, p.y);
    if (!within_other) kept.push_back(p);
  }
  return kept;
}

// The share of each pixel of a w × h canvas the samples of `in` cover.
std::vector<double> coverage(std::uint32_t w, std::uint32_t h, const Inside& in, int n = 16) {
  std::vector<double> out(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      int hits = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) hits += in(x + (i + 0.5) / n, y + (j + 0.5) / n);
      out[std::size_t{y} * w + x] = double(hits) / (n * n);
    }
  return out;
}

// The share of each pixel within `half` of the points `edge` (a line `2 half` wide along them).
std::vector<double> band(std::uint32_t w, std::uint32_t h, const std::vector<PathPoint>& edge, double half) {
  // The points by cells of a pixel.
  std::vector<std::vector<PathPoint>> cells(std::size_t{w} * h);
  for (const PathPoint& p : edge)
    if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h) cells[std::size_t(p.y) * w + std::size_t(p.x)].push_back(p);
  const auto distance = [&](double x, double y) {
    double best = INFINITY;
    const int r = static_cast<int>(std::ceil(half)) + 2;
    for (int cy = int(y) - r; cy <= int(y) + r; ++cy)
      for (int cx = int(x) - r; cx <= int(x) + r; ++cx) {
        if (cx < 0 || cy < 0 || cx >= int(w) || cy >= int(h)) continue;
        for (const PathPoint& p : cells[std::size_t(cy) * w + std::size_t(cx)]) best = std::min(best, std::hypot(p.x - x, p.y - y));
      }
    return best;
  };
  std::vector<double> out(std::size_t{w} * h);
  constexpr int n = 16;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double d = distance(x + 0.5, y + 0.5);
      double& o = out[std::size_t{y} * w + x];
      if (d > half + 0.75) o = 0;
      else if (d < half - 0.75) o = 1;
      else {
        int hits = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) hits += distance(x + (i + 0.5) / n, y + (j + 0.5) / n) <= half;
        o = double(hits) / (n * n);
      }
    }
  return out;
}

struct Colour {
  double r, g, b;
};
constexpr Colour kRed{200, 60, 40}, kBlue{20, 30, 160}, kWhite{255, 255, 255};

// Over the white backdrop: `fill` (a colour a pixel) where `f` covers, a line of kBlue over it
// where `s` does.
media::Image expected(std::uint32_t w, std::uint32_t h, const std::vector<double>& f, const std::function<Colour(int, int)>& fill,
                      const std::vector<double>* s = nullptr) {
  media::Image img(w, h, 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      const double sa = s ? (*s)[i] : 0.0, fa = f[i] * (1 - sa);
      const Colour c = fill(int(x), int(y));
      std::uint8_t* px = img.at(x, y);
      px[0] = media::round_channel(kBlue.r * sa + c.r * fa + kWhite.r * (1 - sa - fa));
      px[1] = media::round_channel(kBlue.g * sa + c.g * fa + kWhite.g * (1 - sa - fa));
      px[2] = media::round_channel(kBlue.b * sa + c.b * fa + kWhite.b * (1 - sa - fa));
      px[3] = 255;
    }
  return img;
}

struct Difference {
  double mean = 0, most = 0;
  // Pixels a pixel or more from every edge (they and their neighbours wholly in or wholly out of
  // every coverage) that are not exactly the colour they should be.
  int off_edges = 0;
};
Difference difference(const media::Image& got, const media::Image& want, const std::vector<const std::vector<double>*>& cover) {
  Difference d;
  const auto solid = [&](std::int64_t x, std::int64_t y) {
    for (const auto* c : cover)
      for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
          const std::int64_t px = std::clamp<std::int64_t>(x + dx, 0, got.width() - 1), py = std::clamp<std::int64_t>(y + dy, 0, got.height() - 1);
          const double v = (*c)[std::size_t(py) * got.width() + std::size_t(px)];
          if (v != (*c)[std::size_t(y) * got.width() + std::size_t(x)] || (v != 0 && v != 1)) return false;
        }
    return true;
  };
  for (std::uint32_t y = 0; y < got.height(); ++y)
    for (std::uint32_t x = 0; x < got.width(); ++x) {
      bool off = false;
      for (int c = 0; c < 3; ++c) {
        const int levels = std::abs(int(got.at(x, y)[c]) - int(want.at(x, y)[c]));
        const double v = levels / 255.0;
        d.mean += v;
        d.most = std::max(d.most, v);
        off = off || levels > 1;
      }
      if (off && solid(x, y)) ++d.off_edges;
    }
  d.mean /= 3.0 * got.width() * got.height();
  return d;
}

media::Image drawn(const std::string& name, std::vector<std::string>* warnings = nullptr) {
  auto doc = psd::read_document_file((files().dir / (name + ".psd")).string());
  EXPECT_TRUE(doc.has_value()) << name;
  if (!doc) return {};
  auto scene = scene_from_psd(*doc);
  EXPECT_TRUE(scene.has_value()) << name;
  if (!scene) return {};
  if (warnings) *warnings = scene->warnings;
  auto img = compose(scene->scene);
  EXPECT_TRUE(img.has_value()) << name;
  if (!img) return {};
  const fs::path out = fs::path(LAYERS_ARTIFACTS_DIR) / "path_ops";
  fs::create_directories(out);
  std::ofstream(out / (name + ".png"), std::ios::binary) << *media::encode_png(*img);
  return std::move(*img);
}

constexpr std::uint32_t kW = 128, kH = 96;

// A file drawn, with nothing to say of it.
media::Image drawn_as_stored(const std::string& name) {
  std::vector<std::string> warnings;
  media::Image got = drawn(name, &warnings);
  EXPECT_EQ(got.width(), kW) << name;
  EXPECT_EQ(warnings, std::vector<std::string>{}) << name;
  return got;
}

TEST(PathOps, EachShapeCombinesAsItsOperationSays) {
  ASSERT_TRUE(files().ok);
  const auto red = [](int, int) { return kRed; };
  const Inside dot = circle(64, 48, 8), outer = circle(64, 48, 36), inner = circle(64, 48, 20);
  const struct {
    const char* name;
    Inside in;
    std::function<Colour(int, int)> fill;
  } cases[] = {
      // No hole where the tail overlaps the rectangle: one shape.
      {"bubble", [](double x, double y) { return kRoundRect(x, y) || kTail(x, y); }, red},
      // The circle cut from the rectangle, its part past the rectangle not drawn.
      {"cut", [](double x, double y) { return rect(24, 24, 88, 72)(x, y) && !circle(88, 48, 20)(x, y); }, red},
      {"lens", [](double x, double y) { return circle(50, 48, 26)(x, y) && circle(78, 48, 26)(x, y); }, red},
      {"exclude", [](double x, double y) { return rect(20, 20, 76, 64)(x, y) != rect(48, 36, 104, 80)(x, y); }, red},
      // The ring's two circles are one shape, filled even-odd (its hole stays); the dot is added.
      {"ring-and-dot", [&](double x, double y) { return (outer(x, y) && !inner(x, y)) || dot(x, y); }, red},
      // A first shape that subtracts cuts itself from the whole canvas.
      {"subtract-first", [](double x, double y) { return !circle(64, 48, 24)(x, y); }, red},
      // A photo's mask of two circles combined: no lens cut out where they overlap.
      {"photo-mask", [](double x, double y) { return circle(46, 48, 26)(x, y) || circle(82, 48, 26)(x, y); },
       [](int x, int y) { return Colour{40.0 + x, 90.0 + (y >> 1), 200.0 - x}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const media::Image got = drawn_as_stored(c.name);
    ASSERT_EQ(got.width(), kW);
    const std::vector<double> f = coverage(kW, kH, c.in);
    const Difference d = difference(got, expected(kW, kH, f, c.fill), {&f});
    std::printf("%-15s mean %.5f, most %.4f\n", c.name, d.mean, d.most);
    EXPECT_LE(d.mean, 0.001);
    // Edges anti-aliased within a sixteenth or so; a pixel drawn on the wrong side of an
    // operation differs by most of the way between the colours; away from the edges, exact.
    EXPECT_LE(d.most, 0.1);
    EXPECT_EQ(d.off_edges, 0);
  }
}

// The bubble filled and stroked 4 px across its edge with round joins: the line follows the
// outline of the rectangle and the tail together, not each shape's own.
TEST(PathOps, AStrokeFollowsTheCombinedOutline) {
  ASSERT_TRUE(files().ok);
  const media::Image got = drawn_as_stored("stroked-bubble");
  ASSERT_EQ(got.width(), kW);
  const std::vector<double> f = coverage(kW, kH, [](double x, double y) { return kRoundRect(x, y) || kTail(x, y); });
  const std::vector<double> s = band(kW, kH, bubble_edge(), 2.0);
  const Difference d = difference(got, expected(kW, kH, f, [](int, int) { return kRed; }, &s), {&f, &s});
  std::printf("stroked bubble  mean %.5f, most %.4f\n", d.mean, d.most);
  EXPECT_LE(d.mean, 0.002);
  EXPECT_LE(d.most, 0.15);
  EXPECT_EQ(d.off_edges, 0);
  // Where the rectangle's lower edge runs inside the tail, no line.
  const std::uint8_t* inside_tail = got.at(42, 64);
  EXPECT_EQ((std::array<int, 3>{inside_tail[0], inside_tail[1], inside_tail[2]}), (std::array<int, 3>{200, 60, 40}));
}

// `plane` (w × h) blurred by a Gaussian of `sigma`, out to three sigma, beyond the plane nought.
std::vector<double> blurred(const std::vector<double>& plane, std::uint32_t w, std::uint32_t h, double sigma) {
  const int r = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& v : k) v /= sum;
  const auto pass = [&](const std::vector<double>& in, int dx, int dy) {
    std::vector<double> out(in.size());
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        double acc = 0;
        for (int i = -r; i <= r; ++i) {
          const std::int64_t sx = std::int64_t{x} + i * dx, sy = std::int64_t{y} + i * dy;
          if (sx >= 0 && sy >= 0 && sx < w && sy < h) acc += in[std::size_t(sy) * w + std::size_t(sx)] * k[i + r];
        }
        out[std::size_t{y} * w + x] = acc;
      }
    return out;
  };
  return pass(pass(plane, 1, 0), 0, 1);
}

// A vector mask's feather is stored in a user mask record, which ag-psd writes with no pixels and a
// black default colour: the photo shows through the feathered shapes, not hidden by that record. A
// record of no pixels on a layer without a vector mask hides it, as its default colour says.
TEST(PathOps, AFeatheredVectorMaskShowsThePhotoThroughItsShapes) {
  ASSERT_TRUE(files().ok);
  const auto photo = [](int x, int y) { return Colour{40.0 + x, 90.0 + (y >> 1), 200.0 - x}; };
  const std::vector<double> circles =
      coverage(kW, kH, [](double x, double y) { return circle(46, 48, 26)(x, y) || circle(82, 48, 26)(x, y); });
  const struct {
    const char* name;
    std::vector<double> shown;
  } cases[] = {
      {"photo-mask-feathered", blurred(circles, kW, kH, 3)},
      {"photo-empty-mask", std::vector<double>(std::size_t{kW} * kH, 0.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const media::Image got = drawn_as_stored(c.name);
    ASSERT_EQ(got.width(), kW);
    const Difference d = difference(got, expected(kW, kH, c.shown, photo), {});
    std::printf("%-20s mean %.5f, most %.4f\n", c.name, d.mean, d.most);
    EXPECT_LE(d.mean, 0.001);
    EXPECT_LE(d.most, 0.03);
  }
}

// Points a fiftieth of a pixel apart along the parts of two shapes' edges that bound `region`: a
// point of the rectangle's edge or the circle that lies on the region's edge (the region holds one
// side of it and not the other).
std::vector<PathPoint> region_edge(const Inside& region, std::vector<std::pair<PathPoint, PathPoint>> lines,
                                   std::vector<std::array<double, 3>> circles) {
  std::vector<PathPoint> all;
  for (const auto& [a, b] : lines) {
    const int n = static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) * 50));
    for (int i = 0; i <= n; ++i) all.push_back({a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n});
  }
  for (const auto& [cx, cy, r] : circles) {
    const int n = static_cast<int>(std::ceil(2 * std::numbers::pi * r * 50));
    for (int i = 0; i < n; ++i) all.push_back({cx + r * std::cos(2 * std::numbers::pi * i / n), cy + r * std::sin(2 * std::numbers::pi * i / n)});
  }
  std::vector<PathPoint> kept;
  for (const PathPoint& p : all) {
    int in = 0;
    for (int k = 0; k < 8; ++k) {
      const double a = std::numbers::pi * k / 4;
      in += region(p.x + 1e-3 * std::cos(a), p.y + 1e-3 * std::sin(a));
    }
    if (in > 0 && in < 8) kept.push_back(p);
  }
  return kept;
}

// A line of `width` inside (or outside) the region's edge, and the fill: each pixel's share of
// samples the line covers and of those the region covers.
struct LineAndFill {
  std::vector<double> line, fill;
};
LineAndFill line_and_fill(std::uint32_t w, std::uint32_t h, const Inside& region, const std::vector<PathPoint>& edge,
                          double width, bool inside) {
  std::vector<std::vector<PathPoint>> cells(std::size_t{w} * h);
  for (const PathPoint& p : edge)
    if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h) cells[std::size_t(p.y) * w + std::size_t(p.x)].push_back(p);
  const int reach = static_cast<int>(std::ceil(width)) + 1;
  const auto near_edge = [&](double x, double y) {
    for (int cy = int(y) - reach; cy <= int(y) + reach; ++cy)
      for (int cx = int(x) - reach; cx <= int(x) + reach; ++cx) {
        if (cx < 0 || cy < 0 || cx >= int(w) || cy >= int(h)) continue;
        for (const PathPoint& p : cells[std::size_t(cy) * w + std::size_t(cx)])
          if (std::hypot(p.x - x, p.y - y) <= width) return true;
      }
    return false;
  };
  LineAndFill out{std::vector<double>(std::size_t{w} * h), std::vector<double>(std::size_t{w} * h)};
  constexpr int n = 16;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      int line = 0, fill = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const double sx = x + (i + 0.5) / n, sy = y + (j + 0.5) / n;
          const bool in = region(sx, sy);
          if (in == inside && near_edge(sx, sy)) ++line;
          if (in) ++fill;
        }
      out.line[std::size_t{y} * w + x] = double(line) / (n * n);
      out.fill[std::size_t{y} * w + x] = double(fill) / (n * n);
    }
  return out;
}

// A line inside or outside the outline is laid over the fill, each covering a pixel by its own
// edges: where the two meet along a curve the fill shows through what the line leaves of the pixel
// (a fringe of the fill's colour at the outer edge of a line inside, the backdrop between the fill
// and a line outside), as a design program lays a shape's stroke over its fill. The cut stroked
// inside with mitred joins and the lens stroked outside with round ones, against the samples of
// each pixel taken by the region and the distance to its edge.
TEST(PathOps, ALineInsideOrOutsideIsLaidOverTheFill) {
  ASSERT_TRUE(files().ok);
  const Inside cut = [](double x, double y) { return rect(24, 24, 88, 72)(x, y) && !circle(88, 48, 20)(x, y); };
  const Inside lens = [](double x, double y) { return circle(50, 48, 26)(x, y) && circle(78, 48, 26)(x, y); };
  const struct {
    const char* name;
    Inside region;
    std::vector<PathPoint> edge;
    double width;
    bool inside;
  } cases[] = {
      {"cut-inside", cut,
       region_edge(cut, {{{24, 24}, {88, 24}}, {{88, 72}, {24, 72}}, {{24, 72}, {24, 24}}}, {{88, 48, 20}}), 4, true},
      {"lens-outside", lens, region_edge(lens, {}, {{50, 48, 26}, {78, 48, 26}}), 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const media::Image got = drawn_as_stored(c.name);
    ASSERT_EQ(got.width(), kW);
    const LineAndFill want = line_and_fill(kW, kH, c.region, c.edge, c.width, c.inside);
    double total = 0, most = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        const std::size_t i = std::size_t{y} * kW + x;
        const double s = want.line[i], f = want.fill[i] * (1 - want.line[i]);
        const double rgb[3] = {kBlue.r * s + kRed.r * f + kWhite.r * (1 - s - f), kBlue.g * s + kRed.g * f + kWhite.g * (1 - s - f),
                               kBlue.b * s + kRed.b * f + kWhite.b * (1 - s - f)};
        for (int k = 0; k < 3; ++k) {
          const double d = std::abs(got.at(x, y)[k] - rgb[k]) / 255.0;
          total += d;
          most = std::max(most, d);
        }
      }
    const double mean = total / (3.0 * kW * kH);
    std::printf("%-13s mean %.5f, most %.4f\n", c.name, mean, most);
    // Taking the line's part of the pixel out of the fill's instead differs by a fifth of the way
    // between the colours at each pixel along the edge; area sampling, by a level or two.
    EXPECT_LE(mean, 0.0005);
    EXPECT_LE(most, 0.08);
  }
}

// ---- the records ----

std::string record(std::uint16_t sel, std::int16_t op = 0, std::uint16_t rule = 0, std::uint32_t index = 0, std::uint16_t knots = 0) {
  std::string r(26, '\0');
  const auto put16 = [&](std::size_t at, std::uint16_t v) { r[at] = char(v >> 8), r[at + 1] = char(v); };
  put16(0, sel);
  if (sel == 0 || sel == 3) {
    put16(2, knots);
    put16(4, static_cast<std::uint16_t>(op));
    put16(6, rule);
    for (int k = 0; k < 4; ++k) r[12 + k] = char(index >> (24 - 8 * k));
  }
  return r;
}
// A closed subpath of three corner knots.
std::string subpath(std::int16_t op, std::uint16_t rule = 1, std::uint32_t index = 0) {
  std::string s = record(0, op, rule, index, 3);
  for (int k = 0; k < 3; ++k) s += record(2);
  return s;
}

TEST(PathOps, RecordsGiveEachShapeItsOperationAndRule) {
  struct Shape {
    bool starts;
    PathOp op;
    FillRule rule;
  };
  const struct {
    const char* what;
    std::string records;
    std::vector<Shape> want;
    const char* unread;
    std::size_t drawn_as = 0;  // the shapes drawn, where fewer than the records begin
  } cases[] = {
      {"each subpath its operation", subpath(1, 2, 0) + subpath(2, 1, 1) + subpath(3, 2, 2) + subpath(0, 1, 3),
       {{true, PathOp::Combine, FillRule::NonZero}, {true, PathOp::Subtract, FillRule::EvenOdd},
        {true, PathOp::Intersect, FillRule::NonZero}, {true, PathOp::Exclude, FillRule::EvenOdd}}, ""},
      // No operation: part of the shape before; so is one of the same number where shapes are
      // numbered (its operation the shape's, repeated).
      {"subpaths of one shape", subpath(1, 1, 0) + subpath(-1, 1, 0) + subpath(2, 1, 1) + subpath(2, 1, 1),
       {{true, PathOp::Combine, FillRule::EvenOdd}, {false, {}, {}}, {true, PathOp::Subtract, FillRule::EvenOdd}, {false, {}, {}}}, ""},
      // Older writers leave the bytes nought: shapes excluding each other, even-odd, which are
      // drawn as one shape filled even-odd.
      {"unnumbered", subpath(0, 0) + subpath(0, 0) + subpath(0, 0),
       {{true, PathOp::Exclude, FillRule::EvenOdd}, {true, PathOp::Exclude, FillRule::EvenOdd},
        {true, PathOp::Exclude, FillRule::EvenOdd}}, "", 1},
      {"an unknown operation", subpath(1, 2, 0) + subpath(9, 2, 1),
       {{true, PathOp::Combine, FillRule::NonZero}, {true, PathOp::Combine, FillRule::NonZero}}, "operation 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const VectorMask vm = vector_mask_from_records(record(6) + c.records, 0, 100, 100);
    ASSERT_EQ(vm.paths.size(), c.want.size());
    for (std::size_t i = 0; i < vm.paths.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(vm.paths[i].knots.size(), 3U);
      ASSERT_EQ(vm.paths[i].shape.has_value(), c.want[i].starts);
      if (!c.want[i].starts) continue;
      EXPECT_EQ(vm.paths[i].shape->op, c.want[i].op);
      EXPECT_EQ(vm.paths[i].shape->rule, c.want[i].rule);
    }
    EXPECT_EQ(vector_mask_unread(c.records).value_or(""), c.unread);
    if (c.drawn_as) {
      EXPECT_EQ(detail::ShapeProgram(vm).shapes(), c.drawn_as);
    }
  }
}

// A shape whose operation is of no known kind is drawn combined, and the drawing says so in words
// that keep the file from approval on its own.
TEST(PathOps, AnOperationNotKnownIsNamed) {
  ASSERT_TRUE(files().ok);
  std::ifstream in(files().dir / "cut.psd", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The circle's length record: four knots, subtracting, non-zero, the second shape.
  const std::string circle_record = record(0, 2, 2, 1, 4).substr(0, 16);
  const std::size_t at = bytes.find(circle_record);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(circle_record, at + 1), std::string::npos);
  bytes[at + 5] = 7;
  auto doc = psd::read_document(std::move(bytes));
  ASSERT_TRUE(doc.has_value());
  auto scene = scene_from_psd(*doc);
  ASSERT_TRUE(scene.has_value());
  ASSERT_EQ(scene->warnings.size(), 1U);
  EXPECT_EQ(scene->warnings[0], "layer \"Cut\": " + std::string(psd::phrase::kShapeOperationNotDrawn) + " (operation 7)");
  const auto kind = psd::classify_warning(scene->warnings[0]);
  ASSERT_TRUE(kind.has_value());
  EXPECT_TRUE(psd::leaves_out(*kind));
}

}  // namespace
}  // namespace layers
