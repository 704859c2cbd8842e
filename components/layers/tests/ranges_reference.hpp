#pragma once
// A drawing of small scenes worked out here pixel by pixel, apart from the compositor, for testing
// blending ranges: straight colours in doubles, each list drawn bottom to top, an isolated group's
// layers laid over nothing and its picture then laid over what is below it, a layer clipped to a
// base laid over the base's own picture inside its shape (source-atop) before the base is laid
// down. Blending ranges fade what is laid down by how much of its colour, and of the colour below
// it, each channel's sliders let through, read from the node's limits by this file's own formula.
// It knows pictures of 1 to 4 channels of 8 or 16 bits, normal and multiply modes, opacity, user
// masks without feather, pass-through groups that keep all they draw, and clipping; a scene with
// anything else fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "layers/scene.hpp"
#include "media/image.hpp"

namespace layers::test {

// Sliders of blending ranges on the 0..255 scale they are set on: black low, black high, white low,
// white high, for grey, red, green and blue; this layer's and the underlying one's.
struct Sliders {
  using Four = std::array<double, 4>;
  static constexpr Four kAll{0, 0, 255, 255};
  std::array<Four, 4> source{kAll, kAll, kAll, kAll}, dest{kAll, kAll, kAll, kAll};

  BlendIf blend_if() const {
    BlendIf b;
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 4; ++i) {
        b.source[k].v[i] = static_cast<float>(source[k][i] / 255.0);
        b.dest[k].v[i] = static_cast<float>(dest[k][i] / 255.0);
      }
    return b;
  }
};

using RefPixel = std::array<double, 4>;  // straight R, G, B and alpha, 0..1

struct RefCanvas {
  std::uint32_t w = 0, h = 0;
  std::vector<RefPixel> px;
  RefCanvas(std::uint32_t width, std::uint32_t height) : w(width), h(height), px(std::size_t{width} * height, RefPixel{0, 0, 0, 0}) {}
  RefPixel& at(std::uint32_t x, std::uint32_t y) { return px[std::size_t{y} * w + x]; }
};

class Reference {
 public:
  static RefCanvas draw(const Scene& s) {
    RefCanvas c(s.width, s.height);
    list(s.nodes, c);
    return c;
  }

  // How much a channel's sliders let a value (0..255) through: the rise from black low to black
  // high and the fall from white low to white high, whichever is lower.
  static double let_through(const std::array<float, 4>& limits, double v) {
    const double b0 = limits[0] * 255.0, b1 = limits[1] * 255.0, w0 = limits[2] * 255.0, w1 = limits[3] * 255.0;
    const double rise = b1 > b0 ? std::clamp((v - b0) / (b1 - b0), 0.0, 1.0) : (v >= b0 - 1e-6 ? 1.0 : 0.0);
    const double fall = w1 > w0 ? std::clamp((w1 - v) / (w1 - w0), 0.0, 1.0) : (v <= w0 + 1e-6 ? 1.0 : 0.0);
    return std::min(rise, fall);
  }

