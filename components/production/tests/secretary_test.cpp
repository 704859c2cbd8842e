/*
 * Tests how one SecretaryFacts snapshot becomes a sorted list of notices or the single next step
 * for a page, and how the briefing is composed from its own arguments. The notice tests start from
 * facts(), add fields and mostly compare whole id lists, so an unexpected extra notice fails too.
 * Facts affect one another, as when a campaign hides an occasion, so some fields are filled only
 * to keep other notices quiet.
 */
#include "production/secretary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"

namespace {

using fixture::ymd;
using production::Priority;
using production::SecretaryFacts;
using Strings = std::vector<std::string>;

const production::Date kToday = ymd(2026, 3, 21);  // a Saturday

SecretaryFacts facts() {
  SecretaryFacts f;
  f.today = kToday;
  return f;
}

// The date is derived from days_left so that the two agree, and it counts from kToday even in the
// briefing test, which passes another day as today. occasion("a", 3, 7) falls on 2026-03-24.
production::UpcomingOccasion occasion(std::string id, std::int64_t days_left, std::uint32_t lead) {
  return {id, "t-" + id, "event", production::format_date(production::add_days(kToday, days_left)), days_left, lead, false, false, false};
}

Strings ids(const std::vector<production::SecretaryNotice>& list) {
  Strings out;
  for (const auto& n : list) out.push_back(n.id);
  return out;
}

// The result points into list and lives only as long as it does. A temporary list is fine only
// within one expression, as in the null checks further down.
const production::SecretaryNotice* find(const std::vector<production::SecretaryNotice>& list, std::string_view id) {
  for (const auto& n : list) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SecretaryNotices, OccasionWindowsAndCampaignCover) {
  // The window is the smaller of the occasion's lead and 21 days: lead 30 gives a notice at 21
  // days but not at 22, and lead 7 gives none at 10. Inside the window, 7 days or fewer is High.
  struct Case {
    const char* name;
    production::UpcomingOccasion occ;
    std::optional<Priority> priority;  // none: no notice
  } cases[] = {
      {"today, long lead", occasion("a", 0, 30), Priority::High},
      {"22 days ahead: past the three-week cap", occasion("a", 22, 30), std::nullopt},
      {"21 days ahead", occasion("a", 21, 30), Priority::Normal},
      {"beyond its own lead", occasion("a", 10, 7), std::nullopt},
      {"8 days ahead", occasion("a", 8, 14), Priority::Normal},
      {"7 days ahead", occasion("a", 7, 14), Priority::High},
  };
  for (const auto& c : cases) {
    auto f = facts();
    f.occasions = {c.occ};
    const auto list = production::build_secretary_notices(f);
    if (!c.priority) {
      EXPECT_TRUE(list.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(list.size(), 1u) << c.name;
    EXPECT_EQ(list[0].id, "occasion:a:" + c.occ.date);
    EXPECT_EQ(list[0].priority, *c.priority) << c.name;
    EXPECT_EQ(list[0].route, "/campaigns");
  }
  auto f = facts();
  f.occasions = {occasion("a", 0, 30)};
  EXPECT_TRUE(contains(production::build_secretary_notices(f)[0].text, "\u0627\u0645\u0631\u0648\u0632 \u00AB"));  // "امروز «"
  f.occasions = {occasion("a", 5, 30), occasion("b", 6, 30)};
  // A date that cannot be read as a day does not suppress the notice, and the raw text goes into
  // its id. Occasion a falls on 2026-03-26 and is hidden by the campaign.
  f.occasions[1].date = "soon";
  f.campaigns = {{"c", ymd(2026, 3, 20), ymd(2026, 3, 26)}};  // covers a's day (its last day)
  EXPECT_EQ(ids(production::build_secretary_notices(f)), (Strings{"occasion:b:soon"}));
}

TEST(SecretaryNotices, CampaignsGapsFirstPostAndStale) {
  auto f = facts();
  // Campaigns with zero or two days left are announced; three days left is too early, and one that
  // ended yesterday is past.
  f.campaigns = {{"ends", ymd(2026, 3, 1), kToday}, {"two", kToday, ymd(2026, 3, 23)}, {"three", kToday, ymd(2026, 3, 24)},
                 {"over", ymd(2026, 3, 1), ymd(2026, 3, 20)}};
  auto list = production::build_secretary_notices(f);
  EXPECT_EQ(ids(list), (Strings{"ending:ends:2026-03-21", "ending:two:2026-03-23"}));
  EXPECT_TRUE(contains(find(list, "ending:two:2026-03-23")->text, "\u06F2"));

  // Gap days: the seven days after today, days off skipped.
  f = facts();
  // Having products and an earlier post keeps the first-post notice away, so the gap count is seen
  // alone.
  f.products = 3;
  f.any_post = true;
  f.queued_dates = {"2026-03-22", "2026-03-23", "2026-03-24", "2026-03-25", "2026-03-26"};
  EXPECT_TRUE(production::build_secretary_notices(f).empty());  // gaps 27th and 28th only
  // Now the 26th, 27th and 28th are open. Three gaps in the seven days give a notice, two do not.
  f.queued_dates.pop_back();
  list = production::build_secretary_notices(f);
  ASSERT_EQ(ids(list), (Strings{"gap:2026-03-21"}));
  EXPECT_TRUE(contains(list[0].text, "\u06F7") && contains(list[0].text, "\u06F3"));
  f.days_off = {6};  // Friday the 27th is off: two gaps again
  EXPECT_TRUE(production::build_secretary_notices(f).empty());

  // First post wins over stale; without products only the stale notice.
  f = facts();
  f.products = 2;
  f.queued_dates = {"2026-03-22", "2026-03-23", "2026-03-24", "2026-03-25", "2026-03-26", "2026-03-27", "2026-03-28"};
  f.stale_products = {"a", "b", "c", "d", "e"};
  EXPECT_EQ(ids(production::build_secretary_notices(f)), (Strings{"first_post"}));
  f.products = 0;
  list = production::build_secretary_notices(f);
  ASSERT_EQ(ids(list), (Strings{"stale:5"}));
  // The id and the text carry the full count of 5, but only the first three names are listed.
  EXPECT_TRUE(contains(list[0].text, "\u06F5"));
  EXPECT_TRUE(contains(list[0].text, "a\u060C b\u060C c"));
  EXPECT_FALSE(contains(list[0].text, "d"));
}

TEST(SecretaryNotices, QuotasSubscriptionsAndBalances) {
  auto f = facts();
  f.quotas = {{"llm_tokens", "brand", "month", 85, false}, {"other", "team", "day", 100, true}};
  auto list = production::build_secretary_notices(f);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "quota:other:team:day");  // full: high first
  EXPECT_EQ(list[0].priority, Priority::High);
  const auto& q = list[1];
  EXPECT_EQ(q.priority, Priority::Normal);
  for (const char* part : {"\u062D\u062C\u0645 \u0645\u062A\u0646 \u0645\u062F\u0644 \u0632\u0628\u0627\u0646\u06CC",
                           "\u0627\u06CC\u0646 \u0628\u0631\u0646\u062F", "\u0627\u06CC\u0646 \u0645\u0627\u0647", "\u06F8\u06F5\u066A"})
    EXPECT_TRUE(contains(q.text, part)) << part;

  // No row expects more than one notice. An ending subscription is announced at 3 days left and is
  // High at 1; nullopt days raise no ending notice. The balance is low up to and including
  // 250000000 and gone at zero or below. With an expired or none status the subscription notice
  // stands in for the balance one, and paused gives nothing.
  struct Case {
    production::BrandStanding b;
    Strings ids;
    std::optional<Priority> first;
  } cases[] = {
      {{1, "B", "active", 300000000}, {"subscription:B:ending"}, Priority::High},
      {{3, "B", "active", 300000000}, {"subscription:B:ending"}, Priority::Normal},
      {{4, "B", "active", 300000000}, {}, std::nullopt},
      {{std::nullopt, "B", "active", 300000000}, {}, std::nullopt},
      {{std::nullopt, "B", "grace", 300000000}, {"subscription:B:grace"}, Priority::High},
      {{std::nullopt, "B", "active", 250000000}, {"ai_balance:B:low"}, Priority::Normal},
      {{std::nullopt, "B", "active", 250000001}, {}, std::nullopt},
      {{std::nullopt, "B", "trial", 0}, {"ai_balance:B:none"}, Priority::High},
      {{std::nullopt, "B", "cancelled", -5}, {"ai_balance:B:none"}, Priority::High},
      {{std::nullopt, "B", "expired", 0}, {"subscription:B:expired"}, Priority::High},
      {{std::nullopt, "B", "none", 0}, {"subscription:B:none"}, Priority::High},
      {{std::nullopt, "B", "paused", 0}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    f = facts();
    f.subscriptions = {c.b};
    list = production::build_secretary_notices(f);
    EXPECT_EQ(ids(list), c.ids) << c.b.status << " " << c.b.ai_balance;
    // EXPECT_EQ above does not stop the test, so the empty check guards the index when a row
    // fails.
    if (c.first && !list.empty()) {
      EXPECT_EQ(list[0].priority, *c.first) << c.b.status;
    }
  }
  f = facts();
  f.subscriptions = {{std::nullopt, "B", "grace", 1}};
  EXPECT_TRUE(contains(production::build_secretary_notices(f)[0].text, " \u06F0 "));  // grace without days: 0
}

TEST(SecretaryNotices, CountsIdsAndTheSort) {
  auto f = facts();
  f.troubled_sends = 2;
  f.cloud_drafts = 1;
  f.support_replies = 4;
  f.brain_notes = 1;
  f.knowledge_reviews = 2;
  f.brain_unbuilt = true;
  f.brain_approvals = 3;
  f.model_suggestions = 1;
  f.setup_open = 1;
  // With no new lessons, the unstarted tutorial gives lesson:start. The end of the test raises
  // this count and sees lesson:new take its place.
  f.new_lessons = 0;
  f.tutorial_unstarted = true;
  f.lessons_left = 2;
  f.profile_open = 1;
  f.library_waiting = 9;
  f.rule_suggestions = 1;
  f.new_photos = 5;
  f.comfy_update = "0.3.10";
  f.subscriptions = {{std::nullopt, "B", "active", 0}};
  f.occasions = {occasion("a", 3, 7)};
  const auto list = production::build_secretary_notices(f);
  // Sorted by priority, then by id as text within each priority. Ids such as ticket:4 contain a
  // count and change with it, while send and drafts carry none.
  EXPECT_EQ(ids(list), (Strings{
                           "ai_balance:B:none", "occasion:a:2026-03-24", "send",                       // high
                           "brain_approval:3", "brain_note:1", "brain_unbuilt", "drafts", "knowledge_review:2",
                           "rules", "ticket:4",                                                         // normal
                           "comfy_update:0.3.10", "lesson:start", "library:sort", "models", "photos",
                           "profile:open", "setup",                                                     // low
                       }));
  EXPECT_TRUE(contains(find(list, "comfy_update:0.3.10")->text, "\u06F0.\u06F3.\u06F1\u06F0"));
  f.new_lessons = 2;
  EXPECT_NE(find(production::build_secretary_notices(f), "lesson:new"), nullptr);
  EXPECT_EQ(find(production::build_secretary_notices(f), "lesson:start"), nullptr);
}

// The page name must match exactly. f is built up and never reset, so the order of statements
// matters: on the queue page each later fact has to win over those set before it.
TEST(SecretaryNextStep, Pages) {
  auto f = facts();
  f.rule_suggestions = 1;
  f.new_photos = 1;
  EXPECT_EQ(production::secretary_next_step("queue", f), std::nullopt);
  const auto dash = production::secretary_next_step("dashboard", f);
  ASSERT_TRUE(dash);
  EXPECT_EQ(dash->route, "/brand-book");  // the normal rules notice before the low photos one
  EXPECT_EQ(production::secretary_next_step("Dashboard", f), std::nullopt);
  EXPECT_EQ(production::secretary_next_step("catalog", f), std::nullopt);
  f.queued_posts = 4;
  EXPECT_EQ(production::secretary_next_step("photo_studio", f)->route, "/queue");
  f.occasions = {occasion("a", 3, 7)};
  EXPECT_EQ(production::secretary_next_step("queue", f)->route, "/campaigns");
  // On the queue page a draft wins over an occasion 3 days away, although the notice list ranks
  // that occasion High and drafts Normal. The page follows its own order.
  f.cloud_drafts = 1;
  EXPECT_EQ(production::secretary_next_step("queue", f)->route, "/queue");
  f.troubled_sends = 1;
  EXPECT_TRUE(contains(production::secretary_next_step("queue", f)->title_fa, "\u06F1"));
  EXPECT_EQ(pjson::to_text(production::NextStep{"a", "b", "/c", "d"}),
            R"({"title_fa":"a","text_fa":"b","route":"/c","action_fa":"d"})");
}

TEST(SecretaryBriefing, Lines) {
  const Strings seven = {"1", "2", "3", "4", "5", "6", "7"};
  // Seven items give a heading with the full count but only five bullets, then the no-suggestion
  // line and the occasions line: 1 + 5 + 1 + 1 = 8. The zero count adds no line. Occasions up to
  // 14 days ahead are named in the given order, even beyond their lead of 7; 15 days is too far.
  auto b = production::compose_briefing(ymd(2026, 12, 21), seven, {}, 0, {occasion("a", 14, 7), occasion("b", 15, 7), occasion("c", 0, 7)});
  // The title uses the Persian calendar: 2026-12-21 is 30 Azar 1405, the last day of that month.
  EXPECT_EQ(b.title_fa, "\u06AF\u0632\u0627\u0631\u0634 \u06F3\u06F0 \u0622\u0630\u0631 \u06F1\u06F4\u06F0\u06F5");
  ASSERT_EQ(b.lines_fa.size(), 8u);
  EXPECT_TRUE(contains(b.lines_fa[0], "(\u06F7)"));
  EXPECT_EQ(b.lines_fa[5], "\u2022 5");
  EXPECT_TRUE(contains(b.lines_fa[6], "\u0646\u062F\u0627\u0631\u0645"));  // no suggestion
  EXPECT_TRUE(contains(b.lines_fa[7], "\u00ABt-a\u00BB \u06F1\u06F4"));
  EXPECT_TRUE(contains(b.lines_fa[7], "\u060C \u00ABt-c\u00BB \u0627\u0645\u0631\u0648\u0632"));
  EXPECT_FALSE(contains(b.lines_fa[7], "t-b"));

  // Without occasions their line is left out, and the count of 3 gets a line of its own after the
  // suggestions.
  b = production::compose_briefing(kToday, {}, {"s1", "s2"}, 3, {});
  ASSERT_EQ(b.lines_fa.size(), 5u);
  EXPECT_EQ(b.lines_fa[2], "\u2022 s1");
  EXPECT_TRUE(contains(b.lines_fa[4], "\u06F3"));
  EXPECT_EQ(pjson::to_text(production::Briefing{"t", {"a"}}), R"({"title_fa":"t","lines_fa":["a"]})");
}

}  // namespace
