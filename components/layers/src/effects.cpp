#include "effects.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "angles.hpp"
#include "box_radii.hpp"
#include "byte_values.hpp"
#include "core/huge_pages.hpp"
#include "fills.hpp"
#include "fine_edges.hpp"
#include "layers/adjust.hpp"
#include "parallel.hpp"
#include "spline.hpp"

namespace layers::detail {

namespace {

using Box = MaskArea;

// Plain values that making them, or growing them, leaves as the memory holds them: for grids and
// scratch whose every value is written before it is read, so that a large one costs no pass over
// its memory on one thread before the threads fill it. A large one asks for huge pages, as pictures
// do: the planes of effects over a 4000 x 5000 canvas were faulted in 4 KiB at a time, some fifty
// thousand faults for a nest of twelve groups with effects.
template <class T>
struct Unfilled : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Unfilled<U>;
  };
  Unfilled() = default;
  template <class U>
  Unfilled(const Unfilled<U>&) noexcept {}
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>::allocate(n);
    core::advise_huge_pages(p, n * sizeof(T));
    return p;
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
template <class T>
using Values = std::vector<T, Unfilled<T>>;

// Values over a box of the canvas, row-major.
struct Unset {};
template <class T>
struct Grid {
  Box box;
  Values<T> v;
  Grid() = default;
  Grid(Box b, T fill) : box(b), v(count(b), fill) {}
  // Every value to be written before it is read.
  Grid(Box b, Unset) : box(b), v(count(b)) {}
  static std::size_t count(const Box& b) { return static_cast<std::size_t>(std::max<std::int64_t>(0, b.w() * b.h())); }
  T* row(std::int64_t y) { return v.data() + (y - box.y0) * box.w(); }
  const T* row(std::int64_t y) const { return v.data() + (y - box.y0) * box.w(); }
  T get(std::int64_t x, std::int64_t y, T outside) const {
    if (x < box.x0 || y < box.y0 || x >= box.x1 || y >= box.y1) return outside;
    return v[static_cast<std::size_t>((y - box.y0) * box.w() + (x - box.x0))];
  }
};
using Plane = Grid<float>;

// A contour as a table over its input, read with linear steps between entries; the straight line
// reads each value as it is without a table.
class ContourCurve {
 public:
  explicit ContourCurve(const Contour& c) {
    std::vector<ContourPoint> pts;
    for (const auto& p : c.points)
      if (std::isfinite(p.x) && std::isfinite(p.y))
        pts.push_back({std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0), p.corner});
    std::stable_sort(pts.begin(), pts.end(), [](const ContourPoint& a, const ContourPoint& b) { return a.x < b.x; });
    const bool straight = pts.size() < 2 || (pts.size() == 2 && pts[0].x == 0 && pts[0].y == 0 && pts[1].x == 1 &&
                                             pts[1].y == 1);
    if (straight) return;
    // Between corners (and the ends) the curve is one smooth spline through the points there.
    std::vector<std::pair<double, Spline>> runs;  // each from its first point's x
    for (std::size_t a = 0; a + 1 < pts.size();) {
      std::size_t b = a + 1;
      while (b + 1 < pts.size() && !pts[b].corner) ++b;
      std::vector<CurvePoint> run;
      for (std::size_t i = a; i <= b; ++i) run.push_back({pts[i].x, pts[i].y});
      runs.emplace_back(pts[a].x, Spline(std::move(run)));
      a = b;
    }
    table_.resize(kSteps + 1);
    for (std::size_t i = 0; i <= kSteps; ++i) {
      const double x = double(i) / kSteps;
      std::size_t r = 0;
      while (r + 1 < runs.size() && x >= runs[r + 1].first) ++r;
      const double y = x <= pts.front().x ? pts.front().y : x >= pts.back().x ? pts.back().y : runs[r].second(x);
      table_[i] = static_cast<float>(std::clamp(y, 0.0, 1.0));
    }
    if (c.antialiased) {
      constexpr std::size_t k = kSteps / 64;
      std::vector<float> soft(table_.size());
      for (std::size_t i = 0; i <= kSteps; ++i) {
        const std::size_t lo = i >= k ? i - k : 0, hi = std::min(kSteps, i + k);
        float sum = 0;
        for (std::size_t j = lo; j <= hi; ++j) sum += table_[j];
        soft[i] = sum / static_cast<float>(hi - lo + 1);
      }
      table_ = std::move(soft);
    }
  }

  bool straight() const noexcept { return table_.empty(); }

  float operator()(float v) const {
    if (table_.empty()) return v;
    const float x = std::clamp(v, 0.0F, 1.0F) * float(kSteps);
    const auto i = std::min<std::size_t>(static_cast<std::size_t>(x), kSteps - 1);
    const float f = x - float(i);
    return table_[i] + (table_[i + 1] - table_[i]) * f;
  }

 private:
  static constexpr std::size_t kSteps = 1024;
  std::vector<float> table_;
};

float unit(double v) { return std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 1.0)) : 0.0F; }
double length(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1000.0) : 0.0; }
float coverage(float v) { return std::clamp(v, 0.0F, 1.0F); }
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(unit(v) * 255.0F + 0.5F); }

// ---- the shape ----

// What the layer covers before its masks: its pixels' box, or for a fill the canvas; a shape (a fill
// under a vector mask, whose path gives its edges) reaches past the canvas farther than its effects
// read, so that its shadow cast from past the canvas falls on it, as a layer's pixels past it do.
Box source_box(const EffectSource& in, const Box& canvas) {
  if (!in.pieces.empty() || in.fill) return {in.box.x0, in.box.y0, in.box.x1, in.box.y1};
  if (!in.image) return in.vmask ? canvas.grow(kFillReach) : canvas;
  return {in.left, in.top, in.left + std::int64_t{in.image->width()}, in.top + std::int64_t{in.image->height()}};
}

// The source box cut to where masks that hide their outside leave anything.
Box masked_box(const EffectSource& in, const Box& canvas) {
  Box b = source_box(in, canvas);
  for (const MaskPlane* m : {in.mask, in.vmask})
    if (m && m->limits_extent()) b = b.cut(Box{m->left, m->top, m->left + m->width, m->top + m->height});
  return b;
}

// The alpha of pixels a .. b - 1 of row y of a picture whose top left lies at (left, top), into o.
void read_alpha(const media::Image& img, std::int64_t left, std::int64_t top, std::int64_t y, std::int64_t a,
                std::int64_t b, float* o) {
  const std::int64_t n = b - a;
  const std::size_t ch = img.channels();
  const auto iy = static_cast<std::uint32_t>(y - top);
  const auto ix = static_cast<std::size_t>(a - left);
  if (ch != 2 && ch != 4) {
    std::fill(o, o + n, 1.0F);
  } else if (img.depth() == 16) {
    const auto* p = reinterpret_cast<const std::uint16_t*>(img.row(iy)) + ix * ch + ch - 1;
    for (std::int64_t i = 0; i < n; ++i) o[i] = p[static_cast<std::size_t>(i) * ch] / 65535.0F;
  } else {
    const std::uint8_t* p = img.row(iy) + ix * ch + ch - 1;
    const auto& t = kByteValues;
    for (std::int64_t i = 0; i < n; ++i) o[i] = t[p[static_cast<std::size_t>(i) * ch]];
  }
}

// The first and last pixels of a .. b - 1 on row y of a picture (its top left at (left, top))
// whose alpha is not 0, as [first, last + 1), looked at from both ends inwards, so that a shape
// that is whole across most of the row costs its transparent margins only.
std::pair<std::int64_t, std::int64_t> alpha_span(const media::Image& img, std::int64_t left, std::int64_t top,
                                                 std::int64_t y, std::int64_t a, std::int64_t b) {
  const std::size_t ch = img.channels();
  if (ch != 2 && ch != 4) return {a, b};
  const auto iy = static_cast<std::uint32_t>(y - top);
  // Pixel x's alpha is not 0 (a 16-bit or 8-bit value over 0 reads as a value over 0).
  const auto on = [&, wide = img.depth() == 16](std::int64_t x) {
    const auto i = static_cast<std::size_t>(x - left) * ch + ch - 1;
    return wide ? reinterpret_cast<const std::uint16_t*>(img.row(iy))[i] != 0 : img.row(iy)[i] != 0;
  };
  std::int64_t first = a, last = b;
  while (first < last && !on(first)) ++first;
  while (last > first && !on(last - 1)) --last;
  return {first, last};
}

// Reads the layer's shape (its pixels' alpha under its masks) a row at a time.
class ShapeReader {
 public:
  ShapeReader(const EffectSource& in, const Box& canvas) : in_(in), src_(source_box(in, canvas)) {}

  // The shape at pixels x0..x1 of row y into out.
  void row(std::int64_t y, std::int64_t x0, std::int64_t x1, float* out) {
    std::fill(out, out + (x1 - x0), 0.0F);
    if (y < src_.y0 || y >= src_.y1) return;
    const std::int64_t a = std::max(x0, src_.x0), b = std::min(x1, src_.x1);
    if (a >= b) return;
    float* o = out + (a - x0);
    const std::int64_t n = b - a;
    if (!in_.pieces.empty()) {
      for (const EffectPiece& p : in_.pieces) {
        if (y < p.box.y0 || y >= p.box.y1) continue;
        const std::int64_t pa = std::max(a, p.box.x0), pb = std::min(b, p.box.x1);
        if (pa >= pb) continue;
        if (!p.opaque) {
          read_alpha(*p.image, p.left, p.top, y, pa, pb, out + (pa - x0));
          continue;
        }
        // The run of full alpha is 1 (65535 / 65535 is 1 exactly); the rest is read.
        const auto& run = (*p.opaque)[static_cast<std::size_t>(y - p.top)];
        const std::int64_t f = std::clamp(p.left + run.first, pa, pb), l = std::clamp(p.left + run.second, f, pb);
        if (pa < f) read_alpha(*p.image, p.left, p.top, y, pa, f, out + (pa - x0));
        std::fill(out + (f - x0), out + (l - x0), 1.0F);
        if (l < pb) read_alpha(*p.image, p.left, p.top, y, l, pb, out + (l - x0));
      }
    } else if (in_.fill && (whole_fill_ || in_.fill_opaque)) {
      std::fill(o, o + n, 1.0F);
    } else if (in_.fill) {
      fill_.resize(static_cast<std::size_t>(n) * 4);
      (*in_.fill)(a, y, static_cast<std::uint32_t>(n), 1, fill_.data(), fill_.size());
      const auto& t = kByteValues;
      for (std::int64_t i = 0; i < n; ++i) o[i] = t[fill_[static_cast<std::size_t>(i) * 4 + 3]];
    } else if (!in_.image) {
      std::fill(o, o + n, 1.0F);
    } else {
      read_alpha(*in_.image, in_.left, in_.top, y, a, b, o);
    }
    if (!in_.mask && !in_.vmask) return;
    rgba_.resize(static_cast<std::size_t>(n) * 4);
    for (std::int64_t i = 0; i < n; ++i) rgba_[static_cast<std::size_t>(i) * 4 + 3] = o[i];
    if (in_.mask) in_.mask->apply(rgba_.data(), a, b, y);
    if (in_.vmask) in_.vmask->apply(rgba_.data(), a, b, y);
    for (std::int64_t i = 0; i < n; ++i) o[i] = rgba_[static_cast<std::size_t>(i) * 4 + 3];
  }

  // The first and last pixels of x0..x1 on row y where the shape is not 0, as [first, last + 1);
  // empty where it is 0 throughout. Without masks, from the pixels' alpha (alpha_span); `line` is
  // the row's scratch otherwise.
  std::pair<std::int64_t, std::int64_t> span(std::int64_t y, std::int64_t x0, std::int64_t x1, std::vector<float>& line) {
    if (in_.mask || in_.vmask || (in_.fill && !in_.fill_covers && !in_.fill_opaque)) {
      line.resize(static_cast<std::size_t>(x1 - x0));
      // A fill above 0 wherever it is drawn is not drawn for where its shape is not 0.
      whole_fill_ = in_.fill_covers || in_.fill_opaque;
      row(y, x0, x1, line.data());
      whole_fill_ = false;
      std::int64_t first = x0, last = x1;
      while (first < last && !(line[static_cast<std::size_t>(first - x0)] > 0.0F)) ++first;
      while (last > first && !(line[static_cast<std::size_t>(last - 1 - x0)] > 0.0F)) --last;
      return {first, last};
    }
    if (y < src_.y0 || y >= src_.y1) return {x0, x0};
    const std::int64_t a = std::max(x0, src_.x0), b = std::min(x1, src_.x1);
    if (a >= b) return {x0, x0};
    if (in_.pieces.empty()) return in_.image ? alpha_span(*in_.image, in_.left, in_.top, y, a, b) : std::pair{a, b};
    std::int64_t first = b, last = a;
    for (const EffectPiece& p : in_.pieces) {
      if (y < p.box.y0 || y >= p.box.y1) continue;
      const std::int64_t pa = std::max(a, p.box.x0), pb = std::min(b, p.box.x1);
      if (pa >= pb) continue;
      const auto [f, l] = alpha_span(*p.image, p.left, p.top, y, pa, pb);
      if (f >= l) continue;
      first = std::min(first, f);
      last = std::max(last, l);
    }
    return first < last ? std::pair{first, last} : std::pair{x0, x0};
  }

 private:
  const EffectSource& in_;
  Box src_;
  std::vector<float> rgba_;
  std::vector<std::uint8_t> fill_;  // a row of a fill drawn from its settings
  bool whole_fill_ = false;  // such a fill read as 1 throughout (for where its shape lies)
};

// f(lo, hi) over runs of 0 .. n - 1, one run on each of up to `threads` threads (runs of at least
// 32): the work of one large layer shared out by rows or columns.
template <class F>
void spread(std::int64_t n, unsigned threads, F f) {
  const std::int64_t parts = std::clamp<std::int64_t>(threads, 1, std::max<std::int64_t>(1, n / 32));
  if (parts <= 1) {
    f(std::int64_t{0}, n);
    return;
  }
  in_parallel(static_cast<std::size_t>(parts), static_cast<unsigned>(parts), [&](std::size_t i) {
    const auto k = static_cast<std::int64_t>(i);
    f(n * k / parts, n * (k + 1) / parts);
  });
}

// ---- uniform tiles ----

// Most of a large layer's planes hold one value over wide parts (inside an opaque shape, far
// outside it): the work over a part whose every value is one, and whose surroundings as far as
// the work reads are that value too, gives one known value again. The planes are looked at in
// tiles for that.
constexpr std::int64_t kTile = 32;

// Which tiles of a grid (`side` × `side` pixels, kTile unless made smaller; the last of a row or
// column cut at its edge) hold one value alone, and the value of each tile's first pixel.
template <class T>
struct Tiles {
  Box box;  // the grid's
  std::int64_t across = 0, down = 0, side = kTile;
  std::vector<T> first;
  std::vector<std::uint8_t> one;

  // The one value every pixel of b holds, if there is one: those outside the grid read as
  // `outside` (and then, without one given, there is none).
  std::optional<T> uniform(const Box& b, std::optional<T> outside = std::nullopt) const {
    if (b.empty()) return std::nullopt;
    const Box in = b.cut(box);
    std::optional<T> v;
    if (in.x0 != b.x0 || in.y0 != b.y0 || in.x1 != b.x1 || in.y1 != b.y1) {
      if (!outside) return std::nullopt;
      v = outside;
    }
    if (in.empty()) return v;
    const std::int64_t tx0 = (in.x0 - box.x0) / side, tx1 = (in.x1 - 1 - box.x0) / side;
    const std::int64_t ty0 = (in.y0 - box.y0) / side, ty1 = (in.y1 - 1 - box.y0) / side;
    for (std::int64_t ty = ty0; ty <= ty1; ++ty)
      for (std::int64_t tx = tx0; tx <= tx1; ++tx) {
        const auto i = static_cast<std::size_t>(ty * across + tx);
        if (!one[i] || (v && !same(*v, first[i]))) return std::nullopt;
        v = first[i];
      }
    return v;
  }

  // The box of pixels of tile (tx, ty).
  Box tile(std::int64_t tx, std::int64_t ty) const {
    const Box t{box.x0 + tx * side, box.y0 + ty * side, box.x0 + (tx + 1) * side, box.y0 + (ty + 1) * side};
    return t.cut(box);
  }

  // Values that are the same to every reader: the same bits.
  static bool same(T a, T b) { return bits(a) == bits(b); }
  static auto bits(T v) {
    if constexpr (std::is_same_v<T, float>) return std::bit_cast<std::uint32_t>(v);
    else return v;
  }
};

// The tiles over a box, none of them looked at yet.
template <class T>
Tiles<T> tiles_over(const Box& box, std::int64_t side = kTile) {
  Tiles<T> t;
  t.box = box;
  t.side = side;
  if (box.empty()) return t;
  t.across = (box.w() + side - 1) / side;
  t.down = (box.h() + side - 1) / side;
  t.first.resize(static_cast<std::size_t>(t.across * t.down));
  t.one.resize(t.first.size());
  return t;
}

// Which tiles of row `ty` of them hold one value in the grid, or in a strip of its rows that holds
// that row of tiles.
template <class T>
void look_at_row(const Grid<T>& strip, Tiles<T>& t, std::int64_t ty) {
  for (std::int64_t tx = 0; tx < t.across; ++tx) {
    const Box b = t.tile(tx, ty);
    const T v = strip.row(b.y0)[b.x0 - strip.box.x0];
    const auto vb = Tiles<T>::bits(v);
    bool one = true;
    for (std::int64_t y = b.y0; y < b.y1 && one; ++y) {
      const T* r = strip.row(y) + (b.x0 - strip.box.x0);
      decltype(Tiles<T>::bits(v)) differ = 0;
      for (std::int64_t x = 0; x < b.w(); ++x) differ |= Tiles<T>::bits(r[x]) ^ vb;
      one = differ == 0;
    }
    const auto i = static_cast<std::size_t>(ty * t.across + tx);
    t.first[i] = v;
    t.one[i] = one;
  }
}

template <class T>
Tiles<T> tiles_of(const Grid<T>& g, unsigned threads, std::int64_t side = kTile) {
  Tiles<T> t = tiles_over<T>(g.box, side);
  in_parallel(static_cast<std::size_t>(t.down), threads,
              [&](std::size_t row) { look_at_row(g, t, static_cast<std::int64_t>(row)); });
  return t;
}

// The parts of a grid where work that reads up to `reach` pixels around each (the grid's edges
// held at their values) may give other values than the grid holds: the tiles whose surroundings
// within `reach` are not one value. As boxes of pixels, each a run of tiles along a row of them
// taken together with the same run on the rows below. With `wanted` (a flag a tile), only the tiles
// it flags, those whose values are read afterwards.
template <class T>
std::vector<Box> unsettled(const Tiles<T>& t, std::int64_t reach, const std::vector<std::uint8_t>* wanted = nullptr) {
  std::vector<Box> out;
  std::vector<std::size_t> open;  // the boxes of the row above, by their run
  std::vector<std::uint8_t> busy(static_cast<std::size_t>(t.across));
  for (std::int64_t ty = 0; ty < t.down; ++ty) {
    for (std::int64_t tx = 0; tx < t.across; ++tx)
      busy[static_cast<std::size_t>(tx)] =
          (!wanted || (*wanted)[static_cast<std::size_t>(ty * t.across + tx)]) &&
          !t.uniform(t.tile(tx, ty).grow(reach).cut(t.box)).has_value();
    std::vector<std::size_t> now;
    for (std::int64_t tx = 0; tx < t.across;) {
      if (!busy[static_cast<std::size_t>(tx)]) {
        ++tx;
        continue;
      }
      std::int64_t end = tx;
      while (end < t.across && busy[static_cast<std::size_t>(end)]) ++end;
      const Box run{t.tile(tx, ty).x0, t.tile(tx, ty).y0, t.tile(end - 1, ty).x1, t.tile(tx, ty).y1};
      const auto same = std::find_if(open.begin(), open.end(), [&](std::size_t k) {
        return out[k].x0 == run.x0 && out[k].x1 == run.x1;
      });
      if (same != open.end()) {
        out[*same].y1 = run.y1;
        now.push_back(*same);
      } else {
        now.push_back(out.size());
        out.push_back(run);
      }
      tx = end;
    }
    open = std::move(now);
  }
  return out;
}

