#pragma once
// The picture of the media component and the pixel rules every operation shares: resampling,
// the fast thumbnail sampler, blur, source-over, flattening over white and the conversions between
// layouts. Pictures are row-major with straight (not premultiplied) alpha.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "media/geometry.hpp"

namespace media {

namespace detail {
struct Release {
  void (*fn)(void*) = &std::free;
  void operator()(std::uint8_t* p) const noexcept {
    if (p) fn(p);
  }
};
}  // namespace detail

// 1 channel: grey; 2: grey and alpha; 3: RGB; 4: RGBA. 8 or 16 bits a sample (16-bit samples in
// the machine's byte order).
class Image {
 public:
  Image() = default;
  // A zero-filled picture.
  Image(std::uint32_t width, std::uint32_t height, std::uint8_t channels, std::uint8_t depth = 8);
  // A picture whose every byte its maker writes before any is read: not cleared first, so that a
  // large one's pages are first touched by the threads that fill them.
  static Image unfilled(std::uint32_t width, std::uint32_t height, std::uint8_t channels, std::uint8_t depth = 8);
  // Takes over `data` (width × height × channels × depth/8 bytes), released with `release`.
  static Image adopt(std::uint32_t width, std::uint32_t height, std::uint8_t channels, std::uint8_t depth, void* data,
                     void (*release)(void*));

  Image(const Image& o);
  Image& operator=(const Image& o);
  Image(Image&&) noexcept = default;
  Image& operator=(Image&&) noexcept = default;

  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  std::uint8_t channels() const noexcept { return channels_; }
  std::uint8_t depth() const noexcept { return depth_; }
  bool has_alpha() const noexcept { return channels_ == 2 || channels_ == 4; }
  bool empty() const noexcept { return width_ == 0 || height_ == 0; }
  std::size_t pixel_bytes() const noexcept { return std::size_t{channels_} * (depth_ / 8U); }
  std::size_t row_bytes() const noexcept { return pixel_bytes() * width_; }
  std::size_t size_bytes() const noexcept { return row_bytes() * height_; }

  std::uint8_t* data() noexcept { return data_.get(); }
  const std::uint8_t* data() const noexcept { return data_.get(); }
  std::uint8_t* row(std::uint32_t y) noexcept { return data_.get() + row_bytes() * y; }
  const std::uint8_t* row(std::uint32_t y) const noexcept { return data_.get() + row_bytes() * y; }
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) noexcept { return row(y) + pixel_bytes() * x; }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const noexcept { return row(y) + pixel_bytes() * x; }

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint8_t channels_ = 4;
  std::uint8_t depth_ = 8;
  std::unique_ptr<std::uint8_t, detail::Release> data_;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// ---- numbers ----

// The one conversion of a float to a pixel coordinate or size: NaN and negatives give 0, values
// beyond the 32-bit range its largest value, others their integer part.
std::uint32_t saturate_u32(double v) noexcept;
// Round half away from zero, then clamp to 0..255 (NaN gives 0).
std::uint8_t round_channel(double v) noexcept;
// A 16-bit sample as 8 bits: (v × 255 + 32767) / 65535.
constexpr std::uint8_t narrow16(std::uint16_t v) noexcept {
  return static_cast<std::uint8_t>((std::uint32_t{v} * 255U + 32767U) / 65535U);
}

// ---- layouts ----

// The picture as 8-bit samples of `channels` channels (1 to 4): grey to RGB repeats the grey, RGB
// to grey takes the luma (0.299, 0.587, 0.114), an added alpha is opaque and a dropped alpha is
// simply removed (no matte).
Image convert(Image img, std::uint8_t channels);
// 8-bit RGB: a picture without alpha converted; one with alpha flattened on white, each channel
// (c × a + (255 − a) × 255 + 127) / 255.
Image rgb_over_white(Image img);
// The rectangle `r` of the picture (clipped to it).
Image crop(const Image& img, PixelRect r);

// ---- resampling (pictures of any channel count; resize takes 8 or 16 bits, the others 8) ----

enum class Filter : std::uint8_t { Lanczos3, Triangle };

// The picture resampled to exactly `width` × `height` (each at least 1) with a separable filter
// whose support widens with the shrink factor; alpha is premultiplied while filtering and the
// result has straight alpha again. In bands of rows on up to `threads` threads (0: as many as the
// machine has, up to 8); the same samples on any number.
Image resize(const Image& img, std::uint32_t width, std::uint32_t height, Filter filter, unsigned threads = 0);
// The fast thumbnail sampler: each target pixel averages the block of source pixels that maps onto
// it, so each source pixel contributes to one target pixel (enlarging repeats pixels).
Image sample_box(const Image& img, std::uint32_t width, std::uint32_t height);
// A separable Gaussian blur of standard deviation `sigma` reaching 3σ, edges repeated, on any 8-bit
// picture (used on masks). A sigma of 0 or less returns the picture unchanged.
Image gaussian_blur(const Image& img, float sigma);

// ---- drawing ----

// Draws the 8-bit RGBA `top` over the 8-bit RGBA `base` with its top-left corner at (x, y),
// clipped, with straight-alpha source-over: alpha 0 leaves the base, alpha 255 (or a transparent
// base pixel) takes the top pixel; otherwise ao = fa + ba − fa·ba and each channel
// (F·fa + B·ba·(1 − fa)) / ao, truncated.
void draw_over(Image& base, const Image& top, std::int64_t x, std::int64_t y);
// Copies the pixels of `top` into `base` (same channel count) at (x, y), clipped.
void paste(Image& base, const Image& top, std::int64_t x, std::int64_t y);

// The EXIF orientation transforms: 2 mirror left to right, 3 rotate 180°, 4 mirror top to bottom,
// 5 transpose, 6 rotate 90° clockwise, 7 transverse, 8 rotate 90° counter-clockwise; other values
// leave the picture unchanged.
Image apply_orientation(Image img, int orientation);

}  // namespace media
