// Layer effects on small hard-edged shapes: stroke bands, shadow directions, the fill-opacity and
// knock-out rules, the layer's opacity, gradient forms Krita does not draw, effects that follow new
// pixels, effects beside clipping, and the relief of bevels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "effects.hpp"
#include "layers/compose.hpp"
#include "pictures.hpp"
#include "scenes.hpp"

namespace layers {
namespace {

using test::pixel;
using test::solid;

using Px = std::array<int, 4>;

Px at(const media::Image& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

media::Image draw(const Scene& s) {
  auto img = compose(s);
  EXPECT_TRUE(img.has_value());
  return img ? std::move(*img) : media::Image(s.width, s.height, 4);
}

// A red 10 × 10 square at (10, 10) on a transparent 30 × 30 canvas.
Scene square(LayerEffects fx, double opacity = 1, double fill = 1) {
  Scene s{30, 30, {pixel("square", solid(10, 10, {255, 0, 0, 255}), 10, 10)}};
  s.nodes[0].effects = std::move(fx);
  s.nodes[0].opacity = opacity;
  s.nodes[0].fill_opacity = fill;
  return s;
}

constexpr Px kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kNone{0, 0, 0, 0};

TEST(Effects, StrokeBandsLieOutsideInsideOrAcrossTheEdge) {
  const struct {
    StrokePosition position;
    double size;
    std::vector<Px> row;  // x = 6 .. 14 on row 15
  } cases[] = {
      {StrokePosition::Outside, 3, {kNone, kBlue, kBlue, kBlue, kRed, kRed, kRed, kRed, kRed}},
      {StrokePosition::Inside, 3, {kNone, kNone, kNone, kNone, kBlue, kBlue, kBlue, kRed, kRed}},
      {StrokePosition::Center, 4, {kNone, kNone, kBlue, kBlue, kBlue, kBlue, kRed, kRed, kRed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.position));
    LayerEffects fx;
    fx.strokes.push_back(Stroke{{0, 0, 1}, BlendMode::Normal, 1, c.position, c.size, {}, {}});
    const auto img = draw(square(fx));
    for (std::uint32_t i = 0; i < c.row.size(); ++i) EXPECT_EQ(at(img, 6 + i, 15), c.row[i]) << "x " << 6 + i;
  }
}

TEST(Effects, FillOpacityFadesThePixelsAndNotTheEffectsWhileOpacityFadesBoth) {
  LayerEffects fx;
  fx.strokes.push_back(Stroke{{0, 0, 1}, BlendMode::Normal, 1, StrokePosition::Outside, 2, {}, {}});
  const auto faded = draw(square(fx, 1, 0));
  EXPECT_EQ(at(faded, 15, 15)[3], 0);    // the square's pixels are gone
  EXPECT_EQ(at(faded, 9, 15), kBlue);    // its stroke is not
  const auto half = draw(square(fx, 0.5));
  EXPECT_NEAR(at(half, 15, 15)[3], 128, 1);
  EXPECT_NEAR(at(half, 9, 15)[3], 128, 1);
}

// Interior effects blended as a group are part of the layer's fill: the fill opacity fades them
// with its pixels, so that at half fill the square with its effect is the whole-fill picture at
// half its alpha. Blended apart, they are drawn at their own opacity over the faded pixels.
TEST(Effects, FillOpacityFadesInteriorEffectsBlendedAsGroup) {
  const struct {
    const char* name;
    void (*add)(LayerEffects&);
  } cases[] = {
      {"pattern overlay",
       [](LayerEffects& fx) {
         PatternOverlay p;
         p.tile = std::make_shared<const media::Image>(solid(2, 2, {0, 0, 255, 255}));
         fx.pattern_overlays.push_back(p);
       }},
      {"gradient overlay",
       [](LayerEffects& fx) {
         GradientOverlay g;
         g.gradient = Gradient{{{0, 0.5, {0, 1, 0}}, {1, 0.5, {0, 0, 1}}}, {}};
         fx.gradient_overlays.push_back(g);
       }},
      {"satin",
       [](LayerEffects& fx) {
         Satin st;
         st.color = {0, 0, 1};
         st.mode = BlendMode::Normal;
         st.opacity = 1;
         st.distance = 2, st.size = 2;
         fx.satins.push_back(st);
       }},
      {"inner glow",
       [](LayerEffects& fx) {
         Glow g;
         g.color = {0, 1, 0};
         g.mode = BlendMode::Normal;
         g.opacity = 1;
         g.size = 3;
         fx.inner_glows.push_back(g);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayerEffects fx;
    c.add(fx);
    const auto drawn = [&](double fill, bool group) {
      Scene s = square(fx, 1, fill);
      s.nodes[0].interior_as_group = group;
      return draw(s);
    };
    const auto whole = drawn(1, true), faded = drawn(0.5, true), apart = drawn(0.5, false);
    int shown = 0, most_apart = 0;
    for (std::uint32_t y = 10; y < 20; ++y)
      for (std::uint32_t x = 10; x < 20; ++x) {
        const Px w = at(whole, x, y), f = at(faded, x, y);
        if (w == kRed) continue;  // the effect leaves this pixel as the layer's
        ++shown;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[k], w[k], 2) << x << "," << y;
        EXPECT_NEAR(f[3], w[3] / 2.0, 1.01) << x << "," << y;
        most_apart = std::max(most_apart, at(apart, x, y)[3] - f[3]);
      }
    EXPECT_GT(shown, 10);
    EXPECT_GT(most_apart, 60);
  }
}

TEST(Effects, ShadowsFallAwayFromTheLight) {
  const struct {
    double angle;
    std::uint32_t x, y;  // a pixel just outside the square in the shadow's direction
    std::uint32_t ox, oy;  // and one on the other side
  } cases[] = {{90, 15, 22, 15, 7}, {0, 7, 15, 22, 15}, {180, 22, 15, 7, 15}, {-90, 15, 7, 15, 22}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    LayerEffects fx;
    fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Normal, 1, c.angle, 4, 0, 0, true, {}});
    const auto img = draw(square(fx));
    EXPECT_EQ(at(img, c.x, c.y), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(img, c.ox, c.oy), kNone);
  }
}

TEST(Effects, TheShadowIsKnockedOutBeneathATranslucentLayerUnlessAskedNotTo) {
  for (bool knock : {true, false}) {
    LayerEffects fx;
    fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Normal, 1, 90, 2, 0, 0, knock, {}});
    const auto img = draw(square(fx, 1, 0.5));
    const Px inside = at(img, 15, 15);
    if (knock) EXPECT_EQ(inside, (Px{255, 0, 0, 128}));
    else EXPECT_EQ(inside, (Px{128, 0, 0, 255}));
  }
}

// A shadow grown by its spread reads the shape's distances to its edge: grown, it reaches farther
// at full strength, the same whether or not a stroke (which reads them too) is drawn with it.
TEST(Effects, ASpreadShadowIsGrownFromTheShapesDistances) {
  const auto shadow_at = [](double spread, bool stroked) {
    LayerEffects fx;
    fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Normal, 1, 120, 0, spread, 6, true, {}});
    if (stroked) fx.strokes.push_back(Stroke{{0, 0, 1}, BlendMode::Normal, 1, StrokePosition::Inside, 2, {}, {}});
    return at(draw(square(fx)), 7, 15)[3];  // 3 pixels left of the square
  };
  EXPECT_GT(shadow_at(1, false), shadow_at(0, false) + 60);
  EXPECT_EQ(shadow_at(1, true), shadow_at(1, false));
  EXPECT_EQ(shadow_at(0, true), shadow_at(0, false));
}

