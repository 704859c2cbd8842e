#include "stroke.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

#include "core/parallel_for.hpp"
#include "fills.hpp"
#include "layers/adjust.hpp"
#include "mask.hpp"
#include "paths.hpp"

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

// Where the outline's polygons go: each wound one way (polygons filled non-zero give their union
// only when they all do) to a sink.
struct ToSink {
  const PathCoverage::RingSink& sink;
  std::vector<PathPoint> ring;

  void polygon(std::initializer_list<Vec> pts) {
    ring.clear();
    for (const Vec& p : pts) ring.push_back({p.x, p.y});
    double area = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const PathPoint& a = ring[i];
      const PathPoint& b = ring[(i + 1) % ring.size()];
      area += a.x * b.y - a.y * b.x;
    }
    if (!(std::abs(area) > 1e-12)) return;
    if (area < 0) std::reverse(ring.begin(), ring.end());
    sink(ring);
  }
  void disc(Vec c, double r, int n) {
    ring.clear();
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n;
      ring.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    sink(ring);
  }
};

// What the outline's edges will take, told from its polygons as they come: each is convex.
struct ToTally {
  EdgesTally& tally;

  void polygon(std::initializer_list<Vec> pts) {
    double area = 0, x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const Vec* p = pts.begin(); p != pts.end(); ++p) {
      const Vec& q = p + 1 != pts.end() ? p[1] : *pts.begin();
      area += p->x * q.y - p->y * q.x;
      x0 = std::min(x0, p->x), x1 = std::max(x1, p->x), y0 = std::min(y0, p->y), y1 = std::max(y1, p->y);
    }
    if (std::abs(area) > 1e-12) tally.convex(x0, x1, y0, y1, pts.size());
  }
  // Within the circle's box.
  void disc(Vec c, double r, int n) { tally.convex(c.x - r, c.x + r, c.y - r, c.y + r, static_cast<std::size_t>(n)); }
};

template <class Out>
void add_polygon(Out& out, std::initializer_list<Vec> pts) {
  if (pts.size() >= 3) out.polygon(pts);
}

constexpr std::size_t kMostPoints = 100000;
// The sides of all the round joins and caps of one outline together, at most.
constexpr std::size_t kMostDiscSides = 1000000;

// `sides`: at most.
template <class Out>
void add_disc(Out& out, Vec c, double r, int sides) {
  // Sides short enough that the polygon lies within a fiftieth of a pixel of the circle; wound as
  // the others are.
  const double fine = std::ceil(std::numbers::pi / std::acos(std::max(0.0, 1 - 0.02 / r)));
  out.disc(c, r, std::clamp(static_cast<int>(std::min(fine, 720.0)), 8, std::max(8, sides)));
}

// The corner at `v` between a segment along `d0` and the next along `d1` (unit directions): the
// wedge on its outer side that the two bands leave open.
template <class Out>
void add_join(Out& out, Vec v, Vec d0, Vec d1, double half, const StrokeStyle& s, int sides) {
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

template <class Out>
void add_cap(Out& out, Vec end, Vec outward, double half, StrokeCap cap, int sides) {
  if (cap == StrokeCap::Round) {
    add_disc(out, end, half, sides);
  } else if (cap == StrokeCap::Square) {
    const Vec n{-outward.y, outward.x};
    const Vec far = end + outward * half;
    add_polygon(out, {end + n * half, far + n * half, far - n * half, end - n * half});
  }
}

}  // namespace

bool strokable(const VectorMask& paths, RegionOutline* found, std::uint64_t* looking) {
  std::size_t n = 0;
  if (ShapeProgram(paths).shapes() > 1) {
    // Several shapes are stroked along the outline of the region they make.
    std::optional<VectorMask> outline = region_outline(paths, looking);
    if (!outline) return false;
    for (const Subpath& sp : outline->paths)
      if ((n += sp.knots.size()) > kMostPoints) return false;
    if (found) *found = std::make_shared<const VectorMask>(std::move(*outline));
    return true;
  }
  for (const Subpath& sp : paths.paths)
    if ((n += subpath_points(sp).size()) > kMostPoints) return false;
  return true;
}

