// What a drawing holds at once, counted by the allocator, against what the scene's sizes let the
// compositor tell beforehand (working_bytes): never more, and not many times less; and groups
// with effects nested deep cost their boxes, not a canvas each.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "layers/compose.hpp"
#include "scenes.hpp"
#include "stroke.hpp"
#include "testing/one_core.hpp"

// Every allocation of this test program goes through these, counted by the size the allocator gave.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<std::int64_t> g_live{0}, g_peak{0};

void* held(void* p) {
  if (!p) return p;
  const std::int64_t now = g_live += static_cast<std::int64_t>(malloc_usable_size(p));
  for (std::int64_t peak = g_peak; now > peak && !g_peak.compare_exchange_weak(peak, now);) {
  }
  return p;
}
void* let_go(void* p) {
  if (p) g_live -= static_cast<std::int64_t>(malloc_usable_size(p));
  return p;
}

}  // namespace

extern "C" {
void* malloc(std::size_t n) { return held(__libc_malloc(n)); }
void* calloc(std::size_t n, std::size_t k) { return held(__libc_calloc(n, k)); }
void* realloc(void* p, std::size_t n) {
  if (!p) return malloc(n);
  const auto before = static_cast<std::int64_t>(malloc_usable_size(p));
  void* q = __libc_realloc(p, n);
  if (!q) return nullptr;
  g_live -= before;
  return held(q);
}
void* reallocarray(void* p, std::size_t n, std::size_t k) {
  if (k != 0 && n > SIZE_MAX / k) return nullptr;
  return realloc(p, n * k);
}
void free(void* p) { __libc_free(let_go(p)); }
void* memalign(std::size_t a, std::size_t n) { return held(__libc_memalign(a, n)); }
void* aligned_alloc(std::size_t a, std::size_t n) { return held(__libc_memalign(a, n)); }
int posix_memalign(void** out, std::size_t a, std::size_t n) {
  void* p = held(__libc_memalign(a, n));
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

namespace layers {
namespace {

using test::group;
using test::pixel;
using test::solid;

constexpr unsigned kThreads = 4;

// The most the drawing held beyond what was held before it, without the canvas it gives back.
std::uint64_t drawn_peak(const Scene& s) {
  const std::int64_t before = g_live;
  g_peak = before;
  auto img = compose(s, {kThreads, true});
  EXPECT_TRUE(img.has_value()) << (img ? "" : img.error().message());
  const std::int64_t used = g_peak - before - static_cast<std::int64_t>(std::uint64_t{s.width} * s.height * 4);
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, used));
}

Stroke stroke(double size, StrokePosition at = StrokePosition::Outside) {
  return Stroke{{0.1, 0.1, 0.6}, BlendMode::Normal, 1, at, size, {}, {}};
}

// A disc of radius r in a square picture of 2r + 2 with anti-aliased edges.
media::Image disc(std::uint32_t r, std::uint8_t red) {
  const std::uint32_t side = 2 * r + 2;
  media::Image img(side, side, 4);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      const double d = std::hypot(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0) - r;
      std::uint8_t* p = img.at(x, y);
      p[0] = red, p[1] = 90, p[2] = static_cast<std::uint8_t>(x), p[3] = static_cast<std::uint8_t>(255 * std::clamp(0.5 - d, 0.0, 1.0));
    }
  return img;
}

// Groups nested `depth` deep around one 10 × 10 layer, with a stroke on each when `strokes`.
Scene nested(std::uint32_t side, int depth, bool strokes) {
  Node inner = pixel("dot", solid(10, 10, {200, 60, 40, 255}), side / 2, side / 2);
  for (int d = 0; d < depth; ++d) {
    Node g = group("group " + std::to_string(d), d % 3 == 1 ? BlendMode::Normal : BlendMode::PassThrough, {std::move(inner)});
    if (strokes) g.effects.strokes.push_back(stroke(4));
    inner = std::move(g);
  }
  return Scene{side, side, {pixel("backdrop", solid(side, side, {240, 240, 240, 255})), std::move(inner)}};
}

TEST(WorkingMemory, DeepGroupsWithEffectsCostTheirBoxesNotACanvasEach) {
  // Drawn into canvas-sized pictures, the twelve groups would hold 12 × 1200² × 8 bytes (138 MB).
  for (const int depth : {1, 12}) {
    SCOPED_TRACE(depth);
    const std::uint64_t plain = drawn_peak(nested(1200, depth, false));
    const std::uint64_t stroked = drawn_peak(nested(1200, depth, true));
    EXPECT_LE(stroked, 2 * plain + (std::uint64_t{1} << 20));
  }
}

// A group with effects is drawn alone into a picture over its content's box (16-bit RGBA) that
// the effects are made from: the estimate holds it beside what the same layer's effects cost when
// the layer carries them itself, and it grows with the box, not the canvas.
TEST(WorkingMemory, AGroupWithEffectsHoldsItsPictureOverItsContentsBox) {
  const struct {
    std::uint32_t w, h;
  } boxes[] = {{60, 40}, {300, 200}, {700, 650}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(std::to_string(b.w) + " x " + std::to_string(b.h));
    const auto with_shadow = [](Node n) {
      n.effects.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.7, 120, 10, 0, 8, true, {}});
      return n;
    };
    const Node block = pixel("block", solid(b.w, b.h, {200, 60, 40, 255}), 100, 80);
    const Scene as_leaf{1000, 1000, {with_shadow(block)}};
    const Scene as_group{1000, 1000, {with_shadow(group("group", BlendMode::Normal, {block}))}};
    const std::uint64_t picture = 8 * std::uint64_t{b.w} * b.h;
    const std::uint64_t leaf = working_bytes(as_leaf, {1, true}), grouped = working_bytes(as_group, {1, true});
    ASSERT_GT(grouped, leaf);
    // Beyond the picture, no more than a few rows of the canvas.
    EXPECT_GE(grouped - leaf, picture);
    EXPECT_LE(grouped - leaf, picture + 1000 * 16 * 16) << grouped - leaf - picture;
  }
}

