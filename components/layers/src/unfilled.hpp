#pragma once
// Pictures whose every pixel is written before it is read: their memory is not zeroed first (for a
// group's picture, a pass over a hundred megabytes on one thread), and the pages of a large one
// are first touched by the threads that draw into it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/huge_pages.hpp"
#include "media/image.hpp"

namespace layers::detail {

inline media::Image unfilled_image(std::uint32_t w, std::uint32_t h, std::uint8_t channels, std::uint8_t depth) {
  const std::size_t bytes = std::size_t{w} * h * channels * (depth / 8);
  void* p = std::malloc(std::max<std::size_t>(bytes, 1));
  if (p == nullptr) throw std::bad_alloc();
  core::advise_huge_pages(p, bytes);
  return media::Image::adopt(w, h, channels, depth, p, &std::free);
}

}  // namespace layers::detail
