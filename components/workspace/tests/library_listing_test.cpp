// The work library's listing and counts against the plain statements of library_reference.hpp,
// over random libraries large enough for every way the listing reads (gathering a few matches,
// walking an order's index, a tag's items, a shoot, a small product); the plans its statements
// take; and the indexes that opening a workspace makes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "library_reference.hpp"
#include "store_fixture.hpp"
#include "workspace/library.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

// The names hold `_`, `%` and a backslash, which mean something in a LIKE pattern, so a listing
// that treats a folder as a pattern instead of an exact value gives other rows than the reference.
// fill_library indexes the first four entries by number.
const std::vector<std::string> kFolders = {"/p/a", "/p/b_%", "/p/c\\d", "/p/e"};

// Two items are compared through this string, so a field left out here is a field no test checks.
// Tags are joined in the order given, so a different tag order counts as a difference; missing is
// reduced to 1 or 0.
std::string show(const LibraryItem& it) {
  std::string tags;
  for (const auto& t : it.tags) tags += t + ",";
  return it.folder + "|" + it.rel_path + "|" + it.kind + "|" + std::to_string(it.size) + "|" +
         std::to_string(it.mtime) + "|" + it.taken_at + "|" + it.shoot_id + "|" + it.product + "|" + it.campaign_id + "|" +
         std::to_string(it.priority) + "|" + it.state + "|" + it.note + "|" + it.session_id + "|" +
         std::to_string(it.attempt) + "|" + (it.missing ? "1" : "0") + "|" + tags;
}

// Names the filter in failure messages. An unset field prints as - and a set one in quotes,
// because an unset shoot (no condition) and the empty shoot '' (items without a shoot) select
// different rows. The folder list likewise tells unset from empty.
std::string show(const LibraryFilter& f) {
  auto opt = [](const std::optional<std::string>& s) { return s ? "'" + *s + "'" : std::string("-"); };
  std::string states, folders = f.folders ? "" : "-";
  for (const auto& s : f.states) states += s + ",";
  if (f.folders)
    for (const auto& s : *f.folders) folders += s + ",";
  return "shoot=" + opt(f.shoot) + " states=" + states + " product=" + opt(f.product) + " campaign=" + opt(f.campaign) +
         " min_priority=" + std::to_string(f.min_priority) + " tag=" + opt(f.tag) + " text=" + opt(f.text) +
         " kind=" + opt(f.kind) + " with_missing=" + (f.with_missing ? "1" : "0") + " order=" + f.order +
         " limit=" + std::to_string(f.limit) + " offset=" + std::to_string(f.offset) + " folders=" + folders;
}

// The statements run on the workspace's connection while it is set.
struct Trace {
  std::vector<std::string> sql;
  // SQLite calls this with the registered context pointer as the second argument and, for
  // SQLITE_TRACE_STMT, the statement as the third. The text is copied because sqlite3_sql returns
  // memory that goes away with the statement. Parameters stay as `?` in it, which the searches for
  // "LIMIT ? OFFSET ?" rely on.
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    static_cast<Trace*>(self)->sql.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
  }
};

class LibraryListingTest : public wstest::StoreTest {
 protected:
  // The seed is fixed and gtest builds a new fixture object per test, so each test starts the same
  // sequence. One added or removed draw shifts everything drawn after it.
  std::mt19937 rng{20240611};

  // `from` must not be empty, since size() - 1 would wrap around. The result refers into `from`;
  // when a caller passes a temporary vector, it has to copy the value within the same statement,
  // as random_filter does by assigning it to a field.
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

