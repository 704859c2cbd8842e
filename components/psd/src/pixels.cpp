// Channel data: raw, PackBits rows, ZIP and ZIP with per-row prediction, at 1, 8, 16 or 32 bits.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>

#include "core/try.hpp"
#include "cursor.hpp"
#include "psd/reader.hpp"

namespace psd {

using detail::Cursor;
using detail::fail;

std::ptrdiff_t unpack_bits(const unsigned char* src, std::size_t n, unsigned char* dst, std::size_t want) noexcept {
  std::size_t in = 0, produced = 0;
#if defined(__SSE2__)
  // While the row has room for the longest packet (128 bytes), a packet is copied or filled sixteen
  // bytes at a time, past its end within that room, instead of through a call of its own: rows of
  // photos are mostly packets of a few bytes, and flat rows a few runs. What lies past a packet is
  // written again by the next one or by the exact loop below. A literal near the end of the input
  // is copied exactly, so that nothing past the input is read.
  while (in < n && want - produced >= 128) {
    const unsigned header = src[in++];
    if (header < 128) {
      const std::size_t count = header + 1U;
      if (count > n - in) return -1;
      if (n - in >= 128) {
        for (std::size_t k = 0; k < count; k += 16)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + produced + k),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + in + k)));
      } else {
        std::memcpy(dst + produced, src + in, count);
      }
      produced += count;
      in += count;
    } else if (header > 128) {
      if (in >= n) return -1;
      const __m128i v = _mm_set1_epi8(static_cast<char>(src[in++]));
      const std::size_t count = 257U - header;
      for (std::size_t k = 0; k < count; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + produced + k), v);
      produced += count;
    }
  }
#endif
  while (in < n && produced < want) {
    const unsigned header = src[in++];
    if (header < 128) {
      const std::size_t count = header + 1U;
      if (count > n - in) return -1;
      const std::size_t take = std::min(count, want - produced);
      std::memcpy(dst + produced, src + in, take);
      produced += take;
      in += count;
    } else if (header > 128) {
      if (in >= n) return -1;
      const std::size_t take = std::min<std::size_t>(257U - header, want - produced);
      std::memset(dst + produced, src[in++], take);
      produced += take;
    }
  }
  return static_cast<std::ptrdiff_t>(produced);
}

namespace {

// How many samples from `p` (at most `limit`) equal p[0].
std::size_t run_length(const char* p, std::size_t limit) noexcept {
  std::size_t k = 1;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(p[0]);
  while (k + 16 <= limit) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, first))) & 0xFFFFU;
    if (differ) return k + static_cast<std::size_t>(__builtin_ctz(differ));
    k += 16;
  }
#endif
  while (k < limit && p[k] == p[0]) ++k;
  return k;
}

// Where, from `p` (before `limit`), three equal samples begin: `limit` when nowhere; `room`
// samples may be read from `p`.
std::size_t next_triple(const char* p, std::size_t limit, std::size_t room) noexcept {
  std::size_t k = 0;
#if defined(__SSE2__)
  while (k + 16 <= limit && k + 18 <= room) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 2));
    const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c))));
    if (hit) return k + static_cast<std::size_t>(__builtin_ctz(hit));
    k += 16;
  }
#endif
  for (; k < limit; ++k)
    if (k + 2 < room && p[k] == p[k + 1] && p[k] == p[k + 2]) return k;
  return limit;
}

}  // namespace

