#include "deflate_blocks.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace media::deflate {

static_assert(std::endian::native == std::endian::little, "the bit writer and reader store and load words as bytes");

bool Buffer::reserve(std::size_t more) {
  if (size_ - used_ >= more) return true;
  const std::size_t size = std::max(used_ + more, size_ + std::max<std::size_t>(size_ / 2, 65536));
  auto* p = static_cast<std::uint8_t*>(std::realloc(data_, size));
  if (!p) return false;
  data_ = p;
  size_ = size;
  return true;
}

void Buffer::release() {
  std::free(data_);
  data_ = nullptr;
  size_ = used_ = 0;
}

void Buffer::shrink() {
  if (used_ == 0 || used_ == size_) return;
  if (auto* p = static_cast<std::uint8_t*>(std::realloc(data_, used_))) data_ = p, size_ = used_;
}

namespace {

// ---- The code tables of RFC 1951 ----

struct LengthCode {
  std::uint16_t symbol;
  std::uint8_t extra_bits, extra;
};

// The length symbol, extra bits and their value of each match length 3 to 258.
const std::array<LengthCode, 259>& length_codes() {
  static const std::array<LengthCode, 259> table = [] {
    static constexpr int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    std::array<LengthCode, 259> t{};
    for (int c = 0; c < 28; ++c) {
      const int bits = c < 8 ? 0 : (c - 4) / 4;
      for (int len = kBase[c]; len < kBase[c + 1]; ++len)
        t[len] = {static_cast<std::uint16_t>(257 + c), static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(len - kBase[c])};
    }
    t[258] = {285, 0, 0};
    return t;
  }();
  return table;
}

constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code lengths' own code lengths are stored.
constexpr int kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr std::uint8_t kLengthSymbolExtra[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

// Huffman code lengths for the `n` frequencies, none longer than `limit`: each symbol used gets a
// length, and the code is complete (a lone symbol is given a partner, so that no decoder meets a
// code of one length-one word). A Huffman tree is built from the symbols in order of frequency (two
// queues: leaves and the nodes made, both rising); lengths over the limit are cut to it, and the
// Kraft sum made whole again by moving leaves down from the deepest level that has room, one at a
// time; the lengths, shortest first, then go to the symbols, most frequent first.
void code_lengths(const std::uint32_t* freq, int n, int limit, std::uint8_t* len) {
  std::fill(len, len + n, 0);
  std::array<std::pair<std::uint32_t, int>, 288> used{};
  std::size_t m = 0;
  for (int s = 0; s < n; ++s)
    if (freq[s] != 0) used[m++] = {freq[s], s};
  if (m == 0) return;
  if (m == 1) used[m++] = {0, used[0].second == 0 ? 1 : 0};
  std::sort(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(m));
  std::array<std::uint64_t, 2 * 288> weight{};
  std::array<std::uint16_t, 2 * 288> parent{};
  for (std::size_t i = 0; i < m; ++i) weight[i] = used[i].first;
  std::size_t leaf = 0, node = m, made = m;
  const auto lightest = [&] { return leaf < m && (node == made || weight[leaf] <= weight[node]) ? leaf++ : node++; };
  while (made < 2 * m - 1) {
    const std::size_t a = lightest(), b = lightest();
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<std::uint16_t>(made);
    ++made;
  }
  std::array<int, 2 * 288> depth{};
  std::array<int, 16> count{};
  for (std::size_t i = made - 1; i-- > 0;) depth[i] = depth[parent[i]] + 1;
  for (std::size_t i = 0; i < m; ++i) ++count[std::min(depth[i], limit)];
  std::uint64_t kraft = 0;
  for (int l = 1; l <= limit; ++l) kraft += static_cast<std::uint64_t>(count[l]) << (limit - l);
  for (; kraft > (std::uint64_t{1} << limit); --kraft) {
    --count[limit];
    for (int l = limit - 1; l > 0; --l)
      if (count[l] > 0) {
        --count[l];
        count[l + 1] += 2;
        break;
      }
  }
  std::size_t i = 0;
  for (int l = limit; l >= 1; --l)
    for (int k = 0; k < count[l]; ++k) len[used[i++].second] = static_cast<std::uint8_t>(l);
}

// The `n` low bits of `code` in the other order.
unsigned reversed(unsigned code, unsigned n) {
  unsigned r = 0;
  for (unsigned i = 0; i < n; ++i) r = (r << 1) | ((code >> i) & 1);
  return r;
}

// The canonical codes of the lengths, each reversed: deflate sends a code's first bit first, and
// the writer puts bits in from the least significant.
void canonical_codes(const std::uint8_t* len, int n, std::uint16_t* code) {
  std::array<std::uint16_t, 16> count{}, next{};
  for (int s = 0; s < n; ++s) ++count[len[s]];
  count[0] = 0;
  for (int l = 1, c = 0; l < 16; ++l) {
    c = (c + count[l - 1]) << 1;
    next[l] = static_cast<std::uint16_t>(c);
  }
  for (int s = 0; s < n; ++s) {
    const unsigned l = len[s];
    code[s] = l == 0 ? 0 : static_cast<std::uint16_t>(reversed(next[l]++, l));
  }
}

// Bits to bytes, least significant first: each put adds to a word that is stored whole by `flush`
// (which keeps the last partial byte), so that the writer needs eight bytes of room past the bits.
struct BitWriter {
  std::uint8_t* out;
  std::uint64_t word = 0;
  unsigned bits = 0;

  void flush() {
    std::memcpy(out, &word, 8);
    const unsigned bytes = bits >> 3;
    out += bytes;
    word = bytes == 8 ? 0 : word >> (bytes * 8);
    bits &= 7;
  }
  // Up to 56 bits at once after a flush.
  void add(std::uint64_t value, unsigned n) {
    word |= value << bits;
    bits += n;
  }
  void put(std::uint64_t value, unsigned n) {
    if (bits + n > 56) flush();
    add(value, n);
  }
  // The last partial byte written; the bits after the last are zero.
  std::uint8_t* finish() {
    flush();
    if (bits > 0) ++out;
    word = 0;
    bits = 0;
    return out;
  }
};

}  // namespace

// ---- Literals and runs ----

// The runs in the bytes and every other byte's count. A run of kShortestRun or more starting in the
// eight bytes from p would cover the byte at p + 7 and its neighbour before it, so where those two
// differ the eight are passed over at once; otherwise each position is tried in turn (a word
// compared with the byte before spread over eight). The first byte is always a literal.
void LiteralCoder::scan(const std::uint8_t* d, std::size_t n) {
  static_assert(kShortestRun == 8, "a run is found a word at a time");
  std::fill(std::begin(freq_), std::end(freq_), 0);
  runs_ = 0;
  found_.clear();
  const auto& codes = length_codes();
  for (std::size_t p = 1; p + kShortestRun <= n;) {
    if (d[p + 7] != d[p + 6]) {
      p += 8;
      continue;
    }
    std::uint64_t word;
    std::memcpy(&word, d + p, 8);
    if (word != d[p - 1] * 0x0101010101010101ULL) {
      ++p;
      continue;
    }
    std::size_t end = p + 8;
    while (end < n && d[end] == d[p - 1]) ++end;
    found_.push_back({static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(end - p)});
    // Pieces of up to 258; one that would leave one or two is cut three short.
    for (std::size_t left = end - p; left > 0; ++runs_) {
      const std::size_t take = left > 258 && left < 261 ? left - 3 : std::min<std::size_t>(left, 258);
      ++freq_[codes[take].symbol];
      left -= take;
    }
    p = end;
  }
  // The literals between the runs, counted in four tables so that repeats of a byte do not wait on
  // one another's counts.
  std::uint32_t h[4][256] = {};
  std::size_t at = 0;
  const auto count = [&](std::size_t end) {
    for (; at + 4 <= end; at += 4) {
      ++h[0][d[at]];
      ++h[1][d[at + 1]];
      ++h[2][d[at + 2]];
      ++h[3][d[at + 3]];
    }
    for (; at < end; ++at) ++h[0][d[at]];
  };
  for (const Run& r : found_) {
    count(r.at);
    at = r.at + r.length;
  }
  count(n);
  for (int s = 0; s < 256; ++s) freq_[s] = h[0][s] + h[1][s] + h[2][s] + h[3][s];
  freq_[256] = 1;
}

// The block's codes from its counts; its size in bits.
std::uint64_t LiteralCoder::plan() {
  code_lengths(freq_, 286, 15, lit_len_);
  const std::uint32_t dist_freq[30] = {runs_};
  code_lengths(dist_freq, 30, 15, dist_len_);
  lits_ = 286;
  while (lits_ > 257 && lit_len_[lits_ - 1] == 0) --lits_;
  dists_ = 30;
  while (dists_ > 1 && dist_len_[dists_ - 1] == 0) --dists_;
  // The code lengths, the literal/length ones then the distance ones, their repeats coded.
  std::array<std::uint8_t, 316> all{};
  std::copy(lit_len_, lit_len_ + lits_, all.begin());
  std::copy(dist_len_, dist_len_ + dists_, all.begin() + lits_);
  const int total = lits_ + dists_;
  lengths_.clear();
  const auto symbol = [&](int s, int extra) { lengths_.push_back(static_cast<std::uint16_t>(s | extra << 8)); };
  for (int i = 0; i < total;) {
    const std::uint8_t v = all[i];
    int same = 1;
    while (i + same < total && all[i + same] == v) ++same;
    i += same;
    if (v == 0) {
      for (; same >= 11; same -= std::min(same, 138)) symbol(18, std::min(same, 138) - 11);
      if (same >= 3) symbol(17, same - 3), same = 0;
    } else if (same >= 4) {
      symbol(v, 0);
      for (--same; same >= 3; same -= std::min(same, 6)) symbol(16, std::min(same, 6) - 3);
    }
    for (; same > 0; --same) symbol(v, 0);
  }
  std::uint32_t cl_freq[19] = {};
  for (const std::uint16_t s : lengths_) ++cl_freq[s & 0xFF];
  code_lengths(cl_freq, 19, 7, cl_len_);
  cls_ = 19;
  while (cls_ > 4 && cl_len_[kLengthOrder[cls_ - 1]] == 0) --cls_;
  canonical_codes(lit_len_, 286, lit_code_);
  canonical_codes(dist_len_, 30, dist_code_);
  canonical_codes(cl_len_, 19, cl_code_);

  std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(cls_);
  for (const std::uint16_t s : lengths_) bits += cl_len_[s & 0xFF] + kLengthSymbolExtra[s & 0xFF];
  for (int s = 0; s < 286; ++s)
    bits += std::uint64_t{freq_[s]} * (lit_len_[s] + (s > 256 ? kLengthExtra[s - 257] : 0));
  return bits + std::uint64_t{runs_} * dist_len_[0];
}

// The parts' counts summed, their runs placed after one another; planned as one block.
std::uint64_t LiteralCoder::merge(std::size_t first, std::size_t last) {
  std::fill(std::begin(freq_), std::end(freq_), 0);
  runs_ = 0;
  found_.clear();
  for (std::size_t k = first; k < last; ++k) {
    const Part& q = parts_[k];
    for (int s = 0; s < 286; ++s) freq_[s] += q.freq[s];
    runs_ += q.runs;
    for (const Run& r : q.found) found_.push_back({static_cast<std::uint32_t>(r.at + q.at - parts_[first].at), r.length});
  }
  freq_[256] = 1;
  return plan();
}

// The chunk's parts scanned, and the least of coding them in blocks of spans that halve the chunk
// again and again: a photo's detail changes across a row (from one placed photo to the next),
// and a block's codes that fit a part of it code that part smaller, while each block's header costs
// some hundred bytes (on a 12000 x 12000 montage of noisy photos, blocks of a sixteenth of a chunk
// where they pay came out 0.5 % smaller than whole chunks, and than zlib's runs).
std::uint64_t LiteralCoder::plan_chunk(const std::uint8_t* data, std::size_t size) {
  const std::size_t part = (size + kParts - 1) / kParts;
  for (std::size_t k = 0; k < kParts; ++k) {
    Part& q = parts_[k];
    q.at = std::min(size, k * part);
    q.size = std::min(size, (k + 1) * part) - q.at;
    scan(data + q.at, q.size);
    std::copy(std::begin(freq_), std::end(freq_), std::begin(q.freq));
    q.runs = runs_;
    q.found = found_;
  }
  return best_blocks(0, kParts, 1);
}

// The least size of parts first .. first + count - 1 (`node` in the halving's tree, from 1), and
// whether they are split there: as one block, or as its halves at their best.
std::uint64_t LiteralCoder::best_blocks(std::size_t first, std::size_t count, std::size_t node) {
  const std::uint64_t whole = merge(first, first + count);
  if (count == 1) return whole;
  const std::uint64_t halves = best_blocks(first, count / 2, 2 * node) + best_blocks(first + count / 2, count / 2, 2 * node + 1);
  split_[node] = halves < whole;
  return std::min(whole, halves);
}

std::size_t LiteralCoder::run_bytes() const {
  std::size_t n = 0;
  for (const Part& q : parts_)
    for (const Run& r : q.found) n += r.length;
  return n;
}

std::uint64_t LiteralCoder::measure(const std::uint8_t* data, std::size_t size) { return plan_chunk(data, size); }

bool LiteralCoder::write(const std::uint8_t* data, std::size_t size, Buffer& out) {
  BitWriter w{nullptr};
  const auto& codes = length_codes();
  for (std::size_t from = 0; from < size; from += kBlockBytes) {
    const std::size_t chunk = std::min(kBlockBytes, size - from);
    const std::uint64_t bits = plan_chunk(data + from, chunk);
    const std::size_t stored = chunk + 5 * (chunk / 65535 + 1);
    // The blocks, the bits of the one before them still in the word, and eight bytes for the stores.
    if (!out.reserve(std::min<std::size_t>(static_cast<std::size_t>(bits / 8), stored) + 64 * kParts)) return false;
    w.out = out.end();
    if (bits > 8 * stored) {
      // Bytes that code larger than they are (noise) go as they are, in stored blocks.
      for (std::size_t at = 0; at < chunk;) {
        const std::size_t len = std::min<std::size_t>(chunk - at, 65535);
        w.put(0, 3);
        w.out = w.finish();
        const std::uint8_t head[4] = {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                                      static_cast<std::uint8_t>(~len), static_cast<std::uint8_t>(~len >> 8)};
        std::memcpy(w.out, head, 4);
        std::memcpy(w.out + 4, data + from + at, len);
        w.out += 4 + len;
        at += len;
      }
      out.commit(static_cast<std::size_t>(w.out - out.end()));
      continue;
    }
    // The blocks the halving chose, in their order.
    spans_.clear();
    const auto choose = [&](const auto& self, std::size_t first, std::size_t count, std::size_t node) -> void {
      if (count > 1 && split_[node]) {
        self(self, first, count / 2, 2 * node);
        self(self, first + count / 2, count / 2, 2 * node + 1);
      } else {
        spans_.push_back({first, first + count});
      }
    };
    choose(choose, 0, kParts, 1);
    for (const auto& [first, last] : spans_) {
      merge(first, last);
      const std::uint8_t* d = data + from + parts_[first].at;
      const std::size_t n = parts_[last - 1].at + parts_[last - 1].size - parts_[first].at;
      w.put(0, 1);  // not final
      w.put(2, 2);  // Huffman codes of its own
      w.put(static_cast<unsigned>(lits_ - 257), 5);
      w.put(static_cast<unsigned>(dists_ - 1), 5);
      w.put(static_cast<unsigned>(cls_ - 4), 4);
      for (int i = 0; i < cls_; ++i) w.put(cl_len_[kLengthOrder[i]], 3);
      for (const std::uint16_t s : lengths_) {
        const int sym = s & 0xFF;
        w.put(cl_code_[sym], cl_len_[sym]);
        if (kLengthSymbolExtra[sym] != 0) w.put(s >> 8, kLengthSymbolExtra[sym]);
      }
      std::uint32_t literal[256];
      for (int s = 0; s < 256; ++s) literal[s] = lit_code_[s] | static_cast<std::uint32_t>(lit_len_[s]) << 16;
      const auto literals = [&](std::size_t at, std::size_t end) {
        for (; at + 3 <= end; at += 3) {
          w.flush();
          const std::uint32_t a = literal[d[at]], b = literal[d[at + 1]], c = literal[d[at + 2]];
          w.add(a & 0xFFFF, a >> 16);
          w.add(b & 0xFFFF, b >> 16);
          w.add(c & 0xFFFF, c >> 16);
        }
        for (; at < end; ++at) w.put(literal[d[at]] & 0xFFFF, literal[d[at]] >> 16);
      };
      std::size_t at = 0;
      for (const Run& r : found_) {
        literals(at, r.at);
        for (std::size_t left = r.length; left > 0;) {
          const std::size_t take = left > 258 && left < 261 ? left - 3 : std::min<std::size_t>(left, 258);
          const LengthCode& c = codes[take];
          w.put(lit_code_[c.symbol], lit_len_[c.symbol]);
          w.put(c.extra, c.extra_bits);
          w.put(dist_code_[0], dist_len_[0]);
          left -= take;
        }
        at = r.at + r.length;
      }
      literals(at, n);
      w.put(lit_code_[256], lit_len_[256]);
      w.flush();
    }
    out.commit(static_cast<std::size_t>(w.out - out.end()));
  }
  // An empty stored block: its three bits, the rest of the byte, and its length and that inverted.
  if (!out.reserve(16)) return false;
  w.out = out.end();
  w.put(0, 3);
  std::uint8_t* end = w.finish();
  std::memcpy(end, "\x00\x00\xff\xff", 4);
  out.commit(static_cast<std::size_t>(end + 4 - out.end()));
  return true;
}

// ---- Where a stream ends ----

namespace {

// Bits from the least significant of each byte, held in a word refilled by whole bytes: after
// `refill` it holds at least 56. A read past the stream's bits is seen by `over`.
struct BitReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t next = 0;  // the next byte to load
  std::uint64_t word = 0;
  unsigned held = 0;

