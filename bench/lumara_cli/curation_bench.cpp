// The engine's share of curating 50 posters, as the studio asks for it: per poster the version
// check, two inspections (`info`: the draft's, which its check reuses, and the photo place's before
// it is filled), the font check, the two test sessions and the one-shot replacement of the photo
// place, seven engine processes in all. Against the same requests sent
// to one long-lived engine: the engine's own commands run in this process, one after another, with
// the same arguments, working folders, request lines and output files, so that what differs is
// only what every start of a process costs (exec, the dynamic loader, the libraries' set-up).
//
// Both sides write their answers to /dev/null; before timing, one pass of each writes them to files
// and every answer is checked, so that neither side is timed doing less.
//
// The whole curation as a person starts it: `shelvane` over a folder of 50 posters unlike each other
// (ag-psd's poster set), into a workspace of its own each pass, signed in as an administrator with
// the engine this build makes as the workspace's copy; against what any look at the same files costs
// in fresh engine processes: per file its `info` and one session that opens it, saves it as PNG and
// closes it; and against the same requests two files at a time, as the curator runs its two engines
// beside each other. The three take turns pass by pass; each ratio is that of the medians, of the
// wall time and of the processor time (user and system of every process the pass waited for).
// And two curators started at once into one workspace against one alone, by processor time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_run.hpp"
#include "cli.hpp"
#include "media/codec.hpp"
#ifdef PELMORA_SHELVANE
#include "records/signin.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"
#include "workspace/workspace.hpp"
#endif
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

extern char** environ;


namespace fs = std::filesystem;

