// Runs the registered benchmarks and then prints, for every group "<group>/<variant>", how each
// variant compares with the group's baseline (the variant whose name starts with "baseline").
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
  };
  std::map<std::string, std::vector<Row>> groups;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.benchmark_name();
      const auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      auto variant = name.substr(slash + 1);
      if (const auto extra = variant.find('/'); extra != std::string::npos) variant.resize(extra);
      groups[name.substr(0, slash)].push_back({variant, r.GetAdjustedRealTime()});
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (baseline time / our time; above 1 means ours is faster):\n");
    for (const auto& [group, rows] : groups) {
      const Row* base = nullptr;
      for (const auto& r : rows)
        if (r.variant.rfind("baseline", 0) == 0) base = &r;
      if (!base) continue;
      for (const auto& r : rows) {
        if (&r == base) continue;
        std::printf("  %-40s %-24s vs %-28s %8.2fx\n", group.c_str(), r.variant.c_str(), base->variant.c_str(),
                    r.ns > 0 ? base->ns / r.ns : 0.0);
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
