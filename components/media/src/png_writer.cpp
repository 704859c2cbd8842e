// The PNG writer of pictures drawn from documents (`encode_png` with options). Each row takes the
// filter whose output has the smallest sum of magnitudes; the rows go to zlib in bands of 32, and a
// band whose filtered bytes are mostly not zero (a photo: noise everywhere, few long repeats) is
// coded as runs (zlib's RLE strategy), which on photos comes within a per cent or two of full
// matching at a fraction of its time, while flat colour, gradients and text keep full matching at
// the chosen level, where runs would be several times larger.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/codec.hpp"

namespace media {

namespace {

constexpr std::uint32_t kBandRows = 32;

void put32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(b, 4);
}

void chunk(std::string& out, const char* type, std::string_view data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t at = out.size();
  out.append(type, 4);
  out.append(data);
  const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(out.data() + at), static_cast<uInt>(out.size() - at));
  put32(out, static_cast<std::uint32_t>(crc));
}

inline std::uint32_t magnitude(std::uint8_t v) {
  const int s = static_cast<std::int8_t>(v);
  return static_cast<std::uint32_t>(s < 0 ? -s : s);
}

// The five filters of `cur` over `prev` (a row of zeros above the first), `bpp` bytes a pixel; the
// chosen one is written after its type byte to `out`.
class RowFilter {
 public:
  explicit RowFilter(std::size_t n) : n_(n) {
    for (auto& t : trial_) t.resize(n);
  }

  void filter(const std::uint8_t* cur, const std::uint8_t* prev, unsigned bpp, std::uint8_t* out) {
    const std::size_t n = n_;
    std::array<std::uint32_t, 5> cost{};
    std::uint8_t* f0 = trial_[0].data();
    std::uint8_t* f1 = trial_[1].data();
    std::uint8_t* f2 = trial_[2].data();
    std::uint8_t* f3 = trial_[3].data();
    std::uint8_t* f4 = trial_[4].data();
    for (std::size_t i = 0; i < bpp; ++i) {
      f0[i] = cur[i];
      f1[i] = cur[i];
      f2[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      f3[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
      f4[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
    }
    for (std::size_t i = bpp; i < n; ++i) {
      const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
      f0[i] = cur[i];
      f1[i] = static_cast<std::uint8_t>(cur[i] - a);
      f2[i] = static_cast<std::uint8_t>(cur[i] - b);
      f3[i] = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1));
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      f4[i] = static_cast<std::uint8_t>(cur[i] - pred);
    }
    for (std::size_t f = 0; f < 5; ++f) {
      std::uint32_t s = 0;
      const std::uint8_t* t = trial_[f].data();
      for (std::size_t i = 0; i < n; ++i) s += magnitude(t[i]);
      cost[f] = s;
    }
    const auto best = static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, trial_[best].data(), n);
  }

 private:
  std::size_t n_;
  std::array<std::vector<std::uint8_t>, 5> trial_;
};

bool all_opaque(const Image& img) {
  const std::uint8_t* p = img.data();
  const std::size_t step = img.channels();
  const std::size_t n = img.size_bytes();
  for (std::size_t i = step - 1; i < n; i += step)
    if (p[i] != 255) return false;
  return true;
}

// Room for the compressed data, reserved at zlib's bound but not filled: only the pages zlib
// writes are ever touched, a small part of the bound for most drawn pictures.
class Output {
 public:
  explicit Output(std::size_t size) : data_(static_cast<char*>(std::malloc(size))), size_(data_ ? size : 0) {}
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
  char* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  char* data_;
  std::size_t size_;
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

}  // namespace

