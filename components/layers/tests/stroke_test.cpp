// A shape drawn from its path with a stroke: the stroke's side of the path, its corners (mitred, cut
// at the miter limit, bevelled, round) and the ends of open paths, probed at pixels whose coverage is
// known; the stroke over the fill; and a curved path's band against its area.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "paths.hpp"
#include "stroke.hpp"

namespace layers::detail {
namespace {

Subpath polygon(std::vector<PathPoint> pts, bool closed = true) {
  Subpath sp;
  sp.closed = closed;
  for (const PathPoint& p : pts) sp.knots.push_back(Knot{p, p, p});
  return sp;
}

VectorMask path_of(Subpath sp) {
  VectorMask m;
  m.rule = FillRule::EvenOdd;
  m.paths.push_back(std::move(sp));
  return m;
}

// The alpha of the picture at a pixel of the canvas (0 outside it).
int alpha(const Placed& p, std::int64_t x, std::int64_t y) {
  if (x < p.left || y < p.top || x >= p.left + p.image.width() || y >= p.top + p.image.height()) return 0;
  return p.image.at(static_cast<std::uint32_t>(x - p.left), static_cast<std::uint32_t>(y - p.top))[3];
}

StrokeStyle style(StrokeAlign align, double width, StrokeJoin join = StrokeJoin::Miter, StrokeCap cap = StrokeCap::Butt,
                  double miter_limit = 100) {
  StrokeStyle s;
  s.align = align;
  s.width = width;
  s.join = join;
  s.cap = cap;
  s.miter_limit = miter_limit;
  s.color = {20, 30, 160};
  return s;
}

struct Probe {
  std::int64_t x, y;
  int alpha;
  int within = 1;  // levels either way
};

struct Case {
  const char* name;
  Subpath path;
  StrokeStyle stroke;
  std::vector<Probe> probes;
};

TEST(Stroke, CoversItsSideCornersAndEnds) {
  const Subpath square = polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
  // A spike whose tip turns by all but a tenth of a turn: its miter reaches ten widths out.
  const Subpath spike = polygon({{10, 10}, {30, 12}, {10, 14}});
  const Subpath line = polygon({{10, 10}, {20, 10}}, false);
  const std::vector<Case> cases = {
      // Each side of the square's left edge (x = 10) at its middle row.
      {"inside", square, style(StrokeAlign::Inside, 2), {{9, 15, 0}, {10, 15, 255}, {11, 15, 255}, {12, 15, 0}, {10, 10, 255}}},
      {"center", square, style(StrokeAlign::Center, 2), {{8, 15, 0}, {9, 15, 255}, {10, 15, 255}, {11, 15, 0}}},
      {"outside", square, style(StrokeAlign::Outside, 2), {{7, 15, 0}, {8, 15, 255}, {9, 15, 255}, {10, 15, 0}}},
      {"half a pixel", square, style(StrokeAlign::Center, 1), {{9, 15, 128}, {10, 15, 128}, {11, 15, 0}}},
      // The top-left corner outside the square, 2 wide: mitred square, bevelled along x + y = 18,
      // round within 2 of the knot (the far pixel a part of about 0.315).
      {"miter", square, style(StrokeAlign::Outside, 2), {{8, 8, 255}, {9, 9, 255}, {8, 9, 255}}},
      {"bevel", square, style(StrokeAlign::Outside, 2, StrokeJoin::Bevel), {{8, 8, 0}, {9, 9, 255}, {8, 9, 128}}},
      {"round", square, style(StrokeAlign::Outside, 2, StrokeJoin::Round), {{8, 8, 80, 4}, {9, 9, 255}}},
      {"miter within its limit", spike, style(StrokeAlign::Center, 2), {{31, 12, 218, 20}, {35, 12, 116, 20}, {41, 12, 0}}},
      {"miter past its limit", spike, style(StrokeAlign::Center, 2, StrokeJoin::Miter, StrokeCap::Butt, 4), {{32, 12, 0}}},
      // An open line, 4 wide: its ends cut at the knots, squared 2 beyond, or round.
      {"butt", line, style(StrokeAlign::Center, 4), {{9, 10, 0}, {10, 10, 255}, {19, 11, 255}, {20, 11, 0}, {15, 7, 0}, {15, 8, 255}}},
      {"square", line, style(StrokeAlign::Center, 4, StrokeJoin::Miter, StrokeCap::Square), {{7, 10, 0}, {8, 10, 255}, {21, 9, 255}, {22, 9, 0}}},
      {"round ends", line, style(StrokeAlign::Center, 4, StrokeJoin::Miter, StrokeCap::Round), {{8, 10, 233, 5}, {7, 10, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Placed p = draw_shape(path_of(c.path), std::nullopt, c.stroke, 64, 64);
    for (const Probe& q : c.probes) EXPECT_NEAR(alpha(p, q.x, q.y), q.alpha, q.within) << "at " << q.x << ", " << q.y;
  }
}

// The stroke over the fill at its opacity, inside the fill and outside it; the fill alone where
// the stroke is off.
TEST(Stroke, IsDrawnOverTheFill) {
  const VectorMask square = path_of(polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}}));
  StrokeStyle s = style(StrokeAlign::Center, 2);
  s.opacity = 0.5;
  const Color8 fill{200, 60, 40};
  const Placed p = draw_shape(square, fill, s, 64, 64);
  const auto px = [&](std::int64_t x, std::int64_t y) {
    const std::uint8_t* v = p.image.at(static_cast<std::uint32_t>(x - p.left), static_cast<std::uint32_t>(y - p.top));
    return std::vector<int>{v[0], v[1], v[2], v[3]};
  };
  EXPECT_EQ(px(10, 15), (std::vector<int>{110, 45, 100, 255}));  // half the stroke over the fill
  EXPECT_EQ(px(9, 15), (std::vector<int>{20, 30, 160, 128}));    // half the stroke alone
  EXPECT_EQ(px(15, 15), (std::vector<int>{200, 60, 40, 255}));   // the fill
  s.opacity = 0;
  const Placed fill_only = draw_shape(square, fill, s, 64, 64);
  EXPECT_EQ(fill_only.left, 10);
  EXPECT_EQ(fill_only.image.width(), 10U);
  // Nothing to draw: no picture.
  EXPECT_TRUE(draw_shape(square, std::nullopt, s, 64, 64).image.empty());
}

// The corners of a rounded rectangle (Bézier quarters) and of a rectangle off the pixel grid
// (mitred), filled and not, stroked inside, across and outside their paths, against a drawing
// made here from each shape's signed distance, sampled 16 × 16 times a pixel: the line covers the
// samples between its two distances from the path, the fill those inside it, and the line is laid
// over the fill, each covering the pixel by its own share. Compared over white at the pixels
// either covers in part near the corners, where the line's two edges and the fill's meet.
TEST(Stroke, CornersOfEachAlignmentMatchASignedDistanceDrawing) {
  constexpr double x0 = 20.3, y0 = 18.6, x1 = 99.7, y1 = 88.2, r = 17, k = 0.5522847498 * r;
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  Subpath rounded;
  rounded.closed = true;
  rounded.knots = {Knot{{x0 + r - k, y0}, {x0 + r, y0}, {x0 + r, y0}}, Knot{{x1 - r, y0}, {x1 - r, y0}, {x1 - r + k, y0}},
                   Knot{{x1, y0 + r - k}, {x1, y0 + r}, {x1, y0 + r}}, Knot{{x1, y1 - r}, {x1, y1 - r}, {x1, y1 - r + k}},
                   Knot{{x1 - r + k, y1}, {x1 - r, y1}, {x1 - r, y1}}, Knot{{x0 + r, y1}, {x0 + r, y1}, {x0 + r - k, y1}},
                   Knot{{x0, y1 - r + k}, {x0, y1 - r}, {x0, y1 - r}}, Knot{{x0, y0 + r}, {x0, y0 + r}, {x0, y0 + r - k}}};
  // Signed distances, negative inside; a mitred line keeps a rectangle's corners square.
  const auto rounded_distance = [&](double x, double y) {
    const double qx = std::abs(x - cx) - ((x1 - x0) / 2 - r), qy = std::abs(y - cy) - ((y1 - y0) / 2 - r);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
  };
  const auto sharp_distance = [&](double x, double y) {
    return std::max(std::abs(x - cx) - (x1 - x0) / 2, std::abs(y - cy) - (y1 - y0) / 2);
  };
  const struct {
    const char* name;
    Subpath path;
    std::function<double(double, double)> distance;
    double corner;  // how far into the shape a corner's pixels reach from its box's sides
  } shapes[] = {
      {"rounded", rounded, rounded_distance, r + 2},
      {"sharp", polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}), sharp_distance, 12},
  };
  const Color8 line_colour{20, 30, 160}, fill_colour{200, 60, 40};
  constexpr std::uint32_t kSide = 120;
  constexpr int n = 16;
  for (const auto& shape : shapes)
    for (const StrokeAlign align : {StrokeAlign::Inside, StrokeAlign::Center, StrokeAlign::Outside})
      for (const bool filled : {true, false}) {
        const StrokeStyle st = style(align, 6);
        SCOPED_TRACE(std::string(shape.name) + ", align " + std::to_string(int(align)) + (filled ? ", filled" : ""));
        const Placed p = draw_shape(path_of(shape.path), filled ? std::optional<Color8>{fill_colour} : std::nullopt, st, kSide, kSide);
        // The line's distances from the path.
        const double a = align == StrokeAlign::Inside ? -6 : align == StrokeAlign::Outside ? 0 : -3;
        const double b = a + 6;
        double total = 0, most = 0;
        std::size_t edge_pixels = 0;
        for (std::uint32_t y = 0; y < kSide; ++y)
          for (std::uint32_t x = 0; x < kSide; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const bool near_corner = (px < x0 + shape.corner || px > x1 - shape.corner) && (py < y0 + shape.corner || py > y1 - shape.corner);
            if (!near_corner) continue;
            int line = 0, fill = 0;
            for (int j = 0; j < n; ++j)
              for (int i = 0; i < n; ++i) {
                const double d = shape.distance(x + (i + 0.5) / n, y + (j + 0.5) / n);
                line += d >= a && d <= b;
                fill += filled && d < 0;
              }
            const double s = double(line) / (n * n), f = double(fill) / (n * n) * (1 - s);
            if ((line == 0 || line == n * n) && (fill == 0 || fill == n * n)) continue;
            ++edge_pixels;
            const std::uint8_t zero[4] = {0, 0, 0, 0};
            const bool in = x >= p.left && y >= p.top && x < p.left + p.image.width() && y < p.top + p.image.height();
            const std::uint8_t* got = in ? p.image.at(static_cast<std::uint32_t>(x - p.left), static_cast<std::uint32_t>(y - p.top)) : zero;
            const double ga = got[3] / 255.0;
            const int lc[3] = {line_colour.r, line_colour.g, line_colour.b}, fc[3] = {fill_colour.r, fill_colour.g, fill_colour.b};
            for (int c = 0; c < 3; ++c) {
              const double want = lc[c] * s + fc[c] * f + 255 * (1 - s - f);
              const double err = std::abs(got[c] * ga + 255 * (1 - ga) - want);
              total += err;
              most = std::max(most, err);
            }
          }
        ASSERT_GT(edge_pixels, 40U);
        const double mean = total / (3.0 * edge_pixels);
        std::printf("%-7s %-7s %-6s mean %.2f, most %.1f levels over %zu pixels\n", shape.name,
                    align == StrokeAlign::Inside ? "inside" : align == StrokeAlign::Outside ? "outside" : "centre",
                    filled ? "filled" : "bare", mean, most, edge_pixels);
        // Sub-scanlines against samples: a level or two at the edges' pixels. Taking the line's
        // share out of the fill's where they meet (a line outside meeting the fill without the
        // backdrop between, a line inside hiding the fill to its outer edge) is some twenty levels
        // off along a curve.
        EXPECT_LE(mean, 2.5);
        EXPECT_LE(most, 16);
      }
}

