// The PNG writer of pictures drawn from documents (`encode_png` with options). Each row takes the
// filter whose output has the smallest sum of magnitudes, and the rows are coded in bands of 32,
// each the way a cheap reading of its bytes says suits it (see `band_coding`):
//  - a band almost wholly of zeros, or mostly of zeros in runs (flat colour, text, shapes), is
//    matched by zlib a level above the chosen one, on a shorter search than that level's, or coded
//    by zlib as runs where it is hardly anything but zeros;
//  - a photo's grain and noise, where matching finds only chance repeats that cost more than the
//    literals they replace, is coded as literals and runs of eight bytes and more, with Huffman
//    codes made for each block (deflate_blocks.hpp): smaller than any zlib setting writes it, at a
//    fraction of a matcher's time;
//  - any other (a photo through JPEG, smooth colour) is matched by libdeflate, which finds more
//    there than zlib in a fraction of its time.
//
// The bands go in pieces, each on whichever thread is free; a piece ends on a byte boundary and
// none is final, so that the pieces, laid end to end after one zlib header and before an empty
// final block and the checksum of them all, are one stream. Within a piece, each run of bands of
// one coding is coded at once: zlib's primed with the 32 KiB of filtered bytes before it (the rows
// above a piece filtered again), so that it finds the matches one stream would, and ending in a
// sync flush; libdeflate's, which takes no such start, as a whole stream of its own made to go on
// (its final block marked as not final, then an empty stored block); the literals' blocks ending
// in an empty stored block. The pieces are cut by size alone and a band's coding depends on its
// bytes alone, so the file is the same on any number of threads. Where memory is short (the engine
// runs under a data-size limit), a piece that found no room is written again on one thread: the
// same file, more slowly.
//
// A picture asked for at compression 0 and unfiltered does not go to zlib at all: its rows are
// copied into stored blocks (see "Stored pictures" below).
//
// Either library is enough where the other cannot be loaded (see `Coders`): what a band would go to
// the one that is not there goes to the other (or, where neither matcher takes it, to the literals'
// coder), and the checksums are taken by the one there. The file then holds the same picture in
// other bytes.

#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/resource.h>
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
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/parallel_for.hpp"
#include "core/safe_path.hpp"
#include "core/try.hpp"
#include "deflate_blocks.hpp"
#include "media/codec.hpp"
#include "picture_libraries.hpp"

namespace media {

namespace {

// The coding libraries the writer has: each that loads with every function it calls of it
// (detail::loaded), at least one of the two. Its checksums are libdeflate's where it is there,
// several times faster than zlib's on wide vectors, else zlib's, which are the same numbers.
struct Coders {
  bool zlib = false, deflate = false;

  std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size) const {
    if (deflate) return libdeflate_crc32(crc, data, size);
    return static_cast<std::uint32_t>(::crc32_z(crc, static_cast<const Bytef*>(data), size));
  }
  std::uint32_t adler32(std::uint32_t adler, const void* data, std::size_t size) const {
    if (deflate) return libdeflate_adler32(adler, data, size);
    return static_cast<std::uint32_t>(::adler32_z(adler, static_cast<const Bytef*>(data), size));
  }
};

// The Adler-32 of two runs of bytes end to end, from each one's and the second's length: its low
// half the two low halves' sum less the 1 each starts from, its high half the two high halves' sum
// and the second run's length times the first's low half less one, all modulo 65521 (RFC 1950).
std::uint32_t adler32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_bytes) {
  constexpr std::uint64_t kBase = 65521;
  const std::uint64_t n = second_bytes % kBase;
  const std::uint64_t a1 = first & 0xFFFFU, b1 = first >> 16, a2 = second & 0xFFFFU, b2 = second >> 16;
  const std::uint64_t a = (a1 + a2 + kBase - 1) % kBase;
  const std::uint64_t b = (b1 + b2 + n * a1 + kBase - n) % kBase;
  return static_cast<std::uint32_t>((b << 16) | a);
}

void put32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(b, 4);
}

void chunk(std::string& out, const char* type, std::string_view data, const Coders& coders) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t at = out.size();
  out.append(type, 4);
  out.append(data);
  put32(out, coders.crc32(0, out.data() + at, out.size() - at));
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

