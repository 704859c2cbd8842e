#include "layers/compose.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "blend_ops.hpp"
#include "byte_values.hpp"
#include "effects.hpp"
#include "fills.hpp"
#include "parallel.hpp"
#include "layers/adjust.hpp"
#include "compose_fast.hpp"
#include "layers/scale.hpp"
#include "layers/warp.hpp"
#include "mask.hpp"
#include "paths.hpp"
#include "png.hpp"
#include "media/codec.hpp"
#include "core/heap.hpp"
#include "core/try.hpp"

namespace layers {

namespace {

using detail::MaskPlane;

LayersError invalid(std::string what) { return {LayersError::Kind::InvalidScene, std::move(what)}; }

float unit(double v) {
  if (!std::isfinite(v)) return 0.0F;
  return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

struct Span {
  std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  Span cut(const Span& o) const {
    return {std::max(x0, o.x0), std::min(x1, o.x1), std::max(y0, o.y0), std::min(y1, o.y1)};
  }
  Span join(const Span& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(x0, o.x0), std::max(x1, o.x1), std::min(y0, o.y0), std::max(y1, o.y1)};
  }
};

struct Item;

// A node made ready: its numbers clamped, masks rasterised, smart object warped, and the part of
// the canvas it can touch.
struct Prepared {
  NodeKind kind = NodeKind::Pixel;
  BlendMode mode = BlendMode::Normal;
  float opacity = 1, fill = 1;
  // A layer with effects inside its shape: the first `inside` entries of its item's `clipped`, the
  // first `interior` of them its interior effects (Node::interior_as_group).
  bool interior_as_group = false;
  std::size_t inside = 0, interior = 0;
  Span extent;
  const media::Image* image = nullptr;
  std::int64_t left = 0, top = 0;
  // A warped smart object, a generated fill, a group's picture (on the heap: `image` points at it;
  // shared by the pieces of the groups around that refer to it).
  std::shared_ptr<media::Image> owned;
  // `image` is the scene's, or read for this drawing: it outlives every node, as `owned` does.
  bool lasting = false;
  // Of `owned`, where the effects of the groups around read its shape: its rows' runs of full alpha.
  std::shared_ptr<const detail::OpaqueRuns> opaque;
  std::ptrdiff_t by_rows = -1;  // without `image`: its pixels, read a row at a time as they are drawn
                                // (the number of their source among ByRows::sources)
  // Without `image`: a fill drawn from its settings a band at a time as it is drawn (the number of
  // the fill among ByRows::fills).
  std::ptrdiff_t fill_band = -1;
  // Of such a fill whose effects are drawn a band of rows at a time as well: the number of its
  // effects among ByRows::banded.
  std::ptrdiff_t banded = -1;
  // Without `image`: the picture of an effect of such a fill over the rows drawn now (the number of
  // the picture among ByRows::slots); `left` and `extent` are the box its pictures lie in.
  std::ptrdiff_t effect_slot = -1;
  float fill_rgb[3] = {0, 0, 0};
  std::optional<MaskPlane> mask, vmask;
  bool overlay = false;
  BlendMode overlay_mode = BlendMode::Normal;
  float overlay_rgb[3] = {0, 0, 0};
  float overlay_opacity = 0;
  std::uint32_t seed = 0;
  std::vector<Item> children;
  // Adjustments and blending ranges.
  std::shared_ptr<const AdjustPlan> adjust;
  std::optional<BlendIf> blend_if;
  std::ptrdiff_t effects = -1;  // a leaf with layer effects, made whole once they are drawn
  std::ptrdiff_t group_effects = -1;  // a group with layer effects, likewise
  // A group's: the leaves and the groups with layer effects among what it holds (the entries of
  // each list from the first to the last), whose pictures its own picture takes in.
  struct Within {
    std::size_t leaves0 = 0, leaves1 = 0, groups0 = 0, groups1 = 0;
  } within;
};

// A node and the nodes clipped to it.
struct Item {
  Prepared base;
  std::vector<Prepared> clipped;
};

// Whether the node's blending ranges are drawn: a pass-through group draws its nodes into what lies
// below it, leaving no picture of its own for ranges to fade, wherever it lies.
bool ranges_drawn(const Node& n) {
  return n.blend_if && !(n.kind == NodeKind::Group && n.mode == BlendMode::PassThrough);
}

// Whether a node shown among `nodes`, at any depth, has its blending ranges drawn.
bool draws_ranges(const std::vector<Node>& nodes) {
  return std::any_of(nodes.begin(), nodes.end(), [](const Node& n) { return n.visible && (ranges_drawn(n) || draws_ranges(n.children)); });
}

// Adjustments and blending ranges made ready: the adjustment's tables.
void prepare_adjustments(const Node& n, Prepared& p, std::uint32_t w, std::uint32_t h) {
  const Span canvas{0, w, 0, h};
  if (ranges_drawn(n)) p.blend_if = n.blend_if;
  if (n.kind == NodeKind::Adjustment) {
    if (n.adjustment) p.adjust = std::make_shared<AdjustPlan>(*n.adjustment);
    p.extent = p.adjust ? canvas : Span{};
  }
}

// The rows of a fill drawn at once, each time the drawing reaches a row of it it has not drawn: a
// pattern's in bands (what it reads along its rows is shared by the band), a gradient's one at a
// time (a thread holds a row of each fill it draws).
constexpr std::uint32_t kFillBand = 8;
std::uint32_t band_rows(const Node& n) { return n.pattern && !n.gradient ? kFillBand : 1; }

// A pixel of a gradient fill whose shape covers it in part, drawn as the gradient's mean over that
// part (straight RGBA).
struct EdgePixel {
  std::int64_t x, y;
  std::array<std::uint8_t, 4> rgba;
};

// In a drawing smaller than the document, the pixels a gradient fill's vector mask (`plane`, as
// rasterised) covers in part within `at`, each the gradient's mean over its places weighted by how
// much of each the shape covers (the mask's coverage at that many places a pixel), as the full-size
// drawing shrunk has it, rather than its mean over the whole pixel; by rows, then across.
// A feathered or thinned mask covers every place alike: none then.
std::vector<EdgePixel> gradient_edges(const detail::GradientDrawing& g, const VectorMask& m, const detail::MaskPlane& plane,
                                      const Span& at) {
  std::vector<EdgePixel> edges;
  const int k = g.samples();
  if (k <= 1 || plane.solid || !(m.feather <= 0) || !(m.density >= 1)) return edges;
  VectorMask fine = m;
  for (auto& path : fine.paths)
    for (auto& knot : path.knots)
      for (PathPoint* q : {&knot.in, &knot.anchor, &knot.out}) q->x *= k, q->y *= k;
  const detail::PathCoverage fine_coverage(fine);
  const float flip = m.invert ? 1.0F : 0.0F;
  const auto partial = [&](std::int64_t x, std::int64_t y) {
    if (x < plane.left || x >= plane.left + plane.width || y < plane.top || y >= plane.top + plane.height) return false;
    const std::uint8_t v = plane.px[static_cast<std::size_t>((y - plane.top) * plane.width + (x - plane.left))];
    return v > 0 && v < 255;
  };
  std::vector<float> weights, own(std::size_t(k) * std::size_t(k));
  // The rows' runs of such pixels (a few whole pixels between two joined) read at once.
  constexpr std::int64_t kGap = 4;
  const std::int64_t y0 = std::max(at.y0, plane.top), y1 = std::min(at.y1, plane.top + plane.height);
  const std::int64_t x0 = std::max(at.x0, plane.left), x1 = std::min(at.x1, plane.left + plane.width);
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1;) {
      if (!partial(x, y)) {
        ++x;
        continue;
      }
      std::int64_t end = x + 1;
      for (std::int64_t last = x; end < x1 && end - last <= kGap; ++end)
        if (partial(end, y)) last = end;
      while (!partial(end - 1, y)) --end;
      // The run's places, k rows of (end - x) * k, each the share of it the shape covers.
      const auto across = static_cast<std::size_t>((end - x) * k);
      weights.resize(across * std::size_t(k));
      detail::PathCoverage::Rows rows(fine_coverage, x * k, std::int64_t(across), y * k);
      for (std::size_t j = 0; j < std::size_t(k); ++j) {
        const float* cover = rows.next();
        for (std::size_t i = 0; i < across; ++i) weights[j * across + i] = std::abs(flip - cover[i]);
      }
      for (const std::int64_t from = x; x < end; ++x) {
        if (!partial(x, y)) continue;
        const auto at_x = static_cast<std::size_t>((x - from) * k);
        for (std::size_t j = 0; j < std::size_t(k); ++j)
          std::copy_n(&weights[j * across + at_x], k, &own[j * std::size_t(k)]);
        EdgePixel e{x, y, {}};
        if (g.mean(x, y, own.data(), e.rgba.data())) edges.push_back(e);
      }
    }
  return edges;
}

// A gradient or pattern fill made ready to draw any band of the part of the canvas its masks leave
// it: its gradient still spans its own box, its pattern keeps its phase on the canvas.
struct GeneratedFill {
  std::optional<detail::GradientDrawing> gradient;
  std::optional<detail::PatternDrawing> pattern;
  std::vector<EdgePixel> edges;  // of the gradient's shape, by rows

  // `vmask`: the node's vector mask as rasterised, where it has one.
  GeneratedFill(const Node& n, std::uint32_t w, std::uint32_t h, const Span& at, unsigned threads,
                const detail::MaskPlane* vmask = nullptr)
      : rows(band_rows(n)) {
    if (n.gradient) {
      const auto box = n.gradient->box.value_or(std::array<double, 4>{0, 0, double(w), double(h)});
      gradient.emplace(*n.gradient, box[0], box[1], box[2], box[3]);
      if (vmask && n.vector_mask && n.vector_mask->enabled) edges = gradient_edges(*gradient, *n.vector_mask, *vmask, at);
    } else {
      pattern.emplace(*n.pattern, at.x0, at.y0, static_cast<std::uint32_t>(at.x1 - at.x0), static_cast<std::uint32_t>(at.y1 - at.y0),
                      threads);
      tile = n.pattern->tile;
    }
  }
  std::shared_ptr<const media::Image> tile;  // the pattern's
  std::uint32_t rows = 1;  // drawn at once

  // The least alpha of the pixels it draws, as far as its settings tell: a gradient's colours', an
  // opaque tile's (whose pattern is opaque wherever it is drawn); 0 where they do not.
  std::uint8_t least_alpha() const {
    if (gradient) return gradient->least_alpha();
    const media::Image* t = tile.get();
    if (!t || t->empty() || t->depth() != 8 || t->channels() < 1 || t->channels() > 4 || t->data() == nullptr) return 0;
    if (t->channels() == 1 || t->channels() == 3) return 255;
    for (std::uint32_t y = 0; y < t->height(); ++y)
      for (std::uint32_t x = 0; x < t->width(); ++x)
        if (t->at(x, y)[t->channels() - 1] != 255) return 0;
    return 255;
  }

  void draw(std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height, media::Image& out) const {
    draw(left, top, width, height, out.data(), out.row_bytes());
  }
  void draw(std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height, std::uint8_t* out,
            std::size_t stride) const {
    if (pattern) return pattern->draw(left, top, width, height, out, stride);
    gradient->draw(left, top, width, height, out, stride);
    const auto first = std::lower_bound(edges.begin(), edges.end(), top, [](const EdgePixel& e, std::int64_t y) { return e.y < y; });
    for (auto e = first; e != edges.end() && e->y < top + std::int64_t{height}; ++e)
      if (e->x >= left && e->x < left + std::int64_t{width})
        std::memcpy(out + std::size_t(e->y - top) * stride + std::size_t(e->x - left) * 4, e->rgba.data(), 4);
  }
};

// Whether the node is a fill drawn from its settings (a gradient or a pattern), read as pixels.
bool generated_fill(const Node& n) { return n.kind == NodeKind::Fill && (n.gradient || n.pattern); }

// A fill drawn from its settings whose layer effects read its picture: drawn whole over its part of
// the canvas before the effects are, unless they are drawn a band at a time (fx_band_rows).
bool generated_whole(const Node& n) { return generated_fill(n) && !n.effects.empty(); }

// The rows of the canvas the effects of fills drawn a band at a time are drawn for at once, for
// effects that read `margin` rows of their shape around a band: four margins at least, so that
// what is read around a band adds at most half as much.
std::int64_t sweep_rows(std::int64_t margin) { return std::max<std::int64_t>(256, (4 * margin + 7) / 8 * 8); }

// Whether a fill (of one colour, a gradient or a pattern) over `extent_rows` rows has its effects
// drawn a band of rows at a time where the drawing composites it (a gradient or a pattern then
// too, as a fill without effects is), and the rows of such a band: those its effects read around
// it (detail::band_margin) four times, for any effect of any reach, for a fill over more rows than
// two such bands (a shorter one holds about a band drawn whole), outside every group with effects
// (whose picture is drawn alone first).
std::optional<std::int64_t> fx_band_rows(const Node& n, std::int64_t extent_rows, bool in_group_with_effects) {
  if (n.kind != NodeKind::Fill || n.effects.empty() || in_group_with_effects) return std::nullopt;
  const std::int64_t rows = sweep_rows(detail::band_margin(n.effects));
  if (extent_rows < 2 * rows) return std::nullopt;
  return rows;
}

struct ByRows;

// A gradient or pattern fill, read as pixels over the part of the canvas its masks leave it (its
// extent once they are applied): a small shape's fill costs its shape, not the canvas. One whose
// effects read its picture is drawn there at once; any other is drawn a band at a time where the
// drawing composites it, by each thread into rows of its own.
void draw_generated_fill(const Node& n, Prepared& p, std::uint32_t w, std::uint32_t h, ByRows* by_rows, unsigned threads,
                         bool in_group_with_effects);

// A fill's effects drawn a band of rows at a time: its rows, its source (its shape: the fill's
// alpha under its masks, bound to its leaf once the tree is made), where its shape lies, and the
// pictures of its effects among ByRows::slots, each over the box `span`.
struct BandedFx {
  // Of a gradient or a pattern (none for a fill of one colour): the fill over its part of the
  // canvas `at`, the least alpha it draws, and where its alpha is not known to be full, its rows
  // around the band of the canvas drawn now, as far as its effects read them (`window_rows` of
  // `window` from the canvas's row `window_top`): drawn once there, and read by its effects and by
  // the drawing. `rows` reads the fill from there, or draws it elsewhere.
  std::shared_ptr<const GeneratedFill> fill;
  Span at;
  std::uint8_t least_alpha = 0;
  media::Image window;
  std::int64_t window_top = 0, window_rows = 0;
  detail::FillRows rows;
  detail::EffectSource source;
  detail::EffectBands bands;
  Span span;
  std::size_t first = 0, count = 0;
  // How long its effects took to draw over the band before (for sharing the threads out).
  double took = 0;
};

// The picture of one effect of such a fill over the rows drawn now: its pieces (where it holds
// anything), by their top rows, none taller than `tallest`.
struct SlotPiece {
  std::int64_t left = 0, top = 0;
  media::Image image;
};
struct SlotPicture {
  std::vector<SlotPiece> pieces;
  std::int64_t tallest = 0;
};

// Whether an effect's node (drawn a band at a time) is one of its pictures: pixels, or a group of
// a picture's pieces; not the colour overlay, a fill of its own.
bool effect_picture(const Node& n) { return n.kind == NodeKind::Pixel || n.kind == NodeKind::Group; }

// The pictures and masks of a scene that are kept elsewhere (PixelSource), for a drawing at full
// size: those of visible nodes. A leaf's pixels whose rows can be read from any row, drawn as they
// are (not taken whole by layer effects), are read by the drawer a row at a time as it draws them;
// the rest are read whole, on several threads, before the tree is made.
using Loaded = std::unordered_map<const PixelSource*, media::Image>;

// The pictures read by rows, and the first failure to read one of their rows, which stops the
// drawing: the threads take no more bands once it is set.
struct ByRows {
  std::vector<const PixelSource*> sources;  // sorted
  // The fills drawn from their settings a band at a time (Prepared::fill_band).
  std::vector<std::shared_ptr<const GeneratedFill>> fills;
  // The fills whose effects are drawn a band of rows at a time (Prepared::banded), the pictures of
  // their effects over the rows drawn now (Prepared::effect_slot), and how many rows those are.
  std::deque<BandedFx> banded;
  std::vector<SlotPicture> slots;
  std::int64_t sweep = 0;
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::optional<std::string> error;

