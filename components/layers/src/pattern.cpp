// Patterns drawn from their tiles, one way for every fill, effect and stroke, at full size and in a
// smaller drawing. Larger than its own size a tile is mixed bilinearly between its texels; at its
// own size or smaller, each pixel is the mean of the tile over the area the pixel covers in it as
// the turn lays it, so that a fine pattern becomes the texture it averages to, not moiré. Not
// turned, the mean is had from sums of the tile over rectangles from its corner (a summed-area
// table repeated with the tile). Turned, the pixel's square is turned into the tile's frame, and
// the tile's integral over it is the integral along its edge of the sums along the tile's rows
// (each row's sums and their integrals made once): where many pixels are drawn, those means are
// made so at places across the tile a fraction of a footprint apart, and each pixel is the cubic
// through the sixteen about it. A footprint of a few texels is had from the texels about it, each
// weighed by the part of the footprint in it (weights made once for where in its texel the
// footprint lies). A drawing smaller than the document of a turned pattern takes the
// mean of the full-size pixels it covers where it is at least a fifth of the document (an eighth,
// for a pattern larger than its tile): a fine pattern's pixels differ from one to the next, and
// those it covers in part weigh by their share (those full-size pixels drawn from less than a
// full drawing's, as what each is off by is averaged away). Below that, each pixel's footprint is
// taken whole.

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "angles.hpp"
#include "fills.hpp"
#include "layers/adjust.hpp"
#include "layers/compose.hpp"
#include "parallel.hpp"

namespace layers {

namespace {

// The tile's texel (u, v), each within the tile, straight (0..255 each).
void texel(const media::Image& tile, std::int64_t u, std::int64_t v, float* o) {
  const int ch = tile.channels();
  const std::uint8_t* s = tile.row(static_cast<std::uint32_t>(v)) + u * ch;
  if (ch >= 3) o[0] = s[0], o[1] = s[1], o[2] = s[2];
  else o[0] = o[1] = o[2] = s[0];
  o[3] = ch == 4 ? s[3] : ch == 2 ? s[1] : 255;
}

// The sums of the tile's texels premultiplied (each colour times alpha, 0..65025, then alpha) over
// every rectangle from its corner: (w + 1) x (h + 1) places of four sums. Whole numbers below 2^53,
// so held exactly.
class TileSums {
 public:
  explicit TileSums(const media::Image& tile) : w_(tile.width()), h_(tile.height()), s_(std::size_t(w_ + 1) * (h_ + 1) * 4, 0.0) {
    for (std::int64_t v = 0; v < h_; ++v) {
      double run[4] = {0, 0, 0, 0};
      for (std::int64_t u = 0; u < w_; ++u) {
        float t[4];
        texel(tile, u, v, t);
        run[0] += double(t[0]) * t[3], run[1] += double(t[1]) * t[3], run[2] += double(t[2]) * t[3], run[3] += t[3];
        const double* above = at(u + 1, v);
        double* here = place(u + 1, v + 1);
        for (int k = 0; k < 4; ++k) here[k] = above[k] + run[k];
      }
    }
  }
  std::int64_t width() const noexcept { return w_; }
  std::int64_t height() const noexcept { return h_; }
  // The sums to every place across the tile (0..w) and to the places down given with their
  // weights, less the whole tiles across: at `across` (ri * 4, four sums each), and the sums of
  // one whole tile across at those places down at `whole`. The sum to (qi, ri) is then
  // qi * whole + across[ri].
  template <class Down>
  void along(const Down& down, double* across, double* whole) const {
    std::fill(across, across + (w_ + 1) * 4, 0.0);
    std::fill(whole, whole + 4, 0.0);
    for (int j = 0; j < down.n; ++j) {
      const double c = down.weight[j], qj = double(down.q[j]);
      const double* all = at(w_, h_);
      const double* col = at(w_, down.r[j]);
      for (int k = 0; k < 4; ++k) whole[k] += c * (qj * all[k] + col[k]);
      for (std::int64_t ri = 0; ri <= w_; ++ri) {
        const double* s = at(ri, down.r[j]);
        const double* row = at(ri, h_);
        double* a = across + ri * 4;
        for (int k = 0; k < 4; ++k) a[k] += c * (s[k] + qj * row[k]);
      }
    }
  }
  // Adds `c` times the sums over the tile repeated from its corner to (qi tiles and ri texels
  // across, qj tiles and rj texels down).
  void add(std::int64_t qi, std::int64_t ri, std::int64_t qj, std::int64_t rj, double c, double* acc) const {
    const double* s = at(ri, rj);
    double v[4] = {s[0], s[1], s[2], s[3]};
    if (qi != 0) {
      const double* col = at(w_, rj);
      const double* all = at(w_, h_);
      for (int k = 0; k < 4; ++k) v[k] += double(qi) * (col[k] + double(qj) * all[k]);
    }
    if (qj != 0) {
      const double* row = at(ri, h_);
      for (int k = 0; k < 4; ++k) v[k] += double(qj) * row[k];
    }
    for (int k = 0; k < 4; ++k) acc[k] += c * v[k];
  }

 private:
  const double* at(std::int64_t i, std::int64_t j) const { return &s_[(std::size_t(j) * (w_ + 1) + i) * 4]; }
  double* place(std::int64_t i, std::int64_t j) { return &s_[(std::size_t(j) * (w_ + 1) + i) * 4]; }
  std::int64_t w_, h_;
  std::vector<double> s_;
};

// One side of a pixel's footprint in the tile (texel k spanning [k, k + 1)), as sums from the
// tile's corner to whole places, each with its weight: the footprint's sum of the tile along this
// side is the sum of weight times the sums to each place. `mass`: the footprint's length, times the
// share of the pixel at each part of it.
struct Side {
  static constexpr int kMost = 16;
  std::array<std::int64_t, kMost> at{}, q{}, r{};
  std::array<double, kMost> weight{};
  int n = 0;
  double mass = 0;

  void add(std::int64_t i, double w) {
    for (int k = 0; k < n; ++k)
      if (at[k] == i) {
        weight[k] += w;
        return;
      }
    at[n] = i, weight[n++] = w;
  }
  // The tile flat over [a, b) at `level`: the sum to a place between whole ones is the sums to
  // those mixed linearly.
  void flat(double a, double b, double level) {
    if (!(b > a)) return;
    const auto to = [&](double x, double sign) {
      const double fx = std::floor(x), t = x - fx;
      add(static_cast<std::int64_t>(fx), sign * level * (1 - t));
      add(static_cast<std::int64_t>(fx) + 1, sign * level * t);
    };
    to(b, 1);
    to(a, -1);
    mass += level * (b - a);
  }
  // The tile mixed linearly between its texels' centres over [a, b): the sum to a place is the
  // mean of the flat sums to the places within half a texel of it.
  void mixed(double a, double b) {
    if (!(b > a)) return;
    const auto to = [&](double x, double sign) {
      const double y = x - 0.5, fy = std::floor(y), t = y - fy;
      const auto i = static_cast<std::int64_t>(fy);
      add(i, sign * (1 - t) * (1 - t) / 2);
      add(i + 1, sign * (1 + 2 * t - 2 * t * t) / 2);
      add(i + 2, sign * t * t / 2);
    };
    to(b, 1);
    to(a, -1);
    mass += b - a;
  }
  // Every place moved by the same whole tiles (which leaves the sums' differences as they were),
  // the first within the tile, and each split into whole tiles and the rest.
  void settle(std::int64_t period) {
    if (n == 0) return;
    const std::int64_t lowest = *std::min_element(at.begin(), at.begin() + n);
    const std::int64_t base = (lowest >= 0 ? lowest / period : -((-lowest + period - 1) / period)) * period;
    for (int k = 0; k < n; ++k) q[k] = (at[k] - base) / period, r[k] = (at[k] - base) % period;
  }
};

// The texels one side of a footprint covers, each within the tile, with its weight: a texel's is
// the weights of the places past it.
struct Texels {
  static constexpr int kMost = 64;
  std::array<std::int64_t, kMost> at{};
  std::array<double, kMost> weight{};
  int n = 0;
};
Texels texels_of(const Side& s, std::int64_t period) {
  Texels t;
  if (s.n == 0) return t;
  std::array<int, Side::kMost> order{};
  for (int k = 0; k < s.n; ++k) order[k] = k;
  std::sort(order.begin(), order.begin() + s.n, [&](int a, int b) { return s.at[a] < s.at[b]; });
  double total = 0;
  for (int k = 0; k < s.n; ++k) total += s.weight[k];
  double before = 0;
  int next = 0;
  for (std::int64_t i = s.at[order[0]]; i < s.at[order[s.n - 1]] && t.n < Texels::kMost; ++i) {
    while (next < s.n && s.at[order[next]] <= i) before += s.weight[order[next++]];
    const std::int64_t r = i % period;
    t.at[t.n] = r < 0 ? r + period : r;
    t.weight[t.n++] = total - before;
  }
  return t;
}

// Adds `c` times the sums over a footprint of the tile's texels premultiplied, read one by one:
// the n texels across at `at` with their weights, down the texels `down` covers.
void add_texels(const media::Image& tile, const std::int64_t* at, const double* weight, int n, const Texels& down, double c,
                double* acc) {
  for (int j = 0; j < down.n; ++j)
    for (int i = 0; i < n; ++i) {
      const double w = c * weight[i] * down.weight[j];
      if (w == 0) continue;
      float t[4];
      texel(tile, at[i], down.at[j], t);
      const double al = w * t[3];
      acc[0] += al * t[0], acc[1] += al * t[1], acc[2] += al * t[2], acc[3] += al;
    }
}
void add_texels(const media::Image& tile, const Side& across, const Side& down, double c, double* acc) {
  const Texels tx = texels_of(across, tile.width());
  add_texels(tile, tx.at.data(), tx.weight.data(), tx.n, texels_of(down, tile.height()), c, acc);
}

// The mean, straight (0..255 each), of the sums over a footprint of `mass`.
void mean_of(const double* acc, double mass, float* o) {
  const double inv = acc[3] > 1e-9 ? 1.0 / acc[3] : 0.0;
  o[0] = static_cast<float>(acc[0] * inv), o[1] = static_cast<float>(acc[1] * inv), o[2] = static_cast<float>(acc[2] * inv);
  o[3] = static_cast<float>(mass > 0 && acc[3] > 1e-9 ? acc[3] / mass : 0.0);
}

// Adds `c` times the sums over a footprint of the tile's texels premultiplied: from the tile's sums
// where they are made (for footprints of many texels), else from its texels.
void add_footprint(const media::Image& tile, const TileSums* sums, const Side& across, const Side& down, double c,
                   double* acc) {
  if (!sums) return add_texels(tile, across, down, c, acc);
  for (int j = 0; j < down.n; ++j)
    for (int i = 0; i < across.n; ++i)
      sums->add(across.q[i], across.r[i], down.q[j], down.r[j], c * across.weight[i] * down.weight[j], acc);
}

// The mean of the tile over a footprint, straight (0..255 each).
void footprint_mean(const media::Image& tile, const TileSums* sums, const Side& across, const Side& down, float* o) {
  double acc[4] = {0, 0, 0, 0};
  add_footprint(tile, sums, across, down, 1, acc);
  mean_of(acc, across.mass * down.mass, o);
}

void store(const float* o, std::uint8_t* px) {
  for (int k = 0; k < 4; ++k) px[k] = static_cast<std::uint8_t>(std::lround(std::clamp(o[k], 0.0F, 255.0F)));
}

// The footprint a pixel of a drawing takes in the tile at most along a side, in texels: the
// document pixels it covers (and one more either way in a smaller drawing), at the scale.
double footprint_texels(double scale, double resolution, bool smaller) { return (1 / resolution + (smaller ? 2 : 0)) / scale + 1; }
// Footprints of more texels than this are drawn from the tile's sums.
constexpr double kReadTexels = 4;
// How a tile is drawn at footprints of `foot` texels: each pixel read from the tile's texels (0),
// or from the sums of the tile averaged over k x k texels first (k). A tile of more than a million
// texels drawn smaller than itself (`averages`) is halved, where its sides divide, while what
// remains is more than that and a footprint still spans six of the halved ones; sums of more than
// four million texels are not made where each footprint can be read texel by texel.
std::int64_t drawn_from(std::int64_t tw, std::int64_t th, double foot, bool averages) {
  if (foot <= kReadTexels) return 0;
  std::int64_t k = 1;
  while (averages && (tw / k) * (th / k) > (std::int64_t{1} << 20) && 2 * k * 6 <= foot && tw % (2 * k) == 0 && th % (2 * k) == 0)
    k *= 2;
  if ((tw / k) * (th / k) > (std::int64_t{1} << 22) && foot <= Texels::kMost - 4) return 0;
  return k;
}

// The tile averaged over k x k texels (premultiplied), straight RGBA.
media::Image averaged(const media::Image& tile, std::int64_t k) {
  const auto w = static_cast<std::uint32_t>(tile.width() / k), h = static_cast<std::uint32_t>(tile.height() / k);
  media::Image out(w, h, 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (std::int64_t j = 0; j < k; ++j)
        for (std::int64_t i = 0; i < k; ++i) {
          float t[4];
          texel(tile, x * k + i, y * k + j, t);
          acc[0] += double(t[0]) * t[3], acc[1] += double(t[1]) * t[3], acc[2] += double(t[2]) * t[3], acc[3] += t[3];
        }
      float o[4];
      mean_of(acc, double(k * k), o);
      store(o, out.at(x, y));
    }
  return out;
}


// ---- A turned pattern: the tile's mean over each pixel's footprint as the turn lays it ----

// Where the line at height h enters and leaves the convex quadrilateral (u, v) (corners in order
// round it); a > b where it misses it.
std::pair<double, double> crossing(const std::array<double, 4>& u, const std::array<double, 4>& v, double h) {
  double a = std::numeric_limits<double>::infinity(), b = -a;
  for (int k = 0; k < 4; ++k) {
    const int m = (k + 1) % 4;
    if ((h - v[k]) * (h - v[m]) > 0) continue;
    if (v[k] == v[m]) {
      a = std::min({a, u[k], u[m]}), b = std::max({b, u[k], u[m]});
      continue;
    }
    const double x = u[k] + (h - v[k]) / (v[m] - v[k]) * (u[m] - u[k]);
    a = std::min(a, x), b = std::max(b, x);
  }
  return {a, b};
}

// A pixel's footprint in the tile's frame, about its centre: the pixel's rectangle turned, four
// corners in order round it, in texels.
struct Footprint {
  std::array<double, 4> u{}, v{};
  double top = 0, bottom = 0, left = 0, right = 0;  // its box about the centre
  double area = 0;
  std::array<double, 4> heights{};  // the corners' heights, in order

