#include "stroke.hpp"

#include <algorithm>
#include <memory>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "mask.hpp"

namespace layers::detail {

namespace {

struct Vec {
  double x = 0, y = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }

// Polygons filled non-zero give their union only when they all wind one way.
void add_polygon(VectorMask& out, std::vector<Vec> pts) {
  if (pts.size() < 3) return;
  double area = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) area += cross(pts[i], pts[(i + 1) % pts.size()]);
  if (!(std::abs(area) > 1e-12)) return;
  if (area < 0) std::reverse(pts.begin(), pts.end());
  Subpath sp;
  for (const Vec& p : pts) sp.knots.push_back(Knot{{p.x, p.y}, {p.x, p.y}, {p.x, p.y}});
  out.paths.push_back(std::move(sp));
}

constexpr std::size_t kMostPoints = 100000;
// The sides of all the round joins and caps of one outline together, at most.
constexpr std::size_t kMostDiscSides = 1000000;

// `sides`: at most.
void add_disc(VectorMask& out, Vec c, double r, int sides) {
  // Sides short enough that the polygon lies within a fiftieth of a pixel of the circle.
  const double fine = std::ceil(std::numbers::pi / std::acos(std::max(0.0, 1 - 0.02 / r)));
  const int n = std::clamp(static_cast<int>(std::min(fine, 720.0)), 8, std::max(8, sides));
  std::vector<Vec> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  add_polygon(out, std::move(pts));
}

// The corner at `v` between a segment along `d0` and the next along `d1` (unit directions): the
// wedge on its outer side that the two bands leave open.
void add_join(VectorMask& out, Vec v, Vec d0, Vec d1, double half, const StrokeStyle& s, int sides) {
  const double turn = cross(d0, d1);
  if (std::abs(turn) < 1e-9 && dot(d0, d1) > 0) return;  // straight on
  const double side = turn > 0 ? -1 : 1;
  const Vec n0 = Vec{-d0.y, d0.x} * side, n1 = Vec{-d1.y, d1.x} * side;
  const Vec a = v + n0 * half, b = v + n1 * half;
  const double cos_half = std::sqrt(std::max(0.0, (1 + dot(n0, n1)) / 2));
  // A gentle turn (a curve cut into lines) is joined by its miter whatever the style: it lies
  // within a hair of the round join there.
  const bool gentle = dot(d0, d1) > std::cos(0.2);
  if (s.join == StrokeJoin::Round && !gentle) {
    add_disc(out, v, half, sides);
  } else if ((s.join == StrokeJoin::Miter || gentle) && cos_half > 1e-9 && 1 / cos_half <= s.miter_limit) {
    Vec m = n0 + n1;
    const double len = std::hypot(m.x, m.y);
    if (len < 1e-12) return;
    m = m * (half / cos_half / len);
    add_polygon(out, {v, a, v + m, b});
  } else {
    add_polygon(out, {v, a, b});
  }
}

void add_cap(VectorMask& out, Vec end, Vec outward, double half, StrokeCap cap, int sides) {
  if (cap == StrokeCap::Round) {
    add_disc(out, end, half, sides);
  } else if (cap == StrokeCap::Square) {
    const Vec n{-outward.y, outward.x};
    const Vec far = end + outward * half;
    add_polygon(out, {end + n * half, far + n * half, far - n * half, end - n * half});
  }
}

// The value of a plane at a pixel of the canvas.
std::uint8_t at(const MaskPlane& p, std::int64_t x, std::int64_t y) {
  if (x < p.left || y < p.top || x >= p.left + p.width || y >= p.top + p.height) return p.outside;
  return p.px[static_cast<std::size_t>((y - p.top) * p.width + (x - p.left))];
}

}  // namespace

bool strokable(const VectorMask& paths) {
  std::size_t n = 0;
  for (const Subpath& sp : paths.paths)
    if ((n += subpath_points(sp).size()) > kMostPoints) return false;
  return true;
}