  std::ptrdiff_t find(const PixelSource* s) const {
    const auto it = std::lower_bound(sources.begin(), sources.end(), s);
    return it != sources.end() && *it == s ? it - sources.begin() : -1;
  }
  void fail(std::string what) {
    const std::lock_guard<std::mutex> hold(lock);
    if (!error) error = std::move(what);
    failed = true;
  }
};

void draw_generated_fill(const Node& n, Prepared& p, std::uint32_t w, std::uint32_t h, ByRows* by_rows, unsigned threads,
                         bool in_group_with_effects) {
  if (!generated_fill(n)) {
    // A fill of one colour is drawn as it is; its effects, from its masks, a band at a time.
    const auto banded = by_rows && !p.extent.empty() ? fx_band_rows(n, p.extent.y1 - p.extent.y0, in_group_with_effects) : std::nullopt;
    if (!banded) return;
    p.banded = static_cast<std::ptrdiff_t>(by_rows->banded.size());
    by_rows->banded.emplace_back();
    by_rows->sweep = std::max(by_rows->sweep, *banded);
    return;
  }
  const Span at = p.extent.empty() ? Span{} : p.extent;  // within the canvas
  p.kind = NodeKind::Pixel;
  p.left = at.x0;
  p.top = at.y0;
  p.extent = at;
  if (at.empty()) {
    p.owned = std::make_unique<media::Image>();
    p.image = p.owned.get();
    return;
  }
  auto fill = std::make_shared<const GeneratedFill>(n, w, h, at, threads, p.vmask ? &*p.vmask : nullptr);
  const auto banded = by_rows ? fx_band_rows(n, at.y1 - at.y0, in_group_with_effects) : std::nullopt;
  if ((generated_whole(n) && !banded) || !by_rows) {
    auto img = std::make_unique<media::Image>(static_cast<std::uint32_t>(at.x1 - at.x0), static_cast<std::uint32_t>(at.y1 - at.y0), 4);
    fill->draw(at.x0, at.y0, img->width(), img->height(), *img);
    p.owned = std::move(img);
    p.image = p.owned.get();
    return;
  }
  p.fill_band = static_cast<std::ptrdiff_t>(by_rows->fills.size());
  if (banded) {
    p.banded = static_cast<std::ptrdiff_t>(by_rows->banded.size());
    BandedFx& b = by_rows->banded.emplace_back();
    b.fill = fill;
    b.at = at;
    b.least_alpha = fill->least_alpha();
    b.rows = [&b](std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height, std::uint8_t* out,
                  std::size_t stride) {
      if (top < b.window_top || top + std::int64_t{height} > b.window_top + b.window_rows) {
        b.fill->draw(left, top, width, height, out, stride);
        return;
      }
      for (std::uint32_t r = 0; r < height; ++r)
        std::memcpy(out + r * stride, b.window.row(static_cast<std::uint32_t>(top - b.window_top) + r) + (left - b.at.x0) * 4,
                    std::size_t{width} * 4);
    };
    by_rows->sweep = std::max(by_rows->sweep, *banded);
  }
  by_rows->fills.push_back(std::move(fill));
}

bool drawn_by_rows(const Node& n) {
  const bool leaf = n.kind == NodeKind::Pixel || n.kind == NodeKind::Text || n.kind == NodeKind::SmartObject;
  return leaf && n.effects.empty() && n.pixels.has_pixels() && n.pixels.source->starts_anywhere();
}

bool group_has_effects(const Node& n);

// A picture drawn as it is, with nothing on it: in normal mode at full opacity and fill, without
// masks, overlay, blending ranges or effects, clipped to nothing.
bool plain_picture(const Node& n) {
  const bool leaf = n.kind == NodeKind::Pixel || n.kind == NodeKind::Text || n.kind == NodeKind::SmartObject;
  return leaf && n.visible && !n.clipped && n.effects.empty() &&
         (n.mode == BlendMode::Normal || n.mode == BlendMode::PassThrough) && n.opacity >= 1.0 &&
         n.fill_opacity >= 1.0 && !(n.mask && n.mask->enabled) && !(n.vector_mask && n.vector_mask->enabled) &&
         !(n.overlay && n.overlay->enabled) && !n.blend_if;
}

// A group with effects (and no masks) around one such picture of colour, kept elsewhere and lying
// whole within the w × h canvas, takes that picture as its own (picture_alone), which is then
// read whole rather than by rows.
bool group_of_one_picture(const Node& n, std::uint32_t w, std::uint32_t h) {
  if (!group_has_effects(n) || n.children.size() != 1 || n.background || (n.mask && n.mask->enabled) ||
      (n.vector_mask && n.vector_mask->enabled))
    return false;
  const Node& c = n.children.front();
  if (!plain_picture(c) || !c.pixels.source) return false;
  const PixelSource& s = *c.pixels.source;
  return (s.channels() == 3 || s.channels() == 4) && c.pixels.left >= 0 && c.pixels.top >= 0 &&
         c.pixels.left + std::int64_t{s.width()} <= w && c.pixels.top + std::int64_t{s.height()} <= h;
}

void kept_elsewhere(const std::vector<Node>& nodes, std::uint32_t w, std::uint32_t h,
                    std::vector<const PixelSource*>& whole, std::vector<const PixelSource*>& rows,
                    bool all_whole = false) {
  for (const Node& n : nodes) {
    if (!n.visible) continue;
    if (n.pixels.image.empty() && n.pixels.source)
      (drawn_by_rows(n) && !all_whole ? rows : whole).push_back(n.pixels.source.get());
    if (n.mask && n.mask->pixels.empty() && n.mask->source) whole.push_back(n.mask->source.get());
    kept_elsewhere(n.children, w, h, whole, rows, group_of_one_picture(n, w, h));
  }
}

void sort_unique(std::vector<const PixelSource*>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

LayersResult<Loaded> load_kept(const Scene& scene, unsigned threads, ByRows& by_rows) {
  std::vector<const PixelSource*> todo;
  kept_elsewhere(scene.nodes, scene.width, scene.height, todo, by_rows.sources);
  sort_unique(todo);
  sort_unique(by_rows.sources);
  // A picture also wanted whole is read whole once, and drawn from there.
  std::erase_if(by_rows.sources, [&](const PixelSource* s) { return std::binary_search(todo.begin(), todo.end(), s); });
  std::vector<core::Result<media::Image, std::string>> read(todo.size(), media::Image{});
  // Fewer pictures than threads: each read by rows on its share of them.
  const unsigned each = std::max(1U, threads / static_cast<unsigned>(std::max<std::size_t>(1, todo.size())));
  detail::in_parallel(todo.size(), threads, [&](std::size_t i) { read[i] = todo[i]->read(each); });
  Loaded out;
  for (std::size_t i = 0; i < todo.size(); ++i) {
    if (!read[i]) return core::unexpected(invalid(read[i].error()));
    out.emplace(todo[i], std::move(*read[i]));
  }
  return out;
}

// The items drawn alone over `box` of a canvas `canvas_w` wide, as 16-bit straight RGBA (to be
// dropped when `by_rows` has failed); over several boxes, a picture of each, drawn together.
std::vector<media::Image> draw_alone(const std::vector<Item>& items, const std::vector<Span>& boxes,
                                     std::uint32_t canvas_w, unsigned threads, bool quick, ByRows& by_rows);
media::Image draw_alone(const std::vector<Item>& items, const Span& box, std::uint32_t canvas_w, unsigned threads,
                        bool quick, ByRows& by_rows);
std::uint64_t area(const Span& s);
const Prepared* largest_copied(const std::vector<Item>& items, bool any_depth = false);
const Prepared* picture_alone(const Prepared& g);
void clear_of_others(const std::vector<Item>& items, const Prepared* lone, Span& box);

// The node's colour overlay, when it has one on.
void take_overlay(const Node& n, Prepared& p) {
  if (!n.overlay || !n.overlay->enabled) return;
  p.overlay = true;
  p.overlay_mode = n.overlay->mode == BlendMode::PassThrough ? BlendMode::Normal : n.overlay->mode;
  p.overlay_rgb[0] = n.overlay->color.r / 255.0F;
  p.overlay_rgb[1] = n.overlay->color.g / 255.0F;
  p.overlay_rgb[2] = n.overlay->color.b / 255.0F;
  p.overlay_opacity = unit(n.overlay->opacity);
}

// Where a node's masks are read: over the canvas, and as far past it as the node's effects read its
// shape (a margin of two pixels besides).
detail::MaskArea masks_read(const Node& n, std::uint32_t w, std::uint32_t h) {
  const std::int64_t r = detail::effects_read_reach(n.effects) + 2;
  return {-r, -r, std::int64_t{w} + r, std::int64_t{h} + r};
}

bool group_has_effects(const Node& n) {
  return n.kind == NodeKind::Group && (!n.effects.empty() || (n.overlay && n.overlay->enabled));
}

struct Preparer {
  std::uint32_t w, h;
  const Loaded* loaded = nullptr;
  ByRows* by_rows = nullptr;
  std::uint32_t seed = 0;
  // Leaves with layer effects: their effects are drawn together (on several threads) once the
  // whole tree is made, and each leaf then becomes its group of effects and pixels.
  struct WithEffects {
    Item item;
    const Node* node;
    std::uint32_t depth;
  };
  std::deque<WithEffects> with_effects;
  std::vector<detail::EffectNodes> effect_layers;  // the pictures of layer effects, drawn as nodes
  // Groups with layer effects: each is drawn alone once what is inside it is made whole, and its
  // picture then takes the effects as a layer's pixels would, the innermost first.
  std::deque<WithEffects> groups_with_effects;
  std::vector<std::optional<Item>> groups_done;
  std::vector<std::optional<detail::EffectNodes>> group_effect_layers;  // each group's, read as it is drawn
  bool quick = true;
  unsigned threads = 1;  // a vector mask's rows are drawn in bands on these
  std::uint32_t in_groups_with_effects = 0;  // the groups with effects around the node made ready

  LayersResult<Prepared> node(const Node& n, std::uint32_t depth) {
    if (depth > kMaxDepth) return core::unexpected(invalid("layers nested too deep"));
    Prepared p;
    p.kind = n.kind;
    p.mode = n.mode;
    if (p.mode == BlendMode::PassThrough && n.kind != NodeKind::Group) p.mode = BlendMode::Normal;
    p.opacity = unit(n.opacity);
    p.fill = unit(n.fill_opacity);
    p.interior_as_group = n.interior_as_group;
    p.seed = ++seed * 0x9E3779B9U;
    const Span canvas{0, w, 0, h};
    switch (n.kind) {
      case NodeKind::Pixel:
      case NodeKind::Text:
      case NodeKind::SmartObject: {
        const Placed* placed = &n.pixels;
        if (n.kind == NodeKind::SmartObject && !n.pixels.has_pixels() && !n.smart.image.empty()) {
          if (auto bad = check_image(n.smart.image, n.name)) return core::unexpected(*bad);
          Placed warped = warp_into_quad(n.smart.image, n.smart.quad, w, h);
          p.owned = std::make_unique<media::Image>(std::move(warped.image));
          p.left = warped.left;
          p.top = warped.top;
          p.image = p.owned.get();
        } else if (const std::ptrdiff_t k = placed->image.empty() && placed->source && by_rows
                                                ? by_rows->find(placed->source.get())
                                                : -1;
                   k >= 0) {
          const PixelSource& s = *placed->source;
          if (auto bad = check_layout(s.channels(), s.depth(), n.name)) return core::unexpected(*bad);
          p.by_rows = k;
          p.left = placed->left;
          p.top = placed->top;
          p.extent = Span{p.left, p.left + std::int64_t{s.width()}, p.top, p.top + std::int64_t{s.height()}}.cut(canvas);
          break;
        } else {
          p.image = &placed->image;
          if (placed->image.empty() && placed->source) p.image = &kept(*placed->source);
          if (auto bad = check_image(*p.image, n.name)) return core::unexpected(*bad);
          p.left = placed->left;
          p.top = placed->top;
        }
        p.extent = Span{p.left, p.left + std::int64_t{p.image->width()}, p.top,
                        p.top + std::int64_t{p.image->height()}}
                       .cut(canvas);
        if (p.image->empty()) p.extent = {};
        break;
      }
      case NodeKind::Fill:
        p.fill_rgb[0] = n.fill_color.r / 255.0F;
        p.fill_rgb[1] = n.fill_color.g / 255.0F;
        p.fill_rgb[2] = n.fill_color.b / 255.0F;
        p.extent = canvas;
        break;
      case NodeKind::Group: {
        p.within.leaves0 = with_effects.size();
        p.within.groups0 = groups_with_effects.size();
        struct Around {
          std::uint32_t& count;
          std::uint32_t by;
          ~Around() { count -= by; }
        } around{in_groups_with_effects, group_has_effects(n) ? 1U : 0U};
        in_groups_with_effects += around.by;
        auto items = PELMORA_TRY(list(n.children, depth + 1));
        p.within.leaves1 = with_effects.size();
        p.within.groups1 = groups_with_effects.size();
        if (n.background) items.insert(items.begin(), Item{background(*n.background), {}});
        p.children = std::move(items);
        for (const auto& it : p.children) p.extent = p.extent.join(it.base.extent);
        p.extent = p.extent.cut(canvas);
        break;
      }
      case NodeKind::Adjustment: break;
    }
    prepare_adjustments(n, p, w, h);
    const detail::MaskArea area = masks_read(n, w, h);
    if (n.mask && n.mask->enabled) {
      std::optional<UserMask> read;  // a mask kept elsewhere, with its pixels
      if (n.mask->pixels.empty() && n.mask->source) {
        const media::Image& px = kept(*n.mask->source);
        read = *n.mask;
        if (px.channels() == 1 && px.depth() == 8) read->pixels.assign(px.data(), px.data() + px.size_bytes());
      }
      const auto& m = read ? *read : *n.mask;
      if (m.pixels.size() != std::uint64_t{m.rect.width} * m.rect.height)
        return core::unexpected(invalid("mask pixels do not fill the mask of " + n.name));
      p.mask = read ? detail::prepare_user_mask(std::move(*read), area) : detail::prepare_user_mask(*n.mask, area);
    }
    if (n.vector_mask && n.vector_mask->enabled) p.vmask = detail::rasterize_vector_mask(*n.vector_mask, w, h, area, threads);
    for (const auto* m : {&p.mask, &p.vmask})
      if (*m && (*m)->limits_extent())
        p.extent = p.extent.cut(Span{(*m)->left, (*m)->left + (*m)->width, (*m)->top, (*m)->top + (*m)->height});
    if (n.kind != NodeKind::Group) take_overlay(n, p);
    if (p.opacity <= 0.0F) p.extent = {};
    draw_generated_fill(n, p, w, h, by_rows, threads, in_groups_with_effects > 0);
    return p;
  }

  // A group's background: a fill over the canvas beneath its children.
  Prepared background(const Color8& c) {
    Prepared f;
    f.kind = NodeKind::Fill;
    f.fill_rgb[0] = c.r / 255.0F;
    f.fill_rgb[1] = c.g / 255.0F;
    f.fill_rgb[2] = c.b / 255.0F;
    f.extent = Span{0, w, 0, h};
    f.seed = ++seed * 0x9E3779B9U;
    return f;
  }

  // A leaf with layer effects stands in the tree as an empty group over the part of the canvas its
  // effects can reach, until they are drawn.
  LayersResult<Item> effects(Item it, const Node& n, std::uint32_t depth) {
    if (it.base.opacity <= 0.0F) return it;
    const Prepared& b = it.base;
    Prepared stand_in;
    stand_in.kind = NodeKind::Group;
    stand_in.mode = BlendMode::PassThrough;
    if (n.kind == NodeKind::Group) {
      // What the group draws is not known yet, but it lies within its content's box (its masks
      // applied): its effects reach no farther from there.
      const auto reach = detail::effects_reach(n.effects, {b.extent.x0, b.extent.y0, b.extent.x1, b.extent.y1}, w, h);
      stand_in.extent = Span{reach.x0, reach.x1, reach.y0, reach.y1}.join(b.extent);
      stand_in.group_effects = static_cast<std::ptrdiff_t>(groups_with_effects.size());
      groups_with_effects.push_back({std::move(it), &n, depth});
      return Item{std::move(stand_in), {}};
    }
    const auto reach = detail::effects_reach(source(b, n), w, h);
    stand_in.extent = Span{reach.x0, reach.x1, reach.y0, reach.y1}.join(b.extent);
    stand_in.effects = static_cast<std::ptrdiff_t>(with_effects.size());
    with_effects.push_back({std::move(it), &n, depth});
    return Item{std::move(stand_in), {}};
  }

  detail::EffectSource source(const Prepared& b, const Node& n) const {
    if (b.kind == NodeKind::Group) {
      // A group's picture in pieces (in_pieces).
      detail::EffectSource s{&n, nullptr, 0, 0, b.mask ? &*b.mask : nullptr, b.vmask ? &*b.vmask : nullptr, {}, {}};
      for (const Item& c : b.children) {
        const Span& e = c.base.extent;
        s.pieces.push_back({c.base.image, c.base.left, c.base.top, {e.x0, e.y0, e.x1, e.y1}, c.base.opaque.get()});
      }
      s.box = {b.extent.x0, b.extent.y0, b.extent.x1, b.extent.y1};
      return s;
    }
    detail::EffectSource s{&n, b.kind == NodeKind::Fill ? nullptr : b.image, b.left, b.top, b.mask ? &*b.mask : nullptr,
                           b.vmask ? &*b.vmask : nullptr, {}, {}};
    if (const BandedFx* f = b.banded >= 0 ? &by_rows->banded[static_cast<std::size_t>(b.banded)] : nullptr; f && f->fill) {
      // The fill's alpha over its part of the canvas, read as it is drawn.
      s.fill = &f->rows;
      s.fill_covers = f->least_alpha > 0;
      s.fill_opaque = f->least_alpha == 255;
      s.box = {b.extent.x0, b.extent.y0, b.extent.x1, b.extent.y1};
    }
    return s;
  }

  // Whether any leaf or group has effects, drawn by finish_effects.
  bool drew_effects() const { return !with_effects.empty() || !groups_with_effects.empty(); }

  // Draws the effects of every leaf that has them and puts each leaf's group in its place.
  LayersResult<void> finish_effects(std::vector<Item>& items, unsigned threads) {
    if (!drew_effects()) return {};
    std::vector<detail::EffectSource> sources;
    std::vector<std::size_t> drawn_whole;  // of with_effects
    effect_layers.resize(with_effects.size());
    for (std::size_t k = 0; k < with_effects.size(); ++k) {
      const auto& e = with_effects[k];
      if (e.item.base.banded < 0) {
        sources.push_back(source(e.item.base, *e.node));
        drawn_whole.push_back(k);
        continue;
      }
      // Drawn a band at a time as the drawing reaches it: here only where its shape lies, and its
      // effects' nodes, without pixels.
      BandedFx& b = by_rows->banded[static_cast<std::size_t>(e.item.base.banded)];
      b.source = source(e.item.base, *e.node);
      b.bands = detail::effect_bands(b.source, w, h, threads);
      effect_layers[k] = std::move(detail::draw_effects_in_rows({b.source}, {b.bands}, w, h, 0, 0, threads).front());
      const auto reach = detail::effects_reach(b.source, w, h);
      b.span = Span{reach.x0, reach.x1, reach.y0, reach.y1};
      b.first = by_rows->slots.size();
      for (const auto* list : {&effect_layers[k].below, &effect_layers[k].inside, &effect_layers[k].above})
        b.count += static_cast<std::size_t>(std::count_if(list->begin(), list->end(), effect_picture));
      by_rows->slots.resize(b.first + b.count);
    }
    if (!sources.empty()) {
      auto drawn = detail::draw_effects(sources, w, h, threads);
      for (std::size_t i = 0; i < drawn.size(); ++i) effect_layers[drawn_whole[i]] = std::move(drawn[i]);
    }
    // A group inside another is listed before it.
    groups_done.resize(groups_with_effects.size());
    group_effect_layers.resize(groups_with_effects.size());
    for (std::size_t k = 0; k < groups_with_effects.size(); ++k) {
      Item& it = groups_with_effects[k].item;
      PELMORA_TRY(place_effects(it.base.children));
      for (Prepared& c : it.clipped) PELMORA_TRY(place_effects(c));
      groups_done[k] = PELMORA_TRY(group_as_layer(k, threads));
    }
    return place_effects(items);
  }

  // A group with effects as a layer: what it draws alone (a pass-through group as well) is its
  // pixels, under the group's masks, mode, opacity, fill opacity and colour overlay; its effects are
  // drawn from that picture's shape.
  LayersResult<Item> group_as_layer(std::size_t k, unsigned threads) {
    Item& it = groups_with_effects[k].item;
    const Node& n = *groups_with_effects[k].node;
    Prepared& g = it.base;
    // The box made ready held the farthest the effects of the groups and leaves inside could
    // reach; now that they are drawn, what the group draws lies within the boxes of its nodes.
    Span drawn;
    for (const Item& c : g.children) drawn = drawn.join(c.base.extent);
    g.extent = g.extent.cut(drawn);
    Prepared leaf;
    leaf.kind = NodeKind::Pixel;
    leaf.mode = g.mode == BlendMode::PassThrough ? BlendMode::Normal : g.mode;
    leaf.opacity = g.opacity;
    leaf.fill = g.fill;
    leaf.interior_as_group = g.interior_as_group;
    leaf.seed = g.seed;
    leaf.extent = g.extent;
    leaf.mask = std::move(g.mask);
    leaf.vmask = std::move(g.vmask);
    leaf.blend_if = g.blend_if;
    leaf.left = g.extent.empty() ? 0 : g.extent.x0;
    leaf.top = g.extent.empty() ? 0 : g.extent.y0;
    take_overlay(n, leaf);
    if (const Prepared* alone = picture_alone(g)) {
      // The picture is the group's drawn alone, without drawing it.
      leaf.image = alone->image;
      leaf.owned = alone->owned;
      leaf.lasting = alone->lasting;
    } else if (std::optional<Prepared> parts = in_pieces(leaf, it.clipped, n, g.children, g.extent, threads)) {
      leaf = std::move(*parts);
    } else {
      leaf.owned = std::make_shared<media::Image>(
          g.extent.empty() ? media::Image{} : draw_alone(g.children, g.extent, w, threads, quick, *by_rows));
      leaf.image = leaf.owned.get();
    }
    if (by_rows->failed) return core::unexpected(invalid(*by_rows->error));
    let_go(g);
    if (g.extent.empty()) leaf.extent = {};
    Item as_leaf{std::move(leaf), std::move(it.clipped)};
    if (n.effects.empty() || (as_leaf.base.kind != NodeKind::Group && as_leaf.base.image->empty())) return as_leaf;
    // The effect nodes' pictures are read when the group's parent is drawn: they stay until then.
    auto& fx = group_effect_layers[k];
    fx = std::move(detail::draw_effects({source(as_leaf.base, n)}, w, h, threads).front());
    return effect_group(as_leaf, groups_with_effects[k].depth, *fx);
  }

  // A group's picture kept in pieces, where that draws the same: the largest picture it copies
  // whole (largest_copied), referred to over the box where nothing else it holds draws, and pictures
  // of the rest of its box, drawn as the whole would be. Pieces that do not overlap, drawn one by
  // one in normal mode at full opacity, are the picture; so the group's leaf must draw its picture
  // that way (nothing on it: masks, overlay, blending ranges, nodes clipped to it, effects inside
  // its shape). A nest of groups, each around the one within, then holds the innermost picture
  // once instead of a copy of it at every level. None where the picture is not worth sharing.
  std::optional<Prepared> in_pieces(const Prepared& leaf, const std::vector<Prepared>& clipped, const Node& n,
                                    const std::vector<Item>& children, const Span& box, unsigned threads) {
    const LayerEffects& fx = n.effects;
    const bool plain_leaf = leaf.mode == BlendMode::Normal && leaf.opacity >= 1.0F && leaf.fill >= 1.0F && !leaf.mask &&
                            !leaf.vmask && !leaf.overlay && !leaf.blend_if && clipped.empty();
    const InsideEffects inside = inside_effects(fx);
    const bool beside = !inside.interior && !inside.other;
    if (!plain_leaf || !beside || box.empty()) return std::nullopt;
    const Prepared* lone = largest_copied(children, true);
    // Only a picture held on the heap, or one there until the drawing ends, is shared: others
    // (those of effects) go with what the group held.
    if (!lone || !(lone->lasting || (lone->owned && lone->owned.get() == lone->image))) return std::nullopt;
    Span clear = lone->extent.cut(box);
    clear_of_others(children, lone, clear);
    // Worth it where the pieces hold little more than the whole picture would: the shared box
    // takes most of the group's and most of the picture shared.
    const std::uint64_t shared_area = std::uint64_t{lone->image->width()} * lone->image->height();
    if (clear.empty() || area(clear) * 2 < area(box) || shared_area > area(clear) + area(box) / 8) return std::nullopt;
    Prepared g;
    g.kind = NodeKind::Group;
    g.mode = BlendMode::PassThrough;
    g.seed = leaf.seed;
    g.extent = box;
    Prepared shared;
    shared.image = lone->image;
    shared.owned = lone->owned;
    shared.lasting = lone->lasting;
    // Found once, and kept with the picture for each group around that shares it as well.
    shared.opaque = lone->opaque;
    if (!shared.opaque && !fx.empty())
      shared.opaque = std::make_shared<const detail::OpaqueRuns>(detail::opaque_runs(*lone->image, threads));
    shared.left = lone->left;
    shared.top = lone->top;
    shared.extent = clear;
    g.children.push_back(Item{std::move(shared), {}});
    // Above and below the shared box across the whole group, and beside it.
    std::vector<Span> parts;
    for (const Span& part : {Span{box.x0, box.x1, box.y0, clear.y0}, Span{box.x0, clear.x0, clear.y0, clear.y1},
                             Span{clear.x1, box.x1, clear.y0, clear.y1}, Span{box.x0, box.x1, clear.y1, box.y1}})
      if (!part.empty()) parts.push_back(part);
    std::vector<media::Image> drawn = draw_alone(children, parts, w, threads, quick, *by_rows);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      Prepared p;
      p.owned = std::make_shared<media::Image>(std::move(drawn[k]));
      p.image = p.owned.get();
      p.left = parts[k].x0;
      p.top = parts[k].y0;
      p.extent = parts[k];
      g.children.push_back(Item{std::move(p), {}});
    }
    return g;
  }

  // What a group held, once its picture is drawn: its nodes, the pictures of the leaves and groups
  // with effects among them (each already taken into that picture) and those of their effects.
  void let_go(Prepared& g) {
    const Prepared::Within& in = g.within;
    for (std::size_t j = in.leaves0; j < in.leaves1 && j < effect_layers.size(); ++j) effect_layers[j] = {};
    for (std::size_t j = in.groups0; j < in.groups1; ++j) {
      groups_done[j].reset();
      group_effect_layers[j].reset();
    }
    std::vector<Item>().swap(g.children);
  }

  LayersResult<void> place_effects(std::vector<Item>& items) {
    for (Item& it : items) {
      PELMORA_TRY(place_effects(it.base));
      for (Prepared& c : it.clipped) PELMORA_TRY(place_effects(c));
    }
    return {};
  }

  LayersResult<void> place_effects(Prepared& p) {
    if (p.effects >= 0) {
      const auto k = static_cast<std::size_t>(p.effects);
      p = PELMORA_TRY(effect_group(with_effects[k].item, with_effects[k].depth, effect_layers[k])).base;
    } else if (p.group_effects >= 0) {
      Item done = std::move(*groups_done[static_cast<std::size_t>(p.group_effects)]);
      if (done.clipped.empty()) {
        p = std::move(done.base);
      } else {
        // Nodes clipped to the group, with no effects to draw: the picture and they as one group.
        Prepared g;
        g.kind = NodeKind::Group;
        g.mode = BlendMode::PassThrough;
        g.seed = ++seed * 0x9E3779B9U;
        g.extent = done.base.extent;
        g.children.push_back(std::move(done));
        p = std::move(g);
      }
    }
    return place_effects(p.children);
  }

  // A leaf with layer effects as a pass-through group at the leaf's opacity: the effects beneath
  // it, the leaf with the effects inside its shape clipped to it ahead of the nodes clipped to it,
  // and the effects over it.
  LayersResult<Item> effect_group(Item& it, std::uint32_t depth, const detail::EffectNodes& fx) {
    Prepared& b = it.base;
    if (fx.took_overlay) b.overlay = false;
    b.inside = fx.inside.size();
    b.interior = fx.interior;
    // The pictures of effects drawn a band at a time: each read over the rows drawn now, in the
    // order their nodes come below, inside and above.
    const BandedFx* banded = b.banded >= 0 ? &by_rows->banded[static_cast<std::size_t>(b.banded)] : nullptr;
    const auto pictures = [](const std::vector<Node>& list) {
      return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), effect_picture));
    };
    std::size_t below_slot = banded ? banded->first : 0, inside_slot = below_slot + pictures(fx.below);
    std::size_t above_slot = inside_slot + pictures(fx.inside);
    const auto made = [&](const Node& e, std::size_t& next) -> LayersResult<Prepared> {
      Prepared q = PELMORA_TRY(node(e, depth));
      if (!banded || !effect_picture(e)) return q;
      // A leaf drawing the picture's pieces (a group's, in its mode and opacity).
      q.kind = NodeKind::Pixel;
      q.mode = e.mode == BlendMode::PassThrough ? BlendMode::Normal : e.mode;
      q.children.clear();
      q.effect_slot = static_cast<std::ptrdiff_t>(next++);
      q.image = nullptr;
      q.extent = banded->span;
      q.left = banded->span.x0;
      q.top = banded->span.y0;
      return q;
    };
    std::vector<Prepared> inside;
    for (const Node& e : fx.inside) inside.push_back(PELMORA_TRY(made(e, inside_slot)));
    it.clipped.insert(it.clipped.begin(), std::make_move_iterator(inside.begin()), std::make_move_iterator(inside.end()));
    Prepared g;
    g.kind = NodeKind::Group;
    g.mode = BlendMode::PassThrough;
    g.opacity = b.opacity;
    g.seed = ++seed * 0x9E3779B9U;
    b.opacity = 1.0F;
    for (const Node& e : fx.below) g.children.push_back(Item{PELMORA_TRY(made(e, below_slot)), {}});
    g.children.push_back(std::move(it));
    for (const Node& e : fx.above) g.children.push_back(Item{PELMORA_TRY(made(e, above_slot)), {}});
    for (const auto& c : g.children) g.extent = g.extent.join(c.base.extent);
    return Item{std::move(g), {}};
  }

  // A picture kept elsewhere, as read before the tree is made (empty if it was not).
  const media::Image& kept(const PixelSource& src) const {
    static const media::Image none;
    if (!loaded) return none;
    const auto it = loaded->find(&src);
    return it == loaded->end() ? none : it->second;
  }

  static std::optional<LayersError> check_image(const media::Image& img, const std::string& name) {
    if (img.empty()) return std::nullopt;
    if (img.data() == nullptr) return check_layout(0, 0, name);
    return check_layout(img.channels(), img.depth(), name);
  }
  static std::optional<LayersError> check_layout(std::uint8_t channels, std::uint8_t depth, const std::string& name) {
    if (channels < 1 || channels > 4 || (depth != 8 && depth != 16))
      return invalid("pixels of " + name + " are neither 8- nor 16-bit grey or RGB");
    return std::nullopt;
  }

  // The visible nodes of one list, each with the visible nodes clipped to it. A hidden base hides
  // what is clipped to it; a clipped node with nothing below it in its list draws unclipped.
  LayersResult<std::vector<Item>> list(const std::vector<Node>& nodes, std::uint32_t depth) {
    std::vector<Item> items;
    bool base_hidden = false;
    bool have_base = false;
    std::vector<std::pair<std::size_t, const Node*>> with_fx;
    for (const Node& n : nodes) {
      const bool fx = (!n.effects.empty() && n.kind != NodeKind::Group) || group_has_effects(n);
      if (n.clipped && have_base) {
        if (base_hidden || !n.visible) continue;
        auto p = PELMORA_TRY(node(n, depth));
        if (fx) p = PELMORA_TRY(effects(Item{std::move(p), {}}, n, depth)).base;
        items.back().clipped.push_back(std::move(p));
        continue;
      }
      have_base = true;
      base_hidden = !n.visible;
      if (base_hidden) continue;
      auto p = PELMORA_TRY(node(n, depth));
      // The scene's pictures, and those read for the drawing, are there until it ends.
      p.lasting = p.image && !p.owned;
      items.push_back(Item{std::move(p), {}});
      if (fx) with_fx.emplace_back(items.size() - 1, &n);
    }
    for (const auto& [i, n] : with_fx) items[i] = PELMORA_TRY(effects(std::move(items[i]), *n, depth));
    // A hidden base leaves nothing to clip to; the items list then simply lacks it.
    return items;
  }
};

