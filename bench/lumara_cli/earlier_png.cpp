/*
 * Encodes an RGBA picture as a PNG held in one string, returned only if each zlib call on the way
 * succeeds. Rows are gathered and filtered into a reused band buffer, and each full band is then
 * fed to a single deflate stream. That stream's state, the growing IDAT string and the current
 * strategy carry over from band to band, so bands must go in from top to bottom. The chunks are
 * written around the finished stream, since a chunk's length comes before its data.
 */
#include "earlier_png.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
}

// The length counts the data alone while the CRC covers type and data, so `at` is taken after the
// length: an empty IEND has length 0 and a CRC over four bytes.
void chunk(std::string& out, const char* type, std::string_view data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t at = out.size();
  out.append(type, 4);
  out.append(data);
  put32(out, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(out.data() + at), static_cast<uInt>(out.size() - at))));
}

// Row `cur` (over `prev`) filtered five ways, each in a loop of its own as that writer did (loops
// the compiler turns into vector instructions); the way of the smallest sum of magnitudes, after
// its type byte, into `out`.
void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                std::array<std::vector<std::uint8_t>, 5>& trial, std::uint8_t* out) {
  std::uint8_t *none = trial[0].data(), *sub = trial[1].data(), *up = trial[2].data(), *avg = trial[3].data(),
               *paeth = trial[4].data();
  // The first pixel has no left neighbours, so a and c count as 0: sub equals none, Paeth's choice
  // comes down to the byte above, and the average is half of it.
  for (std::size_t i = 0; i < bpp; ++i) {
    none[i] = sub[i] = cur[i];
    up[i] = paeth[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
    avg[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
  }
  for (std::size_t i = bpp; i < n; ++i) {
    const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
    none[i] = cur[i];
    sub[i] = static_cast<std::uint8_t>(cur[i] - a);
    up[i] = static_cast<std::uint8_t>(cur[i] - b);
    avg[i] = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1));
    // These are the distances of a + b - c from a, b and c. With a=10, b=20, c=10 they are 10, 0
    // and 10, so b is taken; ties must go to a, then b, as a PNG decoder resolves them.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    paeth[i] = static_cast<std::uint8_t>(cur[i] - ((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c)));
  }
  std::array<std::uint32_t, 5> cost{};
  // Bytes count as signed differences: 255 costs 1, not 255.
  for (std::size_t f = 0; f < 5; ++f)
    for (std::size_t i = 0; i < n; ++i) cost[f] += static_cast<std::uint32_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(trial[f][i]))));
  const auto best = static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
  out[0] = static_cast<std::uint8_t>(best);
  std::memcpy(out + 1, trial[best].data(), n);
}

bool deflate_all(z_stream& z, std::string& idat, const std::uint8_t* data, std::size_t size, int flush) {
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  char buf[1 << 16];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    const int rc = ::deflate(&z, flush);
    idat.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_STREAM_END) return true;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    // Spare output room shows that zlib has nothing more to hand over for this flush. If the
    // output ended exactly at the buffer's end, one more call makes no progress and gives
    // Z_BUF_ERROR, which is therefore no failure. Z_FINISH ends only at Z_STREAM_END.
    if (flush != Z_FINISH && z.avail_in == 0 && z.avail_out != 0) return true;
  }
}

}  // namespace

std::optional<std::string> earlier_png(const media::Image& img) {
  constexpr std::uint32_t kBand = 32;
  bool opaque = true;
  for (std::size_t i = 3; opaque && i < img.size_bytes(); i += 4) opaque = img.data()[i] == 255;
  const unsigned channels = opaque ? 3 : 4;
  const std::size_t n = std::size_t{img.width()} * channels;
  std::string out = "\x89PNG\r\n\x1a\n", ihdr;
  put32(ihdr, img.width());
  put32(ihdr, img.height());
  ihdr.push_back(8);
  ihdr.push_back(static_cast<char>(opaque ? 2 : 6));
  ihdr.append(3, '\0');
  chunk(out, "IHDR", ihdr);
  z_stream z{};
  if (::deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::array<std::vector<std::uint8_t>, 5> trial;
  for (auto& t : trial) t.resize(n);
  std::vector<std::uint8_t> band((n + 1) * kBand), rows[2] = {std::vector<std::uint8_t>(n), std::vector<std::uint8_t>(n)};
  const std::vector<std::uint8_t> zeros(n, 0);
  std::string idat;
  int strategy = Z_DEFAULT_STRATEGY;
  bool ok = true;
  for (std::uint32_t y0 = 0; ok && y0 < img.height(); y0 += kBand) {
    const std::uint32_t count = std::min(kBand, img.height() - y0);
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::uint32_t y = y0 + r;
      // Filters predict from unfiltered bytes, so the row above is kept raw in the other slot.
      // Parity follows the picture's y, so this also holds across bands.
      std::uint8_t* cur = rows[y & 1].data();
      for (std::uint32_t x = 0; x < img.width(); ++x) std::memcpy(cur + std::size_t{x} * channels, img.at(x, y), channels);
      filter_row(cur, y == 0 ? zeros.data() : rows[(y - 1) & 1].data(), n, channels, trial, band.data() + std::size_t{r} * (n + 1));
    }
    const std::size_t size = std::size_t{count} * (n + 1);
    // Filter type bytes count too: 32 opaque rows of 100 pixels make 9632 bytes, so 4816 zeros
    // keep the default strategy.
    const int want = static_cast<std::size_t>(std::count(band.data(), band.data() + size, std::uint8_t{0})) * 2 >= size
                         ? Z_DEFAULT_STRATEGY
                         : Z_RLE;
    if (want != strategy) {
      // Earlier bands still held by zlib are coded under the old strategy first; this also drains
      // the output, so the small `room` is enough for deflateParams.
      ok = deflate_all(z, idat, nullptr, 0, Z_BLOCK);
      char room[256];
      z.next_out = reinterpret_cast<Bytef*>(room);
      z.avail_out = sizeof room;
      ok = ok && ::deflateParams(&z, 6, want) == Z_OK;
      idat.append(room, sizeof room - z.avail_out);
      strategy = want;
    }
    ok = ok && deflate_all(z, idat, band.data(), size, Z_NO_FLUSH);
  }
  ok = ok && deflate_all(z, idat, nullptr, 0, Z_FINISH);
  ::deflateEnd(&z);
  if (!ok) return std::nullopt;
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace bench
