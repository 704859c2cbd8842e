#include "layers/scale.hpp"

#include "layers/compose.hpp"
#include "media/image.hpp"
#include "parallel.hpp"
#include "paths.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace layers {

namespace {

// The first failure of the jobs that read pictures kept elsewhere.
struct Failure {
  std::mutex lock;
  std::optional<std::string> what;
  void set(std::string why) {
    const std::lock_guard<std::mutex> hold(lock);
    if (!what) what = std::move(why);
  }
};

// Where a node's shape lies at full size (its pixels' first covered column and row, and one past
// their last), for the patterns its effects lay from the corner of its bounds and the gradients
// they lay over them; found as its picture is read.
struct Corner {
  static constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min(), kMost = std::numeric_limits<std::int64_t>::max();
  std::atomic<std::int64_t> x{kMost}, y{kMost}, x1{kLeast}, y1{kLeast};
  std::vector<PatternOverlay*> patterns;
  std::vector<GradientOverlay*> gradients;
  double limit_x = -std::numeric_limits<double>::infinity(), limit_y = limit_x;  // where its masks begin
  double end_x = std::numeric_limits<double>::infinity(), end_y = end_x;         // and end
  std::int64_t left = 0, top = 0;  // of its picture
  // A group's: where the nodes that make its shape lie (each node's own corner), unknown where one
  // of them may lie where none is looked for.
  std::vector<const Corner*> parts;
  bool unknown = false;
  bool ends_unknown = false;  // its picture is read only in part: where it ends is not looked at

  // Covered pixels from (cx, cy) to before (cx1, cy1).
  void take(std::int64_t cx, std::int64_t cy, std::int64_t cx1, std::int64_t cy1) {
    const auto least = [](std::atomic<std::int64_t>& a, std::int64_t c) {
      for (std::int64_t v = a.load(); c < v && !a.compare_exchange_weak(v, c);) {
      }
    };
    const auto most = [](std::atomic<std::int64_t>& a, std::int64_t c) {
      for (std::int64_t v = a.load(); c > v && !a.compare_exchange_weak(v, c);) {
      }
    };
    least(x, cx), least(y, cy), most(x1, cx1), most(y1, cy1);
  }
  // The first and the last covered pixels of a row of a picture (`ch` channels of `bytes`), at
  // (x0, row) in it.
  void row(const std::uint8_t* p, std::int64_t n, int ch, int bytes, std::int64_t x0, std::int64_t row_y) {
    if (ch != 2 && ch != 4) return n > 0 ? take(x0, row_y, x0 + n, row_y + 1) : void();
    const std::size_t step = std::size_t(ch) * bytes, at = std::size_t(ch - 1) * bytes;
    const auto covered = [&](std::int64_t i) { return p[i * step + at] != 0 || (bytes == 2 && p[i * step + at + 1] != 0); };
    std::int64_t first = 0;
    while (first < n && !covered(first)) ++first;
    if (first == n) return;
    std::int64_t last = n - 1;
    while (!covered(last)) --last;
    take(x0 + first, row_y, x0 + last + 1, row_y + 1);
  }
};

// The first column and the first row a vector mask shows at full size, as it is rasterised there
// (the coverage of each pixel rounded to a byte): a path's side a hair above a whole pixel, as a
// file's fractions of the canvas keep one that lies on it, leaves the pixel before it empty; with
// `ends`, one past the last column and row it shows too. Either pair is none where the mask shows
// nothing within a few pixels of its path's first (or last) ones.
struct Shown {
  std::optional<std::array<std::int64_t, 2>> first, end;
};
Shown shown(const VectorMask& v, bool ends) {
  const detail::PathCoverage c(v);
  const detail::EdgeBox& b = c.box();
  if (c.empty() || b.empty || b.far) return {};
  const auto x0 = static_cast<std::int64_t>(std::floor(b.min_x)), y0 = static_cast<std::int64_t>(std::floor(b.min_y));
  const auto x1 = static_cast<std::int64_t>(std::ceil(b.max_x)), y1 = static_cast<std::int64_t>(std::ceil(b.max_y));
  if (x1 <= x0 || y1 <= y0) return {};
  const auto shows = [](float cover) { return media::round_channel(cover * 255.0F) != 0; };
  constexpr std::int64_t kNear = 4;
  const std::int64_t n = std::min(kNear, x1 - x0);
  // The rows from `from` (whole) where the first (or the last) of them shows, then the columns
  // from `at` (n of them) down every row where the first (or the last) shows.
  const auto rows_shown = [&](std::int64_t from, bool last) {
    std::optional<std::int64_t> at;
    detail::PathCoverage::Rows rows(c, x0, x1 - x0, from);
    for (std::int64_t y = from; y < std::min(y1, from + kNear) && (last || !at); ++y) {
      const float* r = rows.next();
      for (std::int64_t i = 0; i < x1 - x0; ++i)
        if (shows(r[i])) {
          at = last ? y + 1 : y;
          break;
        }
    }
    return at;
  };
  const auto columns_shown = [&](std::int64_t from, bool last) {
    std::optional<std::int64_t> at;
    detail::PathCoverage::Rows columns(c, from, n, y0);
    for (std::int64_t y = y0; y < y1 && !(at && *at == (last ? from + n : from)); ++y) {
      const float* r = columns.next();
      for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t i = last ? n - 1 - k : k;
        if (shows(r[i])) {
          at = last ? std::max(at.value_or(from + i + 1), from + i + 1) : std::min(at.value_or(from + i), from + i);
          break;
        }
      }
    }
    return at;
  };
  Shown out;
  const auto top = rows_shown(y0, false), left = columns_shown(x0, false);
  if (top && left) out.first = std::array<std::int64_t, 2>{*left, *top};
  if (!ends) return out;
  const auto bottom = rows_shown(std::max(y0, y1 - kNear), true), right = columns_shown(x1 - n, true);
  if (bottom && right) out.end = std::array<std::int64_t, 2>{*right, *bottom};
  return out;
}