// f(i, x, end) over pixels x0 .. x1 - 1 of row y (within the tiles' box), a run within one tile
// (tile i) at a time.
template <class T, class F>
void along_tiles(const Tiles<T>& tiles, std::int64_t y, std::int64_t x0, std::int64_t x1, F f) {
  const std::int64_t ty = (y - tiles.box.y0) / kTile;
  for (std::int64_t x = x0; x < x1;) {
    const std::int64_t tx = (x - tiles.box.x0) / kTile;
    const std::int64_t end = std::min(x1, tiles.box.x0 + (tx + 1) * kTile);
    f(static_cast<std::size_t>(ty * tiles.across + tx), x, end);
    x = end;
  }
}

// Values x0 .. x1 - 1 of row y of a grid into out, those of the tiles `known` marks as one value
// from there (their memory need not hold them).
template <class T>
void copy_row(const Grid<T>& g, const Tiles<T>* known, std::int64_t y, std::int64_t x0, std::int64_t x1, T* out) {
  if (!known) {
    std::copy(g.row(y) + (x0 - g.box.x0), g.row(y) + (x1 - g.box.x0), out);
    return;
  }
  along_tiles(*known, y, x0, x1, [&](std::size_t i, std::int64_t x, std::int64_t end) {
    if (known->one[i]) std::fill(out + (x - x0), out + (end - x0), known->first[i]);
    else std::copy(g.row(y) + (x - g.box.x0), g.row(y) + (end - g.box.x0), out + (x - x0));
  });
}

// The values of the tiles `known` marks as one value written into the grid's memory.
template <class T>
void fill_known(Grid<T>& g, const Tiles<T>& known, unsigned threads) {
  in_parallel(static_cast<std::size_t>(known.down), threads, [&](std::size_t row) {
    const auto ty = static_cast<std::int64_t>(row);
    for (std::int64_t tx = 0; tx < known.across; ++tx) {
      const auto i = static_cast<std::size_t>(ty * known.across + tx);
      if (!known.one[i]) continue;
      const Box t = known.tile(tx, ty);
      for (std::int64_t y = t.y0; y < t.y1; ++y)
        std::fill(g.row(y) + (t.x0 - g.box.x0), g.row(y) + (t.x1 - g.box.x0), known.first[i]);
    }
  });
}

// Marks the tiles within the boxes (runs of whole tiles, or cut at the grid's edge) as holding
// more than one value.
template <class T>
void unknown_within(Tiles<T>& t, const std::vector<Box>& parts) {
  for (const Box& p : parts)
    for (std::int64_t ty = (p.y0 - t.box.y0) / kTile; ty * kTile + t.box.y0 < p.y1; ++ty)
      for (std::int64_t tx = (p.x0 - t.box.x0) / kTile; tx * kTile + t.box.x0 < p.x1; ++tx)
        t.one[static_cast<std::size_t>(ty * t.across + tx)] = 0;
}

// The parts cut along their longer side into pieces of about an even share each of the work over
// `threads`, so that no thread is left with a long part to end alone: a ring around a shape is a
// band above and below it and one down each side, of unequal sizes. Pieces are whole tiles long
// and at least four margins, so that what is read around them adds at most half as much.
std::vector<Box> in_pieces(const std::vector<Box>& parts, std::int64_t margin, unsigned threads) {
  std::uint64_t total = 0;
  for (const Box& p : parts) total += std::uint64_t(p.w()) * std::uint64_t(p.h());
  const std::uint64_t share = std::max<std::uint64_t>(1, total / std::max(1U, threads));
  const std::int64_t shortest = std::max(kTile, (4 * margin + kTile - 1) / kTile * kTile);
  std::vector<Box> out;
  for (const Box& p : parts) {
    const bool wide = p.w() >= p.h();
    const std::int64_t length = wide ? p.w() : p.h();
    const auto wanted = static_cast<std::int64_t>((std::uint64_t(p.w()) * std::uint64_t(p.h()) + share - 1) / share);
    const std::int64_t n = std::clamp<std::int64_t>(wanted, 1, std::max<std::int64_t>(1, length / shortest));
    const std::int64_t step = ((length + n - 1) / n + kTile - 1) / kTile * kTile;
    for (std::int64_t at = 0; at < length; at += step) {
      const std::int64_t end = std::min(length, at + step);
      out.push_back(wide ? Box{p.x0 + at, p.y0, p.x0 + end, p.y1} : Box{p.x0, p.y0 + at, p.x1, p.y0 + end});
    }
  }
  return out;
}

// Work over a grid done only over some parts of it: each part read with `margin` pixels around it
// (within the grid), which is all the work's values there depend on, `work` turning that into a
// grid of its results over the same box, of which the part is kept in `to`. Every part is read
// before any is written, so that `to` may be the grid read. With `known`, the tiles it marks as
// one value are read from it.
template <class In, class Out, class F>
void by_parts(const Grid<In>& from, Grid<Out>& to, const std::vector<Box>& whole_parts, std::int64_t margin,
              unsigned threads, F work, const Tiles<In>* known = nullptr) {
  const std::vector<Box> parts = in_pieces(whole_parts, margin, threads);
  std::vector<Grid<In>> read(parts.size());
  in_parallel(parts.size(), threads, [&](std::size_t k) {
    const Box b = parts[k].grow(margin).cut(from.box);
    read[k] = Grid<In>(b, Unset{});
    for (std::int64_t y = b.y0; y < b.y1; ++y) copy_row(from, known, y, b.x0, b.x1, read[k].row(y));
  });
  const unsigned each = std::max(1U, threads / static_cast<unsigned>(std::max<std::size_t>(1, parts.size())));
  in_parallel(parts.size(), threads, [&](std::size_t k) {
    const Grid<Out> done = work(std::move(read[k]), each);
    const Box& p = parts[k];
    for (std::int64_t y = p.y0; y < p.y1; ++y)
      std::copy_n(done.row(y) + (p.x0 - done.box.x0), p.w(), to.row(y) + (p.x0 - to.box.x0));
  });
}

// ---- distances ----

// What a tile of a shape holds besides its edge pixels (bits).
constexpr std::uint8_t kNone = 1, kWhole = 2;  // a pixel of 0, one of 1

constexpr float kFar = 1e6F;

// Squared distances along one line of n values to the nearest seed (f = 0 at seeds, huge
// elsewhere), by the lower envelope of parabolas; v and z are scratch of n and n + 1. Where two
// parabolas meet is found in doubles: a float holds q * q exactly only up to 4096, past which the
// envelope would take a farther seed for some pixels of a tall plane (a stroke's inner edge a level
// or more off, 4,000 rows down a print).
void envelope_line(const float* f, std::int32_t n, float* d, std::int32_t* v, double* z) {
  std::int32_t k = 0;
  v[0] = 0;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  const auto meet = [&](std::int32_t q, std::int32_t p) {
    return ((double(f[q]) + double(q) * double(q)) - (double(f[p]) + double(p) * double(p))) / double(2 * (q - p));
  };
  for (std::int32_t q = 1; q < n; ++q) {
    double s = meet(q, v[k]);
    while (k > 0 && s <= z[k]) {
      --k;
      s = meet(q, v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<double>::infinity();
  }
  k = 0;
  for (std::int32_t q = 0; q < n; ++q) {
    while (z[k + 1] < double(q)) ++k;
    const float e = float(q - v[k]);
    d[q] = e * e + f[v[k]];
  }
}

// b = min(b, a + k), element by element.
void least_of(float* __restrict b, const float* __restrict a, float k, std::int64_t n) {
  for (std::int64_t x = 0; x < n; ++x) {
    const float v = a[x] + k;
    b[x] = v < b[x] ? v : b[x];
  }
}

// The square roots of squared distances (whole numbers), from `roots`: root i at i up to the
// limit squared, kFar at the last entry and for all beyond.
void root_within(float* __restrict o, const float* __restrict b, const std::vector<float>& roots, std::int64_t n) {
  const float top = static_cast<float>(roots.size() - 1);
  const float* r = roots.data();
  for (std::int64_t x = 0; x < n; ++x) o[x] = r[static_cast<std::int32_t>(std::min(b[x], top))];
}

// The exact Euclidean distance of every pixel of a w × h grid to the nearest pixel where `seed`
// holds, for distances up to `limit`; farther pixels get kFar. The rows first (whole pixels, two
// sweeps), then the columns: within a small limit as the least of the nearby rows' squared
// distances plus the squared row offset (every candidate within the limit is among them), beyond
// it by the lower envelope.
// The grids written whole are made without zeroing them first.
Values<float> distances(const Values<std::uint8_t>& seed, std::int64_t w, std::int64_t h, std::int32_t limit,
                        unsigned threads) {
  const auto cap = static_cast<std::int32_t>(std::min<std::int64_t>(limit + 1, std::max(w, h) + 1));
  Values<std::int32_t> across(seed.size());
  spread(h, threads, [&](std::int64_t y0, std::int64_t y1) {
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint8_t* s = seed.data() + y * w;
    std::int32_t* a = across.data() + y * w;
    std::int32_t run = cap;
    for (std::int64_t x = 0; x < w; ++x) {
      run = s[x] ? 0 : std::min(cap, run + 1);
      a[x] = run;
    }
    run = cap;
    for (std::int64_t x = w - 1; x >= 0; --x) {
      run = s[x] ? 0 : std::min(cap, run + 1);
      a[x] = std::min(a[x], run);
    }
  }
  });
  const std::int64_t lim = limit;
  if (lim <= 48) {
    // Squared distances are whole numbers well within a float's exact range.
    Values<float> sq(seed.size());
    spread(static_cast<std::int64_t>(sq.size()), threads, [&](std::int64_t i0, std::int64_t i1) {
      for (auto i = static_cast<std::size_t>(i0); i < static_cast<std::size_t>(i1); ++i)
        sq[i] = static_cast<float>(across[i]) * static_cast<float>(across[i]);
    });
    // The squares are all that is read from here on.
    Values<std::int32_t>().swap(across);
    Values<float> out(seed.size());
    std::vector<float> roots(static_cast<std::size_t>(lim * lim + 2), kFar);
    for (std::int64_t i = 0; i <= lim * lim; ++i) roots[static_cast<std::size_t>(i)] = std::sqrt(static_cast<float>(i));
    spread(h, threads, [&](std::int64_t y0, std::int64_t y1) {
      std::vector<float> best(static_cast<std::size_t>(w));
      for (std::int64_t y = y0; y < y1; ++y) {
        std::fill(best.begin(), best.end(), std::numeric_limits<float>::infinity());
        for (std::int64_t yy = std::max<std::int64_t>(0, y - lim); yy <= std::min(h - 1, y + lim); ++yy)
          least_of(best.data(), sq.data() + yy * w, static_cast<float>((yy - y) * (yy - y)), w);
        root_within(out.data() + y * w, best.data(), roots, w);
      }
    });
    return out;
  }
  Values<float> out(seed.size(), kFar);
  const auto n = static_cast<std::int32_t>(h);
  const float lim2 = float(limit) * float(limit);
  spread(w, threads, [&](std::int64_t x0, std::int64_t x1) {
  std::vector<float> f(static_cast<std::size_t>(n)), d(f.size());
  std::vector<double> z(f.size() + 1);
  std::vector<std::int32_t> v(f.size());
  for (std::int64_t x = x0; x < x1; ++x) {
    for (std::int64_t y = 0; y < h; ++y) {
      const float a = float(across[static_cast<std::size_t>(y * w + x)]);
      f[static_cast<std::size_t>(y)] = across[static_cast<std::size_t>(y * w + x)] >= cap ? 1e12F : a * a;
    }
    envelope_line(f.data(), n, d.data(), v.data(), z.data());
    for (std::int64_t y = 0; y < h; ++y) {
      const float e = d[static_cast<std::size_t>(y)];
      if (e <= lim2) out[static_cast<std::size_t>(y * w + x)] = std::sqrt(e);
    }
  }
  });
  return out;
}

// The signed distance of each pixel centre to the shape's edge, negative inside: whole pixels from
// the distances to the inside (alpha at least one half) and to the outside, anti-aliased edge
// pixels from their coverage. Only the sides asked for are measured, each up to `limit`; the
// other side's pixels and pixels beyond the limit lie "far" (±kFar).
Plane signed_distance_whole(const Plane& s, bool outside, bool inside, std::int32_t limit, unsigned threads) {
  const std::int64_t w = s.box.w(), h = s.box.h();
  const auto count = static_cast<std::int64_t>(s.v.size());
  Values<std::uint8_t> in(s.v.size());
  spread(count, threads, [&](std::int64_t i0, std::int64_t i1) {
    for (auto i = static_cast<std::size_t>(i0); i < static_cast<std::size_t>(i1); ++i) in[i] = s.v[i] >= 0.5F;
  });
  const auto invert = [&] {
    spread(count, threads, [&](std::int64_t i0, std::int64_t i1) {
      for (auto i = static_cast<std::size_t>(i0); i < static_cast<std::size_t>(i1); ++i) in[i] = !in[i];
    });
  };
  Values<float> to_inside, to_outside;
  if (outside) to_inside = distances(in, w, h, limit, threads);
  if (inside) {
    invert();
    to_outside = distances(in, w, h, limit, threads);
    invert();
  }
  Plane sd(s.box, Unset{});
  spread(static_cast<std::int64_t>(s.v.size()), threads, [&](std::int64_t i0, std::int64_t i1) {
    for (auto i = static_cast<std::size_t>(i0); i < static_cast<std::size_t>(i1); ++i) {
      const float a = s.v[i];
      if (a > 0.0F && a < 1.0F) sd.v[i] = 0.5F - a;
      else if (in[i]) sd.v[i] = inside ? -(to_outside[i] - 0.5F) : -kFar;
      else sd.v[i] = outside ? to_inside[i] - 0.5F : kFar;
    }
  });
  return sd;
}

// The signed distances of pixels far from the edge (`in` and `out` on either side of it), an edge
// pixel's from its coverage: without a branch, so that the loop is vectorised.
void far_row(const float* __restrict a, float* __restrict o, float in, float out, std::int64_t n) {
  for (std::int64_t x = 0; x < n; ++x) {
    const float v = a[x];
    const float side = v >= 0.5F ? in : out;
    o[x] = v > 0.0F && v < 1.0F ? 0.5F - v : side;
  }
}

// Some of a plane's tiles, held apart instead of the whole plane: each in a block of kTile × kTile
// values (its rows kTile apart), the blocks of a row of tiles together.
struct HeldTiles {
  std::vector<Values<float>> rows;  // a row of tiles' blocks
  std::vector<std::int32_t> block;  // a tile's block within its row's, -1 for one not held
  bool used() const { return !block.empty(); }
  // Makes room for the tiles of row `ty` (of `across`) that `held` says are held.
  template <class Held>
  void hold_row(std::int64_t ty, std::int64_t across, Held held) {
    std::int32_t n = 0;
    for (std::int64_t tx = 0; tx < across; ++tx) {
      const auto i = static_cast<std::size_t>(ty * across + tx);
      block[i] = held(i) ? n++ : -1;
    }
    rows[static_cast<std::size_t>(ty)] = Values<float>(static_cast<std::size_t>(n) * kTile * kTile);
  }
  // Where the values of row y from x0 on lie, within held tile i of `tiles`.
  float* at(const Tiles<float>& tiles, std::size_t i, std::int64_t y, std::int64_t x0) {
    const auto ty = static_cast<std::int64_t>(i) / tiles.across, tx = static_cast<std::int64_t>(i) % tiles.across;
    return rows[static_cast<std::size_t>(ty)].data() + static_cast<std::size_t>(block[i]) * kTile * kTile +
           (y - tiles.box.y0 - ty * kTile) * kTile + (x0 - tiles.box.x0 - tx * kTile);
  }
  const float* at(const Tiles<float>& tiles, std::size_t i, std::int64_t y, std::int64_t x0) const {
    return const_cast<HeldTiles*>(this)->at(tiles, i, y, x0);
  }
};

// Values of row y from x0 on, within tile i of `tiles` (one that holds more than one value), of a
// plane or of its tiles held apart.
const float* run_of(const Plane& p, const HeldTiles& held, const Tiles<float>& tiles, std::size_t i, std::int64_t y,
                    std::int64_t x0) {
  return held.used() ? held.at(tiles, i, y, x0) : p.row(y) + (x0 - p.box.x0);
}

// Signed distances held only where they were measured, for the effects that read them through
// their tiles: each such tile held apart. The other tiles that hold more than one value are the
// shape's own values turned into distances (an edge pixel's from its coverage, any other far on its
// side), made as they are read; a tile of one value is its tile's value. A ring of soft shadow
// inside a group is edge pixels all through: its distances take no memory.
struct KeptDistances {
  HeldTiles kept;
  float inside = 0, outside = 0;  // a far pixel's on either side
  bool used() const { return kept.used(); }
};

// Values x0 .. x1 - 1 of row y of the distances, all within tile i of `tiles` (one that holds more
// than one value): from the plane, or kept apart, or made from the shape's (a plane, or its tiles
// held apart) into `scratch`.
const float* distance_run(const Plane& s, const HeldTiles& s_held, const Plane& sd, const KeptDistances& apart,
                          const Tiles<float>& tiles, std::size_t i, std::int64_t y, std::int64_t x0, std::int64_t x1,
                          float* scratch) {
  if (!apart.used()) return sd.row(y) + (x0 - sd.box.x0);
  if (apart.kept.block[i] >= 0) return apart.kept.at(tiles, i, y, x0);
  far_row(run_of(s, s_held, tiles, i, y, x0), scratch, apart.inside, apart.outside, x1 - x0);
  return scratch;
}

// Values x0 .. x1 - 1 of row y of the shape (within its box) into out: those of the tiles that hold
// one value from its tiles, the others from the plane or its tiles held apart.
void shape_row(const Plane& s, const HeldTiles& held, const Tiles<float>& tiles, std::int64_t y, std::int64_t x0,
               std::int64_t x1, float* out) {
  if (!held.used()) {
    copy_row(s, &tiles, y, x0, x1, out);
    return;
  }
  along_tiles(tiles, y, x0, x1, [&](std::size_t i, std::int64_t x, std::int64_t end) {
    if (tiles.one[i]) std::fill(out + (x - x0), out + (end - x0), tiles.first[i]);
    else std::copy_n(held.at(tiles, i, y, x), end - x, out + (x - x0));
  });
}

// The same, measured only where it is not known beforehand: a pixel with no pixel of the other
// side (inside or outside) and no edge pixel within the limit around it lies far from the edge.
// Every distance within the limit depends only on what lies that near (the rows' runs are capped
// there, and a nearer seed is one within the limit), so a part read with that much around it
// measures as the whole grid does, at any limit.
// `s_tiles` are the shape's, whose memory need not hold the values of the tiles they mark as one:
// `fill_shape()` writes them there before the plane is measured whole; `ends` says of each tile
// whether it holds a pixel of 0 (kNone) and one of 1 (kWhole). With `known`, the tiles that hold
// one value are left unwritten and marked there.
// With `apart` as well, only the measured tiles are held, there (the plane handed back is empty);
// the shape may then be held by its tiles (`s_held`), which are all this reads of it. Without it,
// the shape is made whole first.
template <class FillShape>
Plane signed_distance(const Plane& s, const HeldTiles& s_held, const Tiles<float>& s_tiles,
                      const std::vector<std::uint8_t>& ends, bool outside, bool inside, std::int32_t limit,
                      unsigned threads, Tiles<float>* known, FillShape fill_shape, KeptDistances* apart = nullptr) {
  const auto whole = [&] {
    fill_shape();
    Plane sd = signed_distance_whole(s, outside, inside, limit, threads);
    if (known) *known = tiles_of(sd, threads);
    return sd;
  };
  const std::int64_t margin = std::int64_t{limit} + 2;
  // Only a pixel of 0 (outside) or 1 (inside) is measured: an edge pixel's distance is its
  // coverage's, and so is a tile's of edge pixels and pixels of a side not measured, whatever lies
  // around it.
  std::vector<std::uint8_t> measured(s_tiles.one.size());
  for (std::size_t i = 0; i < measured.size(); ++i)
    measured[i] = (outside && (ends[i] & kNone)) || (inside && (ends[i] & kWhole));
  const std::vector<Box> parts = unsettled(s_tiles, margin, &measured);
  std::uint64_t worked = 0;
  for (const Box& p : parts) worked += std::uint64_t(p.grow(margin).cut(s.box).w() * p.grow(margin).cut(s.box).h());
  if (worked * 2 >= Plane::count(s.box)) return whole();
  if (!apart) fill_shape();
  const auto far = [&](float a) {
    if (a > 0.0F && a < 1.0F) return 0.5F - a;
    if (a >= 0.5F) return inside ? -(kFar - 0.5F) : -kFar;
    return outside ? kFar - 0.5F : kFar;
  };
  Plane sd;
  if (!apart) sd = Plane(s.box, Unset{});
  if (known) {
    // Every tile outside the parts that holds one value in the shape holds one here; the others
    // take each pixel's own.
    *known = s_tiles;
    for (auto& v : known->first) v = far(v);
    unknown_within(*known, parts);
    // (Marked 0 within the parts.)
    Tiles<float> beside = tiles_over<float>(s.box);
    std::fill(beside.one.begin(), beside.one.end(), 1);
    unknown_within(beside, parts);
    if (apart) {
      apart->inside = far(1.0F);
      apart->outside = far(0.0F);
      HeldTiles& kept = apart->kept;
      kept.block.resize(beside.one.size());
      kept.rows.resize(static_cast<std::size_t>(beside.down));
      for (std::int64_t ty = 0; ty < beside.down; ++ty) kept.hold_row(ty, beside.across, [&](std::size_t i) { return !beside.one[i]; });
      // Each piece measured with its margin around it, as a part of the whole plane is, and its
      // tiles (the pieces are runs of whole tiles) put in their slots.
      const std::vector<Box> pieces = in_pieces(parts, margin, threads);
      const unsigned each = std::max(1U, threads / static_cast<unsigned>(std::max<std::size_t>(1, pieces.size())));
      in_parallel(pieces.size(), threads, [&](std::size_t k) {
        const Box& p = pieces[k];
        const Box b = p.grow(margin).cut(s.box);
        Plane read(b, Unset{});
        for (std::int64_t y = b.y0; y < b.y1; ++y) shape_row(s, s_held, s_tiles, y, b.x0, b.x1, read.row(y));
        const Plane done = signed_distance_whole(read, outside, inside, limit, each);
        for (std::int64_t ty = (p.y0 - s.box.y0) / kTile; ty * kTile + s.box.y0 < p.y1; ++ty)
          for (std::int64_t tx = (p.x0 - s.box.x0) / kTile; tx * kTile + s.box.x0 < p.x1; ++tx) {
            const auto i = static_cast<std::size_t>(ty * s_tiles.across + tx);
            const Box t = s_tiles.tile(tx, ty);
            for (std::int64_t y = t.y0; y < t.y1; ++y)
              std::copy_n(done.row(y) + (t.x0 - done.box.x0), t.w(), kept.at(s_tiles, i, y, t.x0));
          }
      });
      Plane none;
      none.box = s.box;
      return none;
    }
    in_parallel(static_cast<std::size_t>(s_tiles.down), threads, [&](std::size_t row) {
      const auto ty = static_cast<std::int64_t>(row);
      for (std::int64_t tx = 0; tx < s_tiles.across; ++tx) {
        const auto i = static_cast<std::size_t>(ty * s_tiles.across + tx);
        if (s_tiles.one[i] || !beside.one[i]) continue;
        const Box t = s_tiles.tile(tx, ty);
        for (std::int64_t y = t.y0; y < t.y1; ++y)
          far_row(s.row(y) + (t.x0 - s.box.x0), sd.row(y) + (t.x0 - sd.box.x0), far(1.0F), far(0.0F), t.w());
      }
    });
  } else {
    fill_shape();
    spread(static_cast<std::int64_t>(s.v.size()), threads, [&](std::int64_t i0, std::int64_t i1) {
      for (auto i = static_cast<std::size_t>(i0); i < static_cast<std::size_t>(i1); ++i) sd.v[i] = far(s.v[i]);
    });
  }
  by_parts(
      s, sd, parts, margin, threads,
      [&](Plane part, unsigned n) { return signed_distance_whole(part, outside, inside, limit, n); }, &s_tiles);
  return sd;
}

// ---- blur ----

// Mattes are blurred in whole numbers: 0..kOne, kept in 16 bits (the running sums of a blur are
// wider).
constexpr std::int32_t kOne = 65535;
using MatteValue = std::uint16_t;
using Matte = Grid<MatteValue>;

// A value of 0..1 as a matte's.
MatteValue matte_value(float v) { return static_cast<MatteValue>(coverage(v) * static_cast<float>(kOne) + 0.5F); }

// `out` = the w × h grid `v` turned on its diagonal (h × w), in tiles that stay in the cache.
void transpose(const Values<MatteValue>& v, std::int64_t w, std::int64_t h, Values<MatteValue>& out, unsigned threads) {
  constexpr std::int64_t kTile = 32;
  out.resize(v.size());
  const MatteValue* in = v.data();
  MatteValue* to = out.data();
  spread((h + kTile - 1) / kTile * 32, threads, [&](std::int64_t t0, std::int64_t t1) {
    for (std::int64_t y0 = t0 / 32 * kTile; y0 < std::min(h, t1 / 32 * kTile); y0 += kTile)
      for (std::int64_t x0 = 0; x0 < w; x0 += kTile) {
        const std::int64_t y_end = std::min(h, y0 + kTile), x_end = std::min(w, x0 + kTile);
        std::int64_t y = y0;
#if defined(__SSE2__)
        // Eight rows at a time, turned over eight columns at a time in registers.
        for (; y + 8 <= y_end; y += 8) {
          std::int64_t x = x0;
          for (; x + 8 <= x_end; x += 8) {
            const auto at = [&](std::int64_t r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (y + r) * w + x)); };
            const __m128i r0 = at(0), r1 = at(1), r2 = at(2), r3 = at(3), r4 = at(4), r5 = at(5), r6 = at(6), r7 = at(7);
            const __m128i a0 = _mm_unpacklo_epi16(r0, r1), a1 = _mm_unpackhi_epi16(r0, r1);
            const __m128i a2 = _mm_unpacklo_epi16(r2, r3), a3 = _mm_unpackhi_epi16(r2, r3);
            const __m128i a4 = _mm_unpacklo_epi16(r4, r5), a5 = _mm_unpackhi_epi16(r4, r5);
            const __m128i a6 = _mm_unpacklo_epi16(r6, r7), a7 = _mm_unpackhi_epi16(r6, r7);
            const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
            const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
            const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
            const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
            const auto put = [&](std::int64_t c, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (x + c) * h + y), v); };
            put(0, _mm_unpacklo_epi64(b0, b4));
            put(1, _mm_unpackhi_epi64(b0, b4));
            put(2, _mm_unpacklo_epi64(b1, b5));
            put(3, _mm_unpackhi_epi64(b1, b5));
            put(4, _mm_unpacklo_epi64(b2, b6));
            put(5, _mm_unpackhi_epi64(b2, b6));
            put(6, _mm_unpacklo_epi64(b3, b7));
            put(7, _mm_unpackhi_epi64(b3, b7));
          }
          for (std::int64_t r = y; r < y + 8; ++r)
            for (std::int64_t xx = x; xx < x_end; ++xx) to[xx * h + r] = in[r * w + xx];
        }
#endif
        for (; y < y_end; ++y)
          for (std::int64_t x = x0; x < x_end; ++x) to[x * h + y] = in[y * w + x];
      }
  });
}