VectorMask stroke_outline(const VectorMask& paths, double half, const StrokeStyle& style) {
  VectorMask out;
  out.rule = FillRule::NonZero;
  if (!(half > 0) || !std::isfinite(half)) return out;
  // Each subpath's points, repeats and points that are not numbers left out.
  std::vector<std::vector<Vec>> lines;
  std::size_t points = 0, open = 0;
  for (const Subpath& sp : paths.paths) {
    std::vector<Vec>& pts = lines.emplace_back();
    for (const PathPoint& p : subpath_points(sp)) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      const Vec v{p.x, p.y};
      if (!pts.empty() && std::hypot(v.x - pts.back().x, v.y - pts.back().y) < 1e-6) continue;
      pts.push_back(v);
    }
    points += pts.size();
    if (!sp.closed) ++open;
  }
  // Round joins at every point and round caps at every end share the sides an outline may have.
  const std::size_t discs = (style.join == StrokeJoin::Round ? points : 0) + (style.cap == StrokeCap::Round ? 2 * open : 0);
  const int sides = static_cast<int>(std::min<std::size_t>(720, kMostDiscSides / std::max<std::size_t>(1, discs)));
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Subpath& sp = paths.paths[k];
    std::vector<Vec>& pts = lines[k];
    const bool closed = sp.closed && pts.size() > 2;
    if (closed && std::hypot(pts.front().x - pts.back().x, pts.front().y - pts.back().y) < 1e-6) pts.pop_back();
    if (pts.size() < 2) {
      // A lone point shows only as a round or square cap.
      if (pts.size() == 1 && !closed) {
        add_cap(out, pts[0], {1, 0}, half, style.cap, sides);
        add_cap(out, pts[0], {-1, 0}, half, style.cap, sides);
      }
      continue;
    }
    const std::size_t n = pts.size(), segments = closed ? n : n - 1;
    std::vector<Vec> dirs(segments);
    for (std::size_t i = 0; i < segments; ++i) {
      const Vec a = pts[i], b = pts[(i + 1) % n];
      const Vec d = b - a;
      const double len = std::hypot(d.x, d.y);
      dirs[i] = d * (1 / len);
      const Vec nrm = Vec{-dirs[i].y, dirs[i].x} * half;
      add_polygon(out, {a + nrm, b + nrm, b - nrm, a - nrm});
    }
    for (std::size_t i = closed ? 0 : 1; i < n - (closed ? 0 : 1); ++i)
      add_join(out, pts[i], dirs[(i + segments - 1) % segments], dirs[i % segments], half, style, sides);
    if (!closed) {
      add_cap(out, pts.front(), dirs.front() * -1, half, style.cap, sides);
      add_cap(out, pts.back(), dirs.back(), half, style.cap, sides);
    }
  }
  return out;
}

