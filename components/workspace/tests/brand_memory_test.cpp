/*
 * Tests the brand memory store: how facts are deduplicated, strengthened, searched, listed, hidden
 * and pruned, and how the log of generated writings keeps its entries and outcomes. The store
 * functions run on the fixture's workspace, while raw SQL sets the times, weights and bulk rows a
 * test needs, and count queries read the tables back. A fact lives in a base row and a full-text
 * row that share a rowid, so tests that write or prune check that neither is left without the
 * other. kScope holds the data under test, and rows under kOtherScope show that another scope is
 * neither changed nor returned.
 */
#include "workspace/brand_memory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "store_fixture.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

// Helpers for facts that must be accepted. Tests of refused facts or given dedupe keys call
// remember_brand_fact directly, because remember() fails the test when no id comes back and always
// leaves the key to be derived from the text.
class BrandMemoryTest : public wstest::StoreTest {
 protected:
  std::string remember(const std::string& kind, const std::string& text, const std::string& tag = "",
                       const std::string& detail = "", const std::string& scope = kScope) {
    // The last field is the dedupe key. With nullopt the store derives it from the terms of the
    // text, so two calls with the same kind and terms return one id.
    auto id = ok(remember_brand_fact(ws(), scope, BrandFact{kind, tag, text, detail, "test:1", std::nullopt}));
    EXPECT_TRUE(id);
    // The expectation above does not stop the test, so a refused fact yields an empty id here
    // instead of reading an empty optional.
    return id.value_or("");
  }
  // Keeps the order of the entries, so comparing the result also checks the ranking.
  std::vector<std::string> texts(const std::vector<BrandMemoryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.text);
    return out;
  }
  // Full-text rows that lost their base row, and base rows without a full-text row.
  long long unlinked() {
    // Adds the strays of both directions, so 0 means each base row has its index row and the
    // reverse. A prune that deleted only the base row would give 1.
    return count("SELECT (SELECT COUNT(*) FROM brand_memory_fts WHERE rowid NOT IN (SELECT rowid FROM brand_memory))"
                 " + (SELECT COUNT(*) FROM brand_memory WHERE rowid NOT IN (SELECT rowid FROM brand_memory_fts))");
  }
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One character but two bytes in UTF-8, which lets the length tests tell a limit in characters
// from one in bytes.
const std::string kKeheh = "\u06A9";
const std::string kBook = "\u06A9\u062A\u0627\u0628";  // with keheh
const std::string kZwnj = "\u200C";
const std::string kPlural = "\u0647\u0627";
// The plural ending with a final yeh. Joined to the book word by the non-joiner, it must stem to
// the same term as the bare word.
const std::string kPluralYeh = "\u0647\u0627\u06CC";

TEST_F(BrandMemoryTest, RememberingAgainStrengthensOneFact) {
  const auto id = remember("decision", "Warm light on wood", "backdrop", "morning shots");
  // The letter m followed by 32 more characters.
  EXPECT_EQ(id.size(), 33u);
  EXPECT_EQ(id[0], 'm');
  // Same kind and the same terms (case, spacing and punctuation aside from terms) is the same fact.
  const auto again = remember("decision", "  Warm light, on wood!  ", "other-tag", "");
  EXPECT_EQ(again, id);
  auto all = ok(list_brand_memory(ws(), kScope, std::nullopt, true, 10));
  ASSERT_EQ(all.size(), 1u);
  // The first call stored weight 1 and the second added one, although its tag and detail differ:
  // neither is part of what makes a fact the same.
  EXPECT_EQ(all[0].weight, 2u);
  EXPECT_EQ(all[0].text, "Warm light, on wood!");  // replaced, trimmed
  EXPECT_EQ(all[0].detail, "morning shots");        // an empty detail keeps the stored one
  EXPECT_EQ(all[0].tag, "backdrop");                // the tag stays
  EXPECT_EQ(all[0].origin, "local");
  // The index was rebuilt from this call's text and detail: the old detail no longer matches.
  EXPECT_TRUE(ok(search_brand_memory(ws(), kScope, "morning", {}, "", 5)).empty());
  // One hit, not two: strengthening replaced the index row instead of adding a second one.
  EXPECT_EQ(ok(search_brand_memory(ws(), kScope, "wood", {}, "", 5)).size(), 1u);
  // Another kind is another fact.
  EXPECT_NE(remember("visual_pref", "Warm light on wood"), id);
  EXPECT_EQ(unlinked(), 0);
}

