#include "effects.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace layers::detail {

namespace {

struct Box {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t w() const { return x1 - x0; }
  std::int64_t h() const { return y1 - y0; }
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  Box cut(const Box& o) const { return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)}; }
  Box grow(std::int64_t r) const { return {x0 - r, y0 - r, x1 + r, y1 + r}; }
};

// Values over a box of the canvas, row-major.
struct Plane {
  Box box;
  std::vector<float> v;
  Plane() = default;
  Plane(Box b, float fill) : box(b), v(static_cast<std::size_t>(std::max<std::int64_t>(0, b.w() * b.h())), fill) {}
  float& at(std::int64_t x, std::int64_t y) { return v[static_cast<std::size_t>((y - box.y0) * box.w() + (x - box.x0))]; }
  float get(std::int64_t x, std::int64_t y, float outside) const {
    if (x < box.x0 || y < box.y0 || x >= box.x1 || y >= box.y1) return outside;
    return v[static_cast<std::size_t>((y - box.y0) * box.w() + (x - box.x0))];
  }
};

float unit(double v) { return std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 1.0)) : 0.0F; }
double length(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1000.0) : 0.0; }

float alpha_at(const media::Image& img, std::uint32_t x, std::uint32_t y) {
  const auto ch = img.channels();
  if (ch != 2 && ch != 4) return 1.0F;
  if (img.depth() == 16) {
    const auto* p = reinterpret_cast<const std::uint16_t*>(img.row(y)) + std::size_t{x} * ch;
    return p[ch - 1] / 65535.0F;
  }
  return img.row(y)[std::size_t{x} * ch + ch - 1] / 255.0F;
}

// The layer's shape over `box`: its pixels' alpha (or full cover) under its masks.
Plane shape_over(Box box, const media::Image* image, std::int64_t left, std::int64_t top, const MaskPlane* mask,
                 const MaskPlane* vmask, const Box& canvas) {
  Plane s(box, 0.0F);
  const Box src = image ? Box{left, top, left + std::int64_t{image->width()}, top + std::int64_t{image->height()}} : canvas;
  const Box in = box.cut(src);
  if (in.empty()) return s;
  std::vector<float> row(static_cast<std::size_t>(in.w()) * 4);
  for (std::int64_t y = in.y0; y < in.y1; ++y) {
    for (std::int64_t x = in.x0; x < in.x1; ++x)
      row[static_cast<std::size_t>(x - in.x0) * 4 + 3] =
          image ? alpha_at(*image, static_cast<std::uint32_t>(x - left), static_cast<std::uint32_t>(y - top)) : 1.0F;
    if (mask) mask->apply(row.data(), in.x0, in.x1, y);
    if (vmask) vmask->apply(row.data(), in.x0, in.x1, y);
    for (std::int64_t x = in.x0; x < in.x1; ++x) s.at(x, y) = row[static_cast<std::size_t>(x - in.x0) * 4 + 3];
  }
  return s;
}

// Squared distances along one line to the nearest seed (f = 0 at seeds, huge elsewhere), by the
// lower envelope of parabolas.
void distance_line(const double* f, std::int64_t n, double* d, std::vector<std::int64_t>& v, std::vector<double>& z) {
  v.assign(static_cast<std::size_t>(n), 0);
  z.assign(static_cast<std::size_t>(n) + 1, 0);
  std::int64_t k = 0;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  const auto meet = [&](std::int64_t q, std::int64_t p) {
    return ((f[q] + double(q * q)) - (f[p] + double(p * p))) / double(2 * q - 2 * p);
  };
  for (std::int64_t q = 1; q < n; ++q) {
    double s = meet(q, v[static_cast<std::size_t>(k)]);
    while (k > 0 && s <= z[static_cast<std::size_t>(k)]) {
      --k;
      s = meet(q, v[static_cast<std::size_t>(k)]);
    }
    ++k;
    v[static_cast<std::size_t>(k)] = q;
    z[static_cast<std::size_t>(k)] = s;
    z[static_cast<std::size_t>(k) + 1] = std::numeric_limits<double>::infinity();
  }
  k = 0;
  for (std::int64_t q = 0; q < n; ++q) {
    while (z[static_cast<std::size_t>(k) + 1] < double(q)) ++k;
    const std::int64_t p = v[static_cast<std::size_t>(k)];
    d[q] = double((q - p) * (q - p)) + f[p];
  }
}