// A thread's scratch of many bytes, mapped for it alone and unmapped when let go: the allocator
// keeps what a thread frees for that thread, where under a data-size limit (the engine runs under
// one) no other thread, nor the piece written again alone, can have it.
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  Scratch(Scratch&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  ~Scratch() { release(); }
  // Room for `size` bytes, their contents not kept; throws std::bad_alloc where none is to be had.
  void resize(std::size_t size) {
    if (size <= size_) return;
    release();
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(p);
    size_ = size;
  }
  void release() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
  std::uint8_t* data() { return data_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// zlib's state in mapped scratch of its own (see Scratch), freed to the system with the stream.
voidpf mapped_alloc(voidpf, uInt items, uInt size) {
  const std::size_t n = std::size_t{items} * size + sizeof(std::size_t);
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return Z_NULL;
  *static_cast<std::size_t*>(p) = n;
  return static_cast<char*>(p) + sizeof(std::size_t);
}
void mapped_free(voidpf, voidpf address) {
  if (!address) return;
  char* p = static_cast<char*>(address) - sizeof(std::size_t);
  ::munmap(p, *reinterpret_cast<std::size_t*>(p));
}

// Feeds `data` to zlib with `flush` (no flush or a sync flush), growing `out` as the output needs.
bool deflate_into(z_stream& z, deflate::Buffer& out, const std::uint8_t* data, std::size_t size, int flush) {
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    if (!out.reserve(65536)) return false;
    z.next_out = out.end();
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.room(), 1U << 30));
    const uInt before = z.avail_out;
    const int rc = ::deflate(&z, flush);
    out.commit(before - z.avail_out);
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    if (z.avail_in == 0 && z.avail_out != 0) return true;
  }
}

// A picture goes in 24 pieces (three rounds on eight threads, so that a slow piece holds up
// little), of 512 KiB to 4 MiB of filtered bytes each: each piece filters and hashes the 32 KiB
// before it again, a cost that smaller pieces would make a large share of a small picture's.
constexpr std::size_t kPieces = 24, kMinPieceBytes = std::size_t{1} << 19, kMaxPieceBytes = std::size_t{1} << 22;
constexpr std::uint32_t kBandRows = 32;
// The most threads a picture is written on (a setting of none takes as many as the machine has, up to this).
constexpr unsigned kMaxWriteThreads = 8;
constexpr std::size_t kWindow = 32768;
// A band is told apart by this many of its middle rows, each coded twice, quickly.
constexpr std::uint32_t kSampleRows = 4;
// Libdeflate's level of photos, at the drawn pictures' compression 7; a level lower or higher
// moves it as much (at least 1).
constexpr int kPhotoLevel = 4;

// One piece of the stream: raw deflate data ending on a byte boundary, not final, and the Adler-32
// of the filtered bytes it holds.
struct Piece {
  deflate::Buffer data;
  std::size_t bytes = 0;  // filtered bytes
  std::uint32_t adler = 1;
  bool ok = false;
};

// The picture's rows, filtered and compressed piece by piece.
class Compressor {
 public:
  // How a band is coded. A run of bands of one coding in a piece is coded at once.
  enum class Coding : std::uint8_t {
    literals,  // literals and runs (deflate::LiteralCoder)
    photo,     // libdeflate, at once
    matched,   // zlib, primed with the 32 KiB before
    runs,      // zlib's runs, the same
  };

  Compressor(const Image& img, bool drop, const PngOptions& options, const Coders& coders)
      : coders_(coders),
        img_(img),
        drop_(drop),
        channels_(drop ? img.channels() - 1U : img.channels()),
        n_(std::size_t{img.width()} * channels_),
        level_(std::clamp(options.compression, 0, 9)),
        filtered_(options.adaptive_filter),
        rows_per_piece_(piece_rows(n_ + 1, img.height())),
        pieces_((img.height() + rows_per_piece_ - 1) / rows_per_piece_) {}

