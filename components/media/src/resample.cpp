// Separable resampling on four float lanes a pixel: the vertical pass first (each row is converted
// to floats once and added into the sums of the few output rows that need it), then the
// horizontal pass straight into the output row. Alpha is premultiplied in the float rows, whose
// samples run from 0 to 255 whatever the picture's depth (a 16-bit sample is taken over 257).

// Vectors of eight floats pass between inline helpers; their ABI note does not concern us.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "resample.hpp"

#include "core/parallel_for.hpp"

#include "media/resample.hpp"

namespace media {

namespace {

typedef float v4 __attribute__((vector_size(16)));

// A picture of fewer output pixels than this is made on one thread; above it, in bands of at
// least this many rows.
constexpr std::uint64_t kBandedPixels = 1U << 16;
constexpr std::uint32_t kBandRows = 16;
typedef float v8 __attribute__((vector_size(32)));
typedef std::int32_t v8i __attribute__((vector_size(32)));
typedef std::uint8_t v32u8 __attribute__((vector_size(32)));
typedef std::uint8_t v8u8 __attribute__((vector_size(8)));
// Output pixels of three or four channels are summed a chunk at a time into floats, then
// converted to bytes eight floats at a time.
constexpr std::uint32_t kChunkPixels = 64;

struct Taps {
  std::vector<std::uint32_t> start;  // first source index of each output index
  std::vector<std::uint32_t> count;
  std::vector<float> weights;        // `max` weights per output index
  std::uint32_t max = 0;
  bool identity = false;  // one weight of 1 each, on consecutive sources
  // Each weight four times over, for the columns of a four-channel picture, whose taps are read
  // two at a time (made by `widen`).
  std::vector<float> wide;

  void widen() {
    if (identity || !wide.empty()) return;
    wide.resize(weights.size() * 4);
    for (std::size_t i = 0; i < weights.size(); ++i) std::fill_n(&wide[i * 4], 4, weights[i]);
  }