// One row of a box blur from its running sum, and the sum moved on a row.
void box_row(MatteValue* __restrict o, std::int32_t* __restrict sum, const MatteValue* __restrict in,
             const MatteValue* __restrict gone, float inv, std::int64_t n) {
  for (std::int64_t x = 0; x < n; ++x) {
    // A mean of values within 0..kOne, which the rounding of `inv` moves by far less than a half.
    o[x] = static_cast<MatteValue>(static_cast<float>(sum[x]) * inv + 0.5F);
    sum[x] += in[x] - gone[x];
  }
}

// Three box blurs along each column, all columns at once, of radii r[0], r[1] and r[2] one after
// another, the ends held at their values: each row of a pass is its running sum over 2 r + 1 rows
// of the pass before, divided and rounded. They are made in one sweep down the columns, the first
// two passes' rows kept only while the next pass reads them (2 r + 2 rows each), so that the grid
// is read and written once instead of three times.
void box_columns3(Values<MatteValue>& v, std::int64_t w, std::int64_t h, const std::array<std::int64_t, 3>& r,
                  Values<MatteValue>& out, unsigned threads) {
  out.resize(v.size());
  if (w <= 0 || h <= 0) return;
  spread(w, threads, [&](std::int64_t x0, std::int64_t x1) {
    const std::int64_t cw = x1 - x0;
    std::array<std::vector<MatteValue>, 2> ring;
    std::array<std::int64_t, 2> slots{};
    for (std::size_t k = 0; k < 2; ++k) {
      slots[k] = 2 * r[k + 1] + 2;
      ring[k].resize(static_cast<std::size_t>(slots[k] * cw));
    }
    std::array<std::vector<std::int32_t>, 3> sums;
    for (auto& sum : sums) sum.assign(static_cast<std::size_t>(cw), 0);
    std::array<std::int64_t, 3> made{};  // rows of each pass made so far
    // Row y (held to the grid) of what pass k reads, and row y of what it makes.
    const auto input = [&](std::size_t k, std::int64_t y) -> const MatteValue* {
      y = std::clamp<std::int64_t>(y, 0, h - 1);
      if (k == 0) return v.data() + y * w + x0;
      return ring[k - 1].data() + (y % slots[k - 1]) * cw;
    };
    const auto output = [&](std::size_t k, std::int64_t y) -> MatteValue* {
      if (k == 2) return out.data() + y * w + x0;
      return ring[k].data() + (y % slots[k]) * cw;
    };
    // Pass k makes its next row, once what it reads is there.
    const auto next = [&](std::size_t k) {
      const std::int64_t y = made[k], rk = r[k];
      std::int32_t* sum = sums[k].data();
      if (y == 0)
        for (std::int64_t j = -rk; j <= rk; ++j) {
          const MatteValue* a = input(k, j);
          for (std::int64_t x = 0; x < cw; ++x) sum[x] += a[x];
        }
      box_row(output(k, y), sum, input(k, y + rk + 1), input(k, y - rk), 1.0F / static_cast<float>(2 * rk + 1), cw);
      ++made[k];
    };
    // Pass k's rows through y: first the rows of the pass before that they read.
    const auto through = [&](std::size_t k, std::int64_t y, const auto& self) -> void {
      while (made[k] <= y) {
        if (k > 0) self(k - 1, std::min(h - 1, made[k] + r[k] + 1), self);
        next(k);
      }
    };
    through(2, h - 1, through);
  });
  v.swap(out);
}

// A Gaussian blur of `sigma` as three box blurs whose widths give the same variance, over the
// whole grid.
void blur_whole(Matte& m, const std::array<std::int64_t, 3>& radii, unsigned threads) {
  const std::int64_t w = m.box.w(), h = m.box.h();
  if (w <= 0 || h <= 0) return;
  Values<MatteValue> t;
  // Along the rows as along the columns of the grid turned over, which share out the work of a
  // row over many columns at once. Two grids take turns: each pass writes into the one its input
  // is not in, whose values are no longer needed.
  transpose(m.v, w, h, t, threads);
  box_columns3(t, h, w, radii, m.v, threads);
  transpose(t, h, w, m.v, threads);
  box_columns3(m.v, w, h, radii, t, threads);
}

// The blur, made only where it changes anything: the running sums are whole numbers, so a value
// whose surroundings within the three radii hold that value alone comes out as it went in, and a
// part read with those surroundings comes out as it does from the whole grid.
// With `known`, the tiles it marks as one value are that value (their memory need not hold it),
// and so they are after the blur; the tiles it changes are marked as more than one. With `wanted`
// (a flag a tile of `known`), the tiles it does not flag are left as they were, blurred or not: for
// a matte whose value there is never seen.
void blur(Matte& m, double sigma, unsigned threads, Tiles<MatteValue>* known = nullptr,
          const std::vector<std::uint8_t>* wanted = nullptr) {
  if (!(sigma > 0) || m.box.empty()) return;
  const std::array<std::int64_t, 3> radii = box_radii(sigma);
  const std::int64_t reach = radii[0] + radii[1] + radii[2];
  const std::vector<Box> parts = unsettled(known ? *known : tiles_of(m, threads), reach, known ? wanted : nullptr);
  std::uint64_t worked = 0;
  for (const Box& p : parts) worked += std::uint64_t(p.grow(reach).cut(m.box).w() * p.grow(reach).cut(m.box).h());
  if (worked * 2 >= m.v.size()) {
    if (known) {
      fill_known(m, *known, threads);
      std::fill(known->one.begin(), known->one.end(), 0);
    }
    blur_whole(m, radii, threads);
    return;
  }
  by_parts(
      m, m, parts, reach, threads,
      [&](Matte part, unsigned n) {
        blur_whole(part, radii, n);
        return part;
      },
      known);
  if (known) unknown_within(*known, parts);
}

// Blur sizes as the independent renderer draws them: a blur of `size` pixels falls off like a
// Gaussian of size / 3.5 (+ a quarter pixel) and reaches about 0.6 × size; spread (or choke) p grows
// the matte by 0.52 p × size first and narrows the blur to 1 / (1 + p) of it, so that even a spread
// of 100 % leaves a soft edge. (The published description names the parameters only.)
double blur_sigma(double size, double spread) { return size > 0 ? (size / 3.5 + 0.25) / (1.0 + spread) : 0.0; }
double spread_radius(double size, double spread) { return 0.52 * spread * size; }

// A matte: the shape (or, inverted, what is outside it) grown by the spread, then blurred.
Matte matte(const Plane& s, const Plane& sd, double size, double spread, bool inverted, unsigned threads) {
  const auto r = static_cast<float>(spread_radius(size, spread));
  Matte m(s.box, Unset{});
  const bool grown = r > 0 && !sd.v.empty();
  detail::spread(static_cast<std::int64_t>(m.v.size()), threads, [&](std::int64_t i0, std::int64_t i1) {
    for (auto i = static_cast<std::size_t>(i0); i < static_cast<std::size_t>(i1); ++i)
      m.v[i] = grown ? matte_value(inverted ? r + sd.v[i] + 0.5F : r - sd.v[i] + 0.5F)
                     : matte_value(inverted ? 1.0F - s.v[i] : s.v[i]);
  });
  blur(m, blur_sigma(size, spread), threads);
  return m;
}

// The same matte, made only where the shape (or, grown, its distances: `from` are the tiles of
// the plane it is made of, whose memory need not hold the values of those it marks as one) holds
// more than one value; `known` comes back marking the matte's tiles that hold one value, whose
// memory need not hold it, as those of its readers that read through them (read_row) expect.
// `wanted` (a flag a tile of the shape's) as blur takes it.
Matte matte(const Plane& s, const HeldTiles& s_held, const Plane& sd, const KeptDistances& apart,
            const Tiles<float>& s_tiles, const Tiles<float>& sd_tiles, double size, double spread, bool inverted,
            unsigned threads, Tiles<MatteValue>& known, const std::vector<std::uint8_t>* wanted = nullptr) {
  const auto r = static_cast<float>(spread_radius(size, spread));
  Matte m(s.box, Unset{});
  const bool grown = r > 0 && (!sd.v.empty() || apart.used());
  const Tiles<float>& from = grown ? sd_tiles : s_tiles;
  const auto value = [&](float v) {
    return grown ? matte_value(inverted ? r + v + 0.5F : r - v + 0.5F) : matte_value(inverted ? 1.0F - v : v);
  };
  known.box = from.box;
  known.across = from.across;
  known.down = from.down;
  known.one = from.one;
  known.first.resize(from.first.size());
  in_parallel(static_cast<std::size_t>(from.down), threads, [&](std::size_t row) {
    const auto ty = static_cast<std::int64_t>(row);
    float scratch[kTile];
    for (std::int64_t tx = 0; tx < from.across; ++tx) {
      const auto i = static_cast<std::size_t>(ty * from.across + tx);
      known.first[i] = value(from.first[i]);
      if (from.one[i]) continue;
      const Box t = from.tile(tx, ty);
      for (std::int64_t y = t.y0; y < t.y1; ++y) {
        const float* in = grown ? distance_run(s, s_held, sd, apart, from, i, y, t.x0, t.x1, scratch)
                                : run_of(s, s_held, from, i, y, t.x0);
        MatteValue* out = m.row(y) + (t.x0 - m.box.x0);
        for (std::int64_t x = 0; x < t.w(); ++x) out[x] = value(in[x]);
      }
    }
  });
  blur(m, blur_sigma(size, spread), threads, &known, wanted);
  return m;
}

// The glow's range: the fall-off's outer `range` of values is stretched over the whole contour
// (the renderer's linear contour, value / range, clamped); this is that part.
float ranged_span(double range) { return static_cast<float>(std::clamp(std::isfinite(range) ? range : 0.5, 0.01, 1.0)); }

// The slope of a bevel of depth 1 (the height it rises over its size, per pixel), and how strongly
// its shading shows: fitted to the independent renderer's bevels.
constexpr float kBevelSlope = 0.5F;
constexpr float kBevelGain = 0.5F;

// ---- pictures ----

// An effect's alpha over a box of the canvas, 0..255.
using Alpha = Grid<std::uint8_t>;

// Values x0 .. x0 + n - 1 of row y of a grid, times `scale`, as floats; `outside` beyond it.
template <class T>
void read_row(const Grid<T>& g, std::int64_t y, std::int64_t x0, std::int64_t n, float outside, float scale, float* out) {
  std::fill(out, out + n, outside);
  if (y < g.box.y0 || y >= g.box.y1) return;
  const std::int64_t a = std::max(x0, g.box.x0), b = std::min(x0 + n, g.box.x1);
  const T* r = g.row(y);
  for (std::int64_t x = a; x < b; ++x) out[x - x0] = static_cast<float>(r[x - g.box.x0]) * scale;
}

// The same, the values of the tiles `known` marks as one value read from there.
template <class T>
void read_row(const Grid<T>& g, const Tiles<T>& known, std::int64_t y, std::int64_t x0, std::int64_t n, float outside,
              float scale, float* out) {
  std::fill(out, out + n, outside);
  if (y < g.box.y0 || y >= g.box.y1) return;
  const std::int64_t a = std::max(x0, g.box.x0), b = std::min(x0 + n, g.box.x1);
  const T* r = g.row(y);
  along_tiles(known, y, a, b, [&](std::size_t i, std::int64_t x, std::int64_t end) {
    if (known.one[i]) std::fill(out + (x - x0), out + (end - x0), static_cast<float>(known.first[i]) * scale);
    else for (std::int64_t k = x; k < end; ++k) out[k - x0] = static_cast<float>(r[k - g.box.x0]) * scale;
  });
}

void to_bytes(std::uint8_t* __restrict p, const float* __restrict v, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(std::clamp(v[i], 0.0F, 1.0F) * 255.0F + 0.5F);
}

// A thread's rows of the values an effect's alpha is made of.
struct RowScratch {
  std::vector<float> shape, value, there, line;
  explicit RowScratch(std::size_t width) : shape(width), value(width), there(width), line(width) {}
};

// The effect's alpha over `box` from rows of values, in runs of rows on up to `threads` threads:
// `rows(t, y, x0, n)` fills the thread's buffers `t`, `alpha(t, i)` makes pixel i of the row from
// them. Each row is made alone, so the picture is the same on any number of threads. `settled(b)`
// says where every value `rows` reads over the box b is one. With `known`, the tiles of one alpha
// are marked there and left unwritten. The tiles are `side` pixels square.
template <class Rows, class F, class Settled>
Alpha alpha_over(Box box, unsigned threads, Rows rows, F alpha, Settled settled, Tiles<std::uint8_t>* known = nullptr,
                 std::int64_t side = kTile) {
  Alpha a(box.empty() ? Box{} : box, Unset{});
  const std::int64_t w = a.box.w();
  // Tiles over which every value `rows` reads is one (as `settled` says) have one alpha: made
  // from their first pixel.
  Tiles<std::uint8_t> one = tiles_over<std::uint8_t>(a.box, side);
  in_parallel_with(static_cast<std::size_t>(one.down), threads, [&] {
    return [&, t = RowScratch(1)](std::size_t row) mutable {
      const auto ty = static_cast<std::int64_t>(row);
      for (std::int64_t tx = 0; tx < one.across; ++tx) {
        const Box b = one.tile(tx, ty);
        const auto i = static_cast<std::size_t>(ty * one.across + tx);
        one.one[i] = settled(b);
        if (!one.one[i]) continue;
        rows(t, b.y0, b.x0, 1);
        t.line[0] = alpha(t, 0);
        to_bytes(&one.first[i], t.line.data(), 1);
      }
    };
  });
  spread(a.box.h(), threads, [&](std::int64_t r0, std::int64_t r1) {
    RowScratch t(static_cast<std::size_t>(w));
    const auto made = [&](std::int64_t y, std::int64_t x0, std::int64_t n) {
      rows(t, y, x0, n);
      float* l = t.line.data();
      for (std::int64_t i = 0; i < n; ++i) l[i] = alpha(t, static_cast<std::size_t>(i));
      to_bytes(a.row(y) + (x0 - a.box.x0), l, n);
    };
    for (std::int64_t y = a.box.y0 + r0; y < a.box.y0 + r1; ++y) {
      const std::int64_t ty = (y - a.box.y0) / side;
      const std::uint8_t* settled_here = one.one.data() + ty * one.across;
      for (std::int64_t tx = 0; tx < one.across;) {
        const std::int64_t x0 = a.box.x0 + tx * side;
        if (settled_here[tx]) {
          if (!known) {
            const std::int64_t x1 = std::min(a.box.x1, x0 + side);
            const std::uint8_t v = one.first[static_cast<std::size_t>(ty * one.across + tx)];
            std::fill(a.row(y) + (x0 - a.box.x0), a.row(y) + (x1 - a.box.x0), v);
          }
          ++tx;
          continue;
        }
        std::int64_t end = tx + 1;
        while (end < one.across && !settled_here[end]) ++end;
        made(y, x0, std::min(a.box.x1, a.box.x0 + end * side) - x0);
        tx = end;
      }
    }
  });
  if (known) *known = std::move(one);
  return a;
}

