#include "workspace/brand_book.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "store_fixture.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

class BrandBookTest : public wstest::StoreTest {};

std::vector<std::int64_t> revisions(const std::vector<BrandBookVersion>& versions) {
  std::vector<std::int64_t> out;
  for (const auto& v : versions) out.push_back(v.revision);
  return out;
}

TEST_F(BrandBookTest, RevisionsAdvanceOnlyFromTheCurrentOne) {
  EXPECT_FALSE(ok(read_brand_book(ws(), kScope)));
  EXPECT_TRUE(ok(list_brand_book_versions(ws(), kScope)).empty());
  // A first save must expect revision 0.
  EXPECT_EQ(ok(save_brand_book(ws(), kScope, "{\"a\":1}", 5)), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM brand_books"), 0);
  EXPECT_EQ(ok(save_brand_book(ws(), kScope, "{\"a\":1}", 0)), 1);
  EXPECT_EQ(ok(save_brand_book(ws(), kScope, "{\"a\":2}", 1)), 2);

  // A stale expectation changes nothing: body, dirty flag and versions stay.
  ok(mark_brand_book_synced(ws(), kScope, 7, "{\"a\":2}", 2));
  EXPECT_EQ(ok(save_brand_book(ws(), kScope, "{\"stale\":1}", 1)), std::nullopt);
  auto row = ok(read_brand_book(ws(), kScope));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->body, "{\"a\":2}");
  EXPECT_EQ(row->revision, 2);
  EXPECT_FALSE(row->dirty);
  EXPECT_EQ(revisions(ok(list_brand_book_versions(ws(), kScope))), (std::vector<std::int64_t>{2, 1}));

  // Scopes are independent; any text is a body, the empty one included.
  EXPECT_EQ(ok(save_brand_book(ws(), kOtherScope, "", 0)), 1);
  EXPECT_EQ(ok(read_brand_book_version(ws(), kOtherScope, 1)), "");
}

TEST_F(BrandBookTest, KeepsTheTwentyNewestVersions) {
  for (std::int64_t rev = 0; rev < 25; ++rev) {
    ASSERT_EQ(ok(save_brand_book(ws(), kScope, "body " + std::to_string(rev + 1), rev)), rev + 1);
  }
  const auto versions = ok(list_brand_book_versions(ws(), kScope));
  ASSERT_EQ(versions.size(), 20u);
  EXPECT_EQ(versions.front().revision, 25);
  EXPECT_EQ(versions.back().revision, 6);
  EXPECT_EQ(ok(read_brand_book_version(ws(), kScope, 5)), std::nullopt);
  EXPECT_EQ(ok(read_brand_book_version(ws(), kScope, 6)), "body 6");
  // The newest version mirrors the book row.
  EXPECT_EQ(ok(read_brand_book_version(ws(), kScope, 25)), ok(read_brand_book(ws(), kScope))->body);
}

// The revision comes from the database: a hand-edited row at the bottom of the signed range must
// not wrap the prune bound around and delete the version just saved.
TEST_F(BrandBookTest, APruneBoundBelowTheSignedRangeKeepsTheNewVersion) {
  ASSERT_EQ(ok(save_brand_book(ws(), kScope, "first", 0)), 1);
  raw().exec("UPDATE brand_books SET revision = -9223372036854775807 - 1");
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  ASSERT_EQ(ok(save_brand_book(ws(), kScope, "next", lowest)), lowest + 1);
  EXPECT_EQ(ok(read_brand_book_version(ws(), kScope, lowest + 1)), "next");
  EXPECT_EQ(ok(read_brand_book_version(ws(), kScope, 1)), "first");
}

TEST_F(BrandBookTest, SyncClearsDirtyOnlyWhenNoSaveHappenedMeanwhile) {
  ASSERT_EQ(ok(save_brand_book(ws(), kScope, "v1", 0)), 1);
  auto row = ok(read_brand_book(ws(), kScope));
  EXPECT_TRUE(row->dirty);
  EXPECT_EQ(row->server_revision, 0);
  EXPECT_EQ(row->synced_body, "");

  ok(mark_brand_book_synced(ws(), kScope, 40, "v1", 1));
  row = ok(read_brand_book(ws(), kScope));
  EXPECT_FALSE(row->dirty);
  EXPECT_EQ(row->server_revision, 40);
  EXPECT_EQ(row->synced_body, "v1");

  // A save after the sync keeps the sync state and is dirty again.
  ASSERT_EQ(ok(save_brand_book(ws(), kScope, "v2", 1)), 2);
  row = ok(read_brand_book(ws(), kScope));
  EXPECT_TRUE(row->dirty);
  EXPECT_EQ(row->server_revision, 40);
  EXPECT_EQ(row->synced_body, "v1");

  // A sync that began at revision 1 finishes after the save of revision 2: stored, still dirty.
  ok(mark_brand_book_synced(ws(), kScope, 41, "v1-merged", 1));
  row = ok(read_brand_book(ws(), kScope));
  EXPECT_TRUE(row->dirty);
  EXPECT_EQ(row->server_revision, 41);
  EXPECT_EQ(row->synced_body, "v1-merged");

  // No row: nothing to mark, and no error.
  ok(mark_brand_book_synced(ws(), kOtherScope, 1, "x", 1));
  EXPECT_EQ(count("SELECT COUNT(*) FROM brand_books"), 1);
}

TEST_F(BrandBookTest, AFailedVersionInsertRollsTheWholeSaveBack) {
  ASSERT_EQ(ok(save_brand_book(ws(), kScope, "v1", 0)), 1);
  raw().exec("INSERT INTO brand_book_versions (scope_key, revision, body, created_at) VALUES ('" + kScope +
             "', 2, 'foreign', 0)");
  auto r = save_brand_book(ws(), kScope, "v2", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Db);
  auto row = ok(read_brand_book(ws(), kScope));
  EXPECT_EQ(row->revision, 1);
  EXPECT_EQ(row->body, "v1");
  EXPECT_EQ(ok(read_brand_book_version(ws(), kScope, 2)), "foreign");
  // The connection is usable afterwards.
  EXPECT_EQ(ok(save_brand_book(ws(), kOtherScope, "w", 0)), 1);
}

}  // namespace