  // The first source index any output reads and the one past the last.
  std::pair<std::uint32_t, std::uint32_t> reach() const {
    std::uint32_t lo = start.empty() ? 0 : start.front(), hi = lo;
    for (std::size_t i = 0; i < start.size(); ++i) {
      lo = std::min(lo, start[i]);
      hi = std::max(hi, start[i] + count[i]);
    }
    return {lo, hi};
  }
  // The taps with every source index `by` lower.
  void shift(std::uint32_t by) {
    for (auto& s : start) s -= by;
  }
};

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = M_PI * x;
  return std::sin(px) / px;
}

double kernel(Filter f, double x) {
  x = std::fabs(x);
  if (f == Filter::Triangle) return x < 1.0 ? 1.0 - x : 0.0;
  return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// The taps of outputs first .. first + count - 1 of `in` samples resampled to `out`: output i's
// centre lies at (i + 0.5) × in / out on the source. Enlarged, the samples past the picture's edges
// are its edge samples (an output near the edge keeps the edge's colour rather than reaching past
// it); shrunk, an output near the edge is the mean of the samples its filter finds inside.
Taps make_taps(std::uint32_t in, std::uint64_t out, std::uint64_t first, std::uint32_t count, Filter f) {
  const double scale = static_cast<double>(in) / static_cast<double>(out);
  const double fscale = std::max(1.0, scale);
  const double support = (f == Filter::Triangle ? 1.0 : 3.0) * fscale;
  Taps t;
  if (in == out) {  // the same size: each pixel is its own source
    t.identity = true;
    t.max = 1;
    t.start.resize(count);
    t.count.assign(count, 1);
    t.weights.assign(count, 1.0F);
    for (std::uint32_t i = 0; i < count; ++i) t.start[i] = static_cast<std::uint32_t>(first + i);
    return t;
  }
  t.max = static_cast<std::uint32_t>(std::ceil(support)) * 2 + 2;
  t.start.resize(count);
  t.count.resize(count);
  t.weights.assign(std::size_t{count} * t.max, 0.0F);
  std::vector<double> w(t.max);
  const bool enlarged = scale < 1.0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const double centre = (static_cast<double>(first + i) + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
    const auto hi = static_cast<std::int64_t>(std::min<double>(in, std::ceil(centre + support)));
    double total = 0;
    std::uint32_t n = 0;
    for (std::int64_t j = lo; j < hi && n < t.max; ++j) {
      w[n] = kernel(f, (static_cast<double>(j) + 0.5 - centre) / fscale);
      total += w[n];
      ++n;
    }
    if (enlarged && n > 0) {
      // The taps past either edge, on the edge sample.
      for (auto j = static_cast<std::int64_t>(std::floor(centre - support)); j < lo; ++j) {
        const double k = kernel(f, (static_cast<double>(j) + 0.5 - centre) / fscale);
        w[0] += k, total += k;
      }
      for (std::int64_t j = hi, last = static_cast<std::int64_t>(std::ceil(centre + support)); j < last; ++j) {
        const double k = kernel(f, (static_cast<double>(j) + 0.5 - centre) / fscale);
        w[n - 1] += k, total += k;
      }
    }
    // Drop zero weights at both ends so the loops stay short.
    std::uint32_t first = 0;
    while (first + 1 < n && w[first] == 0.0) ++first;
    while (n > first + 1 && w[n - 1] == 0.0) --n;
    if (total == 0.0) {
      // Nothing under the kernel (cannot happen for sane sizes): take the nearest pixel.
      t.start[i] = static_cast<std::uint32_t>(std::min<double>(in - 1, std::floor(centre)));
      t.count[i] = 1;
      t.weights[std::size_t{i} * t.max] = 1.0F;
      continue;
    }
    t.start[i] = static_cast<std::uint32_t>(lo) + first;
    t.count[i] = n - first;
    for (std::uint32_t k = first; k < n; ++k)
      t.weights[std::size_t{i} * t.max + (k - first)] = static_cast<float>(w[k] / total);
  }
  return t;
}

// Pixels x0 .. x1 - 1 of one source row of the region as floats, `channels` a pixel, colour
// premultiplied by alpha.
template <class T>
inline void load_row(const Image& img, PixelRect region, std::uint32_t y, float* out, std::uint32_t x0,
                     std::uint32_t x1) {
  const std::uint8_t ch = img.channels();
  const T* src = reinterpret_cast<const T*>(img.at(region.x, region.y + y));
  const std::size_t n = std::size_t{x1} * ch;
  constexpr float k = 1.0F / 255.0F;
  if constexpr (sizeof(T) == 2) {
    // On the 8-bit picture's scale.
    constexpr float s = 1.0F / 257.0F;
    const bool alpha = ch == 2 || ch == 4;
    const std::size_t colours = alpha ? ch - 1U : ch;
    for (std::size_t i = std::size_t{x0} * ch; i < n; i += ch) {
      const float a = alpha ? src[i + ch - 1] * s : 255.0F;
      for (std::size_t c = 0; c < colours; ++c) out[i + c] = src[i + c] * s * (a * k);
      if (alpha) out[i + ch - 1] = a;
    }
    return;
  }
  if (ch == 2) {
    for (std::size_t i = std::size_t{x0} * ch; i < n; i += 2) {
      const float a = src[i + 1];
      out[i] = src[i] * a * k;
      out[i + 1] = a;
    }
  } else if (ch == 4) {
    for (std::size_t i = std::size_t{x0} * ch; i < n; i += 4) {
      const float m = src[i + 3] * k;
      out[i] = src[i] * m;
      out[i + 1] = src[i + 1] * m;
      out[i + 2] = src[i + 2] * m;
      out[i + 3] = src[i + 3];
    }
  } else {
    for (std::size_t i = std::size_t{x0} * ch; i < n; ++i) out[i] = src[i];
  }
}

// The pixels of a run: first and one past the last.
struct Span {
  std::uint32_t lo = 0, hi = 0;
  bool empty() const { return lo >= hi; }
};

// The pixels of a source row of the region from its first byte that is not zero to its last,
// widened to whole eights of pixels (so that the eight-float loops below start and end where they
// would over the whole row); empty for a row of zeros (a transparent part of a picture).
inline Span nonzero_pixels(const Image& img, PixelRect region, std::uint32_t y) {
  const std::size_t ch = img.pixel_bytes();
  const std::uint8_t* src = img.at(region.x, region.y + y);
  const std::size_t n = std::size_t{region.width} * ch;
  // Thirty-two bytes a step, as four words ORed, then byte by byte.
  const auto any = [](const std::uint8_t* p) {
    std::uint64_t w[4];
    std::memcpy(w, p, sizeof w);
    return ((w[0] | w[1]) | (w[2] | w[3])) != 0;
  };
  std::size_t lo = 0, hi = n;
  while (lo + 32 <= n && !any(src + lo)) lo += 32;
  while (lo < n && src[lo] == 0) ++lo;
  if (lo == n) return {};
  while (hi >= lo + 32 && !any(src + hi - 32)) hi -= 32;
  while (src[hi - 1] == 0) --hi;
  const auto first = static_cast<std::uint32_t>(lo / ch), last = static_cast<std::uint32_t>((hi - 1) / ch + 1);
  return {first & ~7U, std::min(region.width, (last + 7) & ~7U)};
}

inline std::uint8_t to8(float v) {
  if (!(v > 0.0F)) return 0;
  if (v >= 255.0F) return 255;
  return static_cast<std::uint8_t>(v + 0.5F);
}

inline void store_pixel(v4 s, std::uint8_t ch, std::uint8_t* d) {
  switch (ch) {
    case 1: d[0] = to8(s[0]); break;
    case 2: {
      const std::uint8_t a = to8(s[1]);
      d[0] = a == 0 || s[1] <= 0 ? 0 : to8(s[0] * 255.0F / s[1]);
      d[1] = a;
      break;
    }
    case 3:
      d[0] = to8(s[0]);
      d[1] = to8(s[1]);
      d[2] = to8(s[2]);
      break;
    default: {
      const std::uint8_t a = to8(s[3]);
      if (a == 0 || s[3] <= 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
      } else {
        const float m = 255.0F / s[3];
        d[0] = to8(s[0] * m);
        d[1] = to8(s[1] * m);
        d[2] = to8(s[2] * m);
        d[3] = a;
      }
    }
  }
}

// The same for a 16-bit pixel.
inline std::uint16_t to16(float v) {
  if (!(v > 0.0F)) return 0;
  if (v >= 255.0F) return 65535;
  return static_cast<std::uint16_t>(v * 257.0F + 0.5F);
}

inline void store_pixel16(v4 s, std::uint8_t ch, std::uint16_t* d) {
  if (ch == 1 || ch == 3) {
    for (std::uint8_t c = 0; c < ch; ++c) d[c] = to16(s[c]);
    return;
  }
  const std::uint8_t last = ch - 1;
  const float a = s[last];
  const std::uint16_t alpha = to16(a);
  if (alpha == 0) {
    for (std::uint8_t c = 0; c < ch; ++c) d[c] = 0;
    return;
  }
  for (std::uint8_t c = 0; c < last; ++c) d[c] = to16(s[c] * 255.0F / a);
  d[last] = alpha;
}

// to8 on eight lanes: the same bytes (a value not above zero or not a number is 0, one from 255 on
// is 255, any other is rounded half up).
inline v8i to8_lanes(v8 v) {
  const v8 zero = {0, 0, 0, 0, 0, 0, 0, 0}, top = zero + 255.0F;
  v = v > zero ? v : zero;
  v += 0.5F;
  v = v < top ? v : top;
  return __builtin_convertvector(v, v8i);
}

// The low byte of each of eight lanes of 0 to 255, stored at `d`.
inline void store_bytes(v8i q, std::uint8_t* d) {
  const v32u8 bytes = reinterpret_cast<v32u8>(q);
  const v8u8 picked = __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12, 16, 20, 24, 28);
  std::memcpy(d, &picked, 8);
}

inline v8 load8(const float* p) {
  v8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline v4 load4(const float* p) {
  v4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// An output pixel of `C` channels summed from its taps across a row of sums: four sums side by
// side keep the additions from waiting on each other. The channels are known here, so that the
// taps' places are constant steps.
template <unsigned C>
__attribute__((always_inline)) inline v4 tap_sum(const float* p, const float* hw, std::uint32_t m) {
  v4 s0v = {0, 0, 0, 0}, s1v = s0v, s2v = s0v, s3v = s0v;
  std::uint32_t q = 0;
  for (; q + 4 <= m; q += 4) {
    s0v += load4(p + std::size_t{q} * C) * hw[q];
    s1v += load4(p + std::size_t{q + 1} * C) * hw[q + 1];
    s2v += load4(p + std::size_t{q + 2} * C) * hw[q + 2];
    s3v += load4(p + std::size_t{q + 3} * C) * hw[q + 3];
  }
  for (; q < m; ++q) s0v += load4(p + std::size_t{q} * C) * hw[q];
  return (s0v + s1v) + (s2v + s3v);
}

// The same sums for four channels, two taps a step: the first and second sums side by side in
// one register and the third and fourth in another, each lane added to in the order above.
// `wide` holds each weight four times over.
__attribute__((always_inline)) inline v4 tap_sum_rgba(const float* p, const float* hw, const float* wide,
                                                      std::uint32_t m) {
  v8 s01 = {0, 0, 0, 0, 0, 0, 0, 0}, s23 = s01;
  std::uint32_t q = 0;
  for (; q + 4 <= m; q += 4) {
    s01 += load8(p + std::size_t{q} * 4) * load8(wide + std::size_t{q} * 4);
    s23 += load8(p + std::size_t{q + 2} * 4) * load8(wide + std::size_t{q + 2} * 4);
  }
  v4 s0v = __builtin_shufflevector(s01, s01, 0, 1, 2, 3);
  for (; q < m; ++q) s0v += load4(p + std::size_t{q} * 4) * hw[q];
  const v4 s1v = __builtin_shufflevector(s01, s01, 4, 5, 6, 7), s2v = __builtin_shufflevector(s23, s23, 0, 1, 2, 3),
           s3v = __builtin_shufflevector(s23, s23, 4, 5, 6, 7);
  return (s0v + s1v) + (s2v + s3v);
}

}  // namespace

// Built twice by gcc on x86-64: for the baseline and for processors with AVX2 and FMA, chosen at run
// time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
// Rows first .. last - 1 of `out` from the rectangle `region` of `img` through the taps of its rows
// and columns (source indices within the region), through `row` (a source row's floats) and `ring`
// sums of output rows, each `stride` floats (a row's, and room for the last pixel's four-lane
// load), with what of each its pixels `reached`. Each output row is summed from its source rows
// in the same order whichever rows are asked for, so that rows made in bands are the rows made at
// once. It throws nothing: GCC 12 takes calls to a function built for several processors in the
// file that defines it for calls that cannot throw, and an exception (memory running out) would
// end the process there instead of reaching its handler; the memory is taken by its caller.
void resample_rows(const Image& img, PixelRect region, const Taps& tv, const Taps& th, Image& out, std::uint32_t first,
                   std::uint32_t last, std::uint32_t ring, std::size_t stride, float* row_floats, float* sum_floats,
                   Span* reached) noexcept {
  const std::uint32_t width = out.width();
  const std::uint8_t ch = img.channels();
  const float* const row = row_floats;
  float* const sums = sum_floats;

  for (std::uint32_t sy = tv.start[first], begun = first, done = first; done < last; ++sy) {
    while (begun < last && tv.start[begun] <= sy) ++begun;
    const Span span = nonzero_pixels(img, region, sy);
    if (!span.empty()) {
      if (img.depth() == 16) load_row<std::uint16_t>(img, region, sy, row_floats, span.lo, span.hi);
      else load_row<std::uint8_t>(img, region, sy, row_floats, span.lo, span.hi);
    }
    const float* r = row;
    const std::size_t lo = std::size_t{span.lo} * ch, hi = std::size_t{span.hi} * ch;
    for (std::uint32_t oy = done; oy < begun; ++oy) {
      const std::uint32_t k = sy - tv.start[oy];
      if (k >= tv.count[oy]) continue;
      const float w = tv.weights[std::size_t{oy} * tv.max + k];
      float* a = &sums[std::size_t{oy % ring} * stride];
      Span& had = reached[oy % ring];
      // Eight floats at a time; the first tap starts the sum.
      std::size_t i = lo;
      if (k == 0) {
        // What the sum's last row left outside this row's pixels goes back to zeros.
        if (!had.empty()) {
          const std::size_t was_lo = std::size_t{had.lo} * ch, was_hi = std::size_t{had.hi} * ch;
          if (span.empty()) {
            std::fill(a + was_lo, a + was_hi, 0.0F);
          } else {
            if (was_lo < lo) std::fill(a + was_lo, a + std::min(was_hi, lo), 0.0F);
            if (was_hi > hi) std::fill(a + std::max(was_lo, hi), a + was_hi, 0.0F);
          }
        }
        had = span;
        for (; i + 8 <= hi; i += 8) {
          const v8 sum = load8(r + i) * w;
          std::memcpy(a + i, &sum, sizeof sum);
        }
        for (; i < hi; ++i) a[i] = 0.0F + r[i] * w;
      } else {
        if (span.empty()) continue;
        had = had.empty() ? span : Span{std::min(had.lo, span.lo), std::max(had.hi, span.hi)};
        for (; i + 8 <= hi; i += 8) {
          v8 sum = load8(a + i);
          sum += load8(r + i) * w;
          std::memcpy(a + i, &sum, sizeof sum);
        }
        for (; i < hi; ++i) a[i] += r[i] * w;
      }
    }
    // The rows whose last tap this was, filtered across into the 8-bit rows.
    for (; done < begun && tv.start[done] + tv.count[done] <= sy + 1; ++done) {
      const float* a = &sums[std::size_t{done % ring} * stride];
      std::uint8_t* dst = out.row(done);
      if (out.depth() == 16) {
        // A pixel at a time.
        const Span had = reached[done % ring];
        auto* d16 = reinterpret_cast<std::uint16_t*>(dst);
        for (std::uint32_t ox = 0; ox < width; ++ox) {
          v4 sum = {0, 0, 0, 0};
          if (th.identity) {
            sum = load4(a + std::size_t{ox} * ch);
          } else if (th.start[ox] < had.hi && th.start[ox] + th.count[ox] > had.lo) {
            const float* p = a + std::size_t{th.start[ox]} * ch;
            const float* hw = &th.weights[std::size_t{ox} * th.max];
            const std::uint32_t m = th.count[ox];
            sum = ch == 4 ? tap_sum<4>(p, hw, m) : ch == 3 ? tap_sum<3>(p, hw, m) : ch == 2 ? tap_sum<2>(p, hw, m) : tap_sum<1>(p, hw, m);
          }
          store_pixel16(sum, ch, d16 + std::size_t{ox} * ch);
        }
        continue;
      }
      if (th.identity) {
        for (std::uint32_t x = 0; x < width; ++x) store_pixel(load4(a + std::size_t{x} * ch), ch, dst + std::size_t{x} * ch);
        continue;
      }
      const Span had = reached[done % ring];
      // Colour pixels are summed a chunk at a time and converted together (the conversion's
      // compares and division per pixel cost as much as the sums); others one at a time.
      const bool chunked = ch == 3 || ch == 4;
      float chunk[kChunkPixels * 4 + 8];
      for (std::uint32_t from = 0; from < width; from += kChunkPixels) {
        const std::uint32_t to = std::min(width, from + kChunkPixels);
        for (std::uint32_t ox = from; ox < to; ++ox) {
          const std::uint32_t m = th.count[ox];
          v4 sum = {0, 0, 0, 0};
          if (th.start[ox] < had.hi && th.start[ox] + m > had.lo) {
            const float* p = a + std::size_t{th.start[ox]} * ch;
            const float* hw = &th.weights[std::size_t{ox} * th.max];
            sum = ch == 4   ? tap_sum_rgba(p, hw, &th.wide[std::size_t{ox} * th.max * 4], m)
                  : ch == 3 ? tap_sum<3>(p, hw, m)
                  : ch == 2 ? tap_sum<2>(p, hw, m)
                            : tap_sum<1>(p, hw, m);
          } else if (!chunked) {
            std::memset(dst + std::size_t{ox} * ch, 0, ch);
            continue;
          }
          // Zeros where no source pixel reached: they convert to the zeros a pixel of nothing is.
          if (chunked) std::memcpy(chunk + std::size_t{ox - from} * ch, &sum, sizeof sum);
          else store_pixel(sum, ch, dst + std::size_t{ox} * ch);
        }
        if (!chunked) continue;
        std::uint8_t* d = dst + std::size_t{from} * ch;
        const std::size_t floats = std::size_t{to - from} * ch;
        std::size_t i = 0;
        if (ch == 3) {
          for (; i + 8 <= floats; i += 8) {
            store_bytes(to8_lanes(load8(chunk + i)), d + i);
          }
          for (; i < floats; ++i) d[i] = to8(chunk[i]);
        } else {
          // Two pixels a step: each colour over its alpha, put back to 255, and a pixel whose alpha
          // comes to 0 all zeros.
          const v8i is_alpha = {0, 0, 0, -1, 0, 0, 0, -1};
          const v8i none = {0, 0, 0, 0, 0, 0, 0, 0};
          for (; i + 8 <= floats; i += 8) {
            const v8 s = load8(chunk + i);
            const v8 alpha = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7);
            const v8 straight = s * (255.0F / alpha);
            v8i q = to8_lanes(is_alpha ? s : straight);
            q = __builtin_shufflevector(q, q, 3, 3, 3, 3, 7, 7, 7, 7) == none ? none : q;
            store_bytes(q, d + i);
          }
          for (; i < floats; i += 4) store_pixel(load4(chunk + i), ch, d + i);
        }
      }
    }
  }
}

// Rows first .. last - 1 of `out` from the rectangle `region` of `img` through the taps of its rows
// and columns (source indices within the region); returns the pixels of the float rows it held.
// Each source row is converted once and added, at its weight, into the sums of the output rows
// whose taps reach it; an output row is filtered across as soon as its last row is in. The taps'
// first and last rows only grow from one output row to the next, so the rows begun and not yet
// finished run in order, and a ring of that many sums holds them: a few rows, however far the
// picture is shrunk or enlarged. The loops are written out in resample_rows rather than in
// lambdas, which would not be built for the processor that function is chosen for.
std::uint64_t resample_into(const Image& img, PixelRect region, const Taps& tv, const Taps& th, Image& out,
                            std::uint32_t first, std::uint32_t last) {
  const std::size_t stride = std::size_t{region.width} * img.channels() + 4;
  std::uint32_t ring = 1;
  for (std::uint32_t sy = tv.start[first], begun = first, done = first; done < last; ++sy) {
    while (begun < last && tv.start[begun] <= sy) ++begun;
    ring = std::max(ring, begun - done);
    while (done < begun && tv.start[done] + tv.count[done] <= sy + 1) ++done;
  }
  std::vector<float> row(stride, 0.0F), sums(std::size_t{ring} * stride, 0.0F);
  // The pixels of each sum that source pixels other than zero reached; the rest of it is zeros.
  // Pixels of zeros add nothing to a sum (a product of zero is a zero): they are skipped, and an
  // output pixel whose taps reach none of the others is zeros at once, the bytes it would be.
  std::vector<Span> reached(ring);
  resample_rows(img, region, tv, th, out, first, last, ring, stride, row.data(), sums.data(), reached.data());
  return std::uint64_t{ring + 1} * region.width;
}

Image resize_region(const Image& img, PixelRect region, std::uint32_t width, std::uint32_t height, Filter filter,
                    unsigned threads) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  if (region.width == 0 || region.height == 0) return Image(width, height, img.channels(), img.depth());
  Image out = Image::unfilled(width, height, img.channels(), img.depth());
  if (region.width == width && region.height == height) {
    for (std::uint32_t y = 0; y < height; ++y) std::memcpy(out.row(y), img.at(region.x, region.y + y), out.row_bytes());
    return out;
  }
  const Taps tv = make_taps(region.height, height, 0, height, filter);
  Taps th = make_taps(region.width, width, 0, width, filter);
  if (img.channels() == 4) th.widen();
  // Bands of rows shared out over threads, two a thread so that one held up by the machine's other
  // work delays little; each band converts again the few source rows it shares with the band
  // above. A small picture is made at once.
  threads = core::threads_to_use(threads);
  const std::uint64_t work = std::uint64_t{width} * height;
  const std::uint32_t bands =
      work < kBandedPixels ? 1 : std::clamp<std::uint32_t>(height / kBandRows, 1, threads == 1 ? 1 : 2 * threads);
  if (bands == 1) {
    resample_into(img, region, tv, th, out, 0, height);
    return out;
  }
  core::in_parallel(bands, threads, [&](std::size_t b) {
    const auto first = static_cast<std::uint32_t>(std::uint64_t{height} * b / bands);
    const auto last = static_cast<std::uint32_t>(std::uint64_t{height} * (b + 1) / bands);
    resample_into(img, region, tv, th, out, first, last);
  });
  return out;
}

