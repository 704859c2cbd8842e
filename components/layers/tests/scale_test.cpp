// Previews drawn at their own scale: the shrunk scene against the whole drawing shrunk, the places
// of layers and masks kept to a fraction of a pixel, and scenes that cannot be drawn still refused.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "layers/compose.hpp"
#include "layers/adjust.hpp"
#include "layers/effects.hpp"
#include "layers/scale.hpp"
#include "pictures.hpp"
#include "scenes.hpp"
#include "testing/shrunk_pictures.hpp"

namespace layers {
namespace {

using test::Edge;
using test::textured;

// The mean absolute difference of two pictures of one size, premultiplied, in 0..1.
double mad(const media::Image& a, const media::Image& b) {
  double sum = 0;
  const std::size_t n = std::size_t{a.width()} * a.height();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = a.data() + i * 4;
    const std::uint8_t* q = b.data() + i * 4;
    for (int c = 0; c < 3; ++c) sum += std::fabs(p[c] * p[3] - q[c] * q[3]) / (255.0 * 255.0);
    sum += std::fabs(p[3] - q[3]) / 255.0;
  }
  return sum / double(n * 4);
}

Scene poster() {
  Scene s{900, 700, {test::pixel("photo", textured(900, 700, 0, Edge::Opaque, true))}};
  const BlendMode modes[] = {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen, BlendMode::Overlay,
                             BlendMode::Normal, BlendMode::SoftLight, BlendMode::Normal, BlendMode::Darken};
  const Edge edges[] = {Edge::Soft, Edge::Disc, Edge::Strokes, Edge::Ramp};
  for (int i = 0; i < 12; ++i)
    s.nodes.push_back(test::pixel("l" + std::to_string(i), textured(170 + 37 * i, 90 + 23 * i, i, edges[i % 4]),
                                  (i * 157) % 800 - 60, (i * 97) % 600 - 40, modes[i % 8], i % 3 ? 1.0 : 0.7));
  s.nodes.push_back(test::pixel("outside", textured(50, 50, 1, Edge::Opaque), 2000, -300));
  // What a node's settings hide must stay hidden in the preview.
  Node hidden = test::pixel("hidden", test::solid(400, 300, {255, 0, 255, 255}), 100, 100);
  hidden.visible = false;
  s.nodes.push_back(hidden);
  Node faint = test::pixel("faint", test::solid(300, 300, {0, 255, 0, 255}), 500, 300);
  faint.fill_opacity = 0.2;
  s.nodes.push_back(faint);
  return s;
}

Scene masks_and_groups() {
  Scene s{1000, 640, {test::fill("paper", {235, 228, 214})}};
  Node a = test::pixel("masked", textured(600, 400, 2, Edge::Opaque), 61, 33);
  UserMask m;
  m.rect = Rect{101, 53, 333, 251};
  m.pixels.resize(std::size_t{333} * 251);
  for (std::size_t i = 0; i < m.pixels.size(); ++i) m.pixels[i] = (i % 333) / 40 % 2 ? 255 : 20;
  m.feather = 6;
  a.mask = m;
  s.nodes.push_back(a);
  Node shape = test::fill("shape", {30, 120, 200});
  shape.vector_mask = VectorMask{{test::rect_path(500.3, 80.6, 930.2, 300.1)}, FillRule::NonZero, false, 1.0, 3.0, true};
  shape.overlay = ColorOverlay{{250, 40, 40}, 0.5, BlendMode::Multiply, true};
  s.nodes.push_back(shape);
  s.nodes.push_back(test::clipped(test::pixel("clipped", textured(300, 300, 4, Edge::Strokes), 560, 60, BlendMode::Screen)));
  s.nodes.push_back(test::group("iso", BlendMode::Multiply,
                                {test::pixel("g1", textured(400, 250, 5, Edge::Soft), 300, 350),
                                 test::pixel("g2", textured(200, 200, 6, Edge::Disc), 450, 300, BlendMode::Difference)},
                                0.8));
  Node pass = test::group("pass", BlendMode::PassThrough,
                          {test::pixel("p1", textured(300, 200, 7, Edge::Ramp), 650, 400, BlendMode::HardLight)}, 0.6);
  pass.vector_mask = VectorMask{{test::rect_path(640, 390, 900, 560)}, FillRule::NonZero, false, 1.0, 0.0, true};
  s.nodes.push_back(pass);
  return s;
}

Scene transparent_with_smart_object() {
  Scene s{777, 1111, {}};
  Node so;
  so.name = "smart";
  so.kind = NodeKind::SmartObject;
  so.smart.image = textured(1200, 900, 8, Edge::Opaque);
  so.smart.quad = Quad{{120, 200}, {690, 120}, {730, 640}, {90, 700}};
  s.nodes.push_back(so);
  Node text = test::pixel("text", textured(600, 300, 9, Edge::Strokes), 90, 760);
  text.kind = NodeKind::Text;
  s.nodes.push_back(text);
  return s;
}

// A title with a shadow, a glow and a stroke, and an adjustment over everything: their sizes and
// distances shrink with the canvas.
Scene effects_and_adjustment() {
  Scene s = poster();
  Node title = test::pixel("title", textured(500, 160, 3, Edge::Disc), 200, 250);
  title.effects.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.7, 120, 24, 0.1, 30, true, {}});
  title.effects.outer_glows.push_back(Glow{{1, 0.9F, 0.3F}, BlendMode::Screen, 0.8, 0, 20, 0.5, false, false, {}, {}});
  title.effects.strokes.push_back(Stroke{{1, 1, 1}, BlendMode::Normal, 1, StrokePosition::Outside, 12, {}, {}});
  Bevel bevel;
  bevel.size = 16;
  title.effects.bevels.push_back(bevel);
  title.effects.satins.push_back(Satin{});
  s.nodes.push_back(title);
  Node invert;
  invert.name = "invert";
  invert.kind = NodeKind::Adjustment;
  invert.adjustment = Invert{};
  invert.opacity = 0.4;
  s.nodes.push_back(invert);
  return s;
}

