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