// The distance of every pixel to the nearest pixel where `seed` holds (a large value when none does).
std::vector<double> distances(const std::vector<char>& seed, std::int64_t w, std::int64_t h) {
  constexpr double kFar = 1e12;
  std::vector<double> g(seed.size());
  for (std::size_t i = 0; i < seed.size(); ++i) g[i] = seed[i] ? 0.0 : kFar;
  std::vector<double> f(static_cast<std::size_t>(std::max(w, h))), d(f.size());
  std::vector<std::int64_t> v;
  std::vector<double> z;
  for (std::int64_t x = 0; x < w; ++x) {
    for (std::int64_t y = 0; y < h; ++y) f[static_cast<std::size_t>(y)] = g[static_cast<std::size_t>(y * w + x)];
    distance_line(f.data(), h, d.data(), v, z);
    for (std::int64_t y = 0; y < h; ++y) g[static_cast<std::size_t>(y * w + x)] = d[static_cast<std::size_t>(y)];
  }
  for (std::int64_t y = 0; y < h; ++y) {
    double* r = g.data() + y * w;
    std::copy(r, r + w, f.begin());
    distance_line(f.data(), w, d.data(), v, z);
    for (std::int64_t x = 0; x < w; ++x) r[x] = std::sqrt(std::min(d[static_cast<std::size_t>(x)], kFar));
  }
  return g;
}

// The signed distance of each pixel centre to the shape's edge, negative inside: whole pixels from
// the distance transforms of the inside (alpha at least one half) and the outside, anti-aliased
// edge pixels from their coverage.
Plane signed_distance(const Plane& s) {
  const std::int64_t w = s.box.w(), h = s.box.h();
  std::vector<char> inside(s.v.size()), outside(s.v.size());
  for (std::size_t i = 0; i < s.v.size(); ++i) {
    inside[i] = s.v[i] >= 0.5F;
    outside[i] = !inside[i];
  }
  const auto to_inside = distances(inside, w, h);
  const auto to_outside = distances(outside, w, h);
  Plane sd(s.box, 0.0F);
  for (std::size_t i = 0; i < s.v.size(); ++i) {
    const float a = s.v[i];
    if (a > 0.0F && a < 1.0F) sd.v[i] = 0.5F - a;
    else if (inside[i]) sd.v[i] = -static_cast<float>(to_outside[i] - 0.5);
    else sd.v[i] = static_cast<float>(to_inside[i] - 0.5);
  }
  return sd;
}

float coverage(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// Blur sizes as the independent renderer draws them: a blur of `size` pixels falls off like a
// Gaussian of size / 3.5 (+ a quarter pixel) and reaches about 0.6 × size; spread (or choke) p grows
// the matte by 0.52 p × size first and narrows the blur to 1 / (1 + p) of it, so that even a spread
// of 100 % leaves a soft edge. (The published description names the parameters only.)
double blur_sigma(double size, double spread) { return size > 0 ? (size / 3.5 + 0.25) / (1.0 + spread) : 0.0; }
double spread_radius(double size, double spread) { return 0.52 * spread * size; }

// A matte: the shape (or, inverted, what is outside it) grown by the spread, then blurred.
Plane matte(const Plane& s, const Plane* sd, double size, double spread, bool inverted) {
  const double r = spread_radius(size, spread);
  Plane m(s.box, 0.0F);
  if (r > 0 && sd) {
    for (std::size_t i = 0; i < m.v.size(); ++i)
      m.v[i] = coverage(inverted ? r + sd->v[i] + 0.5 : r - sd->v[i] + 0.5);
  } else {
    for (std::size_t i = 0; i < m.v.size(); ++i) m.v[i] = inverted ? 1.0F - s.v[i] : s.v[i];
  }
  box_blur(m.v, m.box.w(), m.box.h(), blur_sigma(size, spread));
  return m;
}

// The glow's range: the fall-off's outer `range` of values is stretched over the whole contour
// (the renderer's linear contour, value / range, clamped).
float ranged(float v, double range) {
  const double r = std::clamp(std::isfinite(range) ? range : 0.5, 0.01, 1.0);
  return static_cast<float>(std::min(1.0, v / r));
}

// A picture of one colour whose alpha is `alpha(x, y)` over `box`, as a node.
template <class F>
Node painted(const char* name, Box box, const Rgb& c, BlendMode mode, double opacity, F alpha) {
  Node n;
  n.name = name;
  n.kind = NodeKind::Pixel;
  n.mode = mode == BlendMode::PassThrough ? BlendMode::Normal : mode;
  n.opacity = unit(opacity);
  if (box.empty()) return n;
  media::Image img(static_cast<std::uint32_t>(box.w()), static_cast<std::uint32_t>(box.h()), 4);
  const std::uint8_t rgb[3] = {media::round_channel(unit(c[0]) * 255.0F), media::round_channel(unit(c[1]) * 255.0F),
                               media::round_channel(unit(c[2]) * 255.0F)};
  for (std::int64_t y = box.y0; y < box.y1; ++y) {
    std::uint8_t* p = img.row(static_cast<std::uint32_t>(y - box.y0));
    for (std::int64_t x = box.x0; x < box.x1; ++x, p += 4) {
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
      p[3] = media::round_channel(std::clamp(alpha(x, y), 0.0F, 1.0F) * 255.0F);
    }
  }
  n.pixels = Placed{box.x0, box.y0, std::move(img)};
  return n;
}

struct Offset {
  std::int64_t dx = 0, dy = 0;
};

// Where a shadow falls: away from the light, `distance` pixels, to the nearest whole pixel.
Offset away_from_light(double angle, double distance) {
  if (!std::isfinite(angle)) angle = 120;
  const double a = angle * std::numbers::pi / 180.0, d = length(distance);
  return {std::llround(-std::cos(a) * d), std::llround(std::sin(a) * d)};
}

// ---- gradients ----

// The mix between two stops at t (0..1 between them) with the midpoint where it is one half.
double with_midpoint(double t, double mid) {
  mid = std::clamp(std::isfinite(mid) ? mid : 0.5, 0.01, 0.99);
  return t < mid ? 0.5 * t / mid : 0.5 + 0.5 * (t - mid) / (1.0 - mid);
}

template <class Stop, class Get>
auto sample_stops(const std::vector<Stop>& stops, double t, Get get) {
  using V = decltype(get(stops.front()));
  if (t <= stops.front().location) return get(stops.front());
  if (t >= stops.back().location) return get(stops.back());
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const Stop& a = stops[i];
    const Stop& b = stops[i + 1];
    if (t > b.location) continue;
    const double span = b.location - a.location;
    const double k = span > 0 ? with_midpoint((t - a.location) / span, a.midpoint) : 1.0;
    const V va = get(a), vb = get(b);
    return V(va + (vb - va) * k);
  }
  return get(stops.back());
}