// A small integer hash of a pixel for Dissolve: the same picture on every run and every thread.
inline float noise(std::int64_t x, std::int64_t y, std::uint32_t seed) {
  std::uint32_t v = static_cast<std::uint32_t>(x) * 0x8DA6B343U ^ static_cast<std::uint32_t>(y) * 0xD8163841U ^ seed;
  v ^= v >> 16;
  v *= 0x7FEB352DU;
  v ^= v >> 15;
  v *= 0x846CA68BU;
  v ^= v >> 16;
  return static_cast<float>(v >> 8) * (1.0F / 16777216.0F);
}

// Draws `src` (straight RGBA, alpha final) over `acc` (premultiplied RGBA), n pixels, with the
// blend formula B(backdrop, source) of `Op`. Clipped: the source shows only inside the base's shape
// `shape` (one alpha a pixel), and acc's content is taken relative to that shape, so that a base
// whose fill opacity hides its own pixels still clips; with a base shown at full fill this is
// source-atop.
template <class Op, bool Clipped>
void blend_span(float* acc, const float* src, const float* shape, std::int64_t n) {
  const Op op;
  for (std::int64_t i = 0; i < n; ++i, acc += 4, src += 4) {
    const float as = src[3];
    if (as <= 0.0F) continue;
    if constexpr (Op::normal && !Clipped) {
      const float k = 1.0F - as;
      acc[0] = src[0] * as + acc[0] * k;
      acc[1] = src[1] * as + acc[1] * k;
      acc[2] = src[2] * as + acc[2] * k;
      acc[3] = as + acc[3] * k;
    } else {
      const float scale = Clipped ? shape[i] : 1.0F;
      if (scale <= 0.0F) continue;
      const float ab = Clipped ? std::min(1.0F, acc[3] / scale) : acc[3];
      if (ab <= 0.0F) {
        for (int c = 0; c < 3; ++c) acc[c] = scale * as * src[c];
        acc[3] = scale * as;
        continue;
      }
      const float inv = 1.0F / acc[3];
      const float cb[3] = {acc[0] * inv, acc[1] * inv, acc[2] * inv};
      float mixed[3];
      op(cb, src, mixed);
      const float k = (1.0F - as) * ab;
      for (int c = 0; c < 3; ++c)
        acc[c] = scale * (as * ((1.0F - ab) * src[c] + ab * ops::clamp01(mixed[c])) + k * cb[c]);
      acc[3] = scale * (as + k);
    }
  }
}