TEST_F(BrandMemoryTest, InvalidFactsAreRefusedWithoutWriting) {
  // At 3000 bytes this text passes only if the limit of 1500 counts characters. One more letter
  // makes 1501 and is refused.
  const std::string persian1500 = repeat(kKeheh, 1500);  // 3000 bytes, 1500 characters
  struct Case {
    const char* name;
    BrandFact fact;
    bool stored;
  } cases[] = {
      {"unknown kind", {"opinion", "", "text", "", "", {}}, false},
      {"white space only", {"decision", "", " \t\u3000 ", "", "", {}}, false},
      {"text of 1501", {"decision", "", persian1500 + "x", "", "", {}}, false},
      {"detail of 1501", {"decision", "", "text", repeat("d", 1501), "", {}}, false},
      {"tag of 81", {"decision", repeat("t", 81), "text", "", "", {}}, false},
      {"source of 201", {"decision", "", "text", "", repeat("s", 201), {}}, false},
      {"text of exactly 1500", {"decision", repeat("t", 80), persian1500, repeat("d", 1500), repeat("s", 200), {}}, true},
  };
  // A refusal is a successful call with an empty id, not an error, so ok() passes for each case
  // and only has_value() tells them apart. The last case puts all four limited fields exactly at
  // their limits: 80, 1500, 1500 and 200.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = count("SELECT COUNT(*) FROM brand_memory");
    auto id = ok(remember_brand_fact(ws(), kScope, c.fact));
    EXPECT_EQ(id.has_value(), c.stored);
    EXPECT_EQ(count("SELECT COUNT(*) FROM brand_memory"), before + (c.stored ? 1 : 0));
  }
  EXPECT_EQ(unlinked(), 0);
}

TEST_F(BrandMemoryTest, DedupeKeys) {
  // Texts without terms share the empty key: one fact per kind.
  const auto a = remember("campaign_note", "a b");
  // One-letter words and stop words are dropped, so both texts derive the empty key and the second
  // call strengthens the first fact.
  EXPECT_EQ(remember("campaign_note", "the and for"), a);
  EXPECT_EQ(one("SELECT dedupe FROM brand_memory WHERE id = '" + a + "'"), "");
  // Given keys are cut to 300 characters.
  const std::string key = repeat(kKeheh, 300);
  // The texts "one" and "two" would derive different keys, so only the given key can join them.
  // 300 characters plus 100 x, and 300 plus one y, are both cut to the same 300.
  auto first = ok(remember_brand_fact(ws(), kScope, {"decision", "", "one", "", "", key + repeat("x", 100)}));
  auto second = ok(remember_brand_fact(ws(), kScope, {"decision", "", "two", "", "", key + "y"}));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(one("SELECT dedupe FROM brand_memory WHERE id = '" + *first + "'"), key);
  // Folding and stemming make the Arabic and the Persian spelling, and the plural, one fact.
  const auto book = remember("visual_pref", kBook + kZwnj + kPluralYeh + " \u0633\u0628\u0632");
  // Stored with keheh, a non-joiner and the plural ending, then given with the Arabic kaf and no
  // ending: both reduce to the same two terms.
  EXPECT_EQ(remember("visual_pref", "\u0643\u062A\u0627\u0628 \u0633\u0628\u0632"), book);
}

