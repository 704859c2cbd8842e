#pragma once
// Counts written for Persian texts.
#include <cstdint>
#include <string>

namespace core {

// The decimal digits of `n` (no sign, no grouping) in Persian digits: 1000000 is "۱۰۰۰۰۰۰".
std::string persian_number(std::uint32_t n);

}  // namespace core
