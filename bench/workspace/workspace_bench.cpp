// The workspace against raw SQLite doing the same statements in the same run: opening a fresh
// workspace (folders, pragmas, all migrations) and reading and writing one setting.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "bench_run.hpp"
#include "migrations_internal.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/settings.hpp"
#include "workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;

// The JSON text holds the same six ids, in the same order, as ids() below. Keep the two in step,
// so that the typed reads parse what the typed writes store. It must stay a JSON array of strings,
// because the nlohmann baselines parse the stored row without a fallback.
const char* const kValue = R"(["tmpl-0001","tmpl-0002","tmpl-0003","tmpl-0004","tmpl-0005","tmpl-0006"])";
const char* const kKey = "local_templates:0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) bench::cannot_run("a statement of the baseline failed");
}

// ---- open a fresh workspace

void open_fresh_ours(benchmark::State& st) {
  testing_support::TempDir dir("pelmora-bench");
  // The counter gives each iteration a folder name of its own, so every open starts without a
  // database and has all migrations to run.
  int n = 0;
  for (auto _ : st) {
    // The result lives inside the loop body, so its destruction is timed too, as sqlite3_close_v2
    // is in the baseline.
    auto ws = workspace::Workspace::open(dir / std::to_string(n++));
    if (!ws) st.SkipWithError(ws.error().message().c_str());
    benchmark::DoNotOptimize(ws);
  }
}

// The same folders, pragmas and migration scripts, each migration in its own IMMEDIATE transaction.
void open_fresh_baseline_sqlite(benchmark::State& st) {
  testing_support::TempDir dir("pelmora-bench");
  int n = 0;
  for (auto _ : st) {
    const fs::path root = dir / std::to_string(n++);
    for (const char* sub : {"", "projects", "cache", "cache/templates", "cache/brand-kit", "logs"})
      fs::create_directories(root / sub);
    sqlite3* db = nullptr;
    sqlite3_open_v2((root / "studio.db").c_str(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(db, 5000);
    exec(db, "PRAGMA journal_mode = WAL");
    exec(db, "PRAGMA foreign_keys = 1");
    // Migrations count from 1 up to and including SCHEMA_VERSION, and user_version equals m after
    // each commit.
    for (std::uint32_t m = 1; m <= workspace::SCHEMA_VERSION; ++m) {
      exec(db, "BEGIN IMMEDIATE");
      sqlite3_stmt* v = nullptr;
      // The version is read under the write lock taken by BEGIN IMMEDIATE. No branch depends on
      // the number; the read is there for its cost.
      sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &v, nullptr);
      sqlite3_step(v);
      benchmark::DoNotOptimize(sqlite3_column_int64(v, 0));
      sqlite3_finalize(v);
      // The std::string gives sqlite3_exec a null-terminated script and lives until the call
      // returns.
      exec(db, std::string(workspace::detail::migration_script(m)).c_str());
      exec(db, ("PRAGMA user_version = " + std::to_string(m)).c_str());
      exec(db, "COMMIT");
    }
    sqlite3_close_v2(db);
  }
}

// ---- one setting

struct Fixture {
  // The order of the members matters: dir exists before ws opens inside it, and ws is destroyed
  // before dir.
  testing_support::TempDir dir{"pelmora-bench"};
  workspace::Workspace ws = std::move(*workspace::Workspace::open(dir / "ws"));
  // With the row written up front, the reads find a value and the writes take the update path of
  // the upsert, so the key keeps one row.
  Fixture() {
    if (!workspace::set_setting_text(ws, kKey, kValue)) bench::cannot_run("the setting was not written");
  }
};

void setting_get_ours(benchmark::State& st) {
  Fixture f;
  for (auto _ : st) {
    auto v = workspace::get_setting_text(f.ws, kKey);
    benchmark::DoNotOptimize(v);
  }
}

// Prepare, bind, step, copy and finalise, as the store does, without the lock and the typed reads.
void setting_get_baseline_sqlite(benchmark::State& st) {
  Fixture f;
  // The object from lock_connection() is a temporary that ends with this statement; the loop works
  // on the bare handle, which stays valid only while f lives.
  sqlite3* db = f.ws.lock_connection().raw();
  for (auto _ : st) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &s, nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the key during the call, and -1 makes it measure up to
    // the terminating null.
    sqlite3_bind_text(s, 1, kKey, -1, SQLITE_TRANSIENT);
    std::string out;
    // The text belongs to the statement, so it must be copied before sqlite3_finalize. Without a
    // row, out stays empty.
    if (sqlite3_step(s) == SQLITE_ROW)
      out.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_bytes(s, 0));
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(out);
  }
}

void setting_set_ours(benchmark::State& st) {
  Fixture f;
  for (auto _ : st) {
    auto r = workspace::set_setting_text(f.ws, kKey, kValue);
    benchmark::DoNotOptimize(r);
  }
}

// No BEGIN surrounds the upsert, so each step commits on its own and the cost of that commit is
// part of the timing.
void setting_set_baseline_sqlite(benchmark::State& st) {
  Fixture f;
  sqlite3* db = f.ws.lock_connection().raw();
  for (auto _ : st) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, kKey, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, kValue, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch()).count());
    benchmark::DoNotOptimize(sqlite3_step(s));
    sqlite3_finalize(s);
  }
}

