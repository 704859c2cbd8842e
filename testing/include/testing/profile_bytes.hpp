#pragma once
// Pictures carrying the bytes of a colour profile as the test gives them, whatever they are (a good
// profile, one cut short, one whose header tells another size, bytes that are no profile at all):
// put by hand where each format keeps its profile, since the libraries that write pictures check a
// profile and refuse or mend one that does not read. A test that includes this links zlib.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

namespace profile_bytes_detail {

inline void put_be(std::string& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline std::uint32_t le(std::string_view s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace profile_bytes_detail

// The profile with its header's size field telling `size` instead of its own.
inline std::string with_told_size(std::string icc, std::uint32_t size) {
  for (int i = 0; i < 4 && static_cast<std::size_t>(i) < icc.size(); ++i)
    icc[static_cast<std::size_t>(i)] = static_cast<char>(size >> (24 - 8 * i));
  return icc;
}

// The PNG with one more chunk put before its first IDAT, its CRC right.
inline std::string with_png_chunk(const std::string& png, std::string_view type, std::string_view data) {
  std::string chunk;
  profile_bytes_detail::put_be(chunk, static_cast<std::uint32_t>(data.size()), 4);
  chunk.append(type).append(data);
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
  profile_bytes_detail::put_be(chunk, static_cast<std::uint32_t>(crc), 4);
  const std::size_t idat = png.find("IDAT") - 4;
  return png.substr(0, idat) + chunk + png.substr(idat);
}

// The PNG with `icc` as its profile: an iCCP chunk named "icc", the bytes deflated whole.
inline std::string png_with_profile(const std::string& png, std::string_view icc) {
  uLongf size = compressBound(static_cast<uLong>(icc.size()));
  std::string deflated(size, '\0');
  compress(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(icc.data()),
           static_cast<uLong>(icc.size()));
  deflated.resize(size);
  return with_png_chunk(png, "iCCP", std::string("icc\0\0", 5) + deflated);
}

// The JPEG with `icc` as its profile, in one APP2 segment right after its start (at most 65519
// bytes of profile).
inline std::string jpeg_with_profile(const std::string& jpeg, std::string_view icc) {
  std::string body = std::string("ICC_PROFILE\0", 12) + '\1' + '\1';
  body.append(icc);
  std::string segment("\xFF\xE2", 2);
  profile_bytes_detail::put_be(segment, static_cast<std::uint32_t>(body.size() + 2), 2);
  return jpeg.substr(0, 2) + segment + body + jpeg.substr(2);
}

// The WebP with `icc` as its profile: a simple one (one VP8 or VP8L chunk) made extended, of the
// bitstream's size, with its alpha flag as the lossless bitstream tells it; an extended one with
// its ICC flag set; then an ICCP chunk right after the VP8X chunk.
inline std::string webp_with_profile(const std::string& webp, std::string_view icc) {
  using namespace profile_bytes_detail;
  const std::string_view first = std::string_view(webp).substr(12, 4);
  std::string vp8x, rest;
  if (first == "VP8X") {
    vp8x = webp.substr(12, 18);
    vp8x[8] = static_cast<char>(vp8x[8] | 0x20);
    rest = webp.substr(30);
  } else {
    std::uint32_t w = 0, h = 0;
    bool alpha = false;
    if (first == "VP8L") {
      const std::uint32_t bits = le(webp, 21, 4);
      w = 1 + (bits & 0x3FFF), h = 1 + ((bits >> 14) & 0x3FFF), alpha = (bits >> 28 & 1) != 0;
    } else {
      w = le(webp, 26, 2) & 0x3FFF, h = le(webp, 28, 2) & 0x3FFF;
    }
    vp8x = "VP8X";
    put_le(vp8x, 10, 4);
    vp8x.push_back(static_cast<char>(0x20 | (alpha ? 0x10 : 0)));
    vp8x.append(3, '\0');
    put_le(vp8x, w - 1, 3);
    put_le(vp8x, h - 1, 3);
    rest = webp.substr(12);
  }
  std::string iccp = "ICCP";
  put_le(iccp, static_cast<std::uint32_t>(icc.size()), 4);
  iccp.append(icc);
  if (icc.size() % 2 != 0) iccp.push_back('\0');
  const std::string chunks = vp8x + iccp + rest;
  std::string out = "RIFF";
  put_le(out, static_cast<std::uint32_t>(4 + chunks.size()), 4);
  return out + "WEBP" + chunks;
}

}  // namespace testing_support
