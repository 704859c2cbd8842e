// The PNG writer of pictures drawn from documents (`encode_png` with options). Each row takes the
// filter whose output has the smallest sum of magnitudes, and the rows go to zlib in bands of 32,
// each coded the way a cheap reading of its bytes says suits it, without coding it to see (see
// `band_coding`): a band mostly of zeros (flat colour, text, gradients) matched a level above the
// chosen one, on a shorter search than that level's; one whose long repeats come from farther back
// than a byte (a photo that went through JPEG) matched at the chosen level; any other (noise,
// patterns repeating byte by byte) coded as runs, which find there what matching would at a
// fraction of its cost. Each thread codes all its pieces on one zlib stream, reset between them.
// In a picture too large to be held whole, a band the reading would match is coded as runs where
// a sample of it codes no larger so (see kSampleBytes): there a photo's chance repeats fool the
// reading, and matching them cost several times the runs' time for a larger file.
//
// A picture that is mostly photo (most of its bands matched) is compressed at once by libdeflate
// instead, whose parsing finds more than zlib's in much less time there.
//
// The bands go to zlib in pieces, each on whichever thread is free: a piece is primed with the
// 32 KiB of filtered bytes before it (held, or the rows above it filtered again), so that it finds
// the matches the one stream would, and ends on a byte boundary (a sync flush), so that the
// pieces, laid end to end after one zlib header and before the checksum of them all, are one
// stream. The pieces are cut by size alone, so the file is the same on any number of threads.
// Where memory is short (the engine runs under a data-size limit), the picture is not held whole
// and a piece that found no room is written again on one thread: the same file, more slowly.
//
// A picture asked for at compression 0 and unfiltered does not go to zlib at all: its rows are
// copied into stored blocks (see "Stored pictures" below).

#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PNG_WRITER_AVX2 1
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/huge_pages.hpp"
#include "core/parallel_for.hpp"
#include "media/codec.hpp"

namespace media {

namespace {

void put32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(b, 4);
}

void chunk(std::string& out, const char* type, std::string_view data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t at = out.size();
  out.append(type, 4);
  out.append(data);
  put32(out, libdeflate_crc32(0, out.data() + at, out.size() - at));
}

inline std::uint32_t magnitude(std::uint8_t v) {
  const int s = static_cast<std::int8_t>(v);
  return static_cast<std::uint32_t>(s < 0 ? -s : s);
}

#if defined(PNG_WRITER_AVX2)
// |v| of each signed byte, summed by eights.
__attribute__((target("avx2"), always_inline)) inline __m256i magnitudes_avx2(__m256i v) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i neg = _mm256_cmpgt_epi8(zero, v);
  return _mm256_sad_epu8(_mm256_sub_epi8(_mm256_xor_si256(v, neg), neg), zero);
}

// Paeth's predictor on 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i paeth_avx2(__m256i a, __m256i b, __m256i c) {
  const __m256i db = _mm256_sub_epi16(b, c), da = _mm256_sub_epi16(a, c), dc = _mm256_add_epi16(db, da);
  const __m256i pa = _mm256_abs_epi16(db), pb = _mm256_abs_epi16(da), pc = _mm256_abs_epi16(dc);
  const __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
  const __m256i bc = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc));
  return _mm256_blendv_epi8(a, bc, not_a);
}

// The four filters of bytes [i, n) of `cur` over `prev`, thirty-two at a time (AVX2), into the trial
// rows, and their sums of magnitudes and the row's own added to `cost`: the same bytes and sums as
// the sixteen-byte loop below, in 256-bit lanes (Paeth's choice on the 16-bit halves of each
// 128-bit lane, packed back in their order). Gives where it stopped, fewer than 32 bytes before `n`.
__attribute__((target("avx2"))) std::size_t filter_rows_avx2(const std::uint8_t* cur, const std::uint8_t* prev,
                                                            unsigned bpp, std::size_t i, std::size_t n,
                                                            std::uint8_t* const (&f)[4],
                                                            std::array<std::uint32_t, 5>& cost) {
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
  __m256i s[5] = {zero, zero, zero, zero, zero};
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + i));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + i - bpp));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i - bpp));
    const __m256i v1 = _mm256_sub_epi8(x, a), v2 = _mm256_sub_epi8(x, b);
    const __m256i avg = _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
    const __m256i v3 = _mm256_sub_epi8(x, avg);
    const __m256i lo =
        paeth_avx2(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(c, zero));
    const __m256i hi =
        paeth_avx2(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(c, zero));
    const __m256i v4 = _mm256_sub_epi8(x, _mm256_packus_epi16(lo, hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(f[0] + i), v1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(f[1] + i), v2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(f[2] + i), v3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(f[3] + i), v4);
    s[0] = _mm256_add_epi64(s[0], magnitudes_avx2(x));
    s[1] = _mm256_add_epi64(s[1], magnitudes_avx2(v1));
    s[2] = _mm256_add_epi64(s[2], magnitudes_avx2(v2));
    s[3] = _mm256_add_epi64(s[3], magnitudes_avx2(v3));
    s[4] = _mm256_add_epi64(s[4], magnitudes_avx2(v4));
  }
  for (std::size_t k = 0; k < 5; ++k) {
    alignas(32) std::uint64_t part[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(part), s[k]);
    cost[k] += static_cast<std::uint32_t>(part[0] + part[1] + part[2] + part[3]);
  }
  return i;
}

const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

// How many of the n bytes at `p` are 0. On x86-64 sixteen at a time: each byte's match taken from a
// counter of bytes for up to 255 blocks, then summed by psadbw (std::count's loop widens every
// byte to 64 bits).
std::size_t count_zeros(const std::uint8_t* p, std::size_t n) {
  std::size_t zeros = 0, i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
    __m128i counts = zero;
    for (std::size_t b = 0; b < blocks; ++b, i += 16)
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
    const __m128i sums = _mm_sad_epu8(counts, zero);
    zeros += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < n; ++i) zeros += p[i] == 0;
  return zeros;
}