  Footprint() = default;
  // The rectangle of half sides hx, hy (document pixels) turned by (ca, sa), at `scale` document
  // pixels a texel.
  Footprint(double hx, double hy, double ca, double sa, double scale) {
    const double xs[4] = {-hx, hx, hx, -hx}, ys[4] = {-hy, -hy, hy, hy};
    for (int k = 0; k < 4; ++k) {
      u[k] = (xs[k] * ca - ys[k] * sa) / scale;
      v[k] = (xs[k] * sa + ys[k] * ca) / scale;
    }
    top = *std::min_element(v.begin(), v.end()), bottom = *std::max_element(v.begin(), v.end());
    left = *std::min_element(u.begin(), u.end()), right = *std::max_element(u.begin(), u.end());
    area = 4 * hx * hy / (scale * scale);
    heights = v;
    std::sort(heights.begin(), heights.end());
  }
  // Where the line at height d (about the centre) enters and leaves it.
  std::pair<double, double> span(double d) const {
    const auto [a, b] = crossing(u, v, std::clamp(d, top, bottom));
    return a <= b ? std::pair{a, b} : std::pair{0.0, 0.0};
  }
  // The parts of the heights d0 .. d1 between corners: on each, where the footprint enters and
  // leaves moves linearly. `f(d0, d1, a0, a1, b0, b1)` for each.
  template <class F>
  void pieces(double d0, double d1, F f) const {
    d0 = std::max(d0, top), d1 = std::min(d1, bottom);
    if (!(d1 > d0)) return;
    double at = d0;
    auto [a0, b0] = span(at);
    for (int k = 0; k <= 4; ++k) {
      const double to = k < 4 ? heights[k] : d1;
      if (to <= at) continue;
      const double end = std::min(to, d1);
      const auto [a1, b1] = span(end);
      f(at, end, a0, a1, b0, b1);
      at = end, a0 = a1, b0 = b1;
      if (at >= d1) break;
    }
  }
};

// One row of the tile premultiplied, summed along it over `n` texels from `base` (each taken
// within the tile, the tile repeated): at each place k from 0 to n, side by side, the sums of the
// texels base .. base + k - 1 (four sums) and their integral from base to k (the texel at k is the
// next place's sums less these).
struct RowSums {
  std::vector<double> v;  // 8 a place
  std::int64_t base = 0, n = 0;

  void make(const media::Image& tile, std::int64_t row, std::int64_t from, std::int64_t count) {
    const std::int64_t tw = tile.width();
    base = from, n = count;
    v.resize(std::size_t(n + 2) * 8);
    double c[4] = {0, 0, 0, 0}, d[4] = {0, 0, 0, 0};
    std::int64_t u = ((from % tw) + tw) % tw;
    for (std::int64_t k = 0; k <= n + 1; ++k, u = u + 1 == tw ? 0 : u + 1) {
      float t[4];
      texel(tile, u, row, t);
      const double f[4] = {double(t[0]) * t[3], double(t[1]) * t[3], double(t[2]) * t[3], double(t[3])};
      double* o = &v[std::size_t(k) * 8];
      for (int q = 0; q < 4; ++q) o[q] = c[q], o[4 + q] = d[q];
      for (int q = 0; q < 4; ++q) d[q] += c[q] + f[q] / 2, c[q] += f[q];
    }
  }
  std::uint64_t bytes() const noexcept { return 64 * (std::uint64_t(n) + 2); }
  // The sums to x (four), and their integral from base to x, at a place t past base.
  void at(double t, double* sum, double* integral) const {
    const auto k = std::clamp<std::int64_t>(static_cast<std::int64_t>(t), 0, n - 1);
    const double f = t - double(k);
    const double* p = &v[std::size_t(k) * 8];
    for (int q = 0; q < 4; ++q) {
      const double texel = p[8 + q] - p[q];
      sum[q] = p[q] + texel * f;
      integral[q] = p[4 + q] + f * (p[q] + texel * f / 2);
    }
  }
  // Adds `sign` times the integral over heights of length `len` of the sums to a place that moves
  // linearly from x0 to x1.
  void edge(double x0, double x1, double len, double sign, double* acc) const { edges(1, 0, x0, x1, len, sign, acc); }
  // The same for `count` places `step` apart from 0, each moving from its own place plus x0 to it
  // plus x1, into acc (four a place).
  void edges(std::int64_t count, double step, double x0, double x1, double len, double sign, double* acc) const {
    const double first = x0 - double(base), dx = x1 - x0;
    const bool flat = std::fabs(dx) < 1e-4;
    const double k = flat ? sign * len : sign * len / dx;
    // Places a texel apart lie as far into their texels as the first: each sum a mix of the sums to
    // the texels' edges with the same weights, read along the row.
    if (step == 1.0) {
      const double a = flat ? first + dx / 2 : first, b = first + dx;
      const auto ka = static_cast<std::int64_t>(std::floor(a)), kb = static_cast<std::int64_t>(std::floor(b));
      if (ka >= 0 && kb >= 0 && std::max(ka, kb) + count < n) {
        const double fa = a - double(ka), fb = b - double(kb);
        const double* pa = &v[std::size_t(ka) * 8];
        const double* pb = &v[std::size_t(kb) * 8];
        if (flat) {
          // The sums to the place: those to its texel's edges mixed linearly.
          for (std::int64_t i = 0; i < count; ++i, pa += 8, acc += 4)
            for (int q = 0; q < 4; ++q) acc[q] += k * ((1 - fa) * pa[q] + fa * pa[8 + q]);
          return;
        }
        // Their integral from the texel's edge: the integral to it and the sums to both edges.
        const double ca = fa - fa * fa / 2, na = fa * fa / 2, cb = fb - fb * fb / 2, nb = fb * fb / 2;
        for (std::int64_t i = 0; i < count; ++i, pa += 8, pb += 8, acc += 4)
          for (int q = 0; q < 4; ++q)
            acc[q] += k * ((pb[4 + q] + cb * pb[q] + nb * pb[8 + q]) - (pa[4 + q] + ca * pa[q] + na * pa[8 + q]));
        return;
      }
    }
    double s0[4], q0[4], s1[4], q1[4];
    for (std::int64_t i = 0; i < count; ++i, acc += 4) {
      const double t0 = first + double(i) * step;
      if (flat) {
        at(t0 + dx / 2, s0, q0);
        for (int q = 0; q < 4; ++q) acc[q] += k * s0[q];
        continue;
      }
      at(t0, s0, q0);
      at(t0 + dx, s1, q1);
      for (int q = 0; q < 4; ++q) acc[q] += k * (q1[q] - q0[q]);
    }
  }
};

// The sums of the tile (premultiplied) over the footprint about (uc, vc) (within the tile) into
// acc, row by row: `row(j, from, count)` gives the sums along row j (within the tile) over at
// least the texels from .. from + count.
template <class Row>
void turned_sums(std::int64_t th, const Footprint& fp, double uc, double vc, Row row, double* acc) {
  const auto first = static_cast<std::int64_t>(std::floor(vc + fp.top));
  const auto last = static_cast<std::int64_t>(std::ceil(vc + fp.bottom));
  const auto from = static_cast<std::int64_t>(std::floor(uc + fp.left)) - 1;
  const auto to = static_cast<std::int64_t>(std::ceil(uc + fp.right)) + 1;
  for (std::int64_t j = first; j < last; ++j) {
    const RowSums& r = row(((j % th) + th) % th, from, to - from);
    fp.pieces(double(j) - vc, double(j + 1) - vc, [&](double d0, double d1, double a0, double a1, double b0, double b1) {
      r.edge(uc + b0, uc + b1, d1 - d0, 1, acc);
      r.edge(uc + a0, uc + a1, d1 - d0, -1, acc);
    });
  }
}

// The tile's mean over a footprint, as premultiplied floats (colours times alpha, 0..65025; alpha,
// 0..255), from the sums over it.
void premultiplied_mean(const double* acc, double area, float* o) {
  for (int q = 0; q < 4; ++q) o[q] = static_cast<float>(area > 0 ? std::max(0.0, acc[q] / area) : 0.0);
}

// A premultiplied mean (as premultiplied_mean gives) as straight bytes.
void store_premultiplied(const float* g, std::uint8_t* px) {
  const float inv = g[3] > 1e-6F ? 1.0F / g[3] : 0.0F;
  const float o[4] = {g[0] * inv, g[1] * inv, g[2] * inv, g[3]};
  store(o, px);
}

// The means over one side of a periodic grid (n places `step` apart, each of `lanes` floats
// `stride` apart) of its linear mix over a span of one texel about each place, replacing them.
void spread_over_texel(float* g, std::int64_t n, std::int64_t stride, double step) {
  std::vector<double> sum(std::size_t(n + 1) * 4, 0.0), v(std::size_t(n) * 4);
  for (std::int64_t i = 0; i < n; ++i)
    for (int q = 0; q < 4; ++q) v[std::size_t(i) * 4 + q] = g[i * stride + q];
  // The integral of the mix from the first place to each.
  for (std::int64_t i = 0; i < n; ++i)
    for (int q = 0; q < 4; ++q) {
      const double a = v[std::size_t(i) * 4 + q], b = v[std::size_t((i + 1) % n) * 4 + q];
      sum[std::size_t(i + 1) * 4 + q] = sum[std::size_t(i) * 4 + q] + step * (a + b) / 2;
    }
  const auto integral = [&](double x, int q) {
    const double t = x / step;
    const double m = std::floor(t / double(n));
    const double r = t - m * double(n);
    auto k = static_cast<std::int64_t>(std::floor(r));
    k = std::clamp<std::int64_t>(k, 0, n - 1);
    const double f = r - double(k);
    const double a = v[std::size_t(k) * 4 + q], b = v[std::size_t((k + 1) % n) * 4 + q];
    return m * sum[std::size_t(n) * 4 + q] + sum[std::size_t(k) * 4 + q] + step * (a * f + (b - a) * f * f / 2);
  };
  for (std::int64_t i = 0; i < n; ++i)
    for (int q = 0; q < 4; ++q) {
      const double x = double(i) * step;
      g[i * stride + q] = static_cast<float>(integral(x + 0.5, q) - integral(x - 0.5, q));
    }
}

// ---- Footprints of a few texels: each pixel weighs the texels about it ----

// A footprint that spans at most n - 1 texels across and down lies within n of them each way from
// the texel its left (top) edge is in: the pixel is those texels weighed by the part of the
// footprint in each. The weights depend only on where in its texel that edge lies, and are made at
// kBlockSteps + 1 places each way across a texel (exactly, as the footprint's area in each texel),
// each pixel taking them mixed linearly from the four places about it (the full-size pixels a
// smaller drawing averages: those of the nearest of twice as many places). Blocks of 4, 6 and 8.
constexpr int kBlockSteps = 16;
// Where the weights are taken from the place nearest, twice as many places.
constexpr int block_steps(bool nearest) { return nearest ? 2 * kBlockSteps : kBlockSteps; }
constexpr int kBlockMost = 8;
// Tiles of at most this many texels are held wrapped for their blocks.
constexpr std::int64_t kWrappedTexels = std::int64_t{1} << 16;
// The weights of a block's row are held in fours.
constexpr int block_row(int n) { return (n + 3) / 4 * 4; }

typedef float f4 __attribute__((vector_size(16)));

// The area of the convex quadrilateral (u, v) (corners in order round it) within [i, i + 1) x
// [j, j + 1): the integral down the texel of the length of each line across it the quadrilateral
// covers, which is linear between the heights of the corners and those where an edge crosses a
// side of the texel.
double area_in_texel(const std::array<double, 4>& u, const std::array<double, 4>& v, double i, double j) {
  std::array<double, 16> at{};
  std::size_t n = 0;
  at[n++] = j, at[n++] = j + 1;
  for (int k = 0; k < 4; ++k) {
    const int m = (k + 1) % 4;
    if (v[k] > j && v[k] < j + 1) at[n++] = v[k];
    for (const double side : {i, i + 1})
      if ((u[k] - side) * (u[m] - side) < 0) {
        const double h = v[k] + (side - u[k]) / (u[m] - u[k]) * (v[m] - v[k]);
        if (h > j && h < j + 1) at[n++] = h;
      }
  }
  std::sort(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(n));
  // The length covered of the line across the texel at height h.
  const auto covered = [&](double h) {
    const auto [a, b] = crossing(u, v, h);
    return std::max(0.0, std::min(b, i + 1) - std::max(a, i));
  };
  // Between those heights the length is linear, so its value halfway is its mean there. (Not the
  // mean of its ends: at a side of the quadrilateral that lies along a row it steps from the
  // side's whole length to nothing.)
  double area = 0;
  for (std::size_t k = 0; k + 1 < n; ++k)
    if (at[k + 1] > at[k]) area += (at[k + 1] - at[k]) * covered((at[k] + at[k + 1]) / 2);
  return area;
}

// Four straight RGBA bytes as floats, each lane a channel.
inline f4 bytes_of(std::uint32_t b) {
  const __m128i z = _mm_setzero_si128();
  return f4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(b)), z), z)));
}

