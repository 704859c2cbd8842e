/*
 * Checks how a campaign's items are spread over days and posting times, and which products are
 * picked for it. The planner tests fill a brand book, pass plan_campaign_slots the first day, last
 * day, current time and items, and compare the resulting slots as short texts. The current time is
 * an argument, so no result depends on the machine's clock. Within a test the same book is changed
 * step by step, so a later plan keeps the settings made before it.
 */
#include "production/campaign.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"

namespace {

using namespace std::chrono;
using fixture::ymd;
using production::CampaignItem;
using production::CampaignSlot;
using Strings = std::vector<std::string>;

// 2026-03-21 is a Saturday (day 0).
const production::Date kSat = ymd(2026, 3, 21);

// Counts from the day's midnight in local time without a zone, so no daylight saving change can
// shift the result.
production::LocalTime at(production::Date day, int h, int m, int s = 0) {
  return production::LocalTime(local_days(day).time_since_epoch() + hours(h) + minutes(m) + seconds(s));
}
// Lies years before the planned days, so none of them is today and no posting time has passed.
const production::LocalTime kLongAgo = at(ymd(2020, 1, 1), 12, 0);

// Turns a slot into text such as "03-21 19:00 post A". substr(5) cuts the leading "2026-" and
// would throw on a date text shorter than five characters.
Strings slot_texts(const production::SlotPlan& plan) {
  Strings out;
  for (const auto& s : plan.slots) out.push_back(s.date.substr(5) + " " + s.time + " " + s.kind + " " + s.product_id);
  return out;
}

TEST(CampaignSlots, TimeListsAndDays) {
  // Readable configured times replace the defaults and come back sorted without repeats: 21:00,
  // 13:00, 21:00 gives 13:00, 21:00. The defaults count only when no configured time can be read,
  // as with "7:00 pm", "19" and "25:00".
  struct Case {
    Strings configured, defaults, want;
  } cases[] = {
      {{}, {"19:00"}, {"19:00"}},
      {{"7:00 pm", "19", "25:00"}, {"19:00"}, {"19:00"}},
      {{"21:00", "13:00", "21:00"}, {"x"}, {"13:00", "21:00"}},
      {{"bad", "08:30"}, {"19:00"}, {"08:30"}},
  };
  for (const auto& c : cases) EXPECT_EQ(production::posting_times(c.configured, c.defaults), c.want);

  EXPECT_EQ(production::campaign_days(kSat, 6, {6}).size(), 6u);
  // A negative length still gives the start day, and a length of 500 is cut to 93 days.
  EXPECT_EQ(production::campaign_days(kSat, -3, {}), (std::vector<production::Date>{kSat}));
  EXPECT_EQ(production::campaign_days(kSat, 500, {}).size(), 93u);
  EXPECT_TRUE(production::campaign_days(kSat, 30, {0, 1, 2, 3, 4, 5, 6}).empty());
}

TEST(CampaignSlots, WorkedExampleAndOrder) {
  brand::BrandBook book;
  book.schedule.feed_times = {"19:00"};
  const std::vector<CampaignItem> items = {{"A", "post"}, {"A", "carousel"}, {"B", "post"}, {"B", "carousel"}};
  const auto plan = production::plan_campaign_slots(kSat, ymd(2026, 3, 23), kLongAgo, items, book);
  // Posts and carousels share the feed times, so three days with one time hold three of the four
  // items and B's carousel is left over.
  EXPECT_EQ(slot_texts(plan), (Strings{"03-21 19:00 post A", "03-22 19:00 carousel A", "03-23 19:00 post B"}));
  EXPECT_EQ(plan.unplaced, 1u);
  EXPECT_EQ(plan.days_used, 3u);

  // One day, one time: carousel before post before story within the same time.
  book.schedule.story_times = {"19:00"};
  auto one = production::plan_campaign_slots(kSat, kSat, kLongAgo, {{"Z", "story"}, {"X", "carousel"}}, book);
  EXPECT_EQ(slot_texts(one), (Strings{"03-21 19:00 carousel X", "03-21 19:00 story Z"}));
  // Z's post is expected before A's story, which neither the input order nor the product ids would
  // give; the kind decides within one time.
  one = production::plan_campaign_slots(kSat, kSat, kLongAgo, {{"A", "story"}, {"Z", "post"}, {"X", "carousel"}}, book);
  EXPECT_EQ(slot_texts(one), (Strings{"03-21 19:00 post Z", "03-21 19:00 story A"}));
  EXPECT_EQ(one.unplaced, 1u);  // one feed time a day: the carousel finds no slot
}

TEST(CampaignSlots, CapsDaysOffAndToday) {
  brand::BrandBook book;
  std::vector<CampaignItem> stories;
  for (int i = 0; i < 6; ++i) stories.push_back({"p" + std::to_string(i), "story"});

  // With no story times configured the plan uses 13:00 and 21:00. A cap of 1 leaves 13:00 alone,
  // so three days take p0 to p2 and three stories stay unplaced.
  book.schedule.max_per_day.story = 1;
  auto plan = production::plan_campaign_slots(kSat, ymd(2026, 3, 23), kLongAgo, stories, book);
  EXPECT_EQ(slot_texts(plan), (Strings{"03-21 13:00 story p0", "03-22 13:00 story p1", "03-23 13:00 story p2"}));
  EXPECT_EQ(plan.unplaced, 3u);

  book.schedule.max_per_day.story = 5;  // above the two times: two a day
  plan = production::plan_campaign_slots(kSat, ymd(2026, 3, 23), kLongAgo, stories, book);
  EXPECT_EQ(plan.slots.size(), 6u);
  EXPECT_EQ(plan.unplaced, 0u);

  // Zero does not forbid stories: the plan below still spreads all six over six days.
  book.schedule.max_per_day.story = 0;
  book.schedule.days_off = {6};  // Friday 2026-03-27
  plan = production::plan_campaign_slots(kSat, ymd(2026, 3, 28), kLongAgo, stories, book);
  for (const auto& s : plan.slots) EXPECT_NE(s.date, "2026-03-27");
  // Eight days less the Friday leave seven open, but only the six that received a story are
  // counted. The check also keeps the loop above from passing on an empty plan.
  EXPECT_EQ(plan.days_used, 6u);

  book.schedule.days_off = {0, 1, 2, 3, 4, 5, 6};
  plan = production::plan_campaign_slots(kSat, ymd(2026, 3, 28), kLongAgo, stories, book);
  EXPECT_TRUE(plan.slots.empty());
  EXPECT_EQ(plan.unplaced, 6u);
  EXPECT_EQ(plan.days_used, 0u);

  // Planned today at 14:30: no 13:00 story today; today's 21:00 only after every other day's 13:00.
  book.schedule.days_off.clear();
  // The earlier time is filled on all days before the later one: a takes 13:00 on the 22nd, then b
  // and c take 21:00 on the 21st and 22nd. The result is then listed by date, so b comes first.
  plan = production::plan_campaign_slots(kSat, ymd(2026, 3, 22), at(kSat, 14, 30), {{"a", "story"}, {"b", "story"}, {"c", "story"}}, book);
  EXPECT_EQ(slot_texts(plan), (Strings{"03-21 21:00 story b", "03-22 13:00 story a", "03-22 21:00 story c"}));
  // At exactly 13:00:00 the 13:00 position has passed; at 12:59:59.9 it has not.
  plan = production::plan_campaign_slots(kSat, kSat, at(kSat, 13, 0), {{"a", "story"}}, book);
  EXPECT_EQ(slot_texts(plan), (Strings{"03-21 21:00 story a"}));
  // Rounding the clock to whole seconds would turn this into 13:00:00 and lose the slot.
  plan = production::plan_campaign_slots(kSat, kSat, at(kSat, 12, 59, 59) + milliseconds(900), {{"a", "story"}}, book);
  EXPECT_EQ(slot_texts(plan), (Strings{"03-21 13:00 story a"}));
  // Days before today are never compared with the clock.
  plan = production::plan_campaign_slots(ymd(2026, 3, 20), ymd(2026, 3, 20), at(kSat, 23, 0), {{"a", "story"}}, book);
  EXPECT_EQ(slot_texts(plan), (Strings{"03-20 13:00 story a"}));
}

TEST(CampaignProducts, Pick) {
  const std::int64_t now = 1'800'000'000;
  const std::vector<production::CampaignProduct> products = {
      {"P4", std::nullopt, false, ""},
      {"P2", now - 10 * 86400, std::nullopt, ""},
      {"P3", now - 30 * 86400, true, ""},
      {"P1", std::nullopt, std::nullopt, ""},
      {"P5", std::nullopt, true, "damaged"},
      {"P0", now - 30 * 86400, true, ""},
  };
  // A product with no time comes first, then the oldest time, with equal times ordered by id: P0
  // and P3 are both 30 days old. P4 drops out for its false flag and P5 for its note, while an
  // unset flag, as in P1, does not exclude.
  EXPECT_EQ(production::pick_campaign_products(products, 2), (Strings{"P1", "P0"}));
  EXPECT_EQ(production::pick_campaign_products(products, 30), (Strings{"P1", "P0", "P3", "P2"}));
  EXPECT_TRUE(production::pick_campaign_products({{"a", std::nullopt, false, ""}, {"b", std::nullopt, true, "n"}}, 5).empty());
  // Its outputs are made of photos: a product without one is never taken.
  EXPECT_EQ(production::pick_campaign_products({{"a", std::nullopt, true, "", false}, {"b", now, true, ""}}, 5), (Strings{"b"}));
}

}  // namespace