Image resize_window(const Image& img, const ScaledWindow& window, Filter filter, std::uint64_t* held) {
  if (held) *held = 0;
  if (img.empty()) return Image();
  const std::uint64_t sw = std::max<std::uint64_t>(window.scaled_width, 1);
  const std::uint64_t sh = std::max<std::uint64_t>(window.scaled_height, 1);
  const std::uint64_t left = std::min(window.left, sw), top = std::min(window.top, sh);
  const auto width = static_cast<std::uint32_t>(std::min<std::uint64_t>(window.width, sw - left));
  const auto height = static_cast<std::uint32_t>(std::min<std::uint64_t>(window.height, sh - top));
  if (width == 0 || height == 0) return Image(width, height, img.channels(), img.depth());
  Image out = Image::unfilled(width, height, img.channels(), img.depth());
  Taps tv = make_taps(img.height(), sh, top, height, filter);
  Taps th = make_taps(img.width(), sw, left, width, filter);
  // Only the source rows and columns the window's taps reach are read.
  const auto [y0, y1] = tv.reach();
  const auto [x0, x1] = th.reach();
  const PixelRect region{x0, y0, x1 - x0, y1 - y0};
  if (tv.identity && th.identity) {
    for (std::uint32_t y = 0; y < out.height(); ++y) std::memcpy(out.row(y), img.at(x0, y0 + y), out.row_bytes());
    return out;
  }
  tv.shift(y0);
  th.shift(x0);
  if (img.channels() == 4) th.widen();
  const std::uint64_t h = resample_into(img, region, tv, th, out, 0, out.height());
  if (held) *held = h;
  return out;
}

}  // namespace media
