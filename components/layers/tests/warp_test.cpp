// A smart object's new picture placed into its transform quad: copies, affine and perspective maps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "layers/compose.hpp"
#include "layers/warp.hpp"
#include "scenes.hpp"
#include "testing/framed_pictures.hpp"
#include "testing/mesh_warp_reference.hpp"

namespace layers {
namespace {

using Px = std::array<int, 4>;

Px at(const Placed& p, std::int64_t x, std::int64_t y) {
  const auto* v = p.image.at(static_cast<std::uint32_t>(x - p.left), static_cast<std::uint32_t>(y - p.top));
  return {v[0], v[1], v[2], v[3]};
}

Quad rect_quad(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Quarters of distinct colours: red top-left, green top-right, blue bottom-left, white bottom-right.
media::Image quarters(std::uint32_t n) {
  media::Image img(n, n, 3);
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x) {
      auto* p = img.at(x, y);
      const bool right = x >= n / 2, bottom = y >= n / 2;
      p[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;
      p[1] = right ? 255 : 0;
      p[2] = bottom ? 255 : 0;
    }
  return img;
}

constexpr Px kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

TEST(Warp, QuadsAreToldApart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* what;
    Quad q;
    WarpKind kind;
  } rows[] = {
      {"same size at whole pixels", rect_quad(5, 7, 15, 11), WarpKind::Copy},
      {"same size at half pixels", rect_quad(5.5, 7, 15.5, 11), WarpKind::Affine},
      {"scaled", rect_quad(0, 0, 20, 8), WarpKind::Affine},
      {"rotated", {{10, 0}, {10, 10}, {6, 10}, {6, 0}}, WarpKind::Affine},
      {"trapezoid", {{10, 10}, {50, 10}, {60, 50}, {0, 50}}, WarpKind::Perspective},
      {"all on a line", {{0, 0}, {5, 5}, {10, 10}, {2, 2}}, WarpKind::Degenerate},
      {"crossed corners", {{0, 0}, {10, 0}, {0, 10}, {10, 10}}, WarpKind::Degenerate},
      {"not a number", {{nan, 0}, {10, 0}, {10, 4}, {0, 4}}, WarpKind::Degenerate},
  };
  for (const auto& r : rows) EXPECT_EQ(classify_quad(r.q, 10, 4), r.kind) << r.what;
  EXPECT_EQ(classify_quad(rect_quad(0, 0, 10, 4), 0, 4), WarpKind::Degenerate);
}

TEST(Warp, AnAxisAlignedFrameOfThePicturesSizeIsACopy) {
  const auto pic = quarters(8);
  const Placed p = warp_into_quad(pic, rect_quad(3, 2, 11, 10), 40, 40);
  EXPECT_EQ(p.left, 3);
  EXPECT_EQ(p.top, 2);
  ASSERT_EQ(p.image.width(), 8U);
  EXPECT_EQ(at(p, 3, 2), kRed);
  EXPECT_EQ(at(p, 10, 9), kWhite);
}

TEST(Warp, AffineQuadsScaleAndRotateThePicture) {
  const auto pic = quarters(8);
  // Twice the size at (10, 10).
  Placed p = warp_into_quad(pic, rect_quad(10, 10, 26, 26), 40, 40);
  EXPECT_EQ(p.left, 10);
  EXPECT_EQ(p.image.width(), 16U);
  EXPECT_EQ(at(p, 12, 12), kRed);
  EXPECT_EQ(at(p, 24, 12), kGreen);
  EXPECT_EQ(at(p, 12, 24), kBlue);
  EXPECT_EQ(at(p, 24, 24), kWhite);
  // A quarter turn clockwise: the picture's top edge runs down the quad's right side.
  p = warp_into_quad(pic, {{30, 10}, {30, 18}, {22, 18}, {22, 10}}, 40, 40);
  EXPECT_EQ(at(p, 29, 11), kRed);
  EXPECT_EQ(at(p, 29, 17), kGreen);
  EXPECT_EQ(at(p, 23, 11), kBlue);
  EXPECT_EQ(at(p, 23, 17), kWhite);
}

TEST(Warp, PerspectiveQuadsPutThePicturesCentreWhereTheDiagonalsCross) {
  // The diagonals of this trapezoid cross at (30, 26); a bilinear (wrong) map would put the
  // picture's centre at (30, 30).
  const Placed p = warp_into_quad(quarters(64), {{10, 10}, {50, 10}, {60, 50}, {0, 50}}, 64, 64);
  EXPECT_EQ(at(p, 20, 18), kRed);
  EXPECT_EQ(at(p, 40, 18), kGreen);
  EXPECT_EQ(at(p, 28, 28), kBlue);
  EXPECT_EQ(at(p, 32, 28), kWhite);
  EXPECT_EQ(at(p, 28, 24), kRed);
  // Outside the quad nothing is drawn; its edges are soft.
  EXPECT_EQ(at(p, 2, 12)[3], 0);
  bool soft = false;
  for (std::int64_t x = 0; x < 10; ++x) soft = soft || (at(p, x, 30)[3] > 0 && at(p, x, 30)[3] < 255);
  EXPECT_TRUE(soft);
}

TEST(Warp, APictureMuchLargerThanItsQuadIsAveragedNotSkipped) {
  media::Image checks(1000, 1000, 3);
  for (std::uint32_t y = 0; y < 1000; ++y)
    for (std::uint32_t x = 0; x < 1000; ++x) std::memset(checks.at(x, y), ((x + y) % 2) ? 255 : 0, 3);
  const Placed p = warp_into_quad(checks, rect_quad(0.5, 0.5, 100.5, 100.5), 128, 128);
  for (std::int64_t y = 10; y < 90; y += 7)
    for (std::int64_t x = 10; x < 90; x += 7) EXPECT_NEAR(at(p, x, y)[0], 128, 24) << x << "," << y;
}

TEST(Warp, ASmartObjectDrawsItsNewPictureUnlessItKeepsStoredPixels) {
  Node so;
  so.kind = NodeKind::SmartObject;
  so.smart = SmartContent{quarters(8), rect_quad(0, 0, 16, 16)};
  auto img = compose(Scene{16, 16, {so}});
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->at(15, 15)[2], 255);
  EXPECT_EQ(img->at(0, 0)[0], 255);
  so.pixels = Placed{0, 0, test::solid(16, 16, {9, 9, 9, 255})};
  img = compose(Scene{16, 16, {so}});
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->at(15, 15)[2], 9);
}