// One picture or mask to shrink: the part of `src` inside the canvas, at (left, top) there, onto
// the rectangle (dx, dy, dw, dh) of the smaller canvas. Dest rows y0..y1 of it are one job.
struct Job {
  const media::Image* src = nullptr;  // pictures
  const std::vector<std::uint8_t>* mask = nullptr;  // or a mask plane of `stride` bytes a row
  const PixelSource* kept = nullptr;  // or either, read row by row from where it is kept
  bool is_mask = false;
  std::uint8_t channels = 4, depth = 8;  // of a picture's pixels
  std::int64_t stride = 0;
  Failure* failed = nullptr;
  Corner* corner = nullptr;  // where one is looked for
  std::int64_t sx0 = 0, sy0 = 0, sw = 0, sh = 0;  // the part of the source read
  double left = 0, top = 0;                        // where that part's corner lands on the canvas
  double fx = 1, fy = 1;
  std::int64_t dx = 0, dy = 0, dw = 0, dh = 0;
  std::uint8_t outside = 0;  // a mask's value outside its rectangle
  std::uint8_t* dst = nullptr;
  std::int64_t y0 = 0, y1 = 0;
};

// A row of source pixels, premultiplied, 0..1: RGB times alpha, and alpha (a mask: its value and
// a covered share of 1).
template <int Ch, class T>
void premultiply_row(const T* p, std::int64_t n, float* out) {
  constexpr float k = 1.0F / float(sizeof(T) == 1 ? 255 : 65535);
  for (std::int64_t x = 0; x < n; ++x, p += Ch, out += 4) {
    const float a = Ch == 2 || Ch == 4 ? p[Ch - 1] * k : 1.0F;
    const float r = p[0] * k, g = Ch >= 3 ? p[1] * k : r, b = Ch >= 3 ? p[2] * k : r;
    out[0] = r * a;
    out[1] = g * a;
    out[2] = b * a;
    out[3] = a;
  }
}

typedef float f4 __attribute__((vector_size(16)));
typedef std::uint8_t u8x4 __attribute__((vector_size(4)));

inline void premultiply_store(f4 v, float* out) {
  const float a = v[3];
  v *= a;
  v[3] = a;
  std::memcpy(out, &v, sizeof v);
}

// 8-bit RGBA and RGB, a pixel in one vector; RGBA four pixels at a time.
template <int Ch>
void premultiply_row8(const std::uint8_t* p, std::int64_t n, float* out) {
  std::int64_t x = 0;
  if constexpr (Ch == 4) {
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= n; x += 4, p += 16, out += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      premultiply_store(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)) * (1.0F / 255.0F), out);
      premultiply_store(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)) * (1.0F / 255.0F), out + 4);
      premultiply_store(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)) * (1.0F / 255.0F), out + 8);
      premultiply_store(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)) * (1.0F / 255.0F), out + 12);
    }
  }
  for (; x < n; ++x, p += Ch, out += 4) {
    u8x4 b{0, 0, 0, 255};
    std::memcpy(&b, p, Ch);
    premultiply_store(__builtin_convertvector(b, f4) * (1.0F / 255.0F), out);
  }
}

void premultiply(const Job& j, const std::uint8_t* row, float* out) {
  const std::int64_t n = j.sw;
  if (j.is_mask) {
    for (std::int64_t x = 0; x < n; ++x) {
      out[x * 2] = row[x] * (1.0F / 255.0F);
      out[x * 2 + 1] = 1.0F;
    }
    return;
  }
  const auto* w = reinterpret_cast<const std::uint16_t*>(row);
  switch (j.channels * 100 + j.depth) {
    case 408: return premultiply_row8<4>(row, n, out);
    case 308: return premultiply_row8<3>(row, n, out);
    case 208: return premultiply_row<2>(row, n, out);
    case 108: return premultiply_row<1>(row, n, out);
    case 416: return premultiply_row<4>(w, n, out);
    case 316: return premultiply_row<3>(w, n, out);
    case 216: return premultiply_row<2>(w, n, out);
    default: return premultiply_row<1>(w, n, out);
  }
}

