#pragma once
// Drawing a scene into pixels: the tree bottom to top with the blend modes, opacities, masks,
// clipping, groups and colour overlays of the layered file format, composed in the document's
// gamma-encoded space with straight alpha at the end. Rows are split among threads; every thread
// keeps its own row buffers for the whole drawing.

#include <cstdint>
#include <filesystem>

#include "layers/error.hpp"
#include "layers/scene.hpp"
#include "media/geometry.hpp"
#include "media/image.hpp"

namespace layers {

// The largest canvas drawn (a side, and all its pixels); larger documents are refused.
inline constexpr std::uint32_t kMaxSide = 30000;
inline constexpr std::uint64_t kMaxPixels = 400'000'000;
// Nodes nested deeper than this are refused.
inline constexpr std::uint32_t kMaxDepth = 256;

// The most threads a drawing takes by itself.
inline constexpr unsigned kMaxThreads = 8;

struct ComposeOptions {
  unsigned threads = 0;  // 0: the machine's cores, at most kMaxThreads
  // Plain layers in the common separable modes are read and blended in one premultiplied pass;
  // false sends every node through the general road (the two agree within one level).
  bool quick = true;
};

// The scene at full size as 8-bit RGBA (straight alpha). Refused: a canvas side of 0 or above
// kMaxSide or more than kMaxPixels, a picture of another channel count or depth, a mask whose
// pixels do not fill its rectangle, nesting deeper than kMaxDepth. Memory running out is Io.
LayersResult<media::Image> compose(const Scene& scene, ComposeOptions options = {});

// The memory drawing the scene at full size (`compose`) takes beyond its layers' own pixels and
// the canvas it draws, in bytes, known from the sizes the scene declares without reading a pixel:
// the pictures of groups with layer effects (each drawn alone over its content's box, 16-bit
// RGBA, and let go once its parent has drawn it), the planes, mattes and blurs of layer effects
// and the pictures they leave, gradient and pattern fills (each drawn a band at a time over the
// part of the canvas its masks leave it: each thread's band and what the fill is drawn from, its
// pattern's sums or means; a fill whose effects read its picture, that picture), the nodes'
// pattern tiles, masks made ready, warped smart objects and the threads' row buffers: the most of
// them held at once, and what the patterns are drawn from more in a preview drawn at its own scale
// (compose_preview at 1024). An upper bound where only the pixels would tell (an effect's picture
// is counted over the whole box it may cover). The threads as `compose` takes them: with
// kMaxThreads, what any machine takes.
std::uint64_t working_bytes(const Scene& scene, ComposeOptions options = {});
// The bytes the scene's nodes hold themselves, shown or not: their pictures, their masks' pixels and
// smart objects' pictures. Pictures kept elsewhere are read when drawn (working_bytes counts that).
std::uint64_t held_bytes(const Scene& scene);

// The size of a preview: the long side at most `long_side`, never enlarged, each side at least 1.
media::PixelRect preview_size(std::uint32_t width, std::uint32_t height, std::uint32_t long_side = 1024) noexcept;

// The scene drawn at `preview_size`. A preview of at most 40 % of the canvas's pixels is drawn from
// the layers shrunk to its scale (`scaled_scene`), so that its cost follows its own pixels, within a
// hundredth (mean absolute difference) of the full-size drawing shrunk; a larger one, and one of a
// scene with a node shown through its blending ranges, is the full-size drawing shrunk (Lanczos 3). `full`, when given, is the scene's full-size drawing made
// already (`compose` with the same options): a larger preview shrinks it instead of drawing the
// scene again. The smaller ones, and a `full` of another size than the canvas, leave it unused.
LayersResult<media::Image> compose_preview(const Scene& scene, std::uint32_t long_side = 1024,
                                           ComposeOptions options = {}, const media::Image* full = nullptr);

// Whether compose_preview at `long_side` is the full-size drawing, shrunk or as it is (a preview of
// more than 40 % of the canvas's pixels, or of the canvas's own size, or of a scene with a node
// shown through its blending ranges), rather than drawn at its own scale.
bool preview_uses_full_drawing(const Scene& scene, std::uint32_t long_side = 1024) noexcept;

// PNG files of the scene, written atomically: full size, and at most 1024 pixels on the long side.
LayersResult<void> save_png(const Scene& scene, const std::filesystem::path& path, ComposeOptions options = {});
LayersResult<void> render_png(const Scene& scene, const std::filesystem::path& path, ComposeOptions options = {});

}  // namespace layers