// A circle of Bézier quarters stroked across its path: the band's area is its length times its width.
TEST(Stroke, FollowsCurves) {
  constexpr double r = 26, k = 0.5522847498 * r, cx = 48, cy = 48;
  Subpath circle;
  circle.knots = {Knot{{cx + r, cy - k}, {cx + r, cy}, {cx + r, cy + k}}, Knot{{cx + k, cy + r}, {cx, cy + r}, {cx - k, cy + r}},
                  Knot{{cx - r, cy + k}, {cx - r, cy}, {cx - r, cy - k}}, Knot{{cx - k, cy - r}, {cx, cy - r}, {cx + k, cy - r}}};
  const Placed p = draw_shape(path_of(circle), std::nullopt, style(StrokeAlign::Center, 6), 96, 96);
  double area = 0;
  for (std::uint32_t y = 0; y < p.image.height(); ++y)
    for (std::uint32_t x = 0; x < p.image.width(); ++x) area += p.image.at(x, y)[3] / 255.0;
  EXPECT_NEAR(area, 2 * std::numbers::pi * r * 6, 5.0);
  EXPECT_EQ(alpha(p, 48, 48), 0);
  EXPECT_EQ(alpha(p, 74, 48), 255);
}

// A path of more points than the drawing strokes is refused; up to there, the round corners share a
// bounded number of sides.
TEST(Stroke, TheOutlineOfALongPathIsBounded) {
  const auto zigzag = [](std::size_t n) {
    std::vector<PathPoint> pts;
    for (std::size_t i = 0; i < n; ++i) pts.push_back({double(i % 1000), double(i / 1000) * 3 + double(i % 2)});
    return path_of(polygon(std::move(pts)));
  };
  EXPECT_FALSE(strokable(zigzag(100001)));
  const VectorMask many = zigzag(99999);  // and back to the first: 100000 points
  ASSERT_TRUE(strokable(many));
  std::size_t knots = 0;
  for (const Subpath& sp : stroke_outline(many, 3, style(StrokeAlign::Center, 6, StrokeJoin::Round)).paths) knots += sp.knots.size();
  EXPECT_LE(knots, 100000U * 8 + 1000000U);
}

