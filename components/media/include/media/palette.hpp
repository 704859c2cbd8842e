#pragma once
// Brand colours proposed from a site: a few distinct, characteristic colours of a logo picture, and
// colour texts found in pages and style texts.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/image.hpp"

namespace media {

// Up to k colours of an RGBA picture as "#rrggbb", most characteristic first: saturated colours
// weigh more than greys and near-whites, and chosen colours lie more than 60 apart in RGB.
std::vector<std::string> extract_palette(const Image& rgba, std::size_t k);

// Black, a saturation below 0.12 or a luma above 0.94.
bool is_dull_color(Rgb c) noexcept;

// Accepted colour texts with their colours, in the order of acceptance.
using PaletteCandidates = std::vector<std::pair<Rgb, std::string>>;
// Appends `text` (exactly "#" and six hexadecimal digits, kept as written) unless it is dull while
// dull colours are refused, lies within 40 of a listed colour, or the list is full.
void add_palette_candidate(PaletteCandidates& list, std::size_t max, std::string_view text, bool refuse_dull);
// The preferred texts, then the further ones, without dull colours; then, while fewer than two
// were taken, the further and the preferred ones again with dull colours allowed.
std::vector<std::string> palette_from_texts(const std::vector<std::string>& preferred,
                                            const std::vector<std::string>& further, std::size_t max);

// The colours of `first`, then of `second`, without near-neutral ones; then, while fewer than two
// were taken, `first` and `second` again with near-neutral colours allowed. At most `limit`.
std::vector<std::string> merge_palettes(const std::vector<std::string>& first, const std::vector<std::string>& second,
                                        std::size_t limit);

// Black, a saturation below 0.12 or a relative luminance above 0.94 (the same test as is_dull_color).
inline bool near_neutral(Rgb c) noexcept { return is_dull_color(c); }

}  // namespace media
