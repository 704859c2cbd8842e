// A canvas-wide gradient wash kept in its settings (a fill under a path that is the canvas, fading
// from opaque to a third along its length, at half opacity over a paper of one colour) with each
// effect a fill may carry, against the same wash without effects (the baseline): strokes inside,
// centred and outside, a drop shadow, outer and inner glows, a bevel and a satin, over 3000 x 3000
// pixels, on one thread and on all (at most eight). Each case reports the process's peak resident
// memory drawing it once (a child of its own, `peak_MB`) and the processor time a drawing takes on
// every thread together (`cpu_s`) beside the wall time.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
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

// The peak resident memory of a child process drawing the scene once, in megabytes.
double peak_mb(const layers::Scene& scene, unsigned threads) {
  const pid_t pid = fork();
  if (pid == 0) {
    const auto drawn = layers::compose(scene, {threads});
    _exit(drawn ? 0 : 1);
  }
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void draw(benchmark::State& state, const std::function<void(layers::LayerEffects&)>& effect, unsigned threads) {
  const layers::Scene scene = wash(effect);
  state.counters["peak_MB"] = peak_mb(scene, threads);
  const double cpu0 = cpu_seconds();
  for (auto _ : state) {
    auto drawn = layers::compose(scene, {threads});
    benchmark::DoNotOptimize(drawn->data());
  }
  state.counters["cpu_s"] = (cpu_seconds() - cpu0) / double(state.iterations());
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
  for (const unsigned threads : {1U, 0U}) {
    const std::string on = threads == 1 ? "one_thread" : "all_threads";
    benchmark::RegisterBenchmark(("wash_" + on + "/baseline_without_effects").c_str(),
                                 [threads](benchmark::State& s) { draw(s, {}, threads); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const Case& c : kCases)
      benchmark::RegisterBenchmark(("wash_" + on + "/ours_" + c.name).c_str(),
                                   [c, threads](benchmark::State& s) { draw(s, c.effect, threads); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
  return true;
}();

}  // namespace