  void refill() {
    std::uint64_t w;
    std::memcpy(&w, data + next, 8);
    word |= w << held;
    next += (63 - held) >> 3;
    held |= 56;
  }
  std::size_t at() const { return next * 8 - held; }
  bool over() const { return at() > size * 8; }
  void drop(unsigned n) {
    word >>= n;
    held -= n;
  }
  std::uint64_t take(unsigned n) {
    refill();
    const std::uint64_t v = word & ((std::uint64_t{1} << n) - 1);
    drop(n);
    return v;
  }
  // To the byte `byte`, with nothing held.
  void seek(std::size_t byte) {
    next = byte;
    word = 0;
    held = 0;
  }
};

// A Huffman code read back from its lengths: codes of up to kFast bits by a table, longer ones
// through the count of codes of each length (the canonical order).
class HuffmanReader {
 public:
  static constexpr unsigned kFast = 12;

  // False where the lengths over-fill the code (one not complete is allowed, as decoders allow it).
  bool build(const std::uint8_t* len, int n) {
    count_.fill(0);
    for (int s = 0; s < n; ++s) ++count_[len[s]];
    count_[0] = 0;
    int left = 1;
    for (int l = 1; l < 16; ++l) {
      left = (left << 1) - count_[l];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, 16> offset{};
    for (int l = 1; l < 15; ++l) offset[l + 1] = static_cast<std::uint16_t>(offset[l] + count_[l]);
    for (int s = 0; s < n; ++s)
      if (len[s] != 0) sorted_[offset[len[s]]++] = static_cast<std::uint16_t>(s);
    fast_.fill(0);
    unsigned code = 0, k = 0;
    for (unsigned l = 1; l <= kFast; ++l, code <<= 1)
      for (unsigned c = 0; c < count_[l]; ++c, ++code, ++k) {
        for (unsigned r = reversed(code, l); r < (1U << kFast); r += 1U << l)
          fast_[r] = static_cast<std::uint16_t>(sorted_[k] << 4 | l);
      }
    return true;
  }

  // The next symbol, or -1 where the bits are no code; the reader must hold 15 bits.
  int read(BitReader& r) const {
    const std::uint64_t v = r.word;
    if (const std::uint16_t e = fast_[v & ((1U << kFast) - 1)]; e != 0) {
      r.drop(e & 15);
      return e >> 4;
    }
    int code = 0, first = 0, index = 0;
    for (unsigned l = 1; l < 16; ++l) {
      code |= static_cast<int>((v >> (l - 1)) & 1);
      const int count = count_[l];
      if (code < first + count) {
        r.drop(l);
        return sorted_[index + code - first];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  std::array<std::uint16_t, 1U << kFast> fast_{};
  std::array<std::uint16_t, 16> count_{};
  std::array<std::uint16_t, 288> sorted_{};
};

// A dynamic block's two codes, from its header.
bool read_codes(BitReader& r, HuffmanReader& lit, HuffmanReader& dist) {
  const int lits = static_cast<int>(r.take(5)) + 257, dists = static_cast<int>(r.take(5)) + 1;
  const int cls = static_cast<int>(r.take(4)) + 4;
  if (lits > 286 || dists > 30) return false;
  std::uint8_t cl_len[19] = {};
  for (int i = 0; i < cls; ++i) cl_len[kLengthOrder[i]] = static_cast<std::uint8_t>(r.take(3));
  HuffmanReader cl;
  if (!cl.build(cl_len, 19)) return false;
  std::uint8_t len[316] = {};
  for (int i = 0; i < lits + dists;) {
    if (r.over()) return false;
    r.refill();
    const int s = cl.read(r);
    if (s < 0) return false;
    if (s < 16) {
      len[i++] = static_cast<std::uint8_t>(s);
      continue;
    }
    if (s == 16 && i == 0) return false;
    const std::uint8_t v = s == 16 ? len[i - 1] : 0;
    const int times = s == 16 ? 3 + static_cast<int>(r.take(2)) : s == 17 ? 3 + static_cast<int>(r.take(3)) : 11 + static_cast<int>(r.take(7));
    if (i + times > lits + dists) return false;
    std::fill(len + i, len + i + times, v);
    i += times;
  }
  return len[256] != 0 && lit.build(len, lits) && dist.build(len + lits, dists);
}

}  // namespace

std::optional<StreamEnd> stream_end(const std::uint8_t* data, std::size_t size) {
  static const std::pair<HuffmanReader, HuffmanReader> fixed = [] {
    std::uint8_t len[288];
    std::fill(len, len + 144, 8);
    std::fill(len + 144, len + 256, 9);
    std::fill(len + 256, len + 280, 7);
    std::fill(len + 280, len + 288, 8);
    const std::uint8_t dist[30] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    std::pair<HuffmanReader, HuffmanReader> codes;
    codes.first.build(len, 288);
    codes.second.build(dist, 30);
    return codes;
  }();
  BitReader r{data, size};
  HuffmanReader dyn_lit, dyn_dist;
  for (;;) {
    const std::size_t start = r.at();
    if (start + 3 > size * 8) return std::nullopt;
    const bool final = r.take(1) != 0;
    const unsigned type = static_cast<unsigned>(r.take(2));
    if (type == 0) {
      r.drop(r.held & 7);
      const auto len = static_cast<std::uint16_t>(r.take(16)), inverse = static_cast<std::uint16_t>(r.take(16));
      if (r.over() || len != static_cast<std::uint16_t>(~inverse)) return std::nullopt;
      r.seek(r.at() / 8 + len);
    } else {
      if (type == 3) return std::nullopt;
      const HuffmanReader* lit = &fixed.first;
      const HuffmanReader* dist = &fixed.second;
      if (type == 2) {
        if (!read_codes(r, dyn_lit, dyn_dist)) return std::nullopt;
        lit = &dyn_lit;
        dist = &dyn_dist;
      }
      // Each symbol after a refill: a length's 15 bits and 5 extra leave at least 36 for its
      // distance's 15 and 13.
      for (;;) {
        if (r.over()) return std::nullopt;
        r.refill();
        const int s = lit->read(r);
        if (s < 256) {
          if (s < 0) return std::nullopt;
          continue;
        }
        if (s == 256) break;
        if (s > 285) return std::nullopt;
        r.drop(kLengthExtra[s - 257]);
        const int d = dist->read(r);
        if (d < 0 || d > 29) return std::nullopt;
        r.drop(kDistanceExtra[d]);
      }
    }
    if (r.over()) return std::nullopt;
    if (final) return StreamEnd{start, r.at()};
  }
}

bool continue_stream(Buffer& out, std::size_t from) {
  // The reader's bytes past the end (zero), which the stored block's five then take.
  if (!out.reserve(kReadPast)) return false;
  std::uint8_t* s = out.data() + from;
  const std::size_t size = out.used() - from;
  std::memset(out.end(), 0, kReadPast);
  const auto end = stream_end(s, size);
  if (!end || (end->end + 7) / 8 != size) return false;
  s[end->final_block / 8] &= static_cast<std::uint8_t>(~(1U << (end->final_block % 8)));
  // The stored block's three bits, all zero, in what the last byte has left after the stream (made
  // zero) or in a byte of their own; then its length, zero, and that inverted.
  std::size_t at = size;
  if (const unsigned used = end->end % 8; used != 0) {
    s[size - 1] &= static_cast<std::uint8_t>((1U << used) - 1);
    if (used > 5) s[at++] = 0;
  } else {
    s[at++] = 0;
  }
  std::memcpy(s + at, "\x00\x00\xff\xff", 4);
  out.commit(at + 4 - size);
  return true;
}

}  // namespace media::deflate
