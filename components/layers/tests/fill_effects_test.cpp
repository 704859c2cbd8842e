// A large fill kept in its settings with layer effects is drawn as its picture would be: each
// effect on a tall gradient fill whose edges cross every row (a slanted shape, fading to nothing
// along the gradient) draws the same pixels as the same effects on the fill's own picture, on one
// thread and on all, wherever the drawing's bands of rows begin and end.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "layers/adjust.hpp"
#include "layers/compose.hpp"
#include "layers/effects.hpp"
#include "scenes.hpp"

namespace layers {
namespace {

using test::solid;

constexpr std::uint32_t kW = 150, kH = 1400;

// A closed path through the points.
Subpath polygon(std::initializer_list<std::pair<double, double>> pts) {
  Subpath s;
  s.closed = true;
  for (const auto& [x, y] : pts) s.knots.push_back(Knot{{x, y}, {x, y}, {x, y}});
  return s;
}

// A gradient down the canvas fading from opaque to nothing and back, under a slanted shape that
// leans one way and then the other, so that its left and right edges cross every row.
Node tall_fill(const LayerEffects& fx) {
  Node n = test::fill("fill", {0, 0, 0});
  GradientFill g;
  g.gradient = {{{0, 0.5, {0.9F, 0.3F, 0.1F}}, {0.5, 0.5, {0.2F, 0.7F, 0.3F}}, {1, 0.5, {0.1F, 0.2F, 0.9F}}},
                {{0, 0.5, 1}, {0.45, 0.5, 0}, {0.55, 0.5, 0.2F}, {1, 0.5, 1}}};
  g.style = GradientStyle::Linear;
  g.angle = -80;
  n.gradient = g;
  VectorMask m;
  m.paths.push_back(polygon({{20.5, 12}, {120, 40.3}, {96.7, 700}, {131, 1380}, {14, 1330.5}, {52, 690}}));
  n.vector_mask = m;
  n.effects = fx;
  return n;
}

// The same fill as the picture it draws, with the same masks and effects.
Node as_picture(Node n) {
  n.kind = NodeKind::Pixel;
  n.pixels = Placed{0, 0, render_gradient(*n.gradient, 0, 0, kW, kH, 0, 0, kW, kH)};
  n.gradient.reset();
  return n;
}

struct Case {
  const char* what;
  LayerEffects fx;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  const auto add = [&](const char* what, auto change) {
    LayerEffects fx;
    change(fx);
    out.push_back({what, fx});
  };
  for (const auto& [name, pos] : {std::pair{"an inside stroke", StrokePosition::Inside}, {"a centred stroke", StrokePosition::Center},
                                  {"an outside stroke", StrokePosition::Outside}})
    add(name, [pos](LayerEffects& fx) { fx.strokes.push_back(Stroke{{0.1F, 0.1F, 0.6F}, BlendMode::Normal, 1, pos, 9, {}, {}}); });
  add("a drop shadow moved down and left", [](LayerEffects& fx) {
    Shadow s;
    s.angle = 60, s.distance = 37, s.size = 12, s.opacity = 0.8;
    fx.drop_shadows.push_back(s);
  });
  add("a drop shadow spread, moved up", [](LayerEffects& fx) {
    Shadow s;
    s.angle = -100, s.distance = 25, s.size = 10, s.spread = 0.4, s.knocks_out = false;
    fx.drop_shadows.push_back(s);
  });
  add("an outer glow", [](LayerEffects& fx) {
    Glow g;
    g.size = 18, g.spread = 0.2;
    fx.outer_glows.push_back(g);
  });
  add("an inner glow", [](LayerEffects& fx) {
    Glow g;
    g.size = 14, g.mode = BlendMode::Normal;
    fx.inner_glows.push_back(g);
  });
  add("an inner shadow", [](LayerEffects& fx) {
    Shadow s;
    s.distance = 9, s.size = 7;
    fx.inner_shadows.push_back(s);
  });
  add("an inner bevel, softened", [](LayerEffects& fx) {
    Bevel b;
    b.size = 11, b.soften = 3;
    fx.bevels.push_back(b);
  });
  add("an outer bevel", [](LayerEffects& fx) {
    Bevel b;
    b.style = BevelStyle::Outer, b.size = 8;
    fx.bevels.push_back(b);
  });
  add("a satin", [](LayerEffects& fx) {
    Satin s;
    s.distance = 20, s.size = 9, s.angle = 75;
    fx.satins.push_back(s);
  });
  add("a stroke embossed under a gradient overlay", [](LayerEffects& fx) {
    fx.strokes.push_back(Stroke{{0.8F, 0.7F, 0.1F}, BlendMode::Normal, 1, StrokePosition::Outside, 6, {}, {}});
    Bevel b;
    b.style = BevelStyle::StrokeEmboss, b.size = 5;
    fx.bevels.push_back(b);
    GradientOverlay o;
    o.gradient = Gradient{{{0, 0.5, {0, 1, 0}}, {1, 0.5, {1, 0, 1}}}, {}};
    o.opacity = 0.5;
    fx.gradient_overlays.push_back(o);
  });
  return out;
}

TEST(FillEffects, EachEffectOnATallFillDrawsAsOnItsPicture) {
  const Node backdrop = test::pixel("backdrop", solid(kW, kH, {200, 190, 170, 255}));
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    Node fill = tall_fill(c.fx);
    fill.opacity = 0.8;
    const Scene drawn{kW, kH, {backdrop, fill}}, reference{kW, kH, {backdrop, as_picture(fill)}};
    for (const unsigned threads : {1U, 0U}) {
      SCOPED_TRACE(threads == 1 ? "one thread" : "all threads");
      const auto got = compose(drawn, {threads});
      const auto want = compose(reference, {threads});
      ASSERT_TRUE(got && want);
      std::size_t differ = 0, first = 0;
      for (std::size_t i = 0; i < got->size_bytes(); ++i)
        if (got->data()[i] != want->data()[i] && differ++ == 0) first = i;
      EXPECT_EQ(differ, 0u) << "first at row " << first / (kW * 4) << ", column " << first % (kW * 4) / 4;
    }
  }
}

}  // namespace
}  // namespace layers