MediaResult<std::string> encode_png(const Image& img, const PngOptions& options) {
  if (img.empty() || img.depth() != 8 || img.channels() < 1 || img.channels() > 4)
    return core::unexpected(MediaError::encode("nothing to encode"));
  const bool drop = options.drop_opaque_alpha && img.has_alpha() && all_opaque(img);
  const unsigned in_channels = img.channels();
  const unsigned channels = drop ? in_channels - 1 : in_channels;
  const std::size_t n = std::size_t{img.width()} * channels;
  static constexpr std::uint8_t kColourType[5] = {0, 0, 4, 2, 6};

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, img.width());
  put32(ihdr, img.height());
  ihdr += std::string("\x08", 1);
  ihdr.push_back(static_cast<char>(kColourType[channels]));
  ihdr.append(3, '\0');  // deflate, adaptive filtering, no interlace
  chunk(out, "IHDR", ihdr);

  z_stream z{};
  const int level = std::clamp(options.compression, 0, 9);
  if (::deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return core::unexpected(MediaError::encode("the compressor could not start"));
  Output idat(static_cast<std::size_t>(::deflateBound(&z, static_cast<uLong>((n + 1) * img.height()))) + 1024);
  std::size_t used = 0;

  RowFilter filter(n);
  std::vector<std::uint8_t> band((n + 1) * kBandRows);
  std::vector<std::uint8_t> rows[2] = {std::vector<std::uint8_t>(n, 0), std::vector<std::uint8_t>(n, 0)};
  const std::vector<std::uint8_t> zeros(n, 0);
  int strategy = Z_DEFAULT_STRATEGY;
  bool ok = true;
  for (std::uint32_t y0 = 0; ok && y0 < img.height(); y0 += kBandRows) {
    const std::uint32_t count = std::min(kBandRows, img.height() - y0);
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::uint32_t y = y0 + r;
      const std::uint8_t* cur = img.row(y);
      const std::uint8_t* prev = y == 0 ? zeros.data() : (drop ? rows[(y - 1) & 1].data() : img.row(y - 1));
      if (drop) {
        std::uint8_t* dst = rows[y & 1].data();
        for (std::uint32_t x = 0; x < img.width(); ++x)
          for (unsigned c = 0; c < channels; ++c) dst[x * channels + c] = cur[x * in_channels + c];
        cur = dst;
      }
      std::uint8_t* row_out = band.data() + std::size_t{r} * (n + 1);
      if (options.adaptive_filter) {
        filter.filter(cur, prev, channels, row_out);
      } else {
        row_out[0] = 0;
        std::memcpy(row_out + 1, cur, n);
      }
    }
    const std::size_t size = std::size_t{count} * (n + 1);
    if (options.photo_rows_as_runs && level > 0) {
      const auto zero_bytes = static_cast<std::size_t>(std::count(band.data(), band.data() + size, std::uint8_t{0}));
      const int want = zero_bytes * 2 >= size ? Z_DEFAULT_STRATEGY : Z_RLE;
      if (want != strategy) {
        // What came before is compressed as it was asked for; the new strategy starts here.
        ok = deflate_into(z, idat, used, nullptr, 0, Z_BLOCK);
        ok = ok && (idat.size() - used >= 65536 || idat.grow(idat.size() + 65536));
        if (ok) {
          z.next_out = reinterpret_cast<Bytef*>(idat.data() + used);
          z.avail_out = static_cast<uInt>(std::min<std::size_t>(idat.size() - used, 1U << 30));
          const uInt before = z.avail_out;
          ok = ::deflateParams(&z, level, want) == Z_OK;
          used += before - z.avail_out;
        }
        strategy = want;
      }
    }
    ok = ok && deflate_into(z, idat, used, band.data(), size, Z_NO_FLUSH);
  }
  ok = ok && deflate_into(z, idat, used, nullptr, 0, Z_FINISH);
  ::deflateEnd(&z);
  if (!ok) return core::unexpected(MediaError::encode("the picture could not be compressed"));
  out.reserve(out.size() + used + 24);
  chunk(out, "IDAT", std::string_view(idat.data(), used));
  chunk(out, "IEND", {});
  return out;
}

}  // namespace media
