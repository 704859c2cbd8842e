// Drawing scenes: opacities, masks, clipping, groups, fills, the colour overlay, depths and channel
// counts, threads, refused scenes and the output sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "layers/compose.hpp"
#include "media/codec.hpp"
#include "scenes.hpp"

namespace layers {
namespace {

using test::clipped;
using test::fill;
using test::group;
using test::pixel;
using test::solid;

constexpr Color8 kWhite{255, 255, 255};

media::Image draw(const Scene& s, ComposeOptions o = {}) {
  auto img = compose(s, o);
  EXPECT_TRUE(img.has_value()) << (img ? "" : img.error().message());
  return img ? std::move(*img) : media::Image(s.width ? s.width : 1, s.height ? s.height : 1, 4);
}

std::array<int, 4> px(const media::Image& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

using Px = std::array<int, 4>;

Px px_of(const media::Image& img, std::uint32_t x) { return px(img, x, 0); }

TEST(Compose, OpacityAndFillOpacityBothScaleAPlainLayer) {
  struct Row {
    double opacity, fill;
    int green;  // red over white: green and blue show how much white is left
  } rows[] = {{1, 1, 0}, {0.5, 1, 128}, {1, 0.5, 128}, {0.5, 0.5, 191}, {0, 1, 255}, {1, 0, 255}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.opacity << " " << r.fill);
    Node red = pixel("red", solid(4, 4, {255, 0, 0, 255}), 0, 0, BlendMode::Normal, r.opacity);
    red.fill_opacity = r.fill;
    const auto img = draw(Scene{4, 4, {fill("white", kWhite), red}});
    EXPECT_EQ(px(img, 1, 1), (Px{255, r.green, r.green, 255}));
  }
}

TEST(Compose, HiddenNodesAndWhatIsClippedToThemAreNotDrawn) {
  Node base = pixel("base", solid(4, 4, {0, 0, 255, 255}));
  base.visible = false;
  Node over = clipped(pixel("over", solid(4, 4, {255, 0, 0, 255})));
  EXPECT_EQ(px(draw(Scene{4, 4, {base, over}}), 0, 0), (Px{0, 0, 0, 0}));
  // A clipped node with nothing below it in its list draws as a plain node.
  EXPECT_EQ(px(draw(Scene{4, 4, {over}}), 0, 0), (Px{255, 0, 0, 255}));
  // A hidden clipped node leaves the base alone.
  over.visible = false;
  base.visible = true;
  EXPECT_EQ(px(draw(Scene{4, 4, {base, over}}), 0, 0), (Px{0, 0, 255, 255}));
}

TEST(Compose, ClippedNodesShowOnlyWhereTheirBaseDoesAndTakeItsOpacity) {
  // A half-transparent 2 × 2 base at (1, 1) with a red layer over the whole canvas clipped to it.
  Node base = pixel("base", solid(2, 2, {0, 0, 255, 128}), 1, 1);
  Node red = clipped(pixel("red", solid(4, 4, {255, 0, 0, 255})));
  auto img = draw(Scene{4, 4, {base, red}});
  EXPECT_EQ(px(img, 0, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(px(img, 1, 1), (Px{255, 0, 0, 128}));
  EXPECT_EQ(px(img, 3, 3), (Px{0, 0, 0, 0}));
  // The base's opacity applies to the whole clipping group; the clipped layer's own opacity to it.
  base.pixels.image = solid(2, 2, {0, 0, 255, 255});
  base.opacity = 0.5;
  red.opacity = 0.5;
  img = draw(Scene{4, 4, {fill("white", kWhite), base, red}});
  // Inside: half of (half red over blue) over white.
  EXPECT_EQ(px(img, 2, 2), (Px{191, 128, 191, 255}));
  EXPECT_EQ(px(img, 0, 0), (Px{255, 255, 255, 255}));
  // A base whose fill opacity hides its own pixels still clips: only the clipped layer shows, in
  // the base's shape.
  base.opacity = 1;
  base.fill_opacity = 0;
  red.opacity = 1;
  img = draw(Scene{4, 4, {fill("white", kWhite), base, red}});
  EXPECT_EQ(px(img, 2, 2), (Px{255, 0, 0, 255}));
  EXPECT_EQ(px(img, 0, 0), (Px{255, 255, 255, 255}));
  base.fill_opacity = 1;
  // A clipped layer multiplies with its base, not with what lies under the base.
  Node grey = clipped(pixel("grey", solid(4, 4, {128, 128, 128, 255}), 0, 0, BlendMode::Multiply));
  img = draw(Scene{4, 4, {fill("white", kWhite), base, grey}});
  EXPECT_EQ(px(img, 2, 2), (Px{0, 0, 128, 255}));
  EXPECT_EQ(px(img, 0, 0), (Px{255, 255, 255, 255}));
}

TEST(Compose, UserMaskWithItsRectangleDefaultDensityAndFeather) {
  auto masked = [](UserMask m) {
    Node n = pixel("black", solid(8, 1, {0, 0, 0, 255}));
    n.mask = std::move(m);
    return draw(Scene{8, 1, {fill("white", kWhite), n}});
  };
  // Showing in x 4..7 only, hidden elsewhere by the default colour 0.
  const UserMask right{Rect{4, 0, 4, 1}, std::vector<std::uint8_t>(4, 255), 0};
  auto img = masked(right);
  EXPECT_EQ(px(img, 3, 0)[0], 255);
  EXPECT_EQ(px(img, 4, 0)[0], 0);
  // Default colour 255: the outside shows too, the inside pixels decide.
  UserMask hole{Rect{2, 0, 2, 1}, std::vector<std::uint8_t>(2, 0), 255};
  img = masked(hole);
  EXPECT_EQ(px(img, 0, 0)[0], 0);
  EXPECT_EQ(px(img, 2, 0)[0], 255);
  // Density 0.5: what the mask hides is hidden by half (the mask becomes 128, so 127 of white stays).
  hole.density = 0.5;
  EXPECT_EQ(px(masked(hole), 2, 0)[0], 127);
  // A disabled mask hides nothing.
  hole.enabled = false;
  EXPECT_EQ(px(masked(hole), 2, 0)[0], 0);
  // Feather softens the edge: the hidden side brightens towards it, the shown side darkens, and the
  // pixels across it change monotonically.
  UserMask soft{Rect{4, -10, 20, 21}, std::vector<std::uint8_t>(20 * 21, 255), 0};
  soft.feather = 1.5;
  img = masked(soft);
  EXPECT_GT(px(img, 3, 0)[0], 100);
  EXPECT_LT(px(img, 3, 0)[0], 255);
  EXPECT_GT(px(img, 4, 0)[0], 0);
  for (std::uint32_t x = 1; x < 8; ++x) EXPECT_LE(px(img, x, 0)[0], px(img, x - 1, 0)[0]);
}

// A wide feather is a Gaussian of that radius: across a straight edge the mask follows the normal
// curve, and the widest feather (a thousand pixels, drawn in time) leaves a small mask almost clear.
TEST(Compose, WideFeathersFollowTheGaussianAndStayCheap) {
  auto masked = [](UserMask m, std::uint32_t w, std::uint32_t h) {
    Node n = pixel("black", solid(w, h, {0, 0, 0, 255}));
    n.mask = std::move(m);
    return draw(Scene{w, h, {fill("white", kWhite), n}});
  };
  for (const double sigma : {6.0, 12.0, 40.0}) {
    const auto pad = static_cast<std::uint32_t>(8 * sigma);
    const std::uint32_t w = 100 + pad, h = 2 * pad + 1;
    UserMask edge{Rect{100, -std::int64_t{pad}, w, h}, std::vector<std::uint8_t>(std::size_t{w} * h, 255), 0};
    edge.feather = sigma;
    const auto img = masked(edge, 200, 1);
    int worst = 0;
    for (std::uint32_t x = 0; x < 200; ++x) {
      const double shown = 0.5 * (1 + std::erf((x + 0.5 - 100) / (sigma * std::sqrt(2.0))));
      worst = std::max(worst, std::abs(int(px(img, x, 0)[0]) - int(std::lround(255 * (1 - shown)))));
    }
    EXPECT_LE(worst, 3) << "sigma " << sigma;
  }
  UserMask square{Rect{0, 0, 64, 64}, std::vector<std::uint8_t>(64 * 64, 255), 0};
  square.feather = 1000;
  EXPECT_GE(px(masked(square, 64, 64), 32, 32)[0], 250);
}

// Masks are made ready over what is read of them: the canvas, and as far past it as the layer's
// effects read its shape. A drop shadow cast from past the canvas by a layer under a user mask or a
// vector mask, feathered exactly, through box blurs or not at all, or by a shape (a fill under a
// vector mask), is the same drawing's part of a canvas wide enough to hold it all.
TEST(Compose, MasksAreReadPastTheCanvasAsFarAsTheEffectsRead) {
  enum class Kind { UserMask, VectorMask, Shape };
  constexpr std::int64_t kMargin = 150;
  const auto scene = [](std::int64_t at, Kind kind, double sigma) {
    media::Image stripes(160, 120, 4);
    for (std::uint32_t y = 0; y < 120; ++y)
      for (std::uint32_t x = 0; x < 160; ++x) {
        std::uint8_t* p = stripes.at(x, y);
        p[0] = static_cast<std::uint8_t>(x), p[1] = 90, p[2] = static_cast<std::uint8_t>(y), p[3] = 255;
      }
    // The layer lies mostly left of and above the canvas; its shadow falls 50 pixels right and down.
    Node n = kind == Kind::Shape ? fill("shape", {30, 90, 200}) : pixel("layer", stripes, at - 120, at - 90);
    if (kind == Kind::UserMask) {
      UserMask m{Rect{at - 110, at - 80, 130, 100}, std::vector<std::uint8_t>(130 * 100), 0};
      for (std::size_t i = 0; i < m.pixels.size(); ++i) m.pixels[i] = (i / 7) % 3 ? 255 : 40;
      m.feather = sigma;
      n.mask = std::move(m);
    } else {
      const auto a = static_cast<double>(at);
      n.vector_mask = VectorMask{{test::rect_path(a - 100.5, a - 70, a + 20, a + 15.5)}};
      n.vector_mask->feather = sigma;
    }
    n.effects.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Normal, 1, 135, 70, 0, 6, false, {}});
    const auto side = static_cast<std::uint32_t>(100 + 2 * at);
    return Scene{side, side, {fill("white", kWhite), std::move(n)}};
  };
  for (const Kind kind : {Kind::UserMask, Kind::VectorMask, Kind::Shape})
    for (const double sigma : {0.0, 3.0, 15.0}) {
      SCOPED_TRACE(std::to_string(int(kind)) + " feathered " + std::to_string(sigma));
      const media::Image small = draw(scene(0, kind, sigma));
      const media::Image wide = draw(scene(kMargin, kind, sigma));
      int worst = 0, shaded = 0;
      for (std::uint32_t y = 0; y < small.height(); ++y)
        for (std::uint32_t x = 0; x < small.width(); ++x) {
          const Px a = px(small, x, y), b = px(wide, x + kMargin, y + kMargin);
          for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
          shaded += (x >= 45 || y >= 45) && a[0] < 200;
        }
      EXPECT_LE(worst, 1);
      EXPECT_GT(shaded, 500);  // the shadow falls on the canvas, past the masked layer
    }
}

TEST(Compose, MaskPixelsThatDoNotFillTheRectangleAreRefused) {
  Node n = pixel("n", solid(4, 4, {0, 0, 0, 255}));
  n.mask = UserMask{Rect{0, 0, 4, 4}, std::vector<std::uint8_t>(15, 255), 0};
  auto r = compose(Scene{4, 4, {n}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "layers.invalid_scene");
}

Node vector_filled(std::vector<Subpath> paths, FillRule rule = FillRule::NonZero, bool invert = false) {
  Node n = fill("black", {0, 0, 0});
  n.vector_mask = VectorMask{std::move(paths), rule, invert};
  return n;
}

TEST(Compose, VectorMaskFillsItsPathWithSoftEdges) {
  auto img = draw(Scene{8, 8, {vector_filled({test::rect_path(2, 2, 6, 6)})}});
  EXPECT_EQ(px(img, 1, 1)[3], 0);
  EXPECT_EQ(px(img, 2, 2)[3], 255);
  EXPECT_EQ(px(img, 5, 5)[3], 255);
  EXPECT_EQ(px(img, 6, 6)[3], 0);
  // An edge through the middle of a pixel covers it by half.
  img = draw(Scene{8, 8, {vector_filled({test::rect_path(2.5, 2, 6, 6)})}});
  EXPECT_NEAR(px(img, 2, 3)[3], 128, 2);
  // Inverted: the outside shows.
  img = draw(Scene{8, 8, {vector_filled({test::rect_path(2, 2, 6, 6)}, FillRule::NonZero, true)}});
  EXPECT_EQ(px(img, 1, 1)[3], 255);
  EXPECT_EQ(px(img, 3, 3)[3], 0);
  // Two nested squares drawn the same way round: non-zero fills the inner one, even-odd cuts it out.
  const std::vector<Subpath> nested{test::rect_path(0, 0, 8, 8), test::rect_path(3, 3, 5, 5)};
  EXPECT_EQ(px(draw(Scene{8, 8, {vector_filled(nested)}}), 4, 4)[3], 255);
  EXPECT_EQ(px(draw(Scene{8, 8, {vector_filled(nested, FillRule::EvenOdd)}}), 4, 4)[3], 0);
  EXPECT_EQ(px(draw(Scene{8, 8, {vector_filled(nested, FillRule::EvenOdd)}}), 1, 1)[3], 255);
}

// A mask without a column or a row, feathered: its outside alone, feathered (the drawing's fuzzer
// found the feather and the vector mask's rows reading a plane that holds no pixel).
TEST(Compose, MasksWithoutAColumnOrARowAreTheirOutside) {
  const struct {
    const char* what;
    Rect rect;
    std::uint8_t outside;
  } cases[] = {
      {"no column, hiding", Rect{3, 2, 0, 4}, 0},
      {"no row, hiding", Rect{2, 3, 4, 0}, 0},
      {"no column, showing", Rect{3, 2, 0, 4}, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Node n = pixel("black", solid(8, 8, {0, 0, 0, 255}));
    n.mask = UserMask{c.rect, {}, c.outside};
    n.mask->feather = 2;
    const auto img = draw(Scene{8, 8, {fill("white", kWhite), n}});
    for (std::uint32_t y = 0; y < 8; ++y)
      for (std::uint32_t x = 0; x < 8; ++x) ASSERT_EQ(px(img, x, y)[0], c.outside == 0 ? 255 : 0) << x << ", " << y;
  }
  // A path of no width: the vector mask covers nothing, feathered or not.
  for (const double feather : {0.0, 2.0}) {
    Node n = vector_filled({test::rect_path(4, 1, 4, 7)});
    n.vector_mask->feather = feather;
    const auto img = draw(Scene{8, 8, {n}});
    for (std::uint32_t y = 0; y < 8; ++y)
      for (std::uint32_t x = 0; x < 8; ++x) ASSERT_EQ(px(img, x, y)[3], 0) << feather << ": " << x << ", " << y;
  }
}

TEST(Compose, VectorMaskBezierCircleCoversItsArea) {
  // A circle of radius 20 around (32, 32) from four cubic arcs.
  const double r = 20, k = 0.5522847498 * r, c = 32;
  Subpath circle{{Knot{{c - k, c - r}, {c, c - r}, {c + k, c - r}}, Knot{{c + r, c - k}, {c + r, c}, {c + r, c + k}},
                  Knot{{c + k, c + r}, {c, c + r}, {c - k, c + r}}, Knot{{c - r, c + k}, {c - r, c}, {c - r, c - k}}},
                 true};
  const auto img = draw(Scene{64, 64, {vector_filled({circle})}});
  double area = 0;
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) area += px(img, x, y)[3] / 255.0;
  EXPECT_NEAR(area, std::numbers::pi * r * r, std::numbers::pi * r * r * 0.01);
  EXPECT_EQ(px(img, 32, 32)[3], 255);
  EXPECT_EQ(px(img, 2, 2)[3], 0);
}

TEST(Compose, PassThroughGroupOpacityAndMaskLimitWhatItsChildrenChange) {
  // Black multiplied into white inside a pass-through group at half opacity leaves mid grey.
  Node black = pixel("black", solid(4, 1, {0, 0, 0, 255}), 0, 0, BlendMode::Multiply);
  Node g = group("g", BlendMode::PassThrough, {black}, 0.5);
  EXPECT_EQ(px(draw(Scene{4, 1, {fill("white", kWhite), g}}), 0, 0), (Px{128, 128, 128, 255}));
  // Its mask shows the change only in x 2..3.
  g.opacity = 1;
  g.mask = UserMask{Rect{2, 0, 2, 1}, std::vector<std::uint8_t>(2, 255), 0};
  const auto img = draw(Scene{4, 1, {fill("white", kWhite), g}});
  EXPECT_EQ(px(img, 1, 0), (Px{255, 255, 255, 255}));
  EXPECT_EQ(px(img, 2, 0), (Px{0, 0, 0, 255}));
}

TEST(Compose, IsolatedGroupBlendsItsChildrenAloneThenAsAWhole) {
  // Inside an isolated group a multiply layer over nothing is itself; the group then multiplies.
  Node grey = pixel("grey", solid(2, 1, {128, 128, 128, 255}), 0, 0, BlendMode::Screen);
  Node g = group("g", BlendMode::Multiply, {grey});
  const auto img = draw(Scene{2, 1, {fill("red", {255, 0, 0}), g}});
  EXPECT_EQ(px(img, 0, 0), (Px{128, 0, 0, 255}));
  // An empty group or a hidden one changes nothing.
  EXPECT_EQ(px(draw(Scene{2, 1, {fill("red", {255, 0, 0}), group("e", BlendMode::Multiply, {})}}), 0, 0),
            (Px{255, 0, 0, 255}));
  g.visible = false;
  EXPECT_EQ(px(draw(Scene{2, 1, {fill("red", {255, 0, 0}), g}}), 0, 0), (Px{255, 0, 0, 255}));
}

TEST(Compose, ColourOverlayRecoloursTheLayersShape) {
  struct Row {
    const char* what;
    double fill, opacity;
    BlendMode mode;
    std::uint8_t alpha;
    Px expected;
  } rows[] = {
      {"full overlay", 1, 1, BlendMode::Normal, 255, {0, 0, 255, 255}},
      {"half overlay", 1, 0.5, BlendMode::Normal, 255, {128, 0, 128, 255}},
      {"fill 0 keeps the shape", 0, 1, BlendMode::Normal, 255, {0, 0, 255, 255}},
      {"fill 0, overlay 0: nothing", 0, 0, BlendMode::Normal, 255, {0, 0, 0, 0}},
      {"part-transparent shape", 1, 1, BlendMode::Normal, 128, {0, 0, 255, 128}},
      {"multiply overlay blends with the layer", 1, 1, BlendMode::Multiply, 255, {128, 0, 0, 255}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Node red = pixel("red", solid(2, 2, {255, 0, 0, r.alpha}));
    red.fill_opacity = r.fill;
    const Color8 colour = r.mode == BlendMode::Multiply ? Color8{128, 128, 128} : Color8{0, 0, 255};
    red.overlay = ColorOverlay{colour, r.opacity, r.mode};
    EXPECT_EQ(px(draw(Scene{2, 2, {red}}), 0, 0), r.expected);
  }
  // A fill with an overlay takes the overlay's colour (the recolour of a template's shape).
  Node f = fill("f", {10, 20, 30});
  f.overlay = ColorOverlay{{200, 100, 50}, 1.0, BlendMode::Normal};
  EXPECT_EQ(px(draw(Scene{2, 2, {f}}), 1, 1), (Px{200, 100, 50, 255}));
}

TEST(Compose, SixteenBitAndGreyPicturesDrawAsTheirEightBitRgbEquals) {
  media::Image wide(3, 1, 4, 16);
  const std::uint16_t samples[] = {65535, 32896, 0, 65535, 0, 0, 0, 32896, 12850, 51400, 25700, 65535};
  std::memcpy(wide.data(), samples, sizeof samples);
  media::Image narrow(3, 1, 4);
  const std::uint8_t bytes[] = {255, 128, 0, 255, 0, 0, 0, 128, 50, 200, 100, 255};
  std::memcpy(narrow.data(), bytes, sizeof bytes);
  const auto a = draw(Scene{3, 1, {fill("w", kWhite), pixel("n", narrow, 0, 0, BlendMode::Multiply)}});
  const auto b = draw(Scene{3, 1, {fill("w", kWhite), pixel("n", wide, 0, 0, BlendMode::Multiply)}});
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size_bytes()), 0);
  // Grey, grey with alpha, RGB: the grey repeats in each channel.
  EXPECT_EQ(px(draw(Scene{1, 1, {pixel("g", solid(1, 1, {77}))}}), 0, 0), (Px{77, 77, 77, 255}));
  EXPECT_EQ(px(draw(Scene{1, 1, {pixel("ga", solid(1, 1, {77, 51}))}}), 0, 0), (Px{77, 77, 77, 51}));
  EXPECT_EQ(px(draw(Scene{1, 1, {pixel("rgb", solid(1, 1, {1, 2, 3}))}}), 0, 0), (Px{1, 2, 3, 255}));
}

TEST(Compose, TextDrawnPremultipliedIsPlacedWithStraightAlpha) {
  // Half-covered red over blue: premultiplied (128, 0, 0, 128).
  const std::vector<std::uint8_t> drawn{128, 0, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255};
  Node text;
  text.kind = NodeKind::Text;
  text.pixels = from_premultiplied(1, 0, 3, 1, drawn);
  ASSERT_EQ(text.pixels.image.width(), 3U);
  EXPECT_EQ(px_of(text.pixels.image, 0), (Px{255, 0, 0, 128}));
  EXPECT_EQ(px_of(text.pixels.image, 1), (Px{0, 0, 0, 0}));
  const auto img = draw(Scene{4, 1, {fill("blue", {0, 0, 255}), text}});
  EXPECT_EQ(px(img, 1, 0), (Px{128, 0, 127, 255}));
  EXPECT_EQ(px(img, 3, 0), (Px{255, 255, 255, 255}));
  // Bytes that do not fill the picture give nothing to draw.
  EXPECT_TRUE(from_premultiplied(0, 0, 2, 2, drawn).image.empty());
}

TEST(Compose, LayersReachingOutsideTheCanvasDrawTheirInsidePart) {
  media::Image img(4, 4, 4);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      auto* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(x * 60);
      p[1] = static_cast<std::uint8_t>(y * 60);
      p[3] = 255;
    }
  const auto out = draw(Scene{3, 3, {pixel("off", img, -2, 1)}});
  EXPECT_EQ(px(out, 0, 1), (Px{120, 0, 0, 255}));
  EXPECT_EQ(px(out, 1, 2), (Px{180, 60, 0, 255}));
  EXPECT_EQ(px(out, 2, 1)[3], 0);
  EXPECT_EQ(px(out, 0, 0)[3], 0);
  // Entirely outside: nothing.
  EXPECT_EQ(px(draw(Scene{3, 3, {pixel("far", img, 100, -100)}}), 0, 0)[3], 0);
}

TEST(Compose, DissolveDrawsWholePixelsInProportionToOpacity) {
  Node n = pixel("d", solid(128, 128, {0, 0, 0, 255}), 0, 0, BlendMode::Dissolve, 0.4);
  const auto img = draw(Scene{128, 128, {n}});
  int shown = 0;
  for (std::uint32_t y = 0; y < 128; ++y)
    for (std::uint32_t x = 0; x < 128; ++x) {
      const int a = px(img, x, y)[3];
      ASSERT_TRUE(a == 0 || a == 255) << a;
      shown += a == 255;
    }
  EXPECT_NEAR(shown / (128.0 * 128.0), 0.4, 0.03);
}

// Every mode, a clipping group, groups of both kinds, masks and an overlay in one scene.
Scene busy_scene() {
  Scene s{97, 61, {}};
  s.nodes.push_back(fill("paper", {240, 230, 220}));
  std::uint32_t i = 0;
  for (BlendMode m : all_blend_modes()) {
    media::Image img(40, 30, 4);
    for (std::uint32_t y = 0; y < 30; ++y)
      for (std::uint32_t x = 0; x < 40; ++x) {
        auto* p = img.at(x, y);
        p[0] = static_cast<std::uint8_t>(x * 6 + i);
        p[1] = static_cast<std::uint8_t>(y * 8 + i * 3);
        p[2] = static_cast<std::uint8_t>(i * 9);
        p[3] = static_cast<std::uint8_t>(128 + x * 3);
      }
    s.nodes.push_back(pixel(std::string(blend_mode_key(m)), img, (i * 7) % 60 - 5, (i * 5) % 40 - 5, m, 0.9));
    ++i;
  }
  Node base = pixel("base", solid(30, 30, {10, 200, 10, 200}), 50, 20);
  base.vector_mask = VectorMask{{test::rect_path(52, 22, 75, 45)}};
  s.nodes.push_back(base);
  Node over = clipped(pixel("over", solid(97, 61, {200, 20, 90, 255}), 0, 0, BlendMode::Overlay));
  over.overlay = ColorOverlay{{0, 0, 255}, 0.5, BlendMode::Screen};
  s.nodes.push_back(over);
  Node inner = pixel("inner", solid(20, 20, {90, 90, 250, 255}), 5, 5, BlendMode::ColorBurn);
  inner.mask = UserMask{Rect{5, 5, 10, 10}, std::vector<std::uint8_t>(100, 200), 0, 0.8, 2.0};
  s.nodes.push_back(group("pass", BlendMode::PassThrough, {inner}, 0.7));
  s.nodes.push_back(group("iso", BlendMode::Difference, {inner}, 0.6));
  return s;
}

TEST(Compose, ThreadsDrawTheSamePictureAsOne) {
  const Scene s = busy_scene();
  const auto one = draw(s, {1});
  for (unsigned n : {2U, 3U, 8U}) {
    const auto many = draw(s, {n});
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size_bytes()), 0) << n << " threads";
  }
}