void blend(BlendMode mode, const float* shape, float* acc, const float* src, std::int64_t n) {
  ops::with_mode(mode, [&](auto op) {
    using Op = decltype(op);
    if (shape) blend_span<Op, true>(acc, src, shape, n);
    else blend_span<Op, false>(acc, src, nullptr, n);
  });
}

// Row buffers of one thread, taken and given back in nesting order.
class Scratch {
 public:
  explicit Scratch(std::int64_t width) : width_(width) {}
  float* take() {
    if (used_ == rows_.size()) rows_.push_back(std::make_unique<float[]>(static_cast<std::size_t>(width_) * 4));
    return rows_[used_++].get();
  }
  void give() { --used_; }

 private:
  std::int64_t width_;
  std::vector<std::unique_ptr<float[]>> rows_;
  std::size_t used_ = 0;
};

struct ScratchRow {
  Scratch& s;
  float* p;
  explicit ScratchRow(Scratch& sc) : s(sc), p(sc.take()) {}
  ~ScratchRow() { s.give(); }
  ScratchRow(const ScratchRow&) = delete;
  ScratchRow& operator=(const ScratchRow&) = delete;
};

// Reads pixels x0..x1 of row y of a placed picture as straight RGBA floats.
void read_pixels(const media::Image& img, std::int64_t left, std::int64_t top, std::int64_t x0, std::int64_t x1,
                 std::int64_t y, float* out) {
  const auto ch = img.channels();
  const std::int64_t n = x1 - x0;
  const auto* row = img.row(static_cast<std::uint32_t>(y - top)) + (x0 - left) * img.pixel_bytes();
  if (img.depth() == 8) {
    const auto& t = detail::kByteValues;
    const std::uint8_t* s = row;
    switch (ch) {
      case 4:
        for (std::int64_t i = 0; i < n; ++i, s += 4, out += 4) {
          out[0] = t[s[0]];
          out[1] = t[s[1]];
          out[2] = t[s[2]];
          out[3] = t[s[3]];
        }
        return;
      case 3:
        for (std::int64_t i = 0; i < n; ++i, s += 3, out += 4) {
          out[0] = t[s[0]];
          out[1] = t[s[1]];
          out[2] = t[s[2]];
          out[3] = 1.0F;
        }
        return;
      case 2:
        for (std::int64_t i = 0; i < n; ++i, s += 2, out += 4) {
          out[0] = out[1] = out[2] = t[s[0]];
          out[3] = t[s[1]];
        }
        return;
      default:
        for (std::int64_t i = 0; i < n; ++i, s += 1, out += 4) {
          out[0] = out[1] = out[2] = t[s[0]];
          out[3] = 1.0F;
        }
        return;
    }
  }
  const auto* s = reinterpret_cast<const std::uint16_t*>(row);
  constexpr float k = 1.0F / 65535.0F;
  for (std::int64_t i = 0; i < n; ++i, s += ch, out += 4) {
    if (ch >= 3) {
      out[0] = s[0] * k;
      out[1] = s[1] * k;
      out[2] = s[2] * k;
      out[3] = ch == 4 ? s[3] * k : 1.0F;
    } else {
      out[0] = out[1] = out[2] = s[0] * k;
      out[3] = ch == 2 ? s[1] * k : 1.0F;
    }
  }
}

class RowDrawer {
 public:
  RowDrawer(std::int64_t width, bool quick, ByRows& by_rows) : scratch_(width), quick_(quick), by_rows_(by_rows) {}

  void items(const std::vector<Item>& list, std::int64_t y, float* acc, std::int64_t x0, std::int64_t x1) {
    for (const Item& it : list) item(it, y, acc, x0, x1);
  }

 private:
  Scratch scratch_;
  bool quick_;
  ByRows& by_rows_;
  // Where this thread reads each picture drawn by rows: rows are read on while the ones drawn
  // follow each other, and the reading starts afresh at a row elsewhere.
  struct Cursor {
    std::unique_ptr<PixelSource::Rows> rows;
    std::uint32_t next = 0;  // the row `rows` gives next
    std::int64_t held = -1;  // the row in `row`
    media::Image row;        // one row of the picture
  };
  std::vector<Cursor> cursors_;
  // The band of each fill drawn from its settings this thread drew last: its rows from `top`.
  struct FillRows {
    std::int64_t top = -1;
    std::uint32_t rows = 0;
    media::Image band;
  };
  std::vector<FillRows> fill_rows_;

  // The rows of a fill drawn from its settings on row y: the band of them this thread drew last,
  // or the next band from y, drawn now.
  const media::Image* fill_band(const Prepared& p, std::int64_t y, std::int64_t& top) {
    const auto k = static_cast<std::size_t>(p.fill_band);
    if (fill_rows_.size() <= k) fill_rows_.resize(by_rows_.fills.size());
    FillRows& f = fill_rows_[k];
    if (f.top < 0 || y < f.top || y >= f.top + std::int64_t{f.rows}) {
      const auto width = static_cast<std::uint32_t>(p.extent.x1 - p.extent.x0);
      const GeneratedFill& fill = *by_rows_.fills[k];
      if (f.band.empty()) f.band = media::Image::unfilled(width, fill.rows, 4);
      f.top = y;
      f.rows = static_cast<std::uint32_t>(std::min<std::int64_t>(fill.rows, p.extent.y1 - y));
      fill.draw(p.extent.x0, y, width, f.rows, f.band);
    }
    top = f.top;
    return &f.band;
  }

  // The picture a leaf reads on row y and the document row of its top: the leaf's own, or for
  // pixels read by rows, the one row of them on y. Null when that row could not be read (the
  // failure is kept and the drawing stops).
  const media::Image* picture(const Prepared& p, std::int64_t y, std::int64_t& top) {
    top = p.top;
    if (p.fill_band >= 0) {
      // A fill whose effects are drawn a band at a time: its rows drawn for them, where they are.
      if (const BandedFx* b = p.banded >= 0 ? &by_rows_.banded[static_cast<std::size_t>(p.banded)] : nullptr;
          b && y >= b->window_top && y < b->window_top + b->window_rows) {
        top = b->window_top;
        return &b->window;
      }
      return fill_band(p, y, top);
    }
    if (p.by_rows < 0) return p.image;
    const auto k = static_cast<std::size_t>(p.by_rows);
    if (cursors_.size() <= k) cursors_.resize(by_rows_.sources.size());
    Cursor& c = cursors_[k];
    const auto r = static_cast<std::uint32_t>(y - p.top);
    top = y;
    if (c.held == std::int64_t{r}) return &c.row;
    if (by_rows_.failed) return nullptr;
    const PixelSource& s = *by_rows_.sources[k];
    c.held = -1;
    if (!c.rows || c.next != r) {
      c.rows.reset();
      auto opened = s.rows(r);
      if (!opened) {
        by_rows_.fail(std::move(opened.error()));
        return nullptr;
      }
      c.rows = std::move(*opened);
      c.next = r;
    }
    if (c.row.empty()) c.row = media::Image(s.width(), 1, s.channels(), s.depth());
    if (auto got = c.rows->next(c.row.row(0)); !got) {
      c.rows.reset();
      by_rows_.fail(std::move(got.error()));
      return nullptr;
    }
    ++c.next;
    c.held = r;
    return &c.row;
  }

  static bool on_row(const Span& e, std::int64_t y) { return y >= e.y0 && y < e.y1 && e.x0 < e.x1; }

  void item(const Item& it, std::int64_t y, float* acc, std::int64_t x0, std::int64_t x1) {
    const Prepared& b = it.base;
    if (b.kind == NodeKind::Adjustment) {
      // An adjustment, then the nodes clipped to it drawn over it as they are.
      for (std::size_t i = 0; i <= it.clipped.size(); ++i) {
        const Prepared& c = i == 0 ? b : it.clipped[i - 1];
        if (!on_row(c.extent, y)) continue;
        const std::int64_t ca = std::max(x0, c.extent.x0), cz = std::min(x1, c.extent.x1);
        if (ca < cz) node(c, y, acc + (ca - x0) * 4, ca, cz);
      }
      return;
    }
    if (!on_row(b.extent, y)) return;
    const std::int64_t a = std::max(x0, b.extent.x0), z = std::min(x1, b.extent.x1);
    if (a >= z) return;
    if (it.clipped.empty()) {
      node(b, y, acc + (a - x0) * 4, a, z);
      return;
    }
    // The base is drawn alone, the clipped nodes over it keeping its alpha, and the result is
    // drawn with the base's mode and opacity. Effects inside the base's shape drawn over what it
    // leaves (and the nodes clipped to it above them) are drawn after that, within its shape.
    const std::size_t with_pixels = b.interior_as_group ? b.interior : 0;
    const bool apart = !plain(b) && (overlay_apart(b) || with_pixels < b.inside);
    const std::size_t alone = apart ? with_pixels : it.clipped.size();
    // The fill opacity fades interior effects blended with the pixels as it fades the pixels.
    const bool faded = b.interior_as_group && b.fill < 1.0F;
    ScratchRow tmp(scratch_), shape_row(scratch_);
    float* t = tmp.p;
    float* shape = shape_row.p;
    const std::int64_t n = z - a;
    std::fill(t, t + n * 4, 0.0F);
    content(b, y, t, shape, a, z, faded ? 1.0F : b.fill, !overlay_apart(b));
    const auto clipped = [&](std::size_t i, float* onto, const float* within) {
      const Prepared& c = it.clipped[i];
      if (!on_row(c.extent, y)) return;
      const std::int64_t ca = std::max(a, c.extent.x0), cz = std::min(z, c.extent.x1);
      if (ca < cz) draw_onto(c, y, onto + (ca - a) * 4, ca, cz, within ? within + (ca - a) : nullptr);
    };
    for (std::size_t i = 0; i < alone; ++i) {
      if (faded && i == b.interior) fade(t, n, b.fill);
      clipped(i, t, shape);
    }
    if (faded && alone <= b.interior) fade(t, n, b.fill);
    if (!apart) {
      composite_to(t, b.mode, b.opacity, nullptr, nullptr, b.seed, y, acc + (a - x0) * 4, a, z, nullptr);
      return;
    }
    ScratchRow saved(scratch_);
    float* out = acc + (a - x0) * 4;
    std::copy(out, out + n * 4, saved.p);
    composite_to(t, b.mode, b.opacity, nullptr, nullptr, b.seed, y, out, a, z, nullptr);
    for (std::int64_t i = 0; i < n; ++i) shape[i] *= b.opacity;
    within_shape(saved.p, out, shape, n, [&](float* whole) {
      if (overlay_apart(b)) overlay_onto(b, whole, n, nullptr);
      for (std::size_t i = alone; i < it.clipped.size(); ++i) clipped(i, whole, nullptr);
    });
  }

  // Whether what is drawn inside a layer's shape looks the same drawn with its pixels or over what
  // they leave: so in normal mode at full fill opacity.
  static bool plain(const Prepared& p) {
    return (p.mode == BlendMode::Normal || p.mode == BlendMode::PassThrough) && p.fill >= 1.0F;
  }
  // A colour overlay drawn over what the leaf's pixels leave, not blended with them.
  static bool overlay_apart(const Prepared& p) { return p.overlay && !p.interior_as_group && !plain(p); }

  static void fade(float* t, std::int64_t n, float k) {
    for (std::int64_t i = 0; i < n * 4; ++i) t[i] *= k;
  }

