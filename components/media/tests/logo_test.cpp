// Logo placement checks and geometry, corner choice, plates, stamping, sample and SVG logos.

#include "media/logo.hpp"

#include <gtest/gtest.h>

#include "media/codec.hpp"
#include "media/files.hpp"
#include "pictures.hpp"
#include "testing/temp_dir.hpp"

using namespace media_test;
using media::Corner;
using media::LogoPlacement;
using media::PixelRect;

namespace {

media::Image stamped(const media::Rendered& r) {
  auto d = media::decode_picture_file(r.path);
  EXPECT_TRUE(d.has_value());
  return d ? std::move(d->image) : media::Image();
}

}  // namespace

TEST(Logo, PlacementChecksComeFirst) {
  testing_support::TempDir dir;
  for (const LogoPlacement& p : {LogoPlacement{Corner::Auto, 4, 0}, LogoPlacement{Corner::Auto, 41, 0},
                                 LogoPlacement{Corner::TopLeft, 20, 16}}) {
    EXPECT_FALSE(media::is_valid_logo_placement(p));
    // The files do not exist: the placement is refused before anything is opened.
    EXPECT_EQ(media::place_logo(dir / "none.jpg", dir / "none.png", p, dir.path(), 90).error().code(),
              "media.invalid_canvas");
  }
  EXPECT_TRUE(media::is_valid_logo_placement({Corner::TopRight, 5, 15}));
  EXPECT_TRUE(media::is_valid_logo_placement({Corner::TopRight, 40, 0}));
}