// The region several shapes make, outlined: each part of a side with the region on one side of it
// only, joined into closed subpaths with the region on their left (outer ones wind one way, holes
// the other), so that their signed areas add up to the region's.
TEST(Stroke, TheOutlineOfShapesCombinedBoundsTheirRegion) {
  const auto square = [](double x0, double y0, double x1, double y1, std::optional<ShapeStart> shape) {
    Subpath sp = polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    sp.shape = shape;
    return sp;
  };
  const ShapeStart combine{PathOp::Combine, FillRule::NonZero}, subtract{PathOp::Subtract, FillRule::NonZero},
      exclude{PathOp::Exclude, FillRule::NonZero};
  const struct {
    const char* what;
    std::vector<Subpath> paths;
    double area;
    std::size_t loops;
  } cases[] = {
      {"overlapping, combined", {square(0, 0, 10, 10, combine), square(5, 5, 15, 15, combine)}, 175, 1},
      {"side by side, combined", {square(0, 0, 10, 10, combine), square(10, 0, 20, 10, combine)}, 200, 1},
      {"one through the other's middle, subtracted", {square(0, 0, 30, 10, combine), square(10, -5, 20, 15, subtract)}, 200, 2},
      {"overlapping, excluded", {square(0, 0, 10, 10, combine), square(5, 5, 15, 15, exclude)}, 150, 2},
      // A ring's two sides in one shape (even-odd), and a square combined far from it.
      {"a ring of two subpaths and a square",
       {square(0, 0, 30, 30, ShapeStart{PathOp::Combine, FillRule::EvenOdd}), square(10, 10, 20, 20, std::nullopt),
        square(40, 0, 50, 10, combine)},
       900, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VectorMask m;
    m.paths = c.paths;
    const auto outline = region_outline(m);
    ASSERT_TRUE(outline.has_value());
    double area = 0;
    std::size_t loops = 0;
    for (const Subpath& sp : outline->paths) {
      EXPECT_TRUE(sp.closed);
      loops += sp.closed;
      double a = 0;
      for (std::size_t i = 0; i < sp.knots.size(); ++i) {
        const PathPoint& p = sp.knots[i].anchor;
        const PathPoint& q = sp.knots[(i + 1) % sp.knots.size()].anchor;
        a += (p.x * q.y - q.x * p.y) / 2;
      }
      EXPECT_NE(a, 0);
      area += a;
    }
    EXPECT_NEAR(area, c.area, 1e-6);
    EXPECT_EQ(loops, c.loops);
  }
}

// Shapes whose lines cross or overlap each other all over are not outlined, whichever bound they
// pass first (the points where lines meet, the pairs of lines tested, the subpaths' points), and so
// are not stroked: finding the outline of 12000 squares crossing each other took gigabytes. Fewer
// of them are outlined, and the outline found while judging the path strokes it as the one found
// again would.
TEST(Stroke, ShapesCrossingAllOverAreNotOutlined) {
  const PathOp ops[] = {PathOp::Combine, PathOp::Subtract, PathOp::Intersect, PathOp::Exclude};
  const auto shapes = [&](std::size_t n, const auto& subpath) {
    VectorMask m;
    for (std::size_t i = 0; i < n; ++i) {
      Subpath sp = subpath(i);
      sp.shape = ShapeStart{ops[i % 4], FillRule::NonZero};
      m.paths.push_back(std::move(sp));
    }
    return m;
  };
  // Squares of a third of the side, scattered the same way every run.
  const auto squares = [&](std::size_t n) {
    std::uint64_t seed = 12345;
    const auto next = [&] { return double((seed = seed * 6364136223846793005ULL + 1442695040888963407ULL) >> 11) / double(1ULL << 53); };
    return shapes(n, [&](std::size_t) {
      const double x = next() * 720, y = next() * 720;
      return polygon({{x, y}, {x + 360, y}, {x + 360, y + 360}, {x, y + 360}});
    });
  };
  // Rectangles over the whole canvas, each a few pixels in from its edges.
  const auto nested = shapes(10000, [](std::size_t i) {
    const double d = 1 + double(i % 37) / 2;
    return polygon({{d, d}, {1080 - d, d}, {1080 - d, 1350 - d}, {d, 1350 - d}});
  });
  // Rings of 3000 points each, apart.
  const auto fine = shapes(100, [](std::size_t i) {
    std::vector<PathPoint> pts;
    for (int k = 0; k < 3000; ++k) {
      const double a = 2 * std::numbers::pi * k / 3000;
      pts.push_back({100 + 200 * double(i % 10) + 90 * std::cos(a), 100 + 200 * double(i / 10) + 90 * std::sin(a)});
    }
    return polygon(std::move(pts));
  });
  const struct {
    const char* what;
    VectorMask paths;
    bool outlined;
  } cases[] = {
      {"3000 squares crossing", squares(3000), false},
      {"10000 rectangles over the canvas", nested, false},
      {"100 rings of 3000 points", fine, false},
      {"100 squares crossing", squares(100), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(region_outline(c.paths).has_value(), c.outlined);
    RegionOutline found;
    EXPECT_EQ(strokable(c.paths, &found), c.outlined);
    EXPECT_EQ(found != nullptr, c.outlined);
    if (!found) continue;
    const StrokeStyle line = style(StrokeAlign::Center, 4);
    const Placed again = shape_picture(c.paths, Color8{200, 60, 40}, line, 1080, 1080);
    const Placed given = shape_picture(c.paths, Color8{200, 60, 40}, line, 1080, 1080, false, found);
    ASSERT_TRUE(again.source && given.source);
    const auto a = again.source->read(), b = given.source->read();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::equal(a->data(), a->data() + a->size_bytes(), b->data(), b->data() + b->size_bytes()));
  }
}

// A row every edge crosses upright is covered as its sub-scanlines would cover it: upright
// rectangles (many of them combined, their sides between pixels) cover each pixel by the share of
// it they hold, rows whose edges start or end within them included.
TEST(Stroke, RowsCrossedUprightAreCoveredByTheirShare) {
  VectorMask m;
  m.rule = FillRule::NonZero;
  // A frame: a rectangle less one inside it, its sides at quarters of pixels, its top and bottom
  // within rows.
  Subpath outer = polygon({{4.25, 3.5}, {40.75, 3.5}, {40.75, 30.25}, {4.25, 30.25}});
  outer.shape = ShapeStart{};
  Subpath inner = polygon({{10.5, 8}, {30.25, 8}, {30.25, 22}, {10.5, 22}});
  inner.shape = ShapeStart{PathOp::Subtract, FillRule::NonZero};
  m.paths = {outer, inner};
  const auto share = [](double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); };
  const auto held = [&](double x0, double x1, double y0, double y1, int x, int y) {
    return share(x0, x1, x, x + 1) * share(y0, y1, y, y + 1);
  };
  const PathCoverage coverage(m);
  PathCoverage::Rows rows(coverage, 0, 48, 0);
  for (int y = 0; y < 34; ++y) {
    const float* row = rows.next();
    for (int x = 0; x < 48; ++x) {
      const double want = held(4.25, 40.75, 3.5, 30.25, x, y) - held(10.5, 30.25, 8, 22, x, y);
      // Within a sixteenth where an edge starts or ends in the row (sampled at sub-scanlines).
      const double within = (y == 3 || y == 30) ? 1.0 / 16 : 1e-6;
      ASSERT_NEAR(row[x], want, within) << x << ", " << y;
    }
  }
}

