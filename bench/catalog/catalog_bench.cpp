// catalog_products of 1000 products with 8 photos each, with its reply text (the command body: the
// brand scope, the products with their photos, the preview grants, then the reply written), against
// the same two indexed SELECTs run on raw SQLite (the scope's products, then their photos joined)
// with the rows put into an nlohmann::json array and dump()ed. Before timing, both replies must read
// as the same value.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/catalog/catalog.hpp"
#include "context/common/cloud_context.hpp"
#include "lib/managed_state.hpp"
#include "records/catalog.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/catalog.hpp"
#include "workspace/selected_brand.hpp"

namespace {

[[noreturn]] void setup_failed(const char* what) {
  std::fprintf(stderr, "bench_catalog: %s\n", what);
  std::abort();
}

class BenchApp final : public studio::AppHandle {
 public:
  std::string_view version() const override { return "0.0.0"; }
  void emit(std::string_view, const nlohmann::json&) override {}
  std::shared_ptr<studio::Window> get_window(std::string_view) override { return nullptr; }
  studio::ManagedState& state() override { return state_; }

 private:
  studio::ManagedState state_;
};

struct Fixture {
  testing_support::TempDir dir{"pelmora-bench-catalog"};
  workspace::Workspace ws = std::move(*workspace::Workspace::open(dir / "ws"));
  BenchApp app;
  std::string scope;

  Fixture() {
    if (!workspace::write_selected_brand(ws, "t1", "b1", "Brand")) setup_failed("no brand");
    auto key = studio::current_brand_scope(ws);
    if (!key) setup_failed("no scope");
    scope = *key;
    for (int f = 0; f < 10; ++f) {
      const std::string folder = "/home/sara/shop/part-" + std::to_string(f);
      std::vector<workspace::ProductInput> products;
      for (int i = 0; i < 100; ++i) {
        workspace::ProductInput p;
        p.name = "مانتو کتان مدل " + std::to_string(f * 100 + i);
        p.category = "مانتو";
        p.colors = {"بژ", "مشکی"};
        p.details = "یقهٔ انگلیسی، دکمه‌های چوبی، جیب‌دار";
        p.folder = folder;
        for (int k = 0; k < 8; ++k)
          p.photos.push_back({"IMG_" + std::to_string(10000 + i * 8 + k) + ".jpg", k % 2 ? "بژ" : "مشکی",
                              static_cast<std::uint32_t>(k)});
        products.push_back(std::move(p));
      }
      if (!workspace::replace_folder_products(ws, scope, folder, products)) setup_failed("products not stored");
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string ours() {
  Fixture& f = fixture();
  auto products = studio::catalog_products(f.app, f.ws);
  if (!products) setup_failed("catalog_products failed");
  return pjson::to_text(*products);
}

// The two statements of the store on raw SQLite, written with nlohmann.
std::string baseline(sqlite3* db, const std::string& scope) {
  sqlite3_stmt* list = nullptr;
  sqlite3_prepare_v3(db,
                     "SELECT id, name, category, colors, details, folder, created_at, updated_at, note, price, "
                     "old_price, price_note, in_stock, last_posted_at FROM products WHERE scope_key = ?1 "
                     "ORDER BY created_at DESC, rowid ASC",
                     -1, 0, &list, nullptr);
  sqlite3_bind_text(list, 1, scope.data(), static_cast<int>(scope.size()), SQLITE_STATIC);
  nlohmann::json out = nlohmann::json::array();
  std::unordered_map<std::string, std::size_t> at;
  const auto text = [](sqlite3_stmt* st, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
  };
  while (sqlite3_step(list) == SQLITE_ROW) {
    nlohmann::json p = nlohmann::json::object();
    p["id"] = text(list, 0);
    p["name"] = text(list, 1);
    p["category"] = text(list, 2);
    p["colors"] = nlohmann::json::parse(text(list, 3));
    p["details"] = text(list, 4);
    p["folder"] = text(list, 5);
    p["photos"] = nlohmann::json::array();
    p["note"] = text(list, 8);
    p["created_at"] = sqlite3_column_int64(list, 6);
    p["updated_at"] = sqlite3_column_int64(list, 7);
    p["price"] = text(list, 9);
    p["old_price"] = text(list, 10);
    p["price_note"] = text(list, 11);
    p["in_stock"] = sqlite3_column_type(list, 12) == SQLITE_NULL ? nlohmann::json() : nlohmann::json(sqlite3_column_int64(list, 12) != 0);
    p["last_posted_at"] = sqlite3_column_type(list, 13) == SQLITE_NULL ? nlohmann::json() : nlohmann::json(sqlite3_column_int64(list, 13));
    at.emplace(p["id"].get<std::string>(), out.size());
    out.push_back(std::move(p));
  }
  sqlite3_finalize(list);
  sqlite3_stmt* photos = nullptr;
  sqlite3_prepare_v3(db,
                     "SELECT pp.product_id, pp.rel_path, pp.color, pp.position FROM products p "
                     "JOIN product_photos pp ON pp.product_id = p.id WHERE p.scope_key = ?1",
                     -1, 0, &photos, nullptr);
  sqlite3_bind_text(photos, 1, scope.data(), static_cast<int>(scope.size()), SQLITE_STATIC);
  while (sqlite3_step(photos) == SQLITE_ROW) {
    const auto it = at.find(text(photos, 0));
    if (it == at.end()) continue;
    out[it->second]["photos"].push_back(
        {{"rel_path", text(photos, 1)}, {"color", text(photos, 2)}, {"position", sqlite3_column_int64(photos, 3)}});
  }
  sqlite3_finalize(photos);
  for (auto& p : out)
    std::sort(p["photos"].begin(), p["photos"].end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a["position"] < b["position"]; });
  return out.dump();
}

sqlite3* open_raw() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((fixture().dir / "ws" / "studio.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    setup_failed("raw database not opened");
  return db;
}

void check_same() {
  sqlite3* db = open_raw();
  const auto a = nlohmann::json::parse(ours());
  const auto b = nlohmann::json::parse(baseline(db, fixture().scope));
  sqlite3_close(db);
  if (a.size() != 1000 || a != b) setup_failed("the two replies differ");
}

void BM_CatalogProducts_ours(benchmark::State& state) {
  check_same();
  for (auto _ : state) {
    auto text = ours();
    benchmark::DoNotOptimize(text);
  }
}

void BM_CatalogProducts_baseline(benchmark::State& state) {
  sqlite3* db = open_raw();
  for (auto _ : state) {
    auto text = baseline(db, fixture().scope);
    benchmark::DoNotOptimize(text);
  }
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_CatalogProducts_ours)->Name("catalog_products/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogProducts_baseline)->Name("catalog_products/baseline_raw_sqlite_nlohmann")->Unit(benchmark::kMillisecond);
