#pragma once
// A shape drawn from its path: the inside in its fill colour, and a stroke of a width along the
// path (inside it, across it or outside it) in the stroke's colour over the fill.

#include <cstdint>
#include <memory>
#include <optional>

#include "layers/scene.hpp"

namespace layers::detail {

enum class StrokeAlign : std::uint8_t { Inside, Center, Outside };
enum class StrokeCap : std::uint8_t { Butt, Round, Square };
enum class StrokeJoin : std::uint8_t { Miter, Round, Bevel };

struct StrokeStyle {
  double width = 1;  // pixels
  StrokeAlign align = StrokeAlign::Center;
  StrokeCap cap = StrokeCap::Butt;      // the ends of open subpaths
  StrokeJoin join = StrokeJoin::Miter;  // the corners
  double miter_limit = 100;             // a longer miter (over the width) is cut as a bevel
  Color8 color;
  double opacity = 1;  // 0..1
};

// What fills a shape: one colour, or a gradient or a pattern laid over the canvas as a fill layer
// lays it (a gradient over its own box); nothing where the fill is off.
struct ShapeFill {
  std::optional<Color8> color;
  std::optional<GradientFill> gradient;
  std::optional<PatternFill> pattern;
  ShapeFill() = default;
  // A colour, or none, fills as it is.
  ShapeFill(std::optional<Color8> c) : color(c) {}  // NOLINT(google-explicit-constructor)
  ShapeFill(Color8 c) : color(c) {}                 // NOLINT(google-explicit-constructor)
  ShapeFill(std::nullopt_t) {}                      // NOLINT(google-explicit-constructor)
  bool on() const noexcept { return color || gradient || pattern; }
  bool painted() const noexcept { return gradient || pattern; }
};

// The outline of the region a path of several shapes makes, as a stroke along the path follows it.
using RegionOutline = std::shared_ptr<const VectorMask>;

// Whether a stroke of the paths is drawn: what it follows (its subpaths, or where it is made of
// several shapes, the outline of the region they make), cut into lines, has no
// more points than the drawing strokes (a hundred thousand: the outline takes some ten times as
// many edges), and where that is the outline of several shapes, finding it takes a bounded time
// and memory. That outline, found, is given to `outline` where asked for, for the drawing to
// follow without finding it again; with `looking`, what looking for it held at most, in bytes.
bool strokable(const VectorMask& paths, RegionOutline* outline = nullptr, std::uint64_t* looking = nullptr);

// The area a line of `half` on each side of the paths covers, as closed polygons to fill with the
// non-zero rule: a band along each segment, the corners joined and open ends capped as `style` says.
VectorMask stroke_outline(const VectorMask& paths, double half, const StrokeStyle& style);

// The shape's picture (8-bit RGBA, straight alpha) within the canvas: `path` filled by its own rule
// with `fill` where it is on, then the stroke over it. Empty where nothing shows.
Placed draw_shape(const VectorMask& path, const ShapeFill& fill, const StrokeStyle& stroke, std::uint32_t canvas_w,
                  std::uint32_t canvas_h);
// The same picture as a source, its rows drawn as a drawing reads them. `to_count`: made to count
// what the drawing takes, not to be drawn: the stroke's box and what its outline takes are then
// bounds told from the path's points (at least what the drawing's outline takes), and the outline
// is made only if the picture is read after all. `outline`: the region's outline for a path of
// several shapes (strokable's), found here where not given.
Placed shape_picture(const VectorMask& path, const ShapeFill& fill, const StrokeStyle& stroke, std::uint32_t canvas_w,
                     std::uint32_t canvas_h, bool to_count = false, const RegionOutline& outline = nullptr);

}  // namespace layers::detail
