#pragma once
// The quick road of the row drawer: a leaf read straight from its 8-bit pixels (or its fill colour)
// and blended into the premultiplied float row in one pass, in the modes blend_modes.def marks
// quick, through their formulas' premultiplied form so that no pixel of the backdrop is divided by
// its alpha. It gives what the general road gives (within float rounding) and is taken only for
// what it knows; the caller decides per node and row (see `fast_mode`).

#include <cstdint>

#include "layers/blend.hpp"
#include "mask.hpp"
#include "media/image.hpp"

namespace layers::detail {

// The modes the quick road draws.
bool fast_mode(BlendMode mode) noexcept;
// Pictures it reads: 8-bit RGB or RGBA.
bool fast_image(const media::Image& img) noexcept;

// A leaf as the quick road draws it: `image` at (left, top), or, without an image, the colour
// `rgb` everywhere; its alpha multiplied by `alpha` (fill and opacity) and by its masks.
struct FastLeaf {
  const media::Image* image = nullptr;
  std::int64_t left = 0, top = 0;
  float rgb[3] = {0, 0, 0};
  BlendMode mode = BlendMode::Normal;
  float alpha = 1;
  const MaskPlane* mask = nullptr;
  const MaskPlane* vmask = nullptr;
};

// Draws pixels x0..x1 of row y of the leaf over `acc` (premultiplied RGBA floats, pointing at x0's
// pixel), unclipped. `scratch` holds 4 × (x1 − x0) floats. The leaf's image must cover x0..x1 on
// row y, and its mode and picture must pass `fast_mode` and `fast_image`.
void blend_fast(const FastLeaf& leaf, std::int64_t y, float* acc, std::int64_t x0, std::int64_t x1,
                float* scratch) noexcept;

// The premultiplied float row as 8-bit straight RGBA, each channel rounded (a pixel of alpha 0 or
// less is transparent black).
void to_straight_bytes(const float* acc, std::uint8_t* out, std::int64_t n) noexcept;

}  // namespace layers::detail
