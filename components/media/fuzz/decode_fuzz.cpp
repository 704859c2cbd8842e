// Decoding bytes from outside within limits, whole and shrunk: a decoded picture keeps the limits
// and its layout, and a WebP the size its header tells.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  constexpr media::DecodeLimits limits{1024, 1024, 16u << 20};
  const auto decoded = media::decode_picture_bytes(bytes, limits);
  if (decoded) {
    const media::Image& img = decoded->image;
    if (img.width() > 1024 || img.height() > 1024 || img.channels() < 1 || img.channels() > 4) __builtin_trap();
    if (img.depth() != 8 && img.depth() != 16) __builtin_trap();
    (void)media::rgb_over_white(img);
  } else if (decoded.error().code().empty()) {
    __builtin_trap();
  }
  (void)media::picture_size(bytes, limits);
  // Shrunk as it is decoded: a WebP (an animated one's first frame on its canvas shrunk alike) as
  // large as its header tells, and decoded whole at its header's upright size: the header takes
  // the sizes and the orientation its decoders take.
  const auto shrunk = media::decode_picture_shrunk(bytes, 3, limits);
  if (const auto header = media::read_picture_header(bytes); header && header->format == media::Format::Webp) {
    const media::PixelRect size = media::shrunk_size(*header, 3);
    if (shrunk && (shrunk->image.width() != size.width || shrunk->image.height() != size.height ||
                   shrunk->image.channels() != header->channels))
      __builtin_trap();
    if (decoded && (decoded->image.width() != header->width || decoded->image.height() != header->height)) __builtin_trap();
  }
  return 0;
}
