/*
 * Turns pixel data into straight-alpha or plain images. One function undoes premultiplied RGBA;
 * the other drains a source's row readers into one image, in parallel bands where the source
 * allows it, and returns either the whole picture or one error.
 */
#include "layers/scene.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "parallel.hpp"

namespace layers {

Placed from_premultiplied(std::int64_t left, std::int64_t top, std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> rgba) {
  // A size mismatch gives an empty image that keeps its position.
  if (width == 0 || height == 0 || rgba.size() != std::uint64_t{width} * height * 4) return {left, top, {}};
  media::Image img(width, height, 4);
  std::uint8_t* out = img.data();
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const std::uint32_t a = rgba[i + 3];
    out[i + 3] = static_cast<std::uint8_t>(a);
    // Zero alpha would divide by zero below.
    if (a == 0) continue;
    // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives 16384 / 128 = 128. The cap
    // handles colour above alpha.
    for (int c = 0; c < 3; ++c)
      out[i + c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (rgba[i + c] * 255U + a / 2) / a));
  }
  return {left, top, std::move(img)};
}

core::Result<media::Image, std::string> PixelSource::read(unsigned threads) const {
  // Every row is written before the picture is handed back.
  media::Image img = media::Image::unfilled(width_, height_, channels_, depth_);
  if (img.empty()) return img;
  // Bands of at least this many rows, where reading may start at any row; otherwise one pass.
  constexpr std::uint32_t kBandRows = 64;
  const std::uint32_t bands =
      threads > 1 && starts_anywhere() ? std::clamp<std::uint32_t>(height_ / kBandRows, 1, 2 * threads) : 1;
  std::vector<std::optional<std::string>> failed(bands);
  detail::in_parallel(bands, threads, [&](std::size_t b) {
    // Bands meet without gaps: 200 rows in 3 bands start at 0, 66 and 133.
    const auto first = static_cast<std::uint32_t>(std::uint64_t{height_} * b / bands);
    const auto last = static_cast<std::uint32_t>(std::uint64_t{height_} * (b + 1) / bands);
    auto rows = this->rows(first);
    if (!rows) {
      failed[b] = std::move(rows).error();
      return;
    }
    for (std::uint32_t y = first; y < last; ++y)
      if (auto r = (*rows)->next(img.row(y)); !r) {
        failed[b] = std::move(r).error();
        return;
      }
  });
  // The topmost failed band's error wins, whichever finished first.
  for (auto& f : failed)
    if (f) return core::unexpected(std::move(*f));
  return img;
}

}  // namespace layers