// Four lanes rounded to bytes (each within 0..255) and stored.
inline void store4(f4 v, std::uint8_t* px) {
  v = f4(_mm_min_ps(_mm_max_ps(__m128(v), _mm_setzero_ps()), _mm_set1_ps(255.0F)));
  const __m128i q = _mm_cvtps_epi32(__m128(v));
  const __m128i b = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
  const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(b));
  std::memcpy(px, &word, 4);
}

// How a pattern is drawn.
enum class Road : std::uint8_t {
  Pixels,   // each pixel at its own: the tile's texel, or the tile mixed bilinearly at its centre
  Columns,  // not turned, by area: each pixel the mean over its footprint, from the tile's sums or texels
  Cover,    // in a drawing at least an eighth of the document: the mean of the full-size pixels covered
  Area,     // turned, by area: the mean over the turned footprint, from the means made over the tile or
            // from the texels
};

// Samples of the means along a side of the tile for every footprint of `side` texels.
constexpr double kGridPerFootprint = 7;

// What a pattern is drawn from, decided from the tile's size and the settings alone.
struct Plan {
  bool drawn = false;
  Road road = Road::Pixels;
  double rx = 1, ry = 1, scale = 1, ca = 1, sa = 0, phase_x = 0, phase_y = 0;
  bool turned = false, smaller = false, far = false, exact = false, reduced = false, box = false;
  // Columns and the far unturned drawing: the tile's sums, of the tile averaged over k x k first.
  std::int64_t sums_k = 0;  // 0: none
  // Area: the means over the footprint made at nu x nv places across the tile, of the tile mixed
  // bilinearly (a pattern larger than its tile in a drawing much smaller), from the tile or from
  // the tile averaged over k x k texels first (`area_k`); without them, each pixel read from the
  // sums along the tile's rows made once for every row (`table`), or from its texels.
  Footprint footprint;
  bool mixed = false;
  int block = 0;  // each pixel the block x block texels about its footprint, weighed
  std::int64_t area_k = 1;
  std::int64_t nu = 0, nv = 0;
  bool linear = false;  // each pixel the means at the places about it mixed linearly, not the cubic
  bool nearest = false;  // a block's weights those made nearest its place, not mixed
  bool table = false;
  std::int64_t table_from = 0, table_span = 0;
  // Of a right angle in a smaller drawing: the quarter turns of the tile it is drawn from, unturned.
  int quarter = 0;
  // Cover, turned: the full-size pixels covered, each drawn as the full-size drawing draws it (the
  // pattern at the document's resolution over the document pixels the area covers).
  std::optional<PatternFill> full_size;
  std::int64_t full_left = 0, full_top = 0;
  std::uint32_t full_width = 0, full_height = 0;

  // What drawing `tile` (tw x th texels) so over `width` columns holds, made on `threads` threads.
  detail::PatternCost cost(const void* tile, std::int64_t tw, std::int64_t th, std::uint32_t width, unsigned threads) const;
};

Plan plan_of(std::int64_t tw, std::int64_t th, const PatternFill& p, std::int64_t left, std::int64_t top, std::uint32_t width,
             std::uint32_t height, double shrunk_to = 1);