// Two layers in a group that has a shadow and a stroke of its own.
Scene group_with_effects() {
  Scene s = poster();
  Node g = test::group("group", BlendMode::PassThrough,
                       {test::pixel("a", textured(400, 260, 5, Edge::Disc), 150, 200),
                        test::pixel("b", textured(300, 300, 7, Edge::Soft), 420, 330, BlendMode::Multiply)});
  g.effects.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.7, 120, 24, 0.1, 30, true, {}});
  g.effects.strokes.push_back(Stroke{{1, 1, 1}, BlendMode::Normal, 1, StrokePosition::Outside, 12, {}, {}});
  s.nodes.push_back(g);
  return s;
}

TEST(Preview, DrawnAtItsScaleStaysWithinAHundredthOfTheWholeDrawingShrunk) {
  struct Row {
    const char* name;
    Scene scene;
    std::uint32_t long_side;
    double limit = 0.01;
  } rows[] = {{"poster", poster(), 256},
              {"poster, a little smaller", poster(), 560},
              {"masks and groups", masks_and_groups(), 300},
              {"transparent, with a smart object", transparent_with_smart_object(), 200},
              // Effects left at their full-size lengths come to 0.0045 here.
              {"layer effects and an adjustment", effects_and_adjustment(), 256, 0.003},
              // The layers alone come to 0.005 here; the group's effects left at their full-size
              // lengths to 0.05.
              {"a group with effects", group_with_effects(), 256, 0.008}};
  for (const auto& r : rows) {
    auto whole = compose(r.scene, {});
    auto preview = compose_preview(r.scene, r.long_side);
    ASSERT_TRUE(whole && preview) << r.name;
    const auto size = preview_size(r.scene.width, r.scene.height, r.long_side);
    ASSERT_EQ(preview->width(), size.width) << r.name;
    ASSERT_EQ(preview->height(), size.height) << r.name;
    const auto shrunk = media::resize(*whole, size.width, size.height, media::Filter::Lanczos3);
    EXPECT_LT(mad(*preview, shrunk), r.limit) << r.name;
  }
}

// Geometry a node's settings give in document pixels is laid out at the preview's scale: a gradient
// fill over its path's box, a pattern fill's phase and scale, and a pattern overlay or stroke laid
// from the corner of the layer's shape (here inside its picture's transparent margin, off the
// smaller canvas's pixel grid). Each preview lies within a few levels, in every 32 x 32 tile, of the
// whole drawing shrunk by area averaging (the edges of effects drawn from the shrunk shape take the
// most of that).
TEST(Preview, SettingsInDocumentPixelsAreLaidOutAtThePreviewsScale) {
  auto checks = std::make_shared<media::Image>(6, 6, 4);
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) {
      std::uint8_t* t = checks->at(x, y);
      const bool on = (x / 3 + y / 3) % 2 == 1;
      t[0] = on ? 240 : 20, t[1] = on ? 200 : 40, t[2] = on ? 40 : 160, t[3] = 255;
    }
  Gradient ramp;
  ramp.colors = {{0, 0.5, {1, 0.8F, 0.2F}}, {1, 0.5, {0.1F, 0.1F, 0.5F}}};
  const auto base = [] { return Scene{1500, 1100, {test::fill("paper", {235, 230, 220})}}; };
  struct Row {
    const char* name;
    Scene scene;
  };
  std::vector<Row> rows;
  {
    Scene s = base();
    Node g = test::fill("radial", {0, 0, 0});
    g.gradient = GradientFill{ramp, GradientStyle::Radial, 0, 100, false, 10, -5, std::array<double, 4>{900, 500, 500, 400}};
    g.vector_mask = VectorMask{{test::rect_path(900, 500, 1400, 900)}, FillRule::NonZero, false, 1.0, 0.0, true};
    s.nodes.push_back(std::move(g));
    rows.push_back({"a gradient fill over its path's box", std::move(s)});
  }
  {
    Scene s = base();
    Node p = test::fill("pattern", {0, 0, 0});
    p.pattern = PatternFill{checks, 150, 0, 7, 4};
    p.vector_mask = VectorMask{{test::rect_path(100, 100, 700, 600)}, FillRule::NonZero, false, 1.0, 0.0, true};
    s.nodes.push_back(std::move(p));
    rows.push_back({"a pattern fill moved and scaled", std::move(s)});
  }
  {
    Scene s = base();
    // A badge 101 pixels in from its picture's corner, itself at (203, 151): its shape begins off
    // the smaller canvas's grid.
    media::Image badge(500, 400, 4);
    for (std::uint32_t y = 0; y < badge.height(); ++y)
      for (std::uint32_t x = 0; x < badge.width(); ++x) {
        std::uint8_t* q = badge.at(x, y);
        q[0] = 90, q[1] = 90, q[2] = 200, q[3] = x >= 101 && x < 450 && y >= 57 && y < 350 ? 255 : 0;
      }
    Node n = test::pixel("badge", std::move(badge), 203, 151);
    n.effects.pattern_overlays.push_back(PatternOverlay{checks, BlendMode::Normal, 1, 1, 0, 2, 1, true});
    Stroke st{{0, 0, 0}, BlendMode::Normal, 1, StrokePosition::Outside, 9, {}, PatternOverlay{checks}};
    n.effects.strokes.push_back(st);
    s.nodes.push_back(std::move(n));
    rows.push_back({"a pattern overlay and stroke laid from the shape's corner", std::move(s)});
  }
  {
    // A group's shape: the two badges in it (one in its picture's transparent margin), the first
    // off the smaller canvas's grid; a layer clipped to one of them lies within it.
    Scene s = base();
    media::Image margin(300, 200, 4);
    for (std::uint32_t y = 0; y < margin.height(); ++y)
      for (std::uint32_t x = 0; x < margin.width(); ++x) {
        std::uint8_t* q = margin.at(x, y);
        q[0] = 200, q[1] = 190, q[2] = 60, q[3] = x >= 37 && y >= 23 ? 255 : 0;
      }
    Node clipped = test::pixel("clipped", test::solid(400, 400, {10, 10, 10}), 0, 0);
    clipped.clipped = true;
    Node g = test::group("card", BlendMode::Normal,
                         {test::pixel("face", std::move(margin), 611, 433), std::move(clipped),
                          test::pixel("tag", test::solid(120, 90, {60, 160, 90}), 701, 519)});
    g.effects.pattern_overlays.push_back(PatternOverlay{checks, BlendMode::Normal, 1, 1, 0, 2, 1, true});
    s.nodes.push_back(std::move(g));
    rows.push_back({"a group's pattern overlay laid from the corner of what it draws", std::move(s)});
  }
  {
    // A shape whose path's sides lie a hair before whole pixels, as a file's fractions of the canvas
    // keep ones on them: its first column and row are those after, where the full size begins it
    // (the preview laid the overlay a document pixel before them, 0.03 to 0.07 off at 75 to 101 %).
    Scene s = base();
    Node n = test::fill("card", {240, 230, 200});
    n.vector_mask = VectorMask{{test::rect_path(701 - 2e-5, 301 - 2e-5, 1301, 901)}, FillRule::NonZero, false, 1.0, 0.0, true};
    n.effects.pattern_overlays.push_back(PatternOverlay{checks, BlendMode::Normal, 1, 1.01, 0, 0, 0, true});
    s.nodes.push_back(std::move(n));
    rows.push_back({"a pattern overlay laid from a shape whose sides lie a hair before whole pixels", std::move(s)});
  }
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const media::Image whole = compose(r.scene).value(), preview = compose_preview(r.scene, 512).value();
    ASSERT_FALSE(preview_uses_full_drawing(r.scene, 512));
    const auto a = testing_support::agreement(testing_support::area_averaged(whole, preview.width(), preview.height()), preview);
    EXPECT_LE(a.mean, 0.002);
    EXPECT_LE(a.worst, 0.02) << "the tile at " << a.worst_x << ", " << a.worst_y;
  }
}

