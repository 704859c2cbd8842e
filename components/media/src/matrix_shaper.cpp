#include "matrix_shaper.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace media::detail {

namespace {

constexpr cmsTagSignature kCurves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
constexpr cmsTagSignature kColorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};

using Matrix = std::array<std::array<double, 3>, 3>;

std::optional<Matrix> inverse(const Matrix& a) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (!(std::fabs(det) > 1e-9)) return std::nullopt;
  Matrix out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int r1 = (j + 1) % 3, r2 = (j + 2) % 3, c1 = (i + 1) % 3, c2 = (i + 2) % 3;
      out[i][j] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
  return out;
}

// Whether two curves give the same numbers: one curve, or curves of one formula and parameters, or
// tables of the same entries.
bool same_curve(const cmsToneCurve* a, const cmsToneCurve* b) {
  if (a == b) return true;
  const cmsInt32Number type = cmsGetToneCurveParametricType(a);
  if (type != cmsGetToneCurveParametricType(b)) return false;
  if (type != 0) return std::equal(cmsGetToneCurveParams(a), cmsGetToneCurveParams(a) + 10, cmsGetToneCurveParams(b));
  const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(a);
  return n == cmsGetToneCurveEstimatedTableEntries(b) &&
         std::equal(cmsGetToneCurveEstimatedTable(a), cmsGetToneCurveEstimatedTable(a) + n, cmsGetToneCurveEstimatedTable(b));
}

// The profile's colours: grey or RGB; none for others.
std::optional<bool> grey_or_rgb(cmsHPROFILE p) {
  const cmsColorSpaceSignature s = cmsGetColorSpace(p);
  if (s == cmsSigGrayData) return true;
  if (s == cmsSigRgbData) return false;
  return std::nullopt;
}

struct ToneCurveFree {
  void operator()(cmsToneCurve* c) const noexcept {
    if (c) cmsFreeToneCurve(c);
  }
};

// A profile's curves, one for a grey, three for RGB; none where one is missing.
std::optional<std::array<const cmsToneCurve*, 3>> curves_of(cmsHPROFILE p, bool grey) {
  std::array<const cmsToneCurve*, 3> out{};
  for (int c = 0; c < (grey ? 1 : 3); ++c)
    if (!(out[c] = static_cast<const cmsToneCurve*>(cmsReadTag(p, grey ? cmsSigGrayTRCTag : kCurves[c])))) return std::nullopt;
  return out;
}

// A table for each of `count` curves made by `fill(curve, table)`, curves that give the same
// numbers sharing one; `table_of` each curve's. False where `fill` is.
template <class Fill>
bool tabulate(const std::array<const cmsToneCurve*, 3>& curves, int count, std::array<std::vector<float>, 3>& tables,
              std::array<std::uint8_t, 3>& table_of, Fill fill) {
  std::uint8_t made = 0;
  for (int c = 0; c < count; ++c) {
    const auto* same = std::find_if(curves.begin(), curves.begin() + c, [&](const cmsToneCurve* t) { return same_curve(t, curves[c]); });
    if (same != curves.begin() + c) {
      table_of[c] = table_of[same - curves.begin()];
      continue;
    }
    if (!fill(curves[c], tables[made])) return false;
    table_of[c] = made++;
  }
  return true;
}

// The XYZ of each of the RGB profile's colorants, as the columns of a matrix.
std::optional<Matrix> colorants_of(cmsHPROFILE p) {
  Matrix out{};
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, kColorants[c]));
    if (!xyz) return std::nullopt;
    out[0][c] = xyz->X, out[1][c] = xyz->Y, out[2][c] = xyz->Z;
  }
  return out;
}

}  // namespace

