#pragma once
// Grey cards of 600 x 200 for drawing layer effects on: a card's picture where its corner lies a
// fraction of a pixel off the document's pixels, each pixel on its edge covered by the share of it
// the card covers, the card square-cornered or with round ends (half circles of radius 100).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "media/image.hpp"

namespace testing_support {

struct CardPicture {
  media::Image image;
  std::int64_t left = 0, top = 0;  // where its first pixel lies in the document
};

// The card whose corner lies at (x0, y0), grey 128 throughout.
inline CardPicture card_picture(double x0, double y0, bool round_ends = false) {
  constexpr double kW = 600, kH = 200, kR = kH / 2;
  const auto left = static_cast<std::int64_t>(std::floor(x0)), top = static_cast<std::int64_t>(std::floor(y0));
  const double fx = x0 - double(left), fy = y0 - double(top);
  const std::uint32_t w = fx > 0 ? 601 : 600, h = fy > 0 ? 201 : 200;
  // How far a place (in the card's own frame) lies outside the round-ended card, negative inside.
  const auto outside = [&](double x, double y) {
    const double cx = std::clamp(x, kR, kW - kR), dx = x - cx, dy = y - kR;
    return std::sqrt(dx * dx + dy * dy) - kR;
  };
  media::Image img(w, h, 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = p[1] = p[2] = 128;
      // The pixel's square in the card's frame.
      const double px = double(x) - fx, py = double(y) - fy;
      double share = 0;
      if (!round_ends) {
        share = std::clamp(std::min(px + 1, kW - px), 0.0, 1.0) * std::clamp(std::min(py + 1, kH - py), 0.0, 1.0);
      } else if (const double d = outside(px + 0.5, py + 0.5); std::fabs(d) > 1) {
        share = d < 0 ? 1 : 0;
      } else {
        // On the edge: the share of 32 x 32 places across the pixel inside.
        int in = 0;
        for (int j = 0; j < 32; ++j)
          for (int i = 0; i < 32; ++i) in += outside(px + (i + 0.5) / 32, py + (j + 0.5) / 32) <= 0;
        share = in / 1024.0;
      }
      p[3] = static_cast<std::uint8_t>(std::lround(255 * share));
    }
  return {std::move(img), left, top};
}

}  // namespace testing_support
