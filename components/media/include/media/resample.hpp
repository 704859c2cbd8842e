#pragma once
// Part of a resampled picture without the rest of it: a picture scaled to cover a box keeps only
// the box, and the work and the memory follow the box, not the size of the whole scaled picture
// (which may be far larger than any picture held).

#include <cstdint>

#include "media/image.hpp"

namespace media {

// The size a picture is resampled to, and the window of it that is wanted.
struct ScaledWindow {
  std::uint64_t scaled_width = 0, scaled_height = 0;
  std::uint64_t left = 0, top = 0;
  std::uint32_t width = 0, height = 0;
};

// The window (clipped to the scaled size) of the 8- or 16-bit picture `img` resampled to the scaled
// size: the same samples as `resize` to that size and then `crop`, from only the source pixels the
// window's filter reaches. `held`, when given, is set to the pixels of the float rows the
// filtering kept. An empty picture gives an empty one.
Image resize_window(const Image& img, const ScaledWindow& window, Filter filter, std::uint64_t* held = nullptr);

}  // namespace media