// Spreads a premultiplied row over the dest columns. The columns only move right, one at a time,
// so the sums of the current column and the next stay in registers until the row leaves them.
// Pictures: the four lanes in one vector.
void spread4(const float* px, std::int64_t n, const std::int32_t* col, const float* w0, const float* w1, float* line) {
  if (n <= 0) return;
  f4 cur{}, next{};
  std::int64_t c = col[0];
  auto flush = [&](std::int64_t at, f4& v) {
    f4 o;
    std::memcpy(&o, line + at * 4, sizeof o);
    o += v;
    std::memcpy(line + at * 4, &o, sizeof o);
    v = f4{};
  };
  for (std::int64_t x = 0; x < n; ++x, px += 4) {
    if (col[x] != c) {
      flush(c, cur);
      if (col[x] == c + 1) {
        cur = next;
        next = f4{};
      } else {
        flush(c + 1, next);
      }
      c = col[x];
    }
    f4 p;
    std::memcpy(&p, px, sizeof p);
    cur += w0[x] * p;
    next += w1[x] * p;
  }
  flush(c, cur);
  flush(c + 1, next);
}

template <int Lanes>
void spread(const float* px, std::int64_t n, const std::int32_t* col, const float* w0, const float* w1, float* line) {
  if (n <= 0) return;
  float cur[Lanes] = {}, next[Lanes] = {};
  std::int64_t c = col[0];
  auto flush = [&](std::int64_t at, float* v) {
    for (int k = 0; k < Lanes; ++k) {
      line[at * Lanes + k] += v[k];
      v[k] = 0.0F;
    }
  };
  for (std::int64_t x = 0; x < n; ++x, px += Lanes) {
    if (col[x] != c) {
      flush(c, cur);
      if (col[x] == c + 1) {
        for (int k = 0; k < Lanes; ++k) cur[k] = next[k], next[k] = 0.0F;
      } else {
        flush(c + 1, next);
      }
      c = col[x];
    }
    const float a = w0[x], b = w1[x];
    for (int k = 0; k < Lanes; ++k) {
      cur[k] += a * px[k];
      next[k] += b * px[k];
    }
  }
  flush(c, cur);
  flush(c + 1, next);
}

// Dest rows y0..y1 of a job: each source pixel spreads over the one or two dest columns and rows
// its square covers, weighted by the share of each it covers.
void run(const Job& j) {
  const int lanes = j.is_mask ? 2 : 4;  // a mask keeps the value and the covered share
  const std::int64_t dw = j.dw, rows = j.y1 - j.y0;
  std::vector<float> acc(static_cast<std::size_t>(dw * rows * lanes), 0.0F);
  std::vector<float> line(static_cast<std::size_t>((dw + 1) * lanes));  // a spare column for w1 = 0
  // Columns: the first dest column of each source column and the weights of it and the next.
  std::vector<std::int32_t> col(static_cast<std::size_t>(j.sw));
  std::vector<float> w0(static_cast<std::size_t>(j.sw)), w1(static_cast<std::size_t>(j.sw));
  for (std::int64_t x = 0; x < j.sw; ++x) {
    const double d0 = (j.left + double(x)) * j.fx - double(j.dx), d1 = d0 + j.fx;
    auto c = static_cast<std::int64_t>(std::floor(d0));
    double a = j.fx, b = 0;
    if (d1 > double(c + 1)) a = double(c + 1) - d0, b = d1 - double(c + 1);
    if (c < 0) c = 0, b = 0;
    if (c + 1 >= dw) {
      c = std::min(c, dw - 1);
      a += b, b = 0;
    }
    col[static_cast<std::size_t>(x)] = static_cast<std::int32_t>(c);
    w0[static_cast<std::size_t>(x)] = static_cast<float>(a);
    w1[static_cast<std::size_t>(x)] = static_cast<float>(b);
  }
  // The source rows that reach dest rows y0..y1.
  const double ytop = double(j.dy + j.y0), ybot = double(j.dy + j.y1);
  const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(ytop / j.fy - j.top)) - 1);
  const auto last = std::min<std::int64_t>(j.sh, static_cast<std::int64_t>(std::ceil(ybot / j.fy - j.top)) + 1);
  std::vector<float> px(static_cast<std::size_t>(j.sw * 4));
  // A picture kept elsewhere: its rows read in order from the first this band needs.
  std::unique_ptr<PixelSource::Rows> reader;
  std::vector<std::uint8_t> kept_row;
  if (j.kept && first < last) {
    auto r = j.kept->rows(static_cast<std::uint32_t>(j.sy0 + first));
    if (!r) return j.failed->set(r.error());
    reader = std::move(*r);
    kept_row.resize(j.kept->row_bytes());
  }
  const std::size_t pixel_bytes = std::size_t{j.channels} * (j.depth / 8U);
  for (std::int64_t sy = first; sy < last; ++sy) {
    const double d0 = (j.top + double(sy)) * j.fy, d1 = d0 + j.fy;
    const auto r = static_cast<std::int64_t>(std::floor(d0));
    const std::int64_t rel = r - j.dy - j.y0;
    double a = j.fy, b = 0;
    if (d1 > double(r + 1)) a = double(r + 1) - d0, b = d1 - double(r + 1);
    const bool use0 = rel >= 0 && rel < rows, use1 = b > 0 && rel + 1 >= 0 && rel + 1 < rows;
    if (reader) {
      if (auto got = reader->next(kept_row.data()); !got) return j.failed->set(got.error());
      if (j.corner)
        j.corner->row(kept_row.data() + j.sx0 * std::int64_t(pixel_bytes), j.sw, j.channels, j.depth / 8, j.sx0, j.sy0 + sy);
    }
    if (!use0 && !use1) continue;
    std::fill(line.begin(), line.end(), 0.0F);
    const std::uint8_t* row = reader   ? kept_row.data() + j.sx0 * (j.is_mask ? 1 : std::int64_t(pixel_bytes))
                              : j.mask ? j.mask->data() + (j.sy0 + sy) * j.stride + j.sx0
                                       : j.src->row(static_cast<std::uint32_t>(j.sy0 + sy)) + j.sx0 * j.src->pixel_bytes();
    premultiply(j, row, px.data());
    if (j.is_mask) spread<2>(px.data(), j.sw, col.data(), w0.data(), w1.data(), line.data());
    else spread4(px.data(), j.sw, col.data(), w0.data(), w1.data(), line.data());
    auto add = [&](std::int64_t at, double weight) {
      float* o = acc.data() + at * dw * lanes;
      const auto k = static_cast<float>(weight);
      for (std::int64_t i = 0; i < dw * lanes; ++i) o[i] += k * line[static_cast<std::size_t>(i)];
    };
    if (use0) add(rel, a);
    if (use1) add(rel + 1, b);
  }
  for (std::int64_t y = 0; y < rows; ++y) {
    const float* s = acc.data() + y * dw * lanes;
    if (j.is_mask) {
      std::uint8_t* o = j.dst + (j.y0 + y) * dw;
      const float out = j.outside * (1.0F / 255.0F);
      for (std::int64_t x = 0; x < dw; ++x) {
        const float v = s[x * 2] + std::max(0.0F, 1.0F - s[x * 2 + 1]) * out;
        o[x] = static_cast<std::uint8_t>(std::clamp(v * 255.0F + 0.5F, 0.0F, 255.0F));
      }
      continue;
    }
    std::uint8_t* o = j.dst + (j.y0 + y) * dw * 4;
    for (std::int64_t x = 0; x < dw; ++x, s += 4, o += 4) {
      const float a = std::min(1.0F, s[3]);
      if (a * 255.0F < 0.5F) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      const float k = 255.0F / s[3];
      for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(std::clamp(s[c] * k + 0.5F, 0.0F, 255.0F));
      o[3] = static_cast<std::uint8_t>(a * 255.0F + 0.5F);
    }
  }
}