// Small gradient shapes of every style, plain, reversed and scaled within their shape, and fading
// to a third by an opacity stop, in previews an eighth, 1/11.7 and a sixteenth of their document:
// within each shape, the preview is the save shrunk by area. (Each preview pixel was the gradient
// at its centre: at a radial's or a diamond's middle, an angle's seam and where a gradient ends
// within its shape, 0.004 to 0.03 off a shape at a sixteenth.)
TEST(Preview, SmallGradientShapesInTheDeepestPreviewsAreTheirSaveShrunk) {
  Gradient ramp;
  ramp.colors = {{0, 0.5, {0.98F, 0.86F, 0.16F}}, {0.6, 0.3, {0.8F, 0.1F, 0.3F}}, {1, 0.5, {0.08F, 0.16F, 0.7F}}};
  Gradient faded = ramp;
  faded.opacities = {{0, 0.5, 1}, {1, 0.5, 0.3}};
  Scene s{2400, 600, {test::fill("paper", {235, 230, 220})}};
  struct Shape {
    double x0, y0, side;
  };
  std::vector<Shape> shapes;
  const GradientStyle styles[] = {GradientStyle::Linear, GradientStyle::Radial, GradientStyle::Angle, GradientStyle::Reflected,
                                  GradientStyle::Diamond};
  for (int i = 0; i < 15; ++i) {
    const int variant = i / 5;
    const Shape sh{37 + 157.0 * i + (i % 4) * 0.3, 41 + 173.0 * (i % 3) + i % 5, i % 2 ? 150.0 : 90.0};
    Node g = test::fill("gradient", {0, 0, 0});
    g.gradient = GradientFill{variant == 2 ? faded : ramp, styles[i % 5], 30.0 * i, variant == 1 ? 60.0 : 100.0, variant == 1, 0, 0,
                              std::array<double, 4>{sh.x0, sh.y0, sh.side, sh.side}};
    g.vector_mask = VectorMask{{test::rect_path(sh.x0, sh.y0, sh.x0 + sh.side, sh.y0 + sh.side)}, FillRule::NonZero, false, 1.0, 0.0, true};
    s.nodes.push_back(std::move(g));
    shapes.push_back(sh);
  }
  const media::Image whole = compose(s).value();
  for (const double ratio : {8.0, 11.7, 16.0}) {
    const auto long_side = static_cast<std::uint32_t>(std::lround(2400 / ratio));
    ASSERT_FALSE(preview_uses_full_drawing(s, long_side));
    const media::Image preview = compose_preview(s, long_side).value();
    const std::vector<double> shrunk = testing_support::area_averaged(whole, preview.width(), preview.height());
    const double fx = double(preview.width()) / whole.width(), fy = double(preview.height()) / whole.height();
    double worst = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      // The preview's pixels wholly within the shape.
      const Shape& sh = shapes[i];
      const auto a = testing_support::agreement(shrunk, preview, 16, static_cast<std::uint32_t>(std::ceil(sh.x0 * fx)),
                                                static_cast<std::uint32_t>(std::ceil(sh.y0 * fy)),
                                                static_cast<std::uint32_t>((sh.x0 + sh.side) * fx),
                                                static_cast<std::uint32_t>((sh.y0 + sh.side) * fy));
      EXPECT_LE(a.mean, 0.008) << "shape " << i << " at 1/" << ratio;
      worst = std::max(worst, a.mean);
    }
    std::printf("gradient shapes at 1/%.1f: at most %.4f\n", ratio, worst);
  }
}

