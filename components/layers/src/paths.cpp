#include "paths.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "mask.hpp"

namespace layers::detail {

namespace {

// A function of one truth value as two bits: its value for false (bit 0) and for true (bit 1).
constexpr std::uint8_t kSame = 0b10, kNot = 0b01, kNone = 0b00, kAll = 0b11;

// `first`, then `then`.
constexpr std::uint8_t compose(std::uint8_t first, std::uint8_t then) {
  const auto at = [](std::uint8_t f, unsigned v) { return static_cast<unsigned>((f >> v) & 1U); };
  return static_cast<std::uint8_t>(at(then, at(first, 0)) | (at(then, at(first, 1)) << 1));
}

// Each subpath as a closed ring of points (an open one closed by a straight line, as it is
// filled), points that are not numbers left out.
std::vector<PathPoint> ring_of(const Subpath& sp) {
  std::vector<PathPoint> pts;
  if (sp.knots.size() < 2) return pts;
  for (const PathPoint& p : subpath_points(sp))
    if (std::isfinite(p.x) && std::isfinite(p.y)) pts.push_back(p);
  return pts;
}

}  // namespace

namespace {

// The shapes a mask's subpaths make, and the shape each subpath belongs to. A shape filled even-odd
// that excludes itself from one filled even-odd before it (which excludes too, or is the first and
// meets nothing) is part of it: together they are filled even-odd, as older writers' files, whose
// subpaths all do that, are drawn by that rule.
struct Shapes {
  std::vector<ShapeStart> list;
  std::vector<std::uint32_t> of;  // a subpath's
  bool start = false;
};

Shapes shapes_of(const VectorMask& m) {
  Shapes out;
  out.of.resize(m.paths.size());
  for (std::size_t i = 0; i < m.paths.size(); ++i) {
    if (i == 0 || m.paths[i].shape) {
      const ShapeStart s = m.paths[i].shape.value_or(ShapeStart{PathOp::Combine, m.rule});
      if (i == 0) {
        // Subtracting from nothing or keeping what it shares with nothing would leave nothing: a
        // first shape that does either takes the whole plane as what it meets.
        out.start = m.starts_full || s.op == PathOp::Subtract || s.op == PathOp::Intersect;
      }
      const bool joins = !out.list.empty() && s.op == PathOp::Exclude && s.rule == FillRule::EvenOdd &&
                         out.list.back().rule == FillRule::EvenOdd &&
                         (out.list.back().op == PathOp::Exclude ||
                          (out.list.size() == 1 && out.list.back().op == PathOp::Combine && !out.start));
      if (!joins) out.list.push_back(s);
    }
    out.of[i] = static_cast<std::uint32_t>(out.list.size() - 1);
  }
  if (out.list.empty()) out.list.push_back(ShapeStart{PathOp::Combine, m.rule});
  return out;
}

}  // namespace

std::vector<std::uint32_t> shape_of_subpaths(const VectorMask& m) { return shapes_of(m).of; }

ShapeProgram::ShapeProgram(const VectorMask& m) {
  Shapes s = shapes_of(m);
  shapes_ = std::move(s.list);
  start_ = s.start;
  std::uint8_t f = kSame;
  for (std::size_t k = 0; k < shapes_.size(); ++k) f = compose(f, step(k, false));
  far_ = ((f >> (start_ ? 1 : 0)) & 1U) != 0;
}

ShapeProgram::ShapeProgram(FillRule rule) : shapes_{ShapeStart{PathOp::Combine, rule}} {}

bool ShapeProgram::inside(std::size_t k, int winding) const noexcept {
  return shapes_[k].rule == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
}

std::uint8_t ShapeProgram::step(std::size_t k, bool in) const noexcept {
  switch (shapes_[k].op) {
    case PathOp::Combine: return in ? kAll : kSame;
    case PathOp::Subtract: return in ? kNone : kSame;
    case PathOp::Intersect: return in ? kSame : kNone;
    case PathOp::Exclude: return in ? kNot : kSame;
  }
  return kSame;
}

bool ShapeProgram::holds(std::span<const int> windings) const noexcept {
  bool r = start_;
  for (std::size_t k = 0; k < shapes_.size(); ++k) r = ((step(k, inside(k, windings[k])) >> (r ? 1 : 0)) & 1U) != 0;
  return r;
}

ShapeFold::ShapeFold(const ShapeProgram& program) : program_(&program) {
  const std::size_t shapes = program.shapes();
  while (leaves_ < shapes) leaves_ *= 2, ++depth_;
  tree_.assign(2 * leaves_, kSame);
  for (std::size_t k = 0; k < shapes; ++k) tree_[leaves_ + k] = program.step(k, false);
  for (std::size_t i = leaves_ - 1; i >= 1; --i) tree_[i] = compose(tree_[2 * i], tree_[2 * i + 1]);
}

void ShapeFold::set(std::size_t k, bool in) {
  std::size_t i = leaves_ + k;
  tree_[i] = program_->step(k, in);
  for (i /= 2; i >= 1; i /= 2) tree_[i] = compose(tree_[2 * i], tree_[2 * i + 1]);
}

// ---- coverage ----

namespace {

using ShapeRings = std::function<void(const std::function<void(std::span<const PathPoint>, std::uint32_t)>&)>;

// The rings of a mask's region: each subpath's, with the shape it belongs to.
ShapeRings mask_rings(const VectorMask& m) {
  return [&m, shape = shape_of_subpaths(m)](const std::function<void(std::span<const PathPoint>, std::uint32_t)>& add) {
    for (std::size_t i = 0; i < m.paths.size(); ++i) add(ring_of(m.paths[i]), shape[i]);
  };
}

ShapeRings one_shape(const PathCoverage::Rings& rings) {
  return [&rings](const std::function<void(std::span<const PathPoint>, std::uint32_t)>& add) {
    rings([&](std::span<const PathPoint> pts) { add(pts, 0); });
  };
}

// The box of the rings' points, taken as they come, and each of their lines that is not along a
// row given to `line`.
struct RingWalk {
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  bool seen = false;

