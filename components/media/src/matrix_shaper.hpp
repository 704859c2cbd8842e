#pragma once
// A colour conversion between two profiles of the matrix and curves kind (an RGB profile's three
// tone curves and colorants, a grey profile's one curve), worked by the engine from what the colour
// library reads of them: each sample through its curve to its light (a table of every sample
// value), the lights through one 3 x 3 matrix from the picture's primaries by way of the profile
// connection space's XYZ to the space's (a grey's light is the D50 white's, a grey space takes Y),
// cut to 0..1, and through the space's curves reversed (tables over the square root of the light,
// so that a curve as steep as a gamma's near black is followed there too).
//
// The colour library's own optimised transform of 16-bit samples resamples the conversion into a
// grid of colours already cut to the space's gamut, and strays by up to 16 8-bit levels between its
// nodes wherever a colour crosses the gamut's edge (an Adobe RGB green into sRGB), 12 with its
// finer grid; its exact pipeline takes more than a tenth of a microsecond a pixel. This conversion
// is within a hundredth of a level of the exact one and a few nanoseconds a pixel.

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace media::detail {

class MatrixShaper {
 public:
  // The conversion from `in` into `out` (each an RGB or a grey profile) of samples of `in_depth`
  // bits (8 or 16) into RGBA of `out_depth`. None where either profile is not of the kind as the
  // colour library converts it perceptually (it holds a table for the intent, its connection space
  // is not XYZ, a curve or colorant is missing, its matrix has no inverse, a curve gives a number
  // that is not finite) or where the conversion strays from the colour library's exact one by a
  // quarter of an 8-bit level at any of a few hundred colours across the cube.
  static std::optional<MatrixShaper> between(cmsHPROFILE in, cmsHPROFILE out, std::uint8_t in_depth, std::uint8_t out_depth);

  // `w` pixels of `channels` samples (grey, grey and alpha, RGB, RGBA) into RGBA, the alpha kept
  // (at the output's depth), a grey space's level repeated. `out` may be `in` where the two
  // layouts are the same.
  void convert(const std::uint8_t* in, std::uint8_t channels, std::uint8_t* out, std::uint32_t w) const;

 private:
  // The cells of the reversed curves' tables, over the square root of the light.
  static constexpr std::uint32_t kCells = 4096;

  MatrixShaper() = default;
  // The light of each channel of a sample value; a light's place in the reversed curves' tables
  // (cut to 0..1 first), and the space's sample (0..1) there in one of them.
  float light(int channel, std::uint32_t sample) const { return tables_[table_of_[channel]][sample]; }
  static float root_of(float light) { return std::sqrt(std::min(std::max(light, 0.0F), 1.0F)) * float(kCells); }
  static float at_root(const float* reversed, float root) {
    const auto i = std::min(static_cast<std::uint32_t>(root), kCells - 1);
    return reversed[i] + (root - float(i)) * (reversed[i + 1] - reversed[i]);
  }
  template <class In, class Out>
  void convert_as(const In* in, std::uint8_t channels, Out* out, std::uint32_t w) const;
  bool agrees_with_library(cmsHPROFILE in, cmsHPROFILE out) const;

  bool grey_in_ = false, grey_out_ = false;
  std::uint8_t in_depth_ = 8, out_depth_ = 8;
  std::array<std::vector<float>, 3> tables_;  // each curve's lights, by sample value
  std::array<std::uint8_t, 3> table_of_{};    // each channel's (a curve shared by several: one table)
  float matrix_[3][3] = {};
  std::array<std::vector<float>, 3> reversed_;  // each space curve's samples at (i / kCells)^2
  std::array<std::uint8_t, 3> reversed_of_{};
};

}  // namespace media::detail
