// The work library over 100000 items of one scope: a listing page (count, page rows and their tags)
// for six filters, the state counts and the tag counts, each against the plain statements that
// define them (tests/library_reference.hpp) in the same run: the baseline runs them on a copy of
// the same file as it is today, without the listing's indexes; "plain_with_indexes" runs them on
// the workspace's own file, where SQLite may pick those indexes for them. Before timing, every
// shape checks once that all give the same result.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "library_reference.hpp"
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
  sqlite3* today_db = nullptr;
  std::mutex today_mutex;

  // The connection to today's file, as the plain statements take it.
  workspace::Conn today() { return workspace::Conn(std::unique_lock<std::mutex>(today_mutex), today_db); }
  ~Library() { sqlite3_close_v2(today_db); }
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
    // Today's file: the same bytes without the listing's indexes, which only Workspace::open makes.
    auto flushed = ws.with_conn([](workspace::Conn& c) { return c.exec_batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
    const auto copy = dir / "today.db";
    std::filesystem::copy_file(ws.db_path(), copy);
    if (!flushed || sqlite3_open_v2(copy.c_str(), &today_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ||
        sqlite3_busy_timeout(today_db, 5000) ||
        sqlite3_exec(today_db,
                     "PRAGMA journal_mode = WAL; DROP INDEX pelmora_library_filter; "
                     "DROP INDEX pelmora_library_by_shoot; DROP INDEX pelmora_library_by_priority; "
                     "DROP INDEX pelmora_library_by_name; "
                     "DROP INDEX pelmora_library_by_taken; DROP INDEX pelmora_library_by_added; "
                     "DROP INDEX pelmora_library_states; DROP INDEX pelmora_library_tag_items;",
                     nullptr, nullptr, nullptr))
      std::abort();
  }
};

Library& library() {
  static Library lib;
  return lib;
}

std::string keys(const workspace::LibraryPage& page) {
  std::string out = std::to_string(page.total) + ":";
  for (const auto& it : page.items) {
    out += it.folder + "/" + it.rel_path + "[";
    for (const auto& t : it.tags) out += t + ",";
    out += "]";
  }
  return out;
}

std::string counts_text(const workspace::LibraryCounts& c) {
  std::string out;
  for (auto n : {c.total, c.raw, c.selected, c.rejected, c.cutout, c.edited, c.templated, c.ready, c.no_product,
                 c.missing})
    out += std::to_string(n) + ",";
  return out;
}

std::string tags_text(const std::vector<workspace::LibraryTagCount>& tags) {
  std::string out;
  for (const auto& t : tags) out += t.tag + "=" + std::to_string(t.count) + ",";
  return out;
}

// Who runs a shape: the store, or the plain statements on today's file or on the workspace's.
enum class Side { Ours, Today, PlainWithIndexes };

// Runs the store's function, or the plain one on the connection `side` names.
template <class Ours, class Plain>
auto run_as(Side side, Ours ours, Plain plain) {
  auto& lib = library();
  if (side == Side::Ours) return ours();
  if (side == Side::Today) {
    auto conn = lib.today();
    return plain(conn);
  }
  return lib.ws.with_conn([&](workspace::Conn& conn) { return plain(conn); });
}

template <class Ours, class Plain, class Text, class Check>
void measure(benchmark::State& st, Side side, Ours ours, Plain plain, Text text, Check usable) {
  auto mine = ours();
  auto today = run_as(Side::Today, ours, plain);
  auto same_file = run_as(Side::PlainWithIndexes, ours, plain);
  if (!mine || !today || !same_file || text(*mine) != text(*today) || text(*mine) != text(*same_file)) {
    st.SkipWithError("the store and the plain statements give different results");
    return;
  }
  for (auto _ : st) {
    auto r = run_as(side, ours, plain);
    if (!r || !usable(*r)) st.SkipWithError("empty result");
    benchmark::DoNotOptimize(r);
  }
}

void page(benchmark::State& st, const workspace::LibraryFilter& f, Side side) {
  measure(
      st, side, [&] { return workspace::list_library_items(library().ws, kScope, f); },
      [&](workspace::Conn& c) { return wsref::list_items(c, kScope, f); }, keys,
      [](const workspace::LibraryPage& p) { return !p.items.empty(); });
}

void state_counts(benchmark::State& st, std::optional<std::string_view> shoot, Side side) {
  measure(
      st, side, [&] { return workspace::library_state_counts(library().ws, kScope, shoot); },
      [&](workspace::Conn& c) { return wsref::state_counts(c, kScope, shoot); }, counts_text,
      [](const workspace::LibraryCounts& c) { return c.total != 0; });
}

void tag_counts(benchmark::State& st, Side side) {
  measure(
      st, side, [&] { return workspace::library_tag_counts(library().ws, kScope); },
      [&](workspace::Conn& c) { return wsref::tag_counts(c, kScope); }, tags_text,
      [](const std::vector<workspace::LibraryTagCount>& t) { return !t.empty(); });
}

// Registers "<group>/ours", "<group>/baseline_plain_today" and "<group>/plain_with_indexes".
template <class Run, class... Args>
void compare(const std::string& group, Run run, Args... args) {
  for (const auto& [side, name] : {std::pair{Side::Ours, "/ours"}, std::pair{Side::Today, "/baseline_plain_today"},
                                   std::pair{Side::PlainWithIndexes, "/plain_with_indexes"}}) {
    benchmark::RegisterBenchmark((group + name).c_str(), run, args..., side)->Unit(benchmark::kMillisecond);
  }
}

using Filter = workspace::LibraryFilter;
using Folders = std::vector<std::string>;

const bool registered = [] {
  // The item list's default: three of the four granted folders, by priority, the 21st page of 120.
  compare("library_page_default", page,
          Filter{.limit = 120, .offset = 2400, .folders = Folders{kFolders[0], kFolders[1], kFolders[2]}});
  // Two states, a minimum priority and a text, by name, the second page.
  compare("library_page_narrow", page,
          Filter{.states = {"selected", "raw"}, .min_priority = 1, .text = "shoot1", .order = "name", .limit = 120,
                 .offset = 120, .folders = kFolders});
  // One tag, by capture time, the first page.
  compare("library_page_tag", page, Filter{.tag = "tag9", .order = "taken", .limit = 120, .folders = kFolders});
  // A text search that finds few items, by priority.
  compare("library_page_text", page, Filter{.text = "IMG_1234", .limit = 120, .folders = kFolders});
  // One product's 2000 items, by capture time.
  compare("library_page_product", page, Filter{.product = "p5", .order = "taken", .limit = 120, .folders = kFolders});
  // One shoot's 25000 items, by name, a page deep among them.
  compare("library_page_shoot", page,
          Filter{.shoot = "shoot-2", .order = "name", .limit = 120, .offset = 6000, .folders = kFolders});
  compare("library_state_counts", state_counts, std::optional<std::string_view>());
  compare("library_state_counts_shoot", state_counts, std::optional<std::string_view>("shoot-1"));
  compare("library_tag_counts", tag_counts);
  return true;
}();

}  // namespace
