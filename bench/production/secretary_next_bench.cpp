// `secretary_next` for the queue page through the command table (1,000 products, 300 secretary
// items, 200 queued posts), against the same reads done as bare prepared SQLite statements on the
// same database: the products' facts, the brand's queue with each post's send record,
// the settings the look reads, and the library counts. The look is the quick one: no socket is
// opened.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/production/secretary_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "lib/command_table.hpp"
#include "lib/studio_secrets.hpp"
#include "records/signin.hpp"
#include "secrets/secret_store.hpp"
#include "testing/temp_dir.hpp"
#include "tests/support/fake_app.hpp"
#include "workspace/catalog.hpp"
#include "workspace/queue.hpp"
#include "workspace/secretary.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace {

constexpr int kProducts = 1000;
constexpr int kItems = 300;
constexpr int kQueued = 200;
// Used for the settings and for every queued post, so the posts belong to the server that the
// studio is set to.
constexpr const char* kOrigin = "https://pelmora.example";

// The constructor returns at the first failed step and leaves `ready` false; both benchmarks test
// it before they touch anything else. `table` takes `app` and `runtime`, so it is declared after
// them.
struct Studio {
  testing_support::TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  studio::test::FakeApp app;
  core::Runtime runtime{{.task_threads = 1, .blocking_threads = 1}};
  studio::CommandTable table{app, runtime};
  std::string brand_scope;
  bool ready = false;

  Studio() {
    auto opened = workspace::Workspace::open(dir.path() / "ws");
    if (!opened) return;
    ws = std::make_shared<workspace::Workspace>(std::move(*opened));
    // The workspace and the secrets are placed in the app's state before any command is
    // dispatched. `ws` stays shared, so the baseline can ask it for the database path.
    app.state().manage(ws);
    app.state().manage(std::make_shared<studio::Secrets>(std::make_shared<secret_store::MemorySecretStore>()));
    studio::Settings settings = studio::default_settings();
    settings.server_url = kOrigin;
    if (!workspace::set_setting(*ws, "app_settings", settings) ||
        !workspace::write_selected_brand(*ws, "t1", "b1", "Brand"))
      return;
    // Read after the settings and the brand are stored. The products go in under this scope, and
    // the bare statements bind the same one.
    brand_scope = studio::current_brand_scope(*ws).value_or("");
    std::vector<workspace::ProductInput> products(kProducts);
    for (int i = 0; i < kProducts; ++i) {
      products[i].name = "محصول " + std::to_string(i);
      products[i].photos = {{"p" + std::to_string(i) + ".jpg", "", 0}};
    }
    if (!workspace::replace_folder_products(*ws, brand_scope, "/photos", products)) return;
    // Secretary items are stored under a personal scope, not under the brand scope used for the
    // products.
    const auto person = studio::personal_scope_key(*ws);
    if (!person) return;
    for (int i = 0; i < kItems; ++i) {
      // Every third item, starting with 0, is a suggestion: 100 suggestions and 200 tasks. The
      // last field differs for each item, so the upsert has 300 separate keys and does not write
      // over one row.
      workspace::NewSecretaryItem item{i % 3 ? "task" : "suggestion", "task", "مورد " + std::to_string(i), "", "normal",
                                       std::nullopt, "user", "", "k" + std::to_string(i)};
      if (!workspace::upsert_secretary_item(*ws, *person, item)) return;
    }
    for (int i = 0; i < kQueued; ++i) {
      workspace::NewPost p;
      p.tenant_id = "t1";
      p.brand_id = "b1";
      p.network = "instagram";
      p.format = "post";
      p.account_ids = {"a1"};
      p.image_path = "/w/projects/x/outputs/" + std::to_string(i) + ".jpg";
      p.image_sha256 = std::string(64, 'a');
      p.width = 1080;
      p.height = 1350;
      p.caption = "caption";
      p.server_origin = kOrigin;
      // The times are 3,600 apart. The last is 1,800,000,000 + 199 × 3,600 = 1,800,716,400, which
      // still fits in a 32-bit int.
      p.scheduled_at = 1'800'000'000 + i * 3600;
      if (!workspace::insert_queued_post(*ws, p)) return;
    }
    // The module is opened before its commands are registered, and `ready` is set only after both.
    table.begin_module("secretary");
    studio::register_secretary_commands(table);
    ready = true;
  }
  // A destructor body runs before the members are destroyed, so the runtime is shut down while the
  // table and the app still exist.
  ~Studio() { runtime.shutdown(); }
};

