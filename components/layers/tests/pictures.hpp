#pragma once
// Pictures with the texture of real layers for comparing two ways of drawing: smooth colour, sharp
// edges and soft or hard alpha.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "media/image.hpp"

namespace layers::test {

enum class Edge : std::uint8_t { Opaque, Soft, Disc, Strokes, Ramp };

// An RGBA (or, for Opaque with `rgb`, RGB) picture of `w` × `h` whose colours follow `seed`.
inline media::Image textured(std::uint32_t w, std::uint32_t h, int seed, Edge edge, bool rgb = false) {
  media::Image img(w, h, rgb ? 3 : 4);
  const double fw = w, fh = h;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      const double u = x / fw, v = y / fh;
      p[0] = static_cast<std::uint8_t>(127.5 + 127 * std::sin(6.0 * u + seed));
      p[1] = static_cast<std::uint8_t>(127.5 + 127 * std::cos(5.0 * v - 0.7 * seed));
      // A few sharp bands, as the edges of things in a photo.
      p[2] = ((x / 13 + y / 17 + static_cast<std::uint32_t>(seed)) % 4 == 0) ? 230 : static_cast<std::uint8_t>(40 + 150 * u * v);
      if (rgb) continue;
      double a = 1;
      switch (edge) {
        case Edge::Opaque: break;
        case Edge::Soft: a = std::min(1.0, std::min({x + 1.0, fw - x, y + 1.0, fh - y}) / 12.0); break;
        case Edge::Disc: a = std::clamp(std::min(fw, fh) / 2 - std::hypot(x + 0.5 - fw / 2, y + 0.5 - fh / 2), 0.0, 1.0); break;
        case Edge::Strokes: a = ((x / 5) % 3 == 0 && (y % 23) > 6) ? 1.0 : 0.0; break;
        case Edge::Ramp: a = u; break;
      }
      p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
  return img;
}

}  // namespace layers::test