namespace {

// Over small inputs, three posters.
const int kPosters = bench::sized(50, 3);

using Clock = std::chrono::steady_clock;
using Steps = std::map<std::string, Clock::duration>;

// One engine run: its arguments, its working folder, the file its request lines come from (empty:
// none).
struct Run {
  std::string step;  // what the studio asks with it, for the per-step times
  std::vector<std::string> argv;
  fs::path folder;
  fs::path requests;
};

std::string line(int id, const std::string& method, const std::string& params) {
  return "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params + "}\n";
}
std::string execute(int id, const std::string& command, const std::string& params) {
  return line(id, "engine.execute", "{\"command\":\"" + command + "\",\"params\":" + params + "}");
}

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// The requests of one poster, in the order the studio sends them. The template (10 a title box,
// 11 the photo place, 13 a band fill) is the fixture writer's design.
std::vector<Run> poster_runs(const fs::path& folder) {
  const std::string root = folder.string();
  const std::vector<std::string> serve = {"serve", "--automation-read-root", root, "--automation-write-root", root};
  const std::vector<std::string> info = {"info", "source.psd", "--compact"};

  write(folder / "fonts.jsonl", line(1, "doc.new", R"({"width":8,"height":8})") +
                                    execute(2, "type.fonts", R"({"family":"Vazirmatn"})"));
  write(folder / "session-a.jsonl",
        line(1, "doc.open", R"({"path":"source.psd"})") + line(2, "doc.inspect", "{}") +
            execute(3, "layer.setProps", R"({"layer":1,"visible":false})") +
            execute(4, "layer.setProps", R"({"layer":1,"visible":true})") +
            line(5, "doc.save", R"({"path":"render-all.png"})") + line(6, "doc.save", R"({"path":"render.png"})") +
            line(7, "doc.render", R"({"path":"cov-on.png"})") +
            execute(8, "layer.setProps", R"({"layer":11,"visible":false})") +
            line(9, "doc.render", R"({"path":"cov-off.png"})") +
            execute(10, "layer.setProps", R"({"layer":11,"visible":true})") + line(11, "doc.inspect", "{}") +
            line(12, "doc.close", "{}"));
  write(folder / "session-b.jsonl",
        line(1, "doc.open", R"({"path":"step-1.psd"})") + line(2, "doc.inspect", "{}") +
            execute(3, "type.info", R"({"layer":10})") +
            execute(4, "type.edit", R"({"layer":10,"text":"تخفیف ویژهٔ پاییزه"})") +
            execute(5, "layer.fill.solidColor.set", R"({"layer":13,"color":"#1e6fd9"})") +
            line(6, "doc.save", R"({"path":"test.png"})") + line(7, "doc.close", "{}"));
  return {
      {"version", {"--version"}, folder, {}},
      {"info", info, folder, {}},
      {"fonts", serve, folder, folder / "fonts.jsonl"},
      {"session_a", serve, folder, folder / "session-a.jsonl"},
      {"info", info, folder, {}},
      {"replace",
       {"run", "source.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params", R"({"layer":11})", "--cmd",
        "layer.smartObjects.replaceContents", "--params", R"({"path":"sample-1.png"})", "--out", "step-1.psd"},
       folder, {}},
      {"session_b", serve, folder, folder / "session-b.jsonl"},
  };
}

struct Posters {
  testing_support::TempDir dir{"lumara-curation-bench"};
  std::vector<Run> runs;
  Posters() {
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() +
                            "' write-design '" + dir.path().string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run " + cmd);
    // The sample picture the check puts into the photo place.
    media::Image sample(1080, 600, 3);
    for (std::uint32_t y = 0; y < 600; ++y)
      for (std::uint32_t x = 0; x < 1080; ++x) {
        auto* p = sample.at(x, y);
        p[0] = static_cast<std::uint8_t>(x / 5), p[1] = static_cast<std::uint8_t>(y / 3), p[2] = 90;
      }
    const std::string png = media::encode_png(sample).value();
    for (int i = 0; i < kPosters; ++i) {
      const fs::path folder = dir / ("poster-" + std::to_string(i));
      fs::create_directories(folder);
      fs::copy_file(dir / "design.psd", folder / "source.psd");
      write(folder / "sample-1.png", png);
      for (auto& r : poster_runs(folder)) runs.push_back(std::move(r));
    }
  }
  static Posters& get() {
    static Posters p;
    return p;
  }
};

std::string describe(const Run& r) {
  std::string out = "failed in " + r.folder.filename().string() + ":";
  for (const auto& a : r.argv) out += " " + a;
  return out;
}

int open_or_throw(const fs::path& p, int flags) {
  const int fd = ::open(p.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + p.string());
  return fd;
}

// One engine process per run, as the studio starts them.
std::string run_processes(const std::vector<Run>& runs, const fs::path& answers, Steps& steps) {
  const std::string engine = testing_support::tree_path(LUMARA_CLI).string();
  for (const auto& r : runs) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, r.folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, r.requests.empty() ? "/dev/null" : r.requests.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, answers.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(engine.c_str())};
    for (const auto& a : r.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto t0 = Clock::now();
    const int rc = posix_spawn(&pid, engine.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return "cannot start the engine";
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return describe(r);
    steps[r.step] += Clock::now() - t0;
  }
  return {};
}

// The same runs in this process: its standard streams and working folder set as the child's were.
std::string run_in_process(const std::vector<Run>& runs, const fs::path& answers, Steps& steps) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
  const fs::path cwd = fs::current_path();
  std::string failed;
  for (const auto& r : runs) {
    const int in = open_or_throw(r.requests.empty() ? fs::path("/dev/null") : r.requests, O_RDONLY);
    const int out = open_or_throw(answers, O_WRONLY | O_APPEND | O_CREAT);
    const int err = open_or_throw("/dev/null", O_WRONLY);
    ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
    ::close(in), ::close(out), ::close(err);
    std::clearerr(stdin);
    std::cin.clear();
    fs::current_path(r.folder);
    const auto t0 = Clock::now();
    int rc = 1;
    const std::string& cmd = r.argv[0];
    if (cmd == "--version") rc = ::write(1, lumara_cli::version_line().data(), lumara_cli::version_line().size()) > 0 ? 0 : 1;
    else if (cmd == "info") rc = lumara_cli::info_command(r.argv);
    else if (cmd == "run") rc = lumara_cli::run_command(r.argv);
    else if (cmd == "serve") rc = lumara_cli::serve_command(r.argv);
    steps[r.step] += Clock::now() - t0;
    if (rc != 0 && failed.empty()) failed = describe(r);
  }
  fs::current_path(cwd);
  for (int fd = 0; fd < 3; ++fd) ::dup2(saved[fd], fd), ::close(saved[fd]);
  std::clearerr(stdin);
  std::cin.clear();
  return failed;
}

