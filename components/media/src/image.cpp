/*
 * Owns pixel buffers and does the plain pixel work on them: converting channels, cropping,
 * averaging, blurring, blending and turning. An Image takes its buffer from allocate() or adopts
 * one along with the function that releases it. draw_over and paste change `base` in place, while
 * the other operations return their result as an image. convert brings 16-bit samples and other
 * channel counts to 8 bits, and rgb_over_white builds on it. sample_box, gaussian_blur and
 * draw_over read one byte per sample and so need 8-bit input, whereas crop, paste and
 * apply_orientation copy whole pixels at any depth.
 */
#include "media/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "resample.hpp"

#include "core/huge_pages.hpp"

namespace media {

namespace {

// `zeroed`: cleared; otherwise every byte is written by the caller at once (a copy).
std::uint8_t* allocate(std::size_t bytes, bool zeroed = true) {
  // Zero bytes are asked for as one, so that a null pointer can only mean a failed allocation.
  if (bytes < core::kHugeBufferMin) {
    void* p = zeroed ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<std::uint8_t*>(p);
  }
  // A large picture is asked for on huge pages before its first bytes touch it.
  void* p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  core::advise_huge_pages(p, bytes);
  if (zeroed) std::memset(p, 0, bytes);
  return static_cast<std::uint8_t*>(p);
}

}  // namespace

// The buffer is sized from the other fields, so the class must declare them ahead of data_. Its
// samples start at zero.
Image::Image(std::uint32_t width, std::uint32_t height, std::uint8_t channels, std::uint8_t depth)
    : width_(width), height_(height), channels_(channels), depth_(depth), data_(allocate(size_bytes())) {}

// The samples are indeterminate until written, so the caller has to fill every byte before reading
// any. The fields are set first because size_bytes() depends on them.
Image Image::unfilled(std::uint32_t width, std::uint32_t height, std::uint8_t channels, std::uint8_t depth) {
  Image img;
  img.width_ = width;
  img.height_ = height;
  img.channels_ = channels;
  img.depth_ = depth;
  img.data_.reset(allocate(img.size_bytes(), /*zeroed=*/false));
  return img;
}

// Takes ownership of `data`, which must hold at least size_bytes() bytes; nothing here checks
// that. `release` has to match the way the buffer was allocated.
Image Image::adopt(std::uint32_t width, std::uint32_t height, std::uint8_t channels, std::uint8_t depth, void* data,
                   void (*release)(void*)) {
  Image img;
  img.width_ = width;
  img.height_ = height;
  img.channels_ = channels;
  img.depth_ = depth;
  img.data_ = std::unique_ptr<std::uint8_t, detail::Release>(static_cast<std::uint8_t*>(data), detail::Release{release});
  return img;
}

// An image without a buffer is copied as one without a buffer, its fields kept.
Image::Image(const Image& o) : width_(o.width_), height_(o.height_), channels_(o.channels_), depth_(o.depth_) {
  if (o.data_) {
    data_.reset(allocate(size_bytes(), /*zeroed=*/false));
    std::memcpy(data_.get(), o.data_.get(), size_bytes());
  }
}

// The copy is finished before the old buffer is let go, so a failed allocation leaves this image
// as it was.
Image& Image::operator=(const Image& o) {
  if (this != &o) *this = Image(o);
  return *this;
}

// Drops the fraction. The negated test also sends NaN to 0, and the range checks come before the
// cast because casting an out-of-range double is undefined.
std::uint32_t saturate_u32(double v) noexcept {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Rounds halves up: 127.5 gives 128. NaN and negative values give 0.
std::uint8_t round_channel(double v) noexcept {
  if (!(v > 0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<std::uint8_t>(v + 0.5);
}

// The result has 8-bit samples whatever the input depth. Alpha is dropped, not blended, when
// `channels` has no room for it, and is 255 where the source has none.
Image convert(Image img, std::uint8_t channels) {
  if (img.channels() == channels && img.depth() == 8) return img;
  const std::uint32_t w = img.width();
  const std::uint32_t h = img.height();
  const std::uint8_t from = img.channels();
  Image out(w, h, channels);
  const bool wide = img.depth() == 16;
  const bool from_alpha = img.has_alpha();
  const std::uint8_t from_colour = from_alpha ? from - 1 : from;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* src = img.row(y);
    std::uint8_t* dst = out.row(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      // Room for four samples, so `from` must not exceed 4.
      std::uint8_t s[4];
      for (std::uint8_t c = 0; c < from; ++c) {
        if (wide) {
          std::uint16_t v;
          // memcpy reads the 16-bit sample without asking for an aligned address.
          std::memcpy(&v, src + (std::size_t{x} * from + c) * 2, 2);
          s[c] = narrow16(v);
        } else {
          s[c] = src[std::size_t{x} * from + c];
        }
      }
      std::uint8_t r, g, b, a = from_alpha ? s[from - 1] : 255;
      if (from_colour == 1) {
        r = g = b = s[0];
      } else {
        r = s[0];
        g = s[1];
        b = s[2];
      }
      std::uint8_t* d = dst + std::size_t{x} * channels;
      switch (channels) {
        case 1:
        case 2:
          // A grey source is copied as it is, with no trip through floating point. Colour is
          // weighted into luma: pure red (255, 0, 0) gives 76.245, stored as 76.
          d[0] = from_colour == 1 ? r : round_channel(0.299 * r + 0.587 * g + 0.114 * b);
          if (channels == 2) d[1] = a;
          break;
        default:
          d[0] = r;
          d[1] = g;
          d[2] = b;
          if (channels == 4) d[3] = a;
      }
    }
  }
  return out;
}

// Blends with integers, where adding 127 rounds the division by 255 to nearest. Black at alpha 128
// gives (0 + 127 * 255 + 127) / 255 = 127; at alpha 255 the colour comes through unchanged.
Image rgb_over_white(Image img) {
  if (!img.has_alpha()) return convert(std::move(img), 3);
  const Image rgba = convert(std::move(img), 4);
  Image out(rgba.width(), rgba.height(), 3);
  const std::size_t n = std::size_t{rgba.width()} * rgba.height();
  const std::uint8_t* s = rgba.data();
  std::uint8_t* d = out.data();
  for (std::size_t i = 0; i < n; ++i, s += 4, d += 3) {
    const std::uint32_t a = s[3];
    for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * a + (255 - a) * 255 + 127) / 255);
  }
  return out;
}

// Cuts the rectangle down to the picture: in one 100 wide, x = 90 with width 20 keeps 10 columns,
// and a rectangle wholly outside gives an empty side.
Image crop(const Image& img, PixelRect r) {
  const std::uint32_t x0 = std::min(r.x, img.width());
  const std::uint32_t y0 = std::min(r.y, img.height());
  // x0 and y0 are clamped first, so these subtractions can't wrap below zero.
  const std::uint32_t w = std::min<std::uint64_t>(r.width, img.width() - x0);
  const std::uint32_t h = std::min<std::uint64_t>(r.height, img.height() - y0);
  Image out(w, h, img.channels(), img.depth());
  for (std::uint32_t y = 0; y < h; ++y) std::memcpy(out.row(y), img.at(x0, y0 + y), out.row_bytes());
  return out;
}

Image resize(const Image& img, std::uint32_t width, std::uint32_t height, Filter filter, unsigned threads) {
  return resize_region(img, PixelRect{0, 0, img.width(), img.height()}, width, height, filter, threads);
}

// Each output pixel is the average of the block of source pixels it covers. Sides of 0 are raised
// to 1, and an empty source gives a zeroed picture.
Image sample_box(const Image& img, std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  const std::uint32_t sw = img.width();
  const std::uint32_t sh = img.height();
  const std::uint8_t ch = img.channels();
  const bool alpha = img.has_alpha();
  Image out(width, height, ch);
  if (img.empty()) return out;
  std::vector<std::uint32_t> x0(width), x1(width);
  for (std::uint32_t i = 0; i < width; ++i) {
    // Blocks meet without gap or overlap when shrinking: 10 columns to 4 gives 0-2, 2-5, 5-7 and
    // 7-10, ends excluded. When enlarging, a block could come out empty, so it is given at least
    // one column, which still lies inside the source.
    x0[i] = static_cast<std::uint32_t>(std::uint64_t{i} * sw / width);
    x1[i] = std::max(x0[i] + 1, static_cast<std::uint32_t>(std::uint64_t{i + 1} * sw / width));
  }
  // Four sums a column whatever the channel count; alpha has the last one, so grey with alpha uses
  // slots 0 and 3.
  std::vector<std::uint64_t> sums(std::size_t{width} * 4);
  for (std::uint32_t j = 0; j < height; ++j) {
    const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{j} * sh / height);
    const std::uint32_t y1 = std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t{j + 1} * sh / height));
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::uint8_t* src = img.row(y);
      for (std::uint32_t i = 0; i < width; ++i) {
        std::uint64_t* s = &sums[std::size_t{i} * 4];
        for (std::uint32_t x = x0[i]; x < x1[i]; ++x) {
          const std::uint8_t* p = src + std::size_t{x} * ch;
          // Colour is weighted by alpha so that the hidden colour of transparent pixels doesn't
          // tint the average.
          if (alpha) {
            const std::uint32_t a = p[ch - 1];
            for (std::uint8_t c = 0; c + 1 < ch; ++c) s[c] += std::uint32_t{p[c]} * a;
            s[3] += a;
          } else {
            for (std::uint8_t c = 0; c < ch; ++c) s[c] += p[c];
          }
        }
      }
    }
    std::uint8_t* dst = out.row(j);
    for (std::uint32_t i = 0; i < width; ++i) {
      const std::uint64_t n = std::uint64_t{x1[i] - x0[i]} * (y1 - y0);
      const std::uint64_t* s = &sums[std::size_t{i} * 4];
      std::uint8_t* d = dst + std::size_t{i} * ch;
      if (alpha) {
        const std::uint64_t a = s[3];
        // Colour is divided by the alpha sum and alpha by the pixel count. A 200 at alpha 255
        // beside a transparent pixel gives (51000 + 127) / 255 = 200 with alpha (255 + 1) / 2 =
        // 128. A block with no alpha gets 0, which avoids dividing by zero.
        for (std::uint8_t c = 0; c + 1 < ch; ++c) d[c] = a == 0 ? 0 : static_cast<std::uint8_t>((s[c] + a / 2) / a);
        d[ch - 1] = static_cast<std::uint8_t>((a + n / 2) / n);
      } else {
        for (std::uint8_t c = 0; c < ch; ++c) d[c] = static_cast<std::uint8_t>((s[c] + n / 2) / n);
      }
    }
  }
  return out;
}

