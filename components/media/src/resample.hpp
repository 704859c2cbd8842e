#pragma once
// The separable resampler behind `resize`, working on a region of the source so that a crop is
// filtered without being copied first.

#include "media/image.hpp"

namespace media {

// The rectangle `region` of the 8- or 16-bit picture `img` (inside it) resampled to `width` ×
// `height`, in bands of rows on up to `threads` threads (0: as many as the machine has, up to 8);
// the same samples on any number.
Image resize_region(const Image& img, PixelRect region, std::uint32_t width, std::uint32_t height, Filter filter,
                    unsigned threads = 0);

}  // namespace media
