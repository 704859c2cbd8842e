// A canvas-wide wash kept in its settings (a fill under a path that is the canvas, of a gradient
// fading from opaque to a third along its length or of one colour, at half opacity over a paper of
// one colour) with each effect a fill may carry, against the same wash without effects (the
// baseline): strokes inside, centred and outside (of 3 to 96 px), a drop shadow, outer and inner
// glows, a bevel, a satin and seven effects stacked, over 3000 x 3000 pixels, on one thread and on
// all (at most eight). Each case reports what drawing it once holds at its peak beyond what the
// process held before (in a process of its own, its resident high-water mark: `peak_MB`), the
// processor time a drawing takes on all its threads together (`cpu_s`, and the CPU column) and its
// wall time, and each of the three against the baseline's on as many threads (`peak_x`, `cpu_x`,
// `wall_x`).
// Then the same washes written as files (testing/psd_fixtures/effect_fills.js) and saved by the
// engine's whole process (`doc.open`, `doc.save`), today's against the engine of
// LUMARA_EARLIER_COMMIT (the target lumara_cli_earlier builds it from the tree's history; `make
// bench` does): on one core their processor time, on the machine's cores their wall time, each
// beside its peak (`peak_MiB`, `earlier_peak_MiB`) and processor time (`cpu_s`, `earlier_cpu_s`).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_run.hpp"
#include "earlier_engine.hpp"
#include "in_turns.hpp"
#include "layers/compose.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

extern char** environ;

// Where the tree builds no earlier engine, its cases say so.
#ifndef LUMARA_EARLIER_COMMIT
#define LUMARA_EARLIER_COMMIT "none"
#define LUMARA_EARLIER_CLI "no-earlier-engine"
#endif

