/*
 * Runs the library store through its public functions and checks both the returned counts and the
 * stored rows. Most tests start with a folder scan, since marks, tags and outputs attach only to
 * items that a scan has already added. Raw SQL steps in where a test needs fixed timestamps,
 * out-of-range values or a direct row count. The list tests build on a second fixture that plants
 * a small set of varied rows once per test, so their expected names and totals all follow from
 * that set.
 */
#include "workspace/library.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

const std::string kFolder = "/photos";

// The parameters are ordered by how often tests set them, not by the struct: taken comes last here
// but second in LibraryFile. The kind is fixed to "photo", so a test that needs another kind
// builds the struct itself.
LibraryFile file(std::string path, std::uint64_t size = 100, std::int64_t mtime = 1000, std::string taken = "") {
  return LibraryFile{std::move(path), std::move(taken), "photo", size, mtime};
}

// Fixes the scope and folder for the helpers, so a test calls the library functions directly only
// when it needs another scope, another folder or the error itself.
class LibraryTest : public wstest::StoreTest {
 protected:
  // The list stands for the full content of the folder, or of sub when given: a stored item left
  // out of it becomes missing. A test that scans twice must therefore repeat the files it wants to
  // keep. The counts read added, changed, back, missing.
  LibraryScanCounts scan(const std::vector<LibraryFile>& files, std::string_view sub = "",
                         std::string_view shoot = "s1") {
    return ok(reconcile_library_folder(ws(), kScope, shoot, kFolder, sub, files));
  }
  LibraryItem item(const std::string& path) {
    auto it = ok(read_library_item(ws(), kScope, kFolder, path));
    // A fatal ASSERT cannot be used in a function that returns a value, so an absent item is
    // reported here and the test goes on with a default one.
    EXPECT_TRUE(it) << path;
    return it.value_or(LibraryItem{});
  }
  // Paths are not looked up, so tests can also name items that do not exist and check that they
  // are skipped.
  std::vector<LibraryItemKey> keys(std::initializer_list<std::string> paths) {
    std::vector<LibraryItemKey> out;
    for (const auto& p : paths) out.push_back({kFolder, p});
    return out;
  }
  std::vector<std::string> paths(const LibraryFilter& f) {
    std::vector<std::string> out;
    for (const auto& it : ok(list_library_items(ws(), kScope, f)).items) out.push_back(it.rel_path);
    return out;
  }
};

