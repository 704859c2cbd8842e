#pragma once
// The per-pixel formulas of the blend modes as small function objects, so that the row loops of the
// compositor are instantiated once per mode and the mode is chosen once per row, not per pixel.
// b: backdrop, s: source, both straight colour in 0..1; the result is clamped to 0..1.

#include <algorithm>
#include <cmath>

#include "layers/blend.hpp"

namespace layers::ops {

inline float clamp01(float v) noexcept { return std::clamp(v, 0.0F, 1.0F); }

inline float burn(float b, float s) noexcept {
  if (b >= 1.0F) return 1.0F;
  if (s <= 0.0F) return 0.0F;
  return 1.0F - std::min(1.0F, (1.0F - b) / s);
}
inline float dodge(float b, float s) noexcept {
  if (b <= 0.0F) return 0.0F;
  if (s >= 1.0F) return 1.0F;
  return std::min(1.0F, b / (1.0F - s));
}
inline float screen(float b, float s) noexcept { return b + s - b * s; }
inline float hard_light(float b, float s) noexcept {
  return s <= 0.5F ? b * (2.0F * s) : screen(b, 2.0F * s - 1.0F);
}
// The soft light of the format's own program (not the W3C variant): below half the source darkens
// by 2bs + b²(1 − 2s), above it lightens by 2b(1 − s) + √b(2s − 1).
inline float soft_light(float b, float s) noexcept {
  if (s <= 0.5F) return 2.0F * b * s + b * b * (1.0F - 2.0F * s);
  return 2.0F * b * (1.0F - s) + std::sqrt(b) * (2.0F * s - 1.0F);
}
inline float vivid_light(float b, float s) noexcept {
  return s <= 0.5F ? burn(b, 2.0F * s) : dodge(b, 2.0F * (s - 0.5F));
}

// Separable modes: one formula per channel.
#define LAYERS_SEPARABLE(Name, expr)                                              \
  struct Name {                                                                   \
    static constexpr bool normal = false;                                         \
    static float channel(float b, float s) noexcept { return expr; }              \
    void operator()(const float* b, const float* s, float* o) const noexcept {    \
      o[0] = channel(b[0], s[0]);                                                 \
      o[1] = channel(b[1], s[1]);                                                 \
      o[2] = channel(b[2], s[2]);                                                 \
    }                                                                             \
  };

struct Normal {
  static constexpr bool normal = true;
  void operator()(const float*, const float* s, float* o) const noexcept {
    o[0] = s[0];
    o[1] = s[1];
    o[2] = s[2];
  }
};
LAYERS_SEPARABLE(Darken, std::min(b, s))
LAYERS_SEPARABLE(Multiply, b* s)
LAYERS_SEPARABLE(ColorBurn, burn(b, s))
LAYERS_SEPARABLE(LinearBurn, std::max(0.0F, b + s - 1.0F))
LAYERS_SEPARABLE(Lighten, std::max(b, s))
LAYERS_SEPARABLE(Screen, screen(b, s))
LAYERS_SEPARABLE(ColorDodge, dodge(b, s))
LAYERS_SEPARABLE(LinearDodge, std::min(1.0F, b + s))
LAYERS_SEPARABLE(Overlay, hard_light(s, b))
LAYERS_SEPARABLE(SoftLight, clamp01(soft_light(b, s)))
LAYERS_SEPARABLE(HardLight, hard_light(b, s))
LAYERS_SEPARABLE(VividLight, vivid_light(b, s))
LAYERS_SEPARABLE(LinearLight, clamp01(b + 2.0F * s - 1.0F))
LAYERS_SEPARABLE(PinLight, s <= 0.5F ? std::min(b, 2.0F * s) : std::max(b, 2.0F * s - 1.0F))
LAYERS_SEPARABLE(HardMix, b + s >= 1.0F ? 1.0F : 0.0F)
LAYERS_SEPARABLE(Difference, std::fabs(b - s))
LAYERS_SEPARABLE(Exclusion, b + s - 2.0F * b * s)
LAYERS_SEPARABLE(Subtract, std::max(0.0F, b - s))
LAYERS_SEPARABLE(Divide, s <= 0.0F ? (b <= 0.0F ? 0.0F : 1.0F) : std::min(1.0F, b / s))
#undef LAYERS_SEPARABLE

// Non-separable modes: the luminosity, saturation and clipping helpers of the W3C compositing
// model (Lum with 0.3, 0.59, 0.11).
inline float lum3(const float* c) noexcept { return 0.3F * c[0] + 0.59F * c[1] + 0.11F * c[2]; }
inline float sat3(const float* c) noexcept {
  return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}
inline void clip_color(float* c) noexcept {
  const float l = lum3(c);
  const float n = std::min({c[0], c[1], c[2]});
  const float x = std::max({c[0], c[1], c[2]});
  if (n < 0.0F) {
    const float d = l - n;
    for (int i = 0; i < 3; ++i) c[i] = d > 0.0F ? l + (c[i] - l) * l / d : l;
  }
  if (x > 1.0F) {
    const float d = x - l;
    for (int i = 0; i < 3; ++i) c[i] = d > 0.0F ? l + (c[i] - l) * (1.0F - l) / d : l;
  }
}
inline void set_lum(const float* c, float l, float* o) noexcept {
  const float d = l - lum3(c);
  o[0] = c[0] + d;
  o[1] = c[1] + d;
  o[2] = c[2] + d;
  clip_color(o);
}
inline void set_sat(const float* c, float s, float* o) noexcept {
  int mx = 0, mn = 0;
  for (int i = 1; i < 3; ++i) {
    if (c[i] > c[mx]) mx = i;
    if (c[i] < c[mn]) mn = i;
  }
  if (mx == mn) {
    o[0] = o[1] = o[2] = 0.0F;
    return;
  }
  const int md = 3 - mx - mn;
  const float range = c[mx] - c[mn];
  o[md] = (c[md] - c[mn]) * s / range;
  o[mx] = s;
  o[mn] = 0.0F;
}

struct DarkerColor {
  static constexpr bool normal = false;
  void operator()(const float* b, const float* s, float* o) const noexcept {
    const float* pick = lum3(s) < lum3(b) ? s : b;
    o[0] = pick[0];
    o[1] = pick[1];
    o[2] = pick[2];
  }
};
struct LighterColor {
  static constexpr bool normal = false;
  void operator()(const float* b, const float* s, float* o) const noexcept {
    const float* pick = lum3(s) > lum3(b) ? s : b;
    o[0] = pick[0];
    o[1] = pick[1];
    o[2] = pick[2];
  }
};
struct Hue {
  static constexpr bool normal = false;
  void operator()(const float* b, const float* s, float* o) const noexcept {
    float t[3];
    set_sat(s, sat3(b), t);
    set_lum(t, lum3(b), o);
  }
};
struct Saturation {
  static constexpr bool normal = false;
  void operator()(const float* b, const float* s, float* o) const noexcept {
    float t[3];
    set_sat(b, sat3(s), t);
    set_lum(t, lum3(b), o);
  }
};
struct Color {
  static constexpr bool normal = false;
  void operator()(const float* b, const float* s, float* o) const noexcept { set_lum(s, lum3(b), o); }
};
struct Luminosity {
  static constexpr bool normal = false;
  void operator()(const float* b, const float* s, float* o) const noexcept { set_lum(b, lum3(s), o); }
};

// Calls f(op) with the function object of `mode` (Dissolve and PassThrough draw as Normal).
template <class F>
decltype(auto) with_mode(BlendMode mode, F&& f) {
  switch (mode) {
    case BlendMode::Darken: return f(Darken{});
    case BlendMode::Multiply: return f(Multiply{});
    case BlendMode::ColorBurn: return f(ColorBurn{});
    case BlendMode::LinearBurn: return f(LinearBurn{});
    case BlendMode::DarkerColor: return f(DarkerColor{});
    case BlendMode::Lighten: return f(Lighten{});
    case BlendMode::Screen: return f(Screen{});
    case BlendMode::ColorDodge: return f(ColorDodge{});
    case BlendMode::LinearDodge: return f(LinearDodge{});
    case BlendMode::LighterColor: return f(LighterColor{});
    case BlendMode::Overlay: return f(Overlay{});
    case BlendMode::SoftLight: return f(SoftLight{});
    case BlendMode::HardLight: return f(HardLight{});
    case BlendMode::VividLight: return f(VividLight{});
    case BlendMode::LinearLight: return f(LinearLight{});
    case BlendMode::PinLight: return f(PinLight{});
    case BlendMode::HardMix: return f(HardMix{});
    case BlendMode::Difference: return f(Difference{});
    case BlendMode::Exclusion: return f(Exclusion{});
    case BlendMode::Subtract: return f(Subtract{});
    case BlendMode::Divide: return f(Divide{});
    case BlendMode::Hue: return f(Hue{});
    case BlendMode::Saturation: return f(Saturation{});
    case BlendMode::Color: return f(Color{});
    case BlendMode::Luminosity: return f(Luminosity{});
    case BlendMode::Normal:
    case BlendMode::Dissolve:
    case BlendMode::PassThrough: break;
  }
  return f(Normal{});
}

}  // namespace layers::ops
