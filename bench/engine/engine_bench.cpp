// Round trips of one small request to the fake engine's serve mode: through `session_request` (the
// request line built, written, the answer read by the reader thread, handed over through the queue
// and parsed) against a bare loop that writes the same line, built once, and reads the answer line
// over the same kind of pipes, in the calling thread, with neither queue nor reader thread nor
// parsing. Both
// talk to the same program with its journal off; the ratio is the cost of the hand-off and the
// answer reading beside the pipe round trip itself.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_run.hpp"
#include "core/child_process.hpp"
#include "lumara/session.hpp"
#include "testing/fake_lumara.hpp"
#include "testing/temp_dir.hpp"

namespace {

using nlohmann::json;

const json kParams = {{"family", "Vazir"}};

testing_support::FakeLumara& fake() {
  static testing_support::FakeLumara f(json{{"journal", false}});
  return f;
}

void BM_Bare(benchmark::State& state) {
  testing_support::TempDir root("pelmora-bench-engine");
  core::ChildCommand cmd;
  cmd.program = fake().program();
  cmd.args = {"serve", "--automation-read-root", root.path().string(), "--automation-write-root", root.path().string()};
  cmd.working_dir = root.path();
  cmd.in = core::ChildStdio::Pipe;
  auto child = core::ChildProcess::spawn(cmd);
  if (!child) throw std::runtime_error("the fake engine did not start");
  const int in = child->stdin_pipe().get();
  const int out = child->stdout_pipe().get();
  std::string pending;
  char buf[8192];
  const std::string line = lumara::request_line(1, "engine.execute", json{{"command", "type.fonts"}, {"params", kParams}});
  for (auto _ : state) {
    if (!core::write_all(in, line)) throw std::runtime_error("write failed");
    std::size_t lf;
    while ((lf = pending.find('\n')) == std::string::npos) {
      pollfd p{out, POLLIN, 0};
      ::poll(&p, 1, -1);
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n > 0) pending.append(buf, static_cast<std::size_t>(n));
      else if (n == 0) throw std::runtime_error("the engine ended");
    }
    benchmark::DoNotOptimize(pending.data());
    pending.erase(0, lf + 1);
  }
  child->stdin_pipe() = core::UniqueFd();
}

void BM_Session(benchmark::State& state) {
  testing_support::TempDir root("pelmora-bench-engine");
  lumara::EngineSettings settings;
  settings.location = lumara::EngineLocation{fake().program(), "0.8.2"};
  auto session = lumara::start_session(settings, root.path());
  if (!session) throw std::runtime_error(session.error().message());
  for (auto _ : state) {
    auto r = lumara::session_execute(*session, "type.fonts", kParams);
    if (!r) throw std::runtime_error(r.error().message());
    benchmark::DoNotOptimize(r->size());
  }
}

}  // namespace

BENCHMARK(BM_Bare)->Name("session_round_trip/baseline_bare_pipes")->UseRealTime()->MinTime(bench::min_time(2.0));
BENCHMARK(BM_Session)->Name("session_round_trip/session_request")->UseRealTime()->MinTime(bench::min_time(2.0));
