// Runs the registered benchmarks and then prints, for every group "<group>/<variant>", how each
// variant compares with each of the group's baselines (the variants whose names start with "baseline").
// With --benchmark_repetitions=N the ratios compare the medians of the repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Row {
    std::string variant;
    double ns;
    bool median = false;
  };
  std::map<std::string, std::vector<Row>> groups;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