  // `acc` (n pixels) holds what a layer drew over `saved` at the coverage `k` a pixel (its shape at
  // its opacity): `draw` draws onto the layer as if it covered each of those pixels whole, and what
  // that makes is kept at `k`, as the layer's shape keeps its own pixels.
  template <class F>
  void within_shape(const float* saved, float* acc, const float* k, std::int64_t n, F draw) {
    ScratchRow whole_row(scratch_);
    float* whole = whole_row.p;
    for (std::int64_t i = 0; i < n; ++i) {
      float* o = whole + i * 4;
      const float* s = saved + i * 4;
      const float inv = k[i] > 1e-6F ? 1.0F / k[i] : 0.0F;
      for (int c = 0; c < 4; ++c) o[c] = s[c] + (acc[i * 4 + c] - s[c]) * inv;
      o[3] = std::clamp(o[3], 0.0F, 1.0F);
      for (int c = 0; c < 3; ++c) o[c] = std::clamp(o[c], 0.0F, o[3]);
    }
    draw(whole);
    for (std::int64_t i = 0; i < n; ++i)
      for (int c = 0; c < 4; ++c) acc[i * 4 + c] = saved[i * 4 + c] + (whole[i * 4 + c] - saved[i * 4 + c]) * k[i];
  }

  // The colour overlay of `p` over `acc` (n pixels) in its own mode at its opacity; clipped to
  // `shape` when given.
  void overlay_onto(const Prepared& p, float* acc, std::int64_t n, const float* shape) {
    ScratchRow row(scratch_);
    for (std::int64_t i = 0; i < n; ++i) {
      std::copy(p.overlay_rgb, p.overlay_rgb + 3, row.p + i * 4);
      row.p[i * 4 + 3] = p.overlay_opacity;
    }
    blend(p.overlay_mode, shape, acc, row.p, n);
  }

  // A node drawn over `acc` (pixels x0..x1 of the row; acc points at x0's pixel).
  void node(const Prepared& p, std::int64_t y, float* acc, std::int64_t x0, std::int64_t x1) {
    if (p.kind == NodeKind::Group) {
      group(p, y, acc, x0, x1);
      return;
    }
    draw_onto(p, y, acc, x0, x1, nullptr);
  }

  void group(const Prepared& p, std::int64_t y, float* acc, std::int64_t x0, std::int64_t x1) {
    const std::int64_t n = x1 - x0;
    if (p.mode == BlendMode::PassThrough) {
      if (p.opacity >= 1.0F && !p.mask && !p.vmask) {
        items(p.children, y, acc, x0, x1);
        return;
      }
      // The children go into the backdrop; the group's opacity and masks then decide how much of
      // that change stays.
      ScratchRow saved(scratch_);
      std::copy(acc, acc + n * 4, saved.p);
      items(p.children, y, acc, x0, x1);
      ScratchRow k(scratch_);
      for (std::int64_t i = 0; i < n; ++i) k.p[i * 4 + 3] = p.opacity;
      if (p.mask) p.mask->apply(k.p, x0, x1, y);
      if (p.vmask) p.vmask->apply(k.p, x0, x1, y);
      for (std::int64_t i = 0; i < n; ++i) {
        const float f = k.p[i * 4 + 3];
        for (int c = 0; c < 4; ++c) acc[i * 4 + c] = saved.p[i * 4 + c] + (acc[i * 4 + c] - saved.p[i * 4 + c]) * f;
      }
      return;
    }
    ScratchRow tmp(scratch_);
    std::fill(tmp.p, tmp.p + n * 4, 0.0F);
    items(p.children, y, tmp.p, x0, x1);
    composite_to(tmp.p, p.mode, p.opacity, p.mask ? &*p.mask : nullptr, p.vmask ? &*p.vmask : nullptr, p.seed, y, acc,
                 x0, x1, nullptr, p.blend_if ? &*p.blend_if : nullptr);
  }

  // What a node draws by itself, premultiplied, into a transparent row (without its opacity and
  // mode), and its shape (its pixels' alpha under its masks, before its fill opacity): the
  // content of a clipping base and what the nodes clipped to it are cut to.
  // `fill` is the fill opacity taken (the node's own, or whole for pixels that take it later), and
  // the colour overlay is left out where it is drawn apart.
  void content(const Prepared& p, std::int64_t y, float* t, float* shape, std::int64_t x0, std::int64_t x1, float fill,
               bool with_overlay) {
    if (p.kind == NodeKind::Group) {
      ScratchRow inner(scratch_);
      const std::int64_t n = x1 - x0;
      std::fill(inner.p, inner.p + n * 4, 0.0F);
      items(p.children, y, inner.p, x0, x1);
      for (std::int64_t i = 0; i < n * 4; ++i) t[i] = inner.p[i];
      if (p.mask || p.vmask) {
        // Masks shape the whole premultiplied pixel.
        ScratchRow k(scratch_);
        for (std::int64_t i = 0; i < n; ++i) k.p[i * 4 + 3] = 1.0F;
        if (p.mask) p.mask->apply(k.p, x0, x1, y);
        if (p.vmask) p.vmask->apply(k.p, x0, x1, y);
        for (std::int64_t i = 0; i < n; ++i)
          for (int c = 0; c < 4; ++c) t[i * 4 + c] *= k.p[i * 4 + 3];
      }
      for (std::int64_t i = 0; i < n; ++i) shape[i] = t[i * 4 + 3];
      return;
    }
    const std::int64_t n = x1 - x0;
    std::int64_t top = 0;
    const media::Image* img = p.kind == NodeKind::Fill ? nullptr : picture(p, y, top);
    if (p.kind != NodeKind::Fill && !img) {
      std::fill(t, t + n * 4, 0.0F);
      std::fill(shape, shape + n, 0.0F);
      return;
    }
    ScratchRow src(scratch_);
    source(p, img, p.left, top, y, src.p, x0, x1, 1.0F, shape, fill, with_overlay);
    for (std::int64_t i = 0; i < n; ++i) {
      const float a = src.p[i * 4 + 3];
      t[i * 4] = src.p[i * 4] * a;
      t[i * 4 + 1] = src.p[i * 4 + 1] * a;
      t[i * 4 + 2] = src.p[i * 4 + 2] * a;
      t[i * 4 + 3] = a;
    }
  }

  // A node other than a free group drawn over acc with its mode; clipped to `shape` when given.
  void draw_onto(const Prepared& p, std::int64_t y, float* acc, std::int64_t x0, std::int64_t x1,
                 const float* shape) {
    if (p.kind == NodeKind::Group) {
      // A group clipped to a base: drawn alone, then into the base's shape, its ranges looking at
      // the base below it as a clipped layer's do.
      ScratchRow t(scratch_);
      const std::int64_t n = x1 - x0;
      std::fill(t.p, t.p + n * 4, 0.0F);
      items(p.children, y, t.p, x0, x1);
      composite_to(t.p, p.mode == BlendMode::PassThrough ? BlendMode::Normal : p.mode, p.opacity,
                   p.mask ? &*p.mask : nullptr, p.vmask ? &*p.vmask : nullptr, p.seed, y, acc, x0, x1, shape,
                   p.blend_if ? &*p.blend_if : nullptr);
      return;
    }
    if (p.kind == NodeKind::Adjustment) {
      adjust_onto(p, y, acc, x0, x1);
      return;
    }
    if (p.effect_slot >= 0) {
      // The picture of an effect over the rows drawn now: each of its pieces on the row.
      const SlotPicture& s = by_rows_.slots[static_cast<std::size_t>(p.effect_slot)];
      const auto first = std::lower_bound(s.pieces.begin(), s.pieces.end(), y - s.tallest + 1,
                                          [](const SlotPiece& q, std::int64_t v) { return q.top < v; });
      for (auto q = first; q != s.pieces.end() && q->top <= y; ++q) {
        const std::int64_t a = std::max(x0, q->left), z = std::min(x1, q->left + std::int64_t{q->image.width()});
        if (a < z && y < q->top + std::int64_t{q->image.height()})
          leaf_picture(p, &q->image, q->left, q->top, y, acc + (a - x0) * 4, a, z, shape ? shape + (a - x0) : nullptr);
      }
      return;
    }
    std::int64_t top = 0;
    const media::Image* img = p.kind == NodeKind::Fill ? nullptr : picture(p, y, top);
    if (p.kind != NodeKind::Fill && !img) return;
    leaf_picture(p, img, p.left, top, y, acc, x0, x1, shape);
  }

  // A leaf drawn over acc from its picture `img` (its top left corner at (left, top)), or of its
  // fill colour; clipped to `shape` when given.
  void leaf_picture(const Prepared& p, const media::Image* img, std::int64_t left, std::int64_t top, std::int64_t y, float* acc,
                    std::int64_t x0, std::int64_t x1, const float* shape) {
    ScratchRow src(scratch_);
    if (const auto quick = shape || !quick_ ? std::nullopt : fast_leaf(p, img, left, top)) {
      detail::blend_fast(*quick, y, acc, x0, x1, src.p);
      return;
    }
    if (overlay_apart(p)) {
      leaf_then_overlay(p, img, left, top, y, acc, x0, x1, shape, src.p);
      return;
    }
    source(p, img, left, top, y, src.p, x0, x1, p.opacity, nullptr, p.fill, true);
    leaf_onto(p, y, acc, x0, x1, shape, src.p);
  }

  // The leaf's straight RGBA `src` drawn over acc with its mode (after its dissolve and blending
  // ranges); clipped to `shape` when given.
  void leaf_onto(const Prepared& p, std::int64_t y, float* acc, std::int64_t x0, std::int64_t x1, const float* shape,
                 float* src) {
    if (p.mode == BlendMode::Dissolve) dissolve(src, x0, x1, y, p.seed);
    if (p.blend_if) blend_if_onto(*p.blend_if, src, acc, x1 - x0);
    blend(p.mode, shape, acc, src, x1 - x0);
  }

  // A leaf whose colour overlay is drawn over what its pixels leave, within its shape.
  void leaf_then_overlay(const Prepared& p, const media::Image* img, std::int64_t left, std::int64_t top, std::int64_t y,
                         float* acc, std::int64_t x0, std::int64_t x1, const float* shape, float* src) {
    const std::int64_t n = x1 - x0;
    ScratchRow saved(scratch_), own(scratch_);
    std::copy(acc, acc + n * 4, saved.p);
    source(p, img, left, top, y, src, x0, x1, p.opacity, own.p, p.fill, false);
    leaf_onto(p, y, acc, x0, x1, shape, src);
    for (std::int64_t i = 0; i < n; ++i) own.p[i] *= p.opacity;
    within_shape(saved.p, acc, own.p, n, [&](float* whole) { overlay_onto(p, whole, n, shape); });
  }

  // Blending ranges: the source fades where its colour or the colour below leaves them.
  static void blend_if_onto(const BlendIf& b, float* s, const float* acc, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i, s += 4, acc += 4) {
      if (s[3] <= 0.0F) continue;
      const float a = acc[3];
      const float below[3] = {a > 0 ? acc[0] / a : 0, a > 0 ? acc[1] / a : 0, a > 0 ? acc[2] / a : 0};
      s[3] *= blend_if_weight(b, s, a > 0 ? below : nullptr);
    }
  }

  // An adjustment over acc: the adjusted colour of each pixel drawn onto it with the node's mode,
  // opacities and masks, within what is already there (acc's alpha stays).
  void adjust_onto(const Prepared& p, std::int64_t y, float* acc, std::int64_t x0, std::int64_t x1) {
    const std::int64_t n = x1 - x0;
    ScratchRow row(scratch_);
    float* s = row.p;
    for (std::int64_t i = 0; i < n * 4; ++i) {
      const float* q = acc + (i & ~std::int64_t{3});
      s[i] = (i & 3) == 3 ? p.opacity * p.fill : q[3] > 0.0F ? std::clamp(acc[i] / q[3], 0.0F, 1.0F) : 0.0F;
    }
    if (p.mask) p.mask->apply(s, x0, x1, y);
    if (p.vmask) p.vmask->apply(s, x0, x1, y);
    ScratchRow before(scratch_);
    std::copy(s, s + n * 4, before.p);
    p.adjust->apply(s, n);
    if (p.blend_if) blend_if_onto(*p.blend_if, s, acc, n);
    ops::with_mode(p.mode, [&](auto op) {
      for (std::int64_t i = 0; i < n; ++i) {
        const float k = s[i * 4 + 3], a = acc[i * 4 + 3];
        if (k <= 0.0F || a <= 0.0F) continue;
        const float* cb = before.p + i * 4;
        float mixed[3];
        op(cb, s + i * 4, mixed);
        for (int c = 0; c < 3; ++c) acc[i * 4 + c] = a * (cb[c] + (ops::clamp01(mixed[c]) - cb[c]) * k);
      }
    });
  }

  // The node as the quick road draws it, when everything it carries is known there: pixels (`img`,
  // its top at `top`) or a fill with masks, in one of its modes. A node kind, picture layout or
  // feature not listed here takes the general road.
  static std::optional<detail::FastLeaf> fast_leaf(const Prepared& p, const media::Image* img, std::int64_t left,
                                                   std::int64_t top) {
    if (p.overlay || p.adjust || p.blend_if || p.effects >= 0 || !detail::fast_mode(p.mode)) return std::nullopt;
    detail::FastLeaf f;
    switch (p.kind) {
      case NodeKind::Pixel:
      case NodeKind::Text:
      case NodeKind::SmartObject:
        if (!img || !detail::fast_image(*img)) return std::nullopt;
        f.image = img;
        f.left = left;
        f.top = top;
        break;
      case NodeKind::Fill: std::copy(p.fill_rgb, p.fill_rgb + 3, f.rgb); break;
      default: return std::nullopt;
    }
    f.mode = p.mode;
    f.alpha = p.fill * p.opacity;
    f.mask = p.mask ? &*p.mask : nullptr;
    f.vmask = p.vmask ? &*p.vmask : nullptr;
    return f;
  }

  static void dissolve(float* s, std::int64_t x0, std::int64_t x1, std::int64_t y, std::uint32_t seed) {
    for (std::int64_t x = x0; x < x1; ++x, s += 4) s[3] = (s[3] > 0.0F && noise(x, y, seed) < s[3]) ? 1.0F : 0.0F;
  }

  // A premultiplied row `t` (pixels x0..x1) drawn over acc (pointing at x0) with a mode, an
  // opacity, masks and blending ranges (a group's picture, as a leaf's pixels are: after its
  // dissolve); clipped to `shape` when given.
  void composite_to(const float* t, BlendMode mode, float opacity, const MaskPlane* m, const MaskPlane* vm,
                    std::uint32_t seed, std::int64_t y, float* acc, std::int64_t x0, std::int64_t x1,
                    const float* shape, const BlendIf* ranges = nullptr) {
    const std::int64_t n = x1 - x0;
    ScratchRow src(scratch_);
    float* s = src.p;
    for (std::int64_t i = 0; i < n; ++i) {
      const float a = t[i * 4 + 3];
      const float inv = a > 0.0F ? 1.0F / a : 0.0F;
      s[i * 4] = t[i * 4] * inv;
      s[i * 4 + 1] = t[i * 4 + 1] * inv;
      s[i * 4 + 2] = t[i * 4 + 2] * inv;
      s[i * 4 + 3] = a * opacity;
    }
    if (m) m->apply(s, x0, x1, y);
    if (vm) vm->apply(s, x0, x1, y);
    if (mode == BlendMode::Dissolve) dissolve(s, x0, x1, y, seed);
    if (ranges) blend_if_onto(*ranges, s, acc, n);
    blend(mode == BlendMode::PassThrough ? BlendMode::Normal : mode, shape, acc, s, n);
  }

  // The straight RGBA a leaf node offers at pixels x0..x1 of row y: its pixels (`img`, its top left
  // corner at (left, top)) or fill colour, shaped by its masks, with the fill opacity `fill`, its
  // colour overlay (unless left out) and the given opacity; its shape, when asked for, before the
  // opacities.
  static void source(const Prepared& p, const media::Image* img, std::int64_t left, std::int64_t top, std::int64_t y,
                     float* s, std::int64_t x0, std::int64_t x1, float opacity, float* shape, float fill, bool with_overlay) {
    const std::int64_t n = x1 - x0;
    if (p.kind == NodeKind::Fill) {
      for (std::int64_t i = 0; i < n; ++i) {
        s[i * 4] = p.fill_rgb[0];
        s[i * 4 + 1] = p.fill_rgb[1];
        s[i * 4 + 2] = p.fill_rgb[2];
        s[i * 4 + 3] = 1.0F;
      }
    } else {
      read_pixels(*img, left, top, x0, x1, y, s);
    }
    if (p.mask) p.mask->apply(s, x0, x1, y);
    if (p.vmask) p.vmask->apply(s, x0, x1, y);
    if (shape)
      for (std::int64_t i = 0; i < n; ++i) shape[i] = s[i * 4 + 3];
    if (!p.overlay || !with_overlay) {
      const float k = fill * opacity;
      if (k < 1.0F)
        for (std::int64_t i = 0; i < n; ++i) s[i * 4 + 3] *= k;
      return;
    }
    // The overlay covers the layer's pixels at its own opacity, its mode blending its colour with
    // them, and the fill opacity fades both: drawn so where its interior effects blend with its
    // pixels, and where it makes no difference (normal mode at full fill).
    ops::with_mode(p.overlay_mode, [&](auto op) {
      const float oo = p.overlay_opacity, k = fill * opacity;
      for (std::int64_t i = 0; i < n; ++i) {
        float* px = s + i * 4;
        float b[3];
        op(px, p.overlay_rgb, b);
        for (int c = 0; c < 3; ++c) px[c] = oo * ops::clamp01(b[c]) + (1.0F - oo) * px[c];
        px[3] *= k;
      }
    });
  }
};

