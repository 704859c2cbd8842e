// A large fill with layer effects is drawn as its picture would be: each effect, at every reach,
// on a tall fill (of one colour, a gradient fading to nothing and back, a gradient never clear, a
// turned pattern) whose edges cross every row (a slanted shape) draws the same pixels as the same
// effects on the fill's own picture, on one thread and on all, wherever the drawing's bands of
// rows begin and end; and it is drawn a band at a time, holding less than its picture's effects.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layers/adjust.hpp"
#include "layers/compose.hpp"
#include "layers/effects.hpp"
#include "scenes.hpp"

namespace layers {
namespace {

using test::solid;

// Tall enough for two bands of the farthest reach drawn (a band is four times what its effects
// read around it).
constexpr std::uint32_t kW = 150, kH = 2600;

// A closed path through the points, their rows as a canvas 1400 tall lays them, stretched to kH.
Subpath polygon(std::initializer_list<std::pair<double, double>> pts) {
  Subpath s;
  s.closed = true;
  for (const auto& [x, y0] : pts) {
    const double y = y0 * kH / 1400;
    s.knots.push_back(Knot{{x, y}, {x, y}, {x, y}});
  }
  return s;
}

// An opaque tile of colours hashed from each texel's place.
std::shared_ptr<const media::Image> hashed_tile(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  auto t = std::make_shared<media::Image>(w, h, 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t v = (x * 73856093U ^ y * 19349663U ^ seed) * 2654435761U;
      std::uint8_t* p = t->at(x, y);
      p[0] = v >> 24, p[1] = (v >> 16) & 255, p[2] = (v >> 8) & 255, p[3] = 255;
    }
  return t;
}

enum class FillKind { Colour, FadingGradient, Gradient, Pattern };

// A fill of `kind` under a slanted shape that leans one way and then the other, so that its left
// and right edges cross every row.
Node tall_fill(FillKind kind, const LayerEffects& fx) {
  Node n = test::fill("fill", {40, 150, 220});
  GradientFill g;
  g.style = GradientStyle::Linear;
  g.angle = -80;
  switch (kind) {
    case FillKind::Colour: break;
    case FillKind::FadingGradient:
      g.gradient = {{{0, 0.5, {0.9F, 0.3F, 0.1F}}, {0.5, 0.5, {0.2F, 0.7F, 0.3F}}, {1, 0.5, {0.1F, 0.2F, 0.9F}}},
                    {{0, 0.5, 1}, {0.45, 0.5, 0}, {0.55, 0.5, 0.2F}, {1, 0.5, 1}}};
      n.gradient = g;
      break;
    case FillKind::Gradient:
      g.gradient = {{{0, 0.5, {0.9F, 0.3F, 0.1F}}, {1, 0.5, {0.1F, 0.2F, 0.9F}}}, {{0, 0.5, 1}, {1, 0.5, 0.4F}}};
      n.gradient = g;
      break;
    case FillKind::Pattern: n.pattern = PatternFill{hashed_tile(23, 17, 1), 70, 20, 3, 5}; break;
  }
  VectorMask m;
  m.paths.push_back(polygon({{20.5, 12}, {120, 40.3}, {96.7, 700}, {131, 1380}, {14, 1330.5}, {52, 690}}));
  n.vector_mask = m;
  n.effects = fx;
  return n;
}

// The same fill as the picture it draws over the canvas, with the same masks and effects.
Node as_picture(Node n) {
  const FillKind kind = n.gradient ? FillKind::Gradient : n.pattern ? FillKind::Pattern : FillKind::Colour;
  n.kind = NodeKind::Pixel;
  if (kind == FillKind::Gradient) n.pixels = Placed{0, 0, render_gradient(*n.gradient, 0, 0, kW, kH, 0, 0, kW, kH)};
  else if (kind == FillKind::Pattern) n.pixels = Placed{0, 0, render_pattern(*n.pattern, 0, 0, kW, kH)};
  else n.pixels = Placed{0, 0, solid(kW, kH, {n.fill_color.r, n.fill_color.g, n.fill_color.b, 255})};
  n.gradient.reset();
  n.pattern.reset();
  return n;
}

struct Case {
  std::string what;
  LayerEffects fx;
};

Stroke stroke(StrokePosition pos, double size, Rgb colour = {0.1F, 0.1F, 0.6F}) {
  return Stroke{colour, BlendMode::Normal, 1, pos, size, {}, {}};
}

PatternOverlay pattern_of(double scale, double angle) {
  PatternOverlay p;
  p.tile = hashed_tile(19, 29, 2);
  p.scale = scale, p.angle = angle, p.phase_x = 4, p.phase_y = 7;
  p.opacity = 0.7;
  return p;
}

// Cases of effects, each made by `change` on no effects.
struct Cases {
  std::vector<Case> out;
  template <class Change>
  void add(std::string what, Change change) {
    LayerEffects fx;
    change(fx);
    out.push_back({std::move(what), fx});
  }
};

// Each kind of effect, and the stroke of each position, of each kind of paint.
std::vector<Case> kinds() {
  Cases c;
  const auto add = [&](std::string what, auto change) { c.add(std::move(what), change); };
  for (const auto& [name, pos] : {std::pair{"an inside stroke", StrokePosition::Inside}, {"a centred stroke", StrokePosition::Center},
                                  {"an outside stroke", StrokePosition::Outside}})
    add(name, [pos](LayerEffects& fx) { fx.strokes.push_back(stroke(pos, 9)); });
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
    fx.strokes.push_back(stroke(StrokePosition::Outside, 6, {0.8F, 0.7F, 0.1F}));
    Bevel b;
    b.style = BevelStyle::StrokeEmboss, b.size = 5;
    fx.bevels.push_back(b);
    GradientOverlay o;
    o.gradient = Gradient{{{0, 0.5, {0, 1, 0}}, {1, 0.5, {1, 0, 1}}}, {}};
    o.opacity = 0.5;
    fx.gradient_overlays.push_back(o);
  });
  add("a turned pattern overlay under the colour overlay", [](LayerEffects& fx) { fx.pattern_overlays.push_back(pattern_of(0.8, 30)); });
  add("a pattern overlay at twice its size, laid from the canvas", [](LayerEffects& fx) {
    PatternOverlay p = pattern_of(2, 0);
    p.align = false;
    fx.pattern_overlays.push_back(p);
  });
  add("a centred stroke of a turned pattern", [](LayerEffects& fx) {
    Stroke s = stroke(StrokePosition::Center, 12);
    s.pattern = pattern_of(0.6, 45);
    fx.strokes.push_back(s);
  });
  add("an outside stroke of a gradient", [](LayerEffects& fx) {
    Stroke s = stroke(StrokePosition::Outside, 10);
    GradientOverlay g;
    g.gradient = Gradient{{{0, 0.5, {1, 0.2F, 0}}, {1, 0.5, {0, 0.3F, 1}}}, {}};
    g.angle = 30;
    s.gradient = g;
    fx.strokes.push_back(s);
  });
  return c.out;
}