class Scaler {
 public:
  Scaler(const Scene& s, std::uint32_t w, std::uint32_t h)
      : cw_(s.width), ch_(s.height), fx_(double(w) / s.width), fy_(double(h) / s.height), w_(w), h_(h) {}

  std::vector<Node> list(const std::vector<Node>& nodes, std::uint32_t depth = 0) {
    std::vector<Node> out;
    out.reserve(nodes.size());
    for (const Node& n : nodes) out.push_back(node(n, depth));
    return out;
  }

  std::vector<Job> jobs;
  Failure failed;

 private:
  std::uint32_t cw_, ch_;
  double fx_, fy_;
  std::uint32_t w_, h_;

  double feather(double f) const { return f * std::sqrt(fx_ * fy_); }

  // Every setting of a node, without its pictures, masks and children, which are scaled apart.
  static Node settings(const Node& n) {
    Node o;
    o.name = n.name;
    o.kind = n.kind;
    o.visible = n.visible;
    o.mode = n.mode;
    o.opacity = n.opacity;
    o.fill_opacity = n.fill_opacity;
    o.clipped = n.clipped;
    o.interior_as_group = n.interior_as_group;
    o.overlay = n.overlay;
    o.fill_color = n.fill_color;
    o.background = n.background;
    o.effects = n.effects;
    o.adjustment = n.adjustment;
    o.gradient = n.gradient;
    o.pattern = n.pattern;
    o.blend_if = n.blend_if;
    o.pixels.left = n.pixels.left;
    o.pixels.top = n.pixels.top;
    o.smart.quad = n.smart.quad;
    return o;
  }
  // A member added to Node must be copied above (and scaled in `node` when it holds lengths in
  // pixels, as an effect's size or distance does). The effects are copied whole, and each kind's
  // lengths scaled by its own `scale` below.
  static_assert(sizeof(Node) - sizeof(LayerEffects) == 1144, "a member of Node is not copied by the scene scaler");

  // An effect's sizes, distances and phases in pixels, times f.
  static void scale(Shadow& sh, double f) {
    sh.distance *= f;
    sh.size *= f;
  }
  static void scale(Glow& g, double f) { g.size *= f; }
  void scale(PatternOverlay& p, double f) const {
    p.scale *= f;
    p.phase_x *= fx_;
    p.phase_y *= fy_;
    p.resolution = {p.resolution[0] * fx_, p.resolution[1] * fy_};
  }
  // Laid out in fractions of its box; each of its pixels the gradient's mean over the document
  // pixels it covers.
  void scale(GradientOverlay& g, double) const { g.resolution = {g.resolution[0] * fx_, g.resolution[1] * fy_}; }
  void scale(Stroke& st, double f) const {
    st.size *= f;
    st.resolution *= f;
    if (st.pattern) scale(*st.pattern, f);
    if (st.gradient) scale(*st.gradient, f);
  }
  static void scale(Bevel& b, double f) {
    b.size *= f;
    b.soften *= f;
  }
  static void scale(Satin& sa, double f) {
    sa.distance *= f;
    sa.size *= f;
  }

