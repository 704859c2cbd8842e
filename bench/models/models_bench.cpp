// The candidates of a task (the writing task, 500 discovered models, 300 measurements, a pin and a
// web choice) against the same settings read with raw SQLite statements and parsed with
// nlohmann::json, or with simdjson's DOM, feeding the very same ranking, in the same run. The time
// column is the time of one call.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <stdexcept>
#include <type_traits>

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

// The settings of one bench workspace, written once and then read by every variant. Everything
// derives from the loop index, so each run ranks the same data. The values leave gaps on purpose
// of the arithmetic: a model has prices only when i % 3 is not 0, and since each multiple of 9 is
// also one of 3, no image model has a price.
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
      // Exactly one of the five, provider-3, is preferred, so the step that looks at the providers
      // has something to act on.
      pr.preferred = p == 3;
      providers.push_back(pr);
    }
    const char* families[] = {"gpt-4.1-", "claude-3-5-", "gemini-2-", "qwen-2-5-", "mistral-", "o3-", "deepseek-v3-"};
    std::vector<models::ModelInfo> list;
    models::Measurements measurements;
    for (int i = 0; i < 500; ++i) {
      models::ModelInfo m;
      m.provider = providers[i % 5].id;
      // The index is part of the id, so ids stay distinct although the families repeat every seven
      // models: i = 8 gives "claude-3-5-8" and i = 11 gives "qwen-2-5-11-preview".
      m.id = std::string(families[i % 7]) + std::to_string(i) + (i % 11 == 0 ? "-preview" : "");
      m.mode = i % 9 == 0 ? "image_generation" : "chat";
      m.vision = i % 2 == 0;
      m.json = i % 5 != 4;
      m.generate = m.mode == "image_generation";
      if (i % 3 != 0) m.price_in = 0.05 + (i % 40) * 0.1;
      if (i % 3 != 0) m.price_out = 1.0 + (i % 13);
      if (i % 17 == 0) m.verified = true;
      list.push_back(m);
      // Only the first 300 models are measured, and only the even ones among them get a quality,
      // so the ranking meets models with full, partial and no measurements.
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

// Built on the first call and shared from then on. The benchmarks call it ahead of their timed
// loop, so filling the workspace is not part of any measured time.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Each iteration makes the whole call on the open workspace, reading the settings included. The
// fixture's data must give seven candidates; another count is reported as an error, so a change in
// the ranking or in the fixture does not pass unnoticed as a change of speed.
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
  // The statement is shared by all reads, and SQLite refuses to bind to one that has been stepped
  // and not reset, so the reset comes first.
  sqlite3_reset(st);
  // SQLITE_STATIC makes SQLite keep the pointer without copying the text, so the key must stay
  // alive until the next bind or the finalize. The keys passed here are string literals.
  sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
  // A missing key and a failed step look the same to the caller: both give nullopt.
  if (sqlite3_step(st) != SQLITE_ROW) return std::nullopt;
  // The column's memory belongs to the statement and lasts only until it is stepped or reset
  // again, so the value is copied out before the next read.
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
}

// An absent key gives a JSON null and malformed text a discarded value. Neither is an array or an
// object, so the converters below turn both into an empty result without a check of their own.
json parsed(sqlite3_stmt* st, const char* key) {
  auto text = read_raw(st, key);
  if (!text) return nullptr;
  return json::parse(*text, nullptr, false);
}

// Absent, null and non-numeric values all give nullopt. Integers count as numbers, so a stored 2
// is read as 2.0.
std::optional<double> opt_number(const json& o, const char* k) {
  const auto it = o.find(k);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The fields read with at() are required: a missing one or one of another type throws. The prices
// go through opt_number because they may be missing, and a value that is not an array gives an
// empty list.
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
    // Only a real boolean is assigned; an absent or null "verified" leaves the field at its
    // default, so that "not checked" is not turned into false here.
    if (const auto it = e.find("verified"); it != e.end() && it->is_boolean()) m.verified = it->get<bool>();
    out.push_back(std::move(m));
  }
  return out;
}

// A reference names its model under "model", whereas a full model entry uses "id".
std::vector<models::ModelRef> refs_of(const json& v) {
  std::vector<models::ModelRef> out;
  if (v.is_array())
    for (const json& e : v) out.push_back({e.at("provider").get<std::string>(), e.at("model").get<std::string>()});
  return out;
}

// The value is an object keyed by task name, from which only the entry of `task` is taken. An
// entry that exists must hold both names, or at() throws.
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
    // is_number_integer holds for signed and unsigned values alike, which matters because
    // nlohmann::json stores a positive number such as 1700000000 as unsigned.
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
    // value() falls back only when the key is absent. A key present with another type throws, so
    // "enabled": null is an error here, while the simdjson version below reads it as true.
    p.enabled = e.value("enabled", true);
    p.shared = e.value("shared", false);
    p.origin = e.value("origin", "");
    p.api = e.value("api", "");
    p.preferred = e.value("preferred", false);
    out.push_back(std::move(p));
  }
  return out;
}