namespace {

// The washes' side: 3000 px, and a small one where the bench runs once over small inputs.
const std::uint32_t kSide = bench::sized(3000U, 240U);

layers::Scene wash(const std::function<void(layers::LayerEffects&)>& effect, bool colour = false) {
  layers::Node paper;
  paper.name = "paper";
  paper.kind = layers::NodeKind::Fill;
  paper.fill_color = {246, 242, 232};
  layers::Node n;
  n.name = "wash";
  n.kind = layers::NodeKind::Fill;
  n.opacity = 0.5;
  n.fill_color = {30, 60, 200};
  layers::GradientFill g;
  g.gradient = {{{0, 0.5, {0.98F, 0.78F, 0.16F}}, {1, 0.5, {0.12F, 0.24F, 0.78F}}}, {{0, 0.5, 1}, {1, 0.5, 0.3F}}};
  g.angle = 52;
  if (!colour) n.gradient = g;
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

// The baseline's figures on one thread ([0]) and on all ([1]), of the wash of one colour after
// them, measured before the effects'.
struct Figures {
  double peak = 0, cpu = 0, wall = 0;
};
Figures g_baseline[4];

void draw(benchmark::State& state, const std::string& name, const std::function<void(layers::LayerEffects&)>& effect,
          unsigned threads, bool colour) {
  const layers::Scene scene = wash(effect, colour);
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
  Figures& base = g_baseline[(threads == 1 ? 0 : 1) + (colour ? 2 : 0)];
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

layers::Stroke stroke(layers::StrokePosition at, double size) { return {{0.1F, 0.1F, 0.6F}, layers::BlendMode::Normal, 1, at, size, {}, {}}; }

// An inside stroke, drop and inner shadows, outer and inner glows, a bevel and a satin, of `size` px.
void seven(layers::LayerEffects& fx, double size) {
  fx.strokes.push_back(stroke(layers::StrokePosition::Inside, size));
  layers::Shadow s;
  s.distance = size, s.size = size;
  fx.drop_shadows.push_back(s);
  fx.inner_shadows.push_back(s);
  layers::Glow g;
  g.size = size;
  fx.outer_glows.push_back(g);
  fx.inner_glows.push_back(g);
  layers::Bevel b;
  b.size = size;
  fx.bevels.push_back(b);
  layers::Satin t;
  t.distance = size, t.size = size;
  fx.satins.push_back(t);
}

const Case kColourCases[] = {
    {"stroke_inside_20px", [](layers::LayerEffects& fx) { fx.strokes.push_back(stroke(layers::StrokePosition::Inside, 20)); }},
    {"drop_shadow_10px", [](layers::LayerEffects& fx) {
       layers::Shadow s;
       s.distance = 10, s.size = 10;
       fx.drop_shadows.push_back(s);
     }},
};

const Case kCases[] = {
    {"stroke_inside_48px", [](layers::LayerEffects& fx) { fx.strokes.push_back(stroke(layers::StrokePosition::Inside, 48)); }},
    {"stroke_outside_96px", [](layers::LayerEffects& fx) { fx.strokes.push_back(stroke(layers::StrokePosition::Outside, 96)); }},
    {"seven_effects_5px", [](layers::LayerEffects& fx) { seven(fx, 5); }},
    {"stroke_inside_3px", [](layers::LayerEffects& fx) { fx.strokes.push_back(stroke(layers::StrokePosition::Inside, 3)); }},
    {"stroke_centre_3px", [](layers::LayerEffects& fx) { fx.strokes.push_back(stroke(layers::StrokePosition::Center, 3)); }},
    {"stroke_outside_20px", [](layers::LayerEffects& fx) { fx.strokes.push_back(stroke(layers::StrokePosition::Outside, 20)); }},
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

// A whole process run and what it took: its wall and processor time, its peak.
struct Run {
  bool ok = false;
  double wall = 0, cpu = 0, peak_mib = 0;
};

// `args` run in `folder`, its input from `input` and its output into `output`; on one core (this
// process's last, which the child takes over) where asked. Its peak is GNU time's (a child spawned
// from this process would count this process's pages as its own until it runs the program).
Run run_process(std::vector<std::string> args, const std::filesystem::path& folder, const std::filesystem::path& input,
                const std::filesystem::path& output, bool one_core) {
  const std::filesystem::path peak_file = folder / "peak.txt";
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak_file.string()});
  cpu_set_t before, only;
  CPU_ZERO(&only);
  const bool pinned = one_core && sched_getaffinity(0, sizeof before, &before) == 0;
  if (pinned) {
    int last = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &before)) last = c;
    CPU_SET(last, &only);
    sched_setaffinity(0, sizeof only, &only);
  }
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addchdir_np(&io, folder.c_str());
  posix_spawn_file_actions_addopen(&io, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&io, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run r;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, argv[0], &io, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&io);
  if (pinned) sched_setaffinity(0, sizeof before, &before);
  int status = 0;
  rusage used{};
  if (!started || wait4(pid, &status, 0, &used) != pid) return r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.cpu = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  double kib = 0;
  std::ifstream(peak_file) >> kib;
  r.peak_mib = kib / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && kib > 0;
  return r;
}

// The washes as files, each written once: the fixture's arguments after the file.
struct EngineCase {
  const char* name;
  const char* args;
};
const EngineCase kEngineCases[] = {
    {"without_effects", "1 none"},
    {"colour_without_effects", "1 none 3 colour"},
    {"stroke_inside_3px", "1 inside 3"},
    {"colour_stroke_inside_20px", "1 inside 20 colour"},
    {"stroke_inside_48px", "1 inside 48"},
    {"stroke_outside_96px", "1 outside 96"},
    {"bevel_3px", "1 bevel 3"},
    {"seven_effects_5px", "1 seven 5"},
};

const std::filesystem::path& files_folder() {
  static const testing_support::TempDir dir("pelmora-fill-effects-bench");
  return dir.path();
}