  // The lengths of every effect of each kind (effects.def), times f.
  void lengths(LayerEffects& fx, double f) const {
#define LAYERS_EFFECT(Name, Settings, list, key, name, side, interior) \
  for (Settings& e : fx.list) scale(e, f);
#include "layers/effects.def"
  }

  Node node(const Node& n, std::uint32_t depth) {
    Node o = settings(n);
    // Lengths in pixels that a node's effects carry are scaled here, with fx_ and fy_.
    lengths(o.effects, (fx_ + fy_) / 2);
    o.effects.resolution = {o.effects.resolution[0] * fx_, o.effects.resolution[1] * fy_};
    // A gradient spans a box of document pixels (a fill layer's aligned one, a shape's path): it
    // shrinks with the canvas; one that spans the canvas spans the smaller one.
    if (o.gradient && o.gradient->box) {
      auto& b = *o.gradient->box;
      b = {b[0] * fx_, b[1] * fy_, b[2] * fx_, b[3] * fy_};
    }
    // Each of its pixels then the gradient's mean over the document pixels it covers.
    if (o.gradient) o.gradient->resolution = {o.gradient->resolution[0] * fx_, o.gradient->resolution[1] * fy_};
    // A pattern's tile is laid out in document pixels: it shrinks with the canvas.
    if (o.pattern) {
      o.pattern->scale *= (fx_ + fy_) / 2;
      o.pattern->phase_x *= fx_;
      o.pattern->phase_y *= fy_;
      o.pattern->resolution = {o.pattern->resolution[0] * fx_, o.pattern->resolution[1] * fy_};
    }
    Corner* corner = corner_of(n, o);
    if (!readable(n.pixels.image)) o.pixels = n.pixels;  // refused when drawn
    else if (!n.pixels.image.empty()) o.pixels = picture(n.pixels, cw_, ch_, fx_, fy_, w_, h_);
    else if (n.pixels.source && n.visible) {
      const PixelSource& src = *n.pixels.source;
      if (src.channels() >= 1 && src.channels() <= 4 && (src.depth() == 8 || src.depth() == 16)) o.pixels = kept(n.pixels, src, corner);
      else failed.set("pixels of " + n.name + " are neither 8- nor 16-bit grey or RGB");
    }
    for (PathPoint* p : {&o.smart.quad.tl, &o.smart.quad.tr, &o.smart.quad.br, &o.smart.quad.bl}) {
      p->x *= fx_;
      p->y *= fy_;
    }
    // A smart object's content is drawn only where it has no stored pixels; elsewhere the smaller
    // scene leaves it out rather than shrink what is never drawn.
    if (n.kind == NodeKind::SmartObject && !n.pixels.has_pixels()) o.smart.image = content(n.smart);
    if (n.mask) o.mask = mask(*n.mask, n);
    if (n.vector_mask) {
      VectorMask v = *n.vector_mask;
      for (auto& path : v.paths)
        for (auto& k : path.knots)
          for (PathPoint* p : {&k.in, &k.anchor, &k.out}) {
            p->x *= fx_;
            p->y *= fy_;
          }
      v.feather = feather(v.feather);
      o.vector_mask = std::move(v);
    }
    // Past the compositor's depth limit the tree is cut a level deeper still, so that the smaller
    // scene is refused as the whole one is. A group whose patterns are laid from its corner gathers
    // it from the nodes within it.
    if (depth <= kMaxDepth + 1) {
      const bool gathers = corner && n.kind == NodeKind::Group;
      if (gathers) gathering_.push_back(corner);
      o.children = list(n.children, depth + 1);
      if (gathers) gathering_.pop_back();
    }
    return o;
  }

  // Whether a node's effects draw past its shape (the part of a bevel outside it among them).
  static bool drawn_past_shape(const LayerEffects& fx) {
    return !fx.drop_shadows.empty() || !fx.outer_glows.empty() || !fx.bevels.empty() ||
           std::any_of(fx.strokes.begin(), fx.strokes.end(), [](const Stroke& s) { return s.position != StrokePosition::Inside; });
  }
  // The groups gathering their corners from the nodes within them, each told when one of those
  // nodes may begin where none is looked for.
  std::vector<Corner*> gathering_;
  std::nullptr_t none(bool part) {
    if (part)
      for (Corner* g : gathering_) g->unknown = true;
    return nullptr;
  }