TEST_F(BrandMemoryTest, SearchRanksByWeightKindTagAndRecency) {
  // Every fact below is indexed as two terms, one of them the book word, so bm25 ties and the
  // ranking alone orders them.
  const std::string query = kBook + kPlural;  // stems to the book word
  // The scores noted here add ln(1 + weight), a bonus for the kind and 1 for a recent fact. A new
  // decision gets ln 2 + 2 + 1 = 3.69, and an approved caption, with a bonus of 3, gets 4.69.
  remember("approved_caption", kBook + kZwnj + kPluralYeh + " \u0633\u0628\u0632");  // ZWNJ plural, 4.69
  remember("decision", "\u0643\u062A\u0627\u0628 \u0642\u0631\u0645\u0632");          // Arabic kaf, 3.69
  remember("template_choice", kBook + kPlural + " \u0622\u0628\u06CC");                // plural, 2.69
  remember("rejected_caption", kBook + " \u0632\u0631\u062F", "story");               // 2.19, tagged 4.19
  const auto old = remember("decision", kBook + " \u0633\u06CC\u0627\u0647");
  remember("decision", kBook + " \u0633\u06CC\u0627\u0647");  // weight 2: ln 3 + 2 = 3.10 without recency
  // Forty days back costs the fact its recency point. With it, ln 3 + 2 + 1 = 4.10 would put it
  // ahead of the other decision at 3.69; without it, 3.10 lands between 3.69 and 2.69.
  raw().exec("UPDATE brand_memory SET created_at = created_at - 40 * 86400 WHERE id = '" + old + "'");
  // This fact, the other scope's and the one without the book word must all be missing from the
  // results. Each would otherwise rank by its kind among the expected five.
  const auto hidden = remember("decision", kBook + " \u0633\u0641\u06CC\u062F");
  ASSERT_TRUE(ok(set_brand_memory_hidden(ws(), kScope, hidden, true)));
  remember("approved_caption", kBook + " \u0646\u0648", "", "", kOtherScope);
  remember("approved_caption", "\u0645\u062F\u0627\u062F");  // no match

  // The five visible matches by falling score: 4.69, 3.69, 3.10, 2.69 and 2.19. The later
  // expectations pick from this list by index.
  const std::vector<std::string> plain = {
      kBook + kZwnj + kPluralYeh + " \u0633\u0628\u0632", "\u0643\u062A\u0627\u0628 \u0642\u0631\u0645\u0632",
      kBook + " \u0633\u06CC\u0627\u0647", kBook + kPlural + " \u0622\u0628\u06CC", kBook + " \u0632\u0631\u062F"};
  EXPECT_EQ(texts(ok(search_brand_memory(ws(), kScope, query, {}, "", 20))), plain);
  // The tag bonus lifts the rejected caption to second place.
  EXPECT_EQ(texts(ok(search_brand_memory(ws(), kScope, query, {}, "story", 20))),
            (std::vector<std::string>{plain[0], plain[4], plain[1], plain[2], plain[3]}));
  // Kinds filter; limits clamp to 1..20.
  EXPECT_EQ(texts(ok(search_brand_memory(ws(), kScope, query, {"decision"}, "", 20))),
            (std::vector<std::string>{plain[1], plain[2]}));
  // A limit of 0 is raised to 1, so the best fact still comes back.
  EXPECT_EQ(texts(ok(search_brand_memory(ws(), kScope, query, {}, "", 0))), (std::vector<std::string>{plain[0]}));
  EXPECT_EQ(texts(ok(search_brand_memory(ws(), kScope, query, {}, "", 2))),
            (std::vector<std::string>{plain[0], plain[1]}));
  // The Arabic spelling of the query finds the same facts.
  EXPECT_EQ(texts(ok(search_brand_memory(ws(), kScope, "\u0643\u062A\u0627\u0628", {}, "", 20))), plain);
  // Queries without terms (stop words, one-letter words) return nothing.
  EXPECT_TRUE(ok(search_brand_memory(ws(), kScope, "\u0627\u06CC\u0646 \u0628\u0631\u0627\u06CC the a", {}, "", 20)).empty());
  EXPECT_TRUE(ok(search_brand_memory(ws(), kScope, "", {}, "", 20)).empty());
}

TEST_F(BrandMemoryTest, SearchDetails) {
  // A better full-text match wins among otherwise equal facts.
  remember("decision", "pen simple");
  // Kind, weight and age equal those of the fact above and both have two words, so the repeated
  // term alone makes the better match.
  remember("decision", "pen pen");
  EXPECT_EQ(texts(ok(search_brand_memory(ws(), kScope, "pen", {}, "", 5))),
            (std::vector<std::string>{"pen pen", "pen simple"}));
  // Terms are prefix queries: "pe" finds both; quotes and FTS syntax in the query are inert.
  EXPECT_EQ(ok(search_brand_memory(ws(), kScope, "pe", {}, "", 5)).size(), 2u);
  // Neither fact contains "near", yet both are found through "pen". Taken as query syntax, the
  // same text would fail or narrow the search.
  EXPECT_EQ(ok(search_brand_memory(ws(), kScope, "\"pen\" OR NEAR(x y) *", {}, "", 5)).size(), 2u);
  // Harakat stay in the term: a voweled query finds the voweled fact.
  remember("decision", "\u06A9\u0650\u062A\u0627\u0628 \u0646\u0648");
  EXPECT_EQ(texts(ok(search_brand_memory(ws(), kScope, "\u0643\u0650\u062A\u0627\u0628", {}, "", 5))),
            (std::vector<std::string>{"\u06A9\u0650\u062A\u0627\u0628 \u0646\u0648"}));
}

