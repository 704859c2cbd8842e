#pragma once
// The per-pixel formulas of the blend modes (blend_modes.def) as small function objects named as the
// modes, so that the row loops of the compositor are instantiated once per mode and the mode is
// chosen once per row, not per pixel. b: backdrop, s: source, both straight colour in 0..1; the
// result is clamped to 0..1. The modes of the quick road are written once, in premultiplied form,
// for both roads.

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
// The soft light of the format's own program (not the W3C variant): below half the source darkens
// by 2bs + b²(1 − 2s), above it lightens by 2b(1 − s) + √b(2s − 1).
inline float soft_light(float b, float s) noexcept {
  if (s <= 0.5F) return 2.0F * b * s + b * b * (1.0F - 2.0F * s);
  return 2.0F * b * (1.0F - s) + std::sqrt(b) * (2.0F * s - 1.0F);
}
inline float vivid_light(float b, float s) noexcept {
  return s <= 0.5F ? burn(b, 2.0F * s) : dodge(b, 2.0F * (s - 0.5F));
}

// The larger and smaller of two values, of one channel (float) or of four at once (a vector of the
// compiler's extensions, which the quick road passes).
template <class T>
[[gnu::always_inline]] inline T lesser(T a, T b) noexcept {
  return a < b ? a : b;
}
template <class T>
[[gnu::always_inline]] inline T greater(T a, T b) noexcept {
  return a > b ? a : b;
}
template <class T>
[[gnu::always_inline]] inline T magnitude(T v) noexcept {
  return v < 0 ? -v : v;
}

// Separable modes that both roads draw (the quick ones of blend_modes.def): one formula in
// premultiplied form, cb the backdrop's premultiplied colour, ab its alpha and cs the source's
// straight colour, giving ab × B(cb / ab, cs), so that the quick road never divides by the
// backdrop's alpha; the general road takes it with ab = 1 on straight colour.
#define LAYERS_PREMULTIPLIED(Name, expr)                                                       \
  struct Name {                                                                                \
    static constexpr bool normal = false;                                                      \
    template <class T>                                                                         \
    [[gnu::always_inline]] static T premultiplied(T cb, [[maybe_unused]] T ab, T cs) noexcept { \
      return expr;                                                                             \
    }                                                                                          \
    void operator()(const float* b, const float* s, float* o) const noexcept {                 \
      o[0] = premultiplied(b[0], 1.0F, s[0]);                                                  \
      o[1] = premultiplied(b[1], 1.0F, s[1]);                                                  \
      o[2] = premultiplied(b[2], 1.0F, s[2]);                                                  \
    }                                                                                          \
  };
// Separable modes of the general road only: one formula per channel on straight colour.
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
  template <class T>
  [[gnu::always_inline]] static T premultiplied(T, T ab, T cs) noexcept {
    return ab * cs;
  }
  void operator()(const float*, const float* s, float* o) const noexcept {
    o[0] = s[0];
    o[1] = s[1];
    o[2] = s[2];
  }
};
// Dissolve's effect is on coverage, and a pass-through group's on what its children draw into:
// their colour is Normal's.
using Dissolve = Normal;
using PassThrough = Normal;

LAYERS_PREMULTIPLIED(Darken, lesser(cb, ab * cs))
LAYERS_PREMULTIPLIED(Multiply, cb * cs)
LAYERS_PREMULTIPLIED(LinearBurn, greater(T{}, cb + ab * cs - ab))
LAYERS_PREMULTIPLIED(Lighten, greater(cb, ab * cs))
LAYERS_PREMULTIPLIED(Screen, cb + ab * cs - cb * cs)
LAYERS_PREMULTIPLIED(LinearDodge, lesser(ab, cb + ab * cs))
LAYERS_PREMULTIPLIED(Difference, magnitude(cb - ab * cs))
LAYERS_PREMULTIPLIED(Exclusion, cb + ab * cs - 2.0F * cb * cs)
LAYERS_PREMULTIPLIED(Subtract, greater(T{}, cb - ab * cs))
// Hard light multiplies below half the source and screens with twice the source less one above
// it; overlay is hard light with backdrop and source exchanged ("backdrop at most half": 2cb <= ab).
LAYERS_PREMULTIPLIED(HardLight, cs <= 0.5F ? cb * (cs + cs) : cb + ab * (cs + cs - 1.0F) - cb * (cs + cs - 1.0F))
LAYERS_PREMULTIPLIED(Overlay, cb + cb <= ab ? cs * (cb + cb) : ab * cs + (cb + cb - ab) - cs * (cb + cb - ab))

LAYERS_SEPARABLE(ColorBurn, burn(b, s))
LAYERS_SEPARABLE(ColorDodge, dodge(b, s))
LAYERS_SEPARABLE(SoftLight, clamp01(soft_light(b, s)))
LAYERS_SEPARABLE(VividLight, vivid_light(b, s))
LAYERS_SEPARABLE(LinearLight, clamp01(b + 2.0F * s - 1.0F))
LAYERS_SEPARABLE(PinLight, s <= 0.5F ? std::min(b, 2.0F * s) : std::max(b, 2.0F * s - 1.0F))
LAYERS_SEPARABLE(HardMix, b + s >= 1.0F ? 1.0F : 0.0F)
LAYERS_SEPARABLE(Divide, s <= 0.0F ? (b <= 0.0F ? 0.0F : 1.0F) : std::min(1.0F, b / s))
#undef LAYERS_SEPARABLE
#undef LAYERS_PREMULTIPLIED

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
#define LAYERS_BLEND_MODE(Name, record, descriptor, quick) \
  case BlendMode::Name: return f(Name{});
#include "layers/blend_modes.def"
  }
  return f(Normal{});
}

// Whether a mode's formula is written in premultiplied form, as the quick road draws it.
template <class Op>
concept Premultiplied = requires(float v) { Op::premultiplied(v, v, v); };

}  // namespace layers::ops
