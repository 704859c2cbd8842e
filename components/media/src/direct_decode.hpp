#pragma once
// PNG and JPEG read with libpng and libjpeg themselves, without starting libvips: a program that
// only places a photo then loads two small libraries instead of the codec library's whole tree.
// The result is what the codec library gives for the same file (the same samples, channels,
// depth, profile and EXIF block); any file outside the plain layouts, and any file either library
// warns or errs about, is declined and left to the codec library, which has the last word on it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/codec.hpp"
#include "media/image.hpp"

namespace media::direct {

struct Raw {
  Image image;                      // as stored: no orientation applied
  std::optional<std::string> icc;   // the embedded colour profile
  std::optional<std::string> exif;  // the EXIF block
};

// None: declined (another layout, a warning, an error, or beyond `limits`).
std::optional<Raw> decode(std::string_view bytes, Format format, DecodeLimits limits);

// The same shrunk by `factor` on both sides as it is decoded (detail::BoxShrink), never held whole:
// a JPEG scaled by its decoder first (jpeg_scale), a PNG shrunk from its rows as they come, an
// interlaced one pass by pass. `limits` bound the picture's sides as stored and the bytes of what
// is decoded. None where `decode` would decline the file.
std::optional<Raw> decode_shrunk(std::string_view bytes, Format format, DecodeLimits limits, std::uint32_t factor);

// The frame a JPEG's decoder reads from its header (its first frame header, as stored): none where
// libjpeg errs or warns reading the header (bytes it passes over between markers among them).
struct JpegFrame {
  std::uint32_t width = 0, height = 0;
  int components = 0;
};
std::optional<JpegFrame> jpeg_frame(std::string_view bytes);

// The scale a JPEG shrunk by `factor` is decoded at: the largest of 8, 4, 2 and 1 within it.
constexpr unsigned jpeg_scale(std::uint32_t factor) noexcept { return factor >= 8 ? 8 : factor >= 4 ? 4 : factor >= 2 ? 2 : 1; }
// The scale the codec library decodes a JPEG of `width` x `height` shrunk by `factor` at:
// jpeg_scale's, halved until neither side is smaller than it (the library rounds the sides down,
// and stops the process on a side of none).
constexpr unsigned codec_jpeg_scale(std::uint32_t factor, std::uint32_t width, std::uint32_t height) noexcept {
  unsigned scale = jpeg_scale(factor);
  while (scale > 1 && (width < scale || height < scale)) scale /= 2;
  return scale;
}

// A PNG whose image data is stored deflate blocks only, every row unfiltered, 8-bit grey, grey and
// alpha, RGB or RGBA, not interlaced, beside its IDAT chunks only chunks of text, time and pixel
// size, every CRC and the Adler-32 right: its rows copied out, without inflating. None for any
// other file (or beyond `limits`), and any file where libdeflate (whose sums check it) cannot be
// loaded, which is left to libpng; what this reads, libpng reads the same.
std::optional<Raw> stored_png(std::string_view bytes, DecodeLimits limits);

// How a PNG's chunks lie in its bytes, read by their length fields up to IEND. The PNG decoders
// size a chunk's buffer by its length field before reading it, so a length that claims more than
// the file holds is caught here first.
enum class PngChunks { Whole, EndsEarly, Overruns };
PngChunks png_chunks(std::string_view bytes) noexcept;

}  // namespace media::direct