// The straight grid of `rows` × `columns` patches over the unit square, each point then moved by
// `bend(u, v)` (u, v the point's place across and down, 0 to 1).
template <class Bend>
WarpMesh grid_mesh(std::uint32_t rows, std::uint32_t columns, std::vector<double> xs, std::vector<double> ys, Bend bend) {
  WarpMesh m{rows, columns, std::move(xs), std::move(ys), {}};
  for (std::uint32_t b = 0; b <= 3 * rows; ++b)
    for (std::uint32_t a = 0; a <= 3 * columns; ++a) {
      const std::uint32_t i = std::min(a / 3, columns - 1), j = std::min(b / 3, rows - 1);
      const double x = m.xs[i] + (m.xs[i + 1] - m.xs[i]) * (a - 3.0 * i) / 3;
      const double y = m.ys[j] + (m.ys[j + 1] - m.ys[j]) * (b - 3.0 * j) / 3;
      const auto [dx, dy] = bend(double(a) / (3 * columns), double(b) / (3 * rows));
      m.points.push_back({x + dx, y + dy});
    }
  return m;
}
WarpMesh straight(std::uint32_t rows = 1, std::uint32_t columns = 1) {
  std::vector<double> xs, ys;
  for (std::uint32_t k = 0; k <= columns; ++k) xs.push_back(double(k) / columns);
  for (std::uint32_t k = 0; k <= rows; ++k) ys.push_back(double(k) / rows);
  return grid_mesh(rows, columns, xs, ys, [](double, double) { return std::pair{0.0, 0.0}; });
}

// A picture of soft colour ramps under a grid of darker lines, so that where each part lands shows.
media::Image ramps(std::uint32_t w, std::uint32_t h) {
  media::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = img.at(x, y);
      const bool line = x % 16 < 2 || y % 16 < 2;
      p[0] = static_cast<std::uint8_t>(40 + 200 * x / w - (line ? 30 : 0));
      p[1] = static_cast<std::uint8_t>(60 + 160 * y / h - (line ? 30 : 0));
      p[2] = line ? 40 : 160;
    }
  return img;
}

