#pragma once
// Photo-like pictures made by libvips rather than by our own loops: a luminance of Perlin noise at
// every scale from the large shapes to the fine texture of a photo, colour that drifts slowly
// across the picture, and film grain that never repeats; channels that move together, as a
// camera's do. With `soft_edge`, an alpha of the whole rectangle feathered by that many
// pixels (a Gaussian blur of a rectangle inset by them), as a designer's feathered photo.
// The caller starts libvips (VIPS_INIT) first.

#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/image.hpp"

namespace bench {

namespace vips_photo_detail {

// Every image made on the way, released together.
class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (VipsImage* i : held_) g_object_unref(i);
  }
  // `out` once `rc` (the call that made it) is known, so that a failure is told.
  VipsImage* keep(int rc, VipsImage** out) {
    if (rc != 0 || !*out) throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
    held_.push_back(*out);
    return *out;
  }
  VipsImage* perlin(int w, int h, int cell, int seed) {
    VipsImage* out = nullptr;
    return keep(vips_perlin(&out, w, h, "cell_size", cell, "seed", seed, nullptr), &out);
  }
  VipsImage* grain(int w, int h, double sigma, int seed) {
    VipsImage* out = nullptr;
    return keep(vips_gaussnoise(&out, w, h, "mean", 0.0, "sigma", sigma, "seed", seed, nullptr), &out);
  }
  // a × ka + b × kb + c
  VipsImage* mix(VipsImage* a, double ka, VipsImage* b, double kb, double c = 0) {
    VipsImage *sa = nullptr, *sb = nullptr, *sum = nullptr;
    keep(vips_linear1(a, &sa, ka, c, nullptr), &sa);
    keep(vips_linear1(b, &sb, kb, 0.0, nullptr), &sb);
    return keep(vips_add(sa, sb, &sum, nullptr), &sum);
  }

 private:
  std::vector<VipsImage*> held_;
};

}  // namespace vips_photo_detail

// `seed` makes each picture its own.
inline media::Image vips_photo(std::uint32_t width, std::uint32_t height, int seed, int soft_edge = 0) {
  vips_photo_detail::Pool pool;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // The luminance: octaves of Perlin noise from shapes of 512 pixels down to a texture of 4, each
  // octave a little weaker than the one above it (photos of the world have about that spectrum);
  // the outlines of things (where one octave changes sign, a little softened, as by a lens); grain.
  VipsImage* luma = pool.grain(w, h, 2.5, seed * 32 + 1);
  double amplitude = 110;
  for (int c = 512, k = 0; c >= 4; c /= 2, ++k, amplitude *= 0.7)
    luma = pool.mix(luma, 1, pool.perlin(w, h, c, seed * 32 + 2 + k), amplitude, k == 0 ? 128 : 0);
  VipsImage *sign = nullptr, *outlines = nullptr;
  pool.keep(vips_sign(pool.perlin(w, h, 160, seed * 32 + 12), &sign, nullptr), &sign);
  pool.keep(vips_gaussblur(sign, &outlines, 0.8, nullptr), &outlines);
  luma = pool.mix(luma, 1, outlines, 30);
  VipsImage* bands[4] = {};
  const double tint[3] = {1.0, -0.3, -0.8};
  for (int c = 0; c < 3; ++c) {
    // The colour: a slow drift of the white balance, and a little grain of each channel's own.
    VipsImage* colour = pool.mix(pool.perlin(w, h, 640, seed * 32 + 16 + c), 30,
                                 pool.grain(w, h, 1.2, seed * 32 + 20 + c), 1, 14 * tint[c]);
    VipsImage* band = pool.mix(luma, 1, colour, 1);
    VipsImage* u8 = nullptr;
    bands[c] = pool.keep(vips_cast_uchar(band, &u8, nullptr), &u8);
  }
  int n = 3;
  if (soft_edge > 0) {
    const int f = soft_edge;
    VipsImage *black = nullptr, *blurred = nullptr, *u8 = nullptr;
    pool.keep(vips_black(&black, w, h, nullptr), &black);
    VipsImage* copy = vips_image_copy_memory(black);
    VipsImage* rect = pool.keep(0, &copy);
    if (vips_draw_rect1(rect, 255.0, f, f, w - 2 * f, h - 2 * f, "fill", TRUE, nullptr) != 0)
      throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
    pool.keep(vips_gaussblur(rect, &blurred, f / 2.0, nullptr), &blurred);
    bands[3] = pool.keep(vips_cast_uchar(blurred, &u8, nullptr), &u8);
    n = 4;
  }
  VipsImage* joined = nullptr;
  pool.keep(vips_bandjoin(bands, &joined, n, nullptr), &joined);
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(joined, &size);
  if (!mem) throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
  media::Image out(width, height, static_cast<std::uint8_t>(n));
  std::memcpy(out.data(), mem, std::min(size, out.size_bytes()));
  g_free(mem);
  return out;
}

}  // namespace bench
