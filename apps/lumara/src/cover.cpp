#include "cover.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumara_cli {

namespace {

constexpr double kLobes = 3.0;

double lanczos(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1.0;
  if (x >= kLobes) return 0.0;
  const double px = M_PI * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The source samples and their weights for one target sample.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// For each of `count` target samples starting `offset` samples into the picture scaled by `scale`,
// the source samples (of `size`) that weigh on it. A shrink widens the filter by its factor.
std::vector<Taps> axis_taps(std::uint32_t count, double offset, double scale, std::uint32_t size) {
  const double widen = std::max(1.0, 1.0 / scale);
  const double reach = kLobes * widen;
  std::vector<Taps> out(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const double centre = (i + 0.5 + offset) / scale - 0.5;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::ceil(centre - reach)));
    const auto hi = static_cast<std::int64_t>(std::min(double(size) - 1, std::floor(centre + reach)));
    Taps& t = out[i];
    if (hi < lo) {
      // Beyond the reach of every sample: the nearest one.
      t.first = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::llround(centre), 0, size - 1));
      t.weights = {1.0F};
      continue;
    }
    t.first = static_cast<std::uint32_t>(lo);
    double total = 0;
    for (std::int64_t k = lo; k <= hi; ++k) {
      const double w = lanczos((double(k) - centre) / widen);
      t.weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (std::abs(total) < 1e-12) {
      t.weights.assign(t.weights.size(), 0.0F);
      t.weights[t.weights.size() / 2] = 1.0F;
    } else {
      for (float& w : t.weights) w = static_cast<float>(w / total);
    }
  }
  return out;
}

std::uint8_t to8(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

core::Result<media::Image, std::string> cover(const media::Image& picture, std::uint32_t width, std::uint32_t height,
                                              CoverWork* work) {
  if (picture.empty() || width == 0 || height == 0) return core::unexpected(std::string("the picture or its box is empty"));
  // 8-bit RGB and RGBA are read as they are; other layouts are made 8-bit RGBA first.
  const bool as_is = picture.depth() == 8 && picture.channels() >= 3;
  media::Image converted;
  if (!as_is) converted = media::convert(picture, 4);
  const media::Image& src = as_is ? picture : converted;
  if (src.depth() != 8) return core::unexpected(std::string("only 8-bit pictures can be placed"));
  const std::uint32_t ch = src.channels();
  const std::uint32_t pw = src.width(), ph = src.height();
  const double scale = std::max(double(width) / pw, double(height) / ph);
  // The scaled picture's size, and where the box sits in it.
  const double sw = std::max<double>(width, std::round(pw * scale));
  const double sh = std::max<double>(height, std::round(ph * scale));
  const double sx = std::floor((sw - width) / 2), sy = std::floor((sh - height) / 2);
  const auto cols = axis_taps(width, sx, sw / pw, pw);
  const auto rows = axis_taps(height, sy, sh / ph, ph);

  // The source rows filtered across into the box's columns (premultiplied), each made once, in
  // order, and kept only while a row of the box still reaches it: a ring of as many rows as one
  // row of the box reaches back from the furthest row made before it.
  std::uint32_t reach = 1, made_to = 0;
  for (const auto& t : rows) {
    made_to = std::max<std::uint32_t>(made_to, t.first + static_cast<std::uint32_t>(t.weights.size()));
    reach = std::max(reach, made_to - t.first);
  }
  std::vector<float> ring(std::size_t{reach} * width * 4);
  if (work) work->intermediate_pixels = std::uint64_t{reach} * width;
  std::vector<float> premul(std::size_t{pw} * 4);
  const auto filter_across = [&](std::uint32_t y) {
    const std::uint8_t* s = src.row(y);
    for (std::uint32_t x = 0; x < pw; ++x, s += ch) {
      const std::uint8_t alpha = ch == 4 ? s[3] : 255;
      const float a = alpha / 255.0F;
      for (int c = 0; c < 3; ++c) premul[x * 4 + c] = s[c] * a;
      premul[x * 4 + 3] = alpha;
    }
    float* dst = &ring[std::size_t{y % reach} * width * 4];
    for (std::uint32_t i = 0; i < width; ++i) {
      const Taps& t = cols[i];
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = &premul[(t.first + k) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      for (int c = 0; c < 4; ++c) dst[i * 4 + c] = acc[c];
    }
  };

  media::Image out(width, height, 4);
  std::uint32_t next = 0;  // the next source row to filter across
  for (std::uint32_t j = 0; j < height; ++j) {
    const Taps& t = rows[j];
    next = std::max(next, t.first);
    for (const std::uint32_t end = t.first + static_cast<std::uint32_t>(t.weights.size()); next < end; ++next)
      filter_across(next);
    std::uint8_t* dst = out.row(j);
    for (std::uint32_t i = 0; i < width; ++i) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = &ring[(std::size_t{(t.first + static_cast<std::uint32_t>(k)) % reach} * width + i) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      // Straight colour again from the filtered alpha as it came (a ringing alpha above 255 is
      // clamped only when stored).
      const std::uint8_t a = to8(acc[3]);
      const float unmul = a > 0 && acc[3] > 0 ? 255.0F / acc[3] : 0.0F;
      for (int c = 0; c < 3; ++c) dst[i * 4 + c] = a == 0 ? 0 : to8(acc[c] * unmul);
      dst[i * 4 + 3] = a;
    }
  }
  return out;
}

}  // namespace lumara_cli
