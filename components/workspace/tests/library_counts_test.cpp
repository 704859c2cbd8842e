// The work library's stored counts: after any mix of the store's writes and plain writes by a
// connection that knows nothing of them, after a program killed at any point, every count table
// holds exactly what grouping the rows gives, and the path index names exactly the items.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "library_reference.hpp"
#include "migrations_internal.hpp"
#include "store_fixture.hpp"
#include "workspace/library.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;
using wstest::RawDb;

// The statements run on the workspace's connection while it is set.
struct Trace {
  std::vector<std::string> sql;
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    static_cast<Trace*>(self)->sql.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
  }
};

std::vector<std::string> sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

constexpr const char* kCellDims = "missing != 0, folder, shoot_id, state, priority, kind, campaign_id";

// Every count table against the grouping of the rows it counts.
void expect_counts_true(const RawDb& db) {
  const std::string dims = kCellDims;
  EXPECT_EQ(sorted(db.rows("SELECT scope_key, " + dims + ", has_product, n FROM pelmora_count_cells")),
            sorted(db.rows("SELECT scope_key, " + dims + ", product != '', count(*) FROM library_items "
                           "GROUP BY scope_key, " + dims + ", product != ''")));
  EXPECT_EQ(sorted(db.rows("SELECT scope_key, product, " + dims + ", n FROM pelmora_count_products")),
            sorted(db.rows("SELECT scope_key, product, " + dims + ", count(*) FROM library_items WHERE product != '' "
                           "GROUP BY scope_key, product, " + dims)));
  std::string item_dims;
  for (std::string_view d : {"missing != 0", "folder", "shoot_id", "state", "priority", "kind", "campaign_id"})
    item_dims += std::string(item_dims.empty() ? "" : ", ") + "i." + std::string(d);
  EXPECT_EQ(sorted(db.rows("SELECT scope_key, tag, " + dims + ", has_product, n FROM pelmora_count_tag_cells")),
            sorted(db.rows("SELECT t.scope_key, t.tag, " + item_dims + ", i.product != '', count(*) FROM library_tags t "
                           "JOIN library_items i ON i.scope_key = t.scope_key AND i.folder = t.folder AND "
                           "i.rel_path = t.rel_path GROUP BY t.scope_key, t.tag, " + item_dims + ", i.product != ''")));
  EXPECT_EQ(sorted(db.rows("SELECT scope_key, tag, n FROM pelmora_count_tags")),
            sorted(db.rows("SELECT scope_key, tag, count(*) FROM library_tags GROUP BY scope_key, tag")));
  EXPECT_EQ(db.one("SELECT count(*) FROM pelmora_count_cells WHERE n <= 0"), "0");
  // The path index holds each item's path under its rowid, and nothing else.
  db.exec("INSERT INTO pelmora_path_search (pelmora_path_search, rank) VALUES ('integrity-check', 1)");
  EXPECT_EQ(db.one("SELECT count(*) FROM pelmora_path_search"), db.one("SELECT count(*) FROM library_items"));
}

class LibraryCountsTest : public wstest::StoreTest {
 protected:
  std::mt19937 rng{20261219};
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // The files of a scan under `sub` ("" for the whole folder).
  std::vector<LibraryFile> folder_files(int n, const std::string& sub) {
    std::vector<LibraryFile> files;
    for (int i = 0; i < n; ++i)
      if (pick(4) != 0 && (sub.empty() || "d" + std::to_string(i % 3) == sub))
        files.push_back({"d" + std::to_string(i % 3) + "/IMG_" + std::to_string(i) + ".jpg", "", i % 5 ? "photo" : "video",
                         static_cast<std::uint64_t>(pick(3)), 1});
    return files;
  }

  std::vector<LibraryItemKey> some_keys(const std::string& scope) {
    std::vector<LibraryItemKey> keys;
    for (const auto& r : raw().rows("SELECT folder || '|' || rel_path FROM library_items WHERE scope_key = '" + scope +
                                    "' ORDER BY random() LIMIT " + std::to_string(1 + pick(20)))) {
      const auto bar = r.find('|');
      keys.push_back({r.substr(0, bar), r.substr(bar + 1)});
    }
    return keys;
  }
};