  std::size_t piece_count() const { return pieces_.size(); }
  // About what a thread's scratch takes at most: its piece's filtered rows and those above, its
  // coders' state (zlib's and libdeflate's two), and the room for its output.
  std::size_t scratch_bytes() const { return piece_bytes(n_ + 1, rows_per_piece_) + (std::size_t{3} << 20); }
  // What a thread holds for pieces of `rows` rows of `row` filtered bytes, its coders aside: the
  // piece's rows filtered and the window before them, and the room for its output.
  static std::size_t piece_bytes(std::size_t row, std::uint32_t rows) {
    const std::size_t bytes = std::size_t{rows} * row;
    return bytes + kWindow + bytes / 8;
  }
  int level() const { return level_; }
  std::vector<Piece>& pieces() { return pieces_; }

  // A thread's scratch: the filter's trial rows, two rows without their alpha, the piece's
  // filtered rows, and the coders: zlib's made when first needed and kept for every piece it takes,
  // libdeflate's made for each use and let go at once.
  class Worker {
   public:
    explicit Worker(Compressor& c) : c_(c), filter_(c.n_), rows_{std::vector<std::uint8_t>(c.n_), std::vector<std::uint8_t>(c.n_)} {}
    Worker(Worker&&) = default;
    ~Worker() {
      if (z_) ::deflateEnd(z_.get());
    }
    void operator()(std::size_t i) { c_.pieces_[i].ok = c_.compress_or_not(i, *this); }