// Every run ended well and no session answer was a refusal.
bool answers_good(const fs::path& answers) {
  std::ifstream in(answers);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return !text.empty() && text.find("\"ok\":false") == std::string::npos;
}

// The processor time, user and system, of this process's children that have ended and been
// waited for (their own children waited for by them included), in milliseconds.
double children_cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <std::string (*F)(const std::vector<Run>&, const fs::path&, Steps&)>
void curation(benchmark::State& state) {
  auto& p = Posters::get();
  const fs::path checked = p.dir / "answers.txt";
  fs::remove(checked);
  Steps steps;
  if (const auto e = F(p.runs, checked, steps); !e.empty() || !answers_good(checked)) {
    state.SkipWithError(e.empty() ? "an answer was a refusal" : e.c_str());
    return;
  }
  steps.clear();
  for (auto _ : state)
    if (const auto e = F(p.runs, "/dev/null", steps); !e.empty()) state.SkipWithError(e.c_str());
  state.counters["engine_runs"] = static_cast<double>(p.runs.size());
  // Each step's time over the 50 posters, per pass.
  for (const auto& [step, d] : steps)
    state.counters[step + "_ms"] = std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
}

void curation_processes(benchmark::State& state) { curation<run_processes>(state); }
void curation_one_engine(benchmark::State& state) {
  // The long-lived engine sets its allocator as the program does at its start.
  lumara_cli::tune_heap();
  curation<run_in_process>(state);
}

// The two sides measured minutes apart can differ by what the machine does meanwhile (on a shared
// virtual machine the long-lived side alone has been seen to move by a fifth between runs): here
// they take turns, pass by pass, the first side swapping every pass, and the ratio is that of the
// medians of the passes.
void curation_side_by_side(benchmark::State& state) {
  lumara_cli::tune_heap();
  auto& p = Posters::get();
  const fs::path checked = p.dir / "answers-side-by-side.txt";
  Steps steps;
  for (auto* f : {&run_processes, &run_in_process}) {
    fs::remove(checked);
    if (const auto e = (*f)(p.runs, checked, steps); !e.empty() || !answers_good(checked)) {
      state.SkipWithError(e.empty() ? "an answer was a refusal" : e.c_str());
      return;
    }
  }
  std::vector<double> ours, one;
  bool ours_first = true;
  auto pass = [&](auto* f, std::vector<double>& into) {
    const auto t0 = Clock::now();
    if (const auto e = (*f)(p.runs, "/dev/null", steps); !e.empty()) state.SkipWithError(e.c_str());
    into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  };
  for (auto _ : state) {
    if (ours_first) pass(&run_processes, ours), pass(&run_in_process, one);
    else pass(&run_in_process, one), pass(&run_processes, ours);
    ours_first = !ours_first;
  }
  const double o = median(ours), b = median(one);
  state.counters["ours_ms"] = o;
  state.counters["one_engine_ms"] = b;
  state.counters["ours_over_one_engine"] = b > 0 ? o / b : 0.0;
}

// ---- the whole curation ----
#ifdef PELMORA_SHELVANE

const int kPosterSet = bench::sized(50, 3);