template <class Rows, class F>
Alpha alpha_over(Box box, unsigned threads, Rows rows, F alpha) {
  return alpha_over(box, threads, rows, alpha, [](const Box&) { return false; });
}

Node piece_group(const char* name, std::vector<Node> parts);

// n RGBA pixels of `colour` (its alpha 0) with the alphas given.
void paint_row(std::uint8_t* __restrict p, const std::uint8_t* __restrict alpha, std::uint32_t colour, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint32_t v = colour | std::uint32_t{alpha[i]} << 24;
    std::memcpy(p + i * 4, &v, 4);
  }
}

// to |= from, element by element: bytes that do not overlap (nor alias what holds the pointers, so
// that the loop is vectorised).
void or_into(std::uint8_t* __restrict to, const std::uint8_t* __restrict from, std::int64_t n) {
  for (std::int64_t x = 0; x < n; ++x) to[x] |= from[x];
}

// A picture of one colour with alpha `a`, as nodes: one for each run of columns that holds
// anything in each band of rows, so that what is empty (most of a stroke's or a shadow's box)
// costs nothing to draw. The pieces do not overlap, so drawn one by one they are the whole.
// Banded: each band's pieces as a group of their own, so that a row looks only at its band's.
// Bands of 16 rows: a ring of shadow around a large shape is a thousand pieces at 8, made by
// threads that take turns at the one heap for each picture and node.
// With `known`, the alpha of the tiles it marks as one is read from there (a band lies within one
// row of tiles).
std::vector<Node> pieces(const char* name, const Alpha& a, const Tiles<std::uint8_t>* known, const Rgb& c,
                         BlendMode mode, double opacity, bool banded, unsigned threads) {
  static_assert(kTile % 16 == 0);
  constexpr std::int64_t kBand = 16, kGap = 8;
  // The colour as an RGBA pixel of alpha 0, its bytes in memory order.
  static_assert(std::endian::native == std::endian::little);
  const std::uint32_t colour = std::uint32_t{to_byte(c[0])} | std::uint32_t{to_byte(c[1])} << 8 |
                               std::uint32_t{to_byte(c[2])} << 16;
  const std::int64_t w = a.box.w();
  const std::int64_t bands = a.box.empty() ? 0 : (a.box.h() + kBand - 1) / kBand;
  // Each band's nodes apart, on several threads, then in band order.
  std::vector<std::vector<Node>> by_band(static_cast<std::size_t>(bands));
  spread(bands, threads, [&](std::int64_t b0, std::int64_t b1) {
  std::vector<Node> band;
  std::vector<std::uint8_t> any(static_cast<std::size_t>(std::max<std::int64_t>(0, w))), line(any.size());
  for (std::int64_t k = b0; k < b1; ++k) {
    const std::int64_t y0 = a.box.y0 + k * kBand;
    const std::int64_t y1 = std::min(a.box.y1, y0 + kBand);
    std::vector<Node>& out = by_band[static_cast<std::size_t>(k)];
    std::fill(any.begin(), any.end(), 0);
    if (!known) {
      for (std::int64_t y = y0; y < y1; ++y) or_into(any.data(), a.row(y), w);
    } else {
      const std::int64_t ty = (y0 - a.box.y0) / kTile;
      for (std::int64_t tx = 0; tx < known->across; ++tx) {
        const Box t = known->tile(tx, ty);
        const auto i = static_cast<std::size_t>(ty * known->across + tx);
        std::uint8_t* to = any.data() + (t.x0 - a.box.x0);
        if (known->one[i]) std::fill(to, to + t.w(), known->first[i]);
        else
          for (std::int64_t y = y0; y < y1; ++y) or_into(to, a.row(y) + (t.x0 - a.box.x0), t.w());
      }
    }
    for (std::int64_t x = 0; x < w;) {
      if (!any[static_cast<std::size_t>(x)]) {
        ++x;
        continue;
      }
      std::int64_t end = x + 1, gap = 0;
      for (std::int64_t k = end; k < w && gap <= kGap; ++k) {
        if (any[static_cast<std::size_t>(k)]) {
          end = k + 1;
          gap = 0;
        } else {
          ++gap;
        }
      }
      Node n;
      n.name = name;
      n.kind = NodeKind::Pixel;
      n.mode = mode == BlendMode::PassThrough ? BlendMode::Normal : mode;
      n.opacity = unit(opacity);
      media::Image img = media::Image::unfilled(static_cast<std::uint32_t>(end - x), static_cast<std::uint32_t>(y1 - y0), 4);
      for (std::int64_t y = y0; y < y1; ++y) {
        const std::uint8_t* from = a.row(y) + x;
        if (known) {
          copy_row(a, known, y, a.box.x0 + x, a.box.x0 + end, line.data());
          from = line.data();
        }
        paint_row(img.row(static_cast<std::uint32_t>(y - y0)), from, colour, end - x);
      }
      n.pixels = Placed{a.box.x0 + x, y0, std::move(img)};
      band.push_back(std::move(n));
      x = end;
    }
    if (banded && band.size() > 1) out.push_back(piece_group(name, std::move(band)));
    else out.insert(out.end(), std::make_move_iterator(band.begin()), std::make_move_iterator(band.end()));
    band.clear();
  }
  });
  std::size_t count = 0;
  for (const auto& b : by_band) count += b.size();
  std::vector<Node> out;
  out.reserve(count);
  for (auto& b : by_band) out.insert(out.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  return out;
}

// The pieces of one effect drawn beneath or over the layer, as one group that draws them straight
// onto what is below it.
Node piece_group(const char* name, std::vector<Node> parts) {
  Node g;
  g.name = name;
  g.kind = NodeKind::Group;
  g.mode = BlendMode::PassThrough;
  g.children = std::move(parts);
  return g;
}

struct Offset {
  std::int64_t dx = 0, dy = 0;
};

// Where a shadow falls: away from the light, `distance` pixels, to the nearest whole pixel.
Offset away_from_light(double angle, double distance) {
  const double a = within_turn(angle, 120) * std::numbers::pi / 180.0, d = length(distance);
  return {std::llround(-std::cos(a) * d), std::llround(std::sin(a) * d)};
}

// ---- gradients ----

// The gradient with its stops in the order of their locations (an effect's stops come as the
// file lists them; equal locations keep that order).
Gradient by_location(Gradient g) {
  auto earlier = [](const auto& x, const auto& y) { return x.location < y.location; };
  std::stable_sort(g.colors.begin(), g.colors.end(), earlier);
  std::stable_sort(g.opacities.begin(), g.opacities.end(), earlier);
  return g;
}

// A gradient overlay as a gradient fill, drawn over the layer's bounds ("align with layer")
// or the canvas, at the drawing's resolution.
GradientFill as_fill(const GradientOverlay& g) {
  GradientFill f;
  f.gradient = by_location(g.gradient);
  f.style = g.style;
  f.angle = within_turn(g.angle, 90);
  f.scale = std::clamp(std::isfinite(g.scale) ? g.scale : 1.0, 0.01, 100.0) * 100;
  f.reverse = g.reverse;
  f.offset_x = (std::isfinite(g.offset_x) ? g.offset_x : 0) * 100;
  f.offset_y = (std::isfinite(g.offset_y) ? g.offset_y : 0) * 100;
  f.resolution = g.resolution;
  return f;
}

// The gradient of an overlay (or a stroke of a gradient) made ready to draw, spanning the shape's
// bounds or the canvas. A smaller drawing's bounds are whole pixels of its own: where it knows the
// document's, and they lie where its own do to a pixel, it spans those.
GradientDrawing gradient_drawing(const GradientOverlay& g, const Box& bounds, const Box& canvas) {
  const Box b = g.align ? bounds : canvas;
  std::array<double, 4> box{double(b.x0), double(b.y0), double(b.w()), double(b.h())};
  if (const auto& k = g.bounds; g.align && k) {
    const std::array<double, 4> found{double(b.x0), double(b.y0), double(b.x1), double(b.y1)};
    bool near = (*k)[2] > (*k)[0] && (*k)[3] > (*k)[1];
    for (std::size_t i = 0; i < 4; ++i) near = near && std::abs((*k)[i] - found[i]) <= 1;
    if (near) box = {(*k)[0], (*k)[1], (*k)[2] - (*k)[0], (*k)[3] - (*k)[1]};
  }
  return GradientDrawing(as_fill(g), box[0], box[1], box[2], box[3]);
}

// Its picture over `out`.
media::Image gradient_picture(const GradientDrawing& g, const Box& out) {
  media::Image img(static_cast<std::uint32_t>(out.w()), static_cast<std::uint32_t>(out.h()), 4);
  if (!img.empty()) g.draw(out.x0, out.y0, img.width(), img.height(), img.data(), img.row_bytes());
  return img;
}

// An empty picture node of an overlay, to be given its pixels.
Node overlay_node(const char* name, BlendMode mode, double opacity) {
  Node n;
  n.name = name;
  n.kind = NodeKind::Pixel;
  n.mode = mode == BlendMode::PassThrough ? BlendMode::Normal : mode;
  n.opacity = unit(opacity);
  return n;
}

// A picture of one colour with alpha `a` as the nodes of its pieces (pieces), or, `whole`, as one
// node: a group of its pieces in the picture's mode and opacity.
std::vector<Node> picture_nodes(const char* name, const Alpha& a, const Tiles<std::uint8_t>* known, const Rgb& c, BlendMode mode,
                                double opacity, bool banded, bool whole, unsigned threads) {
  std::vector<Node> parts = pieces(name, a, known, c, mode, opacity, banded && !whole, threads);
  if (!whole) return parts;
  Node g = overlay_node(name, mode, opacity);
  g.kind = NodeKind::Group;
  g.children = std::move(parts);
  return std::vector<Node>{std::move(g)};
}

}  // namespace

PatternFill overlay_pattern(const PatternOverlay& p) {
  PatternFill f;
  f.tile = p.tile;
  // Within the file's range (1 % to 1000 %), at the drawing's resolution.
  f.resolution = p.resolution;
  const double at = pattern_resolution(f, 0) / 2 + pattern_resolution(f, 1) / 2;
  f.scale = std::clamp(std::isfinite(p.scale) ? p.scale : 1.0, 0.01 * at, 100.0) * 100;
  f.angle = p.angle;
  return f;
}

namespace {

// A gradient overlay over the part `over` of the shape's box.
Node gradient_node(const GradientOverlay& g, const Box& over, const Box& bounds, const Box& canvas) {
  Node n = overlay_node("gradient overlay", g.mode, g.opacity);
  const Box out = over.cut(canvas).cut(bounds);
  if (out.empty()) return n;
  n.pixels = Placed{out.x0, out.y0, gradient_picture(gradient_drawing(g, bounds, canvas), out)};
  return n;
}

// The pattern as it is laid out: tiled from the corner of the shape's bounds (as the gradient
// overlay spans them, wherever the layer's pixels lie in its raster) or the canvas's.
PatternFill laid_out(const PatternOverlay& p, const Box& bounds, const Box& canvas) {
  PatternFill f = overlay_pattern(p);
  const Box box = p.align ? bounds : canvas;
  const bool known = p.align && p.corner && std::isfinite((*p.corner)[0]) && std::isfinite((*p.corner)[1]);
  const double x0 = known ? (*p.corner)[0] : double(box.x0), y0 = known ? (*p.corner)[1] : double(box.y0);
  f.phase_x = x0 + (std::isfinite(p.phase_x) ? p.phase_x : 0);
  f.phase_y = y0 + (std::isfinite(p.phase_y) ? p.phase_y : 0);
  return f;
}

// The pattern over `out`; from `held`, the same pattern made ready over a box that holds `out`,
// where given (as render_pattern draws it: in bands of rows, on several threads where there is
// enough to share).
media::Image pattern_picture(const PatternOverlay& p, const Box& bounds, const Box& canvas, const Box& out,
                             const PatternDrawing* held = nullptr) {
  const auto w = static_cast<std::uint32_t>(out.w()), h = static_cast<std::uint32_t>(out.h());
  if (!held) return render_pattern(laid_out(p, bounds, canvas), out.x0, out.y0, w, h);
  media::Image img(w, h, 4);
  if (img.empty()) return img;
  constexpr std::uint32_t kBand = 32;
  in_parallel((h + kBand - 1) / kBand, double(w) * h >= double(1 << 15) ? 0 : 1, [&](std::size_t b) {
    const auto y0 = static_cast<std::uint32_t>(b * kBand), y1 = std::min<std::uint32_t>(h, y0 + kBand);
    held->draw(out.x0, out.y0 + y0, w, y1 - y0, img.row(y0), img.row_bytes());
  });
  return img;
}

// The pattern made ready over `over` of the canvas, for pictures of parts of it; none where there
// is nothing to draw.
std::shared_ptr<const PatternDrawing> held_pattern(const PatternOverlay& p, const Box& bounds, const Box& canvas, const Box& over,
                                                   unsigned threads) {
  if (over.empty() || !p.tile || p.tile->empty()) return nullptr;
  return std::make_shared<const PatternDrawing>(laid_out(p, bounds, canvas), over.x0, over.y0, static_cast<std::uint32_t>(over.w()),
                                                static_cast<std::uint32_t>(over.h()), threads);
}

// A pattern overlay over the shape's box (its rows among `rows`), from `held` (see pattern_picture).
Node pattern_node(const PatternOverlay& p, const Box& bounds, const Box& canvas, const Box& rows,
                  const PatternDrawing* held = nullptr) {
  Node n = overlay_node("pattern overlay", p.mode, p.opacity);
  const Box out = bounds.cut(canvas).cut(rows);
  if (out.empty() || !p.tile || p.tile->empty()) return n;
  n.pixels = Placed{out.x0, out.y0, pattern_picture(p, bounds, canvas, out, held)};
  return n;
}

// ---- bevel and emboss ----

struct Shading {
  Plane highlight, shadow;  // 0..1 each
};

// The bevel's relief from the signed distance to the edge: 0 on the low ground, 1 on the raised
// one, over `size` pixels, as its profile (smooth: a rounded ramp, flat at both ends; chisel: a
// straight one, softened by a pixel for the soft chisel) and blurred by `soften`. The relief is
// lit as a height field whose slope is `depth` times the ramp's, and each pixel is shaded by how
// much more or less it faces the light than the flat ground does. The ramps follow the distance to
// the edge rather than a blur of the shape, so that corners keep a crease along their diagonal;
// that is how the independent renderer draws all three techniques.
// The band of signed distances a stroke covers.
struct Band {
  float lo = 0, hi = 0;
  bool smaller = false;  // of a drawing smaller than the document
};
Band stroke_band(const Stroke& e) {
  const auto size = static_cast<float>(length(e.size));
  const float lo = e.position == StrokePosition::Outside ? 0.0F
                   : e.position == StrokePosition::Inside ? -size
                                                          : -size / 2;
  return {lo, lo + size, e.resolution < 1};
}
// How much of the pixel whose centre lies at distance d the band covers. A band a pixel wide or
// wider covers the part of the pixel's width within it, the cover of its two sides multiplied; a
// narrower one is drawn so at full size (a little fuller than it is), and in a smaller drawing
// covers the part within it, as the full size shrunk does.
float in_band(const Band& b, float d) {
  if (b.smaller && b.hi - b.lo < 1.0F) return std::max(0.0F, std::min(d + 0.5F, b.hi) - std::max(d - 0.5F, b.lo));
  return coverage(d - b.lo + 0.5F) * coverage(b.hi - d + 0.5F);
}

// A bevel's relief and how it is lit, from each pixel's distance to the edge.
class BevelLight {
 public:
  explicit BevelLight(const Bevel& e, const Band& band = {})
      : e_(e), band_(band), t_(static_cast<float>(std::max(1.0, length(e.size)))), profile_(e.profile), gloss_(e.gloss) {
    const double alt = std::clamp(std::isfinite(e.altitude) ? e.altitude : 30.0, 0.0, 90.0) * std::numbers::pi / 180;
    const double ang = within_turn(e.angle, 120) * std::numbers::pi / 180;
    lx_ = static_cast<float>(std::cos(alt) * std::cos(ang)), ly_ = static_cast<float>(-std::cos(alt) * std::sin(ang));
    lz_ = static_cast<float>(std::sin(alt));
    rise_ = static_cast<float>(std::clamp(std::isfinite(e.depth) ? e.depth : 1.0, 0.01, 10.0)) * t_ * kBevelSlope * (e.up ? 1.0F : -1.0F);
    flat_ = gloss_(lz_);
    up_ = std::max(1e-3F, 1.0F - flat_), down_ = std::max(1e-3F, flat_);
  }

  // The relief's height (0..1) at distance d from the edge.
  float height(float d) const {
    const float t = t_;
    float u = 0;
    switch (e_.style) {
      case BevelStyle::Inner: u = coverage(-d / t); break;
      case BevelStyle::Outer: u = 1.0F - coverage(d / t); break;
      case BevelStyle::Emboss: u = coverage((t / 2 - d) / t); break;
      case BevelStyle::Pillow: u = coverage(std::abs(d) / (t / 2)); break;
      // The band raised from both its edges, as an inner bevel raises a shape.
      case BevelStyle::StrokeEmboss: u = coverage((std::min(d - band_.lo, band_.hi - d) + 0.5F) / t); break;
    }
    // Most of the relief is level ground (0 or 1): only the ramp is rounded.
    if (e_.technique == BevelTechnique::Smooth && u > 0.0F && u < 1.0F)
      u = 0.5F - 0.5F * std::cos(u * std::numbers::pi_v<float>);
    return profile_(u);
  }
  // The blur that softens the relief.
  double soften() const { return length(e_.soften) / 2 + (e_.technique == BevelTechnique::ChiselSoft ? 0.7 : 0.0); }
  // The height of the relief in pixels per unit of height.
  float rise() const { return rise_; }
  // The highlight and the shadow where the relief slopes by gx, gy (pixels of height a pixel).
  std::pair<float, float> lit(float gx, float gy) const {
    if (gx == 0.0F && gy == 0.0F) return {0.0F, 0.0F};  // level: lit as the flat ground is, neither lighter nor darker
    // The gloss contour maps the light a pixel takes, the flat ground's as well.
    const float shade = gloss_(coverage((-gx * lx_ - gy * ly_ + lz_) / std::sqrt(gx * gx + gy * gy + 1.0F)));
    return {coverage((shade - flat_) / up_ * kBevelGain), coverage((flat_ - shade) / down_ * kBevelGain)};
  }

