#pragma once
// Campaign planning: a campaign's input checked, its products chosen, its outputs placed on the
// brand's posting days and times, its scenario resolved and its work estimated, all without
// writing anything; and a ready plan turned into the production request that makes it. Local
// dates and times become instants through one clock and one time zone, both replaceable.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/basictz.h>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "production/calendar.hpp"
#include "production/campaign.hpp"
#include "records/campaign.hpp"
#include "records/catalog_make_records.hpp"
#include "workspace/catalog.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::int64_t kCampaignMaxDays = 92;
inline constexpr std::size_t kCampaignMaxProducts = 100;
inline constexpr std::size_t kCampaignMaxPicked = 30;
inline constexpr std::size_t kCampaignDefaultPicked = 10;
inline constexpr std::size_t kCampaignMaxTitle = 80;
inline constexpr std::size_t kCampaignMaxNotes = 2000;

// The clock and zone campaigns read: empty members are the system clock and the PC's zone.
struct CampaignClock {
  std::function<std::chrono::system_clock::time_point()> now;
  std::shared_ptr<const icu::BasicTimeZone> zone;
};
void set_campaign_clock(CampaignClock clock);

// The local date and time now in the campaign zone.
production::LocalTime campaign_local_now();

// The instant of a local date and "%H:%M" time (midnight when it does not read) in `zone`: of a
// repeated hour the earlier instant, of a skipped hour the instant the clock jumps to; never
// below 0.
std::int64_t slot_timestamp(const icu::BasicTimeZone& zone, production::Date date, std::string_view time);
// The same in the campaign zone.
std::int64_t slot_timestamp(production::Date date, std::string_view time);

// True when the scenario exists, is not made per set and has no series.
bool campaign_scenario_allowed(std::string_view scenario_id);

// The slots with their products' names and instants; a date that does not read takes `fallback`.
std::vector<PlannedOutput> schedule_campaign_slots(const std::vector<production::CampaignSlot>& slots,
                                                   production::Date fallback,
                                                   const std::vector<workspace::Product>& products);
// "product_id:kind" to the output's instant; of a repeated key the later output's.
std::map<std::string, std::uint64_t> campaign_item_times(const std::vector<PlannedOutput>& outputs);

// The products a campaign takes, and those it leaves out for having no photo.
struct CampaignProducts {
  std::vector<workspace::Product> taken;
  std::vector<PlanProduct> without_photo;
};

// The named products in order, or (none named) the planner's pick of up to `limit` (10 when none,
// counted as 1..30); a product without a photo is left out, and named in `without_photo` when it
// was named or the pick would have taken it; "catalog.not_found", "campaign.no_products" for none
// taken or over 100.
core::Result<CampaignProducts, CommandError> pick_campaign_products(const workspace::Workspace& ws,
                                                                                   std::string_view scope_key,
                                                                                   const CampaignInput& input);

// The plan of a campaign, or the first failed check ("campaign.invalid", "scenario.unknown",
// "scenario.unavailable", "catalog.not_found", "campaign.no_products", a workspace code). A plan
// that cannot run yet is answered with `ready` false.
core::Result<CampaignPlan, CommandError> plan_campaign(const workspace::Workspace& ws, std::string_view scope_key,
                                                       const CampaignInput& input);

// The production request of a ready plan: its products, the input's kinds, notes, consent,
// scenario and backdrop, every output's instant in `times` and origin "campaign".
MakeRequest campaign_make_request(const CampaignPlan& plan, const CampaignInput& input);
// A ready campaign's request, and the products it leaves out for having no photo (the plan's).
struct CampaignRequest {
  MakeRequest request;
  std::vector<PlanProduct> without_photo;
};
// Plans and answers the request; "campaign.not_ready" for a plan that is not ready.
core::Result<CampaignRequest, CommandError> plan_campaign_request(const workspace::Workspace& ws,
                                                                  std::string_view scope_key, const CampaignInput& input);

}  // namespace studio