// A picture kept elsewhere, read a row at a time; read whole, it is held as it is.
class Kept final : public PixelSource {
 public:
  explicit Kept(media::Image img) : PixelSource(img.width(), img.height(), img.channels(), img.depth()), img_(std::move(img)) {}
  bool starts_anywhere() const noexcept override { return true; }
  core::Result<std::unique_ptr<Rows>, std::string> rows(std::uint32_t first) const override {
    return std::unique_ptr<Rows>(std::make_unique<Reader>(*this, first));
  }
  std::uint64_t reading_bytes(bool whole, unsigned readers) const noexcept override {
    return whole ? std::uint64_t{row_bytes()} * height() : std::uint64_t{readers} * row_bytes();
  }

 private:
  struct Reader final : Rows {
    Reader(const Kept& k, std::uint32_t y) : k(k), y(y) {}
    core::Result<void, std::string> next(std::uint8_t* out) override {
      if (y >= k.height()) return core::unexpected(std::string("past the last row"));
      std::memcpy(out, k.img_.row(y++), k.row_bytes());
      return {};
    }
    const Kept& k;
    std::uint32_t y;
  };
  media::Image img_;
};

// The same group around a picture kept elsewhere: the picture is read whole and the group's
// picture is that one (no picture of its own is drawn), so the group costs what the layer with the
// effects would, and the drawing holds no more than told.
TEST(WorkingMemory, AGroupOfOnePictureKeptElsewhereHasThatPictureForItsOwn) {
  Node kept = pixel("photo", media::Image{}, 100, 80);
  kept.pixels.source = std::make_shared<const Kept>(solid(700, 650, {200, 60, 40, 255}));
  Node shadowed = kept;
  shadowed.effects.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.7, 120, 10, 0, 8, true, {}});
  Node grouped = group("group", BlendMode::Normal, {kept});
  grouped.effects = shadowed.effects;
  const Scene as_leaf{1000, 1000, {shadowed}}, as_group{1000, 1000, {grouped}};
  const std::uint64_t leaf = working_bytes(as_leaf, {1, true}), told = working_bytes(as_group, {1, true});
  EXPECT_LE(told, leaf + 1000 * 16 * 16) << told << " told against " << leaf;
  EXPECT_GE(told, drawn_peak(as_group));
}