// The candidates made by hand from the settings values, each read and converted by `read`:
// read(key, models), read(key, refs), read(key, measurements), read(key, task, pin) and
// read(key, providers) give what the value of `key` holds.
template <class Read>
std::vector<models::ModelRef> by_hand(Read&& read) {
  std::vector<models::ModelInfo> models;
  std::vector<models::ModelRef> failed;
  models::Measurements measurements;
  // The pin is read twice, like the rest of the work being compared: once to open the list and
  // once for the final reordering.
  std::optional<models::ModelRef> pin, web, pinned_again;
  std::vector<models::Provider> providers;
  read("cloud_models", models);
  read("cloud_failed", failed);
  read("cloud_measurements", measurements);
  read("cloud_pinned", pin);
  std::vector<models::ModelRef> out;
  // The pin goes in first and is not compared with the failed models, unlike the web choice after
  // it.
  if (pin) out.push_back(*pin);
  read("cloud_web_choices", web);
  // The web choice is added only if it is neither the pin nor a failed model. In the fixture it is
  // gemini-2-2 of provider-2, while the pin is claude-3-5-1 and the failed one claude-3-5-8, so it
  // takes second place.
  if (web && std::find(out.begin(), out.end(), *web) == out.end() &&
      std::find(failed.begin(), failed.end(), *web) == failed.end())
    out.push_back(*web);
  // The ranking may name the pin or the web choice again; the search of `out` keeps their earlier
  // places and drops the repeats.
  for (auto& r : models::rank_models_for_task(models, measurements, models::Task::write, failed))
    if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(std::move(r));
  read("cloud_pinned", pinned_again);
  read("cloud_providers", providers);
  // The last argument is 1 with a pin and 0 without, which matches the pin's place at the front of
  // `out`.
  models::preferred_first(out, providers, pinned_again ? 1 : 0);
  return out;
}

// Times by_hand over a raw read-only connection to the fixture's file.
template <class Read>
void time_by_hand(benchmark::State& st, Read&& read) {
  // Taken first, because the database file exists only once the fixture has been built.
  Fixture& f = fixture();
  sqlite3* db = nullptr;
  sqlite3_open_v2(f.ws->db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* select = nullptr;
  // Prepared once outside the loop, so an iteration pays for binding, stepping and converting but
  // not for opening the file or compiling the SQL.
  sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &select, nullptr);
  for (auto _ : st) {
    // by_hand knows only keys and destinations; this adapter adds the statement, and the type of
    // `into` later selects the converter.
    auto out = by_hand([&](const char* key, auto& into) { read(select, key, into); });
    if (out.size() != 7) st.SkipWithError("unexpected candidates");
    benchmark::DoNotOptimize(out);
  }
  // The statement must go before the connection, since sqlite3_close refuses to close while one is
  // still unfinalized.
  sqlite3_finalize(select);
  sqlite3_close(db);
}

// ---- the same baseline with simdjson's DOM in place of nlohmann::json

using simdjson::dom::element;

// A missing key does not throw: the lookup's error is carried into get(), which reports it, and
// the result is nullopt. An integer is converted to double, as in opt_number.
std::optional<double> sj_number(element o, const char* k) {
  double v = 0;
  if (o[k].get(v) != simdjson::SUCCESS) return std::nullopt;
  return v;
}
// The view points into the parser's own buffer, which the next parse overwrites, so a copy is
// returned. A missing or non-text field throws with the key as the message, in the place of
// nlohmann's at().
std::string sj_text(element o, const char* k) {
  std::string_view v;
  if (o[k].get(v) != simdjson::SUCCESS) throw std::runtime_error(k);
  return std::string(v);
}
bool sj_flag(element o, const char* k) {
  bool v = false;
  if (o[k].get(v) != simdjson::SUCCESS) throw std::runtime_error(k);
  return v;
}

// The settings value `key` parsed with `parser`: none when absent or not JSON.
std::optional<element> sj_parsed(simdjson::dom::parser& parser, sqlite3_stmt* st, const char* key, std::string& text) {
  auto raw = read_raw(st, key);
  if (!raw) return std::nullopt;
  text = std::move(*raw);
  element e;
  // The element is only a view of the document held by `parser`. It must be converted before the
  // same parser reads another value.
  if (parser.parse(text).get(e) != simdjson::SUCCESS) return std::nullopt;
  return e;
}