namespace {

// The polygons of a line of `half` on each side of the paths, each given to `out`.
template <class Out>
void outline_polygons(const VectorMask& paths, double half, const StrokeStyle& style, Out& out) {
  if (!(half > 0) || !std::isfinite(half)) return;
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
}

// The line a stroke of `path` draws: along its subpaths, or where it is made of several shapes,
// along the outline of the region they make (found here, once), its open runs capped round where
// the outline's joining is not clear, as a round join would take the turn.
struct StrokeLine {
  std::shared_ptr<const VectorMask> along, runs;
  double half = 0;
  StrokeStyle style, round;

  // `found`: the region's outline found already (strokable's), or none to find it here.
  StrokeLine(const VectorMask& path, double half_width, const StrokeStyle& s, const RegionOutline& found = nullptr)
      : half(half_width), style(s), round(s) {
    round.cap = StrokeCap::Round;
    std::optional<VectorMask> outline;
    if (found) outline = *found;
    else if (ShapeProgram(path).shapes() > 1) outline = region_outline(path);
    if (!outline) {
      along = std::make_shared<const VectorMask>(path);
      return;
    }
    auto loops = std::make_shared<VectorMask>(), open = std::make_shared<VectorMask>();
    for (Subpath& sp : outline->paths) (sp.closed ? *loops : *open).paths.push_back(std::move(sp));
    along = std::move(loops);
    runs = std::move(open);
  }
  template <class Out>
  void polygons(Out& out) const {
    outline_polygons(*along, half, style, out);
    if (runs) outline_polygons(*runs, half, round, out);
  }
  PathCoverage::Rings rings() const {
    return [line = *this](const PathCoverage::RingSink& sink) {
      ToSink out{sink, {}};
      line.polygons(out);
    };
  }
};

// What the outline of a line of `half` along the paths' own subpaths takes, at most, told from
// their points without making its polygons: each band along a segment lies within the segment's
// box grown by `half`, each corner within its point's reach (`half`, or a miter's length where a
// miter may join it) and each cap within its end's; a band, a corner or a cap is one convex
// polygon (a line across it crosses two of its sides), of four points, or of a round corner's or
// cap's sides. The corners are told apart as the outline tells them, with a margin where the two
// ways of working out a turn could differ: a corner in doubt is counted the larger way.
EdgesSize outline_size_at_most(const VectorMask& paths, double half, const StrokeStyle& style, std::int64_t rows) {
  EdgesTally tally(ShapeProgram(FillRule::NonZero), 0, rows);
  if (!(half > 0) || !std::isfinite(half)) return tally.done();
  const double margin = 1 + 1e-6;
  const double fine = std::ceil(std::numbers::pi / std::acos(std::max(0.0, 1 - 0.02 / half)));
  const std::size_t disc = static_cast<std::size_t>(std::max(8, static_cast<int>(std::min(fine, 720.0))));
  const double limit = style.miter_limit;
  const double gentle = std::cos(0.2);
  const bool round_join = style.join == StrokeJoin::Round;
  // Two points nearer than a millionth of a pixel are one, as the outline takes them.
  const auto same = [](const Vec& a, const Vec& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy < 4e-12 && std::hypot(dx, dy) < 1e-6;
  };
  const auto around = [&](Vec c, double r, std::size_t points) { tally.convex(c.x - r, c.x + r, c.y - r, c.y + r, points); };
  const auto cap = [&](Vec end) {
    if (style.cap == StrokeCap::Round) around(end, half, disc);
    else if (style.cap == StrokeCap::Square) around(end, half * std::numbers::sqrt2 * margin, 4);
  };
  std::vector<Vec> pts;
  for (const Subpath& sp : paths.paths) {
    pts.clear();
    for (const PathPoint& p : subpath_points(sp)) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      const Vec v{p.x, p.y};
      if (!pts.empty() && same(v, pts.back())) continue;
      pts.push_back(v);
    }
    const bool closed = sp.closed && pts.size() > 2;
    if (closed && same(pts.front(), pts.back())) pts.pop_back();
    if (pts.size() < 2) {
      if (pts.size() == 1 && !closed) cap(pts[0]), cap(pts[0]);
      continue;
    }
    const std::size_t n = pts.size(), segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const Vec a = pts[i], b = pts[(i + 1) % n];
      tally.convex(std::min(a.x, b.x) - half, std::max(a.x, b.x) + half, std::min(a.y, b.y) - half, std::max(a.y, b.y) + half, 4);
    }
    for (std::size_t i = closed ? 0 : 1; i < n - (closed ? 0 : 1); ++i) {
      const Vec v = pts[i], d0 = v - pts[(i + n - 1) % n], d1 = pts[(i + 1) % n] - v;
      // The cosine of the turn, and of half the angle between the two sides' normals.
      const double c = dot(d0, d1) / std::sqrt(dot(d0, d0) * dot(d1, d1));
      const double cos_half = std::sqrt(std::max(0.0, (1 + c) / 2));
      const bool known = std::isfinite(c);
      const bool maybe_gentle = !known || c > gentle - 1e-9;
      const bool surely_gentle = known && c > gentle + 1e-9;
      // A miter, where one may join it, reaches 1 / cos_half times `half` (cos_half over 1e-9, and
      // taken within 1e-8 of the outline's own, which is nearer than that to it).
      double reach = half;
      if ((style.join == StrokeJoin::Miter || maybe_gentle) && limit >= 1) {
        const double longest = std::min({limit, 1e9, known ? 1 / std::max(0.0, cos_half - 1e-8) : INFINITY});
        if (!known || 1 / (cos_half + 1e-8) <= limit * margin) reach = half * std::max(1.0, longest) * margin;
      }
      // A long miter lies along the corner's bisector: its tip, either way along it, bounds the
      // corner across it (a point's reach from its side's direction is known well once the turn
      // is not nearly back on itself).
      double rx = reach, ry = reach;
      if (known && reach > half * margin && cos_half > 1e-6) {
        const Vec along = d0 * (1 / std::sqrt(dot(d0, d0))) + d1 * (1 / std::sqrt(dot(d1, d1)));
        const double len = std::sqrt(dot(along, along)), pad = reach * 1e-6 + 1e-9;
        rx = std::max(half * margin, reach * std::abs(along.y) / len + pad);
        ry = std::max(half * margin, reach * std::abs(along.x) / len + pad);
      }
      tally.convex(v.x - rx, v.x + rx, v.y - ry, v.y + ry, round_join && !surely_gentle ? std::max<std::size_t>(disc, 4) : 4);
    }
    if (!closed) cap(pts.front()), cap(pts.back());
  }
  return tally.done();
}

}  // namespace

