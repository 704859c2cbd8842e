// Picture work file to file: a 256-pixel thumbnail of a 24-megapixel JPEG, and a cover render of a
// 4000 × 3000 JPEG to 1080 × 1350 (Lanczos3, quality 90). Ours against libvips' own pipeline at
// concurrency 1 (our renders run one per pool thread) and against ImageMagick's convert, limited to
// one thread as well, on the same files; the thumbnail also against convert told the size wanted.
//
// The engine's compared pictures and previews, on a translucent 1080 × 1350 RGBA poster: writing
// the compared PNG (stored blocks, unfiltered) against libvips' PNG writer at the same setting,
// reading that file back against libvips' PNG reader, and the preview's resize to 819 × 1024
// (Lanczos3) against vips_resize with the same kernel, on one thread and on eight. These are timed
// by the clock on the wall: libvips works on threads of its own.

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_photo.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "media/files.hpp"
#include "media/render.hpp"
#include "media/thumb.hpp"
#include "resample.hpp"

namespace fs = std::filesystem;

namespace {

// Each task here is timed twice or more on the same input, once through the media functions and
// once through libvips or ImageMagick's convert. Inputs live in two function-local statics, JPEGs
// on disk for the thumbnail and cover runs and an RGBA poster for the rest, built on first use and
// deleted with their directories at exit. Benchmarks fetch them before their loop, which keeps
// that work out of the timing. The libvips settings made by `started` are shared by the whole
// process, so a benchmark that changes them must put them back.
struct Files {
  fs::path dir, big, photo4k, out;
  Files() {
    // The process id keeps two runs at the same time from sharing, and then deleting, one
    // directory.
    dir = fs::temp_directory_path() / ("pelmora-bench-media-" + std::to_string(::getpid()));
    fs::create_directories(dir / "out");
    big = dir / "24mp.jpg";
    photo4k = dir / "4000x3000.jpg";
    out = dir / "out";
    write(big, *media::encode_jpeg(bench::photo(6000, 4000), 92));
    write(photo4k, *media::encode_jpeg(bench::photo(4000, 3000), 92));
  }
  ~Files() { fs::remove_all(dir); }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the caller goes on. Being static, it also serves Poster without building the large
  // JPEGs.
  static void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
};

Files& files() {
  static Files f;
  return f;
}

// SkipWithError records the failure but does not leave the caller, so the rest of the iteration
// still runs and callers must guard whatever they touch afterwards.
void check(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

// The command goes through a shell, so the wall time includes starting the shell and the program.
// A non-zero status fails the run, with the command line as its message.
void run(const std::string& cmd, benchmark::State& state) { check(std::system(cmd.c_str()) == 0, state, cmd.c_str()); }

void thumb_ours(benchmark::State& state) {
  auto& f = files();
  for (auto _ : state) {
    auto jpeg = media::make_thumbnail_jpeg(f.big, 256);
    // The file is written inside the timed loop because the baselines write theirs there too.
    check(jpeg && media::write_file_atomic(f.out / "thumb-ours.jpg", *jpeg), state, "thumbnail");
  }
}

void thumb_vips(benchmark::State& state) {
  auto& f = files();
  const std::string out = (f.out / "thumb-vips.jpg").string();
  for (auto _ : state) {
    VipsImage* t = nullptr;
    // Width and height together form a box to fit within: 6000 x 4000 scales by 256/6000 to about
    // 256 x 171. libvips computes pixels lazily, so much of the work happens in the save. The &&
    // keeps the save from running on a null image.
    bool ok = vips_thumbnail(f.big.c_str(), &t, 256, "height", 256, nullptr) == 0 &&
              vips_jpegsave(t, out.c_str(), "Q", 80, "strip", TRUE, nullptr) == 0;
    if (t) g_object_unref(t);
    check(ok, state, "vips_thumbnail");
  }
}

// ImageMagick itself (the convert on PATH may be a wrapper around it).
constexpr const char* kConvert = "/usr/bin/convert";

void thumb_convert(benchmark::State& state) {
  auto& f = files();
  // The paths stand in single quotes because the shell parses this string.
  const std::string cmd = std::string(kConvert) + " -limit thread 1 '" + f.big.string() +
                          "' -thumbnail 256x256 -quality 80 '" + (f.out / "thumb-im.jpg").string() + "'";
  for (auto _ : state) run(cmd, state);
}

// As a person who knows ImageMagick would ask for a thumbnail of a JPEG: the decoder is told the
// size wanted, so it decodes at 1/2, 1/4 or 1/8 of the full size, as libvips' thumbnail does.
void thumb_convert_jpeg_size(benchmark::State& state) {
  auto& f = files();
  // The hint is twice the final box, so -thumbnail still has a reduction to do after the decoder's
  // own.
  const std::string cmd = std::string(kConvert) + " -limit thread 1 -define jpeg:size=512x512 '" + f.big.string() +
                          "' -thumbnail 256x256 -quality 80 '" + (f.out / "thumb-im-size.jpg").string() + "'";
  for (auto _ : state) run(cmd, state);
}

void cover_ours(benchmark::State& state) {
  auto& f = files();
  for (auto _ : state) {
    auto r = media::render_to_canvas_file(f.photo4k, 1080, 1350, std::nullopt, f.out, 90);
    check(r.has_value(), state, "render");
    // Removing the result each round keeps rendered files from piling up in the output directory.
    if (r) fs::remove(r->path);
  }
}

void cover_vips(benchmark::State& state) {
  auto& f = files();
  const std::string out = (f.out / "cover-vips.jpg").string();
  for (auto _ : state) {
    // Sequential access streams the rows from top to bottom and allows one pass only, so the file
    // is opened anew in each iteration.
    VipsImage* in = vips_image_new_from_file(f.photo4k.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    VipsImage* crop = nullptr;
    VipsImage* sized = nullptr;
    // The crop is the largest centred window of the canvas's shape: 3000 * 1080 / 1350 = 2400
    // wide, starting at (4000 - 2400) / 2 = 800. Both scales are then 0.45, so nothing is
    // stretched.
    bool ok = in && vips_crop(in, &crop, 800, 0, 2400, 3000, nullptr) == 0 &&
              vips_resize(crop, &sized, 1080.0 / 2400.0, "vscale", 1350.0 / 3000.0, "kernel", VIPS_KERNEL_LANCZOS3,
                          nullptr) == 0 &&
              vips_jpegsave(sized, out.c_str(), "Q", 90, "strip", TRUE, nullptr) == 0;
    // Images after a failed step are still null, hence the test.
    for (VipsImage* p : {sized, crop, in})
      if (p) g_object_unref(p);
    check(ok, state, "vips cover");
  }
}

void cover_convert(benchmark::State& state) {
  auto& f = files();
  // This is the same window as in cover_vips. +repage drops the offset that -crop leaves on the
  // canvas, and the ! forces exactly 1080 x 1350.
  const std::string cmd = std::string(kConvert) + " -limit thread 1 '" + f.photo4k.string() +
                          "' -crop 2400x3000+800+0 +repage -filter Lanczos -resize 1080x1350! -quality 90 '" +
                          (f.out / "cover-im.jpg").string() + "'";
  for (auto _ : state) run(cmd, state);
}

// ---- compared pictures and previews ----

struct Poster {
  media::Image rgba;
  fs::path dir, png;
  Poster() {
    const media::Image rgb = bench::photo(1080, 1350);
    rgba = media::Image(1080, 1350, 4);
    for (std::uint32_t y = 0; y < rgba.height(); ++y)
      for (std::uint32_t x = 0; x < rgba.width(); ++x) {
        std::memcpy(rgba.at(x, y), rgb.at(x, y), 3);
        // Alpha runs from 200 to 255 along the diagonals: x + y = 55 gives 255, and 56 starts
        // again at 200. The varying values make the fourth channel matter.
        rgba.at(x, y)[3] = static_cast<std::uint8_t>(200 + (x + y) % 56);
      }
    dir = fs::temp_directory_path() / ("pelmora-bench-poster-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    png = dir / "compared.png";
    // The settings are those compared_write_ours uses, so the read benchmarks decode the kind of
    // file that one produces.
    Files::write(png, *media::encode_png(rgba, media::kComparedPicturePng));
  }
  ~Poster() { fs::remove_all(dir); }
  // Wraps the poster's pixels without copying them, so `rgba` must outlive the image. The caller
  // owns the reference and must unref it.
  VipsImage* vips() const {
    VipsImage* in = vips_image_new_from_memory(rgba.data(), rgba.size_bytes(), 1080, 1350, 4, VIPS_FORMAT_UCHAR);
    in->Type = VIPS_INTERPRETATION_sRGB;
    return in;
  }
};

Poster& poster() {
  static Poster p;
  return p;
}

void compared_write_ours(benchmark::State& state) {
  auto& p = poster();
  for (auto _ : state) {
    auto png = media::encode_png(p.rgba, media::kComparedPicturePng);
    check(png.has_value(), state, "encode_png");
    benchmark::DoNotOptimize(png);
  }
}

void compared_write_vips(benchmark::State& state) {
  auto& p = poster();
  VipsImage* in = p.vips();
  for (auto _ : state) {
    void* buf = nullptr;
    std::size_t len = 0;
    check(vips_pngsave_buffer(in, &buf, &len, "compression", 0, "filter", VIPS_FOREIGN_PNG_FILTER_NONE, "strip", TRUE,
                              nullptr) == 0,
          state, "vips_pngsave_buffer");
    // libvips allocates the buffer and the caller frees it; after a failure it is still null,
    // which g_free accepts.
    g_free(buf);
  }
  g_object_unref(in);
}

void compared_read_ours(benchmark::State& state) {
  auto& p = poster();
  for (auto _ : state) {
    auto d = media::decode_picture_file(p.png);
    // The channel count is checked so that a decode that dropped the alpha would not pass as a
    // valid time.
    check(d.has_value() && d->image.channels() == 4, state, "decode_picture_file");
    benchmark::DoNotOptimize(d);
  }
}

void compared_read_vips(benchmark::State& state) {
  auto& p = poster();
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_file(p.png.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    std::size_t size = 0;
    // Opening reads little more than the header; this call is what decodes the pixels.
    void* mem = in ? vips_image_write_to_memory(in, &size) : nullptr;
    check(mem != nullptr, state, "vips pngload");
    g_free(mem);
    if (in) g_object_unref(in);
  }
}

void preview_ours(benchmark::State& state) {
  auto& p = poster();
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    // The region is the whole poster. Scaling to a height of 1024 gives 1080 * 1024 / 1350 =
    // 819.2, hence 819.
    auto small = media::resize_region(p.rgba, {0, 0, 1080, 1350}, 819, 1024, media::Filter::Lanczos3, threads);
    benchmark::DoNotOptimize(small);
  }
}

void preview_vips(benchmark::State& state) {
  auto& p = poster();
  VipsImage* in = p.vips();
  vips_concurrency_set(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    VipsImage* small = nullptr;
    std::size_t size = 0;
    void* mem = nullptr;
    // vips_resize only sets up the pipeline, and writing to memory runs it. One factor serves both
    // axes, and the width of 819.2 rounds to 819.
    if (vips_resize(in, &small, 1024.0 / 1350.0, "vscale", 1024.0 / 1350.0, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) == 0)
      mem = vips_image_write_to_memory(small, &size);
    check(mem != nullptr, state, "vips_resize");
    g_free(mem);
    if (small) g_object_unref(small);
  }
  // Back to the one thread set at start-up; otherwise benchmarks run after the 8-thread case would
  // inherit its setting.
  vips_concurrency_set(1);
  g_object_unref(in);
}

// The variable exists to run this before main, ahead of any benchmark. With the operation cache at
// 0, a repeated identical call is computed again instead of being answered from an earlier
// iteration.
const bool started = [] {
  VIPS_INIT("bench_media");
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  return true;
}();

}  // namespace

BENCHMARK(thumb_ours)->Name("thumbnail_24mp_to_256_vs_libvips/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(thumb_vips)->Name("thumbnail_24mp_to_256_vs_libvips/baseline_libvips_thumbnail")->Unit(benchmark::kMillisecond);
// The same function is registered again under a second name, so that each comparison has its own
// `ours` beside its baseline.
BENCHMARK(thumb_ours)->Name("thumbnail_24mp_to_256_vs_convert/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(thumb_convert)->Name("thumbnail_24mp_to_256_vs_convert/baseline_convert")->Unit(benchmark::kMillisecond);
BENCHMARK(thumb_convert_jpeg_size)
    ->Name("thumbnail_24mp_to_256_vs_convert/baseline_convert_jpeg_size")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cover_ours)->Name("cover_4000x3000_to_1080x1350_vs_libvips/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(cover_vips)->Name("cover_4000x3000_to_1080x1350_vs_libvips/baseline_libvips_crop_resize")->Unit(benchmark::kMillisecond);
BENCHMARK(cover_ours)->Name("cover_4000x3000_to_1080x1350_vs_convert/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(cover_convert)->Name("cover_4000x3000_to_1080x1350_vs_convert/baseline_convert")->Unit(benchmark::kMillisecond);
BENCHMARK(compared_write_ours)->Name("compared_png_write_1080x1350_rgba_vs_libvips/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(compared_write_vips)
    ->Name("compared_png_write_1080x1350_rgba_vs_libvips/baseline_libvips_compression_0_unfiltered")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(compared_read_ours)->Name("compared_png_read_1080x1350_rgba_vs_libvips/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(compared_read_vips)->Name("compared_png_read_1080x1350_rgba_vs_libvips/baseline_libvips_pngload")->Unit(benchmark::kMillisecond)->UseRealTime();
// Each Arg makes a separate run, and its value reaches the function as state.range(0), the thread
// count.
BENCHMARK(preview_ours)->Name("preview_1080x1350_to_819x1024_lanczos3_vs_libvips/ours_threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(preview_vips)
    ->Name("preview_1080x1350_to_819x1024_lanczos3_vs_libvips/baseline_vips_resize_threads")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