void pack_bits(std::string_view row, std::string& out) {
  // Written straight into room made for the longest coding (a header byte for every 128 samples),
  // then cut to what was written.
  const std::size_t n = row.size();
  const std::size_t start = out.size();
  out.resize(start + n + n / 128 + 2);
  char* o = out.data() + start;
  const char* r = row.data();
  std::size_t i = 0;
  while (i < n) {
    // Three or more equal samples (up to 128) are one repeat; anything else is copied as it is,
    // up to 128 samples or where such a repeat begins.
    const std::size_t run = run_length(r + i, std::min<std::size_t>(128, n - i));
    if (run >= 3) {
      *o++ = static_cast<char>(257 - run);
      *o++ = r[i];
      i += run;
      continue;
    }
    const std::size_t len = next_triple(r + i, std::min<std::size_t>(128, n - i), n - i);
    *o++ = static_cast<char>(len - 1);
    std::memcpy(o, r + i, len);
    o += len;
    i += len;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

namespace {

struct Geometry {
  std::uint32_t width = 0, height = 0;
  std::uint16_t depth = 8;
  std::size_t row_bytes() const noexcept { return (std::size_t{width} * depth + 7) / 8; }
};

core::Result<void, Error> inflate_exact(std::string_view in, unsigned char* out, std::size_t want, std::uint64_t at) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return fail(ErrorCode::Damaged, "cannot start inflating", at);
  std::size_t produced = 0;
  int rc = Z_OK;
  std::size_t consumed = 0;
  while (rc == Z_OK) {
    const std::size_t in_chunk = std::min<std::size_t>(in.size() - consumed, std::numeric_limits<uInt>::max());
    const std::size_t out_chunk = std::min<std::size_t>(want - produced, std::numeric_limits<uInt>::max());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + consumed));
    z.avail_in = static_cast<uInt>(in_chunk);
    z.next_out = out + produced;
    z.avail_out = static_cast<uInt>(out_chunk);
    rc = inflate(&z, Z_NO_FLUSH);
    consumed += in_chunk - z.avail_in;
    produced += out_chunk - z.avail_out;
    if (rc == Z_OK && (produced == want || (z.avail_in == 0 && consumed == in.size()))) break;
    if (rc == Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return fail(ErrorCode::Damaged, "ZIP channel data is damaged", at);
  if (produced != want) return fail(ErrorCode::Damaged, "ZIP channel data ends early", at);
  return {};
}

core::Result<void, Error> unpredict(unsigned char* p, const Geometry& g, std::uint64_t at) {
  const std::size_t row = g.row_bytes();
  if (g.depth == 8) {
    for (std::uint32_t y = 0; y < g.height; ++y) {
      unsigned char* r = p + row * y;
      for (std::size_t x = 1; x < row; ++x) r[x] = static_cast<unsigned char>(r[x] + r[x - 1]);
    }
  } else if (g.depth == 16) {
    for (std::uint32_t y = 0; y < g.height; ++y) {
      unsigned char* r = p + row * y;
      unsigned prev = (unsigned{r[0]} << 8) | r[1];
      for (std::uint32_t x = 1; x < g.width; ++x) {
        const unsigned v = (((unsigned{r[2 * x]} << 8) | r[2 * x + 1]) + prev) & 0xFFFF;
        r[2 * x] = static_cast<unsigned char>(v >> 8);
        r[2 * x + 1] = static_cast<unsigned char>(v);
        prev = v;
      }
    }
  } else if (g.depth == 32) {
    // Bytes of each row stored as four planes (high bytes first), each delta-coded.
    std::vector<unsigned char> tmp(row);
    for (std::uint32_t y = 0; y < g.height; ++y) {
      unsigned char* r = p + row * y;
      for (std::size_t x = 1; x < row; ++x) r[x] = static_cast<unsigned char>(r[x] + r[x - 1]);
      for (std::uint32_t x = 0; x < g.width; ++x)
        for (unsigned b = 0; b < 4; ++b) tmp[4 * x + b] = r[b * g.width + x];
      std::memcpy(r, tmp.data(), row);
    }
  } else {
    return fail(ErrorCode::Unsupported, "ZIP prediction at depth " + std::to_string(g.depth), at);
  }
  return {};
}

// The row counts at the head of RLE data (`data`, after the compression code, at `at` in the file):
// `rows` counts of `cb` bytes, checked before anything is allocated for the rows they count. The
// counts must fit the data, the rows must fit the data after them, and the rows must be long enough
// for rows of `row` bytes: every row takes at least one byte per 128 samples. The bytes of all rows.
core::Result<std::uint64_t, Error> rle_row_bytes(std::string_view data, unsigned cb, std::uint64_t rows, std::size_t row,
                                                 std::uint64_t at) {
  if (rows > data.size() / cb) return fail(ErrorCode::Damaged, "RLE row counts are cut short", at);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < rows * cb; i += cb) {
    std::uint64_t v = 0;
    for (unsigned b = 0; b < cb; ++b) v = v << 8 | p[i + b];
    total += v;
  }
  const std::uint64_t after = data.size() - rows * cb;
  if (total > after) return fail(ErrorCode::Damaged, "RLE rows run past the channel data", at + rows * cb);
  if (std::uint64_t{row} * rows > total * 64 + rows * 128)
    return fail(ErrorCode::Damaged, "RLE rows too short for the channel's size", at + rows * cb);
  return total;
}

// Decodes `planes` consecutive planes of the same geometry, whose data (after the compression code)
// is `c`; RLE row counts of all planes come first.
core::Result<void, Error> decode_planes(Cursor c, Compression comp, const Geometry& g, bool psb, std::size_t planes,
                                        std::vector<std::vector<std::uint8_t>>& out) {
  const std::size_t row = g.row_bytes();
  const std::uint64_t plane = std::uint64_t{row} * g.height;
  out.assign(planes, {});
  if (plane == 0) return {};
  switch (comp) {
    case Compression::Raw:
      if (plane * planes > c.left()) return fail(ErrorCode::Damaged, "raw channel data is cut short", c.offset());
      for (auto& p : out) {
        const auto s = c.take(plane);
        p.assign(s.begin(), s.end());
      }
      return {};
    case Compression::Rle: {
      const unsigned cb = psb ? 4 : 2;
      const std::uint64_t rows = std::uint64_t{g.height} * planes;
      PELMORA_TRY(rle_row_bytes(c.data().substr(c.pos()), cb, rows, row, c.offset()));
      Cursor counts = c.sub(rows * cb);
      for (auto& p : out) {
        p.resize(plane);
        for (std::uint32_t y = 0; y < g.height; ++y) {
          const std::uint64_t n = counts.be(cb);
          const auto src = c.take(n);
          const auto got = unpack_bits(reinterpret_cast<const unsigned char*>(src.data()), src.size(), p.data() + row * y, row);
          if (got < 0 || static_cast<std::size_t>(got) != row)
            return fail(ErrorCode::Damaged, "an RLE row does not decode to its width", c.offset());
        }
      }
      return {};
    }
    case Compression::Zip:
    case Compression::ZipPrediction: {
      // Deflate reaches at most about 1032:1; a longer promise cannot be met by these bytes.
      if (plane * planes / 1032 > c.left() + 64) return fail(ErrorCode::Damaged, "ZIP channel data too short for its size", c.offset());
      std::vector<std::uint8_t> all(plane * planes);
      PELMORA_TRY(inflate_exact(c.data().substr(c.pos()), all.data(), all.size(), c.offset()));
      for (std::size_t i = 0; i < planes; ++i) {
        out[i].assign(all.begin() + static_cast<std::ptrdiff_t>(plane * i), all.begin() + static_cast<std::ptrdiff_t>(plane * (i + 1)));
        if (comp == Compression::ZipPrediction) {
          PELMORA_TRY(unpredict(out[i].data(), g, c.offset()));
        }
      }
      return {};
    }
  }
  return fail(ErrorCode::Unsupported, "unknown compression", c.offset());
}

core::Result<Geometry, Error> geometry(const Document& doc, const Rect& r, const Limits& limits) {
  if (r.empty()) return Geometry{0, 0, doc.depth};
  const std::string size = "a channel of " + std::to_string(r.width()) + " x " + std::to_string(r.height()) + " pixels";
  if (r.width() > limits.max_side || r.height() > limits.max_side)
    return fail(ErrorCode::TooLarge, size + " is over the limit of " + std::to_string(limits.max_side) + " pixels a side");
  if (static_cast<std::uint64_t>(r.width()) * static_cast<std::uint64_t>(r.height()) > limits.max_pixels)
    return fail(ErrorCode::TooLarge, size + " holds " + std::to_string(static_cast<std::uint64_t>(r.width()) * static_cast<std::uint64_t>(r.height())) +
                                         " pixels, over the limit of " + std::to_string(limits.max_pixels) + " pixels");
  return Geometry{static_cast<std::uint32_t>(r.width()), static_cast<std::uint32_t>(r.height()), doc.depth};
}

// Where a channel lies: the layer's rectangle, or its mask's.
core::Result<Rect, Error> channel_rect(const Layer& layer, const ChannelInfo& ch) {
  if (ch.id != kUserMask && ch.id != kRealUserMask) return layer.rect;
  if (!layer.mask) return fail(ErrorCode::Damaged, "a mask channel without mask data", ch.data.offset);
  if (ch.id == kRealUserMask && !layer.mask->real_rect) return fail(ErrorCode::Damaged, "a real mask channel without its rectangle", ch.data.offset);
  return ch.id == kUserMask ? layer.mask->rect : *layer.mask->real_rect;
}

}  // namespace

