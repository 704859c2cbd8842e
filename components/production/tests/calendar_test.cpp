/*
 * Checks the Solar Hijri conversion against two independent references, an arithmetic formula and
 * ICU's Persian calendar, then pins down the plain date helpers. Hand-picked days go through both
 * references and the text formats, while a long daily sweep uses the formula alone.
 */
#include "production/calendar.hpp"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "solar_formula.hpp"

namespace {

using namespace std::chrono;
using production::Date;
using production::SolarHijriDate;

Date ymd(int y, unsigned m, unsigned d) { return Date{year(y), month(m), day(d)}; }

// Back the other way through ICU's field setters: the Persian date's noon UTC as a day count.
Date from_solar_hijri(const SolarHijriDate& s) {
  UErrorCode status = U_ZERO_ERROR;
  // createInstance takes ownership of the zone passed in, hence the clone.
  std::unique_ptr<icu::Calendar> c(
      icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale("fa_IR@calendar=persian"), status));
  // A new calendar holds the current time; without clearing, leftover fields such as minutes would
  // mix with the ones set below.
  c->clear();
  // The extended year runs through zero into negatives with no era field, which the year -621 case
  // needs.
  c->set(UCAL_EXTENDED_YEAR, s.year);
  // ICU counts months from 0, SolarHijriDate from 1.
  c->set(UCAL_MONTH, static_cast<std::int32_t>(s.month) - 1);
  c->set(UCAL_DATE, static_cast<std::int32_t>(s.day));
  c->set(UCAL_HOUR_OF_DAY, 12);
  const UDate ms = c->getTime(status);
  EXPECT_TRUE(U_SUCCESS(status));
  // Floor, not truncation, is needed before 1970: noon on 1969-12-31 is -43,200,000 ms, which
  // floors to day -1 but would truncate to day 0.
  return Date(sys_days(floor<days>(sys_time<milliseconds>(milliseconds(static_cast<std::int64_t>(ms))))));
}

// The cases sit mostly on year ends, where leap years show. Esfand has 30 days in 1399, 1403 and
// 1408, so the leap gap is once four years and once five; a fixed four-year rule would fail on
// 2030-03-20. The day in year 1 covers negative Solar Hijri years and their minus sign.
TEST(SolarHijri, KnownDaysBothWaysWithTheirTexts) {
  struct Case {
    Date gregorian;
    SolarHijriDate solar;
    const char* day_month;
    const char* full;
  } cases[] = {
      {ymd(2026, 3, 20), {1404, 12, 29}, "\u06F2\u06F9 \u0627\u0633\u0641\u0646\u062F", nullptr},
      {ymd(2026, 3, 21), {1405, 1, 1}, "\u06F1 \u0641\u0631\u0648\u0631\u062F\u06CC\u0646",
       "\u06F1 \u0641\u0631\u0648\u0631\u062F\u06CC\u0646 \u06F1\u06F4\u06F0\u06F5"},
      {ymd(2025, 3, 20), {1403, 12, 30}, nullptr, nullptr},
      {ymd(2025, 3, 21), {1404, 1, 1}, nullptr, nullptr},
      {ymd(2024, 3, 20), {1403, 1, 1}, nullptr, nullptr},
      {ymd(2024, 3, 19), {1402, 12, 29}, nullptr, nullptr},
      {ymd(2026, 9, 22), {1405, 6, 31}, nullptr, nullptr},
      {ymd(2026, 9, 23), {1405, 7, 1}, nullptr, nullptr},
      {ymd(2026, 12, 21), {1405, 9, 30}, "\u06F3\u06F0 \u0622\u0630\u0631", "\u06F3\u06F0 \u0622\u0630\u0631 \u06F1\u06F4\u06F0\u06F5"},
      {ymd(1970, 1, 1), {1348, 10, 11}, nullptr, "\u06F1\u06F1 \u062F\u06CC \u06F1\u06F3\u06F4\u06F8"},
      {ymd(2000, 2, 29), {1378, 12, 10}, nullptr, nullptr},
      {ymd(2017, 3, 20), {1395, 12, 30}, nullptr, nullptr},
      {ymd(2021, 3, 20), {1399, 12, 30}, nullptr, nullptr},
      {ymd(2021, 3, 21), {1400, 1, 1}, nullptr, nullptr},
      {ymd(2030, 3, 20), {1408, 12, 30}, nullptr, nullptr},
      {ymd(2030, 3, 21), {1409, 1, 1}, nullptr, nullptr},
      {ymd(1, 1, 1), {-621, 10, 11}, "\u06F1\u06F1 \u062F\u06CC", "\u06F1\u06F1 \u062F\u06CC -\u06F6\u06F2\u06F1"},
  };
  for (const auto& c : cases) {
    const std::string name = production::format_date(c.gregorian);
    EXPECT_EQ(production::to_solar_hijri(c.gregorian), c.solar) << name;
    EXPECT_EQ(reference::by_formula(c.gregorian), c.solar) << name;
    EXPECT_EQ(from_solar_hijri(c.solar), c.gregorian) << name;
    // A null text means that format is not checked for this day.
    if (c.day_month) {
      EXPECT_EQ(production::solar_hijri_day_month(c.gregorian), c.day_month) << name;
    }
    if (c.full) {
      EXPECT_EQ(production::solar_hijri_date(c.gregorian), c.full) << name;
    }
  }
}