  // About 4400 items in the scope, many paths in two folders at once; every mark drawn at random
  // from a few values, so that equal sort keys are common. Shoot "s1" and the tag "most" take most
  // items, so that both outgrow what the listing gathers; product "p1" stays small, "p2" does not.
  void fill_library() {
    const std::vector<std::string> dirs = {"", "shoot_1/", "Shoot%2/", "a\\b/", "x/y/"};
    const std::vector<std::string> stems = {"IMG_", "img-", "Photo%", "a_b", "A\\B", "z"};
    std::map<std::string, std::vector<LibraryFile>> files;
    for (int n = 0; n < 3300; ++n) {
      // The number repeats every 700 rounds while the extension follows n % 3: n = 5 gives 5.jpg
      // and n = 705 gives 5.JPG. Paths that differ in case alone, and outright repeats, can
      // therefore both come up.
      const std::string path = pick(dirs) + pick(stems) + std::to_string(n % 700) + (n % 3 ? ".jpg" : ".JPG");
      const int first = std::uniform_int_distribution<int>(0, 3)(rng);
      for (int f = 0; f < 4; ++f) {
        // A path goes into one folder for certain and into each of the other three with a chance
        // of 0.15, on average 1 + 3 * 0.15 = 1.45 folders. Shared paths are what make the folder
        // matter as the last sort key.
        if (f != first && !chance(0.15)) continue;
        auto& list = files[kFolders[f]];
        // A repeated draw is dropped within its folder, so a folder's list names a path once; the
        // same path in another folder stays.
        if (std::any_of(list.begin(), list.end(), [&](const LibraryFile& x) { return x.rel_path == path; })) continue;
        list.push_back(LibraryFile{path, "", "photo", 10, 1});
      }
    }
    for (const auto& [folder, list] : files) ok(reconcile_library_folder(ws(), kScope, "", folder, "", list));
    // One item under the other scope, with a folder and shoot that the main scope uses too. A
    // statement that loses its scope condition picks it up.
    ok(reconcile_library_folder(ws(), kOtherScope, "s1", kFolders[0], "", {{"IMG_1.jpg", "", "photo", 1, 1}}));

    const std::vector<std::string> states = {"raw",    "selected",  "rejected", "cutout",
                                             "edited", "templated", "ready",    "odd"};
    const std::vector<std::int64_t> priorities = {-1, 0, 1, 2, 3, 3, 7};
    const std::vector<std::string> taken = {"", "", "2024:01:02 10:00:00", "2024:01:02 10:00:00", "2023:12:31 23:59:59",
                                            "2024:05:01 08:00:00"};
    // Seven in ten items are present. The reference tests missing = 0 and missing != 0, so 1, 2
    // and -1 all have to be treated as missing; code that compares with 1 gives other counts.
    const std::vector<std::int64_t> missing = {0, 0, 0, 0, 0, 0, 0, 1, 2, -1};
    const std::vector<std::string> tags = {"mid", "rare", "a_b", "50%"};
    ok(ws().with_conn([&](Conn& c) {
      return c.immediate([&]() -> WsResult<void> {
        // The keys are read to the end before the first UPDATE, because SQLite does not define
        // whether a SELECT still running over a table sees the rows changed meanwhile. The query
        // has no ORDER BY, so the random marks fall on the items in the order SQLite happens to
        // return them.
        std::vector<std::pair<std::string, std::string>> keys;
        auto st = c.prepare("SELECT folder, rel_path FROM library_items WHERE scope_key = ?1");
        st->bind_all(kScope);
        while (st->step().value_or(false)) keys.emplace_back(*st->text(0), *st->text(1));
        for (const auto& [folder, path] : keys) {
          // One draw per item is cut into ranges: below 0.7 is s1, up to 0.75 is s2, the rest has
          // no shoot, so 0.72 gives s2. Products split the same way into 3% p1, 22% p2 and 75%
          // none.
          const double shoot = std::uniform_real_distribution<double>(0, 1)(rng);
          const double product = std::uniform_real_distribution<double>(0, 1)(rng);
          auto r = c.execute(
              "UPDATE library_items SET state = ?3, priority = ?4, taken_at = ?5, added_at = ?6, kind = ?7, "
              "shoot_id = ?8, product = ?9, campaign_id = ?10, missing = ?11 "
              "WHERE scope_key = ?12 AND folder = ?1 AND rel_path = ?2",
              folder, path, pick(states), pick(priorities), pick(taken),
              std::int64_t{std::uniform_int_distribution<int>(1, 6)(rng)}, chance(0.1) ? "document" : "photo",
              shoot < 0.7 ? "s1" : shoot < 0.75 ? "s2" : "", product < 0.03 ? "p1" : product < 0.25 ? "p2" : "",
              chance(0.1) ? "k1" : "", pick(missing), kScope);
          if (!r) return fail(r.error());
          auto tag = [&](const std::string& t) {
            return c.execute("INSERT INTO library_tags VALUES (?1, ?2, ?3, ?4)", kScope, folder, path, t);
          };
          // The insert runs only when the draw succeeds, and the error return is reached only when
          // that insert fails; an item that draws no tag simply moves on.
          if (chance(0.8) && !tag("most")) return fail(WorkspaceError::db("tag"));
          for (const auto& t : tags)
            if (chance(t == "rare" ? 0.02 : 0.3) && !tag(t)) return fail(WorkspaceError::db("tag"));
        }
        return {};
      });
    }));
    // These two checks hold up the tests' premise that the tag and the shoot are large. A failing
    // ASSERT leaves only this helper, with items_ still empty, and the calling test goes on.
    ASSERT_GT(count("SELECT count(*) FROM library_tags WHERE tag = 'most'"), 3000);
    ASSERT_GT(count("SELECT count(*) FROM library_items WHERE shoot_id = 's1'"), 2000);
    // Folder and path are joined by a newline, which none of the generated names contains, so the
    // first one found splits them again. expect_same builds its lookup key in the same form.
    for (const auto& item : raw().rows("SELECT folder || char(10) || rel_path FROM library_items WHERE scope_key = '" +
                                       kScope + "'")) {
      const auto nl = item.find('\n');
      items_[item] = show(*ok(read_library_item(ws(), kScope, item.substr(0, nl), item.substr(nl + 1))));
    }
  }