std::uint64_t area(const Span& s) { return s.empty() ? 0 : std::uint64_t(s.x1 - s.x0) * std::uint64_t(s.y1 - s.y0); }

// A picture among a group's items that, where nothing else draws, comes out of the group's drawing
// as it went in: of colour, in normal mode at full opacity and fill, with nothing on it (masks,
// overlay, blending ranges, nodes clipped to it), reached through pass-through groups that keep
// all they draw. Drawn over nothing, each of its pixels gives back its own values (one with no
// alpha, transparent black): a 16-bit RGBA one's are copied into the group's picture
// (copied_whole), and one of any depth may stand for that part of it (in_pieces).
bool drawn_as_it_is(const Prepared& p) {
  return (p.kind == NodeKind::Pixel || p.kind == NodeKind::Text || p.kind == NodeKind::SmartObject) && p.image &&
         p.by_rows < 0 && (p.image->depth() == 16 || p.image->depth() == 8) &&
         (p.image->channels() == 4 || p.image->channels() == 3) && p.mode == BlendMode::Normal && p.opacity >= 1.0F &&
         p.fill >= 1.0F && !p.mask && !p.vmask && !p.overlay && !p.adjust && !p.blend_if && p.effects < 0 &&
         p.group_effects < 0 && p.inside == 0;
}
bool copied_whole(const Prepared& p) {
  return drawn_as_it_is(p) && p.image->depth() == 16 && p.image->channels() == 4;
}

// The one picture a group holds, where drawing the group alone gives that picture back: one drawn
// as it is (of 8 or 16 bits, with or without alpha), lying whole within the canvas. Its pixels
// of no alpha keep their colour, which nothing draws (the group's picture would hold them black).
const Prepared* picture_alone(const Prepared& g) {
  if (g.children.size() != 1 || !g.children.front().clipped.empty()) return nullptr;
  const Prepared& p = g.children.front().base;
  if (!drawn_as_it_is(p) || (!p.lasting && !(p.owned && p.owned.get() == p.image))) return nullptr;
  const Span whole{p.left, p.left + std::int64_t{p.image->width()}, p.top, p.top + std::int64_t{p.image->height()}};
  const Span& e = g.extent;
  return whole.x0 == e.x0 && whole.x1 == e.x1 && whole.y0 == e.y0 && whole.y1 == e.y1 ? &p : nullptr;
}

// A pass-through group whose children draw straight into what lies below it, as they would
// without it.
bool open_group(const Prepared& p) {
  return p.kind == NodeKind::Group && p.mode == BlendMode::PassThrough && p.opacity >= 1.0F && !p.mask && !p.vmask;
}

// The largest picture among the items that is copied where it draws alone; with `any_depth`, the
// largest drawn as it is.
const Prepared* largest_copied(const std::vector<Item>& items, bool any_depth) {
  const Prepared* best = nullptr;
  for (const Item& it : items) {
    if (!it.clipped.empty() || it.base.extent.empty()) continue;
    const Prepared* c = open_group(it.base) ? largest_copied(it.base.children, any_depth)
                        : (any_depth ? drawn_as_it_is(it.base) : copied_whole(it.base)) ? &it.base
                                                                                         : nullptr;
    if (c && (!best || area(c->extent) > area(best->extent))) best = c;
  }
  return best;
}

// The runs of columns of row y where the items other than `lone` draw (as their boxes say).
void others_on_row(const std::vector<Item>& items, const Prepared* lone, std::int64_t y,
                   std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {
  const auto add = [&](const Prepared& p) {
    if (y >= p.extent.y0 && y < p.extent.y1 && p.extent.x0 < p.extent.x1) runs.emplace_back(p.extent.x0, p.extent.x1);
  };
  for (const Item& it : items) {
    const Prepared& b = it.base;
    if (&b == lone) continue;
    if (it.clipped.empty() && open_group(b)) {
      if (y >= b.extent.y0 && y < b.extent.y1) others_on_row(b.children, lone, y, runs);
      continue;
    }
    add(b);
    for (const Prepared& c : it.clipped) add(c);
  }
}

// `box` cut, as little as it can be, until none of the items other than `lone` draws over it (as
// their boxes say): each box that meets it takes away the side of it that leaves the most.
void clear_of_others(const std::vector<Item>& items, const Prepared* lone, Span& box) {
  const auto away = [&](const Span& e) {
    const Span m = box.cut(e);
    if (m.empty()) return;
    const Span sides[] = {{box.x0, m.x0, box.y0, box.y1}, {m.x1, box.x1, box.y0, box.y1},
                          {box.x0, box.x1, box.y0, m.y0}, {box.x0, box.x1, m.y1, box.y1}};
    Span best{};
    for (const Span& s : sides)
      if (area(s) > area(best)) best = s;
    box = best;
  };
  for (const Item& it : items) {
    if (box.empty()) return;
    const Prepared& b = it.base;
    if (&b == lone) continue;
    if (it.clipped.empty() && open_group(b)) {
      if (!b.extent.cut(box).empty()) clear_of_others(b.children, lone, box);
      continue;
    }
    away(b.extent);
    for (const Prepared& c : it.clipped) away(c.extent);
  }
}

std::vector<media::Image> draw_alone(const std::vector<Item>& items, const std::vector<Span>& boxes,
                                     std::uint32_t canvas_w, unsigned threads, bool quick, ByRows& by_rows) {
  constexpr std::uint32_t kBand = 8;
  // Every pixel is written: drawn, or copied from the picture the group holds.
  std::vector<media::Image> pictures;
  std::vector<std::pair<std::size_t, std::uint32_t>> bands;  // the box of each job and its first row there
  std::int64_t widest = 0;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const Span& b = boxes[k];
    const auto bh = static_cast<std::uint32_t>(b.y1 - b.y0);
    pictures.push_back(media::Image::unfilled(static_cast<std::uint32_t>(b.x1 - b.x0), bh, 4, 16));
    for (std::uint32_t r = 0; r < bh; r += kBand) bands.emplace_back(k, r);
    widest = std::max(widest, b.x1 - b.x0);
  }
  const Prepared* lone = largest_copied(items);
  detail::in_parallel_with(bands.size(), threads, [&] {
    return [&, drawer = RowDrawer(canvas_w, quick, by_rows), acc = std::vector<float>(static_cast<std::size_t>(widest) * 4),
            runs = std::vector<std::pair<std::int64_t, std::int64_t>>()](std::size_t job) mutable {
      if (by_rows.failed) return;
      const Span& box = boxes[bands[job].first];
      media::Image& out = pictures[bands[job].first];
      const std::uint32_t bh = out.height(), first = bands[job].second;
      // Pixels x0..x1 of the row drawn, as 16-bit straight RGBA.
      const auto drawn = [&](std::int64_t y, std::uint16_t* o, std::int64_t x0, std::int64_t x1) {
        if (x0 >= x1) return;
        const std::int64_t n = x1 - x0;
        std::fill(acc.begin(), acc.begin() + n * 4, 0.0F);
        drawer.items(items, y, acc.data(), x0, x1);
        o += (x0 - box.x0) * 4;
        for (std::int64_t i = 0; i < n; ++i) {
          const float* px = acc.data() + i * 4;
          const float a = std::clamp(px[3], 0.0F, 1.0F);
          const float inv = a > 0.0F ? 1.0F / a : 0.0F;
          for (int c = 0; c < 3; ++c)
            o[i * 4 + c] = static_cast<std::uint16_t>(std::clamp(px[c] * inv, 0.0F, 1.0F) * 65535.0F + 0.5F);
          o[i * 4 + 3] = static_cast<std::uint16_t>(a * 65535.0F + 0.5F);
        }
      };
      const std::uint32_t r1 = std::min(bh, first + kBand);
      for (std::uint32_t r = first; r < r1; ++r) {
        const std::int64_t y = box.y0 + r;
        auto* o = reinterpret_cast<std::uint16_t*>(out.row(r));
        const bool on = lone && y >= lone->extent.y0 && y < lone->extent.y1;
        if (!on) {
          drawn(y, o, box.x0, box.x1);
          continue;
        }
        // The picture's run of the row, less where anything else draws, is copied.
        runs.clear();
        others_on_row(items, lone, y, runs);
        std::sort(runs.begin(), runs.end());
        const std::int64_t la = std::max(box.x0, lone->extent.x0), lz = std::min(box.x1, lone->extent.x1);
        const auto* src = reinterpret_cast<const std::uint16_t*>(lone->image->row(static_cast<std::uint32_t>(y - lone->top)));
        const auto copy = [&](std::int64_t x0, std::int64_t x1) {
          // A pixel as one word, its alpha in the top 16 bits.
          static_assert(std::endian::native == std::endian::little);
          const auto* s = reinterpret_cast<const unsigned char*>(src + (x0 - lone->left) * 4);
          auto* d = reinterpret_cast<unsigned char*>(o + (x0 - box.x0) * 4);
          for (std::int64_t i = 0; i < x1 - x0; ++i) {
            std::uint64_t v;
            std::memcpy(&v, s + i * 8, 8);
            v &= 0 - std::uint64_t{(v >> 48) != 0};  // without a branch, so that the loop is vectorised
            std::memcpy(d + i * 8, &v, 8);
          }
        };
        std::int64_t x = box.x0;  // drawn or copied up to here
        std::size_t i = 0;
        while (x < box.x1) {
          // The next run of others that reaches past x (within the box: others may draw beyond it).
          while (i < runs.size() && runs[i].second <= x) ++i;
          const std::int64_t busy0 = i < runs.size() ? std::clamp(runs[i].first, x, box.x1) : box.x1;
          // x .. busy0: nothing else draws; the picture is copied over its part of it.
          const std::int64_t c0 = std::clamp(la, x, busy0), c1 = std::clamp(lz, c0, busy0);
          drawn(y, o, x, c0);
          copy(c0, c1);
          drawn(y, o, c1, busy0);
          if (busy0 >= box.x1) break;
          // busy0 .. the end of the overlapping runs: drawn.
          std::int64_t busy1 = runs[i].second;
          for (std::size_t j = i + 1; j < runs.size() && runs[j].first <= busy1; ++j) busy1 = std::max(busy1, runs[j].second);
          busy1 = std::min(busy1, box.x1);
          drawn(y, o, busy0, busy1);
          x = busy1;
        }
      }
    };
  });
  return pictures;
}

media::Image draw_alone(const std::vector<Item>& items, const Span& box, std::uint32_t canvas_w, unsigned threads,
                        bool quick, ByRows& by_rows) {
  return std::move(draw_alone(items, std::vector<Span>{box}, canvas_w, threads, quick, by_rows).front());
}

// The masks a fill whose effects are drawn a band at a time reads its shape through: those of its
// leaf where the tree made ready keeps it.
void bind_banded(std::vector<Item>& items, ByRows& by_rows) {
  const auto bind = [&](Prepared& p) {
    if (p.banded < 0) return;
    detail::EffectSource& s = by_rows.banded[static_cast<std::size_t>(p.banded)].source;
    s.mask = p.mask ? &*p.mask : nullptr;
    s.vmask = p.vmask ? &*p.vmask : nullptr;
  };
  for (Item& it : items) {
    bind(it.base);
    for (Prepared& c : it.clipped) bind(c);
    bind_banded(it.base.children, by_rows);
    for (Prepared& c : it.clipped) bind_banded(c.children, by_rows);
  }
}

// The rows a .. z of a fill whose effects are drawn a band at a time held in its window: those it
// holds already moved to their places, the others drawn, on up to `threads` threads.
void hold_fill_rows(BandedFx& b, std::int64_t a, std::int64_t z, std::int64_t most, unsigned threads) {
  const auto width = static_cast<std::uint32_t>(b.at.x1 - b.at.x0);
  if (b.window.empty()) b.window = media::Image::unfilled(width, static_cast<std::uint32_t>(most), 4);
  // Rows a .. kept of the rows held are those from the row before.
  const std::int64_t from = std::max(a, b.window_top), kept = std::max(from, std::min(z, b.window_top + b.window_rows));
  for (std::int64_t y = from; y < kept; ++y)
    std::memmove(b.window.row(static_cast<std::uint32_t>(y - a)), b.window.row(static_cast<std::uint32_t>(y - b.window_top)),
                 std::size_t{width} * 4);
  b.window_top = a;
  b.window_rows = z - a;
  const std::int64_t draw0 = kept > from ? kept : a;
  constexpr std::int64_t kRows = 8;
  detail::in_parallel(static_cast<std::size_t>((z - draw0 + kRows - 1) / kRows), threads, [&](std::size_t k) {
    const std::int64_t r0 = draw0 + std::int64_t(k) * kRows, r1 = std::min(z, r0 + kRows);
    b.fill->draw(b.at.x0, r0, width, static_cast<std::uint32_t>(r1 - r0), b.window.row(static_cast<std::uint32_t>(r0 - a)),
                 b.window.row_bytes());
  });
}

