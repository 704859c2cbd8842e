#pragma once
// Product cut-outs on backdrops: where and how large the trimmed subject stands, the ground shadow
// under it, the composed picture, and the two masks of the same placement (where the subject will
// be; the ring and contact area an image model may repaint).

#include <cstdint>
#include <filesystem>
#include <optional>

#include "media/canvas.hpp"
#include "media/geometry.hpp"
#include "media/image.hpp"

namespace media {

// The product on the backdrop (its record is declared with the photo studio's commands).
struct Placement {
  float x = 0.5F;              // the subject's centre as a fraction of the canvas width
  std::optional<float> lift;   // the gap under the subject as a fraction of the canvas height
  float scale = 1.0F;          // relative to the largest size that fits the subject box
  bool shadow = false;         // draw the ground shadow
  friend bool operator==(const Placement&, const Placement&) = default;
};

// x in 0..1, scale in 0.3..1, lift absent or in 0..0.3 (all finite).
bool placement_in_range(const Placement& p) noexcept;

// The rectangle of a trimmed subject of sw × sh on a W × H canvas.
PixelRect subject_placement(std::uint32_t canvas_w, std::uint32_t canvas_h, std::uint32_t sw, std::uint32_t sh,
                            bool touches_bottom, const Placement& p) noexcept;

struct PlacedSubject {
  Image rgba;  // the trimmed subject at its placed size
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};
// The cut-out decoded to RGBA, reduced first (triangle) when its larger side exceeds twice the
// canvas's larger side, trimmed to its pixels of alpha above 40 (none: InvalidCanvas) and
// resampled with Lanczos3 to its placement.
MediaResult<PlacedSubject> place_subject(const std::filesystem::path& cutout, std::uint32_t canvas_w,
                                         std::uint32_t canvas_h, const Placement& p);

// Darkens the RGB(A) canvas under a subject at (x, y) of w × h: a flat ellipse darkened by 42 % at
// its centre, fading to nothing at its rim.
void draw_ground_shadow(Image& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);

// The backdrop cover-cropped and resampled to W × H, the placed subject drawn over it (with the
// ground shadow when asked), flattened on white and saved as a new JPEG in `folder`.
MediaResult<Rendered> compose_subject(const std::filesystem::path& backdrop, const std::filesystem::path& cutout,
                                      std::uint32_t canvas_w, std::uint32_t canvas_h,
                                      const std::filesystem::path& folder, int quality, const Placement& p);
// Centred at full size without shadow.
MediaResult<Rendered> compose_subject_centered(const std::filesystem::path& backdrop,
                                               const std::filesystem::path& cutout, std::uint32_t canvas_w,
                                               std::uint32_t canvas_h, const std::filesystem::path& folder,
                                               int quality);
// A W × H grey mask: 255 where the placed subject has alpha above 40.
MediaResult<Image> compose_preview(const std::filesystem::path& cutout, std::uint32_t canvas_w, std::uint32_t canvas_h,
                                   const Placement& p);
// The area around a subject mask that an image model may repaint: a soft ring around the subject
// and an elliptical contact area under it, never the subject's interior.
Image harmonize_mask(const Image& mask);

}  // namespace media
