// Starting a program through a launcher copy: 1,000 runs of a `wendle` copy whose configured
// "Python" is /bin/true against 1,000 runs of /bin/true itself, each started with posix_spawn and
// waited for. What the launcher adds is one more execve and the read of shim.json.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_run.hpp"
#include "shim/config.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void run_once(const fs::path& program) {
  std::string name = program.filename().string();
  char* argv[] = {name.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start " + program.string());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(program.string() + " failed");
}

// A launcher copy "comfy" beside a shim.json whose Python is /bin/true.
const fs::path& launcher_copy() {
  static testing_support::TempDir dir("pelmora-bench-shim");
  static const fs::path copy = [] {
    shim::ShimConfig config;
    config.python = "/bin/true";
    config.site = dir / "site";
    config.home = dir / "home";
    config.comfy_dir = dir / "ComfyUI";
    config.bin_dir = dir / "bin";
    config.port = 8188;
    config.entries = {{"comfy", "comfy_cli.__main__:main"}};
    fs::create_directories(config.site);
    dir.write("ComfyUI/.pelmora-studio-installed", "");
    if (!shim::write_shim_config(config.bin_dir, config) ||
        !shim::place_launcher_copy(testing_support::tree_path(PELMORA_WENDLE), config.bin_dir, "comfy"))
      throw std::runtime_error("the launcher copy could not be placed");
    return config.bin_dir / "comfy";
  }();
  return copy;
}

void BM_Direct(benchmark::State& state) {
  for (auto _ : state) run_once("/bin/true");
}

void BM_Launcher(benchmark::State& state) {
  const fs::path& copy = launcher_copy();
  for (auto _ : state) run_once(copy);
}

const int registered = [] {
  benchmark::RegisterBenchmark("launch/baseline_bin_true", BM_Direct)->Iterations(bench::times(1000))->UseRealTime();
  benchmark::RegisterBenchmark("launch/wendle_copy", BM_Launcher)->Iterations(bench::times(1000))->UseRealTime();
  return 0;
}();

}  // namespace