TEST_F(LibraryTest, ReconcileAddsChangesMarksMissingAndComesBack) {
  EXPECT_EQ(scan({file("a.jpg", 1, 1, "2024:01:01 10:00:00"), file("b.jpg"), file("c.jpg")}),
            (LibraryScanCounts{3, 0, 0, 0}));
  const auto a = item("a.jpg");
  EXPECT_EQ(a.kind, "photo");
  EXPECT_EQ(a.state, "raw");
  EXPECT_EQ(a.shoot_id, "s1");
  EXPECT_EQ(a.taken_at, "2024:01:01 10:00:00");
  EXPECT_FALSE(a.missing);

  // The same list again writes nothing.
  raw().exec("UPDATE library_items SET updated_at = 7");
  // The planted 7 would be overwritten by any write that stamps the row. Here a.jpg comes without
  // its taken time, which alone does not make it a changed file.
  EXPECT_EQ(scan({file("a.jpg", 1, 1), file("b.jpg"), file("c.jpg")}), (LibraryScanCounts{}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_items WHERE updated_at != 7"), 0);
  // An empty taken_at keeps the stored one even for a changed file; kind is never rewritten.
  EXPECT_EQ(scan({LibraryFile{"a.jpg", "", "document", 1, 2}, file("b.jpg")}), (LibraryScanCounts{0, 1, 0, 1}));
  // Only the mtime of a.jpg moved, from 1 to 2, which gives the one change; c.jpg was left out of
  // the list, which gives the one missing.
  EXPECT_EQ(item("a.jpg").taken_at, "2024:01:01 10:00:00");
  EXPECT_EQ(item("a.jpg").kind, "photo");
  EXPECT_EQ(item("a.jpg").mtime, 2);
  EXPECT_TRUE(item("c.jpg").missing);

  // A missing file found again counts as back, even with another size, and keeps its marks; a new
  // file takes this run's shoot.
  ASSERT_EQ(ok(set_library_tag(ws(), kScope, keys({"c.jpg"}), "hero", true)), 1u);
  // Marks can be set while the file is missing; the next scan then has something to preserve.
  ASSERT_EQ(ok(update_library_items(ws(), kScope, keys({"c.jpg"}), LibraryPatch{.state = "selected"})), 1u);
  EXPECT_EQ(scan({file("a.jpg", 1, 2), file("b.jpg"), file("c.jpg", 999), file("d.jpg")}, "", "s2"),
            (LibraryScanCounts{1, 0, 1, 0}));
  const auto c = item("c.jpg");
  EXPECT_FALSE(c.missing);
  EXPECT_EQ(c.size, 999u);
  EXPECT_EQ(c.state, "selected");
  EXPECT_EQ(c.tags, std::vector<std::string>{"hero"});
  // Only d.jpg is new in the s2 run. The returning c.jpg stays with the shoot that first added it.
  EXPECT_EQ(c.shoot_id, "s1");
  EXPECT_EQ(item("d.jpg").shoot_id, "s2");
  // Another scope sees nothing.
  EXPECT_FALSE(ok(read_library_item(ws(), kOtherScope, kFolder, "a.jpg")));
}

TEST_F(LibraryTest, ReconcileOfASubFolderTouchesOnlyItsPrefix) {
  // The five paths differ from the prefix "shoot/" in one way each: two lie under it, one differs
  // in case, one only shares its first letters and one has no folder at all.
  scan({file("shoot/a.jpg"), file("shoot/b.jpg"), file("Shoot/x.jpg"), file("shoot2/y.jpg"), file("top.jpg")});
  // "shoot//" is the prefix "shoot/": b is missing; the case variant, the sibling and the top file
  // are neither compared nor marked.
  EXPECT_EQ(scan({file("shoot/a.jpg")}, "shoot//"), (LibraryScanCounts{0, 0, 0, 1}));
  EXPECT_TRUE(item("shoot/b.jpg").missing);
  for (const char* p : {"Shoot/x.jpg", "shoot2/y.jpg", "top.jpg"}) EXPECT_FALSE(item(p).missing) << p;
}

TEST_F(LibraryTest, ReconcileRollsBackOnFailure) {
  scan({file("a.jpg")});
  // A size beyond the signed range cannot be bound: the whole run is undone.
  auto r = reconcile_library_folder(ws(), kScope, "s", kFolder, "", {file("new.jpg"), file("big.jpg", UINT64_MAX)});
  ASSERT_FALSE(r);
  // The error is checked on the raw result. The stored size is a signed 64-bit integer, whose
  // maximum is about half of UINT64_MAX.
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Db);
  // One row means new.jpg was not kept, although it was valid on its own. The next check covers
  // the other half: a.jpg was not in the failed list, yet it is not marked missing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_items"), 1);
  EXPECT_FALSE(item("a.jpg").missing);
}

// Values are planted with SQL because the update function refuses them. Reading brings priority
// into 0 to 3 (9 gives 3, -2 gives 0) and turns a negative size or attempt into 0; a plain cast of
// -5 to unsigned would give a huge number instead.
TEST_F(LibraryTest, ReadClampsStoredValues) {
  scan({file("a.jpg")});
  raw().exec("UPDATE library_items SET priority = 9, size = -5, attempt = -1");
  const auto a = item("a.jpg");
  EXPECT_EQ(a.priority, 3);
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.attempt, 0u);
  raw().exec("UPDATE library_items SET priority = -2");
  EXPECT_EQ(item("a.jpg").priority, 0);
}

