/*
 * Checks how planner conversation turns are clipped, folded and rendered as text, first on the
 * bare text helpers and then through a workspace store. The store tests write with
 * record_plan_turn and read back through conv(), using raw SQL in between to age, damage or
 * inspect the row. Older turns move into the summary either when a thirteenth turn arrives or when
 * the conversation has been idle for more than six hours. Many inputs are sized to sit exactly on
 * or just past such a limit, so changing a limit means resizing them.
 */
#include "workspace/chat.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "store_fixture.hpp"
#include "workspace/conversation.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

// Expected form of one folded turn: request in guillemets, then an arrow and the intent. Request
// "a" with intent "x" gives seven characters, which the length sums in the folding test depend on.
std::string render(const Turn& t) { return "\u00AB" + t.request + "\u00BB \u2190 " + t.intent; }

TEST(Conversation, ClipCollapsesWhiteSpaceAndCountsCharacters) {
  EXPECT_EQ(clip_conversation_text("  a  b\nc\u00A0\u3000d ", 200), "a b c d");
  EXPECT_EQ(clip_conversation_text("\u200Ba", 200), "\u200Ba");  // zero width is not white space
  std::string long_text;
  // Each of these letters takes two bytes in UTF-8, so a limit that counted bytes would keep only
  // 100 of them.
  for (int i = 0; i < 250; ++i) long_text += "\u0633";
  EXPECT_EQ(core::scalar_count(clip_conversation_text(long_text, 200)), 200u);
  EXPECT_EQ(clip_conversation_text(" \t ", 200), "");
}

TEST(Conversation, Folding) {
  const std::vector<Turn> turns = {{"a", "x"}, {"b", "y"}};
  EXPECT_EQ(fold_turns("", {}, 600), "");
  EXPECT_EQ(fold_turns("  ", turns, 600), render(turns[0]) + " | " + render(turns[1]));
  EXPECT_EQ(fold_turns(" old ", turns, 600), "old | " + render(turns[0]) + " | " + render(turns[1]));
  // A 590-character summary: the last 600 characters begin inside it, so the text starts right
  // after the first separator in them.
  const std::string summary(590, 's');
  // The full text would be 590 + 2 * (3 + 7) = 610 characters, ten over the limit, so the whole
  // old summary is dropped rather than left cut at the front.
  EXPECT_EQ(fold_turns(summary, turns, 600), render(turns[0]) + " | " + render(turns[1]));
  // No separator in the tail: the tail itself.
  EXPECT_EQ(fold_turns(std::string(700, 'q'), {}, 600), std::string(600, 'q'));
}

TEST(Conversation, PlannerText) {
  const std::string user = "\u06A9\u0627\u0631\u0628\u0631: \u00AB";
  const std::string plan = "\u00BB \u2014 \u0628\u0631\u0646\u0627\u0645\u0647: ";
  const std::string summary_head =
      "\u062E\u0644\u0627\u0635\u0647\u0654 \u06AF\u0641\u062A\u06AF\u0648\u0647\u0627\u06CC \u067E\u06CC\u0634\u06CC"
      "\u0646: ";
  const std::string turns_head = "\u0646\u0648\u0628\u062A\u200C\u0647\u0627\u06CC \u0627\u062E\u06CC\u0631:\n";
  EXPECT_EQ(plan_conversation_text({}), "");
  // A blank summary counts as absent, so no heading is written for it.
  EXPECT_EQ(plan_conversation_text({" \n ", {}}), "");
  EXPECT_EQ(plan_conversation_text({" s ", {}}), summary_head + "s");

  PlanConversation eight;
  for (int i = 1; i <= 8; ++i) eight.turns.push_back({"r" + std::to_string(i), "i"});
  std::string want = turns_head;
  // Only the newest six of the eight turns are shown, oldest first, with a newline between turns
  // but none after the last.
  for (int i = 3; i <= 8; ++i) want += user + "r" + std::to_string(i) + plan + "i" + (i < 8 ? "\n" : "");
  EXPECT_EQ(plan_conversation_text(eight), want);
  eight.summary = "s";
  EXPECT_EQ(plan_conversation_text(eight), summary_head + "s\n" + want);

  // Characters a line holds besides request and intent. sized() subtracts these and the one-letter
  // tag, so with an empty intent the rendered line is exactly `chars` long.
  const auto overhead = core::scalar_count(user + plan);
  auto sized = [&](std::size_t chars, std::string tag) { return Turn{tag + std::string(chars - overhead - 1, 'x'), ""}; };
  // The newest turn is kept whole even at 2000 characters; the 30-character turn before it is what
  // gives way.
  const PlanConversation huge{"", {sized(30, "a"), sized(2000, "b")}};
  EXPECT_EQ(plan_conversation_text(huge), turns_head + user + huge.turns[1].request + plan);
  // Two lines of 700 fit and a third does not, so the oldest turn is dropped.
  const PlanConversation three{"", {sized(700, "a"), sized(700, "b"), sized(700, "c")}};
  EXPECT_EQ(plan_conversation_text(three),
            turns_head + user + three.turns[1].request + plan + "\n" + user + three.turns[2].request + plan);
}