static core::Result<Plane, Error> decode_channel_unguarded(const Document& doc, const Layer& layer, const ChannelInfo& ch, const Limits& limits) {
  auto r = PELMORA_TRY(channel_rect(layer, ch));
  auto g = PELMORA_TRY(geometry(doc, r, limits));
  Plane p{ch.id, g.width, g.height, {}};
  if (g.width == 0 || ch.data.length < 2) return p;
  const auto bytes = doc.bytes(ch.data);
  if (bytes.size() != ch.data.length) return fail(ErrorCode::Damaged, "channel outside the file", ch.data.offset);
  Cursor c(bytes.substr(2), ch.data.offset + 2);
  std::vector<std::vector<std::uint8_t>> out;
  PELMORA_TRY(decode_planes(c, ch.compression, g, doc.psb, 1, out));
  p.samples = std::move(out.front());
  return p;
}

core::Result<Planes, Error> decode_layer(const Document& doc, const Layer& layer, const Limits& limits) {
  Planes ps;
  ps.rect = layer.rect;
  ps.depth = doc.depth;
  ps.channels.reserve(layer.channels.size());
  for (const auto& ch : layer.channels) {
    auto p = PELMORA_TRY(decode_channel(doc, layer, ch, limits));
    ps.channels.push_back(std::move(p));
  }
  return ps;
}

