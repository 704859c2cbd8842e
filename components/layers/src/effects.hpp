#pragma once
// Layer effects rasterised into pictures the compositor draws as nodes of their own: those beneath
// the layer, those clipped to it (drawn over its pixels inside its shape, relative to the shape so
// that its fill opacity fades its pixels and not them) and those over it. Each effect is drawn only
// over the box it can reach (the shape's bounds grown by its size and distance), and where its
// picture is empty, or hidden under an opaque layer, it leaves no node at all.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fills.hpp"
#include "layers/scene.hpp"
#include "mask.hpp"
#include "media/image.hpp"

namespace layers::detail {

struct EffectNodes {
  std::vector<Node> below;   // bottom to top, drawn over the backdrop
  std::vector<Node> inside;  // bottom to top, clipped to the layer
  std::vector<Node> above;   // bottom to top
  bool took_overlay = false; // the colour overlay is one of `inside` (it lies over a gradient overlay)
  // The first entries of `inside` that are interior effects (pattern, gradient and colour
  // overlays, satins, inner glows); the inner shadows and bevels follow them.
  std::size_t interior = 0;
};

// A leaf node with effects as the compositor has made it ready: its shape is the alpha of `image`
// placed at (left, top), of its pieces, or, with neither (a fill), the whole canvas, under the
// masks given.
struct EffectBox {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// For each row of a picture, a run of its columns [first, second) whose alpha is full.
using OpaqueRuns = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Pixels `box` of the canvas, read from `image`, whose top left corner lies at (left, top); with
// `opaque`, the shape over the picture's runs of full alpha is known without reading them.
struct EffectPiece {
  const media::Image* image = nullptr;
  std::int64_t left = 0, top = 0;
  EffectBox box;
  const OpaqueRuns* opaque = nullptr;
};

// The longest run of full alpha on each row of a picture, found on up to `threads` threads.
OpaqueRuns opaque_runs(const media::Image& img, unsigned threads);

// Pixels left .. left + width of rows top .. top + height of a fill drawn from its settings, as
// 8-bit straight RGBA, the rows `stride` bytes apart.
using FillRows = std::function<void(std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height,
                                    std::uint8_t* out, std::size_t stride)>;

struct EffectSource {
  const Node* node = nullptr;
  const media::Image* image = nullptr;
  std::int64_t left = 0, top = 0;
  const MaskPlane* mask = nullptr;
  const MaskPlane* vmask = nullptr;
  // A picture kept in pieces that do not overlap (a group's that refers to the larger picture it
  // holds instead of copying it): its shape is their alpha over `box`, which covers them all, and
  // `image` is not read.
  std::vector<EffectPiece> pieces;
  EffectBox box;
  // A fill drawn from its settings over `box` (its part of the canvas), read as it is drawn: its
  // shape is its alpha there under the masks, and `image` is not read. With `fill_covers`, its
  // alpha is above 0 wherever it is drawn, so that its shape's bounds are its masks' (found
  // without drawing it); with `fill_opaque`, it is full, so that its shape is its masks'.
  const FillRows* fill = nullptr;
  bool fill_covers = false, fill_opaque = false;
};

// The part of a w × h canvas the source's effects can touch at most, known before they are drawn.
EffectBox effects_reach(const EffectSource& src, std::uint32_t w, std::uint32_t h);
// The same for effects of a shape known to lie within `shape` (its masks applied): a group's, whose
// picture is not drawn yet but covers no more than its content's box.
EffectBox effects_reach(const LayerEffects& fx, const EffectBox& shape, std::uint32_t w, std::uint32_t h);

// How far past the canvas a shape (a fill under a vector mask) reaches, for its effects: its path
// gives its edges, and no effect reads that far.
inline constexpr std::int64_t kFillReach = std::int64_t{1} << 20;

// How far past the canvas the effects `fx` read their layer's shape (its pixels under its masks).
std::int64_t effects_read_reach(const LayerEffects& fx);

// The effects of each source, for a canvas of w × h, drawn on up to `threads` threads.
std::vector<EffectNodes> draw_effects(const std::vector<EffectSource>& sources, std::uint32_t w, std::uint32_t h,
                                      unsigned threads);

// A fill's effects drawn a band of rows at a time, as the drawing composites it: the shape's
// bounds (read once, over the whole fill) and the box its effects' planes cover, as draw_effects
// finds them, and how many rows of the shape around a band its effects read. The patterns of its
// pattern overlays and of its strokes of a pattern (an entry for each of their lists, none for a
// stroke of another kind or a pattern without a tile) are laid out once, over the part of the
// canvas each covers, and each band draws its rows of them.
struct EffectBands {
  EffectBox bounds, work;
  std::int64_t margin = 0;
  std::vector<std::shared_ptr<const PatternDrawing>> overlay_patterns, stroke_patterns;
  bool empty() const { return bounds.x0 >= bounds.x1 || bounds.y0 >= bounds.y1; }
};
// The rows of the shape around a band that effects `fx` read to draw the band as draw_effects draws
// it whole: as far as their distances are measured, their mattes blurred and moved, for any reach.
std::int64_t band_margin(const LayerEffects& fx);
EffectBands effect_bands(const EffectSource& src, std::uint32_t w, std::uint32_t h, unsigned threads);
// The effects of each source (a fill, with its bands) over rows y0 .. y1 of the canvas alone, each
// picture of draw_effects one node there: of pixels, or a group of the picture's pieces (where it
// holds anything, in runs of columns a few rows at a time) in the picture's mode and opacity. The
// same nodes for any rows, so that y0 == y1 gives them without pixels.
std::vector<EffectNodes> draw_effects_in_rows(const std::vector<EffectSource>& sources, const std::vector<EffectBands>& bands,
                                              std::uint32_t w, std::uint32_t h, std::int64_t y0, std::int64_t y1,
                                              unsigned threads);
// What one draw_effects call over shapes within the given boxes (their masks applied) takes at
// most, in bytes, known before anything is drawn: `peak`, the most it holds at once (the shapes'
// planes and distances, the mattes and blurs of the effects drawn at the same time, the pictures
// made so far), and `kept`, the pictures of the effect nodes it gives back.
struct EffectShape {
  const LayerEffects* effects = nullptr;
  EffectBox box;
};
struct EffectsCost {
  std::uint64_t peak = 0, kept = 0;
};
EffectsCost effects_cost(const std::vector<EffectShape>& shapes, std::uint32_t w, std::uint32_t h, unsigned threads);
// What drawing one band of `rows` rows of the effects of fills whose shapes lie within the boxes
// given holds at most while they are drawn together (`peak`) and the pictures it leaves (`kept`).
EffectsCost band_cost(const std::vector<EffectShape>& shapes, std::int64_t rows, std::uint32_t w, std::uint32_t h,
                      unsigned threads);

// The pattern an overlay (or a stroke of a pattern) draws, its phase left at the tile's corner: its
// scale within the file's range at the drawing's resolution.
PatternFill overlay_pattern(const PatternOverlay& p);

}  // namespace layers::detail