struct GradientTable {
  static constexpr int kSize = 1024;
  std::vector<std::array<float, 4>> v;
  explicit GradientTable(const Gradient& g) : v(kSize + 1) {
    auto colors = g.colors;
    auto opacities = g.opacities;
    std::stable_sort(colors.begin(), colors.end(), [](const auto& a, const auto& b) { return a.location < b.location; });
    std::stable_sort(opacities.begin(), opacities.end(),
                     [](const auto& a, const auto& b) { return a.location < b.location; });
    for (int i = 0; i <= kSize; ++i) {
      const double t = double(i) / kSize;
      auto& o = v[static_cast<std::size_t>(i)];
      if (colors.empty()) {
        o = {0, 0, 0, 1};
      } else {
        for (int c = 0; c < 3; ++c)
          o[static_cast<std::size_t>(c)] = static_cast<float>(
              sample_stops(colors, t, [c](const GradientStop& s) { return double(s.color[static_cast<std::size_t>(c)]); }));
        o[3] = 1;
      }
      if (!opacities.empty())
        o[3] = unit(sample_stops(opacities, t, [](const OpacityStop& s) { return s.opacity; }));
    }
  }
  const std::array<float, 4>& at(double t) const {
    if (!std::isfinite(t)) t = 0;
    return v[static_cast<std::size_t>(std::lround(std::clamp(t, 0.0, 1.0) * kSize))];
  }
};

