// A smart object's new picture placed into its transform quad: copies, affine and perspective maps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "layers/compose.hpp"
#include "layers/warp.hpp"
#include "scenes.hpp"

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

}  // namespace
}  // namespace layers
