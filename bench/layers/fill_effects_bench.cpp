// A canvas-wide gradient wash kept in its settings (a fill under a path that is the canvas, fading
// from opaque to a third along its length, at half opacity over a paper of one colour) with each
// effect a fill may carry, against the same wash without effects (the baseline): strokes inside,
// centred and outside, a drop shadow, outer and inner glows, a bevel and a satin, over 3000 x 3000
// pixels, on one thread and on all (at most eight). Each case reports what drawing it once holds at
// its peak beyond what the process held before (in a process of its own, its resident high-water
// mark: `peak_MB`), the processor time a drawing takes on all its threads together (`cpu_s`, and the CPU
// column) and its wall time, and each of the three against the baseline's on as many threads
// (`peak_x`, `cpu_x`, `wall_x`).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "layers/compose.hpp"

namespace {

constexpr std::uint32_t kSide = 3000;

layers::Scene wash(const std::function<void(layers::LayerEffects&)>& effect) {
  layers::Node paper;
  paper.name = "paper";
  paper.kind = layers::NodeKind::Fill;
  paper.fill_color = {246, 242, 232};
  layers::Node n;
  n.name = "wash";
  n.kind = layers::NodeKind::Fill;
  n.opacity = 0.5;
  layers::GradientFill g;
  g.gradient = {{{0, 0.5, {0.98F, 0.78F, 0.16F}}, {1, 0.5, {0.12F, 0.24F, 0.78F}}}, {{0, 0.5, 1}, {1, 0.5, 0.3F}}};
  g.angle = 52;
  n.gradient = g;
  layers::VectorMask m;
  const auto k = [](double x, double y) { return layers::Knot{{x, y}, {x, y}, {x, y}}; };
  m.paths.push_back(layers::Subpath{{k(0, 0), k(kSide, 0), k(kSide, kSide), k(0, kSide)}, true});
  n.vector_mask = m;
  if (effect) effect(n.effects);
  return layers::Scene{kSide, kSide, {paper, n}};
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A line of /proc/self/status, in kB.
std::uint64_t status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}

// What drawing the scene once holds at its peak beyond what its process held before, in megabytes:
// measured in a process of its own (this program again, running the case `name` alone), whose
// high-water mark is then that drawing's.
double peak_mb(const std::string& name) {
  const std::string command = "FILL_EFFECTS_PEAK=1 /proc/" + std::to_string(getpid()) + "/exe --benchmark_filter='^" + name + "/' 2>/dev/null";
  FILE* child = popen(command.c_str(), "r");
  if (!child) return 0;
  double grown = 0;
  char line[256];
  while (std::fgets(line, sizeof line, child))
    if (std::strncmp(line, "peak ", 5) == 0) grown = std::strtod(line + 5, nullptr);
  pclose(child);
  return grown;
}

// The baseline's figures on one thread ([0]) and on all ([1]), measured before the effects'.
struct Figures {
  double peak = 0, cpu = 0, wall = 0;
};
Figures g_baseline[2];

void draw(benchmark::State& state, const std::string& name, const std::function<void(layers::LayerEffects&)>& effect,
          unsigned threads) {
  const layers::Scene scene = wash(effect);
  if (std::getenv("FILL_EFFECTS_PEAK")) {
    // The process measuring the peak: one drawing, told, and no benchmark.
    const std::uint64_t before = status_kb("VmRSS:");
    const bool drawn = layers::compose(scene, {threads}).has_value();
    std::printf("peak %.3f\n", double(status_kb("VmHWM:") - std::min(before, status_kb("VmHWM:"))) / 1024.0);
    std::fflush(stdout);
    _exit(drawn ? 0 : 1);
  }
  Figures f;
  f.peak = peak_mb(name);
  const double cpu0 = cpu_seconds();
  const auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto drawn = layers::compose(scene, {threads});
    benchmark::DoNotOptimize(drawn->data());
  }
  const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
  f.cpu = (cpu_seconds() - cpu0) / n;
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count() / n;
  Figures& base = g_baseline[threads == 1 ? 0 : 1];
  if (!effect) base = f;
  state.counters["peak_MB"] = f.peak;
  state.counters["cpu_s"] = f.cpu;
  if (base.cpu > 0 && base.wall > 0 && base.peak > 0) {
    state.counters["peak_x"] = f.peak / base.peak;
    state.counters["cpu_x"] = f.cpu / base.cpu;
    state.counters["wall_x"] = f.wall / base.wall;
  }
}

struct Case {
  const char* name;
  std::function<void(layers::LayerEffects&)> effect;
};

const Case kCases[] = {
    {"stroke_inside_3px", [](layers::LayerEffects& fx) { fx.strokes.push_back({{0.1F, 0.1F, 0.6F}, layers::BlendMode::Normal, 1, layers::StrokePosition::Inside, 3, {}, {}}); }},
    {"stroke_centre_3px", [](layers::LayerEffects& fx) { fx.strokes.push_back({{0.1F, 0.1F, 0.6F}, layers::BlendMode::Normal, 1, layers::StrokePosition::Center, 3, {}, {}}); }},
    {"stroke_outside_20px", [](layers::LayerEffects& fx) { fx.strokes.push_back({{0.1F, 0.1F, 0.6F}, layers::BlendMode::Normal, 1, layers::StrokePosition::Outside, 20, {}, {}}); }},
    {"drop_shadow_10px", [](layers::LayerEffects& fx) {
       layers::Shadow s;
       s.distance = 10, s.size = 10;
       fx.drop_shadows.push_back(s);
     }},
    {"outer_glow_10px", [](layers::LayerEffects& fx) {
       layers::Glow g;
       g.size = 10;
       fx.outer_glows.push_back(g);
     }},
    {"inner_glow_10px", [](layers::LayerEffects& fx) {
       layers::Glow g;
       g.size = 10;
       fx.inner_glows.push_back(g);
     }},
    {"bevel_10px", [](layers::LayerEffects& fx) {
       layers::Bevel b;
       b.size = 10;
       fx.bevels.push_back(b);
     }},
    {"satin_10px", [](layers::LayerEffects& fx) {
       layers::Satin s;
       s.distance = 10, s.size = 10;
       fx.satins.push_back(s);
     }},
};

const bool registered = [] {
  // The heap as the engine sets it (lumara-cli's tune_heap): the planes a band's effects are drawn
  // on are the next band's, not pages mapped and faulted in again for each band on every thread.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_ARENA_MAX, 1);
  for (const unsigned threads : {1U, 0U}) {
    const std::string on = threads == 1 ? "one_thread" : "all_threads";
    const std::string baseline = "wash_" + on + "/baseline_without_effects";
    benchmark::RegisterBenchmark(baseline.c_str(), [threads, baseline](benchmark::State& s) { draw(s, baseline, {}, threads); })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
    for (const Case& c : kCases) {
      const std::string name = "wash_" + on + "/ours_" + c.name;
      benchmark::RegisterBenchmark(name.c_str(), [c, threads, name](benchmark::State& s) { draw(s, name, c.effect, threads); })
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace
