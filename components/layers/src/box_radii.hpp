#pragma once
// The radii of the three box blurs that stand for a Gaussian blur: their variances add up to the
// Gaussian's, so that the blur's cost does not grow with its width. Effects and feathered masks
// blur through the same three boxes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace layers::detail {

// The radii for a Gaussian of `sigma` (at most 1000).
inline std::array<std::int64_t, 3> box_radii(double sigma) {
  sigma = std::min(sigma, 1000.0);
  const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
  auto lower = static_cast<std::int64_t>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const double m_ideal =
      (12.0 * sigma * sigma - 3.0 * double(lower * lower) - 12.0 * double(lower) - 9.0) / (-4.0 * double(lower) - 4.0);
  const auto big = std::llround(m_ideal);
  return {((0 < big ? lower : lower + 2) - 1) / 2, ((1 < big ? lower : lower + 2) - 1) / 2,
          ((2 < big ? lower : lower + 2) - 1) / 2};
}

}  // namespace layers::detail