// The pixels a small gradient shape covers in part, in previews an eighth, 1/11.7 and a sixteenth
// of documents long across or down: each is the gradient's mean over the part of it the shape
// covers, times that part, as the save shrunk by area has it. White-centred radials 64 and 90
// pixels across and other styles, squares and circles, shapes and fill layers; each measured over
// every preview pixel the shape touches. (Each edge pixel took the gradient's mean over the whole
// pixel: the radials came to 0.01 to 0.02 over their box, edge pixels to 0.03 too dark.)
TEST(Preview, SmallGradientShapesEdgePixelsAreTheirSaveShrunk) {
  Gradient white_out;
  white_out.colors = {{0, 0.5, {1, 1, 1}}, {1, 0.5, {0, 0, 0}}};
  struct Shape {
    GradientStyle style;
    double side, scale;
    bool round;
  };
  const Shape shapes[] = {{GradientStyle::Radial, 90, 100, false},   {GradientStyle::Radial, 64, 100, false},
                          {GradientStyle::Reflected, 90, 100, false}, {GradientStyle::Reflected, 90, 50, false},
                          {GradientStyle::Diamond, 90, 100, false},   {GradientStyle::Linear, 90, 100, false},
                          {GradientStyle::Radial, 64, 100, true},     {GradientStyle::Radial, 90, 100, true},
                          {GradientStyle::Diamond, 90, 100, true}};
  const auto circle = [](double x0, double y0, double side) {
    const double r = side / 2, k = 0.5522847498 * r, cx = x0 + r, cy = y0 + r;
    Subpath sp;
    sp.knots = {{{cx + r, cy - k}, {cx + r, cy}, {cx + r, cy + k}},
                {{cx + k, cy + r}, {cx, cy + r}, {cx - k, cy + r}},
                {{cx - r, cy + k}, {cx - r, cy}, {cx - r, cy - k}},
                {{cx - k, cy - r}, {cx, cy - r}, {cx + k, cy - r}}};
    return sp;
  };
  for (const bool across : {true, false}) {
    // The shapes along the document's long side, at whole pixels off the smaller grids.
    const std::uint32_t length = 4096, breadth = 320;
    Scene s{across ? length : breadth, across ? breadth : length, {test::fill("paper", {240, 244, 236})}};
    std::vector<std::array<double, 4>> boxes;
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
      const Shape& sh = shapes[i];
      const double along = 229 + 421.0 * double(i), aside = 170 - double(i % 3) * 37;
      const double x0 = across ? along : aside, y0 = across ? aside : along;
      Node g = test::fill(i % 2 ? "fill layer" : "shape", {0, 0, 0});
      g.gradient = GradientFill{white_out, sh.style, 30, sh.scale, false, 0, 0, std::array<double, 4>{x0, y0, sh.side, sh.side}};
      g.vector_mask = VectorMask{{sh.round ? circle(x0, y0, sh.side) : test::rect_path(x0, y0, x0 + sh.side, y0 + sh.side)},
                                 FillRule::NonZero, false, 1.0, 0.0, true};
      s.nodes.push_back(std::move(g));
      boxes.push_back({x0, y0, x0 + sh.side, y0 + sh.side});
    }
    const media::Image whole = compose(s).value();
    for (const double ratio : {8.0, 11.7, 16.0}) {
      const auto long_side = static_cast<std::uint32_t>(std::lround(length / ratio));
      ASSERT_FALSE(preview_uses_full_drawing(s, long_side));
      const media::Image preview = compose_preview(s, long_side).value();
      const std::vector<double> shrunk = testing_support::area_averaged(whole, preview.width(), preview.height());
      const double fx = double(preview.width()) / whole.width(), fy = double(preview.height()) / whole.height();
      double worst = 0;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        const auto a = testing_support::agreement(shrunk, preview, 16, static_cast<std::uint32_t>(b[0] * fx),
                                                  static_cast<std::uint32_t>(b[1] * fy), static_cast<std::uint32_t>(std::ceil(b[2] * fx)),
                                                  static_cast<std::uint32_t>(std::ceil(b[3] * fy)));
        EXPECT_LE(a.mean, 0.008) << "shape " << i << (across ? " across" : " down") << " at 1/" << ratio;
        worst = std::max(worst, a.mean);
      }
      std::printf("gradient shapes' boxes %s at 1/%.1f: at most %.4f\n", across ? "across" : "down", ratio, worst);
    }
  }
  // A gradient shown outside its square (its vector mask inverted): the pixels the square's sides
  // cross take the gradient's mean over the part outside it.
  Scene s{2048, 256, {test::fill("paper", {240, 244, 236})}};
  Node g = test::fill("cut out", {0, 0, 0});
  g.gradient = GradientFill{white_out, GradientStyle::Radial, 30, 100, false, 0, 0, std::array<double, 4>{1019, 83, 90, 90}};
  g.vector_mask = VectorMask{{test::rect_path(1019, 83, 1109, 173)}, FillRule::NonZero, true, 1.0, 0.0, true};
  s.nodes.push_back(std::move(g));
  const media::Image whole = compose(s).value(), preview = compose_preview(s, 128).value();
  const auto a = testing_support::agreement(testing_support::area_averaged(whole, preview.width(), preview.height()), preview, 16,
                                            1019 / 16, 83 / 16, 1109 / 16 + 1, 173 / 16 + 1);
  EXPECT_LE(a.mean, 0.008) << "the inverted mask's square";
}

