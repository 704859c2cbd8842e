// The posting calendar: RFC 3339 times, the timeline window against the plan's days for any
// offset, the timeline reader and the slots.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pelmora/calendar.hpp"

namespace {

using namespace std::chrono;
using nlohmann::json;

sys_seconds utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

std::int64_t unix_of(sys_seconds t) { return t.time_since_epoch().count(); }

TEST(Rfc3339, Table) {
  struct Case {
    std::string text;
    std::optional<sys_seconds> instant;
    std::int32_t offset = 0;
  } cases[] = {
      {"2025-03-21T22:00:00Z", utc(2025, 3, 21, 22)},
      {"2025-03-21t22:00:00z", utc(2025, 3, 21, 22)},
      {"2025-03-21T22:00:00.123456+03:30", utc(2025, 3, 21, 18, 30), 12600},
      {"2025-03-21T01:00:00-12:00", utc(2025, 3, 21, 13), -43200},
      {"2024-02-29T00:00:00+00:00", utc(2024, 2, 29)},
      {"2016-12-31T23:59:60Z", utc(2017, 1, 1)},
      {"1969-12-31T23:59:59Z", utc(1969, 12, 31, 23, 59, 59)},
      {"2025-03-21T22:00:00+23:59", utc(2025, 3, 20, 22, 1), 86340},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-04-31T00:00:00Z", std::nullopt},
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-03-21 22:00:00Z", std::nullopt},
      {"2025-03-21T22:00:00", std::nullopt},
      {"2025-03-21T24:00:00Z", std::nullopt},
      {"2025-03-21T22:60:00Z", std::nullopt},
      {"2025-03-21T22:00:61Z", std::nullopt},
      {"2025-03-21T22:00:00+24:00", std::nullopt},
      {"2025-03-21T22:00:00+03:60", std::nullopt},
      {"2025-03-21T22:00:00+0330", std::nullopt},
      {"2025-3-21T22:00:00Z", std::nullopt},
      {"2025-03-21T22:00Z", std::nullopt},
      {"2025-03-21T22:00:00.Z", std::nullopt},
      {"2025-03-21T22:00:00Z ", std::nullopt},
      {"+2025-03-21T22:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = pelmora::parse_rfc3339(c.text);
    ASSERT_EQ(got.has_value(), c.instant.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->instant, *c.instant) << c.text;
    EXPECT_EQ(got->offset, c.offset) << c.text;
  }
}

TEST(TimelineWindow, Bounds) {
  const auto w0 = pelmora::timeline_window(utc(2025, 3, 20, 23, 30), 0);
  EXPECT_EQ(w0.start, "2025-03-20T00:00:00+00:00");
  EXPECT_EQ(w0.end, "2025-03-23T00:00:00+00:00");
  const auto w1 = pelmora::timeline_window(utc(2025, 3, 20, 23, 30), 1);
  EXPECT_EQ(w1.end, w0.end);
  const auto w30 = pelmora::timeline_window(utc(2025, 3, 20), 30);
  EXPECT_EQ(w30.end, "2025-04-21T00:00:00+00:00");
}

// Every local day the plan hands out lies inside the window fetched for the same day count.
TEST(TimelineWindow, HoldsEveryPlanDay) {
  const std::int32_t offsets[] = {-(23 * 3600 + 59 * 60), -12 * 3600, 0, 3 * 3600 + 1800, 14 * 3600, 23 * 3600 + 59 * 60};
  for (std::int32_t offset : offsets) {
    // Around both midnights: UTC's, and the local one.
    const sys_seconds base = utc(2025, 3, 20);
    std::vector<sys_seconds> nows;
    for (int delta : {-1, 0, 1, 1800, -1800})
      for (sys_seconds midnight : {base, base - seconds(offset), base + days(1) - seconds(offset)})
        nows.push_back(midnight + seconds(delta));
    for (sys_seconds now : nows) {
      for (std::uint32_t n : {0u, 1u, 7u, 60u}) {
        const auto window = pelmora::timeline_window(now, n);
        const auto start = pelmora::parse_rfc3339(window.start)->instant;
        const auto end = pelmora::parse_rfc3339(window.end)->instant;
        const auto plan = pelmora::plan_slots(pelmora::Timeline{offset, {}}, now, n);
        EXPECT_EQ(sys_days(plan.last_day) - sys_days(plan.first_day), days(std::max(n, 1u) - 1));
        const sys_seconds first_local_start = sys_days(plan.first_day) - seconds(offset);
        const sys_seconds last_local_end = sys_days(plan.last_day) + days(1) - seconds(offset);
        EXPECT_LE(start, first_local_start) << offset << " " << unix_of(now) << " " << n;
        EXPECT_GE(end, last_local_end) << offset << " " << unix_of(now) << " " << n;
      }
    }
  }
}

TEST(Timeline, Reading) {
  const json answer = {
      {"generated_at", "2025-03-20T23:30:00+03:30"},
      {"items",
       {{{"at", "2025-03-21T22:00:00Z"}, {"network", "instagram"}},
        {{"at", "2025-03-21T22:00:00"}, {"network", "instagram"}},
        {{"at", "2025-03-21T22:00:00Z"}},
        {{"at", "2025-03-21T10:00:00-05:00"}, {"network", std::string(45, 'n')}, {"content_format", "Reel"}},
        {{"at", 5}, {"network", "x"}},
        "not an entry"}}};
  auto timeline = pelmora::read_timeline(answer);
  ASSERT_TRUE(timeline);
  EXPECT_EQ(timeline->offset, 12600);
  ASSERT_EQ(timeline->items.size(), 2u);
  // 22:00 UTC is 01:30 of the next day at +03:30, not the day written in "at".
  EXPECT_EQ(timeline->items[0], (pelmora::TimelineItem{"instagram", "post", year(2025) / 3 / 22}));
  EXPECT_EQ(timeline->items[1].network, std::string(40, 'n'));
  EXPECT_EQ(timeline->items[1].content_format, "Reel");
  EXPECT_EQ(timeline->items[1].day, year(2025) / 3 / 21);
  for (const char* bad : {R"({"items":[]})", R"({"generated_at":"yesterday","items":[]})",
                          R"({"generated_at":"2025-03-20T00:00:00Z","items":{}})", R"({"generated_at":"2025-03-20T00:00:00Z"})"})
    EXPECT_EQ(pelmora::read_timeline(json::parse(bad)).error(), pelmora::ClientErrorKind::InvalidResponse) << bad;
}

TEST(Slots, PlanAndTake) {
  static constexpr std::int32_t kTehran = 12600;
  // 23:30 UTC on 20 March is already 21 March at +03:30: the plan starts on 22 March.
  const sys_seconds now = utc(2025, 3, 20, 23, 30);
  const auto at = [](year_month_day d, int h) { return sys_days(d) + hours(h) - seconds(kTehran); };
  pelmora::Timeline timeline{kTehran,
                             {{"instagram", "story", year(2025) / 3 / 22},
                              {"instagram", "story", year(2025) / 3 / 22},
                              {"instagram", "post", year(2025) / 3 / 23},
                              {"instagram", "carousel", year(2025) / 3 / 23},
                              {"instagram", "story", year(2025) / 3 / 24},
                              {"telegram", "post", year(2025) / 3 / 22},
                              {"instagram", "Reel", year(2025) / 3 / 22},
                              {"instagram", "post", year(2025) / 1 / 1}}};
  auto plan = pelmora::plan_slots(timeline, now, 30);
  EXPECT_EQ(plan.first_day, year(2025) / 3 / 22);
  EXPECT_EQ(plan.last_day, year(2025) / 4 / 20);
  EXPECT_EQ(plan.taken.size(), 5u);  // the capitalised format fills nothing; the old post is counted
  // Two stories fill the 22nd: the next story takes 13:00 of the 23rd, then 21:00 of the 23rd.
  EXPECT_EQ(pelmora::take_slot(plan, "instagram", "story"), unix_of(at(year(2025) / 3 / 23, 13)));
  EXPECT_EQ(pelmora::take_slot(plan, "instagram", "story"), unix_of(at(year(2025) / 3 / 23, 21)));
  // The 24th holds one story: the next one gets 21:00.
  EXPECT_EQ(pelmora::take_slot(plan, "instagram", "story"), unix_of(at(year(2025) / 3 / 24, 21)));
  // A feed post: the 22nd is free on instagram (telegram's post does not count); the 23rd is full.
  EXPECT_EQ(pelmora::take_slot(plan, "instagram", "reel"), unix_of(at(year(2025) / 3 / 22, 19)));
  EXPECT_EQ(pelmora::take_slot(plan, "instagram", "post"), unix_of(at(year(2025) / 3 / 24, 19)));
  EXPECT_EQ(pelmora::take_slot(plan, "instagram", "article"), std::nullopt);
  EXPECT_EQ(pelmora::take_slot(plan, "instagram", "Post"), std::nullopt);

  // Thirty days of feed posts, all taken: no further one.
  pelmora::Timeline full{kTehran, {}};
  for (int i = 0; i < 30; ++i)
    full.items.push_back({"instagram", "post", year_month_day(sys_days(year(2025) / 3 / 22) + days(i))});
  auto busy = pelmora::plan_slots(full, now, 30);
  EXPECT_EQ(pelmora::take_slot(busy, "instagram", "post"), std::nullopt);
  EXPECT_TRUE(pelmora::take_slot(busy, "instagram", "story"));
  // A plan of 0 days is one day long.
  auto one = pelmora::plan_slots(pelmora::Timeline{0, {}}, now, 0);
  EXPECT_TRUE(pelmora::take_slot(one, "x", "post"));
  EXPECT_EQ(pelmora::take_slot(one, "x", "post"), std::nullopt);
}

// Posts waiting on this computer fill the slots of their local day beside the timeline's: a feed
// post its day's one feed slot, a story one of its two; other formats and other networks nothing.
TEST(Slots, APostWaitingHereFillsItsDaysSlot) {
  static constexpr std::int32_t kTehran = 12600;
  const sys_seconds now = utc(2025, 3, 20, 23, 30);  // 21 March in Tehran: the plan starts on the 22nd
  const auto at = [](year_month_day d, int h, int m = 0) { return unix_of(sys_days(d) + hours(h) + minutes(m) - seconds(kTehran)); };
  const year_month_day first = year(2025) / 3 / 22, second = year(2025) / 3 / 23, last = year(2025) / 4 / 20;
  struct Case {
    const char* what;
    std::vector<std::tuple<const char*, const char*, std::int64_t>> waiting;  // network, format, time
    const char* format;
    std::int64_t next;  // where one more post of `format` goes
  };
  const Case cases[] = {
      {"nothing waits", {}, "post", at(first, 19)},
      {"a post on the first day", {{"instagram", "post", at(first, 19)}}, "post", at(second, 19)},
      {"a reel at another hour of that day", {{"instagram", "reel", at(first, 9, 15)}}, "carousel", at(second, 19)},
      {"a carousel fills a post's slot", {{"instagram", "carousel", at(first, 19)}}, "post", at(second, 19)},
      {"a story fills one of two", {{"instagram", "story", at(first, 13)}}, "story", at(first, 21)},
      {"two stories fill the day", {{"instagram", "story", at(first, 13)}, {"instagram", "story", at(first, 21)}}, "story", at(second, 13)},
      {"a story leaves the feed slot", {{"instagram", "story", at(first, 19)}}, "post", at(first, 19)},
      {"another network's post", {{"telegram", "post", at(first, 19)}}, "post", at(first, 19)},
      {"a format with no slot", {{"instagram", "article", at(first, 19)}, {"instagram", "Post", at(first, 19)}}, "post", at(first, 19)},
      {"a day before the plan", {{"instagram", "post", at(year(2025) / 3 / 21, 19)}}, "post", at(first, 19)},
      {"23:59 local is still its day", {{"instagram", "post", at(first, 23, 59)}}, "post", at(second, 19)},
      {"00:00 local is the next day", {{"instagram", "post", at(second, 0)}}, "post", at(first, 19)},
  };
  for (const Case& c : cases) {
    auto plan = pelmora::plan_slots(pelmora::Timeline{kTehran, {}}, now, 30);
    for (const auto& [network, format, when] : c.waiting) pelmora::count_post(plan, network, format, when);
    EXPECT_EQ(pelmora::take_slot(plan, "instagram", c.format), c.next) << c.what;
  }
  // Every day of the plan filled from here, the last one too: no slot is left for a feed post.
  auto plan = pelmora::plan_slots(pelmora::Timeline{kTehran, {}}, now, 30);
  for (sys_days d = sys_days(first); d <= sys_days(last); d += days(1)) pelmora::count_post(plan, "instagram", "post", at(year_month_day(d), 19));
  EXPECT_EQ(pelmora::take_slot(plan, "instagram", "post"), std::nullopt);
  // With the timeline's own post of the first day, one waiting there makes that day hold two.
  auto both = pelmora::plan_slots(pelmora::Timeline{kTehran, {{"instagram", "story", first}}}, now, 30);
  pelmora::count_post(both, "instagram", "story", at(first, 21));
  EXPECT_EQ(pelmora::take_slot(both, "instagram", "story"), at(second, 13));
}

}  // namespace