  // Each condition is drawn on its own, so most stay unset and combinations vary. Values such as
  // "nope" match nothing, and "" asks for items without a shoot, product or campaign, which is not
  // the same as leaving the field unset.
  LibraryFilter random_filter() {
    LibraryFilter f;
    if (chance(0.2)) f.shoot = pick(std::vector<std::string>{"s1", "s2", "", "nope"});
    if (chance(0.25)) {
      const std::vector<std::string> words = {"raw", "selected", "rejected", "ready", "odd", "nope"};
      for (const auto& w : words)
        if (chance(0.35)) f.states.push_back(w);
    }
    if (chance(0.15)) f.product = pick(std::vector<std::string>{"p1", "p2", "", "nope"});
    if (chance(0.1)) f.campaign = pick(std::vector<std::string>{"k1", ""});
    if (chance(0.25)) f.min_priority = static_cast<std::uint8_t>(pick(std::vector<int>{1, 2, 3, 4}));
    if (chance(0.25)) f.tag = pick(std::vector<std::string>{"most", "mid", "rare", "a_b", "50%", "nope"});
    // Wildcards and backslashes have to match literally: `%2/A\B` finds paths under Shoot%2/ that
    // begin with A\B. Surrounding blanks are trimmed, so " 1 " searches for 1, and the blank text
    // sets no condition at all.
    if (chance(0.2)) f.text = pick(std::vector<std::string>{"_", "%", "\\", "img", "Shoot", " 1 ", "  ", "a_b", "x/y",
                                                           "IMG_12", "hoto%6", "%2/A\\B", "z69.", "\"z", "y/a_"});
    if (chance(0.1)) f.kind = pick(std::vector<std::string>{"photo", "document"});
    f.with_missing = chance(0.3);
    // "Name" is not one of the known order words, which are compared with case, so it has to give
    // the priority order just as "" does.
    f.order = pick(std::vector<std::string>{"", "name", "taken", "added", "Name"});
    // The ends test the bounds of a page: the reference reads a limit of 0 as 1 and 1000 as 500.
    f.limit = pick(std::vector<std::uint64_t>{0, 1, 2, 3, 10, 120, 500, 1000});
    // In one case out of five the folders stay unset and do not restrict the listing. Otherwise
    // the list may come out empty, which must match nothing, or name /p/gone, which holds no
    // items.
    if (chance(0.8)) {
      std::vector<std::string> folders;
      for (const auto& folder : kFolders)
        if (chance(0.75)) folders.push_back(folder);
      if (chance(0.1)) folders.push_back("/p/gone");
      f.folders = folders;
    }
    return f;
  }

