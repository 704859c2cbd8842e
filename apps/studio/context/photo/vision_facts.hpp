#pragma once
// A vision model's facts of one product photo, read from its answer and cleaned, and the limits of
// those facts (a product's name, category and colour share them).

#include <cstddef>
#include <optional>
#include <string_view>

#include "records/photo_facts.hpp"

namespace studio {

inline constexpr std::size_t kProductNameChars = 80;
inline constexpr std::size_t kCategoryChars = 60;
inline constexpr std::size_t kColourChars = 30;
inline constexpr std::size_t kFactsColours = 6;
inline constexpr std::size_t kFactsDetailsChars = 300;
inline constexpr std::size_t kFactsMarkChars = 40;

// The facts of a vision model's answer, cleaned; none when no object reads or its product is empty
// after cleaning. `tone` is left empty.
std::optional<PhotoFacts> parse_photo_facts(std::string_view answer);

}  // namespace studio
