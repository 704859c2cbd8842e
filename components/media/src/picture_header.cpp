#include "picture_header.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "box_shrink.hpp"
#include "direct_decode.hpp"
#include "tiff.hpp"

namespace media {

namespace {

std::uint32_t be(std::string_view s, std::size_t at, int bytes) noexcept {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}
std::uint32_t le(std::string_view s, std::size_t at, int bytes) noexcept {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// A JPEG marker that begins a frame header (SOF0..SOF15, but for the tables DHT, JPG and DAC).
bool frame_header(std::uint32_t marker) noexcept {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The orientation an EXIF block gives (1 where it gives none or cannot be read: the decoders then
// refuse the file when they meet it, or take it as it is).
int orientation_of(std::string_view exif) noexcept {
  const auto o = tiff::exif_orientation(exif);
  return o.kind == tiff::Orientation::Value ? o.value : 1;
}

PictureHeader upright(PictureHeader h, int orientation) noexcept {
  h.width = h.stored_width;
  h.height = h.stored_height;
  if (orientation >= 5 && orientation <= 8) std::swap(h.width, h.height);
  return h;
}

}  // namespace

namespace header {

std::optional<PictureHeader> png(std::string_view b) noexcept {
  if (b.size() < 33 || b.substr(0, 8) != "\x89PNG\r\n\x1a\n" || be(b, 8, 4) != 13 || b.substr(12, 4) != "IHDR")
    return std::nullopt;
  PictureHeader h;
  h.format = Format::Png;
  h.stored_width = be(b, 16, 4);
  h.stored_height = be(b, 20, 4);
  const auto bits = static_cast<std::uint8_t>(b[24]), type = static_cast<std::uint8_t>(b[25]);
  h.interlaced = b[28] != 0;
  if (h.stored_width == 0 || h.stored_height == 0 || h.stored_width > 0x7FFFFFFF || h.stored_height > 0x7FFFFFFF)
    return std::nullopt;
  const bool fits = (type == 0 && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16)) ||
                    (type == 3 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                    ((type == 2 || type == 4 || type == 6) && (bits == 8 || bits == 16));
  if (!fits) return std::nullopt;
  h.depth = bits == 16 ? 16 : 8;
  h.channels = type == 0 ? 1 : type == 4 ? 2 : type == 6 ? 4 : 3;
  // The chunks before the image data: a transparent colour adds alpha, an EXIF block may turn it.
  int orientation = 1;
  for (std::size_t at = 33; at + 12 <= b.size();) {
    const std::uint32_t len = be(b, at, 4);
    if (len > b.size() - at - 12) break;
    const std::string_view name = b.substr(at + 4, 4);
    if (name == "IDAT" || name == "IEND") break;
    if (name == "tRNS" && (type == 0 || type == 2 || type == 3)) ++h.channels;
    if (name == "eXIf") orientation = orientation_of(b.substr(at + 8, len));
    if (name == "iCCP") h.profile = true;
    at += 12 + std::size_t{len};
  }
  return upright(h, orientation);
}

// Whether a JPEG holds a frame header (SOF) among its markers from `at` (just past a scan's header)
// to its end (EOI): the scans' coded data is passed over (a marker there is 0xFF followed by
// neither 0 nor a restart marker), the segments between them by their lengths.
bool second_frame(std::string_view b, std::size_t at) noexcept {
  bool coded = true;  // within a scan's coded data
  while (at + 1 < b.size()) {
    if (coded) {
      const std::size_t ff = b.find('\xFF', at);
      if (ff == std::string_view::npos || ff + 1 >= b.size()) return false;
      const auto next = static_cast<std::uint8_t>(b[ff + 1]);
      at = ff + 1;
      if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) continue;
      at = ff;
      coded = false;
    }
    if (static_cast<std::uint8_t>(b[at]) != 0xFF) return false;  // not a marker: the decoder judges it
    const auto marker = static_cast<std::uint8_t>(b[at + 1]);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD9) return false;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (frame_header(marker)) return true;
    if (at + 4 > b.size()) return false;
    const std::uint32_t len = be(b, at + 2, 2);
    if (len < 2 || len > b.size() - at - 2) return false;
    at += 2 + std::size_t{len};
    coded = marker == 0xDA;
  }
  return false;
}

std::optional<PictureHeader> jpeg(std::string_view b) noexcept {
  if (b.size() < 4 || static_cast<std::uint8_t>(b[0]) != 0xFF || static_cast<std::uint8_t>(b[1]) != 0xD8) return std::nullopt;
  PictureHeader h;
  h.format = Format::Jpeg;
  int orientation = 1;
  bool frame = false, progressive = false;
  struct Component {
    std::uint32_t across, down;
  };
  Component parts[4]{};
  std::uint32_t count = 0;
  for (std::size_t at = 2; at + 4 <= b.size();) {
    if (static_cast<std::uint8_t>(b[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<std::uint8_t>(b[at + 1]);
    if (marker == 0xFF) {  // fill
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9) return std::nullopt;  // the end before any scan
    const std::uint32_t len = be(b, at + 2, 2);
    if (len < 2 || len > b.size() - at - 2) return std::nullopt;
    const std::string_view seg = b.substr(at + 4, len - 2);
    const bool sof = frame_header(marker);
    if (sof && frame) return std::nullopt;  // a second frame header: see second_frame
    if (sof) {
      if (seg.size() < 6) return std::nullopt;
      h.stored_height = be(seg, 1, 2);
      h.stored_width = be(seg, 3, 2);
      count = static_cast<std::uint8_t>(seg[5]);
      if (h.stored_width == 0 || h.stored_height == 0 || (count != 1 && count != 3 && count != 4) || seg.size() < 6 + 3 * count)
        return std::nullopt;
      for (std::uint32_t c = 0; c < count; ++c) {
        const std::uint32_t sampling = static_cast<std::uint8_t>(seg[7 + 3 * c]);
        parts[c] = {std::max(1U, sampling >> 4U), std::max(1U, sampling & 15U)};
      }
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      frame = true;
    } else if (marker == 0xE1 && seg.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      orientation = orientation_of(seg.substr(6));
    } else if (marker == 0xE2 && seg.substr(0, 12) == std::string_view("ICC_PROFILE\0", 12)) {
      h.profile = true;
    } else if (marker == 0xDA) {
      if (!frame || seg.empty()) return std::nullopt;
      // The coefficients are kept whole for a progressive picture, and for one whose first scan
      // holds fewer components than the frame (its scans each read the picture through).
      if (progressive || static_cast<std::uint8_t>(seg[0]) < count) {
        std::uint32_t most_across = 1, most_down = 1;
        for (std::uint32_t c = 0; c < count; ++c)
          most_across = std::max(most_across, parts[c].across), most_down = std::max(most_down, parts[c].down);
        const auto blocks = [](std::uint64_t side, std::uint64_t share, std::uint64_t most) {
          return ((side * share + most - 1) / most + 7) / 8;
        };
        for (std::uint32_t c = 0; c < count; ++c)
          h.coefficient_bytes += blocks(h.stored_width, parts[c].across, most_across) *
                                 blocks(h.stored_height, parts[c].down, most_down) * 128;
      }
      h.channels = count == 1 ? 1 : 3;  // CMYK comes as sRGB, through the codec library
      h.by_codec_library = count == 4;
      // The decoder takes the first frame header and refuses another one before the end: a file
      // with a second is not read (the codec library breaks on some).
      if (second_frame(b, at + 2 + std::size_t{len})) return std::nullopt;
      return upright(h, orientation);
    }
    at += 2 + std::size_t{len};
  }
  return std::nullopt;
}

// The size a VP8 (lossy) or VP8L (lossless) bitstream gives itself, and whether a lossless one
// tells it holds alpha: what the WebP decoder takes the picture's size from. None where `data` (the
// chunk's payload) is no such bitstream's start: a lossy one a key frame with its start code and
// sides of at least a pixel, a lossless one with its signature and version 0.
struct Bitstream {
  std::uint32_t width = 0, height = 0;
  bool lossless = false, alpha = false;
};
std::optional<Bitstream> bitstream(std::string_view name, std::string_view data) noexcept {
  const auto le = [&](std::size_t at, int bytes) { return media::le(data, at, bytes); };
  Bitstream s;
  if (name == "VP8 ") {
    if (data.size() < 10 || (data[0] & 1) != 0 || data.substr(3, 3) != "\x9d\x01\x2a") return std::nullopt;
    s.width = le(6, 2) & 0x3FFF;
    s.height = le(8, 2) & 0x3FFF;
  } else if (name == "VP8L") {
    if (data.size() < 5 || static_cast<std::uint8_t>(data[0]) != 0x2F) return std::nullopt;
    const std::uint32_t bits = le(1, 4);
    if (bits >> 29 != 0) return std::nullopt;  // a version other than 0
    s.width = 1 + (bits & 0x3FFF);
    s.height = 1 + ((bits >> 14) & 0x3FFF);
    s.alpha = (bits >> 28 & 1) != 0;
    s.lossless = true;
  } else {
    return std::nullopt;
  }
  if (s.width == 0 || s.height == 0) return std::nullopt;
  return s;
}

std::optional<PictureHeader> webp(std::string_view b) noexcept {
  if (b.size() < 20 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP") return std::nullopt;
  const auto le = [&](std::size_t at, int bytes) { return media::le(b, at, bytes); };
  // The chunks from `at` to `end` as `each(name, payload)` until it answers false; false where one
  // runs past the end.
  const auto chunks = [&](std::size_t at, std::size_t end, auto&& each) {
    while (at + 8 <= end) {
      const std::uint32_t len = le(at + 4, 4);
      if (len > end - at - 8) return false;
      if (!each(b.substr(at, 4), b.substr(at + 8, len))) return true;
      at += 8 + std::size_t{len} + (len & 1);
    }
    return true;
  };
  // The decoders read the chunks the RIFF size holds; one larger than the file is cut short.
  const std::uint32_t riff = le(4, 4);
  if (riff < 12 || riff > b.size() - 8) return std::nullopt;
  b = b.substr(0, 8 + std::size_t{riff});
  PictureHeader h;
  h.format = Format::Webp;
  h.channels = 3;
  int orientation = 1;
  const std::string_view first = b.substr(12, 4);
  if (first == "VP8 " || first == "VP8L") {
    const std::uint32_t len = le(16, 4);
    if (len > b.size() - 20) return std::nullopt;
    const auto s = bitstream(first, b.substr(20, len));
    if (!s) return std::nullopt;
    h.stored_width = s->width;
    h.stored_height = s->height;
    h.lossless = s->lossless;
    if (s->alpha) h.channels = 4;
  } else if (first == "VP8X") {
    if (b.size() < 30) return std::nullopt;
    if (b[20] & 0x10) h.channels = 4;
    h.animated = (b[20] & 0x02) != 0;
    h.stored_width = 1 + le(24, 3);
    h.stored_height = 1 + le(27, 3);
    // An animated one's first frame is laid on a transparent canvas.
    if (h.animated) h.channels = 4;
    // The chunks after it, as the decoders take them: the first EXIF block turns the picture where
    // the header announces one (the demuxer passes over one it does not); a
    // still picture's image data is its bitstream (after an alpha plane of a lossy one), of the
    // canvas's size; an animated one's first frame is the first frame chunk holding a bitstream
    // (the demuxer passes over those that hold none), of the size its bitstream gives, which the
    // frame chunk's own size must tell too, within the canvas.
    // An EXIF block taken or passed over: where the header announces none, every one is.
    bool exif = (b[20] & 0x08) == 0, refused = false;
    std::optional<Bitstream> image;
    // A frame's or the still picture's image data from its chunks: an alpha plane, then the bitstream.
    const auto image_data = [&](std::string_view name, std::string_view data) {
      if (name == "ALPH") h.alpha_plane = true;
      if (name != "VP8 " && name != "VP8L") return true;
      if (!(image = bitstream(name, data))) refused = true;
      return false;
    };
    const bool whole = chunks(12, b.size(), [&](std::string_view name, std::string_view data) {
      if (name == "EXIF" && !exif) exif = true, orientation = orientation_of(data);
      if (name == "ICCP") h.profile = true;
      if (h.animated && name == "ANMF" && !image) {
        if (data.size() < 16) return !(refused = true);
        const std::size_t at = static_cast<std::size_t>(data.data() - b.data());
        h.alpha_plane = false;
        if (!chunks(at + 16, at + data.size(), image_data)) refused = true;
        if (image) {
          const std::uint32_t x = 2 * le(at, 3), y = 2 * le(at + 3, 3);
          h.frame_width = 1 + le(at + 6, 3);
          h.frame_height = 1 + le(at + 9, 3);
          if (h.frame_width != image->width || h.frame_height != image->height ||
              std::uint64_t{x} + h.frame_width > h.stored_width || std::uint64_t{y} + h.frame_height > h.stored_height)
            refused = true;
        }
      } else if (!h.animated && !image) {
        image_data(name, data);
        if (image && (image->width != h.stored_width || image->height != h.stored_height)) refused = true;
      }
      return !refused;
    });
    if (!whole || refused || !image) return std::nullopt;
    h.lossless = image->lossless;
    // A still picture has alpha as the decoders find it: a lossless bitstream's own word for it
    // over the header's flag, and an alpha plane before the bitstream whatever either says.
    if (!h.animated) h.channels = ((image->lossless ? image->alpha : (b[20] & 0x10) != 0) || h.alpha_plane) ? 4 : 3;
  } else {
    return std::nullopt;
  }
  if (!h.animated) h.frame_width = h.stored_width, h.frame_height = h.stored_height;
  return upright(h, orientation);
}

}  // namespace header

std::uint32_t shrink_within(std::uint32_t width, std::uint32_t height, double across, double down) noexcept {
  if (!(across > 0 && down > 0 && std::isfinite(across) && std::isfinite(down))) return 1;
  const double by = std::min(double(width) / std::ceil(across), double(height) / std::ceil(down));
  return by >= 2 ? static_cast<std::uint32_t>(std::min(by, 65536.0)) : 1;
}

PixelRect shrunk_size(const PictureHeader& h, std::uint32_t factor) noexcept {
  if (factor <= 1) return {0, 0, h.width, h.height};
  std::uint32_t w = h.width, hgt = h.height;
  if (h.format == Format::Webp) return {0, 0, std::max(1U, static_cast<std::uint32_t>(std::lround(double(w) / factor))),
                                         std::max(1U, static_cast<std::uint32_t>(std::lround(double(hgt) / factor)))};
  if (h.format == Format::Jpeg) {
    // The decoder's scale first (its sides rounded up; down by the codec library), then the rest
    // of the factor.
    const unsigned scale = h.by_codec_library ? direct::codec_jpeg_scale(factor, w, hgt) : direct::jpeg_scale(factor);
    const unsigned up = h.by_codec_library ? 0 : scale - 1;
    w = std::max(1U, (w + up) / scale), hgt = std::max(1U, (hgt + up) / scale);
    factor /= scale;
  }
  return {0, 0, detail::BoxShrink::shrunk(w, factor), detail::BoxShrink::shrunk(hgt, factor)};
}

std::uint64_t decoding_bytes(const PictureHeader& h, std::uint32_t factor) noexcept {
  const std::uint64_t pixel = std::uint64_t{h.channels} * (h.depth / 8U);
  const PixelRect out = shrunk_size(h, factor);
  const std::uint64_t picture = std::uint64_t{out.width} * out.height * pixel;
  const std::uint64_t whole = std::uint64_t{h.stored_width} * h.stored_height * pixel;
  const std::uint64_t library = h.by_codec_library ? kCodecLibraryBytes : 0;
  if (h.format == Format::Webp) {
    // libwebp scales it as it decodes, but holds a lossless frame whole as 32-bit pixels, and a
    // lossy one's alpha plane whole, with the 32-bit pixels its lossless coding may be decoded
    // through (measured: 0.6 to 4.2 bytes a pixel besides the colours); an animated one's first
    // frame is laid on the canvas shrunk.
    const std::uint64_t frame = std::uint64_t{h.frame_width} * h.frame_height;
    const std::uint64_t held = (h.lossless ? 4 * frame : 0) + (h.alpha_plane ? 4 * frame : 0);
    return picture + held;
  }
  if (factor <= 1) return whole + h.coefficient_bytes + library;
  // The rows read: libpng's two beside the one handed over, a JPEG's decoded rows at its scale.
  std::uint32_t read_width = h.stored_width, rest = factor;
  if (h.format == Format::Jpeg) {
    const unsigned scale = h.by_codec_library ? direct::codec_jpeg_scale(factor, h.stored_width, h.stored_height)
                                              : direct::jpeg_scale(factor);
    read_width = (read_width + scale - 1) / scale;
    rest = factor / scale;
  }
  const std::uint64_t rows = 3 * std::uint64_t{read_width} * pixel + (h.format == Format::Jpeg ? 16 * std::uint64_t{read_width} * pixel : 0);
  const std::uint64_t sums =
      rest > 1 ? detail::BoxShrink::sums_bytes(read_width, rest, h.channels, h.interlaced ? out.height : 1) : 0;
  return picture + rows + sums + h.coefficient_bytes + library;
}

}  // namespace media