// An edge that starts and ends between two of the rasteriser's sub-scanlines crosses neither: the
// shape's row is covered where the shape is, and nothing past its side.
TEST(Stroke, AnEdgeBetweenTwoSubScanlinesCrossesNeither) {
  // A square far to the right widens the picture past the step's side.
  VectorMask step = path_of(polygon({{10, 10.5}, {20, 10.5}, {20, 10.52}, {30, 10.52}, {30, 20}, {10, 20}}));
  step.paths.push_back(polygon({{50, 25}, {52, 25}, {52, 27}, {50, 27}}));
  const Placed p = draw_shape(step, Color8{200, 60, 40}, style(StrokeAlign::Center, 0), 64, 32);
  ASSERT_GE(p.left + p.image.width(), 52);
  EXPECT_NEAR(alpha(p, 15, 10), 128, 2);
  EXPECT_EQ(alpha(p, 25, 10), alpha(p, 15, 10));  // sampled at the same sub-scanlines
  for (const std::int64_t x : {30, 31, 40, 51}) EXPECT_EQ(alpha(p, x, 10), 0) << x;
}

// A shape's picture read a row at a time from any row, as the drawing's bands read it, is the
// picture drawn whole: curves, a stroke along combined shapes and a fill, read from rows within its
// edges' spans and from their ends.
TEST(Stroke, RowsReadFromAnyRowAreThoseOfTheWholePicture) {
  constexpr double r = 30, k = 0.5522847498 * r, cx = 60, cy = 50;
  VectorMask m;
  Subpath circle;
  circle.knots = {Knot{{cx + r, cy - k}, {cx + r, cy}, {cx + r, cy + k}}, Knot{{cx + k, cy + r}, {cx, cy + r}, {cx - k, cy + r}},
                  Knot{{cx - r, cy + k}, {cx - r, cy}, {cx - r, cy - k}}, Knot{{cx - k, cy - r}, {cx, cy - r}, {cx + k, cy - r}}};
  circle.shape = ShapeStart{};
  Subpath bar = polygon({{20, 44}, {120, 44}, {120, 58}, {20, 58}});
  bar.shape = ShapeStart{PathOp::Exclude, FillRule::NonZero};
  m.paths = {circle, bar};
  const Placed whole = draw_shape(m, Color8{200, 60, 40}, style(StrokeAlign::Center, 3, StrokeJoin::Round), 128, 100);
  const Placed read = shape_picture(m, Color8{200, 60, 40}, style(StrokeAlign::Center, 3, StrokeJoin::Round), 128, 100);
  ASSERT_TRUE(read.source);
  const PixelSource& src = *read.source;
  ASSERT_EQ(src.width(), whole.image.width());
  ASSERT_EQ(src.height(), whole.image.height());
  EXPECT_EQ(read.left, whole.left);
  EXPECT_EQ(read.top, whole.top);
  for (const std::uint32_t first : {0U, 1U, 7U, src.height() / 2, src.height() - 1}) {
    SCOPED_TRACE(first);
    auto rows = src.rows(first);
    ASSERT_TRUE(rows.has_value());
    std::vector<std::uint8_t> row(src.row_bytes());
    for (std::uint32_t y = first; y < src.height(); ++y) {
      ASSERT_TRUE((*rows)->next(row.data()).has_value());
      ASSERT_TRUE(std::equal(row.begin(), row.end(), whole.image.row(y))) << "row " << y;
    }
    EXPECT_FALSE((*rows)->next(row.data()).has_value());
  }
  auto banded = src.read(4);
  ASSERT_TRUE(banded.has_value());
  EXPECT_TRUE(std::equal(banded->data(), banded->data() + banded->size_bytes(), whole.image.data()));
}