Plan plan_of(std::int64_t tw, std::int64_t th, const PatternFill& p, std::int64_t left, std::int64_t top, std::uint32_t width,
             std::uint32_t height, double shrunk_to) {
  Plan pl;
  if (tw <= 0 || th <= 0 || width == 0 || height == 0) return pl;
  pl.drawn = true;
  // A drawing smaller than the document lays the pattern out in its own pixels: its scale and
  // phase, in document pixels again, give the full-size drawing, of which each of this drawing's
  // pixels is the mean over the document pixels it covers.
  pl.rx = pattern_resolution(p, 0), pl.ry = pattern_resolution(p, 1);
  pl.smaller = pl.rx < 1 || pl.ry < 1;
  // The scale in the document, from the smallest a file holds (1 %) up.
  const double full_scale = p.scale / (pl.rx / 2 + pl.ry / 2);
  pl.scale = std::isfinite(full_scale) && full_scale > 0 ? std::max(full_scale, 1.0) / 100 : 1;
  const detail::Turn turn = detail::turn_of(p.angle, 0);
  pl.ca = turn.cos, pl.sa = turn.sin;
  pl.turned = turn.degrees != 0;
  // Smaller than the document, a turn by a right angle is the tile turned so drawn unturned: each
  // pixel the same mean of the same texels, from the tile's sums.
  if (pl.smaller && (turn.degrees == 90 || turn.degrees == 180 || turn.degrees == 270)) {
    pl.quarter = static_cast<int>(turn.degrees / 90);
    if (pl.quarter % 2) std::swap(tw, th);
    pl.ca = 1, pl.sa = 0, pl.turned = false;
  }
  // A phase within a trillion pixels (any canvas's is), so that every place in the tile below is
  // a whole number an int64 holds; one a preview's scale left a hair off a whole pixel is that pixel.
  const auto phase = [](double v, double r) {
    v = std::isfinite(v) ? std::clamp(v / r, -1e12, 1e12) : 0.0;
    return std::fabs(v - std::round(v)) < 1e-6 ? std::round(v) : v;
  };
  pl.phase_x = phase(p.phase_x, pl.rx), pl.phase_y = phase(p.phase_y, pl.ry);
  pl.exact = std::fabs(pl.scale - 1) < 1e-9 && !pl.turned && pl.phase_x == std::floor(pl.phase_x) &&
             pl.phase_y == std::floor(pl.phase_y);
  pl.reduced = pl.scale < 1 - 1e-9;
  // At its own size or smaller, each full-size pixel covers a texel or more: the tile's mean over
  // it (at its own size unturned, the same as the tile mixed at the pixel's centre).
  pl.box = pl.scale < 1 + 1e-9;
  // A drawing much smaller than the document takes each pixel's footprint in the tile whole
  // rather than as the document pixels it covers.
  pl.far = std::min(pl.rx, pl.ry) < 1.0 / 8;
  if (!pl.turned) {
    pl.road = pl.far || pl.reduced ? Road::Columns : pl.smaller ? Road::Cover : Road::Pixels;
    // The tile's sums are made where a footprint may cover more texels than are worth reading one
    // by one; those of a large tile drawn much smaller than itself, from the tile averaged first.
    if (pl.road == Road::Columns)
      pl.sums_k = drawn_from(tw, th, footprint_texels(pl.scale, std::min(pl.rx, pl.ry), pl.smaller), pl.reduced);
    return pl;
  }
  // (A full-size pixel that spans eight texels or more each way is the tile's mean over it, smooth
  // from pixel to pixel: their mean is the mean over the smaller pixel's footprint, taken whole.)
  const bool fine_pixels = pl.scale * 8 <= 1;
  if (pl.smaller && !pl.far && (!pl.box || (std::min(pl.rx, pl.ry) >= 1.0 / 5 && !fine_pixels))) {
    // The mean of the full-size pixels covered, each drawn as the full size draws it: the full
    // drawing shrunk by area, which a pattern finer than the drawing's pixels leaves apart from the
    // tile's mean over the smaller pixel by as much as it differs from pixel to pixel.
    pl.road = Road::Cover;
    if (pl.box) {
      PatternFill f = p;
      f.scale = pl.scale * 100, f.phase_x = pl.phase_x, f.phase_y = pl.phase_y, f.resolution = {1, 1};
      pl.full_size = f;
      pl.full_left = static_cast<std::int64_t>(std::floor(double(left) / pl.rx));
      pl.full_top = static_cast<std::int64_t>(std::floor(double(top) / pl.ry));
      const auto end = [](std::int64_t from, std::uint32_t n, double r) { return static_cast<std::int64_t>(std::ceil(double(from + n) / r)); };
      pl.full_width = static_cast<std::uint32_t>(std::max<std::int64_t>(1, end(left, width, pl.rx) - pl.full_left));
      pl.full_height = static_cast<std::uint32_t>(std::max<std::int64_t>(1, end(top, height, pl.ry) - pl.full_top));
    }
    return pl;
  }
  if (!pl.box && !pl.far) {
    pl.road = Road::Pixels;
    return pl;
  }
  // Turned, each pixel the tile's mean over its footprint, the pixel's rectangle turned into the
  // tile's frame (of the tile mixed bilinearly where a full-size pixel covers less than a texel).
  pl.road = Road::Area;
  pl.mixed = !pl.box;
  const double side = std::min(1 / pl.rx, 1 / pl.ry) / pl.scale;
  // A tile of more than a million texels drawn much smaller than itself: averaged over 2 x 2 (or 4 x
  // 4, ...) texels first, as the sums of one not turned are, while a footprint spans a dozen of them.
  // So too a tile of a quarter million texels or more in a smaller drawing (or one whose pixels a
  // smaller drawing averages), while its means over the footprint (a place a texel and a row of
  // sums a texel) would take more than four times its texels: what each pixel is off by is
  // averaged away with the pixels about it.
  const bool averaged_again = pl.smaller || shrunk_to < 1;
  const auto worth = [&](std::int64_t k) {
    const double texels = double(tw / k) * double(th / k);
    if (texels > double(std::int64_t{1} << 20)) return true;
    return averaged_again && double(tw) * double(th) >= double(1 << 18) && texels * (side / double(k)) > 4 * double(tw) * double(th);
  };
  std::int64_t k = 1;
  while (worth(k) && 2 * k * 6 <= side && tw % (2 * k) == 0 && th % (2 * k) == 0) k *= 2;
  pl.area_k = k;
  const std::int64_t lw = tw / k, lh = th / k;
  pl.footprint = Footprint(0.5 / pl.rx, 0.5 / pl.ry, pl.ca, pl.sa, pl.scale * double(k));
  const Footprint& fp = pl.footprint;
  const double spans = std::max(fp.right - fp.left, fp.bottom - fp.top);
  // Pixels a smaller drawing averages take the weights made nearest each.
  pl.nearest = shrunk_to < 1;
  if (!pl.mixed && spans <= 3) {
    pl.block = 4;
    return pl;
  }
  // Each row's sums reach across the tile and as far past it either way as a footprint does.
  // (and, for an edge of a footprint taken from a corner within the tile, as far as the edge reaches).
  const double reach = std::max(fp.right - fp.left, fp.bottom - fp.top);
  pl.table_from = static_cast<std::int64_t>(std::floor(-reach)) - 2;
  pl.table_span = static_cast<std::int64_t>(std::ceil(double(lw) + reach)) + 2 - pl.table_from;
  // The means over the footprint made at places across the tile, each pixel then the cubic through
  // the sixteen about it, where that costs less than reading each pixel's footprint and holds at
  // most twice the tile's texels, a quarter of the pixels drawn or a quarter million places; the
  // tile mixed bilinearly is made so always, with fewer places where there would be more.
  // At most a texel apart (half of one for the tile mixed): a footprint's mean changes as each
  // texel at its edge comes into it or leaves.
  // Pixels a smaller drawing averages many at a time take fewer places, further apart, mixed
  // linearly: what each is off by is the less where the more are averaged.
  const bool shrunk = shrunk_to < 1;
  const double per = shrunk ? std::clamp(2 * kGridPerFootprint * shrunk_to, 3.0, kGridPerFootprint) : kGridPerFootprint;
  double step = std::min(side / double(k) / per, pl.mixed ? 0.5 : shrunk && shrunk_to <= 0.3 ? 2.0 : 1.0);
  // Where many are averaged, a texel apart rather than a little less: their sums are read the quicker.
  if (shrunk && shrunk_to <= 0.3 && !pl.mixed && step > 0.5 && step < 1) step = 1;
  pl.linear = shrunk && shrunk_to < 0.45;
  const auto places = [](std::int64_t t, double s) { return std::max<std::int64_t>(8, static_cast<std::int64_t>(std::ceil(double(t) / s))); };
  std::int64_t nu = places(lw, step), nv = places(lh, step);
  const double pixels = double(width) * double(height);
  const double most = std::max({2.0 * double(lw) * double(lh), double(1 << 18), pixels / 4});
  const double rows = fp.bottom - fp.top + 2, across = fp.right - fp.left + 3;
  // What each road costs (in nanoseconds, about): the means made at every place (a footprint's
  // rows each, and the cubic at each pixel); or each pixel's edges read along the rows' sums made
  // for all (a read far from the last, slower where the sums are more than the caches hold); or
  // each pixel's rows summed from its texels; or (below) each pixel's block of texels weighed.
  const double table_bytes = double(lh) * double(pl.table_span) * 64;
  const double made = double(nu) * double(nv) * rows * 14 + double(lh) * double(pl.table_span) * 5 + pixels * (pl.linear ? 12 : 25);
  const double read = pixels * rows * (across + 8) * 11;
  const double tabled = double(lh) * double(pl.table_span) * 5 + pixels * rows * (table_bytes > double(8 << 20) ? 125 : 35);
  const bool tables = double(lw) * double(lh) <= double(1 << 20);
  // Or each pixel the n x n texels about it weighed, where a footprint spans fewer than n.
  if (const int n = spans <= 5 ? 6 : spans <= kBlockMost - 1 ? kBlockMost : 0; n > 0 && !pl.mixed && k == 1) {
    const double inf = std::numeric_limits<double>::infinity();
    const double blocked = pixels * n * n * 1.8 + double(lw) * double(lh) * 3;
    if (blocked <= std::min({double(nu) * double(nv) <= most ? made : inf, read, tables ? tabled : inf})) {
      pl.block = n;
      return pl;
    }
  }
  if (double(nu) * double(nv) > most && pl.mixed) {
    // Fewer places, further apart.
    const double f = std::sqrt(double(nu) * double(nv) / most);
    nu = std::max<std::int64_t>(8, static_cast<std::int64_t>(double(nu) / f)), nv = std::max<std::int64_t>(8, static_cast<std::int64_t>(double(nv) / f));
  } else if (double(nu) * double(nv) > most || (!pl.mixed && made > std::min(read, tables ? tabled : read))) {
    pl.table = tables && tabled < read;
    return pl;
  }
  pl.nu = nu, pl.nv = nv;
  return pl;
}

// The bands of places a thread makes at once.
constexpr std::int64_t kPlaceBand = 64;

std::int64_t wrap(std::int64_t v, std::int64_t n) {
  v %= n;
  return v < 0 ? v + n : v;
}

// What is made of a tile to draw it as a plan lays it out (its sums, the tile averaged, its means
// over the footprint, each row's sums, the weights of the texels about a footprint): the same for
// every area and phase drawn so.
struct Tables {
  std::shared_ptr<const media::Image> held;
  const media::Image* tile = nullptr;  // what is drawn from: the tile, or it averaged
  media::Image halved;
  std::int64_t tw = 0, th = 0;
  std::optional<TileSums> sums;
  std::vector<RowSums> table;       // each row's sums, where they are made for all
  std::vector<double> period_sums;  // and the sums of each row across the tile
  // Area: the means over the footprint at nu x nv places across the tile (of the tile mixed, made
  // as premultiplied floats first), held as 16-bit steps of their range: colours times alpha over
  // 65025, alpha over 255.
  std::vector<std::uint16_t> held_means;
  double step_u = 1, step_v = 1;
  // Area, a footprint of a few texels: a small tile as straight RGBA with its first block - 1
  // columns and rows again after its last (so that the texels about any place are read in rows),
  // whether it is opaque, and the weights of the texels about the footprint at each place of its
  // edge across a texel.
  std::vector<std::uint8_t> wrapped;
  std::size_t wrapped_stride = 0;
  bool opaque = true;
  std::vector<float> block_weights;
  // Made by the first drawing that takes them, while those that take them meanwhile wait.
  std::mutex making;
  bool made = false;

  explicit Tables(std::shared_ptr<const media::Image> t)
      : held(std::move(t)), tile(held.get()), tw(tile->width()), th(tile->height()) {}

  void make(const Plan& p, unsigned wanted) {
    // From the tile itself, also where an earlier making was cut short.
    tile = held.get(), tw = tile->width(), th = tile->height();
    if (p.sums_k > 0) {
      if (p.sums_k > 1) {
        halved = averaged(*tile, p.sums_k);
        tile = &halved;
        tw /= p.sums_k, th /= p.sums_k;
      }
      sums.emplace(*tile);
    }
    if (p.road != Road::Area) return;
    if (p.area_k > 1) {
      halved = averaged(*tile, p.area_k);
      tile = &halved;
      tw /= p.area_k, th /= p.area_k;
    }
    if (p.block) make_block(p);
    if (p.nu > 0) make_means(p, wanted);
    if (p.table) {
      table.resize(std::size_t(th));
      period_sums.resize(std::size_t(th) * 4);
      detail::in_parallel(table.size(), wanted, [&](std::size_t j) {
        table[j].make(*tile, std::int64_t(j), p.table_from, p.table_span);
        double s0[4], q0[4], s1[4], q1[4];
        table[j].at(double(-p.table_from), s0, q0);
        table[j].at(double(tw - p.table_from), s1, q1);
        for (int q = 0; q < 4; ++q) period_sums[j * 4 + q] = s1[q] - s0[q];
      });
    }
  }