TEST(Effects, EveryKindOfMatteIsGrownByItsSpreadOrChoke) {
  // A few pixels from the edge, outside the square for the effects beneath it (their alpha there)
  // and inside it for those clipped to it (how far they darken its red): stronger when grown.
  const auto shadow = [](double spread) { return Shadow{{0, 0, 0}, BlendMode::Normal, 1, 120, 0, spread, 6, true, {}}; };
  const auto glow = [](double spread) {
    Glow g;
    g.color = {0, 0, 0};
    g.mode = BlendMode::Normal;
    g.opacity = 1;
    g.spread = spread;
    g.size = 6;
    return g;
  };
  const struct {
    const char* what;
    std::function<void(LayerEffects&, double)> add;
    bool inside;
  } cases[] = {
      {"drop shadow", [&](LayerEffects& fx, double v) { fx.drop_shadows.push_back(shadow(v)); }, false},
      {"outer glow", [&](LayerEffects& fx, double v) { fx.outer_glows.push_back(glow(v)); }, false},
      {"inner shadow", [&](LayerEffects& fx, double v) { fx.inner_shadows.push_back(shadow(v)); }, true},
      {"inner glow", [&](LayerEffects& fx, double v) { fx.inner_glows.push_back(glow(v)); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto strength = [&](double spread) {
      LayerEffects fx;
      c.add(fx, spread);
      const Px p = at(draw(square(fx)), c.inside ? 13 : 7, 15);
      return c.inside ? 255 - p[0] : p[3];
    };
    EXPECT_GT(strength(0.8), strength(0) + 40);
  }
}

TEST(Effects, SeveralEffectsOfOneKindAreAllDrawn) {
  LayerEffects fx;
  fx.drop_shadows.push_back(Shadow{{0, 0, 1}, BlendMode::Normal, 1, 90, 3, 0, 0, true, {}});
  fx.drop_shadows.push_back(Shadow{{0, 1, 0}, BlendMode::Normal, 1, -90, 3, 0, 0, true, {}});
  const auto img = draw(square(fx));
  EXPECT_EQ(at(img, 15, 21), kBlue);
  EXPECT_EQ(at(img, 15, 8), (Px{0, 255, 0, 255}));
}

TEST(Effects, GradientFormsRunFromTheFirstStopToTheLast) {
  Gradient g{{{0, 0.5, {1, 1, 1}}, {1, 0.5, {0, 0, 0}}}, {}};
  const struct {
    GradientStyle style;
    bool reverse;
    std::uint32_t x, y;
    int grey;
  } cases[] = {
      {GradientStyle::Linear, false, 15, 19, 242},  // angle 90: the first stop at the bottom
      {GradientStyle::Linear, false, 15, 10, 242 - 229},
      {GradientStyle::Linear, true, 15, 19, 13},
      {GradientStyle::Diamond, false, 15, 15, 204},  // half a pixel from the centre each way: t = 1 / 5
      {GradientStyle::Diamond, false, 10, 10, 0},     // a corner: past the last stop
      {GradientStyle::Radial, false, 10, 15, 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    LayerEffects fx;
    GradientOverlay o;
    o.gradient = g;
    o.style = c.style;
    o.reverse = c.reverse;
    fx.gradient_overlays.push_back(o);
    const auto img = draw(square(fx));
    EXPECT_NEAR(at(img, c.x, c.y)[0], c.grey, 3) << c.x << "," << c.y;
    EXPECT_EQ(at(img, 5, 5)[3], 0);  // nothing outside the shape
  }
}

TEST(Effects, EffectsFollowNewPixels) {
  LayerEffects fx;
  fx.strokes.push_back(Stroke{{0, 0, 1}, BlendMode::Normal, 1, StrokePosition::Outside, 2, {}, {}});
  Scene s = square(fx);
  EXPECT_EQ(at(draw(s), 21, 15), kBlue);
  s.nodes[0].pixels = Placed{5, 5, solid(20, 20, {255, 0, 0, 255})};  // the layer's new, larger pixels
  const auto img = draw(s);
  EXPECT_EQ(at(img, 21, 15), kRed);
  EXPECT_EQ(at(img, 26, 15), kBlue);
  EXPECT_EQ(at(img, 3, 15), kBlue);
}

TEST(Effects, EffectsInsideTheShapeLieBeneathLayersClippedToIt) {
  LayerEffects fx;
  GradientOverlay o;
  o.gradient = Gradient{{{0, 0.5, {0, 1, 0}}, {1, 0.5, {0, 1, 0}}}, {}};
  fx.gradient_overlays.push_back(o);
  fx.strokes.push_back(Stroke{{0, 0, 1}, BlendMode::Normal, 1, StrokePosition::Outside, 2, {}, {}});
  Scene s = square(fx);
  Node top = pixel("clipped", solid(5, 10, {255, 255, 255, 255}), 10, 10);
  top.clipped = true;
  s.nodes.push_back(top);
  const auto img = draw(s);
  EXPECT_EQ(at(img, 12, 15), (Px{255, 255, 255, 255}));  // the clipped layer over the overlay
  EXPECT_EQ(at(img, 17, 15), (Px{0, 255, 0, 255}));      // the overlay
  EXPECT_EQ(at(img, 9, 15), kBlue);                       // the stroke still outside
}

TEST(Effects, ALayerClippedToAnotherKeepsItsEffectsInsideTheBase) {
  Scene s{30, 30, {pixel("base", solid(20, 20, {255, 255, 255, 255}), 5, 5)}};
  Node n = pixel("clipped", solid(6, 6, {255, 0, 0, 255}), 12, 12);
  n.clipped = true;
  n.effects.strokes.push_back(Stroke{{0, 0, 1}, BlendMode::Normal, 1, StrokePosition::Outside, 10, {}, {}});
  s.nodes.push_back(n);
  const auto img = draw(s);
  EXPECT_EQ(at(img, 6, 15), kBlue);   // inside the base
  EXPECT_EQ(at(img, 3, 15), kNone);   // outside it
  EXPECT_EQ(at(img, 14, 14), kRed);
}

}  // namespace
}  // namespace layers

namespace layers {
namespace {

// A wide stroke is measured by the lower envelope, a narrow one within a window of rows: both are
// exact Euclidean distances, so a pixel on the diagonal from the square's corner is in the band
// exactly when its distance to the corner is within the size.
TEST(Effects, WideAndNarrowStrokesMeasureTheSameEuclideanDistance) {
  for (const double size : {6.0, 60.0}) {
    SCOPED_TRACE(size);
    const auto n = static_cast<std::uint32_t>(2 * size + 20);
    Scene s{n, n, {pixel("square", solid(10, 10, {255, 0, 0, 255}), static_cast<std::int64_t>(size) + 5,
                         static_cast<std::int64_t>(size) + 5)}};
    s.nodes[0].effects.strokes.push_back(Stroke{{0, 0, 1}, BlendMode::Normal, 1, StrokePosition::Outside, size, {}, {}});
    const auto img = draw(s);
    const auto corner = static_cast<std::uint32_t>(size) + 5;  // the square's top left pixel
    // (k, k) pixels up and left of the corner pixel: sqrt(2) k from it, less half a pixel to its edge.
    const auto inside = static_cast<std::uint32_t>(std::floor((size - 1) / std::sqrt(2.0)));
    const auto outside = static_cast<std::uint32_t>(std::ceil((size + 1.5) / std::sqrt(2.0)));
    EXPECT_EQ(at(img, corner - inside, corner - inside), kBlue);
    EXPECT_EQ(at(img, corner - outside, corner - outside)[3], 0);
    EXPECT_EQ(at(img, corner - static_cast<std::uint32_t>(size), corner + 4), kBlue);
  }
}

// A wide stroke's distances are as exact far down a tall plane as near its top: along the straight
// sides of a tall rectangle, the rows from 4,300 down (past where a float holds a row's square
// exactly) stroke as the rows from 300 down do.
TEST(Effects, AWideStrokeMeasuresAsFarDownATallShapeAsNearItsTop) {
  constexpr std::uint32_t kW = 160, kH = 4600;
  for (const auto position : {StrokePosition::Inside, StrokePosition::Outside}) {
    SCOPED_TRACE(position == StrokePosition::Inside ? "inside" : "outside");
    Scene s{kW, kH, {pixel("bar", solid(100, kH - 40, {255, 0, 0, 255}), 30, 20)}};
    s.nodes[0].effects.strokes.push_back(Stroke{{0, 0, 1}, BlendMode::Normal, 1, position, 49.5, {}, {}});
    const auto img = draw(s);
    for (std::uint32_t y = 300; y < 500; ++y)
      ASSERT_EQ(0, std::memcmp(img.row(y), img.row(y + 4000), std::size_t{kW} * 4)) << "row " << y + 4000;
  }
}

// The effects of several layers are drawn on several threads: the picture is the same on one.
TEST(Effects, ThePictureDoesNotDependOnTheThreadCount) {
  Scene s{64, 64, {}};
  for (int i = 0; i < 6; ++i) {
    s.nodes.push_back(pixel("square", solid(12, 12, {255, std::uint8_t(40 * i), 0, 255}), 4 + 9 * i, 6 + 7 * i));
    auto& fx = s.nodes.back().effects;
    fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.6, 120, 4, 0.2, 6, true, {}});
    fx.strokes.push_back(Stroke{{1, 1, 1}, BlendMode::Normal, 1, StrokePosition::Center, 2, {}, {}});
    if (i % 2) fx.inner_glows.push_back(Glow{{1, 1, 0}, BlendMode::Screen, 0.8, 0.1, 4, 0.5, false, false, {}, {}});
    if (i % 3 == 0) {
      Bevel b;
      b.style = BevelStyle::Emboss;
      fx.bevels.push_back(b);
      fx.satins.push_back(Satin{});
    }
  }
  auto one = compose(s, {1});
  auto eight = compose(s, {8});
  ASSERT_TRUE(one && eight);
  EXPECT_EQ(std::memcmp(one->data(), eight->data(), one->size_bytes()), 0);
}

// One large layer shares the work of each effect out by rows and columns: the same picture.
TEST(Effects, ALargeLayersEffectsDrawTheSameOnOneThreadAsOnSeveral) {
  media::Image disc(600, 480, 4);
  for (std::uint32_t y = 0; y < disc.height(); ++y)
    for (std::uint32_t x = 0; x < disc.width(); ++x) {
      const double d = std::hypot(x + 0.5 - 300, (y + 0.5 - 240) * 1.25) - 230;
      std::uint8_t* p = disc.at(x, y);
      p[0] = 200, p[1] = 60, p[2] = 40, p[3] = static_cast<std::uint8_t>(std::clamp(0.5 - d, 0.0, 1.0) * 255);
    }
  // Near distances (within 48 pixels) and far ones are measured in two ways.
  for (const double width : {30.0, 60.0}) {
    SCOPED_TRACE(width);
    Scene s{640, 520, {pixel("disc", disc, 20, 20)}};
    auto& fx = s.nodes[0].effects;
    fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.6, 120, 8, 0.2, 16, true, {}});
    fx.strokes.push_back(Stroke{{1, 1, 1}, BlendMode::Normal, 1, StrokePosition::Center, width, {}, {}});
    Bevel b;
    b.soften = 3;
    fx.bevels.push_back(b);
    auto one = compose(s, {1});
    auto eight = compose(s, {8});
    ASSERT_TRUE(one && eight);
    EXPECT_EQ(std::memcmp(one->data(), eight->data(), one->size_bytes()), 0);
  }
}

