#pragma once
// Backdrop style hints of catalogue making: which of the brand's backdrop styles a job uses, how
// many backdrops it makes, the seed of each picture and the English prompt of a backdrop.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brand/book.hpp"

namespace production {

inline constexpr std::array<std::uint64_t, 4> DEFAULT_STYLE_SEEDS = {1901, 2903, 3907, 4909};

struct StyleHint {
  std::string style_id;
  std::string title_fa;
  std::string prompt;                // trimmed, without trailing "." and ","
  std::vector<std::uint64_t> seeds;  // never empty
  std::vector<std::string> avoid;    // at most three
  friend bool operator==(const StyleHint&, const StyleHint&) = default;
};

// The style with this id, else the first liked one, else the first; none when the book has no
// style or the taken style's prompt is blank.
std::optional<StyleHint> pick_style_hint(const brand::BrandBook& book, const std::optional<std::string>& style_id);
std::uint64_t style_backdrop_count(const StyleHint& hint, std::uint64_t products, bool per_product);
// Shared backdrops cycle through the seeds; a backdrop per product gets an odd seed from the
// 64-bit FNV-1a hash of the product id and the style id.
std::uint64_t style_seed(const StyleHint& hint, std::uint64_t index, bool per_product, std::string_view product_id);
std::string style_backdrop_prompt(const StyleHint& hint, std::string_view kind);

}  // namespace production