  template <class Line>
  void walk(std::span<const PathPoint> pts, Line&& line) {
    for (std::size_t j = 0; j < pts.size(); ++j) {
      const PathPoint& p = pts[j];
      const PathPoint& q = pts[j + 1 < pts.size() ? j + 1 : 0];
      if (!seen) min_x = max_x = p.x, min_y = max_y = p.y, seen = true;
      min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
      if (p.y != q.y) line(p, q);
    }
  }
};

// Lines along a row only bound nothing: the box of rings with no edge anywhere is none.
EdgeBox box_of(const RingWalk& w, bool edges, bool far) {
  if (!edges) return EdgeBox{0, 0, 0, 0, true, far};
  return EdgeBox{w.min_x, w.max_x, w.min_y, w.max_y, false, far};
}

// Rows read beyond any canvas (over a few million): every line is counted on each.
constexpr std::int64_t kMostTalliedRows = std::int64_t{1} << 22;

}  // namespace

PathCoverage::PathCoverage(const VectorMask& m) : program_(m) { build(mask_rings(m)); }

PathCoverage::PathCoverage(const Rings& rings, FillRule rule) : program_(rule) { build(one_shape(rings)); }

void PathCoverage::build(const std::function<void(const ShapeSink&)>& each) {
  // The rings once to count their edges, so that the edges take no more than their room, and again
  // to keep them.
  std::size_t n = 0;
  each([&](std::span<const PathPoint> pts, std::uint32_t) { n += pts.size(); });
  edges_.reserve(n);
  RingWalk walk;
  each([&](std::span<const PathPoint> pts, std::uint32_t shape) {
    walk.walk(pts, [&](const PathPoint& p, const PathPoint& q) {
      const PathPoint& top = p.y < q.y ? p : q;
      const PathPoint& bottom = p.y < q.y ? q : p;
      edges_.push_back({top.x, top.y, bottom.y, (bottom.x - top.x) / (bottom.y - top.y), shape, p.y < q.y ? 1 : -1});
    });
  });
  std::sort(edges_.begin(), edges_.end(), [](const PathEdge& a, const PathEdge& b) { return a.y0 < b.y0; });
  box_ = box_of(walk, !edges_.empty(), program_.far());
}

EdgesTally::EdgesTally(const ShapeProgram& program, std::int64_t y0, std::int64_t y1) : y0_(y0), y1_(std::max(y0, y1)) {
  size_.shapes = program.shapes();
  size_.box.far = program.far();
  if (y1_ - y0_ <= kMostTalliedRows) starts_.assign(static_cast<std::size_t>(y1_ - y0_) + 1, 0);
}

void EdgesTally::take(double x0, double x1, double y0, double y1) {
  EdgeBox& b = size_.box;
  if (!seen_) b.min_x = x0, b.max_x = x1, b.min_y = y0, b.max_y = y1, seen_ = true;
  b.min_x = std::min(b.min_x, x0), b.max_x = std::max(b.max_x, x1);
  b.min_y = std::min(b.min_y, y0), b.max_y = std::max(b.max_y, y1);
}

void EdgesTally::across(double top, double bottom, std::int32_t n) {
  // On the rows it reaches into: n more from where it starts, n fewer past its last.
  lines_ += static_cast<std::size_t>(n);
  if (starts_.empty()) return;
  const double a = std::clamp(std::floor(top), double(y0_), double(y1_));
  const double b = std::clamp(std::ceil(bottom), double(y0_), double(y1_));
  if (!(b > a)) return;
  starts_[static_cast<std::size_t>(static_cast<std::int64_t>(a) - y0_)] += n;
  starts_[static_cast<std::size_t>(static_cast<std::int64_t>(b) - y0_)] -= n;
}

void EdgesTally::ring(std::span<const PathPoint> pts) {
  size_.points += pts.size();
  RingWalk walk;
  walk.walk(pts, [&](const PathPoint& p, const PathPoint& q) { across(std::min(p.y, q.y), std::max(p.y, q.y), 1); });
  if (walk.seen) take(walk.min_x, walk.max_x, walk.min_y, walk.max_y);
}

void EdgesTally::convex(double x0, double x1, double y0, double y1, std::size_t points) {
  size_.points += points;
  take(x0, x1, y0, y1);
  across(y0, y1, 2);
}

EdgesSize EdgesTally::done() const {
  EdgesSize s = size_;
  if (starts_.empty()) {
    s.most_across = lines_;
  } else {
    std::int64_t n = 0;
    for (const std::int32_t d : starts_) s.most_across = std::max(s.most_across, static_cast<std::size_t>(n += d));
  }
  s.box.empty = lines_ == 0;
  if (s.box.empty) s.box = EdgeBox{0, 0, 0, 0, true, size_.box.far};
  return s;
}

EdgesSize edges_size(const VectorMask& m, std::int64_t y0, std::int64_t y1) {
  EdgesTally tally(ShapeProgram(m), y0, y1);
  mask_rings(m)([&](std::span<const PathPoint> pts, std::uint32_t) { tally.ring(pts); });
  return tally.done();
}

namespace {
constexpr int kSub = 16;  // sub-scanlines a row
}  // namespace

std::uint64_t EdgesSize::bytes() const noexcept { return points * (sizeof(PathEdge) + sizeof(PathPoint)); }

std::uint64_t EdgesSize::reader_bytes(std::int64_t width) const noexcept {
  // Three rows of floats, the shapes' windings and functions, and each edge a row crosses.
  return 12 * std::uint64_t(std::max<std::int64_t>(0, width) + 1) + 8 * std::uint64_t(shapes) +
         sizeof(PathCoverage::Rows::Crossing) * std::uint64_t(most_across) + 256;
}

PathCoverage::Rows::Rows(const PathCoverage& c, std::int64_t x0, std::int64_t width, std::int64_t first)
    : c_(c), x0_(x0), width_(std::max<std::int64_t>(0, width)), y_(first), fold_(c.program_) {
  cover_.assign(static_cast<std::size_t>(width_) + 1, 0.0F);
  run_.assign(static_cast<std::size_t>(width_) + 1, 0.0F);
  out_.assign(static_cast<std::size_t>(width_), 0.0F);
  const std::size_t shapes = c.program_.shapes();
  winding_.assign(shapes, 0);
  // The edges that reach into the first row from above it.
  const double top = static_cast<double>(first);
  const auto& edges = c.edges_;
  next_edge_ = static_cast<std::size_t>(
      std::upper_bound(edges.begin(), edges.end(), top, [](double y, const PathEdge& e) { return y < e.y0; }) - edges.begin());
  for (std::size_t i = 0; i < next_edge_; ++i)
    if (edges[i].y1 > top) active_.push_back({edges[i], 0});
  if (shapes == 1) {
    one_ = true;
    const unsigned from = c.program_.start() ? 1 : 0;
    in_one_ = ((c.program_.step(0, true) >> from) & 1U) != 0;
    out_one_ = ((c.program_.step(0, false) >> from) & 1U) != 0;
    odd_ = !c.program_.inside(0, 2) && c.program_.inside(0, 1);
  }
}

void PathCoverage::Rows::cross(std::uint32_t shape, int dir) {
  const int w = winding_[shape] += dir;
  fold_.set(shape, c_.program_.inside(shape, w));
}

void PathCoverage::Rows::span(double a, double b) {
  // Cut to the pixels read, in their coordinates.
  a = std::clamp(a - static_cast<double>(x0_), 0.0, static_cast<double>(width_));
  b = std::clamp(b - static_cast<double>(x0_), 0.0, static_cast<double>(width_));
  if (!(b > a)) return;
  const float w = weight_;
  const auto ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b);
  if (ia == ib) {
    cover_[ia] += static_cast<float>(b - a) * w;
    return;
  }
  // The pixels at the ends take their parts; those between the whole, as a run summed across the row.
  cover_[ia] += static_cast<float>(static_cast<double>(ia + 1) - a) * w;
  run_[ia + 1] += w;
  run_[ib] -= w;
  cover_[ib] += static_cast<float>(b - static_cast<double>(ib)) * w;
}

