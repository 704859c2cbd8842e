/*
 * Tells which calendar occasions concern a brand on a given day: whether one is active, when it
 * next falls, whether it suits the region and what lies within a horizon. The built-in list is
 * parsed once from text in the program and then shared without change. Its date strings become
 * days at that point, and the later date questions read those days. upcoming_occasions_for filters
 * this list and adds the brand's own occasions, while catalog_rows keeps the built-in ones that do
 * not match and marks them so.
 */
#include "production/occasions.hpp"

#include <algorithm>
#include <mutex>

#include "core/unicode.hpp"
#include "manifests.hpp"
#include "text_util.hpp"

namespace production {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// A season lasts span_days, with 0 read as one day. Other kinds last one day, whatever their
// span_days says.
std::int64_t length_of(const Occasion& o) {
  if (o.kind == "season") return o.span_days == 0 ? 1 : o.span_days;
  return 1;
}

}  // namespace

core::Result<OccasionsFile, pjson::JsonError> read_occasions_file(std::string_view text) {
  auto file = pjson::from_text<OccasionsFile>(text);
  if (!file) return file;
  for (Occasion& o : file->occasions) {
    for (const std::string& d : o.dates) {
      // A date that does not parse is left out, so days can be shorter than dates and their
      // indexes need not agree.
      if (auto day = parse_date(d)) o.days.push_back(*day);
    }
  }
  return file;
}

const OccasionsFile& builtin_occasions_file() {
  static std::once_flag once;
  static const OccasionsFile* file = nullptr;
  std::call_once(once, [] {
    auto read = read_occasions_file(detail::occasions_text());
    if (!read) detail::fail_build_defect("occasions file", read.error().text());
    file = new OccasionsFile(std::move(*read));  // lives for the whole process
  });
  return *file;
}

const std::vector<Occasion>& builtin_occasions() { return builtin_occasions_file().occasions; }

std::int32_t occasions_covered_until() {
  const auto& years = builtin_occasions_file().years;
  // With no years listed the result is 0, which makes occasions_stale answer true for present-day
  // dates.
  return years.empty() ? 0 : *std::max_element(years.begin(), years.end());
}

// The last covered year itself already counts as stale: with data up to 2027, a day in 2026 is not
// stale and one in 2027 is.
bool occasions_stale(Date today) { return static_cast<int>(today.year()) >= occasions_covered_until(); }

bool occasion_active(const Occasion& occasion, Date today) {
  const std::int64_t length = length_of(occasion);
  for (const Date& d : occasion.days) {
    const std::int64_t from_start = days_between(d, today);  // today - D
    // With a lead of 10 and a length of 3, the occasion is active from ten days before its date to
    // two days after it.
    if (from_start >= -static_cast<std::int64_t>(occasion.lead_days) && from_start < length) return true;
  }
  return false;
}

std::optional<Date> occasion_next_date(const Occasion& occasion, Date today) {
  const std::int64_t length = length_of(occasion);
  for (const Date& d : occasion.days) {
    // Accepts a date until its last day has passed. A three day season that began yesterday gives
    // -1 + 3 - 1 = 1 and is still returned. The first fit wins, so days must be in ascending order
    // for this to be the nearest one.
    if (days_between(today, d) + length - 1 >= 0) return d;
  }
  return std::nullopt;
}

bool occasion_matches(const Occasion& occasion, std::string_view region, const std::vector<std::string>& enabled,
                      const std::vector<std::string>& disabled) {
  // The brand's own choice comes before the region, and disabled wins when an id is in both lists.
  if (contains(disabled, occasion.id)) return false;
  if (contains(enabled, occasion.id)) return true;
  const std::string r = core::lower_full(detail::trimmed(region));
  if (r.empty()) return true;
  if (contains(occasion.regions, "global")) return true;
  std::vector<std::string_view> keys;
  // One region text can name several keys. Aliases are lowered before the comparison but keys are
  // not, so keys must be lower case in the data.
  for (const auto& [key, aliases] : builtin_occasions_file().region_aliases) {
    bool named = key == r;
    for (const std::string& alias : aliases) named = named || core::lower_full(alias) == r;
    if (named) keys.push_back(key);
  }
  const auto in_keys = [&](std::string_view k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
  for (const std::string& region_key : occasion.regions) {
    if (in_keys(region_key)) return true;
  }
  return contains(occasion.regions, "muslim") && in_keys("ir");
}

std::vector<UpcomingOccasion> upcoming_occasions_for(Date today, std::int64_t horizon_days, const brand::BrandBook& book) {
  std::vector<UpcomingOccasion> out;
  const auto& prefs = book.occasions;
  for (const Occasion& o : builtin_occasions()) {
    if (!occasion_matches(o, book.audience.region, prefs.enabled, prefs.disabled)) continue;
    const auto next = occasion_next_date(o, today);
    if (!next) continue;
    const std::int64_t left = days_between(today, *next);
    // A season already under way has a negative count and is not upcoming, though
    // occasion_next_date still returns it.
    if (o.kind == "season" && left < 0) continue;
    if (left > horizon_days) continue;
    out.push_back({o.id, o.title_fa, o.kind, format_date(*next), left, o.lead_days, left <= static_cast<std::int64_t>(o.lead_days), o.approx, false});
  }
  for (const brand::CustomOccasion& c : prefs.custom) {
    const auto date = parse_date(c.date);
    if (!date) continue;
    const std::int64_t left = days_between(today, *date);
    if (left < 0 || left > horizon_days) continue;
    out.push_back({c.id, c.title_fa, "event", c.date, left, c.lead_days, left <= static_cast<std::int64_t>(c.lead_days), false, true});
  }
  std::stable_sort(out.begin(), out.end(), [](const UpcomingOccasion& a, const UpcomingOccasion& b) {
    // Dates are compared as text, so a custom date, kept as written, must have the same form as
    // format_date's output to sort properly.
    if (a.date != b.date) return a.date < b.date;
    return a.id < b.id;
  });
  return out;
}

std::vector<CatalogOccasion> catalog_rows(Date today, std::string_view region, const std::vector<std::string>& enabled,
                                          const std::vector<std::string>& disabled) {
  std::vector<CatalogOccasion> rows;
  for (const Occasion& o : builtin_occasions()) {
    const auto next = occasion_next_date(o, today);
    rows.push_back({o.id, o.title_fa, o.kind, o.approx, next ? std::optional(format_date(*next)) : std::nullopt,
                    occasion_matches(o, region, enabled, disabled)});
  }
  return rows;
}

}  // namespace production