// A grey 20 × 20 square at (10, 10) over the same grey, so that only the bevel's shading shows:
// white highlights and black shadows drawn normally at full opacity, lit from straight above.
media::Image bevelled(Bevel b) {
  b.angle = 90;
  b.altitude = 30;
  b.highlight_mode = b.shadow_mode = BlendMode::Normal;
  b.highlight_opacity = b.shadow_opacity = 1;
  Scene s{40, 40, {pixel("ground", solid(40, 40, {128, 128, 128, 255})), pixel("square", solid(20, 20, {128, 128, 128, 255}), 10, 10)}};
  s.nodes[1].effects.bevels.push_back(b);
  return draw(s);
}

TEST(Effects, BevelsLightTheSlopesThatFaceTheLightAndLeaveTheFlatAlone) {
  // -1 darker than the grey, 0 the grey, 1 lighter; at x = 20 on rows just inside and just
  // outside the top and bottom edges (two pixels in, two out).
  const struct {
    BevelStyle style;
    bool up;
    int top_in, bottom_in, top_out, bottom_out;
  } cases[] = {
      {BevelStyle::Inner, true, 1, -1, 0, 0},   {BevelStyle::Inner, false, -1, 1, 0, 0},
      {BevelStyle::Outer, true, 0, 0, 1, -1},   {BevelStyle::Emboss, true, 1, -1, 1, -1},
      {BevelStyle::Emboss, false, -1, 1, -1, 1},
      // The edge pressed into what is around it: the ground slopes down to it, the shape up from it.
      {BevelStyle::Pillow, true, 1, -1, -1, 1},
  };
  auto sign = [](const media::Image& img, std::uint32_t y) {
    const int v = img.at(20, y)[0];
    return v > 131 ? 1 : v < 125 ? -1 : 0;
  };
  for (const BevelTechnique t : {BevelTechnique::Smooth, BevelTechnique::ChiselHard, BevelTechnique::ChiselSoft})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "style " << int(c.style) << " up " << c.up << " technique " << int(t));
      Bevel b;
      b.style = c.style;
      b.technique = t;
      b.up = c.up;
      b.size = 4;
      const auto img = bevelled(b);
      EXPECT_EQ(sign(img, 12), c.top_in);
      EXPECT_EQ(sign(img, 27), c.bottom_in);
      EXPECT_EQ(sign(img, 8), c.top_out);
      EXPECT_EQ(sign(img, 31), c.bottom_out);
      EXPECT_EQ(sign(img, 20), 0) << "the flat top";
      EXPECT_EQ(at(img, 2, 2), (Px{128, 128, 128, 255})) << "the ground far away";
      // Lit from above, the left and right slopes face the light as the flat does.
      EXPECT_NEAR(img.at(11, 20)[0], img.at(28, 20)[0], 1);
    }
}

TEST(Effects, DeeperBevelsShadeMoreAndSoftenedOnesLess) {
  Bevel b;
  b.technique = BevelTechnique::ChiselHard;
  b.size = 5;
  const int plain = bevelled(b).at(20, 12)[0];
  b.depth = 3;
  const int deep = bevelled(b).at(20, 12)[0];
  b.depth = 1;
  b.soften = 6;
  const int soft = bevelled(b).at(20, 12)[0];
  EXPECT_GT(plain, 128);
  EXPECT_GT(deep, plain);
  EXPECT_LT(soft, plain);
}

TEST(Effects, SatinShowsWhereTheShapeMovedBothWaysDisagrees) {
  Satin st{{0, 0, 1}, BlendMode::Normal, 1, 0, 4, 0.0, false};
  LayerEffects fx;
  fx.satins.push_back(st);
  const auto img = draw(square(fx));
  // Moved 4 pixels left and right, the hard square disagrees with itself within 4 of its left and
  // right edges; nowhere else, and never outside it.
  EXPECT_EQ(at(img, 11, 15), kBlue);
  EXPECT_EQ(at(img, 18, 15), kBlue);
  EXPECT_EQ(at(img, 15, 15), kRed);
  EXPECT_EQ(at(img, 8, 15), kNone);
  fx.satins[0].invert = true;
  const auto inverted = draw(square(fx));
  EXPECT_EQ(at(inverted, 11, 15), kRed);
  EXPECT_EQ(at(inverted, 15, 15), kBlue);
}

