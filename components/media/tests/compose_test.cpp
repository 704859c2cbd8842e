// Subject placement, the ground shadow, composition and its masks.

#include "media/compose.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "media/codec.hpp"
#include "pictures.hpp"
#include "testing/temp_dir.hpp"

using namespace media_test;
using media::Placement;
using media::PixelRect;

// These tests pin how a cut-out subject is sized and placed on a canvas, how its shadow falls, and
// which pixels the masks mark. Pure geometry is checked first against exact rectangles, then the
// shadow on a plain white canvas. The composition tests write small PNGs to a temporary directory,
// compose them and decode the result to sample pixels. The preview mask is compared with the
// placed subject pixel by pixel, so the two paths cannot drift apart.
TEST(Compose, SubjectPlacement) {
  struct Case {
    const char* name;
    std::uint32_t W, H, sw, sh;
    // True when the subject stands on the bottom edge of its cut-out. With no lift given, it then
    // stands on the canvas bottom; otherwise a gap of 4% of the canvas height is left, 40 of 1000.
    bool touches;
    // In order: horizontal centre, optional lift from the bottom, scale, shadow.
    Placement p;
    // As x, y, width, height. The subject is fitted within 92% of the canvas width and 94% of its
    // height, then scaled: 500 × 1000 on 1000 × 1000 becomes 470 × 940, at x 500 - 235 = 265 and y
    // 1000 - 40 - 940 = 20. A y below zero becomes 0, and no side falls below 1.
    PixelRect want;
  };
  const Case cases[] = {
      {"centred, gap 40", 1000, 1000, 500, 1000, false, {}, {265, 20, 470, 940}},
      {"standing on the bottom", 1000, 1000, 500, 1000, true, {}, {265, 60, 470, 940}},
      {"lift 0.5 acts as 0.3", 1000, 1000, 500, 1000, false, {0.5F, 0.5F, 1.0F, false}, {265, 0, 470, 940}},
      {"lift 0.1 with the subject too tall for it", 1000, 1000, 500, 500, false, {0.5F, 0.1F, 1.0F, false}, {40, 0, 920, 920}},
      {"lift 0.1", 1000, 1000, 500, 1000, false, {0.5F, 0.1F, 0.5F, false}, {382, 430, 235, 470}},
      {"scale 0.1 acts as 0.3", 1000, 1000, 500, 1000, true, {0.5F, std::nullopt, 0.1F, false}, {429, 718, 141, 282}},
      {"scale 2 acts as 1", 1000, 1000, 500, 1000, true, {0.5F, std::nullopt, 2.0F, false}, {265, 60, 470, 940}},
      {"exact half floors", 90, 100, 10, 100, true, {}, {40, 6, 9, 94}},
      {"near half rounds", 90, 100, 10, 100, true, {0.50001F, std::nullopt, 1.0F, false}, {41, 6, 9, 94}},
      {"x 0 stays inside", 90, 100, 10, 100, true, {0.0F, std::nullopt, 1.0F, false}, {0, 6, 9, 94}},
      {"x 1 stays inside", 90, 100, 10, 100, true, {1.0F, std::nullopt, 1.0F, false}, {81, 6, 9, 94}},
      {"gap and height beyond the canvas", 100, 10, 1, 1000, false, {0.5F, 0.3F, 1.0F, false}, {49, 0, 1, 9}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(media::subject_placement(c.W, c.H, c.sw, c.sh, c.touches, c.p), c.want) << c.name;
  // Both limits of 0.3 are inclusive. Placement clamps a lift or scale out of range, while this
  // check refuses it.
  EXPECT_TRUE(media::placement_in_range({0.0F, 0.3F, 0.3F, true}));
  EXPECT_FALSE(media::placement_in_range({1.1F, std::nullopt, 1.0F, false}));
  EXPECT_FALSE(media::placement_in_range({0.5F, 0.31F, 1.0F, false}));
  EXPECT_FALSE(media::placement_in_range({0.5F, std::nullopt, 0.29F, false}));
  // Comparisons with NaN are false, so a check that only looked for values below 0 or above 1
  // would let it pass.
  EXPECT_FALSE(media::placement_in_range({NAN, std::nullopt, 1.0F, false}));
}

TEST(Compose, GroundShadow) {
  media::Image canvas = solid(1000, 1000, {255, 255, 255, 255});
  media::draw_ground_shadow(canvas, 265, 20, 470, 940);
  // The subject's bottom edge is at 20 + 940 = 960 and its centre at x 500, so this is the dark
  // middle of the shadow; it has all but faded 211 pixels to the side.
  EXPECT_EQ(px(canvas, 500, 951), (std::array<std::uint8_t, 4>{147, 147, 147, 255}));
  EXPECT_EQ(px(canvas, 711, 951), (std::array<std::uint8_t, 4>{254, 254, 254, 255}));
  EXPECT_EQ(px(canvas, 500, 900)[0], 255);
  EXPECT_EQ(px(canvas, 250, 951)[0], 255);
  // A tiny subject near the corner: half-axes of at least 4 and 3, clipped to the canvas.
  media::Image small = solid(6, 6, {255, 255, 255, 255});
  media::draw_ground_shadow(small, 0, 0, 1, 6);
  EXPECT_LT(px(small, 0, 5)[0], 255);
  // This pixel is well outside a subject one pixel wide, so it darkens only because the half-axes
  // have a minimum.
  EXPECT_LT(px(small, 3, 5)[0], 255);
}

TEST(Compose, ComposeSubjectAndPreview) {
  testing_support::TempDir dir;
  const auto backdrop = dir.write("back.png", png(solid(400, 300, {40, 90, 200, 255}, 3)));
  // A red product 40 × 80 inside a transparent 100 × 100 cut-out, touching nothing.
  const auto cutout = dir.write("cut.png", png(draw(100, 100, 4, [](std::uint32_t x, std::uint32_t y) {
                                   const bool in = x >= 30 && x < 70 && y >= 10 && y < 90;
                                   return in ? std::array<std::uint8_t, 4>{220, 10, 10, 255} : std::array<std::uint8_t, 4>{0, 255, 0, 0};
                                 })));
  // The transparent margin does not count towards the size: the fit allows 184 / 40 = 4.6 across
  // and 188 / 80 = 2.35 down, and the smaller wins.
  auto r = media::compose_subject(backdrop, cutout, 200, 200, dir / "out", 90, {0.5F, std::nullopt, 1.0F, true});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->width, 200);
  EXPECT_FALSE(r->upscaled);
  EXPECT_EQ(r->color, media::ColorHandling::AssumedSrgb);
  auto out = media::decode_picture_file(r->path);
  ASSERT_TRUE(out.has_value());
  // Subject 40 × 80 at scale 188 / 80: 94 × 188 at x 53, y 4 (gap 8).
  EXPECT_TRUE(near(px(out->image, 100, 100), {220, 10, 10, 0}, 20));
  EXPECT_TRUE(near(px(out->image, 10, 10), {40, 90, 200, 0}, 20));
  // Row 192 is the first below the subject (4 + 188); the backdrop's blue there would be 200
  // without the shadow.
  EXPECT_LT(px(out->image, 100, 192)[2], 150);  // the shadow below the subject

  auto mask = media::compose_preview(cutout, 200, 200, {});
  ASSERT_TRUE(mask.has_value());
  EXPECT_EQ(px(*mask, 100, 100)[0], 255);
  // Row 195 lies in the gap under the subject, which the mask leaves at 0.
  EXPECT_EQ(px(*mask, 100, 195)[0], 0);
  EXPECT_EQ(px(*mask, 20, 100)[0], 0);

  // The preview's mask is the placed subject's alpha above 40, for a soft edge and for a cut-out
  // large enough to be reduced before it is placed.
  for (const std::uint32_t side : {100U, 700U}) {
    // Alpha falls evenly from 255 at the centre to 0 at the inscribed circle, crossing the
    // threshold of 40 at about 84% of the radius.
    const auto soft = dir.write("soft.png", png(draw(side, side, 4, [side](std::uint32_t x, std::uint32_t y) {
                                  const float dx = static_cast<float>(x) - side / 2.0F, dy = static_cast<float>(y) - side / 2.0F;
                                  const float d = std::sqrt(dx * dx + dy * dy) / (side / 2.0F);
                                  const auto a = static_cast<std::uint8_t>(std::clamp(1.0F - d, 0.0F, 1.0F) * 255.0F);
                                  return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), 90, static_cast<std::uint8_t>(y), a};
                                })));
    // The lift of 0.4 is past the limit, so both calls must also clamp alike.
    const media::Placement where{0.3F, 0.4F, 0.7F, false};
    auto placed = media::place_subject(soft, 180, 150, where);
    ASSERT_TRUE(placed.has_value());
    auto preview = media::compose_preview(soft, 180, 150, where);
    ASSERT_TRUE(preview.has_value());
    std::size_t on = 0;
    for (std::uint32_t y = 0; y < 150; ++y)
      for (std::uint32_t x = 0; x < 180; ++x) {
        // The coordinates are unsigned: x and y are compared with the origin before subtracting,
        // or pixels left of or above the subject would wrap round.
        const bool inside = x >= placed->x && y >= placed->y && x - placed->x < placed->rgba.width() &&
                            y - placed->y < placed->rgba.height();
        const bool want = inside && px(placed->rgba, x - placed->x, y - placed->y)[3] > 40;
        ASSERT_EQ(px(*preview, x, y)[0], want ? 255 : 0) << side << " at " << x << ", " << y;
        on += want;
      }
    // Two empty results would agree everywhere, so the mask must also mark a fair number of
    // pixels.
    EXPECT_GT(on, 100U) << side;
  }

  // Alpha 40 throughout is not above the threshold, so this cut-out holds no subject at all.
  const auto clear = dir.write("clear.png", png(solid(10, 10, {255, 0, 0, 40})));
  EXPECT_EQ(media::compose_preview(clear, 20, 20, {}).error().code(), "media.invalid_canvas");
  EXPECT_EQ(media::compose_subject(backdrop, clear, 20, 20, dir.path(), 90, {}).error().code(), "media.invalid_canvas");
  EXPECT_EQ(media::compose_subject(backdrop, cutout, 0, 20, dir.path(), 90, {}).error().code(), "media.invalid_canvas");
  EXPECT_EQ(media::compose_subject(dir / "none.png", cutout, 20, 20, dir.path(), 90, {}).error().code(), "media.io");
  // The file exists but is no picture, which gives a different code from a missing one.
  EXPECT_EQ(media::compose_subject(dir.write("bad.png", "??"), cutout, 20, 20, dir.path(), 90, {}).error().code(),
            "media.decode");
}

