#include "workspace/team_sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

using TeamSyncTest = wstest::StoreTest;

TEST_F(TeamSyncTest, LedgerEntriesAreKeyedByScopeKindAndId) {
  EXPECT_TRUE(ok(list_team_sync(ws(), kScope, "recipe")).empty());
  ok(upsert_team_sync(ws(), kScope, "recipe", "r1", 1, "h1"));
  ok(upsert_team_sync(ws(), kScope, "recipe", "r1", -7, "h2"));
  ok(upsert_team_sync(ws(), kScope, "product", "r1", 3, "p"));
  ok(upsert_team_sync(ws(), kOtherScope, "recipe", "r1", 4, "o"));
  ok(upsert_team_sync(ws(), kScope, "recipe", "r2", 5, "h5"));
  auto recipes = ok(list_team_sync(ws(), kScope, "recipe"));
  std::sort(recipes.begin(), recipes.end(), [](auto& a, auto& b) { return a.local_id < b.local_id; });
  ASSERT_EQ(recipes.size(), 2u);
  EXPECT_EQ(recipes[0].revision, -7);
  EXPECT_EQ(recipes[0].hash, "h2");
  EXPECT_EQ(recipes[1].local_id, "r2");
  EXPECT_EQ(ok(list_team_sync(ws(), kScope, "product")).size(), 1u);
  ok(delete_team_sync(ws(), kScope, "recipe", "r1"));
  ok(delete_team_sync(ws(), kScope, "recipe", "missing"));
  EXPECT_EQ(ok(list_team_sync(ws(), kScope, "recipe")).size(), 1u);
  EXPECT_EQ(ok(list_team_sync(ws(), kOtherScope, "recipe")).size(), 1u);
}

TEST_F(TeamSyncTest, SharedProductIsTheSharedPartOfTheProduct) {
  const auto id = ok(replace_folder_products(
      ws(), kScope, "/shop", {ProductInput{"Bag", "cat", {"red"}, "d", "/shop", {{"a.jpg", "", 0}}, ""}}))[0];
  auto shared = ok(shared_product(ws(), kScope, id));
  ASSERT_TRUE(shared);
  EXPECT_EQ(*shared, (SharedProduct{"Bag", "cat", {"red"}, "d", "", "", "", "", std::nullopt}));
  ok(apply_sales_facts(ws(), kScope, id, SalesFacts{.price = "10", .in_stock = false}));
  EXPECT_EQ(ok(shared_product(ws(), kScope, id))->in_stock, false);
  EXPECT_EQ(ok(shared_product(ws(), kScope, id))->price, "10");
  EXPECT_FALSE(ok(shared_product(ws(), kOtherScope, id)));

  // The whole scope at once reads the same record.
  ok(upsert_shared_product(ws(), kScope, "p2", SharedProduct{"Cup", "", {}, "", "n", "", "", "", true}));
  auto all = ok(shared_products(ws(), kScope));
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_EQ(all.size(), 2u);
  for (const auto& [pid, p] : all) EXPECT_EQ(p, *ok(shared_product(ws(), kScope, pid))) << pid;
  EXPECT_TRUE(ok(shared_products(ws(), kOtherScope)).empty());
}

}  // namespace
