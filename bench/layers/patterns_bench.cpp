// A turned pattern against the same pattern unturned (the baseline), drawn smaller than its tile,
// each pixel the tile's mean over its footprint: a 4096 x 4096 tile at 7 % turned 33 degrees (a
// poster's fill), a 256 x 256 tile at 50 % turned 20 degrees and at 100 % turned 40 degrees (each
// pixel a texel's area, where the unturned pattern copies its texels) and a 64 x 48 tile at 30 %
// turned 35 degrees, over 2000 x 2000 pixels; and a 64 x 48 tile at 8 % turned 30 degrees in a preview a
// tenth of its document. The process is kept to one core, so that each time is the processor time
// the drawing takes (the tile's sums and means made, then every pixel drawn).

#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdint>
#include <memory>

#include "layers/adjust.hpp"

namespace {

std::shared_ptr<const media::Image> tile(std::uint32_t w, std::uint32_t h) {
  auto t = std::make_shared<media::Image>(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = t->at(x, y);
      const bool on = ((x >> 3) + (y >> 3)) % 2;
      p[0] = on ? 220 : 30, p[1] = static_cast<std::uint8_t>(x * 7 + y * 3), p[2] = static_cast<std::uint8_t>(x ^ y);
    }
  return t;
}

const std::shared_ptr<const media::Image>& poster_tile() {
  static const auto t = tile(4096, 4096);
  return t;
}
const std::shared_ptr<const media::Image>& medium_tile() {
  static const auto t = tile(256, 256);
  return t;
}
const std::shared_ptr<const media::Image>& small_tile() {
  static const auto t = tile(64, 48);
  return t;
}

void draw(benchmark::State& state, const std::shared_ptr<const media::Image>& t, double scale, double angle,
          double resolution = 1, std::uint32_t side = 2000) {
  // One core: the drawing's threads are the process's cores.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof one, &one);
  layers::PatternFill p{t, scale * resolution, angle, 3, 5, {resolution, resolution}};
  for (auto _ : state) {
    media::Image img = layers::render_pattern(p, 0, 0, side, side);
    benchmark::DoNotOptimize(img.data());
  }
}

void poster_turned(benchmark::State& s) { draw(s, poster_tile(), 7, 33); }
void poster_plain(benchmark::State& s) { draw(s, poster_tile(), 7, 0); }
void medium_turned(benchmark::State& s) { draw(s, medium_tile(), 50, 20); }
void medium_plain(benchmark::State& s) { draw(s, medium_tile(), 50, 0); }
void medium_full_turned(benchmark::State& s) { draw(s, medium_tile(), 100, 40); }
void medium_full_plain(benchmark::State& s) { draw(s, medium_tile(), 100, 0); }
void small_turned(benchmark::State& s) { draw(s, small_tile(), 30, 35); }
void small_plain(benchmark::State& s) { draw(s, small_tile(), 30, 0); }
void preview_turned(benchmark::State& s) { draw(s, small_tile(), 8, 30, 0.1, 1000); }
void preview_plain(benchmark::State& s) { draw(s, small_tile(), 8, 0, 0.1, 1000); }

}  // namespace

BENCHMARK(poster_turned)->Name("pattern_4096_tile_at_7_percent/ours_turned_33")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(poster_plain)->Name("pattern_4096_tile_at_7_percent/baseline_unturned")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(medium_turned)->Name("pattern_256_tile_at_50_percent/ours_turned_20")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(medium_plain)->Name("pattern_256_tile_at_50_percent/baseline_unturned")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(medium_full_turned)->Name("pattern_256_tile_at_100_percent/ours_turned_40")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(medium_full_plain)->Name("pattern_256_tile_at_100_percent/baseline_unturned")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(small_turned)->Name("pattern_64x48_tile_at_30_percent/ours_turned_35")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(small_plain)->Name("pattern_64x48_tile_at_30_percent/baseline_unturned")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(preview_turned)->Name("pattern_64x48_tile_at_8_percent_preview_at_a_tenth/ours_turned_30")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(preview_plain)->Name("pattern_64x48_tile_at_8_percent_preview_at_a_tenth/baseline_unturned")->Unit(benchmark::kMillisecond)->UseRealTime();
