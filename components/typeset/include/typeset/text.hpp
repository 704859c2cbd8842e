#pragma once
// Setting the text of a text layer: its runs of styles and paragraphs, as point text (lines placed
// around an anchor, the first baseline at y = 0) or box text (lines broken at the box's width on
// word breaks), laid out once in the text's own space and drawn through the layer's transform.
//
// Line metrics use the text's own unit (the unit of the box and of the font sizes, before the
// layer transform), relative to the box's left and top edges for box text and to the anchor for
// point text, so that they compare directly with the box's width and height.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "typeset/error.hpp"
#include "typeset/fonts.hpp"

namespace typeset {

// Straight (not premultiplied) sRGB colour.
struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// The character style of `length` Unicode scalar values (line breaks included).
struct StyleRun {
  std::size_t length = 0;
  std::string font;  // PostScript name, family or full name
  double size = 12;  // the em size in the text's unit
  Colour colour;
  double tracking = 0;  // added space between characters, in thousandths of an em
  double leading = 0;   // distance from baseline to baseline; 0 is automatic (1.2 em)
  bool faux_bold = false;
  bool faux_italic = false;
};

enum class Align : std::uint8_t { Left, Right, Center, Justify };
enum class Direction : std::uint8_t { LeftToRight, RightToLeft };

// The paragraph style of `length` Unicode scalar values. The alignment is on the page: Right means
// the right edge in either direction. A justified paragraph's last line sits at its start edge.
struct ParagraphRun {
  std::size_t length = 0;
  Align align = Align::Left;
  Direction direction = Direction::LeftToRight;
};

// x' = xx·x + xy·y + tx, y' = yx·x + yy·y + ty: the text's space to the document's pixels.
struct Affine {
  double xx = 1, yx = 0, xy = 0, yy = 1, tx = 0, ty = 0;
  friend bool operator==(const Affine&, const Affine&) = default;
};

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

struct TextSpec {
  // UTF-8. Paragraphs end at CR, LF or CR LF; a break at the very end starts an empty last line
  // (the closing CR the layered format keeps after every text is not part of the text).
  std::string text;
  // Over the text from its start; the last run reaches to the end of a longer text. At least one.
  std::vector<StyleRun> styles;
  // Over the text from its start; with none, paragraphs are left-aligned left to right.
  std::vector<ParagraphRun> paragraphs;
  std::optional<Box> box;  // none: point text
  Affine transform;
};

struct LineMetrics {
  double x0 = 0, x1 = 0;  // left and right ends of the line
  // The Unicode scalar values laid out up to the end of this line, line breaks not counted.
  std::size_t end = 0;
  double baseline = 0;  // from the top of the box (point text: from the first baseline)
  double descent = 0;   // below the baseline
  // False for a box text's line past the box's bottom (never the first), which is not drawn.
  bool shown = true;
};

// Left, top, right and bottom in whole document pixels; all zero when nothing is drawn.
struct Bounds {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

class TextLayout;
namespace detail {
// `set_text` with the colours' red and blue exchanged (`rgba_words`) or as they are: the first
// draws RGBA bytes straight from cairo's words on a little-endian machine.
TypesetResult<TextLayout> set_text_in(const FontLibrary& fonts, const TextSpec& spec, bool rgba_words);
}  // namespace detail

class TextLayout {
 public:
  TextLayout(TextLayout&&) noexcept;
  TextLayout& operator=(TextLayout&&) noexcept;
  ~TextLayout();

  const std::vector<LineMetrics>& lines() const;
  // The ink of the shown lines through the transform.
  Bounds bounds() const;
  // A sentence for each face the text is set in instead of the one its style names, naming the face
  // used ("Arial is set in Liberation Sans, same metrics"); empty when every style's own face is.
  const std::vector<std::string>& notes() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }
  // As the text setter makes it.
  explicit TextLayout(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Lays the text out, each style in the face FontLibrary::choose gives for its run. A style whose
// font is not installed and has no twin or stand-in gives FontMissing with that name.
TypesetResult<TextLayout> set_text(const FontLibrary& fonts, const TextSpec& spec);

// The ink a text will take once set, told from its spec alone, without reading a font: what a
// document's texts will cost to draw can be counted before its fonts are opened. Each character is
// taken at an average advance (0.55 em and its tracking), each line at its leading; box text wraps
// at the box's width and shows no more lines than the box holds (the first always), point text
// keeps a line for each paragraph. An estimate, not a measure (a wide face or a word longer than the
// box reaches further): through the transform, in whole document pixels, all zero for no text.
Bounds estimated_bounds(const TextSpec& spec);

// Premultiplied RGBA, 8 bits a channel, rows of 4·width bytes.
struct Raster {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

inline constexpr std::uint32_t kMaxRasterSide = 30000;
inline constexpr std::uint64_t kMaxRasterPixels = 100'000'000;  // 400 MB of picture

// Draws the shown lines, in their colours, on a transparent picture of the given size. `view` maps
// the document's pixels to the picture's (identity: the picture is the document's canvas).
TypesetResult<Raster> draw(const TextLayout& layout, std::uint32_t width, std::uint32_t height,
                           const Affine& view = {});

}  // namespace typeset
