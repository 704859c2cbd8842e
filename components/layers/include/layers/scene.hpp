#pragma once
// The scene the compositor draws: a document of a width, a height and a tree of nodes listed bottom
// to top (the first node is drawn first), the way the layered file stores its layers. The scene is
// plain data owned by its maker; the file reader maps its document onto it, and edits (new text,
// a new photo, a new fill colour) are made by changing nodes before drawing.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "layers/adjust.hpp"
#include "layers/blend.hpp"
#include "layers/effects.hpp"
#include "media/image.hpp"
#include "media/picture_space.hpp"

namespace layers {

// An 8-bit colour, as the fills and overlays of the format carry it.
struct Color8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Color8&, const Color8&) = default;
};

// A rectangle in document pixels; it may reach outside the canvas.
struct Rect {
  std::int64_t left = 0, top = 0;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Pixels kept elsewhere until a drawing needs them (a layer of a file, still compressed there): a
// picture of `width` × `height` read a row at a time, each row laid out as media::Image lays it
// (`channels` samples a pixel at `depth` bits, 16-bit samples in the machine's order). A drawing
// at full size reads it whole; a smaller one reads it row by row and shrinks each row as it goes.
class PixelSource {
 public:
  struct Rows {
    virtual ~Rows() = default;
    // The next row into `out`, row_bytes() bytes.
    virtual core::Result<void, std::string> next(std::uint8_t* out) = 0;
  };

  PixelSource(std::uint32_t width, std::uint32_t height, std::uint8_t channels, std::uint8_t depth)
      : width_(width), height_(height), channels_(channels), depth_(depth) {}
  PixelSource(const PixelSource&) = delete;
  PixelSource& operator=(const PixelSource&) = delete;
  virtual ~PixelSource() = default;

  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  std::uint8_t channels() const noexcept { return channels_; }
  std::uint8_t depth() const noexcept { return depth_; }
  std::size_t row_bytes() const noexcept { return std::size_t{width_} * channels_ * (depth_ / 8U); }

  // Whether reading may start at any row at little cost; otherwise rows are best read from the
  // top in one pass.
  virtual bool starts_anywhere() const noexcept = 0;
  // The rows from `first` down, one at a time. Failures are sentences naming what failed.
  virtual core::Result<std::unique_ptr<Rows>, std::string> rows(std::uint32_t first) const = 0;
  // Every row, as one picture; where reading may start at any row, in bands on up to `threads`
  // threads.
  core::Result<media::Image, std::string> read(unsigned threads = 1) const;
  // The memory reading it takes besides what whoever keeps it counts already: its picture where it
  // is read `whole`, or else what each of `readers` reading it at once holds (pixels kept in a file:
  // the rows read ahead and inflated), and what it keeps to draw from (a shape drawn from its path:
  // its edges). None unless a source tells.
  virtual std::uint64_t reading_bytes(bool whole, unsigned readers) const noexcept {
    (void)whole;
    (void)readers;
    return 0;
  }

 private:
  std::uint32_t width_, height_;
  std::uint8_t channels_, depth_;
};

// Pixels placed in the document: `image` (1 to 4 channels: grey, grey and alpha, RGB, RGBA; 8 or 16
// bits) with its top-left corner at (left, top). An empty image with a `source` is the source's
// picture, read when drawn.
struct Placed {
  std::int64_t left = 0, top = 0;
  media::Image image;
  std::shared_ptr<const PixelSource> source = nullptr;

