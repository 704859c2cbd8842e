#include "cover.hpp"

#include <algorithm>
#include <cmath>

#include "media/resample.hpp"

namespace lumara_cli {

core::Result<media::Image, std::string> cover(const media::Image& picture, std::uint32_t width, std::uint32_t height,
                                              CoverWork* work) {
  if (picture.empty() || width == 0 || height == 0) return core::unexpected(std::string("the picture or its box is empty"));
  // 8-bit RGB and RGBA are read as they are; other layouts are made 8-bit RGBA first.
  const bool as_is = picture.depth() == 8 && picture.channels() >= 3;
  media::Image converted;
  if (!as_is) converted = media::convert(picture, 4);
  const media::Image& src = as_is ? picture : converted;
  if (src.depth() != 8) return core::unexpected(std::string("only 8-bit pictures can be placed"));
  const std::uint32_t pw = src.width(), ph = src.height();
  const double scale = std::max(double(width) / pw, double(height) / ph);
  // The scaled picture's size, and where the box sits in it.
  const auto sw = std::max<std::uint64_t>(width, static_cast<std::uint64_t>(std::llround(pw * scale)));
  const auto sh = std::max<std::uint64_t>(height, static_cast<std::uint64_t>(std::llround(ph * scale)));
  const media::ScaledWindow box{sw, sh, (sw - width) / 2, (sh - height) / 2, width, height};
  std::uint64_t held = 0;
  media::Image out = media::resize_window(src, box, media::Filter::Lanczos3, &held);
  if (work) work->intermediate_pixels = held;
  if (out.channels() != 4) out = media::convert(std::move(out), 4);
  return out;
}

}  // namespace lumara_cli
