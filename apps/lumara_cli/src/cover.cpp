#include "cover.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/parallel_for.hpp"
#include "media/resample.hpp"

namespace lumara_cli {

namespace {

// The `width` x `height` window at (left, top) of the RGB or RGBA picture as RGBA, in one pass
// over it: the bytes media::convert gives for that window (RGBA of 16 bits as it is).
media::Image window_as_rgba(const media::Image& src, std::uint64_t left, std::uint64_t top, std::uint32_t width,
                            std::uint32_t height) {
  media::Image out(width, height, 4, src.depth());
  const auto x0 = static_cast<std::uint32_t>(left), y0 = static_cast<std::uint32_t>(top);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = src.at(x0, y0 + y);
    std::uint8_t* d = out.row(y);
    if (src.channels() == 4) {
      std::memcpy(d, s, out.row_bytes());
      continue;
    }
    // Four bytes at a time (the next pixel's first byte read along, then made opaque), the last
    // pixel of the row on its own.
    std::uint32_t x = 0;
    for (; x + 1 < width; ++x, s += 3, d += 4) {
      std::memcpy(d, s, 4);
      d[3] = 255;
    }
    if (x < width) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
  }
  return out;
}

// A box of at least this many pixels is filtered in bands of at least kBandRows rows on several
// threads.
constexpr std::uint64_t kBandedPixels = std::uint64_t{1} << 20;
constexpr std::uint32_t kBandRows = 64;

// The window `box` of `src` resampled (media::resize_window, Lanczos 3) as 8-bit RGBA. A large box
// is made in bands of rows, each the window's rows resampled on their own and made RGBA on the
// thread that filtered them: the resampler sums every output row the same way whichever rows are
// asked for, so the bands are the bytes of the window made at once. `held` is the pixels of float
// rows the bands held, all of them counted as if held at once.
media::Image resampled_rgba(const media::Image& src, const media::ScaledWindow& box, std::uint64_t& held) {
  const std::uint32_t width = box.width, height = box.height;
  if (std::uint64_t{width} * height < kBandedPixels || height < 2 * kBandRows) {
    media::Image out = media::resize_window(src, box, media::Filter::Lanczos3, &held);
    return out.channels() == 4 ? out : media::convert(std::move(out), 4);
  }
  const std::uint32_t bands = std::min<std::uint32_t>(height / kBandRows, 4 * core::default_threads());
  // Not cleared first: every band fills its rows, so that the picture's fresh pages are first
  // touched by the threads that fill them rather than cleared on this one.
  media::Image out = media::Image::unfilled(width, height, 4);
  std::atomic<std::uint64_t> sum{0};
  core::in_parallel(bands, 0, [&](std::size_t b) {
    const auto first = static_cast<std::uint32_t>(std::uint64_t{height} * b / bands);
    const auto last = static_cast<std::uint32_t>(std::uint64_t{height} * (b + 1) / bands);
    media::ScaledWindow part = box;
    part.top += first;
    part.height = last - first;
    std::uint64_t h = 0;
    media::Image rows = media::resize_window(src, part, media::Filter::Lanczos3, &h);
    if (rows.channels() != 4) rows = media::convert(std::move(rows), 4);
    std::memcpy(out.row(first), rows.data(), rows.size_bytes());
    sum += h;
  });
  held = sum;
  return out;
}

}  // namespace

core::Result<media::Image, std::string> cover(media::Image picture, std::uint32_t width, std::uint32_t height,
                                              CoverWork* work) {
  if (picture.empty() || width == 0 || height == 0) return core::unexpected(std::string("the picture or its box is empty"));
  if (work) work->intermediate_pixels = 0;
  // 8-bit RGB and RGBA, and 16-bit RGBA, are read as they are; other layouts are made 8-bit RGBA
  // first.
  const bool as_is = (picture.depth() == 8 && picture.channels() >= 3) || picture.channels() == 4;
  media::Image src = as_is ? std::move(picture) : media::convert(std::move(picture), 4);
  const std::uint32_t pw = src.width(), ph = src.height();
  const double scale = std::max(double(width) / pw, double(height) / ph);
  // The scaled picture's size, and where the box sits in it.
  const auto sw = std::max<std::uint64_t>(width, static_cast<std::uint64_t>(std::llround(pw * scale)));
  const auto sh = std::max<std::uint64_t>(height, static_cast<std::uint64_t>(std::llround(ph * scale)));
  const std::uint64_t left = (sw - width) / 2, top = (sh - height) / 2;
  if (sw == pw && sh == ph) {
    // Not scaled: the resampler gives each pixel as it is, so the box is the picture's own pixels,
    // taken over whole when it is already RGBA and fills the box.
    if (src.channels() == 4 && width == pw && height == ph) return src;
    return window_as_rgba(src, left, top, width, height);
  }
  const media::ScaledWindow box{sw, sh, left, top, width, height};
  std::uint64_t held = 0;
  media::Image out = resampled_rgba(src, box, held);
  if (work) work->intermediate_pixels = held;
  return out;
}

}  // namespace lumara_cli