TEST_F(LibraryTest, UpdateValidatesAndRespectsWorkedStates) {
  scan({file("a.jpg"), file("b.jpg")});
  // Each patch breaks one rule: priority above 3, a state that only outputs may set, a state in
  // the wrong case, and texts one character over their limits of 80 and 300. A refused patch is
  // not an error; it reports 0 changed items.
  const LibraryPatch bad[] = {
      {.priority = 4},
      {.state = "ready"},
      {.state = "Selected"},
      {.product = std::string(81, 'p')},
      {.campaign_id = std::string(81, 'c')},
      {.shoot_id = std::string(81, 's')},
      {.note = std::string(301, 'n')},
  };
  for (const auto& p : bad) EXPECT_EQ(ok(update_library_items(ws(), kScope, keys({"a.jpg"}), p)), 0u);
  // The key is valid and repeated keys normally count one by one, so a result of 0 shows that a
  // list of 501 is refused as a whole and not cut short.
  std::vector<LibraryItemKey> many(501, LibraryItemKey{kFolder, "a.jpg"});
  EXPECT_EQ(ok(update_library_items(ws(), kScope, many, LibraryPatch{.priority = 1})), 0u);
  EXPECT_EQ(ok(update_library_items(ws(), kScope, {}, LibraryPatch{.priority = 1})), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_items WHERE priority != 0"), 0);

  // A product of 80 characters after trimming passes and is stored trimmed; unknown keys are skipped.
  const std::string product = "  " + std::string(80, 'p') + " ";
  EXPECT_EQ(ok(update_library_items(ws(), kScope, keys({"a.jpg", "nope.jpg", "b.jpg"}),
                                    LibraryPatch{.state = "rejected", .priority = 2, .product = product,
                                                 .note = "n"})),
            2u);
  auto a = item("a.jpg");
  EXPECT_EQ(a.state, "rejected");
  EXPECT_EQ(a.priority, 2);
  EXPECT_EQ(a.product, std::string(80, 'p'));
  EXPECT_EQ(a.note, "n");

  // An edited item keeps its state; a patch of nothing but the state does not write it at all.
  ASSERT_TRUE(ok(record_library_output(ws(), kScope, NewLibraryDerived{kFolder, "a.jpg", "edit", "out/a.png", "", 0})));
  // With updated_at planted as 5, the combined "edited|5" below proves that neither the state nor
  // the timestamp was written.
  raw().exec("UPDATE library_items SET updated_at = 5");
  EXPECT_EQ(ok(update_library_items(ws(), kScope, keys({"a.jpg"}), LibraryPatch{.state = "raw"})), 0u);
  EXPECT_EQ(one("SELECT state || '|' || updated_at FROM library_items WHERE rel_path = 'a.jpg'"), "edited|5");
  // A product that is present but empty clears the stored one, while a field left out of the patch
  // is not touched. The product makes this a real change, so the item counts even though its state
  // is held back.
  EXPECT_EQ(ok(update_library_items(ws(), kScope, keys({"a.jpg"}), LibraryPatch{.state = "raw", .product = ""})),
            1u);
  a = item("a.jpg");
  EXPECT_EQ(a.state, "edited");
  EXPECT_EQ(a.product, "");
}

// The result counts keys of the list that matched and could be changed, not distinct rows, so
// naming an item twice counts it twice even when the second pass sets the same values.
TEST_F(LibraryTest, UpdateCountsEachKeyOfTheList) {
  scan({file("a.jpg"), file("b.jpg")});
  // The edit output moves b.jpg to "edited", a state that a manual patch may no longer replace;
  // a.jpg stays free to change.
  ASSERT_TRUE(ok(record_library_output(ws(), kScope, NewLibraryDerived{kFolder, "b.jpg", "edit", "out/b.png", "", 0})));
  const struct {
    const char* what;
    std::vector<LibraryItemKey> keys;
    LibraryPatch patch;
    std::uint32_t changed;
  } cases[] = {
      {"a key named twice", keys({"a.jpg", "a.jpg"}), {.priority = 1}, 2},
      {"twice, state only", keys({"a.jpg", "nope.jpg", "a.jpg"}), {.state = "selected"}, 2},
      {"an edited item's state is not changed", keys({"b.jpg", "b.jpg", "a.jpg"}), {.state = "raw"}, 1},
      {"its marks are", keys({"b.jpg", "b.jpg"}), {.state = "raw", .note = "n"}, 2},
  };
  // The cases share one store and run in order, so the values checked after the loop are the sum
  // of all four: a.jpg goes to "selected" in the second case and back to "raw" in the third, and
  // keeps the priority from the first.
  for (const auto& c : cases) EXPECT_EQ(ok(update_library_items(ws(), kScope, c.keys, c.patch)), c.changed) << c.what;
  EXPECT_EQ(item("a.jpg").state, "raw");
  EXPECT_EQ(item("a.jpg").priority, 1);
  EXPECT_EQ(item("b.jpg").state, "edited");
  EXPECT_EQ(item("b.jpg").note, "n");
  // A tag named twice is still added once.
  EXPECT_EQ(ok(set_library_tag(ws(), kScope, keys({"a.jpg", "a.jpg"}), "hero", true)), 1u);
}

TEST_F(LibraryTest, Tags) {
  scan({file("a.jpg"), file("b.jpg")});
  // The tag is trimmed before it is stored, which is why adding "summer" in the next step changes
  // nothing. The unknown gone.jpg is skipped and gets no tag row, so the count is 2.
  EXPECT_EQ(ok(set_library_tag(ws(), kScope, keys({"a.jpg", "b.jpg", "gone.jpg"}), "  summer ", true)), 2u);
  EXPECT_EQ(ok(set_library_tag(ws(), kScope, keys({"a.jpg"}), "summer", true)), 0u);
  EXPECT_EQ(ok(set_library_tag(ws(), kScope, keys({"a.jpg"}), "Autumn", true)), 1u);
  // "Autumn" was added last but is read first: tags come back sorted, not in the order they were
  // added.
  EXPECT_EQ(item("a.jpg").tags, (std::vector<std::string>{"Autumn", "summer"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_tags WHERE rel_path = 'gone.jpg'"), 0);
  // A tag must have 1 to 30 characters after trimming and no control characters. U+0085 is a
  // control character that takes two bytes in UTF-8, so a check for single bytes below 0x20 would
  // let it through.
  for (const std::string& bad : {std::string(31, 't'), std::string("a\tb"), std::string("   "),
                                std::string("x\u0085y"), std::string("x\x7fy")}) {
    EXPECT_EQ(ok(set_library_tag(ws(), kScope, keys({"a.jpg"}), bad, true)), 0u) << bad;
  }
  EXPECT_EQ(ok(set_library_tag(ws(), kScope, keys({"a.jpg"}), std::string(30, 't'), true)), 1u);
  // Removing counts the items that really lost the tag: two here, then none when it is repeated
  // for a.jpg.
  EXPECT_EQ(ok(set_library_tag(ws(), kScope, keys({"a.jpg", "b.jpg"}), "summer", false)), 2u);
  EXPECT_EQ(ok(set_library_tag(ws(), kScope, keys({"a.jpg"}), "summer", false)), 0u);
  EXPECT_EQ(item("b.jpg").tags, std::vector<std::string>{});
}

TEST_F(LibraryTest, OutputsAdvanceTheStateOnly) {
  scan({file("a.jpg")});
  // Four refusals that return an empty result and not an error: a kind in the wrong case, an empty
  // path, a path of 301 characters and an item that was never scanned. None of them may leave a
  // row behind.
  EXPECT_FALSE(ok(record_library_output(ws(), kScope, NewLibraryDerived{kFolder, "a.jpg", "Final", "o.png", "", 0})));
  EXPECT_FALSE(ok(record_library_output(ws(), kScope, NewLibraryDerived{kFolder, "a.jpg", "final", "", "", 0})));
  EXPECT_FALSE(ok(record_library_output(ws(), kScope,
                                        NewLibraryDerived{kFolder, "a.jpg", "final", std::string(301, 'o'), "", 0})));
  EXPECT_FALSE(ok(record_library_output(ws(), kScope, NewLibraryDerived{kFolder, "b.jpg", "final", "o.png", "", 0})));
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_derived"), 0);

  // A rejected item is not locked: the final output below still lifts it to "ready" and stores its
  // session and attempt.
  ASSERT_EQ(ok(update_library_items(ws(), kScope, keys({"a.jpg"}), LibraryPatch{.state = "rejected"})), 1u);
  const auto first =
      ok(record_library_output(ws(), kScope, NewLibraryDerived{kFolder, "a.jpg", "final", "o/1.png", "sess", 3}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 36u);
  auto a = item("a.jpg");
  EXPECT_EQ(a.state, "ready");
  EXPECT_EQ(a.session_id, "sess");
  EXPECT_EQ(a.attempt, 3u);
  // A lower kind adds the row and leaves the state, its session and its attempt.
  ASSERT_TRUE(ok(record_library_output(ws(), kScope, NewLibraryDerived{kFolder, "a.jpg", "cutout", "o/2.png", "", 9})));
  a = item("a.jpg");
  EXPECT_EQ(a.state, "ready");
  EXPECT_EQ(a.attempt, 3u);
  // The output recorded second gets the older time, so the expected order can only come from
  // made_at, oldest first, and not from the order of insertion.
  raw().exec("UPDATE library_derived SET made_at = 50 WHERE workspace_rel = 'o/2.png'");
  const auto outs = ok(list_library_outputs(ws(), kScope, kFolder, "a.jpg"));
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[0].workspace_rel, "o/2.png");
  EXPECT_EQ(outs[1].id, *first);
  EXPECT_EQ(outs[1].kind, "final");
  EXPECT_EQ(outs[1].session_id, "sess");
  EXPECT_TRUE(ok(list_library_outputs(ws(), kScope, kFolder, "none.jpg")).empty());

  // Outputs climb the ranks one by one; the first names a session, and every later output without
  // one advances the state while the item keeps that session and attempt.
  scan({file("a.jpg"), file("b.jpg")});
  // The fields are output kind, expected state, session and attempt. The second cutout comes after
  // the edit and must not pull the state back from "edited". Attempts 7, 0 and 8 arrive without a
  // session, so the item holds on to "sb" and 4.
  const std::tuple<const char*, const char*, const char*, std::uint32_t> climb[] = {
      {"cutout", "cutout", "sb", 4},    {"edit", "edited", "", 7}, {"cutout", "edited", "", 0},
      {"template", "templated", "", 8}, {"final", "ready", "", 0}};
  for (auto [kind, state, session, attempt] : climb) {
    ASSERT_TRUE(
        ok(record_library_output(ws(), kScope, NewLibraryDerived{kFolder, "b.jpg", kind, "o.png", session, attempt})));
    const auto b = item("b.jpg");
    EXPECT_EQ(b.state, state) << kind;
    EXPECT_EQ(b.session_id, "sb") << kind;
    EXPECT_EQ(b.attempt, 4u) << kind;
  }
  // "rejected" stands outside the ladder of states and has no rank, which differs from having the
  // lowest one.
  EXPECT_EQ(library_state_rank("rejected"), std::nullopt);
  EXPECT_EQ(library_state_rank("templated"), 4);
}

// ---- listing

class LibraryListTest : public LibraryTest {
 protected:
  // Leaves six visible items in the main scope: a%1.jpg, b_1.jpg, c.jpg, docs/f.pdf and zz.jpg,
  // plus o.jpg from the other folder. The seventh, d\e.jpg, is marked missing. A later scan of the
  // same folder would undo parts of this.
  void SetUp() override {
    LibraryTest::SetUp();
    scan({file("b_1.jpg"), file("a%1.jpg"), file("c.jpg"), file("d\\e.jpg"), file("docs/f.pdf"), file("zz.jpg")});
    scan_other();
    // The blanket added_at = 1 must run first, because zz.jpg and a%1.jpg then get 5 and 9 for the
    // "added" order. The update of c.jpg names no scope, so it also hits the copy in the other
    // scope, which must still never show up.
    raw().exec(
        "UPDATE library_items SET added_at = 1 WHERE scope_key = '" + kScope + "';"
        "UPDATE library_items SET priority = 2, taken_at = '2024:05:01', state = 'selected', product = 'p1' "
        "WHERE rel_path = 'c.jpg';"
        "UPDATE library_items SET priority = 2, taken_at = '2023:01:01', added_at = 5 WHERE rel_path = 'zz.jpg';"
        "UPDATE library_items SET kind = 'document', shoot_id = '', campaign_id = 'k' WHERE rel_path = 'docs/f.pdf';"
        "UPDATE library_items SET missing = 1 WHERE rel_path = 'd\\e.jpg';"
        "UPDATE library_items SET added_at = 9 WHERE rel_path = 'a%1.jpg';");
    ok(set_library_tag(ws(), kScope, keys({"c.jpg", "zz.jpg"}), "hero", true));
  }
  // One row shares the scope but not the folder and belongs in unfiltered lists; the other shares
  // folder and path but not the scope and must stay out of them.
  void scan_other() {
    ok(reconcile_library_folder(ws(), kScope, "s1", "/other", "", {file("o.jpg")}));
    ok(reconcile_library_folder(ws(), kOtherScope, "s1", kFolder, "", {file("c.jpg")}));
  }
};

TEST_F(LibraryListTest, FiltersSortsAndPages) {
  using V = std::vector<std::string>;
  // The total counts all matching items before limit and offset apply, so it can exceed the page,
  // and it stays 6 even when the offset lies past the end and the page is empty.
  struct Case {
    const char* name;
    LibraryFilter filter;
    V want;
    std::uint32_t total;
  };
  // In the default order zz.jpg and c.jpg lead with priority 2, and zz.jpg wins by its earlier
  // taken time; the other four have priority 0 and no time, so the name decides. An empty shoot or
  // product is a real filter for items without one, and an empty folder list matches nothing,
  // while leaving the field out does not filter. Search text is trimmed and matched literally: as
  // a wildcard, "%" would match every item.
  const Case cases[] = {
      {"default order: priority, then taken time, then name",
       {.limit = 50},
       V{"zz.jpg", "c.jpg", "a%1.jpg", "b_1.jpg", "docs/f.pdf", "o.jpg"},
       6},
      {"with missing", {.with_missing = true, .order = "name", .limit = 50},
       V{"a%1.jpg", "b_1.jpg", "c.jpg", "d\\e.jpg", "docs/f.pdf", "o.jpg", "zz.jpg"}, 7},
      {"taken: known times first, oldest first", {.order = "taken", .limit = 3}, V{"zz.jpg", "c.jpg", "a%1.jpg"}, 6},
      {"added: newest first", {.order = "added", .limit = 2}, V{"a%1.jpg", "zz.jpg"}, 6},
      {"folders present and empty", {.limit = 50, .folders = V{}}, V{}, 0},
      {"folders", {.order = "name", .limit = 50, .folders = V{"/other"}}, V{"o.jpg"}, 1},
      {"empty shoot: items of no shoot", {.shoot = "", .limit = 50}, V{"docs/f.pdf"}, 1},
      {"states", {.states = V{"selected", "nope"}, .limit = 50}, V{"c.jpg"}, 1},
      {"empty product", {.product = "", .order = "name", .limit = 2}, V{"a%1.jpg", "b_1.jpg"}, 5},
      {"campaign", {.campaign = "k", .limit = 50}, V{"docs/f.pdf"}, 1},
      {"min priority", {.min_priority = 2, .order = "name", .limit = 50}, V{"c.jpg", "zz.jpg"}, 2},
      {"tag", {.tag = "hero", .order = "name", .limit = 50}, V{"c.jpg", "zz.jpg"}, 2},
      {"text underscore is literal", {.text = "_", .limit = 50}, V{"b_1.jpg"}, 1},
      {"text percent is literal", {.text = " % ", .limit = 50}, V{"a%1.jpg"}, 1},
      {"text backslash is literal", {.text = "\\", .with_missing = true, .limit = 50}, V{"d\\e.jpg"}, 1},
      {"text of spaces does not filter", {.text = "   ", .order = "name", .limit = 1}, V{"a%1.jpg"}, 6},
      {"kind", {.kind = "document", .limit = 50}, V{"docs/f.pdf"}, 1},
      {"limit 0 gives one", {.order = "name", .limit = 0}, V{"a%1.jpg"}, 6},
      {"offset", {.order = "name", .limit = 2, .offset = 4}, V{"o.jpg", "zz.jpg"}, 6},
      {"offset past the end", {.order = "name", .limit = 2, .offset = 40}, V{}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = ok(list_library_items(ws(), kScope, c.filter));
    V got;
    for (const auto& it : page.items) got.push_back(it.rel_path);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(page.total, c.total);
  }
}

TEST_F(LibraryListTest, PagesCapAt500AndCarryTags) {
  std::vector<LibraryFile> files;
  // Starting at 1000 keeps all the numbers four digits long, so sorting by text equals sorting by
  // number.
  for (int i = 0; i < 600; ++i) files.push_back(file("bulk/" + std::to_string(1000 + i) + ".jpg"));
  ok(reconcile_library_folder(ws(), kScope, "", "/bulk", "", files));
  // The 600 new items and the six visible ones from the setup make 606. The page stops at 500
  // although 1000 were asked for, and the total is not capped.
  const auto page = ok(list_library_items(ws(), kScope, LibraryFilter{.limit = 1000}));
  EXPECT_EQ(page.items.size(), 500u);
  EXPECT_EQ(page.total, 606u);
  // The first item in the default order is zz.jpg, which the setup tagged.
  const auto first = ok(list_library_items(ws(), kScope, LibraryFilter{.limit = 1}));
  ASSERT_EQ(first.items.size(), 1u);
  EXPECT_EQ(first.items[0].tags, std::vector<std::string>{"hero"});
}

TEST_F(LibraryListTest, StateAndTagCounts) {
  // An unknown state counts in the total but in no state field: 6 is 4 raw, 1 selected and this
  // one.
  raw().exec("UPDATE library_items SET state = 'odd' WHERE rel_path = 'b_1.jpg'");
  auto all = ok(library_state_counts(ws(), kScope, std::nullopt));
  EXPECT_EQ(all, (LibraryCounts{.total = 6, .raw = 4, .selected = 1, .no_product = 5, .missing = 1}));
  // Only docs/f.pdf has no shoot, so total, raw and no_product each drop by one. The missing item
  // belongs to s1 and is counted apart from the total.
  auto shoot = ok(library_state_counts(ws(), kScope, "s1"));
  EXPECT_EQ(shoot, (LibraryCounts{.total = 5, .raw = 3, .selected = 1, .no_product = 4, .missing = 1}));
  EXPECT_EQ(ok(library_state_counts(ws(), std::string(64, 'c'), std::nullopt)), LibraryCounts{});

  std::vector<LibraryFile> files;
  std::vector<LibraryItemKey> ks;
  for (int i = 0; i < 3; ++i) {
    files.push_back(file("t" + std::to_string(i)));
    ks.push_back({"/t", files.back().rel_path});
  }
  ok(reconcile_library_folder(ws(), kScope, "", "/t", "", files));
  // These 205 tags have one item each. With "a" and "b" on three items and "hero" on two there are
  // 208, of which 200 are returned.
  for (int t = 0; t < 205; ++t) ok(set_library_tag(ws(), kScope, {ks[0]}, "tag" + std::to_string(1000 + t), true));
  ok(set_library_tag(ws(), kScope, ks, "b", true));
  ok(set_library_tag(ws(), kScope, ks, "a", true));
  const auto tags = ok(library_tag_counts(ws(), kScope));
  ASSERT_EQ(tags.size(), 200u);
  // Larger counts come first and ties go by name: "a" precedes "b" although it was added later.
  // Position 3 holds tag1000, so position 199 holds tag1196, and the last eight tags are cut.
  EXPECT_EQ(tags[0].tag, "a");
  EXPECT_EQ(tags[0].count, 3u);
  EXPECT_EQ(tags[1].tag, "b");
  EXPECT_EQ(tags[2].tag, "hero");
  EXPECT_EQ(tags[3].tag, "tag1000");
  EXPECT_EQ(tags[199].tag, "tag1196");
}

// ---- shoots

TEST_F(LibraryTest, ShootsSaveListAndDelete) {
  // The fields run title, kind, date, folder, sub, note and then an optional id. Each entry breaks
  // one rule: a blank or overlong title, an unknown kind, a date not in the form YYYY-MM-DD, or a
  // folder, sub or note one character over 400, 300 or 500.
  const ShootSave bad[] = {
      {"   ", "shoot", "", "", "", ""},
      {std::string(81, 't'), "shoot", "", "", "", ""},
      {"t", "party", "", "", "", ""},
      {"t", "shoot", "2024/01/02", "", "", ""},
      {"t", "shoot", "2024-1-02", "", "", ""},
      {"t", "shoot", "", std::string(401, 'f'), "", ""},
      {"t", "shoot", "", "", std::string(301, 's'), ""},
      {"t", "shoot", "", "", "", std::string(501, 'n')},
  };
  for (const auto& s : bad) EXPECT_FALSE(ok(save_library_shoot(ws(), kScope, s)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_shoots"), 0);

  const auto undated = ok(save_library_shoot(ws(), kScope, {"  Spring  ", "shoot", "", kFolder, "spring", ""}));
  // The date is checked for its form only, so month 13 and day 40 are accepted and later sorted as
  // text.
  const auto odd = ok(save_library_shoot(ws(), kScope, {"Odd", "event", "2024-13-40", kFolder, "", ""}));
  const auto dated = ok(save_library_shoot(ws(), kScope, {"Cat", "catalog", "2023-02-01", "/c", "", ""}));
  ASSERT_TRUE(undated && odd && dated);
  // An id asks for an update, never an insert: an unknown id or one from another scope returns
  // nothing, and the list below still has three shoots.
  EXPECT_FALSE(ok(save_library_shoot(ws(), kScope, {"x", "shoot", "", "", "", "", "no-such-id"})));
  EXPECT_FALSE(ok(save_library_shoot(ws(), kOtherScope, {"x", "shoot", "", "", "", "", *undated})));
  // Saving under the existing id returns that id. The title, kind and note change, but the new
  // folder and sub are ignored, as the checks on the list show.
  EXPECT_EQ(ok(save_library_shoot(ws(), kScope, {"Spring 2", "event", "", "/elsewhere", "sub", "n", *undated})),
            undated);

  scan({file("spring/a.jpg"), file("spring/b.jpg"), file("spring/c.jpg")}, "", *undated);
  ok(update_library_items(ws(), kScope, keys({"spring/a.jpg", "spring/b.jpg"}), LibraryPatch{.state = "rejected"}));
  ASSERT_TRUE(ok(record_library_output(ws(), kScope, {kFolder, "spring/c.jpg", "cutout", "o.png", "", 0})));
  scan({file("spring/a.jpg"), file("spring/b.jpg")}, "", *undated);  // c goes missing

  const auto shoots = ok(list_library_shoots(ws(), kScope));
  ASSERT_EQ(shoots.size(), 3u);
  // Shoots come with the latest date first and the undated one last.
  EXPECT_EQ(shoots[0].id, *odd);
  EXPECT_EQ(shoots[1].id, *dated);
  const auto& s = shoots[2];
  EXPECT_EQ(s.id, *undated);
  EXPECT_EQ(s.title, "Spring 2");
  EXPECT_EQ(s.kind, "event");
  EXPECT_EQ(s.folder, kFolder);
  EXPECT_EQ(s.sub, "spring");
  EXPECT_EQ(s.note, "n");
  // The missing c.jpg counts only under missing, so the total covers a.jpg and b.jpg, and both are
  // rejected, which leaves selected at 0.
  EXPECT_EQ(s.total, 2u);
  EXPECT_EQ(s.selected, 0u);
  EXPECT_EQ(s.missing, 1u);

  EXPECT_TRUE(ok(delete_library_shoot(ws(), kScope, *undated)));
  EXPECT_FALSE(ok(delete_library_shoot(ws(), kScope, *undated)));
  // Deleting a shoot keeps its items and their marks; they only lose the link to it.
  EXPECT_EQ(item("spring/a.jpg").shoot_id, "");
  EXPECT_EQ(item("spring/a.jpg").state, "rejected");
}

}  // namespace
