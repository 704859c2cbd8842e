// The lesson view as `tutorial_view` builds it on every call: the compiled-in lesson document read
// anew into its records and merged with a person's progress, against nlohmann::json::parse of the
// same text alone (the floor: each use must read the document again) and simdjson's DOM reading of
// it (bench/common/simdjson_read.hpp). Before timing, both must
// read the document and ours must see its 32 lessons.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "simdjson_read.hpp"

#include "context/signin/tutorial.hpp"
#include "records/embedded_documents.hpp"

namespace {

studio::tutorial::Progress progress() {
  studio::tutorial::Progress p;
  p.done = {"home_and_menu", "brands", "welcome", "brand_book", "queue"};
  p.seen_version = 3;
  p.last = "direct_post";
  p.step = 2;
  return p;
}

void check() {
  const auto view = studio::merge_tutorial(studio::tutorial_document(), progress());
  if (view.total != 32 || view.done != 5 || view.next != "direct_post") {
    std::fprintf(stderr, "bench_tutorial: the merged view is not the expected one\n");
    std::abort();
  }
  if (!nlohmann::json::parse(studio::tutorial_text(), nullptr, false).is_object()) {
    std::fprintf(stderr, "bench_tutorial: the document does not parse\n");
    std::abort();
  }
}

void ours(benchmark::State& st) {
  check();
  const auto p = progress();
  for (auto _ : st) {
    auto view = studio::merge_tutorial(studio::tutorial_document(), p);
    benchmark::DoNotOptimize(view);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * studio::tutorial_text().size()));
}

void baseline(benchmark::State& st) {
  check();
  const auto text = studio::tutorial_text();
  for (auto _ : st) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}

void baseline_simdjson(benchmark::State& st) {
  check();
  bench_support::time_simdjson_read(st, studio::tutorial_text());
}

}  // namespace

BENCHMARK(ours)->Name("tutorial_view/ours");
BENCHMARK(baseline)->Name("tutorial_view/baseline_nlohmann_parse");
BENCHMARK(baseline_simdjson)->Name("tutorial_view/baseline_simdjson_dom_read");