// The gradients of the overlay and stroke tests: every style, plain, reversed and scaled within the
// shape with its centre moved, and fading to a third by an opacity stop.
GradientOverlay gradient_effect(int i) {
  Gradient ramp;
  ramp.colors = {{0, 0.5, {0.98F, 0.86F, 0.16F}}, {0.6, 0.3, {0.8F, 0.1F, 0.3F}}, {1, 0.5, {0.08F, 0.16F, 0.7F}}};
  const int variant = (i / 5) % 3;
  if (variant == 2) ramp.opacities = {{0, 0.5, 1}, {1, 0.5, 0.3}};
  const GradientStyle styles[] = {GradientStyle::Linear, GradientStyle::Radial, GradientStyle::Angle, GradientStyle::Reflected,
                                  GradientStyle::Diamond};
  return GradientOverlay{ramp, BlendMode::Normal, 1, styles[i % 5], 30.0 * i, variant == 1 ? 0.6 : 1.0, variant == 1, true,
                         variant == 1 ? 0.1 : 0.0, variant == 1 ? -0.2 : 0.0};
}

// Where an effect lies in a picture (document pixels): the shape's square, and how far out of it
// and into it a stroke lies (an overlay: neither).
struct EffectPlace {
  std::string name;
  double x0, y0, x1, y1, out = 0, in = 0;
};

// How far a preview lies from the whole drawing shrunk by area where an effect lies: over the
// preview's pixels wholly within an overlay's square, or those a stroke touches but for those wholly
// inside it, the mean of each pixel's larger difference (the colours' mean, premultiplied, or the
// alpha's), 0..1.
double effect_agreement(const std::vector<double>& shrunk, const media::Image& preview, double fx, double fy,
                        const EffectPlace& e) {
  const bool stroke = e.out + e.in > 0;
  const auto lo = [&](double v, double f) { return static_cast<std::uint32_t>(stroke ? std::floor(v * f) : std::ceil(v * f)); };
  const auto hi = [&](double v, double f) { return static_cast<std::uint32_t>(stroke ? std::ceil(v * f) : std::floor(v * f)); };
  const std::uint32_t x0 = lo(e.x0 - e.out, fx), y0 = lo(e.y0 - e.out, fy), x1 = hi(e.x1 + e.out, fx), y1 = hi(e.y1 + e.out, fy);
  const double i0x = (e.x0 + e.in) * fx, i0y = (e.y0 + e.in) * fy, i1x = (e.x1 - e.in) * fx, i1y = (e.y1 - e.in) * fy;
  double sum = 0, count = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      if (stroke && x >= i0x && x + 1 <= i1x && y >= i0y && y + 1 <= i1y) continue;
      const std::uint8_t* p = preview.at(x, y);
      const double* q = &shrunk[(std::size_t{y} * preview.width() + x) * 4];
      const double a = p[3] / 255.0;
      double colours = 0;
      for (int c = 0; c < 3; ++c) colours += std::fabs(a * p[c] / 255.0 - q[c]) / 3;
      sum += std::max(colours, std::fabs(a - q[3])), count += 1;
    }
  return count > 0 ? sum / count : 0;
}

// Each effect's agreement in the previews of `s` at each ratio (its sides that many times the
// preview's), within `limit`; the worst at each ratio printed.
void holds_effects(const Scene& s, const std::vector<EffectPlace>& places, const std::vector<double>& ratios, double limit,
                   const char* what) {
  const media::Image whole = compose(s).value();
  for (const double ratio : ratios) {
    const auto long_side = static_cast<std::uint32_t>(std::lround(std::max(s.width, s.height) / ratio));
    ASSERT_FALSE(preview_uses_full_drawing(s, long_side));
    const media::Image preview = compose_preview(s, long_side).value();
    const std::vector<double> shrunk = testing_support::area_averaged(whole, preview.width(), preview.height());
    const double fx = double(preview.width()) / whole.width(), fy = double(preview.height()) / whole.height();
    double worst = 0;
    for (const EffectPlace& e : places) {
      const double a = effect_agreement(shrunk, preview, fx, fy, e);
      EXPECT_LE(a, limit) << e.name << " at 1/" << ratio;
      worst = std::max(worst, a);
    }
    std::printf("%s at 1/%.1f: at most %.4f\n", what, ratio, worst);
  }
}