// The gradient's position 0..1 at pixel (x, y) of `box` (the layer's bounds or the canvas).
struct GradientGeometry {
  double cx, cy, ux, uy, half;
  GradientStyle style;
  bool reverse;
  GradientGeometry(const GradientOverlay& g, const Box& box) : style(g.style), reverse(g.reverse) {
    const double a = (std::isfinite(g.angle) ? g.angle : 90.0) * std::numbers::pi / 180.0;
    ux = std::cos(a);
    uy = -std::sin(a);
    const double w = double(box.w()), h = double(box.h());
    cx = box.x0 + w / 2 + (std::isfinite(g.offset_x) ? g.offset_x : 0) * w;
    cy = box.y0 + h / 2 + (std::isfinite(g.offset_y) ? g.offset_y : 0) * h;
    const double scale = std::clamp(std::isfinite(g.scale) ? g.scale : 1.0, 0.01, 100.0);
    // Half the gradient's length: the box's extent along the gradient's direction.
    half = std::max(0.5, (std::abs(w * ux) + std::abs(h * uy)) / 2 * scale);
  }
  double at(std::int64_t x, std::int64_t y) const {
    const double px = x + 0.5 - cx, py = y + 0.5 - cy;
    const double along = px * ux + py * uy, across = -px * uy + py * ux;
    double t = 0;
    switch (style) {
      case GradientStyle::Linear: t = 0.5 + along / (2 * half); break;
      // Mirrored about the centre line, whose colour is the last stop's: the renderer's form.
      case GradientStyle::Reflected: t = 1 - std::abs(along) / half; break;
      case GradientStyle::Radial: t = std::hypot(along, across) / half; break;
      case GradientStyle::Diamond: t = (std::abs(along) + std::abs(across)) / half; break;
      case GradientStyle::Angle: {
        // From the gradient's direction round against the clock (in the picture), once round.
        double turn = std::atan2(-across, along) / (2 * std::numbers::pi);
        if (turn < 0) turn += 1;
        t = 1 - turn;
        break;
      }
    }
    return reverse ? 1 - t : t;
  }
};

Node gradient_node(const GradientOverlay& g, const Plane& s, const Box& bounds, const Box& canvas) {
  Node n;
  n.name = "gradient overlay";
  n.kind = NodeKind::Pixel;
  n.mode = g.mode == BlendMode::PassThrough ? BlendMode::Normal : g.mode;
  n.opacity = unit(g.opacity);
  const Box out = s.box.cut(canvas).cut(bounds);
  if (out.empty()) return n;
  const GradientTable table(g.gradient);
  const GradientGeometry geo(g, g.align ? bounds : canvas);
  media::Image img(static_cast<std::uint32_t>(out.w()), static_cast<std::uint32_t>(out.h()), 4);
  for (std::int64_t y = out.y0; y < out.y1; ++y) {
    std::uint8_t* p = img.row(static_cast<std::uint32_t>(y - out.y0));
    for (std::int64_t x = out.x0; x < out.x1; ++x, p += 4) {
      const auto& c = table.at(geo.at(x, y));
      for (int k = 0; k < 4; ++k) p[k] = media::round_channel(c[static_cast<std::size_t>(k)] * 255.0F);
    }
  }
  n.pixels = Placed{out.x0, out.y0, std::move(img)};
  return n;
}

// How far around the shape the effects reach.
std::int64_t reach_of(const LayerEffects& fx) {
  double r = 0;
  auto blur_reach = [](double size) { return length(size) * 0.7 + 2; };
  for (const auto& s : fx.drop_shadows) r = std::max(r, length(s.distance) + blur_reach(s.size));
  for (const auto& s : fx.inner_shadows) r = std::max(r, length(s.distance) + blur_reach(s.size));
  for (const auto& g : fx.outer_glows) r = std::max(r, blur_reach(g.size));
  for (const auto& g : fx.inner_glows) r = std::max(r, blur_reach(g.size));
  for (const auto& s : fx.strokes) r = std::max(r, length(s.size) + 2);
  return static_cast<std::int64_t>(std::ceil(r));
}

bool needs_distances(const LayerEffects& fx) {
  auto spread = [](const auto& list) {
    return std::any_of(list.begin(), list.end(), [](const auto& e) { return e.spread > 0 && e.size > 0; });
  };
  return !fx.strokes.empty() || spread(fx.drop_shadows) || spread(fx.inner_shadows) || spread(fx.outer_glows) ||
         spread(fx.inner_glows);
}

}  // namespace

