#include "workspace/template_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

const std::string kA = std::string(64, '1');
const std::string kB = std::string(64, '2');
const std::string kC = std::string(64, '3');

class TemplateCacheTest : public wstest::StoreTest {
 protected:
  std::optional<CacheHead> head(const std::string& id = "tpl") { return ok(read_template_cache_head(ws(), kScope, id)); }
  bool move(std::int64_t rev, const std::string& key, const std::optional<CacheHead>& expected,
            const std::string& id = "tpl") {
    return ok(move_template_cache_head(ws(), kScope, id, rev, key, expected));
  }
  long long versions() { return count("SELECT COUNT(*) FROM template_cache_versions"); }
};

TEST_F(TemplateCacheTest, MovesAreCompareAndSet) {
  EXPECT_FALSE(head());
  ASSERT_TRUE(move(1, kA, std::nullopt));
  EXPECT_EQ(head(), (CacheHead{1, kA}));
  EXPECT_EQ(versions(), 1);
  // A second first-move fails: a head row exists now.
  EXPECT_FALSE(move(2, kB, std::nullopt));

  const auto g1 = *head();
  ASSERT_TRUE(move(2, kB, g1));
  EXPECT_EQ(head(), (CacheHead{2, kB}));
  EXPECT_FALSE(move(3, kC, g1));  // stale expectation
  EXPECT_EQ(head(), (CacheHead{2, kB}));
  EXPECT_FALSE(move(3, kC, CacheHead{2, kA}));  // same generation, other key

  // Moving to where the head points already: true, nothing written.
  ASSERT_TRUE(move(2, kB, *head()));
  EXPECT_EQ(head()->generation, 2u);
  EXPECT_EQ(versions(), 2);

  const auto heads = ok(list_template_cache_heads(ws(), kScope));
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].template_id, "tpl");
  EXPECT_EQ(heads[0].version_key, kB);
  EXPECT_EQ(heads[0].revision, 2u);
  EXPECT_TRUE(ok(list_template_cache_heads(ws(), kOtherScope)).empty());
}

// A head moves only forwards, past the newest recorded revision, which a withdrawal does not forget.
TEST_F(TemplateCacheTest, RevisionRule) {
  const auto newest = [&] { return ok(newest_template_cache_revision(ws(), kScope, "tpl")); };
  EXPECT_EQ(newest(), std::nullopt);
  ASSERT_TRUE(move(3, kA, std::nullopt));
  ASSERT_TRUE(move(5, kB, *head()));
  EXPECT_FALSE(move(4, kC, *head()));  // older
  EXPECT_FALSE(move(5, kC, *head()));  // one revision, two packages
  ASSERT_TRUE(move(6, kC, *head()));
  // A key recorded before keeps its first revision.
  ASSERT_TRUE(move(7, kA, *head()));
  EXPECT_EQ(one("SELECT revision FROM template_cache_versions WHERE version_key = '" + kA + "'"), "3");
  EXPECT_EQ(ok(list_template_cache_heads(ws(), kScope))[0].revision, 3u);
  EXPECT_EQ(head()->generation, 4u);
  EXPECT_EQ(versions(), 3);
  EXPECT_EQ(newest(), 6u);
  ASSERT_TRUE(ok(clear_template_cache_head(ws(), kScope, "tpl", *head())));
  EXPECT_EQ(newest(), 6u);
  EXPECT_FALSE(move(1, kB, *head()));
  ASSERT_TRUE(move(7, kB, *head()));
  EXPECT_EQ(ok(newest_template_cache_revision(ws(), kOtherScope, "tpl")), std::nullopt);
}

TEST_F(TemplateCacheTest, MalformedArgumentsAreRefusedBeforeTheDatabase) {
  std::string upper = kA;
  upper[10] = 'A';
  EXPECT_FALSE(ok(move_template_cache_head(ws(), upper, "tpl", 1, kA, std::nullopt)));
  EXPECT_FALSE(ok(move_template_cache_head(ws(), kScope, "tpl", 1, upper, std::nullopt)));
  EXPECT_FALSE(ok(move_template_cache_head(ws(), kScope, std::string(129, 't'), 1, kA, std::nullopt)));
  EXPECT_FALSE(ok(move_template_cache_head(ws(), kScope, "", 1, kA, std::nullopt)));
  EXPECT_FALSE(ok(move_template_cache_head(ws(), kScope, "tpl", 0, kA, std::nullopt)));
  EXPECT_FALSE(ok(move_template_cache_head(ws(), kScope, "tpl", 1, kA.substr(1), std::nullopt)));
  EXPECT_TRUE(ok(move_template_cache_head(ws(), kScope, std::string(128, 't'), 1, kA, std::nullopt)));
  EXPECT_EQ(versions(), 1);
}

TEST_F(TemplateCacheTest, ClearsAndTheGenerationLimit) {
  EXPECT_FALSE(ok(template_cache_head_exists(ws(), kScope, "tpl")));
  ASSERT_TRUE(ok(clear_template_cache_head(ws(), kScope, "tpl", std::nullopt)));
  EXPECT_EQ(head(), (CacheHead{1, std::nullopt}));
  EXPECT_TRUE(ok(template_cache_head_exists(ws(), kScope, "tpl")));
  ASSERT_TRUE(move(1, kA, *head()));
  ASSERT_TRUE(ok(clear_template_cache_head(ws(), kScope, "tpl", *head())));
  EXPECT_FALSE(ok(clear_template_cache_head(ws(), kScope, "tpl", CacheHead{2, kA})));
  ASSERT_TRUE(ok(clear_template_cache_head(ws(), kScope, "tpl", *head())));
  EXPECT_EQ(head(), (CacheHead{4, std::nullopt}));
  const auto heads = ok(list_template_cache_heads(ws(), kScope));
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].version_key, std::nullopt);
  EXPECT_EQ(heads[0].revision, std::nullopt);
  EXPECT_EQ(versions(), 1);

  raw().exec("UPDATE template_cache_heads SET generation = 9223372036854775807");
  const CacheHead top{9223372036854775807ull, std::nullopt};
  EXPECT_FALSE(ok(clear_template_cache_head(ws(), kScope, "tpl", top)));
  EXPECT_FALSE(move(2, kB, top));
  EXPECT_EQ(head(), top);
}

// Two programs on one workspace move the same head from the same expectation: exactly one wins.
TEST_F(TemplateCacheTest, RacingWritersCannotBothWin) {
  auto second = Workspace::open(dir_ / "ws");
  ASSERT_TRUE(second);
  for (int round = 0; round < 20; ++round) {
    const std::string id = "race" + std::to_string(round);
    ASSERT_TRUE(move(1, kA, std::nullopt, id));
    const auto expected = head(id);
    std::atomic<int> wins = 0;
    std::atomic<bool> go = false;
    auto racer = [&](const Workspace& w, const std::string& key) {
      while (!go) std::this_thread::yield();
      auto r = move_template_cache_head(w, kScope, id, 2, key, expected);
      ASSERT_TRUE(r) << r.error().debug();
      if (*r) ++wins;
    };
    std::thread t1(racer, std::cref(ws()), kB);
    std::thread t2(racer, std::cref(*second), kC);
    go = true;
    t1.join();
    t2.join();
    EXPECT_EQ(wins.load(), 1);
    EXPECT_EQ(head(id)->generation, 2u);
  }
}

}  // namespace
