// How soon a session finds that its engine ended: at the end of its input (the session's own end)
// and in the middle of a request (a crash), each against a bare child of the same program over the
// same kind of pipes whose ending is watched by spinning on its exit status, the quickest watch
// there is. Both sides start the program every iteration; the ratio is what the session's exit
// watch and its reader thread add to a start and an end.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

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

const testing_support::FakeLumara& fake() {
  static const testing_support::FakeLumara f(
      json{{"journal", false}, {"serve", json::array({json{{"method", "doc.inspect"}, {"do", "exit"}}})}});
  return f;
}

core::ChildProcess bare_start(const std::filesystem::path& root) {
  core::ChildCommand cmd;
  cmd.program = fake().program();
  cmd.args = {"serve", "--automation-read-root", root.string(), "--automation-write-root", root.string()};
  cmd.working_dir = root;
  cmd.in = core::ChildStdio::Pipe;
  auto child = core::ChildProcess::spawn(cmd);
  if (!child) throw std::runtime_error("the fake engine did not start");
  return std::move(*child);
}

void spin_until_ended(core::ChildProcess& child) {
  while (true) {
    auto st = child.try_wait();
    if (!st || *st) return;
  }
}

lumara::EngineSettings settings() {
  lumara::EngineSettings s;
  s.location = lumara::EngineLocation{fake().program(), "0.8.2"};
  return s;
}

void BM_BareEnd(benchmark::State& state) {
  testing_support::TempDir root("pelmora-bench-end");
  for (auto _ : state) {
    auto child = bare_start(root.path());
    child.stdin_pipe() = core::UniqueFd();
    spin_until_ended(child);
  }
}

void BM_SessionEnd(benchmark::State& state) {
  testing_support::TempDir root("pelmora-bench-end");
  const auto s = settings();
  for (auto _ : state) {
    auto session = lumara::start_session(s, root.path());
    if (!session) throw std::runtime_error(session.error().message());
  }
}

void BM_BareCrash(benchmark::State& state) {
  testing_support::TempDir root("pelmora-bench-end");
  const std::string line = lumara::request_line(1, "doc.inspect", json::object());
  for (auto _ : state) {
    auto child = bare_start(root.path());
    if (!core::write_all(child.stdin_pipe().get(), line)) throw std::runtime_error("write failed");
    spin_until_ended(child);
  }
}

void BM_SessionCrash(benchmark::State& state) {
  testing_support::TempDir root("pelmora-bench-end");
  const auto s = settings();
  for (auto _ : state) {
    auto session = lumara::start_session(s, root.path());
    if (!session) throw std::runtime_error(session.error().message());
    auto r = lumara::session_inspect_document(*session);
    if (r || r.error().kind != lumara::EngineError::Kind::Crashed) throw std::runtime_error("the crash was not found");
  }
}

}  // namespace

BENCHMARK(BM_BareEnd)->Name("session_end_at_end_of_input/baseline_bare_child")->UseRealTime()->MinTime(bench::min_time(1.0));
BENCHMARK(BM_SessionEnd)->Name("session_end_at_end_of_input/session")->UseRealTime()->MinTime(bench::min_time(1.0));
BENCHMARK(BM_BareCrash)->Name("engine_crash_found/baseline_bare_child")->UseRealTime()->MinTime(bench::min_time(1.0));
BENCHMARK(BM_SessionCrash)->Name("engine_crash_found/session")->UseRealTime()->MinTime(bench::min_time(1.0));