TEST(Effects, TheColourOverlayLiesOverAPatternOverlay) {
  LayerEffects fx;
  PatternOverlay p;
  p.tile = std::make_shared<const media::Image>(solid(2, 2, {0, 0, 255, 255}));
  fx.pattern_overlays.push_back(p);
  Scene s = square(fx);
  ColorOverlay o;
  o.color = {0, 255, 0};
  o.opacity = 0.5;
  s.nodes[0].overlay = o;
  const auto img = draw(s);
  EXPECT_NEAR(at(img, 15, 15)[1], 128, 1);
  EXPECT_NEAR(at(img, 15, 15)[2], 128, 1);
  EXPECT_EQ(at(img, 15, 15)[0], 0);
  EXPECT_EQ(at(img, 8, 15), kNone);
}

// A layer clipped to another keeps its colour overlay out of its blend mode as a base does: over
// a grey base, a multiply layer with an orange overlay shows orange inside the base, and the
// grey multiplied by orange blended as a group.
TEST(Effects, AClippedLayersOverlayStaysOutOfItsModeUnlessBlendedAsGroup) {
  for (const bool group : {false, true}) {
    SCOPED_TRACE(group ? "as group" : "apart");
    Node top = test::clipped(pixel("top", solid(10, 30, {0, 90, 255, 255}), 10, 0, BlendMode::Multiply));
    top.overlay = ColorOverlay{{255, 80, 0}, 1, BlendMode::Normal, true};
    top.interior_as_group = group;
    const Scene s{30, 30, {pixel("base", solid(20, 20, {128, 128, 128, 255}), 5, 5), top}};
    const auto img = draw(s);
    EXPECT_EQ(at(img, 15, 15), group ? (Px{128, 40, 0, 255}) : (Px{255, 80, 0, 255}));
    EXPECT_EQ(at(img, 15, 2), kNone);       // outside the base
    EXPECT_EQ(at(img, 7, 15), (Px{128, 128, 128, 255}));  // the base alone
  }
}

int max_difference(const media::Image& a, const media::Image& b) {
  int d = 0;
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width() * 4; ++x) d = std::max(d, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
  return d;
}

// ---- contours ----

// A tent: up from 0 to 1 at the middle and down again, with corners (sharp) or smooth points.
Contour tent(bool corner, bool antialiased = false) {
  return Contour{{{0, 0, corner}, {0.5, 1, corner}, {1, 0, corner}}, antialiased};
}
double tent_of(double v) { return 1 - std::abs(2 * v - 1); }
// The natural cubic spline through the tent's three points: 1.5 u - 0.5 u³ of the tent's u.
double smooth_tent_of(double v) {
  const double u = tent_of(v);
  return 1.5 * u - 0.5 * u * u * u;
}

// The square with no fill of its own and one effect set by `add` with `c` as its contour: only
// the effect's alpha shows.
media::Image one_effect(void (*add)(LayerEffects&, const Contour&), const Contour& c) {
  LayerEffects fx;
  add(fx, c);
  Scene s{40, 40, {pixel("square", solid(14, 14, {255, 0, 0, 255}), 13, 13)}};
  s.nodes[0].effects = std::move(fx);
  s.nodes[0].fill_opacity = 0;
  return draw(s);
}

// The contour maps each effect's fall-off (after the glow's range): drawn with the tent, the
// effect's alpha is the tent of its alpha drawn with the straight line.
TEST(Effects, ContoursMapTheFallOffOfShadowsAndGlows) {
  const struct {
    const char* name;
    void (*add)(LayerEffects&, const Contour&);
  } cases[] = {
      {"drop shadow",
       [](LayerEffects& fx, const Contour& c) {
         fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Normal, 1, 120, 3, 0, 8, false, c});
       }},
      {"inner shadow",
       [](LayerEffects& fx, const Contour& c) {
         fx.inner_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Normal, 1, 120, 2, 0, 8, true, c});
       }},
      {"outer glow",
       [](LayerEffects& fx, const Contour& c) {
         fx.outer_glows.push_back(Glow{{0, 0, 0}, BlendMode::Normal, 1, 0, 9, 0.7, false, false, c, {}});
       }},
      {"inner glow from the centre",
       [](LayerEffects& fx, const Contour& c) {
         fx.inner_glows.push_back(Glow{{0, 0, 0}, BlendMode::Normal, 1, 0, 6, 0.5, false, true, c, {}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto straight = one_effect(c.add, {});
    const auto sharp = one_effect(c.add, tent(true));
    const auto smooth = one_effect(c.add, tent(false));
    const auto soft = one_effect(c.add, tent(true, true));
    int sharp_off = 0, smooth_off = 0, soft_off = 0, soft_top = 0, steps = 0;
    for (std::uint32_t y = 0; y < 40; ++y)
      for (std::uint32_t x = 0; x < 40; ++x) {
        const double a = at(straight, x, y)[3] / 255.0;
        const int sh = at(sharp, x, y)[3];
        sharp_off = std::max(sharp_off, std::abs(sh - int(std::lround(255 * tent_of(a)))));
        smooth_off = std::max(smooth_off, std::abs(at(smooth, x, y)[3] - int(std::lround(255 * smooth_tent_of(a)))));
        soft_off = std::max(soft_off, std::abs(at(soft, x, y)[3] - sh));
        soft_top = std::max(soft_top, at(soft, x, y)[3]);
        if (a > 0.25 && a < 0.75) ++steps;  // the fall-off is there to be mapped
      }
    EXPECT_GT(steps, 10);
    EXPECT_LE(sharp_off, 3);
    EXPECT_LE(smooth_off, 4);
    // Anti-aliased, the tent's top is cut (to 1 - 1/64) and the rest hardly moves.
    EXPECT_LE(soft_top, 252);
    EXPECT_LE(soft_off, 5);
  }
}

// A bevel's profile contour reshapes its relief (a level one leaves nothing to shade) and its
// gloss contour the light it takes (turned over, the lit slope goes dark and the other light).
TEST(Effects, BevelContoursReshapeTheReliefAndItsLight) {
  Bevel b;
  b.size = 5;
  const auto plain = bevelled(b);
  ASSERT_GT(plain.at(20, 12)[0], 131);
  ASSERT_LT(plain.at(20, 27)[0], 125);
  Bevel level = b;
  level.profile = Contour{{{0, 0.3, false}, {1, 0.3, false}}, false};
  const auto flat = bevelled(level);
  for (std::uint32_t y = 0; y < 40; ++y) EXPECT_EQ(at(flat, 20, y), (Px{128, 128, 128, 255})) << "y " << y;
  Bevel over = b;
  over.gloss = Contour{{{0, 1, false}, {1, 0, false}}, false};
  const auto turned = bevelled(over);
  EXPECT_LT(turned.at(20, 12)[0], 125);
  EXPECT_GT(turned.at(20, 27)[0], 131);
  EXPECT_EQ(at(turned, 20, 20), (Px{128, 128, 128, 255})) << "the flat top";
}

// A stroke emboss raises the stroke's band: lit where the band faces the light, shaded where it
// turns away, over the stroke and nowhere else; without a stroke it draws nothing.
TEST(Effects, AStrokeEmbossRaisesTheStrokeItself) {
  Bevel b;
  b.style = BevelStyle::StrokeEmboss;
  b.technique = BevelTechnique::ChiselHard;
  b.size = 2;
  b.angle = 90;
  b.highlight_mode = b.shadow_mode = BlendMode::Normal;
  b.highlight_opacity = b.shadow_opacity = 1;
  auto drawn = [&](bool with_stroke, bool with_emboss) {
    LayerEffects fx;
    if (with_stroke) fx.strokes.push_back(Stroke{{0.5, 0.5, 0.5}, BlendMode::Normal, 1, StrokePosition::Outside, 6, {}, {}});
    if (with_emboss) fx.bevels.push_back(b);
    Scene s{40, 40, {pixel("square", solid(14, 14, {255, 0, 0, 255}), 13, 13)}};
    s.nodes[0].effects = std::move(fx);
    return draw(s);
  };
  const auto plain = drawn(true, false), embossed = drawn(true, true);
  // Lit from above: along column 20 the band runs over rows 7..12 above the square and 27..32
  // below it; each band's upper edge faces the light, its lower edge turns away.
  EXPECT_GT(at(embossed, 20, 7)[0], at(plain, 20, 7)[0] + 20);
  EXPECT_LT(at(embossed, 20, 12)[0], at(plain, 20, 12)[0] - 20);
  EXPECT_GT(at(embossed, 20, 27)[0], at(plain, 20, 27)[0] + 20);
  EXPECT_LT(at(embossed, 20, 32)[0], at(plain, 20, 32)[0] - 20);
  for (const std::uint32_t y : {5U, 20U, 35U}) EXPECT_EQ(at(embossed, 20, y), at(plain, 20, y)) << "off the band, y " << y;
  EXPECT_EQ(max_difference(drawn(false, true), drawn(false, false)), 0);
}

// A glow of a gradient takes its colours from the strongest part of the glow (the first stop) to
// the faintest (the last), its alpha the glow's strength times the gradient's opacity: a
// gradient of one opaque colour draws as a glow of that colour.
TEST(Effects, GlowsOfAGradientRunFromTheirStrongestPartToTheirFaintest) {
  const Gradient red_to_blue{{{0, 0.5, {1, 0, 0}}, {1, 0.5, {0, 0, 1}}}, {}};
  const Gradient all_red{{{0, 0.5, {1, 0, 0}}}, {{0, 0.5, 1}}};
  for (const bool inner : {false, true}) {
    SCOPED_TRACE(inner ? "inner" : "outer");
    auto drawn = [&](std::optional<Gradient> g) {
      Glow e{{1, 0, 0}, BlendMode::Normal, 1, 0, 8, 0.5, false, false, {}, std::move(g)};
      LayerEffects fx;
      (inner ? fx.inner_glows : fx.outer_glows).push_back(e);
      Scene s{40, 40, {pixel("square", solid(14, 14, {255, 255, 255, 255}), 13, 13)}};
      s.nodes[0].effects = std::move(fx);
      s.nodes[0].fill_opacity = 0;
      return draw(s);
    };
    const auto red = drawn(std::nullopt);
    EXPECT_LE(max_difference(drawn(all_red), red), 1);
    const auto img = drawn(red_to_blue);
    // Along row 20: strongest at the shape's edge (x = 13), fading away from it.
    const std::uint32_t near = inner ? 13 : 12, far = inner ? 16 : 8;
    EXPECT_GT(at(img, near, 20)[0], 3 * at(img, near, 20)[2]);
    EXPECT_GT(at(img, far, 20)[2], at(img, far, 20)[0]);
    for (const std::uint32_t x : {near, far}) EXPECT_NEAR(at(img, x, 20)[3], at(red, x, 20)[3], 1) << x;
  }
}

// ---- effects of a group ----

// A red and a blue square side by side, as two layers and as one picture of both.
std::vector<Node> two_squares() {
  return {pixel("red", solid(10, 10, {255, 0, 0, 255}), 10, 10), pixel("blue", solid(10, 10, {0, 0, 255, 255}), 20, 10)};
}
media::Image both_squares() {
  media::Image img = solid(20, 10, {255, 0, 0, 255});
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 10; x < 20; ++x) std::memcpy(img.at(x, y), std::array<std::uint8_t, 4>{0, 0, 255, 255}.data(), 4);
  return img;
}

LayerEffects shadow_glow_and_stroke() {
  LayerEffects fx;
  fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.8, 120, 3, 0, 2, true, {}});
  fx.inner_glows.push_back(Glow{{1, 1, 1}, BlendMode::Screen, 0.7, 0, 3, 0.5, false, false, {}, {}});
  fx.strokes.push_back(Stroke{{0, 1, 0}, BlendMode::Normal, 1, StrokePosition::Outside, 2, {}, {}});
  return fx;
}