   private:
    friend class Compressor;
    using Deflater = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;
    // Made in its place (zlib's state points back at its stream) on first use, and reset after.
    z_stream* stream() {
      if (!z_) {
        auto z = std::make_unique<z_stream>();
        z->zalloc = mapped_alloc;
        z->zfree = mapped_free;
        if (::deflateInit2(z.get(), c_.level_, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
        z_ = std::move(z);
        return z_.get();
      }
      return ::deflateReset(z_.get()) == Z_OK ? z_.get() : nullptr;
    }
    libdeflate_compressor* deflater(Deflater& d, int level) {
      if (!d) d.reset(libdeflate_alloc_compressor(level));
      return d.get();
    }

    Compressor& c_;
    RowFilter filter_;
    std::vector<std::uint8_t> rows_[2];
    Scratch filtered_;
    std::vector<Coding> codings_;
    std::unique_ptr<z_stream> z_;
    Deflater photo_{nullptr, libdeflate_free_compressor}, sample_{nullptr, libdeflate_free_compressor};
    std::vector<std::uint8_t> sampled_;
    deflate::LiteralCoder literals_;
  };

  // Rows of a piece: a whole number of bands, unless the picture is one piece.
  static std::uint32_t piece_rows(std::size_t row, std::uint32_t height) {
    const std::size_t bytes = std::clamp(row * height / kPieces, kMinPieceBytes, kMaxPieceBytes);
    const std::size_t bands = std::max<std::size_t>(1, bytes / row / kBandRows);
    return static_cast<std::uint32_t>(std::min<std::size_t>(bands * kBandRows, height));
  }

 private:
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

  // The coding of a band. A band almost wholly of zeros (flat colour, text, shapes, whose repeats
  // reach across bands) is matched by zlib, a level above the chosen one, or coded as runs where it
  // is hardly anything but zeros. Any other is told by a few of its middle rows, coded as literals
  // and runs and by libdeflate's quickest matching. Where matching finds no more than the literals
  // code alone, by a margin that grows with the band's zeros past a tenth (in a sample taken alone
  // matching misses the repeats from the rows above, which a band rich in zeros has most, while a
  // noisy photo's few zeros come by chance and a deeper search finds less), the band is a
  // photo's grain or noise, whose repeats come by chance and cost more than they save: it is coded
  // as literals and runs, at a fraction of any matcher's time, and no larger. Otherwise it is
  // matched: by zlib where it is mostly zeros and they lie in runs or matching halves the sample
  // (drawn shapes and text); by libdeflate at once where it is not (a photo through JPEG, whose
  // repeats lie within the band, and smooth colour with grain, where zlib's search finds little
  // more at many times the cost), which finds more than zlib there in a fraction of its time.
  // Where one of the libraries is not there, a band it would take goes to the other: without zlib,
  // every matched band to libdeflate; without libdeflate, which the sample is coded by, every band
  // to zlib.
  Coding band_coding(Worker& w, const std::uint8_t* band, std::uint32_t count) const {
    const Coding coding = coding_of(w, band, count);
    if (!coders_.zlib && (coding == Coding::matched || coding == Coding::runs)) return Coding::photo;
    return coding;
  }
  Coding coding_of(Worker& w, const std::uint8_t* band, std::uint32_t count) const {
    if (!filtered_ || level_ == 0) return Coding::matched;
    const std::size_t row = n_ + 1, size = std::size_t{count} * row;
    const std::size_t zeros = count_zeros(band, size);
    if ((size - zeros) * 200 <= size) return Coding::runs;
    if (zeros * 10 >= size * 9 || !coders_.deflate) return Coding::matched;
    const std::uint32_t rows = count >= 2 * kSampleRows ? kSampleRows : count;
    const std::uint8_t* sample = band + std::size_t{(count - rows) / 2} * row;
    const std::size_t sample_size = std::size_t{rows} * row;
    const auto as_literals = static_cast<double>(w.literals_.measure(sample, sample_size));
    const double in_runs = static_cast<double>(w.literals_.run_bytes()) / static_cast<double>(sample_size);
    libdeflate_compressor* quick = w.deflater(w.sample_, 1);
    if (!quick) throw std::bad_alloc();
    w.sampled_.resize(libdeflate_deflate_compress_bound(quick, sample_size));
    const auto matched = static_cast<double>(libdeflate_deflate_compress(quick, sample, sample_size, w.sampled_.data(), w.sampled_.size()));
    w.sample_.reset();
    const double share = static_cast<double>(zeros) / static_cast<double>(size), ratio = matched * 8 / as_literals;
    if (matched == 0 || ratio >= 1 + (share - 0.1) / 4) return Coding::literals;
    return share >= 0.5 && (ratio <= 0.6 || in_runs >= 0.7) ? Coding::matched : Coding::photo;
  }

  // A piece that finds no memory is left to be written again (see encode_png).
  bool compress_or_not(std::size_t i, Worker& w) {
    try {
      return compress(i, w);
    } catch (const std::bad_alloc&) {
      w.filtered_.release();
      return false;
    }
  }

  // The piece's rows are filtered first, after those above it whose filtered bytes fill zlib's
  // window; each band's coding is chosen; each run of bands of one coding is then coded, ending on
  // a byte boundary.
  bool compress(std::size_t i, Worker& w) {
    const std::size_t row = n_ + 1;
    const auto y0 = static_cast<std::uint32_t>(i * rows_per_piece_);
    const std::uint32_t y1 = std::min(img_.height(), y0 + rows_per_piece_);
    const std::uint32_t lead = std::min<std::uint32_t>(y0, static_cast<std::uint32_t>((kWindow + row - 1) / row));
    w.filtered_.resize(std::size_t{lead + y1 - y0} * row);
    filter_rows(y0 - lead, y1, w.filtered_.data(), w);
    const std::uint8_t* body = w.filtered_.data() + std::size_t{lead} * row;
    Piece& piece = pieces_[i];
    piece.bytes = std::size_t{y1 - y0} * row;
    // libdeflate's checksums run several times faster than zlib's on wide vectors.
    piece.adler = coders_.adler32(1, body, piece.bytes);
    if (!piece.data.reserve(piece.bytes / 16 + 65536)) return false;
    w.codings_.clear();
    for (std::uint32_t b0 = y0; b0 < y1; b0 += kBandRows)
      w.codings_.push_back(band_coding(w, body + std::size_t{b0 - y0} * row, std::min(kBandRows, y1 - b0)));
    for (std::size_t k = 0; k < w.codings_.size();) {
      std::size_t j = k + 1;
      const auto zlib = [](Coding c) { return c == Coding::matched || c == Coding::runs; };
      while (j < w.codings_.size() && (w.codings_[j] == w.codings_[k] || (zlib(w.codings_[j]) && zlib(w.codings_[k])))) ++j;
      const std::uint8_t* from = body + k * kBandRows * row;
      const std::size_t size = std::min<std::size_t>(j * kBandRows, y1 - y0) * row - k * kBandRows * row;
      bool ok = false;
      switch (w.codings_[k]) {
        case Coding::literals: ok = w.literals_.write(from, size, piece.data); break;
        case Coding::photo: ok = photo(w, from, size, piece.data); break;
        case Coding::matched:
        case Coding::runs: ok = matched(w, from, size, piece.data, w.codings_.data() + k); break;
      }
      if (!ok) return false;
      k = j;
    }
    // What the piece did not fill goes back: the pieces wait for one another, held together.
    piece.data.shrink();
    return true;
  }

  // Bytes compressed by libdeflate as one whole stream, then made one that goes on. Should that
  // fail, zlib codes them instead, or the literals' coder where zlib is not there.
  bool photo(Worker& w, const std::uint8_t* data, std::size_t size, deflate::Buffer& out) const {
    libdeflate_compressor* c = w.deflater(w.photo_, std::max(1, level_ - 7 + kPhotoLevel));
    if (!c) throw std::bad_alloc();
    const std::size_t bound = libdeflate_deflate_compress_bound(c, size), from = out.used();
    if (!out.reserve(bound + deflate::kReadPast)) return false;
    const std::size_t n = libdeflate_deflate_compress(c, data, size, out.end(), bound);
    w.photo_.reset();
    out.commit(n);
    if (n > 0 && deflate::continue_stream(out, from)) return true;
    out.resize(from);
    if (!coders_.zlib) return w.literals_.write(data, size, out);
    return matched(w, data, size, out, nullptr);
  }

  // Bytes compressed by zlib, primed with the 32 KiB of filtered bytes before them (which are in
  // the worker's rows: the piece's own, or the rows above it), ending in a sync flush. Flat bands
  // are matched a level above the chosen one, with zlib's strategy for filtered data: matching is
  // cheap there and finds more. That level searches chains of 1024 for matches of up to 258, most
  // of its time spent on long runs of small repeats: a chain of 128, cut to a quarter once a match
  // of 8 is found, keeps nearly all it finds at about half its time, and a second look after every
  // match, which costs little there, makes up much of the rest (a 12000 x 12000 template with text
  // comes out 1 % smaller than at that level's own search, the 1080 x 1350 template within a per
  // cent of it, its preview within 4 %).
  bool matched(Worker& w, const std::uint8_t* data, std::size_t size, deflate::Buffer& out, const Coding* codings) const {
    z_stream* z = w.stream();
    if (!z) throw std::bad_alloc();
    const std::size_t primed = std::min<std::size_t>(kWindow, static_cast<std::size_t>(data - w.filtered_.data()));
    const std::size_t band = std::size_t{kBandRows} * (n_ + 1);
    bool ok = true;
    int strategy = -1;
    for (std::size_t at = 0, b = 0; ok && at < size; at += band, ++b) {
      const bool runs = codings && codings[b] == Coding::runs;
      const bool flat = codings && !runs;
      const int want = runs ? Z_RLE : flat ? Z_FILTERED : Z_DEFAULT_STRATEGY;
      if (want != strategy) {
        // What came before is compressed as it was asked for; the new coding starts here.
        if (strategy >= 0) ok = deflate_into(*z, out, nullptr, 0, Z_BLOCK);
        const int level = flat ? std::min(level_ + 1, 9) : level_;
        ok = ok && out.reserve(65536);
        if (ok) {
          z->next_out = out.end();
          z->avail_out = static_cast<uInt>(std::min<std::size_t>(out.room(), 1U << 30));
          const uInt room = z->avail_out;
          ok = ::deflateParams(z, level, want) == Z_OK;
          out.commit(room - z->avail_out);
        }
        ok = ok && (level <= level_ || level < 4 || ::deflateTune(z, 8, 258, 258, 128) == Z_OK);
        if (ok && strategy < 0 && primed > 0) ok = ::deflateSetDictionary(z, data - primed, static_cast<uInt>(primed)) == Z_OK;
        strategy = want;
      }
      const std::size_t n = std::min(band, size - at);
      ok = ok && deflate_into(*z, out, data + at, n, at + n == size ? Z_SYNC_FLUSH : Z_NO_FLUSH);
    }
    return ok;
  }

  const Coders coders_;
  const Image& img_;
  const bool drop_;
  const unsigned channels_;
  const std::size_t n_;
  const int level_;
  const bool filtered_;
  const std::uint32_t rows_per_piece_;
  std::vector<Piece> pieces_;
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
  StoredWriter(const Image& img, bool drop, const Coders& coders)
      : coders_(coders),
        img_(img),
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
    std::uint32_t crc = coders_.crc32(0, start, static_cast<std::size_t>(d - start));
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
      crc = coders_.crc32(crc, d, 5 + len);
      adler = coders_.adler32(adler, d + 5, len);
      d += 5 + len;
    }
    crcs_[j] = crc;
    adlers_[j] = adler;
  }

