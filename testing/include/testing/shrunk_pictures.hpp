#pragma once
// A picture shrunk by area averaging, as a reference for drawings made at a smaller scale, and how
// far a smaller drawing lies from it: over the picture (or a box of it) and in its worst tile.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/image.hpp"

namespace testing_support {

// Premultiplied 0..1 planes (red, green, blue, alpha of each pixel) of an 8-bit RGBA picture.
inline std::vector<double> premultiplied(const media::Image& img) {
  std::vector<double> out(std::size_t{img.width()} * img.height() * 4);
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      const std::uint8_t* p = img.at(x, y);
      double* o = &out[(std::size_t{y} * img.width() + x) * 4];
      o[3] = p[3] / 255.0;
      for (int c = 0; c < 3; ++c) o[c] = o[3] * p[c] / 255.0;
    }
  return out;
}

// The planes of an 8-bit RGBA picture shrunk to w x h by area averaging: each new pixel the mean of
// the old pixels it covers, each weighted by the share of it covered.
inline std::vector<double> area_averaged(const media::Image& img, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t sw = img.width(), sh = img.height();
  // The old pixels each new column (or row) covers, from the first, with their weights.
  struct Tap {
    std::uint32_t from = 0;
    std::vector<double> weights;
  };
  const auto taps = [](std::uint32_t from, std::uint32_t to) {
    std::vector<Tap> out(to);
    const double k = double(from) / to;
    for (std::uint32_t i = 0; i < to; ++i) {
      const double a = i * k, b = (i + 1) * k;
      out[i].from = static_cast<std::uint32_t>(std::floor(a));
      for (auto s = out[i].from; s < from && double(s) < b; ++s)
        out[i].weights.push_back((std::min(b, double(s + 1)) - std::max(a, double(s))) / k);
    }
    return out;
  };
  const auto cols = taps(sw, w), rows = taps(sh, h);
  const std::vector<double> in = premultiplied(img);
  std::vector<double> across(std::size_t{w} * sh * 4, 0.0), out(std::size_t{w} * h * 4, 0.0);
  for (std::uint32_t y = 0; y < sh; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      double* o = &across[(std::size_t{y} * w + x) * 4];
      for (std::size_t k = 0; k < cols[x].weights.size(); ++k) {
        const double* p = &in[(std::size_t{y} * sw + cols[x].from + k) * 4];
        for (int c = 0; c < 4; ++c) o[c] += cols[x].weights[k] * p[c];
      }
    }
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::size_t k = 0; k < rows[y].weights.size(); ++k) {
      const double* p = &across[std::size_t{rows[y].from + k} * w * 4];
      double* o = &out[std::size_t{y} * w * 4];
      for (std::size_t i = 0; i < std::size_t{w} * 4; ++i) o[i] += rows[y].weights[k] * p[i];
    }
  return out;
}

// How far a drawing lies from reference planes of its size: at each pixel the larger of the
// colours' mean difference (premultiplied) and the alpha's, 0..1, averaged over the pixels of
// [x0, x1) x [y0, y1) (the whole picture by default) and over each tile of `tile` x `tile` of the
// picture's grid within it (of a tile cut by its edge, one that keeps a quarter of its pixels or
// more); the worst tile's corner.
struct Agreement {
  double mean = 0, worst = 0;
  std::uint32_t worst_x = 0, worst_y = 0;
};
inline Agreement agreement(const std::vector<double>& reference, const media::Image& drawn, std::uint32_t tile = 32,
                           std::uint32_t x0 = 0, std::uint32_t y0 = 0, std::uint32_t x1 = UINT32_MAX,
                           std::uint32_t y1 = UINT32_MAX) {
  const std::uint32_t w = drawn.width(), h = drawn.height();
  x1 = std::min(x1, w), y1 = std::min(y1, h);
  Agreement out;
  if (x0 >= x1 || y0 >= y1) return out;
  const std::uint32_t tx = (w + tile - 1) / tile, ty = (h + tile - 1) / tile;
  std::vector<double> tiles(std::size_t{tx} * ty, 0.0), counts(tiles.size(), 0.0);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint8_t* p = drawn.at(x, y);
      const double* q = &reference[(std::size_t{y} * w + x) * 4];
      const double a = p[3] / 255.0;
      double colours = 0;
      for (int c = 0; c < 3; ++c) colours += std::fabs(a * p[c] / 255.0 - q[c]) / 3;
      const double d = std::max(colours, std::fabs(a - q[3]));
      out.mean += d;
      const std::size_t t = std::size_t{y / tile} * tx + x / tile;
      tiles[t] += d;
      counts[t] += 1;
    }
  out.mean /= double(x1 - x0) * (y1 - y0);
  for (std::size_t t = 0; t < tiles.size(); ++t)
    if (counts[t] * 4 >= double(tile) * tile && tiles[t] / counts[t] > out.worst) {
      out.worst = tiles[t] / counts[t];
      out.worst_x = static_cast<std::uint32_t>(t % tx) * tile;
      out.worst_y = static_cast<std::uint32_t>(t / tx) * tile;
    }
  return out;
}

}  // namespace testing_support