TEST(Compose, TransparentBackdropComesOutWhite) {
  testing_support::TempDir dir;
  // Black under zero alpha: dropping the alpha instead of blending over white would turn the
  // corner black.
  const auto backdrop = dir.write("back.png", png(solid(50, 50, {0, 0, 0, 0})));
  const auto cutout = dir.write("cut.png", png(draw(20, 20, 4, [](std::uint32_t x, std::uint32_t) {
                                   return x < 10 ? std::array<std::uint8_t, 4>{0, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 0, 0};
                                 })));
  auto r = media::compose_subject_centered(backdrop, cutout, 50, 50, dir.path(), 90);
  ASSERT_TRUE(r.has_value());
  auto out = media::decode_picture_file(r->path);
  EXPECT_TRUE(near(px(out->image, 2, 2), {255, 255, 255, 0}, 3));
}

TEST(Compose, LargeCutoutIsReducedFirst) {
  testing_support::TempDir dir;
  const auto cutout = dir.write("big.png", png(solid(900, 300, {9, 9, 200, 255})));
  auto placed = media::place_subject(cutout, 100, 50, {});
  ASSERT_TRUE(placed.has_value());
  // 900 × 300 is first reduced to 200 × 66, then fitted to 92 × 47 of the canvas: 92 × 30.
  EXPECT_EQ(placed->rgba.width(), 92);
  // After the reduction the height is 66 × 92 / 200 = 30.36; fitted straight from 900 × 300 it
  // would be 30.67.
  EXPECT_EQ(placed->rgba.height(), 30);
}

TEST(Compose, HarmonizeMask) {
  // With no subject there is no outline to soften, so the mask must be zero throughout.
  media::Image empty(50, 40, 1);
  const media::Image none = media::harmonize_mask(empty);
  EXPECT_TRUE(std::all_of(none.data(), none.data() + none.size_bytes(), [](std::uint8_t v) { return v == 0; }));

  // The subject covers x 70 to 129 and y 40 to 149, so the samples below lie 4 pixels left of it
  // and 7 rows under its last one.
  const media::Image subject = draw(200, 200, 1, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x >= 70 && x < 130 && y >= 40 && y < 150 ? 255 : 0), 0, 0, 0};
  });
  const media::Image ring = media::harmonize_mask(subject);
  EXPECT_EQ(px(ring, 100, 90)[0], 0);    // the interior stays untouched
  EXPECT_GT(px(ring, 66, 90)[0], 100);   // the ring just outside the outline
  EXPECT_GT(px(ring, 100, 156)[0], 100); // the contact area under the subject
  EXPECT_EQ(px(ring, 5, 5)[0], 0);
}