// Small shapes with a gradient overlay of every style, in previews a half, an eighth, 1/11.7 and a
// sixteenth of their document, each shape a few tenths of a document pixel further off the
// preview's pixels than the last: within each shape the preview is the save shrunk by area. The
// shapes are fills under a path, pictures inside a transparent margin of their own, and a group of
// two pictures; one overlay spans the canvas. (The preview spanned the gradient over the shape's
// bounds in its own whole pixels, each pixel the gradient at its centre: up to 0.155 off at a
// sixteenth, 0.122 at 1/11.7, 0.051 at an eighth and 0.011 at a half.)
TEST(Preview, GradientOverlaysInTheDeepestPreviewsAreTheirSaveShrunk) {
  Scene s{2400, 600, {test::fill("paper", {235, 230, 220})}};
  std::vector<EffectPlace> places;
  const double sides[] = {150, 90, 48};
  double x = 31;
  for (int i = 0; i < 18; ++i) {
    const double side = sides[i % 3], x0 = x + (i % 4) * 0.3, y0 = 40 + 170.0 * (i % 3) + i % 5;
    x += side + 23;
    GradientOverlay g = gradient_effect(i);
    std::string kind = "a fill";
    Node n;
    if (i == 15) {
      // A picture whose shape lies 7 and 5 pixels inside its corner, 3 and 4 inside its far one.
      const auto ix0 = static_cast<std::int64_t>(x0), iy0 = static_cast<std::int64_t>(y0), w = static_cast<std::int64_t>(side);
      media::Image img(static_cast<std::uint32_t>(w + 10), static_cast<std::uint32_t>(w + 9), 4);
      for (std::uint32_t y = 0; y < img.height(); ++y)
        for (std::uint32_t k = 0; k < img.width(); ++k) {
          std::uint8_t* q = img.at(k, y);
          q[0] = 60, q[1] = 70, q[2] = 80, q[3] = k >= 7 && k < w + 7 && y >= 5 && y < w + 5 ? 255 : 0;
        }
      n = test::pixel("picture", std::move(img), ix0 - 7, iy0 - 5);
      places.push_back({"overlay on a picture (15)", double(ix0), double(iy0), double(ix0 + w), double(iy0 + w)});
      kind.clear();
    } else if (i == 16) {
      // Two pictures in a group, the group's overlay spanning both.
      const auto ix0 = static_cast<std::int64_t>(x0), iy0 = static_cast<std::int64_t>(y0);
      n = test::group("pair", BlendMode::PassThrough,
                      {test::pixel("a", test::solid(50, 40, {60, 70, 80, 255}), ix0, iy0),
                       test::pixel("b", test::solid(40, 50, {90, 60, 50, 255}), ix0 + 50, iy0 + 40)});
      places.push_back({"overlay on a group (16)", double(ix0), double(iy0), double(ix0 + 50), double(iy0 + 40)});
      places.push_back({"overlay on a group (16)", double(ix0 + 50), double(iy0 + 40), double(ix0 + 90), double(iy0 + 90)});
      kind.clear();
    } else {
      n = test::fill("shape", {60, 70, 80});
      n.vector_mask = VectorMask{{test::rect_path(x0, y0, x0 + side, y0 + side)}, FillRule::NonZero, false, 1.0, 0.0, true};
      // The last spans the canvas.
      if (i == 17) g.align = false, kind = "a fill, spanning the canvas";
    }
    n.effects.gradient_overlays.push_back(g);
    s.nodes.push_back(std::move(n));
    if (!kind.empty())
      places.push_back({"overlay on " + kind + " " + std::to_string(int(side)) + " (" + std::to_string(i) + ")", x0, y0, x0 + side, y0 + side});
  }
  holds_effects(s, places, {2.0, 8.0, 11.7, 16.0}, 0.008, "gradient overlays");
}

// Shapes with a gradient stroke of every style, outside, across and inside their edge, 1 and 6
// pixels wide, in previews a half, an eighth, 1/11.7 and a sixteenth of their document: where the
// stroke lies, the preview is the save shrunk by area. Each document's shapes lie on whole pixels of
// its previews (its sides are 2400 and 1200 for a half to a sixteenth, 2340 for 1/11.7), so that
// the stroke covers the same part of a preview's pixel as of the document's it spans; the smallest
// shapes are three of a sixteenth's pixels across. (Each preview pixel was the gradient at its
// centre, a band narrower than a pixel covering more of it than it does: up to 0.037 off at a
// sixteenth, 0.022 at 1/11.7 and 0.013 at an eighth.)
TEST(Preview, GradientStrokesInTheDeepestPreviewsAreTheirSaveShrunk) {
  const StrokePosition positions[] = {StrokePosition::Outside, StrokePosition::Center, StrokePosition::Inside};
  const char* names[] = {"outside", "across", "inside"};
  struct Document {
    std::uint32_t width, height;
    double grid;  // a preview pixel, in document pixels
    std::vector<double> sides, ratios;
    double limit;
  };
  // At a sixteenth a 6 px stroke is three eighths of a preview pixel wide: the four pixels at its
  // corners take their cover from the distance at their centres (outside, the pixel across the
  // corner is left bare), the smallest shapes' rings up to 0.014 off (0.0134 the worst), their
  // sides' pixels within a few thousandths.
  for (const Document& d : {Document{2400, 1200, 16, {48, 96, 160}, {2.0, 8.0}, 0.008}, Document{2400, 1200, 16, {48, 96, 160}, {16.0}, 0.014},
                            Document{2340, 2340, 117, {117, 234}, {11.7}, 0.008}}) {
    Scene s{d.width, d.height, {test::fill("paper", {235, 230, 220})}};
    std::vector<EffectPlace> places;
    const double cell = d.grid * std::ceil((d.sides.back() + 32) / d.grid);
    const auto across = static_cast<int>(d.width / cell);
    for (int i = 0; i < 30; ++i) {
      const double side = d.sides[std::size_t(i) % d.sides.size()], size = i % 2 ? 1 : 6;
      const StrokePosition pos = positions[i / 2 % 3];
      const double x0 = cell * (i % across) + d.grid, y0 = cell * (i / across) + d.grid;
      const double out = pos == StrokePosition::Outside ? size : pos == StrokePosition::Center ? size / 2 : 0;
      Node n = test::fill("shape", {60, 70, 80});
      n.vector_mask = VectorMask{{test::rect_path(x0, y0, x0 + side, y0 + side)}, FillRule::NonZero, false, 1.0, 0.0, true};
      n.effects.strokes.push_back(Stroke{{0, 0, 0}, BlendMode::Normal, 1, pos, size, gradient_effect(i), {}});
      s.nodes.push_back(std::move(n));
      places.push_back({std::string("stroke ") + names[i / 2 % 3] + " " + std::to_string(int(size)) + " px round " +
                            std::to_string(int(side)) + " (" + std::to_string(i) + ")",
                        x0, y0, x0 + side, y0 + side, out, size - out});
    }
    holds_effects(s, places, d.ratios, d.limit, "gradient strokes");
  }
}

