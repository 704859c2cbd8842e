/*
 * Checks the stored lessons in fix_memory and their full-text index fix_memory_fts through saving,
 * syncing, searching, listing and choosing for upload. Tests write through the workspace functions
 * and read back through them or by plain SQL. Lessons and index rows belong together by rowid, so
 * tests that replace or refuse a write also check that neither table keeps a row the other lacks.
 * The raw connection sets up what the functions would not produce on request: fixed times, bulk
 * rows and a refusing trigger.
 */
#include "workspace/fix_memory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

// The defaults make a valid lesson with a verdict. The fixed texts hold none of the words searched
// for, so a hit on "glare" comes from the flaw. The initialiser is positional: swapped strings
// would still compile.
FixMemoryFields lesson(std::string flaw, std::string family = "flux", std::string cause = "lighting",
                       std::string outcome = "kept") {
  return FixMemoryFields{std::move(family), std::move(cause), "edit", std::move(flaw), "a bottle", "a bottle, softer",
                         std::move(outcome)};
}

class FixMemoryTest : public wstest::StoreTest {
 protected:
  // Keeps the order of the entries, so comparing with a vector checks the ranking or the
  // newest-first order as well as which lessons came back.
  std::vector<std::string> ids(const std::vector<FixMemoryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
  }
  // Adds index rows without a lesson to lessons without an index row. Neither part can be
  // negative, so 0 means the two tables pair up exactly.
  long long unlinked() {
    return count("SELECT (SELECT COUNT(*) FROM fix_memory_fts WHERE rowid NOT IN (SELECT rowid FROM fix_memory))"
                 " + (SELECT COUNT(*) FROM fix_memory WHERE rowid NOT IN (SELECT rowid FROM fix_memory_fts))");
  }
};

TEST_F(FixMemoryTest, InvalidLessonsAreRefused) {
  const std::string long1201(1201, 'x');
  // Changes one field of a valid lesson, so each refused case has a single cause.
  auto with = [](auto change) {
    auto f = lesson("glare");
    change(f);
    return f;
  };
  struct Case {
    const char* name;
    std::string id;
    FixMemoryFields fields;
    bool saved;
  } cases[] = {
      {"empty id", "", lesson("glare"), false},
      {"id of 201", std::string(201, 'i'), lesson("glare"), false},
      {"unknown action", "s:1", with([](auto& f) { f.action = "blur"; }), false},
      {"unknown outcome", "s:1", with([](auto& f) { f.outcome = "maybe"; }), false},
      {"family of 1201", "s:1", with([&](auto& f) { f.model_family = long1201; }), false},
      {"prompt of 1201", "s:1", with([&](auto& f) { f.prompt_after = long1201; }), false},
      {"outcome text of 1201", "s:1", with([&](auto& f) { f.outcome = long1201; }), false},
      {"limits exactly", std::string(200, 'i'), with([](auto& f) { f.flaw = std::string(1200, 'f'); }), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, as a saved one stays in the table for those after it.
    const auto before = count("SELECT COUNT(*) FROM fix_memory");
    EXPECT_EQ(ok(save_fix_memory(ws(), kScope, c.id, c.fields)), c.saved);
    if (!c.saved) {
      // A synced lesson must meet the same limits. The count below covers this call too, so a row
      // left in the other scope would show. A refusal is a false value, not an error.
      EXPECT_FALSE(ok(store_synced_fix_memory(ws(), kOtherScope, c.id, c.fields, 5)));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM fix_memory"), before + (c.saved ? 1 : 0));
  }
}

TEST_F(FixMemoryTest, SavingAgainReplacesTextsAndIndex) {
  ASSERT_TRUE(ok(save_fix_memory(ws(), kScope, "s1:1", lesson("glare on label", "flux", "lighting", "pending"))));
  // A time no save would give: if the second save stamped the row afresh, the 5 expected below
  // would be gone.
  raw().exec("UPDATE fix_memory SET created_at = 5");
  ASSERT_TRUE(ok(save_fix_memory(ws(), kScope, "s1:1", lesson("warped hands", "sdxl", "anatomy", "rejected"))));
  auto all = ok(list_fix_memory(ws(), kScope, 50));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].flaw, "warped hands");
  EXPECT_EQ(all[0].model_family, "sdxl");
  EXPECT_EQ(all[0].outcome, "rejected");
  EXPECT_EQ(all[0].created_at, 5);
  EXPECT_EQ(all[0].origin, "local");
  EXPECT_EQ(all[0].scope_key, kScope);
  // The old flaw's words must leave the index with the text, or a search would still find the
  // lesson by them.
  EXPECT_TRUE(ok(search_fix_memory(ws(), kScope, "glare", "", "", 5)).empty());
  EXPECT_EQ(ids(ok(search_fix_memory(ws(), kScope, "warped", "", "", 5))), std::vector<std::string>{"s1:1"});
  EXPECT_EQ(unlinked(), 0);

  // The id is unique over all scopes: another scope's save fails and writes nothing.
  auto r = save_fix_memory(ws(), kOtherScope, "s1:1", lesson("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Db);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fix_memory"), 1);
  EXPECT_EQ(unlinked(), 0);
}