// The five filters of `cur` over `prev` (a row of zeros above the first), `bpp` bytes a pixel; the
// chosen one is written after its type byte to `out`. The four that are not the row itself are
// written to trial rows and each filter's sum of magnitudes is taken as it goes, in one pass; on
// x86-64 sixteen bytes at a time (SSE2, which every such processor has: the sums of magnitudes by
// psadbw, Paeth's choice on 16-bit lanes), thirty-two where the processor has AVX2, the same bytes
// and sums as byte by byte.
class RowFilter {
 public:
  explicit RowFilter(std::size_t n) : n_(n) {
    for (auto& t : trial_) t.resize(n);
  }

  void filter(const std::uint8_t* cur, const std::uint8_t* prev, unsigned bpp, std::uint8_t* out) {
    const std::size_t n = n_;
    std::array<std::uint32_t, 5> cost{};
    std::uint8_t* f1 = trial_[0].data();
    std::uint8_t* f2 = trial_[1].data();
    std::uint8_t* f3 = trial_[2].data();
    std::uint8_t* f4 = trial_[3].data();
    const std::size_t lead = std::min<std::size_t>(bpp, n);
    for (std::size_t i = 0; i < lead; ++i) {
      f1[i] = cur[i];
      f2[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      f3[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
      f4[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      cost[0] += magnitude(cur[i]);
      cost[1] += magnitude(f1[i]);
      cost[2] += magnitude(f2[i]);
      cost[3] += magnitude(f3[i]);
      cost[4] += magnitude(f4[i]);
    }
    std::size_t i = lead;
#if defined(PNG_WRITER_AVX2)
    if (kHasAvx2) {
      std::uint8_t* const f[4] = {f1, f2, f3, f4};
      i = filter_rows_avx2(cur, prev, bpp, i, n, f, cost);
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero, s4 = zero;
    const auto mag = [&](__m128i v) {  // |v| of each signed byte, summed by eights
      const __m128i neg = _mm_cmpgt_epi8(zero, v);
      return _mm_sad_epu8(_mm_sub_epi8(_mm_xor_si128(v, neg), neg), zero);
    };
    const auto paeth = [&](__m128i a, __m128i b, __m128i c) {  // 16-bit lanes
      const __m128i db = _mm_sub_epi16(b, c), da = _mm_sub_epi16(a, c), dc = _mm_add_epi16(db, da);
      const __m128i pa = _mm_max_epi16(db, _mm_sub_epi16(zero, db));
      const __m128i pb = _mm_max_epi16(da, _mm_sub_epi16(zero, da));
      const __m128i pc = _mm_max_epi16(dc, _mm_sub_epi16(zero, dc));
      const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
      const __m128i c_over_b = _mm_cmpgt_epi16(pb, pc);
      const __m128i bc = _mm_or_si128(_mm_and_si128(c_over_b, c), _mm_andnot_si128(c_over_b, b));
      return _mm_or_si128(_mm_and_si128(not_a, bc), _mm_andnot_si128(not_a, a));
    };
    for (; i + 16 <= n; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i - bpp));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - bpp));
      const __m128i v1 = _mm_sub_epi8(x, a), v2 = _mm_sub_epi8(x, b);
      // The floor of the mean: pavgb rounds up, so the odd sums lose their half.
      const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
      const __m128i v3 = _mm_sub_epi8(x, avg);
      const __m128i lo = paeth(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
      const __m128i hi = paeth(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
      const __m128i v4 = _mm_sub_epi8(x, _mm_packus_epi16(lo, hi));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(f1 + i), v1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(f2 + i), v2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(f3 + i), v3);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(f4 + i), v4);
      s0 = _mm_add_epi64(s0, mag(x));
      s1 = _mm_add_epi64(s1, mag(v1));
      s2 = _mm_add_epi64(s2, mag(v2));
      s3 = _mm_add_epi64(s3, mag(v3));
      s4 = _mm_add_epi64(s4, mag(v4));
    }
    const auto total = [](__m128i s) {
      return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s)) +
             static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s)));
    };
    cost[0] += total(s0);
    cost[1] += total(s1);
    cost[2] += total(s2);
    cost[3] += total(s3);
    cost[4] += total(s4);
#endif
    for (; i < n; ++i) {
      const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
      f1[i] = static_cast<std::uint8_t>(cur[i] - a);
      f2[i] = static_cast<std::uint8_t>(cur[i] - b);
      f3[i] = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1));
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      f4[i] = static_cast<std::uint8_t>(cur[i] - pred);
      cost[0] += magnitude(cur[i]);
      cost[1] += magnitude(f1[i]);
      cost[2] += magnitude(f2[i]);
      cost[3] += magnitude(f3[i]);
      cost[4] += magnitude(f4[i]);
    }
    const auto best = static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, best == 0 ? cur : trial_[best - 1].data(), n);
  }

 private:
  std::size_t n_;
  std::array<std::vector<std::uint8_t>, 4> trial_;  // Sub, Up, Average, Paeth
};