  // The file: signature, header chunk, the IDAT chunks (on up to `threads` threads), IEND, handed
  // to `put` in spans of up to `batch` chunks, each span made in one buffer and given as
  // put(buffer, its length) once whole (a batch of every chunk: the whole file, in a buffer of its
  // size). False when `put` was.
  template <class Put>
  bool write(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, unsigned threads, std::size_t batch,
             Put&& put) {
    batch = std::clamp<std::size_t>(batch, 1, chunks_);
    const auto span_at = [&](std::size_t j) { return j == 0 ? 0 : j == chunks_ ? file_size() : chunk_at(j); };
    std::size_t largest = 0;
    for (std::size_t j = 0; j < chunks_; j += batch)
      largest = std::max(largest, span_at(std::min(chunks_, j + batch)) - span_at(j));
    std::string buffer(largest, '\0');
    crcs_.assign(chunks_, 0);
    adlers_.assign(chunks_, 1);
    for (std::size_t j0 = 0; j0 < chunks_; j0 += batch) {
      const std::size_t j1 = std::min(chunks_, j0 + batch), start = span_at(j0), size = span_at(j1) - start;
      // Where the file's byte 0 would be: chunk j at f + chunk_at(j), as in the whole file.
      std::uint8_t* f = reinterpret_cast<std::uint8_t*>(buffer.data()) - start;
      if (j0 == 0) {
        std::memcpy(f, "\x89PNG\r\n\x1a\n", 8);
        be32(f + 8, 13);
        std::memcpy(f + 12, "IHDR", 4);
        be32(f + 16, width);
        be32(f + 20, height);
        f[24] = 8;
        f[25] = colour_type;  // deflate, filtering by rows, no interlace: three zeros
        f[26] = f[27] = f[28] = 0;
        be32(f + 29, coders_.crc32(0, f + 12, 17));
      }
      core::in_parallel(j1 - j0, threads, [&](std::size_t k) { write_chunk(j0 + k, f); });
      if (j1 == chunks_) {
        std::uint32_t adler = 1;
        for (std::size_t j = 0; j < chunks_; ++j) {
          const std::size_t b0 = j * kBlocksPerChunk * kStoredBlock;
          const std::size_t bytes = std::min(raw_, b0 + kBlocksPerChunk * kStoredBlock) - b0;
          adler = adler32_joined(adler, adlers_[j], bytes);
        }
        std::uint8_t* last = f + chunk_at(chunks_ - 1);
        std::uint8_t* sum = last + 8 + chunk_data(chunks_ - 1) - 4;
        be32(sum, static_cast<std::uint32_t>(adler));
        crcs_.back() = coders_.crc32(crcs_.back(), sum, 4);
        std::uint8_t* end = f + file_size() - 12;
        be32(end, 0);
        std::memcpy(end + 4, "IEND", 4);
        be32(end + 8, coders_.crc32(0, end + 4, 4));
      }
      for (std::size_t j = j0; j < j1; ++j) be32(f + chunk_at(j) + 8 + chunk_data(j), crcs_[j]);
      if (!put(buffer, size)) return false;
    }
    return true;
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

  const Coders coders_;
  const Image& img_;
  const unsigned in_, out_ch_;
  const std::size_t n_, raw_, blocks_, chunks_;
  std::vector<std::uint32_t> crcs_, adlers_;
};

// The threads to code on: `threads`, unless the process runs under a data-size limit (the engine
// does) with room for fewer threads' scratch of `scratch` bytes each beside what it holds (its
// data size, VmData in /proc): then as many as leave half that room free. The file is the same on
// any number of threads; scratch beyond the limit would only fail to be had, the allocator keeping
// what each thread frees for that thread, and the pieces be written again on one thread.
unsigned threads_with_room(unsigned threads, std::size_t scratch) {
  rlimit cap{};
  if (::getrlimit(RLIMIT_DATA, &cap) != 0 || cap.rlim_cur == RLIM_INFINITY) return threads;
  std::ifstream status("/proc/self/status");
  std::size_t held_kb = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmData:", 0) == 0) held_kb = std::strtoull(line.c_str() + 7, nullptr, 10);
  const std::size_t held = held_kb << 10, limit = cap.rlim_cur;
  const std::size_t room = limit > held ? (limit - held) / 2 : 0;
  const std::size_t fit = std::max<std::size_t>(1, room / std::max<std::size_t>(scratch, 1));
  if (fit >= (threads == 0 ? kMaxWriteThreads : threads)) return threads;
  return static_cast<unsigned>(fit);
}

}  // namespace