static core::Result<Planes, Error> decode_composite_unguarded(const Document& doc, const Limits& limits) {
  if (doc.composite.data.length < 2) return fail(ErrorCode::Damaged, "the file holds no stored composite");
  const Rect r{0, 0, static_cast<std::int32_t>(doc.height), static_cast<std::int32_t>(doc.width)};
  auto g = PELMORA_TRY(geometry(doc, r, limits));
  const auto bytes = doc.bytes(doc.composite.data);
  Cursor c(bytes.substr(2), doc.composite.data.offset + 2);
  std::vector<std::vector<std::uint8_t>> out;
  PELMORA_TRY(decode_planes(c, doc.composite.compression, g, doc.psb, doc.channels, out));
  Planes ps;
  ps.rect = r;
  ps.depth = doc.depth;
  for (std::size_t i = 0; i < out.size(); ++i)
    ps.channels.push_back(Plane{static_cast<std::int16_t>(i), g.width, g.height, std::move(out[i])});
  return ps;
}

// ---- rows one at a time ----

struct ChannelRows::State {
  const Source* source = nullptr;
  Compression comp = Compression::Raw;
  Geometry g;
  std::string_view data;  // after the compression code
  std::uint64_t at = 0;   // the data's offset in the file
  std::uint32_t row = 0;  // the next row
  // RLE: the row counts, and where the next row's bytes start after them.
  unsigned cb = 2;
  std::size_t counts_end = 0, pos = 0;
  // ZIP: the stream, inflated as rows are asked for.
  z_stream z{};
  bool inflating = false;
  // The file's bytes read so far are given back to the system as the rows go by, a mebibyte at a
  // time, so that reading a channel through does not keep it resident.
  std::uint64_t released = 0;
  ~State() {
    if (inflating) inflateEnd(&z);
    finish();
  }

