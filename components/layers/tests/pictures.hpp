#pragma once
// Pictures with the texture of real layers for comparing two ways of drawing: smooth colour, sharp
// edges and soft or hard alpha; and the differences the studio and the tests measure between two
// pictures.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "layers/compose.hpp"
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

// The studio's picture comparison: both over white, both shrunk (triangle filter) to the first
// one's size with its long side at 512, then the mean absolute difference of the RGB bytes, 0..1.
inline double picture_difference(const media::Image& a, const media::Image& b) {
  const auto size = preview_size(a.width(), a.height(), 512);
  std::uint32_t w = size.width, h = size.height;
  if (std::max(a.width(), a.height()) < 512) {
    const double g = 512.0 / std::max(a.width(), a.height());
    w = std::max(1U, static_cast<std::uint32_t>(std::lround(a.width() * g)));
    h = std::max(1U, static_cast<std::uint32_t>(std::lround(a.height() * g)));
  }
  const auto x = media::resize(media::rgb_over_white(a), w, h, media::Filter::Triangle);
  const auto y = media::resize(media::rgb_over_white(b), w, h, media::Filter::Triangle);
  double total = 0;
  for (std::size_t i = 0; i < x.size_bytes(); ++i) total += std::abs(int(x.data()[i]) - int(y.data()[i]));
  return total / (double(x.size_bytes()) * 255.0);
}

// The mean absolute difference of the RGB bytes of two pictures of one size over white, 0..1,
// within the box x0..x1 × y0..y1 (cut to the pictures).
inline double box_difference(const media::Image& a, const media::Image& b, std::int64_t x0, std::int64_t y0,
                             std::int64_t x1, std::int64_t y1) {
  const auto x = media::rgb_over_white(a), y = media::rgb_over_white(b);
  x0 = std::max<std::int64_t>(x0, 0), y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, x.width()), y1 = std::min<std::int64_t>(y1, x.height());
  double total = 0, count = 0;
  for (std::int64_t r = y0; r < y1; ++r)
    for (std::int64_t c = x0; c < x1; ++c)
      for (int k = 0; k < 3; ++k, ++count)
        total += std::abs(int(x.at(std::uint32_t(c), std::uint32_t(r))[k]) - int(y.at(std::uint32_t(c), std::uint32_t(r))[k]));
  return count > 0 ? total / (count * 255.0) : 0.0;
}

}  // namespace layers::test