 private:
  const Bevel& e_;
  Band band_;
  float t_;
  ContourCurve profile_, gloss_;
  float lx_ = 0, ly_ = 0, lz_ = 1, rise_ = 0, flat_ = 0, up_ = 1, down_ = 1;
};

// With `known` (the tiles of the distances that hold one value), the relief is shaded only within
// reach of where the distances differ (elsewhere it is level, its blur too), and `flat` comes back
// marking the tiles of the shading's planes that are 0 throughout.
Shading shade_bevel(const Bevel& e, const Plane& sd, unsigned threads, const Band& band = {}, const Tiles<float>* known = nullptr,
                    Tiles<float>* flat = nullptr) {
  const BevelLight light(e, band);
  const auto relief = [&](float d) { return matte_value(light.height(d)); };
  Matte h(sd.box, Unset{});
  const Box& kb = known ? known->box : sd.box;
  if (kb.x0 != sd.box.x0 || kb.y0 != sd.box.y0 || kb.x1 != sd.box.x1 || kb.y1 != sd.box.y1) known = nullptr;
  const Tiles<float> each = known ? Tiles<float>{} : tiles_over<float>(sd.box);  // none of one value
  const Tiles<float>& tiles = known ? *known : each;
  // A row of tiles at a time; a tile of one distance is of one height.
  in_parallel(static_cast<std::size_t>(tiles.down), threads, [&](std::size_t row) {
    const auto ty = static_cast<std::int64_t>(row);
    for (std::int64_t tx = 0; tx < tiles.across; ++tx) {
      const auto i = static_cast<std::size_t>(ty * tiles.across + tx);
      const Box b = tiles.tile(tx, ty);
      const MatteValue one = tiles.one[i] ? relief(tiles.first[i]) : 0;
      for (std::int64_t y = b.y0; y < b.y1; ++y) {
        MatteValue* o = h.row(y) + (b.x0 - sd.box.x0);
        if (tiles.one[i]) {
          std::fill(o, o + b.w(), one);
          continue;
        }
        const float* d = sd.row(y) + (b.x0 - sd.box.x0);
        for (std::int64_t x = 0; x < b.w(); ++x) o[x] = relief(d[x]);
      }
    }
  });
  const double soften = light.soften();
  blur(h, soften, threads);
  // The height of the relief in pixels per unit of `h`.
  const float rise = light.rise() / static_cast<float>(kOne);
  Shading out{Plane(sd.box, Unset{}), Plane(sd.box, Unset{})};
  spread(static_cast<std::int64_t>(out.highlight.v.size()), threads, [&](std::int64_t i0, std::int64_t i1) {
    std::fill(out.highlight.v.begin() + i0, out.highlight.v.begin() + i1, 0.0F);
    std::fill(out.shadow.v.begin() + i0, out.shadow.v.begin() + i1, 0.0F);
  });
  // Where the relief may slope: within the blur's reach, and the pixel either side the slope reads,
  // of distances that differ.
  std::vector<Box> parts{sd.box};
  if (known) {
    const auto r = soften > 0 ? box_radii(soften) : std::array<std::int64_t, 3>{};
    parts = in_pieces(unsettled(*known, r[0] + r[1] + r[2] + 1), 1, threads);
  }
  if (flat) {
    *flat = tiles_over<float>(sd.box);
    std::fill(flat->one.begin(), flat->one.end(), 1);
    std::fill(flat->first.begin(), flat->first.end(), 0.0F);
    unknown_within(*flat, parts);
  }
  const std::int64_t w = sd.box.w(), hh = sd.box.h();
  const auto shade = [&](const Box& part, std::int64_t y0, std::int64_t y1) {
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = part.x0 - sd.box.x0; x < part.x1 - sd.box.x0; ++x) {
        const auto at = [&](std::int64_t xx, std::int64_t yy) {
          return float(h.v[static_cast<std::size_t>(std::clamp<std::int64_t>(yy, 0, hh - 1) * w +
                                                    std::clamp<std::int64_t>(xx, 0, w - 1))]);
        };
        const float gx = (at(x + 1, y) - at(x - 1, y)) * 0.5F * rise, gy = (at(x, y + 1) - at(x, y - 1)) * 0.5F * rise;
        if (gx == 0.0F && gy == 0.0F) continue;  // level: lit as the flat ground is
        const auto i = static_cast<std::size_t>(y * w + x);
        std::tie(out.highlight.v[i], out.shadow.v[i]) = light.lit(gx, gy);
      }
  };
  if (parts.size() == 1) {
    spread(parts[0].h(), threads, [&](std::int64_t r0, std::int64_t r1) {
      shade(parts[0], parts[0].y0 - sd.box.y0 + r0, parts[0].y0 - sd.box.y0 + r1);
    });
  } else {
    in_parallel(parts.size(), threads, [&](std::size_t k) { shade(parts[k], parts[k].y0 - sd.box.y0, parts[k].y1 - sd.box.y0); });
  }
  return out;
}

// A stroke of a gradient or pattern: its picture over the stroke's box under the stroke's alpha.
// The gradient spans the shape's bounds (or the canvas) as the overlay's does, so that an outside
// stroke takes its end colours beyond them: the independent renderer's layout. In a drawing smaller
// than the document, a pixel the stroke covers in part takes the gradient's mean over that part, as
// the full-size drawing shrunk does: its places weighted by how much of the stroke's band each
// spans, their distances to the edge mixed from those of the pixels' centres around them
// (`distances(y, x0, n, out)`: n of row y from x0, as the stroke's alpha was made from). A pattern
// is drawn from `held` where given (see pattern_picture).
template <class Distances>
Node textured_stroke(const Stroke& e, const Alpha& a, const Box& bounds, const Box& canvas, Distances distances,
                     const PatternDrawing* held = nullptr) {
  Node n = overlay_node("stroke", e.mode, e.opacity);
  if (a.box.empty()) return n;
  const auto w = static_cast<std::uint32_t>(a.box.w()), h = static_cast<std::uint32_t>(a.box.h());
  media::Image img;
  if (e.gradient) {
    const GradientDrawing g = gradient_drawing(*e.gradient, bounds, canvas);
    img = gradient_picture(g, a.box);
    if (const int k = g.samples(); k > 1) {
      const Band band = stroke_band(e);
      const auto width = std::size_t{w} + 2;
      std::array<std::vector<float>, 3> around{std::vector<float>(width), std::vector<float>(width), std::vector<float>(width)};
      std::vector<float> weights(std::size_t(k) * std::size_t(k));
      const float half = 0.5F / float(k);
      for (std::int64_t y = a.box.y0; y < a.box.y1; ++y) {
        const std::uint8_t* s = a.row(y);
        if (std::none_of(s, s + w, [](std::uint8_t v) { return v > 0 && v < 255; })) continue;
        for (std::int64_t r = 0; r < 3; ++r) distances(y - 1 + r, a.box.x0 - 1, std::int64_t(width), around[std::size_t(r)].data());
        for (std::uint32_t x = 0; x < w; ++x) {
          if (s[x] == 0 || s[x] == 255) continue;
          // The distances at the centres around it; where one lies past those the drawing keeps
          // (beyond the side of the edge a stroke does not reach), carried on from the pixel's
          // own as the distance runs on its other side.
          std::array<std::array<float, 3>, 3> m;
          for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t q = 0; q < 3; ++q) m[r][q] = around[r][x + q];
          const auto far = [](float d) { return !(std::abs(d) < kFar / 2); };
          const float mid = m[1][1];
          for (std::size_t q : {0U, 2U}) {
            if (far(m[1][q])) m[1][q] = far(m[1][2 - q]) ? mid + std::copysign(1.0F, m[1][q]) : 2 * mid - m[1][2 - q];
            if (far(m[q][1])) m[q][1] = far(m[2 - q][1]) ? mid + std::copysign(1.0F, m[q][1]) : 2 * mid - m[2 - q][1];
          }
          for (std::size_t r : {0U, 2U})
            for (std::size_t q : {0U, 2U})
              if (far(m[r][q])) m[r][q] = m[r][1] + m[1][q] - mid;
          for (int j = 0; j < k; ++j)
            for (int i = 0; i < k; ++i) {
              // The place's offset from the pixel's centre, and the centres it lies between.
              const float u = (float(i) + 0.5F) / float(k) - 0.5F, v = (float(j) + 0.5F) / float(k) - 0.5F;
              const std::size_t c = u < 0 ? 0 : 1, rr = v < 0 ? 0 : 1;
              const float tu = u < 0 ? u + 1 : u, tv = v < 0 ? v + 1 : v;
              const float d = (m[rr][c] * (1 - tu) + m[rr][c + 1] * tu) * (1 - tv) + (m[rr + 1][c] * (1 - tu) + m[rr + 1][c + 1] * tu) * tv;
              weights[std::size_t(j) * std::size_t(k) + std::size_t(i)] = std::max(0.0F, std::min(d + half, band.hi) - std::max(d - half, band.lo));
            }
          g.mean(a.box.x0 + x, y, weights.data(), img.at(x, static_cast<std::uint32_t>(y - a.box.y0)));
        }
      }
    }
  } else {
    img = pattern_picture(*e.pattern, bounds, canvas, a.box, held);
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* p = img.row(y);
    const std::uint8_t* s = a.row(a.box.y0 + y);
    for (std::uint32_t x = 0; x < w; ++x, p += 4) p[3] = static_cast<std::uint8_t>((p[3] * s[x] + 127) / 255);
  }
  n.pixels = Placed{a.box.x0, a.box.y0, std::move(img)};
  return n;
}

// A glow of a gradient over the alpha `a` of its fall-off (see Glow). The gradient's opacity is
// the glow's: the fall-off gives only where the gradient's stops lie, and fades the glow out over
// its faintest tenth (fitted to the independent renderer's gradient glows).
Node gradient_glow(const char* name, const Glow& e, const Alpha& a) {
  Node n = overlay_node(name, e.mode, e.opacity);
  if (a.box.empty()) return n;
  const Gradient g = by_location(*e.gradient);
  std::array<std::array<std::uint8_t, 4>, 256> table{};
  for (std::size_t v = 0; v < 256; ++v) {
    const auto c = gradient_at(g, 1.0 - double(v) / 255.0);
    table[v] = {to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), to_byte(c[3] * float(v) / 255.0F)};
  }
  const auto w = static_cast<std::uint32_t>(a.box.w()), h = static_cast<std::uint32_t>(a.box.h());
  media::Image img(w, h, 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* p = img.row(y);
    const std::uint8_t* s = a.row(a.box.y0 + y);
    for (std::uint32_t x = 0; x < w; ++x, p += 4) std::memcpy(p, table[s[x]].data(), 4);
  }
  n.pixels = Placed{a.box.x0, a.box.y0, std::move(img)};
  return n;
}

// How far around the shape an effect reaches. A formula of each settings struct rather than a
// column of effects.def: it reads the effect's own numbers, and kinds that share settings (the drop
// and inner shadows, the outer and inner glows) reach alike. reach_of walks the table, so a kind
// added there without a formula here does not build.
double blur_reach(double size) { return length(size) * 0.7 + 2; }
double reach(const Shadow& s) { return length(s.distance) + blur_reach(s.size); }
double reach(const Glow& g) { return blur_reach(g.size); }
double reach(const Satin& s) { return length(s.distance) + blur_reach(s.size); }
double reach(const Bevel& b) { return length(b.size) + length(b.soften) + 3; }
double reach(const Stroke& s) { return length(s.size) + 2; }
double reach(const GradientOverlay&) { return 0; }
double reach(const PatternOverlay&) { return 0; }

// How far around the shape the effects reach.
std::int64_t reach_of(const LayerEffects& fx) {
  double r = 0;
#define LAYERS_EFFECT(Name, Settings, list, key, name, side, interior) \
  for (const Settings& e : fx.list) r = std::max(r, reach(e));
#include "layers/effects.def"
  return static_cast<std::int64_t>(std::ceil(r));
}

// The farthest a drop shadow is moved from the layer.
std::int64_t offset_of(const LayerEffects& fx) {
  double d = 0;
  for (const auto& s : fx.drop_shadows) d = std::max(d, length(s.distance));
  return static_cast<std::int64_t>(std::ceil(d)) + 1;
}

// Which signed distances the effects read, and how far: strokes across their width, spread and
// choke across their radius.
struct DistanceNeed {
  bool outside = false, inside = false;
  double limit = 0;
};

// Whether a shadow's or a glow's matte is grown by its spread (or choke), from the distances.
template <class E>
bool grown_by_spread(const E& e) {
  return e.spread > 0 && e.size > 0;
}

DistanceNeed distance_need(const LayerEffects& fx) {
  DistanceNeed need;
  // The kinds with a spread (or choke): those beneath the shape grow it outwards, those inside it
  // inwards.
  auto grow = [&](const auto& list, EffectSide side) {
    if constexpr (requires { list.front().spread; })
      for (const auto& e : list)
        if (grown_by_spread(e)) {
          (side == EffectSide::Below ? need.outside : need.inside) = true;
          need.limit = std::max(need.limit, spread_radius(length(e.size), unit(e.spread)));
        }
  };
#define LAYERS_EFFECT(Name, Settings, list, key, name, side, interior) grow(fx.list, EffectSide::side);
#include "layers/effects.def"
  for (const auto& s : fx.strokes) {
    if (s.position != StrokePosition::Inside) need.outside = true;
    if (s.position != StrokePosition::Outside) need.inside = true;
    need.limit = std::max(need.limit, length(s.size));
  }
  for (const auto& b : fx.bevels) {
    if (b.style != BevelStyle::Inner) need.outside = true;
    if (b.style != BevelStyle::Outer) need.inside = true;
    for (const auto& s : fx.strokes)
      if (b.style == BevelStyle::StrokeEmboss) need.limit = std::max(need.limit, length(s.size) + 1);
    need.limit = std::max(need.limit, length(b.size) + 1);
  }
  return need;
}

// The part of the shape's box (its masks applied) that is read for its effects: what lies farther
// off the canvas than they reach cannot show.
Box shape_read_box(const Box& masked, const Box& canvas, std::int64_t reach) { return masked.cut(canvas.grow(reach)); }
// The box the effects of a shape within `bounds` are drawn over: their planes, mattes and blurs.
Box working_box(const Box& bounds, std::int64_t reach) { return bounds.grow(reach + 1); }

// Shadows, glows beneath and strokes read the shape and its distances through their tiles, which
// are then held alone (not the tiles of one value); the other effects read them whole.
bool read_by_tiles(const LayerEffects& fx) {
  return fx.inner_shadows.empty() && fx.inner_glows.empty() && fx.satins.empty() && fx.bevels.empty();
}

// Whether the effects are drawn in a drawing smaller than the document.
bool drawn_small(const LayerEffects& fx) { return fx.resolution[0] < 1 || fx.resolution[1] < 1; }

// How far from the edge the effects of a drawing smaller than the document read the distances to
// it (Task::run_small): a matte blurred narrower than a pixel, from its grown edge as far as its
// blur reaches, and as far again as it is moved; a wider one, as far as it is grown; a stroke, to
// its band's far side; a bevel, across its relief; every effect, across the pixels the edge
// crosses.
double small_reach(const LayerEffects& fx) {
  const double scale = (fx.resolution[0] + fx.resolution[1]) / 2;
  double r = 1;
  const auto matte = [&](double size, double spread, double moved) {
    const double sigma = blur_sigma(length(size) / scale, spread) * scale, grown = spread_radius(length(size), spread);
    r = std::max(r, sigma < 1 ? grown + 3 * sigma + 1 + length(moved) : grown + 1);
  };
  for (const auto* list : {&fx.drop_shadows, &fx.inner_shadows})
    for (const Shadow& e : *list) matte(e.size, unit(e.spread), e.distance);
  for (const auto* list : {&fx.outer_glows, &fx.inner_glows})
    for (const Glow& e : *list) matte(e.size, unit(e.spread), 0);
  for (const Satin& e : fx.satins) matte(e.size, 0, e.distance);
  for (const Stroke& e : fx.strokes) {
    const Band b = stroke_band(e);
    r = std::max(r, std::max(std::fabs(b.lo), std::fabs(b.hi)) + 1.0);
  }
  for (const Bevel& e : fx.bevels) {
    double soften = 0;
    for (const double w : blur_boxes(length(e.soften) / scale / 2 + 0.7)) soften += w / 2;
    r = std::max(r, e.style == BevelStyle::StrokeEmboss ? reach(e) + reach_of(fx)
                    : length(e.size) < 3 ? (std::max(1.0, length(e.size) / scale) + 3 + soften) * scale + 1.5
                                         : std::max(1.0, length(e.size)) + length(e.soften) + 2);
  }
  return r + 1;
}

// One layer's effects while they are drawn: its shape and distances over the box its effects
// reach, shared by the effects, each of which is drawn by a task of its own.
struct Layer {
  const EffectSource* in = nullptr;
  Box canvas, bounds, work;
  Plane s, sd;
  Tiles<float> s_tiles, sd_tiles;  // where the shape and its distances hold one value
  HeldTiles s_held;        // the shape read through its tiles, held by them (`s` is then empty)
  KeptDistances sd_apart;  // the distances read through their tiles, held only where measured
  std::vector<std::uint8_t> s_ends;  // of each tile of the shape's, kNone and kWhole
  bool s_whole = false;  // the shape's memory holds the tiles of one value too (fill_shape)
  bool covers = false;  // where the shape is whole, the layer hides what lies beneath it
  bool drawn = false;
  const EffectBands* bands = nullptr;  // drawn a band of rows at a time: what its bands share
  // In a drawing smaller than the document, the shape's edge where it lies to a fraction of a
  // pixel (its distances measured so): its effects are drawn from it.
  std::optional<FineEdges> fine;
  FineDistances edges;  // its distances to the edge where it lies, and to its pieces
  bool hard_edges = true;

  // With `band`, the shape's bounds and box are known: its planes are read over the rows of the box
  // the effects of rows y0 .. y1 read (none where y0 == y1).
  void prepare(unsigned threads, const EffectBands* band = nullptr, std::int64_t y0 = 0, std::int64_t y1 = 0) {
    const LayerEffects& fx = in->node->effects;
    const bool small = drawn_small(fx);
    const bool by_tiles = read_by_tiles(fx) && !small;
    if (band) {
      if (band->empty()) return;
      bands = band;
      bounds = {band->bounds.x0, band->bounds.y0, band->bounds.x1, band->bounds.y1};
      const Box all{band->work.x0, band->work.y0, band->work.x1, band->work.y1};
      work = y0 < y1 ? all.cut(Box{all.x0, y0 - band->margin, all.x1, y1 + band->margin}) : Box{};
      if (work.empty()) work = Box{all.x0, all.y0, all.x0, all.y0};
      read_planes(threads, by_tiles);
    } else if (!read_shape(reach_of(fx), threads, by_tiles)) {
      return;
    }
    const DistanceNeed need = distance_need(fx);
    if (!by_tiles) fill_shape(threads);
    // (Over no rows too: what counts a banded drawing's pictures draws them as the bands do.)
    if (small) {
      const auto limit = static_cast<float>(small_reach(fx));
      // The plane of distances holds them as the full size measures them, as what reads it at
      // this scale reads them.
      edges = fine_distances(s.v.data(), work.x0, work.y0, work.w(), work.h(), limit, kFar, fx.resolution);
      sd = Plane(work, Unset{});
      std::copy(edges.full.begin(), edges.full.end(), sd.v.begin());
      sd_tiles = tiles_of(sd, threads);
      fine.emplace(s.v.data(), edges, work.x0, work.y0, work.w(), work.h(), limit,
                   static_cast<float>((fx.resolution[0] + fx.resolution[1]) / 2));
      // A shape whose pixels covered in part are mostly a soft shape's, not a hard edge's: its
      // mattes and reliefs are made at this scale, where its soft edge lies across the pixels.
      std::size_t partial = 0, soft = 0;
      for (std::int64_t y = work.y0; y < work.y1; ++y)
        for (std::int64_t x = work.x0; x < work.x1; ++x) {
          const float v = fine->cover(x, y);
          if (!(v > 0.0F && v < 1.0F)) continue;
          ++partial;
          if (!fine->hard(x, y)) ++soft;
        }
      hard_edges = soft * 10 <= partial;
    } else if ((need.outside || need.inside) && !work.empty()) {
      const auto limit = static_cast<std::int32_t>(std::ceil(need.limit + 1));
      const auto whole_shape = [&] { fill_shape(threads); };
      if (by_tiles) {
        sd = signed_distance(s, s_held, s_tiles, s_ends, need.outside, need.inside, limit, threads, &sd_tiles,
                             whole_shape, &sd_apart);
      } else {
        sd = signed_distance(s, s_held, s_tiles, s_ends, need.outside, need.inside, limit, threads, nullptr,
                             whole_shape);
        sd_tiles = tiles_of(sd, threads);
      }
    }
    const Node& n = *in->node;
    covers = (n.mode == BlendMode::Normal || n.mode == BlendMode::PassThrough) && n.fill_opacity >= 1.0;
    drawn = true;
  }

  // The shape's bounds, its plane over the box its effects reach (`by_tiles`: its tiles that hold
  // more than one value, held apart) and the plane's tiles; false where it is empty.
  // The shape over its source box is read twice, for its bounds and then into the working plane,
  // rather than held whole between the two. Runs of rows are read on several threads, each with a
  // reader of its own.
  bool read_shape(std::int64_t reach, unsigned threads, bool by_tiles) {
    const Box b = shape_bounds(reach, threads);
    if (b.empty()) return false;
    bounds = b;
    work = working_box(bounds, reach);
    read_planes(threads, by_tiles);
    return true;
  }

