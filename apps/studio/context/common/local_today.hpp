#pragma once
// Today's local date: one clock for every area that reads the calendar, which tests can set.

#include <optional>

#include "production/calendar.hpp"

namespace studio {

// Today's date in the local time zone, or the date set by `set_local_today` while one is set.
production::Date local_today();
// Fixes today's date for the whole process (tests); none goes back to the PC's clock.
void set_local_today(std::optional<production::Date> date);

}  // namespace studio