testing_support::MeshWarp reference_of(const WarpMesh& m, const Quad& q) {
  testing_support::MeshWarp r{m.rows, m.columns, m.xs, m.ys, {}, {q.tl.x, q.tl.y, q.tr.x, q.tr.y, q.br.x, q.br.y, q.bl.x, q.bl.y}};
  for (const auto& p : m.points) r.points.push_back({p.x, p.y});
  return r;
}

// A placed picture laid on a transparent canvas of w × h.
media::Image on_canvas(const Placed& p, std::uint32_t w, std::uint32_t h) {
  media::Image out(w, h, 4);
  for (std::uint32_t y = 0; y < p.image.height(); ++y)
    for (std::uint32_t x = 0; x < p.image.width(); ++x)
      std::memcpy(out.at(static_cast<std::uint32_t>(p.left + x), static_cast<std::uint32_t>(p.top + y)), p.image.at(x, y), 4);
  return out;
}

TEST(WarpMesh, MeshesThatDoNotHoldTogetherAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* what;
    WarpMesh m;
    bool whole;
  } rows[] = {
      {"one patch", straight(), true},
      {"two by three patches", straight(2, 3), true},
      {"a point short", [] { auto m = straight(); m.points.pop_back(); return m; }(), false},
      {"edges past the picture", [] { auto m = straight(1, 2); m.xs = {0, 0.5, 1.2}; return m; }(), false},
      {"edges out of order", [] { auto m = straight(1, 2); m.xs = {0, 0, 1}; return m; }(), false},
      {"a point not a number", [nan] { auto m = straight(); m.points[5].x = nan; return m; }(), false},
      {"no patches", WarpMesh{0, 0, {}, {}, {}}, false},
  };
  const media::Image pic = ramps(32, 24);
  for (const auto& r : rows) {
    EXPECT_EQ(mesh_is_whole(r.m), r.whole) << r.what;
    EXPECT_EQ(warp_into_mesh(pic, r.m, rect_quad(4, 4, 40, 30), 48, 48).image.empty(), !r.whole) << r.what;
  }
  // A quad of no area draws nothing, whatever the mesh.
  EXPECT_TRUE(warp_into_mesh(pic, straight(), {{0, 0}, {5, 5}, {10, 10}, {2, 2}}, 48, 48).image.empty());
  // Nor does a mesh whose inner points are thrown far either way, folding the surface across the
  // canvas again and again (drawn, it would cost the canvas's pixels hundreds of thousands of times).
  const WarpMesh thrown = grid_mesh(1, 1, {0, 1}, {0, 1}, [](double u, double v) {
    const bool inner = u > 0 && u < 1 && v > 0 && v < 1;
    return std::pair{inner ? (u < 0.5 ? 500.0 : -500.0) : 0.0, inner ? (v < 0.5 ? 500.0 : -500.0) : 0.0};
  });
  EXPECT_TRUE(mesh_is_whole(thrown));
  EXPECT_TRUE(warp_into_mesh(pic, thrown, rect_quad(0, 0, 400, 300), 540, 675).image.empty());
}

TEST(WarpMesh, AStraightMeshDrawsThePictureAsItsQuadDoes) {
  // The square's own grid, and the same grid through a shear (an affine map of the control points
  // is the same map of the surface), against the quads that put the picture there directly.
  const media::Image pic = ramps(48, 36);
  const Quad trapezoid{{20, 12}, {150, 30}, {170, 120}, {8, 100}};
  struct Row {
    const char* what;
    WarpMesh m;
    Quad drawn, direct;
  } rows[] = {
      {"the square's grid", straight(), trapezoid, trapezoid},
      {"the grid of two patches across", straight(1, 2), trapezoid, trapezoid},
      {"a sheared grid", grid_mesh(1, 1, {0, 1}, {0, 1}, [](double, double v) { return std::pair{0.25 * v, 0.0}; }),
       rect_quad(10, 10, 110, 90), {{10, 10}, {110, 10}, {135, 90}, {35, 90}}},
  };
  for (const auto& r : rows) {
    const media::Image bent = on_canvas(warp_into_mesh(pic, r.m, r.drawn, 180, 140), 180, 140);
    const media::Image direct = on_canvas(warp_into_quad(pic, r.direct, 180, 140), 180, 140);
    int most = 0;
    for (std::uint32_t y = 0; y < 140; ++y)
      for (std::uint32_t x = 0; x < 180; ++x)
        if (bent.at(x, y)[3] == 255 && direct.at(x, y)[3] == 255)
          for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(bent.at(x, y)[c] - direct.at(x, y)[c]));
    EXPECT_LE(most, 1) << r.what;
    EXPECT_LT(testing_support::mean_difference_over(bent, direct, {128, 128, 128}), 0.002) << r.what;
  }
}