  // A node whose effects lay patterns from the corner of its bounds: where its shape begins at
  // full size, as far as its pictures and masks tell (a picture held is looked at now, one kept
  // elsewhere as it is read); a group's from the nodes that make its shape, each looked at so. None
  // for a shape whose bounds its masks' soft edges widen, nor for a group that holds one, or a node
  // whose effects draw past its shape.
  Corner* corner_of(const Node& n, Node& o) {
    std::vector<PatternOverlay*> aligned;
    for (PatternOverlay& p : o.effects.pattern_overlays)
      if (p.align) aligned.push_back(&p);
    std::vector<GradientOverlay*> spanned;
    for (GradientOverlay& g : o.effects.gradient_overlays)
      if (g.align) spanned.push_back(&g);
    for (Stroke& st : o.effects.strokes) {
      if (st.pattern && st.pattern->align) aligned.push_back(&*st.pattern);
      if (st.gradient && st.gradient->align) spanned.push_back(&*st.gradient);
    }
    if (!n.visible || n.kind == NodeKind::Adjustment) return nullptr;
    // A node within a group that gathers its corner, and not clipped to another there: part of
    // the group's shape.
    const bool part = !gathering_.empty() && !n.clipped;
    const bool own = !aligned.empty() || !spanned.empty();
    if (!own && !part) return nullptr;
    if (part && drawn_past_shape(n.effects)) none(true);
    if (n.kind == NodeKind::Group) {
      // Its masks cut what the nodes within it draw: a group that gathers its own corner takes
      // them as limits below; an enclosing one does not look past them.
      if (part && ((n.mask && n.mask->enabled) || (n.vector_mask && n.vector_mask->enabled))) none(true);
      if (!own || drawn_past_shape(n.effects)) return nullptr;
    }
    auto c = std::make_unique<Corner>();
    c->patterns = std::move(aligned);
    c->gradients = std::move(spanned);
    c->left = n.pixels.left;
    c->top = n.pixels.top;
    if (n.mask && n.mask->enabled) {
      const UserMask& m = *n.mask;
      if (m.feather > 0) return none(part);
      if (m.default_color == 0 && m.density >= 1) {
        // Where its pixels (when held) show anything, or its rectangle.
        std::int64_t x = 0, y = 0, x1 = m.rect.width, y1 = m.rect.height;
        if (m.pixels.size() == std::uint64_t{m.rect.width} * m.rect.height && !m.pixels.empty()) {
          x = m.rect.width, y = m.rect.height, x1 = 0, y1 = 0;
          for (std::uint32_t r = 0; r < m.rect.height; ++r)
            for (std::uint32_t k = 0; k < m.rect.width; ++k)
              if (m.pixels[std::size_t{r} * m.rect.width + k] != 0) {
                x = std::min<std::int64_t>(x, k), y = std::min<std::int64_t>(y, r);
                x1 = std::max<std::int64_t>(x1, k + 1), y1 = std::max<std::int64_t>(y1, r + 1);
              }
        }
        c->limit_x = double(m.rect.left + x), c->limit_y = double(m.rect.top + y);
        c->end_x = double(m.rect.left + x1), c->end_y = double(m.rect.top + y1);
      }
    }
    if (n.vector_mask && n.vector_mask->enabled) {
      const VectorMask& v = *n.vector_mask;
      if (v.feather > 0) return none(part);
      if (!v.invert && !v.starts_full && v.density >= 1) {
        // Where the full size shows it first (and last); else before its path's first pixel (and
        // after its last).
        const Shown at = shown(v, !c->gradients.empty());
        double x = std::numeric_limits<double>::infinity(), y = x, x1 = -x, y1 = -x;
        if (!at.first || !at.end)
          for (const auto& path : v.paths)
            for (const auto& k : path.knots)
              for (const PathPoint* q : {&k.in, &k.anchor, &k.out})
                x = std::min(x, q->x), y = std::min(y, q->y), x1 = std::max(x1, q->x), y1 = std::max(y1, q->y);
        if (at.first) x = double((*at.first)[0]), y = double((*at.first)[1]);
        else if (std::isfinite(x) && std::isfinite(y)) x = std::floor(x), y = std::floor(y);
        if (at.end) x1 = double((*at.end)[0]), y1 = double((*at.end)[1]);
        else if (std::isfinite(x1) && std::isfinite(y1)) x1 = std::ceil(x1), y1 = std::ceil(y1);
        if (std::isfinite(x) && std::isfinite(y)) c->limit_x = std::max(c->limit_x, x), c->limit_y = std::max(c->limit_y, y);
        if (std::isfinite(x1) && std::isfinite(y1)) c->end_x = std::min(c->end_x, x1), c->end_y = std::min(c->end_y, y1);
      }
    }
    const media::Image& img = n.pixels.image;
    if (n.kind == NodeKind::Group) {
      // Gathered from the nodes within it as they are made.
    } else if (n.kind == NodeKind::Fill) {
      // A fill covers the canvas: its masks tell where it lies, or it begins at the canvas's.
      if (!std::isfinite(c->limit_x)) return none(part);
      c->take(Corner::kLeast, Corner::kLeast, Corner::kMost, Corner::kMost);
    } else if (!img.empty() && readable(img)) {
      for (std::uint32_t y = 0; y < img.height(); ++y)
        c->row(img.row(y), img.width(), img.channels(), img.depth() / 8, 0, y);
    } else if (!n.pixels.source) {
      return none(part);
    }
    if (part)
      for (Corner* g : gathering_) g->parts.push_back(c.get());
    corners.push_back(std::move(c));
    return corners.back().get();
  }