// Scenes whose working pictures each stand for one part of the estimate.
struct Case {
  const char* what;
  Scene scene;
};

// Seven gradient fills over a w x h canvas, each as `kind` lays it: fill layers without a mask,
// shapes whose path is the canvas at half opacity, and small shapes whose path is inverted.
Scene canvas_fills(std::uint32_t w, std::uint32_t h, int kind) {
  Scene s{w, h, {test::fill("paper", {246, 242, 232})}};
  for (int i = 0; i < 7; ++i) {
    Node n = test::fill("wash " + std::to_string(i), {0, 0, 0});
    GradientFill g;
    g.gradient = {{{0, 0.5, {1, 0.8F, 0.1F}}, {1, 0.5, {0.1F, 0.2F, 0.8F}}}, {}};
    g.style = static_cast<GradientStyle>(i % 5);
    g.angle = 15 + 37 * i;
    n.gradient = g;
    if (kind == 1) {
      n.opacity = 0.5;
      VectorMask vm;
      vm.paths.push_back(test::rect_path(0, 0, w, h));
      n.vector_mask = vm;
    } else if (kind == 2) {
      n.opacity = 0.4;
      VectorMask vm;
      const double x = 0.1 * w * (i + 1) * 0.9, y = 0.11 * h * (i + 1) * 0.9;
      vm.paths.push_back(test::rect_path(x, y, x + w / 10.0, y + h / 10.0));
      vm.invert = true;
      n.vector_mask = vm;
    }
    s.nodes.push_back(std::move(n));
  }
  return s;
}