  void make_block(const Plan& p) {
    const Footprint& fp = p.footprint;
    const int n = p.block, across = block_row(n);
    const int ch = tile->channels();
    // Opaque, where no texel's alpha is below 255: its texels are then weighed as they are.
    bool see_through = false;
    if (ch == 2 || ch == 4)
      for (std::int64_t j = 0; j < th && !see_through; ++j) {
        const std::uint8_t* s = tile->row(static_cast<std::uint32_t>(j));
        for (std::int64_t i = 0; i < tw; ++i) see_through |= s[i * ch + ch - 1] != 255;
      }
    opaque = !see_through;
    // A small tile, whose blocks mostly reach past its edges, is held as straight RGBA with its
    // first columns and rows again after its last; a large one is read where it is, a block
    // across its edges gathered apart.
    if (tw * th <= kWrappedTexels) {
      const std::int64_t ww = tw + n - 1, wh = th + n - 1;
      wrapped_stride = std::size_t(ww) * 4;
      wrapped.resize(wrapped_stride * std::size_t(wh));
      for (std::int64_t j = 0; j < wh; ++j) {
        const std::uint8_t* s = tile->row(static_cast<std::uint32_t>(j % th));
        std::uint8_t* o = &wrapped[wrapped_stride * std::size_t(j)];
        for (std::int64_t i = 0, u = 0; i < ww; ++i, u = u + 1 == tw ? 0 : u + 1, o += 4) {
          const std::uint8_t* q = s + u * ch;
          if (ch >= 3) o[0] = q[0], o[1] = q[1], o[2] = q[2];
          else o[0] = o[1] = o[2] = q[0];
          o[3] = ch == 4 ? q[3] : ch == 2 ? q[1] : 255;
        }
      }
    }
    const int steps = block_steps(p.nearest), kPlaces = steps + 1;
    block_weights.assign(std::size_t(n * across) * kPlaces * kPlaces, 0.0F);
    for (int b = 0; b < kPlaces; ++b)
      for (int a = 0; a < kPlaces; ++a) {
        // The footprint's centre where its left edge is a / steps into the block's first column
        // and its top b / steps into its first row.
        const double cu = double(a) / steps - fp.left, cv = double(b) / steps - fp.top;
        std::array<double, 4> u{}, v{};
        for (int k = 0; k < 4; ++k) u[k] = cu + fp.u[k], v[k] = cv + fp.v[k];
        std::array<double, kBlockMost * kBlockMost> w{};
        double total = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) total += w[std::size_t(j * n + i)] = area_in_texel(u, v, i, j);
        float* o = &block_weights[std::size_t(b * kPlaces + a) * n * across];
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) o[j * across + i] = static_cast<float>(total > 0 ? w[std::size_t(j * n + i)] / total : 0.0);
      }
  }

  // The means over the footprint at every place across the tile: each row of the tile summed once
  // for each band of places, and added to the places whose footprints its heights cross.

  void make_means(const Plan& p, unsigned wanted) {
    const Footprint& fp = p.footprint;
    const std::int64_t nu = p.nu, nv = p.nv;
    step_u = double(tw) / double(nu), step_v = double(th) / double(nv);
    // Held as 16-bit steps with the last column and row again before the first, and the first two
    // again after the last, so that the four places about any point are read in rows of four; of
    // the tile mixed, made as floats first.
    const std::size_t across = std::size_t(nu + 3);
    held_means.resize(across * std::size_t(nv + 3) * 4);
    const auto hold = [](const float* m, std::uint16_t* o) {
      for (int q = 0; q < 4; ++q) {
        const float range = q == 3 ? 255.0F : 65025.0F;
        o[q] = static_cast<std::uint16_t>(std::clamp(m[q] / range, 0.0F, 1.0F) * 65535.0F + 0.5F);
      }
    };
    std::vector<float> means(p.mixed ? std::size_t(nu * nv) * 4 : 0);
    const std::size_t bands = std::size_t((nv + kPlaceBand - 1) / kPlaceBand);
    detail::in_parallel_with(bands, wanted, [&] {
      return [&, row = RowSums(), acc = std::vector<double>()](std::size_t b) mutable {
        const std::int64_t k0 = std::int64_t(b) * kPlaceBand, k1 = std::min(nv, k0 + kPlaceBand);
        acc.assign(std::size_t((k1 - k0) * nu) * 4, 0.0);
        // The heights of the tile the band's footprints cross, each row taken where it lies.
        const double lo = double(k0) * step_v + fp.top, hi = double(k1 - 1) * step_v + fp.bottom;
        const auto first = static_cast<std::int64_t>(std::floor(lo)), last = static_cast<std::int64_t>(std::ceil(hi));
        const bool each_once = last - first >= th;
        const std::int64_t rows_from = each_once ? 0 : first, rows_to = each_once ? th : last;
        const std::int64_t from = p.table_from, span = p.table_span;
        for (std::int64_t j = rows_from; j < rows_to; ++j) {
          const std::int64_t row_index = wrap(j, th);
          bool made = false;
          for (std::int64_t k = k0; k < k1; ++k) {
            const double vk = double(k) * step_v;
            // The copies of the row, j + c * th, within the footprint about vk.
            std::int64_t c0 = 0, c1 = 0;
            if (each_once) {
              c0 = static_cast<std::int64_t>(std::ceil((vk + fp.top - double(j) - 1) / double(th)));
              c1 = static_cast<std::int64_t>(std::floor((vk + fp.bottom - double(j)) / double(th)));
            }
            for (std::int64_t c = c0; c <= c1; ++c) {
              const double y0 = double(j + c * th);
              if (y0 + 1 <= vk + fp.top || y0 >= vk + fp.bottom) continue;
              if (!made) {
                // The row across the tile and as far past it either way as a footprint reaches.
                row.make(*tile, row_index, from, span);
                made = true;
              }
              double* out = &acc[std::size_t((k - k0) * nu) * 4];
              fp.pieces(y0 - vk, y0 + 1 - vk, [&](double d0, double d1, double a0, double a1, double b0, double b1) {
                row.edges(nu, step_u, b0, b1, d1 - d0, 1, out);
                row.edges(nu, step_u, a0, a1, d1 - d0, -1, out);
              });
            }
          }
        }
        for (std::int64_t k = k0; k < k1; ++k)
          for (std::int64_t i = 0; i < nu; ++i) {
            float m[4];
            premultiplied_mean(&acc[std::size_t((k - k0) * nu + i) * 4], fp.area, m);
            if (p.mixed) std::copy(m, m + 4, &means[std::size_t(k * nu + i) * 4]);
            else hold(m, &held_means[(std::size_t(k + 1) * across + std::size_t(i + 1)) * 4]);
          }
      };
    });
    // Of the tile mixed bilinearly: the tile is the texels spread over one texel each way, so
    // its mean over a footprint is the texels' mean spread so too.
    if (p.mixed) {
      for (std::int64_t k = 0; k < nv; ++k) spread_over_texel(&means[std::size_t(k * nu) * 4], nu, 4, step_u);
      for (std::int64_t i = 0; i < nu; ++i) spread_over_texel(&means[std::size_t(i) * 4], nv, 4 * nu, step_v);
    }
    if (p.mixed) {
      for (std::int64_t k = 0; k < nv; ++k)
        for (std::int64_t i = 0; i < nu; ++i) hold(&means[std::size_t(k * nu + i) * 4], &held_means[(std::size_t(k + 1) * across + std::size_t(i + 1)) * 4]);
    }
    // The columns and rows held again.
    const auto place = [&](std::int64_t i, std::int64_t j) { return &held_means[(std::size_t(j + 1) * across + std::size_t(i + 1)) * 4]; };
    for (std::int64_t k = 0; k < nv; ++k)
      for (const std::int64_t i : {std::int64_t{-1}, nu, nu + 1}) std::copy_n(place(wrap(i, nu), k), 4, place(i, k));
    for (const std::int64_t k : {std::int64_t{-1}, nv, nv + 1}) std::copy_n(place(-1, wrap(k, nv)), across * 4, place(-1, k));
  }

};

// Which tables a plan draws from: none where nothing is made of the tile (each pixel read from its
// texels), else the tile and what they are made at (for the sums of a pattern not turned, only how
// far the tile is averaged first: they serve every scale).
detail::PatternTables tables_of(const Plan& p, const void* tile) {
  detail::PatternTables t;
  t.tile = tile;
  if (p.road == Road::Columns && p.sums_k > 0) {
    t.made_at[0] = 1, t.made_at[1] = double(p.sums_k);
  } else if (p.road == Road::Area && (p.area_k > 1 || p.block > 0 || p.nu > 0 || p.table)) {
    t.made_at = {2, double(p.area_k), double(p.block), p.nearest ? 1.0 : 0.0, p.mixed ? 1.0 : 0.0, double(p.nu), double(p.nv),
                 p.table ? 1.0 : 0.0, double(p.table_from), double(p.table_span), p.scale, p.rx, p.ry, p.ca, p.sa};
  }
  return t;
}

detail::PatternCost Plan::cost(const void* tile, std::int64_t tw, std::int64_t th, std::uint32_t width, unsigned threads) const {
  detail::PatternCost c;
  if (!drawn) return c;
  // A smaller drawing averaging the full-size pixels draws from what the full size does.
  if (full_size)
    c = plan_of(tw, th, *full_size, full_left, full_top, full_width, full_height, std::min(rx, ry)).cost(tile, tw, th, full_width, threads);
  else
    c.tables = tables_of(*this, tile);
  if (sums_k > 0) {
    c.made += 32 * (std::uint64_t(tw / sums_k) + 1) * (std::uint64_t(th / sums_k) + 1);
    if (sums_k > 1) c.made += 4 * std::uint64_t(tw / sums_k) * std::uint64_t(th / sums_k);
  }
  if (road == Road::Columns) c.own += std::uint64_t{width} * sizeof(Side);
  // Read texel by texel: each column's texels across, and their weights.
  if (road == Road::Columns && sums_k == 0)
    c.own += std::uint64_t{width} * (std::uint64_t(std::ceil(footprint_texels(scale, std::min(rx, ry), smaller))) + 3) * 16;
  if (road == Road::Cover) c.own += std::uint64_t{width} * 160;
  const std::uint64_t lw = std::uint64_t(tw / area_k), lh = std::uint64_t(th / area_k);
  if (road == Road::Area && area_k > 1) c.made += 4 * lw * lh;
  // A small tile as straight RGBA with the texels of its first columns and rows after its last,
  // and the weights.
  if (block > 0)
    c.made += (lw * lh <= std::uint64_t(kWrappedTexels) ? 4 * (lw + std::uint64_t(block) - 1) * (lh + std::uint64_t(block) - 1) : 0) +
              sizeof(float) * std::uint64_t(block * block_row(block)) * (block_steps(nearest) + 1) * (block_steps(nearest) + 1);
  // The means; while they are made, those of the tile mixed as floats first, and on each thread
  // one row's sums and a band of the places' sums.
  if (nu > 0) {
    c.made += 8 * std::uint64_t((nu + 3) * (nv + 3));
    c.making += (mixed ? 16 * std::uint64_t(nu * nv) : 0) +
                std::uint64_t{std::max(1U, threads)} * (64 * (std::uint64_t(table_span) + 2) + 32 * 64 * std::uint64_t(nu));
  }
  if (table) c.made += lh * (64 * (std::uint64_t(table_span) + 2) + sizeof(RowSums) + 32);
  return c;
}

// The tables held now, each by the drawings that read it: a drawing of a tile laid out as one held
// already takes those (made once, however many fills, overlays and strokes draw it at once).
class Shelf {
 public:
  std::shared_ptr<Tables> take(const detail::PatternTables& key, std::shared_ptr<const media::Image> tile) {
    const std::lock_guard<std::mutex> hold(lock_);
    std::erase_if(held_, [](const auto& e) { return e.second.expired(); });
    for (const auto& [k, held] : held_)
      if (k == key)
        if (auto t = held.lock()) return t;
    auto t = std::make_shared<Tables>(std::move(tile));
    held_.emplace_back(key, t);
    return t;
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<detail::PatternTables, std::weak_ptr<Tables>>> held_;
};

// Never destroyed: a drawing may still be let go on another thread as the program ends.
Shelf& shelf() {
  static Shelf* const s = new Shelf;
  return *s;
}

}  // namespace

namespace detail {

struct PatternDrawing::Impl {
  Plan plan;
  std::shared_ptr<const Tables> tables;  // what it is drawn from, perhaps with other drawings
  const media::Image* tile = nullptr;    // the tables' tile, or it averaged
  std::int64_t tw = 0, th = 0;
  double unit = 1;  // the document pixels a texel of `tile` spans
  std::int64_t left = 0, top = 0;
  std::uint32_t width = 0, height = 0;
  // Columns: each column's footprint along the row; whether a row takes the sums down once for
  // every place across the tile.
  std::vector<Side> columns;
  bool along = false;
  // Columns read texel by texel: the texels each column's footprint covers across, with their
  // weights, from column_first[x] to column_first[x + 1].
  std::vector<std::int64_t> column_at;
  std::vector<double> column_weight;
  std::vector<std::uint32_t> column_first;
  // Cover: the full-size columns the pixels take, each once (in order), and each pixel's columns
  // as places in that list.
  struct Cover {
    std::int64_t at[10];
    float share[10];
    int n = 0;
  };
  std::vector<Cover> covers;
  std::vector<std::int64_t> xs;
  std::unique_ptr<PatternDrawing> full_size;  // a turned pattern's full-size pixels