  // The bounds of the shape (its first pass): empty where it is.
  Box shape_bounds(std::int64_t reach, unsigned threads) const {
    const Box src = shape_read_box(masked_box(*in, canvas), canvas, reach);
    if (src.empty()) return {};
    Box b{src.x1, src.y1, src.x0, src.y0};
    std::mutex joined;
    spread(src.h(), threads, [&](std::int64_t r0, std::int64_t r1) {
      ShapeReader reader(*in, canvas);
      std::vector<float> line;
      Box part{src.x1, src.y1, src.x0, src.y0};
      for (std::int64_t y = src.y0 + r0; y < src.y0 + r1; ++y) {
        const auto [first, last] = reader.span(y, src.x0, src.x1, line);
        if (first >= last) continue;
        part = {std::min(part.x0, first), std::min(part.y0, y), std::max(part.x1, last), std::max(part.y1, y + 1)};
      }
      const std::lock_guard<std::mutex> hold(joined);
      b = {std::min(b.x0, part.x0), std::min(b.y0, part.y0), std::max(b.x1, part.x1), std::max(b.y1, part.y1)};
    });
    return b.empty() ? Box{} : b;
  }

  // The shape's plane over `work` and its tiles (see read_shape).
  void read_planes(unsigned threads, bool by_tiles) {
    if (by_tiles) s.box = work;
    else s = Plane(work, Unset{});
    // A row of tiles at a time, read into a strip of the thread's own and looked at there while its
    // rows are in the cache; only the tiles that hold more than one value are kept in the plane, so
    // that the pages under an opaque interior are never touched.
    s_tiles = tiles_over<float>(work);
    s_ends.resize(s_tiles.one.size());
    if (by_tiles) {
      s_held.block.resize(s_tiles.one.size());
      s_held.rows.resize(static_cast<std::size_t>(s_tiles.down));
    }
    in_parallel_with(static_cast<std::size_t>(s_tiles.down), threads, [&] {
      return [&, reader = ShapeReader(*in, canvas), strip = Plane()](std::size_t row) mutable {
        const std::int64_t y0 = work.y0 + static_cast<std::int64_t>(row) * kTile;
        const Box b{work.x0, y0, work.x1, std::min(work.y1, y0 + kTile)};
        if (strip.v.size() < Plane::count(b)) strip.v.resize(Plane::count(b));
        strip.box = b;
        for (std::int64_t y = b.y0; y < b.y1; ++y) reader.row(y, b.x0, b.x1, strip.row(y));
        const auto ty = static_cast<std::int64_t>(row);
        look_at_row(strip, s_tiles, ty);
        if (s_held.used()) s_held.hold_row(ty, s_tiles.across, [&](std::size_t i) { return !s_tiles.one[i]; });
        for (std::int64_t tx = 0; tx < s_tiles.across; ++tx) {
          const auto i = static_cast<std::size_t>(ty * s_tiles.across + tx);
          const auto ends = [](float lo, float hi) {
            return static_cast<std::uint8_t>((lo <= 0.0F ? kNone : 0) | (hi >= 1.0F ? kWhole : 0));
          };
          if (s_tiles.one[i]) {
            s_ends[i] = ends(s_tiles.first[i], s_tiles.first[i]);
            continue;
          }
          const Box t = s_tiles.tile(tx, ty);
          float lo = 1.0F, hi = 0.0F;
          for (std::int64_t y = t.y0; y < t.y1; ++y) {
            const float* r = strip.row(y) + (t.x0 - b.x0);
            for (std::int64_t x = 0; x < t.w(); ++x) {
              lo = std::min(lo, r[x]);
              hi = std::max(hi, r[x]);
            }
            std::copy_n(r, t.w(), s_held.used() ? s_held.at(s_tiles, i, y, t.x0) : s.row(y) + (t.x0 - work.x0));
          }
          s_ends[i] = ends(lo, hi);
        }
      };
    });
  }

  // The tiles of the shape that hold one value written into its plane, for the readers that read
  // it whole rather than through its tiles.
  void fill_shape(unsigned threads) {
    if (s_whole) return;
    s_whole = true;
    if (!s_held.used()) {
      fill_known(s, s_tiles, threads);
      return;
    }
    s = Plane(work, Unset{});
    in_parallel(static_cast<std::size_t>(s_tiles.down), threads, [&](std::size_t row) {
      const Box b = s_tiles.tile(0, static_cast<std::int64_t>(row));
      for (std::int64_t y = b.y0; y < b.y1; ++y) shape_row(s, s_held, s_tiles, y, work.x0, work.x1, s.row(y));
    });
    s_held = {};
  }

  // Which tiles of the shape's a matte moved by (dx, dy) shows through: not those it lands on where
  // the shape holds one value that `hides` says leaves nothing of it to show (an opaque interior
  // over a shadow beneath it), so that its blur need not be made there.
  template <class Hides>
  std::vector<std::uint8_t> shown(std::int64_t dx, std::int64_t dy, Hides hides, unsigned threads) const {
    std::vector<std::uint8_t> out(s_tiles.one.size());
    in_parallel(static_cast<std::size_t>(s_tiles.down), threads, [&](std::size_t row) {
      const auto ty = static_cast<std::int64_t>(row);
      for (std::int64_t tx = 0; tx < s_tiles.across; ++tx) {
        const std::optional<float> v = s_tiles.uniform(s_tiles.tile(tx, ty).shift(dx, dy), 0.0F);
        out[static_cast<std::size_t>(ty * s_tiles.across + tx)] = !v || !hides(*v);
      }
    });
    return out;
  }

  // Shape values x0 .. x0 + n - 1 of row y, read through its tiles; 0 outside the working box.
  void read_shape_row(std::int64_t y, std::int64_t x0, std::int64_t n, float* out) const {
    std::fill(out, out + n, 0.0F);
    if (y < work.y0 || y >= work.y1) return;
    const std::int64_t a = std::max(x0, work.x0), b = std::min(x0 + n, work.x1);
    if (a < b) shape_row(s, s_held, s_tiles, y, a, b, out + (a - x0));
  }

  // Distances x0 .. x0 + n - 1 of row y, read through their tiles; far outside the working box.
  void read_distances(std::int64_t y, std::int64_t x0, std::int64_t n, float* out) const {
    std::fill(out, out + n, kFar);
    const Box& box = sd_tiles.box;
    if (y < box.y0 || y >= box.y1) return;
    const std::int64_t a = std::max(x0, box.x0), b = std::min(x0 + n, box.x1);
    along_tiles(sd_tiles, y, a, b, [&](std::size_t i, std::int64_t x, std::int64_t end) {
      float* to = out + (x - x0);
      if (sd_tiles.one[i]) std::fill(to, to + (end - x), sd_tiles.first[i]);
      else if (const float* r = distance_run(s, s_held, sd, sd_apart, sd_tiles, i, y, x, end, to); r != to)
        std::copy(r, r + (end - x), to);
    });
  }

  // The pattern of its pattern overlay j, or of its stroke j, made ready for its bands (none when it
  // is drawn whole).
  const PatternDrawing* overlay_pattern(std::size_t j) const {
    return bands && j < bands->overlay_patterns.size() ? bands->overlay_patterns[j].get() : nullptr;
  }
  const PatternDrawing* stroke_pattern(std::size_t j) const {
    return bands && j < bands->stroke_patterns.size() ? bands->stroke_patterns[j].get() : nullptr;
  }

  // What of an effect beneath the layer can show where the shape is `v`.
  float beneath(float v) const { return covers && v >= 1.0F - 1e-6F ? 0.0F : 1.0F; }

  // Whether the shape over b holds one value, and a matte moved by (dx, dy) does over it too, or
  // where `hides` says that value of the shape leaves nothing of the matte to show.
  template <class Hides>
  bool settled(const Box& b, const Tiles<MatteValue>& matte, std::int64_t dx, std::int64_t dy, Hides hides) const {
    const std::optional<float> v = s_tiles.uniform(b, 0.0F);
    return v && (hides(*v) || matte.uniform(b.shift(-dx, -dy), 0).has_value());
  }
};

// The kinds of effects.def, and the stroke emboss: a bevel of that style drawn over the topmost
// stroke, after the strokes.
enum class Kind : std::uint8_t {
#define LAYERS_EFFECT(Name, Settings, list, key, name, side, interior) Name,
#include "layers/effects.def"
  StrokeEmboss
};

using Side = EffectSide;

constexpr Side side_of(Kind k) {
  switch (k) {
#define LAYERS_EFFECT(Name, Settings, list, key, name, side, interior) \
  case Kind::Name: return Side::side;
#include "layers/effects.def"
    case Kind::StrokeEmboss: return Side::Above;
  }
  return Side::Inside;
}

constexpr bool interior_of(Kind k) {
  switch (k) {
#define LAYERS_EFFECT(Name, Settings, list, key, name, side, interior) \
  case Kind::Name: return interior;
#include "layers/effects.def"
    case Kind::StrokeEmboss: return false;
  }
  return false;
}

struct Task {
  std::size_t layer = 0;
  Kind kind = Kind::DropShadow;
  std::size_t index = 0;
  std::vector<Node> out;
  std::vector<Node> under;  // beneath the layer (the part of a bevel outside the shape)
  std::vector<Node> clipped = {};  // inside the shape, over the effects there (a stroke's part inside it)
  // The rows of the canvas drawn (all of them unless the effects are drawn a band at a time), and
  // whether each picture is made one node (a group of its pieces, in the picture's mode and
  // opacity, or one picture over its box) rather than the nodes of its pieces.
  Box only{kAll.x0, kAll.y0, kAll.x1, kAll.y1};
  bool whole = false;
  static constexpr Box kAll{-(std::int64_t{1} << 40), -(std::int64_t{1} << 40), std::int64_t{1} << 40, std::int64_t{1} << 40};