bool PathCoverage::Rows::level(double y) const {
  const double first = y + 0.5 / kSub, last = y + (kSub - 0.5) / kSub;
  const auto& edges = c_.edges_;
  if (next_edge_ < edges.size() && edges[next_edge_].y0 <= last) return false;
  for (const Crossing& c : active_)
    if (c.e.y1 > first && (c.e.y1 <= last || c.e.slope != 0)) return false;
  return true;
}

const float* PathCoverage::Rows::next() {
  const auto& edges = c_.edges_;
  const double y = static_cast<double>(y_++);
  // A row that every edge across it crosses upright, none starting or ending in it, is crossed
  // alike by each of its sub-scanlines: one of them, at the whole row's weight, is all of them
  // (shapes of upright rectangles, however many).
  const int subs = level(y) ? 1 : kSub;
  weight_ = 1.0F / static_cast<float>(subs);
  for (int s = 0; s < subs; ++s) {
    const double sy = subs == 1 ? y + 0.5 / kSub : y + (s + 0.5) / kSub;
    // The edges that end above the sub-scanline go; those left move along it; those that start
    // above it come. The order of the crossings changes only where edges cross each other (and
    // for the edges that came): sorted again by insertion, that costs the edges and the changes.
    std::size_t kept = 0;
    for (const Crossing& c : active_)
      if (c.e.y1 > sy) active_[kept++] = {c.e, c.e.x0 + (sy - c.e.y0) * c.e.slope};
    active_.resize(kept);
    const std::size_t came = next_edge_;
    while (next_edge_ < edges.size() && edges[next_edge_].y0 <= sy) {
      // One that ended between the last sub-scanline and this one crosses neither.
      const PathEdge& e = edges[next_edge_++];
      if (e.y1 > sy) active_.push_back({e, e.x0 + (sy - e.y0) * e.slope});
    }
    const auto by_x = [](const Crossing& a, const Crossing& b) { return a.x < b.x; };
    // Many moves (a first sub-scanline, or lines crossing all over) are a sort's to make.
    bool sort = !sorted_ || next_edge_ - came > 64;
    std::size_t moves = 0;
    const std::size_t most_moves = 8 * active_.size() + 64;
    for (std::size_t i = 1; i < active_.size() && !sort; ++i)
      for (std::size_t j = i; j > 0 && active_[j].x < active_[j - 1].x; --j) {
        std::swap(active_[j], active_[j - 1]);
        if (++moves > most_moves) sort = true;
      }
    if (sort) std::sort(active_.begin(), active_.end(), by_x);
    sorted_ = true;
    // Left of every crossing the region holds what it holds far away; each crossing changes one
    // shape's winding, and with it perhaps the region.
    bool in = c_.program_.far();
    double from = -INFINITY;
    if (one_) {
      // One shape: its winding alone.
      int w = 0;
      for (const Crossing& x : active_) {
        w += x.e.dir;
        const bool now = (odd_ ? (w & 1) != 0 : w != 0) ? in_one_ : out_one_;
        if (now == in) continue;
        if (in) span(from, x.x);
        else from = x.x;
        in = now;
      }
    } else {
      for (const Crossing& x : active_) {
        cross(x.e.shape, x.e.dir);
        const bool now = fold_.holds();
        if (now == in) continue;
        if (in) span(from, x.x);
        else from = x.x;
        in = now;
      }
      // Every closed ring crosses a line as often each way: the windings are back at nought,
      // unless a line was lost to rounding, which the next sub-scanline must not inherit.
      for (const Crossing& x : active_)
        if (winding_[x.e.shape] != 0) {
          winding_[x.e.shape] = 0;
          cross(x.e.shape, 0);
        }
    }
    if (in) span(from, INFINITY);
  }
  float acc = 0;
  for (std::size_t x = 0; x < out_.size(); ++x) {
    acc += run_[x];
    out_[x] = std::min(cover_[x] + acc, 1.0F);
  }
  std::fill(cover_.begin(), cover_.end(), 0.0F);
  std::fill(run_.begin(), run_.end(), 0.0F);
  return out_.data();
}