  std::uint64_t count(std::uint32_t y) const noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + std::size_t{y} * cb;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < cb; ++i) v = v << 8 | p[i];
    return v;
  }

  core::Result<void, Error> inflate_row(unsigned char* out, std::size_t want) {
    std::size_t produced = 0;
    while (produced < want) {
      z.next_out = out + produced;
      z.avail_out = static_cast<uInt>(want - produced);
      const int rc = inflate(&z, Z_NO_FLUSH);
      produced = want - z.avail_out;
      if (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && z.avail_in == 0)) {
        if (produced == want) break;
        return fail(ErrorCode::Damaged, "ZIP channel data ends early", at);
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(ErrorCode::Damaged, "ZIP channel data is damaged", at);
    }
    return {};
  }

  // The bytes of the data read so far.
  std::uint64_t consumed() const noexcept {
    switch (comp) {
      case Compression::Raw: return std::uint64_t{row} * g.row_bytes();
      case Compression::Rle: return counts_end + pos;
      default: return inflating ? static_cast<std::uint64_t>(reinterpret_cast<const char*>(z.next_in) - data.data()) : 0;
    }
  }

  void give_back() noexcept {
    constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
    const std::uint64_t done = at + consumed();
    if (!source || done <= released || (done - released < kChunk && row < g.height)) return;
    source->release_pages(released, done - released);
    released = done;
  }

  // A reader of a few rows (a band of a drawing, the bands read on several threads) gives back,
  // when it ends, the whole mebibytes of the file that it has read into: bands too short to give
  // anything back as they go would keep the whole file resident, and a call for every band costs
  // more than its reading (each stops every thread to drop the pages). What another band has
  // still to read of such a mebibyte is read again.
  void finish() noexcept {
    constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
    const std::uint64_t from = released / kChunk * kChunk, to = (at + consumed()) / kChunk * kChunk;
    if (source && to > from) source->release_pages(from, to - from);
  }

  core::Result<void, Error> decode(std::uint8_t* out, bool keep) {
    const std::size_t n = g.row_bytes();
    switch (comp) {
      case Compression::Raw:
        if (keep) std::memcpy(out, data.data() + std::size_t{row} * n, n);
        break;
      case Compression::Rle: {
        const std::uint64_t len = count(row);
        const auto* src = reinterpret_cast<const unsigned char*>(data.data()) + counts_end + pos;
        pos += static_cast<std::size_t>(len);
        if (!keep) break;
        const auto got = unpack_bits(src, static_cast<std::size_t>(len), out, n);
        if (got < 0 || static_cast<std::size_t>(got) != n)
          return fail(ErrorCode::Damaged, "an RLE row does not decode to its width", at + counts_end + pos);
        break;
      }
      case Compression::Zip:
      case Compression::ZipPrediction:
        PELMORA_TRY(inflate_row(out, n));
        if (comp == Compression::ZipPrediction && keep) PELMORA_TRY(unpredict(out, Geometry{g.width, 1, g.depth}, at));
        break;
    }
    ++row;
    return {};
  }
};

ChannelRows::ChannelRows(std::unique_ptr<State> s) : s_(std::move(s)) {}
ChannelRows::ChannelRows(ChannelRows&&) noexcept = default;
ChannelRows& ChannelRows::operator=(ChannelRows&&) noexcept = default;
ChannelRows::~ChannelRows() = default;
std::uint32_t ChannelRows::width() const noexcept { return s_->g.width; }
std::uint32_t ChannelRows::height() const noexcept { return s_->g.height; }
std::size_t ChannelRows::row_bytes() const noexcept { return s_->g.row_bytes(); }

