#pragma once
// The 256 values of an 8-bit sample as floats in 0..1 (v / 255), looked up by the row loops that
// read pictures, shapes and masks.

#include <array>

namespace layers::detail {

inline constexpr std::array<float, 256> kByteValues = [] {
  std::array<float, 256> v{};
  for (int i = 0; i < 256; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0F;
  return v;
}();

}  // namespace layers::detail