TEST(Preview, LayersAndMasksKeepTheirPlaceToAFractionOfAPixel) {
  // A 100 × 20 canvas shrunk ten times: a white strip or a mask's hole ten pixels wide at x = 15
  // lands half on the second and half on the third column of the preview.
  Scene strip{100, 20, {test::fill("black", {0, 0, 0}), test::pixel("strip", test::solid(10, 20, {255, 255, 255}), 15, 0)}};
  Scene hole{100, 20, {test::fill("black", {0, 0, 0}), test::fill("white", {255, 255, 255})}};
  UserMask m;
  m.rect = Rect{15, 0, 10, 20};
  m.pixels.assign(200, 0);
  m.default_color = 255;
  hole.nodes[1].mask = m;
  struct Row {
    const char* name;
    const Scene* scene;
    int expected[4];
  } rows[] = {{"a strip", &strip, {0, 128, 128, 0}}, {"a mask's hole", &hole, {255, 128, 128, 255}}};
  for (const auto& r : rows) {
    const Scene small = scaled_scene(*r.scene, 10, 2).value();
    ASSERT_EQ(small.width, 10U);
    auto img = compose(small, {});
    ASSERT_TRUE(img.has_value());
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_NEAR(img->at(x, 1)[0], r.expected[x], 1) << r.name << ", x " << x;
  }
}

TEST(Preview, ScenesThatCannotBeDrawnAreStillRefused) {
  Scene huge{kMaxSide + 1, 2000, {}};
  Scene bad_mask{3000, 2000, {test::fill("f", {1, 2, 3})}};
  UserMask m;
  m.rect = Rect{0, 0, 10, 10};
  m.pixels.assign(99, 0);
  bad_mask.nodes[0].mask = m;
  Scene deep{3000, 2000, {test::fill("f", {1, 2, 3})}};
  for (std::uint32_t i = 0; i <= kMaxDepth; ++i) deep.nodes = {test::group("g", BlendMode::Normal, std::move(deep.nodes))};
  Scene bad_depth{3000, 2000, {test::pixel("p", media::Image(20, 20, 4, 32))}};
  for (const Scene* s : {&huge, &bad_mask, &deep, &bad_depth}) {
    auto img = compose_preview(*s, 512);
    ASSERT_FALSE(img.has_value());
    EXPECT_EQ(img.error().kind, LayersError::Kind::InvalidScene) << img.error().message();
  }
}

// A picture served a row at a time, as a file leaves it: each opening and each row read counted,
// and the row `bad` (when given) refused.
class Served final : public PixelSource {
 public:
  Served(media::Image img, bool anywhere, std::optional<std::uint32_t> bad = std::nullopt)
      : PixelSource(img.width(), img.height(), img.channels(), img.depth()), img_(std::move(img)), anywhere_(anywhere),
        bad_(bad) {}
  bool starts_anywhere() const noexcept override { return anywhere_; }
  core::Result<std::unique_ptr<Rows>, std::string> rows(std::uint32_t first) const override {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      firsts.push_back(first);
    }
    return std::unique_ptr<Rows>(std::make_unique<Reader>(*this, first));
  }
  mutable std::mutex lock_;
  mutable std::vector<std::uint32_t> firsts;
  mutable std::atomic<std::size_t> read{0};

 private:
  struct Reader final : Rows {
    Reader(const Served& s, std::uint32_t y) : s(s), y(y) {}
    core::Result<void, std::string> next(std::uint8_t* out) override {
      if (y >= s.height() || (s.bad_ && y == *s.bad_)) return core::unexpected("row " + std::to_string(y) + " is damaged");
      std::memcpy(out, s.img_.row(y++), s.row_bytes());
      ++s.read;
      return {};
    }
    const Served& s;
    std::uint32_t y;
  };
  media::Image img_;
  bool anywhere_;
  std::optional<std::uint32_t> bad_;
};

// The scene with every picture and mask of its top level moved into a source, each source beside
// its node's index.
using Sources = std::vector<std::pair<std::size_t, std::shared_ptr<const Served>>>;
Scene served(const Scene& scene, bool anywhere, Sources& sources) {
  Scene s = scene;
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    Node& n = s.nodes[i];
    if (!n.pixels.image.empty()) {
      auto src = std::make_shared<const Served>(std::move(n.pixels.image), anywhere);
      n.pixels.image = media::Image();
      n.pixels.source = src;
      sources.emplace_back(i, src);
    }
    if (n.mask && !n.mask->pixels.empty()) {
      media::Image m(n.mask->rect.width, n.mask->rect.height, 1);
      std::memcpy(m.data(), n.mask->pixels.data(), n.mask->pixels.size());
      auto src = std::make_shared<const Served>(std::move(m), anywhere);
      n.mask->pixels.clear();
      n.mask->source = src;
      sources.emplace_back(i, src);
    }
  }
  return s;
}

bool same(const media::Image& a, const media::Image& b) {
  return a.width() == b.width() && a.height() == b.height() && std::equal(a.data(), a.data() + a.size_bytes(), b.data());
}