  // Compares one filter at an offset; returns the reference total.
  std::uint32_t expect_same(const LibraryFilter& f) {
    // The reference decides which items come and in what order, and items_ supplies their full
    // contents, because the reference page carries no more than keys and tags. An item unknown to
    // items_ compares with an empty string and fails.
    SCOPED_TRACE(show(f));
    const auto want = ok(wsref::list_items(ws(), kScope, f));
    const auto got = ok(list_library_items(ws(), kScope, f));
    EXPECT_EQ(got.total, want.total);
    EXPECT_EQ(got.items.size(), want.items.size());
    for (std::size_t i = 0; i < std::min(got.items.size(), want.items.size()); ++i) {
      const auto& key = want.items[i].folder + "\n" + want.items[i].rel_path;
      EXPECT_EQ(show(got.items[i]), items_[key]) << "item " << i;
      // HasFailure covers the whole test so far, so after a first difference the loop ends instead
      // of reporting the rest of a shifted page.
      if (HasFailure()) break;
    }
    return want.total;
  }

  std::map<std::string, std::string> items_;  // "folder\nrel_path" -> the item as read_library_item gives it
};

TEST_F(LibraryListingTest, EveryFilterSortAndPageMatchesThePlainStatements) {
  fill_library();
  // A few filters that take each way of reading a page for certain, then random ones.
  std::vector<LibraryFilter> filters;
  for (const char* order : {"", "name", "taken", "added"}) {
    filters.push_back({.tag = "most", .with_missing = true, .order = order, .limit = 10});
    filters.push_back({.shoot = "s1", .with_missing = true, .order = order, .limit = 10});
    filters.push_back({.with_missing = true, .order = order, .limit = 10, .folders = kFolders});
  }
  filters.push_back({.product = "p1", .limit = 500});
  filters.push_back({.states = {"ready"}, .order = "taken", .limit = 120});
  filters.push_back({.tag = "rare", .order = "added", .limit = 3});
  // That makes 12 + 3 + 150 = 165 filters. Each is compared once as it stands and at four more
  // offsets, 825 comparisons in all.
  for (int round = 0; round < 150; ++round) filters.push_back(random_filter());

  Trace trace;
  // The callback stays registered on the connection after this statement, holding a pointer to
  // `trace`, so it has to be removed before `trace` goes out of scope. The loop below therefore
  // leaves by break, not by return, when something fails.
  sqlite3_trace_v2(ws().lock_connection().raw(), SQLITE_TRACE_STMT, &Trace::on_statement, &trace);
  for (auto& f : filters) {
    if (HasFailure()) break;
    const std::uint32_t total = expect_same(f);
    // The last page, the end of the matches, one page inside them, and far beyond.
    const std::uint64_t size = f.limit == 0 ? 1 : std::min<std::uint64_t>(f.limit, 500);
    const std::uint64_t n = total;
    // With 25 matches and a page of 10 the offsets are 15, 25, 12 and the largest possible one.
    // Taking min(n, size) first keeps the unsigned subtraction from wrapping: 3 matches give
    // offset 0.
    for (const std::uint64_t offset : {n - std::min(n, size), n, n / 2, std::uint64_t{UINT64_MAX}}) {
      f.offset = offset;
      expect_same(f);
    }
  }
  sqlite3_trace_v2(ws().lock_connection().raw(), 0, nullptr, nullptr);

  // Every way of reading a page was taken.
  std::set<std::string> ways;
  // A way is recognised by the wording of its SQL, where rfind(text, 0) == 0 means "starts with".
  // Rewording a statement in the store can therefore make a way vanish here although its rows are
  // still right.
  for (const auto& sql : trace.sql) {
    if (sql.rfind("SELECT i.rowid FROM library_items i INDEXED BY library_items_product", 0) == 0)
      ways.insert("product items");
    if (sql.find("FROM library_items x WHERE x.rowid IN (") != std::string::npos) ways.insert("one pass");
    if (sql.rfind("SELECT i.rowid, i.folder, i.rel_path FROM library_items i INDEXED BY", 0) == 0)
      ways.insert("walk with a tag's keys");
    if (sql.find("LIMIT ? OFFSET ?") == std::string::npos) continue;
    if (sql.find("WHERE i.rowid IN (") != std::string::npos) ways.insert("collected matches");
    for (const char* index : {"pelmora_library_by_priority", "pelmora_library_by_name", "pelmora_library_by_taken",
                              "pelmora_library_by_added"})
      if (sql.find(std::string("FROM library_items i INDEXED BY ") + index) != std::string::npos)
        ways.insert(sql.find("EXISTS") == std::string::npos ? std::string("walk ") + index : "walk with a tag");
    for (const char* from : {"pelmora_library_filter", "pelmora_library_by_shoot", "pelmora_library_tag_items CROSS"})
      if (sql.find(" AS p CROSS JOIN") != std::string::npos && sql.find(from) != std::string::npos)
        ways.insert(std::string("gather ") + from);
  }
  // The sets must be equal, so an unexpected way fails as well as an absent one. "walk with a tag"
  // and the gather from pelmora_library_tag_items are recognised above but not listed: these
  // filters must not lead to either.
  EXPECT_EQ(ways, (std::set<std::string>{"collected matches", "gather pelmora_library_by_shoot",
                                         "gather pelmora_library_filter",
                                         "one pass", "product items", "walk pelmora_library_by_added",
                                         "walk pelmora_library_by_name", "walk pelmora_library_by_priority",
                                         "walk pelmora_library_by_taken", "walk with a tag's keys"}));
}