// Blurs rows into `tmp`, then columns from it, which costs two short passes instead of a full
// square of weights for each pixel. Each channel is blurred by itself, alpha included, with no
// weighting by alpha. A sigma that is zero, negative or NaN returns the picture unchanged.
Image gaussian_blur(const Image& img, float sigma) {
  if (!(sigma > 0) || img.empty()) return img;
  // The kernel reaches three sigma each way: sigma 2 gives radius 6 and 13 weights.
  const int radius = static_cast<int>(std::ceil(3.0F * sigma));
  std::vector<float> k(static_cast<std::size_t>(2 * radius + 1));
  float total = 0;
  for (int i = -radius; i <= radius; ++i) {
    const float v = std::exp(-0.5F * static_cast<float>(i * i) / (sigma * sigma));
    k[static_cast<std::size_t>(i + radius)] = v;
    total += v;
  }
  // The weights are made to sum to 1, so a flat area keeps its value although the tails are cut
  // off.
  for (float& v : k) v /= total;
  const int w = static_cast<int>(img.width());
  const int h = static_cast<int>(img.height());
  const int ch = img.channels();
  // Kept as floats so that rounding happens once, after the second pass.
  std::vector<float> tmp(static_cast<std::size_t>(w) * h * ch);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = img.row(static_cast<std::uint32_t>(y));
    float* dst = &tmp[static_cast<std::size_t>(y) * w * ch];
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) {
        float acc = 0;
        for (int i = -radius; i <= radius; ++i) {
          // Beyond the edge the border pixel is repeated.
          const int sx = std::clamp(x + i, 0, w - 1);
          acc += k[static_cast<std::size_t>(i + radius)] * src[sx * ch + c];
        }
        dst[x * ch + c] = acc;
      }
  }
  Image out(img.width(), img.height(), img.channels());
  std::vector<float> acc(static_cast<std::size_t>(w) * ch);
  for (int y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0F);
    // Adds whole weighted rows rather than walking down each column, so memory is read in order.
    for (int i = -radius; i <= radius; ++i) {
      const int sy = std::clamp(y + i, 0, h - 1);
      const float kv = k[static_cast<std::size_t>(i + radius)];
      const float* src = &tmp[static_cast<std::size_t>(sy) * w * ch];
      for (std::size_t x = 0; x < acc.size(); ++x) acc[x] += kv * src[x];
    }
    std::uint8_t* dst = out.row(static_cast<std::uint32_t>(y));
    for (std::size_t x = 0; x < acc.size(); ++x) dst[x] = round_channel(acc[x]);
  }
  return out;
}