VectorMask stroke_outline(const VectorMask& paths, double half, const StrokeStyle& style) {
  VectorMask out;
  out.rule = FillRule::NonZero;
  const PathCoverage::RingSink sink = [&](std::span<const PathPoint> ring) {
    Subpath sp;
    for (const PathPoint& p : ring) sp.knots.push_back(Knot{p, p, p});
    out.paths.push_back(std::move(sp));
  };
  ToSink to{sink, {}};
  outline_polygons(paths, half, style, to);
  return out;
}

namespace {

// A shape planned for drawing: its region's rings and its stroke's, what their edges take, and the
// box of what shows, all known from the path; the edges themselves (and a gradient or a pattern
// that fills it, over the box) are made when the shape is first read, once, for every reader after.
struct ShapeParts {
  struct Edges {
    std::once_flag made;
    std::optional<PathCoverage> inside, outline;  // the fill's where read, the stroke's where stroked
    // Where the fill is painted, its colours made ready to draw any row of the box.
    std::optional<GradientDrawing> gradient;
    std::optional<PatternDrawing> pattern;
  };
  std::shared_ptr<const VectorMask> inside_path;
  PathCoverage::Rings outline_rings;
  std::optional<EdgesSize> inside_size, outline_size;
  std::shared_ptr<Edges> edges = std::make_shared<Edges>();
  ShapeFill fill;
  StrokeStyle stroke;
  bool stroked = false;
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint32_t canvas_w = 0, canvas_h = 0;
  bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
  std::int64_t width() const noexcept { return x1 - x0; }
  std::int64_t height() const noexcept { return y1 - y0; }