TEST_F(BrandMemoryTest, KindsFilterComesAfterTheSixtyCandidates) {
  // The number gives each text its own term. Without it all sixty would derive one key and become
  // a single fact of weight 60.
  for (int i = 0; i < 60; ++i) remember("decision", "pen pen n" + std::to_string(i));
  // One "pen" in a longer text matches worse than two in a short one, so these three rank behind
  // the sixty decisions and are cut before the kinds filter sees them.
  for (int i = 0; i < 3; ++i) remember("template_choice", "pen one two three four t" + std::to_string(i));
  EXPECT_TRUE(ok(search_brand_memory(ws(), kScope, "pen", {"template_choice"}, "", 20)).empty());
  // Only these three contain "four", so now they are among the candidates. The empty result above
  // came from the cut, not from a missing index row.
  EXPECT_EQ(ok(search_brand_memory(ws(), kScope, "four", {"template_choice"}, "", 20)).size(), 3u);
}

TEST_F(BrandMemoryTest, PruningDropsTheWeakestOldestFactWithItsIndexRow) {
  // 2000 facts: weight 2, except three of weight 1, two of which share the oldest time.
  raw().exec("BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
             "INSERT INTO brand_memory (id, scope_key, kind, text, dedupe, weight, created_at) "
             "SELECT 'r' || i, '" + kScope + "', 'decision', 'fact ' || i, 'k' || i, "
             "CASE WHEN i IN (500, 700, 800) THEN 1 ELSE 2 END, "
             "CASE WHEN i = 500 THEN 300 WHEN i IN (700, 800) THEN 200 ELSE 1000 + i END FROM n; "
             "INSERT INTO brand_memory_fts (rowid, text) SELECT rowid, text FROM brand_memory; COMMIT;");
  // A cap counted over all scopes would already be exceeded by this row.
  remember("decision", "elsewhere", "", "", kOtherScope);
  // Strengthening a fact at the cap prunes nothing.
  ASSERT_EQ(ok(remember_brand_fact(ws(), kScope, {"decision", "", "fact 3", "", "", "k3"})), "r3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM brand_memory WHERE scope_key = '" + kScope + "'"), 2000);

  // This makes 2001 facts, so one must go: lowest weight first, then oldest. Among those of weight
  // 1, r700 and r800 have time 200 and r500 has 300. The new fact also has weight 1 but is the
  // newest, so it stays.
  const auto added = remember("decision", "the newest fact");
  EXPECT_EQ(count("SELECT COUNT(*) FROM brand_memory WHERE scope_key = '" + kScope + "'"), 2000);
  // The raw insert wrote r700 before r800, and that order settles equal weight and time.
  EXPECT_EQ(one("SELECT COUNT(*) FROM brand_memory WHERE id = 'r700'"), "0");  // first of the tie
  EXPECT_EQ(one("SELECT COUNT(*) FROM brand_memory WHERE id IN ('r500', 'r800', '" + added + "')"), "3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM brand_memory WHERE scope_key = '" + kOtherScope + "'"), 1);
  EXPECT_EQ(unlinked(), 0);
  EXPECT_EQ(ok(search_brand_memory(ws(), kScope, "newest", {}, "", 5)).size(), 1u);
  // The next new fact takes the other weight-1 fact of that time.
  remember("decision", "another new fact");
  EXPECT_EQ(one("SELECT COUNT(*) FROM brand_memory WHERE id = 'r800'"), "0");
  EXPECT_EQ(unlinked(), 0);
}