// A shape made to count what drawing it takes tells its stroke's box and edges from the path's
// points without making the outline: never under what the drawn shape's outline takes, however
// its corners turn (right angles, spikes mitred far or bevelled at the limit, a turn back on
// itself, curves cut into gentle turns, repeated points), whatever its joins and caps, and near
// it; read after all, it draws the same pixels where the canvas has them.
TEST(Stroke, ACountedShapeTakesNoLessThanItsDrawing) {
  constexpr double r = 30, k = 0.5522847498 * r, cx = 70, cy = 60;
  Subpath circle;
  circle.knots = {Knot{{cx + r, cy - k}, {cx + r, cy}, {cx + r, cy + k}}, Knot{{cx + k, cy + r}, {cx, cy + r}, {cx - k, cy + r}},
                  Knot{{cx - r, cy + k}, {cx - r, cy}, {cx - r, cy - k}}, Knot{{cx - k, cy - r}, {cx, cy - r}, {cx + k, cy - r}}};
  Subpath ripple;
  for (int i = 0; i < 3000; ++i) {
    const double a = 2 * std::numbers::pi * i / 3000, rr = 40 * (1 + 0.1 * ((i / 3) % 2));
    const PathPoint p{70 + rr * std::cos(a), 60 + rr * std::sin(a)};
    ripple.knots.push_back(Knot{p, p, p});
  }
  const struct {
    const char* name;
    Subpath path;
  } paths[] = {
      {"rectangle", polygon({{20, 20}, {120, 20}, {120, 100}, {20, 100}})},
      {"spike", polygon({{20, 90}, {70, 85}, {120, 90}, {70, 95}})},
      {"turn back", polygon({{20, 60}, {110, 60}, {30, 60.0001}}, false)},
      {"zigzag", polygon({{10, 100}, {30, 20}, {50, 100}, {70, 20}, {90, 100}}, false)},
      {"repeats", polygon({{20, 20}, {20, 20}, {120, 20}, {120, 20.0000001}, {120, 100}, {20, 100}, {20, 20}})},
      {"lone point", polygon({{60, 60}}, false)},
      {"circle", circle},
      {"ripple", ripple},
  };
  const StrokeStyle styles[] = {
      style(StrokeAlign::Center, 6),
      style(StrokeAlign::Outside, 9, StrokeJoin::Miter, StrokeCap::Butt, 4),
      style(StrokeAlign::Inside, 5, StrokeJoin::Bevel),
      style(StrokeAlign::Center, 7, StrokeJoin::Round, StrokeCap::Round),
      style(StrokeAlign::Center, 4, StrokeJoin::Miter, StrokeCap::Square, 1.5),
      style(StrokeAlign::Center, 0.5, StrokeJoin::Miter, StrokeCap::Square),
  };
  for (const auto& c : paths)
    for (std::size_t i = 0; i < std::size(styles); ++i)
      for (const std::optional<Color8> fill : {std::optional<Color8>{}, std::optional<Color8>{Color8{200, 60, 40}}}) {
        SCOPED_TRACE(std::string(c.name) + ", style " + std::to_string(i) + (fill ? ", filled" : ""));
        const Placed drawn = shape_picture(path_of(c.path), fill, styles[i], 140, 120);
        const Placed counted = shape_picture(path_of(c.path), fill, styles[i], 140, 120, true);
        if (!drawn.source) continue;
        ASSERT_TRUE(counted.source);
        const PixelSource& d = *drawn.source;
        const PixelSource& n = *counted.source;
        EXPECT_LE(counted.left, drawn.left);
        EXPECT_LE(counted.top, drawn.top);
        EXPECT_GE(counted.left + n.width(), drawn.left + d.width());
        EXPECT_GE(counted.top + n.height(), drawn.top + d.height());
        for (const bool whole : {false, true})
          for (const unsigned readers : {1U, 16U}) {
            const std::uint64_t told = n.reading_bytes(whole, readers), takes = d.reading_bytes(whole, readers);
            EXPECT_GE(told, takes) << whole << " " << readers;
            EXPECT_LE(told, 2 * takes + 4096) << whole << " " << readers;
          }
        auto a = d.read(1), b = n.read(1);
        ASSERT_TRUE(a.has_value() && b.has_value());
        for (std::uint32_t y = 0; y < d.height(); ++y)
          for (std::uint32_t x = 0; x < d.width(); ++x) {
            const std::int64_t at_x = drawn.left + x - counted.left, at_y = drawn.top + y - counted.top;
            ASSERT_EQ(a->at(x, y)[3], b->at(static_cast<std::uint32_t>(at_x), static_cast<std::uint32_t>(at_y))[3]) << x << "," << y;
          }
      }
}

}  // namespace
}  // namespace layers::detail
