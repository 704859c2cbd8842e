// Background removal on this PC, photo bytes to PNG bytes: a 4000 × 3000 JPEG through
// remove_background_onnx with the channel-mean model, against libvips doing the same decode, the
// two resizes (to 1024 × 1024 and the mask back), the alpha join and the PNG save in its own
// pipeline. A third variant shows the floor every removal pays: our decode and PNG encode alone.

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_run.hpp"
#include "imageai/onnx.hpp"
#include "bench_photo.hpp"
#include "media/codec.hpp"
#include "testing/onnx_models.hpp"
#include "testing/tree_path.hpp"

namespace fs = std::filesystem;

namespace {

struct Setup {
  std::string jpeg;
  fs::path dir;
  std::shared_ptr<imageai::BackgroundRemover> remover;
  Setup() {
    jpeg = *media::encode_jpeg(bench::photo(bench::sized(4000U, 400U), bench::sized(3000U, 300U)), 92);
    dir = fs::temp_directory_path() / ("pelmora-bench-imageai-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path model = dir / "mean.onnx";
    std::ofstream(model, std::ios::binary) << testing_support::onnx_mask_model(testing_support::OnnxMaskModel::ChannelMean);
    auto r = imageai::load_background_remover(testing_support::tree_path(PELMORA_ONNXRUNTIME_LIB), model);
    if (r) remover = *r;
  }
  ~Setup() { fs::remove_all(dir); }
};

Setup& setup() {
  static Setup s;
  return s;
}

void ours(benchmark::State& state) {
  auto& s = setup();
  if (!s.remover) {
    state.SkipWithError("the remover did not load");
    return;
  }
  for (auto _ : state) {
    auto png = imageai::remove_background_onnx(*s.remover, s.jpeg);
    if (!png) state.SkipWithError("remove_background_onnx failed");
    benchmark::DoNotOptimize(png);
  }
}

void floor_decode_encode(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto d = media::decode_picture_bytes(s.jpeg);
    auto png = d ? media::encode_png(media::convert(std::move(d->image), 4)) : media::MediaResult<std::string>();
    if (!png) state.SkipWithError("decode or encode failed");
    benchmark::DoNotOptimize(png);
  }
}

void baseline_vips(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    VipsImage* in = nullptr;
    VipsImage* small = nullptr;
    VipsImage* grey = nullptr;
    VipsImage* mask = nullptr;
    VipsImage* joined = nullptr;
    void* buf = nullptr;
    std::size_t len = 0;
    in = vips_image_new_from_buffer(s.jpeg.data(), s.jpeg.size(), "", "access", VIPS_ACCESS_RANDOM, nullptr);
    const double w = in ? vips_image_get_width(in) : 1, h = in ? vips_image_get_height(in) : 1;
    // The model's input size and back, with a linear (triangle) kernel; the grey of the small
    // picture stands in for the model's mask.
    bool ok = in && vips_resize(in, &small, 1024.0 / w, "vscale", 1024.0 / h, "kernel", VIPS_KERNEL_LINEAR, nullptr) == 0 &&
              vips_colourspace(small, &grey, VIPS_INTERPRETATION_B_W, nullptr) == 0 &&
              vips_resize(grey, &mask, w / 1024.0, "vscale", h / 1024.0, "kernel", VIPS_KERNEL_LINEAR, nullptr) == 0 &&
              vips_bandjoin2(in, mask, &joined, nullptr) == 0 && vips_pngsave_buffer(joined, &buf, &len, nullptr) == 0;
    for (VipsImage* p : {joined, mask, grey, small, in})
      if (p) g_object_unref(p);
    if (buf) g_free(buf);
    if (!ok) state.SkipWithError("vips pipeline failed");
  }
}

const bool started = [] {
  VIPS_INIT("bench_imageai");
  vips_cache_set_max(0);
  return true;
}();

}  // namespace

BENCHMARK(ours)->Name("cutout_4000x3000_jpeg_to_png/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(baseline_vips)
    ->Name("cutout_4000x3000_jpeg_to_png/baseline_libvips_pipeline")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(floor_decode_encode)
    ->Name("cutout_4000x3000_jpeg_to_png/floor_our_decode_and_png_encode")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
