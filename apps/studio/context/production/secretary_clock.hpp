#pragma once
// The clock and time zone the secretary reads local dates and times with: the PC's by default;
// tests put in a fixed time and a zone of their own (one whose clocks change at 08:00, say).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <unicode/timezone.h>

#include "production/calendar.hpp"

namespace studio {

struct LocalClock {
  std::function<std::int64_t()> now;        // seconds since 1970; none: the system clock
  std::shared_ptr<const icu::TimeZone> zone;  // none: the PC's zone
};

// Replaces the process's secretary clock; an empty clock goes back to the PC's.
void set_secretary_clock(LocalClock clock);

// Whole seconds since 1970, 0 for a clock before 1970.
std::int64_t secretary_now();
// The local calendar date at that instant.
production::Date local_date_at(std::int64_t unix_seconds);
// The instant of a local wall time: the earlier one when the clocks are set back over it, none
// when they are set forward over it (the time does not exist that day). Never below 0.
std::optional<std::int64_t> local_instant(production::Date date, int hour, int minute, int second = 0);

}  // namespace studio