// The pages of a tag walked against its items' keys, which the connection keeps between pages,
// follow every change of the tag's rows: this connection's own, and another program's.
TEST_F(LibraryListingTest, TagPagesFollowWritesAfterTheKeysWereKept) {
  fill_library();
  const LibraryFilter f{.tag = "most", .with_missing = true, .order = "name", .limit = 10};
  // Reads the page anew on each call and gives an empty key when nothing matches.
  auto first_key = [&] {
    const auto page = ok(list_library_items(ws(), kScope, f));
    return page.items.empty() ? LibraryItemKey{} : LibraryItemKey{page.items[0].folder, page.items[0].rel_path};
  };
  expect_same(f);
  expect_same(f);  // the kept keys
  const LibraryItemKey mine = first_key();
  // Losing the tag makes this item's text in items_ out of date. That does no harm, since the item
  // no longer matches the filter and expect_same does not look it up again.
  ASSERT_EQ(ok(set_library_tag(ws(), kScope, {mine}, "most", false)), 1u);
  expect_same(f);
  // Agreement with the reference alone would not show that the write touched this page; the
  // removed item was its first row, so another one must lead now.
  EXPECT_NE(first_key().rel_path + first_key().folder, mine.rel_path + mine.folder);

  const LibraryItemKey theirs = first_key();
  // This delete goes past the workspace's own functions, so the kept keys have to notice a change
  // the workspace did not make. The generated names contain no single quote and can stand in the
  // SQL text as they are.
  raw().exec("DELETE FROM library_tags WHERE tag = 'most' AND folder = '" + theirs.folder + "' AND rel_path = '" +
             theirs.rel_path + "'");
  expect_same(f);
  EXPECT_NE(first_key().rel_path + first_key().folder, theirs.rel_path + theirs.folder);
}