TEST_F(BrandMemoryTest, RecentListHideAndUse) {
  const auto a = remember("edited_caption", "first caption", "story");
  const auto b = remember("edited_caption", "second caption", "post");
  const auto c = remember("edited_caption", "third caption", "story");
  remember("decision", "a decision");
  // Only the first caption gets a fixed old time. The other two can be made within the same
  // second, and the later one must still be listed first.
  raw().exec("UPDATE brand_memory SET created_at = 100 WHERE id = '" + a + "'");
  EXPECT_EQ(texts(ok(recent_brand_memory(ws(), kScope, "edited_caption", "", 20))),
            (std::vector<std::string>{"third caption", "second caption", "first caption"}));
  EXPECT_EQ(texts(ok(recent_brand_memory(ws(), kScope, "edited_caption", "story", 20))),
            (std::vector<std::string>{"third caption", "first caption"}));
  EXPECT_EQ(ok(recent_brand_memory(ws(), kScope, "edited_caption", "", 0)).size(), 1u);
  // An empty view without data is the empty tag too.
  EXPECT_EQ(ok(recent_brand_memory(ws(), kScope, "edited_caption", std::string_view(), 20)).size(), 3u);

  ASSERT_TRUE(ok(set_brand_memory_hidden(ws(), kScope, c, true)));
  // An id that does not match within the scope gives false, not an error, and b stays visible.
  EXPECT_FALSE(ok(set_brand_memory_hidden(ws(), kOtherScope, b, true)));  // another scope's id
  EXPECT_FALSE(ok(set_brand_memory_hidden(ws(), kScope, "m-unknown", true)));
  EXPECT_EQ(texts(ok(recent_brand_memory(ws(), kScope, "edited_caption", "story", 20))),
            (std::vector<std::string>{"first caption"}));
  // Four facts exist and c is hidden, so 3 are listed without hidden ones and 4 with them. A
  // missing kind, an empty one and a view without data all mean every kind.
  EXPECT_EQ(ok(list_brand_memory(ws(), kScope, std::nullopt, false, 500)).size(), 3u);
  EXPECT_EQ(ok(list_brand_memory(ws(), kScope, "", true, 500)).size(), 4u);
  EXPECT_EQ(ok(list_brand_memory(ws(), kScope, std::string_view(), true, 500)).size(), 4u);
  EXPECT_EQ(ok(list_brand_memory(ws(), kScope, "edited_caption", true, 500)).size(), 3u);
  EXPECT_EQ(ok(list_brand_memory(ws(), kScope, std::nullopt, true, 0)).size(), 1u);
  EXPECT_TRUE(ok(search_brand_memory(ws(), kScope, "third", {}, "", 5)).empty());

  // An id named twice counts twice and an unknown one is skipped. The next call, from another
  // scope, must add nothing, which leaves a at 2, b at 1 and c at 0.
  ok(mark_brand_memory_used(ws(), kScope, {a, "m-unknown", a, b}));
  ok(mark_brand_memory_used(ws(), kOtherScope, {a}));
  auto listed = ok(list_brand_memory(ws(), kScope, "edited_caption", true, 10));
  for (const auto& e : listed) {
    SCOPED_TRACE(e.text);
    const std::uint32_t uses = e.id == a ? 2 : e.id == b ? 1 : 0;
    EXPECT_EQ(e.uses, uses);
    // The time of last use is 0 until the first use, so it must be set for a and b and unset for
    // c.
    EXPECT_EQ(e.last_used_at > 0, uses > 0);
  }
}

TEST_F(BrandMemoryTest, ListLimitsClampAndAWeightOutOfRangeIsAnError) {
  raw().exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 509) "
             "INSERT INTO brand_memory (id, scope_key, kind, text, dedupe, created_at) "
             "SELECT 'r' || i, '" + kScope + "', 'decision', 't' || i, 'k' || i, i FROM n");
  // 510 facts exist, so the result is the upper clamp of 500 and not simply everything stored.
  EXPECT_EQ(ok(list_brand_memory(ws(), kScope, std::nullopt, false, 1000)).size(), 500u);
  EXPECT_EQ(ok(recent_brand_memory(ws(), kScope, "decision", "", 50)).size(), 20u);
  // 4294967296 is 2^32, one more than a 32-bit unsigned value holds; a plain cast would turn it
  // into 0. r509 has the newest time, so even a list of 5 reaches it, and the whole read fails
  // instead of returning a wrong weight.
  raw().exec("UPDATE brand_memory SET weight = 4294967296 WHERE id = 'r509'");
  auto r = list_brand_memory(ws(), kScope, std::nullopt, false, 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Db);
}