// Turned pattern fills over a w x h canvas: small tiles drawn from their means over the footprint
// made across the tile, a larger one at 50 % and 100 % from its rows' sums.
Scene turned_fills(std::uint32_t w, std::uint32_t h) {
  Scene s{w, h, {pixel("backdrop", solid(w, h, {230, 230, 230, 255}))}};
  const auto small = std::make_shared<const media::Image>(disc(23, 200));
  const auto wide = std::make_shared<const media::Image>(disc(127, 90));
  const PatternFill fills[] = {{small, 30, 35}, {small, 8, 20, 3, 5}, {wide, 50, 20}, {wide, 100, 40}};
  for (const PatternFill& p : fills) {
    Node n = test::fill("pattern", {0, 0, 0});
    n.pattern = p;
    n.opacity = 0.6;
    s.nodes.push_back(std::move(n));
  }
  return s;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  {
    // A small disc whose shadow is moved 1000 px away, past a canvas of 64 x 64: its shape is
    // read through its tiles, and its matte blurred only where, moved, it lands on the canvas.
    Node n = pixel("disc", disc(12, 200), 10, 10);
    n.effects.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.7, 120, 1000, 0, 8, true, {}});
    out.push_back({"a small disc's shadow moved far past its canvas", Scene{64, 64, {pixel("backdrop", solid(64, 64, {230, 230, 230, 255})), std::move(n)}}});
  }
  out.push_back({"seven gradient fills over the canvas", canvas_fills(1400, 1000, 0)});
  out.push_back({"seven gradient shapes whose path is the canvas", canvas_fills(1400, 1000, 1)});
  out.push_back({"seven gradient shapes whose path is inverted", canvas_fills(1400, 1000, 2)});
  out.push_back({"turned pattern fills over the canvas", turned_fills(1200, 900)});
  out.push_back({"groups nested twelve deep, a stroke on each", nested(1200, 12, true)});
  {
    // Nine groups side by side, each with a shadow and a stroke, kept until the canvas is drawn.
    Scene s{900, 900, {pixel("backdrop", solid(900, 900, {30, 30, 30, 255}))}};
    for (int i = 0; i < 9; ++i) {
      Node g = group("g" + std::to_string(i), BlendMode::PassThrough, {pixel("disc", disc(60, 40), 40 + (i % 3) * 290, 40 + (i / 3) * 290)});
      g.effects.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.7, 120, 12, 0.2, 20, true, {}});
      g.effects.strokes.push_back(stroke(3));
      s.nodes.push_back(std::move(g));
    }
    out.push_back({"nine sibling groups with a shadow and a stroke", std::move(s)});
  }
  {
    // One large layer whose effects are drawn at once: mattes, blurs and distances on both sides.
    Node n = pixel("disc", disc(420, 200), 60, 40);
    n.effects.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.75, 120, 30, 0.3, 60, true, {}});
    n.effects.outer_glows.push_back(Glow{});
    n.effects.outer_glows.back().size = 40;
    n.effects.inner_glows.push_back(Glow{});
    n.effects.inner_glows.back().spread = 0.2;
    n.effects.inner_shadows.push_back(Shadow{});
    n.effects.strokes.push_back(stroke(12, StrokePosition::Center));
    n.effects.bevels.push_back(Bevel{});
    n.effects.satins.push_back(Satin{});
    out.push_back({"a large layer with seven effects", Scene{1000, 1000, {std::move(n)}}});
  }
  {
    // A group with effects holding a leaf with effects and a masked group with effects.
    Node leaf = pixel("leaf", disc(80, 90), 100, 100);
    leaf.effects.outer_glows.push_back(Glow{});
    Node inner = group("inner", BlendMode::Normal, {pixel("b", disc(150, 30), 300, 250), test::clipped(pixel("tint", solid(200, 120, {250, 250, 0, 255}), 320, 300))});
    inner.effects.drop_shadows.push_back(Shadow{});
    inner.effects.drop_shadows.back().size = 25;
    UserMask m;
    m.rect = Rect{280, 240, 300, 300};
    m.pixels.assign(300 * 300, 255);
    m.feather = 6;
    inner.mask = m;
    Node outer = group("outer", BlendMode::Normal, {std::move(leaf), std::move(inner)}, 0.8);
    outer.effects.strokes.push_back(stroke(6));
    outer.effects.drop_shadows.push_back(Shadow{});
    out.push_back({"groups and leaves with effects inside a group with effects",
                   Scene{900, 800, {pixel("backdrop", solid(900, 800, {200, 200, 200, 255})), std::move(outer)}}});
  }
  {
    // Groups faded by their blending ranges, each over what is below it: one inside another, one
    // clipped to a layer, one drawn alone for its shadow.
    BlendIf ranges;
    ranges.source[0] = {{0.2F, 0.4F, 0.6F, 0.8F}};
    ranges.dest[1] = {{0, 0, 0.5F, 0.9F}};
    const auto ranged = [&](Node g) {
      g.blend_if = ranges;
      return g;
    };
    Node inner = ranged(group("inner", BlendMode::Normal, {pixel("disc", disc(200, 60), 120, 120)}));
    Node outer = ranged(group("outer", BlendMode::Normal, {pixel("wash", solid(500, 400, {90, 140, 200, 180}), 50, 50), std::move(inner)}));
    Node shadowed = ranged(group("shadowed", BlendMode::Multiply, {pixel("disc", disc(150, 90), 500, 450)}));
    shadowed.effects.drop_shadows.push_back(Shadow{});
    out.push_back({"groups with blending ranges, nested, clipped and with a shadow",
                   Scene{900, 800, {pixel("backdrop", solid(900, 800, {200, 180, 160, 255})), std::move(outer),
                                    pixel("base", disc(100, 40), 600, 100),
                                    test::clipped(ranged(group("clipped", BlendMode::Normal, {pixel("tint", solid(300, 250, {250, 60, 0, 255}), 580, 80)}))),
                                    std::move(shadowed)}}});
  }
  {
    // Fills drawn over the canvas, a pattern overlay and masks made ready.
    Scene s{800, 700, {}};
    Node g = test::fill("gradient", {0, 0, 0});
    g.gradient = GradientFill{};
    Node p = test::fill("pattern", {0, 0, 0});
    p.pattern = PatternFill{};
    p.pattern->tile = std::make_shared<const media::Image>(solid(16, 16, {20, 200, 40, 255}));
    VectorMask vm;
    vm.paths.push_back(test::rect_path(100, 100, 500, 400));
    vm.feather = 3;
    p.vector_mask = vm;
    Node shape = pixel("shape", disc(200, 250), 200, 150);
    shape.effects.pattern_overlays.push_back(PatternOverlay{std::make_shared<const media::Image>(solid(24, 24, {200, 30, 30, 255}))});
    s.nodes = {std::move(g), std::move(p), std::move(shape)};
    out.push_back({"gradient and pattern fills, a pattern overlay, masks", std::move(s)});
  }
  {
    // Washes over the canvas whose effects are drawn a band at a time: of one colour, of a
    // gradient fading to a third and of a pattern, each with seven effects; then wide strokes (of a
    // colour and of a pattern) and a pattern overlay.
    constexpr std::uint32_t kW = 700, kH = 1300;
    const auto tile = std::make_shared<const media::Image>(disc(9, 120));
    const auto wash = [&](int kind, LayerEffects fx) {
      Node n = test::fill("wash", {40, 150, 220});
      if (kind == 1) {
        GradientFill g;
        g.gradient = {{{0, 0.5, {1, 0.8F, 0.1F}}, {1, 0.5, {0.1F, 0.2F, 0.8F}}}, {{0, 0.5, 1}, {1, 0.5, 0.3F}}};
        g.angle = 50;
        n.gradient = g;
      } else if (kind == 2) {
        n.pattern = PatternFill{tile, 60, 25};
      }
      n.opacity = 0.5;
      VectorMask vm;
      vm.paths.push_back(test::rect_path(0, 0, kW, kH));
      n.vector_mask = vm;
      n.effects = std::move(fx);
      return n;
    };
    LayerEffects seven;
    seven.strokes.push_back(stroke(5, StrokePosition::Inside));
    seven.drop_shadows.push_back(Shadow{});
    seven.inner_shadows.push_back(Shadow{});
    seven.outer_glows.push_back(Glow{});
    seven.inner_glows.push_back(Glow{});
    seven.bevels.push_back(Bevel{});
    seven.satins.push_back(Satin{});
    Scene s{kW, kH, {test::fill("paper", {246, 242, 232})}};
    for (int kind = 0; kind < 3; ++kind) s.nodes.push_back(wash(kind, seven));
    out.push_back({"washes of a colour, a gradient and a pattern with seven effects each", std::move(s)});
    LayerEffects wide, patterned, overlaid;
    wide.strokes.push_back(stroke(96));
    patterned.strokes.push_back(stroke(48, StrokePosition::Center));
    patterned.strokes.back().pattern = PatternOverlay{tile, BlendMode::Normal, 1, 0.7, 15};
    overlaid.pattern_overlays.push_back(PatternOverlay{tile, BlendMode::Multiply, 0.6, 1.4, 40});
    out.push_back({"washes with a wide stroke, a wide stroke of a pattern and a pattern overlay",
                   Scene{kW, kH, {test::fill("paper", {246, 242, 232}), wash(0, wide), wash(1, patterned), wash(2, overlaid)}}});
  }
  {
    // Shapes drawn from their paths: read by rows as the bands draw them, and whole where their
    // effects take their shape.
    Scene s{1200, 1100, {pixel("backdrop", solid(1200, 1100, {240, 240, 240, 255}))}};
    detail::StrokeStyle line;
    line.width = 14;
    line.color = {20, 30, 160};
    for (int i = 0; i < 4; ++i) {
      VectorMask path;
      path.paths.push_back(test::rect_path(60 + 40 * i, 50 + 30 * i, 1140 - 50 * i, 1050 - 20 * i));
      Node n = pixel("frame " + std::to_string(i), media::Image{});
      n.pixels = detail::shape_picture(path, i % 2 ? std::optional<Color8>{} : Color8{200, 60, 40}, line, s.width, s.height);
      if (i == 3) n.effects.drop_shadows.push_back(Shadow{});
      s.nodes.push_back(std::move(n));
    }
    out.push_back({"shapes drawn from their paths, one with a shadow", std::move(s)});
  }
  {
    // Paths whose edges are most of what the drawing holds: a ripple of 20,000 corners stroked
    // with round joins (a disc at each sharp one) and filled, and one of curves stroked alone, over
    // a small canvas. Their edges are made when the drawing first reads them.
    Scene s{500, 400, {}};
    VectorMask ripple;
    Subpath ring;
    for (int i = 0; i < 20000; ++i) {
      const double a = 2 * std::numbers::pi * i / 20000, r = 150 * (1 + 0.1 * ((i / 3) % 2));
      const PathPoint p{250 + r * std::cos(a), 200 + r * std::sin(a)};
      ring.knots.push_back(Knot{p, p, p});
    }
    ripple.paths.push_back(std::move(ring));
    detail::StrokeStyle round;
    round.width = 5;
    round.join = detail::StrokeJoin::Round;
    Node rippled = pixel("ripple", media::Image{});
    rippled.pixels = detail::shape_picture(ripple, Color8{200, 60, 40}, round, s.width, s.height);
    VectorMask curves;
    Subpath wave;
    for (int i = 0; i < 60; ++i) {
      const PathPoint p{20.0 + 7.5 * i, i % 2 ? 60.0 : 340.0};
      wave.knots.push_back(Knot{{p.x - 3, p.y}, p, {p.x + 3, p.y}});
    }
    wave.closed = false;
    curves.paths.push_back(std::move(wave));
    detail::StrokeStyle line;
    line.width = 3;
    line.cap = detail::StrokeCap::Round;
    Node waved = pixel("wave", media::Image{});
    waved.pixels = detail::shape_picture(curves, std::nullopt, line, s.width, s.height);
    s.nodes = {std::move(rippled), std::move(waved)};
    out.push_back({"long paths whose edges are made as they are first read", std::move(s)});
  }
  {
    // Layers drawn over in rows of their own, across a canvas so wide that the threads' rows are
    // most of what the drawing holds: a colour overlay drawn apart from a multiplied layer's
    // pixels; effects inside a multiplied layer's shape, with a layer clipped to it whose own
    // overlay is drawn apart, the layer at half opacity.
    constexpr std::uint32_t kWide = 30000, kLow = 64;
    const auto wide = [&](std::vector<Node> over) {
      Scene s{kWide, kLow, {pixel("backdrop", solid(kWide, kLow, {200, 180, 160, 255}))}};
      for (Node& n : over) s.nodes.push_back(std::move(n));
      return s;
    };
    Node tinted = pixel("tinted", disc(20, 120), 100, 10, BlendMode::Multiply);
    tinted.overlay = ColorOverlay{{20, 90, 200}, 0.7, BlendMode::Screen, true};
    out.push_back({"a colour overlay drawn apart from a layer's mode", wide({std::move(tinted)})});
    Node glowing = pixel("glowing", disc(20, 60), 400, 10, BlendMode::Multiply, 0.5);
    glowing.effects.inner_glows.push_back(Glow{});
    glowing.effects.strokes.push_back(stroke(3, StrokePosition::Inside));
    Node over = test::clipped(pixel("over", solid(30, 30, {10, 200, 10, 255}), 405, 15, BlendMode::Screen));
    over.overlay = ColorOverlay{{250, 20, 20}, 0.5, BlendMode::Multiply, true};
    out.push_back({"inner effects and a clipped layer drawn apart from a layer's mode",
                   wide({std::move(glowing), std::move(over)})});
  }
  return out;
}