// The pictures of the effects drawn a band at a time over rows y0 .. y1, those of the rows before
// let go: each over its box's columns there, transparent where the effect leaves nothing. The rows
// of their fills whose alpha their effects read are drawn first, once, for them and the drawing.
void draw_effect_rows(ByRows& by_rows, std::int64_t y0, std::int64_t y1, std::uint32_t w, std::uint32_t h, unsigned threads) {
  std::vector<detail::EffectSource> sources;
  std::vector<detail::EffectBands> bands;
  std::vector<BandedFx*> drawn;
  for (SlotPicture& s : by_rows.slots) s = {};
  for (BandedFx& b : by_rows.banded) {
    if (!b.fill || b.least_alpha == 255 || b.bands.empty()) continue;
    const std::int64_t m = b.bands.margin, a = std::max(b.at.y0, y0 - m), z = std::min(b.at.y1, y1 + m);
    if (a < z) hold_fill_rows(b, a, z, by_rows.sweep + 2 * m, threads);
  }
  for (BandedFx& b : by_rows.banded) {
    if (b.bands.empty() || b.count == 0 || b.span.y1 <= y0 || b.span.y0 >= y1) continue;
    sources.push_back(b.source);
    bands.push_back(b.bands);
    drawn.push_back(&b);
  }
  const auto take = [](SlotPicture& s, Placed& px) {
    if (px.image.empty()) return;
    s.tallest = std::max<std::int64_t>(s.tallest, px.image.height());
    s.pieces.push_back({px.left, px.top, std::move(px.image)});
  };
  // Each fill's effects drawn alone, as many fills at a time as there are threads (band_cost), the
  // costliest first, each on its share of them: its part of what they all took over the band
  // before (alike at the first band), at least one. The planes of each are let go once its
  // pictures are made, and a thread done with one takes the next.
  double all = 0;
  for (const BandedFx* b : drawn) all += b->took;
  std::vector<std::size_t> order(drawn.size());
  std::vector<unsigned> share(drawn.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    order[i] = i;
    const double part = all > 0 ? drawn[i]->took / all : 1.0 / double(drawn.size());
    share[i] = static_cast<unsigned>(std::clamp(std::lround(part * threads), 1L, long{threads}));
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return drawn[a]->took > drawn[b]->took; });
  detail::in_parallel(drawn.size(), threads, [&](std::size_t job) {
    const std::size_t i = order[job];
    const auto start = std::chrono::steady_clock::now();
    detail::EffectNodes made = std::move(detail::draw_effects_in_rows({sources[i]}, {bands[i]}, w, h, y0, y1, share[i]).front());
    drawn[i]->took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t k = drawn[i]->first;
    for (auto* list : {&made.below, &made.inside, &made.above})
      for (Node& n : *list) {
        if (!effect_picture(n)) continue;
        SlotPicture& s = by_rows.slots[k++];
        if (n.kind == NodeKind::Pixel) take(s, n.pixels);
        for (Node& piece : n.children) take(s, piece.pixels);
        // By their top rows (a picture's pieces come a few rows at a time, each across them).
        std::stable_sort(s.pieces.begin(), s.pieces.end(), [](const SlotPiece& a, const SlotPiece& b) { return a.top < b.top; });
      }
  });
}

bool canvas_fits(const Scene& scene) {
  return scene.width > 0 && scene.height > 0 && scene.width <= kMaxSide && scene.height <= kMaxSide &&
         std::uint64_t{scene.width} * scene.height <= kMaxPixels;
}

unsigned thread_count(unsigned wanted, std::uint32_t rows) {
  // None named: as many as the process has cores, up to kMaxThreads. A count named is kept (the
  // memory a drawing is planned to take on it must not depend on the machine); the threads that
  // run are never more than the cores.
  const unsigned n = wanted == 0 ? std::min(kMaxThreads, core::usable_cores()) : wanted;
  return std::max(1U, std::min(n, std::max(1U, rows / 16)));
}

// The memory a drawing takes, found by walking the scene as the Preparer makes it ready, node by
// node in the same order and with the same boxes, reading no pixel: what each node makes ready and
// keeps (masks, fills drawn from their settings, warped smart objects), the leaves whose effects are
// drawn together, and the groups with effects, each drawn alone into a picture of its content's
// box (16-bit RGBA) that takes in what it holds, which goes then.
struct Planner {
  std::uint32_t w = 0, h = 0;
  unsigned threads = 1;

  struct Plan {
    Span extent;
    Span shape;  // a leaf's: its pixels' box (the canvas for a fill) cut by its masks
    bool banded = false;  // a fill whose effects are drawn a band at a time
    std::uint64_t rows = 0;  // the row buffers a thread holds at once drawing it
    Prepared::Within within;  // a group's, as the Preparer counts them
    std::size_t ready0 = 0, ready1 = 0;  // a group's: the entries of `ready` made for what it holds
  };
  struct Group {
    std::uint64_t picture = 0, drawing = 0;  // its picture, and what its threads hold drawing it
    detail::EffectsCost effects;
    Prepared::Within within;
    std::size_t ready0 = 0, ready1 = 0;
  };
  std::vector<std::uint64_t> ready;
  std::uint64_t tiles = 0;  // the pattern tiles the nodes hold, each counted once however many draw it
  // What reading the pictures and masks kept elsewhere takes (those read whole, for the whole
  // drawing; the others' readers, on each thread), each counted once however many nodes draw it.
  std::uint64_t reading = 0;
  std::set<const PixelSource*> sources_seen;
  std::vector<const PixelSource*> read_whole_first;  // of those, the ones read whole
  std::uint64_t feathering = 0;  // the most a mask holds while it is rasterised or feathered
  // What a pattern is drawn from (its sums, its means over a footprint), made while the drawing is
  // made ready for a fill drawn whole there (and what making the tables of any takes besides them),
  // and while the effects are drawn for an overlay or a stroke of a pattern: the most of the one,
  // and each of the other. A pattern's tables are shared by every drawing of its tile laid out
  // alike: those of the fills drawn a band at a time, held all the drawing, are `tables_held`.
  std::uint64_t making = 0;
  std::vector<detail::PatternCost> effect_patterns;
  std::set<detail::PatternTables> tables_held;
  // What the patterns are drawn from in this drawing and in a preview of it drawn at its own
  // scale (the preview's, each pattern at that scale over its part of the smaller canvas), each
  // table counted once.
  std::uint64_t patterns_here = 0, patterns_in_preview = 0;
  std::set<detail::PatternTables> tables_here, tables_in_preview;
  double fx = 1, fy = 1;  // the preview's scale
  std::vector<detail::EffectShape> leaves;
  // The fills whose effects are drawn a band at a time (their shapes), and the rows of a band; of
  // those of a gradient or a pattern, what of each is held around a band: its width, and its
  // effects' margin of rows on either side.
  std::vector<detail::EffectShape> banded;
  std::int64_t sweep = 0;
  std::vector<std::pair<std::uint64_t, std::int64_t>> windows;
  std::uint32_t in_groups_with_effects = 0;
  std::vector<Group> groups;
  std::set<const media::Image*> tiles_seen;
  bool read_whole = false;  // within a group whose one picture is read whole

  // A thread's row of floats, and its rows while it draws `rows` deep across a canvas `w` wide.
  std::uint64_t rows_bytes(std::int64_t width, std::uint64_t rows) const {
    return std::uint64_t{threads} * 16 * (std::uint64_t(width) + std::uint64_t{w} * rows);
  }

  // Whether what the drawing puts inside a layer's shape (its colour overlay, its effects there,
  // the nodes clipped to it) is drawn over what its pixels leave, not with them, in rows of its own
  // (RowDrawer::item and leaf_then_overlay): so unless it is in normal mode at full fill opacity.
  static bool drawn_apart(const Node& n, bool with_effects) {
    const bool plain = (n.mode == BlendMode::Normal || n.mode == BlendMode::PassThrough) && unit(n.fill_opacity) >= 1.0F;
    const bool overlay = n.overlay && n.overlay->enabled && !n.interior_as_group;
    return !plain && (overlay || with_effects);
  }

  void count_reading(const PixelSource& s, bool whole) {
    if (!sources_seen.insert(&s).second) return;
    reading += s.reading_bytes(whole, threads);
    if (whole) read_whole_first.push_back(&s);
  }

  // What reading the pictures kept elsewhere that are read whole holds while they are read, before
  // anything else is made ready (load_kept): as many at once as there are threads, each on its
  // share of them.
  std::uint64_t loading() const {
    const auto n = static_cast<unsigned>(std::max<std::size_t>(1, read_whole_first.size()));
    const unsigned each = std::max(1U, threads / n);
    std::vector<std::uint64_t> held;
    for (const PixelSource* s : read_whole_first) held.push_back(s->loading_bytes(each));
    const std::size_t at_once = std::min<std::size_t>(held.size(), threads);
    std::partial_sort(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(at_once), held.end(), std::greater<>());
    return std::accumulate(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(at_once), std::uint64_t{0});
  }

  void mask(const detail::MaskFrame& widened, double feather, const detail::MaskArea& read, Plan& p, bool solid = false) {
    const detail::MaskFrame f = detail::kept_frame(widened, feather, read);
    if (!solid) ready.push_back(std::uint64_t(std::max<std::int64_t>(0, f.width)) * std::uint64_t(std::max<std::int64_t>(0, f.height)));
    feathering = std::max(feathering, detail::feathering_bytes(widened, feather, read));
    if (f.limits_extent()) {
      const Span box{f.left, f.left + f.width, f.top, f.top + f.height};
      p.extent = p.extent.cut(box);
      p.shape = p.shape.cut(box);
    }
  }

  Plan node(const Node& n, std::uint32_t depth) {
    Plan p;
    if (depth > kMaxDepth) return p;
    const Span canvas{0, w, 0, h};
    p.shape = canvas;
    p.rows = 2;
    switch (n.kind) {
      case NodeKind::Pixel:
      case NodeKind::Text:
      case NodeKind::SmartObject: {
        std::int64_t left = n.pixels.left, top = n.pixels.top, pw = n.pixels.image.width(), ph = n.pixels.image.height();
        if (n.kind == NodeKind::SmartObject && !n.pixels.has_pixels() && !n.smart.image.empty()) {
          // Warped into its quad's box on the canvas, from the picture as 8-bit RGBA.
          const Quad& q = n.smart.quad;
          const auto side = [](double a, double b, double c, double d, bool low, std::uint32_t limit) {
            const double v = low ? std::floor(std::min({a, b, c, d})) : std::ceil(std::max({a, b, c, d}));
            return static_cast<std::int64_t>(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, double(limit)));
          };
          left = side(q.tl.x, q.tr.x, q.br.x, q.bl.x, true, w);
          top = side(q.tl.y, q.tr.y, q.br.y, q.bl.y, true, h);
          pw = std::max<std::int64_t>(0, side(q.tl.x, q.tr.x, q.br.x, q.bl.x, false, w) - left);
          ph = std::max<std::int64_t>(0, side(q.tl.y, q.tr.y, q.br.y, q.bl.y, false, h) - top);
          ready.push_back(4 * (std::uint64_t{n.smart.image.width()} * n.smart.image.height() + std::uint64_t(pw * ph)));
        } else if (n.pixels.image.empty() && n.pixels.source) {
          pw = n.pixels.source->width();
          ph = n.pixels.source->height();
          // Read by rows or whole as load_kept does.
          count_reading(*n.pixels.source, read_whole || !drawn_by_rows(n));
        }
        p.shape = Span{left, left + pw, top, top + ph};
        p.extent = pw > 0 && ph > 0 ? p.shape.cut(canvas) : Span{};
        break;
      }
      case NodeKind::Fill:
        // Drawn over the canvas (one drawn from its settings, over its masks' part of it); a
        // shape's of one colour, for its effects, reaches past it as far as they read.
        p.extent = canvas;
        if (n.vector_mask && n.vector_mask->enabled && !generated_fill(n))
          p.shape = Span{-detail::kFillReach, w + detail::kFillReach, -detail::kFillReach, h + detail::kFillReach};
        break;
      case NodeKind::Group: {
        p.within.leaves0 = leaves.size();
        p.within.groups0 = groups.size();
        p.ready0 = ready.size();
        const bool whole = std::exchange(read_whole, read_whole || group_of_one_picture(n, w, h));
        const std::uint32_t around = group_has_effects(n) ? 1 : 0;
        in_groups_with_effects += around;
        const auto [items, rows] = list(n.children, depth + 1);
        in_groups_with_effects -= around;
        read_whole = whole;
        p.within.leaves1 = leaves.size();
        p.within.groups1 = groups.size();
        p.ready1 = ready.size();
        p.extent = n.background ? canvas : items.cut(canvas);
        const bool into_backdrop = n.mode == BlendMode::PassThrough && unit(n.opacity) >= 1.0F &&
                                   !(n.mask && n.mask->enabled) && !(n.vector_mask && n.vector_mask->enabled);
        p.rows = into_backdrop ? rows : 1 + std::max<std::uint64_t>(rows, 1);
        break;
      }
      case NodeKind::Adjustment: p.extent = n.adjustment ? canvas : Span{}; break;
    }
    // A leaf whose colour overlay is drawn apart holds four rows more than its own: what it leaves,
    // its shape, the overlay's, and what is drawn over as if it covered each pixel whole.
    if (n.kind != NodeKind::Group && n.kind != NodeKind::Adjustment && drawn_apart(n, false)) p.rows += 4;
    const auto tile = [&](const std::shared_ptr<const media::Image>& t) {
      if (t && tiles_seen.insert(t.get()).second) tiles += t->size_bytes();
    };
    if (n.pattern) tile(n.pattern->tile);
    for (const PatternOverlay& o : n.effects.pattern_overlays) tile(o.tile);
    for (const Stroke& e : n.effects.strokes)
      if (e.pattern) tile(e.pattern->tile);
    // A mask kept elsewhere is read whole, turned on or not.
    if (n.mask && n.mask->pixels.empty() && n.mask->source) count_reading(*n.mask->source, true);
    const detail::MaskArea read = masks_read(n, w, h);
    if (n.mask && n.mask->enabled) mask(detail::user_mask_frame(*n.mask), n.mask->feather, read, p);
    if (n.vector_mask && n.vector_mask->enabled) {
      const bool solid = detail::solid_vector_mask(*n.vector_mask, w, h, read);
      mask(detail::vector_mask_frame(*n.vector_mask, w, h, read), n.vector_mask->feather, read, p, solid);
      if (!solid) feathering = std::max(feathering, detail::rasterizing_bytes(*n.vector_mask, w, h, read, threads));
    }
    if (unit(n.opacity) <= 0.0F) p.extent = {};
    // A fill drawn from its settings, over its extent (draw_generated_fill): whole, or on each
    // thread a band at a time, and what it is drawn from, held while the drawing lasts.
    if (generated_fill(n) && !p.extent.empty()) {
      const auto ew = static_cast<std::uint32_t>(p.extent.x1 - p.extent.x0), eh = static_cast<std::uint32_t>(p.extent.y1 - p.extent.y0);
      const detail::PatternCost made =
          n.gradient ? detail::PatternCost{{}, 0, detail::GradientDrawing::bytes(), 0} : pattern_made(*n.pattern, ew, eh);
      const auto band = fx_band_rows(n, eh, in_groups_with_effects > 0);
      if (band) {
        p.banded = true;
        sweep = std::max(sweep, *band);
        windows.push_back({ew, detail::band_margin(n.effects)});
      }
      if (generated_whole(n) && !band) {
        ready.push_back(4 * area(p.extent));
        making = std::max(making, made.total());
      } else {
        ready.push_back(made.beside(tables_held) + std::uint64_t{threads} * band_rows(n) * 4 * ew);
        making = std::max(making, made.making);
      }
    }
    if (n.kind == NodeKind::Fill && !generated_fill(n) && !p.extent.empty()) {
      // One of one colour: its effects may be drawn a band at a time too.
      if (const auto band = fx_band_rows(n, p.extent.y1 - p.extent.y0, in_groups_with_effects > 0)) {
        p.banded = true;
        sweep = std::max(sweep, *band);
      }
    }
    if (unit(n.opacity) > 0.0F) {
      // The patterns of the effects, drawn over the shape's part of the canvas (a stroke's, over as
      // far as the effects reach): made while the effects are drawn, or where they are drawn a band
      // at a time, held all the drawing.
      const auto overlay = [&](const PatternOverlay& o, std::int64_t reach) {
        const Span over = Span{p.shape.x0 - reach, p.shape.x1 + reach, p.shape.y0 - reach, p.shape.y1 + reach}.cut(canvas);
        const auto ew = static_cast<std::uint32_t>(over.empty() ? 0 : over.x1 - over.x0);
        const auto eh = static_cast<std::uint32_t>(over.empty() ? 0 : over.y1 - over.y0);
        const detail::PatternCost c = pattern_made(detail::overlay_pattern(o), ew, eh);
        if (!p.banded) {
          effect_patterns.push_back(c);
          return;
        }
        ready.push_back(c.beside(tables_held));
        making = std::max(making, c.making);
      };
      for (const PatternOverlay& o : n.effects.pattern_overlays) overlay(o, 0);
      for (const Stroke& e : n.effects.strokes)
        if (e.pattern) overlay(*e.pattern, detail::effects_read_reach(n.effects) + 1);
    }
    return p;
  }

  // What a pattern drawn over an area of width x height takes besides its tile, here and (as the
  // preview's scaled scene lays it out) in the preview; what it takes here.
  detail::PatternCost pattern_made(const PatternFill& f, std::uint32_t width, std::uint32_t height) {
    if (!f.tile || f.tile->empty()) return {};
    const std::uint32_t tw = f.tile->width(), th = f.tile->height();
    const detail::PatternCost here = detail::PatternDrawing::cost(tw, th, f, width, height, threads);
    PatternFill small = f;
    small.scale *= (fx + fy) / 2;
    small.resolution = {pattern_resolution(f, 0) * fx, pattern_resolution(f, 1) * fy};
    const auto side = [](std::uint32_t v, double k) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(v * k))); };
    const detail::PatternCost there = detail::PatternDrawing::cost(tw, th, small, side(width, fx), side(height, fy), threads);
    patterns_here += here.beside(tables_here) + here.making;
    patterns_in_preview += there.beside(tables_in_preview) + there.making;
    return here;
  }

  // As Preparer::effects: the stand-in over the box the effects reach.
  Plan effects(Plan p, const Node& n) {
    if (unit(n.opacity) <= 0.0F) return p;
    Plan stand_in;
    // The effect group: its pass-through level, its leaf with the effects clipped to it, and what
    // those inside its shape take drawn apart from its mode.
    stand_in.rows = drawn_apart(n, true) ? 6 : 5;
    if (n.kind == NodeKind::Group) {
      const Span& e = p.extent;
      const auto reach = detail::effects_reach(n.effects, {e.x0, e.y0, e.x1, e.y1}, w, h);
      stand_in.extent = Span{reach.x0, reach.x1, reach.y0, reach.y1}.join(e);
      Group g;
      // A group of one picture read whole has that picture for its own (counted as it is read).
      g.picture = group_of_one_picture(n, w, h) ? 0 : 8 * area(e);
      g.drawing = rows_bytes(e.x1 - e.x0, p.rows);
      if (!n.effects.empty() && !e.empty()) g.effects = detail::effects_cost({{&n.effects, {e.x0, e.y0, e.x1, e.y1}}}, w, h, threads);
      g.within = p.within;
      g.ready0 = p.ready0;
      g.ready1 = p.ready1;
      groups.push_back(g);
      return stand_in;
    }
    const Span& s = p.shape;
    const auto reach = detail::effects_reach(n.effects, {s.x0, s.y0, s.x1, s.y1}, w, h);
    stand_in.extent = Span{reach.x0, reach.x1, reach.y0, reach.y1}.join(p.extent);
    (p.banded ? banded : leaves).push_back({&n.effects, {s.x0, s.y0, s.x1, s.y1}});
    return stand_in;
  }

  // As Preparer::list: the join of the items' extents, and the rows a thread holds drawing them.
  std::pair<Span, std::uint64_t> list(const std::vector<Node>& nodes, std::uint32_t depth) {
    struct Listed {
      Plan base;
      const Node* node;
      std::uint64_t clipped_rows = 0;
      bool clipped = false;
    };
    std::vector<Listed> items;
    bool base_hidden = false, have_base = false;
    std::vector<std::size_t> with_fx;
    for (const Node& n : nodes) {
      const bool fx = (!n.effects.empty() && n.kind != NodeKind::Group) || group_has_effects(n);
      if (n.clipped && have_base) {
        if (base_hidden || !n.visible) continue;
        Plan p = node(n, depth);
        if (fx) p = effects(std::move(p), n);
        items.back().clipped = true;
        items.back().clipped_rows = std::max(items.back().clipped_rows, p.rows);
        continue;
      }
      have_base = true;
      base_hidden = !n.visible;
      if (base_hidden) continue;
      items.push_back({node(n, depth), &n});
      if (fx) with_fx.push_back(items.size() - 1);
    }
    for (const std::size_t i : with_fx) items[i].base = effects(std::move(items[i].base), *items[i].node);
    Span extent;
    std::uint64_t rows = 0;
    for (const Listed& it : items) {
      extent = extent.join(it.base.extent);
      // A base with nodes clipped to it is drawn alone into two rows of its own first; where they
      // are drawn apart from its mode, what it left and the whole-coverage row are held besides
      // (and, for a layer with effects, its effect group's pass-through level).
      if (!it.clipped) {
        rows = std::max(rows, it.base.rows);
        continue;
      }
      const bool fx = (!it.node->effects.empty() && it.node->kind != NodeKind::Group) || group_has_effects(*it.node);
      const std::uint64_t apart = drawn_apart(*it.node, fx) ? (fx ? 2 : 1) : 0;
      rows = std::max(rows, 2 + std::max(it.base.rows, it.clipped_rows) + 1 + apart);
    }
    return {extent, rows};
  }

  // The most held at once: what is made ready; the leaves' effects drawn together; each group
  // drawn alone (beside the pictures of what it holds), then its effects (what it holds let go once
  // it is drawn); then the rows of the drawing itself.
  std::uint64_t peak(std::uint64_t rows) {
    std::uint64_t live = tiles + reading;
    std::uint64_t most = live + loading();
    for (const auto b : ready) live += b;
    most = std::max(most, live + std::max(feathering, making));
    const detail::EffectsCost together = detail::effects_cost(leaves, w, h, threads);
    // The effects' patterns are made on the threads the effects are drawn on: as many at once, those
    // alike sharing their tables with each other and with the fills'.
    std::sort(effect_patterns.begin(), effect_patterns.end(),
              [](const detail::PatternCost& a, const detail::PatternCost& b) { return a.total() > b.total(); });
    std::uint64_t patterns = 0;
    std::set<detail::PatternTables> drawn_with = tables_held;
    for (std::size_t i = 0; i < effect_patterns.size() && i < threads; ++i)
      patterns += effect_patterns[i].beside(drawn_with) + effect_patterns[i].making;
    most = std::max(most, live + together.peak + patterns);
    std::vector<std::uint64_t> leaf_kept(leaves.size()), group_kept(groups.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) live += leaf_kept[i] = detail::effects_cost({leaves[i]}, w, h, threads).kept;
    const auto let_go = [&](std::vector<std::uint64_t>& v, std::size_t from, std::size_t to) {
      for (std::size_t j = from; j < to && j < v.size(); ++j) live -= std::exchange(v[j], 0);
    };
    for (std::size_t k = 0; k < groups.size(); ++k) {
      const Group& g = groups[k];
      live += g.picture;
      most = std::max(most, live + g.drawing);
      let_go(leaf_kept, g.within.leaves0, g.within.leaves1);
      let_go(group_kept, g.within.groups0, g.within.groups1);
      let_go(ready, g.ready0, g.ready1);
      most = std::max(most, live + g.effects.peak);
      live += g.effects.kept;
      group_kept[k] = g.picture + g.effects.kept;
    }
    // The effects drawn a band at a time, all together: the planes of each band's rows and the
    // pictures made of them while they are drawn (those of the band before let go first), then
    // those pictures while the band's rows are drawn; beside the rows of their fills held for them.
    std::uint64_t drawing = 0, pictures = 0;
    if (!banded.empty()) {
      const detail::EffectsCost c = detail::band_cost(banded, sweep, w, h, threads);
      drawing = c.peak;
      pictures = c.kept;
      for (const auto& [width, margin] : windows) live += 4 * width * std::uint64_t(sweep + 2 * margin);
    }
    most = std::max(most, live + drawing);
    return std::max(most, live + rows_bytes(w, rows) + pictures);
  }
};

}  // namespace