// Whether every alpha sample is 255. The pixels are taken as words and ANDed in runs of 4096
// without a branch inside a run (a loop the compiler turns into vector instructions): the alpha
// byte of the result is the AND of the run's alphas.
template <class Word>
bool alphas_opaque(const std::uint8_t* p, std::size_t pixels) {
  constexpr std::size_t kRun = 4096;
  for (std::size_t at = 0; at < pixels; at += kRun) {
    const std::size_t end = std::min(pixels, at + kRun);
    Word all = static_cast<Word>(~Word{0});
    for (std::size_t i = at; i < end; ++i) {
      Word w;
      std::memcpy(&w, p + i * sizeof(Word), sizeof(Word));
      all &= w;
    }
    std::uint8_t bytes[sizeof(Word)];
    std::memcpy(bytes, &all, sizeof(Word));
    if (bytes[sizeof(Word) - 1] != 255) return false;
  }
  return true;
}

bool all_opaque(const Image& img) {
  const std::size_t pixels = std::size_t{img.width()} * img.height();
  return img.channels() == 4 ? alphas_opaque<std::uint32_t>(img.data(), pixels)
                             : alphas_opaque<std::uint16_t>(img.data(), pixels);
}

// Room for compressed data, reserved at zlib's bound but not filled: only the pages zlib writes
// are ever touched, a small part of the bound for most drawn pictures.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { std::free(data_); }
  bool grow(std::size_t size) {
    char* p = static_cast<char*>(std::realloc(data_, size));
    if (!p) return false;
    data_ = p;
    size_ = size;
    return true;
  }
  void release() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
  }
  char* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Feeds `data` to zlib with `flush`, growing `out` as the output needs.
bool deflate_into(z_stream& z, Output& out, std::size_t& used, const std::uint8_t* data, std::size_t size, int flush) {
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    if (out.size() - used < 65536 && !out.grow(out.size() + std::max<std::size_t>(out.size() / 2, 65536))) return false;
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, 1U << 30));
    const uInt before = z.avail_out;
    const int rc = ::deflate(&z, flush);
    used += before - z.avail_out;
    if (rc == Z_STREAM_END) return true;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    if (flush != Z_FINISH && z.avail_in == 0 && z.avail_out != 0) return true;
  }
}

// A picture goes in 24 pieces (three rounds on eight threads, so that a slow piece holds up
// little), of 512 KiB to 4 MiB of filtered bytes each: each piece hashes the 32 KiB before it
// again, a cost that smaller pieces would make a large share of a small picture's.
constexpr std::size_t kPieces = 24, kMinPieceBytes = std::size_t{1} << 19, kMaxPieceBytes = std::size_t{1} << 22;
constexpr std::uint32_t kBandRows = 32;
constexpr std::size_t kWindow = 32768;
// A picture of up to 64 MiB of filtered bytes (4000 x 5000 RGB, 1080 x 1350 nearly ten times) is
// filtered whole first, and its bands' codings chosen: where most of its rows are to be matched (a
// photo), the picture is compressed at once by libdeflate at its level 4, which on photos writes
// files a little smaller than zlib's level 7 in a tenth of its time (and larger than zlib on flat
// colour and noise, where the bands keep zlib's codings). A larger picture goes piece by piece.
constexpr std::size_t kWholeBytes = std::size_t{64} << 20;
constexpr int kPhotoLevel = 4;
// In a picture too large to be held whole, a band whose reading says it is to be matched is coded
// as runs instead where up to 16 KiB of its middle row code no larger so. Filtered photos, grainy
// or through JPEG, are mostly literals, which runs code as well as matching does: their repeats of
// six bytes and more (which the reading counts) come by chance, and matching's search for longer
// ones, which finds few, is most of its cost (a 12000 x 12000 montage of six photos through JPEG,
// every band matched, took five and a half times the processor time to save, for a file 7 %
// larger). Drawn parts keep their matching. The sample is at most a thirty-second of the band
// (a seventieth at 12000 pixels wide), coded twice.
constexpr std::size_t kSampleBytes = 16384;

// How much of a stretch of filtered bytes a parse would cover with repeats of six bytes or more:
// runs (each byte the one before, which zlib's runs find too) and repeats from farther back (which
// only its matching finds), taken greedily, the farther ones found through a table of the last
// place of each hash of four bytes. Shorter repeats are left out: in a photo's noise they come by
// chance and gain little. It reads each byte about once, a small part of what coding it costs.
struct Repeats {
  std::size_t runs = 0, farther = 0;  // bytes covered
};

class RepeatFinder {
 public:
  // The repeats in `data`'s bytes from `from` on (the bytes before are their context).
  Repeats count(const std::uint8_t* data, std::size_t from, std::size_t size) {
    last_.fill(kNone);
    Repeats r;
    for (std::size_t p = 0; p + 4 <= size;) {
      std::uint32_t word;
      std::memcpy(&word, data + p, 4);
      const std::uint32_t h = (word * 2654435761U) >> (32 - kBits);
      const std::uint32_t at = last_[h];
      last_[h] = static_cast<std::uint32_t>(p);
      if (p < from) {
        ++p;
        continue;
      }
      std::size_t run = 0;
      while (p > 0 && p + run < size && data[p + run] == data[p - 1]) ++run;
      if (run >= kLongest) {
        r.runs += run;
        p += run;
        continue;
      }
      std::size_t len = 0;
      if (at != kNone)
        while (p + len < size && data[at + len] == data[p + len]) ++len;
      if (len >= kLongest) {
        r.farther += len;
        p += len;
        continue;
      }
      ++p;
    }
    return r;
  }

 private:
  static constexpr int kBits = 12;
  static constexpr std::size_t kLongest = 6;  // the shortest repeat counted
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::array<std::uint32_t, std::size_t{1} << kBits> last_{};
};

// One piece of the stream: raw deflate data ending on a byte boundary (the last one ending the
// stream), and the Adler-32 of the filtered bytes it holds.
struct Piece {
  Output data;
  std::size_t used = 0;
  std::size_t bytes = 0;  // filtered bytes
  uLong adler = 1;
  bool ok = false;
};