 public:
  // The corners found, given to the patterns that are laid from them and the gradients that span
  // them, in this drawing's pixels.
  void place_corners() {
    // Where a node's shape lies at full size, if anywhere: its first column and row, and one past
    // its last (none where that is not known).
    struct Lies {
      std::array<double, 2> first;
      std::optional<std::array<double, 2>> end;
    };
    const auto lies = [](const Corner& c) -> std::optional<Lies> {
      const std::int64_t x = c.x.load(), y = c.y.load(), x1 = c.x1.load(), y1 = c.y1.load();
      if (x == Corner::kMost || y == Corner::kMost) return std::nullopt;
      const auto at = [](std::int64_t v, std::int64_t origin, double limit) {
        return v == Corner::kLeast ? limit : std::max(double(origin + v), limit);
      };
      const auto to = [](std::int64_t v, std::int64_t origin, double limit) {
        return v == Corner::kMost ? limit : std::min(double(origin + v), limit);
      };
      Lies out{{at(x, c.left, c.limit_x), at(y, c.top, c.limit_y)}, std::nullopt};
      if (!c.ends_unknown) out.end = std::array<double, 2>{to(x1, c.left, c.end_x), to(y1, c.top, c.end_y)};
      return out;
    };
    for (const auto& c : corners) {
      std::optional<Lies> at;
      if (c->parts.empty()) {
        at = lies(*c);
      } else if (!c->unknown && std::none_of(c->parts.begin(), c->parts.end(), [](const Corner* part) { return part->unknown; })) {
        // The first column and row any of its parts covers, and the last, within its own masks.
        for (const Corner* part : c->parts) {
          const auto b = lies(*part);
          if (!b) continue;
          if (!at) {
            at = b;
            continue;
          }
          at->first = {std::min(at->first[0], b->first[0]), std::min(at->first[1], b->first[1])};
          if (at->end && b->end) at->end = std::array<double, 2>{std::max((*at->end)[0], (*b->end)[0]), std::max((*at->end)[1], (*b->end)[1])};
          else at->end.reset();
        }
        if (at) {
          at->first = {std::max(at->first[0], c->limit_x), std::max(at->first[1], c->limit_y)};
          if (at->end) at->end = std::array<double, 2>{std::min((*at->end)[0], c->end_x), std::min((*at->end)[1], c->end_y)};
        }
      }
      if (!at) continue;
      const std::array<double, 2> corner{at->first[0] * fx_, at->first[1] * fy_};
      for (PatternOverlay* p : c->patterns) p->corner = corner;
      // A gradient spans the bounds where they lie on the canvas (past its edges, the drawing
      // finds them as far as its effects read).
      if (!at->end) continue;
      const double x0 = at->first[0], y0 = at->first[1], x1 = (*at->end)[0], y1 = (*at->end)[1];
      if (!(x0 >= 0 && y0 >= 0 && x1 <= double(cw_) && y1 <= double(ch_) && x0 < x1 && y0 < y1)) continue;
      for (GradientOverlay* g : c->gradients) g->bounds = std::array<double, 4>{x0 * fx_, y0 * fy_, x1 * fx_, y1 * fy_};
    }
  }

 private:
  std::vector<std::unique_ptr<Corner>> corners;