  // bilinearly between its texels' centres.
  void full_pixel(std::int64_t x, std::int64_t y, float* o) const {
    const Plan& p = plan;
    if (p.exact) return texel(*tile, wrap(x - std::int64_t(p.phase_x), tw), wrap(y - std::int64_t(p.phase_y), th), o);
    // Into the pattern's own frame: turned back by the angle (counter-clockwise on screen), then
    // shrunk by the scale.
    const double px = double(x) + 0.5 - p.phase_x, py = double(y) + 0.5 - p.phase_y;
    const double u = (px * p.ca - py * p.sa) / p.scale - 0.5, v = (px * p.sa + py * p.ca) / p.scale - 0.5;
    const double fu = std::floor(u), fv = std::floor(v);
    const std::int64_t u0 = wrap(std::int64_t(fu), tw), v0 = wrap(std::int64_t(fv), th);
    const std::int64_t u1 = u0 + 1 == tw ? 0 : u0 + 1, v1 = v0 + 1 == th ? 0 : v0 + 1;
    const float wu = static_cast<float>(u - fu), wv = static_cast<float>(v - fv);
    float q[4][4];
    texel(*tile, u0, v0, q[0]);
    texel(*tile, u1, v0, q[1]);
    texel(*tile, u0, v1, q[2]);
    texel(*tile, u1, v1, q[3]);
    // Premultiplied, so that transparent texels lend no colour.
    const float w[4] = {(1 - wu) * (1 - wv), wu * (1 - wv), (1 - wu) * wv, wu * wv};
    float acc[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      const float al = q[k][3] * w[k];
      acc[0] += q[k][0] * al, acc[1] += q[k][1] * al, acc[2] += q[k][2] * al, acc[3] += al;
    }
    const float inv = acc[3] > 0 ? 1.0F / acc[3] : 0.0F;
    o[0] = acc[0] * inv, o[1] = acc[1] * inv, o[2] = acc[2] * inv, o[3] = acc[3];
  }

  // The footprint of the pixel `at` along one side in the tile: the document pixels it covers
  // [a, b) (each the tile's mean over its own span, the first and the last in the share of them
  // covered) where each full-size pixel covers a texel or more, else the tile mixed linearly over
  // the footprint's span.
  Side side(std::int64_t at, double r, double ph, std::int64_t period) const {
    Side s;
    const double da = double(at) / r, db = double(at + 1) / r;
    const auto t = [&](double d) { return (d - ph) / unit; };
    if (!plan.box) {
      s.mixed(t(da), t(db));
    } else {
      const double k0 = std::floor(da), k1 = std::ceil(db) - 1;
      if (k1 <= k0) {
        s.flat(t(k0), t(k0 + 1), db - da);
      } else {
        s.flat(t(k0), t(k0 + 1), k0 + 1 - da);
        s.flat(t(k0 + 1), t(k1), 1);
        s.flat(t(k1), t(k1 + 1), db - k1);
      }
    }
    s.settle(period);
    return s;
  }

  Cover cover(std::int64_t x, double d) const {
    Cover c;
    const double a = double(x) / d, b = double(x + 1) / d;
    const auto first = static_cast<std::int64_t>(std::floor(a)), end = static_cast<std::int64_t>(std::ceil(b));
    for (std::int64_t k = first; k < end && c.n < 10; ++k) {
      const double s = std::min(b, double(k + 1)) - std::max(a, double(k));
      if (s > 0) c.at[c.n] = k, c.share[c.n++] = static_cast<float>(s * d);
    }
    return c;
  }

  // The centre of pixel (x, y) of the drawing in the tile's frame, in texels.
  std::pair<double, double> centre(std::int64_t x, std::int64_t y) const {
    const Plan& p = plan;
    const double px = (double(x) + 0.5) / p.rx - p.phase_x, py = (double(y) + 0.5) / p.ry - p.phase_y;
    return {(px * p.ca - py * p.sa) / unit, (px * p.sa + py * p.ca) / unit};
  }

  // The tables the tile is drawn from (those held already for the same, or made now), then what
  // this drawing holds of its own.
  void make(std::shared_ptr<const media::Image> held, unsigned wanted) {
    const Plan& p = plan;
    const PatternTables key = tables_of(p, held.get());
    std::shared_ptr<Tables> t;
    if (key.shared()) {
      t = shelf().take(key, std::move(held));
      const std::lock_guard<std::mutex> hold(t->making);
      if (!t->made) t->make(p, wanted), t->made = true;
    } else {
      t = std::make_shared<Tables>(std::move(held));
    }
    // The texels of what is drawn from span the scale's pixels, times those of the tile averaged into
    // each (not the tables' own: the sums of a tile not turned serve every scale).
    const std::int64_t k = p.sums_k > 1 ? p.sums_k : p.road == Road::Area ? p.area_k : 1;
    tile = t->tile, tw = t->tw, th = t->th, unit = p.scale * double(k);
    tables = std::move(t);
    switch (p.road) {
      case Road::Pixels:
      case Road::Area: break;
      case Road::Columns:
        columns.resize(width);
        for (std::uint32_t x = 0; x < width; ++x) columns[x] = side(left + x, p.rx, p.phase_x, tw);
        // A row whose pixels outnumber the tile's columns takes the sums down once for every place
        // across the tile, then each pixel's from those.
        along = tables->sums && std::uint64_t(tw) < width;
        if (!tables->sums) {
          column_first.reserve(std::size_t{width} + 1);
          for (const Side& c : columns) {
            const Texels t = texels_of(c, tw);
            column_first.push_back(static_cast<std::uint32_t>(column_at.size()));
            column_at.insert(column_at.end(), t.at.begin(), t.at.begin() + t.n);
            column_weight.insert(column_weight.end(), t.weight.begin(), t.weight.begin() + t.n);
          }
          column_first.push_back(static_cast<std::uint32_t>(column_at.size()));
        }
        break;
      case Road::Cover:
        if (p.full_size)
          full_size = std::make_unique<PatternDrawing>(*p.full_size, p.full_left, p.full_top, p.full_width, p.full_height, wanted,
                                                       std::min(p.rx, p.ry));
        for (std::uint32_t x = 0; x < width; ++x) {
          Cover c = cover(left + x, p.rx);
          for (int i = 0; i < c.n; ++i) {
            if (xs.empty() || xs.back() < c.at[i]) xs.push_back(c.at[i]);
            c.at[i] = static_cast<std::int64_t>(std::lower_bound(xs.begin(), xs.end(), c.at[i]) - xs.begin());
          }
          covers.push_back(c);
        }
        break;
    }
  }

  void draw(std::int64_t x0, std::int64_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t* out, std::size_t stride) const {
    const Plan& p = plan;
    switch (p.road) {
      case Road::Pixels:
        for (std::uint32_t y = 0; y < h; ++y) {
          std::uint8_t* row = out + stride * y;
          for (std::uint32_t x = 0; x < w; ++x, row += 4) {
            float o[4];
            full_pixel(x0 + x, y0 + y, o);
            store(o, row);
          }
        }
        return;
      case Road::Columns: return draw_columns(x0, y0, w, h, out, stride);
      case Road::Cover: return draw_cover(x0, y0, w, h, out, stride);
      case Road::Area: return draw_area(x0, y0, w, h, out, stride);
    }
  }

  void draw_columns(std::int64_t x0, std::int64_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t* out,
                    std::size_t stride) const {
    const Plan& p = plan;
    const TileSums* s = tables->sums ? &*tables->sums : nullptr;
    // Held here, as the bytes written may be anything to the compiler.
    const bool along = this->along;
    const Side* const columns = this->columns.data() + (x0 - left);
    std::vector<double> across(along ? std::size_t(tw + 1) * 4 : 0);
    double whole[4];
    for (std::uint32_t y = 0; y < h; ++y) {
      const Side down = side(y0 + y, p.ry, p.phase_y, th);
      if (along) s->along(down, across.data(), whole);
      const Texels down_texels = s ? Texels{} : texels_of(down, th);
      std::uint8_t* row = out + stride * y;
      for (std::uint32_t x = 0; x < w; ++x, row += 4) {
        const std::size_t cx = std::size_t(x0 - left + x);
        const Side& c = columns[x];
        float o[4];
        if (!s) {
          double acc[4] = {0, 0, 0, 0};
          const std::uint32_t first = column_first[cx];
          add_texels(*tile, &column_at[first], &column_weight[first], static_cast<int>(column_first[cx + 1] - first), down_texels, 1,
                     acc);
          mean_of(acc, c.mass * down.mass, o);
        } else if (along) {
          double acc[4] = {0, 0, 0, 0};
          for (int i = 0; i < c.n; ++i) {
            const double wt = c.weight[i], q = double(c.q[i]);
            const double* a = &across[std::size_t(c.r[i]) * 4];
            for (int k = 0; k < 4; ++k) acc[k] += wt * (q * whole[k] + a[k]);
          }
          mean_of(acc, c.mass * down.mass, o);
        } else {
          footprint_mean(*tile, s, c, down, o);
        }
        store(o, row);
      }
    }
  }

  // Each pixel the mean of the full-size drawing's pixels it covers (at most nine along each side),
  // each with the share of it covered; a full-size row of them is drawn once for the rows here that
  // take it.
  void draw_cover(std::int64_t x0, std::int64_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t* out,
                  std::size_t stride) const {
    const Plan& p = plan;
    // Two full-size rows kept (premultiplied, 0..1 colours): those at the edge between two rows
    // here serve both.
    struct Row {
      std::int64_t y = std::numeric_limits<std::int64_t>::min();
      std::vector<float> v;
    } kept[2];
    std::vector<std::uint8_t> bytes;
    const auto full_row = [&](std::int64_t y) -> const std::vector<float>& {
      for (const Row& r : kept)
        if (r.y == y) return r.v;
      Row& r = kept[0].y < kept[1].y ? kept[0] : kept[1];
      r.y = y;
      r.v.resize(xs.size() * 4);
      if (full_size) {
        // The columns are one run: drawn as the full size draws them, as bytes.
        bytes.resize(xs.size() * 4);
        full_size->draw(xs.front(), y, static_cast<std::uint32_t>(xs.size()), 1, bytes.data(), bytes.size());
      }
      for (std::size_t i = 0; i < xs.size(); ++i) {
        float* o = &r.v[i * 4];
        if (full_size) {
          for (int k = 0; k < 4; ++k) o[k] = bytes[i * 4 + k];
        } else {
          full_pixel(xs[i], y, o);
        }
        const float al = o[3] / 255.0F;
        o[0] *= al, o[1] *= al, o[2] *= al;
      }
      return r.v;
    };
    std::vector<float> acc(std::size_t{w} * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
      // Averaged premultiplied, so that transparent pixels lend no colour.
      std::fill(acc.begin(), acc.end(), 0.0F);
      const Cover down = cover(y0 + y, p.ry);
      for (int j = 0; j < down.n; ++j) {
        const std::vector<float>& r = full_row(down.at[j]);
        for (std::uint32_t x = 0; x < w; ++x) {
          const Cover& c = covers[std::size_t(x0 - left + x)];
          float* a = &acc[std::size_t{x} * 4];
          for (int i = 0; i < c.n; ++i) {
            const float wt = c.share[i] * down.share[j];
            const float* q = &r[static_cast<std::size_t>(c.at[i]) * 4];
            a[0] += q[0] * wt, a[1] += q[1] * wt, a[2] += q[2] * wt, a[3] += q[3] * wt;
          }
        }
      }
      std::uint8_t* row = out + stride * y;
      for (std::uint32_t x = 0; x < w; ++x, row += 4) {
        const float* a = &acc[std::size_t{x} * 4];
        const float inv = a[3] > 0 ? 255.0F / a[3] : 0.0F;
        const float o[4] = {a[0] * inv, a[1] * inv, a[2] * inv, a[3]};
        store(o, row);
      }
    }
  }

