// Reading the two compiled-in manifests (occasions and ad scenarios) into their records, as the
// one-time guarded parse does, against nlohmann::json::parse of the same texts, which builds a tree
// and no records. Also the per-call cost of to_solar_hijri (ICU's Persian calendar, one per
// thread) beside the arithmetic formula, for information only.

#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "manifests.hpp"
#include "production/calendar.hpp"
#include "production/occasions.hpp"
#include "production/scenarios.hpp"
#include "solar_formula.hpp"

namespace {

void read_ours(benchmark::State& st) {
  for (auto _ : st) {
    auto occasions = production::read_occasions_file(production::detail::occasions_text());
    auto scenarios = production::read_ad_scenarios(production::detail::ad_scenarios_text());
    if (!occasions || !scenarios) st.SkipWithError("a manifest does not read");
    benchmark::DoNotOptimize(occasions);
    benchmark::DoNotOptimize(scenarios);
  }
}

void read_nlohmann(benchmark::State& st) {
  for (auto _ : st) {
    auto occasions = nlohmann::json::parse(production::detail::occasions_text());
    auto scenarios = nlohmann::json::parse(production::detail::ad_scenarios_text());
    benchmark::DoNotOptimize(occasions);
    benchmark::DoNotOptimize(scenarios);
  }
}

// A year of days from 2026-01-01.
production::Date day(std::size_t i) {
  using namespace std::chrono;
  return production::Date(sys_days(year(2026) / January / 1) + days(static_cast<int>(i % 365)));
}

void solar_icu(benchmark::State& st) {
  std::size_t i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(production::to_solar_hijri(day(i++)));
}

void solar_formula(benchmark::State& st) {
  std::size_t i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(reference::by_formula(day(i++)));
}

}  // namespace

BENCHMARK(read_ours)->Name("production_manifests_read/ours");
BENCHMARK(read_nlohmann)->Name("production_manifests_read/baseline_nlohmann_parse");
BENCHMARK(solar_icu)->Name("solar_hijri_per_call/ours_icu");
BENCHMARK(solar_formula)->Name("solar_hijri_per_call/baseline_formula");
