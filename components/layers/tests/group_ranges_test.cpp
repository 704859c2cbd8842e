// A group's blending ranges: its picture, not each of its layers, fades where its colour or the
// colour below leaves them, on every road a drawing takes (threads, the quick road, groups drawn
// alone for their effects, the small preview), against pixels worked by hand and a drawing worked
// out apart (ranges_reference.hpp); a pass-through group's ranges are not drawn at all.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "layers/compose.hpp"
#include "pictures.hpp"
#include "ranges_reference.hpp"
#include "scenes.hpp"

namespace layers {
namespace {

using test::group;
using test::pixel;
using test::Sliders;
using test::solid;

media::Image draw(const Scene& s, ComposeOptions o = {}) {
  auto img = compose(s, o);
  EXPECT_TRUE(img.has_value()) << (img ? "" : img.error().message());
  return img ? std::move(*img) : media::Image(s.width, s.height, 4);
}

media::Image grey_row(std::initializer_list<std::uint8_t> values) {
  media::Image img(static_cast<std::uint32_t>(values.size()), 1, 4);
  std::uint32_t x = 0;
  for (const std::uint8_t v : values) {
    std::uint8_t* p = img.at(x++, 0);
    p[0] = p[1] = p[2] = v;
    p[3] = 255;
  }
  return img;
}

Node ranged(Node n, const Sliders& s) {
  n.blend_if = s.blend_if();
  return n;
}

TEST(GroupRanges, HandWorkedPixels) {
  // The group's grey shows fully from 160 to 200, rising from 100 and falling to 240: over black,
  // 99 is hidden, 130 half shown (65), 180 whole, 220 half shown (110), 241 hidden.
  Sliders split;
  split.source[0] = {100, 160, 200, 240};
  {
    const Scene s{5, 1, {pixel("black", solid(5, 1, {0, 0, 0, 255})),
                         ranged(group("g", BlendMode::Normal, {pixel("greys", grey_row({99, 130, 180, 220, 241}))}), split)}};
    const media::Image img = draw(s);
    const int want[] = {0, 65, 180, 110, 0};
    for (std::uint32_t x = 0; x < 5; ++x) EXPECT_NEAR(img.at(x, 0)[0], want[x], 1) << x;
  }
  {
    // The ranges look at the group's picture, not at each layer: 200 under 60 at 128/255 makes
    // 200 + (60 - 200) * 128/255 = 129.7, shown at (129.7 - 100) / 60 over black: 64. Either
    // layer alone would be shown whole (200) or hidden (60).
    media::Image veil = solid(1, 1, {60, 60, 60, 128});
    const Scene s{1, 1, {pixel("black", solid(1, 1, {0, 0, 0, 255})),
                         ranged(group("g", BlendMode::Normal, {pixel("light", grey_row({200})), pixel("veil", veil)}), split)}};
    EXPECT_NEAR(draw(s).at(0, 0)[0], 64, 1);
  }
  {
    // The underlying red shows the group's white fully up to 100 and not at all from 200: over
    // 100, 180 and 200 it is white, 180 + 75 * 0.2 = 195, and the backdrop's 200.
    Sliders under;
    under.dest[1] = {0, 0, 100, 200};
    const Scene s{3, 1, {pixel("under", grey_row({100, 180, 200})),
                         ranged(group("g", BlendMode::Normal, {pixel("white", solid(3, 1, {255, 255, 255, 255}))}), under)}};
    const media::Image img = draw(s);
    EXPECT_NEAR(img.at(0, 0)[0], 255, 1);
    EXPECT_NEAR(img.at(1, 0)[0], 195, 1);
    EXPECT_NEAR(img.at(2, 0)[0], 200, 1);
  }
}

// A picture of `depth` bits from an 8-bit one (each level times 257).
media::Image widened(const media::Image& img) {
  media::Image out(img.width(), img.height(), img.channels(), 16);
  for (std::size_t i = 0; i < img.size_bytes(); ++i) reinterpret_cast<std::uint16_t*>(out.data())[i] = img.data()[i] * 257;
  return out;
}
// A grey picture (with alpha when the picture has it) of an RGB(A) one: its red.
media::Image greyed(const media::Image& img) {
  const bool alpha = img.channels() == 4;
  media::Image out(img.width(), img.height(), alpha ? 2 : 1);
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      out.at(x, y)[0] = img.at(x, y)[0];
      if (alpha) out.at(x, y)[1] = img.at(x, y)[3];
    }
  return out;
}

struct Case {
  const char* what;
  Scene scene;
};

std::vector<Case> cases() {
  constexpr std::uint32_t W = 64, H = 64;
  using test::Edge;
  using test::textured;
  const auto backdrop = [&] { return pixel("backdrop", textured(W, H, 1, Edge::Opaque, true)); };
  const auto leaves = [&](int seed) {
    return std::vector<Node>{pixel("texture", textured(48, 40, seed, Edge::Soft), 6, 8),
                             pixel("disc", textured(30, 30, seed + 1, Edge::Disc), 26, 26)};
  };
  Sliders split;
  split.source[0] = {40, 90, 160, 210};
  split.dest[0] = {20, 60, 200, 240};
  Sliders channels;
  channels.source[1] = {0, 0, 120, 200};
  channels.dest[2] = {50, 50, 255, 255};
  channels.source[3] = {30, 100, 255, 255};
  channels.dest[3] = {0, 0, 180, 230};
  Sliders light;
  light.source[0] = {0, 0, 150, 220};
  Sliders blue_under;
  blue_under.dest[3] = {30, 90, 255, 255};

  std::vector<Case> out;
  out.push_back({"split grey ranges, this group's and the underlying",
                 Scene{W, H, {backdrop(), ranged(group("g", BlendMode::Normal, leaves(2)), split)}}});
  out.push_back({"a range of each colour channel", Scene{W, H, {backdrop(), ranged(group("g", BlendMode::Normal, leaves(3)), channels)}}});
  {
    Node g = ranged(group("g", BlendMode::Multiply, leaves(4), 0.7), split);
    UserMask m{Rect{0, 0, W / 2, H}, std::vector<std::uint8_t>(W / 2 * H, 0), 255};
    for (std::uint32_t i = 0; i < m.pixels.size(); ++i) m.pixels[i] = static_cast<std::uint8_t>(i % (W / 2) * 8);
    g.mask = std::move(m);
    out.push_back({"a group in multiply at 70 % under a mask", Scene{W, H, {backdrop(), std::move(g)}}});
  }
  {
    Node inner = ranged(group("inner", BlendMode::Normal, {pixel("texture", textured(40, 30, 6, Edge::Soft), 12, 16)}), light);
    Node outer = ranged(group("outer", BlendMode::Normal,
                              {pixel("wash", solid(56, 50, {120, 160, 200, 160}), 4, 6), std::move(inner),
                               pixel("tag", solid(20, 12, {40, 40, 40, 255}), 36, 44)}),
                        blue_under);
    out.push_back({"ranges on a group and on a group inside it", Scene{W, H, {backdrop(), std::move(outer)}}});
  }
  out.push_back({"a group clipped to a layer, its underlying ranges on the layer",
                 Scene{W, H, {backdrop(), pixel("base", textured(50, 50, 7, Edge::Disc), 7, 7),
                              test::clipped(ranged(group("g", BlendMode::Normal, leaves(8)), split))}}});
  {
    std::vector<Node> deep = leaves(9);
    for (Node& n : deep) n.pixels.image = widened(n.pixels.image);
    Node back = backdrop();
    back.pixels.image = widened(back.pixels.image);
    out.push_back({"16-bit pictures", Scene{W, H, {std::move(back), ranged(group("g", BlendMode::Normal, std::move(deep)), split)}}});
  }
  {
    // A grey document's pictures hold one colour channel, read as grey, red, green and blue alike.
    std::vector<Node> grey = leaves(10);
    for (Node& n : grey) n.pixels.image = greyed(n.pixels.image);
    Node back = backdrop();
    back.pixels.image = greyed(back.pixels.image);
    Sliders one = split;
    one.dest[1] = {0, 0, 150, 230};
    out.push_back({"grey pictures", Scene{W, H, {std::move(back), ranged(group("g", BlendMode::Normal, std::move(grey)), one)}}});
  }
  out.push_back({"over nothing on the left, where the underlying ranges let all through",
                 Scene{W, H, {pixel("half", textured(W / 2, H, 11, Edge::Opaque, true), W / 2, 0),
                              ranged(group("g", BlendMode::Normal, leaves(12)), split)}}});
  return out;
}

TEST(GroupRanges, DrawnAsWorkedOutApartOnEveryRoad) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const test::RefCanvas want = test::Reference::draw(c.scene);
    for (const ComposeOptions o : {ComposeOptions{1, true}, ComposeOptions{4, false}}) {
      SCOPED_TRACE(testing::Message() << o.threads << " threads, quick " << o.quick);
      const test::Apart d = test::apart(draw(c.scene, o), want);
      EXPECT_LE(d.most, 1.01);
      EXPECT_LE(d.mean, 0.3);
    }
    // The ranges hide much of the group: the same scene without them is far from it.
    Scene bare = c.scene;
    const auto strip = [](auto& self, std::vector<Node>& nodes) -> void {
      for (Node& n : nodes) {
        n.blend_if.reset();
        self(self, n.children);
      }
    };
    strip(strip, bare.nodes);
    EXPECT_GT(test::apart(draw(bare), want).mean, 4.0);
  }
}

