// 10,000 pings through ondrix's line loop on a pipe (each line parsed, dispatched and answered
// with a compact reply) against a same-process loop that answers each line of the same input with
// a fixed reply, reading with getline(3) and writing once per line. Both loops run on this
// thread; one thread feeds the input pipe and another drains the output pipe.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "ondrix.hpp"
#include "testing/temp_dir.hpp"

namespace {

constexpr int kPings = 10000;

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
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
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

void BM_Pings_serve_stdio(benchmark::State& s) {
  testing_support::TempDir dir;
  auto ws = workspace::Workspace::open(dir.path());
  if (!ws) std::abort();
  const studio::Secrets secrets(std::make_shared<studio::MemorySecretStore>());
  const ondrix::Server server{*ws, secrets};
  for (auto _ : s) {
    const std::size_t n = over_pipes([&](int in_fd, int out_fd) {
      if (!ondrix::serve_stdio(server, in_fd, out_fd)) std::abort();
    });
    benchmark::DoNotOptimize(n);
  }
  s.SetItemsProcessed(s.iterations() * kPings);
}

}  // namespace

BENCHMARK(BM_Pings_baseline_fixed_reply)->Name("Pings/baseline_fixed_reply")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pings_serve_stdio)->Name("Pings/serve_stdio")->Unit(benchmark::kMillisecond);