// A picture kept elsewhere read whole: in bands on several threads where reading starts anywhere,
// in one pass otherwise or on one thread, the same rows either way; a damaged row fails the read
// with its sentence.
TEST(Preview, APictureKeptElsewhereIsReadWholeTheSameInBandsOrInOnePass) {
  const media::Image img = test::textured(300, 1000, 2, Edge::Soft);
  const struct {
    bool anywhere;
    unsigned threads;
    bool banded;
  } cases[] = {{true, 8, true}, {true, 1, false}, {false, 8, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.anywhere ? "starts anywhere" : "one pass") + " on " + std::to_string(c.threads));
    const Served whole(img, c.anywhere);
    const auto read = whole.PixelSource::read(c.threads);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(same(*read, img));
    EXPECT_EQ(whole.firsts.size() > 1, c.banded);
    EXPECT_EQ(whole.read.load(), img.height());
    const Served damaged(img, c.anywhere, 700);
    const auto failed = damaged.PixelSource::read(c.threads);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "row 700 is damaged");
  }
}

// Pictures and masks kept in a source draw what they draw held in the node, whole and at the
// preview's scale. A preview reads a source that starts anywhere in bands (about once over), one
// that does not in one pass, and a hidden node's source not at all (nor does a whole drawing).
TEST(Preview, PicturesKeptElsewhereDrawAsHeldOnes) {
  for (const bool anywhere : {true, false}) {
    SCOPED_TRACE(anywhere ? "starts anywhere" : "read in one pass");
    for (const Scene& scene : {poster(), masks_and_groups()}) {
      Sources sources;
      const Scene kept = served(scene, anywhere, sources);
      ASSERT_GE(sources.size(), 3U);
      const auto a = compose_preview(scene, 256), b = compose_preview(kept, 256);
      ASSERT_TRUE(a && b);
      EXPECT_TRUE(same(*a, *b));
      std::size_t banded = 0;
      for (const auto& [node, src] : sources) {
        SCOPED_TRACE(kept.nodes[node].name);
        if (!kept.nodes[node].visible) {
          EXPECT_TRUE(src->firsts.empty());
        }
        if (src->firsts.empty()) continue;  // hidden, or wholly outside the canvas
        if (!anywhere) {
          EXPECT_EQ(src->firsts.size(), 1U);
        }
        banded += src->firsts.size() > 1;
        EXPECT_LE(src->read.load(), src->height() + 3 * src->firsts.size());
      }
      EXPECT_EQ(banded > 0, anywhere);
      const auto c = compose(scene), d = compose(kept);
      ASSERT_TRUE(c && d);
      EXPECT_TRUE(same(*c, *d));
      for (const auto& [node, src] : sources)
        if (!kept.nodes[node].visible) {
          EXPECT_TRUE(src->firsts.empty()) << kept.nodes[node].name;
        }
    }
  }
}

// A row a source refuses fails the drawing that reads it with the source's reason, whole or at the
// preview's scale.
TEST(Preview, ARowASourceRefusesFailsTheDrawing) {
  for (const bool anywhere : {true, false}) {
    Scene s{800, 600, {test::fill("paper", {250, 250, 250})}};
    Node n = test::pixel("damaged", test::solid(400, 300, {10, 20, 30, 255}), 100, 100);
    n.pixels.source = std::make_shared<const Served>(std::move(n.pixels.image), anywhere, 250);
    n.pixels.image = media::Image();
    s.nodes.push_back(std::move(n));
    for (const auto& img : {compose_preview(s, 200), compose(s)}) {
      ASSERT_FALSE(img.has_value());
      EXPECT_EQ(img.error().kind, LayersError::Kind::InvalidScene);
      EXPECT_NE(img.error().detail.find("row 250 is damaged"), std::string::npos) << img.error().detail;
    }
  }
}

// A full-size drawing handed to compose_preview stands for the scene's drawing only where the
// preview is that drawing shrunk (or the canvas's own size): a stand-in of other pixels shows
// where it is used. A preview drawn at its own scale, and a picture of another size than the
// canvas, leave it unused.
TEST(Preview, AGivenFullSizeDrawingIsShrunkOnlyWhereTheDrawingWouldBe) {
  const Scene scene = poster();  // 900 x 700
  const media::Image drawn = compose(scene).value();
  const media::Image other = test::solid(900, 700, {10, 200, 30, 255});
  const media::Image wrong_size = test::solid(700, 900, {10, 200, 30, 255});
  struct Row {
    const char* name;
    std::uint32_t long_side;
    const media::Image* given;
    bool used;
  } rows[] = {
      {"shrunk, the scene's own drawing", 800, &drawn, true},
      {"shrunk, another picture", 800, &other, true},
      {"the canvas's size", 900, &other, true},
      {"larger than the canvas", 2000, &other, true},
      {"at its own scale", 560, &other, false},
      {"shrunk, a picture of another size", 800, &wrong_size, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(preview_uses_full_drawing(scene, r.long_side), r.long_side != 560);
    const auto size = preview_size(scene.width, scene.height, r.long_side);
    auto with = compose_preview(scene, r.long_side, {}, r.given);
    auto without = compose_preview(scene, r.long_side);
    ASSERT_TRUE(with && without);
    const bool whole = size.width == scene.width && size.height == scene.height;
    const media::Image expected = !r.used ? *without
                                  : whole ? *r.given
                                          : media::resize(*r.given, size.width, size.height, media::Filter::Lanczos3);
    EXPECT_TRUE(same(*with, expected));
    if (r.given == &drawn) {
      EXPECT_TRUE(same(*with, *without));
    }
  }
  // The line between the two: a preview of at most 40 % of the canvas's pixels is drawn at its scale.
  const Scene square{1000, 1000, {test::fill("paper", {250, 250, 250})}};
  EXPECT_FALSE(preview_uses_full_drawing(square, 632));  // 632 x 632: 39.9 %
  EXPECT_TRUE(preview_uses_full_drawing(square, 633));   // 633 x 633: 40.1 %
}

}  // namespace
}  // namespace layers