// ---- the outline of a region of several shapes ----

namespace {

struct Seg {
  PathPoint a, b;
  std::uint32_t ring, index, shape;
};

double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The work the outline may take, in lines looked at and shapes' functions composed (a pair of lines
// tested for where they meet counts as ten): a few tenths of a second.
constexpr std::uint64_t kMostWork = 200'000'000;
constexpr std::uint64_t kPairWork = 10;
// The most points where lines cross or meet: what the outline holds while it is made (each one
// splits two lines, and each piece between splits is judged and kept for the joining) stays within
// a few tens of megabytes. A path whose many shapes cross each other more often is not outlined.
constexpr std::uint64_t kMostCrossings = 200'000;
// The most points of the subpaths (their curves cut into lines) outlined: what their lines and
// the lists that find where they cross hold stays within a few tens of megabytes too.
constexpr std::size_t kMostOutlinedPoints = 250'000;

// Horizontal strips of the lines' box, each listing the lines that reach into it.
struct Strips {
  double y0 = 0, h = 1;
  std::size_t count = 1;
  std::vector<std::uint32_t> first, lines;  // lines of strip s: lines[first[s] .. first[s + 1])

  std::size_t of(double y) const {
    const double s = std::floor((y - y0) / h);
    return static_cast<std::size_t>(std::clamp(s, 0.0, static_cast<double>(count - 1)));
  }

