/*
 * Exercises the secretary item store against a database supplied by the fixture. Tests write
 * through the workspace calls, then read columns back with raw SQL, so both the returned value and
 * the stored row are checked. Raw updates also force states and timestamps that would otherwise
 * need waiting or are refused by the public calls. An item is identified by its scope and dedupe
 * key together, and most tests follow what happens when that pair is seen again, closed, pruned or
 * moved. Order matters within a test, since each step builds on the rows left by the one before.
 */
#include "workspace/secretary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

NewSecretaryItem item(std::string key, std::string type = "suggestion", std::string priority = "normal",
                      std::optional<std::uint64_t> due = std::nullopt, std::string origin = "detector") {
  // Values are positional, and most are strings, so reordering the struct's fields could still
  // compile while putting text in the wrong column.
  return NewSecretaryItem{std::move(type), "queue", "عنوان", "جزئیات", std::move(priority), due, std::move(origin),
                          "/queue", std::move(key)};
}

class SecretaryTest : public wstest::StoreTest {
 protected:
  // An empty result fails the expectation but does not stop the test; the caller then gets "" as
  // the id, which later lookups by id are unlikely to match.
  std::string upsert(const NewSecretaryItem& i, const std::string& scope = kScope) {
    auto id = ok(upsert_secretary_item(ws(), scope, i));
    EXPECT_TRUE(id);
    return id.value_or("");
  }
  std::vector<std::string> open_titles() {
    std::vector<std::string> out;
    for (const auto& i : ok(list_open_secretary_items(ws(), kScope))) out.push_back(i.title_fa);
    return out;
  }
  // The column text is pasted into the SELECT, so callers can pass an expression such as
  // length(dedupe_key) or several columns joined with ||. A joined expression becomes NULL if one
  // part is NULL, so such checks also need each part to be set.
  std::string col(const std::string& id, const std::string& column) {
    return one("SELECT " + column + " FROM secretary_items WHERE id = '" + id + "'");
  }
};

TEST_F(SecretaryTest, Checks) {
  // Starts from an item that is accepted and changes one thing, so a refusal can be traced to that
  // change alone.
  auto with = [](auto change) {
    auto i = item("k");
    change(i);
    return i;
  };
  const NewSecretaryItem bad[] = {
      with([](auto& i) { i.item_type = "Task"; }),
      with([](auto& i) { i.priority = "urgent"; }),
      with([](auto& i) { i.origin = "system"; }),
      with([](auto& i) { i.title_fa = "   "; }),
      with([](auto& i) { i.title_fa = " " + std::string(199, 't') + " "; }),
      with([](auto& i) { i.detail_fa = std::string(601, 'd'); }),
      with([](auto& i) { i.route = std::string(61, 'r'); }),
      with([](auto& i) { i.dedupe_key = ""; }),
      with([](auto& i) { i.dedupe_key = std::string(161, 'k'); }),
      with([](auto& i) { i.kind = std::string(41, 'k'); }),
  };
  // A refused item comes back as an empty value, not as an error, and leaves no row behind.
  for (const auto& i : bad) EXPECT_FALSE(ok(upsert_secretary_item(ws(), kScope, i)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM secretary_items"), 0);

  const auto id = upsert(with([](auto& i) {
    i.title_fa = "  x  ";
    // Forty characters are accepted here while 41 are refused above, which fixes the limit for
    // kind at exactly 40.
    i.kind = std::string(40, 'k');
  }));
  EXPECT_EQ(id.size(), 37u);
  EXPECT_EQ(id[0], 'i');
  EXPECT_EQ(col(id, "title_fa"), "x");
  // add_secretary_item replaces the key, so an empty one is fine and two adds never merge.
  const auto a1 = ok(add_secretary_item(ws(), kScope, with([](auto& i) { i.dedupe_key = ""; i.origin = "user"; })));
  const auto a2 = ok(add_secretary_item(ws(), kScope, with([](auto& i) { i.origin = "user"; })));
  ASSERT_TRUE(a1 && a2);
  EXPECT_NE(*a1, *a2);
  EXPECT_EQ(col(*a1, "substr(dedupe_key, 1, 5)"), "user:");
  // 41 is the five characters of "user:" plus 36 more, the same length that follows the leading
  // 'i' in an id.
  EXPECT_EQ(col(*a1, "length(dedupe_key)"), "41");
}

TEST_F(SecretaryTest, UpsertDependsOnTheState) {
  const auto id = upsert(item("k"));
  ok(mark_secretary_item_announced(ws(), kScope, id));
  auto again = item("k", "reminder", "high", 99);
  again.title_fa = "new";
  again.detail_fa = "d2";
  again.route = "/r";
  again.kind = "other";
  EXPECT_EQ(upsert(again), id);
  // While the item is open, a repeat refreshes these fields in place: "new", "d2", "high", "/r"
  // and 99 run together.
  EXPECT_EQ(col(id, "title_fa || detail_fa || priority || route || due_at"), "newd2high/r99");
  // The repeat asked for kind "other" and type "reminder", but both keep their first values, and
  // the announced flag stays set so a refresh does not clear it.
  EXPECT_EQ(col(id, "kind || item_type || announced"), "queuesuggestion1");

  for (const char* closed : {"done", "dismissed"}) {
    ASSERT_TRUE(ok(set_secretary_item_state(ws(), kScope, id, closed, std::nullopt)));
    // 5 is a marker: if the next upsert touched the row, updated_at would change. The item the
    // user closed must keep its state and its old title "new", though its id is still returned.
    raw().exec("UPDATE secretary_items SET updated_at = 5");
    EXPECT_EQ(upsert(item("k")), id);
    EXPECT_EQ(col(id, "state || updated_at || title_fa"), std::string(closed) + "5new");
  }
  // Set with raw SQL because set_secretary_item_state refuses "resolved". Unlike done or
  // dismissed, a resolved item reopens when its key returns, with fresh text and announced back at
  // 0.
  raw().exec("UPDATE secretary_items SET state = 'resolved'");
  EXPECT_EQ(upsert(item("k")), id);
  EXPECT_EQ(col(id, "state || announced || title_fa"), "open0عنوان");
  // The same key in another scope is another item.
  EXPECT_NE(upsert(item("k"), kOtherScope), id);
}

TEST_F(SecretaryTest, StatesAndWaking) {
  const auto id = upsert(item("k"));
  EXPECT_FALSE(ok(set_secretary_item_state(ws(), kScope, id, "resolved", std::nullopt)));
  // Snoozing needs a wake time, so a missing one is refused.
  EXPECT_FALSE(ok(set_secretary_item_state(ws(), kScope, id, "snoozed", std::nullopt)));
  EXPECT_FALSE(ok(set_secretary_item_state(ws(), kOtherScope, id, "done", std::nullopt)));
  EXPECT_FALSE(ok(mark_secretary_item_announced(ws(), kOtherScope, id)));
  const auto now = unix_now();
  ASSERT_TRUE(ok(set_secretary_item_state(ws(), kScope, id, "snoozed", now + 3600)));
  EXPECT_TRUE(open_titles().empty());
  // Due now (equal counts): woken and listed, with its wake time kept.
  raw().exec("UPDATE secretary_items SET snooze_until = " + std::to_string(now));
  const auto listed = ok(list_open_secretary_items(ws(), kScope));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].state, "open");
  EXPECT_EQ(listed[0].snooze_until, now);
  // Opening an item explicitly clears the wake time, whereas waking through the list kept it.
  ASSERT_TRUE(ok(set_secretary_item_state(ws(), kScope, id, "open", std::nullopt)));
  EXPECT_EQ(col(id, "snooze_until"), "NULL");
}

