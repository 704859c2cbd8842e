// The pixel rules shared by every operation: conversions, resampling, sampling, blur, drawing.

#include "media/image.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pictures.hpp"

using namespace media_test;
using media::Filter;
using media::Image;

TEST(Pixels, SaturatingConversion) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The fraction is cut off, not rounded: 7.9 gives 7. Values outside the range go to the nearest
  // end and NaN to 0, because a plain C++ cast of such a double is undefined.
  const std::pair<double, std::uint32_t> cases[] = {
      {nan, 0}, {-3.5, 0}, {0.0, 0}, {7.9, 7}, {4294967294.5, 4294967294U}, {1e30, 4294967295U},
      {std::numeric_limits<double>::infinity(), 4294967295U}};
  for (const auto& [v, want] : cases) EXPECT_EQ(media::saturate_u32(v), want) << v;
  // Unlike the conversion above, this one rounds, with halves going up, and then keeps the result
  // within 0..255.
  EXPECT_EQ(media::round_channel(127.5), 128);
  EXPECT_EQ(media::round_channel(-0.4), 0);
  EXPECT_EQ(media::round_channel(300), 255);
  EXPECT_EQ(media::round_channel(nan), 0);
}

TEST(Pixels, RgbOverWhite) {
  const Image rgba = draw(4, 1, 4, [](std::uint32_t x, std::uint32_t) {
    const std::array<std::uint8_t, 4> v[] = {{0, 0, 0, 128}, {0, 0, 0, 0}, {10, 20, 30, 255}, {200, 100, 0, 64}};
    return v[x];
  });
  const Image rgb = media::rgb_over_white(rgba);
  ASSERT_EQ(rgb.channels(), 3);
  EXPECT_EQ(px(rgb, 0, 0), (std::array<std::uint8_t, 4>{127, 127, 127, 0}));
  EXPECT_EQ(px(rgb, 1, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
  EXPECT_EQ(px(rgb, 2, 0), (std::array<std::uint8_t, 4>{10, 20, 30, 0}));
  // For red, (200 * 64 + 255 * 191) / 255 = 241.2, which gives 241. `px` reports 0 as the fourth
  // value of a picture without alpha.
  EXPECT_EQ(px(rgb, 3, 0), (std::array<std::uint8_t, 4>{241, 216, 191, 0}));
  // Grey without alpha becomes RGB.
  EXPECT_EQ(px(media::rgb_over_white(solid(1, 1, {90, 0, 0, 0}, 1)), 0, 0), (std::array<std::uint8_t, 4>{90, 90, 90, 0}));
}

TEST(Pixels, ResizeGivesExactSizes) {
  const Image src = draw(37, 23, 3, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 11), 50, 0};
  });
  // The sizes include the unchanged one, a change of one side only ({10, 23} and {37, 5}),
  // shrinking, enlarging, and shrinking one side while the other grows.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {37, 23}, {10, 23}, {37, 5}, {100, 61}, {3, 200}};
  for (Filter f : {Filter::Lanczos3, Filter::Triangle})
    for (const auto& [w, h] : sizes) {
      const Image out = media::resize(src, w, h, f);
      EXPECT_EQ(out.width(), w);
      EXPECT_EQ(out.height(), h);
      EXPECT_EQ(out.channels(), 3);
    }
  // Asking for the size it already has must return the very same bytes.
  const Image same = media::resize(src, 37, 23, Filter::Lanczos3);
  EXPECT_EQ(std::memcmp(same.data(), src.data(), src.size_bytes()), 0);
}

