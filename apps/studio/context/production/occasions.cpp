/*
 * Supplies today's local date, which can be fixed to a chosen day, and builds on it the selected
 * brand's upcoming occasions. It also turns built-in occasions into windows for the template
 * classification; those rest on the listed dates alone and ignore today. The fixed date is
 * process-wide state behind a mutex.
 */
#include "context/production/occasions.hpp"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

std::mutex g_today_mutex;
// While set, it replaces the system date for every caller; passing nullopt to set_local_today
// clears it.
std::optional<production::Date> g_fixed_today;

std::int64_t window_length(const production::Occasion& o) {
  if (o.kind == "season") return std::max<std::int64_t>(o.span_days, 1);
  return 1;
}

}  // namespace

production::Date local_today() {
  {
    std::lock_guard lock(g_today_mutex);
    if (g_fixed_today) return *g_fixed_today;
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills the caller's own tm, so threads asking at once don't share a buffer.
  localtime_r(&now, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025.
  return std::chrono::year(tm.tm_year + 1900) / std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)) /
         std::chrono::day(static_cast<unsigned>(tm.tm_mday));
}

void set_local_today(std::optional<production::Date> date) {
  std::lock_guard lock(g_today_mutex);
  g_fixed_today = date;
}

core::Result<production::UpcomingOccasions, ipc::IpcError> upcoming_occasions(const workspace::Workspace& ws,
                                                                              std::int64_t horizon_days) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  const brand::BrandBook book = brand_book_or_default(ws, scope);
  // Read once, so the list and the stale flag refer to the same day.
  const production::Date today = local_today();
  const std::int64_t horizon = std::clamp<std::int64_t>(horizon_days, 1, 365);
  return production::UpcomingOccasions{production::upcoming_occasions_for(today, horizon, book),
                                       production::occasions_stale(today), production::occasions_covered_until()};
}

std::vector<TemplateOccasion> builtin_template_occasions() {
  std::vector<TemplateOccasion> out;
  for (const production::Occasion& o : production::builtin_occasions()) {
    TemplateOccasion t{o.id, o.keywords, {}};
    const std::int64_t length = window_length(o);
    for (const production::Date& d : o.days) {
      const std::chrono::sys_days day{d};
      // For a season dated 21 June with 10 lead days and a span of 30, the window runs from 11
      // June up to, but not including, 21 July.
      t.windows.emplace_back(day - std::chrono::days(o.lead_days), day + std::chrono::days(length));
    }
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace studio
