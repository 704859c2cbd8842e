// A turned pattern against the same pattern unturned (the baseline), each pixel the tile's mean over
// its footprint where the pattern is drawn at its tile's size or smaller (the tile mixed bilinearly
// where larger): tiles of 64 x 48, 256 x 256 and 2048 x 2048 texels (over a million) at 3, 8, 20,
// 50, 100 and 250 %, turned 15 to 60 degrees, over 2000 x 2000 pixels (4000 x 4000 for the large
// tile, and at 12 and 33 % for it); a 4096 x 4096 tile at 7 % turned 33 degrees (a poster's fill);
// the 256 x 256 tile at 100 % in a preview half its document and the large one at 50 % in a preview
// a quarter of it (each pixel the mean of the full-size pixels it covers); and a 64 x 48 tile at 8 %
// turned 30 degrees in previews a tenth and a sixteenth of their document; a tile of 1024 x 1024 at
// 5 % turned 17 and 60 degrees; and the preview cases turned by right angles (90, 180 and 270
// degrees) beside their unturned selves. Each on one core, so
// that its time is the processor time the drawing takes (what is made of the tile once, then every
// pixel drawn), and on all the process's cores (the groups named "..._on_all_cores", whose CPU
// column is the processor time of all the threads). Then seven fills of one tile over a canvas of
// 3000 x 3000 drawn together (a print's washes: each at its own phase, at 40 % opacity over a
// paper), turned 33 degrees against upright, of the 64 x 48 tile and of the 2048 x 2048 one at
// 30 %, on one core and on all.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "bench_run.hpp"
#include "layers/adjust.hpp"
#include "layers/compose.hpp"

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

const std::shared_ptr<const media::Image>& tile_of(std::uint32_t side) {
  static const auto small = tile(64, 48), medium = tile(256, 256), million = tile(1024, 1024), large = tile(2048, 2048),
                    poster = tile(4096, 4096);
  return side == 64 ? small : side == 256 ? medium : side == 1024 ? million : side == 2048 ? large : poster;
}

// The cores this process may run on, as it started.
const cpu_set_t g_all = [] {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  return all;
}();

// On one core, or on all the process started with: the drawing's threads are the process's cores.
void run_on(bool one_core) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof one, one_core ? &one : &g_all);
}

void draw(benchmark::State& state, std::uint32_t tile_side, double scale, double angle, double resolution, std::uint32_t side,
          bool one_core) {
  run_on(one_core);
  const layers::PatternFill p{tile_of(tile_side), scale * resolution, angle, 3, 5, {resolution, resolution}};
  for (auto _ : state) {
    media::Image img = layers::render_pattern(p, 0, 0, bench::sized(side, 160U), bench::sized(side, 160U));
    benchmark::DoNotOptimize(img.data());
  }
}

// Seven fills of the tile at `scale` turned `angle` over a paper of 3000 x 3000, drawn together.
void print(benchmark::State& state, std::uint32_t tile_side, double scale, double angle, bool one_core) {
  run_on(one_core);
  const std::uint32_t kPrint = bench::sized(3000U, 240U);
  layers::Node paper;
  paper.name = "paper";
  paper.kind = layers::NodeKind::Fill;
  paper.fill_color = {246, 242, 232};
  layers::Scene scene{kPrint, kPrint, {paper}};
  for (int i = 0; i < 7; ++i) {
    layers::Node n;
    n.name = "wash " + std::to_string(i + 1);
    n.kind = layers::NodeKind::Fill;
    n.opacity = 0.4;
    n.pattern = layers::PatternFill{tile_of(tile_side), scale, angle, 3.0 * i, 5.0 * i};
    scene.nodes.push_back(std::move(n));
  }
  for (auto _ : state) {
    auto drawn = layers::compose(scene, {});
    benchmark::DoNotOptimize(drawn->data());
  }
}

struct Case {
  std::uint32_t tile;
  double scale, angle, resolution = 1;
  std::uint32_t side = 2000;
  const char* name = nullptr;  // a name of its own, else the tile and the scale
};

