// The candidates of a task (the writing task, 500 discovered models, 300 measurements, a pin and a
// web choice) against the same settings read with raw SQLite statements and parsed with
// nlohmann::json, feeding the very same ranking, in the same run. The time column is the time of one call.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "models/candidates.hpp"
#include "models/records.hpp"
#include "models/state.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/settings.hpp"
#include "workspace/workspace.hpp"

namespace {

using nlohmann::json;

struct Fixture {
  testing_support::TempDir dir{"pelmora-bench"};
  std::optional<workspace::Workspace> ws;

  Fixture() {
    ws.emplace(workspace::Workspace::open(dir / "ws").value());
    std::vector<models::Provider> providers;
    for (int p = 0; p < 5; ++p) {
      models::Provider pr;
      pr.id = "provider-" + std::to_string(p);
      pr.name = "Provider " + std::to_string(p);
      pr.endpoint = "https://api" + std::to_string(p) + ".example/v1";
      pr.preferred = p == 3;
      providers.push_back(pr);
    }
    const char* families[] = {"gpt-4.1-", "claude-3-5-", "gemini-2-", "qwen-2-5-", "mistral-", "o3-", "deepseek-v3-"};
    std::vector<models::ModelInfo> list;
    models::Measurements measurements;
    for (int i = 0; i < 500; ++i) {
      models::ModelInfo m;
      m.provider = providers[i % 5].id;
      m.id = std::string(families[i % 7]) + std::to_string(i) + (i % 11 == 0 ? "-preview" : "");
      m.mode = i % 9 == 0 ? "image_generation" : "chat";
      m.vision = i % 2 == 0;
      m.json = i % 5 != 4;
      m.generate = m.mode == "image_generation";
      if (i % 3 != 0) m.price_in = 0.05 + (i % 40) * 0.1;
      if (i % 3 != 0) m.price_out = 1.0 + (i % 13);
      if (i % 17 == 0) m.verified = true;
      list.push_back(m);
      if (i < 300) {
        models::Measure x;
        x.latency_ms = 400.0 + i * 7;
        x.success = 0.8 + (i % 3) * 0.05;
        x.calls = static_cast<std::uint32_t>(i + 1);
        if (i % 2 == 0) x.quality = 0.5 + (i % 6) * 0.1;
        x.quality_at = 1700000000 + i;
        measurements[models::measure_key(m.provider, m.id)] = x;
      }
    }
    (void)workspace::set_setting(*ws, models::kProvidersKey, providers);
    (void)workspace::set_setting(*ws, models::kModelsKey, list);
    (void)workspace::set_setting(*ws, models::kMeasurementsKey, measurements);
    (void)workspace::set_setting(*ws, models::kFailedKey, std::vector<models::ModelRef>{{list[8].provider, list[8].id}});
    (void)workspace::set_setting(*ws, models::kPinnedKey, models::TaskPins{{models::Task::write, {list[1].provider, list[1].id}}});
    (void)workspace::set_setting(*ws, models::kWebChoicesKey,
                                 models::TaskPins{{models::Task::write, {list[2].provider, list[2].id}}});
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void candidates_ours(benchmark::State& st) {
  Fixture& f = fixture();
  for (auto _ : st) {
    auto c = models::cloud_candidates_for_task(*f.ws, models::Task::write);
    if (c.size() != 7) st.SkipWithError("unexpected candidates");
    benchmark::DoNotOptimize(c);
  }
}

// ---- the baseline: one raw connection, a prepared statement, nlohmann::json and hand conversion

std::optional<std::string> read_raw(sqlite3_stmt* st, const char* key) {
  sqlite3_reset(st);
  sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
  if (sqlite3_step(st) != SQLITE_ROW) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
}

json parsed(sqlite3_stmt* st, const char* key) {
  auto text = read_raw(st, key);
  if (!text) return nullptr;
  return json::parse(*text, nullptr, false);
}

std::optional<double> opt_number(const json& o, const char* k) {
  const auto it = o.find(k);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::vector<models::ModelInfo> models_of(const json& v) {
  std::vector<models::ModelInfo> out;
  if (!v.is_array()) return out;
  out.reserve(v.size());
  for (const json& e : v) {
    models::ModelInfo m;
    m.provider = e.at("provider").get<std::string>();
    m.id = e.at("id").get<std::string>();
    m.mode = e.at("mode").get<std::string>();
    m.vision = e.at("vision").get<bool>();
    m.json = e.at("json").get<bool>();
    m.generate = e.at("generate").get<bool>();
    m.edit = e.at("edit").get<bool>();
    m.transparent = e.at("transparent").get<bool>();
    m.price_in = opt_number(e, "price_in");
    m.price_out = opt_number(e, "price_out");
    m.per_image = opt_number(e, "per_image");
    m.deprecated = e.at("deprecated").get<bool>();
    if (const auto it = e.find("verified"); it != e.end() && it->is_boolean()) m.verified = it->get<bool>();
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<models::ModelRef> refs_of(const json& v) {
  std::vector<models::ModelRef> out;
  if (v.is_array())
    for (const json& e : v) out.push_back({e.at("provider").get<std::string>(), e.at("model").get<std::string>()});
  return out;
}

std::optional<models::ModelRef> pin_of(const json& v, const char* task) {
  if (!v.is_object()) return std::nullopt;
  const auto it = v.find(task);
  if (it == v.end()) return std::nullopt;
  return models::ModelRef{it->at("provider").get<std::string>(), it->at("model").get<std::string>()};
}

models::Measurements measurements_of(const json& v) {
  models::Measurements out;
  if (!v.is_object()) return out;
  for (const auto& [k, e] : v.items()) {
    models::Measure m;
    m.latency_ms = opt_number(e, "latency_ms");
    m.success = opt_number(e, "success");
    m.calls = e.at("calls").get<std::uint32_t>();
    m.quality = opt_number(e, "quality");
    if (const auto it = e.find("quality_at"); it != e.end() && it->is_number_integer()) m.quality_at = it->get<std::int64_t>();
    out.emplace(k, m);
  }
  return out;
}

std::vector<models::Provider> providers_of(const json& v) {
  std::vector<models::Provider> out;
  if (!v.is_array()) return out;
  for (const json& e : v) {
    models::Provider p;
    p.id = e.at("id").get<std::string>();
    p.name = e.at("name").get<std::string>();
    p.endpoint = e.at("endpoint").get<std::string>();
    p.enabled = e.value("enabled", true);
    p.shared = e.value("shared", false);
    p.origin = e.value("origin", "");
    p.api = e.value("api", "");
    p.preferred = e.value("preferred", false);
    out.push_back(std::move(p));
  }
  return out;
}

void candidates_baseline_sqlite_nlohmann(benchmark::State& st) {
  Fixture& f = fixture();
  sqlite3* db = nullptr;
  sqlite3_open_v2(f.ws->db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &select, nullptr);
  for (auto _ : st) {
    const auto models = models_of(parsed(select, "cloud_models"));
    const auto failed = refs_of(parsed(select, "cloud_failed"));
    const auto measurements = measurements_of(parsed(select, "cloud_measurements"));
    const auto pin = pin_of(parsed(select, "cloud_pinned"), "write");
    std::vector<models::ModelRef> out;
    if (pin) out.push_back(*pin);
    if (auto web = pin_of(parsed(select, "cloud_web_choices"), "write");
        web && std::find(out.begin(), out.end(), *web) == out.end() &&
        std::find(failed.begin(), failed.end(), *web) == failed.end())
      out.push_back(*web);
    for (auto& r : models::rank_models_for_task(models, measurements, models::Task::write, failed))
      if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(std::move(r));
    const bool pinned_again = pin_of(parsed(select, "cloud_pinned"), "write").has_value();
    models::preferred_first(out, providers_of(parsed(select, "cloud_providers")), pinned_again ? 1 : 0);
    if (out.size() != 7) st.SkipWithError("unexpected candidates");
    benchmark::DoNotOptimize(out);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}

BENCHMARK(candidates_ours)->Name("cloud_candidates_for_task/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(candidates_baseline_sqlite_nlohmann)
    ->Name("cloud_candidates_for_task/baseline_sqlite_nlohmann")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
