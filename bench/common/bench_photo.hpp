#pragma once
// A photo-like picture for the picture benchmarks: smooth gradients with fine texture, so the
// codecs and filters do realistic work.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "media/image.hpp"

namespace bench {

inline media::Image photo(std::uint32_t w, std::uint32_t h) {
  media::Image img(w, h, 3);
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = img.row(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245U + 12345U;
      const int noise = static_cast<int>((seed >> 16) & 15) - 8;
      const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
      row[3 * x] = static_cast<std::uint8_t>(std::clamp(120 + 100 * std::sin(6 * fx + 2 * fy) + noise, 0.0, 255.0));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(110 + 90 * std::cos(5 * fy - 3 * fx) + noise, 0.0, 255.0));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(100 + 80 * std::sin(9 * fx * fy) + noise, 0.0, 255.0));
    }
  }
  return img;
}

}  // namespace bench
