/*
 * Converts between civil dates, their text form and the Solar Hijri calendar, and does day
 * arithmetic by way of sys_days, a plain count of days since 1970-01-01. The Persian conversion
 * feeds that count to an ICU calendar kept per thread, and the Persian texts are built on its
 * result. Bad input text yields an empty optional, whereas an ICU failure ends the program.
 */
#include "production/calendar.hpp"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/text.hpp"

namespace production {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// A double because ICU expresses time as a floating-point number of milliseconds.
constexpr double kMillisPerDay = 86400000.0;

// The thread's Persian calendar in GMT. Fed milliseconds since 1970 directly, it never goes
// through a Gregorian calendar, whose switch from the Julian calendar in 1582 would move early days.
icu::Calendar& persian_calendar() {
  // Setting the time changes the calendar object, so threads sharing one would disturb each other.
  // Each thread creates its own on first use and then reuses it.
  thread_local std::unique_ptr<icu::Calendar> calendar = [] {
    UErrorCode status = U_ZERO_ERROR;
    // createInstance takes ownership of the zone, while getGMT returns one that ICU owns, hence
    // the clone.
    std::unique_ptr<icu::Calendar> c(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale("fa_IR@calendar=persian"), status));
    if (U_FAILURE(status) || !c) {
      std::fputs("production: ICU's Persian calendar is not available\n", stderr);
      std::abort();
    }
    return c;
  }();
  return *calendar;
}

std::string solar_hijri_text(Date date, bool with_year) {
  const SolarHijriDate d = to_solar_hijri(date);
  std::string out = std::to_string(d.day);
  out.push_back(' ');
  out.append(SOLAR_HIJRI_MONTHS[d.month - 1]);
  if (with_year) {
    out.push_back(' ');
    out.append(std::to_string(d.year));
  }
  return core::to_persian_digits(out);
}

// Reads 1..max ASCII digits at `pos`.
std::optional<int> read_digits(std::string_view s, std::size_t& pos, std::size_t max) {
  int value = 0;
  std::size_t n = 0;
  while (pos < s.size() && n < max && s[pos] >= '0' && s[pos] <= '9') {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return value;
}

}  // namespace

SolarHijriDate to_solar_hijri(Date date) {
  icu::Calendar& c = persian_calendar();
  const auto day_count = sys_days(date).time_since_epoch().count();
  UErrorCode status = U_ZERO_ERROR;
  // Noon keeps the instant half a day from either midnight. For 1970-01-01 the count is 0 and the
  // time 43200000 ms.
  c.setTime(static_cast<double>(day_count) * kMillisPerDay + kMillisPerDay / 2, status);  // noon UTC
  const std::int32_t year = c.get(UCAL_EXTENDED_YEAR, status);
  const std::int32_t month = c.get(UCAL_MONTH, status);
  const std::int32_t day = c.get(UCAL_DATE, status);
  if (U_FAILURE(status)) {
    std::fputs("production: ICU's Persian calendar failed on a valid day\n", stderr);
    std::abort();
  }
  // ICU counts months from 0, SolarHijriDate from 1: 1970-01-01 is 11 Dey 1348, month index 9,
  // returned as 10.
  return {year, static_cast<std::uint32_t>(month + 1), static_cast<std::uint32_t>(day)};
}

std::string solar_hijri_day_month(Date date) { return solar_hijri_text(date, false); }
std::string solar_hijri_date(Date date) { return solar_hijri_text(date, true); }

// Accepts short parts such as "2026-5-1" but no blanks or trailing text, so callers trim first.
std::optional<Date> parse_date(std::string_view text) {
  std::size_t pos = 0;
  const auto y = read_digits(text, pos, 4);
  if (!y || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  const auto m = read_digits(text, pos, 2);
  if (!m || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  const auto d = read_digits(text, pos, 2);
  if (!d || pos != text.size()) return std::nullopt;
  const Date date{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                  std::chrono::day(static_cast<unsigned>(*d))};
  // Digits alone do not make a day: "2026-02-30" gets this far and is refused here.
  if (!date.ok()) return std::nullopt;
  return date;
}

// Zero padding makes texts of four-digit years sort in date order, which plan_campaign_slots
// relies on.
std::string format_date(Date date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return buf;
}

std::int64_t days_between(Date from, Date to) { return (sys_days(to) - sys_days(from)).count(); }

Date add_days(Date date, std::int64_t n) { return Date(sys_days(date) + days(n)); }

std::uint8_t weekday_from_saturday(Date date) {
  // 1970-01-01 was a Thursday (5 counted from Saturday).
  const auto n = sys_days(date).time_since_epoch().count();
  // The second +7 and % 7 handle days before 1970, where % gives a negative result: n = -6 gives
  // -1, then 6, a Friday.
  return static_cast<std::uint8_t>(((n + 5) % 7 + 7) % 7);
}

}  // namespace production