// A group's effects are drawn from what the group draws alone, under the group's own mode,
// opacity, fill opacity, mask and colour overlay, as a layer holding that picture would be drawn
// (a pass-through group as one in normal mode).
TEST(Effects, AGroupsEffectsAreALayersEffectsOnWhatTheGroupDraws) {
  const struct {
    const char* name;
    void (*set)(Node&);
    bool clip = false;     // a layer clipped to it
    bool clipped = false;  // itself clipped to a layer below it
  } cases[] = {
      {"plain", [](Node&) {}},
      {"multiply at half opacity",
       [](Node& n) {
         n.mode = BlendMode::Multiply;
         n.opacity = 0.5;
       }},
      {"no fill", [](Node& n) { n.fill_opacity = 0; }},
      {"multiply at half fill, its interior effects blended as a group",
       [](Node& n) {
         n.mode = BlendMode::Multiply;
         n.fill_opacity = 0.5;
         n.interior_as_group = true;
       }},
      {"a mask hiding its right part",
       [](Node& n) {
         UserMask m;
         m.rect = Rect{0, 0, 24, 40};
         m.pixels.assign(24 * 40, 255);
         n.mask = m;
       }},
      {"a colour overlay", [](Node& n) { n.overlay = ColorOverlay{{255, 255, 0}, 0.5, BlendMode::Normal, true}; }},
      {"a layer clipped to it", [](Node&) {}, true},
      {"clipped to a layer below it", [](Node& n) { n.clipped = true; }, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Node g = test::group("group", BlendMode::PassThrough, two_squares());
    Node flat = pixel("flat", both_squares(), 10, 10);
    for (Node* n : {&g, &flat}) {
      n->effects = shadow_glow_and_stroke();
      c.set(*n);
    }
    Scene grouped{40, 40, {test::fill("backdrop", {90, 140, 200}), g}};
    Scene layered{40, 40, {test::fill("backdrop", {90, 140, 200}), flat}};
    if (c.clipped)
      for (Scene* s : {&grouped, &layered})
        s->nodes.insert(s->nodes.begin() + 1, pixel("base", solid(22, 30, {255, 255, 255, 255}), 4, 4));
    const std::size_t at_group = c.clipped ? 2 : 1;
    if (c.clip)
      for (Scene* s : {&grouped, &layered})
        s->nodes.push_back(test::clipped(pixel("clipped", solid(8, 30, {255, 255, 255, 255}), 16, 5)));
    const auto want = draw(layered);
    EXPECT_LE(max_difference(draw(grouped), want), 1);
    // The group's effects show: without them it is another picture.
    grouped.nodes[at_group].effects = {};
    grouped.nodes[at_group].overlay.reset();
    EXPECT_GT(max_difference(draw(grouped), want), 40);
  }
}

// A group with effects inside another: the inner group's effects are part of what the outer one
// draws, and so of the shape its own effects follow.
TEST(Effects, EffectsOfAGroupInsideAGroupAreDrawnFirst) {
  LayerEffects shadow, stroke;
  shadow.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Normal, 1, 0, 4, 0, 0, true, {}});
  stroke.strokes.push_back(Stroke{{0, 1, 0}, BlendMode::Normal, 1, StrokePosition::Outside, 2, {}, {}});
  Node inner = test::group("inner", BlendMode::Normal, two_squares());
  inner.effects = shadow;
  Node outer = test::group("outer", BlendMode::PassThrough, {inner});
  outer.effects = stroke;
  Scene nested{40, 40, {outer}};
  // By hand: the squares with their shadow drawn alone, then that picture stroked.
  Node flat = pixel("flat", both_squares(), 10, 10);
  flat.effects = shadow;
  Node picture = pixel("picture", draw(Scene{40, 40, {flat}}));
  picture.effects = stroke;
  const auto img = draw(nested);
  EXPECT_LE(max_difference(img, draw(Scene{40, 40, {picture}})), 1);
  // The shadow falls 4 pixels to the left (light from the right) and the stroke wraps it too.
  EXPECT_EQ(at(img, 7, 15), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(img, 5, 15), (Px{0, 255, 0, 255}));
  // An empty group's effects have no shape to follow.
  Node empty = test::group("empty", BlendMode::Normal, {});
  empty.effects = stroke;
  const auto none = draw(Scene{40, 40, {test::fill("backdrop", {90, 140, 200}), empty}});
  EXPECT_EQ(at(none, 20, 20), (Px{90, 140, 200, 255}));
}

