/*
 * Places a cut-out picture on a canvas, either composited over a backdrop and saved as a JPEG or
 * reduced to a mask, and turns a mask into a soft band around its subject. Both the composite and
 * the preview go through place_picture, which trims by alpha, asks subject_placement for the
 * target rectangle and resamples to it, so the two agree on geometry. Canvas sizes are checked for
 * zero before a picture is loaded. The composite is painted from the back forwards: backdrop,
 * optional shadow, subject.
 */
#include "media/compose.hpp"

#include <algorithm>
#include <cmath>

#include "core/try.hpp"
#include "media/codec.hpp"
#include "resample.hpp"

namespace media {

namespace {

// Round half away from zero, then the saturating conversion.
std::uint32_t round_u32(float v) { return saturate_u32(std::round(static_cast<double>(v))); }

struct Box {
  std::uint32_t x0, y0, x1, y1;  // inclusive
};

// The smallest box holding every pixel of channel `c` above `threshold`, if any.
std::optional<Box> box_above(const Image& img, std::uint8_t c, std::uint8_t threshold) {
  std::optional<Box> b;
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      if (img.at(x, y)[c] <= threshold) continue;
      if (!b) {
        b = Box{x, y, x, y};
      } else {
        b->x0 = std::min(b->x0, x);
        b->x1 = std::max(b->x1, x);
        // Rows are visited in rising order, so the latest hit is the lowest and y0 stays at the
        // first; columns restart with each row, so x needs both min and max.
        b->y1 = y;
      }
    }
  return b;
}

MediaResult<void> nonzero(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) return core::unexpected(MediaError::invalid_canvas());
  return {};
}

// Pixels of the ellipse (centre, half-axes) inside the picture, visiting only its bounding box.
template <class F>
void for_ellipse(std::uint32_t w, std::uint32_t h, float cx, float cy, float rx, float ry, F&& f) {
  const std::uint32_t c0 = saturate_u32(std::floor(cx - rx));
  const std::uint32_t c1 = std::min(w, saturate_u32(std::ceil(cx + rx)));
  const std::uint32_t r0 = saturate_u32(std::floor(cy - ry));
  const std::uint32_t r1 = std::min(h, saturate_u32(std::ceil(cy + ry)));
  for (std::uint32_t j = r0; j < r1; ++j)
    for (std::uint32_t i = c0; i < c1; ++i) {
      const float dx = (static_cast<float>(i) - cx) / rx;
      const float dy = (static_cast<float>(j) - cy) / ry;
      // The callback gets the squared distance scaled by the half-axes: 0 at the centre, 1 on the
      // rim. Corners of the bounding box come through with more than 1, so the callback must test
      // the value itself.
      f(i, j, dx * dx + dy * dy);
    }
}

}  // namespace

bool placement_in_range(const Placement& p) noexcept {
  const bool x = std::isfinite(p.x) && p.x >= 0.0F && p.x <= 1.0F;
  const bool scale = std::isfinite(p.scale) && p.scale >= 0.3F && p.scale <= 1.0F;
  const bool lift = !p.lift || (std::isfinite(*p.lift) && *p.lift >= 0.0F && *p.lift <= 0.3F);
  return x && scale && lift;
}

PixelRect subject_placement(std::uint32_t W, std::uint32_t H, std::uint32_t sw, std::uint32_t sh, bool touches_bottom,
                            const Placement& p) noexcept {
  const float s = std::clamp(p.scale, 0.3F, 1.0F);
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  // The smaller of the two ratios keeps the proportions while fitting 92 % of the width and 94 %
  // of the height. At scale 1 on a 1000 × 1000 canvas, a 500 × 1000 subject gets min(1.84, 0.94)
  // and becomes 470 × 940.
  const float k = std::min(s * (fw * 0.92F) / static_cast<float>(std::max<std::uint32_t>(sw, 1)),
                           s * (fh * 0.94F) / static_cast<float>(std::max<std::uint32_t>(sh, 1)));
  const std::uint32_t width = std::clamp<std::uint32_t>(round_u32(static_cast<float>(sw) * k), 1, std::max<std::uint32_t>(W, 1));
  const std::uint32_t height = std::clamp<std::uint32_t>(round_u32(k * static_cast<float>(sh)), 1, std::max<std::uint32_t>(H, 1));
  std::uint32_t gap = 0;
  // An explicit lift replaces the default gap, even for a subject cut off at its picture's bottom
  // edge. Without one, such a subject stands on the canvas edge and others float 4 % above it.
  if (p.lift) {
    gap = saturate_u32(std::trunc(std::clamp(*p.lift, 0.0F, 0.3F) * fh));
  } else if (!touches_bottom) {
    gap = saturate_u32(std::trunc(fh * 0.04F));
  }
  std::uint32_t x;
  const std::uint32_t room = W >= width ? W - width : 0;
  // Exact centring halves the room in integers, rounding down: a room of 531 gives 265, where the
  // general formula would round 265.5 up to 266.
  if (p.x == 0.5F) {
    x = room / 2;
  } else {
    // NaN is caught first because std::clamp would pass it through.
    const float fx = std::isnan(p.x) ? 0.0F : std::clamp(p.x, 0.0F, 1.0F);
    // p.x positions the subject's centre, and the result is held within the canvas. For W 1000 and
    // width 470, 0.25 gives 250 - 235 = 15, 0.1 saturates from -135 to 0, and 0.9 is cut from 665
    // to the room of 530.
    x = std::min(round_u32(static_cast<float>(width) * -0.5F + fx * fw), room);
  }
  const std::uint64_t used = std::uint64_t{gap} + height;
  // A lift larger than the space above the subject puts it at the top instead of wrapping the
  // unsigned subtraction.
  const std::uint32_t y = used > H ? 0 : static_cast<std::uint32_t>(H - used);
  return PixelRect{x, y, width, height};
}