  void run(const Layer& l, unsigned threads) {
    if (l.fine && run_small(l, threads)) return;
    const LayerEffects& fx = l.in->node->effects;
    const Box inside = l.bounds.cut(l.canvas).cut(only);
    constexpr float k = 1.0F / static_cast<float>(kOne);
    // The shape and a matte, moved by (dx, dy), along a row.
    auto rows = [&](const Matte& m, std::int64_t dx, std::int64_t dy, float outside) {
      return [&, dx, dy, outside](RowScratch& t, std::int64_t y, std::int64_t x0, std::int64_t n) {
        read_row(l.s, y, x0, n, 0.0F, 1.0F, t.shape.data());
        read_row(m, y - dy, x0 - dx, n, outside, k, t.value.data());
      };
    };
    // The same for a matte read through its tiles (outside it, 0).
    auto known_rows = [&](const Matte& m, const Tiles<MatteValue>& mt, std::int64_t dx, std::int64_t dy) {
      return [&, dx, dy](RowScratch& t, std::int64_t y, std::int64_t x0, std::int64_t n) {
        l.read_shape_row(y, x0, n, t.shape.data());
        read_row(m, mt, y - dy, x0 - dx, n, 0.0F, k, t.value.data());
      };
    };
    auto cut = [&](const Alpha& a, const char* name, const Rgb& c, BlendMode mode, double opacity, bool banded,
                   const Tiles<std::uint8_t>* known = nullptr) {
      return picture_nodes(name, a, known, c, mode, opacity, banded, whole, threads);
    };
    // The alpha's tiles of one value, for the effects cut into pieces: those left unwritten.
    Tiles<std::uint8_t> at;
    switch (kind) {
      case Kind::DropShadow: {
        const Shadow& e = fx.drop_shadows[index];
        Tiles<MatteValue> mt;
        const Offset o = away_from_light(e.angle, e.distance);
        const auto hides = [&](float v) { return e.knocks_out ? v == 1.0F : l.beneath(v) == 0.0F; };
        const std::vector<std::uint8_t> wanted = l.shown(o.dx, o.dy, hides, threads);
        const Matte m =
            matte(l.s, l.s_held, l.sd, l.sd_apart, l.s_tiles, l.sd_tiles, length(e.size), unit(e.spread), false, threads, mt,
                  &wanted);
        const ContourCurve curve(e.contour);
        const Alpha a = alpha_over(
            l.work.shift(o.dx, o.dy).cut(l.canvas).cut(only), threads, known_rows(m, mt, o.dx, o.dy),
            [&](const RowScratch& t, std::size_t i) {
              const float v = curve(t.value[i]);
              return e.knocks_out ? v * (1.0F - t.shape[i]) : v * l.beneath(t.shape[i]);
            },
            [&](const Box& b) { return l.settled(b, mt, o.dx, o.dy, hides); }, &at);
        out.push_back(piece_group("drop shadow", cut(a, "drop shadow", e.color, e.mode, e.opacity, true, &at)));
        break;
      }
      case Kind::OuterGlow: {
        const Glow& e = fx.outer_glows[index];
        // The renderer draws a precise glow as a softer one; so do we.
        Tiles<MatteValue> mt;
        const auto hides = [&](float v) { return l.beneath(v) == 0.0F; };
        const std::vector<std::uint8_t> wanted = l.shown(0, 0, hides, threads);
        const Matte m =
            matte(l.s, l.s_held, l.sd, l.sd_apart, l.s_tiles, l.sd_tiles, length(e.size), unit(e.spread), false, threads, mt,
                  &wanted);
        const float r = 1.0F / ranged_span(e.range);
        const ContourCurve curve(e.contour);
        const Alpha a = alpha_over(
            l.work.cut(l.canvas).cut(only), threads, known_rows(m, mt, 0, 0),
            [&](const RowScratch& t, std::size_t i) { return curve(std::min(1.0F, t.value[i] * r)) * l.beneath(t.shape[i]); },
            [&](const Box& b) { return l.settled(b, mt, 0, 0, hides); },
            e.gradient ? nullptr : &at);
        if (e.gradient) out.push_back(gradient_glow("outer glow", e, a));
        else out.push_back(piece_group("outer glow", cut(a, "outer glow", e.color, e.mode, e.opacity, true, &at)));
        break;
      }
      case Kind::Gradient:
        out.push_back(gradient_node(fx.gradient_overlays[index], l.s.box.cut(only), l.bounds, l.canvas));
        break;
      case Kind::Pattern:
        out.push_back(pattern_node(fx.pattern_overlays[index], l.bounds, l.canvas, only, l.overlay_pattern(index)));
        break;
      case Kind::Satin: {
        const Satin& e = fx.satins[index];
        const Matte m = matte(l.s, l.sd, length(e.size), 0, false, threads);
        const Offset o = away_from_light(e.angle, e.distance);
        const Alpha a = alpha_over(
            inside, threads,
            [&](RowScratch& t, std::int64_t y, std::int64_t x0, std::int64_t n) {
              read_row(l.s, y, x0, n, 0.0F, 1.0F, t.shape.data());
              read_row(m, y - o.dy, x0 - o.dx, n, 0.0F, k, t.value.data());
              read_row(m, y + o.dy, x0 + o.dx, n, 0.0F, k, t.there.data());
            },
            [&](const RowScratch& t, std::size_t i) {
              const float v = std::abs(t.value[i] - t.there[i]);
              return t.shape[i] <= 0.0F ? 0.0F : e.invert ? 1.0F - v : v;
            });
        out = cut(a, "satin", e.color, e.mode, e.opacity, false);
        break;
      }
      case Kind::StrokeEmboss: {
        const Bevel& e = fx.bevels[index];
        const Band band = stroke_band(fx.strokes.front());
        Tiles<float> flat;
        const Shading sh = shade_bevel(e, l.sd, threads, band, &l.sd_tiles, &flat);
        // Over the stroke, in its band only.
        for (const bool lit : {false, true}) {
          const Plane& p = lit ? sh.highlight : sh.shadow;
          const Alpha a = alpha_over(
              l.work.cut(l.canvas).cut(only), threads,
              [&](RowScratch& t, std::int64_t y, std::int64_t x0, std::int64_t n) {
                read_row(l.sd, y, x0, n, kFar, 1.0F, t.there.data());
                read_row(p, y, x0, n, 0.0F, 1.0F, t.value.data());
              },
              [&](const RowScratch& t, std::size_t i) { return t.value[i] * in_band(band, t.there[i]); },
              [&](const Box& b) { return flat.uniform(b, 0.0F).has_value(); }, &at);
          const char* name = lit ? "bevel highlight" : "bevel shadow";
          auto parts = cut(a, name, lit ? e.highlight : e.shadow, lit ? e.highlight_mode : e.shadow_mode,
                           lit ? e.highlight_opacity : e.shadow_opacity, true, &at);
          if (!parts.empty() || whole) out.push_back(piece_group(name, std::move(parts)));
        }
        break;
      }
      case Kind::Bevel: {
        const Bevel& e = fx.bevels[index];
        Tiles<float> flat;
        const Shading sh = shade_bevel(e, l.sd, threads, {}, &l.sd_tiles, &flat);
        // Inside the shape, clipped to it; outside it, beneath the layer. Where the shading is 0
        // throughout, so is each picture.
        for (const bool in : {true, false}) {
          if (!in && e.style == BevelStyle::Inner) continue;
          const Box box = in ? inside : l.work.cut(l.canvas).cut(only);
          for (const bool lit : {false, true}) {
            const Plane& p = lit ? sh.highlight : sh.shadow;
            const Alpha a = alpha_over(
                box, threads,
                [&](RowScratch& t, std::int64_t y, std::int64_t x0, std::int64_t n) {
                  read_row(l.s, y, x0, n, 0.0F, 1.0F, t.shape.data());
                  read_row(p, y, x0, n, 0.0F, 1.0F, t.value.data());
                },
                [&](const RowScratch& t, std::size_t i) {
                  if (in) return t.shape[i] <= 0.0F ? 0.0F : t.value[i];
                  return t.value[i] * (1.0F - t.shape[i]);
                },
                [&](const Box& b) { return flat.uniform(b, 0.0F).has_value(); }, &at);
            const char* name = lit ? "bevel highlight" : "bevel shadow";
            auto parts = cut(a, name, lit ? e.highlight : e.shadow, lit ? e.highlight_mode : e.shadow_mode,
                             lit ? e.highlight_opacity : e.shadow_opacity, !in, &at);
            if (in) out.insert(out.end(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
            else if (!parts.empty() || whole) under.push_back(piece_group(name, std::move(parts)));
          }
        }
        break;
      }
      case Kind::InnerGlow: {
        const Glow& e = fx.inner_glows[index];
        const Matte m = matte(l.s, l.sd, length(e.size), unit(e.spread), true, threads);
        const float r = 1.0F / ranged_span(e.range);
        const ContourCurve curve(e.contour);
        // Nothing clipped to the layer shows outside its shape.
        const Alpha a = alpha_over(inside, threads, rows(m, 0, 0, 1.0F), [&](const RowScratch& t, std::size_t i) {
          // From the centre: the edge glow's complement, as the renderer draws it.
          const float v = std::min(1.0F, t.value[i] * r);
          return t.shape[i] <= 0.0F ? 0.0F : curve(e.from_center ? 1.0F - v : v);
        });
        if (e.gradient) out.push_back(gradient_glow("inner glow", e, a));
        else out = cut(a, "inner glow", e.color, e.mode, e.opacity, false);
        break;
      }
      case Kind::InnerShadow: {
        const Shadow& e = fx.inner_shadows[index];
        const Matte m = matte(l.s, l.sd, length(e.size), unit(e.spread), true, threads);
        const Offset o = away_from_light(e.angle, e.distance);
        const ContourCurve curve(e.contour);
        const Alpha a = alpha_over(inside, threads, rows(m, o.dx, o.dy, 1.0F), [&](const RowScratch& t, std::size_t i) {
          return t.shape[i] <= 0.0F ? 0.0F : curve(t.value[i]);
        });
        out = cut(a, "inner shadow", e.color, e.mode, e.opacity, false);
        break;
      }
      case Kind::Stroke: {
        const Stroke& e = fx.strokes[index];
        const Band band = stroke_band(e);
        const Alpha a = alpha_over(
            l.work.cut(l.canvas).cut(only), threads,
            [&](RowScratch& t, std::int64_t y, std::int64_t x0, std::int64_t n) {
              l.read_distances(y, x0, n, t.value.data());
            },
            [&](const RowScratch& t, std::size_t i) { return in_band(band, t.value[i]); },
            [&](const Box& b) { return l.sd_tiles.uniform(b, kFar).has_value(); },
            e.gradient || e.pattern ? nullptr : &at);
        if (e.gradient || e.pattern)
          out.push_back(textured_stroke(e, a, l.bounds, l.canvas, [&](std::int64_t y, std::int64_t x0, std::int64_t n, float* to) {
            l.read_distances(y, x0, n, to);
          }, l.stroke_pattern(index)));
        else out.push_back(piece_group("stroke", cut(a, "stroke", e.color, e.mode, e.opacity, true, &at)));
        break;
      }
    }
  }

  // The effects of a layer in a drawing smaller than the document: each pixel of a picture the
  // mean of what the full size draws over the part of it where that picture shows, from samples
  // across the pixel along the way out of the shape (FineEdges), each at its distance from the
  // shape's edge where it lies. What lies beneath a layer that hides it shows outside its shape,
  // what is clipped to it inside it; at a pixel the edge crosses, a stroke is drawn as its part
  // inside the shape, clipped to the layer, and its part outside, beneath it. A blur a pixel wide
  // or wider is made at this drawing's scale, as the full size makes it at its own, and read
  // between its pixels; a narrower one is read from the distances, as the full size blurs a
  // straight edge. False for the kinds drawn here as at full size (the overlays, the stroke
  // emboss).
  bool run_small(const Layer& l, unsigned threads) {
    const LayerEffects& fx = l.in->node->effects;
    const FineEdges& fe = *l.fine;
    const double scale = (fx.resolution[0] + fx.resolution[1]) / 2;
    const Box inside = l.bounds.cut(l.canvas).cut(only);
    const Box around = l.work.cut(l.canvas).cut(only);
    // How wide a sample is across the edge, of a pixel.
    constexpr float kSampleWidth = 1.0F / 8;
    // Where a picture shows: beneath the layer (`knocks_out`: cut away under its shape at full
    // size), inside its shape, or all over.
    enum class Shows : std::uint8_t { Beneath, Inside, All };
    // The picture's mean over pixel (px, py) where it shows, of value(d, sample) at each place: d its
    // distance to the edge (`full`: as the full size measures it), `sample` the place. At samples
    // across the pixel where `busy` (the edge crosses it, or what the picture draws changes across
    // it), else at its centre.
    // Of several pictures at once, each shown where its own says: value(d, sample) gives each one's.
    const auto means = [&](std::int64_t px, std::int64_t py, const auto& where, bool knocks_out, bool busy, const auto& value,
                           bool full = false) {
      constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(where)>>;
      // What the full size leaves of a picture beneath the layer where its shape is v.
      const auto left = [&](float v) { return knocks_out ? 1.0F - v : l.beneath(v); };
      // Each place's value and how much of it shows where the picture does, at full size: clipped to
      // the shape, inside it; beneath a layer that hides it, outside it, and what the full size
      // leaves there of the picture; all over.
      std::array<float, n> sum{}, weight{};
      const auto add = [&](const std::array<float, n>& v, float in, float part) {
        for (std::size_t k = 0; k < n; ++k) {
          if (where[k] == Shows::Inside) sum[k] += v[k] * in * part, weight[k] += in * part;
          else if (where[k] == Shows::Beneath && l.covers) sum[k] += v[k] * left(in) * (1.0F - in) * part, weight[k] += (1.0F - in) * part;
          else if (where[k] == Shows::Beneath) sum[k] += v[k] * left(in) * part, weight[k] += part;
          else sum[k] += v[k] * part, weight[k] += part;
        }
      };
      if (!busy) {
        add(value(fe.distance(px, py, full), FineEdges::Sample{}), fe.cover(px, py), 1.0F);
      } else {
        // A thread's samples, kept from pixel to pixel.
        static thread_local FineEdges::Samples s;
        fe.samples(px, py, s);
        for (int k = 0; k < s.count; ++k) {
          const FineEdges::Sample& at = s.at[static_cast<std::size_t>(k)];
          add(value(full ? at.full : at.d, at), at.inside, at.weight);
        }
      }
      std::array<float, n> out{};
      for (std::size_t k = 0; k < n; ++k) out[k] = weight[k] > 1e-4F ? sum[k] / weight[k] : 0.0F;
      return out;
    };
    const auto mean = [&](std::int64_t px, std::int64_t py, Shows where, bool knocks_out, bool busy, const auto& value,
                          bool full = false) {
      return means(px, py, std::array<Shows, 1>{where}, knocks_out, busy,
                   [&](float d, const FineEdges::Sample& at) { return std::array<float, 1>{value(d, at)}; }, full)[0];
    };
    // The alpha of a picture over `box`, each pixel alpha(x, y); one alpha over each tile where
    // `settled` says that all it is made from is one there.
    const auto picture = [&](const Box& box, const auto& alpha, const auto& settled) {
      return alpha_over(
          box, threads,
          [&](RowScratch& t, std::int64_t y, std::int64_t x0, std::int64_t n) {
            for (std::int64_t i = 0; i < n; ++i) t.value[static_cast<std::size_t>(i)] = alpha(x0 + i, y);
          },
          [](const RowScratch& t, std::size_t i) { return t.value[i]; }, settled, nullptr, FineDistances::kBlock);
    };
    // The shape, and the distances, hold one value over b and the pixels about it.
    const auto shape_still = [&](const Box& b) { return fe.still_over(b.x0, b.y0, b.x1, b.y1); };
    const auto far_from_edge = [&](const Box& b) {
      const Box g = b.grow(2);
      return fe.far_over(g.x0, g.y0, g.x1, g.y1);
    };
    // A box moved back by o, to the places read for it.
    const auto back = [](const Box& b, const std::array<double, 2>& o) {
      return b.shift(-static_cast<std::int64_t>(std::floor(o[0])), -static_cast<std::int64_t>(std::floor(o[1]))).grow(1);
    };
    auto cut = [&](const Alpha& a, const char* name, const Rgb& c, BlendMode mode, double opacity, bool banded) {
      return picture_nodes(name, a, nullptr, c, mode, opacity, banded, whole, threads);
    };
    // A matte of the shape (inverted: of what lies outside it) grown by a spread and blurred as the
    // full size blurs it, read at a distance from the edge (sharp), or at a place (not).
    struct SmallMatte {
      bool sharp = false, inverted = false;
      float grown = 0, reach = 0;  // the spread's radius; how far from the grown edge the blur reaches
      std::optional<BlurredStep> step;
      Matte plane;
      Tiles<MatteValue> tiles;  // the plane's
    };
    const auto make_matte = [&](double size, double spread, bool inverted) {
      SmallMatte m;
      m.inverted = inverted;
      const double sigma = blur_sigma(length(size) / scale, spread);
      m.sharp = sigma * scale < 1 && l.hard_edges;
      m.grown = static_cast<float>(spread_radius(length(size), spread));
      m.reach = static_cast<float>(3 * sigma * scale + 0.75);
      if (m.sharp) {
        m.step.emplace(sigma, scale, kSampleWidth);
      } else {
        m.plane = matte(l.s, l.sd, length(size), spread, inverted, threads);
        m.tiles = tiles_of(m.plane, threads, FineDistances::kBlock);
      }
      return m;
    };
    // The matte holds one value over the places b.
    const auto matte_still = [&](const SmallMatte& m, const Box& b) {
      if (m.sharp) return far_from_edge(b);
      return m.tiles.uniform(b.grow(2), m.inverted ? MatteValue(kOne) : MatteValue(0)).has_value();
    };
    const auto sharp_at = [](const SmallMatte& m, float d) { return (*m.step)(m.inverted ? m.grown + d : m.grown - d); };
    const auto plane_at = [](const SmallMatte& m, double x, double y) -> float {
      const Matte& g = m.plane;
      const double gx = x - 0.5, gy = y - 0.5;
      const auto i = static_cast<std::int64_t>(std::floor(gx)), j = static_cast<std::int64_t>(std::floor(gy));
      const auto u = static_cast<float>(gx - double(i)), v = static_cast<float>(gy - double(j));
      const MatteValue outside = m.inverted ? MatteValue(kOne) : MatteValue(0);
      const auto at = [&](std::int64_t xx, std::int64_t yy) { return float(g.get(xx, yy, outside)); };
      const float top = at(i, j) * (1 - u) + at(i + 1, j) * u, bottom = at(i, j + 1) * (1 - u) + at(i + 1, j + 1) * u;
      return (top * (1 - v) + bottom * v) / float(kOne);
    };
    // The matte at a pixel's sample u along its way out, the pixel moved back by (ox, oy): `at` the
    // distance there (sharp), or read between the plane's pixels.
    struct Place {
      double x = 0, y = 0;
      float d = 0;  // the distance at (x, y)
    };
    // A matte grown by a spread is grown from the distances as the full size measures them.
    const auto place = [&](std::int64_t px, std::int64_t py, const std::array<double, 2>& o, const SmallMatte& m) {
      Place p;
      const bool full = m.grown > 0;
      p.x = double(px) + 0.5 - o[0], p.y = double(py) + 0.5 - o[1];
      // (Read only from the distances.)
      if (m.sharp) p.d = o[0] == 0 && o[1] == 0 ? fe.distance(px, py, full) : fe.distance_at(p.x, p.y, full);
      return p;
    };
    // At a sample of the pixel, where the matte has moved the pixel's centre to `p`: the distance
    // there, along the sample's way out from the centre's (sharp), or read between the plane's pixels.
    const auto matte_at = [&](const SmallMatte& m, const Place& p, const FineEdges::Sample& at) {
      if (m.sharp) return sharp_at(m, p.d + at.x * at.nx + at.y * at.ny);
      return plane_at(m, p.x + double(at.x), p.y + double(at.y));
    };
    // Whether the matte changes across the pixel at `p`: near the grown edge it blurs sharply.
    const auto matte_busy = [&](const SmallMatte& m, const Place& p) {
      return m.sharp && std::fabs(m.inverted ? m.grown + p.d : m.grown - p.d) < m.reach;
    };
    // Where a shadow falls, in this drawing's pixels: the whole pixels the full size moves it by.
    const auto moved = [&](double angle, double distance) {
      const Offset o = away_from_light(angle, length(distance) / scale);
      return std::array<double, 2>{double(o.dx) * fx.resolution[0], double(o.dy) * fx.resolution[1]};
    };
    const auto shifted = [&](const Box& b, const std::array<double, 2>& o) {
      return b.shift(static_cast<std::int64_t>(std::floor(o[0])), static_cast<std::int64_t>(std::floor(o[1]))).grow(1);
    };
    const std::array<double, 2> still{0, 0};
    // The edge crosses the pixel, or runs near it.
    const auto near_edge = [&](std::int64_t px, std::int64_t py) { return std::fabs(fe.distance(px, py)) < 0.75F; };
    // The picture over `box` of a matte moved by o, shown `where`: at each place value(the matte).
    const auto matte_picture = [&](const Box& box, const SmallMatte& m, const std::array<double, 2>& o, Shows where,
                                   bool knocks_out, const auto& value) {
      return picture(box, [&](std::int64_t px, std::int64_t py) {
        const Place p = place(px, py, o, m);
        return mean(px, py, where, knocks_out, near_edge(px, py) || matte_busy(m, p),
                    [&](float, const FineEdges::Sample& at) { return value(matte_at(m, p, at)); });
      }, [&](const Box& b) { return shape_still(b) && matte_still(m, back(b, o)); });
    };
    switch (kind) {
      case Kind::DropShadow: {
        const Shadow& e = fx.drop_shadows[index];
        const SmallMatte m = make_matte(e.size, unit(e.spread), false);
        const auto o = moved(e.angle, e.distance);
        const ContourCurve curve(e.contour);
        const Alpha a = matte_picture(shifted(l.work, o).cut(l.canvas).cut(only), m, o, Shows::Beneath, e.knocks_out,
                                      [&](float v) { return curve(v); });
        out.push_back(piece_group("drop shadow", cut(a, "drop shadow", e.color, e.mode, e.opacity, true)));
        return true;
      }
      case Kind::OuterGlow:
      case Kind::InnerGlow: {
        const bool outer = kind == Kind::OuterGlow;
        const Glow& e = outer ? fx.outer_glows[index] : fx.inner_glows[index];
        const SmallMatte m = make_matte(e.size, unit(e.spread), !outer);
        const float r = 1.0F / ranged_span(e.range);
        const ContourCurve curve(e.contour);
        // From the centre: the edge glow's complement, as the renderer draws it.
        const Alpha a = matte_picture(outer ? around : inside, m, still, outer ? Shows::Beneath : Shows::Inside, false, [&](float v) {
          v = std::min(1.0F, v * r);
          return curve(!outer && e.from_center ? 1.0F - v : v);
        });
        const char* name = outer ? "outer glow" : "inner glow";
        if (e.gradient) out.push_back(gradient_glow(name, e, a));
        else if (outer) out.push_back(piece_group(name, cut(a, name, e.color, e.mode, e.opacity, true)));
        else out = cut(a, name, e.color, e.mode, e.opacity, false);
        return true;
      }
      case Kind::InnerShadow: {
        const Shadow& e = fx.inner_shadows[index];
        const SmallMatte m = make_matte(e.size, unit(e.spread), true);
        const auto o = moved(e.angle, e.distance);
        const ContourCurve curve(e.contour);
        const Alpha a = matte_picture(inside, m, o, Shows::Inside, false, [&](float v) { return curve(v); });
        out = cut(a, "inner shadow", e.color, e.mode, e.opacity, false);
        return true;
      }
      case Kind::Satin: {
        const Satin& e = fx.satins[index];
        const SmallMatte m = make_matte(e.size, 0, false);
        const auto o = moved(e.angle, e.distance);
        const Alpha a = picture(inside, [&](std::int64_t px, std::int64_t py) {
          const Place p = place(px, py, o, m), q = place(px, py, {-o[0], -o[1]}, m);
          return mean(px, py, Shows::Inside, false, near_edge(px, py) || matte_busy(m, p) || matte_busy(m, q), [&](float, const FineEdges::Sample& at) {
            const float v = std::fabs(matte_at(m, p, at) - matte_at(m, q, at));
            return e.invert ? 1.0F - v : v;
          });
        }, [&](const Box& b) { return shape_still(b) && matte_still(m, back(b, o)) && matte_still(m, back(b, {-o[0], -o[1]})); });
        out = cut(a, "satin", e.color, e.mode, e.opacity, false);
        return true;
      }
      case Kind::Bevel: {
        const Bevel& e = fx.bevels[index];
        // A relief whose slopes span three pixels or more is made at this scale and read between
        // its pixels; a narrower one is lit at each sample as the full size lights a straight
        // edge's, from the relief there softened along the distance, its slope across the pixels
        // either side.
        const bool sharp = length(e.size) < 3 && l.hard_edges;
        Bevel full = e;
        full.size = length(e.size) / scale, full.soften = length(e.soften) / scale;
        const BevelLight light(full);
        std::optional<EdgeProfile> relief;
        double reach = 0;
        Shading sh;
        if (sharp) {
          const std::vector<double> soften = blur_boxes(light.soften());
          reach = std::max(1.0, length(full.size)) + 3;
          for (const double b : soften) reach += b / 2;
          constexpr double kStep = 1.0 / 16;
          std::vector<float> v(static_cast<std::size_t>(std::ceil(2 * reach / kStep)) + 1);
          for (std::size_t i = 0; i < v.size(); ++i) v[i] = light.height(static_cast<float>(-reach + double(i) * kStep));
          relief.emplace(-reach, kStep, std::move(v));
          relief->average(soften);
        } else {
          sh = shade_bevel(e, l.sd, threads);
        }
        const std::array<Tiles<float>, 2> sh_tiles =
            sharp ? std::array<Tiles<float>, 2>{} : std::array<Tiles<float>, 2>{tiles_of(sh.shadow, threads, FineDistances::kBlock),
                                                                            tiles_of(sh.highlight, threads, FineDistances::kBlock)};
        const auto read = [&](const Plane& p, double x, double y) {
          const double gx = x - 0.5, gy = y - 0.5;
          const auto i = static_cast<std::int64_t>(std::floor(gx)), j = static_cast<std::int64_t>(std::floor(gy));
          const auto u = static_cast<float>(gx - double(i)), v = static_cast<float>(gy - double(j));
          const float top = p.get(i, j, 0) * (1 - u) + p.get(i + 1, j, 0) * u, bottom = p.get(i, j + 1, 0) * (1 - u) + p.get(i + 1, j + 1, 0) * u;
          return top * (1 - v) + bottom * v;
        };
        for (const bool in : {true, false}) {
          if (!in && e.style == BevelStyle::Inner) continue;
          // The shadow's alpha, and the highlight's kept for it from the same samples.
          const Box box = in ? inside : around;
          Plane lights(box, 0.0F);
          for (const bool lit : {false, true}) {
            const Alpha a = picture(box, [&](std::int64_t px, std::int64_t py) {
              if (lit) return lights.get(px, py, 0.0F);
              const Place p{double(px) + 0.5, double(py) + 0.5, fe.distance(px, py, true)};
              const bool busy = near_edge(px, py) || (sharp && std::fabs(p.d) < reach * scale + 1);
              const Shows where = in ? Shows::Inside : Shows::Beneath;
              const auto v = means(px, py, std::array<Shows, 2>{where, where}, true, busy, [&](float d, const FineEdges::Sample& at) {
                if (!sharp) return std::array<float, 2>{read(sh.shadow, p.x + double(at.x), p.y + double(at.y)),
                                                        read(sh.highlight, p.x + double(at.x), p.y + double(at.y))};
                const double dd = double(d) / scale, k = 0.5 * double(light.rise());
                const auto gx = static_cast<float>(((*relief)(dd + at.nx) - (*relief)(dd - at.nx)) * k);
                const auto gy = static_cast<float>(((*relief)(dd + at.ny) - (*relief)(dd - at.ny)) * k);
                const auto [hl, dark] = light.lit(gx, gy);
                return std::array<float, 2>{dark, hl};
              }, true);
              lights.row(py)[px - box.x0] = v[1];
              return v[0];
            }, [&](const Box& b) {
              if (sharp) return shape_still(b) && far_from_edge(b);
              return shape_still(b) && sh_tiles[0].uniform(b.grow(2), 0.0F).has_value() && sh_tiles[1].uniform(b.grow(2), 0.0F).has_value();
            });
            const char* name = lit ? "bevel highlight" : "bevel shadow";
            auto parts = cut(a, name, lit ? e.highlight : e.shadow, lit ? e.highlight_mode : e.shadow_mode,
                             lit ? e.highlight_opacity : e.shadow_opacity, !in);
            if (in) out.insert(out.end(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
            else if (!parts.empty() || whole) under.push_back(piece_group(name, std::move(parts)));
          }
        }
        return true;
      }
      case Kind::Stroke: {
        const Stroke& e = fx.strokes[index];
        const Band band = stroke_band(e);
        // The part of a slice `half` either way of a place (across the edge) the band covers.
        const auto covered = [&](float d, float half) {
          return std::max(0.0F, std::min(d + half, band.hi) - std::max(d - half, band.lo)) / (2 * half);
        };
        const auto busy = [&](std::int64_t px, std::int64_t py) {
          const float d = fe.distance(px, py, true);
          return std::fabs(d) < 0.75F || std::fabs(d - band.lo) < 0.75F || std::fabs(d - band.hi) < 0.75F;
        };
        const auto value = [&](float d, const FineEdges::Sample& at) { return covered(d, at.width / 2); };
        // Where the edge crosses a pixel of a layer that hides what lies beneath it, the stroke is
        // its two parts; elsewhere it lies over the layer.
        const auto split = [&](std::int64_t px, std::int64_t py) { return l.covers && fe.hard(px, py); };
        // The parts inside and beneath, kept from the samples that make the stroke over the layer.
        std::array<Plane, 2> parts{Plane(l.covers ? around : Box{}, 0.0F), Plane(l.covers ? around : Box{}, 0.0F)};
        const Alpha over = picture(around, [&](std::int64_t px, std::int64_t py) {
          if (split(px, py)) {
            const auto v = means(px, py, std::array<Shows, 2>{Shows::Inside, Shows::Beneath}, false, true, [&](float d, const FineEdges::Sample& at) {
              const float c = value(d, at);
              return std::array<float, 2>{c, c};
            }, true);
            parts[0].row(py)[px - around.x0] = v[0], parts[1].row(py)[px - around.x0] = v[1];
            return 0.0F;
          }
          return busy(px, py) ? mean(px, py, Shows::All, false, true, value, true) : covered(fe.distance(px, py, true), 0.5F);
        }, far_from_edge);
        const auto node = [&](const Alpha& a) {
          if (e.gradient || e.pattern)
            return std::vector<Node>{textured_stroke(e, a, l.bounds, l.canvas, [&](std::int64_t y, std::int64_t x0, std::int64_t n, float* to) {
              l.read_distances(y, x0, n, to);
            })};
          return std::vector<Node>{piece_group("stroke", cut(a, "stroke", e.color, e.mode, e.opacity, true))};
        };
        out = node(over);
        if (!l.covers) return true;
        for (const bool in : {true, false}) {
          const Plane& kept = parts[in ? 0 : 1];
          const Alpha part = picture(in ? inside : around, [&](std::int64_t px, std::int64_t py) { return kept.get(px, py, 0.0F); },
                                     far_from_edge);
          std::vector<Node> made = node(part);
          if (!whole && !e.gradient && !e.pattern && made.front().children.empty()) continue;
          auto& to = in ? clipped : under;
          to.insert(to.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
        }
        return true;
      }
      case Kind::Gradient:
      case Kind::Pattern:
      case Kind::StrokeEmboss: return false;
    }
    return false;
  }
};

// The tasks that draw the effects, each list from its last entry up to its first (the first is
// the topmost), in drawing order. A bevel is drawn by one task: a stroke emboss over the stroke
// (drawing nothing without one), any other style over and around the shape.
std::vector<std::pair<Kind, std::size_t>> planned(const LayerEffects& fx) {
  std::vector<std::pair<Kind, std::size_t>> out;
  auto add = [&](Kind k, std::size_t count, auto draws) {
    for (std::size_t j = count; j-- > 0;)
      if (draws(j)) out.emplace_back(k, j);
  };
  const auto embossed = [&](std::size_t j) { return fx.bevels[j].style == BevelStyle::StrokeEmboss; };
  // Every kind in the table's order; a bevel of the stroke emboss style waits for the strokes.
#define LAYERS_EFFECT(Name, Settings, list, key, name, side, interior) \
  add(Kind::Name, fx.list.size(), [&](std::size_t j) { return Kind::Name != Kind::Bevel || !embossed(j); });
#include "layers/effects.def"
  add(Kind::StrokeEmboss, fx.strokes.empty() ? 0 : fx.bevels.size(), embossed);
  return out;
}

std::uint64_t area(const Box& b) { return b.empty() ? 0 : std::uint64_t(b.w()) * std::uint64_t(b.h()); }

// Whether the task drawing effect j of `kind` reads the layer's signed distances: a stroke or a
// bevel, and a matte grown by its spread (or choke).
bool reads_distances(Kind kind, const LayerEffects& fx, std::size_t j) {
  switch (kind) {
    case Kind::DropShadow: return grown_by_spread(fx.drop_shadows[j]);
    case Kind::OuterGlow: return grown_by_spread(fx.outer_glows[j]);
    case Kind::InnerShadow: return grown_by_spread(fx.inner_shadows[j]);
    case Kind::InnerGlow: return grown_by_spread(fx.inner_glows[j]);
    case Kind::Gradient:
    case Kind::Pattern:
    case Kind::Satin: return false;
    case Kind::Bevel:
    case Kind::StrokeEmboss:
    case Kind::Stroke: return true;
  }
  return true;
}

// What one task holds while it runs (beyond the layer's planes) and the pictures it leaves, at
// most, for a shape whose planes cover `work` and whose bounds lie within `inside`; as Task::run
// allocates them: a matte of 16-bit values and the two planes its blur turns it through, a bevel's
// relief and its two shadings, an alpha byte a pixel over each picture's box, and 8-bit RGBA
// pictures over those boxes.
struct TaskCost {
  std::uint64_t held = 0, kept = 0;
};
TaskCost task_cost(Kind kind, const LayerEffects& fx, std::size_t j, const Box& work, const Box& inside,
                   const Box& canvas) {
  const std::uint64_t blurred = 6 * area(work), relief = 11 * area(work);
  const Box around = work.cut(canvas);
  switch (kind) {
    case Kind::DropShadow: {
      // Its matte over the working box, blurred only where, moved, it can land on the canvas.
      const Shadow& e = fx.drop_shadows[j];
      const Offset o = away_from_light(e.angle, e.distance);
      const auto blurred_reach = static_cast<std::int64_t>(std::ceil(blur_reach(e.size)));
      const Box seen = work.cut(canvas.shift(-o.dx, -o.dy).grow(blurred_reach + 1));
      return {2 * area(work) + 4 * area(seen), 4 * area(work.shift(o.dx, o.dy).cut(canvas))};
    }
    case Kind::OuterGlow: return {blurred, 4 * area(around)};
    case Kind::Satin:
    case Kind::InnerGlow:
    case Kind::InnerShadow: return {blurred, 4 * area(inside)};
    case Kind::Gradient: return {0, 4 * area(inside)};
    case Kind::Pattern: return {0, 4 * area(inside)};
    case Kind::Bevel:
      return {relief, 8 * area(inside) + (fx.bevels[j].style == BevelStyle::Inner ? 0 : 8 * area(around))};
    case Kind::StrokeEmboss: return {relief, 8 * area(around)};
    case Kind::Stroke: return {area(around), 4 * area(around)};
  }
  return {};
}

// The sum of the `threads` largest values: what as many jobs running at once hold at most.
std::uint64_t most_at_once(std::vector<std::uint64_t> v, unsigned threads) {
  const std::size_t n = std::min<std::size_t>(v.size(), std::max(1U, threads));
  std::partial_sort(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), v.end(), std::greater<>());
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += v[i];
  return sum;
}

Box reach_box(const LayerEffects& fx, const Box& masked, const Box& canvas) {
  return shape_read_box(masked, canvas, reach_of(fx)).grow(reach_of(fx) + 1 + offset_of(fx)).cut(canvas);
}

}  // namespace

OpaqueRuns opaque_runs(const media::Image& img, unsigned threads) {
  OpaqueRuns out(img.height());
  const std::size_t ch = img.channels();
  if (ch != 2 && ch != 4) {
    std::fill(out.begin(), out.end(), std::pair<std::uint32_t, std::uint32_t>{0, img.width()});
    return out;
  }
  const bool wide = img.depth() == 16;
  in_parallel(out.size(), threads, [&](std::size_t y) {
    const std::uint8_t* row = img.row(static_cast<std::uint32_t>(y));
    const auto full = [&](std::uint32_t x) {
      const std::size_t i = x * ch + ch - 1;
      return wide ? reinterpret_cast<const std::uint16_t*>(row)[i] == 65535 : row[i] == 255;
    };
    std::pair<std::uint32_t, std::uint32_t> best{0, 0};
    for (std::uint32_t x = 0; x < img.width();) {
      if (!full(x)) {
        ++x;
        continue;
      }
      std::uint32_t end = x + 1;
      while (end < img.width() && full(end)) ++end;
      if (end - x > best.second - best.first) best = {x, end};
      x = end;
    }
    out[y] = best;
  });
  return out;
}

EffectBox effects_reach(const EffectSource& src, std::uint32_t w, std::uint32_t h) {
  const Box canvas{0, 0, w, h};
  const Box b = reach_box(src.node->effects, masked_box(src, canvas), canvas);
  if (b.empty()) return {};
  return {b.x0, b.y0, b.x1, b.y1};
}

std::int64_t effects_read_reach(const LayerEffects& fx) { return reach_of(fx); }

EffectBox effects_reach(const LayerEffects& fx, const EffectBox& shape, std::uint32_t w, std::uint32_t h) {
  const Box b = reach_box(fx, Box{shape.x0, shape.y0, shape.x1, shape.y1}, Box{0, 0, w, h});
  if (b.empty()) return {};
  return {b.x0, b.y0, b.x1, b.y1};
}

EffectsCost effects_cost(const std::vector<EffectShape>& shapes, std::uint32_t w, std::uint32_t h, unsigned threads) {
  const Box canvas{0, 0, w, h};
  std::uint64_t shapes_held = 0, distances_held = 0, kept_first = 0, kept = 0;
  std::vector<std::uint64_t> reading, first, then;
  for (const EffectShape& e : shapes) {
    const LayerEffects& fx = *e.effects;
    const std::int64_t reach = reach_of(fx);
    const Box src = shape_read_box(Box{e.box.x0, e.box.y0, e.box.x1, e.box.y1}, canvas, reach);
    if (src.empty()) continue;
    // The shape's bounds lie within what is read of it; its planes are at most over their box.
    const Box work = working_box(src, reach), inside = src.cut(canvas);
    const DistanceNeed need = distance_need(fx);
    const int sides = int{need.outside} + int{need.inside};
    // The shape (and its signed distances) as floats; while it is read, the rows it is read from,
    // and while the distances are measured, a byte a pixel of inside or out, the first side's
    // distances, and two planes for the side being measured. A shape read through its tiles, whose
    // distances are not measured, holds only those that hold more than one value: none past what
    // is read of it. Besides, what is known of each tile of the working box (a few bytes each).
    shapes_held += 4 * area(read_by_tiles(fx) && sides == 0 ? work.cut(src.grow(kTile)) : work) + area(work) / 16;
    distances_held += sides > 0 ? 4 * area(work) : 0;
    // The shape is read a row of tiles at a time on each thread, into a strip across the working box.
    const std::uint64_t strips = std::min<std::uint64_t>(threads, static_cast<std::uint64_t>((work.h() + kTile - 1) / kTile)) *
                                 4 * kTile * static_cast<std::uint64_t>(work.w());
    reading.push_back(std::max({4 * area(src), strips, sides > 0 ? std::uint64_t(1 + 4 * (sides - 1) + 8) * area(work) : 0}));
    for (const auto& [kind, j] : planned(fx)) {
      const TaskCost c = task_cost(kind, fx, j, work, inside, canvas);
      const bool early = reads_distances(kind, fx, j);
      (early ? first : then).push_back(c.held);
      if (early) kept_first += c.kept;
      kept += c.kept;
    }
  }
  // The layers are made ready on the threads, then the effects that read their distances drawn
  // there, and then, the distances let go, the others.
  const std::uint64_t peak =
      shapes_held + std::max({distances_held + most_at_once(reading, threads),
                              distances_held + kept_first + most_at_once(first, threads), kept + most_at_once(then, threads)});
  return {peak, kept};
}

namespace {

// draw_effects, or with `bands` draw_effects_in_rows over rows y0 .. y1.
std::vector<EffectNodes> draw_all(const std::vector<EffectSource>& sources, std::uint32_t w, std::uint32_t h,
                                  unsigned threads, const std::vector<EffectBands>* bands = nullptr, std::int64_t y0 = 0,
                                  std::int64_t y1 = 0) {
  const Box canvas{0, 0, w, h};
  std::vector<Layer> layers(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    layers[i].in = &sources[i];
    layers[i].canvas = canvas;
  }
  // The largest first, so that no thread is left with a large one at the end.
  auto area = [&](std::size_t i) {
    const Box b = masked_box(sources[i], canvas).cut(canvas);
    return b.empty() ? 0 : b.w() * b.h();
  };
  std::vector<std::size_t> order(layers.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return area(a) > area(b); });
  // A large layer among fewer layers (or effects) than threads shares its own work out over
  // the threads left.
  auto share = [&](const Box& b, std::size_t jobs) {
    return b.w() * b.h() >= (1 << 18) ? std::max(1U, threads / static_cast<unsigned>(std::max<std::size_t>(1, jobs))) : 1U;
  };
  in_parallel(layers.size(), threads, [&](std::size_t i) {
    Layer& l = layers[order[i]];
    if (bands) l.prepare(share(l.canvas.cut(Box{0, y0, w, y1}), layers.size()), &(*bands)[order[i]], y0, y1);
    else l.prepare(share(masked_box(*l.in, canvas).cut(canvas), layers.size()));
  });

  std::vector<Task> tasks;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (!layers[i].drawn) continue;
    for (const auto& [kind, j] : planned(sources[i].node->effects)) {
      tasks.push_back(Task{i, kind, j, {}, {}});
      if (!bands) continue;
      tasks.back().only = Box{Task::kAll.x0, y0, Task::kAll.x1, y1};
      tasks.back().whole = true;
    }
  }
  std::vector<std::size_t> by_size(tasks.size());
  for (std::size_t i = 0; i < by_size.size(); ++i) by_size[i] = i;
  std::stable_sort(by_size.begin(), by_size.end(), [&](std::size_t a, std::size_t b) {
    const Box& x = layers[tasks[a].layer].work;
    const Box& y = layers[tasks[b].layer].work;
    return x.w() * x.h() > y.w() * y.h();
  });
  // A large layer's effects each take all the threads: they are few and unequal, and shared out
  // among them the threads of a quick one (a stroke) would idle while a slow one (a blur) goes on.
  // Those that read the signed distances are drawn first, and the distances let go before the
  // others are: a shadow's matte and blur are then not held beside them.
  std::vector<std::size_t> first, then;
  for (const std::size_t i : by_size)
    (reads_distances(tasks[i].kind, sources[tasks[i].layer].node->effects, tasks[i].index) || layers[tasks[i].layer].fine ? first
                                                                                                                         : then)
        .push_back(i);
  const auto run = [&](const std::vector<std::size_t>& some) {
    in_parallel(some.size(), threads, [&](std::size_t i) {
      const Layer& l = layers[tasks[some[i]].layer];
      tasks[some[i]].run(l, share(l.work, some.size() < threads ? 1 : some.size()));
    });
  };
  run(first);
  for (Layer& l : layers) {
    if (l.fine) continue;
    l.sd = {};
    l.sd_tiles = {};
    l.sd_apart = {};
  }
  run(then);

  std::vector<EffectNodes> out(sources.size());
  for (Task& t : tasks) {
    EffectNodes& e = out[t.layer];
    e.below.insert(e.below.end(), std::make_move_iterator(t.under.begin()), std::make_move_iterator(t.under.end()));
    e.inside.insert(e.inside.end(), std::make_move_iterator(t.clipped.begin()), std::make_move_iterator(t.clipped.end()));
    const Side side = side_of(t.kind);
    auto& list = side == Side::Below ? e.below : side == Side::Above ? e.above : e.inside;
    if (interior_of(t.kind)) e.interior += t.out.size();
    list.insert(list.end(), std::make_move_iterator(t.out.begin()), std::make_move_iterator(t.out.end()));
  }
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Node& n = *sources[i].node;
    const std::size_t beneath = n.effects.pattern_overlays.size() + n.effects.gradient_overlays.size();
    if (!layers[i].drawn || beneath == 0 || !n.overlay || !n.overlay->enabled) continue;
    // The colour overlay lies over the pattern and gradient overlays (one node each): drawn as a
    // fill clipped to the layer.
    Node f;
    f.name = "colour overlay";
    f.kind = NodeKind::Fill;
    f.fill_color = n.overlay->color;
    f.mode = n.overlay->mode == BlendMode::PassThrough ? BlendMode::Normal : n.overlay->mode;
    f.opacity = unit(n.overlay->opacity);
    auto& inside = out[i].inside;
    inside.insert(inside.begin() + static_cast<std::ptrdiff_t>(beneath), std::move(f));
    out[i].took_overlay = true;
    ++out[i].interior;
  }
  if (bands) {
    // Each picture one node: a group of its one piece is that piece, as the group draws it (a
    // picture's pieces are in its mode and opacity).
    for (EffectNodes& e : out)
      for (auto* list : {&e.below, &e.inside, &e.above})
        for (Node& n : *list)
          while (n.kind == NodeKind::Group && n.children.size() == 1) n = Node(std::move(n.children.front()));
  }
  return out;
}

}  // namespace