// Blends `top` over `base` with its corner at (x, y), which may be negative or past the edge; only
// the overlap is touched. Both images must have four channels, as the fourth sample is read as
// alpha.
void draw_over(Image& base, const Image& top, std::int64_t x, std::int64_t y) {
  const std::int64_t bx0 = std::max<std::int64_t>(x, 0);
  const std::int64_t by0 = std::max<std::int64_t>(y, 0);
  const std::int64_t bx1 = std::min<std::int64_t>(x + top.width(), base.width());
  const std::int64_t by1 = std::min<std::int64_t>(y + top.height(), base.height());
  for (std::int64_t by = by0; by < by1; ++by) {
    for (std::int64_t bx = bx0; bx < bx1; ++bx) {
      const std::uint8_t* f = top.at(static_cast<std::uint32_t>(bx - x), static_cast<std::uint32_t>(by - y));
      std::uint8_t* b = base.at(static_cast<std::uint32_t>(bx), static_cast<std::uint32_t>(by));
      if (f[3] == 0) continue;
      // An opaque top pixel or a fully transparent base pixel needs no blending. With these cases
      // gone both alphas are above zero, so the division by `ao` below is sound.
      if (f[3] == 255 || b[3] == 0) {
        std::memcpy(b, f, 4);
        continue;
      }
      const float fa = static_cast<float>(f[3]) / 255.0F;
      const float ba = static_cast<float>(b[3]) / 255.0F;
      const float ao = fa + ba - fa * ba;
      for (int c = 0; c < 3; ++c) {
        // Colours are stored unmultiplied, so the weighted sum is divided by the resulting alpha.
        // A 200 at alpha 128 over an opaque 100 gives about 150.2, cut to 150.
        const float v = (static_cast<float>(f[c]) * fa + static_cast<float>(b[c]) * ba * (1.0F - fa)) / ao;
        // The small allowance keeps a value that is whole in exact arithmetic from dropping by one.
        b[c] = static_cast<std::uint8_t>(std::min(255.0F, v + 1e-3F));
      }
      b[3] = static_cast<std::uint8_t>(std::min(255.0F, ao * 255.0F + 1e-3F));
    }
  }
}

