/*
 * Fits the largest rectangle of a given aspect ratio inside a bound and centres it on a focus
 * point as far as the edges allow.
 */
#include "media/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace media {

namespace {

double fraction(float f) {
  // NaN and infinity fall back to the centre.
  if (!std::isfinite(f)) return 0.5;
  return std::clamp(static_cast<double>(f), 0.0, 1.0);
}

std::uint32_t place(double f, std::uint64_t bound, std::uint64_t side) {
  const double at = std::round(f * static_cast<double>(bound) - static_cast<double>(side) * 0.5);
  const double hi = static_cast<double>(bound - side);
  return static_cast<std::uint32_t>(std::clamp(at, 0.0, hi));
}

}  // namespace

PixelRect fit_rect(std::uint32_t bound_w, std::uint32_t bound_h, std::uint32_t aspect_w, std::uint32_t aspect_h,
                   float fx, float fy) noexcept {
  const std::uint64_t fw = std::max<std::uint32_t>(bound_w, 1);
  const std::uint64_t fh = std::max<std::uint32_t>(bound_h, 1);
  const std::uint64_t pw = aspect_w;
  const std::uint64_t ph = aspect_h;
  std::uint64_t w = fw;
  std::uint64_t h = fh;
  // Ratios are compared by cross-multiplying in 64 bits, without division. A 1000 x 500 bound with
  // aspect 1:1 and focus 0.5 gives a 500 x 500 rectangle at x = 250, y = 0.
  if (ph * fw < fh * pw) {
    h = (ph * fw + pw / 2) / pw;  // pw > 0 here
  } else if (ph > 0) {
    w = (pw * fh + ph / 2) / ph;
  }
  // An extreme ratio can round to 0, hence the floor of 1; the upper end keeps `bound - side` in
  // place() from wrapping.
  w = std::clamp<std::uint64_t>(w, 1, fw);
  h = std::clamp<std::uint64_t>(h, 1, fh);
  return PixelRect{place(fraction(fx), fw, w), place(fraction(fy), fh, h), static_cast<std::uint32_t>(w),
                   static_cast<std::uint32_t>(h)};
}

}  // namespace media