// The counterpart of the nlohmann overload, with the same required and optional fields. An absent
// value is tested before it is dereferenced, and anything but an array gives an empty list.
std::vector<models::ModelInfo> models_of(std::optional<element> v) {
  std::vector<models::ModelInfo> out;
  simdjson::dom::array list;
  if (!v || v->get(list) != simdjson::SUCCESS) return out;
  out.reserve(list.size());
  for (element e : list) {
    models::ModelInfo m;
    m.provider = sj_text(e, "provider");
    m.id = sj_text(e, "id");
    m.mode = sj_text(e, "mode");
    m.vision = sj_flag(e, "vision");
    m.json = sj_flag(e, "json");
    m.generate = sj_flag(e, "generate");
    m.edit = sj_flag(e, "edit");
    m.transparent = sj_flag(e, "transparent");
    m.price_in = sj_number(e, "price_in");
    m.price_out = sj_number(e, "price_out");
    m.per_image = sj_number(e, "per_image");
    m.deprecated = sj_flag(e, "deprecated");
    if (bool b = false; e["verified"].get(b) == simdjson::SUCCESS) m.verified = b;
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<models::ModelRef> refs_of(std::optional<element> v) {
  std::vector<models::ModelRef> out;
  simdjson::dom::array list;
  if (v && v->get(list) == simdjson::SUCCESS)
    for (element e : list) out.push_back({sj_text(e, "provider"), sj_text(e, "model")});
  return out;
}

std::optional<models::ModelRef> pin_of(std::optional<element> v, const char* task) {
  simdjson::dom::object o;
  if (!v || v->get(o) != simdjson::SUCCESS) return std::nullopt;
  element e;
  // No entry for the task means no pin; an entry lacking one of its two names makes sj_text throw.
  if (o[task].get(e) != simdjson::SUCCESS) return std::nullopt;
  return models::ModelRef{sj_text(e, "provider"), sj_text(e, "model")};
}

models::Measurements measurements_of(std::optional<element> v) {
  models::Measurements out;
  simdjson::dom::object o;
  if (!v || v->get(o) != simdjson::SUCCESS) return out;
  for (auto [k, e] : o) {
    models::Measure m;
    m.latency_ms = sj_number(e, "latency_ms");
    m.success = sj_number(e, "success");
    std::uint64_t calls = 0;
    // A negative or fractional count already fails the read as uint64, and the limit keeps the
    // narrowing below exact: 4294967296 throws where a bare cast would give 0.
    if (e["calls"].get(calls) != simdjson::SUCCESS || calls > UINT32_MAX) throw std::runtime_error("calls");
    m.calls = static_cast<std::uint32_t>(calls);
    m.quality = sj_number(e, "quality");
    if (std::int64_t at = 0; e["quality_at"].get(at) == simdjson::SUCCESS) m.quality_at = at;
    // The key is a view into the parser's buffer, so the map gets a string of its own.
    out.emplace(std::string(k), m);
  }
  return out;
}

std::vector<models::Provider> providers_of(std::optional<element> v) {
  std::vector<models::Provider> out;
  simdjson::dom::array list;
  if (!v || v->get(list) != simdjson::SUCCESS) return out;
  // Gives the default for an absent key and for a value of another type alike.
  auto flag_or = [](element e, const char* k, bool d) {
    bool b = d;
    return e[k].get(b) == simdjson::SUCCESS ? b : d;
  };
  auto text_or = [](element e, const char* k) {
    std::string_view t;
    return e[k].get(t) == simdjson::SUCCESS ? std::string(t) : std::string();
  };
  for (element e : list) {
    models::Provider p;
    p.id = sj_text(e, "id");
    p.name = sj_text(e, "name");
    p.endpoint = sj_text(e, "endpoint");
    p.enabled = flag_or(e, "enabled", true);
    p.shared = flag_or(e, "shared", false);
    p.origin = text_or(e, "origin");
    p.api = text_or(e, "api");
    p.preferred = flag_or(e, "preferred", false);
    out.push_back(std::move(p));
  }
  return out;
}

// Converts a parsed settings value (nlohmann's or simdjson's) into what `into` holds.
template <class Value, class T>
void convert(const Value& v, T& into) {
  // The destination type picks the converter at compile time, and the type of `v` picks the
  // nlohmann or simdjson overload. Any type not listed falls to the last branch and is treated as
  // providers, so a new kind of setting needs a branch of its own above it.
  if constexpr (std::is_same_v<T, std::vector<models::ModelInfo>>) into = models_of(v);
  else if constexpr (std::is_same_v<T, std::vector<models::ModelRef>>) into = refs_of(v);
  else if constexpr (std::is_same_v<T, models::Measurements>) into = measurements_of(v);
  else if constexpr (std::is_same_v<T, std::optional<models::ModelRef>>) into = pin_of(v, "write");
  else into = providers_of(v);
}

// Each value becomes a full JSON tree that lives only until convert has copied its fields out.
void candidates_baseline_sqlite_nlohmann(benchmark::State& st) {
  time_by_hand(st, [](sqlite3_stmt* select, const char* key, auto& into) { convert(parsed(select, key), into); });
}

void candidates_baseline_sqlite_simdjson(benchmark::State& st) {
  // One parser serves every value: each is converted before the next is parsed.
  simdjson::dom::parser parser;
  // Receives the text of each value in turn and, like the parser, outlives the whole timed loop.
  std::string text;
  time_by_hand(st, [&](sqlite3_stmt* select, const char* key, auto& into) {
    convert(sj_parsed(parser, select, key, text), into);
  });
}

// The three names share the part before the slash, so one filter on it runs the engine's call and
// both baselines together.
BENCHMARK(candidates_ours)->Name("cloud_candidates_for_task/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(candidates_baseline_sqlite_nlohmann)
    ->Name("cloud_candidates_for_task/baseline_sqlite_nlohmann")
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(candidates_baseline_sqlite_simdjson)
    ->Name("cloud_candidates_for_task/baseline_sqlite_simdjson_dom")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