TEST_F(FixMemoryTest, SearchMatchesWholeTermsAndFiltersFamilyAndCause) {
  // The word repeats three, two and one times in a, b and c, which gives the expected ranking.
  // Lesson e repeats it most but lies in another scope, and d has only "glaring", which is not the
  // same term.
  ok(save_fix_memory(ws(), kScope, "a", lesson("glare glare glare", "flux", "lighting")));
  ok(save_fix_memory(ws(), kScope, "b", lesson("glare glare", "", "")));
  ok(save_fix_memory(ws(), kScope, "c", lesson("glare", "sdxl", "lighting")));
  ok(save_fix_memory(ws(), kScope, "d", lesson("glaring highlights", "sdxl", "lighting")));
  ok(save_fix_memory(ws(), kOtherScope, "e", lesson("glare glare glare glare", "sdxl", "lighting")));
  EXPECT_EQ(ids(ok(search_fix_memory(ws(), kScope, "glare", "", "", 5))), (std::vector<std::string>{"a", "b", "c"}));
  // A lesson with an empty family or cause passes every filter.
  EXPECT_EQ(ids(ok(search_fix_memory(ws(), kScope, "glare", "sdxl", "", 5))), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(ids(ok(search_fix_memory(ws(), kScope, "glare", "", "anatomy", 5))), (std::vector<std::string>{"b"}));
  // These words alone give an empty result, although the prompts of the lessons do contain "a".
  EXPECT_TRUE(ok(search_fix_memory(ws(), kScope, "the and a", "", "", 5)).empty());
  // Only the first `limit` rows are read before filtering: the top row here is of another family.
  EXPECT_TRUE(ok(search_fix_memory(ws(), kScope, "glare", "sdxl", "", 1)).empty());
}

TEST_F(FixMemoryTest, SearchLimits) {
  for (int i = 0; i < 12; ++i) ok(save_fix_memory(ws(), kScope, "s:" + std::to_string(i), lesson("glare")));
  // Pairs of the limit asked for and the number returned: 0 counts as 1, and no more than five
  // come back even when more are asked for.
  const std::pair<std::uint32_t, std::size_t> limits[] = {{0, 1}, {3, 3}, {8, 5}, {20, 5}};
  for (auto [limit, n] : limits) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(ok(search_fix_memory(ws(), kScope, "glare", "", "", limit)).size(), n);
  }
  // With 8 the search reads 8 rows: the sixth to eighth pass the filter, so five come back.
  raw().exec("UPDATE fix_memory SET model_family = 'other' WHERE id IN "
             "(SELECT m.id FROM fix_memory m JOIN fix_memory_fts f ON f.rowid = m.rowid "
             "WHERE f.text MATCH 'glare' ORDER BY bm25(fix_memory_fts) LIMIT 3)");
  EXPECT_EQ(ok(search_fix_memory(ws(), kScope, "glare", "flux", "", 8)).size(), 5u);
  EXPECT_EQ(ok(search_fix_memory(ws(), kScope, "glare", "flux", "", 3)).size(), 0u);
}