  Strips(const std::vector<Seg>& segs, double ylo, double yhi) {
    y0 = ylo;
    count = std::clamp<std::size_t>(segs.size(), 1, 1 << 16);
    for (;;) {
      h = yhi > ylo ? (yhi - ylo) / static_cast<double>(count) : 1.0;
      std::uint64_t spans = 0;
      for (const Seg& s : segs) spans += of(std::max(s.a.y, s.b.y)) - of(std::min(s.a.y, s.b.y)) + 1;
      if (count == 1 || spans <= 8 * std::uint64_t(segs.size()) + (1 << 16)) break;
      count /= 2;
    }
    std::vector<std::uint32_t> n(count + 1, 0);
    for (const Seg& s : segs)
      for (std::size_t k = of(std::min(s.a.y, s.b.y)), z = of(std::max(s.a.y, s.b.y)); k <= z; ++k) ++n[k + 1];
    for (std::size_t k = 0; k < count; ++k) n[k + 1] += n[k];
    first = n;
    lines.resize(n[count]);
    for (std::uint32_t i = 0; i < segs.size(); ++i) {
      const Seg& s = segs[i];
      for (std::size_t k = of(std::min(s.a.y, s.b.y)), z = of(std::max(s.a.y, s.b.y)); k <= z; ++k) lines[n[k]++] = i;
    }
  }
};

struct Split {
  double t;
  PathPoint at;
};

// Where lines `s` and `t` meet, added to their splits: a crossing at one point made once for both,
// a line's end that lies on the other, and the ends of a part they share.
void meet(const Seg& s, const Seg& t, std::vector<Split>& ss, std::vector<Split>& ts) {
  const double rx = s.b.x - s.a.x, ry = s.b.y - s.a.y, ux = t.b.x - t.a.x, uy = t.b.y - t.a.y;
  const double rl = std::hypot(rx, ry), ul = std::hypot(ux, uy);
  constexpr double kNear = 1e-7;  // pixels
  const double qx = t.a.x - s.a.x, qy = t.a.y - s.a.y;
  const double d = cross2(rx, ry, ux, uy);
  // A point of a line at parameter `v`, snapped to its ends within kNear.
  const auto on = [](double len, double v) { return v * len < kNear ? 0.0 : (1 - v) * len < kNear ? 1.0 : v; };
  if (std::abs(d) > 1e-12 * rl * ul) {
    const double tt = cross2(qx, qy, ux, uy) / d, uu = cross2(qx, qy, rx, ry) / d;
    const double es = kNear / rl, et = kNear / ul;
    if (tt < -es || tt > 1 + es || uu < -et || uu > 1 + et) return;
    const double a = on(rl, std::clamp(tt, 0.0, 1.0)), b = on(ul, std::clamp(uu, 0.0, 1.0));
    // The point both take: an end of either where it is one, else the crossing.
    PathPoint p{s.a.x + a * rx, s.a.y + a * ry};
    if (a == 0) p = s.a;
    else if (a == 1) p = s.b;
    else if (b == 0) p = t.a;
    else if (b == 1) p = t.b;
    if (a > 0 && a < 1) ss.push_back({a, p});
    if (b > 0 && b < 1) ts.push_back({b, p});
    return;
  }
  // Parallel: only lines on one line share a part.
  if (std::abs(cross2(qx, qy, rx, ry)) > kNear * rl) return;
  const auto along = [](const Seg& l, double len, const PathPoint& p) {
    return ((p.x - l.a.x) * (l.b.x - l.a.x) + (p.y - l.a.y) * (l.b.y - l.a.y)) / (len * len);
  };
  for (const PathPoint& p : {t.a, t.b})
    if (const double v = along(s, rl, p); v * rl > kNear && (1 - v) * rl > kNear) ss.push_back({v, p});
  for (const PathPoint& p : {s.a, s.b})
    if (const double v = along(t, ul, p); v * ul > kNear && (1 - v) * ul > kNear) ts.push_back({v, p});
}

// A point's key for finding the ends that meet there: its coordinates to a 65536th of a pixel.
std::pair<std::int64_t, std::int64_t> key_of(const PathPoint& p) {
  return {std::llround(p.x * 65536.0), std::llround(p.y * 65536.0)};
}
struct KeyHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const noexcept {
    return std::hash<std::int64_t>{}(k.first * 1000003 ^ k.second);
  }
};

}  // namespace

