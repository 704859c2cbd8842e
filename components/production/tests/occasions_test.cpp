/*
 * Checks the calendar of occasions: reading its JSON document, finding active and next dates,
 * matching regions and listing what is coming up. Most expectations rest on the built-in document,
 * which covers 2026 to 2031, so changing its dates or lead days changes the results here. Today is
 * passed in as an argument throughout, so the tests give the same result on any day.
 */
#include "production/occasions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using production::Date;
using Strings = std::vector<std::string>;

Date ymd(int y, unsigned m, unsigned d) { return Date{year(y), month(m), day(d)}; }

// The id must exist in the built-in list, because the search result is dereferenced without a test
// for the end.
const production::Occasion& occasion(std::string_view id) {
  const auto& all = production::builtin_occasions();
  return *std::find_if(all.begin(), all.end(), [&](const auto& o) { return o.id == id; });
}

brand::BrandBook book_in(std::string region) {
  brand::BrandBook b;
  b.audience.region = std::move(region);
  return b;
}

// Keeps the order of the list, so comparing ids also checks the sorting.
Strings ids(const std::vector<production::UpcomingOccasion>& list) {
  Strings out;
  for (const auto& o : list) out.push_back(o.id);
  return out;
}

TEST(OccasionsFile, BuiltInDocumentLoadsInItsOrders) {
  const auto& file = production::builtin_occasions_file();
  EXPECT_EQ(file.schema, "pelmora.occasions/1");
  EXPECT_EQ(file.years, (std::vector<std::int32_t>{2026, 2027, 2028, 2029, 2030, 2031}));
  ASSERT_EQ(file.region_aliases.size(), 3u);
  EXPECT_EQ(file.region_aliases.begin()->first, "af");
  EXPECT_EQ(file.region_aliases.at("ir"), (Strings{"ir", "iran", "\u0627\u06CC\u0631\u0627\u0646"}));
  ASSERT_EQ(file.occasions.size(), 20u);
  EXPECT_EQ(file.occasions.front().id, "nowruz");
  EXPECT_EQ(file.occasions.back().id, "winter");
  EXPECT_EQ(production::occasions_covered_until(), 2031);
  // Every date of the built-in file reads, one or two per year.
  for (const auto& o : file.occasions) {
    // dates holds the texts and days the parsed values. An unreadable text is skipped when
    // parsing, so equal sizes prove that each one was read.
    EXPECT_EQ(o.days.size(), o.dates.size()) << o.id;
    // Six covered years need at least one date each.
    EXPECT_GE(o.dates.size(), 6u) << o.id;
  }
  // The lunar year is about eleven days shorter than the solar one, so six calendar years can hold
  // seven starts of Ramadan.
  EXPECT_EQ(occasion("ramadan").dates.size(), 7u);
  // The span counts the first day: 92 days from 21 March end on 20 June. A span of 0 lasts just
  // the day itself, as the active windows below show.
  EXPECT_EQ(occasion("spring").span_days, 92u);
  EXPECT_EQ(occasion("nowruz").span_days, 0u);
  // Titles carry the zero-width non-joiner; one keyword form has it, the other a space.
  EXPECT_EQ(occasion("black_friday").title_fa, "\u0628\u0644\u06A9\u200C\u0641\u0631\u0627\u06CC\u062F\u06CC");
  EXPECT_TRUE(std::find(occasion("sizdah_bedar").keywords.begin(), occasion("sizdah_bedar").keywords.end(),
                        "\u0633\u06CC\u0632\u062F\u0647 \u0628\u062F\u0631") != occasion("sizdah_bedar").keywords.end());
}

TEST(OccasionsFile, ReadingRules) {
  // Ends in a comma, so a row's text must continue with further members. The schema value used
  // below is arbitrary and still reads, so the reader does not check it.
  const std::string occ_head = R"("id":"x","title_fa":"t","kind":"event","regions":["global"],)";
  const std::string full_tail = R"("lead_days":3,"keywords":[],"approx":false,"dates":["2026-01-01","bad"])";
  // Wraps one occasion in a complete document. root_extra stands in front of the years, and
  // passing an empty text drops region_aliases.
  auto doc = [](const std::string& occasion_body, const std::string& root_extra = R"("region_aliases":{},)") {
    return R"({"schema":"anything",)" + root_extra + R"("years":[],"occasions":[{)" + occasion_body + "}]}";
  };
  struct Case {
    const char* name;
    std::string text;
    // An empty text means the reading must fail but the message is not compared.
    const char* error;  // nullptr: reads
  } cases[] = {
      {"unknown member skipped", doc(occ_head + full_tail + R"(,"colour":"red")"), nullptr},
      {"no span_days reads as 0", doc(occ_head + full_tail), nullptr},
      {"no lead_days", doc(occ_head + R"("keywords":[],"approx":false,"dates":[])"), "missing field `lead_days`"},
      {"no keywords", doc(occ_head + R"("lead_days":1,"approx":false,"dates":[])"), "missing field `keywords`"},
      {"no approx", doc(occ_head + R"("lead_days":1,"keywords":[],"dates":[])"), "missing field `approx`"},
      {"no dates", doc(occ_head + R"("lead_days":1,"keywords":[],"approx":false)"), "missing field `dates`"},
      {"negative lead", doc(occ_head + R"("lead_days":-1,"keywords":[],"approx":false,"dates":[])"), ""},
      {"repeated member", doc(occ_head + full_tail + R"(,"approx":true)"), "duplicate field `approx`"},
      {"no region_aliases", doc(occ_head + full_tail, ""), "missing field `region_aliases`"},
  };
  for (const auto& c : cases) {
    auto r = production::read_occasions_file(c.text);
    if (!c.error) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      // The rows that read leave span_days out, so they share this expected value.
      EXPECT_EQ(r->occasions.at(0).span_days, 0u) << c.name;
      EXPECT_EQ(r->occasions.at(0).days, (std::vector<Date>{ymd(2026, 1, 1)})) << c.name;  // "bad" skipped
    } else {
      ASSERT_FALSE(r) << c.name;
      if (*c.error) {
        EXPECT_EQ(r.error().message(), c.error) << c.name;
      }
    }
  }
}

