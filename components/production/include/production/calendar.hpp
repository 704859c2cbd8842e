#pragma once
// Gregorian calendar dates as the studio reads and writes them ("%Y-%m-%d"), week days counted from
// Saturday, and the Solar Hijri (Persian) date of a day with its Persian display texts.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace production {

using Date = std::chrono::year_month_day;

struct SolarHijriDate {
  std::int32_t year = 0;
  std::uint32_t month = 0;  // 1..12
  std::uint32_t day = 0;    // 1..31
  friend bool operator==(const SolarHijriDate&, const SolarHijriDate&) = default;
};

// The month names, indexed by month minus one.
inline constexpr std::array<std::string_view, 12> SOLAR_HIJRI_MONTHS = {
    "\u0641\u0631\u0648\u0631\u062F\u06CC\u0646",              // Farvardin
    "\u0627\u0631\u062F\u06CC\u0628\u0647\u0634\u062A",        // Ordibehesht
    "\u062E\u0631\u062F\u0627\u062F",                          // Khordad
    "\u062A\u06CC\u0631",                                      // Tir
    "\u0645\u0631\u062F\u0627\u062F",                          // Mordad
    "\u0634\u0647\u0631\u06CC\u0648\u0631",                    // Shahrivar
    "\u0645\u0647\u0631",                                      // Mehr
    "\u0622\u0628\u0627\u0646",                                // Aban
    "\u0622\u0630\u0631",                                      // Azar
    "\u062F\u06CC",                                            // Dey
    "\u0628\u0647\u0645\u0646",                                // Bahman
    "\u0627\u0633\u0641\u0646\u062F",                          // Esfand
};

// The Solar Hijri date of a valid Gregorian day: the 33-year arithmetic calendar (eight leap years
// in 33), computed by ICU's Persian calendar fed the day's proleptic day count, so days before the
// Gregorian reform of 1582 convert like any other. One calendar object per thread, made once.
SolarHijriDate to_solar_hijri(Date date);

// "۳۰ آذر": the day, a space and the month name, digits Persian.
std::string solar_hijri_day_month(Date date);
// "۳۰ آذر ۱۴۰۵": the same with a space and the year; a negative year keeps its "-".
std::string solar_hijri_date(Date date);

// The strict date reader: a year of one to four ASCII digits, "-", a month of one or two digits,
// "-", a day of one or two digits, nothing before or after, and a day that exists.
std::optional<Date> parse_date(std::string_view text);
// "%Y-%m-%d": four-digit year, two-digit month and day.
std::string format_date(Date date);

// Whole days from `from` to `to` (negative when `to` is earlier).
std::int64_t days_between(Date from, Date to);
Date add_days(Date date, std::int64_t days);

// The week day counted from Saturday: 0 Saturday, 1 Sunday, ... 6 Friday.
std::uint8_t weekday_from_saturday(Date date);

}  // namespace production