TEST(WarpMesh, BentMeshesDrawAsTheirPatchesEvaluatedDirectly) {
  // A wave across one patch in a perspective frame; a card of two patches across whose right one
  // curls up, in a rotated frame; a bulge whose inner points push past the frame's edges.
  const media::Image pic = ramps(160, 120);
  struct Row {
    const char* what;
    WarpMesh m;
    Quad q;
  } rows[] = {
      {"a wave", grid_mesh(1, 1, {0, 1}, {0, 1}, [](double u, double v) {
         return std::pair{0.03 * (v - 0.5), u == 0 || u == 1 ? 0.0 : (u < 0.5 ? 0.2 : -0.2)};
       }),
       {{30, 40}, {200, 20}, {210, 200}, {20, 180}}},
      {"a card of two patches", grid_mesh(1, 2, {0, 0.6, 1}, {0, 1}, [](double u, double v) {
         const double k = u <= 0.5 ? 0 : (u - 0.5) * 2;
         return std::pair{-0.1 * k * k, -0.25 * k * k * (0.5 + v)};
       }),
       {{60, 30}, {220, 60}, {190, 210}, {30, 180}}},
      {"a bulge", grid_mesh(1, 1, {0, 1}, {0, 1}, [](double u, double v) {
         const bool inner_u = u > 0 && u < 1, inner_v = v > 0 && v < 1;
         return std::pair{inner_v ? (u < 0.5 ? -0.15 : 0.15) : 0.0, inner_u ? (v < 0.5 ? -0.15 : 0.15) : 0.0};
       }),
       rect_quad(50, 50, 190, 170)},
  };
  for (const auto& r : rows) {
    const media::Image bent = on_canvas(warp_into_mesh(pic, r.m, r.q, 240, 240), 240, 240);
    const media::Image reference = testing_support::mesh_warp_reference(pic, reference_of(r.m, r.q), 240, 240);
    const media::Image flat = on_canvas(warp_into_quad(pic, r.q, 240, 240), 240, 240);
    const double difference = testing_support::mean_difference_over(bent, reference, {90, 90, 100});
    EXPECT_LT(difference, 0.004) << r.what;
    // The reference tells the bend apart from the picture laid flat in the frame.
    EXPECT_GT(testing_support::mean_difference_over(flat, reference, {90, 90, 100}), 8 * difference) << r.what;
  }
}