// The picture's rows, filtered and compressed piece by piece.
class Compressor {
 public:
  struct Coding {
    int level, strategy;
    friend bool operator==(const Coding&, const Coding&) = default;
  };

  Compressor(const Image& img, bool drop, const PngOptions& options)
      : img_(img),
        drop_(drop),
        channels_(drop ? img.channels() - 1U : img.channels()),
        n_(std::size_t{img.width()} * channels_),
        level_(std::clamp(options.compression, 0, 9)),
        filtered_(options.adaptive_filter),
        sample_bands_((n_ + 1) * img.height() > kWholeBytes),
        rows_per_piece_(piece_rows(n_ + 1, img.height())),
        pieces_((img.height() + rows_per_piece_ - 1) / rows_per_piece_) {
    // Holding the picture whole only saves time: where memory is short it goes piece by piece.
    if ((n_ + 1) * img.height() <= kWholeBytes) {
      try {
        // Not cleared: every row is filtered into it before any is read.
        whole_size_ = (n_ + 1) * img.height();
        whole_.reset(new std::uint8_t[whole_size_]);
        core::advise_huge_pages(whole_.get(), whole_size_);
        codings_.resize((img.height() + kBandRows - 1) / kBandRows);
      } catch (const std::bad_alloc&) {
        let_go_whole();
      }
    }
  }

  std::size_t piece_count() const { return pieces_.size(); }
  int level() const { return level_; }
  std::vector<Piece>& pieces() { return pieces_; }
  // Whether the filtered picture is held whole: filtered and its bands' codings chosen first.
  bool held_whole() const { return whole_ != nullptr; }
  void let_go_whole() {
    whole_.reset();
    whole_size_ = 0;
    std::vector<Coding>().swap(codings_);
  }

