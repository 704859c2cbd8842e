// The work library listing over 100000 items of one scope, with filters and paging, against the
// same count, page and tag statements run on plain SQLite in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"
#include "workspace/library.hpp"
#include "workspace/workspace.hpp"

namespace {

const std::string kScope(64, 'a');
constexpr int kItems = 100000;
const std::vector<std::string> kFolders = {"/photos/a", "/photos/b", "/photos/c", "/photos/d"};
const std::vector<std::string> kStates = {"raw", "raw", "selected", "rejected", "cutout", "edited", "ready"};

struct Library {
  testing_support::TempDir dir{"pelmora-bench"};
  workspace::Workspace ws = std::move(*workspace::Workspace::open(dir / "ws"));
  Library() {
    // Every folder is reconciled as the store does it, then marks, states and tags are spread. The
    // workspace never runs ANALYZE, so neither does the fixture: the plans are those of a real file.
    for (std::size_t f = 0; f < kFolders.size(); ++f) {
      std::vector<workspace::LibraryFile> files;
      for (int i = 0; i < kItems / static_cast<int>(kFolders.size()); ++i) {
        const int n = static_cast<int>(f) * kItems + i;
        files.push_back({"shoot" + std::to_string(i % 40) + "/IMG_" + std::to_string(n) + ".jpg",
                         i % 3 ? "2024:0" + std::to_string(1 + i % 9) + ":1" + std::to_string(i % 10) + " 10:00:00"
                               : "",
                         "photo", static_cast<std::uint64_t>(1000 + i), 1700000000 + i});
      }
      auto r = workspace::reconcile_library_folder(ws, kScope, "shoot-" + std::to_string(f), kFolders[f], "", files);
      if (!r || r->added != files.size()) std::abort();
    }
    auto marked = ws.with_conn([&](workspace::Conn& c) {
      return c.immediate([&]() -> workspace::WsResult<void> {
        for (std::size_t s = 0; s < kStates.size(); ++s) {
          auto r = c.execute("UPDATE library_items SET state = ?1 WHERE rowid % ?2 = ?3", kStates[s],
                             static_cast<std::int64_t>(kStates.size()), static_cast<std::int64_t>(s));
          if (!r) return workspace::fail(r.error());
        }
        for (const char* sql :
             {"UPDATE library_items SET priority = rowid % 4, product = CASE WHEN rowid % 5 = 0 THEN 'p' || (rowid % 50) "
              "ELSE '' END, missing = (rowid % 97 = 0)",
              "INSERT INTO library_tags (scope_key, folder, rel_path, tag) SELECT scope_key, folder, rel_path, "
              "'tag' || (rowid % 30) FROM library_items WHERE rowid % 7 != 0"}) {
          if (auto r = c.exec_batch(sql); !r) return workspace::fail(r.error());
        }
        return {};
      });
    });
    if (!marked) std::abort();
  }
};

Library& library() {
  static Library lib;
  return lib;
}

workspace::LibraryFilter default_filter() {
  workspace::LibraryFilter f;
  f.limit = 120;
  f.offset = 2400;
  f.folders = std::vector<std::string>{kFolders[0], kFolders[1], kFolders[2]};
  return f;
}

workspace::LibraryFilter narrow_filter() {
  workspace::LibraryFilter f;
  f.limit = 120;
  f.offset = 120;
  f.states = {"selected", "raw"};
  f.min_priority = 1;
  f.text = "shoot1";
  f.order = "name";
  f.folders = kFolders;
  return f;
}

workspace::LibraryFilter tag_filter() {
  workspace::LibraryFilter f;
  f.limit = 120;
  f.tag = "tag9";
  f.order = "taken";
  f.folders = kFolders;
  return f;
}

void run_ours(benchmark::State& st, const workspace::LibraryFilter& filter) {
  auto& lib = library();
  for (auto _ : st) {
    auto page = workspace::list_library_items(lib.ws, kScope, filter);
    if (!page || page->items.empty()) st.SkipWithError("no page");
    benchmark::DoNotOptimize(page);
  }
}

// The statements the listing builds for each filter, written out by hand, run on the same
// connection with the same binds; rows are copied into the same records.
struct Plain {
  std::string where;
  std::vector<std::string> binds;  // texts; integers are written in the SQL below as binds too
  std::vector<std::int64_t> ints;  // bound after the texts, in order
  std::string order;
};

Plain plain_default() {
  return {"i.scope_key = ?1 AND i.missing = 0 AND i.folder IN (?2,?3,?4)",
          {kScope, kFolders[0], kFolders[1], kFolders[2]},
          {},
          "i.priority DESC, i.taken_at = '', i.taken_at ASC, i.rel_path ASC"};
}
Plain plain_narrow() {
  return {"i.scope_key = ?1 AND i.missing = 0 AND i.folder IN (?2,?3,?4,?5) AND i.state IN (?6,?7) AND "
          "i.priority >= ?9 AND i.rel_path LIKE ?8 ESCAPE '\\'",
          {kScope, kFolders[0], kFolders[1], kFolders[2], kFolders[3], "selected", "raw", "%shoot1%"},
          {1},
          "i.rel_path ASC"};
}
Plain plain_tag() {
  return {"i.scope_key = ?1 AND i.missing = 0 AND i.folder IN (?2,?3,?4,?5) AND EXISTS (SELECT 1 FROM library_tags t "
          "WHERE t.scope_key = i.scope_key AND t.folder = i.folder AND t.rel_path = i.rel_path AND t.tag = ?6)",
          {kScope, kFolders[0], kFolders[1], kFolders[2], kFolders[3], "tag9"},
          {},
          "i.taken_at = '', i.taken_at ASC, i.rel_path ASC"};
}

std::string text_at(sqlite3_stmt* st, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))) : std::string();
}