TEST_F(FixMemoryTest, ListsAndUpload) {
  // Makes 210 rows, r0 to r209, with the number as the time. Outcome repeats every 3 rows and
  // origin every 4, so 12 rows in sequence hold each pairing.
  raw().exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 209) "
             "INSERT INTO fix_memory (id, scope_key, created_at, action, outcome, origin) "
             "SELECT 'r' || i, '" + kScope + "', i, 'edit', "
             "CASE i % 3 WHEN 0 THEN 'kept' WHEN 1 THEN 'rejected' ELSE 'pending' END, "
             "CASE WHEN i % 4 = 0 THEN 'synced' ELSE 'local' END FROM n");
  // Here 0 means no rows, unlike in the search, and 500 is cut to 200 although 210 exist.
  EXPECT_TRUE(ok(list_fix_memory(ws(), kScope, 0)).empty());
  EXPECT_EQ(ok(list_fix_memory(ws(), kScope, 500)).size(), 200u);
  EXPECT_EQ(ids(ok(list_fix_memory(ws(), kScope, 2))), (std::vector<std::string>{"r209", "r208"}));
  // Of the ten newest (r209..r200), the local ones with a verdict.
  EXPECT_EQ(ids(ok(list_fix_memory_for_upload(ws(), kScope, 10))),
            (std::vector<std::string>{"r207", "r205", "r202", "r201"}));
  for (const auto& e : ok(list_fix_memory_for_upload(ws(), kScope, 2000))) {
    EXPECT_EQ(e.origin, "local");
    EXPECT_NE(e.outcome, "pending");
  }
}

TEST_F(FixMemoryTest, SyncedLessons) {
  ASSERT_TRUE(ok(save_fix_memory(ws(), kScope, "local:1", lesson("glare"))));
  // A local lesson wins over a synced one of the same id: the call gives false and the text stays.
  EXPECT_FALSE(ok(store_synced_fix_memory(ws(), kScope, "local:1", lesson("cloud text"), 77)));
  EXPECT_EQ(one("SELECT flaw || '|' || origin FROM fix_memory WHERE id = 'local:1'"), "glare|local");

  ASSERT_TRUE(ok(store_synced_fix_memory(ws(), kScope, "cloud:1", lesson("banding"), 1234)));
  EXPECT_EQ(one("SELECT origin || '|' || created_at FROM fix_memory WHERE id = 'cloud:1'"), "synced|1234");
  // A lesson that is itself synced may be replaced, and takes the new time, unlike a local save
  // made again.
  ASSERT_TRUE(ok(store_synced_fix_memory(ws(), kScope, "cloud:1", lesson("posterised sky"), 2000)));
  EXPECT_EQ(one("SELECT flaw || '|' || origin || '|' || created_at FROM fix_memory WHERE id = 'cloud:1'"),
            "posterised sky|synced|2000");
  EXPECT_EQ(ids(ok(search_fix_memory(ws(), kScope, "posterised", "", "", 5))), std::vector<std::string>{"cloud:1"});
  // Synced lessons are not offered for upload again.
  EXPECT_EQ(ids(ok(list_fix_memory_for_upload(ws(), kScope, 2000))), std::vector<std::string>{"local:1"});
  EXPECT_EQ(unlinked(), 0);
}

TEST_F(FixMemoryTest, AFailedSyncedStoreLeavesNothingBehind) {
  // Refuse the "synced" mark: the lesson must not stay behind as a local one.
  raw().exec("CREATE TRIGGER refuse_sync BEFORE UPDATE OF origin ON fix_memory WHEN NEW.origin = 'synced' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The trigger fires on an update of origin, not on an insert, so the refusal can come after the
  // lesson and its index row are written. Both counts of 0 show that all of it is undone together.
  auto r = store_synced_fix_memory(ws(), kScope, "cloud:2", lesson("banding"), 1234);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Db);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fix_memory"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fix_memory_fts"), 0);
}

}  // namespace
