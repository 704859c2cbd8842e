/*
 * Plans when campaign posts go out and picks which products to post. plan_campaign_slots lists the
 * usable days, splits the items into feed and story, and has place_group fill each group's times
 * into one shared plan. Items that find no slot are counted, not dropped silently. The final sort
 * compares dates and times as text, so both must stay zero-padded.
 */
#include "production/campaign.hpp"

#include <algorithm>
#include <tuple>

namespace production {
namespace {

const std::vector<std::string> kFeedDefaults = {"19:00"};
const std::vector<std::string> kStoryDefaults = {"13:00", "21:00"};
// Counted from the first day, so the list covers up to 93 days with both ends included.
constexpr std::int64_t kMaxSpan = 92;

// Minutes after midnight of a 24-hour "HH:MM" text (hour 00-23, minute 00-59).
std::optional<int> clock_minutes(const std::string& t) {
  // The length is checked first, which keeps the fixed positions read below inside the text;
  // "9:00" fails here.
  if (t.size() != 5 || t[2] != ':') return std::nullopt;
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  }
  const int h = (t[0] - '0') * 10 + (t[1] - '0');
  const int m = (t[3] - '0') * 10 + (t[4] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  // "21:30" gives 21 * 60 + 30 = 1290.
  return h * 60 + m;
}

void place_group(const std::vector<const CampaignItem*>& items, const std::vector<std::string>& times, std::uint8_t cap,
                 const std::vector<Date>& days, LocalTime now, SlotPlan& plan, std::vector<bool>& used) {
  std::size_t per_day = times.size();
  // A cap of 0 means no cap. Otherwise the cap can only lower the number of posts a day: two times
  // with a cap of 1 leave just the earlier time, and a cap of 5 still gives two.
  if (cap > 0) per_day = std::min<std::size_t>(std::max<std::size_t>(times.size(), 1), cap);
  const auto today = Date(std::chrono::floor<std::chrono::days>(now));
  const auto now_minutes = std::chrono::duration_cast<std::chrono::minutes>(now - std::chrono::floor<std::chrono::days>(now)).count();
  // Seconds past the minute still make the minute passed: 13:00:00 counts 13:00 as gone.
  std::size_t next = 0;
  // Times are the outer loop, so items spread over all days before any day gets a second one.
  // Three items on two days at 13:00 and 21:00 land on day one 13:00, day two 13:00, then day one
  // 21:00.
  for (std::size_t r = 0; r < per_day && next < items.size(); ++r) {
    for (std::size_t d = 0; d < days.size() && next < items.size(); ++d) {
      if (days[d] == today) {
        if (const auto m = clock_minutes(times[r]); m && *m <= now_minutes) continue;
      }
      const CampaignItem& item = *items[next++];
      plan.slots.push_back({format_date(days[d]), times[r], item.kind, item.product_id});
      // The feed and story passes mark the same vector, so a day with both kinds counts once in
      // days_used.
      used[d] = true;
    }
  }
  // Added, not assigned, because both groups report into the same plan.
  plan.unplaced += items.size() - next;
}

}  // namespace

std::vector<std::string> posting_times(const std::vector<std::string>& configured, const std::vector<std::string>& defaults) {
  std::vector<std::string> out;
  for (const std::string& t : configured) {
    if (clock_minutes(t)) out.push_back(t);
  }
  // The defaults step in only when no configured time is valid; one good time is enough to keep
  // them out.
  if (out.empty()) out = defaults;
  // Sorting brings equal times together for unique, without which a repeated time would take two
  // posts at the same minute. Text order equals clock order for "HH:MM".
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<Date> campaign_days(Date from, std::int64_t span, const std::vector<std::uint8_t>& days_off) {
  // A negative span, from an end before the start, becomes 0 and leaves the first day alone,
  // unless that is a day off.
  span = std::clamp<std::int64_t>(span, 0, kMaxSpan);
  std::vector<Date> out;
  for (std::int64_t i = 0; i <= span; ++i) {
    const Date d = add_days(from, i);
    if (std::find(days_off.begin(), days_off.end(), weekday_from_saturday(d)) == days_off.end()) out.push_back(d);
  }
  return out;
}

SlotPlan plan_campaign_slots(Date from, Date to, LocalTime now, const std::vector<CampaignItem>& items,
                             const brand::BrandBook& book) {
  const auto& schedule = book.schedule;
  const std::vector<Date> days = campaign_days(from, days_between(from, to), schedule.days_off);
  std::vector<const CampaignItem*> feed, story;
  // Only the exact kind "story" goes to the story group; every other kind is placed at feed times.
  // The pointers refer to the caller's items, which outlive this call.
  for (const CampaignItem& item : items) (item.kind == "story" ? story : feed).push_back(&item);

  SlotPlan plan;
  std::vector<bool> used(days.size(), false);
  place_group(feed, posting_times(schedule.feed_times, kFeedDefaults), schedule.max_per_day.feed, days, now, plan, used);
  place_group(story, posting_times(schedule.story_times, kStoryDefaults), schedule.max_per_day.story, days, now, plan, used);
  plan.days_used = static_cast<std::uint64_t>(std::count(used.begin(), used.end(), true));
  // Slots arrive feed first and time by time; this puts them in calendar order.
  std::stable_sort(plan.slots.begin(), plan.slots.end(), [](const CampaignSlot& a, const CampaignSlot& b) {
    return std::tie(a.date, a.time, a.kind, a.product_id) < std::tie(b.date, b.time, b.kind, b.product_id);
  });
  return plan;
}

std::vector<std::string> pick_campaign_products(const std::vector<CampaignProduct>& products, std::size_t limit) {
  std::vector<const CampaignProduct*> kept;
  for (const CampaignProduct& p : products) {
    if (p.in_stock != false && p.note.empty() && p.has_photo) kept.push_back(&p);
  }
  // Never-posted products come first, then those posted longest ago. The id settles ties, so the
  // same input gives the same pick.
  std::stable_sort(kept.begin(), kept.end(), [](const CampaignProduct* a, const CampaignProduct* b) {
    if (a->last_posted_at.has_value() != b->last_posted_at.has_value()) return !a->last_posted_at.has_value();
    if (a->last_posted_at != b->last_posted_at) return *a->last_posted_at < *b->last_posted_at;
    return a->id < b->id;
  });
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < kept.size() && i < limit; ++i) ids.push_back(kept[i]->id);
  return ids;
}

}  // namespace production