void run_plain(benchmark::State& st, const Plain& q, std::int64_t limit, std::int64_t offset) {
  auto& lib = library();
  const std::string count_sql = "SELECT COUNT(*) FROM library_items i WHERE " + q.where;
  const std::string page_sql =
      "SELECT i.folder, i.rel_path, i.kind, i.size, i.mtime, i.taken_at, i.shoot_id, i.product, i.campaign_id, "
      "i.priority, i.state, i.note, i.session_id, i.attempt, i.missing FROM library_items i WHERE " +
      q.where + " ORDER BY " + q.order + " LIMIT ? OFFSET ?";
  auto bind = [&](sqlite3_stmt* s) {
    int i = 1;
    for (const auto& b : q.binds) sqlite3_bind_text(s, i++, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
    for (const auto v : q.ints) sqlite3_bind_int64(s, i++, v);
    return i;
  };
  for (auto _ : st) {
    auto conn = lib.ws.lock_connection();
    sqlite3* db = conn.raw();
    workspace::LibraryPage page;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, count_sql.c_str(), -1, &s, nullptr);
    bind(s);
    if (sqlite3_step(s) == SQLITE_ROW) page.total = static_cast<std::uint32_t>(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, page_sql.c_str(), -1, &s, nullptr);
    const int next = bind(s);
    sqlite3_bind_int64(s, next, limit);
    sqlite3_bind_int64(s, next + 1, offset);
    while (sqlite3_step(s) == SQLITE_ROW) {
      workspace::LibraryItem it;
      it.folder = text_at(s, 0);
      it.rel_path = text_at(s, 1);
      it.kind = text_at(s, 2);
      it.size = static_cast<std::uint64_t>(sqlite3_column_int64(s, 3));
      it.mtime = sqlite3_column_int64(s, 4);
      it.taken_at = text_at(s, 5);
      it.shoot_id = text_at(s, 6);
      it.product = text_at(s, 7);
      it.campaign_id = text_at(s, 8);
      it.priority = static_cast<std::uint8_t>(sqlite3_column_int64(s, 9));
      it.state = text_at(s, 10);
      it.note = text_at(s, 11);
      it.session_id = text_at(s, 12);
      it.attempt = static_cast<std::uint32_t>(sqlite3_column_int64(s, 13));
      it.missing = sqlite3_column_int64(s, 14) != 0;
      page.items.push_back(std::move(it));
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db,
                       "SELECT tag FROM library_tags WHERE scope_key = ?1 AND folder = ?2 AND rel_path = ?3 "
                       "ORDER BY tag",
                       -1, &s, nullptr);
    for (auto& it : page.items) {
      sqlite3_reset(s);
      sqlite3_bind_text(s, 1, kScope.data(), static_cast<int>(kScope.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 2, it.folder.data(), static_cast<int>(it.folder.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 3, it.rel_path.data(), static_cast<int>(it.rel_path.size()), SQLITE_STATIC);
      while (sqlite3_step(s) == SQLITE_ROW) it.tags.push_back(text_at(s, 0));
    }
    sqlite3_finalize(s);
    if (page.items.empty()) st.SkipWithError("no page");
    benchmark::DoNotOptimize(page);
  }
}

void library_page_default_ours(benchmark::State& st) { run_ours(st, default_filter()); }
void library_page_default_baseline(benchmark::State& st) { run_plain(st, plain_default(), 120, 2400); }
void library_page_narrow_ours(benchmark::State& st) { run_ours(st, narrow_filter()); }
void library_page_narrow_baseline(benchmark::State& st) { run_plain(st, plain_narrow(), 120, 120); }
void library_page_tag_ours(benchmark::State& st) { run_ours(st, tag_filter()); }
void library_page_tag_baseline(benchmark::State& st) { run_plain(st, plain_tag(), 120, 0); }

}  // namespace

BENCHMARK(library_page_default_ours)->Name("library_page_default/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(library_page_default_baseline)->Name("library_page_default/baseline_sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK(library_page_narrow_ours)->Name("library_page_narrow/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(library_page_narrow_baseline)->Name("library_page_narrow/baseline_sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK(library_page_tag_ours)->Name("library_page_tag/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(library_page_tag_baseline)->Name("library_page_tag/baseline_sqlite")->Unit(benchmark::kMillisecond);
