// A still WebP decoded to the size a post's frame needs (800 x 540 in a 1080 x 1080 post): a 6000 x
// 6000 lossy photo and a 4000 x 4000 lossy one with a graded alpha, by the engine's decoder
// (libwebp's scaling as it decodes, by the frame's shrink factor) against libvips' thumbnailer at
// the same size, each decode in a process of its own (webp_once.cpp). The time is the processor
// time of the decode (every thread's); the counter peak_MiB what the process held at its peak
// beyond what it held before.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_photo.hpp"
#include "bench_run.hpp"
#include "media/codec.hpp"
#include "testing/tree_path.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Pictures {
  fs::path dir, lossy, alpha;
  Pictures() {
    dir = fs::temp_directory_path() / ("pelmora-bench-webp-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    lossy = dir / "photo-6000.webp";
    alpha = dir / "alpha-4000.webp";
    write(lossy, bench::photo(bench::sized(6000U, 600U), bench::sized(6000U, 600U)));
    media::Image rgba = media::convert(bench::photo(bench::sized(4000U, 400U), bench::sized(4000U, 400U)), 4);
    for (std::uint32_t y = 0; y < rgba.height(); ++y)
      for (std::uint32_t x = 0; x < rgba.width(); ++x) rgba.at(x, y)[3] = static_cast<std::uint8_t>(x * 255 / rgba.width());
    write(alpha, rgba);
  }
  ~Pictures() { fs::remove_all(dir); }
  static void write(const fs::path& p, const media::Image& img) {
    VipsImage* in = vips_image_new_from_memory(img.data(), img.size_bytes(), static_cast<int>(img.width()),
                                               static_cast<int>(img.height()), img.channels(), VIPS_FORMAT_UCHAR);
    if (in && vips_webpsave(in, p.c_str(), "Q", 80, nullptr) != 0) std::fprintf(stderr, "%s\n", vips_error_buffer());
    if (in) g_object_unref(in);
  }
};

Pictures& pictures() {
  static Pictures p = [] {
    if (VIPS_INIT("bench") != 0) std::fprintf(stderr, "libvips could not start\n");
    return Pictures();
  }();
  return p;
}

// One decode in a process of its own: its processor time and peak, false where it failed.
bool once(const char* mode, const fs::path& file, std::uint32_t factor, double& seconds, double& peak) {
  const std::string factor_text = std::to_string(factor), program = testing_support::tree_path(WEBP_DECODE_ONCE).string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(mode), const_cast<char*>(file.c_str()),
                  const_cast<char*>(factor_text.c_str()), nullptr};
  int out[2];
  if (::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  long long held = 0;
  if (std::sscanf(text.c_str(), "%lf %lld", &seconds, &held) != 2) return false;
  peak = double(held) / double(1 << 20);
  return true;
}

void decode(benchmark::State& state, const char* mode, const fs::path& file, std::uint32_t factor) {
  double peak_sum = 0;
  for (auto _ : state) {
    double seconds = 0, peak = 0;
    if (!once(mode, file, factor, seconds, peak)) {
      state.SkipWithError("the decode failed");
      return;
    }
    state.SetIterationTime(seconds);
    peak_sum += peak;
  }
  state.counters["peak_MiB"] = benchmark::Counter(peak_sum / double(state.iterations()));
}

// The frame's shrink factor for a square picture of `side`: the largest within both of its sides.
std::uint32_t factor_for(std::uint32_t side) { return media::shrink_within(side, side, 800, 540); }

void lossy_ours(benchmark::State& s) { decode(s, "ours", pictures().lossy, factor_for(6000)); }
void lossy_thumbnailer(benchmark::State& s) { decode(s, "thumbnailer", pictures().lossy, factor_for(6000)); }
void alpha_ours(benchmark::State& s) { decode(s, "ours", pictures().alpha, factor_for(4000)); }
void alpha_thumbnailer(benchmark::State& s) { decode(s, "thumbnailer", pictures().alpha, factor_for(4000)); }

}  // namespace

BENCHMARK(lossy_ours)->Name("webp_lossy_6000_to_a_frame_vs_libvips/ours")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(lossy_thumbnailer)
    ->Name("webp_lossy_6000_to_a_frame_vs_libvips/baseline_libvips_thumbnail")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(alpha_ours)->Name("webp_lossy_alpha_4000_to_a_frame_vs_libvips/ours")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(alpha_thumbnailer)
    ->Name("webp_lossy_alpha_4000_to_a_frame_vs_libvips/baseline_libvips_thumbnail")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