// A mask feathered a thousand pixels over a small canvas: blurred over what is read of it, not
// over its rectangle widened by three thousand pixels on each side (150 MB of floats), and told so.
TEST(WorkingMemory, AWideFeatherIsBlurredOverWhatIsReadOfIt) {
  for (const bool shadow : {false, true}) {
    SCOPED_TRACE(shadow ? "with a drop shadow" : "alone");
    Node n = pixel("layer", solid(160, 120, {30, 60, 90, 255}));
    UserMask m{Rect{0, 0, 160, 120}, std::vector<std::uint8_t>(160 * 120, 255), 0};
    m.feather = 1000;
    n.mask = std::move(m);
    if (shadow) n.effects.drop_shadows.push_back(Shadow{});
    const Scene s{160, 120, {std::move(n)}};
    const std::uint64_t told = working_bytes(s, {kThreads, true});
    EXPECT_LE(told, std::uint64_t{16} << 20);
    EXPECT_LE(drawn_peak(s), told);
  }
}

// Sixty gradient and pattern fills kept in their settings, each in a shape of 6 x 4 % of a
// 2000 x 2500 canvas (two of them stroked outside their paths): each is drawn and counted over the
// box its shape covers, not the canvas (sixty canvases of 20 MB were told, and held), and the
// estimate still bounds what the drawing holds.
TEST(WorkingMemory, FillsKeptInTheirSettingsCostTheirShapesNotTheCanvas) {
  constexpr std::uint32_t kW = 2000, kH = 2500;
  Scene s{kW, kH, {pixel("backdrop", solid(kW, kH, {230, 230, 230, 255}))}};
  const auto tile = std::make_shared<const media::Image>(solid(48, 48, {20, 200, 40, 255}));
  for (int i = 0; i < 60; ++i) {
    Node n = test::fill("fill " + std::to_string(i), {0, 0, 0});
    if (i % 2) n.pattern = PatternFill{tile};
    else n.gradient = GradientFill{};
    const double x = 30 + (i % 8) * 240, y = 40 + (i / 8) * 300;
    VectorMask vm;
    vm.paths.push_back(test::rect_path(x, y, x + 0.06 * kW, y + 0.04 * kH));
    n.vector_mask = vm;
    if (i < 2) n.effects.strokes.push_back(stroke(6));
    s.nodes.push_back(std::move(n));
  }
  const std::uint64_t canvas = std::uint64_t{kW} * kH * 4, told = working_bytes(s, {kThreads, true});
  EXPECT_LT(told, canvas) << told << " told";
  EXPECT_LE(drawn_peak(s), told);
}

