// Colour texts, luminance and contrast, HSL, dominant and changed colours, profiles and grading.

#include "media/color.hpp"

#include <gtest/gtest.h>

#include "media/files.hpp"
#include "pictures.hpp"
#include "testing/temp_dir.hpp"

using namespace media_test;
using media::Rgb;

TEST(Color, HexForms) {
  EXPECT_EQ(media::hex_color({255, 0, 171}), "#ff00ab");
  const std::pair<const char*, std::optional<Rgb>> cases[] = {
      {" #FF00AB ", Rgb{255, 0, 171}}, {"##ff00ab", Rgb{255, 0, 171}}, {"ff00ab", Rgb{255, 0, 171}},
      {"\u00a0#ff00ab\n", Rgb{255, 0, 171}}, {"#ff00a", std::nullopt},  {"#ff00abc", std::nullopt},
      {"#gg00ab", std::nullopt}, {"", std::nullopt}, {"#ff 0ab", std::nullopt}, {"\xff#ff00ab", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(media::hex_color_parse(text), want) << text;
}

TEST(Color, LuminanceContrastAndHsl) {
  EXPECT_DOUBLE_EQ(media::contrast_ratio({255, 255, 255}, {0, 0, 0}), 21.0);
  EXPECT_DOUBLE_EQ(media::contrast_ratio({0, 0, 0}, {255, 255, 255}), 21.0);
  EXPECT_DOUBLE_EQ(media::contrast_ratio({12, 200, 90}, {12, 200, 90}), 1.0);
  EXPECT_NEAR(media::relative_luminance({128, 128, 128}), 0.2159, 1e-4);
  EXPECT_EQ(media::hsl_to_rgb(0, 1, 0.5), (Rgb{255, 0, 0}));
  EXPECT_EQ(media::hsl_to_rgb(0, 0, 0.5), (Rgb{128, 128, 128}));
  EXPECT_EQ(media::hsl_to_rgb(2.0 / 3, 1, 0.5), (Rgb{0, 0, 255}));
  EXPECT_EQ(media::hsl_to_rgb(1.0 / 3, 1, 0.25), (Rgb{0, 128, 0}));
}

TEST(Color, MatchLuminance) {
  EXPECT_EQ(media::match_luminance({0, 0, 0}, {255, 255, 255}), (Rgb{255, 255, 255}));
  // Within 0.2 of the reference: the colour itself.
  EXPECT_EQ(media::match_luminance({128, 128, 128}, {160, 160, 160}), (Rgb{128, 128, 128}));
  // A dark red matched to a light reference keeps its hue and reaches the reference's luminance.
  const Rgb m = media::match_luminance({120, 10, 10}, {230, 230, 230});
  EXPECT_NEAR(media::relative_luminance(m), media::relative_luminance({230, 230, 230}), 0.01);
  EXPECT_GT(m.r, m.g);
  EXPECT_EQ(m.g, m.b);
}

TEST(Color, DominantAndChangedColours) {
  const media::Image img = draw(100, 100, 3, [](std::uint32_t x, std::uint32_t) {
    return x < 70 ? std::array<std::uint8_t, 4>{200, 16, 33, 0} : std::array<std::uint8_t, 4>{0, 0, 255, 0};
  });
  EXPECT_EQ(media::dominant_color(img, {0, 0, 100, 100}), (Rgb{200, 16, 33}));
  EXPECT_EQ(media::dominant_color(img, {60, 0, 1000, 1000}), (Rgb{0, 0, 255}));  // clipped: 10 red, 30 blue columns
  EXPECT_EQ(media::dominant_color(img, {100, 0, 5, 5}), std::nullopt);
  EXPECT_EQ(media::dominant_color(img, {0, 100, 5, 5}), std::nullopt);

  media::Image other = img;
  EXPECT_EQ(media::changed_color(img, other), std::nullopt);
  for (std::uint32_t y = 0; y < 10; ++y) other.at(80, y)[2] = 200;  // a change of 55 in blue
  for (std::uint32_t y = 0; y < 30; ++y) other.at(10, y)[0] = 190;  // a change of 10: too small
  EXPECT_EQ(media::changed_color(img, other), (Rgb{0, 0, 255}));
  EXPECT_EQ(media::changed_color(img, media::Image(99, 100, 3)), std::nullopt);
}

TEST(Color, Grades) {
  struct Case {
    core::ColorGrade grade;
    Rgb in, want;
  };
  const Case cases[] = {
      {{0, 0, 0, 100}, {128, 128, 128}, {208, 208, 208}},
      {{100, 0, 0, 0}, {128, 128, 128}, {153, 128, 103}},
      {{0, -100, 0, 0}, {10, 250, 77}, {128, 128, 128}},
      {{0, 0, 0, 120}, {128, 128, 128}, {208, 208, 208}},  // beyond 100 acts as 100
      {{0, 0, -100, 0}, {200, 100, 0}, {119, 119, 119}},
      {{0, 0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
      {{0, 100, 0, 0}, {250, 5, 128}, {255, 0, 128}},
  };
  for (const auto& c : cases) {
    media::Image img = solid(2, 1, {c.in.r, c.in.g, c.in.b, 0}, 3);
    media::apply_grade(img, c.grade);
    EXPECT_EQ((Rgb{img.at(1, 0)[0], img.at(1, 0)[1], img.at(1, 0)[2]}), c.want) << int(c.grade.warmth);
  }
}

TEST(Color, GradeFile) {
  testing_support::TempDir dir;
  const std::string original = jpeg(solid(8, 8, {128, 128, 128, 0}, 3));
  const auto path = dir.write("photo.jpg", original);
  ASSERT_TRUE(media::apply_grade_to_file(path, {}).has_value());
  EXPECT_EQ(dir.read("photo.jpg"), original);

  const core::ColorGrade warm{100, 0, 0, 0};
  ASSERT_TRUE(media::apply_grade_to_file(path, warm).has_value());
  EXPECT_EQ(media::sniff_format(dir.read("photo.jpg")), media::Format::Png);
  // A second grade reads the PNG bytes behind the .jpg name.
  ASSERT_TRUE(media::apply_grade_to_file(path, warm).has_value());
  auto back = media::decode_picture_file(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(near(px(back->image, 4, 4), {178, 128, 78, 0}, 2));

  auto bad = media::apply_grade_to_file(dir.write("bad.png", "nothing"), warm);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code(), "media.decode");
  EXPECT_EQ(media::apply_grade_to_file(dir / "missing.png", warm).error().code(), "media.decode");
}

TEST(Color, ProfilesToSrgb) {
  const media::Image grey = solid(4, 4, {128, 128, 128, 0}, 3);
  struct Case {
    const char* name;
    std::optional<std::string> icc;
    media::ColorHandling want;
    int lifted;  // the expected channel after conversion
  };
  const Case cases[] = {
      {"none", std::nullopt, media::ColorHandling::AssumedSrgb, 128},
      {"linear", linear_rgb_profile(), media::ColorHandling::ConvertedToSrgb, 188},
      {"garbage", std::string("not a profile at all"), media::ColorHandling::ProfileIgnored, 128},
      {"grey", grey_profile(), media::ColorHandling::ProfileIgnored, 128},
  };
  for (const auto& c : cases) {
    media::Image img = grey;
    EXPECT_EQ(media::convert_to_srgb(img, c.icc), c.want) << c.name;
    EXPECT_NEAR(img.at(1, 1)[0], c.lifted, 2) << c.name;
  }
  // The decoder hands the embedded profile over (made once: a profile records when it was made).
  const std::string embedded = linear_rgb_profile();
  auto d = media::decode_picture_bytes(with_profile(grey, embedded));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->icc, embedded);
}