TEST_F(LibraryCountsTest, EveryWriteKeepsEveryCountTableTrue) {
  const std::vector<std::string> folders = {"/f/a", "/f/b", "/f/c"};
  const std::vector<std::string> states = {"raw", "selected", "rejected"};
  const std::vector<std::string> tags = {"red", "blue", "green", "سبز"};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string& scope = pick(5) ? kScope : kOtherScope;
    const auto keys = some_keys(scope);
    switch (pick(12)) {
      case 0:
      case 1: {
        const std::string sub = pick(3) ? "" : "d1";
        ok(reconcile_library_folder(ws(), scope, "s" + std::to_string(pick(3)), folders[pick(3)], sub,
                                    folder_files(40, sub)));
        break;
      }
      case 2: {
        LibraryPatch patch;
        if (pick(2)) patch.state = states[pick(3)];
        if (pick(2)) patch.priority = static_cast<std::uint8_t>(pick(4));
        if (pick(2)) patch.product = pick(2) ? "p" + std::to_string(pick(3)) : "";
        if (pick(2)) patch.campaign_id = pick(2) ? "c1" : "";
        if (pick(3) == 0) patch.shoot_id = "s" + std::to_string(pick(3));
        if (!keys.empty()) ok(update_library_items(ws(), scope, keys, patch));
        break;
      }
      case 3:
      case 4:
        if (!keys.empty()) ok(set_library_tag(ws(), scope, keys, tags[pick(4)], pick(3) != 0));
        break;
      case 5:
        if (!keys.empty())
          ok(record_library_output(ws(), scope,
                                   {keys[0].folder, keys[0].rel_path, pick(2) ? "cutout" : "final", "out/x.png", "", 0}));
        break;
      case 6: ok(delete_library_shoot(ws(), scope, "s" + std::to_string(pick(3)))); break;
      case 7:  // a scope move of some items by a plain connection
        raw().exec("UPDATE library_items SET scope_key = '" + (scope == kScope ? kOtherScope : kScope) +
                   "' WHERE rowid % 7 = " + std::to_string(pick(7)) + " AND NOT EXISTS (SELECT 1 FROM library_items o "
                   "WHERE o.scope_key != library_items.scope_key AND o.folder = library_items.folder AND "
                   "o.rel_path = library_items.rel_path)");
        break;
      case 8: raw().exec("DELETE FROM library_items WHERE rowid % 11 = " + std::to_string(pick(11))); break;
      case 9: raw().exec("DELETE FROM library_tags WHERE rowid % 5 = " + std::to_string(pick(5))); break;
      case 10:  // plain writes of the columns the cells hold, a path rename and a tag rename
        raw().exec("UPDATE library_items SET missing = 1 - missing, kind = 'photo', priority = rowid % 3 "
                   "WHERE rowid % 9 = " + std::to_string(pick(9)));
        raw().exec("UPDATE OR IGNORE library_items SET rel_path = rel_path || '.moved' WHERE rowid % 13 = " +
                   std::to_string(pick(13)));
        raw().exec("UPDATE OR IGNORE library_tags SET tag = 'renamed' WHERE rowid % 6 = " + std::to_string(pick(6)));
        break;
      case 11:  // a plain insert of a tag of no item, which an item added later takes over
        raw().exec("INSERT OR IGNORE INTO library_tags VALUES ('" + scope + "', '/f/a', 'd0/IMG_" +
                   std::to_string(pick(60)) + ".jpg', 'early')");
        break;
    }
    if (pick(4) == 0) ok(save_library_shoot(ws(), scope, {.title = "shoot", .kind = "shoot", .id = std::nullopt}));
    raw().exec("UPDATE library_shoots SET id = 's' || (rowid % 3) WHERE id NOT LIKE 's_' AND NOT EXISTS "
               "(SELECT 1 FROM library_shoots o WHERE o.scope_key = library_shoots.scope_key AND "
               "o.id = 's' || (library_shoots.rowid % 3))");
    expect_counts_true(raw());
    const auto listed = ok(list_library_shoots(ws(), scope));
    const auto plain = ok(ws().with_conn([&](Conn& c) { return wsref::shoots(c, scope); }));
    ASSERT_EQ(listed.size(), plain.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].id, plain[i].id);
      EXPECT_EQ(std::tuple(listed[i].total, listed[i].selected, listed[i].missing),
                std::tuple(plain[i].total, plain[i].selected, plain[i].missing));
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(count("SELECT count(*) FROM library_items"), 50);
  EXPECT_GT(count("SELECT count(*) FROM pelmora_count_tag_cells"), 5);

  // The readers give what the rows give.
  const auto counts = ok(library_state_counts(ws(), kScope, std::nullopt));
  EXPECT_EQ(counts.total, count("SELECT count(*) FROM library_items WHERE scope_key = '" + kScope + "' AND missing = 0"));
  EXPECT_EQ(counts.missing, count("SELECT count(*) FROM library_items WHERE scope_key = '" + kScope + "' AND missing != 0"));
}