// A large shape's effects are worked out only where its planes do not hold one value over the
// effects' reach; elsewhere their values are known. Where that split falls follows the box the
// effects are drawn over, which a lone pixel far above and to the left of the shape moves, a
// pixel further at each step, through a whole tile and so past every alignment of the shape's
// straight edges: the shape's effects are the same wherever it falls, and the same as where the
// whole box is worked (the shape alone, whose edges take most of its box). The shape holds an
// opaque part beside a part of one translucent value, soft edges and a hole.
TEST(Effects, ALargeShapesEffectsAreTheSameWhereverTheWorkOverItIsSplit) {
  constexpr std::uint32_t kW = 250, kH = 210;
  const auto shape = [](std::uint32_t pad_x, std::uint32_t pad_y) {
    media::Image img(kW + pad_x, kH + pad_y, 4);
    for (std::uint32_t y = 0; y < img.height(); ++y)
      for (std::uint32_t x = 0; x < img.width(); ++x) {
        const double u = double(x) - pad_x, v = double(y) - pad_y;
        std::uint8_t* p = img.at(x, y);
        p[0] = static_cast<std::uint8_t>(127.5 + 127 * std::sin(u / 40));
        p[1] = static_cast<std::uint8_t>(127.5 + 127 * std::cos(v / 30));
        p[2] = static_cast<std::uint8_t>(std::int64_t(u + v) & 255);
        double a = 0;
        if (u >= 0 && v >= 0) {
          a = std::min(1.0, std::min({u + 1, kW - u, v + 1, kH - v}) / 6.0);
          if (u >= 170 && v >= 30 && v < 110) a = 0.4;  // one translucent value, edged sharply
          if (std::hypot(u - 50, v - 50) < 15) a = 0;  // a hole
        }
        p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
      }
    if (pad_x > 0 || pad_y > 0) img.at(0, 0)[3] = 255;
    return img;
  };
  const struct {
    const char* name;
    void (*add)(LayerEffects&);
  } cases[] = {
      {"shadow and outside stroke",
       [](LayerEffects& fx) {
         fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.6, 120, 9, 0, 14, true, {}});
         fx.strokes.push_back(Stroke{{0, 0.2, 0.8}, BlendMode::Normal, 1, StrokePosition::Outside, 4, {}, {}});
       }},
      {"a spread shadow, a glow and a centred stroke",
       [](LayerEffects& fx) {
         fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.8, 30, 5, 0.4, 10, true, {}});
         fx.outer_glows.push_back(Glow{{1, 0.9, 0.2}, BlendMode::Screen, 0.7, 0.2, 12, 0.5, false, false, {}, {}});
         fx.strokes.push_back(Stroke{{1, 1, 1}, BlendMode::Normal, 1, StrokePosition::Center, 3, {}, {}});
       }},
      {"a shadow the layer does not knock out and a glow, beneath its opaque part alone",
       [](LayerEffects& fx) {
         fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.6, 30, 21, 0, 12, false, {}});
         fx.outer_glows.push_back(Glow{{1, 0.9, 0.2}, BlendMode::Screen, 0.7, 0, 10, 0.5, false, false, {}, {}});
         fx.strokes.push_back(Stroke{{0, 0.2, 0.8}, BlendMode::Normal, 1, StrokePosition::Outside, 2, {}, {}});
       }},
      {"an inner glow beside the shadow (the distances read whole)",
       [](LayerEffects& fx) {
         fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.6, 120, 9, 0, 14, true, {}});
         fx.inner_glows.push_back(Glow{{1, 1, 0}, BlendMode::Screen, 0.8, 0.1, 6, 0.5, false, false, {}, {}});
         fx.strokes.push_back(Stroke{{1, 0, 0}, BlendMode::Normal, 1, StrokePosition::Inside, 3, {}, {}});
       }},
  };
  constexpr std::int64_t kLeft = 330, kTop = 330;  // the shape's corner on the canvas
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto drawn = [&](std::uint32_t pad_x, std::uint32_t pad_y) {
      Scene s{620, 580, {pixel("shape", shape(pad_x, pad_y), kLeft - pad_x, kTop - pad_y)}};
      c.add(s.nodes[0].effects);
      return draw(s);
    };
    const media::Image alone = drawn(0, 0);
    for (std::uint32_t step = 0; step < 32; ++step) {
      const std::uint32_t px = 290 + step, py = 300 + step;
      SCOPED_TRACE(::testing::Message() << px << " x " << py);
      const media::Image moved = drawn(px, py);
      // Everything but the lone pixel and its own effects (within 60 pixels of it).
      int differ = 0;
      for (std::uint32_t y = 0; y < alone.height(); ++y)
        for (std::uint32_t x = 0; x < alone.width(); ++x) {
          if (std::int64_t{x} < kLeft - px + 60 && std::int64_t{y} < kTop - py + 60) continue;
          differ += std::memcmp(alone.at(x, y), moved.at(x, y), 4) != 0;
        }
      EXPECT_EQ(differ, 0);
    }
  }
}

// A large shape read through its tiles by strokes, shadows and glows beneath it is held by the
// tiles that hold more than one value, and its distances only where they were measured; elsewhere
// they are made from the shape's values as they are read. The picture is the one drawn from whole
// planes, which an effect that reads them whole (a satin, here drawing nothing) makes. The shape's
// wide soft edge holds tiles of translucent pixels alone, its sharp edges and hole tiles that are
// measured.
TEST(Effects, ShapesAndDistancesHeldByTheirTilesDrawAsWholePlanes) {
  media::Image img(1100, 1000, 4);
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 90;
      double a = std::min(1.0, (x + 1) / 100.0);  // soft on the left, sharp elsewhere
      if (std::hypot(double(x) - 400, double(y) - 280) < 20) a = 0;
      p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
  const struct {
    const char* what;
    void (*add)(LayerEffects&);
  } cases[] = {
      {"outside and centred strokes",
       [](LayerEffects& fx) {
         fx.strokes.push_back(Stroke{{0, 0.2, 0.8}, BlendMode::Normal, 1, StrokePosition::Outside, 5, {}, {}});
         fx.strokes.push_back(Stroke{{1, 1, 1}, BlendMode::Normal, 0.7, StrokePosition::Center, 3, {}, {}});
       }},
      {"a spread shadow and glow beside an inside stroke",
       [](LayerEffects& fx) {
         fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.8, 30, 7, 0.5, 12, true, {}});
         fx.outer_glows.push_back(Glow{{1, 0.9, 0.2}, BlendMode::Screen, 0.7, 0.3, 10, 0.5, false, false, {}, {}});
         fx.strokes.push_back(Stroke{{1, 0, 0}, BlendMode::Normal, 1, StrokePosition::Inside, 4, {}, {}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto drawn = [&](bool read_whole) {
      Scene s{1220, 1120, {pixel("shape", img, 60, 60)}};
      c.add(s.nodes[0].effects);
      if (read_whole) {
        Satin none;
        none.opacity = 0;
        s.nodes[0].effects.satins.push_back(none);
      }
      return draw(s);
    };
    const media::Image by_tiles = drawn(false), whole = drawn(true);
    int differ = 0;
    for (std::uint32_t y = 0; y < whole.height(); ++y)
      for (std::uint32_t x = 0; x < whole.width(); ++x) differ += std::memcmp(by_tiles.at(x, y), whole.at(x, y), 4) != 0;
    EXPECT_EQ(differ, 0);
  }
}

// A group's picture is drawn from what it holds, a picture among them (a group's with effects,
// or 16-bit pixels) copied where nothing else draws: the same as when a clear layer over the
// whole canvas takes part everywhere. Translucent pixels keep their colour and alpha, and a clear
// pixel with a colour comes out clear.
TEST(Effects, AGroupDrawsThePicturesItHoldsAsTheyAreWhereNothingElseDrawsOverThem) {
  media::Image deep(120, 100, 4, 16);
  for (std::uint32_t y = 0; y < deep.height(); ++y)
    for (std::uint32_t x = 0; x < deep.width(); ++x) {
      auto* p = reinterpret_cast<std::uint16_t*>(deep.at(x, y));
      p[0] = static_cast<std::uint16_t>(x * 541 + y * 17);
      p[1] = static_cast<std::uint16_t>(y * 653);
      p[2] = static_cast<std::uint16_t>((x ^ y) * 311);
      // Opaque, translucent in steps that are not whole bytes, and clear with a colour.
      p[3] = x < 40 ? 65535 : x < 80 ? static_cast<std::uint16_t>(1 + (x * 977 + y * 131) % 65534) : (y % 3 ? 0 : 30000);
    }
  LayerEffects shadow, stroke;
  shadow.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.5, 120, 4, 0, 10, true, {}});
  shadow.strokes.push_back(Stroke{{0.1, 0.1, 0.6}, BlendMode::Normal, 1, StrokePosition::Outside, 2, {}, {}});
  stroke.strokes.push_back(Stroke{{0, 1, 0}, BlendMode::Normal, 1, StrokePosition::Outside, 3, {}, {}});
  const auto scene = [&](bool clear_over) {
    const auto with_clear = [&](std::vector<Node> nodes) {
      if (clear_over) nodes.push_back(pixel("clear", solid(200, 180, {0, 0, 0, 0})));
      return nodes;
    };
    Node inner = test::group("inner", BlendMode::PassThrough,
                             with_clear(std::vector<Node>{pixel("deep", deep, 40, 30),
                                                          pixel("photo", test::textured(30, 20, 1, test::Edge::Soft), 50, 60)}));
    inner.effects = shadow;
    Node middle = test::group("middle", BlendMode::PassThrough, with_clear(std::vector<Node>{inner}));
    middle.effects = shadow;
    Node outer = test::group("outer", BlendMode::PassThrough, with_clear(std::vector<Node>{middle}));
    outer.effects = stroke;
    return Scene{200, 180, {outer}};
  };
  const auto copied = draw(scene(false));
  const auto drawn = draw(scene(true));
  EXPECT_EQ(std::memcmp(copied.data(), drawn.data(), copied.size_bytes()), 0);
}