namespace {

// The picture trimmed to where its channel `alpha` is above 40, scaled and placed on a W × H canvas.
// Each channel is resampled on its own, so a picture of the alpha channel alone places as the
// whole cut-out's alpha does.
MediaResult<PlacedSubject> place_picture(Image cut, std::uint8_t alpha, std::uint32_t W, std::uint32_t H,
                                         const Placement& p) {
  // A much larger picture is first reduced to twice the canvas's longer side: for a 1000 × 800
  // canvas, 8000 × 4000 becomes 2000 × 1000. The box is measured afterwards, so its coordinates
  // belong to the reduced picture.
  const std::uint64_t limit = 2 * std::uint64_t{std::max(W, H)};
  const std::uint32_t longer = std::max(cut.width(), cut.height());
  if (longer > limit) {
    const double f = static_cast<double>(limit) / longer;
    cut = resize(cut, std::max<std::uint32_t>(1, saturate_u32(std::trunc(cut.width() * f))),
                 std::max<std::uint32_t>(1, saturate_u32(std::trunc(cut.height() * f))), Filter::Triangle);
  }
  const auto box = box_above(cut, alpha, 40);
  if (!box) return core::unexpected(MediaError::invalid_canvas());
  const PixelRect trimmed{box->x0, box->y0, box->x1 - box->x0 + 1, box->y1 - box->y0 + 1};
  // Up to two faint rows below the subject still count as touching: in a picture 100 rows high, a
  // last row of 97 or more does.
  const bool touches = std::uint64_t{box->y1} + 3 >= cut.height();
  const PixelRect r = subject_placement(W, H, trimmed.width, trimmed.height, touches, p);
  return PlacedSubject{resize_region(cut, trimmed, r.width, r.height, Filter::Lanczos3), r.x, r.y};
}

Image alpha_of(const Image& rgba) {
  Image out(rgba.width(), rgba.height(), 1);
  for (std::uint32_t y = 0; y < rgba.height(); ++y) {
    const std::uint8_t* src = rgba.row(y);
    std::uint8_t* dst = out.row(y);
    for (std::uint32_t x = 0; x < rgba.width(); ++x) dst[x] = src[std::size_t{x} * 4 + 3];
  }
  return out;
}

}  // namespace

MediaResult<PlacedSubject> place_subject(const std::filesystem::path& cutout, std::uint32_t W, std::uint32_t H,
                                         const Placement& p) {
  PELMORA_TRY(nonzero(W, H));
  return place_picture(PELMORA_TRY(load_rgba(cutout)), 3, W, H, p);
}

void draw_ground_shadow(Image& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const float cx = 0.5F * fw + static_cast<float>(x);
  const float cy = static_cast<float>(std::uint64_t{y} + h) - 0.01F * fh;
  // The minimum half-axes keep the shadow visible under tiny subjects and the divisions in
  // for_ellipse away from zero.
  const float rx = std::max(0.45F * fw, 4.0F);
  const float ry = std::max(0.035F * fh, 3.0F);
  for_ellipse(canvas.width(), canvas.height(), cx, cy, rx, ry, [&](std::uint32_t i, std::uint32_t j, float d) {
    // Also keeps a negative base out of std::pow, which would yield NaN.
    if (!(d < 1.0F)) return;
    // Darkest at the centre, where k is 0.58 and a value of 200 becomes 116, fading to no change
    // at the rim. Alpha is left alone.
    const float k = 1.0F - 0.42F * std::pow(1.0F - d, 1.5F);
    std::uint8_t* px = canvas.at(i, j);
    for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(std::clamp(static_cast<float>(px[c]) * k, 0.0F, 255.0F));
  });
}