TEST_F(SecretaryTest, OpenListOrder) {
  const auto now = unix_now();
  auto named = [](NewSecretaryItem i, std::string title) {
    i.title_fa = std::move(title);
    return i;
  };
  upsert(named(item("1", "suggestion", "high"), "high"));
  upsert(named(item("2", "reminder", "low", now - 10), "due low reminder"));
  upsert(named(item("3", "reminder", "high", now + 1000), "later high reminder"));
  upsert(named(item("4", "task", "normal", now + 50), "normal with due"));
  upsert(named(item("5", "task", "normal"), "normal older"));
  upsert(named(item("6", "task", "normal"), "normal newer"));
  upsert(named(item("7", "task", "low"), "low"));
  const auto gone = upsert(named(item("8", "task", "high"), "done"));
  ok(set_secretary_item_state(ws(), kScope, gone, "done", std::nullopt));
  // Rows inserted within one second could share created_at, so item 5 is pushed back to 10 to make
  // "newer before older" certain.
  raw().exec("UPDATE secretary_items SET created_at = 10 WHERE dedupe_key = '5'");
  // The overdue reminder leads despite its low priority. Among equal priorities an item with a due
  // time precedes one without, and the newest comes first after that. The done item is absent
  // although its priority is high.
  EXPECT_EQ(open_titles(), (std::vector<std::string>{"due low reminder", "later high reminder", "high",
                                                     "normal with due", "normal newer", "normal older",
                                                     "low"}));
  // A negative due time cannot be held in the unsigned field, and one such row makes the whole
  // listing fail instead of being skipped.
  raw().exec("UPDATE secretary_items SET due_at = -1 WHERE dedupe_key = '4'");
  auto bad = list_open_secretary_items(ws(), kScope);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, WorkspaceError::Kind::Db);
}