EffectNodes effect_nodes(const Node& n, const media::Image* image, std::int64_t left, std::int64_t top,
                         const MaskPlane* mask, const MaskPlane* vmask, std::uint32_t w, std::uint32_t h) {
  EffectNodes out;
  const LayerEffects& fx = n.effects;
  const Box canvas{0, 0, w, h};
  const std::int64_t reach = reach_of(fx);
  // The shape where it can matter to the canvas, then cut to what it covers.
  Box src = image ? Box{left, top, left + std::int64_t{image->width()}, top + std::int64_t{image->height()}} : canvas;
  for (const MaskPlane* m : {mask, vmask})
    if (m && m->limits_extent()) src = src.cut(Box{m->left, m->top, m->left + m->width, m->top + m->height});
  src = src.cut(canvas.grow(reach));
  if (src.empty()) return out;
  Box bounds{src.x1, src.y1, src.x0, src.y0};
  {
    const Plane s = shape_over(src, image, left, top, mask, vmask, canvas);
    for (std::int64_t y = src.y0; y < src.y1; ++y)
      for (std::int64_t x = src.x0; x < src.x1; ++x)
        if (s.get(x, y, 0) > 0.0F) bounds = {std::min(bounds.x0, x), std::min(bounds.y0, y), std::max(bounds.x1, x + 1),
                                             std::max(bounds.y1, y + 1)};
  }
  if (bounds.empty()) return out;
  const Box work = bounds.grow(reach + 1);
  const Plane s = shape_over(work, image, left, top, mask, vmask, canvas);
  const Plane sd = needs_distances(fx) ? signed_distance(s) : Plane{};
  const Plane* sdp = sd.v.empty() ? nullptr : &sd;

  for (auto it = fx.drop_shadows.rbegin(); it != fx.drop_shadows.rend(); ++it) {
    const Shadow& e = *it;
    const Plane m = matte(s, sdp, length(e.size), unit(e.spread), false);
    const Offset o = away_from_light(e.angle, e.distance);
    const Box box = Box{work.x0 + o.dx, work.y0 + o.dy, work.x1 + o.dx, work.y1 + o.dy}.cut(canvas);
    out.below.push_back(painted("drop shadow", box, e.color, e.mode, e.opacity, [&](std::int64_t x, std::int64_t y) {
      const float a = m.get(x - o.dx, y - o.dy, 0.0F);
      return e.knocks_out ? a * (1.0F - s.get(x, y, 0.0F)) : a;
    }));
  }
  for (auto it = fx.outer_glows.rbegin(); it != fx.outer_glows.rend(); ++it) {
    const Glow& e = *it;
    // The renderer draws a precise glow as a softer one; so do we.
    const Plane m = matte(s, sdp, length(e.size), unit(e.spread), false);
    out.below.push_back(painted("outer glow", work.cut(canvas), e.color, e.mode, e.opacity,
                                [&](std::int64_t x, std::int64_t y) { return ranged(m.get(x, y, 0.0F), e.range); }));
  }

  const Box inside = bounds.cut(canvas);
  for (auto it = fx.gradient_overlays.rbegin(); it != fx.gradient_overlays.rend(); ++it)
    out.inside.push_back(gradient_node(*it, s, bounds, canvas));
  if (!fx.gradient_overlays.empty() && n.overlay && n.overlay->enabled) {
    // The colour overlay lies over the gradient overlays: drawn as a fill clipped to the layer.
    Node f;
    f.name = "colour overlay";
    f.kind = NodeKind::Fill;
    f.fill_color = n.overlay->color;
    f.mode = n.overlay->mode == BlendMode::PassThrough ? BlendMode::Normal : n.overlay->mode;
    f.opacity = unit(n.overlay->opacity);
    out.inside.push_back(std::move(f));
    out.took_overlay = true;
  }
  for (auto it = fx.inner_glows.rbegin(); it != fx.inner_glows.rend(); ++it) {
    const Glow& e = *it;
    const Plane m = matte(s, sdp, length(e.size), unit(e.spread), true);
    out.inside.push_back(painted("inner glow", inside, e.color, e.mode, e.opacity, [&](std::int64_t x, std::int64_t y) {
      // From the centre: the edge glow's complement, as the renderer draws it.
      const float v = ranged(m.get(x, y, 1.0F), e.range);
      return e.from_center ? 1.0F - v : v;
    }));
  }
  for (auto it = fx.inner_shadows.rbegin(); it != fx.inner_shadows.rend(); ++it) {
    const Shadow& e = *it;
    const Plane m = matte(s, sdp, length(e.size), unit(e.spread), true);
    const Offset o = away_from_light(e.angle, e.distance);
    out.inside.push_back(painted("inner shadow", inside, e.color, e.mode, e.opacity,
                                 [&](std::int64_t x, std::int64_t y) { return m.get(x - o.dx, y - o.dy, 1.0F); }));
  }
  for (auto it = fx.strokes.rbegin(); it != fx.strokes.rend(); ++it) {
    const Stroke& e = *it;
    const double size = length(e.size);
    // The band of signed distances the stroke covers.
    const double lo = e.position == StrokePosition::Outside ? 0.0 : e.position == StrokePosition::Inside ? -size : -size / 2;
    const double hi = lo + size;
    out.above.push_back(painted("stroke", work.cut(canvas), e.color, e.mode, e.opacity, [&](std::int64_t x, std::int64_t y) {
      const double d = sd.get(x, y, 1e6F);
      return coverage(d - lo + 0.5) * coverage(hi - d + 0.5);
    }));
  }
  return out;
}

}  // namespace layers::detail
