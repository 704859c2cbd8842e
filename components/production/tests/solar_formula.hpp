#pragma once
// The Solar Hijri date of a Gregorian day by the arithmetic 33-year cycle, written out step by step
// as the reference that ICU's Persian calendar is checked (and timed) against.

#include <cstdint>

#include "production/calendar.hpp"

namespace reference {

// The arithmetic 33-year-cycle conversion written out step by step, floor divisions throughout.
inline production::SolarHijriDate by_formula(production::Date date) {
  static constexpr std::int64_t before_month[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  auto fdiv = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  auto fmod = [&](std::int64_t a, std::int64_t b) { return a - b * fdiv(a, b); };
  const std::int64_t gy = static_cast<int>(date.year());
  const std::int64_t gm = static_cast<unsigned>(date.month());
  const std::int64_t gd = static_cast<unsigned>(date.day());
  const std::int64_t gy2 = gm >= 3 ? gy + 1 : gy;
  std::int64_t days = 355666 + 365 * gy + fdiv(gy2 + 3, 4) - fdiv(gy2 + 99, 100) + fdiv(gy2 + 399, 400) + gd +
                      before_month[gm - 1];
  std::int64_t jy = -1595 + 33 * fdiv(days, 12053);
  days = fmod(days, 12053);
  jy += 4 * fdiv(days, 1461);
  days = fmod(days, 1461);
  if (days > 365) {
    jy += fdiv(days - 1, 365);
    days = fmod(days - 1, 365);
  }
  const std::int64_t m = days < 186 ? 1 + days / 31 : 7 + (days - 186) / 30;
  const std::int64_t d = days < 186 ? 1 + days % 31 : 1 + (days - 186) % 30;
  return production::SolarHijriDate{static_cast<std::int32_t>(jy), static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(d)};
}

}  // namespace reference
