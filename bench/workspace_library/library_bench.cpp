// The work library over 100000 items of one scope (or PELMORA_BENCH_LIBRARY_ITEMS): a listing page (count, page rows and their tags)
// for six filters, the state counts, the tag counts, the shoots with their counts and the reads of
// the library overview, each against the plain statements that define them
// (tests/library_reference.hpp) in the same run: the baseline runs them on a copy of the same file
// without the listing's indexes and the stored counts; "baseline_plain_with_indexes" runs them on the
// workspace's own file, where SQLite may pick those indexes for them. Before timing, every shape
// checks once that all give the same result. Apart, texts that must visit every match: one or two
// characters, or one that most paths hold; and the narrow page right after a write to the file:
// the workspace's own (one note, or a triage of 500 items), which the count kept for paging on
// follows, or another program's, after which the text is counted again.
//
// Writes (a first scan of 20000 files, a triage of 500 items) are measured on the workspace and on
// a copy of it without the stored counts' triggers, tables and indexes.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bench_run.hpp"
#include "library_reference.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/catalog.hpp"
#include "workspace/library.hpp"
#include "workspace/workspace.hpp"

namespace {

const std::string kScope(64, 'a');
// PELMORA_BENCH_LIBRARY_ITEMS sets another size (a multiple of 4), to see which shapes grow with it;
// over small inputs, 4000.
const int kItems = [] {
  const char* v = std::getenv("PELMORA_BENCH_LIBRARY_ITEMS");
  const int n = v ? std::atoi(v) : 0;
  return n >= 1000 ? n / 4 * 4 : bench::sized(100000, 4000);
}();
const std::vector<std::string> kFolders = {"/photos/a", "/photos/b", "/photos/c", "/photos/d"};
const std::vector<std::string> kStates = {"raw", "raw", "selected", "rejected", "cutout", "edited", "ready"};

// Drops what the stored counts add to a file: triggers first, then tables and indexes.
void drop_stored_counts(sqlite3* db) {
  std::vector<std::string> drops;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT 'DROP ' || upper(type) || ' ' || name FROM sqlite_master WHERE (name GLOB 'pelmora_count_*' "
                         "OR name GLOB 'pelmora_path_*' OR name GLOB 'pelmora_shoot_*' OR name = 'pelmora_schema_steps') "
                         "AND type IN ('trigger', 'index') OR name IN ('pelmora_count_cells', 'pelmora_count_products', "
                         "'pelmora_count_tag_cells', 'pelmora_count_tags', 'pelmora_path_search', 'pelmora_schema_steps') "
                         "ORDER BY type = 'table', type = 'index'",
                         -1, &st, nullptr) != SQLITE_OK)
    bench::cannot_run("the stored counts could not be listed");
  while (sqlite3_step(st) == SQLITE_ROW) drops.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const auto& sql : drops)
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) bench::cannot_run("a stored count could not be dropped");
}

struct Library {
  testing_support::TempDir dir{"pelmora-bench"};
  workspace::Workspace ws = std::move(*workspace::Workspace::open(dir / "ws"));
  std::optional<workspace::Workspace> without_counts;  // a copy without the stored counts
  sqlite3* today_db = nullptr;
  sqlite3* other_db = nullptr;  // another program's connection to the workspace's file
  std::mutex today_mutex;