// A wash saved by today's engine and the earlier one, in turns (the earlier first in one round and
// today's in the next): on one core their processor time, on all their wall time.
void engine_save(benchmark::State& state, const EngineCase* c, bool one_core) {
  const std::filesystem::path earlier =
      bench::earlier_engine(testing_support::tree_path(LUMARA_EARLIER_CLI), testing_support::tree_path(LUMARA_CLI));
  if (!std::filesystem::exists(earlier)) {
    state.SkipWithError("no engine of " LUMARA_EARLIER_COMMIT ": build the target lumara_cli_earlier (make bench does)");
    return;
  }
  const std::filesystem::path& dir = files_folder();
  const std::string file = std::string(c->name) + ".psd";
  if (!std::filesystem::exists(dir / file)) {
    const std::string write = std::string("'") + BENCH_NODE + "' '" + testing_support::tree_path(EFFECT_FILLS_SCRIPT).string() +
                              "' washes '" + (dir / file).string() + "' " + std::to_string(kSide) + " " +
                              std::to_string(kSide) + " " + c->args;
    if (std::system(write.c_str()) != 0) {
      state.SkipWithError("the wash could not be written");
      return;
    }
  }
  struct Side {
    std::filesystem::path cli;
    std::string name;
    std::vector<double> times, cpu;
    double peak = 0;
  } sides[2] = {{testing_support::tree_path(LUMARA_CLI), "today", {}, {}, 0}, {earlier, "earlier", {}, {}, 0}};
  for (Side& side : sides)
    std::ofstream(dir / (side.name + "-" + c->name + ".txt")) << R"({"id":1,"method":"doc.open","params":{"path":")" << file
                                                              << "\"}}\n" << R"({"id":2,"method":"doc.save","params":{"path":")"
                                                              << side.name << ".png\"}}\n";
  const auto run = [&](Side& side) {
    const Run r = run_process({side.cli.string(), "serve", "--automation-read-root", dir.string(), "--automation-write-root", dir.string()},
                              dir, dir / (side.name + "-" + c->name + ".txt"), dir / (side.name + "-answers.txt"), one_core);
    std::ifstream in(dir / (side.name + "-answers.txt"));
    const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!r.ok || said.find(R"("id":2,"ok":true)") == std::string::npos)
      state.SkipWithError(("the " + side.name + " engine's save failed: " + said).c_str());
    side.times.push_back(one_core ? r.cpu : r.wall);
    side.cpu.push_back(r.cpu);
    side.peak = std::max(side.peak, r.peak_mib);
  };
  in_turns(state, [&] { run(sides[0]); }, [&] { run(sides[1]); }, [&] { return sides[0].times.back(); });
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const char* what = one_core ? "cpu" : "wall";
  const double ours = median(sides[0].times), theirs = median(sides[1].times);
  state.counters[std::string(what) + "_s"] = ours;
  state.counters[std::string("earlier_") + what + "_s"] = theirs;
  if (theirs > 0) state.counters[std::string(what) + "_vs_earlier"] = ours / theirs;
  state.counters["cpu_s"] = median(sides[0].cpu);
  state.counters["earlier_cpu_s"] = median(sides[1].cpu);
  state.counters["peak_MiB"] = sides[0].peak;
  state.counters["earlier_peak_MiB"] = sides[1].peak;
}

const bool registered = [] {
  // The heap as the engine sets it (lumara-cli's tune_heap): the planes a band's effects are drawn
  // on are the next band's, not pages mapped and faulted in again for each band on every thread.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_ARENA_MAX, 1);
  for (const bool colour : {false, true})
    for (const unsigned threads : {1U, 0U}) {
      const std::string on = std::string(colour ? "colour_wash_" : "wash_") + (threads == 1 ? "one_thread" : "all_threads");
      const std::string baseline = on + "/baseline_without_effects";
      benchmark::RegisterBenchmark(baseline.c_str(), [threads, baseline, colour](benchmark::State& s) { draw(s, baseline, {}, threads, colour); })
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
      for (const Case& c : colour ? std::vector<Case>(std::begin(kColourCases), std::end(kColourCases))
                                  : std::vector<Case>(std::begin(kCases), std::end(kCases))) {
        const std::string name = on + "/ours_" + c.name;
        benchmark::RegisterBenchmark(name.c_str(), [c, threads, name, colour](benchmark::State& s) { draw(s, name, c.effect, threads, colour); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
      }
    }
  if (std::getenv("FILL_EFFECTS_PEAK")) return true;
  for (const EngineCase& c : kEngineCases)
    for (const bool one_core : {true, false}) {
      const std::string name = std::string("engine_save_") + c.name + (one_core ? "_one_core" : "_all_cores") +
                               "/ours_and_engine_" LUMARA_EARLIER_COMMIT "_in_turns";
      benchmark::RegisterBenchmark(name.c_str(), engine_save, &c, one_core)->UseManualTime()->Iterations(bench::times(3))->Unit(benchmark::kMillisecond);
    }
  return true;
}();

}  // namespace
