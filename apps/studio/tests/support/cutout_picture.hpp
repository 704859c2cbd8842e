#pragma once
// The picture a scripted cut-out engine answers with: a grey square subject on a clear ground.

#include <string>

#include "media/codec.hpp"
#include "media/image.hpp"

namespace studio::test {

inline std::string cutout_picture_png() {
  media::Image img(64, 64, 4);
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = p[1] = p[2] = 90;
      p[3] = (x > 16 && x < 48 && y > 16 && y < 48) ? 255 : 0;
    }
  return media::encode_png(img).value();
}

}  // namespace studio::test