// The poster set, and per poster a folder holding it as "source.psd" (a hard link) with the request
// lines of its save session.
struct PosterSet {
  testing_support::TempDir dir{"shelvane-curation-bench"};
  fs::path library = dir / "library";
  std::vector<Run> runs;
  int passes = 0;
  PosterSet() {
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() +
                            "' write-poster-set '" + library.string() + "' " + std::to_string(kPosterSet);
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot run " + cmd);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(library)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.size() != static_cast<std::size_t>(kPosterSet)) throw std::runtime_error("the poster set is not whole");
    for (const fs::path& file : files) {
      const fs::path folder = dir / "requests" / file.stem();
      fs::create_directories(folder);
      fs::create_hard_link(file, folder / "source.psd");
      const std::string root = folder.string();
      write(folder / "save.jsonl", line(1, "doc.open", R"({"path":"source.psd"})") +
                                       line(2, "doc.save", R"({"path":"render.png"})") + line(3, "doc.close", "{}"));
      runs.push_back({"info", {"info", "source.psd", "--compact"}, folder, {}});
      runs.push_back({"save", {"serve", "--automation-read-root", root, "--automation-write-root", root}, folder,
                      folder / "save.jsonl"});
    }
  }
  static PosterSet& get() {
    static PosterSet p;
    return p;
  }
};

// A workspace as the studio leaves it after an administrator signed in and chose a brand, with a
// second brand to copy to and the engine as the workspace's own copy.
void make_workspace(const fs::path& root) {
  auto ws = workspace::Workspace::open(root);
  if (!ws) throw std::runtime_error("cannot open a workspace");
  studio::Settings settings = studio::default_settings();
  settings.server_url = "https://cloud.pelmora.test";
  studio::Brand first, second;
  first.id = "b1", second.id = "b2";
  first.tenant_id = second.tenant_id = "t1";
  first.name = "Brand b1", second.name = "Brand b2";
  first.role = second.role = "owner";
  if (!workspace::set_setting(*ws, studio::kAppSettingsKey, settings) ||
      !workspace::write_selected_brand(*ws, "t1", "b1", "Brand b1") ||
      !workspace::set_setting(*ws, studio::kAccountKey, studio::SignedInAccount{"mina", true}) ||
      !workspace::set_setting(*ws, studio::kBrandsKey, std::vector<studio::Brand>{first, second}))
    throw std::runtime_error("cannot set up the workspace");
  fs::create_directories(root / "tools/lumara");
  fs::create_symlink(testing_support::tree_path(LUMARA_CLI), root / "tools/lumara/lumara-cli");
}

// shelvane started over the set into the workspace `ws`, its standard output on a pipe.
struct Curator {
  pid_t pid = 0;
  int out = -1;
};
Curator start_shelvane(const PosterSet& p, const fs::path& ws) {
  const std::string program = testing_support::tree_path(PELMORA_SHELVANE).string();
  const std::vector<std::string> args = {program, "--folder", p.library.string(), "--workspace", ws.string()};
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Curator c;
  const int rc = posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start shelvane");
  c.out = out[0];
  return c;
}