class ChatTest : public wstest::StoreTest {
 protected:
  PlanConversation conv() { return ok(read_plan_conversation(ws(), kScope)); }
  std::string plan_row() { return "'plan:" + kScope + "'"; }
};

TEST_F(ChatTest, ChatSessionsHoldAnyValue) {
  const std::string id = "chat:" + std::string(64, 'c');
  EXPECT_FALSE(ok(read_chat_session(ws(), id)));
  ok(save_chat_session(ws(), id, nlohmann::json::array({{{"role", "user"}, {"text", "سلام"}}})));
  ok(save_chat_session(ws(), id, nlohmann::json{{"b", 1}, {"a", nullptr}}));
  // The second save replaced the first in the same row, with keys in sorted order. Joining the
  // columns also proves that scope_key and summary are empty strings, since a NULL would make the
  // whole result NULL.
  EXPECT_EQ(one("SELECT messages || '|' || scope_key || '|' || summary FROM chat_sessions"), "{\"a\":null,\"b\":1}||");
  EXPECT_EQ(ok(read_chat_session(ws(), id)), (nlohmann::json{{"b", 1}, {"a", nullptr}}));
  raw().exec("UPDATE chat_sessions SET scope_key = 'x'");
  EXPECT_TRUE(ok(read_chat_session(ws(), id)));
  // Valid JSON followed by extra text must be reported as a data error, not read as [1].
  raw().exec("UPDATE chat_sessions SET messages = '[1] 2'");
  auto bad = read_chat_session(ws(), id);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, WorkspaceError::Kind::Data);
}

