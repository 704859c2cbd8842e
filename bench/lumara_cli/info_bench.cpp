// `info --compact` as curation and the studio's template commands start it, a whole process per
// call, today's engine against the engine of an earlier commit of this tree (built from the
// tree's history beside today's by the target lumara_cli_earlier, which `make bench` builds), the
// two started in turns (A B, B A, ...) so that the machine's other work weighs on both alike:
//  - on the files curation meets: ag-psd's 1080 x 1350 poster (a title box and a photo place),
//    the bench's 40-layer template (30 pixel layers, 10 Persian texts), a post whose button is
//    a stroke-only shape round its label and a post whose photo frame keeps no stored pixels, only
//    the picture it embeds (which info does not decode);
//  - on all the machine's cores, and on one (the bench's affinity, which the process inherits).
// Each row's time is the median wall time of its runs; the counters: cpu_ms (the median user and
// system time), and on today's rows wall_vs_earlier and cpu_vs_earlier, the medians of the
// pairs' ratios (today over earlier: at most 1 is the goal), and load_1min, the machine's load
// (its one-minute average) over the row's runs, from its start to its end. Both programs run from
// copies, as the studio runs the engine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_run.hpp"
#include "earlier_engine.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kPairs = bench::sized(200, 2);

struct Files {
  testing_support::TempDir dir{"lumara-cli-info-bench"};
  Files() {
    const auto node = [&](const char* script, const std::string& args) {
      const fs::path path = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / script;
      const std::string cmd = std::string("'") + PSD_NODE + "' '" + path.string() + "' " + args + " '" + dir.path().string() + "'";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run " + cmd);
    };
    node("fixtures.js", "write-posters");
    node("fixtures.js", "write-bench");
    node("shapes.js", "poster");
    node("bare_frames.js", "write");
  }
  static Files& get() {
    static Files f;
    return f;
  }
};

struct Run {
  double wall = 0, cpu = 0;
  bool ok = false;
};

// One `info <doc> --compact` of `program`, its output thrown away.
Run info_once(const std::string& program, const std::string& doc) {
  const std::string folder = Files::get().dir.path().string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{program, "info", doc, "--compact"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Run r;
  const auto t0 = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  rusage used{};
  if (::wait4(pid, &status, 0, &used) != pid) return r;
  r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  r.cpu = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Today's and the earlier engine's runs of one file, taken in turns: the first of each pair
// alternates, and a few runs of each go first uncounted (the file and the programs in the cache).
struct Paired {
  std::vector<Run> today, earlier;
  std::string error;
  double load = 0;  // the one-minute load average, before and after, meaned
};

// The machine's one-minute load average (0 where it cannot be read).
double load_now() {
  double load = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

// While it lives, this thread (and what it starts) runs on one core: the one it is on.
class OnOneCore {
 public:
  explicit OnOneCore(bool one) {
    if (!one) return;
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(std::max(0, sched_getcpu()), &only);
    pinned_ = sched_setaffinity(0, sizeof only, &only) == 0;
  }
  ~OnOneCore() {
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  OnOneCore(const OnOneCore&) = delete;
  OnOneCore& operator=(const OnOneCore&) = delete;

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

const Paired& paired(const std::string& doc, bool one_core) {
  static std::map<std::pair<std::string, bool>, Paired> measured;
  const auto key = std::make_pair(doc, one_core);
  if (const auto it = measured.find(key); it != measured.end()) return it->second;
  Paired p;
  const fs::path built_today = testing_support::tree_path(LUMARA_CLI);
  const fs::path built_earlier = bench::earlier_engine(testing_support::tree_path(LUMARA_EARLIER_CLI), built_today);
  if (!fs::exists(built_earlier)) {
    p.error = "no engine of " LUMARA_EARLIER_COMMIT ": build the target lumara_cli_earlier (make bench does)";
    return measured[key] = p;
  }
  // Each program is run from a copy, as the studio runs the engine (its copy in the workspace's
  // tools folder): a file written whole, not the linker's output, whose pages the system holds as
  // the linker wrote them.
  const fs::path folder = Files::get().dir.path();
  const std::string today = (folder / "lumara-cli-today").string(), earlier = (folder / "lumara-cli-earlier").string();
  for (const auto& [from, to] : {std::pair{built_today, today}, std::pair{built_earlier, earlier}})
    if (!fs::exists(to)) fs::copy_file(from, to);
  const OnOneCore pinned(one_core);
  const double load_before = load_now();
  for (int i = 0; i < bench::sized(3, 1); ++i) info_once(today, doc), info_once(earlier, doc);
  for (int i = 0; i < kPairs; ++i) {
    Run a, b;
    if (i % 2 == 0) a = info_once(today, doc), b = info_once(earlier, doc);
    else b = info_once(earlier, doc), a = info_once(today, doc);
    if (!a.ok || !b.ok) {
      p.error = "info " + doc + " failed";
      break;
    }
    p.today.push_back(a);
    p.earlier.push_back(b);
  }
  p.load = (load_before + load_now()) / 2;
  return measured[key] = p;
}

void info(benchmark::State& state, const std::string& doc, bool one_core, bool today) {
  const Paired& p = paired(doc, one_core);
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  const auto& runs = today ? p.today : p.earlier;
  std::vector<double> wall, cpu, wall_ratio, cpu_ratio;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    wall.push_back(runs[i].wall);
    cpu.push_back(runs[i].cpu);
    wall_ratio.push_back(p.today[i].wall / p.earlier[i].wall);
    if (p.earlier[i].cpu > 0) cpu_ratio.push_back(p.today[i].cpu / p.earlier[i].cpu);
  }
  for (auto _ : state) state.SetIterationTime(median(wall));
  state.counters["cpu_ms"] = median(cpu) * 1e3;
  state.counters["load_1min"] = p.load;
  if (today) {
    state.counters["wall_vs_earlier"] = median(wall_ratio);
    state.counters["cpu_vs_earlier"] = median(cpu_ratio);
  }
}

void register_all() {
  const struct {
    const char* name;
    const char* doc;
  } files[] = {
      {"poster_1080x1350", "poster.psd"},
      {"template_1080x1350_40_layers", "big.psd"},
      {"stroked_button_post_1080x1350", "outline-button.psd"},
      {"bare_photo_frame_post_1080x1080", "plain.psd"},
  };
  for (const auto& f : files)
    for (const bool one : {false, true})
      for (const bool today : {true, false}) {
        const std::string name = std::string("info_") + f.name + (one ? "_one_core" : "_all_cores") + "/" +
                                 (today ? "ours_today" : "baseline_earlier_engine");
        benchmark::RegisterBenchmark(name.c_str(), [doc = std::string(f.doc), one, today](benchmark::State& s) {
          info(s, doc, one, today);
        })->Iterations(bench::times(1))->UseManualTime()->Unit(benchmark::kMillisecond);
      }
}

const bool registered = (register_all(), true);

}  // namespace