// Groups nested around an opaque picture, each with effects beneath it and around it: each group
// refers to the picture the one inside it holds where nothing else draws over it, and draws only
// the rest of its box. The pictures are the same as when a clear layer over the whole canvas in
// every group makes each draw its whole box: with the nest alone, with a layer beside the picture
// on its rows (each group's rest is drawn in parts beside the shared one, which that layer lies
// past), over its middle (the shared part is cut to one side of it), and in a nest whose groups
// fade (drawn whole: a picture drawn at less than full opacity is not shared).
TEST(Effects, NestedGroupsShareThePictureTheyHoldAndDrawTheSame) {
  LayerEffects fx;
  fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.5, 120, 6, 0, 12, true, {}});
  fx.strokes.push_back(Stroke{{0.1, 0.6, 0.2}, BlendMode::Normal, 1, StrokePosition::Outside, 2, {}, {}});
  const struct {
    const char* name;
    bool right = false, over = false;
    double opacity = 1;
  } cases[] = {
      {"the nest alone"},
      {"a layer beside it", true},
      {"a layer over its middle", false, true},
      {"beside it and over its middle, the groups faded", true, true, 0.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scene = [&](bool clear_over) {
      Node inside = pixel("photo", test::textured(200, 150, 2, test::Edge::Opaque), 50, 40);
      for (int level = 0; level < 4; ++level) {
        std::vector<Node> held{inside};
        if (c.right && level == 1) held.push_back(pixel("right", solid(14, 50, {200, 30, 30, 255}), 280, 80));
        if (c.over && level == 2) held.push_back(pixel("over", test::textured(20, 30, 5, test::Edge::Soft), 110, 90));
        if (clear_over) held.push_back(pixel("clear", solid(300, 240, {0, 0, 0, 0})));
        Node g = test::group("level", BlendMode::PassThrough, held);
        g.effects = fx;
        g.opacity = c.opacity;
        inside = g;
      }
      return Scene{300, 240, {test::fill("backdrop", {90, 140, 200}), inside}};
    };
    const auto shared = draw(scene(false));
    const auto whole = draw(scene(true));
    EXPECT_EQ(std::memcmp(shared.data(), whole.data(), shared.size_bytes()), 0);
  }
}

// A group with effects around one picture drawn as it is takes that picture as its own instead of
// drawing it again: of 8 bits with soft alpha (some of its clear pixels coloured) or without alpha,
// of 16 bits, and one the canvas cuts (drawn, as the group's picture holds only what the canvas
// does). The group faded, masked and in another mode, with effects inside the shape and a colour
// overlay, or nested in another: each draws as when a clear layer beside the picture makes the
// group draw its box.
TEST(Effects, AGroupAroundOnePictureDrawsAsWhenItDrawsThePicture) {
  media::Image soft = test::textured(90, 70, 3, test::Edge::Soft);
  for (std::uint32_t x = 0; x < 90; x += 9) {
    std::uint8_t* px = soft.at(x, 35);
    px[0] = 250, px[1] = 20, px[2] = 20, px[3] = 0;
  }
  media::Image deep(90, 70, 4, 16);
  for (std::uint32_t y = 0; y < 70; ++y)
    for (std::uint32_t x = 0; x < 90; ++x)
      for (int c = 0; c < 4; ++c) {
        const std::uint32_t v = soft.at(x, y)[c] * 257U;
        reinterpret_cast<std::uint16_t*>(deep.at(x, y))[c] = static_cast<std::uint16_t>(v > 40 ? v - (x * 7 + y) % 40 : v);
      }
  const struct {
    const char* name;
    media::Image picture;
    std::int64_t left;
  } pictures[] = {
      {"8 bits, soft alpha", soft, 40},
      {"8 bits without alpha", test::textured(90, 70, 4, test::Edge::Opaque, true), 40},
      {"16 bits", deep, 40},
      {"cut by the canvas", soft, -20},
  };
  LayerEffects beside;
  beside.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.6, 120, 5, 0, 9, true, {}});
  beside.strokes.push_back(Stroke{{0.1, 0.6, 0.2}, BlendMode::Normal, 1, StrokePosition::Outside, 2, {}, {}});
  LayerEffects within = beside;
  within.inner_shadows.push_back(Shadow{{0.2, 0, 0.4}, BlendMode::Normal, 0.8, 60, 3, 0, 5, true, {}});
  within.bevels.push_back(Bevel{});
  enum class Group { Plain, FadedMaskedMultiplied, EffectsWithinAndOverlay, Nested };
  const std::pair<const char*, Group> groups[] = {{"plain", Group::Plain},
                                                  {"faded, masked, in multiply", Group::FadedMaskedMultiplied},
                                                  {"effects within, colour overlay", Group::EffectsWithinAndOverlay},
                                                  {"nested in another", Group::Nested}};
  for (const auto& pic : pictures)
    for (const auto& [what, kind] : groups) {
      SCOPED_TRACE(std::string(pic.name) + ", " + what);
      const auto scene = [&](bool clear_beside) {
        std::vector<Node> held{pixel("photo", pic.picture, pic.left, 30)};
        if (clear_beside) held.push_back(pixel("clear", solid(10, 10, {0, 0, 0, 0}), 0, 0));
        Node g = test::group("frame", BlendMode::PassThrough, held);
        g.effects = kind == Group::EffectsWithinAndOverlay ? within : beside;
        if (kind == Group::FadedMaskedMultiplied) {
          g.opacity = 0.7;
          g.fill_opacity = 0.6;
          g.mode = BlendMode::Multiply;
          UserMask m;
          m.rect = Rect{30, 40, 80, 50};
          m.pixels.resize(80 * 50);
          for (std::size_t i = 0; i < m.pixels.size(); ++i) m.pixels[i] = static_cast<std::uint8_t>(i * 7 % 256);
          g.mask = m;
        }
        if (kind == Group::EffectsWithinAndOverlay) g.overlay = ColorOverlay{{200, 120, 40}, 0.5, BlendMode::Overlay, true};
        if (kind == Group::Nested) {
          g = test::group("outer", BlendMode::PassThrough, {g});
          g.effects = beside;
        }
        return Scene{200, 150, {test::fill("backdrop", {90, 140, 200}), g}};
      };
      const auto taken = draw(scene(false)), drawn = draw(scene(true));
      ASSERT_EQ(taken.size_bytes(), drawn.size_bytes());
      EXPECT_EQ(std::memcmp(taken.data(), drawn.data(), taken.size_bytes()), 0);
    }
}

}  // namespace
}  // namespace layers