// What the curator said, read until it ended, once it has been reaped; a failed run's status first.
std::string finish_shelvane(const Curator& c) {
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = ::read(c.out, buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(c.out);
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said = "exit status " + std::to_string(status) + "\n" + said;
  return said;
}

fs::path new_workspace(PosterSet& p) {
  const fs::path ws = p.dir / ("workspace-" + std::to_string(p.passes++));
  make_workspace(ws);
  return ws;
}

// One shelvane run over the set into a new workspace: its time and its standard output.
std::pair<double, std::string> run_shelvane(PosterSet& p) {
  const fs::path ws = new_workspace(p);
  const auto t0 = Clock::now();
  std::string said = finish_shelvane(start_shelvane(p, ws));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  fs::remove_all(ws);
  return {ms, said};
}

// Every poster went in: the summary counts all of them installed.
bool all_installed(const std::string& said) {
  const std::string summary = "done: " + std::to_string(kPosterSet) + " files; installed " + std::to_string(kPosterSet) + ",";
  return said.find(summary) != std::string::npos;
}

void shelvane_alone(benchmark::State& state) {
  auto& p = PosterSet::get();
  for (auto _ : state) {
    const auto [ms, said] = run_shelvane(p);
    if (!all_installed(said)) state.SkipWithError(said.c_str());
    state.SetIterationTime(ms / 1000);
  }
}

void shelvane_side_by_side(benchmark::State& state) {
  auto& p = PosterSet::get();
  Steps steps;
  const fs::path checked = p.dir / "answers.txt";
  fs::remove(checked);
  if (const auto e = run_processes(p.runs, checked, steps); !e.empty() || !answers_good(checked)) {
    state.SkipWithError(e.empty() ? "an answer was a refusal" : e.c_str());
    return;
  }
  // The requests of the files one after another, and two files at a time (as the curator runs its
  // two engines beside each other): each half of the set on a thread of its own.
  std::vector<Run> halves[2];
  for (std::size_t i = 0; i < p.runs.size(); ++i) halves[(i / 2) % 2].push_back(p.runs[i]);
  std::vector<double> ours, requests, paired, ours_cpu, requests_cpu, paired_cpu;
  int turn = 0;
  auto timed = [](std::vector<double>& wall, std::vector<double>& cpu, auto&& pass) {
    const double c0 = children_cpu_ms();
    const auto t0 = Clock::now();
    pass();
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    cpu.push_back(children_cpu_ms() - c0);
  };
  auto ours_pass = [&] {
    timed(ours, ours_cpu, [&] {
      const auto [ms, said] = run_shelvane(p);
      if (!all_installed(said)) state.SkipWithError(said.c_str());
    });
  };
  auto requests_pass = [&] {
    timed(requests, requests_cpu, [&] {
      if (const auto e = run_processes(p.runs, "/dev/null", steps); !e.empty()) state.SkipWithError(e.c_str());
    });
  };
  auto paired_pass = [&] {
    timed(paired, paired_cpu, [&] {
      std::string errors[2];
      Steps apart[2];
      std::thread other([&] { errors[1] = run_processes(halves[1], "/dev/null", apart[1]); });
      errors[0] = run_processes(halves[0], "/dev/null", apart[0]);
      other.join();
      for (const auto& e : errors)
        if (!e.empty()) state.SkipWithError(e.c_str());
    });
  };
  for (auto _ : state) {
    // Each pass in turn first, so that a machine that speeds up or slows down favours none.
    const int first = turn++ % 3;
    for (int k = 0; k < 3; ++k) {
      const int which = (first + k) % 3;
      if (which == 0) ours_pass();
      else if (which == 1) requests_pass();
      else paired_pass();
    }
  }
  const double o = median(ours), r = median(requests), t = median(paired);
  const double oc = median(ours_cpu), rc = median(requests_cpu), tc = median(paired_cpu);
  state.counters["shelvane_ms_per_file"] = o / kPosterSet;
  state.counters["info_and_save_ms_per_file"] = r / kPosterSet;
  state.counters["shelvane_over_info_and_save"] = r > 0 ? o / r : 0.0;
  state.counters["two_at_a_time_ms_per_file"] = t / kPosterSet;
  state.counters["shelvane_over_two_at_a_time"] = t > 0 ? o / t : 0.0;
  state.counters["shelvane_cpu_ms_per_file"] = oc / kPosterSet;
  state.counters["info_and_save_cpu_ms_per_file"] = rc / kPosterSet;
  state.counters["two_at_a_time_cpu_ms_per_file"] = tc / kPosterSet;
  state.counters["cpu_shelvane_over_info_and_save"] = rc > 0 ? oc / rc : 0.0;
  state.counters["cpu_shelvane_over_two_at_a_time"] = tc > 0 ? oc / tc : 0.0;
}

// The installs a summary counts ("done: 50 files; installed N, ..."); -1 without a summary.
int installs_counted(const std::string& said) {
  const auto at = said.find("done: ");
  int files = 0, installed = -1;
  if (at == std::string::npos || std::sscanf(said.c_str() + at, "done: %d files; installed %d", &files, &installed) != 2)
    return -1;
  return installed;
}

// Two curators started at once over the set into one workspace, against one alone into another:
// the processor time of each (user and system of every process the pass waited for, the engines'
// included) and the pair's over the one's, by the medians; and the installs the pair's two
// summaries count together, which are the set's 50 when each run counts only what it put in.
void shelvane_two_at_once(benchmark::State& state) {
  auto& p = PosterSet::get();
  std::vector<double> one_cpu, two_cpu, one_wall, two_wall;
  int counted_min = std::numeric_limits<int>::max(), counted_max = 0;
  bool alone_first = true;
  const auto timed = [](std::vector<double>& wall, std::vector<double>& cpu, auto&& pass) {
    const double c0 = children_cpu_ms();
    const auto t0 = Clock::now();
    pass();
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    cpu.push_back(children_cpu_ms() - c0);
  };
  const auto alone = [&] {
    const fs::path ws = new_workspace(p);
    timed(one_wall, one_cpu, [&] {
      const std::string said = finish_shelvane(start_shelvane(p, ws));
      if (!all_installed(said)) state.SkipWithError(said.c_str());
    });
    fs::remove_all(ws);
  };
  const auto pair = [&] {
    const fs::path ws = new_workspace(p);
    timed(two_wall, two_cpu, [&] {
      const Curator first = start_shelvane(p, ws), second = start_shelvane(p, ws);
      const std::string said[2] = {finish_shelvane(first), finish_shelvane(second)};
      int counted = 0;
      for (const std::string& s : said) {
        if (installs_counted(s) < 0) state.SkipWithError(s.c_str());
        counted += std::max(installs_counted(s), 0);
      }
      counted_min = std::min(counted_min, counted);
      counted_max = std::max(counted_max, counted);
    });
    fs::remove_all(ws);
  };
  for (auto _ : state) {
    if (alone_first) alone(), pair();
    else pair(), alone();
    alone_first = !alone_first;
  }
  state.counters["one_wall_s"] = median(one_wall) / 1000;
  state.counters["one_cpu_s"] = median(one_cpu) / 1000;
  state.counters["two_at_once_cpu_s"] = median(two_cpu) / 1000;
  state.counters["cpu_two_at_once_over_one"] = median(one_cpu) > 0 ? median(two_cpu) / median(one_cpu) : 0.0;
  state.counters["wall_two_at_once_over_one"] = median(one_wall) > 0 ? median(two_wall) / median(one_wall) : 0.0;
  state.counters["installs_counted_by_the_two_min"] = counted_min;
  state.counters["installs_counted_by_the_two_max"] = counted_max;
}
#endif

}  // namespace

#ifdef PELMORA_SHELVANE
BENCHMARK(shelvane_alone)->Name("shelvane_curation_50_posters/ours_shelvane")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::times(2));
BENCHMARK(shelvane_two_at_once)->Name("shelvane_curation_50_posters_two_at_once/passes_in_turn")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::times(4));
BENCHMARK(shelvane_side_by_side)->Name("shelvane_curation_50_posters_side_by_side/passes_in_turn")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::times(4));
#endif
BENCHMARK(curation_processes)->Name("curation_50_posters/ours_a_process_a_run")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::times(3));
BENCHMARK(curation_one_engine)->Name("curation_50_posters/baseline_one_long_lived_engine")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::times(3));
BENCHMARK(curation_side_by_side)->Name("curation_50_posters_side_by_side/passes_in_turn")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::times(6));