// A picture drawn larger or smaller than it is keeps its edge texels' colours out to its frame's
// edge, and only the frame's own edge is smoothed: each pixel's alpha is the part of it the frame
// covers (exactly, through a quad; through a mesh, its outline a sixteenth of a row at a time), its
// colour the picture's by a plain formula where the pixel's centre lands, the edge texels' past
// them. The pictures and frames of testing/framed_pictures.hpp, each of 8 and of 16 bits.
TEST(Warp, APictureKeepsItsEdgeTexelsColoursOutToItsFramesEdge) {
  namespace fr = testing_support::framed;
  constexpr std::uint32_t kCanvas = 1100;
  for (const fr::FramedCase& c : fr::kFramedCases)
    for (const bool wide : {false, true})
      for (const bool meshed : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (wide ? ", 16 bits" : ", 8 bits") + (meshed ? ", through a mesh" : ""));
        media::Image pic = fr::picture_of(c.w, c.h, c.across);
        if (wide) {
          media::Image w16(c.w, c.h, 4, 16);
          for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x) {
              auto* o = reinterpret_cast<std::uint16_t*>(w16.row(y)) + 4 * x;
              for (int k = 0; k < 3; ++k) o[k] = static_cast<std::uint16_t>(pic.at(x, y)[k] * 257);
              o[3] = 65535;
            }
          pic = std::move(w16);
        }
        const auto corners = fr::frame_corners(c.frame);
        const Quad q{{corners[0][0], corners[0][1]}, {corners[1][0], corners[1][1]}, {corners[2][0], corners[2][1]},
                     {corners[3][0], corners[3][1]}};
        const Placed p = meshed ? warp_into_mesh(pic, straight(), q, kCanvas, kCanvas) : warp_into_quad(pic, q, kCanvas, kCanvas);
        ASSERT_FALSE(p.image.empty());
        ASSERT_EQ(p.image.depth(), wide ? 16 : 8);
        const auto sample = [&](std::int64_t x, std::int64_t y, int k) -> int {
          if (x < p.left || y < p.top || x >= p.left + p.image.width() || y >= p.top + p.image.height()) return 0;
          const auto px = static_cast<std::uint32_t>(x - p.left), py = static_cast<std::uint32_t>(y - p.top);
          return wide ? media::narrow16(reinterpret_cast<const std::uint16_t*>(p.image.row(py))[4 * px + k]) : p.image.at(px, py)[k];
        };
        double most_alpha = 0, most_colour = 0;
        double x0 = kCanvas, y0 = kCanvas, x1 = 0, y1 = 0;
        for (const auto& k : corners) x0 = std::min(x0, k[0]), y0 = std::min(y0, k[1]), x1 = std::max(x1, k[0]), y1 = std::max(y1, k[1]);
        for (auto y = static_cast<std::int64_t>(y0) - 2; y < static_cast<std::int64_t>(y1) + 3; ++y)
          for (auto x = static_cast<std::int64_t>(x0) - 2; x < static_cast<std::int64_t>(x1) + 3; ++x) {
            const double cover = fr::coverage(c.frame, x, y, x + 1, y + 1);
            const int alpha = sample(x, y, 3);
            if (cover == 0 && alpha == 0) continue;
            most_alpha = std::max(most_alpha, std::abs(alpha - 255 * cover));
            if (alpha == 0) continue;
            const auto [u, v] = fr::frame_point(c.frame, x + 0.5, y + 0.5);
            const auto want = fr::expected_colour(c.w, c.h, u, v, c.across);
            for (int k = 0; k < 3; ++k) most_colour = std::max(most_colour, std::abs(sample(x, y, k) - want[k]));
          }
        EXPECT_LE(most_alpha, meshed ? 9.0 : 1.0);
        EXPECT_LE(most_colour, 2.0);
      }
}

// Through a bent mesh a picture of one texel is one colour wherever it is drawn, and opaque but
// at the outline: no pixel fades that lies more than a pixel inside it.
TEST(WarpMesh, APictureOfOneTexelIsOneOpaqueColourAcrossABentMesh) {
  media::Image pic(1, 1, 3);
  pic.at(0, 0)[0] = 30, pic.at(0, 0)[1] = 140, pic.at(0, 0)[2] = 220;
  const WarpMesh bulge = grid_mesh(1, 1, {0, 1}, {0, 1}, [](double u, double v) {
    const bool inner_u = u > 0 && u < 1, inner_v = v > 0 && v < 1;
    return std::pair{inner_v ? (u < 0.5 ? -0.15 : 0.15) : 0.0, inner_u ? (v < 0.5 ? -0.15 : 0.15) : 0.0};
  });
  const media::Image bent = on_canvas(warp_into_mesh(pic, bulge, rect_quad(50.5, 50.25, 190, 170), 240, 240), 240, 240);
  std::size_t drawn = 0;
  for (std::uint32_t y = 0; y < 240; ++y)
    for (std::uint32_t x = 0; x < 240; ++x) {
      const std::uint8_t* px = bent.at(x, y);
      if (px[3] == 0) continue;
      ++drawn;
      EXPECT_EQ((Px{px[0], px[1], px[2], 255}), (Px{30, 140, 220, 255})) << x << "," << y;
      if (px[3] == 255) continue;
      bool by_outside = false;  // a pixel nothing covers within a pixel and a half
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          by_outside = by_outside || (dx * dx + dy * dy <= 2 && bent.at(x + dx, y + dy)[3] == 0);
      EXPECT_TRUE(by_outside) << x << "," << y << " fades inside the picture";
    }
  EXPECT_GT(drawn, 15000U);
}

}  // namespace
}  // namespace layers