TEST(Pixels, ResizeKeepsFlatColourAndLeavesNoDarkFringe) {
  // A flat colour stays flat whatever the filter and direction.
  for (Filter f : {Filter::Lanczos3, Filter::Triangle}) {
    for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{7, 9}, {90, 70}}) {
      const Image out = media::resize(solid(31, 29, {200, 90, 30, 255}), w, h, f);
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) ASSERT_TRUE(near(px(out, x, y), {200, 90, 30, 255}, 1, 4));
    }
  }
  // A colour opaque beside transparent black: the filtered colour of any visible pixel stays that
  // colour, channel by channel, and what nothing visible reaches is zeros. The colours are not
  // alike, so a channel taken over another's alpha or place shows.
  for (const std::array<std::uint8_t, 4> colour : {std::array<std::uint8_t, 4>{255, 255, 255, 255},
                                                   std::array<std::uint8_t, 4>{200, 90, 30, 255}}) {
    // The hard edge at x = 70 is where a fringe would show. If colour were filtered without
    // weighting it by alpha, an edge pixel half covered would mix 200 with the black beside it and
    // come out near 100.
    const Image cut = draw(150, 40, 4, [&](std::uint32_t x, std::uint32_t) {
      return x < 70 ? colour : std::array<std::uint8_t, 4>{0, 0, 0, 0};
    });
    for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{13, 13}, {97, 97}, {131, 29}}) {
      const Image out = media::resize(cut, w, h, Filter::Lanczos3);
      bool partial = false;
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          const auto p = px(out, x, y);
          // Pixels with alpha 1 to 8 are not judged by colour, since rounding weighs most where so
          // little alpha is left.
          if (p[3] > 8) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], colour[c], colour[c] == 255 ? 5 : 8) << x << "," << y;
          } else if (p[3] == 0) {
            EXPECT_EQ(p, (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << x << "," << y;
          }
          partial |= p[3] > 0 && p[3] < 255;
        }
      // Without at least one half-transparent pixel the colour checks would never have met the
      // edge, and passing them would prove nothing.
      EXPECT_TRUE(partial);
    }
  }
}

TEST(Pixels, BoxSamplerAveragesBlocks) {
  const Image src = draw(4, 2, 1, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 10 + y * 100), 0, 0, 0};
  });
  const Image half = media::sample_box(src, 2, 1);
  EXPECT_EQ(px(half, 0, 0)[0], 55);   // (0 + 10 + 100 + 110) / 4
  EXPECT_EQ(px(half, 1, 0)[0], 75);   // (20 + 30 + 120 + 130) / 4
  // When enlarging, each source pixel is repeated: outputs (6, 2) and (7, 3) both fall on source
  // (3, 1), which is 3 * 10 + 100 = 130.
  const Image twice = media::sample_box(src, 8, 4);
  EXPECT_EQ(px(twice, 7, 3)[0], 130);
  EXPECT_EQ(px(twice, 6, 2)[0], 130);
  // Colour under alpha 0 does not bleed into the average.
  const Image rgba = draw(2, 1, 4, [](std::uint32_t x, std::uint32_t) {
    return x == 0 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 255, 0, 0};
  });
  // The green pixel has alpha 0 and so adds nothing to the colour. Alpha itself is a plain
  // average: 255 / 2 = 127.5, rounded to 128.
  EXPECT_EQ(px(media::sample_box(rgba, 1, 1), 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 128}));
}

TEST(Pixels, BlurSpreadsSymmetricallyWithin3Sigma) {
  Image dot(21, 21, 1);
  // A single bright pixel on black makes the result a picture of the blur's own weights.
  dot.at(10, 10)[0] = 255;
  const Image b = media::gaussian_blur(dot, 2.0F);
  EXPECT_EQ(px(b, 10, 10)[0], px(b, 10, 10)[0]);
  EXPECT_GT(px(b, 10, 10)[0], px(b, 11, 10)[0]);
  EXPECT_EQ(px(b, 8, 10)[0], px(b, 12, 10)[0]);
  // Three pixels up must equal three pixels to the right, so both directions use the same weights.
  EXPECT_EQ(px(b, 10, 7)[0], px(b, 13, 10)[0]);
  EXPECT_EQ(px(b, 3, 10)[0], 0);  // 7 pixels away: beyond 3σ
  // With sigma 3 the blur reaches past every edge of a 9 x 9 picture. Counting the outside as
  // black would darken the result below 77.
  const Image flat = media::gaussian_blur(solid(9, 9, {77, 0, 0, 0}, 1), 3.0F);
  for (std::uint32_t x = 0; x < 9; ++x) EXPECT_EQ(px(flat, x, 4)[0], 77);
  // A sigma of 0 leaves the picture as it was.
  EXPECT_EQ(px(media::gaussian_blur(dot, 0.0F), 10, 10)[0], 255);
}