// ---- one setting through JSON: a list of template ids

const std::vector<std::string>& ids() {
  // Built once on first use, so the loops pay for turning the list into JSON but not for making
  // it.
  static const std::vector<std::string> v = {"tmpl-0001", "tmpl-0002", "tmpl-0003",
                                             "tmpl-0004", "tmpl-0005", "tmpl-0006"};
  return v;
}

// Returns an empty string when the key has no row, which the callers' json::parse would reject
// with an exception; the row written by Fixture prevents that.
std::string raw_get(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &s, nullptr);
  sqlite3_bind_text(s, 1, kKey, -1, SQLITE_TRANSIENT);
  std::string out;
  if (sqlite3_step(s) == SQLITE_ROW)
    out.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_bytes(s, 0));
  sqlite3_finalize(s);
  return out;
}

// Joins whatever transaction the caller has open: the update baseline calls it between BEGIN and
// COMMIT, while the typed write lets it commit by itself.
void raw_set(sqlite3* db, const std::string& value) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                     -1, &s, nullptr);
  sqlite3_bind_text(s, 1, kKey, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(s, 3, std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count());
  benchmark::DoNotOptimize(sqlite3_step(s));
  sqlite3_finalize(s);
}

void typed_get_ours(benchmark::State& st) {
  Fixture f;
  for (auto _ : st) {
    auto v = workspace::get_setting<std::vector<std::string>>(f.ws, kKey);
    benchmark::DoNotOptimize(v);
  }
}

void typed_get_baseline_sqlite_nlohmann(benchmark::State& st) {
  Fixture f;
  sqlite3* db = f.ws.lock_connection().raw();
  for (auto _ : st) {
    auto v = nlohmann::json::parse(raw_get(db)).get<std::vector<std::string>>();
    benchmark::DoNotOptimize(v);
  }
}

void typed_set_ours(benchmark::State& st) {
  Fixture f;
  for (auto _ : st) {
    auto r = workspace::set_setting(f.ws, kKey, ids());
    benchmark::DoNotOptimize(r);
  }
}

void typed_set_baseline_sqlite_nlohmann(benchmark::State& st) {
  Fixture f;
  sqlite3* db = f.ws.lock_connection().raw();
  for (auto _ : st) raw_set(db, nlohmann::json(ids()).dump());
}

// Read, append, write back in one IMMEDIATE transaction (the list is trimmed to stay small).
void setting_update_ours(benchmark::State& st) {
  // The list starts with 6 ids and grows to 7, then 8; the third round makes 9 and drops the
  // oldest. From then on it stays at 8, so later rounds handle equal amounts of text.
  Fixture f;
  for (auto _ : st) {
    auto r = workspace::update_setting<std::vector<std::string>>(f.ws, kKey, [](std::optional<std::vector<std::string>> v) {
      auto list = v.value_or(std::vector<std::string>{});
      list.push_back("tmpl-0007");
      if (list.size() > 8) list.erase(list.begin());
      return list;
    });
    benchmark::DoNotOptimize(r);
  }
}

void setting_update_baseline_sqlite_nlohmann(benchmark::State& st) {
  Fixture f;
  sqlite3* db = f.ws.lock_connection().raw();
  for (auto _ : st) {
    // Taking the write lock before the read keeps another writer from changing the row between
    // raw_get and raw_set.
    exec(db, "BEGIN IMMEDIATE");
    auto list = nlohmann::json::parse(raw_get(db)).get<std::vector<std::string>>();
    list.push_back("tmpl-0007");
    // The limit must match the one in setting_update_ours, or the two sides would parse and write
    // lists of different lengths.
    if (list.size() > 8) list.erase(list.begin());
    raw_set(db, nlohmann::json(list).dump());
    exec(db, "COMMIT");
  }
}

}  // namespace

// Both sides of a pair share the name before the slash, which is how their results are matched.
// The opens are shown in milliseconds, the setting shapes in the library's default unit.
BENCHMARK(open_fresh_ours)->Name("open_fresh/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(open_fresh_baseline_sqlite)->Name("open_fresh/baseline_sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK(setting_get_ours)->Name("setting_get/ours");
BENCHMARK(setting_get_baseline_sqlite)->Name("setting_get/baseline_sqlite");
BENCHMARK(setting_set_ours)->Name("setting_set/ours");
BENCHMARK(setting_set_baseline_sqlite)->Name("setting_set/baseline_sqlite");
BENCHMARK(typed_get_ours)->Name("setting_get_typed/ours");
BENCHMARK(typed_get_baseline_sqlite_nlohmann)->Name("setting_get_typed/baseline_sqlite_nlohmann");
BENCHMARK(typed_set_ours)->Name("setting_set_typed/ours");
BENCHMARK(typed_set_baseline_sqlite_nlohmann)->Name("setting_set_typed/baseline_sqlite_nlohmann");
BENCHMARK(setting_update_ours)->Name("setting_update/ours");
BENCHMARK(setting_update_baseline_sqlite_nlohmann)->Name("setting_update/baseline_sqlite_nlohmann");
