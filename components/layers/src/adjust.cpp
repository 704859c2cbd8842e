// The adjustments on one colour, gradients, patterns and blending ranges. Adjustments that act on
// each channel alone are tables of the channel's value (one per colour channel, built when the
// plan is made); the others work on the pixel's hue, saturation and lightness or its luminosity.

#include "layers/adjust.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "angles.hpp"
#include "fills.hpp"
#include "blend_ops.hpp"
#include "spline.hpp"
#include "layers/scene.hpp"
#include "parallel.hpp"

namespace layers {

namespace {

constexpr int kTable = 4096;  // table steps over 0..1

float clamp01(double v) { return static_cast<float>(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0)); }

double levels(const LevelsChannel& l, double v) {
  const double span = l.in_white - l.in_black;
  double t = span > 0 ? (v - l.in_black) / span : (v >= l.in_black ? 1.0 : 0.0);
  t = std::clamp(t, 0.0, 1.0);
  const double g = l.gamma > 0 ? l.gamma : 1.0;
  if (g != 1.0) t = std::pow(t, 1.0 / g);
  return l.out_black + (l.out_white - l.out_black) * t;
}

using detail::Spline;

double to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double from_linear(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

struct Hsl {
  double h = 0, s = 0, l = 0;  // degrees, 0..1, 0..1
};
Hsl to_hsl(const float* c) {
  const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  Hsl o;
  o.l = (mx + mn) / 2;
  const double d = mx - mn;
  if (d <= 1e-9) return o;
  o.s = o.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  if (mx == c[0]) o.h = (c[1] - c[2]) / d + (c[1] < c[2] ? 6 : 0);
  else if (mx == c[1]) o.h = (c[2] - c[0]) / d + 2;
  else o.h = (c[0] - c[1]) / d + 4;
  o.h *= 60;
  return o;
}
void from_hsl(Hsl v, float* c) {
  v.h = std::fmod(v.h, 360.0);
  if (v.h < 0) v.h += 360;
  const double q = v.l < 0.5 ? v.l * (1 + v.s) : v.l + v.s - v.l * v.s, p = 2 * v.l - q;
  auto ch = [&](double t) {
    t = t - std::floor(t);
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  const double h = v.h / 360;
  c[0] = clamp01(ch(h + 1.0 / 3));
  c[1] = clamp01(ch(h));
  c[2] = clamp01(ch(h - 1.0 / 3));
}

// Lightness -100..100: towards black or towards white.
float lighten(float v, double l) { return clamp01(l < 0 ? v * (1 + l / 100) : v + (1 - v) * l / 100); }
double saturate(double s, double amount) { return std::clamp(s * (1 + amount / 100), 0.0, 1.0); }

// How much of a hue range a hue (degrees) is in.
double range_weight(const std::array<double, 4>& r, double h) {
  std::array<double, 4> v = r;
  for (int i = 1; i < 4; ++i)
    while (v[i] < v[i - 1]) v[i] += 360;
  double best = 0;
  for (double k : {h - 360, h, h + 360}) {
    double w = 0;
    if (k < v[0] || k > v[3]) w = 0;
    else if (k < v[1]) w = (k - v[0]) / std::max(1e-9, v[1] - v[0]);
    else if (k <= v[2]) w = 1;
    else w = (v[3] - k) / std::max(1e-9, v[3] - v[2]);
    best = std::max(best, w);
  }
  return best;
}

}  // namespace

std::array<float, 4> gradient_at(const Gradient& g, double t) noexcept {
  t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
  // Where t falls between two stops, as the fraction towards the second after the midpoint.
  auto between = [&](double a_loc, double b_loc, double mid) {
    const double span = b_loc - a_loc;
    if (span <= 1e-9) return t >= b_loc ? 1.0 : 0.0;
    const double u = std::clamp((t - a_loc) / span, 0.0, 1.0);
    const double m = std::clamp(mid, 0.001, 0.999);
    return u < m ? 0.5 * u / m : 0.5 + 0.5 * (u - m) / (1 - m);
  };
  std::array<float, 4> out{0, 0, 0, 1};
  const auto& cs = g.colors;
  if (!cs.empty()) {
    std::size_t i = 0;
    while (i + 1 < cs.size() && cs[i + 1].location <= t) ++i;
    if (t <= cs.front().location || i + 1 == cs.size()) {
      const auto& s = t <= cs.front().location ? cs.front() : cs.back();
      out = {clamp01(s.color[0]), clamp01(s.color[1]), clamp01(s.color[2]), 1};
    } else {
      const double f = between(cs[i].location, cs[i + 1].location, cs[i].midpoint);
      for (int c = 0; c < 3; ++c) out[c] = clamp01(cs[i].color[c] + (cs[i + 1].color[c] - cs[i].color[c]) * f);
    }
  }
  const auto& os = g.opacities;
  if (!os.empty()) {
    std::size_t i = 0;
    while (i + 1 < os.size() && os[i + 1].location <= t) ++i;
    if (t <= os.front().location || i + 1 == os.size()) {
      out[3] = clamp01(t <= os.front().location ? os.front().opacity : os.back().opacity);
    } else {
      const double f = between(os[i].location, os[i + 1].location, os[i].midpoint);
      out[3] = clamp01(os[i].opacity + (os[i + 1].opacity - os[i].opacity) * f);
    }
  }
  return out;
}

struct AdjustPlan::Impl {
  Adjustment a;
  bool tabled = false;
  std::array<std::vector<float>, 3> tables;  // per colour channel, kTable + 1 entries
  std::vector<std::array<float, 3>> gradient;  // gradient map: kTable + 1 colours

  void make_tables(auto&& f) {
    tabled = true;
    for (int c = 0; c < 3; ++c) {
      tables[c].resize(kTable + 1);
      for (int i = 0; i <= kTable; ++i) tables[c][i] = clamp01(f(c, double(i) / kTable));
    }
  }

  static float look(const std::vector<float>& t, float v) {
    const float x = std::clamp(v, 0.0F, 1.0F) * kTable;
    const int i = std::min(kTable - 1, static_cast<int>(x));
    const float f = x - static_cast<float>(i);
    return t[i] + (t[i + 1] - t[i]) * f;
  }

  // The adjustment `s` (the one held) on one colour.
  template <class T>
  void pixel(const T& s, float* c) const;
};

namespace {

// The kinds drawn through their tables alone (one curve a channel); every other kind has its own
// branch in `pixel`. A kind that is neither does not compile, so none is read and drawn as nothing.
template <class T>
constexpr bool kTabled = std::is_same_v<T, Levels> || std::is_same_v<T, Curves> ||
                         std::is_same_v<T, BrightnessContrast> || std::is_same_v<T, Exposure> ||
                         std::is_same_v<T, Invert>;

struct Maker {
  AdjustPlan::Impl& p;

  void operator()(const Levels& l) {
    const LevelsChannel* ch[3] = {&l.red, &l.green, &l.blue};
    p.make_tables([&](int c, double v) { return levels(l.master, levels(*ch[c], v)); });
  }
  void operator()(const Curves& cv) {
    const Spline master(cv.master);
    const Spline per[3] = {Spline(cv.red), Spline(cv.green), Spline(cv.blue)};
    p.make_tables([&](int c, double v) { return master(std::clamp(per[c](v), 0.0, 1.0)); });
  }
  void operator()(const BrightnessContrast& b) {
    p.make_tables([&](int, double v) {
      if (b.legacy) {
        v += b.brightness / 255.0;
        const double c = std::clamp(b.contrast, -100.0, 100.0);
        const double k = c >= 0 ? (c >= 100 ? 1e6 : 1 / (1 - c / 100)) : 1 + c / 100;
        return b.mean + (v - b.mean) * k;
      }
      v = std::pow(std::clamp(v, 0.0, 1.0), std::exp2(-std::clamp(b.brightness, -150.0, 150.0) / 100));
      return 0.5 + (v - 0.5) * (1 + std::clamp(b.contrast, -50.0, 100.0) / 100);
    });
  }
  void operator()(const Exposure& e) {
    const double gain = std::exp2(e.exposure), g = e.gamma > 0 ? e.gamma : 1;
    p.make_tables([&](int, double v) {
      const double l = std::max(0.0, to_linear(v) * gain + e.offset);
      return from_linear(std::pow(l, 1 / g));
    });
  }
  void operator()(const Invert&) {
    p.make_tables([](int, double v) { return 1 - v; });
  }
  void operator()(const ColorBalance& b) {
    // Each tone's weight on the channel's own value, zero at black and white.
    p.make_tables([&](int c, double v) {
      const double ws = 6.75 * v * (1 - v) * (1 - v), wm = 4 * v * (1 - v), wh = 6.75 * v * v * (1 - v);
      return v + 0.25 * (ws * b.tones[0][c] + wm * b.tones[1][c] + wh * b.tones[2][c]) / 100;
    });
  }
  void operator()(const GradientMap& g) {
    p.gradient.resize(kTable + 1);
    for (int i = 0; i <= kTable; ++i) {
      const double t = double(i) / kTable;
      const auto c = gradient_at(g.gradient, g.reverse ? 1 - t : t);
      p.gradient[i] = {c[0], c[1], c[2]};
    }
  }
  // The kinds drawn per pixel make no tables; a tabled kind has to make its own.
  template <class T>
    requires(!kTabled<T>)
  void operator()(const T&) {}
};

}  // namespace

template <class T>
void AdjustPlan::Impl::pixel([[maybe_unused]] const T& s, float* c) const {
  if constexpr (std::is_same_v<T, ColorBalance>) {
    float o[3];
    for (int k = 0; k < 3; ++k) o[k] = look(tables[k], c[k]);
    if (s.preserve_luminosity) ops::set_lum(o, ops::lum3(c), c);
    else std::copy(o, o + 3, c);
  } else if constexpr (std::is_same_v<T, HueSaturation>) {
    Hsl h = to_hsl(c);
    if (s.colorize) {
      h = Hsl{s.hue, std::clamp(s.saturation / 100, 0.0, 1.0), ops::lum3(c)};
      from_hsl(h, c);
      for (int k = 0; k < 3; ++k) c[k] = lighten(c[k], s.lightness);
      return;
    }
    double dh = s.hue, ds = s.saturation, dl = s.lightness;
    for (const auto& r : s.ranges) {
      if (r.hue == 0 && r.saturation == 0 && r.lightness == 0) continue;
      const double w = h.s > 0 ? range_weight(r.range, h.h) : 0;
      dh += w * r.hue, ds += w * r.saturation, dl += w * r.lightness;
    }
    h.h += dh;
    h.s = saturate(h.s, std::clamp(ds, -100.0, 100.0));
    from_hsl(h, c);
    for (int k = 0; k < 3; ++k) c[k] = lighten(c[k], std::clamp(dl, -100.0, 100.0));
  } else if constexpr (std::is_same_v<T, Vibrance>) {
    Hsl h = to_hsl(c);
    h.s = saturate(h.s, s.saturation);
    h.s = std::clamp(h.s * (1 + s.vibrance / 100 * (1 - h.s)), 0.0, 1.0);
    from_hsl(h, c);
  } else if constexpr (std::is_same_v<T, BlackWhite>) {
    // The colour as grey + a secondary (two channels) + a primary (one channel): each part
    // turns to grey at its hue's weight.
    int mx = 0, mn = 0;
    for (int k = 1; k < 3; ++k) {
      if (c[k] > c[mx]) mx = k;
      if (c[k] < c[mn]) mn = k;
    }
    if (mx == mn) mn = (mx + 1) % 3;
    const int md = 3 - mx - mn;
    // primaries: red 0, green 2, blue 4; secondaries: yellow (r+g) 1, cyan (g+b) 3, magenta (r+b) 5
    static constexpr int kPrimary[3] = {0, 2, 4};
    const int pair = mx + md;  // 1: r+g, 3: g+b, 2: r+b
    const int secondary = pair == 1 ? 1 : pair == 3 ? 3 : 5;
    const double grey = c[mn] + (c[md] - c[mn]) * s.weights[secondary] / 100 +
                        (c[mx] - c[md]) * s.weights[kPrimary[mx]] / 100;
    const float g = clamp01(grey);
    if (s.tint) {
      ops::set_lum(s.tint->data(), g, c);
      // A tint keeps black and white.
      return;
    }
    c[0] = c[1] = c[2] = g;
  } else if constexpr (std::is_same_v<T, PhotoFilter>) {
    const float l = ops::lum3(c);
    const double d = std::clamp(s.density, 0.0, 1.0);
    float o[3];
    for (int k = 0; k < 3; ++k) o[k] = clamp01(c[k] + (c[k] * s.color[k] - c[k]) * d);
    if (s.preserve_luminosity) ops::set_lum(o, l, c);
    else std::copy(o, o + 3, c);
  } else if constexpr (std::is_same_v<T, ChannelMixer>) {
    float o[3];
    for (int k = 0; k < 3; ++k) {
      const auto& w = s.outputs[s.monochrome ? 3 : k];
      o[k] = clamp01((w[0] * c[0] + w[1] * c[1] + w[2] * c[2] + w[3]) / 100);
    }
    std::copy(o, o + 3, c);
  } else if constexpr (std::is_same_v<T, Posterize>) {
    // Steps, not a table: no value between two levels.
    const float n = static_cast<float>(std::clamp(s.levels, 2, 255) - 1);
    for (int k = 0; k < 3; ++k) c[k] = std::floor(std::clamp(c[k], 0.0F, 1.0F) * n + 0.5F) / n;
  } else if constexpr (std::is_same_v<T, Threshold>) {
    // On the 8-bit luminosity, as the level is set.
    const float l = std::round(ops::lum3(c) * 255.0F);
    c[0] = c[1] = c[2] = l >= static_cast<float>(std::clamp(s.level, 1, 255)) ? 1.0F : 0.0F;
  } else if constexpr (std::is_same_v<T, GradientMap>) {
    const float x = std::clamp(ops::lum3(c), 0.0F, 1.0F) * kTable;
    const int i = std::min(kTable - 1, static_cast<int>(x));
    const float f = x - static_cast<float>(i);
    for (int k = 0; k < 3; ++k) c[k] = gradient[i][k] + (gradient[i + 1][k] - gradient[i][k]) * f;
  } else if constexpr (std::is_same_v<T, SelectiveColor>) {
    const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    float mid = c[0] + c[1] + c[2] - mx - mn;
    double w[9] = {};
    // Reds, yellows, greens, cyans, blues, magentas: the primary of the largest channel
    // by how much it leads, the secondary of the two largest by how much they lead.
    int top = 0, low = 0;
    for (int k = 1; k < 3; ++k) {
      if (c[k] > c[top]) top = k;
      if (c[k] < c[low]) low = k;
    }
    if (mx > mn) {
      if (low == top) low = (top + 1) % 3;
      const int second = 3 - top - low;
      w[top * 2] = mx - mid;
      const int pair = top + second;
      w[pair == 1 ? 1 : pair == 3 ? 3 : 5] = mid - mn;
    }
    w[6] = std::clamp((mn - 0.5) * 2, 0.0, 1.0);
    w[8] = std::clamp((0.5 - mx) * 2, 0.0, 1.0);
    w[7] = std::clamp(1.0 - std::abs(mx - 0.5) - std::abs(mn - 0.5), 0.0, 1.0);
    float o[3];
    for (int k = 0; k < 3; ++k) {
      double ink = 0;
      for (int r = 0; r < 9; ++r) ink += w[r] * (s.ranges[r][k] + s.ranges[r][3]) / 100;
      o[k] = clamp01(c[k] - ink * (s.absolute ? 1.0 : 1.0 - c[k]));
    }
    std::copy(o, o + 3, c);
  } else {
    static_assert(kTabled<T>, "an adjustment kind has no drawing");
    if (tabled)
      for (int k = 0; k < 3; ++k) c[k] = look(tables[k], c[k]);
  }
}

AdjustPlan::AdjustPlan(const Adjustment& a) : impl_(std::make_unique<Impl>()) {
  impl_->a = a;
  std::visit(Maker{*impl_}, a);
}

AdjustPlan::~AdjustPlan() = default;

void AdjustPlan::apply(float* rgb, std::int64_t n, std::int64_t stride) const noexcept {
  if (impl_->tabled && !std::holds_alternative<ColorBalance>(impl_->a)) {
    const auto &r = impl_->tables[0], &g = impl_->tables[1], &b = impl_->tables[2];
    for (std::int64_t i = 0; i < n; ++i, rgb += stride) {
      rgb[0] = Impl::look(r, rgb[0]);
      rgb[1] = Impl::look(g, rgb[1]);
      rgb[2] = Impl::look(b, rgb[2]);
    }
    return;
  }
  // The kind is chosen once for the run, not for each pixel.
  std::visit(
      [&](const auto& s) {
        for (std::int64_t i = 0; i < n; ++i, rgb += stride) impl_->pixel(s, rgb);
      },
      impl_->a);
}

Rgb AdjustPlan::apply(const Rgb& c) const noexcept {
  Rgb o = c;
  apply(o.data(), 1, 3);
  return o;
}

// ---- Generated fills ----

namespace detail {

GradientDrawing::GradientDrawing(const GradientFill& g, double box_left, double box_top, double box_width, double box_height)
    : style_(g.style), reverse_(g.reverse) {
  const double a = detail::within_turn(g.angle, 90) * std::numbers::pi / 180;
  dx_ = std::cos(a), dy_ = -std::sin(a);
  const auto offset = [](double v) { return std::isfinite(v) ? v / 100 : 0.0; };
  cx_ = box_left + box_width / 2 + offset(g.offset_x) * box_width;
  cy_ = box_top + box_height / 2 + offset(g.offset_y) * box_height;
  const double scale = std::isfinite(g.scale) && g.scale > 0.1 ? g.scale / 100 : 1;
  // Half the box's extent along the gradient's direction.
  half_ = std::max(0.5, (std::abs(box_width * dx_) + std::abs(box_height * dy_)) / 2 * scale);
  // The colours as bytes at each step of the table, rounded to the nearest.
  auto table = std::make_shared<std::uint8_t[]>(std::size_t{kTable + 1} * 4);
  for (int i = 0; i <= kTable; ++i) {
    const auto c = gradient_at(g.gradient, double(i) / kTable);
    for (int k = 0; k < 4; ++k) table[std::size_t(i) * 4 + k] = static_cast<std::uint8_t>(std::clamp(c[k], 0.0F, 1.0F) * 255 + 0.5F);
  }
  table_ = std::move(table);
  // A smaller drawing's pixel spans 1 / resolution document pixels each way.
  const auto spans = [](double r) { return std::isfinite(r) && r > 0 && r < 1 ? std::ceil(1 / r - 1e-9) : 1.0; };
  samples_ = static_cast<int>(std::min<double>(kMostSamples, std::max(spans(g.resolution[0]), spans(g.resolution[1]))));
}

std::uint64_t GradientDrawing::bytes() noexcept { return std::uint64_t{kTable + 1} * 4; }

std::uint8_t GradientDrawing::least_alpha() const noexcept {
  // A pixel is a colour of the table, or a mean of them weighted by their alphas.
  std::uint8_t least = 255;
  for (int i = 0; i <= kTable; ++i) least = std::min(least, table_[std::size_t(i) * 4 + 3]);
  return least;
}

template <class Put>
void GradientDrawing::along(double py, double x0, double step, std::size_t count, Put put) const {
  const double dx = dx_, dy = dy_, half = half_;
  py -= cy_;
  const auto row = [&](auto f) {
    for (std::size_t k = 0; k < count; ++k) {
      const double px = x0 + double(k) * step - cx_;
      const double at = f(px * dx + py * dy, -px * dy + py * dx);
      double t = std::isfinite(at) ? std::clamp(at, 0.0, 1.0) : 0.0;
      if (reverse_) t = 1 - t;
      put(k, &table_[static_cast<std::size_t>(t * kTable + 0.5) * 4]);
    }
  };
  switch (style_) {
    case GradientStyle::Linear: row([&](double a, double) { return (a / half + 1) / 2; }); break;
    case GradientStyle::Reflected: row([&](double a, double) { return 1 - std::abs(a) / half; }); break;
    case GradientStyle::Radial: row([&](double a, double c) { return std::hypot(a, c) / half; }); break;
    case GradientStyle::Diamond: row([&](double a, double c) { return (std::abs(a) + std::abs(c)) / half; }); break;
    case GradientStyle::Angle:
      row([&](double a, double c) {
        double turn = std::atan2(-c, a) / (2 * std::numbers::pi);
        if (turn < 0) turn += 1;
        return 1 - turn;
      });
      break;
  }
}

bool GradientDrawing::mean(std::int64_t x, std::int64_t y, const float* weights, std::uint8_t* out) const {
  // The colours averaged premultiplied (an opacity stop's clear colours lend none), each place's
  // share of the alpha its weight.
  const int n = samples_;
  float acc[4] = {0, 0, 0, 0}, all = 0;
  for (int j = 0; j < n; ++j)
    along(double(y) + (j + 0.5) / n, double(x) + 0.5 / n, 1.0 / n, std::size_t(n), [&](std::size_t i, const std::uint8_t* c) {
      const float w = weights ? weights[std::size_t(j) * std::size_t(n) + i] : 1.0F, al = c[3] * w;
      acc[0] += c[0] * al, acc[1] += c[1] * al, acc[2] += c[2] * al, acc[3] += al, all += w;
    });
  if (!(all > 0)) return false;
  const float inv = acc[3] > 0 ? 1.0F / acc[3] : 0.0F;
  for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(std::clamp(acc[k] * inv + 0.5F, 0.0F, 255.0F));
  out[3] = static_cast<std::uint8_t>(std::clamp(acc[3] / all + 0.5F, 0.0F, 255.0F));
  return true;
}

void GradientDrawing::draw(std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height,
                           std::uint8_t* out, std::size_t stride) const {
  const auto copy_to = [](std::uint8_t* o) { return [o](std::size_t k, const std::uint8_t* c) { std::memcpy(o + k * 4, c, 4); }; };
  for (std::uint32_t y = 0; y < height; ++y) along(double(top + y) + 0.5, double(left) + 0.5, 1, width, copy_to(out + stride * y));
  if (samples_ == 1) return;
  // A smaller drawing's pixel is the gradient's mean over it. Where the colours at its corners are
  // those at its centre mixed linearly, so is every colour within it, and the centre's is the mean;
  // elsewhere (at a centre, a seam, a stop or an end the gradient bends at) it is the mean of the
  // places spread evenly over the pixel.
  const auto w = std::size_t{width};
  std::vector<std::uint8_t> above((w + 1) * 4), below((w + 1) * 4);
  along(double(top), double(left), 1, w + 1, copy_to(above.data()));
  for (std::uint32_t y = 0; y < height; ++y) {
    along(double(top + y + 1), double(left), 1, w + 1, copy_to(below.data()));
    std::uint8_t* o = out + stride * y;
    for (std::size_t x = 0; x < w; ++x, o += 4) {
      const std::uint8_t *a = &above[x * 4], *b = &below[x * 4];
      bool bends = false;
      for (int k = 0; k < 4 && !bends; ++k)
        bends = std::abs((a[k] + a[k + 4] + b[k] + b[k + 4]) / 4.0F - o[k]) > kBent;
      if (bends) mean(left + std::int64_t(x), top + y, nullptr, o);
    }
    std::swap(above, below);
  }
}

}  // namespace detail

media::Image render_gradient(const GradientFill& g, std::int64_t box_left, std::int64_t box_top, double box_width,
                             double box_height, std::int64_t left, std::int64_t top, std::uint32_t width,
                             std::uint32_t height) {
  media::Image out(width, height, 4);
  if (out.empty()) return out;
  detail::GradientDrawing(g, double(box_left), double(box_top), box_width, box_height).draw(left, top, width, height, out.data(), out.row_bytes());
  return out;
}

// ---- Blending ranges ----

namespace {

float range_pass(const BlendRangeLimits& r, float v) {
  // On the 0..255 scale the sliders are set in.
  const float x = v * 255.0F, b0 = r.v[0] * 255.0F, b1 = r.v[1] * 255.0F, w0 = r.v[2] * 255.0F, w1 = r.v[3] * 255.0F;
  constexpr float eps = 1e-3F;
  if (x < b0 - eps) return 0;
  if (x < b1 - eps) return std::clamp((x - b0) / (b1 - b0), 0.0F, 1.0F);
  if (x <= w0 + eps) return 1;
  if (x <= w1 + eps) return std::clamp((w1 - x) / (w1 - w0), 0.0F, 1.0F);
  return 0;
}

}  // namespace

float blend_if_weight(const BlendIf& b, const float* src, const float* dest) noexcept {
  float w = 1;
  for (int k = 0; k < 4 && w > 0; ++k) {
    if (!b.source[k].passes_all()) w *= range_pass(b.source[k], k == 0 ? ops::lum3(src) : src[k - 1]);
    if (dest && !b.dest[k].passes_all()) w *= range_pass(b.dest[k], k == 0 ? ops::lum3(dest) : dest[k - 1]);
  }
  return w;
}

}  // namespace layers