// Tags of a few thousand and of many thousand items in a large scope: first pages walk an order's
// index (against the tag's keys, or seeking each entry's tag), deep pages gather the tag's items;
// every way gives what the plain statements give.
TEST_F(LibraryCountsTest, EveryPageOfALargeTagMatchesThePlainStatements) {
  std::vector<LibraryFile> files;
  for (int i = 0; i < 26000; ++i) files.push_back({"p/" + std::to_string(i) + ".jpg", "", "photo", 1, 1});
  ok(reconcile_library_folder(ws(), kScope, "", "/f", "", files));
  auto tag_every = [&](const std::string& tag, int step, int n) {
    std::vector<LibraryItemKey> keys;
    for (int i = 0; i < n; ++i) {
      keys.push_back({"/f", "p/" + std::to_string(i * step) + ".jpg"});
      if (keys.size() == kLibraryKeysMax || i == n - 1) {
        ok(set_library_tag(ws(), kScope, keys, tag, true));
        keys.clear();
      }
    }
  };
  tag_every("mid", 8, 3100);
  tag_every("big", 1, 21000);
  Trace trace;
  sqlite3_trace_v2(ws().lock_connection().raw(), SQLITE_TRACE_STMT, &Trace::on_statement, &trace);
  for (const auto& [tag, n] : {std::pair{"mid", 3100u}, std::pair{"big", 21000u}})
    for (const std::uint64_t offset : {0u, 1500u, n - 100u, n})
      for (const char* order : {"name", "added", ""}) {
        SCOPED_TRACE(std::string(tag) + " " + std::to_string(offset) + " " + order);
        const LibraryFilter f{.tag = tag, .order = order, .limit = 100, .offset = offset};
        const auto ours = ok(list_library_items(ws(), kScope, f));
        const auto plain = ok(wsref::list_items(ws(), kScope, f));
        EXPECT_EQ(ours.total, n);
        ASSERT_EQ(ours.items.size(), plain.items.size());
        for (std::size_t i = 0; i < ours.items.size(); ++i) EXPECT_EQ(ours.items[i].rel_path, plain.items[i].rel_path);
      }
  sqlite3_trace_v2(ws().lock_connection().raw(), 0, nullptr, nullptr);
  bool keys_walk = false, seek_walk = false, gathered = false;
  for (const auto& sql : trace.sql) {
    keys_walk |= sql.rfind("SELECT i.rowid, i.folder, i.rel_path FROM library_items i INDEXED BY", 0) == 0;
    seek_walk |= sql.find("INDEXED BY pelmora_library_by_") != std::string::npos && sql.find("EXISTS") != std::string::npos;
    gathered |= sql.find("pelmora_library_tag_items CROSS") != std::string::npos && sql.find(" AS p CROSS JOIN") != std::string::npos;
  }
  EXPECT_TRUE(keys_walk && seek_walk && gathered) << keys_walk << seek_walk << gathered;
}

