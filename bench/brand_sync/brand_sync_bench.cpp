// The fix memory push document: merging 2000 local rows with long texts, sorting, keeping the
// newest 500 and trimming to 262144 bytes, against one nlohmann::json dump() of the same
// 2000-entry document (the cost of writing the document once).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "commands/brand/fix_memory_sync_commands.hpp"

namespace {

// The rows come newest first, three to a second: i = 0, 1 and 2 give (2000 - i) / 3 = 666, and i =
// 3 gives 665. The sort therefore meets equal times as well as different ones.
std::vector<workspace::FixMemoryEntry> local_rows() {
  std::vector<workspace::FixMemoryEntry> rows;
  for (int i = 0; i < 2000; ++i) {
    workspace::FixMemoryEntry row;
    row.id = "fix-" + std::to_string(100000 + i);
    row.created_at = 1700000000 + (2000 - i) / 3;
    row.model_family = "flux-dev";
    row.cause = "backdrop_light";
    row.action = "regenerate";
    // The three texts come to more than 1600 bytes a row, so 500 rows carry over 800000 bytes, far
    // more than the 262144 allowed, and the size limit comes into play as well as the count.
    row.flaw = std::string(600, 'f') + std::to_string(i);
    row.prompt_before = std::string(500, 'b');
    row.prompt_after = std::string(500, 'a');
    row.outcome = i % 2 ? "kept" : "rejected";
    row.origin = "local";
    rows.push_back(std::move(row));
  }
  return rows;
}

const std::vector<workspace::FixMemoryEntry>& rows() {
  static const auto r = local_rows();
  return r;
}

void BM_PushDoc_ours(benchmark::State& state) {
  for (auto _ : state) {
    // No other document is passed in, so the local rows are the whole input.
    auto doc = studio::build_fix_push_doc(std::nullopt, rows());
    benchmark::DoNotOptimize(doc);
  }
}

void BM_PushDoc_baseline_nlohmann_dump(benchmark::State& state) {
  // Built before the loop, so the timed part is dump() alone, over all 2000 rows and without
  // sorting or trimming.
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& r : rows())
    entries.push_back({{"id", r.id},         {"created_at", r.created_at}, {"model_family", r.model_family},
                       {"cause", r.cause},   {"action", r.action},         {"flaw", r.flaw},
                       {"prompt_before", r.prompt_before}, {"prompt_after", r.prompt_after}, {"outcome", r.outcome}});
  const nlohmann::json doc = {{"version", 1}, {"entries", std::move(entries)}};
  for (auto _ : state) {
    std::string text = doc.dump();
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace

BENCHMARK(BM_PushDoc_ours)->Name("push_doc/ours");
BENCHMARK(BM_PushDoc_baseline_nlohmann_dump)->Name("push_doc/baseline_nlohmann_dump");
