#pragma once
// Masks made ready for drawing: one 8-bit coverage plane over a rectangle of the canvas with one
// value outside it, density and feather already applied.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "layers/scene.hpp"

namespace layers::detail {

// Where a mask's plane lies and the value it has outside it.
struct MaskFrame {
  std::int64_t left = 0, top = 0;
  std::int64_t width = 0, height = 0;
  std::uint8_t outside = 255;

  // The part of the canvas where the mask can show anything: the whole line when the outside shows.
  bool limits_extent() const noexcept { return outside == 0; }
};

// A box of canvas pixels, [x0, x1) × [y0, y1). As the part of the canvas a node's masks are read
// over: the canvas, and as far past it as the node's effects read its shape; a feathered plane is
// blurred and kept over that part alone (none: all of it).
struct MaskArea {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  MaskArea cut(const MaskArea& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  MaskArea grow(std::int64_t r) const { return {x0 - r, y0 - r, x1 + r, y1 + r}; }
  MaskArea shift(std::int64_t dx, std::int64_t dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
  std::int64_t w() const { return x1 - x0; }
  std::int64_t h() const { return y1 - y0; }
};

struct MaskPlane : MaskFrame {
  std::vector<std::uint8_t> px;
  // Every value in its rectangle shows (255): no pixels are held for it.
  bool solid = false;

  // Multiplies the alpha (every fourth float, from `rgba`) of the pixels x0..x1 of row y.
  void apply(float* rgba, std::int64_t x0, std::int64_t x1, std::int64_t y) const noexcept;
};

// The user mask as drawn. A mask whose pixel count does not match its rectangle is refused by the
// caller before this is reached.
MaskPlane prepare_user_mask(const UserMask& m, const std::optional<MaskArea>& read = std::nullopt);
// The same, taking the pixels of `m` rather than copying them.
MaskPlane prepare_user_mask(UserMask&& m, const std::optional<MaskArea>& read = std::nullopt);
// The vector mask rasterised with anti-aliased edges within the canvas, or with `read` within the
// part where it is read (paths reaching outside it are cut there); its rows in bands on up to
// `threads` threads.
MaskPlane rasterize_vector_mask(const VectorMask& m, std::uint32_t canvas_w, std::uint32_t canvas_h,
                                const std::optional<MaskArea>& read = std::nullopt, unsigned threads = 1);

// Whether the vector mask shows everything inside the rectangle of its plane (rasterize_vector_mask
// holds no pixels for it): a rectangle's path, not inverted or feathered, whose sides lie on whole
// pixels or past where it is rasterised.
bool solid_vector_mask(const VectorMask& m, std::uint32_t canvas_w, std::uint32_t canvas_h,
                       const std::optional<MaskArea>& read = std::nullopt);

// The points along a subpath, its curves cut into short lines as the rasteriser cuts them: from
// the first knot to the last, and back to the first when the subpath is closed.
std::vector<PathPoint> subpath_points(const Subpath& sp);

// The frames those planes take, found without a pixel: what limits a node's extent, and what its
// masks take once made ready (a byte a pixel of the frame).
MaskFrame user_mask_frame(const UserMask& m);
MaskFrame vector_mask_frame(const VectorMask& m, std::uint32_t canvas_w, std::uint32_t canvas_h,
                            const std::optional<MaskArea>& read = std::nullopt);
// The part of a frame those give that a plane feathered by `feather` and made ready to be read over
// `read` keeps (a plane not feathered keeps its rectangle).
MaskFrame kept_frame(const MaskFrame& widened, double feather, const std::optional<MaskArea>& read);
// The bytes rasterising a vector mask holds besides its plane: its edges, and what each of the
// `threads` drawing its bands holds.
std::uint64_t rasterizing_bytes(const VectorMask& m, std::uint32_t canvas_w, std::uint32_t canvas_h,
                                const std::optional<MaskArea>& read, unsigned threads);
// The bytes a mask of `widened` (a frame those give) holds at most while it is feathered and kept
// over `read`: the plane before, the blur's bytes and floats, and the plane kept.
std::uint64_t feathering_bytes(const MaskFrame& widened, double feather, const std::optional<MaskArea>& read);

}  // namespace layers::detail