// Replaces pixels, alpha included, without blending. The images must share channels and depth,
// since one pixel size serves both. With x = -10 and a top 50 wide, its columns 10 to 49 land on 0
// to 39 of a wide enough base.
void paste(Image& base, const Image& top, std::int64_t x, std::int64_t y) {
  const std::int64_t bx0 = std::max<std::int64_t>(x, 0);
  const std::int64_t by0 = std::max<std::int64_t>(y, 0);
  const std::int64_t bx1 = std::min<std::int64_t>(x + top.width(), base.width());
  const std::int64_t by1 = std::min<std::int64_t>(y + top.height(), base.height());
  // Without this, a negative width would turn into a huge size_t in the memcpy; an empty range of
  // rows just skips the loop.
  if (bx0 >= bx1) return;
  const std::size_t px = base.pixel_bytes();
  for (std::int64_t by = by0; by < by1; ++by)
    std::memcpy(base.at(static_cast<std::uint32_t>(bx0), static_cast<std::uint32_t>(by)),
                top.at(static_cast<std::uint32_t>(bx0 - x), static_cast<std::uint32_t>(by - y)),
                px * static_cast<std::size_t>(bx1 - bx0));
}

// Takes the EXIF orientation numbers; 1 and values outside 2 to 8 return the picture unchanged.
Image apply_orientation(Image img, int orientation) {
  if (orientation < 2 || orientation > 8 || img.empty()) return img;
  const std::uint32_t w = img.width();
  const std::uint32_t h = img.height();
  // Orientations 5 to 8 swap the axes, so the output's sides are swapped too.
  const bool swap = orientation >= 5;
  Image out(swap ? h : w, swap ? w : h, img.channels(), img.depth());
  const std::size_t px = img.pixel_bytes();
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* src = img.row(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      // (ox, oy) is where the source pixel goes. In a 4 x 3 picture with orientation 6, pixel (0,
      // 0) goes to (2, 0), the top right of the 3 x 4 result: a quarter turn clockwise.
      std::uint32_t ox = x, oy = y;
      switch (orientation) {
        case 2: ox = w - 1 - x; break;
        case 3: ox = w - 1 - x; oy = h - 1 - y; break;
        case 4: oy = h - 1 - y; break;
        case 5: ox = y; oy = x; break;
        case 6: ox = h - 1 - y; oy = x; break;
        case 7: ox = h - 1 - y; oy = w - 1 - x; break;
        case 8: ox = y; oy = w - 1 - x; break;
        default: break;
      }
      std::memcpy(out.at(ox, oy), src + px * x, px);
    }
  }
  return out;
}

}  // namespace media