  // The integral along the segment from (ua, va) to (ub, vb) of the sums along the tile's rows (the
  // tile repeated) from its left edge to each point, over the segment's heights, into acc: its part
  // of the integral of the tile over any region whose edge it is, the edge taken round the region
  // the way its corners turn (the region's integral is that along its edge).
  void along_edge(double ua, double va, double ub, double vb, double* acc) const {
    if (va == vb) return;
    const double slope = (ub - ua) / (vb - va), sign = vb > va ? 1 : -1;
    const double lo = std::min(va, vb), hi = std::max(va, vb), w = double(tw), per = 1 / w;
    // A floor without the library's call (the places here are far within an int64).
    const auto down = [](double x) {
      const auto i = static_cast<std::int64_t>(x);
      return i - (x < double(i) ? 1 : 0);
    };
    std::int64_t j = down(lo), row = j % th;
    if (row < 0) row += th;
    for (double v = lo; v < hi; ++j, row = row + 1 == th ? 0 : row + 1) {
      const double end = std::min(hi, double(j + 1)), len = end - v;
      const double u0 = ua + (v - va) * slope, u1 = ua + (end - va) * slope;
      const RowSums& r = tables->table[std::size_t(row)];
      // Whole tiles before the place, then the rest along the row's sums.
      const auto m = double(down(u0 * per));
      const double* whole = &tables->period_sums[std::size_t(row) * 4];
      double sums[4], ends[4];
      if (std::fabs(u1 - u0) < 1e-4) {
        r.at((u0 + u1) / 2 - m * w - double(r.base), sums, ends);
        for (int q = 0; q < 4; ++q) acc[q] += sign * len * (m * whole[q] + sums[q]);
      } else {
        double s1[4], e1[4];
        r.at(u0 - m * w - double(r.base), sums, ends);
        r.at(u1 - m * w - double(r.base), s1, e1);
        const double k = sign * len / (u1 - u0);
        for (int q = 0; q < 4; ++q) acc[q] += sign * len * m * whole[q] + k * (e1[q] - ends[q]);
      }
      v = end;
    }
  }

  // Each pixel the integral of the tile along the edge of its turned square over the square's area:
  // the edges between pixels taken once, for the pixels either side.
  void draw_along_edges(std::int64_t x0, std::int64_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t* out,
                        std::size_t stride) const {
    const Plan& p = plan;
    const double area = p.footprint.area;
    // The corners in the tile's frame, moved by whole tiles so that the first lies within it.
    const auto corner = [&](std::int64_t x, std::int64_t y) {
      const double px = double(x) / p.rx - p.phase_x, py = double(y) / p.ry - p.phase_y;
      return std::array<double, 2>{(px * p.ca - py * p.sa) / unit, (px * p.sa + py * p.ca) / unit};
    };
    const std::array<double, 2> first = corner(x0, y0);
    const double su = double(tw) * std::floor(first[0] / double(tw)), sv = double(th) * std::floor(first[1] / double(th));
    std::vector<std::array<double, 2>> above(w + 1), below(w + 1);
    std::vector<double> top(std::size_t{w} * 4), bottom(std::size_t{w} * 4), sides(std::size_t(w + 1) * 4);
    const auto corners = [&](std::int64_t y, std::vector<std::array<double, 2>>& at) {
      for (std::uint32_t x = 0; x <= w; ++x) {
        at[x] = corner(x0 + x, y);
        at[x][0] -= su, at[x][1] -= sv;
      }
    };
    // Along each pixel's upper edge, left to right.
    const auto across = [&](const std::vector<std::array<double, 2>>& at, std::vector<double>& sums) {
      std::fill(sums.begin(), sums.end(), 0.0);
      for (std::uint32_t x = 0; x < w; ++x) along_edge(at[x][0], at[x][1], at[x + 1][0], at[x + 1][1], &sums[std::size_t{x} * 4]);
    };
    corners(y0, above);
    across(above, top);
    for (std::uint32_t y = 0; y < h; ++y) {
      corners(y0 + y + 1, below);
      across(below, bottom);
      // Along each left edge, downwards.
      std::fill(sides.begin(), sides.end(), 0.0);
      for (std::uint32_t x = 0; x <= w; ++x) along_edge(above[x][0], above[x][1], below[x][0], below[x][1], &sides[std::size_t{x} * 4]);
      std::uint8_t* o = out + stride * y;
      for (std::uint32_t x = 0; x < w; ++x, o += 4) {
        // Round the square: its upper edge, its right edge down, its lower edge back, its left up.
        double acc[4];
        for (int q = 0; q < 4; ++q)
          acc[q] = top[std::size_t{x} * 4 + q] + sides[std::size_t(x + 1) * 4 + q] - bottom[std::size_t{x} * 4 + q] - sides[std::size_t{x} * 4 + q];
        float g[4];
        premultiplied_mean(acc, area, g);
        store_premultiplied(g, o);
      }
      std::swap(above, below);
      std::swap(top, bottom);
    }
  }

  // Each pixel the n x n texels about its footprint, weighed by the part of it in each: read from
  // the tile held wrapped (ch 0), or where it is (its ch channels).
  template <int n, bool opaque_tile, int ch, bool nearest>
  void draw_block(std::int64_t x0, std::int64_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t* out,
                  std::size_t stride) const {
    const Plan& p = plan;
    const Footprint& fp = p.footprint;
    const double W = double(tw), H = double(th);
    // The step from pixel to pixel along a row, within a tile, so that a step passes its end once.
    double du = p.ca / (p.rx * unit), dv = p.sa / (p.rx * unit);
    du -= W * std::floor(du / W), dv -= H * std::floor(dv / H);
    constexpr int steps = block_steps(nearest), kPlaces = steps + 1, across = block_row(n), entry = n * across;
    constexpr int bytes = ch == 0 ? 4 : ch;
    const std::uint8_t* const base = ch == 0 ? tables->wrapped.data() : tile->data();
    const std::size_t rows_apart = ch == 0 ? tables->wrapped_stride : tile->row_bytes();
    const f4 rgb_mask = f4(_mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1))), alpha_one = {0, 0, 0, 1};
    const auto ld = [](const float* f) {
      f4 v;
      std::memcpy(&v, f, sizeof v);
      return v;
    };
    // A texel as straight RGBA: four bytes read from its first (those past it, of the texels after
    // it or of the block gathered, set aside).
    const auto texel_at = [](const std::uint8_t* q) {
      std::uint32_t word;
      std::memcpy(&word, q, 4);
      if constexpr (bytes == 1) word = (word & 0xFF) * 0x010101U | 0xFF000000U;
      else if constexpr (bytes == 2) word = (word & 0xFF) * 0x010101U | (word & 0xFF00U) << 16;
      else if constexpr (bytes == 3) word |= 0xFF000000U;
      return word;
    };
    // A block that reaches past the tile's edges, gathered (four spare bytes after each row).
    std::uint8_t gathered[n][n * bytes + 4];
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* o = out + stride * y;
      const auto [uc, vc] = centre(x0, y0 + y);
      // Where the footprint's left and top edges lie, within the tile.
      double gu = uc + fp.left, gv = vc + fp.top;
      gu -= W * std::floor(gu / W), gv -= H * std::floor(gv / H);
      // The texels a pixel a few ahead reads, asked of the memory now: from pixel to pixel they lie
      // rows apart, and a large tile's are more than the caches hold.
      constexpr int kAhead = 16;
      double au = gu + kAhead * du, av = gv + kAhead * dv;
      au -= W * std::floor(au / W), av -= H * std::floor(av / H);
      for (std::uint32_t x = 0; x < w; ++x, o += 4) {
        {
          const std::int64_t pi = std::min(static_cast<std::int64_t>(au), tw - 1), pj = std::min(static_cast<std::int64_t>(av), th - 1);
          const std::uint8_t* ahead = base + rows_apart * std::size_t(pj) + std::size_t(pi) * bytes;
          for (int r = 0; r < n && (ch == 0 || pj + r < th); ++r, ahead += rows_apart)
            __builtin_prefetch(ahead), __builtin_prefetch(ahead + bytes * n - 1);
          au += du, av += dv;
          if (au >= W) au -= W;
          if (av >= H) av -= H;
        }
        const std::int64_t i0 = std::min(static_cast<std::int64_t>(gu), tw - 1), j0 = std::min(static_cast<std::int64_t>(gv), th - 1);
        const double fu = std::min((gu - double(i0)) * steps, double(steps));
        const double fv = std::min((gv - double(j0)) * steps, double(steps));
        const int a = nearest ? static_cast<int>(fu + 0.5) : std::min(static_cast<int>(fu), steps - 1);
        const int b = nearest ? static_cast<int>(fv + 0.5) : std::min(static_cast<int>(fv), steps - 1);
        const auto t = static_cast<float>(fu - a), s = static_cast<float>(fv - b);
        const float* w00 = &tables->block_weights[std::size_t(b * kPlaces + a) * entry];
        const float* w01 = w00 + (nearest ? 0 : std::size_t(kPlaces) * entry);
        const f4 c00 = f4{} + (1 - t) * (1 - s), c10 = f4{} + t * (1 - s), c01 = f4{} + (1 - t) * s, c11 = f4{} + t * s;
        f4 acc = {0, 0, 0, 0};
        // The block's rows: within the tile (with the bytes a four-byte read of its last texel
        // reaches), else gathered.
        const std::uint8_t* row = base + rows_apart * std::size_t(j0) + std::size_t(i0) * bytes;
        std::size_t apart = rows_apart;
        if (ch != 0 && !((i0 + n - 1) * bytes + 4 <= tw * bytes && j0 + n <= th)) {
          for (int r = 0; r < n; ++r)
            for (int i = 0; i < n; ++i)
              std::memcpy(&gathered[r][i * bytes], base + rows_apart * std::size_t((j0 + r) % th) + std::size_t((i0 + i) % tw) * bytes, bytes);
          row = &gathered[0][0], apart = sizeof gathered[0];
        }
        for (int r = 0; r < n; ++r, row += apart)
          for (int q4 = 0; q4 < across; q4 += 4) {
            const int k = r * across + q4;
            const f4 wr = nearest ? ld(w00 + k) : c00 * ld(w00 + k) + c10 * ld(w00 + entry + k) + c01 * ld(w01 + k) + c11 * ld(w01 + entry + k);
            for (int i = q4; i < std::min(n, q4 + 4); ++i) {
              f4 q = bytes_of(texel_at(row + i * bytes));
              // Premultiplied, so that transparent texels lend no colour.
              if constexpr (!opaque_tile) q *= f4(_mm_or_ps(_mm_and_ps(_mm_set1_ps(q[3]), __m128(rgb_mask)), __m128(alpha_one)));
              acc += q * wr[i - q4];
            }
          }
        if constexpr (!opaque_tile) {
          const float inv = acc[3] > 1e-6F ? 1.0F / acc[3] : 0.0F;
          acc *= f4{inv, inv, inv, 1};
        }
        store4(acc, o);
        gu += du, gv += dv;
        if (gu >= W) gu -= W;
        if (gv >= H) gv -= H;
      }
    }
  }
  template <int n>
  void draw_block(std::int64_t x0, std::int64_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t* out,
                  std::size_t stride) const {
    const int ch = tables->wrapped.empty() ? tile->channels() : 0;
    const auto with = [&](auto channels) {
      constexpr int c = decltype(channels)::value;
      if (plan.nearest) return tables->opaque ? draw_block<n, true, c, true>(x0, y0, w, h, out, stride) : draw_block<n, false, c, true>(x0, y0, w, h, out, stride);
      return tables->opaque ? draw_block<n, true, c, false>(x0, y0, w, h, out, stride) : draw_block<n, false, c, false>(x0, y0, w, h, out, stride);
    };
    switch (ch) {
      case 0: return with(std::integral_constant<int, 0>{});
      case 1: return with(std::integral_constant<int, 1>{});
      case 2: return with(std::integral_constant<int, 2>{});
      case 3: return with(std::integral_constant<int, 3>{});
      default: return with(std::integral_constant<int, 4>{});
    }
  }

  void draw_area(std::int64_t x0, std::int64_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t* out,
                 std::size_t stride) const {
    const Plan& p = plan;
    const Footprint& fp = p.footprint;
    switch (p.block) {
      case 4: return draw_block<4>(x0, y0, w, h, out, stride);
      case 6: return draw_block<6>(x0, y0, w, h, out, stride);
      case 8: return draw_block<8>(x0, y0, w, h, out, stride);
      default: break;
    }
    if (tables->held_means.empty() && !tables->table.empty()) return draw_along_edges(x0, y0, w, h, out, stride);
    if (tables->held_means.empty()) {
      RowSums row;
      const auto read = [&](std::int64_t j, std::int64_t from, std::int64_t count) -> const RowSums& {
        row.make(*tile, j, from, count);
        return row;
      };
      for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* o = out + stride * y;
        for (std::uint32_t x = 0; x < w; ++x, o += 4) {
          const auto [uc, vc] = centre(x0 + x, y0 + y);
          // Within the tile first, so that every place read is near it.
          const double u = uc - double(tw) * std::floor(uc / double(tw)), v = vc - double(th) * std::floor(vc / double(th));
          double acc[4] = {0, 0, 0, 0};
          turned_sums(th, fp, u, v, read, acc);
          float g[4];
          premultiplied_mean(acc, fp.area, g);
          store_premultiplied(g, o);
        }
      }
      return;
    }
    const std::int64_t nu = p.nu, nv = p.nv;
    const std::size_t across = std::size_t(nu + 3) * 4;
    const bool linear = p.linear;
    // The means are smooth between the places (the tile spread over a footprint many places wide):
    // each pixel's is the cubic through the four places about it each way.
    const auto weights = [](float t) {
      const float t2 = t * t, t3 = t2 * t;
      return f4{(-t3 + 2 * t2 - t) / 2, (3 * t3 - 5 * t2 + 2) / 2, (-3 * t3 + 4 * t2 + t) / 2, (t3 - t2) / 2};
    };
    // Along a row the centre moves by the same step in the tile's frame from pixel to pixel.
    // (within one turn of the places, so that a step passes the last at most once).
    const double step_u = tables->step_u, step_v = tables->step_v;
    double du = p.ca / (p.rx * unit) / step_u, dv = p.sa / (p.rx * unit) / step_v;
    du -= double(nu) * std::floor(du / double(nu)), dv -= double(nv) * std::floor(dv / double(nv));
    // Premultiplied colours over 65025 and alpha over 255, from the steps they are held in.
    const f4 range = {65025.0F / 65535.0F, 65025.0F / 65535.0F, 65025.0F / 65535.0F, 255.0F / 65535.0F};
    const __m128i zero = _mm_setzero_si128();
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* o = out + stride * y;
      const auto [uc, vc] = centre(x0, y0 + y);
      double gu = uc / step_u, gv = vc / step_v;
      gu -= double(nu) * std::floor(gu / double(nu)), gv -= double(nv) * std::floor(gv / double(nv));
      // The places a pixel a few ahead reads, asked of the memory now: the places lie far apart
      // from pixel to pixel, and a large tile's are more than the caches hold.
      constexpr int kAhead = 32;
      double au = gu + kAhead * du, av = gv + kAhead * dv;
      au -= double(nu) * std::floor(au / double(nu)), av -= double(nv) * std::floor(av / double(nv));
      for (std::uint32_t x = 0; x < w; ++x, o += 4, gu += du, gv += dv, au += du, av += dv) {
        if (gu >= double(nu)) gu -= double(nu);
        if (gv >= double(nv)) gv -= double(nv);
        if (au >= double(nu)) au -= double(nu);
        if (av >= double(nv)) av -= double(nv);
        {
          const auto pi = std::min<std::int64_t>(static_cast<std::int64_t>(au), nu - 1), pj = std::min<std::int64_t>(static_cast<std::int64_t>(av), nv - 1);
          const std::uint16_t* m = &tables->held_means[std::size_t(pj) * across + std::size_t(pi) * 4];
          for (int j = 0; j < 4; ++j, m += across) __builtin_prefetch(m), __builtin_prefetch(m + 12);
        }
        const auto i0 = std::min<std::int64_t>(static_cast<std::int64_t>(gu), nu - 1), j0 = std::min<std::int64_t>(static_cast<std::int64_t>(gv), nv - 1);
        // The places i0 - 1 .. i0 + 2 of rows j0 - 1 .. j0 + 2, held one column and row on.
        const std::uint16_t* m = &tables->held_means[std::size_t(j0) * across + std::size_t(i0) * 4];
        f4 g = {0, 0, 0, 0};
        if (linear) {
          // Mixed linearly between the four places about it.
          const auto t = static_cast<float>(gu - double(i0)), v = static_cast<float>(gv - double(j0));
          m += across + 4;
          for (int j = 0; j < 2; ++j, m += across) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
            g += (f4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero))) * (1 - t) + f4(_mm_cvtepi32_ps(_mm_unpackhi_epi16(a, zero))) * t) *
                 (j == 0 ? 1 - v : v);
          }
        }
        const f4 ku = weights(static_cast<float>(gu - double(i0))), kv = weights(static_cast<float>(gv - double(j0)));
        for (int j = 0; j < (linear ? 0 : 4); ++j, m += across) {
          const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 8));
          const f4 r = f4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero))) * ku[0] + f4(_mm_cvtepi32_ps(_mm_unpackhi_epi16(a, zero))) * ku[1] +
                       f4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero))) * ku[2] + f4(_mm_cvtepi32_ps(_mm_unpackhi_epi16(b, zero))) * ku[3];
          g += r * kv[j];
        }
        g *= range;
        // Within what a mean can be: the colours no more than the alpha lets them.
        const float al = std::clamp(g[3], 0.0F, 255.0F);
        g = f4(_mm_min_ps(_mm_max_ps(__m128(g), _mm_setzero_ps()), _mm_set1_ps(255.0F * al)));
        const float inv = al > 1e-6F ? 1.0F / al : 0.0F;
        g *= f4{inv, inv, inv, 0};
        g[3] = al;
        store4(g, o);
      }
    }
  }
};