TEST_F(LibraryListingTest, StateCountsMatchThePlainStatements) {
  fill_library();
  // The three scopes hold the full library, a single item and nothing, so the counts are also
  // compared where they must all be zero. An unset shoot counts across shoots, while "" counts the
  // items that have none.
  for (const auto& scope : {kScope, kOtherScope, std::string(64, 'c')}) {
    for (const std::optional<std::string_view> shoot :
         {std::optional<std::string_view>(), std::optional<std::string_view>("s1"), std::optional<std::string_view>(""),
          std::optional<std::string_view>("s2"), std::optional<std::string_view>("nope")}) {
      SCOPED_TRACE(scope.substr(0, 1) + " shoot " + (shoot ? std::string(*shoot) : "none"));
      EXPECT_EQ(ok(library_state_counts(ws(), scope, shoot)), ok(wsref::state_counts(ws(), scope, shoot)));
    }
  }
}

TEST_F(LibraryListingTest, TagCountsMatchThePlainStatement) {
  auto tag_counts = [&](const std::string& scope) {
    std::vector<std::string> got, want;
    for (const auto& t : ok(library_tag_counts(ws(), scope))) got.push_back(t.tag + "=" + std::to_string(t.count));
    for (const auto& t : ok(wsref::tag_counts(ws(), scope))) want.push_back(t.tag + "=" + std::to_string(t.count));
    EXPECT_EQ(got, want) << scope.substr(0, 1);
    return got.size();
  };
  ok(reconcile_library_folder(ws(), kScope, "", "/p", "", [] {
    std::vector<LibraryFile> files;
    for (int i = 0; i < 400; ++i) files.push_back({"f" + std::to_string(i), "", "photo", 1, 1});
    return files;
  }()));
  // 230 tags used 24 to 40 times each, many with equal counts: more than the 200 kept.
  std::string sql = "BEGIN;";
  // Tag 1 gets 24 + 7 = 31 items: f13, f18 and so on to f163. The counts take 17 values, so the
  // limit of 200 falls among equals: 189 tags have 27 or more items, 13 have 26, and only the
  // first 11 of those by name are kept.
  for (int t = 0; t < 230; ++t)
    for (int i = 0; i < 24 + (t * 7) % 17; ++i)
      sql += "INSERT OR IGNORE INTO library_tags VALUES ('" + kScope + "', '/p', 'f" +
             std::to_string((t * 13 + i * 5) % 400) + "', 'tag" + std::to_string(t % 10) + std::to_string(t) + "');";
  // In the other scope, 100 tags used once or twice each.
  for (int t = 0; t < 100; ++t)
    for (int i = 0; i < 1 + t % 2; ++i)
      sql += "INSERT INTO library_tags VALUES ('" + kOtherScope + "', '/p', 'f" + std::to_string(i) + "', 'u" +
             std::to_string(t) + "');";
  raw().exec(sql + "COMMIT;");
  EXPECT_EQ(tag_counts(kScope), 200u);
  EXPECT_EQ(tag_counts(kOtherScope), 100u);
  EXPECT_EQ(tag_counts(std::string(64, 'c')), 0u);
}

// The plan lines of `sql`, by EXPLAIN QUERY PLAN on a second connection.
std::vector<std::string> plan_of(const wstest::RawDb& db, const std::string& sql) {
  std::vector<std::string> out;
  for (const auto& row : db.rows("EXPLAIN QUERY PLAN " + sql)) out.push_back(row.substr(row.rfind('|') + 1));
  return out;
}