// Fills kept in their settings over the whole canvas are drawn a band at a time where the drawing
// composites them: seven gradient washes, seven fill layers or seven shapes whose inverted paths
// leave them the canvas hold less than one picture of the canvas besides it, and are told so (seven
// canvases were held, and told, besides the canvas drawn).
TEST(WorkingMemory, FillsOverTheCanvasHoldNoPictureOfIt) {
  constexpr std::uint32_t kW = 1400, kH = 1000;
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    const Scene s = canvas_fills(kW, kH, kind);
    const std::uint64_t canvas = std::uint64_t{kW} * kH * 4, told = working_bytes(s, {kThreads, true});
    EXPECT_LT(drawn_peak(s), canvas);
    EXPECT_LT(told, canvas);
  }
}

// The preview drawn at its own scale makes sums of a tile its full-size drawing reads texel by
// texel (a tile of two million texels at 40 % in a preview at 0.43): the scene's estimate counts
// them, and bounds what the preview holds (it was told without them, below half of it).
TEST(WorkingMemory, ThePreviewsPatternSumsAreCounted) {
  constexpr std::uint32_t kW = 2400, kH = 1500;
  auto tile = std::make_shared<media::Image>(1400, 1400, 3);
  for (std::uint32_t y = 0; y < 1400; ++y)
    for (std::uint32_t x = 0; x < 1400; ++x) tile->at(x, y)[0] = static_cast<std::uint8_t>(x ^ y);
  Node n = test::fill("pattern", {0, 0, 0});
  n.pattern = PatternFill{tile, 40};
  const Scene s{kW, kH, {pixel("backdrop", solid(kW, kH, {230, 230, 230, 255})), std::move(n)}};
  ASSERT_FALSE(preview_uses_full_drawing(s));
  const std::int64_t before = g_live;
  g_peak = before;
  const auto preview = compose_preview(s, 1024, {kThreads, true});
  ASSERT_TRUE(preview.has_value());
  const auto held = static_cast<std::uint64_t>(std::max<std::int64_t>(0, g_peak - before));
  const std::uint64_t sums = 32ULL * 1401 * 1401;
  EXPECT_GE(held, sums);
  EXPECT_GE(working_bytes(s, {kThreads, true}), held);
}

