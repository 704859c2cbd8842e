// A 4000 x 3000 photo tagged with an Adobe RGB (1998) profile taken into sRGB, of 8 bits into 8,
// of 16 into 16 and of 16 into 8: the engine's conversion (media::picture_in_space, as a placed or
// embedded picture is decoded: RGBA out) on one core and on all, against lcms2 as its users call
// it, one cmsDoTransform over the whole picture with the default flags (its optimised transform,
// RGB in and out) on one thread, the same transform shared by as many threads as the engine takes
// (core::default_threads(), each a band of 32 rows at a time, as the engine shares its own out;
// lcms2 keeps a transform's cache per call, so one transform serves them all), against libvips'
// icc_transform of the picture tagged with the profile (its own threads, as many), and against
// lcms2's exact pipeline (cmsFLAGS_NOOPTIMIZE) on one thread. Timed by the clock on the wall, the
// processor time of all threads beside it; each variant's counter `levels_off` is the most any
// sample strays from lcms2's exact conversion in floating point (cut to 0..1), in 8-bit levels,
// over every 7th pixel. Over small inputs (bench_run.hpp) the photo is 400 x 300.

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "bench_photo.hpp"
#include "bench_run.hpp"
#include "core/parallel_for.hpp"
#include "media/color.hpp"
#include "testing/icc_profiles.hpp"
#include "testing/one_core.hpp"

namespace {

const std::uint32_t kW = bench::sized(4000U, 400U), kH = bench::sized(3000U, 300U);
// The threads the engine converts a large picture on, which the baselines of several threads take too.
const unsigned kThreads = core::default_threads();
constexpr std::uint32_t kBandRows = 32;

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

// The engine's: state.range(0) the picture's depth, range(1) the space's, range(2) 1 on one core.
void ours(benchmark::State& state) {
  const auto& p = pictures();
  const int in_depth = static_cast<int>(state.range(0)), out_depth = static_cast<int>(state.range(1));
  std::optional<testing_support::OnOneCore> pinned;
  if (state.range(2) == 1) pinned.emplace();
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

// lcms2's: range(0) and range(1) the depths, range(2) its flags, range(3) its threads: one transform
// over the whole picture on one, or shared by several, each converting a band of rows at a time.
void lcms2(benchmark::State& state) {
  const auto& p = pictures();
  const int in_depth = static_cast<int>(state.range(0)), out_depth = static_cast<int>(state.range(1));
  const auto threads = static_cast<unsigned>(state.range(3));
  cmsHPROFILE adobe = cmsOpenProfileFromMem(p.adobe.data(), static_cast<cmsUInt32Number>(p.adobe.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const media::Image& in = p.of(in_depth);
  const std::size_t out_row = std::size_t{kW} * 3 * (out_depth / 8);
  std::vector<std::uint8_t> out(out_row * kH);
  for (auto _ : state) {
    cmsHTRANSFORM xf = cmsCreateTransform(adobe, in_depth == 16 ? TYPE_RGB_16 : TYPE_RGB_8, srgb, out_depth == 16 ? TYPE_RGB_16 : TYPE_RGB_8,
                                          INTENT_PERCEPTUAL, static_cast<cmsUInt32Number>(state.range(2)));
    if (threads == 1) {
      cmsDoTransform(xf, in.data(), out.data(), kW * kH);
    } else {
      core::in_parallel((kH + kBandRows - 1) / kBandRows, threads, [&](std::size_t band) {
        const auto y0 = static_cast<std::uint32_t>(band * kBandRows), y1 = std::min(kH, y0 + kBandRows);
        cmsDoTransform(xf, in.row(y0), out.data() + out_row * y0, kW * (y1 - y0));
      });
    }
    cmsDeleteTransform(xf);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["levels_off"] = levels_off(in, out.data(), 3, out_depth);
  state.counters["threads"] = threads;
  cmsCloseProfile(srgb);
  cmsCloseProfile(adobe);
}

// libvips' icc_transform of the picture tagged with the profile into its sRGB, on kThreads threads.
void vips_icc(benchmark::State& state) {
  const auto& p = pictures();
  const int in_depth = static_cast<int>(state.range(0)), out_depth = static_cast<int>(state.range(1));
  const media::Image& in = p.of(in_depth);
  if (VIPS_INIT("bench_media_colour") != 0) {
    state.SkipWithError("libvips could not start");
    return;
  }
  vips_concurrency_set(static_cast<int>(kThreads));
  const std::size_t bytes = std::size_t{kW} * kH * 3 * (in_depth / 8);
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    VipsImage* raw = vips_image_new_from_memory(in.data(), bytes, static_cast<int>(kW), static_cast<int>(kH), 3,
                                                in_depth == 16 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
    VipsImage* tagged = nullptr;
    VipsImage* converted = nullptr;
    void* written = nullptr;
    std::size_t size = 0;
    if (raw != nullptr &&
        vips_copy(raw, &tagged, "interpretation", in_depth == 16 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB, nullptr) == 0) {
      vips_image_set_blob_copy(tagged, VIPS_META_ICC_NAME, p.adobe.data(), p.adobe.size());
      if (vips_icc_transform(tagged, &converted, "srgb", "embedded", TRUE, "intent", VIPS_INTENT_PERCEPTUAL, "depth", out_depth,
                             nullptr) == 0)
        written = vips_image_write_to_memory(converted, &size);
    }
    for (VipsImage* i : {converted, tagged, raw})
      if (i != nullptr) g_object_unref(i);
    if (written == nullptr || size != std::size_t{kW} * kH * 3 * (out_depth / 8)) {
      g_free(written);
      state.SkipWithError(("libvips' icc_transform failed: " + std::string(vips_error_buffer())).c_str());
      break;
    }
    out.assign(static_cast<std::uint8_t*>(written), static_cast<std::uint8_t*>(written) + size);
    g_free(written);
  }
  if (!out.empty()) state.counters["levels_off"] = levels_off(in, out.data(), 3, out_depth);
  state.counters["threads"] = kThreads;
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
                    benchmark::RegisterBenchmark((at + "baseline_lcms2_default").c_str(), lcms2)->Args({g.in, g.out, kDefault, 1}),
                    benchmark::RegisterBenchmark((at + "baseline_lcms2_default_all_threads").c_str(), lcms2)
                        ->Args({g.in, g.out, kDefault, static_cast<int>(kThreads)}),
                    benchmark::RegisterBenchmark((at + "baseline_libvips_icc_transform").c_str(), vips_icc)->Args({g.in, g.out}),
                    benchmark::RegisterBenchmark((at + "baseline_lcms2_exact").c_str(), lcms2)->Args({g.in, g.out, kExact, 1})})
      b->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