// The statements of the listing and the counts name their indexes, so their plans do not depend
// on statistics: the same before and after ANALYZE (which the workspace never runs). Counts and
// gathers read index entries only, a walk in an order's index needs no sorting, and no statement
// scans a table or an index from end to end.
TEST_F(LibraryListingTest, StatementsReadTheirIndexes) {
  ok(reconcile_library_folder(ws(), kScope, "s1", "/p", "", {{"a.jpg", "", "photo", 1, 1}}));
  // Runs before the /w files exist, so a.jpg alone has priority 2 and product p1. Moved below
  // them, it would mark all 2101 items and the product would no longer be small.
  raw().exec("UPDATE library_items SET priority = 2, product = 'p1'");
  raw().exec("INSERT INTO library_tags VALUES ('" + kScope + "', '/p', 'a.jpg', 't')");
  std::vector<LibraryFile> files;
  // The text "w10" matches w10, w100 to w109 and w1000 to w1099, 111 of these names, which makes
  // it the rare text that the path index case needs.
  for (int i = 0; i < 2100; ++i) files.push_back({"w" + std::to_string(i), "", "photo", 1, 1});
  ok(reconcile_library_folder(ws(), kScope, "", "/w", "", files));

  struct Case {
    const char* name;
    LibraryFilter filter;
    std::vector<std::string> want;  // plan lines that must come, in this order
  };
  // The wanted lines are SQLite's own wording of a plan, so a library that words plans differently
  // fails here too. Size decides some cases: shoot s1 holds one item and is gathered, while the
  // empty shoot holds the 2100 files and is walked.
  const Case cases[] = {
      {"folders: count on key ranges, walk by priority",
       {.limit = 10, .folders = std::vector<std::string>{"/p", "/w"}},
       {"SEARCH pelmora_count_cells USING PRIMARY KEY (scope_key=? AND missing=? AND folder=?)",
        "SEARCH i USING INDEX pelmora_library_by_priority (scope_key=?)"}},
      {"states, priority and text by name: one pass collects, the page reads its rows",
       {.states = {"raw", "selected"}, .min_priority = 1, .text = "a", .with_missing = true, .order = "name",
        .limit = 10},
       {"SEARCH i USING COVERING INDEX pelmora_library_filter (scope_key=?)",
        "SEARCH i USING INTEGER PRIMARY KEY (rowid=?)", "SEARCH x USING INTEGER PRIMARY KEY (rowid=?)"}},
      {"a tag by capture time: its items in one sorted pass",
       {.tag = "t", .order = "taken", .limit = 10, .folders = std::vector<std::string>{"/p"}},
       {"SEARCH t USING COVERING INDEX pelmora_library_tag_items (scope_key=? AND tag=? AND folder=?)",
        "SEARCH i USING COVERING INDEX pelmora_library_by_name (scope_key=? AND rel_path=? AND folder=? AND missing=?)",
        "SEARCH x USING INTEGER PRIMARY KEY (rowid=?)"}},
      {"a shoot",
       {.shoot = "s1", .order = "added", .limit = 10},
       {"SEARCH i USING COVERING INDEX pelmora_library_by_shoot (scope_key=? AND shoot_id=? AND missing=?)"}},
      {"a small product",
       {.product = "p1", .limit = 10},
       {"SEARCH i USING INDEX library_items_product (scope_key=? AND product=?)"}},
      {"a minimum priority alone",
       {.min_priority = 1, .limit = 10},
       {"SEARCH i USING COVERING INDEX pelmora_library_by_priority (scope_key=? AND priority>?)"}},
      {"walk by name", {.order = "name", .limit = 10}, {"SEARCH i USING INDEX pelmora_library_by_name (scope_key=?)"}},
      {"a shoot's page walks the shoot's own index",
       {.shoot = "", .order = "name", .limit = 10},
       {"SEARCH pelmora_count_cells USING COVERING INDEX pelmora_count_cells_shoot (scope_key=? AND shoot_id=? AND "
        "missing=?)",
        "SEARCH i USING INDEX pelmora_shoot_by_name (scope_key=? AND shoot_id=?)"}},
      {"a text few paths hold: the path index's candidates by rowid",
       {.text = "w10", .limit = 10},
       {"SCAN pelmora_path_search VIRTUAL TABLE INDEX 0:M1", "SEARCH i USING INTEGER PRIMARY KEY (rowid=?)",
        "SEARCH x USING INTEGER PRIMARY KEY (rowid=?)"}},
      {"walk by capture time",
       {.order = "taken", .limit = 10},
       {"SEARCH i USING INDEX pelmora_library_by_taken (scope_key=?)"}},
      {"walk by time added",
       {.order = "added", .limit = 10},
       {"SEARCH i USING INDEX pelmora_library_by_added (scope_key=?)"}},
  };

  auto traced = [&](auto&& run) {
    Trace trace;
    sqlite3_trace_v2(ws().lock_connection().raw(), SQLITE_TRACE_STMT, &Trace::on_statement, &trace);
    run();
    sqlite3_trace_v2(ws().lock_connection().raw(), 0, nullptr, nullptr);
    return trace.sql;
  };
  std::vector<std::string> statements;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sql = traced([&] { ok(list_library_items(ws(), kScope, c.filter)); });
    statements.insert(statements.end(), sql.begin(), sql.end());
    std::vector<std::string> plan;
    for (const auto& one : sql) {
      const auto lines = plan_of(raw(), one);
      plan.insert(plan.end(), lines.begin(), lines.end());
    }
    std::string all;
    for (const auto& line : plan) all += line + "\n";
    auto at = plan.begin();
    for (const auto& want : c.want) {
      // Each search starts behind the previous match, so the wanted lines must come in order,
      // though others may stand between them. After a miss the loop has to stop, because the end
      // iterator cannot be advanced.
      at = std::find(at, plan.end(), want);
      EXPECT_NE(at, plan.end()) << want << "\nin\n" << all;
      if (at == plan.end()) break;
      ++at;
    }
  }
  for (const auto& sql : traced([&] {
         ok(library_state_counts(ws(), kScope, std::nullopt));
         ok(library_state_counts(ws(), kScope, "s1"));
         ok(library_tag_counts(ws(), kScope));
       }))
    statements.push_back(sql);

  std::map<std::string, std::vector<std::string>> plans;
  for (const auto& sql : statements) {
    plans[sql] = plan_of(raw(), sql);
    for (const auto& line : plans[sql]) {
      // The match is on the start of the line, so a scan through an index, such as "SCAN i USING
      // ...", is caught too. The search in the virtual table pelmora_path_search is reported as a
      // SCAN as well and is deliberately not in this list.
      for (const char* whole : {"SCAN i", "SCAN t", "SCAN x", "SCAN library_items", "SCAN library_tags"})
        EXPECT_NE(line.rfind(whole, 0), 0u) << line << "\nof\n" << sql;
    }
  }
  // The plans above had to be taken first: ANALYZE stores statistics in the database, and the
  // planner uses them from here on.
  raw().exec("ANALYZE");
  for (const auto& [sql, plan] : plans) EXPECT_EQ(plan_of(raw(), sql), plan) << sql;
}