const Case kCases[] = {
    {64, 3, 15},         {64, 8, 30},         {64, 20, 45},        {64, 50, 60},        {64, 100, 40},        {64, 250, 20},
    {256, 3, 60},        {256, 8, 45},        {256, 20, 30},       {256, 50, 20},       {256, 100, 40},       {256, 250, 55},
    {2048, 3, 25, 1, 4000}, {2048, 8, 50, 1, 4000}, {2048, 12, 30, 1, 4000}, {2048, 20, 35, 1, 4000}, {2048, 33, 40, 1, 4000},
    {2048, 50, 20, 1, 4000}, {2048, 100, 45, 1, 4000}, {2048, 250, 15, 1, 4000},
    {4096, 7, 33, 1, 2000, "pattern_4096_tile_at_7_percent"},
    {256, 100, 40, 0.5, 1000, "pattern_256_tile_at_100_percent_preview_at_a_half"},
    {2048, 50, 20, 0.25, 1000, "pattern_2048_tile_at_50_percent_preview_at_a_quarter"},
    {64, 8, 30, 0.1, 1000, "pattern_64x48_tile_at_8_percent_preview_at_a_tenth"},
    {64, 8, 30, 1.0 / 16, 1000, "pattern_64x48_tile_at_8_percent_preview_at_a_sixteenth"},
    // A tile of a million texels at 5 %, turned 17 and 60 degrees; and patterns turned by a right
    // angle in previews, each against its unturned self.
    {1024, 5, 17, 1, 2000, "pattern_1024_tile_at_5_percent"},
    {1024, 5, 60, 1, 2000, "pattern_1024_tile_at_5_percent"},
    {1024, 5, 90, 0.25, 1000, "pattern_1024_tile_at_5_percent_preview_at_a_quarter"},
    {256, 100, 90, 0.5, 1000, "pattern_256_tile_at_100_percent_preview_at_a_half"},
    {2048, 50, 270, 0.25, 1000, "pattern_2048_tile_at_50_percent_preview_at_a_quarter"},
    {64, 8, 90, 0.1, 1000, "pattern_64x48_tile_at_8_percent_preview_at_a_tenth"},
    {64, 8, 180, 1.0 / 16, 1000, "pattern_64x48_tile_at_8_percent_preview_at_a_sixteenth"},
};

std::string name_of(const Case& c) {
  if (c.name) return c.name;
  const std::string t = c.tile == 64 ? "64x48" : std::to_string(c.tile);
  return "pattern_" + t + "_tile_at_" + std::to_string(static_cast<int>(c.scale)) + "_percent";
}

const bool registered = [] {
  const auto add = [](const std::string& name, auto run) {
    benchmark::RegisterBenchmark(name.c_str(), run)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  };
  std::set<std::string> baselines;  // a group's baseline is drawn once, whatever its turns
  for (const bool one_core : {true, false}) {
    const std::string on = one_core ? "" : "_on_all_cores";
    for (const Case& c : kCases) {
      const std::string group = name_of(c) + on;
      add(group + "/ours_turned_" + std::to_string(static_cast<int>(c.angle)),
          [c, one_core](benchmark::State& s) { draw(s, c.tile, c.scale, c.angle, c.resolution, c.side, one_core); });
      if (baselines.insert(group).second)
        add(group + "/baseline_unturned", [c, one_core](benchmark::State& s) { draw(s, c.tile, c.scale, 0, c.resolution, c.side, one_core); });
    }
  }
  for (const bool one_core : {true, false})
    for (const std::uint32_t tile : {64U, 2048U}) {
      const std::string group = "seven_fills_of_the_" + std::string(tile == 64 ? "64x48" : "2048") + "_tile_at_30_percent" +
                                (one_core ? "" : "_on_all_cores");
      add(group + "/ours_turned_33", [tile, one_core](benchmark::State& s) { print(s, tile, 30, 33, one_core); });
      add(group + "/baseline_unturned", [tile, one_core](benchmark::State& s) { print(s, tile, 30, 0, one_core); });
    }
  return true;
}();

}  // namespace
