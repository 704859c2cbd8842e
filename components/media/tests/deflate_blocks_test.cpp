// The PNG writer's own deflate blocks: literals and runs, and libdeflate's streams made to go on.

#include "deflate_blocks.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using media::deflate::Buffer;
using media::deflate::LiteralCoder;

using Bytes = std::vector<std::uint8_t>;

Bytes noise(std::size_t n, std::uint32_t seed, unsigned spread = 256) {
  Bytes b(n);
  for (auto& v : b) {
    seed = seed * 1664525U + 1013904223U;
    v = static_cast<std::uint8_t>((seed >> 16) % spread);
  }
  return b;
}

// Filtered grain: small steps either way, zero most often (the sum of three throws of -1, 0 or 1).
Bytes grain(std::size_t n) {
  Bytes b(n);
  std::uint32_t seed = 9;
  for (auto& v : b) {
    seed = seed * 1664525U + 1013904223U;
    v = static_cast<std::uint8_t>((seed >> 8) % 3 + (seed >> 16) % 3 + (seed >> 24) % 3 - 3);
  }
  return b;
}

void append(Buffer& out, const void* data, std::size_t n) {
  ASSERT_TRUE(out.reserve(n));
  std::memcpy(out.end(), data, n);
  out.commit(n);
}

// The raw deflate data inflated by zlib, and by libdeflate (which refuses what zlib lets pass);
// none unless both take all of it and agree.
std::optional<Bytes> inflated(const Buffer& z, std::size_t expected) {
  Bytes by_zlib(expected + 1), by_libdeflate(expected + 1);
  z_stream s{};
  if (::inflateInit2(&s, -15) != Z_OK) return std::nullopt;
  s.next_in = const_cast<Bytef*>(z.data());
  s.avail_in = static_cast<uInt>(z.used());
  s.next_out = by_zlib.data();
  s.avail_out = static_cast<uInt>(by_zlib.size());
  const int rc = ::inflate(&s, Z_FINISH);
  const std::size_t got = by_zlib.size() - s.avail_out;
  const bool whole = rc == Z_STREAM_END && s.avail_in == 0;
  ::inflateEnd(&s);
  if (!whole) return std::nullopt;
  by_zlib.resize(got);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::size_t in = 0, out = 0;
  const auto r = libdeflate_deflate_decompress_ex(d, z.data(), z.used(), by_libdeflate.data(), by_libdeflate.size(), &in, &out);
  libdeflate_free_decompressor(d);
  if (r != LIBDEFLATE_SUCCESS || in != z.used() || out != got) return std::nullopt;
  by_libdeflate.resize(out);
  if (by_libdeflate != by_zlib) return std::nullopt;
  return by_zlib;
}

// The final block that ends every stream here: empty, of the fixed codes.
constexpr std::uint8_t kFinal[2] = {0x03, 0x00};

// Bytes of each kind the writer meets, and the edges of its runs and blocks: each comes back as it
// was, through zlib and libdeflate alike; a chunk is as long as its measure said (plus the empty
// stored block that brings it to a byte boundary); noise goes as stored blocks, no longer than the
// bytes and their headers; bytes whose kind changes within a chunk go in blocks of their own; and
// grain codes no larger than zlib's Huffman codes alone and its runs (which take every repeat of
// three, where grain's cost more than they save).
TEST(LiteralCoder, CodesEveryKindOfBytesAndComesBackAsTheyWere) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"nothing", {}},
      {"one byte", {42}},
      {"zeros", Bytes(100000, 0)},
      {"a byte and seven more of it: no run", Bytes{5, 5, 5, 5, 5, 5, 5, 5, 9}},
      {"a byte and eight more of it: a run", Bytes{5, 5, 5, 5, 5, 5, 5, 5, 5, 9}},
      {"noise", noise(300000, 3)},
      {"grain", grain(120000)},
      {"more than a block of grain", grain(3 * LiteralCoder::kBlockBytes + 17)},
  };
  // Runs of each length about where a run is cut into pieces of 258.
  for (std::size_t len : {258U, 259U, 260U, 261U, 262U, 516U, 517U, 518U}) {
    Bytes b = {1};
    b.insert(b.end(), len, 1);
    b.push_back(2);
    cases.push_back({"a run cut into pieces", b});
  }
  // Counts that follow the Fibonacci numbers build a Huffman tree 25 deep: the codes must be cut to
  // fifteen bits and stay whole.
  {
    Bytes b;
    std::size_t a = 1, c = 1;
    for (int s = 0; s < 25; ++s) {
      for (std::size_t k = 0; k < a; ++k) b.push_back(static_cast<std::uint8_t>(s * 9));
      const std::size_t next = a + c;
      a = c;
      c = next;
    }
    // Apart, so that no run forms.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[b.size() - 1 - i]);
    cases.push_back({"counts of the Fibonacci numbers", b});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
    LiteralCoder coder;
    Buffer out;
    ASSERT_TRUE(coder.write(c.bytes.data(), c.bytes.size(), out));
    const std::size_t written = out.used();
    append(out, kFinal, sizeof kFinal);
    const auto back = inflated(out, c.bytes.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == c.bytes);
    const std::size_t stored = c.bytes.size() + 5 * (c.bytes.size() / 65535 + 1);
    if (c.bytes.size() <= LiteralCoder::kBlockBytes && !c.bytes.empty()) {
      const std::uint64_t bits = coder.measure(c.bytes.data(), c.bytes.size());
      if (bits <= 8 * stored) {
        EXPECT_EQ(written, (bits + 3 + 7) / 8 + 4);
      }
    }
    EXPECT_LE(written, stored + 5);
  }
  // Bytes whose kind changes within a chunk (grain, then noise over a quarter of the byte values)
  // code about as small as the two apart: each goes in blocks of its own codes.
  {
    const Bytes fine = grain(LiteralCoder::kBlockBytes / 2), coarse = noise(LiteralCoder::kBlockBytes / 2, 21, 64);
    Bytes both = fine;
    both.insert(both.end(), coarse.begin(), coarse.end());
    LiteralCoder coder;
    const auto size_of = [&](const Bytes& b) {
      Buffer out;
      EXPECT_TRUE(coder.write(b.data(), b.size(), out));
      return out.used();
    };
    EXPECT_LE(size_of(both), size_of(fine) + size_of(coarse) + 16);
  }
  // Grain against zlib's Huffman codes and its runs.
  const Bytes g = grain(600000);
  LiteralCoder coder;
  Buffer ours;
  ASSERT_TRUE(coder.write(g.data(), g.size(), ours));
  for (const int strategy : {Z_HUFFMAN_ONLY, Z_RLE}) {
    z_stream z{};
    ASSERT_EQ(::deflateInit2(&z, 7, Z_DEFLATED, -15, 9, strategy), Z_OK);
    Bytes out(::deflateBound(&z, g.size()));
    z.next_in = const_cast<Bytef*>(g.data());
    z.avail_in = static_cast<uInt>(g.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    ASSERT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_LE(ours.used(), out.size() - z.avail_out) << "zlib's strategy " << strategy;
    ::deflateEnd(&z);
  }
}