TEST(Pixels, SourceOver) {
  Image base = draw(4, 1, 4, [](std::uint32_t x, std::uint32_t) {
    return x == 3 ? std::array<std::uint8_t, 4>{9, 9, 9, 0} : std::array<std::uint8_t, 4>{0, 0, 0, 255};
  });
  const Image top = draw(4, 1, 4, [](std::uint32_t x, std::uint32_t) {
    const std::array<std::uint8_t, 4> v[] = {{255, 255, 255, 0}, {200, 100, 50, 255}, {255, 255, 255, 128}, {200, 100, 50, 128}};
    return v[x];
  });
  // White at alpha 128 over opaque black gives 255 * 128 / 255 = 128. In the last column the base
  // has alpha 0, so its hidden 9s must not mix in: the result is the top pixel unchanged.
  media::draw_over(base, top, 0, 0);
  EXPECT_EQ(px(base, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(px(base, 1, 0), (std::array<std::uint8_t, 4>{200, 100, 50, 255}));
  EXPECT_EQ(px(base, 2, 0), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
  EXPECT_EQ(px(base, 3, 0), (std::array<std::uint8_t, 4>{200, 100, 50, 128}));
  // Clipped at every edge.
  Image small = solid(2, 2, {0, 0, 0, 255});
  // The 3 x 3 square covers x from -2 to 0 and y from 1 to 3, so (0, 1) is the only pixel it
  // shares with the 2 x 2 base.
  media::draw_over(small, solid(3, 3, {255, 0, 0, 255}), -2, 1);
  EXPECT_EQ(px(small, 0, 1)[0], 255);
  EXPECT_EQ(px(small, 1, 1)[0], 0);
  EXPECT_EQ(px(small, 0, 0)[0], 0);
}

TEST(Pixels, OrientationTransforms) {
  // 3 × 2 picture, pixel value = 10 × row + column:  0  1  2 / 10 11 12
  const Image src = draw(3, 2, 1, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(10 * y + x), 0, 0, 0};
  });
  struct Case {
    int o;
    std::vector<std::vector<int>> rows;
  };
  // These are the EXIF orientation values. 5 to 8 swap the sides, so 3 x 2 becomes 2 x 3; 6 is a
  // quarter turn clockwise, which brings the lower left 10 to the top left. 9 is outside the range
  // and leaves the picture as 1 does.
  const Case cases[] = {
      {1, {{0, 1, 2}, {10, 11, 12}}},      {2, {{2, 1, 0}, {12, 11, 10}}},      {3, {{12, 11, 10}, {2, 1, 0}}},
      {4, {{10, 11, 12}, {0, 1, 2}}},      {5, {{0, 10}, {1, 11}, {2, 12}}},    {6, {{10, 0}, {11, 1}, {12, 2}}},
      {7, {{12, 2}, {11, 1}, {10, 0}}},    {8, {{2, 12}, {1, 11}, {0, 10}}},    {9, {{0, 1, 2}, {10, 11, 12}}},
  };
  for (const auto& c : cases) {
    const Image out = media::apply_orientation(src, c.o);
    // This has to stop the test, because a result that is too tall would index past the end of
    // `c.rows`.
    ASSERT_EQ(out.height(), c.rows.size()) << c.o;
    for (std::uint32_t y = 0; y < out.height(); ++y)
      for (std::uint32_t x = 0; x < out.width(); ++x) EXPECT_EQ(px(out, x, y)[0], c.rows[y][x]) << c.o;
  }
}
