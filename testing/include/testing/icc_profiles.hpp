#pragma once
// Colour profiles for tests, made with lcms2 (a test that includes this links it): the bytes of a
// profile, RGB profiles of given primaries and curves (Adobe RGB (1998)'s and Display P3's among
// them), and grey profiles of a gamma.

#include <lcms2.h>

#include <array>
#include <string>

namespace testing_support {

// The bytes of an lcms2 profile, which is closed.
inline std::string saved_profile(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::string out(n, '\0');
  cmsSaveProfileToMem(p, out.data(), &n);
  cmsCloseProfile(p);
  return out;
}

// A grey whose light is the level to the power `gamma`, its white D50's.
inline std::string grey_gamma_profile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  std::string out = saved_profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return out;
}

// sRGB's tone curve, parametric (its owner frees it).
inline cmsToneCurve* srgb_curve() {
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, params);
}

// An RGB profile of `primaries` (x, y of red, green, blue) under D65, every channel on `curve`
// (which is freed).
inline std::string rgb_profile(std::array<double, 6> primaries, cmsToneCurve* curve) {
  const cmsCIExyY white{0.3127, 0.3290, 1};
  const cmsCIExyYTRIPLE p{{primaries[0], primaries[1], 1}, {primaries[2], primaries[3], 1}, {primaries[4], primaries[5], 1}};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  std::string out = saved_profile(cmsCreateRGBProfile(&white, &p, curves));
  cmsFreeToneCurve(curve);
  return out;
}

inline constexpr std::array<double, 6> kSrgbPrimaries{0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
inline constexpr std::array<double, 6> kAdobePrimaries{0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
inline constexpr std::array<double, 6> kP3Primaries{0.680, 0.320, 0.265, 0.690, 0.150, 0.060};

// Adobe RGB (1998): its primaries, a gamma of 563 / 256.
inline std::string adobe_rgb_profile() { return rgb_profile(kAdobePrimaries, cmsBuildGamma(nullptr, 563.0 / 256)); }
// Display P3: its primaries on sRGB's curve.
inline std::string display_p3_profile() { return rgb_profile(kP3Primaries, srgb_curve()); }

}  // namespace testing_support