namespace {

// A shape planned for drawing: its paths, the stroke's outline and the box of what shows.
struct ShapeParts {
  VectorMask inside, outline;
  std::optional<Color8> fill;
  StrokeStyle stroke;
  bool stroked = false;
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint32_t canvas_w = 0, canvas_h = 0;
  bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
};

ShapeParts plan(const VectorMask& path, const std::optional<Color8>& fill, const StrokeStyle& stroke, std::uint32_t canvas_w,
                std::uint32_t canvas_h) {
  ShapeParts p;
  p.inside = path;
  p.inside.invert = false;
  p.inside.density = 1;
  p.inside.feather = 0;
  p.fill = fill;
  p.stroke = stroke;
  p.stroke.opacity = std::isfinite(stroke.opacity) ? std::clamp(stroke.opacity, 0.0, 1.0) : 0.0;
  p.canvas_w = canvas_w;
  p.canvas_h = canvas_h;
  // Inside and outside, the stroke is a line of twice its width cut to its side of the path.
  const double width = std::isfinite(stroke.width) ? std::max(0.0, stroke.width) : 0.0;
  const double half = stroke.align == StrokeAlign::Center ? width / 2 : width;
  p.stroked = half > 0 && p.stroke.opacity > 0;
  if (p.stroked) p.outline = stroke_outline(p.inside, half, stroke);
  // The box of what shows: the fill's and the stroke's planes together.
  p.x0 = p.y0 = INT64_MAX;
  p.x1 = p.y1 = INT64_MIN;
  const auto take = [&](const MaskFrame& f) {
    if (f.width <= 0 || f.height <= 0) return;
    p.x0 = std::min(p.x0, f.left), p.y0 = std::min(p.y0, f.top);
    p.x1 = std::max(p.x1, f.left + f.width), p.y1 = std::max(p.y1, f.top + f.height);
  };
  if (fill || (p.stroked && stroke.align == StrokeAlign::Inside)) take(vector_mask_frame(p.inside, canvas_w, canvas_h));
  if (p.stroked && stroke.align != StrokeAlign::Inside) take(vector_mask_frame(p.outline, canvas_w, canvas_h));
  return p;
}

media::Image render(const ShapeParts& p) {
  const MaskPlane f = rasterize_vector_mask(p.inside, p.canvas_w, p.canvas_h);
  MaskPlane s;
  if (p.stroked) s = rasterize_vector_mask(p.outline, p.canvas_w, p.canvas_h);
  media::Image img(static_cast<std::uint32_t>(p.x1 - p.x0), static_cast<std::uint32_t>(p.y1 - p.y0), 4);
  const StrokeStyle& st = p.stroke;
  const Color8 fc = p.fill.value_or(Color8{});
  for (std::int64_t y = p.y0; y < p.y1; ++y) {
    std::uint8_t* row = img.row(static_cast<std::uint32_t>(y - p.y0));
    for (std::int64_t x = p.x0; x < p.x1; ++x, row += 4) {
      const double fa = at(f, x, y) / 255.0;
      double sa = 0;
      if (p.stroked) {
        const double line = at(s, x, y) / 255.0;
        sa = st.opacity * (st.align == StrokeAlign::Inside    ? line * fa
                           : st.align == StrokeAlign::Outside ? line * (1 - fa)
                                                              : line);
      }
      const double under = p.fill ? fa * (1 - sa) : 0;
      const double a = sa + under;
      if (a <= 0) {
        row[0] = row[1] = row[2] = row[3] = 0;
        continue;
      }
      const auto mix = [&](std::uint8_t sc, std::uint8_t fcv) { return media::round_channel((sc * sa + fcv * under) / a); };
      row[0] = mix(st.color.r, fc.r);
      row[1] = mix(st.color.g, fc.g);
      row[2] = mix(st.color.b, fc.b);
      row[3] = media::round_channel(a * 255);
    }
  }
  return img;
}

// The shape's picture drawn when a drawing first reads it, so that a scene holds its paths only.
class ShapeSource final : public PixelSource {
 public:
  explicit ShapeSource(ShapeParts p)
      : PixelSource(static_cast<std::uint32_t>(p.x1 - p.x0), static_cast<std::uint32_t>(p.y1 - p.y0), 4, 8), parts_(std::move(p)) {}
  bool starts_anywhere() const noexcept override { return true; }
  core::Result<std::unique_ptr<Rows>, std::string> rows(std::uint32_t first) const override {
    return std::unique_ptr<Rows>(std::make_unique<Drawn>(render(parts_), first));
  }

 private:
  struct Drawn final : Rows {
    Drawn(media::Image i, std::uint32_t first) : img(std::move(i)), y(first) {}
    core::Result<void, std::string> next(std::uint8_t* out) override {
      if (y >= img.height()) return core::unexpected(std::string("a row past the shape's last"));
      std::copy_n(img.row(y++), img.row_bytes(), out);
      return {};
    }
    media::Image img;
    std::uint32_t y;
  };
  ShapeParts parts_;
};

}  // namespace

Placed draw_shape(const VectorMask& path, const std::optional<Color8>& fill, const StrokeStyle& stroke,
                  std::uint32_t canvas_w, std::uint32_t canvas_h) {
  const ShapeParts p = plan(path, fill, stroke, canvas_w, canvas_h);
  if (p.empty()) return {};
  return Placed{p.x0, p.y0, render(p)};
}

Placed shape_picture(const VectorMask& path, const std::optional<Color8>& fill, const StrokeStyle& stroke,
                     std::uint32_t canvas_w, std::uint32_t canvas_h) {
  ShapeParts p = plan(path, fill, stroke, canvas_w, canvas_h);
  if (p.empty()) return {};
  Placed out{p.x0, p.y0, {}};
  out.source = std::make_shared<ShapeSource>(std::move(p));
  return out;
}

}  // namespace layers::detail
