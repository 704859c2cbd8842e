#pragma once
// Edit marks that a person draws over a photo (boxes, brush strokes, pins) in coordinates relative
// to the picture: their checks, their outlines drawn in named colours, their grey masks, and the
// mask operations the photo studio's edit steps use.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/describe.hpp"
#include "media/error.hpp"
#include "media/image.hpp"

namespace media {

struct RectMark {
  float x = 0, y = 0, w = 0, h = 0;
  std::string note;
  friend bool operator==(const RectMark&, const RectMark&) = default;
};
struct BrushMark {
  std::vector<std::array<float, 2>> points;
  float size = 0;  // stroke width, fraction of the picture width
  std::string note;
  friend bool operator==(const BrushMark&, const BrushMark&) = default;
};
struct PinMark {
  float x = 0, y = 0;
  float size = 0.04F;  // radius, fraction of the picture width
  std::string note;
  friend bool operator==(const PinMark&, const PinMark&) = default;
};
using Mark = std::variant<RectMark, BrushMark, PinMark>;

// The radius of a pin read without one.
inline float default_pin_size() noexcept { return 0.04F; }

// The outline colours by index modulo 6; instructions to models name the boxes by these names.
struct MarkColor {
  std::string_view name;
  Rgb rgb;
};
const MarkColor& mark_color(std::size_t index) noexcept;

// A mark's bounding box in fractions of the picture, clamped to 0..1: a box as it is, a pin's
// square of its radius around it, a brush's points widened by half its width.
struct MarkBox {
  float x, y, w, h;
};
MarkBox mark_bounds(const Mark& m) noexcept;

// Finite numbers, a note of at most 200 characters, and the kind's ranges.
bool is_valid_mark(const Mark& m) noexcept;

// A copy of the RGBA picture with each mark's outline box drawn in its colour.
Image draw_marks(Image rgba, const std::vector<Mark>& marks);
// A grey mask of max(1, W) × max(1, H), 255 inside the marks; a feather above 0 grows the area by a
// blur and softens its edge.
Image render_mark_mask(const std::vector<Mark>& marks, std::uint32_t width, std::uint32_t height, float feather);
// A copy of `a` with every pixel cleared that lies inside `b` and is non-zero there.
Image subtract_mask(const Image& a, const Image& b);
// The mask scaled (triangle) to the contain-fit of a content of c × d in an a × b canvas, centred on
// black. The content is at least 1 × 1.
Image fit_mask_to_canvas(const Image& mask, std::uint32_t canvas_w, std::uint32_t canvas_h, std::uint32_t content_w,
                         std::uint32_t content_h);
// The mask brought to a picture's size with the triangle filter.
Image resize_mask(const Image& mask, std::uint32_t width, std::uint32_t height);
// The mask as an 8-bit grey PNG; an encoder failure is Encode.
MediaResult<std::string> encode_mask_png(const Image& mask);
// The share (0..1) of the mark's own pixels (its mask at this mask's size) where `mask` is at
// least 128; 0 when the mark covers no pixel.
float mark_coverage(const Mark& m, const Image& mask);

}  // namespace media

template <>
struct pjson::Describe<media::RectMark> {
  using R = media::RectMark;
  static constexpr auto desc = pjson::record<R>("Rect", pjson::Unknown::Deny, pjson::fld<&R::x>("x"),
                                                pjson::fld<&R::y>("y"), pjson::fld<&R::w>("w"), pjson::fld<&R::h>("h"),
                                                pjson::fld<&R::note>("note", pjson::defaulted));
};
template <>
struct pjson::Describe<media::BrushMark> {
  using B = media::BrushMark;
  static constexpr auto desc =
      pjson::record<B>("Brush", pjson::Unknown::Deny, pjson::fld<&B::points>("points"), pjson::fld<&B::size>("size"),
                       pjson::fld<&B::note>("note", pjson::defaulted));
};
template <>
struct pjson::Describe<media::PinMark> {
  using P = media::PinMark;
  static constexpr auto desc = pjson::record<P>("Pin", pjson::Unknown::Deny, pjson::fld<&P::x>("x"), pjson::fld<&P::y>("y"),
                                                pjson::fld<&P::size>("size", pjson::default_by<&media::default_pin_size>),
                                                pjson::fld<&P::note>("note", pjson::defaulted));
};
template <>
struct pjson::DescribeVariant<media::Mark> {
  static constexpr auto desc =
      pjson::variants<media::Mark>("Mark", pjson::internally("kind"), pjson::alt<media::RectMark>("rect"),
                                   pjson::alt<media::BrushMark>("brush"), pjson::alt<media::PinMark>("pin"));
};
