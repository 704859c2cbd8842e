// Edit marks: their records, checks, outlines, masks and mask operations.

#include "media/marks.hpp"

#include <gtest/gtest.h>

#include "json/engine.hpp"
#include "media/codec.hpp"
#include "pictures.hpp"

using namespace media_test;
using media::BrushMark;
using media::Mark;
using media::PinMark;
using media::RectMark;

namespace {

std::size_t count_set(const media::Image& m) {
  return static_cast<std::size_t>(std::count_if(m.data(), m.data() + m.size_bytes(), [](std::uint8_t v) { return v != 0; }));
}

}  // namespace

TEST(Marks, Records) {
  auto pin = pjson::from_text<Mark>(R"({"kind":"pin","x":0.5,"y":0.25})");
  ASSERT_TRUE(pin.has_value());
  EXPECT_EQ(std::get<PinMark>(*pin), (PinMark{0.5F, 0.25F, 0.04F, ""}));
  auto late_tag = pjson::from_text<Mark>(R"({"x":0,"y":0,"w":1,"h":1,"kind":"rect"})");
  ASSERT_TRUE(late_tag.has_value());
  EXPECT_EQ(std::get<RectMark>(*late_tag), (RectMark{0, 0, 1, 1, ""}));
  auto short_pin = pjson::from_text<Mark>(R"(["pin",0.1,2])");
  ASSERT_TRUE(short_pin.has_value());
  EXPECT_EQ(std::get<PinMark>(*short_pin), (PinMark{0.1F, 2.0F, 0.04F, ""}));
  auto brush = pjson::from_text<Mark>(R"({"kind":"brush","points":[],"size":0.02})");
  ASSERT_TRUE(brush.has_value());
  EXPECT_TRUE(std::get<BrushMark>(*brush).points.empty());
  const std::pair<const char*, const char*> refused[] = {
      {R"({"kind":"brush","points":[[0.1,0.2],[0.3,0.4]]})", "missing field `size`"},
      {R"({"kind":"rect","x":0,"y":0,"w":1})", "missing field `h`"},
      {R"({"x":1})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"({"kind":"circle"})", "unknown variant `circle`, expected one of `rect`, `brush`, `pin`"},
      {R"({"kind":"rect","x":0,"y":0,"w":1,"h":1,"note":null})", "invalid type: null, expected a string"},
      {R"({"kind":"rect","x":0,"y":0,"w":1,"h":1,"color":"red"})", "unknown field `color`, expected one of `x`, `y`, `w`, `h`, `note`"},
      {R"("rect")", "invalid type: string \"rect\", expected internally tagged enum Mark"},
      {R"({"kind":"Rect","x":0,"y":0,"w":1,"h":1})", "unknown variant `Rect`, expected one of `rect`, `brush`, `pin`"},
      {R"({"kind":"pin","x":0,"y":0,"w":1})", "unknown field `w`, expected one of `x`, `y`, `size`, `note`"},
      {R"({"kind":"brush","points":[],"size":1,"x":0})", "unknown field `x`, expected one of `points`, `size`, `note`"},
      {R"({"kind":"brush","points":[[1,2,3]],"size":1})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"kind":"pin","x":"0.5","y":0})", "invalid type: string \"0.5\", expected f32"},
      {R"(["rect",1,2,3])", "invalid length 3, expected struct variant Mark::Rect with 5 elements"},
      {R"(["pin",1,2,3,"n",5])", "invalid length 5, expected 4 elements in sequence"},
  };
  for (const auto& [text, message] : refused) {
    auto r = pjson::from_text<Mark>(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().message(), message) << text;
  }
  EXPECT_EQ(pjson::to_text(Mark{RectMark{0.1F, 0.2F, 0.3F, 0.4F, "x"}}),
            R"({"kind":"rect","x":0.1,"y":0.2,"w":0.3,"h":0.4,"note":"x"})");
  EXPECT_EQ(pjson::to_text(Mark{BrushMark{{}, 12.0F, ""}}), R"({"kind":"brush","points":[],"size":12.0,"note":""})");
}

TEST(Marks, Validity) {
  const std::string note200(200, 'a'), note201(201, 'a');
  std::string persian;
  for (int i = 0; i < 200; ++i) persian += "\u0633";  // 400 bytes, 200 characters
  std::vector<std::array<float, 2>> many(2001, {0.5F, 0.5F});
  struct Case {
    const char* name;
    Mark m;
    bool valid;
  };
  const Case cases[] = {
      {"rect", RectMark{0.1F, 0.1F, 0.5F, 0.5F, ""}, true},
      {"rect too thin", RectMark{0.1F, 0.1F, 0.004F, 0.5F, ""}, false},
      {"rect within 1.0001", RectMark{0.5F, 0.1F, 0.50009F, 0.5F, ""}, true},
      {"rect past 1.0001", RectMark{0.5F, 0.1F, 0.5002F, 0.5F, ""}, false},
      {"rect NaN", RectMark{NAN, 0.1F, 0.5F, 0.5F, ""}, false},
      {"note of 200", PinMark{0.5F, 0.5F, 0.04F, note200}, true},
      {"note of 200 Persian letters", PinMark{0.5F, 0.5F, 0.04F, persian}, true},
      {"note of 201", RectMark{0.1F, 0.1F, 0.5F, 0.5F, note201}, false},
      {"brush", BrushMark{{{0.1F, 0.2F}}, 0.002F, ""}, true},
      {"brush of 2001 points", BrushMark{many, 0.01F, ""}, false},
      {"brush without points", BrushMark{{}, 0.01F, ""}, false},
      {"brush too fine", BrushMark{{{0.1F, 0.2F}}, 0.001F, ""}, false},
      {"brush too wide", BrushMark{{{0.1F, 0.2F}}, 0.31F, ""}, false},
      {"brush point outside", BrushMark{{{0.1F, 1.2F}}, 0.01F, ""}, false},
      {"pin too small", PinMark{0.5F, 0.5F, 0.004F, ""}, false},
      {"pin outside", PinMark{-0.1F, 0.5F, 0.04F, ""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(media::is_valid_mark(c.m), c.valid) << c.name;
}

TEST(Marks, OutlineWidthsAndColours) {
  struct Case {
    std::uint32_t w, h, t;
  };
  for (const Case c : {Case{1000, 800, 4}, Case{300, 300, 2}, Case{100, 100, 2}}) {
    const media::Image out = media::draw_marks(solid(c.w, c.h, {0, 0, 0, 255}), {RectMark{0.1F, 0.1F, 0.5F, 0.5F, ""}});
    const std::uint32_t left = c.w / 10, mid = c.h / 3;
    EXPECT_EQ(px(out, left + c.t - 1, mid)[0], 230) << c.w;
    EXPECT_EQ(px(out, left + c.t, mid)[0], 0) << c.w;
    EXPECT_EQ(px(out, left - 1, mid)[0], 0) << c.w;
  }
  // Seven marks: the seventh is red again; a box on the right edge ends at W − 1.
  std::vector<Mark> marks(7);
  for (int i = 0; i < 7; ++i) marks[static_cast<std::size_t>(i)] = RectMark{0.1F * static_cast<float>(i), 0.0F, 0.05F, 0.5F, {}};
  const media::Image seven = media::draw_marks(solid(100, 100, {0, 0, 0, 255}), marks);
  EXPECT_EQ(px(seven, 60, 20), (std::array<std::uint8_t, 4>{230, 30, 30, 255}));
  EXPECT_EQ(px(seven, 10, 20), (std::array<std::uint8_t, 4>{30, 90, 230, 255}));
  EXPECT_EQ(media::mark_color(5).name, "cyan");
  const media::Image edge = media::draw_marks(solid(100, 100, {0, 0, 0, 255}), {RectMark{0.9F, 0.2F, 0.1F, 0.5F, ""}});
  EXPECT_EQ(px(edge, 99, 40)[0], 230);
  EXPECT_EQ(px(edge, 97, 40)[0], 0);
  // A pin's box is its radius on both axes.
  const media::Image pin = media::draw_marks(solid(100, 100, {0, 0, 0, 255}), {PinMark{0.5F, 0.5F, 0.1F, ""}});
  EXPECT_EQ(px(pin, 40, 50)[0], 230);
  EXPECT_EQ(px(pin, 50, 50)[0], 0);
}

TEST(Marks, MaskRasterising) {
  EXPECT_EQ(media::render_mark_mask({}, 0, 5, 0).width(), 1);
  // A tiny pin still sets a disc of radius 1.
  const media::Image pin = media::render_mark_mask({PinMark{0.5F, 0.5F, 0.0001F, ""}}, 500, 500, 0);
  EXPECT_EQ(count_set(pin), 4u);
  // Two points 100 pixels apart, width 40: discs of radius 20 every 10 pixels.
  const media::Image brush = media::render_mark_mask({BrushMark{{{0.2F, 0.5F}, {0.3F, 0.5F}}, 0.04F, ""}}, 1000, 1000, 0);
  EXPECT_EQ(px(brush, 250, 519)[0], 255);
  EXPECT_EQ(px(brush, 250, 521)[0], 0);
  EXPECT_EQ(px(brush, 180, 500)[0], 255);
  EXPECT_EQ(px(brush, 321, 500)[0], 0);
  const media::Image rect = media::render_mark_mask({RectMark{0.25F, 0.25F, 0.5F, 0.5F, ""}}, 8, 8, 0);
  EXPECT_EQ(count_set(rect), 16u);
  for (std::size_t i = 0; i < rect.size_bytes(); ++i) ASSERT_TRUE(rect.data()[i] == 0 || rect.data()[i] == 255);
  const media::Image soft = media::render_mark_mask({RectMark{0.25F, 0.25F, 0.5F, 0.5F, ""}}, 64, 64, 6);
  EXPECT_GT(count_set(soft), count_set(media::render_mark_mask({RectMark{0.25F, 0.25F, 0.5F, 0.5F, ""}}, 64, 64, 0)));
  EXPECT_TRUE(std::any_of(soft.data(), soft.data() + soft.size_bytes(), [](std::uint8_t v) { return v > 0 && v < 255; }));
}

TEST(Marks, MaskOperations) {
  const media::Image full = solid(2000, 1000, {255, 0, 0, 0}, 1);
  const media::Image fitted = media::fit_mask_to_canvas(full, 1024, 1024, 2000, 1000);
  EXPECT_EQ(px(fitted, 500, 255)[0], 0);
  EXPECT_EQ(px(fitted, 500, 256)[0], 255);
  EXPECT_EQ(px(fitted, 500, 767)[0], 255);
  EXPECT_EQ(px(fitted, 500, 768)[0], 0);
  EXPECT_EQ(px(fitted, 0, 500)[0], 255);

  const media::Image a = solid(4, 4, {9, 0, 0, 0}, 1);
  const media::Image b = solid(2, 2, {1, 0, 0, 0}, 1);
  const media::Image d = media::subtract_mask(a, b);
  EXPECT_EQ(px(d, 1, 1)[0], 0);
  EXPECT_EQ(px(d, 2, 1)[0], 9);
  EXPECT_EQ(px(d, 3, 3)[0], 9);

  const media::Image half = draw(10, 10, 1, [](std::uint32_t x, std::uint32_t) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x < 5 ? 200 : 0), 0, 0, 0};
  });
  EXPECT_FLOAT_EQ(media::mark_coverage(RectMark{0.0F, 0.0F, 1.0F, 1.0F, ""}, half), 0.5F);
  EXPECT_FLOAT_EQ(media::mark_coverage(RectMark{2.0F, 2.0F, 0.5F, 0.5F, ""}, half), 0.0F);

  const media::Image resized = media::resize_mask(half, 20, 5);
  EXPECT_EQ(resized.width(), 20);
  EXPECT_EQ(resized.channels(), 1);

  auto png = media::encode_mask_png(half);
  ASSERT_TRUE(png.has_value());
  auto back = media::decode_picture_bytes(*png);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->image.channels(), 1);
  EXPECT_EQ(std::memcmp(back->image.data(), half.data(), half.size_bytes()), 0);
  EXPECT_EQ(media::encode_mask_png(media::Image()).error().code(), "media.encode");
}

