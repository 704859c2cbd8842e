// A team sync pass with nothing to do: 2000 shared products and 60 recipes of one brand, the ledger
// filled and one empty page per kind from the fake cloud, against the least such a pass must do:
// raw SQLite reads of the same rows, each body written as compact JSON (nlohmann) and hashed with
// OpenSSL's SHA-256. The goal is 1.5x: one hash per document is the limit.

#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "bench_run.hpp"
#include "context/common/cloud_context.hpp"
#include "pelmora/client.hpp"
#include "context/common/session.hpp"
#include "context/team/team_sync.hpp"
#include "lib/studio_secrets.hpp"
#include "records/signin.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_documents.hpp"
#include "testing/fake_signin.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/catalog.hpp"
#include "workspace/saved_recipes.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace {

struct World {
  testing_support::TempDir dir;
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin{cloud};
  testing_support::FakeDocuments docs{cloud};
  std::shared_ptr<studio::MemorySecretStore> store = std::make_shared<studio::MemorySecretStore>();
  std::unique_ptr<workspace::Workspace> ws;
  std::string scope;

  World() {
    pelmora::share_session_clients();  // as the studio does at start
    ws = std::make_unique<workspace::Workspace>(workspace::Workspace::open(dir / "ws").value());
    studio::Settings settings = studio::default_settings();
    settings.server_url = cloud.origin();
    (void)workspace::set_setting(*ws, "app_settings", settings);
    cloud.add_token("bench-token", "mina");
    (void)store->set(studio::session_secret_key(cloud.origin()), "bench-token");
    (void)workspace::write_selected_brand(*ws, "t1", "b1", "Brand One");
    scope = studio::current_brand_scope(*ws).value();
    for (int i = 0; i < bench::sized(2000, 50); ++i) {
      workspace::SharedProduct p{"کیف چرمی شمارهٔ " + std::to_string(i), "کیف", {"قهوه‌ای", "مشکی"},
                                 std::string(300, 'd'), "یادداشت", "۲٬۴۵۰٬۰۰۰", "", "", true};
      (void)workspace::upsert_shared_product(*ws, scope, "p" + std::to_string(i), p);
    }
    for (int i = 0; i < 60; ++i)
      (void)workspace::save_recipe(*ws, scope, "r" + std::to_string(i),
                                   R"({"name":"دستور )" + std::to_string(i) + R"(","steps":[{"kind":"photo","count":4}]})");
    // The first run pushes everything; the second takes the pushes back as echoes and moves the
    // cursors past them, so that every later pass meets one empty page per kind.
    run();
    run();
  }
  std::optional<std::string> run() { return studio::team_sync_run(*ws, studio::Secrets(store)); }
};

World& world() {
  static World w;
  return w;
}

void BM_Pass_ours(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto notice = w.run();
    benchmark::DoNotOptimize(notice);
  }
}

std::string sha256_hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out(64, '0');
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  return out;
}

std::string column(sqlite3_stmt* s, int i) {
  const auto* text = sqlite3_column_text(s, i);
  return text ? reinterpret_cast<const char*>(text) : "";
}

void BM_Pass_baseline_sqlite_nlohmann_sha256(benchmark::State& state) {
  World& w = world();
  sqlite3* db = nullptr;
  sqlite3_open_v2((w.dir / "ws" / "studio.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (auto _ : state) {
    std::size_t hashes = 0;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, name, category, colors, details, note, price, old_price, price_note, in_stock "
                       "FROM products WHERE scope_key = ?",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, w.scope.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
      nlohmann::json body{{"name", column(s, 1)},      {"category", column(s, 2)},
                          {"colors", nlohmann::json::parse(column(s, 3))},
                          {"details", column(s, 4)},   {"note", column(s, 5)},
                          {"price", column(s, 6)},     {"old_price", column(s, 7)},
                          {"price_note", column(s, 8)}};
      if (sqlite3_column_type(s, 9) != SQLITE_NULL) body["in_stock"] = sqlite3_column_int(s, 9) != 0;
      hashes += sha256_hex(body.dump()).size();
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "SELECT id, body FROM saved_recipes WHERE scope_key = ?", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, w.scope.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) hashes += sha256_hex(nlohmann::json::parse(column(s, 1)).dump()).size();
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(hashes);
  }
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_Pass_ours)->Name("team_sync_pass/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass_baseline_sqlite_nlohmann_sha256)->Name("team_sync_pass/baseline_sqlite_nlohmann_sha256")->Unit(benchmark::kMillisecond);