Studio& studio_once() {
  static Studio s;
  return s;
}

void next_through_table(benchmark::State& st) {
  Studio& s = studio_once();
  if (!s.ready) {
    st.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : st) {
    // Each call gets its own Answers. The iteration ends only when wait() has handed over the
    // replies, so the time runs from dispatch to answer.
    studio::test::Answers answers;
    s.table.dispatch(studio::test::make_call("secretary_next", nlohmann::json{{"page", "queue"}}, answers));
    auto replies = answers.wait();
    if (replies.empty() || !replies.front().ok) {
      st.SkipWithError("secretary_next failed");
      return;
    }
    benchmark::DoNotOptimize(replies);
  }
}

// Owns one prepared statement and finalizes it at the end, so hand it round by pointer as the loop
// below does. The persistent flag tells SQLite that the statement will be kept and run many times.
struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr); }
  ~Statement() { sqlite3_finalize(s); }
  // Steps through every row, touching each column.
  std::size_t run() {
    std::size_t bytes = 0;
    // sqlite3_column_bytes turns a number into text to measure it and gives 0 for NULL, so every
    // column is really read. The sum gives the caller a value that depends on all of them.
    while (sqlite3_step(s) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(s); ++c) bytes += static_cast<std::size_t>(sqlite3_column_bytes(s, c));
    // A statement must be reset before it can be bound again. The reset keeps the old bindings, so
    // callers bind a new value before each run.
    sqlite3_reset(s);
    return bytes;
  }
};

void bare_statements(benchmark::State& st) {
  Studio& s = studio_once();
  sqlite3* db = nullptr;
  // `ready` comes first because `ws` may be null after a failed set-up. The baseline opens its own
  // read-only connection to the same database file.
  if (!s.ready || sqlite3_open_v2(s.ws->db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    st.SkipWithError("set-up failed");
    return;
  }
  {
    Statement settings(db, "SELECT value FROM settings WHERE key = ?1");
    Statement book(db, "SELECT * FROM brand_books WHERE scope_key = ?1");
    Statement products(db,
                       "SELECT id, name, note, price, in_stock, last_posted_at FROM products WHERE scope_key = ?1 "
                       "ORDER BY created_at DESC, rowid ASC");
    Statement queue(db, "SELECT * FROM post_queue WHERE brand_id = ?1 ORDER BY created_at DESC, rowid DESC");
    Statement outbox(db, "SELECT * FROM send_outbox WHERE post_id = ?1");
    Statement library(db, "SELECT state, COUNT(*) FROM library_items WHERE scope_key = ?1 GROUP BY state");
    const char* keys[] = {"app_settings", "tutorial_progress", "rule_proposals"};
    for (auto _ : st) {
      std::size_t bytes = 0;
      for (const char* key : keys) {
        sqlite3_bind_text(settings.s, 1, key, -1, SQLITE_STATIC);
        bytes += settings.run();
      }
      // These three take the scope key as their only parameter, so one loop can bind and run them.
      for (Statement* stmt : {&book, &products, &library}) {
        sqlite3_bind_text(stmt->s, 1, s.brand_scope.c_str(), -1, SQLITE_STATIC);
        bytes += stmt->run();
      }
      sqlite3_bind_text(queue.s, 1, "b1", -1, SQLITE_STATIC);
      std::vector<std::string> ids;
      // Only column 0 is read, and it is used as the post id, so `SELECT *` here relies on the id
      // being the table's first column. The ids are collected first and the send records are then
      // looked up one post at a time.
      while (sqlite3_step(queue.s) == SQLITE_ROW)
        ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(queue.s, 0)));
      sqlite3_reset(queue.s);
      for (const std::string& id : ids) {
        // SQLITE_STATIC makes no copy, so `ids` has to live until the run is over. The next pass
        // binds a new pointer before it steps again.
        sqlite3_bind_text(outbox.s, 1, id.c_str(), -1, SQLITE_STATIC);
        bytes += outbox.run();
      }
      benchmark::DoNotOptimize(bytes);
    }
  }
  // The inner block has ended, so every Statement is finalized by now; sqlite3_close refuses to
  // close a connection that still has open statements.
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(next_through_table)->Name("secretary_next_queue/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(bare_statements)->Name("secretary_next_queue/baseline_bare_sqlite")->Unit(benchmark::kMicrosecond);