  // The edges, made on the first call (on whichever thread comes first; the others wait for them).
  const Edges& made() const {
    std::call_once(edges->made, [this] {
      if (inside_size) edges->inside.emplace(*inside_path);
      if (outline_size) edges->outline.emplace(outline_rings, FillRule::NonZero);
      const auto w = static_cast<std::uint32_t>(width()), h = static_cast<std::uint32_t>(height());
      if (const auto& g = fill.gradient) {
        const auto box = g->box.value_or(std::array<double, 4>{0, 0, double(canvas_w), double(canvas_h)});
        edges->gradient.emplace(*g, box[0], box[1], box[2], box[3]);
      } else if (fill.pattern) {
        edges->pattern.emplace(*fill.pattern, x0, y0, w, h);
      }
    });
    return *edges;
  }
};

ShapeParts plan(const VectorMask& path, const ShapeFill& fill, const StrokeStyle& stroke, std::uint32_t canvas_w,
                std::uint32_t canvas_h, bool to_count = false, const RegionOutline& outline = nullptr) {
  ShapeParts p;
  p.canvas_w = canvas_w;
  p.canvas_h = canvas_h;
  auto inside = std::make_shared<VectorMask>(path);
  inside->invert = false;
  inside->density = 1;
  inside->feather = 0;
  p.fill = fill;
  p.stroke = stroke;
  p.stroke.opacity = std::isfinite(stroke.opacity) ? std::clamp(stroke.opacity, 0.0, 1.0) : 0.0;
  // Inside and outside, the stroke is a line of twice its width cut to its side of the path.
  const double width = std::isfinite(stroke.width) ? std::max(0.0, stroke.width) : 0.0;
  const double half = stroke.align == StrokeAlign::Center ? width / 2 : width;
  p.stroked = half > 0 && p.stroke.opacity > 0;
  const std::int64_t rows = canvas_h;
  if (fill.on() || (p.stroked && stroke.align != StrokeAlign::Center)) p.inside_size = edges_size(*inside, 0, rows);
  if (p.stroked && to_count && ShapeProgram(*inside).shapes() <= 1) {
    // Counted, not drawn: what the outline takes at most, and its polygons only if it is read.
    p.outline_size = outline_size_at_most(*inside, half, stroke, rows);
    p.outline_rings = [inside, half, stroke](const PathCoverage::RingSink& sink) { StrokeLine(*inside, half, stroke).rings()(sink); };
  } else if (p.stroked) {
    const StrokeLine line(*inside, half, stroke, outline);
    EdgesTally tally(ShapeProgram(FillRule::NonZero), 0, rows);
    ToTally out{tally};
    line.polygons(out);
    p.outline_size = tally.done();
    p.outline_rings = line.rings();
  }
  p.inside_path = std::move(inside);
  // The box of what shows: the fill's and the stroke's together, within the canvas (the whole of it
  // where the region holds what lies far from its paths).
  p.x0 = p.y0 = INT64_MAX;
  p.x1 = p.y1 = INT64_MIN;
  const auto take = [&](const EdgeBox& c) {
    double a = c.min_x, b = c.max_x, t = c.min_y, u = c.max_y;
    if (c.far) a = t = -INFINITY, b = u = INFINITY;
    else if (c.empty) return;
    const auto side = [](double v, std::uint32_t limit) { return static_cast<std::int64_t>(std::clamp(v, 0.0, double(limit))); };
    const std::int64_t l = side(std::floor(a), canvas_w), r = side(std::ceil(b), canvas_w);
    const std::int64_t top = side(std::floor(t), canvas_h), bottom = side(std::ceil(u), canvas_h);
    if (l >= r || top >= bottom) return;
    p.x0 = std::min(p.x0, l), p.y0 = std::min(p.y0, top);
    p.x1 = std::max(p.x1, r), p.y1 = std::max(p.y1, bottom);
  };
  if (fill.on() || (p.stroked && stroke.align == StrokeAlign::Inside)) take(p.inside_size->box);
  if (p.stroked && stroke.align != StrokeAlign::Inside) take(p.outline_size->box);
  return p;
}

// The shape's rows, drawn one at a time from a row of its box down: the fill's and the line's
// coverage of each, and the two together in their colours.
class ShapeRows {
 public:
  ShapeRows(const ShapeParts& p, std::uint32_t first) : p_(p), y_(first) {
    const std::int64_t y = p.y0 + first;
    const ShapeParts::Edges& e = p.made();
    if (e.inside) fill_.emplace(*e.inside, p.x0, p.width(), y);
    if (e.outline) line_.emplace(*e.outline, p.x0, p.width(), y);
    if (e.gradient || e.pattern) {
      edges_ = &e;
      paint_row_.resize(std::size_t(p.width()) * 4);
    }
  }

