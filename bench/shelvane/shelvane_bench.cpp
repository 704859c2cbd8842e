// Start-up of the curator: shelvane spawned with no arguments, which ends in its usage error
// (status 1, one line on standard error), timed from the spawn until it is reaped, against
// /bin/true spawned the same way (the floor of starting a process at all). The curator's
// counters say what the dynamic loader did for that start, from one untimed run with
// LD_DEBUG=statistics,libs: the libraries it loaded and the symbol relocations it made (the
// relative ones, which need no lookup, apart).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>

#include "bench_run.hpp"
#include "testing/tree_path.hpp"

extern char** environ;

namespace {

struct Exit {
  double seconds = 0;
  int status = -1;      // the exit status, -1 when it did not exit
  std::string stderr_;  // standard error, when asked for
};

// Spawns `args` with standard input and output on /dev/null and `extra_env` added to this
// process's environment; standard error is read when `read_err`, else thrown away. Timed from
// the spawn until the program is reaped.
Exit spawn_and_reap(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
                    bool read_err = false) {
  int err[2] = {-1, -1};
  if (read_err && ::pipe2(err, O_CLOEXEC) != 0) bench::cannot_run("no pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (read_err) posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
  else posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const auto& e : extra_env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Exit r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) bench::cannot_run("shelvane could not be started");
  posix_spawn_file_actions_destroy(&fa);
  if (read_err) {
    ::close(err[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.stderr_.append(buf, static_cast<std::size_t>(n));
    ::close(err[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

// The loader's figure on the line that reads `label` (after the process id), 0 when none does.
double loader_figure(const std::string& said, std::string_view label) {
  for (std::size_t at = 0; at < said.size();) {
    std::size_t end = said.find('\n', at);
    if (end == std::string::npos) end = said.size();
    std::string_view line(said.data() + at, end - at);
    at = end + 1;
    if (const auto tab = line.find('\t'); tab != std::string_view::npos) line.remove_prefix(tab + 1);
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (line.starts_with(label)) return std::strtod(std::string(line.substr(label.size())).c_str(), nullptr);
  }
  return 0;
}

void BM_Start_baseline_true(benchmark::State& s) {
  for (auto _ : s) s.SetIterationTime(spawn_and_reap({"/bin/true"}).seconds);
}

void BM_Start_shelvane_usage_error(benchmark::State& s) {
  const std::string program = testing_support::tree_path(PELMORA_SHELVANE).string();
  const Exit checked = spawn_and_reap({program}, {"LD_DEBUG=statistics,libs"}, true);
  if (checked.status != 1 || checked.stderr_.find("shelvane: --folder <library folder> is required\n") == std::string::npos) {
    s.SkipWithError("no usage error");
    return;
  }
  double libraries = 0;
  for (std::size_t at = checked.stderr_.find("calling init:"); at != std::string::npos;
       at = checked.stderr_.find("calling init:", at + 1))
    ++libraries;
  for (auto _ : s) s.SetIterationTime(spawn_and_reap({program}).seconds);
  s.counters["libraries"] = libraries;
  s.counters["relocations"] = loader_figure(checked.stderr_, "number of relocations:");
  s.counters["relative_relocations"] = loader_figure(checked.stderr_, "number of relative relocations:");
}

}  // namespace

BENCHMARK(BM_Start_baseline_true)->Name("Start/baseline_true")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Start_shelvane_usage_error)->Name("Start/shelvane_usage_error")->UseManualTime()->Unit(benchmark::kMillisecond);
