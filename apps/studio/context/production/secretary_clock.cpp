/*
 * Converts instants to local dates and local wall times to instants, using one process-wide clock
 * that can be replaced while the program runs. The clock sits behind a mutex and is copied out for
 * each call, so a call never sees half of a replacement and runs the time function outside the
 * lock. A part left unset falls back to the system clock or the default zone. Wall times are
 * checked by converting the result back.
 */
#include "context/production/secretary_clock.hpp"

#include <chrono>
#include <mutex>

#include <unicode/basictz.h>
#include <unicode/calendar.h>

namespace studio {
namespace {

std::mutex g_clock_mutex;
LocalClock g_clock;

LocalClock current_clock() {
  std::lock_guard lock(g_clock_mutex);
  return g_clock;
}

std::shared_ptr<const icu::TimeZone> zone_of(const LocalClock& clock) {
  if (clock.zone) return clock.zone;
  return std::shared_ptr<const icu::TimeZone>(icu::TimeZone::createDefault());
}

constexpr double kMsPerSecond = 1000.0;

// Offset (ms) of the zone at an instant (ms since 1970).
std::int32_t offset_at(const icu::TimeZone& zone, double instant_ms) {
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone.getOffset(instant_ms, false, raw, dst, status);
  // A failed lookup counts as UTC, so `local_date_at` still has a date to give.
  return U_SUCCESS(status) ? raw + dst : 0;
}

}  // namespace

void set_secretary_clock(LocalClock clock) {
  std::lock_guard lock(g_clock_mutex);
  g_clock = std::move(clock);
}

std::int64_t secretary_now() {
  const LocalClock clock = current_clock();
  const std::int64_t now =
      clock.now ? clock.now()
                : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return now < 0 ? 0 : now;
}

production::Date local_date_at(std::int64_t unix_seconds) {
  const auto zone = zone_of(current_clock());
  const double ms = static_cast<double>(unix_seconds) * kMsPerSecond;
  // The offset is added before flooring to whole days: 73800 (20:30 UTC) in a zone at +12600 gives
  // 86400, which is already 1970-01-02.
  const std::int64_t local = unix_seconds + offset_at(*zone, ms) / 1000;
  const auto days = std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(local)));
  return production::Date(days);
}

std::optional<std::int64_t> local_instant(production::Date date, int hour, int minute, int second) {
  if (!date.ok()) return std::nullopt;
  const auto zone = zone_of(current_clock());
  const std::int64_t wall = std::chrono::sys_days(date).time_since_epoch().count() * 86400LL + hour * 3600LL +
                            minute * 60LL + second;
  const double wall_ms = static_cast<double>(wall) * kMsPerSecond;
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  if (const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone.get())) {
    basic->getOffsetFromLocal(wall_ms, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst, status);
  } else {
    zone->getOffset(wall_ms, true, raw, dst, status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  // Where clocks jump from 02:00 to 03:00 (+1 h to +2 h), 02:30 takes the former offset and
  // becomes 01:30 UTC. That reads back as 03:30, so the check below answers none.
  const std::int64_t instant = wall - (raw + dst) / 1000;
  // A wall time the clocks skip maps to an instant whose own wall time differs.
  if (instant + offset_at(*zone, static_cast<double>(instant) * kMsPerSecond) / 1000 != wall) return std::nullopt;
  return instant < 0 ? 0 : instant;
}

}  // namespace studio