  void next(std::uint8_t* row) {
    const float* f = fill_ ? fill_->next() : nullptr;
    const float* s = line_ ? line_->next() : nullptr;
    const StrokeStyle& st = p_.stroke;
    // A painted fill takes its colour and its alpha from the paint at each pixel.
    const std::uint8_t* paint = nullptr;
    if (edges_) {
      const auto w = static_cast<std::uint32_t>(p_.width());
      if (edges_->gradient) edges_->gradient->draw(p_.x0, p_.y0 + y_, w, 1, paint_row_.data(), paint_row_.size());
      else edges_->pattern->draw(p_.x0, p_.y0 + y_, w, 1, paint_row_.data(), paint_row_.size());
      paint = paint_row_.data();
    }
    ++y_;
    Color8 fc = p_.fill.color.value_or(Color8{});
    const bool filled = p_.fill.on();
    // As media::round_channel, here where every pixel of a row takes it.
    const auto byte = [](double v) -> std::uint8_t { return !(v > 0) ? 0 : v >= 255.0 ? 255 : static_cast<std::uint8_t>(v + 0.5); };
    for (std::int64_t x = 0; x < p_.width(); ++x, row += 4) {
      const double fa = f ? f[x] : 0.0;
      const double line = s ? s[x] : 0.0;
      double pa = 1;
      if (paint) {
        fc = Color8{paint[4 * x], paint[4 * x + 1], paint[4 * x + 2]};
        pa = paint[4 * x + 3] / 255.0;
      }
      // Most pixels are wholly inside the fill or outside the shape, with no line over them.
      if (line == 0 && (fa == 0 || !filled)) {
        row[0] = row[1] = row[2] = row[3] = 0;
        continue;
      }
      if (line == 0 && fa == 1 && pa == 1) {
        row[0] = fc.r, row[1] = fc.g, row[2] = fc.b, row[3] = 255;
        continue;
      }
      const double sa = st.opacity * (st.align == StrokeAlign::Inside    ? line * fa
                                       : st.align == StrokeAlign::Outside ? line * (1 - fa)
                                                                          : line);
      // The line is laid over the fill, each covering the pixel as its own edge does: where an edge
      // of the line and the fill's meet (a line outside or inside the path, along a curve or a
      // slant), the fill shows through what the line leaves of the pixel, as a design program lays
      // a shape's stroke over its fill.
      const double under = !filled ? 0 : pa * fa * (1 - sa);
      const double a = sa + under;
      if (a <= 0) {
        row[0] = row[1] = row[2] = row[3] = 0;
        continue;
      }
      const auto mix = [&](std::uint8_t sc, std::uint8_t fcv) { return byte((sc * sa + fcv * under) / a); };
      row[0] = mix(st.color.r, fc.r);
      row[1] = mix(st.color.g, fc.g);
      row[2] = mix(st.color.b, fc.b);
      row[3] = byte(a * 255);
    }
  }

