#pragma once
// The document's facts named as the studio reads them: kind names, colour mode names, bounds.

#include <array>
#include <cstdint>
#include <string_view>

#include "psd/document.hpp"

namespace psd {

// "Pixel", "Group", "Type", "Smart Object", "Solid Color Fill", "Gradient Fill", "Pattern Fill",
// "Shape", "Adjustment", "Unknown".
std::string_view kind_name(LayerKind k) noexcept;
// "RGB", "CMYK", "Grayscale", "Lab", "Indexed", "Bitmap", "Multichannel", "Duotone".
std::string_view mode_name(ColorMode m) noexcept;
// The id the engine reports for a layer: the file's own 'lyid', or, for a layer without one,
// 2^32 plus the record's position in the file, which no 'lyid' can take and every reading of the
// file (and of its surgical saves) gives again.
std::uint64_t engine_id(const Layer& l) noexcept;
// left, top, width, height.
std::array<std::int64_t, 4> bounds(const Rect& r) noexcept;

// The document's global light, which effects that use it take their angle (and a bevel its
// altitude) from: image resources 1037 and 1049 (degrees), 120 and 30 when the file has none.
struct GlobalLight {
  double angle = 120;
  double altitude = 30;
};
GlobalLight global_light(const Document& doc) noexcept;

// The document's own colour profile: the data of its first ICC profile resource (1039), empty
// where it has none.
std::string_view icc_profile(const Document& doc) noexcept;

// Calls `f(layer, depth)` for every layer in tree order (topmost first, parents before children).
template <class F>
void walk(const std::vector<Layer>& layers, F&& f, unsigned depth = 0) {
  for (const auto& l : layers) {
    f(l, depth);
    walk(l.children, f, depth + 1);
  }
}

}  // namespace psd