  bool has_pixels() const noexcept { return !image.empty() || (source && source->width() > 0 && source->height() > 0); }
};

// Pixels drawn elsewhere as premultiplied 8-bit RGBA (rows of 4 × width bytes, as the text setter
// draws them) placed at (left, top) with straight alpha, as the scene holds them. Bytes that do not
// fill width × height give an empty picture.
Placed from_premultiplied(std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> rgba);

// The user mask: `pixels` (one 8-bit channel) cover `rect`; outside it every pixel is
// `default_color` (0 hides, 255 shows). Density scales how much the mask hides (1: fully, 0: not at
// all); feather blurs it with a Gaussian of that standard deviation in pixels.
struct UserMask {
  Rect rect;
  std::vector<std::uint8_t> pixels;  // rect.width × rect.height, row-major
  std::uint8_t default_color = 0;
  double density = 1.0;
  double feather = 0.0;
  bool enabled = true;
  // Without pixels: the mask's pixels as one 8-bit channel of rect.width × rect.height, read when
  // drawn.
  std::shared_ptr<const PixelSource> source = nullptr;
};

struct PathPoint {
  double x = 0, y = 0;
  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};
// One knot of a Bézier path: the anchor and its two control points (equal to the anchor for a
// corner without handles).
struct Knot {
  PathPoint in, anchor, out;
};
enum class FillRule : std::uint8_t { NonZero, EvenOdd };
// How a shape of a path meets the region the shapes before it made: added to it, cut from it, kept
// where both are, or kept where just one of them is.
enum class PathOp : std::uint8_t { Combine, Subtract, Intersect, Exclude };
// Where a subpath begins a shape of its own: how the shape (the subpath and those after it that
// begin none) is filled and how it meets the shapes before it.
struct ShapeStart {
  PathOp op = PathOp::Combine;
  FillRule rule = FillRule::NonZero;
};
struct Subpath {
  std::vector<Knot> knots;
  bool closed = true;
  std::optional<ShapeStart> shape = std::nullopt;
};

// The vector mask: the area inside the paths shows, outside hides (inverted: the other way round),
// with density and feather as for the user mask. Paths none of whose subpaths begins a shape are
// one shape, filled by `rule`. Paths of several shapes show the region they make in order: the
// first shape meets nothing (or the whole plane where the mask starts full), except that a first
// shape that subtracts or intersects meets the whole plane; each later one meets what those before
// it made. A first subpath that begins no shape begins one that combines, filled by `rule`.
struct VectorMask {
  std::vector<Subpath> paths;
  FillRule rule = FillRule::NonZero;
  bool invert = false;
  double density = 1.0;
  double feather = 0.0;
  bool enabled = true;
  bool starts_full = false;
};

// The colour overlay effect: `color` through `mode` at `opacity` inside the layer's shape, the
// first interior effect over its pixels (see Node::interior_as_group).
struct ColorOverlay {
  Color8 color;
  double opacity = 1.0;
  BlendMode mode = BlendMode::Normal;
  bool enabled = true;
};

// The corners of a transform quad in document pixels, in the order top-left, top-right,
// bottom-right, bottom-left of the content.
struct Quad {
  PathPoint tl, tr, br, bl;
};

// The picture of a smart object and where it lands: the content's corners go to the quad's.
struct SmartContent {
  media::Image image;
  Quad quad;
};

enum class NodeKind : std::uint8_t {
  Pixel,        // `pixels`
  Text,         // `pixels` drawn beforehand by the text setter
  SmartObject,  // `smart` warped into its quad; `pixels`, when not empty, is used instead (stored pixels)
  Fill,         // `fill_color` over the whole canvas, shaped by its masks
  Group,        // `children`; mode PassThrough draws them into the backdrop, any other mode isolated
  Adjustment,   // `adjustment` applied to what is below it, shaped by its masks
};

struct Node {
  std::string name;
  NodeKind kind = NodeKind::Pixel;
  bool visible = true;
  BlendMode mode = BlendMode::Normal;
  double opacity = 1.0;       // 0..1, applies to the layer and its effects
  double fill_opacity = 1.0;  // 0..1, applies to the layer's own pixels only
  bool clipped = false;       // shown only in the shape of the nearest unclipped node below it (its
                              // pixels' alpha under its masks, whatever its fill opacity); that
                              // node's mode and opacity then apply to it and all clipped to it
  // Its interior effects (the colour, gradient and pattern overlays, satins and inner glows) are
  // blended with its pixels, which then take its mode and fill opacity together with them. When
  // not (design programs' default), its pixels take its mode and fill opacity alone and each
  // interior effect is drawn over what they leave, in its own mode, inside the shape. Its inner
  // shadows and bevels are drawn so either way.
  bool interior_as_group = false;
  std::optional<UserMask> mask;
  std::optional<VectorMask> vector_mask;
  std::optional<ColorOverlay> overlay;
  Placed pixels;
  SmartContent smart;
  Color8 fill_color;
  std::vector<Node> children;  // bottom to top
  // A group's background (an artboard's): a fill of this colour beneath its children, shaped with
  // them by the group's masks.
  std::optional<Color8> background;

