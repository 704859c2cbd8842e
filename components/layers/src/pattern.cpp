// Patterns drawn from their tiles, one way for every fill, effect and stroke, at full size and in a
// smaller drawing. At its own size or larger a tile is mixed bilinearly between its texels; drawn
// smaller than its own size, each pixel is the mean of the tile over the area the pixel covers in
// it, had from sums of the tile over rectangles from its corner (a summed-area table repeated with
// the tile), so that a fine pattern becomes the texture it averages to, not moiré.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "angles.hpp"
#include "layers/adjust.hpp"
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

// Adds `c` times the sums over a footprint of the tile's texels premultiplied, read one by one.
void add_texels(const media::Image& tile, const Side& across, const Side& down, double c, double* acc) {
  const Texels tx = texels_of(across, tile.width()), ty = texels_of(down, tile.height());
  for (int j = 0; j < ty.n; ++j)
    for (int i = 0; i < tx.n; ++i) {
      const double w = c * tx.weight[i] * ty.weight[j];
      if (w == 0) continue;
      float t[4];
      texel(tile, tx.at[i], ty.at[j], t);
      const double al = w * t[3];
      acc[0] += al * t[0], acc[1] += al * t[1], acc[2] += al * t[2], acc[3] += al;
    }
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

}  // namespace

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
  const media::Image& tile = *p.tile;
  if (tile.empty() || tile.depth() != 8 || tile.channels() < 1 || tile.channels() > 4) return out;
  std::int64_t tw = tile.width(), th = tile.height();
  // A drawing smaller than the document lays the pattern out in its own pixels: its scale and
  // phase, in document pixels again, give the full-size drawing, of which each of this drawing's
  // pixels is the mean over the document pixels it covers.
  const double rx = pattern_resolution(p, 0), ry = pattern_resolution(p, 1);
  const bool smaller = rx < 1 || ry < 1;
  // The scale in the document, from the smallest a file holds (1 %) up.
  const double full_scale = p.scale / (rx / 2 + ry / 2);
  const double scale = std::isfinite(full_scale) && full_scale > 0 ? std::max(full_scale, 1.0) / 100 : 1;
  const double a = detail::within_turn(p.angle, 0) * std::numbers::pi / 180;
  const double ca = std::cos(a), sa = std::sin(a);
  const bool turned = a != 0;
  // A phase within a trillion pixels (any canvas's is), so that every place in the tile below is
  // a whole number an int64 holds; one a preview's scale left a hair off a whole pixel is that pixel.
  const auto phase = [](double v, double r) {
    v = std::isfinite(v) ? std::clamp(v / r, -1e12, 1e12) : 0.0;
    return std::fabs(v - std::round(v)) < 1e-6 ? std::round(v) : v;
  };
  const double phase_x = phase(p.phase_x, rx), phase_y = phase(p.phase_y, ry);
  const bool exact = std::fabs(scale - 1) < 1e-9 && !turned && phase_x == std::floor(phase_x) && phase_y == std::floor(phase_y);
  const bool reduced = scale < 1 - 1e-9;
  // A drawing much smaller than the document takes each pixel's footprint in the tile whole
  // rather than as the document pixels it covers; so does any drawing of a pattern not turned and
  // drawn smaller than its tile.
  const bool far = std::min(rx, ry) < 1.0 / 8;
  const bool by_area = far || (reduced && (!turned || !smaller));
  // The tile's sums are made where a footprint may cover more texels than are worth reading one
  // by one; those of a large tile drawn much smaller than itself, from the tile averaged first.
  // `unit`: the document pixels a texel of what the sums are made from spans.
  const double foot = footprint_texels(scale, std::min(rx, ry), smaller);
  std::optional<TileSums> made;
  media::Image halved;
  double unit = scale;
  if (const std::int64_t k = reduced || far ? drawn_from(tw, th, foot, reduced) : 0; k > 0) {
    if (k > 1) {
      halved = averaged(tile, k);
      tw /= k, th /= k, unit = scale * double(k);
    }
    made.emplace(k > 1 ? halved : tile);
  }
  const TileSums* sums = made ? &*made : nullptr;
  const auto wrap = [](std::int64_t v, std::int64_t n) {
    v %= n;
    return v < 0 ? v + n : v;
  };
  // The tile mixed bilinearly between its pixels (u0, v0) and the next ones (within the tile),
  // premultiplied: colours times alpha (0..255 each), and alpha.
  auto mix = [&](std::int64_t u0, std::int64_t v0, float wu, float wv, float* acc) {
    const std::int64_t u1 = u0 + 1 == tw ? 0 : u0 + 1, v1 = v0 + 1 == th ? 0 : v0 + 1;
    float q[4][4];
    texel(tile, u0, v0, q[0]);
    texel(tile, u1, v0, q[1]);
    texel(tile, u0, v1, q[2]);
    texel(tile, u1, v1, q[3]);
    // Premultiplied, so that transparent texels lend no colour.
    const float w[4] = {(1 - wu) * (1 - wv), wu * (1 - wv), (1 - wu) * wv, wu * wv};
    acc[0] = acc[1] = acc[2] = acc[3] = 0;
    for (int k = 0; k < 4; ++k) {
      const float al = q[k][3] * w[k];
      acc[0] += q[k][0] * al, acc[1] += q[k][1] * al, acc[2] += q[k][2] * al, acc[3] += al;
    }
  };
  // The tile's mean over a turned square of the document, centred at (px, py) from the phase and
  // `side` document pixels wide: the square cut into smaller ones (where it covers few texels,
  // whose edges its turn would cross otherwise), each taken square in the tile's frame about the
  // place its centre falls, flat where the pattern is smaller than its tile, else mixed.
  const auto turned_mean = [&](double px, double py, double side, float* o) {
    const double texels = side / unit;
    const int n = texels <= 24 ? 4 : 1;
    const double part = side / n, len = texels / n;
    double acc[4] = {0, 0, 0, 0}, mass = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double qx = px + (i + 0.5 - n / 2.0) * part, qy = py + (j + 0.5 - n / 2.0) * part;
        const double cu = (qx * ca - qy * sa) / unit, cv = (qx * sa + qy * ca) / unit;
        Side across, down;
        if (reduced) {
          across.flat(cu - len / 2, cu + len / 2, 1);
          down.flat(cv - len / 2, cv + len / 2, 1);
        } else {
          across.mixed(cu - len / 2, cu + len / 2);
          down.mixed(cv - len / 2, cv + len / 2);
        }
        across.settle(tw);
        down.settle(th);
        add_footprint(tile, sums, across, down, 1, acc);
        mass += across.mass * down.mass;
      }
    mean_of(acc, mass, o);
  };
  // The document pixel (x, y) of the full-size drawing, straight.
  auto full_pixel = [&](std::int64_t x, std::int64_t y, float* o) {
    if (exact) return texel(tile, wrap(x - std::int64_t(phase_x), tw), wrap(y - std::int64_t(phase_y), th), o);
    // Into the pattern's own frame: turned back by the angle (counter-clockwise on screen), then
    // shrunk by the scale.
    const double px = double(x) + 0.5 - phase_x, py = double(y) + 0.5 - phase_y;
    if (reduced) return turned_mean(px, py, 1, o);
    const double u = (px * ca - py * sa) / scale - 0.5, v = (px * sa + py * ca) / scale - 0.5;
    const double fu = std::floor(u), fv = std::floor(v);
    float acc[4];
    mix(wrap(std::int64_t(fu), tw), wrap(std::int64_t(fv), th), static_cast<float>(u - fu), static_cast<float>(v - fv), acc);
    const float inv = acc[3] > 0 ? 1.0F / acc[3] : 0.0F;
    o[0] = acc[0] * inv, o[1] = acc[1] * inv, o[2] = acc[2] * inv, o[3] = acc[3];
  };
  // Bands of rows, on several threads where there is enough to share.
  constexpr std::uint32_t kBand = 32;
  const std::size_t bands = (height + kBand - 1) / kBand;
  const double work = by_area ? double(width) * height * 8 : double(width) * height / (rx * ry);
  const unsigned threads = work >= double(1 << 18) ? 0 : 1;
  if (by_area) {
    // The footprint of the pixel `at` along one side in the tile: the document pixels it covers
    // [a, b) (each the tile's mean over its own span, the first and the last in the share of them
    // covered) where the pattern is drawn smaller than its tile, else the tile mixed linearly over
    // the footprint's span.
    const auto side = [&](std::int64_t at, double r, double ph, std::int64_t period) {
      Side s;
      const double da = double(at) / r, db = double(at + 1) / r;
      const auto t = [&](double d) { return (d - ph) / unit; };
      if (!reduced) {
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
    };
    if (!turned) {
      std::vector<Side> columns(width);
      for (std::uint32_t x = 0; x < width; ++x) columns[x] = side(left + x, rx, phase_x, tw);
      // A row whose pixels outnumber the tile's columns takes the sums down once for every place
      // across the tile, then each pixel's from those.
      const bool along = sums && std::uint64_t(tw) < width;
      detail::in_parallel(bands, threads, [&](std::size_t b) {
        std::vector<double> across(along ? std::size_t(tw + 1) * 4 : 0);
        double whole[4];
        for (auto y = static_cast<std::uint32_t>(b * kBand); y < std::min<std::uint64_t>(height, (b + 1) * kBand); ++y) {
          const Side down = side(top + y, ry, phase_y, th);
          if (along) sums->along(down, across.data(), whole);
          std::uint8_t* row = out.row(y);
          for (std::uint32_t x = 0; x < width; ++x, row += 4) {
            float o[4];
            if (along) {
              const Side& c = columns[x];
              double acc[4] = {0, 0, 0, 0};
              for (int i = 0; i < c.n; ++i) {
                const double w = c.weight[i], q = double(c.q[i]);
                const double* a = &across[std::size_t(c.r[i]) * 4];
                for (int k = 0; k < 4; ++k) acc[k] += w * (q * whole[k] + a[k]);
              }
              mean_of(acc, c.mass * down.mass, o);
            } else {
              footprint_mean(tile, sums, columns[x], down, o);
            }
            store(o, row);
          }
        }
      });
      return out;
    }
    // Turned: the footprint taken as the square of its area.
    const double side_len = 1 / std::sqrt(rx * ry);
    detail::in_parallel(bands, threads, [&](std::size_t b) {
      for (auto y = static_cast<std::uint32_t>(b * kBand); y < std::min<std::uint64_t>(height, (b + 1) * kBand); ++y) {
        std::uint8_t* row = out.row(y);
        const double py = (double(top + y) + 0.5) / ry - phase_y;
        for (std::uint32_t x = 0; x < width; ++x, row += 4) {
          float o[4];
          turned_mean((double(left + x) + 0.5) / rx - phase_x, py, side_len, o);
          store(o, row);
        }
      }
    });
    return out;
  }
  if (!smaller) {
    detail::in_parallel(bands, threads, [&](std::size_t b) {
      for (auto y = static_cast<std::uint32_t>(b * kBand); y < std::min<std::uint64_t>(height, (b + 1) * kBand); ++y) {
        std::uint8_t* row = out.row(y);
        for (std::uint32_t x = 0; x < width; ++x, row += 4) {
          float o[4];
          full_pixel(left + x, top + y, o);
          store(o, row);
        }
      }
    });
    return out;
  }
  // A drawing at least an eighth of the document: each pixel the mean of the full-size drawing's
  // pixels it covers (at most nine along each side), each with the share of it covered.
  struct Cover {
    std::int64_t at[10];
    float share[10];
    int n = 0;
  };
  const auto cover = [](std::int64_t x, double d) {
    Cover c;
    const double a = double(x) / d, b = double(x + 1) / d;
    const auto first = static_cast<std::int64_t>(std::floor(a)), end = static_cast<std::int64_t>(std::ceil(b));
    for (std::int64_t k = first; k < end && c.n < 10; ++k) {
      const double s = std::min(b, double(k + 1)) - std::max(a, double(k));
      if (s > 0) c.at[c.n] = k, c.share[c.n++] = static_cast<float>(s * d);
    }
    return c;
  };
  // The full-size columns the pixels take, each once (in order), and each pixel's columns as
  // places in that list; a full-size row of them is drawn once for the rows here that take it.
  std::vector<Cover> columns;
  std::vector<std::int64_t> xs;
  for (std::uint32_t x = 0; x < width; ++x) {
    Cover c = cover(left + x, rx);
    for (int i = 0; i < c.n; ++i) {
      if (xs.empty() || xs.back() < c.at[i]) xs.push_back(c.at[i]);
      c.at[i] = static_cast<std::int64_t>(std::lower_bound(xs.begin(), xs.end(), c.at[i]) - xs.begin());
    }
    columns.push_back(c);
  }
  // Two full-size rows kept (premultiplied, 0..1 colours) in a band: those at the edge between two
  // rows here serve both.
  struct Row {
    std::int64_t y = std::numeric_limits<std::int64_t>::min();
    std::vector<float> v;
  };
  const auto full_row = [&](Row (&kept)[2], std::int64_t y) -> const std::vector<float>& {
    for (const Row& r : kept)
      if (r.y == y) return r.v;
    Row& r = kept[0].y < kept[1].y ? kept[0] : kept[1];
    r.y = y;
    r.v.resize(xs.size() * 4);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      float* o = &r.v[i * 4];
      full_pixel(xs[i], y, o);
      const float al = o[3] / 255.0F;
      o[0] *= al, o[1] *= al, o[2] *= al;
    }
    return r.v;
  };
  detail::in_parallel(bands, threads, [&](std::size_t b) {
    Row kept[2];
    std::vector<float> acc(std::size_t{width} * 4);
    for (auto y = static_cast<std::uint32_t>(b * kBand); y < std::min<std::uint64_t>(height, (b + 1) * kBand); ++y) {
      // Averaged premultiplied, so that transparent pixels lend no colour.
      std::fill(acc.begin(), acc.end(), 0.0F);
      const Cover down = cover(top + y, ry);
      for (int j = 0; j < down.n; ++j) {
        const std::vector<float>& r = full_row(kept, down.at[j]);
        for (std::uint32_t x = 0; x < width; ++x) {
          const Cover& across = columns[x];
          float* a = &acc[std::size_t{x} * 4];
          for (int i = 0; i < across.n; ++i) {
            const float w = across.share[i] * down.share[j];
            const float* p = &r[static_cast<std::size_t>(across.at[i]) * 4];
            a[0] += p[0] * w, a[1] += p[1] * w, a[2] += p[2] * w, a[3] += p[3] * w;
          }
        }
      }
      std::uint8_t* row = out.row(y);
      for (std::uint32_t x = 0; x < width; ++x, row += 4) {
        const float* a = &acc[std::size_t{x} * 4];
        const float inv = a[3] > 0 ? 255.0F / a[3] : 0.0F;
        const float o[4] = {a[0] * inv, a[1] * inv, a[2] * inv, a[3]};
        store(o, row);
      }
    }
  });
  return out;
}

}  // namespace layers
