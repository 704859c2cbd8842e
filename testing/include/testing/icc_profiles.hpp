#pragma once
// Colour profiles for tests, made with lcms2 (a test that includes this links it): the bytes of a
// profile, and grey profiles of a gamma.

#include <lcms2.h>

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

}  // namespace testing_support