// A scan of many new files adds them to the counts in a few statements instead of the insert
// trigger's row-by-row work: the counts come out the same, tags that waited for a path are taken
// over, the file's schema is left as it was, and a scan that fails leaves everything as before.
TEST_F(LibraryCountsTest, AScanOfManyNewFilesKeepsTheCountsAndTheSchema) {
  const auto early = folder_files(60, "");
  ok(reconcile_library_folder(ws(), kScope, "s", "/big", "", early));
  ok(reconcile_library_folder(ws(), kOtherScope, "s", "/big", "", folder_files(60, "")));
  // Tags of paths that come later, in this scope and folder, and in others that must not count.
  raw().exec("INSERT INTO library_tags VALUES ('" + kScope + "', '/big', 'n/7.jpg', 'early'), ('" + kScope +
             "', '/big', 'n/8.jpg', 'early'), ('" + kScope + "', '/big', 'n/8.jpg', 'late'), ('" + kOtherScope +
             "', '/big', 'n/9.jpg', 'early'), ('" + kScope + "', '/other', 'n/9.jpg', 'early')");
  const auto schema = raw().rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
  auto many = [](int n) {
    std::vector<LibraryFile> files;
    for (int i = 0; i < n; ++i) files.push_back({"n/" + std::to_string(i) + ".jpg", "", i % 4 ? "photo" : "video", 1, 1});
    return files;
  };
  auto batched = [&](const std::vector<LibraryFile>& files, const std::string& scope, const std::string& shoot) {
    Trace trace;
    sqlite3_trace_v2(ws().lock_connection().raw(), SQLITE_TRACE_STMT, &Trace::on_statement, &trace);
    auto r = reconcile_library_folder(ws(), scope, shoot, "/big", "", files);
    sqlite3_trace_v2(ws().lock_connection().raw(), 0, nullptr, nullptr);
    return std::pair{std::move(r), std::any_of(trace.sql.begin(), trace.sql.end(), [](const std::string& sql) {
                       return sql.find("DROP TRIGGER") != std::string::npos;
                     })};
  };

  // Keeps the 60 earlier files and adds 1000 more.
  auto files = early;
  for (const auto& f : many(1000)) files.push_back(f);
  auto [added, dropped] = batched(files, kScope, "s2");
  ASSERT_TRUE(added) << added.error().debug();
  EXPECT_EQ(added->added, 1000u);
  EXPECT_TRUE(dropped);
  expect_counts_true(raw());
  EXPECT_EQ(raw().one("SELECT sum(n) FROM pelmora_count_tag_cells WHERE scope_key = '" + kScope + "' AND tag = 'early'"),
            "2");
  EXPECT_EQ(raw().rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"), schema);
  // The trigger is back for every later writer.
  raw().exec("INSERT INTO library_items (scope_key, folder, rel_path, size, added_at, updated_at) VALUES ('" + kScope +
             "', '/big', 'plain.jpg', 1, 1, 1)");
  expect_counts_true(raw());

  // A scan that fails after the trigger was taken away leaves the trigger, the rows and the counts.
  raw().exec("CREATE TRIGGER test_refuse BEFORE INSERT ON library_items WHEN new.rel_path = 'n/999.jpg' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto rows_before = count("SELECT count(*) FROM library_items");
  auto [refused, dropped_too] = batched(many(1000), kOtherScope, "s3");
  EXPECT_FALSE(refused);
  EXPECT_TRUE(dropped_too);
  EXPECT_EQ(count("SELECT count(*) FROM library_items"), rows_before);
  raw().exec("DROP TRIGGER test_refuse");
  EXPECT_EQ(raw().rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"), schema);
  expect_counts_true(raw());

  // An insert trigger this program did not make is left to do its work row by row.
  const std::string text = raw().one("SELECT sql FROM sqlite_master WHERE name = 'pelmora_count_item_insert'");
  raw().exec("DROP TRIGGER pelmora_count_item_insert");
  raw().exec(text.substr(0, text.find(" BEGIN ")) + " BEGIN  " + text.substr(text.find(" BEGIN ") + 7));
  auto [other, dropped_other] = batched(many(1000), kOtherScope, "s3");
  ASSERT_TRUE(other) << other.error().debug();
  EXPECT_FALSE(dropped_other);
  expect_counts_true(raw());
}

// The count of a text that many paths hold is kept for paging on, and every write, by this
// connection or by another program, is seen by the next page.
// How a listing came by its total: a count of every item the filter's ranges hold, a count of
// the rows written since the total was kept, or neither.
enum class Counted { Whole, Followed, Kept };

Counted counted_by(const Trace& trace) {
  Counted how = Counted::Kept;
  for (const auto& sql : trace.sql) {
    if (sql.rfind("SELECT COUNT(*) FROM library_items i INDEXED BY", 0) == 0) return Counted::Whole;
    if (sql.find("pelmora_library_before") != std::string::npos) how = Counted::Followed;
  }
  return how;
}

// A listing's total, and how it was come by.
std::pair<std::uint32_t, Counted> total_of(const Workspace& ws, const LibraryFilter& f) {
  Trace trace;
  sqlite3_trace_v2(ws.lock_connection().raw(), SQLITE_TRACE_STMT, &Trace::on_statement, &trace);
  const auto page = ok(list_library_items(ws, kScope, f));
  sqlite3_trace_v2(ws.lock_connection().raw(), 0, nullptr, nullptr);
  return {page.total, counted_by(trace)};
}

TEST_F(LibraryCountsTest, AKeptTextCountFollowsEveryWrite) {
  std::vector<LibraryFile> files;
  for (int i = 0; i < 5000; ++i) files.push_back({"day1/" + std::to_string(i) + ".jpg", "", "photo", 1, 1});
  for (int i = 0; i < 400; ++i) files.push_back({"day2/" + std::to_string(i) + ".jpg", "", "photo", 1, 1});
  ok(reconcile_library_folder(ws(), kScope, "s", "/f", "", files));
  const LibraryFilter f{.states = {"raw"}, .text = "day1/", .limit = 50, .offset = 50};
  auto counted = [&] {
    const auto got = total_of(ws(), f);
    EXPECT_EQ(got.first, ok(wsref::list_items(ws(), kScope, f)).total);
    return got;
  };
  EXPECT_EQ(counted(), std::pair(5000u, Counted::Whole));
  EXPECT_EQ(counted(), std::pair(5000u, Counted::Kept));
  // Another program's commit.
  raw().exec("DELETE FROM library_items WHERE rel_path LIKE 'day1/1%'");
  const auto after_delete = counted();
  EXPECT_EQ(after_delete, std::pair(3889u, Counted::Whole));
  EXPECT_EQ(counted().second, Counted::Kept);
  // This connection's own write: only its rows are counted.
  ok(update_library_items(ws(), kScope, {{"/f", "day1/2.jpg"}, {"/f", "day1/3.jpg"}}, {.state = "selected"}));
  EXPECT_EQ(counted(), std::pair(after_delete.first - 2, Counted::Followed));
  EXPECT_EQ(counted().second, Counted::Kept);
  // A write of other rows than the items' needs no count.
  ok(set_library_tag(ws(), kScope, {{"/f", "day1/4.jpg"}}, "t", true));
  EXPECT_EQ(counted(), std::pair(after_delete.first - 2, Counted::Kept));
  // More rows written than are followed: counted again.
  files.clear();
  for (int i = 0; i < 5200; ++i) files.push_back({"day1/" + std::to_string(i) + ".jpg", "", "photo", 1, 1});
  ok(reconcile_library_folder(ws(), kScope, "s", "/g", "", files));
  EXPECT_EQ(counted(), std::pair(after_delete.first - 2 + 5200, Counted::Whole));
  // Another filter is counted anew.
  const LibraryFilter other{.text = "day1/", .limit = 50};
  EXPECT_EQ(ok(list_library_items(ws(), kScope, other)).total, after_delete.first + 5200);
  EXPECT_EQ(counted(), std::pair(after_delete.first - 2 + 5200, Counted::Whole));
}

// The total kept for a text, followed through every kind of write this connection makes (the
// store's, plain statements, odd values, a rolled back transaction, rows moved to another scope
// or rowid) while another program commits now and then, equals the plain COUNT every time.
TEST_F(LibraryCountsTest, AFollowedTextCountEqualsThePlainCountThroughRandomWrites) {
  std::mt19937 rng(4811);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const std::vector<std::string> folders = {"/a", "/b_%"};
  std::vector<std::string> paths;
  for (int i = 0; i < 3000; ++i)
    paths.push_back((i % 3 ? "IMG_" : "img-") + std::to_string(i) + (i % 7 ? ".jpg" : ".JPG"));
  for (const auto& folder : folders) {
    std::vector<LibraryFile> files;
    for (const auto& p : paths) files.push_back({p, "", "photo", 1, 1});
    ok(reconcile_library_folder(ws(), kScope, "s1", folder, "", files));
  }
  const std::vector<std::string> states = {"raw", "selected", "rejected", "ready"};
  raw().exec("UPDATE library_items SET state = CASE rowid % 4 WHEN 0 THEN 'raw' WHEN 1 THEN 'selected' WHEN 2 THEN "
             "'rejected' ELSE 'ready' END, priority = rowid % 4, product = CASE WHEN rowid % 5 = 0 THEN 'p' ELSE '' END");
  const std::vector<LibraryFilter> filters = {
      {.states = {"raw", "selected"}, .min_priority = 1, .text = "img", .order = "name", .limit = 20, .folders = folders},
      {.text = "G_1", .limit = 20, .folders = std::vector<std::string>{"/b_%"}},
      {.shoot = "s1", .product = "", .text = "jpg", .with_missing = true, .limit = 20},
      {.states = {"ready"}, .text = "_2", .kind = "photo", .limit = 20, .folders = folders},
  };
  auto key = [&] {
    return LibraryItemKey{folders[static_cast<std::size_t>(below(2))], paths[static_cast<std::size_t>(below(3000))]};
  };
  auto own = [&](const std::string& sql) { ok(ws().with_conn([&](Conn& c) { return c.exec_batch(sql); })); };
  const std::vector<std::function<void()>> writes = {
      [&] {
        std::vector<LibraryItemKey> keys;
        for (int i = below(40); i >= 0; --i) keys.push_back(key());
        LibraryPatch patch;
        if (below(2)) patch.state = states[static_cast<std::size_t>(below(4))];
        if (below(2)) patch.priority = static_cast<std::uint8_t>(below(4));
        if (below(3) == 0) patch.product = below(2) ? "p" : "";
        if (below(3) == 0) patch.shoot_id = below(2) ? "s1" : "s2";
        if (!patch.state && !patch.priority) patch.state = "raw";
        ok(update_library_items(ws(), kScope, keys, patch));
      },
      [&] { ok(set_library_tag(ws(), kScope, {key(), key()}, "t", below(2) == 0)); },
      [&] {
        std::vector<LibraryFile> files;
        const int from = below(100);
        for (int i = below(30); i >= 0; --i) files.push_back({"new/img_" + std::to_string(from + i), "", "photo", 1, 1});
        ok(reconcile_library_folder(ws(), kScope, "s1", "/a", "new", files));
      },
      [&] { own("DELETE FROM library_items WHERE rowid % 97 = " + std::to_string(below(97))); },
      [&] { own("UPDATE OR IGNORE library_items SET rel_path = 'x' || rel_path WHERE rowid % 89 = " + std::to_string(below(89))); },
      [&] { own("UPDATE library_items SET missing = 2, priority = 9 WHERE rowid % 83 = " + std::to_string(below(83))); },
      [&] { own("UPDATE OR IGNORE library_items SET scope_key = '" + kOtherScope + "' WHERE rowid % 79 = " + std::to_string(below(79))); },
      [&] {
        ok(ws().with_conn([&](Conn& c) -> WsResult<void> {
          if (auto r = c.exec_batch("BEGIN IMMEDIATE; UPDATE library_items SET state = 'raw' WHERE rowid % 3 = 0"); !r)
            return r;
          c.rollback();
          return {};
        }));
      },
      [&] { raw().exec("UPDATE library_items SET state = 'selected' WHERE rowid % 71 = " + std::to_string(below(71))); },
  };

  // Meanwhile another program writes rows of another scope: each commit makes the kept total
  // unusable at some point of a listing. It commits when a round asks (one round in four, by the
  // seed) and the round waits for the commit before it ends, so that a slow machine sees as many
  // commits as a fast one; where in the round each lands is the machine's.
  std::mutex other_mutex;
  std::condition_variable other_cv;
  int asked = 0, made = 0;
  bool done = false;
  std::thread other([&] {
    RawDb db(ws().db_path());
    std::unique_lock lock(other_mutex);
    for (;;) {
      other_cv.wait(lock, [&] { return done || asked > made; });
      if (asked == made) return;
      lock.unlock();
      db.exec("INSERT OR REPLACE INTO library_items (scope_key, folder, rel_path, size, added_at, updated_at) VALUES ('" +
              kOtherScope + "', '/a', 'img_" + std::to_string(made % 50) + "', 1, 1, 1)");
      lock.lock();
      ++made;
      other_cv.notify_all();
    }
  });
  std::map<Counted, int> ways;
  for (int round = 0; round < 150 && !HasFailure(); ++round) {
    const bool commit = below(4) == 0;
    if (commit) {
      std::lock_guard lock(other_mutex);
      ++asked;
      other_cv.notify_all();
    }
    const auto& f = filters[static_cast<std::size_t>(round / 5 % filters.size())];
    const auto got = total_of(ws(), f);
    EXPECT_EQ(got.first, ok(wsref::list_items(ws(), kScope, f)).total) << "round " << round;
    ++ways[got.second];
    for (int n = below(3); n >= 0; --n) writes[static_cast<std::size_t>(below(static_cast<int>(writes.size())))]();
    if (commit) {
      std::unique_lock lock(other_mutex);
      other_cv.wait(lock, [&] { return made == asked; });
    }
  }
  {
    std::lock_guard lock(other_mutex);
    done = true;
    other_cv.notify_all();
  }
  other.join();
  // About 44 rounds follow their writes with this seed, whatever the machine's speed; only where a
  // commit lands (in its own round's listing or after it) moves a round or two.
  EXPECT_GT(ways[Counted::Followed], 30);
  EXPECT_GT(ways[Counted::Whole], 5);
}

TEST_F(LibraryCountsTest, TheStepFillsAnOlderFileOnceAndKeepsItsVersion) {
  // A file of the present schema with rows, as a program without the step leaves it.
  const auto root = dir_ / "old";
  std::filesystem::create_directories(root);
  {
    RawDb db(root / "studio.db");
    ASSERT_TRUE(detail::run_migrations(db.get()));
    for (int i = 0; i < 30; ++i)
      db.exec("INSERT INTO library_items (scope_key, folder, rel_path, size, added_at, updated_at, state, priority, "
              "product, missing) VALUES ('s', '/f', 'p" + std::to_string(i) + ".jpg', 1, 1, 1, '" +
              (i % 3 ? "raw" : "selected") + "', " + std::to_string(i % 4) + ", '" + (i % 2 ? "x" : "") + "', " +
              std::to_string(i % 7 == 0) + ")");
    db.exec("INSERT INTO library_tags VALUES ('s', '/f', 'p1.jpg', 't'), ('s', '/f', 'gone.jpg', 't')");
  }
  ASSERT_TRUE(Workspace::open(root));
  RawDb db(root / "studio.db");
  EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(workspace::SCHEMA_VERSION));
  EXPECT_EQ(db.one("SELECT group_concat(step) FROM pelmora_schema_steps"), "24");
  expect_counts_true(db);
  EXPECT_EQ(db.one("SELECT n FROM pelmora_count_tags WHERE tag = 't'"), "2");
  EXPECT_EQ(db.one("SELECT sum(n) FROM pelmora_count_tag_cells WHERE tag = 't'"), "1");

  // A second open, while another program holds the write lock, neither waits nor changes anything.
  const auto before = db.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
  const auto steps = db.rows("SELECT * FROM pelmora_schema_steps");
  db.exec("BEGIN IMMEDIATE");
  const auto start = std::chrono::steady_clock::now();
  auto again = Workspace::open(root);
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  db.exec("COMMIT");
  EXPECT_EQ(db.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"), before);
  EXPECT_EQ(db.rows("SELECT * FROM pelmora_schema_steps"), steps);
  EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(workspace::SCHEMA_VERSION));
}

TEST_F(LibraryCountsTest, AProgramKilledAtAnyPointLeavesTrueCounts) {
  const auto db_root = ws().root();
  std::vector<LibraryFile> big;
  for (int i = 0; i < 5000; ++i) big.push_back({"big/" + std::to_string(i) + ".jpg", "", "photo", 1, 1});
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int after_us = pick(300000);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child writes without end: large reconciles that alternate between finding every file
      // and missing half of them, triage and tags.
      auto opened = Workspace::open(db_root);
      if (!opened) _exit(2);
      for (int n = 0;; ++n) {
        auto files = big;
        if (n % 2) files.resize(2500);
        files.push_back({"extra/" + std::to_string(n) + ".jpg", "", "photo", 1, 1});
        (void)reconcile_library_folder(*opened, kScope, "s", "/big", "", files);
        std::vector<LibraryItemKey> keys;
        for (int k = 0; k < 400; ++k) keys.push_back({"/big", "big/" + std::to_string((n * 37 + k) % 5000) + ".jpg"});
        LibraryPatch patch;
        patch.state = n % 2 ? "selected" : "rejected";
        patch.product = n % 3 ? "p" : "";
        (void)update_library_items(*opened, kScope, keys, patch);
        (void)set_library_tag(*opened, kScope, keys, n % 2 ? "a" : "b", n % 3 != 0);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(after_us + round * 100000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;
    auto reopened = Workspace::open(db_root);
    ASSERT_TRUE(reopened) << reopened.error().debug();
    RawDb db(ws().db_path());
    expect_counts_true(db);
    if (HasFailure()) return;
  }
  EXPECT_GT(count("SELECT count(*) FROM library_items"), 0);
}

}  // namespace
