#pragma once
// Picture geometry shared by the renders, the template checks and the project export: the one
// rule that fits a rectangle of one aspect into another and places it, and the focus point of a
// picture.

#include <cstdint>

#include "json/describe.hpp"

namespace media {

// A rectangle in pixels, origin at the top-left corner.
struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The largest rectangle of the aspect `aspect_w` : `aspect_h` inside the bound `bound_w` x `bound_h`,
// placed so that its centre lies at the fractions `fx`, `fy` of the bound as far as the bound allows.
// With the canvas as the bound it letterboxes a picture; with the picture as the bound and the canvas
// size as the aspect it gives the cover crop around a focus point.
// A bound side of 0 counts as 1; the computed side is rounded half up and lies in 1..the bound's side;
// a fraction that is not finite counts as 0.5, any other is clamped to 0..1. The aspect must not be
// 0 x 0.
PixelRect fit_rect(std::uint32_t bound_w, std::uint32_t bound_h, std::uint32_t aspect_w, std::uint32_t aspect_h,
                   float fx, float fy) noexcept;

// A point of a picture: `x` the fraction of its width from the left edge, `y` of its height from
// the top edge. Read from {"x": number, "y": number}; other members are skipped.
struct Focus {
  float x = 0.5F;
  float y = 0.5F;
  friend bool operator==(const Focus&, const Focus&) = default;
};

}  // namespace media

template <>
struct pjson::Describe<media::Focus> {
  static constexpr auto desc = pjson::record<media::Focus>("Focus", pjson::Unknown::Skip,
                                                           pjson::fld<&media::Focus::x>("x"),
                                                           pjson::fld<&media::Focus::y>("y"));
};