TEST(LibraryIndexes, OpenMakesThemOnceAndTakesNoLockAfterwards) {
  testing_support::TempDir dir;
  const auto root = dir / "ws";
  ASSERT_TRUE(Workspace::open(root));
  wstest::RawDb db(root / "studio.db");
  // In a GLOB pattern `_` is an ordinary character, unlike in LIKE. The prefix leaves out the
  // indexes named pelmora_shoot_ and pelmora_count_cells_, so the eight are not the whole number.
  const auto ours = db.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name GLOB 'pelmora_library_*'");
  EXPECT_EQ(ours.size(), 8u);
  EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(workspace::SCHEMA_VERSION));

  // Another program holds the write lock: opening again neither waits nor changes the schema.
  const auto before = db.rows("SELECT sql FROM sqlite_master ORDER BY name");
  // The transaction stays open across the second open, so an attempt to write there meets the
  // lock: it either fails, which the ASSERT shows, or waits, which the time limit is there to
  // show.
  db.exec("BEGIN IMMEDIATE; INSERT INTO settings VALUES ('k', '1', 1);");
  const auto start = std::chrono::steady_clock::now();
  auto again = Workspace::open(root);
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  db.exec("COMMIT");
  EXPECT_EQ(db.rows("SELECT sql FROM sqlite_master ORDER BY name"), before);
}

}  // namespace