TEST_F(BrandMemoryTest, WritingLog) {
  // 3001 characters in 6002 bytes. The log shortens long texts to 3000 characters instead of
  // refusing them, without splitting one.
  const std::string long_text = repeat(kKeheh, 3001);
  const auto id = ok(log_writing(ws(), kScope, "caption", "instagram", "post", "p1", long_text));
  EXPECT_EQ(id.size(), 33u);
  EXPECT_EQ(id[0], 'w');
  auto pending = ok(pending_writings(ws(), kScope, "caption", 3600));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(core::scalar_count(pending[0].generated), 3000u);
  EXPECT_EQ(pending[0].outcome, "pending");
  EXPECT_EQ(pending[0].final_text, "");
  EXPECT_EQ(pending[0].network, "instagram");

  // Three refusals: an outcome that is not accepted, an unknown id and another scope's id. Each
  // gives false, and the query below shows that neither the outcome nor the final text was
  // written.
  EXPECT_FALSE(ok(set_writing_outcome(ws(), kScope, id, "x", "rejected")));
  EXPECT_FALSE(ok(set_writing_outcome(ws(), kScope, "w-unknown", "x", "approved")));
  EXPECT_FALSE(ok(set_writing_outcome(ws(), kOtherScope, id, "x", "approved")));
  EXPECT_EQ(one("SELECT outcome || '|' || final_text FROM writing_log"), "pending|");
  // Setting the outcome takes the entry out of the pending list and into the edited one, with its
  // final text cut to 3000 characters like the generated one.
  ASSERT_TRUE(ok(set_writing_outcome(ws(), kScope, id, long_text, "edited")));
  EXPECT_TRUE(ok(pending_writings(ws(), kScope, "caption", 3600)).empty());
  auto edited = ok(edited_writings(ws(), kScope, "caption", 30));
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(core::scalar_count(edited[0].final_text), 3000u);
  EXPECT_TRUE(ok(edited_writings(ws(), kScope, "other", 30)).empty());

  // Age windows: an old entry falls outside an hour but inside an age longer than the clock.
  const auto old = ok(log_writing(ws(), kScope, "caption", "", "", "", "old"));
  raw().exec("UPDATE writing_log SET created_at = 1000 WHERE id = '" + old + "'");
  EXPECT_TRUE(ok(pending_writings(ws(), kScope, "caption", 3600)).empty());
  // Subtracting the largest age from the current time gives a bound far below zero, which an entry
  // created at 1000 still passes.
  EXPECT_EQ(ok(pending_writings(ws(), kScope, "caption", std::numeric_limits<std::int64_t>::max())).size(), 1u);
  EXPECT_EQ(ok(edited_writings(ws(), kScope, "caption", std::numeric_limits<std::int64_t>::max())).size(), 1u);
}

TEST_F(BrandMemoryTest, WritingLogKeepsTheScopesFiveHundredNewest) {
  raw().exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
             "INSERT INTO writing_log (id, scope_key, purpose, generated, created_at) "
             "SELECT 'w' || i, '" + kScope + "', 'caption', 'g', 1000 + i FROM n");
  // With time 1 this is the oldest row of the table, so pruning that ignored the scope would take
  // it before w0.
  raw().exec("INSERT INTO writing_log (id, scope_key, purpose, generated, created_at) VALUES ('x', '" + kOtherScope +
             "', 'caption', 'g', 1)");
  // The scope's 501st entry pushes out w0, whose time of 1000 is its oldest; w1, at 1001, stays.
  ok(log_writing(ws(), kScope, "caption", "", "", "", "new"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM writing_log WHERE scope_key = '" + kScope + "'"), 500);
  EXPECT_EQ(one("SELECT COUNT(*) FROM writing_log WHERE id = 'w0'"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM writing_log WHERE id IN ('w1', 'x')"), "2");
  // At most 60 pending entries come back.
  EXPECT_EQ(ok(pending_writings(ws(), kScope, "caption", std::numeric_limits<std::int64_t>::max())).size(), 60u);
}

TEST_F(BrandMemoryTest, TwoProgramsRememberingTheSameFactMakeOneRow) {
  // A second open of the same folder stands for another program of the studio.
  auto second = Workspace::open(ws().root());
  ASSERT_TRUE(second) << second.error().debug();
  const BrandFact fact{"decision", "", "Soft shadows only", "", "", std::nullopt};
  // Both threads write the same text without a given key, so they derive the same key and compete
  // for one row.
  auto remember_many = [&](const Workspace& w) {
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(ok(remember_brand_fact(w, kScope, fact)));
  };
  // std::thread copies its arguments, so std::cref is needed to hand each thread the open
  // workspace itself.
  std::thread a(remember_many, std::cref(ws()));
  std::thread b(remember_many, std::cref(*second));
  // Both threads must end before the counts are read and before the workspaces they refer to go
  // away.
  a.join();
  b.join();
  // Of the 2 x 25 = 50 calls, one inserts with weight 1 and 49 add one each. A lost update would
  // leave the weight below 50, and a duplicate insert would make the row count 2.
  EXPECT_EQ(one("SELECT COUNT(*) || '|' || MAX(weight) FROM brand_memory"), "1|50");
  EXPECT_EQ(unlinked(), 0);
}

}  // namespace
