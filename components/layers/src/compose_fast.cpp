#include "compose_fast.hpp"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "blend_ops.hpp"

namespace layers::detail {

namespace {

// One pixel: R, G, B, A in the four lanes.
typedef float f4 __attribute__((vector_size(16)));
typedef std::uint8_t u8x4 __attribute__((vector_size(4)));

constexpr float kByte = 1.0F / 255.0F;

// The row loops are built twice, for the machine's baseline and for processors with AVX2,
// and the loader picks one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LAYERS_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LAYERS_CLONES
#endif
// Everything the row loops call is inlined into them, so that each build has its own copy.
#define LAYERS_INLINE inline __attribute__((always_inline))

LAYERS_INLINE f4 vmin(f4 a, f4 b) { return a < b ? a : b; }
LAYERS_INLINE f4 vmax(f4 a, f4 b) { return a > b ? a : b; }
LAYERS_INLINE f4 splat(float v) { return f4{v, v, v, v}; }

// Sources: straight colour and alpha of pixel i of the span (`at`), and of pixels i..i+3 at once
// (`four`, which also tells when all four are transparent).
LAYERS_INLINE void widen(__m128i v, f4* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
  out[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)) * kByte;
  out[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)) * kByte;
  out[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)) * kByte;
  out[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)) * kByte;
}
struct Rgba8 {
  const std::uint8_t* p;
  const std::uint8_t* below;  // the same pixels a row down, fetched ahead for the next row's turn
  LAYERS_INLINE f4 at(std::int64_t i) const {
    u8x4 b;
    std::memcpy(&b, p + i * 4, 4);
    return __builtin_convertvector(b, f4) * kByte;
  }
  // 0: all transparent, 1: all opaque, 2: mixed.
  LAYERS_INLINE int four(std::int64_t i, f4* out) const {
    if (below && (i & 15) == 0) _mm_prefetch(reinterpret_cast<const char*>(below + i * 4), _MM_HINT_T0);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4));
    const int alpha = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_srli_epi32(v, 24), _mm_setzero_si128())) & 0x1111;
    if (alpha == 0x1111) return 0;
    widen(v, out);
    const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi32(-1))) & 0x8888;
    return opaque == 0x8888 ? 1 : 2;
  }
};
struct Rgb8 {
  const std::uint8_t* p;
  LAYERS_INLINE f4 at(std::int64_t i) const {
    u8x4 b{0, 0, 0, 255};
    std::memcpy(&b, p + i * 3, 3);
    return __builtin_convertvector(b, f4) * kByte;
  }
  LAYERS_INLINE int four(std::int64_t i, f4* out) const {
    alignas(16) std::uint8_t b[16];
    for (int k = 0; k < 4; ++k) {
      std::memcpy(b + k * 4, p + (i + k) * 3, 3);
      b[k * 4 + 3] = 255;
    }
    widen(_mm_load_si128(reinterpret_cast<const __m128i*>(b)), out);
    return 1;
  }
};
struct Solid {
  f4 c;
  LAYERS_INLINE f4 at(std::int64_t) const { return c; }
  LAYERS_INLINE int four(std::int64_t, f4* out) const {
    out[0] = out[1] = out[2] = out[3] = c;
    return 1;
  }
};

// One pixel: the source s (straight, its alpha already `as`) over the backdrop b. Where as is 0
// this gives b exactly, and where it is 1 in Normal the source exactly, so no pixel needs a branch.
template <class Op>
LAYERS_INLINE f4 over(f4 s, float as, f4 b) {
  if constexpr (Op::normal) {
    s[3] = 1.0F;
    return s * as + b * (1.0F - as);
  } else {
    const float ab = b[3];
    const f4 abv = splat(ab);
    const f4 mixed = vmin(vmax(Op::premultiplied(b, abv, s), splat(0)), abv);
    f4 out = as * ((1.0F - ab) * s + mixed) + (1.0F - as) * b;
    out[3] = as + (1.0F - as) * ab;
    return out;
  }
}

template <class Src, class Op, bool Masked>
LAYERS_INLINE void run(const Src& src, float k, const float* cover, float* acc,
                                               std::int64_t n) {
  std::int64_t i = 0;
  f4 s[4];
  for (; i + 4 <= n; i += 4) {
    const int kind = src.four(i, s);
    if (kind == 0) continue;
    float* px = acc + i * 4;
    if (Op::normal && !Masked && kind == 1 && k >= 1.0F) {
      for (int j = 0; j < 4; ++j) {
        s[j][3] = 1.0F;
        std::memcpy(px + j * 4, &s[j], sizeof(f4));
      }
      continue;
    }
    for (int j = 0; j < 4; ++j) {
      f4 b;
      std::memcpy(&b, px + j * 4, sizeof b);
      const float as = s[j][3] * (Masked ? cover[(i + j) * 4 + 3] : k);
      const f4 out = over<Op>(s[j], as, b);
      std::memcpy(px + j * 4, &out, sizeof out);
    }
  }
  for (; i < n; ++i) {
    const f4 one = src.at(i);
    const float as = one[3] * (Masked ? cover[i * 4 + 3] : k);
    if (as <= 0.0F) continue;
    float* px = acc + i * 4;
    f4 b;
    std::memcpy(&b, px, sizeof b);
    const f4 out = over<Op>(one, as, b);
    std::memcpy(px, &out, sizeof out);
  }
}