std::optional<VectorMask> region_outline(const VectorMask& m, std::uint64_t* held) {
  const ShapeProgram program(m);
  const std::vector<std::uint32_t> shape = shape_of_subpaths(m);
  std::vector<std::vector<PathPoint>> rings;
  std::vector<Seg> segs;
  double ylo = INFINITY, yhi = -INFINITY;
  std::size_t points = 0;
  for (std::size_t i = 0; i < m.paths.size(); ++i) {
    std::vector<PathPoint> pts = ring_of(m.paths[i]);
    if ((points += pts.size()) > kMostOutlinedPoints) return std::nullopt;
    // Repeated points left out, and the last where it closes the ring on the first.
    std::vector<PathPoint> ring;
    for (const PathPoint& p : pts)
      if (ring.empty() || !(p == ring.back())) ring.push_back(p);
    while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
    if (ring.size() < 2) continue;
    const auto r = static_cast<std::uint32_t>(rings.size());
    for (std::size_t j = 0; j < ring.size(); ++j) {
      segs.push_back({ring[j], ring[(j + 1) % ring.size()], r, static_cast<std::uint32_t>(j), shape[i]});
      ylo = std::min(ylo, ring[j].y);
      yhi = std::max(yhi, ring[j].y);
    }
    rings.push_back(std::move(ring));
  }
  VectorMask out;
  out.rule = FillRule::NonZero;
  if (segs.empty()) return out;
  const Strips strips(segs, ylo, yhi);
  std::uint64_t work = 0, crossings = 0;

  // Where the lines meet: within each strip, the pairs whose spans across overlap, each pair once
  // (in the first strip both reach).
  std::vector<std::vector<Split>> splits(segs.size());
  // What the lines, their strips and the points where they meet hold now (and `more` besides),
  // kept where it is the most so far.
  const auto note = [&](std::uint64_t more = 0) {
    if (!held) return;
    std::uint64_t n = more + segs.capacity() * sizeof(Seg) + (strips.first.capacity() + strips.lines.capacity()) * 4 +
                      splits.capacity() * sizeof(std::vector<Split>);
    for (const auto& r : rings) n += r.capacity() * sizeof(PathPoint);
    for (const auto& s : splits) n += s.capacity() * sizeof(Split);
    *held = std::max(*held, n);
  };
  {
    std::vector<std::uint32_t> order, open;
    const auto lo_x = [&](std::uint32_t i) { return std::min(segs[i].a.x, segs[i].b.x); };
    const auto hi_x = [&](std::uint32_t i) { return std::max(segs[i].a.x, segs[i].b.x); };
    const auto first_strip = [&](std::uint32_t i) { return strips.of(std::min(segs[i].a.y, segs[i].b.y)); };
    for (std::size_t k = 0; k < strips.count; ++k) {
      order.assign(strips.lines.begin() + strips.first[k], strips.lines.begin() + strips.first[k + 1]);
      std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return lo_x(a) < lo_x(b); });
      open.clear();
      for (const std::uint32_t i : order) {
        std::erase_if(open, [&](std::uint32_t j) { return hi_x(j) < lo_x(i); });
        work += kPairWork * open.size();
        if (work > kMostWork) return note(), std::nullopt;
        for (const std::uint32_t j : open) {
          if (std::max(first_strip(i), first_strip(j)) != k) continue;
          const Seg& s = segs[i];
          const Seg& t = segs[j];
          if (s.ring == t.ring) {
            const std::size_t n = rings[s.ring].size();
            if ((s.index + 1) % n == t.index || (t.index + 1) % n == s.index) continue;  // neighbours meet at their knot
          }
          const std::size_t before = splits[i].size() + splits[j].size();
          meet(s, t, splits[i], splits[j]);
          crossings += splits[i].size() + splits[j].size() - before;
          if (crossings > 2 * kMostCrossings) return note(), std::nullopt;
        }
        open.push_back(i);
      }
    }
  }

  // The pieces between the splits, each kept where the region lies on one side of it only, turned
  // so that the region is on its left.
  struct Piece {
    PathPoint a, b;
    std::int8_t side;  // 0 not kept, 1 the region on its left as it runs, -1 on its right
  };
  note();
  std::vector<std::vector<Piece>> pieces(rings.size());
  const auto pieces_held = [&] {
    std::uint64_t n = pieces.capacity() * sizeof(std::vector<Piece>);
    for (const auto& p : pieces) n += p.capacity() * sizeof(Piece);
    return n;
  };
  // Whether the region holds a point: the windings of the shapes whose lines cross the line to its
  // left (the strip's lines looked at), folded with the others' functions far from their paths:
  // every shape in turn, or where few shapes' windings change among many, those alone in the
  // tree of the shapes' functions.
  ShapeFold fold(program);
  std::vector<int> winding(program.shapes(), 0);
  std::vector<std::uint32_t> touched;
  const auto holds = [&](double qx, double qy) {
    const std::size_t k = strips.of(qy);
    work += strips.first[k + 1] - strips.first[k];
    for (std::uint32_t n = strips.first[k]; n < strips.first[k + 1]; ++n) {
      const Seg& s = segs[strips.lines[n]];
      const bool down = s.a.y < s.b.y;
      const PathPoint& top = down ? s.a : s.b;
      const PathPoint& bottom = down ? s.b : s.a;
      if (!(qy >= top.y && qy < bottom.y)) continue;
      const double x = top.x + (qy - top.y) * (bottom.x - top.x) / (bottom.y - top.y);
      if (!(x < qx)) continue;
      if (winding[s.shape] == 0) touched.push_back(s.shape);
      winding[s.shape] += down ? 1 : -1;
    }
    bool in = false;
    if (const std::size_t tree = 2 * fold.depth() * touched.size(); tree < winding.size()) {
      work += tree;
      for (const std::uint32_t t : touched) fold.set(t, program.inside(t, winding[t]));
      in = fold.holds();
      for (const std::uint32_t t : touched) fold.set(t, false);
    } else {
      work += winding.size();
      in = program.holds(winding);
    }
    for (const std::uint32_t t : touched) winding[t] = 0;
    touched.clear();
    return in;
  };
  for (std::uint32_t i = 0; i < segs.size(); ++i) {
    const Seg& s = segs[i];
    std::vector<Split>& sp = splits[i];
    std::sort(sp.begin(), sp.end(), [](const Split& a, const Split& b) { return a.t < b.t; });
    PathPoint from = s.a;
    std::vector<PathPoint> ends;
    for (const Split& x : sp)
      if (!(x.at == from) && (ends.empty() || !(x.at == ends.back()))) ends.push_back(x.at);
    ends.push_back(s.b);
    for (const PathPoint& to : ends) {
      const double dx = to.x - from.x, dy = to.y - from.y, len = std::hypot(dx, dy);
      if (len > 0) {
        // Just either side of its middle.
        const double e = std::min(1e-4, len / 4) / len;
        const double mx = (from.x + to.x) / 2, my = (from.y + to.y) / 2;
        const bool left = holds(mx - dy * e, my + dx * e), right = holds(mx + dy * e, my - dx * e);
        if (work > kMostWork) return note(pieces_held()), std::nullopt;
        pieces[s.ring].push_back({from, to, static_cast<std::int8_t>(left == right ? 0 : left ? 1 : -1)});
      }
      from = to;
    }
  }

  // Runs: pieces in a row along a ring that are kept the same way round, a piece the same as one
  // already in a run (two shapes sharing a side) left out. A ring kept whole one way round is a
  // closed subpath of its own.
  struct Run {
    std::vector<PathPoint> pts;  // the region on their left
    std::int64_t next = -1;
    bool has_prev = false, done = false;
  };
  std::vector<Run> runs;
  std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>, KeyHash> starts;
  {
    struct PairHash {
      std::size_t operator()(const std::pair<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>>& k) const noexcept {
        return KeyHash{}(k.first) * 31 ^ KeyHash{}(k.second);
      }
    };
    std::unordered_map<std::pair<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>>, char, PairHash> seen;
    for (std::vector<Piece>& ring : pieces) {
      for (Piece& p : ring) {
        if (p.side == 0) continue;
        const PathPoint& a = p.side > 0 ? p.a : p.b;
        const PathPoint& b = p.side > 0 ? p.b : p.a;
        if (!seen.emplace(std::pair{key_of(a), key_of(b)}, 0).second) p.side = 0;
      }
      const std::size_t n = ring.size();
      std::size_t begin = n;
      for (std::size_t j = 0; j < n; ++j)
        if (ring[j].side != ring[(j + n - 1) % n].side) {
          begin = j;
          break;
        }
      if (begin == n) {
        if (n == 0 || ring[0].side == 0) continue;
        Subpath sp;
        std::vector<PathPoint> pts;
        for (const Piece& p : ring) pts.push_back(p.a);
        if (ring[0].side < 0) std::reverse(pts.begin(), pts.end());
        for (const PathPoint& p : pts) sp.knots.push_back(Knot{p, p, p});
        out.paths.push_back(std::move(sp));
        continue;
      }
      for (std::size_t j = 0; j < n;) {
        const Piece& p0 = ring[(begin + j) % n];
        std::size_t len = 1;
        while (j + len < n && ring[(begin + j + len) % n].side == p0.side) ++len;
        if (p0.side != 0) {
          Run r;
          for (std::size_t k = 0; k < len; ++k) r.pts.push_back(ring[(begin + j + k) % n].a);
          r.pts.push_back(ring[(begin + j + len - 1) % n].b);
          if (p0.side < 0) std::reverse(r.pts.begin(), r.pts.end());
          starts[key_of(r.pts.front())].push_back(runs.size());
          runs.push_back(std::move(r));
        }
        j += len;
      }
    }
    // The runs, about as many points as the pieces kept, and the sides seen (a node each).
    note(2 * pieces_held() + seen.size() * 64 + starts.size() * 64);
  }
  // Each run's end joined to a run that starts there: the one the outline turns to most sharply
  // keeping the region on its left, where several do.
  std::vector<char> taken(runs.size(), 0);
  for (Run& r : runs) {
    const auto it = starts.find(key_of(r.pts.back()));
    if (it == starts.end()) continue;
    const PathPoint& end = r.pts.back();
    const PathPoint& before = r.pts[r.pts.size() - 2];
    const double back = std::atan2(before.y - end.y, before.x - end.x);
    std::int64_t best = -1;
    double best_turn = INFINITY;
    for (const std::size_t c : it->second) {
      if (taken[c]) continue;
      const PathPoint& on = runs[c].pts[1];
      double turn = back - std::atan2(on.y - end.y, on.x - end.x);
      while (turn <= 0) turn += 2 * std::numbers::pi;
      while (turn > 2 * std::numbers::pi) turn -= 2 * std::numbers::pi;
      if (turn < best_turn) best_turn = turn, best = static_cast<std::int64_t>(c);
    }
    if (best < 0) continue;
    taken[static_cast<std::size_t>(best)] = 1;
    r.next = best;
    runs[static_cast<std::size_t>(best)].has_prev = true;
  }
  const auto chain = [&](std::size_t from, bool closed) {
    Subpath sp;
    sp.closed = closed;
    for (std::size_t k = from;;) {
      Run& r = runs[k];
      r.done = true;
      // Each run's last point is the next one's first.
      for (std::size_t i = sp.knots.empty() ? 0 : 1; i < r.pts.size(); ++i) sp.knots.push_back(Knot{r.pts[i], r.pts[i], r.pts[i]});
      if (r.next < 0 || runs[static_cast<std::size_t>(r.next)].done) break;
      k = static_cast<std::size_t>(r.next);
    }
    if (closed && sp.knots.size() > 1) sp.knots.pop_back();  // the first point again
    out.paths.push_back(std::move(sp));
  };
  for (std::size_t k = 0; k < runs.size(); ++k)
    if (!runs[k].has_prev) chain(k, false);
  for (std::size_t k = 0; k < runs.size(); ++k)
    if (!runs[k].done) chain(k, true);
  return out;
}

}  // namespace layers::detail
