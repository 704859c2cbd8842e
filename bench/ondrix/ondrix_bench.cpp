// 10,000 pings through ondrix's line loop on a pipe (each line parsed, dispatched and answered
// with a compact reply) against two same-process loops over the same input, reading with
// getline(3) and writing once per line: one answers every line with a fixed reply, the other
// parses each line with simdjson's On-Demand API and echoes its id in the reply, as a server must.
// All loops run on this thread; one thread feeds the input pipe and another drains the output pipe.
//
// Start-up: the ondrix program spawned on a workspace that is already set up, timed from the spawn
// to the reply of its `initialize` request, against /bin/cat spawned the same way, which answers
// the request line by echoing it (the floor of starting a process and answering on a pipe).
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_run.hpp"
#include "ondrix.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

extern char** environ;

namespace {

const int kPings = bench::sized(10000, 100);

const std::string& input() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < kPings; ++i) s += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})" "\n";
    return s;
  }();
  return text;
}

// Runs `loop(in_fd, out_fd)` over the input; gives the bytes answered.
template <class Loop>
std::size_t over_pipes(Loop&& loop) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) bench::cannot_run("no pipes");
  std::thread feed([fd = in[1]] {
    const std::string& text = input();
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  std::size_t answered = 0;
  std::thread drain([fd = out[0], &answered] {
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answered += static_cast<std::size_t>(n);
    ::close(fd);
  });
  loop(in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  feed.join();
  drain.join();
  return answered;
}

void BM_Pings_baseline_fixed_reply(benchmark::State& s) {
  static const std::string reply = R"({"id":0,"jsonrpc":"2.0","result":{}})" "\n";
  for (auto _ : s) {
    const std::size_t n = over_pipes([](int in_fd, int out_fd) {
      FILE* in = ::fdopen(::dup(in_fd), "r");
      char* line = nullptr;
      std::size_t cap = 0;
      while (::getline(&line, &cap, in) > 0) (void)!::write(out_fd, reply.data(), reply.size());
      std::free(line);
      std::fclose(in);
    });
    benchmark::DoNotOptimize(n);
  }
  s.SetItemsProcessed(s.iterations() * kPings);
}

void BM_Pings_baseline_parse_and_echo(benchmark::State& s) {
  for (auto _ : s) {
    const std::size_t n = over_pipes([](int in_fd, int out_fd) {
      FILE* in = ::fdopen(::dup(in_fd), "r");
      char* line = nullptr;
      std::size_t cap = 0;
      simdjson::ondemand::parser parser;
      std::string padded, reply;
      for (ssize_t len; (len = ::getline(&line, &cap, in)) > 0;) {
        padded.assign(line, static_cast<std::size_t>(len));
        padded.reserve(padded.size() + simdjson::SIMDJSON_PADDING);
        auto doc = parser.iterate(padded.data(), padded.size(), padded.capacity());
        std::string_view id = "null";
        if (auto field = doc.find_field_unordered("id"); !field.error()) {
          if (auto token = field.raw_json_token(); !token.error()) id = token.value_unsafe();
        }
        while (!id.empty() && (id.back() == ' ' || id.back() == '\n')) id.remove_suffix(1);
        reply.assign(R"({"id":)").append(id).append(R"(,"jsonrpc":"2.0","result":{}})" "\n");
        (void)!::write(out_fd, reply.data(), reply.size());
      }
      std::free(line);
      std::fclose(in);
    });
    benchmark::DoNotOptimize(n);
  }
  s.SetItemsProcessed(s.iterations() * kPings);
}

void BM_Pings_serve_stdio(benchmark::State& s) {
  testing_support::TempDir dir;
  auto ws = workspace::Workspace::open(dir.path());
  if (!ws) bench::cannot_run("the workspace did not open");
  const studio::Secrets secrets(std::make_shared<studio::MemorySecretStore>());
  const ondrix::Server server{*ws, secrets};
  for (auto _ : s) {
    const std::size_t n = over_pipes([&](int in_fd, int out_fd) {
      if (!ondrix::serve_stdio(server, in_fd, out_fd)) bench::cannot_run("the server ended with an error");
    });
    benchmark::DoNotOptimize(n);
  }
  s.SetItemsProcessed(s.iterations() * kPings);
}

// Spawns `argv[0]` with a pipe on each of standard input and output, writes `request` and gives the
// seconds until the first whole line of the reply has come; then closes the input and reaps the
// program (not timed).
double spawn_to_first_line(const std::vector<std::string>& args, const std::string& request) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) bench::cannot_run("no pipes");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) bench::cannot_run("the server could not be started");
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (::write(in[1], request.data(), request.size()) != static_cast<ssize_t>(request.size())) bench::cannot_run("the request could not be written");
  std::string got;
  char buf[4096];
  while (got.find('\n') == std::string::npos) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) bench::cannot_run("the server gave no answer");
    got.append(buf, static_cast<std::size_t>(n));
  }
  const auto answered = std::chrono::steady_clock::now();
  ::close(in[1]);
  while (::read(out[0], buf, sizeof buf) > 0) {
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return std::chrono::duration<double>(answered - start).count();
}

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
    R"("clientInfo":{"name":"bench","version":"1"}}})" "\n";

void BM_Start_baseline_cat(benchmark::State& s) {
  for (auto _ : s) s.SetIterationTime(spawn_to_first_line({"/bin/cat"}, kInitialize));
}

void BM_Start_ondrix(benchmark::State& s) {
  testing_support::TempDir dir;
  const std::string ws = (dir / "ws").string();
  // The first start sets the workspace up (folders, migrations); the timed ones find it ready.
  spawn_to_first_line({testing_support::tree_path(PELMORA_ONDRIX), "--workspace", ws}, kInitialize);
  for (auto _ : s) s.SetIterationTime(spawn_to_first_line({testing_support::tree_path(PELMORA_ONDRIX), "--workspace", ws}, kInitialize));
}

}  // namespace

BENCHMARK(BM_Start_baseline_cat)->Name("Start/baseline_cat")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Start_ondrix)->Name("Start/ondrix_to_initialize")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pings_baseline_parse_and_echo)->Name("Pings/baseline_parse_and_echo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pings_baseline_fixed_reply)->Name("Pings/baseline_fixed_reply")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pings_serve_stdio)->Name("Pings/serve_stdio")->Unit(benchmark::kMillisecond);

