#pragma once
// The PNG writer of the drawn pictures: libvips' encoder with a light zlib level, since these
// pictures are written once and read once (previews, test renders, the saved render).

#include <string>

#include "layers/compose.hpp"

namespace layers::detail {

// zlib's fastest level with adaptive row filters: on a 1080 × 1350 photo about half the time of
// the encoder's default level 6, for files a few per cent larger.
inline constexpr int kPngCompression = 1;

// An 8-bit RGBA picture as PNG bytes, without metadata.
LayersResult<std::string> encode_png(const media::Image& rgba);

}  // namespace layers::detail
