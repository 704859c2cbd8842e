/*
 * Checks how a crop of a given aspect is placed inside a bound around a focus point, and how that
 * focus point is read from and written to JSON. The crop cases are rows of a table that one loop
 * feeds to `fit_rect`; the JSON checks go through pjson in both directions. The two tests share no
 * state.
 */
#include "media/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/engine.hpp"

namespace {

using media::PixelRect;

TEST(FitRect, Cases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    // `bw` x `bh` is the bound and `aw` : `ah` the wanted aspect. A focus of 0 puts the crop at
    // the left or top, 1 at the right or bottom.
    std::uint32_t bw, bh, aw, ah;
    float fx, fy;
    PixelRect want;
  };
  // For 4000 x 3000 at 1080 : 1350 the width is 3000 * 1080 / 1350 = 2400, which leaves 1600 free,
  // and focus 0.5 gives x = 800. A focus that is not finite counts as 0.5, while a finite one is
  // clamped to 0..1. The last row needs more than 32-bit products or float precision: half of
  // 4294967294 is 2147483647.
  const Row rows[] = {
      {100, 100, 200, 100, 0.5F, 0.5F, {0, 25, 100, 50}},
      {100, 100, 200, 100, 0.5F, 0.0F, {0, 0, 100, 50}},
      {100, 100, 200, 100, 0.5F, 1.0F, {0, 50, 100, 50}},
      {100, 100, 200, 100, nan, nan, {0, 25, 100, 50}},
      {100, 100, 200, 100, 0.5F, inf, {0, 25, 100, 50}},
      {100, 100, 200, 100, -3.0F, 7.0F, {0, 50, 100, 50}},
      {3, 3, 2, 1, 0.5F, 0.5F, {0, 1, 3, 2}},  // 1.5 rounds up
      {0, 0, 5, 5, 0.5F, 0.5F, {0, 0, 1, 1}},  // a zero bound counts as 1 x 1
      {4000, 3000, 1080, 1350, 0.5F, 0.5F, {800, 0, 2400, 3000}},
      {4000, 3000, 1080, 1350, 0.0F, 0.5F, {0, 0, 2400, 3000}},
      {4000, 3000, 1080, 1350, 1.0F, 0.5F, {1600, 0, 2400, 3000}},
      {1080, 1350, 1080, 1350, 0.5F, 0.5F, {0, 0, 1080, 1350}},
      {1000, 10, 1, 1000, 0.5F, 0.5F, {500, 0, 1, 10}},  // the computed side is at least 1
      {10, 10, 0, 5, 0.5F, 0.5F, {5, 0, 1, 10}},          // a zero aspect width
      {4294967295U, 4294967295U, 1, 4294967295U, 0.5F, 0.5F, {2147483647U, 0, 1, 4294967295U}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(media::fit_rect(r.bw, r.bh, r.aw, r.ah, r.fx, r.fy), r.want)
        << r.bw << "x" << r.bh << " for " << r.aw << "x" << r.ah << " at " << r.fx << "," << r.fy;
  }
}

TEST(FocusRecord, Reads) {
  // Keys may come in any order, unknown ones are skipped, and whole numbers are accepted for float
  // fields.
  const auto f = pjson::from_text<media::Focus>(R"({"y":0,"x":1,"z":"skipped"})");
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (media::Focus{1.0F, 0.0F}));
  EXPECT_EQ(pjson::from_text<media::Focus>(R"({"x":0.5})").error().message(), "missing field `y`");
  // A number in quotes is refused, not converted.
  EXPECT_FALSE(pjson::from_text<media::Focus>(R"({"x":"0.5","y":1})"));
  EXPECT_EQ(pjson::to_text(media::Focus{0.25F, 1.0F}), R"({"x":0.25,"y":1.0})");
}

}  // namespace