  // A picture held whole whose rows are mostly to be matched (a photo): its zlib stream,
  // written by libdeflate at once; none for any other.
  std::optional<std::string> photo_stream() const {
    std::size_t matched = 0;
    for (std::size_t b = 0; b < codings_.size(); ++b)
      if (codings_[b].strategy == Z_DEFAULT_STRATEGY)
        matched += std::min(kBandRows, img_.height() - static_cast<std::uint32_t>(b) * kBandRows);
    if (!held_whole() || !filtered_ || level_ == 0 || matched * 2 < img_.height()) return std::nullopt;
    // Where memory is short for it, zlib's pieces write the photo instead.
    libdeflate_compressor* c = libdeflate_alloc_compressor(std::min(level_, kPhotoLevel));
    if (!c) return std::nullopt;
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> held(c, libdeflate_free_compressor);
    try {
      std::string out(libdeflate_zlib_compress_bound(c, whole_size_), '\0');
      out.resize(libdeflate_zlib_compress(c, whole_.get(), whole_size_, out.data(), out.size()));
      if (out.empty()) return std::nullopt;
      return out;
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }

  // A thread's scratch: the filter's trial rows, two rows without their alpha, the filtered rows,
  // and one zlib stream for all the pieces it takes.
  class Worker {
   public:
    Worker(Compressor& c, bool choosing)
        : c_(c), choosing_(choosing), filter_(c.n_), rows_{std::vector<std::uint8_t>(c.n_), std::vector<std::uint8_t>(c.n_)} {}
    Worker(Worker&&) = default;
    ~Worker() {
      if (z_) ::deflateEnd(z_.get());
      if (sample_z_) ::deflateEnd(sample_z_.get());
    }
    // Made on first use, in its place (zlib's state points back at its stream), and reset for
    // each piece after that: a fresh stream costs its tables' allocation and clearing.
    z_stream* stream() {
      if (!z_) {
        auto z = std::make_unique<z_stream>();
        if (::deflateInit2(z.get(), c_.level_, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
        z_ = std::move(z);
      } else if (::deflateReset(z_.get()) != Z_OK) {
        return nullptr;
      }
      // Every piece starts from the same coding, whatever the thread's last piece ended on.
      if (::deflateParams(z_.get(), c_.level_, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
      return z_.get();
    }
    // The stream that codes a band's sample, reset for each.
    z_stream* sample_stream() {
      if (!sample_z_) {
        auto z = std::make_unique<z_stream>();
        if (::deflateInit2(z.get(), c_.level_, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
        sample_z_ = std::move(z);
        return sample_z_.get();
      }
      return ::deflateReset(sample_z_.get()) == Z_OK ? sample_z_.get() : nullptr;
    }
    void operator()(std::size_t i) {
      if (choosing_) c_.choose(i, *this);
      else c_.pieces_[i].ok = c_.compress_or_not(i, *this);
    }

   private:
    friend class Compressor;
    Compressor& c_;
    bool choosing_;
    RowFilter filter_;
    std::vector<std::uint8_t> rows_[2];
    std::vector<std::uint8_t> filtered_;
    std::unique_ptr<z_stream> z_;
    std::unique_ptr<z_stream> sample_z_;
    std::vector<Bytef> sampled_;
    RepeatFinder repeats_;
  };

 private:
  // Rows of a piece: a whole number of bands, unless the picture is one piece.
  static std::uint32_t piece_rows(std::size_t row, std::uint32_t height) {
    const std::size_t bytes = std::clamp(row * height / kPieces, kMinPieceBytes, kMaxPieceBytes);
    const std::size_t bands = std::max<std::size_t>(1, bytes / row / kBandRows);
    return static_cast<std::uint32_t>(std::min<std::size_t>(bands * kBandRows, height));
  }

  // Row y as written (without its alpha when that is dropped).
  const std::uint8_t* pixels(std::uint32_t y, Worker& w) const {
    const std::uint8_t* src = img_.row(y);
    if (!drop_) return src;
    std::uint8_t* dst = w.rows_[y & 1].data();
    const unsigned in = img_.channels();
    for (std::uint32_t x = 0; x < img_.width(); ++x)
      for (unsigned c = 0; c < channels_; ++c) dst[x * channels_ + c] = src[x * in + c];
    return dst;
  }

  // Rows first .. last - 1 filtered into `out`, a row of n + 1 bytes after another.
  void filter_rows(std::uint32_t first, std::uint32_t last, std::uint8_t* out, Worker& w) const {
    const std::vector<std::uint8_t> zeros(first == 0 ? n_ : 0, 0);
    const std::uint8_t* prev = first == 0 ? zeros.data() : pixels(first - 1, w);
    for (std::uint32_t y = first; y < last; ++y, out += n_ + 1) {
      const std::uint8_t* cur = pixels(y, w);
      if (filtered_) {
        w.filter_.filter(cur, prev, channels_, out);
      } else {
        out[0] = 0;
        std::memcpy(out + 1, cur, n_);
      }
      prev = cur;
    }
  }

  // A piece of a picture held whole: its rows filtered in their place and its bands' codings chosen.
  void choose(std::size_t i, Worker& w) {
    const std::size_t row = n_ + 1;
    const auto y0 = static_cast<std::uint32_t>(i * rows_per_piece_);
    const std::uint32_t y1 = std::min(img_.height(), y0 + rows_per_piece_);
    filter_rows(y0, y1, whole_.get() + std::size_t{y0} * row, w);
    for (std::uint32_t b0 = y0; b0 < y1; b0 += kBandRows)
      codings_[b0 / kBandRows] = band_coding(w, whole_.get() + std::size_t{b0} * row, std::min(kBandRows, y1 - b0));
  }

  // A piece that finds no memory is left to be written again (see encode_png).
  bool compress_or_not(std::size_t i, Worker& w) {
    try {
      return compress(i, w);
    } catch (const std::bad_alloc&) {
      std::vector<std::uint8_t>().swap(w.filtered_);
      return false;
    }
  }

  bool compress(std::size_t i, Worker& w) {
    const std::size_t row = n_ + 1;
    const auto y0 = static_cast<std::uint32_t>(i * rows_per_piece_);
    const std::uint32_t y1 = std::min(img_.height(), y0 + rows_per_piece_);
    // A picture not held whole is filtered a band at a time: the rows above the piece whose
    // filtered bytes fill zlib's window, then each band, in the worker's one buffer.
    const std::uint32_t lead =
        held_whole() ? 0 : std::min<std::uint32_t>(y0, static_cast<std::uint32_t>((kWindow + row - 1) / row));
    if (!held_whole()) w.filtered_.resize(std::size_t{std::max(lead, std::min(kBandRows, y1 - y0))} * row);
    const std::size_t size = std::size_t{y1 - y0} * row;
    Piece& piece = pieces_[i];
    piece.bytes = size;
    piece.adler = 1;
    z_stream* zs = w.stream();
    if (!zs) return false;
    z_stream& z = *zs;
    bool ok = true;
    if (held_whole()) {
      const std::size_t primed = std::min(kWindow, std::size_t{y0} * row);
      const std::uint8_t* body = whole_.get() + std::size_t{y0} * row;
      ok = primed == 0 || ::deflateSetDictionary(&z, body - primed, static_cast<uInt>(primed)) == Z_OK;
    } else if (lead > 0) {
      filter_rows(y0 - lead, y0, w.filtered_.data(), w);
      const std::size_t primed = std::min(kWindow, std::size_t{lead} * row);
      ok = ::deflateSetDictionary(&z, w.filtered_.data() + std::size_t{lead} * row - primed, static_cast<uInt>(primed)) == Z_OK;
    }
    // Room for a good part of what the piece may take; more is added as zlib needs it.
    ok = ok && piece.data.grow(std::min(static_cast<std::size_t>(::deflateBound(&z, static_cast<uLong>(size))) + 64,
                                        size / 16 + 65536));
    Coding coding{level_, Z_DEFAULT_STRATEGY};
    for (std::uint32_t b0 = y0; ok && b0 < y1; b0 += kBandRows) {
      const std::uint32_t count = std::min(kBandRows, y1 - b0);
      const std::uint8_t* band;
      if (held_whole()) {
        band = whole_.get() + std::size_t{b0} * row;
      } else {
        filter_rows(b0, b0 + count, w.filtered_.data(), w);
        band = w.filtered_.data();
      }
      const std::size_t band_size = std::size_t{count} * row;
      // libdeflate's checksums run several times faster than zlib's on wide vectors.
      piece.adler = libdeflate_adler32(static_cast<std::uint32_t>(piece.adler), band, band_size);
      const Coding want = held_whole() ? codings_[b0 / kBandRows] : band_coding(w, band, count);
      if (want != coding) {
        // What came before is compressed as it was asked for; the new strategy starts here.
        ok = deflate_into(z, piece.data, piece.used, nullptr, 0, Z_BLOCK);
        ok = ok && (piece.data.size() - piece.used >= 65536 || piece.data.grow(piece.data.size() + 65536));
        if (ok) {
          z.next_out = reinterpret_cast<Bytef*>(piece.data.data() + piece.used);
          z.avail_out = static_cast<uInt>(std::min<std::size_t>(piece.data.size() - piece.used, 1U << 30));
          const uInt room = z.avail_out;
          ok = set_coding(z, want);
          piece.used += room - z.avail_out;
        }
        coding = want;
      }
      const bool end = b0 + count == y1;
      ok = ok && deflate_into(z, piece.data, piece.used, band, band_size,
                              !end ? Z_NO_FLUSH : i + 1 == pieces_.size() ? Z_FINISH : Z_SYNC_FLUSH);
    }
    // What the piece did not fill goes back: the pieces wait for one another, held together.
    if (ok && piece.used > 0) piece.data.grow(piece.used);
    return ok;
  }

  // Sets `z` to code as `c` from here on.
  bool set_coding(z_stream& z, const Coding& c) const {
    if (::deflateParams(&z, c.level, c.strategy) != Z_OK) return false;
    // A flat band's level searches chains of 1024 for matches of up to 258 and looks for a longer
    // one after any under 128, most of its time spent on long runs of small repeats: a chain of
    // 128, cut to a quarter once a match of 8 is found, and a second look only after matches under
    // 32 keep nearly all it finds (the files stay within a per cent) at about half its time.
    // (Going back to the chosen level, zlib takes that level's own search again.)
    return c.level <= level_ || c.level < 4 || ::deflateTune(&z, 8, 32, 258, 128) == Z_OK;
  }

  // Whether a stretch of the middle row of a band (after the rows above it in the band, as its
  // window) codes no larger as runs than as `matched`. Either way fails, it is matched.
  bool runs_do_as_well(Worker& w, const std::uint8_t* band, std::uint32_t count, const Coding& matched) const {
    const std::size_t row = n_ + 1, before = std::size_t{count / 2} * row;
    const std::size_t size = std::min(row, kSampleBytes), window = std::min(kWindow, before);
    const std::uint8_t* sample = band + before;
    std::size_t coded[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      z_stream* z = w.sample_stream();
      if (!z || !set_coding(*z, k == 0 ? Coding{level_, Z_RLE} : matched)) return false;
      if (k == 1 && window > 0 && ::deflateSetDictionary(z, sample - window, static_cast<uInt>(window)) != Z_OK) return false;
      w.sampled_.resize(static_cast<std::size_t>(::deflateBound(z, static_cast<uLong>(size))) + 64);
      z->next_in = const_cast<Bytef*>(sample);
      z->avail_in = static_cast<uInt>(size);
      z->next_out = w.sampled_.data();
      z->avail_out = static_cast<uInt>(w.sampled_.size());
      if (::deflate(z, Z_FINISH) != Z_STREAM_END) return false;
      coded[k] = w.sampled_.size() - z->avail_out;
    }
    return coded[0] <= coded[1];
  }

  // The coding of a band, told from its bytes without coding them. A band mostly of zeros (flat
  // colour, text, gradients) is matched a level above the chosen one, with zlib's strategy for
  // filtered data: matching is cheap there and finds more. Any other band is read on two of its
  // rows (each after the row above it): where repeats from farther back than a byte cover a
  // quarter of them and more than runs do (a photo that went through JPEG: runs would lose much of
  // what matching finds), it is matched at the chosen level; otherwise (noise, or patterns that
  // repeat byte by byte) it is coded as runs, where matching would find little more at several
  // times the cost.
  Coding band_coding(Worker& w, const std::uint8_t* band, std::uint32_t count) const {
    const Coding matched{level_, Z_DEFAULT_STRATEGY};
    if (!filtered_ || level_ == 0) return matched;
    const std::size_t row = n_ + 1, size = std::size_t{count} * row;
    const std::size_t zeros = count_zeros(band, size);
    // A band of nothing but zeros (a transparent part of a picture, its rows unfiltered), or of
    // hardly anything else (flat colour, of which filtering leaves a pixel or two a row), is coded
    // as runs: they find there what matching does, within a few bytes, in a fraction of its time.
    // Text, edges and gradients leave more, which matching writes much smaller (measured: bands of
    // over 0.9 % other than zeros came out 40 % larger and more as runs).
    if ((size - zeros) * 200 <= size) return {level_, Z_RLE};
    if (zeros * 2 >= size) return sampled(w, band, count, {std::min(level_ + 1, 9), Z_FILTERED});
    if (count < 8) return matched;
    Repeats r;
    for (std::uint32_t k = 0; k < 2; ++k) {
      const std::uint8_t* at = band + std::size_t{(2 * k + 1) * count / 4} * row;
      const Repeats found = w.repeats_.count(at - row, row, 2 * row);
      r.runs += found.runs;
      r.farther += found.farther;
    }
    return r.farther * 4 >= 2 * row && r.farther > r.runs ? sampled(w, band, count, matched) : Coding{level_, Z_RLE};
  }

  // `matched`, unless the picture is large and its sample says runs do as well (see kSampleBytes).
  Coding sampled(Worker& w, const std::uint8_t* band, std::uint32_t count, const Coding& matched) const {
    return sample_bands_ && count >= 2 && runs_do_as_well(w, band, count, matched) ? Coding{level_, Z_RLE} : matched;
  }

  const Image& img_;
  const bool drop_;
  const unsigned channels_;
  const std::size_t n_;
  const int level_;
  const bool filtered_;
  const bool sample_bands_;
  const std::uint32_t rows_per_piece_;
  std::vector<Piece> pieces_;
  std::unique_ptr<std::uint8_t[]> whole_;  // the filtered picture, when held whole
  std::size_t whole_size_ = 0;
  std::vector<Coding> codings_;  // its bands' codings
};

// ---- Stored pictures ----
//
// A picture asked for in stored blocks and unfiltered (the compared pictures, decoded again at
// once) is written directly, without zlib: each row is its filter byte 0 and its samples; the rows,
// end to end, go in stored deflate blocks of 65535 bytes (the last shorter) after one zlib header,
// and the Adler-32 of them all ends the stream. The stream is cut into IDAT chunks of a whole
// number of blocks, each chunk written, with its CRC, on whichever thread is free, into its place in
// a file whose size is known before a byte of it is written; the chunks' Adler-32s are combined
// at the end.

constexpr std::size_t kStoredBlock = 65535;
constexpr std::size_t kBlocksPerChunk = 16;  // about 1 MiB an IDAT chunk

inline void be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

class StoredWriter {
 public:
  StoredWriter(const Image& img, bool drop)
      : img_(img),
        in_(img.channels()),
        out_ch_(drop ? img.channels() - 1U : img.channels()),
        n_(std::size_t{img.width()} * out_ch_),
        raw_(std::size_t{img.height()} * (n_ + 1)),
        blocks_((raw_ + kStoredBlock - 1) / kStoredBlock),
        chunks_((blocks_ + kBlocksPerChunk - 1) / kBlocksPerChunk) {}

  std::size_t chunk_count() const { return chunks_; }
  unsigned channels() const { return out_ch_; }

  // The bytes of chunk j's data (its blocks, the zlib header in the first, the checksum in the last).
  std::size_t chunk_data(std::size_t j) const {
    const std::size_t b0 = j * kBlocksPerChunk, b1 = std::min(blocks_, b0 + kBlocksPerChunk);
    const std::size_t first = b0 * kStoredBlock, last = std::min(raw_, b1 * kStoredBlock);
    return (last - first) + 5 * (b1 - b0) + (j == 0 ? 2 : 0) + (j + 1 == chunks_ ? 4 : 0);
  }
  // Where chunk j starts in the file: after the signature, the header chunk and the chunks before
  // (each of them whole blocks, the first with the zlib header too).
  std::size_t chunk_at(std::size_t j) const { return 33 + j * (12 + kBlocksPerChunk * (5 + kStoredBlock)) + (j > 0 ? 2 : 0); }
  std::size_t file_size() const { return chunk_at(chunks_ - 1) + 12 + chunk_data(chunks_ - 1) + 12; }

  // Chunk j written at `file + chunk_at(j)`, all but the checksum of the last; its Adler-32 and the
  // running CRC of its type and data kept for the end.
  void write_chunk(std::size_t j, std::uint8_t* file) {
    std::uint8_t* p = file + chunk_at(j);
    be32(p, static_cast<std::uint32_t>(chunk_data(j)));
    std::memcpy(p + 4, "IDAT", 4);
    std::uint8_t* start = p + 4;
    std::uint8_t* d = p + 8;
    if (j == 0) {  // a 32 KiB window, no dictionary, the class of level 0
      *d++ = 0x78;
      *d++ = 0x01;
    }
    std::uint32_t crc = libdeflate_crc32(0, start, static_cast<std::size_t>(d - start));
    std::uint32_t adler = 1;
    const std::size_t b0 = j * kBlocksPerChunk, b1 = std::min(blocks_, b0 + kBlocksPerChunk);
    for (std::size_t b = b0; b < b1; ++b) {
      const std::size_t from = b * kStoredBlock, len = std::min(kStoredBlock, raw_ - from);
      d[0] = b + 1 == blocks_ ? 1 : 0;  // the final flag; type 0, stored
      d[1] = static_cast<std::uint8_t>(len);
      d[2] = static_cast<std::uint8_t>(len >> 8);
      d[3] = static_cast<std::uint8_t>(~len);
      d[4] = static_cast<std::uint8_t>(~len >> 8);
      copy_raw(from, len, d + 5);
      crc = libdeflate_crc32(crc, d, 5 + len);
      adler = libdeflate_adler32(adler, d + 5, len);
      d += 5 + len;
    }
    crcs_[j] = crc;
    adlers_[j] = adler;
  }

  // The file: signature, header chunk, the IDAT chunks (on up to `threads` threads), IEND.
  std::string write(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, unsigned threads) {
    std::string file(file_size(), '\0');
    auto* f = reinterpret_cast<std::uint8_t*>(file.data());
    std::memcpy(f, "\x89PNG\r\n\x1a\n", 8);
    be32(f + 8, 13);
    std::memcpy(f + 12, "IHDR", 4);
    be32(f + 16, width);
    be32(f + 20, height);
    f[24] = 8;
    f[25] = colour_type;  // deflate, filtering by rows, no interlace: three zeros
    be32(f + 29, libdeflate_crc32(0, f + 12, 17));
    crcs_.assign(chunks_, 0);
    adlers_.assign(chunks_, 1);
    core::in_parallel(chunks_, threads, [&](std::size_t j) { write_chunk(j, f); });
    uLong adler = 1;
    for (std::size_t j = 0; j < chunks_; ++j) {
      const std::size_t b0 = j * kBlocksPerChunk * kStoredBlock;
      const std::size_t bytes = std::min(raw_, b0 + kBlocksPerChunk * kStoredBlock) - b0;
      adler = ::adler32_combine(adler, adlers_[j], static_cast<z_off_t>(bytes));
    }
    std::uint8_t* last = f + chunk_at(chunks_ - 1);
    std::uint8_t* sum = last + 8 + chunk_data(chunks_ - 1) - 4;
    be32(sum, static_cast<std::uint32_t>(adler));
    crcs_.back() = libdeflate_crc32(crcs_.back(), sum, 4);
    for (std::size_t j = 0; j < chunks_; ++j) be32(f + chunk_at(j) + 8 + chunk_data(j), crcs_[j]);
    std::uint8_t* end = f + file.size() - 12;
    be32(end, 0);
    std::memcpy(end + 4, "IEND", 4);
    be32(end + 8, libdeflate_crc32(0, end + 4, 4));
    return file;
  }

 private:
  // The rows' bytes from..from + len - 1 (each row its filter byte, then its samples) into `d`.
  void copy_raw(std::size_t from, std::size_t len, std::uint8_t* d) const {
    const std::size_t row = n_ + 1;
    auto y = static_cast<std::uint32_t>(from / row);
    std::size_t col = from % row;
    while (len > 0) {
      if (col == 0) {
        *d++ = 0;
        --len;
        col = 1;
        continue;
      }
      const std::size_t take = std::min(len, row - col);
      copy_samples(y, col - 1, take, d);
      d += take;
      len -= take;
      col += take;
      if (col == row) {
        col = 0;
        ++y;
      }
    }
  }

  // Samples at..at + count - 1 of row y as written (without the alpha when it is dropped).
  void copy_samples(std::uint32_t y, std::size_t at, std::size_t count, std::uint8_t* d) const {
    const std::uint8_t* src = img_.row(y);
    if (out_ch_ == in_) {
      std::memcpy(d, src + at, count);
      return;
    }
    std::size_t pixel = at / out_ch_;
    unsigned c = static_cast<unsigned>(at % out_ch_);
    // The part of a pixel a block boundary cut, then whole pixels, then the part of one.
    while (count > 0 && c != 0) {
      *d++ = src[pixel * in_ + c];
      --count;
      if (++c == out_ch_) {
        c = 0;
        ++pixel;
      }
    }
    const std::uint8_t* s = src + pixel * in_;
    if (out_ch_ == 3) {
      for (; count >= 3; count -= 3, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    } else {
      for (; count >= 1 && out_ch_ == 1; --count, s += 2) *d++ = s[0];
    }
    for (unsigned k = 0; k < count; ++k) *d++ = s[k];
  }

  const Image& img_;
  const unsigned in_, out_ch_;
  const std::size_t n_, raw_, blocks_, chunks_;
  std::vector<std::uint32_t> crcs_, adlers_;
};

}  // namespace

MediaResult<std::string> encode_png(const Image& img, const PngOptions& options) {
  if (img.empty() || img.depth() != 8 || img.channels() < 1 || img.channels() > 4)
    return core::unexpected(MediaError::encode("nothing to encode"));
  const bool drop = options.drop_opaque_alpha && img.has_alpha() && all_opaque(img);
  const unsigned channels = drop ? img.channels() - 1U : img.channels();
  static constexpr std::uint8_t kColourType[5] = {0, 0, 4, 2, 6};

  if (std::clamp(options.compression, 0, 9) == 0 && !options.adaptive_filter) {
    try {
      StoredWriter writer(img, drop);
      // Every chunk but the last is as long as the first, far below PNG's limit of 2^31 - 1.
      return writer.write(img.width(), img.height(), kColourType[channels], options.threads);
    } catch (const std::bad_alloc&) {
      return core::unexpected(MediaError::encode("out of memory"));
    }
  }

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, img.width());
  put32(ihdr, img.height());
  ihdr += std::string("\x08", 1);
  ihdr.push_back(static_cast<char>(kColourType[channels]));
  ihdr.append(3, '\0');  // deflate, adaptive filtering, no interlace
  chunk(out, "IHDR", ihdr);

  try {
    Compressor compressor(img, drop, options);
    if (compressor.held_whole()) {
      try {
        core::in_parallel_with(compressor.piece_count(), options.threads,
                               [&compressor] { return Compressor::Worker(compressor, true); });
      } catch (const std::bad_alloc&) {
        // Where memory is short beside the whole picture, it goes piece by piece.
        compressor.let_go_whole();
      }
      if (auto photo = compressor.photo_stream()) {
        // One IDAT chunk, whose length must stay below 2^31 (a picture held whole is far smaller).
        chunk(out, "IDAT", *photo);
        chunk(out, "IEND", {});
        return out;
      }
    }
    try {
      core::in_parallel_with(compressor.piece_count(), options.threads,
                             [&compressor] { return Compressor::Worker(compressor, false); });
    } catch (const std::bad_alloc&) {
      // A thread that found no memory for its scratch took no piece; the others are done.
    }
    auto& pieces = compressor.pieces();
    // A piece that found no memory beside the others' is written again on this thread alone, now
    // that their scratch is gone.
    if (std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return !p.ok; })) {
      Compressor::Worker alone(compressor, false);
      for (std::size_t i = 0; i < pieces.size(); ++i)
        if (!pieces[i].ok) {
          pieces[i].data.release();
          pieces[i].used = 0;
          alone(i);
        }
    }
    std::size_t size = 6;  // the zlib header and the checksum
    uLong adler = 1;
    for (const Piece& p : pieces) {
      if (!p.ok) return core::unexpected(MediaError::encode("the picture could not be compressed"));
      size += p.used;
      adler = ::adler32_combine(adler, p.adler, static_cast<z_off_t>(p.bytes));
    }
    // One IDAT chunk, whose length must stay below 2^31.
    if (size > 0x7FFFFFFFU) return core::unexpected(MediaError::encode("the picture is too large for a PNG file"));
    // The zlib header zlib itself would write: a 32 KiB window and the level's class.
    const int level = compressor.level();
    const unsigned level_class = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = 0x7800U | (level_class << 6);
    header += 31 - header % 31;
    out.reserve(out.size() + size + 24);
    put32(out, static_cast<std::uint32_t>(size));
    const std::size_t at = out.size();
    out.append("IDAT", 4);
    out.push_back(static_cast<char>(header >> 8));
    out.push_back(static_cast<char>(header & 0xFF));
    for (Piece& p : pieces) {
      out.append(p.data.data(), p.used);
      p.data.release();
    }
    put32(out, static_cast<std::uint32_t>(adler));
    put32(out, libdeflate_crc32(0, out.data() + at, out.size() - at));
    chunk(out, "IEND", {});
    return out;
  } catch (const std::bad_alloc&) {
    return core::unexpected(MediaError::encode("out of memory"));
  }
}

}  // namespace media