// Each reach, on either side of 48 px (past which distances are measured by their lower envelope)
// and far past it, of the effects whose reach grows with their size or distance.
std::vector<Case> reaches() {
  Cases c;
  const auto add = [&](std::string what, auto change) { c.add(std::move(what), change); };
  for (const double r : {47.0, 48.0, 49.0, 96.0, 250.0}) {
    const std::string at = " of " + std::to_string(int(r)) + " px";
    add("an inside stroke" + at, [r](LayerEffects& fx) { fx.strokes.push_back(stroke(StrokePosition::Inside, r)); });
    add("an outside stroke" + at, [r](LayerEffects& fx) { fx.strokes.push_back(stroke(StrokePosition::Outside, r)); });
    add("a centred pattern stroke" + at, [r](LayerEffects& fx) {
      Stroke s = stroke(StrokePosition::Center, r);
      s.pattern = pattern_of(1, 15);
      fx.strokes.push_back(s);
    });
    add("a drop shadow spread, moved" + at, [r](LayerEffects& fx) {
      Shadow s;
      s.angle = -70, s.distance = r, s.size = r / 3, s.spread = 0.5;
      fx.drop_shadows.push_back(s);
    });
    add("an outer glow spread" + at, [r](LayerEffects& fx) {
      Glow g;
      g.size = r, g.spread = 0.6;
      fx.outer_glows.push_back(g);
    });
    add("an inner bevel" + at, [r](LayerEffects& fx) {
      Bevel b;
      b.size = r;
      fx.bevels.push_back(b);
    });
  }
  return c.out;
}

// Each case on a fill of each kind draws as on the fill's picture, on one thread and on all, and
// is drawn a band at a time, holding less than its picture's effects drawn whole.
void expect_as_pictures(const std::vector<Case>& cases) {
  const Node backdrop = test::pixel("backdrop", solid(kW, kH, {200, 190, 170, 255}));
  const std::pair<const char*, FillKind> fills[] = {{"of one colour", FillKind::Colour},
                                                   {"of a gradient fading to nothing", FillKind::FadingGradient},
                                                   {"of a gradient", FillKind::Gradient},
                                                   {"of a turned pattern", FillKind::Pattern}};
  for (const Case& c : cases)
    for (const auto& [kind_name, kind] : fills) {
      SCOPED_TRACE(c.what + ", a fill " + kind_name);
      Node fill = tall_fill(kind, c.fx);
      fill.opacity = 0.8;
      if (!c.fx.pattern_overlays.empty()) fill.overlay = ColorOverlay{{250, 20, 90}, 0.3, BlendMode::Multiply, true};
      const Scene drawn{kW, kH, {backdrop, fill}}, reference{kW, kH, {backdrop, as_picture(fill)}};
      EXPECT_LT(working_bytes(drawn, {1}), working_bytes(reference, {1}));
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

TEST(FillEffects, EachEffectOnATallFillDrawsAsOnItsPicture) { expect_as_pictures(kinds()); }

TEST(FillEffects, EffectsOfEachReachOnATallFillDrawAsOnItsPicture) { expect_as_pictures(reaches()); }

}  // namespace
}  // namespace layers
