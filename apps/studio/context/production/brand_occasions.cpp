/*
 * Answers which occasions lie ahead for the selected brand, and turns the built-in occasions into
 * date windows for the template classification. The first path goes from the brand scope to its
 * brand book and today's date, and stops with the scope's error before anything else is read. The
 * second takes no workspace, so its windows are the same for every brand.
 */
#include "context/production/brand_occasions.hpp"

#include <algorithm>

#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

std::int64_t window_length(const production::Occasion& o) {
  // A season with a span of 0 still counts as one day, so a window never ends on its own date.
  if (o.kind == "season") return std::max<std::int64_t>(o.span_days, 1);
  return 1;
}

}  // namespace

core::Result<production::UpcomingOccasions, ipc::IpcError> upcoming_occasions(const workspace::Workspace& ws,
                                                                              std::int64_t horizon_days) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  const brand::BrandBook book = brand_book_or_default(ws, scope);
  const production::Date today = local_today();
  // A horizon of 0 or -5 becomes 1, and 1000 becomes 365.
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
      t.windows.emplace_back(day - std::chrono::days(o.lead_days), day + std::chrono::days(length));
    }
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace studio
