#pragma once
// A smart object's new picture placed into its transform quad: a quad that is the picture's own
// size and axis-aligned at whole pixels is a copy; any other quad is an affine map (when its
// corners form a parallelogram) or a perspective one, sampled bilinearly. However much larger or
// smaller than the picture its frame is, the picture's edge texels reach the frame's edge, and only
// the frame's own edge is smoothed: a pixel the edge crosses keeps the part of it the frame covers.
// A smart object with a warp of its own bends the picture by the warp's mesh first.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "layers/scene.hpp"
#include "media/geometry.hpp"

namespace layers {

enum class WarpKind : std::uint8_t { Copy, Affine, Perspective, Degenerate };

// How `quad` maps a picture of `width` × `height`.
WarpKind classify_quad(const Quad& quad, std::uint32_t width, std::uint32_t height) noexcept;

// The picture (any channel count, 8 or 16 bits) warped into `quad` as RGBA, cut to the canvas
// `canvas_w` × `canvas_h`; placed at the covered pixels' top-left corner. An RGBA picture keeps its
// depth, any other is drawn at 8 bits. A degenerate quad (no area, or corners not finite) gives an
// empty picture.
Placed warp_into_quad(const media::Image& picture, const Quad& quad, std::uint32_t canvas_w, std::uint32_t canvas_h);

// A warp of a picture by a grid of bicubic Bézier patches: the picture's point (u, v) (0 to 1 across
// and down) lies in the patch whose edges `xs` and `ys` hold it, at (s, t) across that patch, and
// goes where the patch's surface puts (s, t), in the unit square's space that the quad then maps
// onto the canvas (the picture's corners go to the quad's when the mesh is the square's own).
struct WarpMesh {
  std::uint32_t rows = 1, columns = 1;  // patches down and across
  std::vector<double> xs, ys;           // columns + 1 and rows + 1 edges, from 0 to 1, rising
  // The (3 rows + 1) × (3 columns + 1) control points, row by row; neighbouring patches share the
  // row or column of points between them.
  std::vector<PathPoint> points;
};

// Whether the mesh's counts agree, its edges rise from 0 to 1 and its points are finite.
bool mesh_is_whole(const WarpMesh& mesh) noexcept;

// The picture bent by `mesh` and put through `quad`, as RGBA cut to the canvas (of warp_into_quad's
// depth), sampled bilinearly where each canvas pixel's centre falls on the warped picture (where
// patches fold over each other, the later patch, row by row, shows); the pixels its outline crosses
// keep the part of them it covers, a sixteenth of a row at a time. Empty for a mesh that is not whole, a degenerate
// quad, a warp with no area on the canvas, or a mesh folded over itself so often that drawing it
// would cost the canvas many times over.
Placed warp_into_mesh(const media::Image& picture, const WarpMesh& mesh, const Quad& quad, std::uint32_t canvas_w,
                      std::uint32_t canvas_h);

// A box of whole pixels in canvas coordinates: left, top, width, height.
using PixelBox = std::array<std::int64_t, 4>;

// Where a picture put through a quad (and a mesh) lands, told without the picture: the box of the
// canvas pixels its warp covers, cut to the canvas (where warp_into_quad and warp_into_mesh place
// their pictures, a quad that copies the picture aside), and the lengths in canvas pixels that the
// picture's width and height are laid along at their longest: a picture much larger than that is
// shrunk to it before it is sampled, so that a larger one is never needed. `whole` is the box of
// the pixels the warp covers, not cut to the canvas.
struct Landing {
  std::int64_t left = 0, top = 0;
  std::uint32_t width = 0, height = 0;
  double across = 0, down = 0;
  PixelBox whole{};
};
// The size a picture of `width` x `height` is sampled at where it lands on `across` x `down` pixels
// at their longest: its own, or shrunk to them where it is much larger (over twice, and a pixel).
media::PixelRect landing_size(std::uint32_t width, std::uint32_t height, double across, double down) noexcept;
// The box of the pixels a quad covers, not cut to the canvas; none where the quad has no area or
// a corner that is not finite.
std::optional<PixelBox> quad_box(const Quad& quad) noexcept;
// None where the quad has no area or a corner that is not finite, or no pixel of the canvas.
std::optional<Landing> quad_landing(const Quad& quad, std::uint32_t canvas_w, std::uint32_t canvas_h);
// None where warp_into_mesh draws nothing (a mesh not whole, folded over itself too often, past the
// quad's horizon or off the canvas; a quad of no area).
std::optional<Landing> mesh_landing(const WarpMesh& mesh, const Quad& quad, std::uint32_t canvas_w, std::uint32_t canvas_h);

}  // namespace layers