std::optional<MatrixShaper> MatrixShaper::between(cmsHPROFILE in, cmsHPROFILE out, std::uint8_t in_depth,
                                                  std::uint8_t out_depth) {
  if ((in_depth != 8 && in_depth != 16) || (out_depth != 8 && out_depth != 16)) return std::nullopt;
  const auto grey_in = grey_or_rgb(in), grey_out = grey_or_rgb(out);
  if (!grey_in || !grey_out) return std::nullopt;
  // lcms2 reads a profile through its tables for the intent where it has them.
  if (!cmsIsMatrixShaper(in) || !cmsIsMatrixShaper(out) || cmsIsCLUT(in, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) ||
      cmsIsCLUT(out, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT) || cmsGetPCS(in) != cmsSigXYZData || cmsGetPCS(out) != cmsSigXYZData)
    return std::nullopt;
  MatrixShaper m;
  m.grey_in_ = *grey_in, m.grey_out_ = *grey_out, m.in_depth_ = in_depth, m.out_depth_ = out_depth;
  const auto in_curves = curves_of(in, m.grey_in_), out_curves = curves_of(out, m.grey_out_);
  if (!in_curves || !out_curves) return std::nullopt;

  // The picture's curves as tables of every sample value.
  const std::uint32_t top = (1U << in_depth) - 1;
  const bool lit = tabulate(*in_curves, m.grey_in_ ? 1 : 3, m.tables_, m.table_of_, [&](const cmsToneCurve* curve, std::vector<float>& t) {
    t.resize(std::size_t{top} + 1);
    for (std::uint32_t v = 0; v <= top; ++v)
      // A light far past white would carry the matrix's sums past what a float holds.
      if (!(std::fabs(t[v] = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(double(v) / top))) <= 1e6F)) return false;
    return true;
  });
  // The space's curves reversed, over the square root of the light.
  const bool reversed = tabulate(*out_curves, m.grey_out_ ? 1 : 3, m.reversed_, m.reversed_of_, [](const cmsToneCurve* curve, std::vector<float>& t) {
    const std::unique_ptr<cmsToneCurve, ToneCurveFree> back(cmsReverseToneCurve(curve));
    if (!back) return false;
    t.resize(kCells + 1);
    for (std::uint32_t i = 0; i <= kCells; ++i) {
      const double root = double(i) / kCells;
      const float v = cmsEvalToneCurveFloat(back.get(), static_cast<cmsFloat32Number>(root * root));
      if (!std::isfinite(v)) return false;
      t[i] = std::clamp(v, 0.0F, 1.0F);
    }
    return true;
  });
  if (!lit || !reversed) return std::nullopt;

  // The picture's lights into XYZ (a grey's the D50 white's), and XYZ into the space's (a grey's
  // is Y).
  Matrix to_xyz{}, from_xyz{};
  if (m.grey_in_) {
    to_xyz[0][0] = cmsD50_XYZ()->X, to_xyz[1][0] = cmsD50_XYZ()->Y, to_xyz[2][0] = cmsD50_XYZ()->Z;
  } else if (const auto colorants = colorants_of(in)) {
    to_xyz = *colorants;
  } else {
    return std::nullopt;
  }
  if (m.grey_out_) {
    from_xyz[0][1] = 1;
  } else {
    const auto colorants = colorants_of(out);
    const auto inv = colorants ? inverse(*colorants) : std::nullopt;
    if (!inv) return std::nullopt;
    from_xyz = *inv;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += from_xyz[i][k] * to_xyz[k][j];
      m.matrix_[i][j] = static_cast<float>(v);
    }
  if (!m.agrees_with_library(in, out)) return std::nullopt;
  return m;
}