namespace {

// The tile turned by a number of right angles as the drawing turns a pattern by them (texel (i, j)
// of the turned tile is the one the turn brings there), made once for every drawing of it at once.
std::shared_ptr<const media::Image> turned_tile(const std::shared_ptr<const media::Image>& tile, int quarter) {
  static std::mutex lock;
  static auto* held = new std::vector<std::tuple<const media::Image*, int, std::weak_ptr<const media::Image>>>;
  const std::lock_guard<std::mutex> hold(lock);
  std::erase_if(*held, [](const auto& e) { return std::get<2>(e).expired(); });
  for (const auto& [from, q, made] : *held)
    if (from == tile.get() && q == quarter)
      if (auto t = made.lock()) return t;
  const std::uint32_t tw = tile->width(), th = tile->height(), ch = tile->channels();
  const bool across = quarter % 2 == 1;
  auto out = std::make_shared<media::Image>(across ? th : tw, across ? tw : th, static_cast<std::uint8_t>(ch));
  for (std::uint32_t j = 0; j < out->height(); ++j)
    for (std::uint32_t i = 0; i < out->width(); ++i) {
      // The texel of the tile at (u, v): for a quarter turn (-v, u), a half (-u, -v), three (v, -u).
      const std::uint32_t u = quarter == 1 ? tw - 1 - j : quarter == 2 ? tw - 1 - i : j;
      const std::uint32_t v = quarter == 1 ? i : quarter == 2 ? th - 1 - j : th - 1 - i;
      std::memcpy(out->at(i, j), tile->at(u, v), ch);
    }
  held->emplace_back(tile.get(), quarter, out);
  return out;
}

}  // namespace

PatternDrawing::PatternDrawing(const PatternFill& p, std::int64_t left, std::int64_t top, std::uint32_t width,
                               std::uint32_t height, unsigned threads, double shrunk_to)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.left = left, d.top = top, d.width = width, d.height = height;
  if (!p.tile) return;
  const media::Image& tile = *p.tile;
  if (tile.empty() || tile.depth() != 8 || tile.channels() < 1 || tile.channels() > 4 || tile.data() == nullptr) return;
  d.plan = plan_of(tile.width(), tile.height(), p, left, top, width, height, shrunk_to);
  if (!d.plan.drawn) return;
  d.make(d.plan.quarter ? turned_tile(p.tile, d.plan.quarter) : p.tile, threads);
}

PatternDrawing::~PatternDrawing() = default;

void PatternDrawing::draw(std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height, std::uint8_t* out,
                          std::size_t stride) const {
  const Impl& d = *impl_;
  if (!d.tile) {
    for (std::uint32_t y = 0; y < height; ++y) std::memset(out + stride * y, 0, std::size_t{width} * 4);
    return;
  }
  d.draw(left, top, width, height, out, stride);
}

PatternCost PatternDrawing::cost(std::uint32_t tile_w, std::uint32_t tile_h, const PatternFill& p, std::uint32_t width,
                                 std::uint32_t height, unsigned threads) noexcept {
  const Plan pl = plan_of(tile_w, tile_h, p, 0, 0, width, height);
  if (!pl.quarter) return pl.cost(p.tile.get(), tile_w, tile_h, width, threads);
  // Drawn from the tile turned, held with its tables.
  const bool across = pl.quarter % 2 == 1;
  PatternCost c = pl.cost(p.tile.get(), across ? tile_h : tile_w, across ? tile_w : tile_h, width, threads);
  c.tables.made_at[15] = pl.quarter;
  c.made += std::uint64_t{tile_w} * tile_h * (p.tile ? p.tile->channels() : 4U);
  return c;
}

}  // namespace detail

std::uint64_t pattern_sums_bytes(std::uint32_t width, std::uint32_t height, double scale) noexcept {
  if (width == 0 || height == 0 || !std::isfinite(scale) || scale <= 0) return 0;
  const std::int64_t k = drawn_from(width, height, footprint_texels(std::max(scale, 1.0) / 100, 1, false), true);
  return k == 0 ? 0 : 32 * (std::uint64_t(width / k) + 1) * (std::uint64_t(height / k) + 1);
}

double pattern_resolution(const PatternFill& p, int side) noexcept {
  const double r = p.resolution[side];
  return std::isfinite(r) && r > 0 && r < 1 ? r : 1.0;
}

media::Image render_pattern(const PatternFill& p, std::int64_t left, std::int64_t top, std::uint32_t width,
                            std::uint32_t height) {
  media::Image out(width, height, 4);
  if (out.empty() || !p.tile) return out;
  const detail::PatternDrawing d(p, left, top, width, height);
  // Bands of rows, on several threads where there is enough to share.
  constexpr std::uint32_t kBand = 32;
  const std::size_t bands = (height + kBand - 1) / kBand;
  const unsigned threads = double(width) * height >= double(1 << 15) ? 0 : 1;
  detail::in_parallel(bands, threads, [&](std::size_t b) {
    const auto y0 = static_cast<std::uint32_t>(b * kBand), y1 = std::min<std::uint32_t>(height, y0 + kBand);
    d.draw(left, top + y0, width, y1 - y0, out.row(y0), out.row_bytes());
  });
  return out;
}

}  // namespace layers