// The case `i` made anew: a drawing keeps what it makes of a scene as it first reads it (a long
// path's edges), so a second drawing of the same scene would not hold that.
Case made_anew(std::size_t i) { return std::move(cases()[i]); }

// What a drawing holds at once depends on how many of its threads take part at the same time,
// fewer on a busy machine (the jobs are done before the others come). Drawn on one thread, what it
// holds is what it needs, on an idle machine as on a busy one: it is drawn on one core that the
// test keeps busy itself, and the estimate for one thread bounds it. Drawn on several, each drawing
// of the case made anew, the estimate for them bounds every drawing and lies near the most of
// drawings repeated until one has its threads at work together (an upper bound where only the
// pixels would tell, but not so far above as to refuse what fits).
TEST(WorkingMemory, TheEstimateBoundsWhatTheDrawingHolds) {
  constexpr int kDrawings = 40;
  const auto near = [](std::uint64_t told, std::uint64_t drawn) { return told <= 3 * drawn + (std::uint64_t{2} << 20); };
  const std::size_t count = cases().size();
  for (std::size_t i = 0; i < count; ++i) {
    Case c = made_anew(i);
    SCOPED_TRACE(c.what);
    const std::uint64_t told_alone = working_bytes(c.scene, {1, true});
    std::uint64_t alone = 0;
    {
      const testing_support::OnOneCore busy(true);
      const std::int64_t before = g_live;
      g_peak = before;
      ASSERT_TRUE(compose(c.scene, {1, true}).has_value());
      alone = static_cast<std::uint64_t>(
          std::max<std::int64_t>(0, g_peak - before - static_cast<std::int64_t>(std::uint64_t{c.scene.width} * c.scene.height * 4)));
    }
    EXPECT_GE(told_alone, alone) << "on one thread";
    const std::uint64_t told = working_bytes(c.scene, {kThreads, true});
    std::uint64_t most = 0;
    int drawings = 0;
    for (; drawings < kDrawings && (drawings == 0 || !near(told, most)); ++drawings) {
      const std::uint64_t drawn = drawn_peak(made_anew(i).scene);
      EXPECT_GE(told, drawn);
      most = std::max(most, drawn);
    }
    EXPECT_TRUE(near(told, most)) << told << " told, " << most << " held at most in " << drawings << " drawings";
  }
}

}  // namespace
}  // namespace layers