TEST(SolarHijri, EveryDayFrom1900To2100MatchesTheArithmeticCalendar) {
  // Stepping in sys_days counts plain days, so month lengths and leap days come from the
  // conversion to Date.
  for (sys_days d = sys_days(ymd(1900, 1, 1)); d <= sys_days(ymd(2100, 12, 31)); d += days(1)) {
    const Date date(d);
    const SolarHijriDate got = production::to_solar_hijri(date);
    const SolarHijriDate want = reference::by_formula(date);
    // ASSERT stops at the first mismatch; a systematic error would otherwise print a failure for
    // up to some 73,000 days.
    ASSERT_EQ(got, want) << production::format_date(date);
  }
}

// The reader accepts a month or day without its leading zero, but no surrounding spaces, non-ASCII
// digits, overlong fields or days that do not exist. Callers holding typed text therefore trim it
// first.
TEST(Dates, StrictReaderWriterAndWeekdays) {
  struct Case {
    const char* text;
    std::optional<Date> date;
  } cases[] = {
      {"2026-03-21", ymd(2026, 3, 21)},
      {"2026-3-1", ymd(2026, 3, 1)},
      {"2028-02-29", ymd(2028, 2, 29)},
      {"0001-01-01", ymd(1, 1, 1)},
      {"2027-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-04-31", std::nullopt},
      {"2026-00-10", std::nullopt},
      {" 2026-03-21", std::nullopt},
      {"2026-03-21 ", std::nullopt},
      {"2026/03/21", std::nullopt},
      {"\u06F2\u06F0\u06F2\u06F6-03-21", std::nullopt},
      {"12026-03-21", std::nullopt},
      {"2026-003-21", std::nullopt},
      {"not a date", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(production::parse_date(c.text), c.date) << c.text;

  EXPECT_EQ(production::format_date(ymd(2026, 3, 1)), "2026-03-01");
  // The year is padded to four digits, so the output for early years still reads back.
  EXPECT_EQ(production::format_date(ymd(7, 1, 9)), "0007-01-09");
  EXPECT_EQ(production::days_between(ymd(2026, 3, 1), ymd(2026, 3, 21)), 20);
  // The difference is signed, second minus first; the answer checks rely on a negative result to
  // spot reversed and past dates.
  EXPECT_EQ(production::days_between(ymd(2026, 3, 21), ymd(2026, 3, 1)), -20);
  EXPECT_EQ(production::add_days(ymd(2026, 2, 28), 1), ymd(2026, 3, 1));
  // 2026-03-21 is a Saturday; 2026-03-27 a Friday; 1970-01-01 a Thursday.
  EXPECT_EQ(production::weekday_from_saturday(ymd(2026, 3, 21)), 0);
  EXPECT_EQ(production::weekday_from_saturday(ymd(2026, 3, 27)), 6);
  EXPECT_EQ(production::weekday_from_saturday(ymd(1970, 1, 1)), 5);
  // A day before the epoch: five days before Thursday 1970-01-01 is a Saturday, so the index is 0
  // and not negative.
  EXPECT_EQ(production::weekday_from_saturday(ymd(1969, 12, 27)), 0);
}

}  // namespace