  // Layer effects other than the colour overlay, made from the layer's shape each time the scene
  // is drawn (a group's from what the group draws alone).
  LayerEffects effects;
  // Adjustments, generated fills and blending ranges. An adjustment node changes the colours below
  // it in its list (its group's, or its clipping base's only) through its mode, opacity, fill
  // opacity and masks; a fill with a gradient or pattern draws that instead of `fill_color`;
  // blending ranges fade the node where its colour or the colour below leaves them (a group's
  // picture, drawn alone, as a layer's pixels). Ranges are not drawn on a pass-through group, which
  // has no picture of its own, nor on a node drawn together with its effects inside its shape or
  // with the nodes clipped to it; the file's reader names those.
  std::optional<Adjustment> adjustment;
  std::optional<GradientFill> gradient;
  std::optional<PatternFill> pattern;
  std::optional<BlendIf> blend_if;
};

// The colours of a scene that are not sRGB's (those of an RGB document's own profile, a wider
// gamut; a grey document's, held as r = g = b): its nodes hold colours of that space, the drawing
// blends them there and turns what it leaves into sRGB once. Colours and pictures given in sRGB
// are turned into the space before a node takes them.
class ColourSpace {
 public:
  virtual ~ColourSpace() = default;
  // `n` pixels of premultiplied RGBA floats of the space (0..1) as straight 8-bit sRGB RGBA.
  virtual void to_srgb(const float* rgba, std::uint8_t* out, std::int64_t n) const noexcept = 0;
  // An sRGB colour in the space.
  virtual Color8 from_srgb(Color8 c) const = 0;
  // An 8-bit sRGB picture of 3 or 4 channels in the space, its alpha as it is: of 8 bits in its own
  // memory, or of 16 where the space's document has 16 (`bytes_per_sample`); another picture as it
  // is.
  virtual media::Image from_srgb(media::Image picture) const = 0;
  // The bytes of a sample of the pictures `from_srgb` gives.
  virtual unsigned bytes_per_sample() const noexcept = 0;
  // The colours, and the depth, a picture given to the scene (a smart object's, a request's) is
  // taken into where it is decoded (media::picture_in_space), before it is resampled: the nodes'
  // own, as from_srgb gives them.
  virtual media::PictureSpace pictures() const = 0;
  // An RGB colour as the document's file stores it (a fill's, an effect's, a text's) in the space,
  // and what the file stores for a colour given in sRGB. An RGB document's file holds colours of
  // its own space, as they are; a grey document's holds sRGB colours, which it draws in grey.
  virtual Color8 from_file(Color8 c) const { return c; }
  virtual Color8 file_colour(Color8 srgb) const { return from_srgb(srgb); }
  // An 8-bit picture of 1 to 4 channels the file stores in the colours of its own (a pattern's
  // tile, whose colours may be RGB in a grey document), as the space holds it at 8 bits.
  virtual media::Image from_file(media::Image tile) const { return tile; }
};

struct Scene {
  std::uint32_t width = 0, height = 0;
  std::vector<Node> nodes;  // bottom to top
  std::shared_ptr<const ColourSpace> space = nullptr;  // none: sRGB
};

}  // namespace layers
