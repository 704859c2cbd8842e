#pragma once
// Layer effects rasterised into pictures the compositor draws as nodes of their own: those beneath
// the layer, those clipped to it (drawn over its pixels inside its shape, relative to the shape so
// that its fill opacity fades its pixels and not them) and those over it.

#include <cstdint>
#include <vector>

#include "layers/scene.hpp"
#include "mask.hpp"
#include "media/image.hpp"

namespace layers::detail {

struct EffectNodes {
  std::vector<Node> below;   // bottom to top, drawn over the backdrop
  std::vector<Node> inside;  // bottom to top, clipped to the layer
  std::vector<Node> above;   // bottom to top
  bool took_overlay = false; // the colour overlay is one of `inside` (it lies over a gradient overlay)
};

// The effects of leaf node `n`, whose shape is the alpha of `image` placed at (left, top) or, with
// no image (a fill), the whole canvas, under the masks given; made for a canvas of w × h.
EffectNodes effect_nodes(const Node& n, const media::Image* image, std::int64_t left, std::int64_t top,
                         const MaskPlane* mask, const MaskPlane* vmask, std::uint32_t w, std::uint32_t h);

}  // namespace layers::detail