namespace layers {
namespace {

// Numbers no file reaches the drawing with (the reader checks them) from a scene built by code:
// an angle past a turn draws as its place within one, one that is not a number as the default,
// a colour that is not a number as black.
TEST(Effects, NumbersOutOfRangeFromCodeDrawAsTheirNearestSense) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kHuge = 1e308;
  const double turned = std::fmod(kHuge, 360.0);
  const auto shadow = [](double angle, float red) {
    LayerEffects fx;
    fx.drop_shadows.push_back(Shadow{{red, 0, 0}, BlendMode::Normal, 1, angle, 4, 0, 2, true, {}});
    return square(fx);
  };
  const auto bevel = [](double angle) {
    LayerEffects fx;
    Bevel b;
    b.angle = angle;
    fx.bevels.push_back(b);
    return square(fx);
  };
  const auto satin = [](double angle) {
    LayerEffects fx;
    Satin s;
    s.angle = angle;
    s.distance = 3;
    s.size = 2;
    fx.satins.push_back(s);
    return square(fx);
  };
  const auto overlay = [](double angle, float red) {
    LayerEffects fx;
    GradientOverlay o;
    o.gradient = Gradient{{{0, 0.5, {red, 1, 1}}, {1, 0.5, {0, 0, 1}}}, {}};
    o.angle = angle;
    fx.gradient_overlays.push_back(o);
    return square(fx);
  };
  const auto pattern = [](double angle) {
    Scene s{30, 30, {pixel("white", solid(30, 30, {255, 255, 255, 255}))}};
    Node n;
    n.name = "pattern";
    n.kind = NodeKind::Fill;
    auto tile = std::make_shared<media::Image>(solid(3, 2, {10, 200, 90, 255}));
    tile->at(0, 0)[1] = 20;
    n.pattern = PatternFill{tile, 100, angle, 0.5, 0};
    s.nodes.push_back(std::move(n));
    return s;
  };
  const struct {
    const char* what;
    Scene given, same;
  } cases[] = {
      {"a shadow's light turned past a turn", shadow(kHuge, 0), shadow(turned, 0)},
      {"a shadow's light turned past a turn back", shadow(-kHuge, 0), shadow(-turned, 0)},
      {"a shadow's light not a number", shadow(kNaN, 0), shadow(120, 0)},
      {"a shadow's colour not a number", shadow(90, std::numeric_limits<float>::quiet_NaN()), shadow(90, 0)},
      {"a bevel's light turned past a turn", bevel(kHuge), bevel(turned)},
      {"a satin turned past a turn", satin(kHuge), satin(turned)},
      {"a gradient overlay turned past a turn", overlay(kHuge, 1), overlay(turned, 1)},
      {"a gradient stop's colour not a number", overlay(0, std::numeric_limits<float>::quiet_NaN()), overlay(0, 0)},
      {"a pattern fill turned past a turn", pattern(kHuge), pattern(turned)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto given = draw(c.given), same = draw(c.same);
    ASSERT_EQ(given.size_bytes(), same.size_bytes());
    EXPECT_EQ(std::memcmp(given.data(), same.data(), given.size_bytes()), 0);
  }
  // The sane forms draw something: the comparisons above are not of two empty pictures.
  EXPECT_EQ(at(draw(shadow(turned, 0)), 15, 15), kRed);
  EXPECT_NE(at(draw(shadow(turned, 0)), 11, 7), kNone);  // 296 degrees: the shadow falls up and to the left
}

// Beneath a large shape of one alpha, a shadow (knocked out by the layer or not) and a glow show
// through wherever the shape is not opaque, and only an opaque shape hides them: its middle is then
// the shape. (A shadow knocked out by a shape of alpha 254 keeps 1/255 of itself, lost in rounding.)
TEST(Effects, WhatIsBeneathALargeShapeShowsThroughAnyAlphaButFull) {
  for (const bool knocks_out : {false, true}) {
    for (const int alpha : {102, 153, 230, 254, 255}) {
      if (knocks_out && alpha == 254) continue;
      SCOPED_TRACE(testing::Message() << "alpha " << alpha << (knocks_out ? ", knocked out" : ""));
      const auto drawn = [&](bool effects) {
        const auto a = static_cast<std::uint8_t>(alpha);
        Scene s{600, 600, {pixel("shape", solid(400, 400, {200, 200, 200, a}), 100, 100)}};
        if (effects) {
          LayerEffects& fx = s.nodes[0].effects;
          fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 1, 120, 0, 0, 8, knocks_out, {}});
          if (!knocks_out) fx.outer_glows.push_back(Glow{{0, 0, 1}, BlendMode::Normal, 1, 0, 8, 0.5, false, false, {}, {}});
        }
        return draw(s);
      };
      const Px plain = at(drawn(false), 300, 300), with = at(drawn(true), 300, 300);
      if (alpha == 255) {
        EXPECT_EQ(with, plain);
      } else {
        EXPECT_GT(with[3], plain[3]);
      }
    }
  }
}

}  // namespace
}  // namespace layers

namespace layers::detail {
namespace {

// A shared picture's shape is known as whole over its rows' runs of full alpha: only full alpha
// counts (a 16-bit 65534 does not), and of several runs on a row the longest is kept.
TEST(Effects, APicturesRunsOfFullAlphaAreItsLongestOnEachRow) {
  const struct {
    const char* what;
    std::vector<std::uint16_t> alpha;
    std::pair<std::uint32_t, std::uint32_t> run;
  } rows[] = {
      {"whole", {65535, 65535, 65535, 65535, 65535, 65535}, {0, 6}},
      {"none", {0, 65534, 1, 0, 30000, 65534}, {0, 0}},
      {"the longer of two", {65535, 0, 65535, 65535, 65535, 65534}, {2, 5}},
      {"to the row's end", {0, 65534, 65535, 65535, 65535, 65535}, {2, 6}},
  };
  media::Image deep(6, std::size(rows), 4, 16);
  for (std::uint32_t y = 0; y < deep.height(); ++y)
    for (std::uint32_t x = 0; x < deep.width(); ++x) {
      auto* p = reinterpret_cast<std::uint16_t*>(deep.at(x, y));
      p[0] = p[1] = p[2] = 1000;
      p[3] = rows[y].alpha[x];
    }
  for (const unsigned threads : {1U, 4U}) {
    const OpaqueRuns runs = opaque_runs(deep, threads);
    ASSERT_EQ(runs.size(), std::size(rows));
    for (std::uint32_t y = 0; y < deep.height(); ++y) {
      SCOPED_TRACE(rows[y].what);
      EXPECT_EQ(runs[y], rows[y].run);
    }
  }
  // A picture without alpha is whole.
  const OpaqueRuns rgb = opaque_runs(media::Image(5, 2, 3), 1);
  EXPECT_EQ(rgb, (OpaqueRuns{{0, 5}, {0, 5}}));
}

}  // namespace
}  // namespace layers::detail
