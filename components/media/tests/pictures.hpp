#pragma once
// Pictures made in the tests: filled or drawn 8-bit images and their encoded files.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "media/codec.hpp"
#include "media/image.hpp"

namespace media_test {

// A picture of `ch` channels whose pixel (x, y) is what `f` gives (only the first `ch` values used).
inline media::Image draw(std::uint32_t w, std::uint32_t h, std::uint8_t ch,
                         const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& f) {
  media::Image img(w, h, ch);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto v = f(x, y);
      for (std::uint8_t c = 0; c < ch; ++c) img.at(x, y)[c] = v[c];
    }
  return img;
}

inline media::Image solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> v, std::uint8_t ch = 4) {
  return draw(w, h, ch, [&](std::uint32_t, std::uint32_t) { return v; });
}

inline std::string png(const media::Image& img) {
  auto r = media::encode_png(img);
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::string();
}

inline std::string jpeg(const media::Image& img, int q = 95) {
  auto r = media::encode_jpeg(img, q);
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::string();
}

inline std::array<std::uint8_t, 4> px(const media::Image& img, std::uint32_t x, std::uint32_t y) {
  std::array<std::uint8_t, 4> v{0, 0, 0, 0};
  for (std::uint8_t c = 0; c < img.channels(); ++c) v[c] = img.at(x, y)[c];
  return v;
}

// True when every channel of the pixel lies within `tol` of `want`.
inline bool near(std::array<std::uint8_t, 4> got, std::array<std::uint8_t, 4> want, int tol, std::uint8_t ch = 3) {
  for (std::uint8_t c = 0; c < ch; ++c)
    if (std::abs(int{got[c]} - int{want[c]}) > tol) return false;
  return true;
}

}  // namespace media_test

#include <lcms2.h>
#include <vips/vips.h>

#include "testing/icc_profiles.hpp"

namespace media_test {

using testing_support::saved_profile;

// An ICC profile made by lcms2: sRGB primaries with linear (gamma 1) curves, so converting from it
// to sRGB lifts mid greys.
inline std::string linear_rgb_profile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* lin = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {lin, lin, lin};
  std::string out = saved_profile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(lin);
  return out;
}

inline std::string grey_profile() { return testing_support::grey_gamma_profile(2.2); }

// The file libvips writes of an 8-bit picture by `save` (a call of one of its buffer savers on the
// image, the buffer and its length, with the saver's options).
template <class Save>
std::string vips_saved(const media::Image& img, Save save) {
  VipsImage* in = vips_image_new_from_memory(img.data(), img.size_bytes(), static_cast<int>(img.width()),
                                             static_cast<int>(img.height()), img.channels(), VIPS_FORMAT_UCHAR);
  void* buf = nullptr;
  std::size_t len = 0;
  EXPECT_EQ(save(in, &buf, &len), 0) << vips_error_buffer();
  g_object_unref(in);
  std::string out(static_cast<char*>(buf), len);
  g_free(buf);
  return out;
}

// A PNG (or JPEG) of the picture carrying `icc` as its embedded profile, written by libvips.
inline std::string with_profile(const media::Image& img, const std::string& icc, bool as_jpeg = false) {
  VipsImage* in = vips_image_new_from_memory(img.data(), img.size_bytes(), static_cast<int>(img.width()),
                                             static_cast<int>(img.height()), img.channels(), VIPS_FORMAT_UCHAR);
  in->Type = VIPS_INTERPRETATION_sRGB;
  vips_image_set_blob_copy(in, VIPS_META_ICC_NAME, icc.data(), icc.size());
  void* buf = nullptr;
  std::size_t len = 0;
  const int rc = as_jpeg ? vips_jpegsave_buffer(in, &buf, &len, "Q", 95, nullptr) : vips_pngsave_buffer(in, &buf, &len, nullptr);
  EXPECT_EQ(rc, 0) << vips_error_buffer();
  g_object_unref(in);
  std::string out(static_cast<char*>(buf), len);
  g_free(buf);
  return out;
}

}  // namespace media_test