template <class Src, class Op>
LAYERS_INLINE void covered(const Src& src, float k, const float* cover, float* acc,
                                                   std::int64_t n) {
  if (cover) run<Src, Op, true>(src, k, cover, acc, n);
  else run<Src, Op, false>(src, k, cover, acc, n);
}

template <class Op>
LAYERS_INLINE void with_source(const FastLeaf& leaf, std::int64_t y, std::int64_t x0,
                                                       const float* cover, float* acc, std::int64_t n) {
  if (!leaf.image) {
    covered<Solid, Op>(Solid{f4{leaf.rgb[0], leaf.rgb[1], leaf.rgb[2], 1.0F}}, leaf.alpha, cover, acc, n);
    return;
  }
  const media::Image& img = *leaf.image;
  const std::uint8_t* row = img.row(static_cast<std::uint32_t>(y - leaf.top)) + (x0 - leaf.left) * img.pixel_bytes();
  const bool last = y + 1 - leaf.top >= std::int64_t{img.height()};
  if (img.channels() == 4) covered<Rgba8, Op>(Rgba8{row, last ? nullptr : row + img.row_bytes()}, leaf.alpha, cover, acc, n);
  else covered<Rgb8, Op>(Rgb8{row}, leaf.alpha, cover, acc, n);
}

// The leaf drawn in a mode of the quick road; nothing for the others (fast_mode declines them).
template <bool Quick, class Op>
LAYERS_INLINE void in_mode(const FastLeaf& leaf, std::int64_t y, std::int64_t x0, const float* cover, float* acc,
                           std::int64_t n) {
  if constexpr (Quick) with_source<Op>(leaf, y, x0, cover, acc, n);
}

}  // namespace

LAYERS_CLONES void to_straight_bytes(const float* acc, std::uint8_t* out, std::int64_t n) noexcept {
  std::int64_t i = 0;
  const f4 zero = splat(0.0F), top = splat(255.0F);
  for (; i + 4 <= n; i += 4) {
    f4 p[4];
    std::memcpy(p, acc + i * 4, sizeof p);
    const f4 a{p[0][3], p[1][3], p[2][3], p[3][3]};
    if (a[0] >= 1.0F && a[1] >= 1.0F && a[2] >= 1.0F && a[3] >= 1.0F) {
      // Opaque, the common case: no division (255 / 1 is 255 exactly).
      __m128i q[4];
      for (int j = 0; j < 4; ++j) q[j] = _mm_cvttps_epi32(vmin(vmax(p[j] * top + 0.5F, zero), top));
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), packed);
      continue;
    }
    // One division for four pixels; a pixel of no alpha comes out as zero.
    const f4 k = a > 0.0F ? top / a : zero;
    __m128i q[4];
    for (int j = 0; j < 4; ++j) {
      f4 v = p[j] * splat(k[j]) + 0.5F;
      v[3] = a[j] * 255.0F + 0.5F;
      v = vmin(vmax(v, zero), top);
      q[j] = _mm_cvttps_epi32(k[j] > 0.0F ? v : zero);
    }
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), packed);
  }
  for (; i < n; ++i) {
    const float* p = acc + i * 4;
    std::uint8_t* o = out + i * 4;
    const float a = p[3];
    if (a <= 0.0F) {
      o[0] = o[1] = o[2] = o[3] = 0;
      continue;
    }
    const float k = 255.0F / a;
    for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(std::min(std::max(p[c] * k + 0.5F, 0.0F), 255.0F));
    o[3] = static_cast<std::uint8_t>(std::min(std::max(a * 255.0F + 0.5F, 0.0F), 255.0F));
  }
}

bool fast_mode(BlendMode mode) noexcept {
  switch (mode) {
#define LAYERS_BLEND_MODE(Name, record, descriptor, quick) \
  case BlendMode::Name: return quick;
#include "layers/blend_modes.def"
  }
  return false;
}

// A mode the quick road takes has its formula in premultiplied form.
#define LAYERS_BLEND_MODE(Name, record, descriptor, quick) \
  static_assert(!(quick) || ops::Premultiplied<ops::Name>, "a quick mode without a premultiplied formula: " #Name);
#include "layers/blend_modes.def"

bool fast_image(const media::Image& img) noexcept {
  return img.depth() == 8 && (img.channels() == 3 || img.channels() == 4) && img.data() != nullptr;
}

LAYERS_CLONES void blend_fast(const FastLeaf& leaf, std::int64_t y, float* acc, std::int64_t x0, std::int64_t x1,
                              float* scratch) noexcept {
  const std::int64_t n = x1 - x0;
  if (n <= 0 || leaf.alpha <= 0.0F) return;
  const float* cover = nullptr;
  if (leaf.mask || leaf.vmask) {
    for (std::int64_t i = 0; i < n; ++i) scratch[i * 4 + 3] = leaf.alpha;
    if (leaf.mask) leaf.mask->apply(scratch, x0, x1, y);
    if (leaf.vmask) leaf.vmask->apply(scratch, x0, x1, y);
    cover = scratch;
  }
  switch (leaf.mode) {
#define LAYERS_BLEND_MODE(Name, record, descriptor, quick) \
  case BlendMode::Name: return in_mode<quick, ops::Name>(leaf, y, x0, cover, acc, n);
#include "layers/blend_modes.def"
  }
}

}  // namespace layers::detail