 private:
  const ShapeParts& p_;
  std::uint32_t y_;  // the row of the box the next call draws
  const ShapeParts::Edges* edges_ = nullptr;  // where the fill is painted
  std::vector<std::uint8_t> paint_row_;       // its colours on the row
  std::optional<PathCoverage::Rows> fill_, line_;
};

// The shape's picture drawn as a drawing reads it, each row once for each reader that reads it,
// from the edges made once, when it is first read.
class ShapeSource final : public PixelSource {
 public:
  explicit ShapeSource(ShapeParts p)
      : PixelSource(static_cast<std::uint32_t>(p.x1 - p.x0), static_cast<std::uint32_t>(p.y1 - p.y0), 4, 8), parts_(std::move(p)) {}
  bool starts_anywhere() const noexcept override { return true; }
  core::Result<std::unique_ptr<Rows>, std::string> rows(std::uint32_t first) const override {
    return std::unique_ptr<Rows>(std::make_unique<Drawn>(parts_, first, height()));
  }
  std::uint64_t reading_bytes(bool whole, unsigned readers) const noexcept override {
    std::uint64_t edges = 0, reader = row_bytes();
    for (const auto* c : {&parts_.inside_size, &parts_.outline_size})
      if (*c) edges += (*c)->bytes(), reader += (*c)->reader_bytes(parts_.width());
    const std::uint64_t picture = whole ? row_bytes() * height() : 0;
    // A painted fill: what its colours are drawn from, made once, and a row of them each reader.
    std::uint64_t paint = 0;
    if (parts_.fill.pattern && parts_.fill.pattern->tile) {
      const media::Image& t = *parts_.fill.pattern->tile;
      paint = PatternDrawing::bytes(t.width(), t.height(), *parts_.fill.pattern, width(), height(), core::default_threads());
    } else if (parts_.fill.gradient) {
      paint = GradientDrawing::bytes();
    }
    if (parts_.fill.painted()) reader += row_bytes();
    return edges + picture + paint + std::uint64_t{std::max(1U, readers)} * reader;
  }

 private:
  struct Drawn final : Rows {
    Drawn(const ShapeParts& p, std::uint32_t first, std::uint32_t height) : rows(p, first), y(first), h(height) {}
    core::Result<void, std::string> next(std::uint8_t* out) override {
      if (y >= h) return core::unexpected(std::string("a row past the shape's last"));
      rows.next(out);
      ++y;
      return {};
    }
    ShapeRows rows;
    std::uint32_t y, h;
  };
  ShapeParts parts_;
};

}  // namespace

Placed draw_shape(const VectorMask& path, const ShapeFill& fill, const StrokeStyle& stroke, std::uint32_t canvas_w,
                  std::uint32_t canvas_h) {
  const ShapeParts p = plan(path, fill, stroke, canvas_w, canvas_h);
  if (p.empty()) return {};
  media::Image img(static_cast<std::uint32_t>(p.width()), static_cast<std::uint32_t>(p.y1 - p.y0), 4);
  ShapeRows rows(p, 0);
  for (std::uint32_t y = 0; y < img.height(); ++y) rows.next(img.row(y));
  return Placed{p.x0, p.y0, std::move(img)};
}

Placed shape_picture(const VectorMask& path, const ShapeFill& fill, const StrokeStyle& stroke, std::uint32_t canvas_w,
                     std::uint32_t canvas_h, bool to_count, const RegionOutline& outline) {
  ShapeParts p = plan(path, fill, stroke, canvas_w, canvas_h, to_count, outline);
  if (p.empty()) return {};
  Placed out{p.x0, p.y0, {}};
  out.source = std::make_shared<ShapeSource>(std::move(p));
  return out;
}

}  // namespace layers::detail