  // The connection to today's file, as the plain statements take it.
  workspace::Conn today() { return workspace::Conn(std::unique_lock<std::mutex>(today_mutex), today_db); }
  ~Library() {
    sqlite3_close_v2(today_db);
    sqlite3_close_v2(other_db);
  }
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
      if (!r || r->added != files.size()) bench::cannot_run("the photos were not added");
    }
    auto marked = ws.with_conn([&](workspace::Conn& c) {
      return c.immediate([&]() -> workspace::WsResult<void> {
        for (std::size_t s = 0; s < kStates.size(); ++s) {
          auto r = c.execute("UPDATE library_items SET state = ?1 WHERE rowid % ?2 = ?3", kStates[s],
                             static_cast<std::int64_t>(kStates.size()), static_cast<std::int64_t>(s));
          if (!r) return workspace::fail(r.error());
        }
        for (const char* sql :
             {"INSERT INTO library_shoots (scope_key, id, title, kind, day, created_at) SELECT scope_key, shoot_id, "
              "'shoot', 'shoot', '', 1 FROM library_items GROUP BY scope_key, shoot_id",
              "UPDATE library_items SET priority = rowid % 4, product = CASE WHEN rowid % 5 = 0 THEN 'p' || (rowid % 50) "
              "ELSE '' END, missing = (rowid % 97 = 0)",
              "INSERT INTO library_tags (scope_key, folder, rel_path, tag) SELECT scope_key, folder, rel_path, "
              "'tag' || (rowid % 30) FROM library_items WHERE rowid % 7 != 0"}) {
          if (auto r = c.exec_batch(sql); !r) return workspace::fail(r.error());
        }
        return {};
      });
    });
    if (!marked) bench::cannot_run("the photos were not marked");
    // Today's file: the same bytes without the listing's indexes, which only Workspace::open makes.
    auto flushed = ws.with_conn([](workspace::Conn& c) { return c.exec_batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
    const auto copy = dir / "today.db";
    std::filesystem::copy_file(ws.db_path(), copy);
    std::filesystem::create_directories(dir / "plain");
    std::filesystem::copy_file(ws.db_path(), dir / "plain" / "studio.db");
    auto opened = workspace::Workspace::open(dir / "plain");
    if (!opened) bench::cannot_run("the workspace did not open");
    without_counts.emplace(std::move(*opened));
    (void)without_counts->with_conn([](workspace::Conn& c) {
      drop_stored_counts(c.raw());
      return workspace::WsResult<void>{};
    });
    if (!flushed || sqlite3_open_v2(copy.c_str(), &today_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ||
        sqlite3_busy_timeout(today_db, 5000) ||
        sqlite3_exec(today_db,
                     "PRAGMA journal_mode = WAL; DROP INDEX pelmora_library_filter; "
                     "DROP INDEX pelmora_library_by_shoot; DROP INDEX pelmora_library_by_priority; "
                     "DROP INDEX pelmora_library_by_name; "
                     "DROP INDEX pelmora_library_by_taken; DROP INDEX pelmora_library_by_added; "
                     "DROP INDEX pelmora_library_states; DROP INDEX pelmora_library_tag_items;",
                     nullptr, nullptr, nullptr))
      bench::cannot_run("the baseline indexes could not be dropped");
    drop_stored_counts(today_db);
    if (sqlite3_open_v2(ws.db_path().c_str(), &other_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ||
        sqlite3_busy_timeout(other_db, 5000))
      bench::cannot_run("the baseline database did not open");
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

// Two filters in turn, so that nothing one page kept serves the next: the first page of a filter.
void page_in_turn(benchmark::State& st, const workspace::LibraryFilter& a, const workspace::LibraryFilter& b, Side side) {
  bool first = true;
  for (auto _ : st) {
    const workspace::LibraryFilter& f = first ? a : b;
    first = !first;
    auto r = run_as(
        side, [&] { return workspace::list_library_items(library().ws, kScope, f); },
        [&](workspace::Conn& c) { return wsref::list_items(c, kScope, f); });
    if (!r || r->items.empty()) st.SkipWithError("empty result");
    benchmark::DoNotOptimize(r);
  }
}

// 500 items spread over the library, as the triage writes them.
std::vector<workspace::LibraryItemKey> triage_keys() {
  std::vector<workspace::LibraryItemKey> keys;
  for (int i = 0; i < 500; ++i) {
    const int n = i * 199 % kItems;
    const auto folder = static_cast<std::size_t>(n / (kItems / static_cast<int>(kFolders.size())));
    const int in_folder = n % (kItems / static_cast<int>(kFolders.size()));
    keys.push_back({kFolders[folder], "shoot" + std::to_string(in_folder % 40) + "/IMG_" +
                                          std::to_string(static_cast<int>(folder) * kItems + in_folder) + ".jpg"});
  }
  return keys;
}

// The same page right after `write` (outside the timing): the count kept for paging on follows
// the workspace's own writes, and is made again after another program's.
template <class Write>
void page_after(benchmark::State& st, const workspace::LibraryFilter& f, Side side, Write write) {
  auto& lib = library();
  for (auto _ : st) {
    st.PauseTiming();
    const bool written = write();
    st.ResumeTiming();
    if (!written) st.SkipWithError("the write failed");
    auto r = run_as(
        side, [&] { return workspace::list_library_items(lib.ws, kScope, f); },
        [&](workspace::Conn& c) { return wsref::list_items(c, kScope, f); });
    if (!r || r->items.empty()) st.SkipWithError("empty result");
    benchmark::DoNotOptimize(r);
  }
}

// A note of one item rewritten by the workspace.
void page_after_write(benchmark::State& st, const workspace::LibraryFilter& f, Side side) {
  page_after(st, f, side, [] {
    return library()
        .ws.with_conn([](workspace::Conn& c) {
          return c.exec_batch("UPDATE library_items SET note = note || '' WHERE rowid = 1");
        })
        .has_value();
  });
}

// 500 items triaged by the workspace: states and priorities the narrow filter counts.
void page_after_triage(benchmark::State& st, const workspace::LibraryFilter& f, Side side) {
  const auto keys = triage_keys();
  int round = 0;
  page_after(st, f, side, [&] {
    workspace::LibraryPatch patch;
    patch.state = round % 2 ? "selected" : "rejected";
    patch.priority = static_cast<std::uint8_t>(round++ % 4);
    auto r = workspace::update_library_items(library().ws, kScope, keys, patch);
    return r && *r != 0;
  });
}

// A note of one item rewritten by another program: the count is made again.
void page_after_other_write(benchmark::State& st, const workspace::LibraryFilter& f, Side side) {
  page_after(st, f, side, [] {
    return sqlite3_exec(library().other_db, "UPDATE library_items SET note = CASE note WHEN '' THEN 'x' ELSE '' END WHERE rowid = 1", nullptr,
                        nullptr, nullptr) == SQLITE_OK;
  });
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

std::string shoots_text(const std::vector<workspace::LibraryShoot>& shoots) {
  std::string out;
  for (const auto& s : shoots)
    out += s.id + "=" + std::to_string(s.total) + "," + std::to_string(s.selected) + "," + std::to_string(s.missing) + ";";
  return out;
}

void shoots(benchmark::State& st, Side side) {
  measure(
      st, side, [&] { return workspace::list_library_shoots(library().ws, kScope); },
      [&](workspace::Conn& c) { return wsref::shoots(c, kScope); }, shoots_text,
      [](const std::vector<workspace::LibraryShoot>& s) { return !s.empty(); });
}

// The library overview's reads of the store: products, shoots with counts, state and tag counts.
struct OverviewReads {
  std::vector<workspace::LibraryShoot> shoots;
  workspace::LibraryCounts counts;
  std::vector<workspace::LibraryTagCount> tags;
  std::size_t products = 0;
};

std::string overview_text(const OverviewReads& o) {
  return shoots_text(o.shoots) + counts_text(o.counts) + tags_text(o.tags) + std::to_string(o.products);
}

void overview(benchmark::State& st, Side side) {
  auto& lib = library();
  auto products = [&]() -> std::size_t {
    auto p = workspace::list_products(lib.ws, kScope);
    return p ? p->size() : 0;
  };
  measure(
      st, side,
      [&]() -> workspace::WsResult<OverviewReads> {
        OverviewReads o;
        o.products = products();
        auto s = workspace::list_library_shoots(lib.ws, kScope);
        auto c = workspace::library_state_counts(lib.ws, kScope, std::nullopt);
        auto t = workspace::library_tag_counts(lib.ws, kScope);
        if (!s || !c || !t) return workspace::fail(workspace::WorkspaceError::db("overview"));
        o.shoots = std::move(*s), o.counts = *c, o.tags = std::move(*t);
        return o;
      },
      [&](workspace::Conn& conn) -> workspace::WsResult<OverviewReads> {
        // The products on the same connection: the store's read would wait for it.
        OverviewReads o;
        auto listed = conn.prepare("SELECT count(*) FROM products WHERE scope_key = ?1");
        if (!listed) return workspace::fail(std::move(listed).error());
        listed->bind_all(kScope);
        auto n = listed->one([](const workspace::Statement& r) { return r.u64_floor(0); });
        if (!n) return workspace::fail(std::move(n).error());
        o.products = static_cast<std::size_t>(n->value_or(0));
        auto s = wsref::shoots(conn, kScope);
        auto c = wsref::state_counts(conn, kScope, std::nullopt);
        auto t = wsref::tag_counts(conn, kScope);
        if (!s || !c || !t) return workspace::fail(workspace::WorkspaceError::db("overview"));
        o.shoots = std::move(*s), o.counts = *c, o.tags = std::move(*t);
        return o;
      },
      overview_text, [](const OverviewReads& o) { return !o.shoots.empty(); });
}

// Writes on the workspace ("ours") and on its copy without the stored counts (the baseline).
const workspace::Workspace& writer(bool ours) { return ours ? library().ws : *library().without_counts; }

// A first scan of 20000 new files; the rows are deleted again outside the timing.
void first_scan(benchmark::State& st, bool ours) {
  const auto& ws = writer(ours);
  std::vector<workspace::LibraryFile> files;
  for (int i = 0; i < bench::sized(20000, 200); ++i)
    files.push_back({"day" + std::to_string(i % 20) + "/DSC_" + std::to_string(i) + ".jpg", "2024:05:01 10:00:00",
                     "photo", static_cast<std::uint64_t>(5000 + i), 1700000000 + i});
  for (auto _ : st) {
    auto r = workspace::reconcile_library_folder(ws, kScope, "scan", "/scan", "", files);
    if (!r || r->added != files.size()) {
      st.SkipWithError("the scan failed");
      break;
    }
    st.PauseTiming();
    auto cleared =
        ws.with_conn([](workspace::Conn& c) { return c.exec_batch("DELETE FROM library_items WHERE folder = '/scan'"); });
    st.ResumeTiming();
    if (!cleared) {
      st.SkipWithError("the scan's rows stayed");
      break;
    }
  }
}

// A triage of 500 items spread over the library: state, priority and product each time.
void triage(benchmark::State& st, bool ours) {
  const auto& ws = writer(ours);
  const auto keys = triage_keys();
  int round = 0;
  for (auto _ : st) {
    workspace::LibraryPatch patch;
    patch.state = round % 2 ? "selected" : "rejected";
    patch.priority = static_cast<std::uint8_t>(round % 4);
    patch.product = round % 3 ? "p" + std::to_string(round % 7) : "";
    ++round;
    auto r = workspace::update_library_items(ws, kScope, keys, patch);
    if (!r || *r == 0) st.SkipWithError("the triage changed nothing");
  }
}

// Registers "<group>/ours", "<group>/baseline_plain_today" and "<group>/baseline_plain_with_indexes".
template <class Run, class... Args>
void compare(const std::string& group, Run run, Args... args) {
  for (const auto& [side, name] : {std::pair{Side::Ours, "/ours"}, std::pair{Side::Today, "/baseline_plain_today"},
                                   std::pair{Side::PlainWithIndexes, "/baseline_plain_with_indexes"}}) {
    benchmark::RegisterBenchmark((group + name).c_str(), run, args..., side)->Unit(benchmark::kMillisecond);
  }
}

using Filter = workspace::LibraryFilter;
using Folders = std::vector<std::string>;

const bool registered = [] {
  // The item list's default: three of the four granted folders, by priority, the 21st page of 120.
  compare("library_page_default", page,
          Filter{.limit = 120, .offset = bench::sized<std::uint64_t>(2400, 24), .folders = Folders{kFolders[0], kFolders[1], kFolders[2]}});
  // Two states, a minimum priority and a text, by name, the second page.
  compare("library_page_narrow", page,
          Filter{.states = {"selected", "raw"}, .min_priority = 1, .text = "shoot1", .order = "name", .limit = 120,
                 .offset = 120, .folders = kFolders});
  const Filter narrow{.states = {"selected", "raw"}, .min_priority = 1, .text = "shoot1", .order = "name", .limit = 120,
                      .offset = 120, .folders = kFolders};
  compare("library_page_narrow_after_write", page_after_write, narrow);
  // One tag, by capture time, the first page.
  compare("library_page_tag", page, Filter{.tag = "tag9", .order = "taken", .limit = 120, .folders = kFolders});
  // The same for two tags in turn: each page is the first of its tag.
  compare("library_page_tag_first", page_in_turn, Filter{.tag = "tag9", .order = "taken", .limit = 120, .folders = kFolders},
          Filter{.tag = "tag10", .order = "taken", .limit = 120, .folders = kFolders});
  // A text search that finds few items, by priority.
  compare("library_page_text", page, Filter{.text = "IMG_1234", .limit = 120, .folders = kFolders});
  // One product's 2000 items, by capture time.
  compare("library_page_product", page, Filter{.product = "p5", .order = "taken", .limit = 120, .folders = kFolders});
  // One shoot's 25000 items, by name, a page deep among them.
  compare("library_page_shoot", page,
          Filter{.shoot = "shoot-2", .order = "name", .limit = 120, .offset = bench::sized<std::uint64_t>(6000, 60), .folders = kFolders});
  compare("library_state_counts", state_counts, std::optional<std::string_view>());
  compare("library_state_counts_shoot", state_counts, std::optional<std::string_view>("shoot-1"));
  compare("library_tag_counts", tag_counts);
  compare("library_shoots", shoots);
  compare("library_overview_reads", overview);
  // Texts that every way must check match by match.
  compare("library_text_apart_two_chars", page, Filter{.text = "_1", .limit = 120, .folders = kFolders});
  compare("library_text_apart_most_paths", page, Filter{.text = "IMG", .limit = 120, .folders = kFolders});
  compare("library_text_apart_two_chars_after_write", page_after_write, Filter{.text = "_1", .limit = 120, .folders = kFolders});
  compare("library_text_apart_most_paths_after_write", page_after_write,
          Filter{.text = "IMG", .limit = 120, .folders = kFolders});
  // After a triage by the workspace (the items it changed stay changed, so this comes after every
  // shape that compares with today's file). Apart: after another program's write the text is
  // counted over every item again.
  compare("library_page_narrow_after_triage", page_after_triage, narrow);
  compare("library_page_narrow_apart_after_other_write", page_after_other_write, narrow);
  // Writes take long and vary with the shared disk: a fixed number of rounds, alternating sides.
  for (const auto& [name, run, rounds] : {std::tuple{"library_write_first_scan_20000", &first_scan, 6},
                                          std::tuple{"library_write_triage_500", &triage, 40}}) {
    benchmark::RegisterBenchmark((std::string(name) + "/ours").c_str(), run, true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(bench::times(rounds));
    benchmark::RegisterBenchmark((std::string(name) + "/baseline_without_stored_counts").c_str(), run, false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(bench::times(rounds));
  }
  return true;
}();

}  // namespace