std::uint64_t png_writing_bytes(std::uint32_t width, std::uint32_t height, unsigned channels) {
  const std::size_t row = std::size_t{width} * channels + 1;
  const std::uint32_t rows = Compressor::piece_rows(row, height);
  const std::size_t pieces = rows == 0 ? 0 : (height + rows - 1) / rows;
  const std::uint64_t filtered = std::uint64_t{row} * height;
  // Each thread's piece (see Compressor::piece_bytes); its coders' state (zlib's, 389 KiB, and
  // libdeflate's two, 652 and 200 KiB, of which coding a piece touches about 640 KiB) is the same
  // for any picture and is left to the caller.
  const std::uint64_t thread = Compressor::piece_bytes(row, rows);
  return std::min<std::size_t>(pieces, kMaxWriteThreads) * thread + filtered;
}

namespace {

// Where encode_png's file goes: a string it is laid in, reserved whole.
struct StringSink {
  std::string& out;
  void reserve(std::size_t bytes) { out.reserve(bytes); }
  bool put(std::string_view bytes) {
    out.append(bytes);
    return true;
  }
  // A stored picture made whole in its own string, which becomes the file.
  static constexpr std::size_t kStoredBatch = SIZE_MAX;
  bool put_span(std::string& file, std::size_t) {
    out = std::move(file);
    return true;
  }
};

// The coding libraries, each loaded once in the process (load_png_encoder).
MediaResult<Coders> png_coders() {
  const MediaResult<void> zlib = detail::loaded({detail::Library::Zlib});
  const MediaResult<void> deflate = detail::loaded({detail::Library::Deflate});
  if (!zlib && !deflate) return core::unexpected(zlib.error());
  return Coders{zlib.has_value(), deflate.has_value()};
}

// Where encode_png_to's goes: the caller's sink, piece by piece.
struct CallerSink {
  const PngSink& sink;
  void reserve(std::size_t) {}
  bool put(std::string_view bytes) { return sink(bytes); }
  // A stored picture made in spans of about 32 MiB.
  static constexpr std::size_t kStoredBatch = 4 * kMaxWriteThreads;
  bool put_span(std::string& span, std::size_t size) { return sink({span.data(), size}); }
};

template <class Sink>
MediaResult<void> write_png(const Image& img, const PngOptions& options, Sink& sink) {
  if (img.empty() || img.depth() != 8 || img.channels() < 1 || img.channels() > 4)
    return core::unexpected(MediaError::encode("nothing to encode"));
  auto coders = png_coders();
  if (!coders) return core::unexpected(MediaError::encode(coders.error().detail));
  const bool drop = options.drop_opaque_alpha && img.has_alpha() && all_opaque(img);
  const unsigned channels = drop ? img.channels() - 1U : img.channels();
  static constexpr std::uint8_t kColourType[5] = {0, 0, 4, 2, 6};
  const auto not_taken = [] { return core::unexpected(MediaError::io("the PNG's bytes could not be written")); };

  if (std::clamp(options.compression, 0, 9) == 0 && !options.adaptive_filter) {
    try {
      StoredWriter writer(img, drop, *coders);
      // Every chunk but the last is as long as the first, far below PNG's limit of 2^31 - 1.
      if (!writer.write(img.width(), img.height(), kColourType[channels], options.threads, Sink::kStoredBatch,
                        [&sink](std::string& span, std::size_t size) { return sink.put_span(span, size); }))
        return not_taken();
    } catch (const std::bad_alloc&) {
      return core::unexpected(MediaError::encode("out of memory"));
    }
    return {};
  }

  try {
    Compressor compressor(img, drop, options, *coders);
    try {
      core::in_parallel_with(compressor.piece_count(), threads_with_room(options.threads, compressor.scratch_bytes()),
                             [&compressor] { return Compressor::Worker(compressor); });
    } catch (const std::bad_alloc&) {
      // A thread that found no memory for its scratch took no piece; the others are done.
    }
    auto& pieces = compressor.pieces();
    // A piece that found no memory beside the others' is written again on this thread alone, now
    // that their scratch is gone.
    if (std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return !p.ok; })) {
      Compressor::Worker alone(compressor);
      for (std::size_t i = 0; i < pieces.size(); ++i)
        if (!pieces[i].ok) {
          pieces[i].data.release();
          alone(i);
        }
    }
    // The zlib header, the final block (empty, of the fixed codes: each piece ends a block, on a
    // byte boundary) and the checksum.
    static constexpr char kFinalBlock[2] = {0x03, 0x00};
    std::size_t size = 2 + sizeof kFinalBlock + 4;
    std::uint32_t adler = 1;
    for (const Piece& p : pieces) {
      if (!p.ok) return core::unexpected(MediaError::encode("the picture could not be compressed"));
      size += p.data.used();
      adler = adler32_joined(adler, p.adler, p.bytes);
    }
    // One IDAT chunk, whose length must stay below 2^31.
    if (size > 0x7FFFFFFFU) return core::unexpected(MediaError::encode("the picture is too large for a PNG file"));
    // The zlib header zlib itself would write: a 32 KiB window and the level's class.
    const int level = compressor.level();
    const unsigned level_class = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = 0x7800U | (level_class << 6);
    header += 31 - header % 31;

