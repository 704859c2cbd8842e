// Runs the registered benchmarks and then prints, for every group "<group>/<variant>", how each
// variant compares with each of the group's baselines (the variants whose names start with "baseline").
// With --benchmark_repetitions=N the ratios compare the medians of the repetitions.
//
// A benchmark that could not run (it reported an error: a set-up that failed, a check before the
// timing that did not hold) is named with its reason at the end, and so is an exception that ended
// the program; either way it ends with status 1, so that `make bench` and ctest tell it. In a run
// over small inputs (bench_run.hpp) every benchmark that does not fix its own count runs once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "bench_run.hpp"

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Row {
    std::string variant;
    double ns;
    bool median = false;
  };
  std::map<std::string, std::vector<Row>> groups;

  std::vector<std::string> failed;  // "<benchmark>: <its reason>"

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) {
        failed.push_back(r.benchmark_name() + ": " + r.error_message);
        continue;
      }
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = r.run_name.function_name;
      const auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      auto variant = name.substr(slash + 1);
      if (const auto extra = variant.find('/'); extra != std::string::npos) variant.resize(extra);
      auto& rows = groups[name.substr(0, slash)];
      // One row per variant: a median replaces the repetitions it sums up.
      Row* row = nullptr;
      for (auto& existing : rows)
        if (existing.variant == variant) row = &existing;
      if (!row) rows.push_back({variant, r.GetAdjustedRealTime(), median});
      else if (median || !row->median) *row = {variant, r.GetAdjustedRealTime(), median};
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (baseline time / our time; above 1 means ours is faster):\n");
    for (const auto& [group, rows] : groups) {
      // Against every baseline of the group: a weak one beside a strong one shows both ratios.
      for (const auto& base : rows) {
        if (base.variant.rfind("baseline", 0) != 0) continue;
        for (const auto& r : rows) {
          if (r.variant.rfind("baseline", 0) == 0) continue;
          std::printf("  %-40s %-24s vs %-28s %8.2fx\n", group.c_str(), r.variant.c_str(), base.variant.c_str(),
                      r.ns > 0 ? base.ns / r.ns : 0.0);
        }
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "bench";
  // Over small inputs, one iteration of each benchmark (its own flags, given after, still count).
  std::vector<char*> args(argv, argv + argc);
  static char once[] = "--benchmark_min_time=0";
  if (bench::smoke()) args.insert(args.begin() + (argc > 0 ? 1 : 0), once);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: ended by an exception: %s\n", program, e.what());
    return 1;
  }
  benchmark::Shutdown();
  if (reporter.failed.empty()) return 0;
  std::fprintf(stderr, "%s: %zu benchmark(s) could not run:\n", program, reporter.failed.size());
  for (const auto& f : reporter.failed) std::fprintf(stderr, "  %s\n", f.c_str());
  return 1;
}