MediaResult<Rendered> compose_subject(const std::filesystem::path& backdrop, const std::filesystem::path& cutout,
                                      std::uint32_t W, std::uint32_t H, const std::filesystem::path& folder,
                                      int quality, const Placement& p) {
  PELMORA_TRY(nonzero(W, H));
  auto back = PELMORA_TRY(load_rgba(backdrop));
  Image canvas = resize_region(back, fit_rect(back.width(), back.height(), W, H, 0.5F, 0.5F), W, H, Filter::Lanczos3);
  auto subject = PELMORA_TRY(place_subject(cutout, W, H, p));
  // The shadow must precede the subject, which then covers the part of the ellipse behind it.
  if (p.shadow) draw_ground_shadow(canvas, subject.x, subject.y, subject.rgba.width(), subject.rgba.height());
  draw_over(canvas, subject.rgba, subject.x, subject.y);
  return save_canvas_jpeg(folder, rgb_over_white(std::move(canvas)), quality, false, ColorHandling::AssumedSrgb);
}

MediaResult<Rendered> compose_subject_centered(const std::filesystem::path& backdrop,
                                               const std::filesystem::path& cutout, std::uint32_t W, std::uint32_t H,
                                               const std::filesystem::path& folder, int quality) {
  return compose_subject(backdrop, cutout, W, H, folder, quality, Placement{0.5F, std::nullopt, 1.0F, false});
}

MediaResult<Image> compose_preview(const std::filesystem::path& cutout, std::uint32_t W, std::uint32_t H,
                                   const Placement& p) {
  PELMORA_TRY(nonzero(W, H));
  auto loaded = PELMORA_TRY(load_rgba(cutout));
  // Only the alpha decides the mask: it is placed alone, a quarter of the resampling.
  auto subject = PELMORA_TRY(place_picture(alpha_of(loaded), 0, W, H, p));
  Image mask(W, H, 1);
  const Image& s = subject.rgba;
  for (std::uint32_t j = 0; j < s.height(); ++j) {
    const std::uint64_t y = std::uint64_t{subject.y} + j;
    if (y >= H) break;
    for (std::uint32_t i = 0; i < s.width(); ++i) {
      const std::uint64_t x = std::uint64_t{subject.x} + i;
      if (x >= W) break;
      // The same cut as the trimming threshold, applied again because resampling produces new
      // intermediate alphas.
      if (s.at(i, j)[0] > 40) mask.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))[0] = 255;
    }
  }
  return mask;
}

Image harmonize_mask(const Image& mask) {
  const std::uint32_t W = mask.width(), H = mask.height();
  Image m = mask.channels() == 1 ? mask : convert(mask, 1);
  const auto box = box_above(m, 0, 127);
  if (!box) return Image(W, H, 1);
  // The band's unit of width: 3 % of the shorter side, at least 4, so 30 for a side of 1000.
  const float u = static_cast<float>(std::max<std::uint32_t>(4, round_u32(static_cast<float>(std::min(W, H)) * 0.03F)));
  Image d = gaussian_blur(m, u / 1.5F);
  // The low threshold on the blurred mask grows it outwards past the subject's outline.
  for (std::size_t i = 0; i < d.size_bytes(); ++i) d.data()[i] = d.data()[i] > 6 ? 255 : 0;
  const float cx = static_cast<float>(box->x0 + box->x1) * 0.5F;
  const float cy = static_cast<float>(box->y1);
  const float rx = std::max(u, static_cast<float>(box->x1 - box->x0 + 1) * 0.6F);
  // The ground ellipse is 7 % of the subject's height but at least two units, and the cap of a
  // sixth of the canvas wins over both. With H 1000, u 30 and a subject 900 high, that is 63.
  const float ry = std::min(static_cast<float>(H) / 6.0F, std::max(static_cast<float>(box->y1 - box->y0 + 1) * 0.07F, 2.0F * u));
  for_ellipse(W, H, cx, cy, rx, ry, [&](std::uint32_t i, std::uint32_t j, float dist) {
    if (dist <= 1.0F) d.at(i, j)[0] = 255;
  });
  // Taken from the original mask, not the grown one, so it marks the subject's solid interior
  // while leaving its edge pixels in the band.
  const Image s = gaussian_blur(m, 1.0F);
  for (std::size_t i = 0; i < d.size_bytes(); ++i)
    if (s.data()[i] > 200) d.data()[i] = 0;
  Image r2 = gaussian_blur(d, u * 0.25F);
  // Feathering spreads the band back into the interior, so the subject is cleared a second time.
  for (std::size_t i = 0; i < r2.size_bytes(); ++i)
    if (s.data()[i] > 200) r2.data()[i] = 0;
  return r2;
}

}  // namespace media