TEST(Logo, Rectangles) {
  struct Case {
    std::uint32_t lw0, lh0;
    LogoPlacement p;
    PixelRect want;
  };
  const Case cases[] = {
      {400, 200, {Corner::BottomRight, 20, 5}, {750, 350, 200, 100}},
      {400, 200, {Corner::Auto, 20, 5}, {750, 350, 200, 100}},
      {400, 200, {Corner::TopLeft, 20, 5}, {50, 50, 200, 100}},
      {400, 200, {Corner::TopRight, 20, 5}, {750, 50, 200, 100}},
      {400, 200, {Corner::BottomLeft, 20, 5}, {50, 350, 200, 100}},
      {100, 1000, {Corner::BottomRight, 20, 5}, {750, 0, 200, 2000}},
      {100, 1000, {Corner::TopLeft, 20, 5}, {50, 0, 200, 2000}},
      {0, 0, {Corner::TopLeft, 5, 0}, {0, 0, 50, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(media::logo_rect(1000, 500, c.lw0, c.lh0, c.p), c.want) << c.lw0 << "x" << c.lh0;
}

TEST(Logo, AutoCornerPrefersBottomRightUnlessClearlyQuieter) {
  testing_support::TempDir dir;
  // 200 × 100 grey picture; each corner region striped by columns with its own contrast.
  const auto make = [&](std::uint8_t br, std::uint8_t bl, std::uint8_t tr, std::uint8_t tl) {
    return png(draw(200, 100, 3, [=](std::uint32_t x, std::uint32_t y) {
      const std::uint8_t amp = y < 50 ? (x < 100 ? tl : tr) : (x < 100 ? bl : br);
      const auto v = static_cast<std::uint8_t>(100 + (x % 2 ? amp : 0));
      return std::array<std::uint8_t, 4>{v, v, v, 0};
    }));
  };
  const auto logo = dir.write("logo.png", png(solid(40, 40, {230, 0, 0, 255})));
  const LogoPlacement p{Corner::Auto, 20, 0};
  struct Case {
    const char* name;
    std::array<std::uint8_t, 4> amps;  // br, bl, tr, tl
    std::uint32_t x, y;                // where the red logo lands
  };
  const Case cases[] = {
      {"uniform", {0, 0, 0, 0}, 180, 80},
      {"bottom left quieter by exactly 4", {10, 2, 60, 60}, 180, 80},
      {"bottom left clearly quieter", {40, 0, 60, 60}, 20, 80},
      {"top left quietest", {40, 30, 30, 0}, 20, 20},
  };
  for (const auto& c : cases) {
    const auto pic = dir.write(std::string(c.name) + ".png", make(c.amps[0], c.amps[1], c.amps[2], c.amps[3]));
    auto r = media::place_logo(pic, logo, p, dir / "out", 95);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(near(px(stamped(*r), c.x, c.y), {230, 0, 0, 0}, 30)) << c.name;
  }
  auto decoded = media::load_rgba(dir / "bottom left quieter by exactly 4.png");
  const double br = media::corner_busyness(*decoded, 40, 40, p, Corner::BottomRight);
  const double bl = media::corner_busyness(*decoded, 40, 40, p, Corner::BottomLeft);
  EXPECT_NEAR(br - bl, 4.0, 1e-9);
}

TEST(Logo, PlatesAndTransparentLogos) {
  testing_support::TempDir dir;
  const LogoPlacement p{Corner::BottomRight, 25, 5};  // 400 wide: logo 100 × 100 at (280, 280), pad 16
  struct Case {
    const char* name;
    std::array<std::uint8_t, 4> ground, logo;
    std::uint8_t plate_pixel;  // at (270, 330): inside the plate, beside the logo
  };
  const Case cases[] = {
      {"white on white: dark plate", {255, 255, 255, 255}, {255, 255, 255, 255}, 55},
      {"dark on dark: white plate", {0, 0, 0, 255}, {20, 20, 20, 255}, 217},
      {"red on white: no plate", {255, 255, 255, 255}, {230, 0, 0, 255}, 255},
  };
  for (const auto& c : cases) {
    const auto pic = dir.write("pic.png", png(solid(400, 400, c.ground)));
    const auto logo = dir.write("logo.png", png(solid(50, 50, c.logo)));
    auto r = media::place_logo(pic, logo, p, dir / "out", 100);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->width, 400);
    EXPECT_FALSE(r->upscaled);
    const media::Image out = stamped(*r);
    EXPECT_NEAR(px(out, 270, 330)[0], c.plate_pixel, 3) << c.name;
    EXPECT_NEAR(px(out, 264, 264)[0], c.ground[0], 3) << c.name;  // outside the rounded corner
  }
  // A fully transparent logo: the picture re-encoded, byte for byte.
  const media::Image ground = solid(64, 48, {30, 140, 90, 255}, 3);
  const auto pic = dir.write("plain.png", png(ground));
  const auto clear = dir.write("clear.png", png(solid(10, 10, {0, 0, 0, 0})));
  auto r = media::place_logo(pic, clear, {Corner::TopLeft, 20, 0}, dir / "out", 0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->sha256, media::media_sha256_hex(jpeg(ground, 1)));
  auto q = media::place_logo(pic, clear, {Corner::TopLeft, 20, 0}, dir / "out", 255);
  EXPECT_EQ(q->sha256, media::media_sha256_hex(jpeg(ground, 100)));
  // A cut-out picture is flattened on white, not on its hidden colours.
  const auto cut = dir.write("cut.png", png(solid(64, 48, {0, 0, 0, 0})));
  auto w = media::place_logo(cut, clear, {Corner::TopLeft, 20, 0}, dir / "out", 90);
  EXPECT_TRUE(near(px(stamped(*w), 30, 30), {255, 255, 255, 0}, 3));
  // Errors: the picture's comes first.
  EXPECT_EQ(media::place_logo(dir / "none.png", dir.write("bad.png", "x"), p, dir.path(), 90).error().code(), "media.io");
  EXPECT_EQ(media::place_logo(pic, dir / "bad.png", p, dir.path(), 90).error().code(), "media.decode");
}

TEST(Logo, SampleLogo) {
  EXPECT_EQ(media::sample_logo({1, 2, 3}, 10).width(), 64);
  EXPECT_EQ(media::sample_logo({1, 2, 3}, 5000).height(), 2048);
  const media::Image s = media::sample_logo({200, 10, 10}, 100);
  EXPECT_EQ(px(s, 50, 50), (std::array<std::uint8_t, 4>{200, 10, 10, 255}));  // centre
  EXPECT_EQ(px(s, 65, 50), (std::array<std::uint8_t, 4>{255, 255, 255, 235}));  // d 0.31
  EXPECT_EQ(px(s, 75, 50), (std::array<std::uint8_t, 4>{200, 10, 10, 255}));  // d 0.51
  EXPECT_EQ(px(s, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(Logo, SvgLogos) {
  testing_support::TempDir dir;
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><rect width="200" height="100" fill="#0000ff"/></svg>)";
  auto img = media::render_svg_logo(svg, 1024);
  ASSERT_TRUE(img.has_value()) << img.error().message();
  EXPECT_EQ(img->width(), 1024);
  EXPECT_EQ(img->height(), 512);
  EXPECT_TRUE(near(px(*img, 500, 250), {0, 0, 255, 255}, 2, 4));
  EXPECT_EQ(media::render_svg_logo(svg, 1)->width(), 16);
  EXPECT_EQ(media::render_svg_logo(svg, 99999)->width(), 4096);
  EXPECT_EQ(media::render_svg_logo("<svg nonsense", 64).error().code(), "media.unsupported_format");
  auto big = media::render_svg_logo(std::string(4194305, ' '), 64);
  EXPECT_EQ(big.error().code(), "media.too_large");
  EXPECT_EQ(big.error().limit, 4194304u);
  // A reference to a file on disk is not drawn.
  const auto red = dir.write("red.png", png(solid(50, 50, {255, 0, 0, 255})));
  const std::string linking = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="50" height="50"><image width="50" height="50" xlink:href="file://)" +
                              red.string() + R"("/></svg>)";
  auto l = media::render_svg_logo(linking, 50);
  if (l) {
    EXPECT_NE(px(*l, 25, 25)[0], 255);
  }
}