bool MatrixShaper::agrees_with_library(cmsHPROFILE in, cmsHPROFILE out) const {
  // Each channel at levels from black to white (a few near black, where curves are steepest), every
  // mix of them: saturated colours past the space's gamut among them.
  constexpr double kLevels[] = {0, 0.002, 0.01, 0.04, 0.2, 0.5, 0.8, 0.97, 1};
  constexpr std::size_t kN = std::size(kLevels);
  const int in_ch = grey_in_ ? 1 : 3, out_ch = grey_out_ ? 1 : 3;
  const double top = double((1U << in_depth_) - 1);
  std::vector<std::uint32_t> samples;
  for (std::size_t n = 0; n < (grey_in_ ? kN : kN * kN * kN); ++n)
    for (std::size_t c = 0, k = n; c < std::size_t(in_ch); ++c, k /= kN) samples.push_back(static_cast<std::uint32_t>(std::lround(kLevels[k % kN] * top)));
  const std::size_t count = samples.size() / in_ch;
  std::vector<double> given(samples.size()), want(count * out_ch);
  for (std::size_t i = 0; i < samples.size(); ++i) given[i] = samples[i] / top;
  cmsHTRANSFORM xf = cmsCreateTransform(in, grey_in_ ? TYPE_GRAY_DBL : TYPE_RGB_DBL, out, grey_out_ ? TYPE_GRAY_DBL : TYPE_RGB_DBL,
                                        INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  if (!xf) return false;
  cmsDoTransform(xf, given.data(), want.data(), static_cast<cmsUInt32Number>(count));
  cmsDeleteTransform(xf);
  for (std::size_t i = 0; i < count; ++i) {
    float l[3];
    for (int c = 0; c < 3; ++c) l[c] = light(c, samples[i * in_ch + (grey_in_ ? 0 : c)]);
    for (int c = 0; c < out_ch; ++c) {
      const float v = matrix_[c][0] * l[0] + matrix_[c][1] * l[1] + matrix_[c][2] * l[2];
      if (!(std::fabs(at_root(reversed_[reversed_of_[c]].data(), root_of(v)) - std::clamp(want[i * out_ch + c], 0.0, 1.0)) <= 0.25 / 255)) return false;
    }
  }
  return true;
}

template <class In, class Out>
void MatrixShaper::convert_as(const In* in, std::uint8_t channels, Out* out, std::uint32_t w) const {
  constexpr float kOutTop = sizeof(Out) == 2 ? 65535.0F : 255.0F;
  const bool alpha = channels == 2 || channels == 4;
  const int colours = alpha ? channels - 1 : channels, out_ch = grey_out_ ? 1 : 3;
  const auto alpha_of = [](In a) -> Out {
    if constexpr (sizeof(In) == sizeof(Out)) return a;
    else if constexpr (sizeof(Out) == 2) return static_cast<Out>(a * 257U);
    else return static_cast<Out>((std::uint32_t{a} * 255U + 32767U) / 65535U);
  };
  // A block of pixels at a time: their lights gathered, the matrix and the square roots over the
  // whole block (which the compiler vectorises), then the reversed curves' tables. The block's
  // samples are all read before any is written, so that `out` may be `in`.
  constexpr std::uint32_t kBlock = 256;
  float lights[3][kBlock], roots[3][kBlock];
  Out alphas[kBlock];
  const float *l0 = tables_[table_of_[0]].data(), *l1 = tables_[table_of_[1]].data(), *l2 = tables_[table_of_[2]].data();
  const int g = colours == 1 ? 0 : 1, b = colours == 1 ? 0 : 2;  // where a pixel's green and blue are
  for (std::uint32_t x0 = 0; x0 < w; x0 += kBlock) {
    const std::uint32_t n = std::min(kBlock, w - x0);
    const In* p = in + std::size_t{x0} * channels;
    for (std::uint32_t i = 0; i < n; ++i, p += channels) {
      lights[0][i] = l0[p[0]], lights[1][i] = l1[p[g]], lights[2][i] = l2[p[b]];
      alphas[i] = alpha ? alpha_of(p[channels - 1]) : static_cast<Out>(kOutTop);
    }
    for (int c = 0; c < out_ch; ++c) {
      const float m0 = matrix_[c][0], m1 = matrix_[c][1], m2 = matrix_[c][2];
      for (std::uint32_t i = 0; i < n; ++i) {
        const float v = m0 * lights[0][i] + m1 * lights[1][i] + m2 * lights[2][i];
        roots[c][i] = root_of(v);
      }
    }
    Out* o = out + std::size_t{x0} * 4;
    for (int c = 0; c < out_ch; ++c) {
      const float* t = reversed_[reversed_of_[c]].data();
      for (std::uint32_t i = 0; i < n; ++i) o[4 * i + c] = static_cast<Out>(at_root(t, roots[c][i]) * kOutTop + 0.5F);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      if (grey_out_) o[4 * i + 1] = o[4 * i + 2] = o[4 * i];
      o[4 * i + 3] = alphas[i];
    }
  }
}

void MatrixShaper::convert(const std::uint8_t* in, std::uint8_t channels, std::uint8_t* out, std::uint32_t w) const {
  if (in_depth_ == 16 && out_depth_ == 16)
    convert_as(reinterpret_cast<const std::uint16_t*>(in), channels, reinterpret_cast<std::uint16_t*>(out), w);
  else if (in_depth_ == 16)
    convert_as(reinterpret_cast<const std::uint16_t*>(in), channels, out, w);
  else if (out_depth_ == 16)
    convert_as(in, channels, reinterpret_cast<std::uint16_t*>(out), w);
  else
    convert_as(in, channels, out, w);
}

}  // namespace media::detail
