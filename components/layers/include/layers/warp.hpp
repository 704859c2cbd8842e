#pragma once
// A smart object's new picture placed into its transform quad: a quad that is the picture's own
// size and axis-aligned at whole pixels is a copy; any other quad is an affine map (when its
// corners form a parallelogram) or a perspective one, sampled bilinearly, with soft edges.

#include <cstdint>

#include "layers/scene.hpp"

namespace layers {

enum class WarpKind : std::uint8_t { Copy, Affine, Perspective, Degenerate };

// How `quad` maps a picture of `width` × `height`.
WarpKind classify_quad(const Quad& quad, std::uint32_t width, std::uint32_t height) noexcept;

// The picture (any channel count, 8 or 16 bits) warped into `quad` as 8-bit RGBA, cut to the
// canvas `canvas_w` × `canvas_h`; placed at the covered pixels' top-left corner. A degenerate quad
// (no area, or corners not finite) gives an empty picture.
Placed warp_into_quad(const media::Image& picture, const Quad& quad, std::uint32_t canvas_w, std::uint32_t canvas_h);

}  // namespace layers