    // The signature, the header chunk and the start of the one IDAT chunk; then its pieces in
    // order, each let go once written; then its end and IEND. The chunk's CRC is taken as it goes.
    std::string head = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, img.width());
    put32(ihdr, img.height());
    ihdr += std::string("\x08", 1);
    ihdr.push_back(static_cast<char>(kColourType[channels]));
    ihdr.append(3, '\0');  // deflate, adaptive filtering, no interlace
    chunk(head, "IHDR", ihdr, *coders);
    sink.reserve(head.size() + 8 + size + 4 + 12);
    put32(head, static_cast<std::uint32_t>(size));
    const std::size_t at = head.size();
    head.append("IDAT", 4);
    head.push_back(static_cast<char>(header >> 8));
    head.push_back(static_cast<char>(header & 0xFF));
    std::uint32_t crc = coders->crc32(0, head.data() + at, head.size() - at);
    if (!sink.put(head)) return not_taken();
    for (Piece& p : pieces) {
      crc = coders->crc32(crc, p.data.data(), p.data.used());
      if (!sink.put({reinterpret_cast<const char*>(p.data.data()), p.data.used()})) return not_taken();
      p.data.release();
    }
    std::string tail(kFinalBlock, sizeof kFinalBlock);
    put32(tail, static_cast<std::uint32_t>(adler));
    put32(tail, coders->crc32(crc, tail.data(), tail.size()));
    chunk(tail, "IEND", {}, *coders);
    if (!sink.put(tail)) return not_taken();
    return {};
  } catch (const std::bad_alloc&) {
    return core::unexpected(MediaError::encode("out of memory"));
  }
}

}  // namespace

MediaResult<std::string> encode_png(const Image& img, const PngOptions& options) {
  std::string out;
  StringSink sink{out};
  PELMORA_TRY(write_png(img, options, sink));
  return out;
}

MediaResult<void> encode_png_to(const Image& img, const PngOptions& options, const PngSink& sink) {
  CallerSink to{sink};
  return write_png(img, options, to);
}

int encode_png_to_fd(const Image& img, const PngOptions& options, int fd, std::optional<MediaError>& not_encoded) {
  not_encoded.reset();
  int failed = 0;
  auto png = encode_png_to(img, options, [&](std::string_view bytes) {
    if (core::write_all(fd, bytes)) return true;
    failed = errno != 0 ? errno : EIO;
    return false;
  });
  if (failed != 0) return failed;
  if (!png) {
    not_encoded = std::move(png.error());
    return ECANCELED;
  }
  return 0;
}

}  // namespace media
