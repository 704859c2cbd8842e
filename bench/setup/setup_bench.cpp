// The setup checklist view as every setup command, the assistant and the MCP server build it: the
// compiled-in checklist read anew into its records, merged with a stored state and the item facts
// of a workspace (facts from Local AI and the engines injected), against nlohmann::json::parse of
// the same text alone (the floor: each use must read the checklist again) and simdjson's DOM reading
// of it. Before timing, both must read the checklist and ours must see its 21 items.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "simdjson_read.hpp"

#include "context/signin/setup_checklist.hpp"
#include "context/templates/template_fonts.hpp"
#include "records/embedded_documents.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/settings.hpp"

namespace {

struct World {
  testing_support::TempDir dir;
  std::unique_ptr<workspace::Workspace> ws;
  studio::Secrets secrets{std::make_shared<studio::MemorySecretStore>()};
  studio::SetupSources sources;

  World() {
    ws = std::make_unique<workspace::Workspace>(workspace::Workspace::open(dir / "ws").value());
    (void)workspace::set_setting_text(*ws, studio::kSetupStateKey,
                                      R"({"version_seen":6,"finished":true,"choices":{"share":true},)"
                                      R"("scenarios":{"pictures":"this_pc","images":"install"}})");
    sources.local_feature = [](const workspace::Workspace&, std::string_view) {
      return std::optional<studio::LocalFeatureFacts>(studio::LocalFeatureFacts{"ready", "available", {}, {}});
    };
    sources.machine_fit = [](const workspace::Workspace&) { return imageai::TierAdvice{"t3", {"ok"}, "nvidia"}; };
    sources.image_routes_ready = [](const workspace::Workspace&) { return true; };
    sources.models_advised = [](const workspace::Workspace&, const studio::Secrets&) {
      return core::Result<bool, studio::CommandError>(false);
    };
    sources.fonts = [](const workspace::Workspace&) {
      return core::Result<std::vector<studio::FontStatus>, studio::CommandError>(
          std::vector<studio::FontStatus>{{"vazirmatn", "Vazirmatn", "", "OFL", "ready", true}});
    };
    sources.program_folder = [] { return std::optional<std::filesystem::path>(); };
  }
};

World& world() {
  static World w;
  return w;
}

void check() {
  const auto view = studio::setup_checklist_view(*world().ws, world().secrets, world().sources);
  if (view.items.size() != 21 || view.stages.size() != 7 || view.first_run) {
    std::fprintf(stderr, "bench_setup: the view is not the expected one\n");
    std::abort();
  }
  if (!nlohmann::json::parse(studio::setup_checklist_text(), nullptr, false).is_object()) {
    std::fprintf(stderr, "bench_setup: the checklist does not parse\n");
    std::abort();
  }
}

void ours(benchmark::State& st) {
  check();
  World& w = world();
  for (auto _ : st) {
    auto view = studio::setup_checklist_view(*w.ws, w.secrets, w.sources);
    benchmark::DoNotOptimize(view);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * studio::setup_checklist_text().size()));
}

void baseline(benchmark::State& st) {
  check();
  const auto text = studio::setup_checklist_text();
  for (auto _ : st) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}

void baseline_simdjson(benchmark::State& st) {
  check();
  bench_support::time_simdjson_read(st, studio::setup_checklist_text());
}

}  // namespace

BENCHMARK(ours)->Name("setup_checklist_view/ours");
BENCHMARK(baseline)->Name("setup_checklist_view/baseline_nlohmann_parse");
BENCHMARK(baseline_simdjson)->Name("setup_checklist_view/baseline_simdjson_dom_read");