 private:
  static double value_of(const RefPixel& p, int k) {
    return 255.0 * (k == 0 ? 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2] : p[k - 1]);
  }
  static double shown(const std::optional<BlendIf>& b, const RefPixel& s, const RefPixel& below) {
    if (!b) return 1;
    double w = 1;
    for (int k = 0; k < 4; ++k) {
      w *= let_through(b->source[k].v, value_of(s, k));
      if (below[3] > 0) w *= let_through(b->dest[k].v, value_of(below, k));
    }
    return w;
  }

  static double sample(const media::Image& img, std::uint32_t x, std::uint32_t y, int c) {
    const double top = img.depth() == 16 ? 65535.0 : 255.0;
    const auto get = [&](int k) {
      const std::uint8_t* p = img.at(x, y);
      return img.depth() == 16 ? reinterpret_cast<const std::uint16_t*>(p)[k] / top : p[k] / top;
    };
    const int ch = img.channels();
    if (c == 3) return ch == 2 || ch == 4 ? get(ch - 1) : 1.0;
    return get(ch >= 3 ? c : 0);
  }

  static double mask_at(const Node& n, std::int64_t x, std::int64_t y) {
    if (!n.mask || !n.mask->enabled) return 1;
    const UserMask& m = *n.mask;
    EXPECT_EQ(m.feather, 0.0) << "a feathered mask is not in the reference";
    const bool in = x >= m.rect.left && y >= m.rect.top && x < m.rect.left + std::int64_t{m.rect.width} &&
                    y < m.rect.top + std::int64_t{m.rect.height};
    const double v = in ? m.pixels[std::size_t(y - m.rect.top) * m.rect.width + std::size_t(x - m.rect.left)] / 255.0
                        : m.default_color / 255.0;
    return 1 - m.density * (1 - v);
  }

  static bool known(const Node& n) {
    const bool leaf = n.kind == NodeKind::Pixel && !n.pixels.image.empty();
    const bool group = n.kind == NodeKind::Group && !n.background;
    const bool mode = n.mode == BlendMode::Normal || n.mode == BlendMode::Multiply ||
                      (group && n.mode == BlendMode::PassThrough && n.opacity >= 1 && !n.mask && !n.blend_if);
    return (leaf || group) && mode && n.effects.empty() && !n.overlay && !n.vector_mask && n.fill_opacity >= 1;
  }

  // What the node lays down at each pixel, straight, before its opacity, mask and ranges: its
  // pixels, or its layers laid over nothing.
  static RefCanvas own(const Node& n, std::uint32_t w, std::uint32_t h) {
    RefCanvas c(w, h);
    if (n.kind == NodeKind::Group) {
      list(n.children, c);
      return c;
    }
    const media::Image& img = n.pixels.image;
    for (std::uint32_t y = 0; y < img.height(); ++y)
      for (std::uint32_t x = 0; x < img.width(); ++x) {
        const std::int64_t cx = n.pixels.left + x, cy = n.pixels.top + y;
        if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
        c.at(std::uint32_t(cx), std::uint32_t(cy)) = {sample(img, x, y, 0), sample(img, x, y, 1), sample(img, x, y, 2),
                                                      sample(img, x, y, 3)};
      }
    return c;
  }

  // Straight `s` at coverage `a` over straight `d` in `mode`.
  static RefPixel over(BlendMode mode, const RefPixel& d, const RefPixel& s, double a) {
    const double da = d[3], oa = a + da * (1 - a);
    if (oa <= 0) return {0, 0, 0, 0};
    RefPixel out{0, 0, 0, oa};
    for (int k = 0; k < 3; ++k) {
      const double mixed = mode == BlendMode::Multiply ? s[k] * d[k] : s[k];
      out[k] = (a * ((1 - da) * s[k] + da * mixed) + (1 - a) * da * d[k]) / oa;
    }
    return out;
  }

  // The node laid over `under` in `mode` at `opacity`; with `atop`, inside what `under` covers
  // (the node's base), keeping its coverage.
  static void lay(const Node& n, RefCanvas& under, BlendMode mode, double opacity, bool with_ranges, bool atop) {
    if (n.kind == NodeKind::Group && n.mode == BlendMode::PassThrough && !atop) {
      list(n.children, under);
      return;
    }
    const RefCanvas mine = own(n, under.w, under.h);
    for (std::uint32_t y = 0; y < under.h; ++y)
      for (std::uint32_t x = 0; x < under.w; ++x) {
        const RefPixel& s = mine.px[std::size_t{y} * under.w + x];
        RefPixel& d = under.at(x, y);
        if (s[3] <= 0) continue;
        const double a = s[3] * opacity * mask_at(n, x, y) * (with_ranges ? shown(n.blend_if, s, d) : 1.0);
        if (!atop) {
          d = over(mode, d, s, a);
          continue;
        }
        if (d[3] <= 0) continue;
        for (int k = 0; k < 3; ++k) d[k] = a * s[k] + (1 - a) * d[k];
      }
  }

  static void list(const std::vector<Node>& nodes, RefCanvas& under) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      std::size_t end = i + 1;
      while (end < nodes.size() && nodes[end].clipped) ++end;
      if (!known(n)) ADD_FAILURE() << n.name << " is not in the reference";
      if (!n.visible) {
        i = end - 1;
        continue;
      }
      bool clips = false;
      for (std::size_t j = i + 1; j < end; ++j) clips = clips || nodes[j].visible;
      if (!clips) {
        lay(n, under, n.mode, n.opacity, true, false);
      } else {
        EXPECT_FALSE(n.blend_if) << "ranges on a clipping base are not in the reference";
        // The base alone, the nodes clipped to it over it, then all of it in the base's mode.
        RefCanvas alone(under.w, under.h);
        lay(n, alone, BlendMode::Normal, 1, false, false);
        for (std::size_t j = i + 1; j < end; ++j) {
          if (!nodes[j].visible) continue;
          if (!known(nodes[j]) || nodes[j].mode != BlendMode::Normal) ADD_FAILURE() << nodes[j].name << " is not in the reference";
          lay(nodes[j], alone, BlendMode::Normal, nodes[j].opacity, true, true);
        }
        for (std::uint32_t y = 0; y < under.h; ++y)
          for (std::uint32_t x = 0; x < under.w; ++x) {
            const RefPixel& s = alone.px[std::size_t{y} * under.w + x];
            if (s[3] > 0) under.at(x, y) = over(n.mode, under.at(x, y), s, s[3] * n.opacity);
          }
      }
      i = end - 1;
    }
  }
};

// The largest and the mean difference, in levels of 255, between an 8-bit RGBA drawing and the
// reference, both laid over white.
struct Apart {
  double most = 0, mean = 0;
};
inline Apart apart(const media::Image& drawn, const RefCanvas& ref) {
  Apart out;
  double total = 0;
  for (std::uint32_t y = 0; y < ref.h; ++y)
    for (std::uint32_t x = 0; x < ref.w; ++x) {
      const std::uint8_t* p = drawn.at(x, y);
      const RefPixel& r = ref.px[std::size_t{y} * ref.w + x];
      for (int k = 0; k < 3; ++k) {
        const double a = p[3] / 255.0;
        const double mine = p[k] * a + 255 * (1 - a), want = 255 * (r[k] * r[3] + (1 - r[3]));
        const double d = std::abs(mine - want);
        out.most = std::max(out.most, d);
        total += d;
      }
    }
  out.mean = total / (3.0 * ref.w * ref.h);
  return out;
}

}  // namespace layers::test
