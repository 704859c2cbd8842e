#pragma once
// A picture shrunk by a whole factor as its rows are decoded, so that it is never held whole:
// each pixel of the result is the mean of the pixels of its block of factor × factor (the blocks
// at the right and bottom edges cut by the picture's), colours weighted by alpha where the picture
// has it. Rows may come in any order and any columns at a time (an interlaced PNG's passes): the
// sums are kept for every row of the result then, or else for the one row of blocks under way.

#include <cstdint>
#include <vector>

#include "media/image.hpp"

namespace media::detail {

class BoxShrink {
 public:
  // A picture of `width` × `height`, `channels` samples of `depth` bits (8 or 16) a pixel, the last
  // of two or four its alpha unless `alpha` is false (CMYK). With `in_order`, rows come from the
  // top, each whole.
  BoxShrink(std::uint32_t width, std::uint32_t height, std::uint8_t channels, std::uint8_t depth, std::uint32_t factor,
            bool in_order, bool alpha = true);

  // The size of the result of a side of `side` pixels.
  static std::uint32_t shrunk(std::uint32_t side, std::uint32_t factor) noexcept { return (side + factor - 1) / factor; }
  // What the sums take for a picture `width` wide shrunk into `rows` rows (one row in order).
  static std::uint64_t sums_bytes(std::uint32_t width, std::uint32_t factor, std::uint8_t channels, std::uint32_t rows) noexcept;

  // `n` pixels of row `y` at columns x0, x0 + step, ... (samples as decoded, 16-bit ones in the
  // machine's order).
  void add(std::uint32_t y, const std::uint8_t* pixels, std::uint32_t x0, std::uint32_t step, std::uint32_t n);

  // The shrunk picture, once every pixel was given.
  Image finish();

 private:
  // `n` pixels of 8 bits from column `x` into the sums from `base`.
  void add_run(std::size_t base, const std::uint8_t* pixels, std::uint32_t x, std::uint32_t n);
  void flush(std::uint32_t out_row);

  std::uint32_t width_, height_, factor_;
  std::uint8_t channels_, depth_;
  bool in_order_, alpha_;
  std::uint32_t band_ = 0;  // in order: the row of the result whose blocks are under way
  std::vector<std::uint64_t> sums_;    // each pixel's channels (colours times alpha where it has one)
  std::vector<std::uint32_t> counts_;  // each pixel's pixels given
  Image out_;
};

}  // namespace media::detail