TEST_F(SecretaryTest, StaleDetectorItemsAreResolved) {
  const auto keep = upsert(item("keep"));
  const auto stale = upsert(item("stale"));
  const auto snoozed = upsert(item("snoozed"));
  const auto done = upsert(item("done"));
  const auto user = upsert(item("u", "task", "normal", std::nullopt, "user"));
  const auto other = upsert(item("stale"), kOtherScope);
  ok(set_secretary_item_state(ws(), kScope, snoozed, "snoozed", unix_now() + 999));
  ok(set_secretary_item_state(ws(), kScope, done, "done", std::nullopt));
  // The count of 2 is the stale and the snoozed item. Items that are done, come from the user or
  // sit in another scope are left alone, and the unknown key "elsewhere" has no effect.
  EXPECT_EQ(ok(resolve_stale_detector_items(ws(), kScope, {"keep", "elsewhere"})), 2u);
  EXPECT_EQ(col(stale, "state"), "resolved");
  EXPECT_EQ(col(snoozed, "state"), "resolved");
  EXPECT_EQ(col(keep, "state"), "open");
  EXPECT_EQ(col(done, "state"), "done");
  EXPECT_EQ(col(user, "state"), "open");
  EXPECT_EQ(col(other, "state"), "open");
  // An empty list means nothing was found this time, so the last open detector item is resolved
  // too; it must not be treated as a no-op.
  EXPECT_EQ(ok(resolve_stale_detector_items(ws(), kScope, {})), 1u);
  EXPECT_EQ(col(keep, "state"), "resolved");
  EXPECT_EQ(col(user, "state"), "open");
}

TEST_F(SecretaryTest, PruneKeepsThe300MostRecentlyUpdated) {
  const auto old_done = upsert(item("old-done"));
  const auto old_open = upsert(item("old-open"));
  const auto old_snoozed = upsert(item("old-snoozed"));
  ok(set_secretary_item_state(ws(), kScope, old_done, "done", std::nullopt));
  ok(set_secretary_item_state(ws(), kScope, old_snoozed, "snoozed", unix_now() + 999));
  const auto other_done = upsert(item("other"), kOtherScope);
  ok(set_secretary_item_state(ws(), kOtherScope, other_done, "done", std::nullopt));
  // All four rows now tie as oldest, so age alone cannot explain why the done row goes while the
  // open and snoozed ones stay.
  raw().exec("UPDATE secretary_items SET updated_at = 1");
  // 297 plus the three earlier rows makes exactly 300 in this scope; the row in the other scope
  // does not count.
  for (int i = 0; i < 297; ++i) upsert(item("n" + std::to_string(i)));
  // 300 rows in the scope: nothing is pruned yet; the next insert pushes the oldest done row out.
  EXPECT_EQ(count("SELECT COUNT(*) FROM secretary_items WHERE id = '" + old_done + "'"), 1);
  upsert(item("last"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM secretary_items WHERE id = '" + old_done + "'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secretary_items WHERE id IN ('" + old_open + "','" + old_snoozed + "')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM secretary_items WHERE id = '" + other_done + "'"), 1);
  // Once pruned, the same finding comes back as a new open item.
  const auto back = upsert(item("old-done"));
  EXPECT_NE(back, old_done);
  EXPECT_EQ(col(back, "state"), "open");
}

TEST_F(SecretaryTest, MoveScopeData) {
  const std::string person(64, 'p');
  EXPECT_EQ(ok(move_scope_data(ws(), kScope, kScope)), 0u);
  const auto moves = upsert(item("a"));
  const auto clash = upsert(item("b"));
  upsert(item("b"), person);
  raw().exec("INSERT INTO brand_memory (id, scope_key, kind, text, dedupe, created_at) VALUES ('m1', '" + kScope +
             "', 'fact', 't', 'd', 0);"
             "INSERT INTO writing_log (id, scope_key, purpose, generated, created_at) VALUES ('w1', '" + kScope +
             "', 'p', 'g', 0);"
             "INSERT INTO chat_sessions (id, messages, updated_at, scope_key) VALUES ('plan:" + kScope + "', '[]', 0, '" +
             kScope + "');"
             "INSERT INTO chat_sessions (id, messages, updated_at) VALUES ('chat:x', '[]', 0);");
  // Four rows move: item "a", the memory, the log entry and the plan session. Item "b" stays
  // behind because the target scope already holds that key.
  EXPECT_EQ(ok(move_scope_data(ws(), kScope, person)), 4u);
  EXPECT_EQ(col(moves, "scope_key"), person);
  EXPECT_EQ(col(clash, "scope_key"), kScope);
  EXPECT_EQ(one("SELECT scope_key FROM brand_memory"), person);
  EXPECT_EQ(one("SELECT scope_key FROM writing_log"), person);
  // The plan session's id contains the scope, so the id has to be rewritten along with scope_key.
  EXPECT_EQ(one("SELECT id || '|' || scope_key FROM chat_sessions WHERE id LIKE 'plan:%'"),
            "plan:" + person + "|" + person);
  // Still two sessions, so the plan row was renamed and not copied, and the unscoped chat row
  // survived.
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_sessions"), 2);
}

}  // namespace
