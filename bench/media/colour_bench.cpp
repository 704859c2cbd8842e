// A 4000 x 3000 photo tagged with an Adobe RGB (1998) profile taken into sRGB, of 8 bits into 8,
// of 16 into 16 and of 16 into 8: the engine's conversion (media::picture_in_space, as a placed or
// embedded picture is decoded: RGBA out) on one core and on all, against lcms2 as its users call
// it, one cmsDoTransform over the whole picture with the default flags (its optimised transform,
// RGB in and out), and against lcms2's exact pipeline (cmsFLAGS_NOOPTIMIZE). Timed by the clock on
// the wall, the processor time of all threads beside it; each variant's counter `levels_off` is
// the most any sample strays from lcms2's exact conversion in floating point (cut to 0..1), in
// 8-bit levels, over every 7th pixel.

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench_photo.hpp"
#include "media/color.hpp"
#include "testing/icc_profiles.hpp"

namespace {

constexpr std::uint32_t kW = 4000, kH = 3000;

struct Pictures {
  std::string adobe = testing_support::adobe_rgb_profile();
  media::Image eight = bench::photo(kW, kH), sixteen;
  Pictures() : sixteen(kW, kH, 3, 16) {
    // The photo's levels with the bits below them filled, as a 16-bit photo's are.
    std::uint32_t seed = 7;
    for (std::uint32_t y = 0; y < kH; ++y) {
      const std::uint8_t* in = eight.row(y);
      auto* out = reinterpret_cast<std::uint16_t*>(sixteen.row(y));
      for (std::uint32_t i = 0; i < 3 * kW; ++i) {
        seed = seed * 1103515245U + 12345U;
        out[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(65535, in[i] * 257U + ((seed >> 16) & 255)));
      }
    }
  }
  const media::Image& of(int depth) const { return depth == 16 ? sixteen : eight; }
};

const Pictures& pictures() {
  static const Pictures p;
  return p;
}

// lcms2's exact conversion of every 7th pixel of `in` (RGB, then RGB or RGBA of `out_ch` channels)
// against `out`: the most a sample strays, in 8-bit levels.
double levels_off(const media::Image& in, const std::uint8_t* out, unsigned out_ch, int out_depth) {
  const auto& p = pictures();
  cmsHPROFILE adobe = cmsOpenProfileFromMem(p.adobe.data(), static_cast<cmsUInt32Number>(p.adobe.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM xf = cmsCreateTransform(adobe, TYPE_RGB_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  const double in_top = in.depth() == 16 ? 65535 : 255, out_top = out_depth == 16 ? 65535 : 255;
  double most = 0;
  for (std::size_t i = 0; i < std::size_t{kW} * kH; i += 7) {
    double rgb[3], want[3];
    for (int c = 0; c < 3; ++c)
      rgb[c] = (in.depth() == 16 ? reinterpret_cast<const std::uint16_t*>(in.data())[3 * i + c] : in.data()[3 * i + c]) / in_top;
    cmsDoTransform(xf, rgb, want, 1);
    for (int c = 0; c < 3; ++c) {
      const std::size_t at = out_ch * i + c;
      const double got = (out_depth == 16 ? reinterpret_cast<const std::uint16_t*>(out)[at] : out[at]) / out_top;
      most = std::max(most, std::fabs(got - std::clamp(want[c], 0.0, 1.0)) * 255);
    }
  }
  cmsDeleteTransform(xf);
  cmsCloseProfile(srgb);
  cmsCloseProfile(adobe);
  return most;
}

// Runs the calling thread (and so every thread count the engine picks) on one core until it ends.
class OneCore {
 public:
  explicit OneCore(bool on) : on_(on) {
    if (!on_) return;
    sched_getaffinity(0, sizeof was_, &was_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &was_)) {
        CPU_SET(c, &one);
        break;
      }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneCore() {
    if (on_) sched_setaffinity(0, sizeof was_, &was_);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  bool on_;
  cpu_set_t was_{};
};

// The engine's: state.range(0) the picture's depth, range(1) the space's, range(2) 1 on one core.
void ours(benchmark::State& state) {
  const auto& p = pictures();
  const int in_depth = static_cast<int>(state.range(0)), out_depth = static_cast<int>(state.range(1));
  const OneCore pinned(state.range(2) == 1);
  const media::PictureSpace srgb{media::PictureSpace::Kind::Srgb, {}, static_cast<std::uint8_t>(out_depth)};
  media::Image last;
  for (auto _ : state) {
    state.PauseTiming();
    media::Decoded d{p.of(in_depth), p.adobe, false};
    state.ResumeTiming();
    auto converted = media::picture_in_space(std::move(d), srgb);
    if (!converted) {
      state.SkipWithError("picture_in_space failed");
      break;
    }
    last = std::move(*converted);
  }
  if (!last.empty()) state.counters["levels_off"] = levels_off(p.of(in_depth), last.data(), 4, out_depth);
}

// lcms2's: range(0) and range(1) the depths, range(2) its flags.
void lcms2(benchmark::State& state) {
  const auto& p = pictures();
  const int in_depth = static_cast<int>(state.range(0)), out_depth = static_cast<int>(state.range(1));
  cmsHPROFILE adobe = cmsOpenProfileFromMem(p.adobe.data(), static_cast<cmsUInt32Number>(p.adobe.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const media::Image& in = p.of(in_depth);
  std::vector<std::uint8_t> out(std::size_t{kW} * kH * 3 * (out_depth / 8));
  for (auto _ : state) {
    cmsHTRANSFORM xf = cmsCreateTransform(adobe, in_depth == 16 ? TYPE_RGB_16 : TYPE_RGB_8, srgb, out_depth == 16 ? TYPE_RGB_16 : TYPE_RGB_8,
                                          INTENT_PERCEPTUAL, static_cast<cmsUInt32Number>(state.range(2)));
    cmsDoTransform(xf, in.data(), out.data(), kW * kH);
    cmsDeleteTransform(xf);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["levels_off"] = levels_off(in, out.data(), 3, out_depth);
  cmsCloseProfile(srgb);
  cmsCloseProfile(adobe);
}

const bool registered = [] {
  constexpr int kDefault = 0, kExact = cmsFLAGS_NOOPTIMIZE;
  struct Group {
    const char* name;
    int in, out;
  };
  for (const Group g : {Group{"adobe_rgb_to_srgb_12mp_8_to_8", 8, 8}, Group{"adobe_rgb_to_srgb_12mp_16_to_16", 16, 16},
                        Group{"adobe_rgb_to_srgb_12mp_16_to_8", 16, 8}}) {
    const std::string at = std::string(g.name) + "/";
    for (auto* b : {benchmark::RegisterBenchmark((at + "ours_one_core").c_str(), ours)->Args({g.in, g.out, 1}),
                    benchmark::RegisterBenchmark((at + "ours_all_cores").c_str(), ours)->Args({g.in, g.out, 0}),
                    benchmark::RegisterBenchmark((at + "baseline_lcms2_default").c_str(), lcms2)->Args({g.in, g.out, kDefault}),
                    benchmark::RegisterBenchmark((at + "baseline_lcms2_exact").c_str(), lcms2)->Args({g.in, g.out, kExact})})
      b->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