// The warning starts with the first day of the last covered year, while that year's dates are
// still available, and not after they run out.
TEST(OccasionsFile, StaleFromTheLastCoveredYear) {
  EXPECT_FALSE(production::occasions_stale(ymd(2030, 1, 1)));
  EXPECT_FALSE(production::occasions_stale(ymd(2030, 12, 31)));
  EXPECT_TRUE(production::occasions_stale(ymd(2031, 1, 1)));
  EXPECT_TRUE(production::occasions_stale(ymd(2040, 6, 1)));
}

TEST(Occasions, ActiveWindowsAndNextDates) {
  // An occasion is active from its lead time up to its last day, both included. Nowruz on 21 March
  // has 21 lead days, so 28 February is the first active day and the 27th is one too early. Spring
  // has 7 lead days and starts on 14 March.
  struct Case {
    const char* id;
    Date today;
    bool active;
  } cases[] = {
      {"nowruz", ymd(2026, 2, 27), false}, {"nowruz", ymd(2026, 2, 28), true}, {"nowruz", ymd(2026, 3, 21), true},
      {"nowruz", ymd(2026, 3, 22), false}, {"spring", ymd(2026, 3, 13), false}, {"spring", ymd(2026, 3, 14), true},
      {"spring", ymd(2026, 6, 20), true},  {"spring", ymd(2026, 6, 21), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(production::occasion_active(occasion(c.id), c.today), c.active) << c.id << " " << production::format_date(c.today);

  // A season that is still running returns its own start, even though that lies in the past.
  // Nowruz has no span, so one day later it already moves on to 2027.
  EXPECT_EQ(production::occasion_next_date(occasion("spring"), ymd(2026, 4, 10)), ymd(2026, 3, 21));
  EXPECT_EQ(production::occasion_next_date(occasion("nowruz"), ymd(2026, 3, 22)), ymd(2027, 3, 21));
  // The last covered Nowruz is over, so there is no date to give.
  EXPECT_EQ(production::occasion_next_date(occasion("nowruz"), ymd(2031, 3, 22)), std::nullopt);
}

TEST(Occasions, RegionMatching) {
  const Strings none;
  struct Case {
    const char* id;
    // Trimmed and compared without regard to case, and an alias such as "Iran" counts as its
    // region. A blank region does not filter, so the Iranian teachers' day is shown.
    std::string region;
    // Ids, not regions. An enabled id is shown in spite of its region, and a disabled id is hidden
    // even if it is enabled too.
    Strings enabled, disabled;
    bool shown;
  } cases[] = {
      {"nowruz", " IR ", none, none, true},
      {"nowruz", "Iran", none, none, true},
      {"nowruz", "\u0627\u06CC\u0631\u0627\u0646", none, none, true},
      {"nowruz", "afghanistan", none, none, true},
      {"sizdah_bedar", "afghanistan", none, none, false},
      {"nowruz", "germany", none, none, false},
      {"nowruz", "germany", {"nowruz"}, none, true},
      {"valentine", "germany", none, none, true},
      {"valentine", "germany", none, {"valentine"}, false},
      {"nowruz", "ir", {"nowruz"}, {"nowruz"}, false},
      {"teachers_day", "", none, none, true},
      {"teachers_day", "   ", none, none, true},
      {"eid_fitr", "ir", none, none, true},       // "muslim" with region ir
      {"eid_fitr", "muslim", none, none, true},
      {"nowruz", "muslim", none, none, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(production::occasion_matches(occasion(c.id), c.region, c.enabled, c.disabled), c.shown)
        << c.id << " / " << c.region;
}

TEST(Occasions, UpcomingListsOfTheWorkedExamples) {
  const auto list = production::upcoming_occasions_for(ymd(2026, 3, 1), 60, book_in(" IR "));
  // Sorted by date. Nowruz and spring both fall on 21 March and keep this order.
  EXPECT_EQ(ids(list), (Strings{"chaharshanbe_suri", "eid_fitr", "nowruz", "spring", "sizdah_bedar"}));
  ASSERT_EQ(list.size(), 5u);
  // 1 March to 17 March is 16 days, more than the 7 lead days, so in_lead is false.
  EXPECT_EQ(list[0], (production::UpcomingOccasion{"chaharshanbe_suri", occasion("chaharshanbe_suri").title_fa, "event",
                                                   "2026-03-17", 16, 7, false, false, false}));
  EXPECT_EQ(list[1].days_left, 19);
  EXPECT_TRUE(list[1].approx);
  EXPECT_FALSE(list[1].in_lead);
  EXPECT_EQ(list[2].days_left, 20);
  // Twenty days left are within Nowruz's 21 lead days; spring, on the same date, has 7 and is not
  // yet in its lead.
  EXPECT_TRUE(list[2].in_lead);
  EXPECT_EQ(list[3].kind, "season");
  EXPECT_FALSE(list[3].in_lead);
  EXPECT_EQ(list[4].days_left, 32);

  EXPECT_EQ(ids(production::upcoming_occasions_for(ymd(2026, 3, 1), 60, book_in("germany"))), (Strings{"spring"}));
  auto enabled = book_in("germany");
  enabled.occasions.enabled = {"sizdah_bedar"};
  EXPECT_EQ(ids(production::upcoming_occasions_for(ymd(2026, 3, 1), 60, enabled)), (Strings{"spring", "sizdah_bedar"}));

  // Spring began on 21 March and is still active on 10 April, but it is absent: the list holds
  // occasions that start today or later.
  EXPECT_EQ(ids(production::upcoming_occasions_for(ymd(2026, 4, 10), 90, book_in("ir"))),
            (Strings{"teachers_day", "eid_adha", "ghadir", "summer"}));

  // A window of 0 days still includes today, while a negative one below gives nothing even on a
  // day when summer starts.
  const auto season_day = production::upcoming_occasions_for(ymd(2026, 6, 22), 0, book_in("ir"));
  EXPECT_EQ(ids(season_day), (Strings{"summer"}));
  EXPECT_EQ(season_day[0].days_left, 0);
  EXPECT_TRUE(production::upcoming_occasions_for(ymd(2026, 6, 22), -5, book_in("ir")).empty());
  EXPECT_EQ(production::upcoming_occasions_for(ymd(2032, 1, 1), 365, book_in("")).size(), 0u);
}

TEST(Occasions, CustomOccasionsAreListedUnfiltered) {
  auto book = book_in("germany");
  // Disabling spring removes the one built-in occasion that a German brand would get here, so just
  // the custom ones remain. "mine" is listed although it is disabled too.
  book.occasions.disabled = {"spring", "mine"};
  book.occasions.custom = {
      {"mine", "\u062C\u0634\u0646", "2026-3-1", 3},   // today, date text kept as written
      {"old", "old", "2026-02-28", 3},                  // yesterday
      {"bad", "bad", "soon", 3},
      {"later", "later", "2026-03-11", 5},
  };
  const auto list = production::upcoming_occasions_for(ymd(2026, 3, 1), 60, book);
  // A past date and an unreadable one are dropped without an error. Sorting uses the date text as
  // written, so the zero in "2026-03-11" puts it before "2026-3-1", although that day comes first.
  ASSERT_EQ(ids(list), (Strings{"later", "mine"}));  // "2026-03-11" < "2026-3-1" by bytes
  EXPECT_EQ(list[1], (production::UpcomingOccasion{"mine", "\u062C\u0634\u0646", "event", "2026-3-1", 0, 3, true, false, true}));
  // Ten days are left and the lead is 5.
  EXPECT_FALSE(list[0].in_lead);
}

TEST(Occasions, CatalogRowsAndTheirRecords) {
  // The day after Christmas in the last covered year, with a blank region. The catalog still has a
  // row for each of the twenty occasions; disabling one only clears its shown flag.
  const auto rows = production::catalog_rows(ymd(2031, 12, 26), "", {}, {"christmas", "yalda"});
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0].next_date, std::nullopt);  // nowruz: 2031 is over
  const auto& xmas = *std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.id == "christmas"; });
  EXPECT_FALSE(xmas.shown);
  // A missing next date is written as null instead of being left out, and the row stays shown: the
  // flag says nothing about dates.
  EXPECT_EQ(pjson::to_text(rows[0]), std::string(R"({"id":"nowruz","title_fa":")") + "\u0646\u0648\u0631\u0648\u0632" +
                                         R"(","kind":"event","approx":false,"next_date":null,"shown":true})");
  // The record is filled by position, so the order of its fields matters here as well as in the
  // JSON text.
  production::UpcomingOccasions view{{{"a", "t", "event", "2026-03-01", 0, 2, true, false, true}}, true, 2031};
  EXPECT_EQ(pjson::to_text(view),
            R"({"items":[{"id":"a","title_fa":"t","kind":"event","date":"2026-03-01","days_left":0,"lead_days":2,)"
            R"("in_lead":true,"approx":false,"custom":true}],"stale":true,"covered_until":2031})");
}

}  // namespace
