// A template-like scene drawn unedited and edited (a new photo warped into its frame, a brand
// colour into a fill and through a colour overlay), written as pictures to look at.

#include <gtest/gtest.h>

#include <cmath>

#include "layers/compose.hpp"
#include "media/codec.hpp"
#include "scenes.hpp"

namespace layers {
namespace {

using test::fill;
using test::group;
using test::pixel;

media::Image gradient(std::uint32_t w, std::uint32_t h, Color8 a, Color8 b) {
  media::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double t = (x + y) / double(w + h);
      auto* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(a.r + (b.r - a.r) * t);
      p[1] = static_cast<std::uint8_t>(a.g + (b.g - a.g) * t);
      p[2] = static_cast<std::uint8_t>(a.b + (b.b - a.b) * t);
    }
  return img;
}

// A striped "photo" with a sun: easy to see whether it is upright and undistorted.
media::Image photo(std::uint32_t w, std::uint32_t h) {
  media::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = img.at(x, y);
      const bool sun = std::hypot(x - w * 0.7, y - h * 0.3) < h * 0.15;
      const bool sea = y > h * 0.6;
      p[0] = sun ? 250 : sea ? 20 : static_cast<std::uint8_t>(90 + y * 100 / h);
      p[1] = sun ? 210 : sea ? static_cast<std::uint8_t>(90 + ((x / 20) % 2) * 40) : 150;
      p[2] = sun ? 40 : sea ? 170 : 230;
    }
  return img;
}

Scene template_scene() {
  Scene s{1080, 1350, {}};
  s.nodes.push_back(pixel("background", gradient(1080, 1350, {250, 244, 236}, {230, 214, 200})));
  // The photo frame: a smart object with its stored pixels, tilted in perspective.
  Node frame;
  frame.name = "photo";
  frame.kind = NodeKind::SmartObject;
  frame.smart.quad = Quad{{140, 180}, {940, 230}, {900, 820}, {180, 860}};
  s.nodes.push_back(frame);
  // A brand band: a solid fill shaped by a vector mask, multiplied.
  Node band = fill("band", {200, 60, 60});
  band.vector_mask = VectorMask{{test::rect_path(0, 940, 1080, 1160)}};
  band.opacity = 0.9;
  s.nodes.push_back(band);
  // A badge recoloured through its colour overlay, with a soft user mask, inside a group.
  Node badge = fill("badge", {40, 40, 40});
  const double r = 120, k = 0.5522847498 * r, cx = 860, cy = 1050;
  badge.vector_mask = VectorMask{{Subpath{{Knot{{cx - k, cy - r}, {cx, cy - r}, {cx + k, cy - r}},
                                            Knot{{cx + r, cy - k}, {cx + r, cy}, {cx + r, cy + k}},
                                            Knot{{cx + k, cy + r}, {cx, cy + r}, {cx - k, cy + r}},
                                            Knot{{cx - r, cy + k}, {cx - r, cy}, {cx - r, cy - k}}},
                                           true}}};
  badge.overlay = ColorOverlay{{240, 190, 40}, 1.0, BlendMode::Normal};
  Node shine = pixel("shine", test::solid(240, 240, {255, 255, 255, 90}), 740, 930, BlendMode::Screen);
  shine.clipped = true;
  s.nodes.push_back(group("badge group", BlendMode::PassThrough, {badge, shine}));
  // Text drawn beforehand: white strokes standing in for a title.
  media::Image strokes(700, 90, 4);
  for (std::uint32_t y = 10; y < 80; ++y)
    for (std::uint32_t x = 0; x < 700; ++x)
      if ((x / 9) % 3 != 2) {
        auto* p = strokes.at(x, y);
        p[0] = p[1] = p[2] = 255;
        p[3] = 255;
      }
  Node title = pixel("title", std::move(strokes), 60, 1010);
  title.kind = NodeKind::Text;
  s.nodes.push_back(title);
  return s;
}

void write(const media::Image& img, const char* name) {
  auto png = media::encode_png(img);
  ASSERT_TRUE(png.has_value());
  std::FILE* f = std::fopen((test::artifacts_dir() / name).c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(png->data(), 1, png->size(), f);
  std::fclose(f);
}

TEST(Look, ATemplateDrawnUneditedAndEdited) {
  Scene s = template_scene();
  // Unedited: the frame shows its stored pixels (a flat grey stand-in) at its place.
  s.nodes[1].pixels = Placed{140, 180, test::solid(800, 680, {128, 128, 128, 255})};
  auto before = compose_preview(s);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->height(), 1024U);
  write(*before, "look-unedited.png");

  // Edited: a new photo into the frame, the brand colour into the band, a new overlay colour.
  s.nodes[1].pixels = {};
  s.nodes[1].smart.image = photo(1600, 1000);
  s.nodes[2].fill_color = {20, 90, 160};
  s.nodes[3].children[0].overlay->color = {120, 200, 90};
  auto after = compose(s);
  ASSERT_TRUE(after.has_value());
  write(*after, "look-edited.png");
  // The photo's sun is in its upper right quarter, inside the tilted frame.
  const auto* sun = after->at(716, 410);
  EXPECT_GT(sun[0], 200);
  EXPECT_LT(sun[2], 100);
  // The band has the brand colour (at 90 % over the background).
  const auto* band = after->at(40, 1300 - 200);
  EXPECT_NEAR(band[2], 160 * 0.9 + 0.1 * 205, 12);
}

}  // namespace
}  // namespace layers