TEST(Compose, ScenesThatCannotBeDrawnAreRefused) {
  auto refused = [](const Scene& s) {
    auto r = compose(s);
    return !r.has_value() && r.error().kind == LayersError::Kind::InvalidScene;
  };
  EXPECT_TRUE(refused(Scene{0, 10, {}}));
  EXPECT_TRUE(refused(Scene{10, kMaxSide + 1, {}}));
  EXPECT_TRUE(refused(Scene{20000, 20001, {}}));  // within the side limit, over the pixel limit
  EXPECT_TRUE(refused(Scene{4, 4, {pixel("float", media::Image(2, 2, 4, 32))}}));
  Node deep = fill("leaf", {1, 2, 3});
  for (std::uint32_t i = 0; i <= kMaxDepth; ++i) deep = group("g", BlendMode::PassThrough, {deep});
  EXPECT_TRUE(refused(Scene{4, 4, {deep}}));
  // An empty scene is a transparent picture.
  auto empty = compose(Scene{3, 2, {}});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(px(*empty, 2, 1), (Px{0, 0, 0, 0}));
}

TEST(Output, PreviewSizeKeepsTheLongSideAtMostTheLimitAndNeverEnlarges) {
  struct Row {
    std::uint32_t w, h, ew, eh;
  } rows[] = {{1080, 1350, 819, 1024}, {1350, 1080, 1024, 819}, {1024, 1024, 1024, 1024}, {800, 600, 800, 600},
              {4000, 10, 1024, 3},     {1, 5000, 1, 1024},      {2048, 1025, 1024, 513}};
  for (const auto& r : rows) {
    const auto s = preview_size(r.w, r.h);
    EXPECT_EQ(s.width, r.ew) << r.w << "x" << r.h;
    EXPECT_EQ(s.height, r.eh) << r.w << "x" << r.h;
  }
}

TEST(Output, SaveWritesFullSizeAndRenderAtMost1024) {
  const auto dir = test::artifacts_dir();
  Scene s = busy_scene();
  s.width = 1500;
  s.height = 600;
  s.nodes[0] = fill("paper", {240, 230, 220});
  struct Row {
    const char* file;
    bool full;
    std::uint32_t w, h;
  } rows[] = {{"output-save.png", true, 1500, 600}, {"output-render.png", false, 1024, 410}};
  for (const auto& r : rows) {
    const auto path = dir / r.file;
    auto written = r.full ? save_png(s, path) : render_png(s, path);
    ASSERT_TRUE(written.has_value()) << written.error().message();
    auto back = media::decode_picture_file(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->image.width(), r.w);
    EXPECT_EQ(back->image.height(), r.h);
  }
  // A small document renders at its own size.
  Scene small{300, 200, {fill("f", {1, 2, 3})}};
  ASSERT_TRUE(render_png(small, dir / "output-small.png").has_value());
  auto back = media::decode_picture_file(dir / "output-small.png");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->image.width(), 300U);
  // A path under a file is an Io failure, not a crash.
  auto bad = save_png(small, dir / "output-small.png" / "x.png");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code(), "layers.io");
}

}  // namespace
}  // namespace layers