std::uint64_t working_bytes(const Scene& scene, ComposeOptions options) {
  if (!canvas_fits(scene)) return 0;
  Planner plan;
  plan.w = scene.width, plan.h = scene.height, plan.threads = thread_count(options.threads, scene.height);
  // A preview drawn at its own scale is drawn from the scene made small, whose patterns may be
  // drawn from more than they are at full size (a footprint of many texels reads the tile's sums):
  // what they take more there is counted besides.
  const bool own_scale = !preview_uses_full_drawing(scene);
  if (own_scale) {
    const auto size = preview_size(scene.width, scene.height);
    plan.fx = double(size.width) / scene.width, plan.fy = double(size.height) / scene.height;
  }
  const auto rows = plan.list(scene.nodes, 0).second;
  const std::uint64_t peak = plan.peak(rows);
  return peak + (own_scale && plan.patterns_in_preview > plan.patterns_here ? plan.patterns_in_preview - plan.patterns_here : 0);
}

namespace {

std::uint64_t held_by(const std::vector<Node>& nodes) {
  std::uint64_t n = 0;
  for (const Node& node : nodes) {
    n += node.pixels.image.size_bytes() + node.smart.image.size_bytes() + (node.mask ? node.mask->pixels.size() : 0);
    n += held_by(node.children);
  }
  return n;
}

}  // namespace

std::uint64_t held_bytes(const Scene& scene) { return held_by(scene.nodes); }

LayersResult<media::Image> compose(const Scene& scene, ComposeOptions options) {
  if (!canvas_fits(scene))
    return core::unexpected(invalid("canvas of " + std::to_string(scene.width) + " x " +
                                    std::to_string(scene.height) + " pixels"));
  try {
    const unsigned n = thread_count(options.threads, scene.height);
    ByRows by_rows;
    const Loaded loaded = PELMORA_TRY(load_kept(scene, n, by_rows));
    Preparer prep{scene.width, scene.height, &loaded, &by_rows, 0, {}, {}, {}, {}, {}, options.quick, n};
    auto items = PELMORA_TRY(prep.list(scene.nodes, 0));
    PELMORA_TRY(prep.finish_effects(items, n));
    bind_banded(items, by_rows);

    // Every row is drawn whole before the picture is handed back (a drawing that fails hands back
    // none): its memory is not zeroed first, and its pages are first touched by the threads that
    // draw their bands.
    // Effects leave the heap holding the planes they were drawn on, freed but resident. The picture
    // takes their place where a run of them is long enough. Where none is, it is fresh memory
    // beside them, and they are given back before its rows are drawn rather than held resident
    // with it (a nest of groups with effects peaked at the picture's size over its drawing's).
    const std::size_t held = prep.drew_effects() ? core::heap_held() : 0;
    media::Image out = media::Image::unfilled(scene.width, scene.height, 4);
    if (held != 0 && core::heap_held() >= held + out.size_bytes() / 2) core::release_free_heap();
    const std::int64_t w = scene.width;
    constexpr std::uint32_t kBand = 8;
    const std::uint32_t bands = (scene.height + kBand - 1) / kBand;
    // The threads' drawers, kept from one run of bands to the next (where they read on).
    std::vector<std::unique_ptr<RowDrawer>> drawers;
    std::mutex drawers_lock;
    const auto draw_bands = [&](std::uint32_t first, std::uint32_t end) {
      struct Lent {
        std::vector<std::unique_ptr<RowDrawer>>& pool;
        std::mutex& lock;
        std::unique_ptr<RowDrawer> drawer;
        Lent(std::vector<std::unique_ptr<RowDrawer>>& p, std::mutex& l, std::int64_t width, bool quick, ByRows& br) : pool(p), lock(l) {
          const std::lock_guard<std::mutex> hold(lock);
          if (pool.empty()) drawer = std::make_unique<RowDrawer>(width, quick, br);
          else drawer = std::move(pool.back()), pool.pop_back();
        }
        Lent(Lent&& o) noexcept : pool(o.pool), lock(o.lock), drawer(std::move(o.drawer)) {}
        ~Lent() {
          if (!drawer) return;
          const std::lock_guard<std::mutex> hold(lock);
          pool.push_back(std::move(drawer));
        }
      };
      detail::in_parallel_with(end - first, n, [&] {
        return [&, lent = Lent(drawers, drawers_lock, w, options.quick, by_rows),
                acc = std::vector<float>(static_cast<std::size_t>(w) * 4)](std::size_t job) mutable {
          if (by_rows.failed) return;
          const auto band = static_cast<std::uint32_t>(first + job);
          const std::uint32_t y1 = std::min(scene.height, (band + 1) * kBand);
          for (std::uint32_t y = band * kBand; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0F);
            lent.drawer->items(items, y, acc.data(), 0, w);
            if (scene.space) scene.space->to_srgb(acc.data(), out.row(y), w);
            else detail::to_straight_bytes(acc.data(), out.row(y), w);
          }
        };
      });
    };
    if (by_rows.banded.empty()) {
      draw_bands(0, bands);
    } else {
      // The effects of fills drawn a band at a time, over a run of rows at a time, then those rows.
      const auto sweep = static_cast<std::uint32_t>(by_rows.sweep / kBand);
      for (std::uint32_t b = 0; b < bands && !by_rows.failed; b += sweep) {
        const std::uint32_t end = std::min(bands, b + sweep);
        draw_effect_rows(by_rows, std::int64_t{b} * kBand, std::min<std::int64_t>(scene.height, std::int64_t{end} * kBand),
                         scene.width, scene.height, n);
        draw_bands(b, end);
      }
      for (SlotPicture& s : by_rows.slots) s = {};
    }
    // A row that could not be read leaves no picture.
    if (by_rows.failed) return core::unexpected(invalid(*by_rows.error));
    return out;
  } catch (const std::bad_alloc&) {
    return core::unexpected(LayersError{LayersError::Kind::Io, "out of memory"});
  }
}

media::PixelRect preview_size(std::uint32_t width, std::uint32_t height, std::uint32_t long_side) noexcept {
  const std::uint32_t longest = std::max(width, height);
  if (longest <= long_side || longest == 0) return {0, 0, std::max(1U, width), std::max(1U, height)};
  const double g = static_cast<double>(long_side) / longest;
  auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * g))); };
  return {0, 0, std::min(side(width), long_side), std::min(side(height), long_side)};
}

bool preview_uses_full_drawing(const Scene& scene, std::uint32_t long_side) noexcept {
  const auto size = preview_size(scene.width, scene.height, long_side);
  // Blending ranges fade a node by the colour of each pixel, which shrinking its pictures first
  // changes: at a hard range's edge, or over fine detail, by far more than the shrinking itself.
  return std::uint64_t{size.width} * size.height * 5 > std::uint64_t{scene.width} * scene.height * 2 ||
         draws_ranges(scene.nodes);
}

LayersResult<media::Image> compose_preview(const Scene& scene, std::uint32_t long_side, ComposeOptions options,
                                           const media::Image* full) {
  const auto size = preview_size(scene.width, scene.height, long_side);
  if (full && (full->width() != scene.width || full->height() != scene.height)) full = nullptr;
  if (!canvas_fits(scene) || (size.width == scene.width && size.height == scene.height)) {
    if (full && canvas_fits(scene)) return *full;
    return compose(scene, options);
  }
  try {
    // A preview much smaller than the canvas is drawn at its own size, its layers shrunk first;
    // one close to the canvas's size costs less drawn whole and shrunk.
    if (!preview_uses_full_drawing(scene, long_side))
      return compose(PELMORA_TRY(scaled_scene(scene, size.width, size.height, options.threads)), options);
    if (full) return media::resize(*full, size.width, size.height, media::Filter::Lanczos3);
    auto drawn = PELMORA_TRY(compose(scene, options));
    return media::resize(drawn, size.width, size.height, media::Filter::Lanczos3);
  } catch (const std::bad_alloc&) {
    return core::unexpected(LayersError{LayersError::Kind::Io, "out of memory"});
  }
}

LayersResult<void> save_png(const Scene& scene, const std::filesystem::path& path, ComposeOptions options) {
  auto img = PELMORA_TRY(compose(scene, options));
  return detail::write_png(img, path, options.threads);
}

LayersResult<void> render_png(const Scene& scene, const std::filesystem::path& path, ComposeOptions options) {
  auto img = PELMORA_TRY(compose_preview(scene, 1024, options));
  return detail::write_png(img, path, options.threads);
}

}  // namespace layers
