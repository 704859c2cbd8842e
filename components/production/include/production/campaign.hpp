#pragma once
// Campaign slot planning: which day and time each (product, kind) unit of a campaign is published,
// under the brand's posting times, days off and daily caps; and the products of a campaign that
// names none.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brand/book.hpp"
#include "json/engine.hpp"
#include "production/calendar.hpp"

namespace production {

struct CampaignItem {
  std::string product_id;
  std::string kind;  // "post", "story" or "carousel"
};

struct CampaignSlot {
  std::string date;  // "%Y-%m-%d"
  std::string time;  // as written in the time list
  std::string kind;
  std::string product_id;
  friend bool operator==(const CampaignSlot&, const CampaignSlot&) = default;
};

struct SlotPlan {
  std::vector<CampaignSlot> slots;
  std::uint64_t unplaced = 0;
  std::uint64_t days_used = 0;
};

using LocalTime = std::chrono::local_time<std::chrono::microseconds>;

// The entries that read as 24-hour "%H:%M" (or the defaults when none does), sorted, repeats dropped.
std::vector<std::string> posting_times(const std::vector<std::string>& configured, const std::vector<std::string>& defaults);
// `from` .. `from` + span (span clamped to 0..92), without the days off (counted from Saturday).
std::vector<Date> campaign_days(Date from, std::int64_t span, const std::vector<std::uint8_t>& days_off);

SlotPlan plan_campaign_slots(Date from, Date to, LocalTime now, const std::vector<CampaignItem>& items,
                             const brand::BrandBook& book);

struct CampaignProduct {
  std::string id;
  std::optional<std::int64_t> last_posted_at;  // seconds since 1970; none when never posted
  std::optional<bool> in_stock;
  std::string note;
  bool has_photo = true;  // a campaign's outputs are made of the product's photos
};

// In-stock products with a photo and without a note, never posted first, then the longest
// unposted, ties by id.
std::vector<std::string> pick_campaign_products(const std::vector<CampaignProduct>& products, std::size_t limit);

}  // namespace production

template <>
struct pjson::Describe<production::CampaignSlot> {
  using R = production::CampaignSlot;
  static constexpr auto desc =
      pjson::record<R>("CampaignSlot", pjson::Unknown::Skip, pjson::fld<&R::date>("date"), pjson::fld<&R::time>("time"),
                       pjson::fld<&R::kind>("kind"), pjson::fld<&R::product_id>("product_id"));
};