  // The content keeps about four times the resolution its quad takes on the smaller canvas: the
  // warp then shrinks it to the quad with its own filter, as it does at full size.
  media::Image content(const SmartContent& smart) {
    const media::Image& c = smart.image;
    if (c.empty() || !readable(c)) return c;
    const Quad& q = smart.quad;
    const double qw = std::max({q.tl.x, q.tr.x, q.br.x, q.bl.x}) - std::min({q.tl.x, q.tr.x, q.br.x, q.bl.x});
    const double qh = std::max({q.tl.y, q.tr.y, q.br.y, q.bl.y}) - std::min({q.tl.y, q.tr.y, q.br.y, q.bl.y});
    const double t = std::min(1.0, 4.0 * std::max(qw * fx_ / c.width(), qh * fy_ / c.height()));
    if (!(t > 0.0 && t < 1.0)) return c;
    const auto sw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(c.width() * t)));
    const auto sh = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(c.height() * t)));
    return picture(Placed{0, 0, {}}, c, c.width(), c.height(), double(sw) / c.width(), double(sh) / c.height(), sw, sh)
        .image;
  }

  static bool readable(const media::Image& img) {
    return img.empty() || (img.channels() >= 1 && img.channels() <= 4 && (img.depth() == 8 || img.depth() == 16) &&
                           img.data() != nullptr);
  }

  Placed picture(const Placed& p, std::uint32_t cw, std::uint32_t ch, double fx, double fy, std::uint32_t w,
                 std::uint32_t h) {
    return picture(p, p.image, cw, ch, fx, fy, w, h);
  }

  // A picture kept elsewhere, shrunk as its rows are read.
  Placed kept(const Placed& p, const PixelSource& src, Corner* corner) {
    Job j;
    if (!cut(j, p.left, p.top, src.width(), src.height(), cw_, ch_, fx_, fy_, w_, h_)) return Placed{0, 0, {}};
    j.kept = &src;
    // Only the part on the canvas is read: a picture that reaches past its left or top edge may
    // begin where it is not read.
    if (corner && j.sx0 == 0 && j.sy0 == 0) j.corner = corner;
    else if (corner) corner->patterns.clear(), corner->gradients.clear(), corner->unknown = true;
    // Nor where it ends, one that reaches past its right or bottom edge.
    if (corner && (j.sx0 + j.sw < std::int64_t{src.width()} || j.sy0 + j.sh < std::int64_t{src.height()})) corner->ends_unknown = true;
    j.channels = src.channels();
    j.depth = src.depth();
    Placed out{j.dx, j.dy, media::Image(static_cast<std::uint32_t>(j.dw), static_cast<std::uint32_t>(j.dh), 4)};
    add(j, out.image.data());
    return out;
  }

  // The part of `img` at (p.left, p.top) inside a canvas of cw × ch, shrunk by fx, fy onto the
  // canvas of w × h.
  Placed picture(const Placed& p, const media::Image& img, std::uint32_t cw, std::uint32_t ch, double fx, double fy,
                 std::uint32_t w, std::uint32_t h) {
    Job j;
    if (!cut(j, p.left, p.top, img.width(), img.height(), cw, ch, fx, fy, w, h)) return Placed{0, 0, {}};
    j.src = &img;
    j.channels = img.channels();
    j.depth = img.depth();
    Placed out{j.dx, j.dy, media::Image(static_cast<std::uint32_t>(j.dw), static_cast<std::uint32_t>(j.dh), 4)};
    add(j, out.image.data());
    return out;
  }

  UserMask mask(const UserMask& m, const Node& n) {
    UserMask o = m;
    o.pixels.clear();
    o.source.reset();
    o.feather = feather(m.feather);
    Job j;
    const bool kept = m.pixels.empty() && m.source && m.source->width() == m.rect.width &&
                      m.source->height() == m.rect.height && m.source->channels() == 1 && m.source->depth() == 8;
    if (kept) {
      // Kept elsewhere: read only for a node that is drawn; a hidden one keeps only its outside.
      if (!n.visible || !cut(j, m.rect.left, m.rect.top, m.rect.width, m.rect.height, cw_, ch_, fx_, fy_, w_, h_)) {
        o.rect = Rect{0, 0, 0, 0};
        return o;
      }
      j.kept = m.source.get();
    } else if (m.pixels.size() != std::uint64_t{m.rect.width} * m.rect.height ||
        !cut(j, m.rect.left, m.rect.top, m.rect.width, m.rect.height, cw_, ch_, fx_, fy_, w_, h_)) {
      // A mask that cannot be drawn stays as it is (the compositor refuses it); one wholly outside
      // the canvas keeps only its outside.
      if (m.pixels.size() != std::uint64_t{m.rect.width} * m.rect.height) {
        UserMask bad = m;
        bad.source.reset();
        return bad;
      }
      o.rect = Rect{0, 0, 0, 0};
      return o;
    }
    if (!kept) j.mask = &m.pixels;
    j.is_mask = true;
    j.stride = m.rect.width;
    j.outside = m.default_color;
    o.rect = Rect{j.dx, j.dy, static_cast<std::uint32_t>(j.dw), static_cast<std::uint32_t>(j.dh)};
    o.pixels.assign(static_cast<std::size_t>(j.dw * j.dh), 0);
    // The job writes into the vector's buffer, which stays put as the mask and its node move.
    add(j, o.pixels.data());
    return o;
  }

  // Cuts a rectangle to the canvas and places it on the smaller one; false when nothing is left.
  static bool cut(Job& j, std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height,
                  std::uint32_t cw, std::uint32_t ch, double fx, double fy, std::uint32_t w, std::uint32_t h) {
    const std::int64_t x0 = std::max<std::int64_t>(0, left), y0 = std::max<std::int64_t>(0, top);
    const std::int64_t x1 = std::min<std::int64_t>(cw, left + width), y1 = std::min<std::int64_t>(ch, top + height);
    if (x0 >= x1 || y0 >= y1) return false;
    j.sx0 = x0 - left;
    j.sy0 = y0 - top;
    j.sw = x1 - x0;
    j.sh = y1 - y0;
    j.left = double(x0);
    j.top = double(y0);
    j.fx = fx;
    j.fy = fy;
    j.dx = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(double(x0) * fx)), 0, std::int64_t{w} - 1);
    j.dy = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(double(y0) * fy)), 0, std::int64_t{h} - 1);
    const auto ex = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(double(x1) * fx - 1e-9)), j.dx + 1, w);
    const auto ey = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(double(y1) * fy - 1e-9)), j.dy + 1, h);
    j.dw = ex - j.dx;
    j.dh = ey - j.dy;
    return true;
  }

  void add(Job j, std::uint8_t* dst) {
    j.dst = dst;
    j.failed = &failed;
    // A picture kept where its rows are read best from the top in one pass is one job.
    const std::int64_t kBand = j.kept && !j.kept->starts_anywhere() ? j.dh : 32;
    for (std::int64_t y = 0; y < j.dh; y += kBand) {
      j.y0 = y;
      j.y1 = std::min(j.dh, y + kBand);
      jobs.push_back(j);
    }
  }
};

}  // namespace

LayersResult<Scene> scaled_scene(const Scene& scene, std::uint32_t width, std::uint32_t height, unsigned threads) {
  Scene out;
  if (scene.width == 0 || scene.height == 0) return scene;
  out.width = std::clamp<std::uint32_t>(width, 1, scene.width);
  out.height = std::clamp<std::uint32_t>(height, 1, scene.height);
  Scaler s(scene, out.width, out.height);
  out.nodes = s.list(scene.nodes);
  out.space = scene.space;
  detail::in_parallel(s.jobs.size(), threads, [&](std::size_t i) { run(s.jobs[i]); });
  if (s.failed.what) return core::unexpected(LayersError{LayersError::Kind::InvalidScene, *s.failed.what});
  s.place_corners();
  return out;
}

}  // namespace layers
