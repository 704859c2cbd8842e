/*
 * Turns decoded samples into a smaller picture by summing them per block and dividing at the end.
 * `add` finds a pixel's block by integer division and adds to its sums and count; `flush` divides
 * one row of blocks into a row of the result. In order, one row of sums is reused for each band,
 * so a row must not come after one of a later band: it would be summed into the wrong blocks.
 * Otherwise the sums of all rows stay until `finish`, which gives the picture away and so ends the
 * object's use.
 */
#include "box_shrink.hpp"

#include <algorithm>
#include <cstring>

namespace media::detail {

BoxShrink::BoxShrink(std::uint32_t width, std::uint32_t height, std::uint8_t channels, std::uint8_t depth,
                     std::uint32_t factor, bool in_order, bool alpha)
    : width_(width), height_(height), factor_(std::max<std::uint32_t>(1, factor)), channels_(channels), depth_(depth),
      in_order_(in_order), alpha_(alpha && (channels == 2 || channels == 4)) {
  const std::uint32_t w = shrunk(width_, factor_), h = shrunk(height_, factor_);
  const std::size_t pixels = std::size_t{w} * (in_order_ ? 1 : h);
  sums_.assign(pixels * channels_, 0);
  counts_.assign(pixels, 0);
  out_ = Image::unfilled(w, h, channels_, depth_);
}

// Eight bytes a channel for the sum and four for the count: 1000 wide, factor 4, 3 channels and
// one row take 250 × 28 = 7000 bytes.
std::uint64_t BoxShrink::sums_bytes(std::uint32_t width, std::uint32_t factor, std::uint8_t channels,
                                    std::uint32_t rows) noexcept {
  return std::uint64_t{shrunk(width, std::max<std::uint32_t>(1, factor))} * rows * (8U * channels + 4U);
}

void BoxShrink::add(std::uint32_t y, const std::uint8_t* pixels, std::uint32_t x0, std::uint32_t step, std::uint32_t n) {
  if (y >= height_) return;
  const std::uint32_t oy = y / factor_;
  // A row of a later band closes those before it: with factor 4, row 9 lies in band 2, so bands 0
  // and 1 are written first if still open.
  if (in_order_) {
    while (band_ < oy) flush(band_++);
  }
  const std::size_t base = in_order_ ? 0 : std::size_t{oy} * out_.width();
  const std::size_t ch = channels_;
  if (step == 1 && depth_ == 8) return add_run(base, pixels, x0, n);
  const auto sample = [this](const std::uint8_t* p, std::size_t c) -> std::uint64_t {
    if (depth_ == 8) return p[c];
    std::uint16_t v;
    // Copied bytewise, as the row need not be aligned for 16-bit reads.
    std::memcpy(&v, p + 2 * c, 2);
    return v;
  };
  const std::size_t px_bytes = ch * (depth_ / 8U);
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t x = x0 + k * step;
    if (x >= width_) break;
    const std::size_t i = base + x / factor_;
    const std::uint8_t* p = pixels + std::size_t{k} * px_bytes;
    std::uint64_t* s = &sums_[i * ch];
    if (alpha_) {
      const std::uint64_t a = sample(p, ch - 1);
      // A transparent pixel adds no colour, yet is counted below, so it lowers the mean alpha
      // only.
      for (std::size_t c = 0; c + 1 < ch; ++c) s[c] += sample(p, c) * a;
      s[ch - 1] += a;
    } else {
      for (std::size_t c = 0; c < ch; ++c) s[c] += sample(p, c);
    }
    ++counts_[i];
  }
}

void BoxShrink::add_run(std::size_t base, const std::uint8_t* pixels, std::uint32_t x, std::uint32_t n) {
  const std::size_t ch = channels_;
  for (std::uint32_t k = 0; k < n && x < width_;) {
    const std::uint32_t ox = x / factor_;
    // Pixels left in this block, cut at the picture's edge: width 10, factor 4, x 8 give min(12,
    // 10) - 8 = 2. The product is 64-bit so that the block's end cannot wrap.
    const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{ox + 1} * factor_, width_) - x);
    const std::uint32_t run = std::min(take, n - k);
    const std::uint8_t* p = pixels + std::size_t{k} * ch;
    std::uint64_t acc[4] = {0, 0, 0, 0};
    if (alpha_) {
      for (std::uint32_t t = 0; t < run; ++t, p += ch) {
        const std::uint64_t a = p[ch - 1];
        for (std::size_t c = 0; c + 1 < ch; ++c) acc[c] += p[c] * a;
        acc[ch - 1] += a;
      }
    } else {
      for (std::uint32_t t = 0; t < run; ++t, p += ch)
        for (std::size_t c = 0; c < ch; ++c) acc[c] += p[c];
    }
    std::uint64_t* s = &sums_[(base + ox) * ch];
    for (std::size_t c = 0; c < ch; ++c) s[c] += acc[c];
    counts_[base + ox] += run;
    x += run;
    k += run;
  }
}

void BoxShrink::flush(std::uint32_t out_row) {
  if (out_row >= out_.height()) return;
  const std::size_t base = in_order_ ? 0 : std::size_t{out_row} * out_.width();
  const std::size_t ch = channels_;
  std::uint8_t* row = out_.row(out_row);
  const auto put = [this, row](std::size_t at, std::uint64_t v) {
    if (depth_ == 8) {
      row[at] = static_cast<std::uint8_t>(v);
    } else {
      const auto s = static_cast<std::uint16_t>(v);
      std::memcpy(row + 2 * at, &s, 2);
    }
  };
  for (std::uint32_t ox = 0; ox < out_.width(); ++ox) {
    const std::size_t i = base + ox;
    const std::uint64_t n = counts_[i];
    const std::uint64_t* s = &sums_[i * ch];
    const std::size_t at = std::size_t{ox} * ch;
    // A block that got no pixels becomes zeros, which also avoids dividing by zero.
    if (n == 0) {
      for (std::size_t c = 0; c < ch; ++c) put(at + c, 0);
      continue;
    }
    if (alpha_) {
      const std::uint64_t a = s[ch - 1];
      // Adding half the divisor rounds to nearest. Colour 200 at alpha 255 beside a transparent
      // pixel gives (51000 + 127) / 255 = 200, with alpha (255 + 1) / 2 = 128.
      for (std::size_t c = 0; c + 1 < ch; ++c) put(at + c, a == 0 ? 0 : (s[c] + a / 2) / a);
      put(at + ch - 1, (a + n / 2) / n);
    } else {
      for (std::size_t c = 0; c < ch; ++c) put(at + c, (s[c] + n / 2) / n);
    }
  }
  if (in_order_) {
    // The next band starts from zero in the same storage.
    std::fill(sums_.begin(), sums_.end(), 0);
    std::fill(counts_.begin(), counts_.end(), 0);
  }
}

Image BoxShrink::finish() {
  // In order, only the bands from the one under way remain to be written.
  if (in_order_) {
    while (band_ < out_.height()) flush(band_++);
  } else {
    for (std::uint32_t y = 0; y < out_.height(); ++y) flush(y);
  }
  sums_ = {};
  counts_ = {};
  return std::move(out_);
}

}  // namespace media::detail
