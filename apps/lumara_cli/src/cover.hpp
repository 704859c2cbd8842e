#pragma once
// A picture scaled to cover a box, centred, keeping its proportions. Only the part of the picture
// that lands in the box is filtered, so that the work and the memory follow the box, not the size
// the whole picture would have at the box's scale (a 4 x 4 picture covering a 30000 x 1 strip is
// 30000 x 30000 scaled whole).

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "media/image.hpp"

namespace lumara_cli {

// What the filtering held besides the result: the pixels of its rows of floats.
struct CoverWork {
  std::uint64_t intermediate_pixels = 0;
};

// `picture` (any layout of 8 bits, or RGBA of 16) scaled with Lanczos 3 to cover `width` x `height`,
// centred, as RGBA of its depth; `work`, when given, tells what the filtering held. A picture passed
// in to be given up is taken over, not copied, where the box is its own pixels.
core::Result<media::Image, std::string> cover(media::Image picture, std::uint32_t width, std::uint32_t height,
                                              CoverWork* work = nullptr);

}  // namespace lumara_cli
