#pragma once
// A scene made smaller before it is drawn, so that a preview costs what its own pixels cost rather
// than the whole canvas: every picture, mask, path and smart object shrunk onto the smaller canvas.

#include <cstdint>

#include "layers/error.hpp"
#include "layers/scene.hpp"

namespace layers {

// A copy of `scene` on a canvas of `width` × `height` (each at most the scene's own side; a larger
// one is taken as the scene's side): pictures, text pixels and user masks are averaged over the area
// each new pixel covers (alpha premultiplied, a picture's outside transparent, a mask's outside its
// default colour), so a layer keeps its sub-pixel place; the pictures become 8-bit RGBA. Vector
// paths and smart-object quads are scaled, their contents shrunk alongside, and feathers narrowed by
// the same factor; so are the lengths settings give in document pixels: gradient fills' boxes,
// effects' sizes and distances, and patterns' scales and phases (a pattern is then drawn as the
// mean of the full-size pixels each smaller pixel covers, one laid from the corner of a layer's
// shape from where that shape begins at full size). Everything else a node carries is copied as
// it is. Pictures and masks kept
// elsewhere (PixelSource) are read row by row and shrunk as they are read, never held whole; those
// of hidden nodes are not read (the smaller node has none). Pictures are shrunk on up to `threads`
// threads (0: the machine's cores, at most 8). A picture kept elsewhere that cannot be read is an
// InvalidScene naming it.
LayersResult<Scene> scaled_scene(const Scene& scene, std::uint32_t width, std::uint32_t height, unsigned threads = 0);

}  // namespace layers
