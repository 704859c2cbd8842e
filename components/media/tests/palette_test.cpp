// Palettes from pictures and from colour texts.

#include "media/palette.hpp"

#include <gtest/gtest.h>

#include "pictures.hpp"

using namespace media_test;
using Strings = std::vector<std::string>;

TEST(Palette, FromPictures) {
  const auto red_third = draw(90, 30, 4, [](std::uint32_t x, std::uint32_t) {
    return x < 30 ? std::array<std::uint8_t, 4>{230, 30, 30, 255} : std::array<std::uint8_t, 4>{255, 255, 255, 255};
  });
  const auto close_pair = draw(90, 30, 4, [](std::uint32_t x, std::uint32_t) {
    return x < 50 ? std::array<std::uint8_t, 4>{200, 30, 30, 255} : std::array<std::uint8_t, 4>{200, 80, 30, 255};
  });
  struct Case {
    const char* name;
    media::Image img;
    std::size_t k;
    Strings want;
  };
  const Case cases[] = {
      {"white", solid(20, 20, {255, 255, 255, 255}), 3, {"#ffffff"}},
      {"red before white", red_third, 3, {"#e61e1e", "#ffffff"}},
      {"k of 1", red_third, 1, {"#e61e1e"}},
      {"k of 0", red_third, 0, {}},
      {"two colours 50 apart", close_pair, 3, {"#c81e1e"}},
      {"all translucent", solid(20, 20, {255, 0, 0, 199}), 3, {}},
      {"empty", media::Image(0, 0, 4), 3, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(media::extract_palette(c.img, c.k), c.want) << c.name;
  // A 640 × 480 picture is sampled every 10 pixels: colours off that grid are never seen.
  const auto grid = draw(640, 480, 4, [](std::uint32_t x, std::uint32_t y) {
    return x % 10 == 0 && y % 10 == 0 ? std::array<std::uint8_t, 4>{20, 20, 220, 255} : std::array<std::uint8_t, 4>{230, 30, 30, 255};
  });
  EXPECT_EQ(media::extract_palette(grid, 3), (Strings{"#1414dc"}));
}

TEST(Palette, FromTexts) {
  struct Case {
    const char* name;
    Strings preferred, further;
    std::size_t max;
    Strings want;
  };
  const Case cases[] = {
      {"dull taken in the second pass", {"#FFFFFF"}, {"#ff0000"}, 3, {"#ff0000", "#FFFFFF"}},
      {"near colours", {"#ff0000", "#f01010"}, {}, 3, {"#ff0000"}},
      {"malformed", {"#ff000", "#ff00000", "#gg0000", "ff0000"}, {"#00Aa00"}, 3, {"#00Aa00"}},
      {"preferred first", {"#00ff00"}, {"#0000ff", "#ff0000"}, 2, {"#00ff00", "#0000ff"}},
      {"second pass stops at two", {"#000000", "#111111", "#ffffff"}, {}, 5, {"#000000", "#ffffff"}},
      {"two saturated: no second pass", {"#ff0000", "#00ff00"}, {"#ffffff"}, 5, {"#ff0000", "#00ff00"}},
  };
  for (const auto& c : cases) EXPECT_EQ(media::palette_from_texts(c.preferred, c.further, c.max), c.want) << c.name;
  // merge_palettes walks its lists in the same order in both passes: the logo's grey before the site's.
  EXPECT_EQ(media::merge_palettes({"#808080"}, {"#f0f0f0", "#c03020"}, 3), (Strings{"#c03020", "#808080"}));
  EXPECT_EQ(media::palette_from_texts({"#808080"}, {"#f0f0f0", "#c03020"}, 3), (Strings{"#c03020", "#f0f0f0"}));
  EXPECT_EQ(media::merge_palettes({"#ff0000", "#00ff00", "#0000ff"}, {"#ffff00"}, 3),
            (Strings{"#ff0000", "#00ff00", "#0000ff"}));
  EXPECT_TRUE(media::is_dull_color({0, 0, 0}));
  EXPECT_TRUE(media::is_dull_color({250, 250, 250}));
  EXPECT_FALSE(media::is_dull_color({200, 100, 100}));
}