// A whole stream libdeflate wrote, of any level (stored blocks, fixed codes, its own), made to go
// on: another stream after it, and the two inflate to the bytes of both. The
// streams end at every bit of a byte, so that the stored block that follows finds room for its
// header in the last byte or takes one of its own.
TEST(ContinueStream, MakesAWholeStreamGoOn) {
  std::vector<Bytes> inputs = {{}, Bytes(70000, 0), noise(70000, 5), grain(200000)};
  const std::string text = "The stream ends at every bit of a byte, somewhere in these words.";
  for (std::size_t n = 1; n <= text.size(); ++n) inputs.emplace_back(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  bool ended_at[8] = {};
  for (const int level : {0, 1, 4, 6, 12}) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    ASSERT_NE(c, nullptr);
    for (const Bytes& in : inputs) {
      SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(in.size()) + " bytes");
      Buffer out;
      const auto compress = [&](const Bytes& b) {
        const std::size_t bound = libdeflate_deflate_compress_bound(c, b.size());
        ASSERT_TRUE(out.reserve(bound + media::deflate::kReadPast));
        const std::size_t n = libdeflate_deflate_compress(c, b.data(), b.size(), out.end(), bound);
        ASSERT_GT(n, 0U);
        out.commit(n);
      };
      compress(in);
      const auto end = media::deflate::stream_end(out.data(), out.used());
      ASSERT_TRUE(end.has_value());
      ended_at[end->end % 8] = true;
      ASSERT_TRUE(media::deflate::continue_stream(out, 0));
      // Then a stream of its own, left to end the whole.
      const Bytes after = noise(1000, 77, 4);
      compress(after);
      Bytes both = in;
      both.insert(both.end(), after.begin(), after.end());
      const auto back = inflated(out, both.size());
      ASSERT_TRUE(back.has_value());
      EXPECT_TRUE(*back == both);
    }
    libdeflate_free_compressor(c);
  }
  for (int bit = 0; bit < 8; ++bit) EXPECT_TRUE(ended_at[bit]) << "no stream ended at bit " << bit << " of its last byte";
}

// Bytes that are no whole stream are refused, and the buffer is left as it was: a stream cut
// short, one with bytes after its end, a block of the reserved type, and stored blocks whose
// length and its inverse disagree or that run past the end.
TEST(ContinueStream, RefusesWhatIsNoWholeStream) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  ASSERT_NE(c, nullptr);
  const Bytes in = grain(5000);
  Bytes whole(libdeflate_deflate_compress_bound(c, in.size()));
  whole.resize(libdeflate_deflate_compress(c, in.data(), in.size(), whole.data(), whole.size()));
  libdeflate_free_compressor(c);
  ASSERT_FALSE(whole.empty());
  std::vector<std::pair<const char*, Bytes>> cases = {
      {"cut short", Bytes(whole.begin(), whole.end() - 3)},
      {"with a byte after it", whole},
      {"of the reserved block type", Bytes{0x07, 0, 0, 0}},
      {"stored, its length not matched by the inverse", Bytes{0x01, 0x05, 0x00, 0xFA, 0xFE, 1, 2, 3, 4, 5}},
      {"stored, longer than the bytes", Bytes{0x01, 0x09, 0x00, 0xF6, 0xFF, 1, 2, 3}},
  };
  cases[1].second.push_back(0);
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    Buffer out;
    append(out, bytes.data(), bytes.size());
    EXPECT_FALSE(media::deflate::continue_stream(out, 0));
    ASSERT_EQ(out.used(), bytes.size());
    EXPECT_EQ(std::memcmp(out.data(), bytes.data(), bytes.size()), 0);
  }
}

}  // namespace