std::vector<EffectNodes> draw_effects(const std::vector<EffectSource>& sources, std::uint32_t w, std::uint32_t h,
                                      unsigned threads) {
  return draw_all(sources, w, h, threads);
}

std::vector<EffectNodes> draw_effects_in_rows(const std::vector<EffectSource>& sources, const std::vector<EffectBands>& bands,
                                              std::uint32_t w, std::uint32_t h, std::int64_t y0, std::int64_t y1,
                                              unsigned threads) {
  return draw_all(sources, w, h, threads, &bands, y0, std::max(y0, y1));
}

std::int64_t band_margin(const LayerEffects& fx) {
  const DistanceNeed need = distance_need(fx);
  const bool measured = need.outside || need.inside;
  const auto limit = static_cast<std::int64_t>(std::ceil(need.limit + 1));
  // The distances of a row are measured from the rows within their limit (a nearer seed past them
  // is nearer than the limit, whatever the rows of the plane beyond); a blur reads as far as its
  // three boxes together; a matte moved by an offset, that far again. The overlays read the shape
  // on their own rows only.
  const std::int64_t sd = measured ? limit + 2 : 0;
  const auto blurred = [](double sigma) -> std::int64_t {
    if (!(sigma > 0)) return 0;
    const auto r = box_radii(sigma);
    return r[0] + r[1] + r[2];
  };
  std::int64_t m = sd;
  const auto matte = [&](double size, double spread, std::int64_t moved, bool grown) {
    m = std::max(m, moved + blurred(blur_sigma(size, spread)) + (grown ? sd : 0));
  };
  for (const auto* list : {&fx.drop_shadows, &fx.inner_shadows})
    for (const Shadow& e : *list)
      matte(length(e.size), unit(e.spread), std::llabs(away_from_light(e.angle, e.distance).dy), grown_by_spread(e));
  for (const auto* list : {&fx.outer_glows, &fx.inner_glows})
    for (const Glow& e : *list) matte(length(e.size), unit(e.spread), 0, grown_by_spread(e));
  for (const Satin& e : fx.satins) matte(length(e.size), 0, std::llabs(away_from_light(e.angle, e.distance).dy), false);
  for (const Bevel& e : fx.bevels) {
    const double soften = length(e.soften) / 2 + (e.technique == BevelTechnique::ChiselSoft ? 0.7 : 0.0);
    // The relief's slope reads a pixel either side.
    m = std::max(m, sd + blurred(soften) + 1);
  }
  // In a drawing smaller than the document every effect reads the distances to the edge, as far as
  // the effects reach.
  if (drawn_small(fx)) m = std::max(m, reach_of(fx) + 3);
  return m + 2;
}

EffectBands effect_bands(const EffectSource& src, std::uint32_t w, std::uint32_t h, unsigned threads) {
  Layer l;
  l.in = &src;
  l.canvas = Box{0, 0, w, h};
  const LayerEffects& fx = src.node->effects;
  const std::int64_t reach = reach_of(fx);
  const Box b = l.shape_bounds(reach, threads);
  if (b.empty()) return {};
  const Box work = working_box(b, reach);
  EffectBands out{{b.x0, b.y0, b.x1, b.y1}, {work.x0, work.y0, work.x1, work.y1}, band_margin(fx), {}, {}};
  // Over what each draws: an overlay over the shape's bounds, a stroke over the box its effects
  // reach (both within the canvas).
  for (const PatternOverlay& o : fx.pattern_overlays) out.overlay_patterns.push_back(held_pattern(o, b, l.canvas, b.cut(l.canvas), threads));
  for (const Stroke& e : fx.strokes)
    out.stroke_patterns.push_back(e.pattern ? held_pattern(*e.pattern, b, l.canvas, work.cut(l.canvas), threads) : nullptr);
  return out;
}

EffectsCost band_cost(const std::vector<EffectShape>& shapes, std::int64_t rows, std::uint32_t w, std::uint32_t h,
                      unsigned threads) {
  // The planes of a band's rows and its margins, the effects' pictures over as many: of each shape,
  // a strip of that many rows of what of it is read. The fills' effects are drawn as many at a time
  // as there are threads, each group's planes let go before the next: the pictures of all of them,
  // beside what the costliest such group holds besides its pictures.
  const Box canvas{0, 0, w, h};
  std::vector<EffectShape> strips;
  std::vector<std::pair<std::uint64_t, std::size_t>> working;  // of each strip, what it holds besides its pictures
  EffectsCost out;
  for (const EffectShape& e : shapes) {
    const Box read = shape_read_box(Box{e.box.x0, e.box.y0, e.box.x1, e.box.y1}, canvas, reach_of(*e.effects));
    if (read.empty()) continue;
    const std::int64_t tall = rows + 2 * band_margin(*e.effects);
    strips.push_back({e.effects, {read.x0, read.y0, read.x1, std::min(read.y1, read.y0 + tall)}});
    const EffectsCost alone = effects_cost({strips.back()}, w, h, threads);
    out.kept += alone.kept;
    working.emplace_back(alone.peak - alone.kept, strips.size() - 1);
  }
  const std::size_t n = std::min<std::size_t>(working.size(), std::max(1U, threads));
  std::partial_sort(working.begin(), working.begin() + static_cast<std::ptrdiff_t>(n), working.end(), std::greater<>());
  std::vector<EffectShape> costliest;
  for (std::size_t i = 0; i < n; ++i) costliest.push_back(strips[working[i].second]);
  const EffectsCost group = effects_cost(costliest, w, h, threads);
  out.peak = out.kept + (group.peak - group.kept);
  return out;
}

}  // namespace layers::detail