// A mark's coverage, counted over only the pixels the mark may reach, equals the count over its mask
// at the whole picture's size: marks inside, across each edge, past the picture and tiny.
TEST(Marks, CoverageOverTheMarksOwnPixelsEqualsTheWholeMask) {
  constexpr std::uint32_t W = 97, H = 61;
  const media::Image under = draw(W, H, 1, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>((x * 7 + y * 3) % 5 < 2 ? 255 : 0), 0, 0, 0};
  });
  const Mark marks[] = {
      RectMark{0.1F, 0.2F, 0.3F, 0.4F, ""},
      RectMark{0.0F, 0.0F, 1.0F, 1.0F, ""},
      RectMark{0.9F, 0.9F, 0.1F, 0.1F, ""},
      RectMark{0.5F, 0.5F, 0.006F, 0.006F, ""},
      PinMark{0.0F, 0.0F, 0.1F, ""},
      PinMark{1.0F, 0.5F, 0.3F, ""},
      PinMark{0.5F, 1.0F, 0.005F, ""},
      BrushMark{{{0.0F, 0.0F}, {1.0F, 1.0F}}, 0.05F, ""},
      BrushMark{{{0.98F, 0.1F}, {0.99F, 0.9F}, {0.2F, 0.99F}}, 0.3F, ""},
      BrushMark{{{0.4F, 0.4F}}, 0.002F, ""},
      BrushMark{{{0.1F, 0.5F}, {0.100001F, 0.5F}, {0.9F, 0.5F}}, 0.01F, ""},
  };
  for (const Mark& m : marks) {
    const media::Image own = media::render_mark_mask({m}, W, H, 0.0F);
    std::uint64_t n = 0, k = 0;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        if (px(own, x, y)[0] < 128) continue;
        ++n;
        if (px(under, x, y)[0] >= 128) ++k;
      }
    ASSERT_GT(n, 0U) << pjson::to_text(m);
    EXPECT_FLOAT_EQ(media::mark_coverage(m, under), static_cast<float>(k) / static_cast<float>(n)) << pjson::to_text(m);
  }
}