// A group's ranges fade its picture as a layer's fade its pixels: where it is drawn alone into a
// picture for its layer effects, and in dissolve mode (the ranges after the dissolve), it draws as
// its picture would as a layer with the group's settings.
TEST(GroupRanges, AGroupFadesItsPictureAsALayerOfIt) {
  constexpr std::uint32_t W = 80, H = 60;
  const Node backdrop = pixel("backdrop", test::textured(W, H, 1, test::Edge::Opaque, true));
  const std::vector<Node> two{pixel("texture", test::textured(40, 30, 2, test::Edge::Soft), 10, 10),
                              pixel("disc", test::textured(24, 24, 3, test::Edge::Disc), 30, 20)};
  const std::vector<Node> one{pixel("ramp", test::textured(W, H, 4, test::Edge::Ramp))};
  Sliders s;
  s.source[0] = {30, 80, 170, 220};
  s.dest[2] = {0, 40, 255, 255};
  const Shadow shadow{{0, 0, 60}, BlendMode::Multiply, 0.8, 120, 4, 0, 3, true, {}};
  const struct {
    const char* what;
    std::vector<Node> inside;
    BlendMode mode;
    double opacity;
    bool shadowed;
  } cases[] = {{"with a drop shadow", two, BlendMode::Normal, 1, true}, {"in dissolve mode at 70 %", one, BlendMode::Dissolve, 0.7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto set = [&](Node n) {
      n = ranged(std::move(n), s);
      n.mode = c.mode;
      n.opacity = c.opacity;
      if (c.shadowed) n.effects.drop_shadows.push_back(shadow);
      return n;
    };
    const Node g = set(group("g", BlendMode::Normal, c.inside));
    // The group's picture, drawn alone, as a layer.
    const Node leaf = set(pixel("as a layer", draw(Scene{W, H, c.inside})));
    const media::Image a = draw(Scene{W, H, {backdrop, g}}), b = draw(Scene{W, H, {backdrop, leaf}});
    int most = 0;
    for (std::size_t i = 0; i < a.size_bytes(); ++i) most = std::max(most, std::abs(int(a.data()[i]) - int(b.data()[i])));
    EXPECT_LE(most, 1);
    // And the ranges are drawn: without them it differs.
    Node bare = g;
    bare.blend_if.reset();
    EXPECT_GT(test::box_difference(a, draw(Scene{W, H, {backdrop, bare}}), 0, 0, W, H), 0.02);
  }
}

// A pass-through group draws its layers straight into what is below it: there is no picture of its
// own to fade, and it draws as it would without ranges however it is drawn.
TEST(GroupRanges, APassThroughGroupsRangesAreNotDrawn) {
  constexpr std::uint32_t W = 48, H = 40;
  Sliders s;
  s.source[0] = {60, 60, 140, 140};
  const auto backdrop = [&] { return pixel("backdrop", test::textured(W, H, 1, test::Edge::Opaque, true)); };
  const auto pass = [&](double opacity) {
    return group("g", BlendMode::PassThrough, {pixel("texture", test::textured(30, 24, 2, test::Edge::Soft), 6, 6)}, opacity);
  };
  Node shadowed = pass(1);
  shadowed.effects.drop_shadows.push_back(Shadow{});
  const struct {
    const char* what;
    Node g;
    bool clipped;
  } cases[] = {{"plain", pass(1), false}, {"at 60 %", pass(0.6), false}, {"with a shadow", shadowed, false},
               {"clipped to a layer", test::clipped(pass(1)), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto scene = [&](Node g) {
      Scene sc{W, H, {backdrop()}};
      if (c.clipped) sc.nodes.push_back(pixel("base", test::textured(40, 30, 3, test::Edge::Disc), 4, 4));
      sc.nodes.push_back(std::move(g));
      return sc;
    };
    const media::Image with = draw(scene(ranged(c.g, s))), without = draw(scene(c.g));
    EXPECT_EQ(std::memcmp(with.data(), without.data(), with.size_bytes()), 0);
  }
}

// Ranges fade by the colour of each pixel, which shrinking the layers first changes: a preview of a
// scene drawn through ranges is the full drawing shrunk, at every scale; one without takes the
// layers shrunk still.
TEST(GroupRanges, APreviewThroughRangesIsTheFullDrawingShrunk) {
  constexpr std::uint32_t W = 1600, H = 1200;
  Sliders hard;
  hard.source[0] = {60, 60, 140, 140};
  const std::vector<Node> inside{pixel("strokes", test::textured(1000, 800, 2, test::Edge::Strokes), 200, 150),
                                 pixel("disc", test::textured(500, 500, 3, test::Edge::Disc), 700, 500)};
  const Node backdrop = pixel("backdrop", test::textured(W, H, 1, test::Edge::Opaque, true));
  const Scene with{W, H, {backdrop, ranged(group("g", BlendMode::Normal, inside), hard)}};
  const Scene inner{W, H, {backdrop, group("g", BlendMode::PassThrough, {ranged(inside[0], hard), inside[1]})}};
  const Scene without{W, H, {backdrop, group("g", BlendMode::Normal, inside)}};
  const Scene passing{W, H, {backdrop, ranged(group("g", BlendMode::PassThrough, inside), hard)}};
  for (const std::uint32_t side : {600U, 400U, 150U}) {
    SCOPED_TRACE(side);
    EXPECT_FALSE(preview_uses_full_drawing(without, side));
    EXPECT_FALSE(preview_uses_full_drawing(passing, side));  // not drawn there
    for (const Scene* s : {&with, &inner}) {
      ASSERT_TRUE(preview_uses_full_drawing(*s, side));
      const auto size = preview_size(W, H, side);
      const media::Image full = media::resize(draw(*s), size.width, size.height, media::Filter::Lanczos3);
      auto preview = compose_preview(*s, side);
      ASSERT_TRUE(preview.has_value());
      EXPECT_LT(test::box_difference(*preview, full, 0, 0, size.width, size.height), 1e-4);
    }
  }
}

}  // namespace
}  // namespace layers