core::Result<ChannelRows, Error> ChannelRows::open(const Document& doc, const Layer& layer, const ChannelInfo& ch,
                                                   std::uint32_t first, const Limits& limits) {
  return detail::guard_memory([&]() -> core::Result<ChannelRows, Error> {
    auto s = std::make_unique<State>();
    auto r = PELMORA_TRY(channel_rect(layer, ch));
    auto g = PELMORA_TRY(geometry(doc, r, limits));
    s->g = g;
    s->source = doc.source.get();
    s->comp = ch.compression;
    if (g.width == 0 || g.height == 0) return fail(ErrorCode::Damaged, "the channel has no rows", ch.data.offset);
    if (first >= g.height) return fail(ErrorCode::Damaged, "a row past the channel's last", ch.data.offset);
    if (ch.data.length < 2) return fail(ErrorCode::Damaged, "the channel holds no data", ch.data.offset);
    const auto bytes = doc.bytes(ch.data);
    if (bytes.size() != ch.data.length) return fail(ErrorCode::Damaged, "channel outside the file", ch.data.offset);
    s->data = bytes.substr(2);
    s->at = ch.data.offset + 2;
    const std::size_t row = g.row_bytes();
    const std::uint64_t plane = std::uint64_t{row} * g.height;
    switch (ch.compression) {
      case Compression::Raw:
        if (plane > s->data.size()) return fail(ErrorCode::Damaged, "raw channel data is cut short", s->at);
        s->row = first;
        break;
      case Compression::Rle: {
        s->cb = doc.psb ? 4 : 2;
        PELMORA_TRY(rle_row_bytes(s->data, s->cb, g.height, row, s->at));
        s->counts_end = std::size_t{g.height} * s->cb;
        std::uint64_t before = 0;
        for (std::uint32_t y = 0; y < first; ++y) before += s->count(y);
        s->pos = static_cast<std::size_t>(before);
        s->row = first;
        break;
      }
      case Compression::Zip:
      case Compression::ZipPrediction: {
        if (plane / 1032 > s->data.size() + 64) return fail(ErrorCode::Damaged, "ZIP channel data too short for its size", s->at);
        if (inflateInit(&s->z) != Z_OK) return fail(ErrorCode::Damaged, "cannot start inflating", s->at);
        s->inflating = true;
        s->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s->data.data()));
        // A channel's data is far below 4 GB of compressed bytes in practice; more is read as the
        // first 4 GB, which can only end early.
        s->z.avail_in = static_cast<uInt>(std::min<std::size_t>(s->data.size(), std::numeric_limits<uInt>::max()));
        std::vector<std::uint8_t> skip(first > 0 ? row : 0);
        for (std::uint32_t y = 0; y < first; ++y) PELMORA_TRY(s->decode(skip.data(), false));
        break;
      }
      default: return fail(ErrorCode::Unsupported, "unknown compression", s->at);
    }
    // A ZIP channel is read by one reader from its top; rows of the others may be read by several
    // at once, each giving back only what it read itself.
    s->released = ChannelRows::starts_anywhere(s->comp) ? s->at + s->consumed() : s->at;
    if (s->source && !s->source->intact()) return core::unexpected(Source::changed_error());
    return ChannelRows(std::move(s));
  });
}

core::Result<void, Error> ChannelRows::next(std::uint8_t* out) {
  if (s_->row >= s_->g.height) return fail(ErrorCode::Damaged, "a row past the channel's last", s_->at);
  PELMORA_TRY(s_->decode(out, true));
  if (s_->source && !s_->source->intact()) return core::unexpected(Source::changed_error());
  s_->give_back();
  return {};
}

core::Result<Plane, Error> decode_channel(const Document& doc, const Layer& layer, const ChannelInfo& ch, const Limits& limits) {
  auto p = detail::guard_memory([&] { return decode_channel_unguarded(doc, layer, ch, limits); });
  if (doc.source && !doc.source->intact()) return core::unexpected(Source::changed_error());
  return p;
}

bool matted_with_white(std::span<const std::uint8_t* const> colours, const std::uint8_t* alpha, std::size_t pixels,
                       unsigned bytes) noexcept {
  const auto sample = [bytes](const std::uint8_t* plane, std::size_t i) -> std::uint32_t {
    return bytes == 2 ? std::uint32_t{plane[2 * i]} << 8 | plane[2 * i + 1] : plane[i];
  };
  const std::uint32_t full = bytes == 2 ? 65535 : 255;
  const std::uint32_t level = bytes == 2 ? 257 : 1;  // the rounding of one 8-bit level
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint32_t a = sample(alpha, i);
    if (a == 0 || a == full) continue;
    // White's share of the pixel, less a level for the rounding of the blend.
    const std::uint32_t floor = full - a > level ? full - a - level : 0;
    for (const std::uint8_t* plane : colours)
      if (sample(plane, i) < floor) return false;
  }
  return true;
}

core::Result<Planes, Error> decode_composite(const Document& doc, const Limits& limits) {
  auto p = detail::guard_memory([&] { return decode_composite_unguarded(doc, limits); });
  if (doc.source && !doc.source->intact()) return core::unexpected(Source::changed_error());
  return p;
}

}  // namespace psd