TEST_F(ChatTest, TurnsAreClippedAndFoldedBeyondTwelve) {
  EXPECT_TRUE(conv().turns.empty());
  EXPECT_FALSE(ok(record_plan_turn(ws(), kScope, " \n ", "x")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_sessions"), 0);
  // White space collapses before the cut: "a b c " takes 6 characters, which leaves 194 of the 200
  // for the z's.
  EXPECT_FALSE(ok(record_plan_turn(ws(), kScope, "a  b\nc " + std::string(250, 'z'), "")));
  auto c = conv();
  ASSERT_EQ(c.turns.size(), 1u);
  EXPECT_EQ(c.turns[0].request, "a b c " + std::string(194, 'z'));
  EXPECT_EQ(c.turns[0].intent, "");

  for (int i = 2; i <= 12; ++i) ok(record_plan_turn(ws(), kScope, "t" + std::to_string(i), "i"));
  c = conv();
  EXPECT_EQ(c.turns.size(), 12u);
  EXPECT_EQ(c.summary, "");
  // The thirteenth turn triggers the fold: the newest six, t8 to t13, stay as turns and the seven
  // older ones go into the summary.
  ok(record_plan_turn(ws(), kScope, "t13", "i"));
  c = conv();
  ASSERT_EQ(c.turns.size(), 6u);
  EXPECT_EQ(c.turns.front().request, "t8");
  EXPECT_EQ(c.turns.back().request, "t13");
  EXPECT_TRUE(c.summary.ends_with(" | " + render({"t7", "i"}))) << c.summary;
  EXPECT_TRUE(ok(read_plan_conversation(ws(), kOtherScope)).turns.empty());

  // Turns that do not read count as none, and the next turn is refused rather than written over them.
  raw().exec("UPDATE chat_sessions SET messages = '[{\"request\":\"x\"}]'");
  EXPECT_TRUE(conv().turns.empty());
  const auto refused = record_plan_turn(ws(), kScope, "fresh", "i");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, WorkspaceError::Kind::Data);
  EXPECT_EQ(one("SELECT messages FROM chat_sessions"), "[{\"request\":\"x\"}]");
}

// SQLite stores any bytes; a summary cut inside a sequence reads with a replacement character
// instead of being walked past its end by the white-space and clipping helpers.
TEST_F(ChatTest, AStoredSummaryThatIsNotUtf8ReadsWithReplacementCharacters) {
  ok(record_plan_turn(ws(), kScope, "first", "i"));
  // 0x73 is "s", and 0xE0 opens a three-byte sequence whose other two bytes are absent.
  raw().exec("UPDATE chat_sessions SET summary = CAST(X'73E0' AS TEXT)");
  EXPECT_EQ(conv().summary, "s\uFFFD");
  // With "first" this makes thirteen turns, so the repaired summary is itself folded and must come
  // out at the front.
  for (int i = 2; i <= 13; ++i) ok(record_plan_turn(ws(), kScope, "t" + std::to_string(i), "i"));
  EXPECT_TRUE(conv().summary.starts_with("s\uFFFD | ")) << conv().summary;
}

TEST_F(ChatTest, StaleConversationFoldsAfterMoreThanSixHours) {
  // The outer optional is empty when the attempt has to be repeated; the inner one is what
  // record_plan_turn returned, empty when nothing was folded. Each attempt starts by deleting the
  // rows, so a repeat is not affected by the one before.
  auto attempt = [&](std::int64_t age) -> std::optional<std::optional<std::string>> {
    raw().exec("DELETE FROM chat_sessions");
    ok(record_plan_turn(ws(), kScope, "old", "intent"));
    const auto before = unix_now();
    raw().exec("UPDATE chat_sessions SET updated_at = " + std::to_string(static_cast<std::int64_t>(before) - age));
    auto digest = ok(record_plan_turn(ws(), kScope, "new", "intent"));
    if (unix_now() != before) return std::nullopt;  // the clock ticked in between: try again
    return digest;
  };
  std::optional<std::optional<std::string>> at_limit, past_limit;
  // 21600 seconds is exactly six hours, which must not fold yet; 21601 below must. An unchanged
  // clock reading around the call is what makes a one-second difference testable.
  for (int i = 0; i < 5 && !at_limit; ++i) at_limit = attempt(21600);
  ASSERT_TRUE(at_limit);
  EXPECT_FALSE(*at_limit);
  EXPECT_EQ(conv().turns.size(), 2u);
  for (int i = 0; i < 5 && !past_limit; ++i) past_limit = attempt(21601);
  ASSERT_TRUE(past_limit);
  // The returned text covers only the turns just folded, and the new turn is then the sole one
  // left.
  EXPECT_EQ(*past_limit, render({"old", "intent"}));
  const auto c = conv();
  EXPECT_EQ(c.turns, (std::vector<Turn>{{"new", "intent"}}));
  EXPECT_EQ(c.summary, render({"old", "intent"}));
  // A time in the future counts as no idle time.
  raw().exec("UPDATE chat_sessions SET updated_at = updated_at + 100000");
  EXPECT_FALSE(ok(record_plan_turn(ws(), kScope, "later", "i")));
  raw().exec("UPDATE chat_sessions SET updated_at = -1");
  auto bad = record_plan_turn(ws(), kScope, "x", "i");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, WorkspaceError::Kind::Db);
}

TEST_F(ChatTest, ConcurrentTurnsAreAllKept) {
  // A second handle on the same directory, so turns compete across handles as well as between
  // threads sharing one.
  auto second = Workspace::open(dir_ / "ws");
  ASSERT_TRUE(second);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while earlier threads may still be
    // running.
    threads.emplace_back([&, t] {
      const Workspace& w = t % 2 ? *second : ws();
      for (int i = 0; i < 3; ++i) {
        auto r = record_plan_turn(w, kScope, "t" + std::to_string(t) + "-" + std::to_string(i), "i");
        EXPECT_TRUE(r) << r.error().debug();
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads with three turns each reach twelve, the most that stays unfolded, so a lost
  // update shows up as a smaller count. One more turn would fold the list down to six.
  EXPECT_EQ(conv().turns.size(), 12u);
}

}  // namespace
