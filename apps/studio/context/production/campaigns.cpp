/*
 * Plans a campaign without writing to the workspace, and turns a ready plan into a production
 * request. Input is checked first, then products are picked, paired with each kind, placed in
 * slots and given instants; scenario questions and backdrop estimates are added last and decide
 * readiness. The request builder takes products and instants from the plan but kinds, notes and
 * choices from the input, so both must belong to the same campaign. Clock and zone are shared
 * process state behind one mutex.
 */
#include "context/production/campaigns.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include <unicode/simpletz.h>
#include <unicode/tztrans.h>

#include "context/catalog/ad_scenarios.hpp"
#include "context/brand/brand_book.hpp"
#include "context/catalog/catalog_make_plan.hpp"
#include "core/text.hpp"
#include "lib/errors/workspace.hpp"
#include "production/scenarios.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

// Guards both members of the clock below, which can be replaced while other threads are planning.
std::mutex g_clock_mutex;
CampaignClock g_clock;

// Returns shared ownership, so a caller can finish with its zone even if the clock is replaced
// meanwhile. The lock is released before the system's default zone is created.
std::shared_ptr<const icu::BasicTimeZone> campaign_zone() {
  {
    std::lock_guard lock(g_clock_mutex);
    if (g_clock.zone) return g_clock.zone;
  }
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  // The slot calculation needs local-time offsets and transitions, which ICU offers on
  // BasicTimeZone but not on plain TimeZone; a default zone of another type falls through to GMT.
  if (auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get())) {
    // Ownership moves from the unique_ptr to the shared_ptr; without the release both would delete
    // the zone.
    zone.release();
    return std::shared_ptr<const icu::BasicTimeZone>(basic);
  }
  return std::make_shared<icu::SimpleTimeZone>(0, icu::UnicodeString(u"GMT"));
}

std::chrono::system_clock::time_point campaign_clock_now() {
  {
    std::lock_guard lock(g_clock_mutex);
    // The replacement function runs while the lock is held, so it must not call back into
    // set_campaign_clock or campaign_local_now: the mutex is not recursive.
    if (g_clock.now) return g_clock.now();
  }
  return std::chrono::system_clock::now();
}

// Minutes after midnight of a 24-hour "HH:MM" text.
std::optional<int> clock_minutes(std::string_view t) {
  // Both hour digits are required: "09:30" gives 9 * 60 + 30 = 570, while "9:30" and "24:00" give
  // nothing.
  if (t.size() != 5 || t[2] != ':') return std::nullopt;
  for (std::size_t i : {0u, 1u, 3u, 4u})
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  const int h = (t[0] - '0') * 10 + (t[1] - '0');
  const int m = (t[3] - '0') * 10 + (t[4] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

production::LocalTime local_time_in(const icu::BasicTimeZone& zone, std::chrono::system_clock::time_point now) {
  const auto micros = std::chrono::time_point_cast<std::chrono::microseconds>(now).time_since_epoch();
  // ICU takes milliseconds, so only the offset lookup is rounded; the result keeps the
  // microseconds.
  const UDate ms = static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(micros).count());
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  // The false argument says that the instant is UTC. The total offset is raw plus dst: 3600000 and
  // 3600000 put the wall clock two hours ahead.
  zone.getOffset(ms, false, raw, dst, status);
  // If the lookup fails, the offset is 0 and the local time equals UTC.
  if (U_FAILURE(status)) raw = dst = 0;
  return production::LocalTime(micros + std::chrono::milliseconds(std::int64_t{raw} + dst));
}

bool is_campaign_kind(const std::string& kind) { return kind == "post" || kind == "story" || kind == "carousel"; }

core::Unexpected<CommandError> invalid() { return refusal(CommandError::CampaignInvalid); }

}  // namespace

void set_campaign_clock(CampaignClock clock) {
  std::lock_guard lock(g_clock_mutex);
  g_clock = std::move(clock);
}

production::LocalTime campaign_local_now() {
  const auto zone = campaign_zone();
  const auto now = campaign_clock_now();
  if (!zone) return production::LocalTime(std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()));
  return local_time_in(*zone, now);
}

// Answers in seconds since the epoch. It reads the wall-clock time with one offset, converts the
// result back to see whether that time exists, and looks for the clock change only when it
// doesn't.
std::int64_t slot_timestamp(const icu::BasicTimeZone& zone, production::Date date, std::string_view time) {
  const int minutes = clock_minutes(time).value_or(0);
  const auto day = std::chrono::sys_days(date).time_since_epoch().count();
  // The wall-clock time as milliseconds, as if it were UTC: day 1 at "09:30" is 86400000 +
  // 34200000 = 120600000. The offset is taken off afterwards.
  const UDate local = static_cast<UDate>(day) * 86400000.0 + minutes * 60000.0;
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  // A repeated hour reads with the offset before the change: the earlier instant.
  zone.getOffsetFromLocal(local, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst, status);
  if (U_FAILURE(status)) raw = dst = 0;
  UDate utc = local - raw - dst;
  // A skipped hour: no reading shows `local` on the wall clock; the jump lies between the two
  // readings, and the slot takes the instant of the jump.
  status = U_ZERO_ERROR;
  std::int32_t raw_back = 0;
  std::int32_t dst_back = 0;
  zone.getOffset(utc, false, raw_back, dst_back, status);
  // Take clocks jumping from 02:00 to 03:00 as the offset goes from +1 to +2 hours. A slot at
  // 02:30 reads as 01:30 or 00:30 UTC, and neither shows 02:30 when converted back. The jump at
  // 01:00 UTC lies between them and becomes the slot's instant.
  if (U_SUCCESS(status) && utc + raw_back + dst_back != local) {
    std::int32_t raw_after = 0;
    std::int32_t dst_after = 0;
    status = U_ZERO_ERROR;
    zone.getOffsetFromLocal(local, UCAL_TZ_LOCAL_LATTER, UCAL_TZ_LOCAL_LATTER, raw_after, dst_after, status);
    const UDate other = local - raw_after - dst_after;
    // Sorted so that the search below starts at the earlier reading, whichever offset gave it.
    const UDate lo = std::min(utc, other);
    const UDate hi = std::max(utc, other);
    icu::TimeZoneTransition jump;
    // The true argument lets a transition exactly at lo count. Without a transition up to hi, the
    // first reading stands.
    if (U_SUCCESS(status) && zone.getNextTransition(lo, true, jump) && jump.getTime() <= hi) utc = jump.getTime();
  }
  // Rounds down to whole seconds; instants at or before the epoch become 0.
  const double seconds = std::floor(utc / 1000.0);
  return seconds > 0 ? static_cast<std::int64_t>(seconds) : 0;
}

std::int64_t slot_timestamp(production::Date date, std::string_view time) {
  const auto zone = campaign_zone();
  if (!zone) return 0;
  return slot_timestamp(*zone, date, time);
}

bool campaign_scenario_allowed(std::string_view scenario_id) {
  const production::Scenario* s = production::find_ad_scenario(scenario_id);
  return s != nullptr && s->per != production::ScenarioPer::Set && s->series.empty();
}

std::vector<PlannedOutput> schedule_campaign_slots(const std::vector<production::CampaignSlot>& slots,
                                                   production::Date fallback,
                                                   const std::vector<workspace::Product>& products) {
  // Fetched once, so all slots are converted in the same zone even if the clock is replaced during
  // the loop.
  const auto zone = campaign_zone();
  std::vector<PlannedOutput> out;
  out.reserve(slots.size());
  for (const auto& slot : slots) {
    // The fallback affects the instant only; the output still carries the slot's date text as it
    // was given.
    const production::Date date =
        production::parse_date(core::trim_white_space(slot.date)).value_or(fallback);
    // Stays empty when no product in the list has the slot's id.
    std::string name;
    for (const auto& p : products)
      if (p.id == slot.product_id) {
        name = p.name;
        break;
      }
    const std::int64_t at = zone ? slot_timestamp(*zone, date, slot.time) : 0;
    out.push_back({slot.date, slot.time, slot.kind, slot.product_id, std::move(name), static_cast<std::uint64_t>(at)});
  }
  return out;
}

std::map<std::string, std::uint64_t> campaign_item_times(const std::vector<PlannedOutput>& outputs) {
  std::map<std::string, std::uint64_t> out;
  // The kind is part of the key because one product can have several outputs: "p1:post" and
  // "p1:story" keep separate instants.
  for (const auto& o : outputs) out[o.product_id + ":" + o.kind] = o.scheduled_at;
  return out;
}

core::Result<CampaignProducts, CommandError> pick_campaign_products(const workspace::Workspace& ws, std::string_view scope_key,
                                                                    const CampaignInput& input) {
  auto all = workspace::list_products(ws, scope_key);
  if (!all) return refusal(workspace_error_to_ipc(all.error()));
  CampaignProducts out;
  // Sorts a product by whether it has photos; both the named and the picked path go through it.
  const auto take = [&](const workspace::Product& p) {
    if (p.photos.empty()) out.without_photo.push_back({p.id, p.name});
    else out.taken.push_back(p);
  };
  if (input.product_ids) {
    for (const auto& id : *input.product_ids) {
      const auto found = std::ranges::find(*all, id, &workspace::Product::id);
      // One unknown id refuses the whole campaign, whatever was taken before it.
      if (found == all->end()) return refusal(CommandError::CatalogNotFound);
      take(*found);
    }
  } else {
    // A limit of 0 becomes 1, 50 becomes 30, and a missing one 10.
    const std::size_t limit =
        std::clamp<std::uint64_t>(input.limit.value_or(kCampaignDefaultPicked), 1, kCampaignMaxPicked);
    std::vector<production::CampaignProduct> facts;
    facts.reserve(all->size());
    // The first pick runs with has_photo true for every product, to learn which would be chosen on
    // the other facts alone. If it gives A and B and A has no photo, A is named as left out. The
    // flags are then set to the truth and the pick is made again for the products to take.
    for (const auto& p : *all) facts.push_back({p.id, p.last_posted_at, p.in_stock, p.note, true});
    // Those the pick would take had every product a photo that have none are named.
    for (const auto& id : production::pick_campaign_products(facts, limit))
      if (const auto& p = *std::ranges::find(*all, id, &workspace::Product::id); p.photos.empty()) take(p);
    // Relies on facts and all having the same order and length, as the loop above built them.
    for (std::size_t i = 0; i < all->size(); ++i) facts[i].has_photo = !(*all)[i].photos.empty();
    for (const auto& id : production::pick_campaign_products(facts, limit))
      take(*std::ranges::find(*all, id, &workspace::Product::id));
  }
  // Products without a photo don't count towards the limit, and a campaign left with none to take
  // is refused.
  if (out.taken.empty() || out.taken.size() > kCampaignMaxProducts) return refusal(CommandError::CampaignNoProducts);
  return out;
}

// The input's own checks come before the first workspace read, so a malformed campaign is refused
// without one.
core::Result<CampaignPlan, CommandError> plan_campaign(const workspace::Workspace& ws, std::string_view scope_key,
                                                       const CampaignInput& input) {
  const std::string from_text(core::trim_white_space(input.from));
  const std::string to_text(core::trim_white_space(input.to));
  const auto from = production::parse_date(from_text);
  if (!from) return invalid();
  const auto to = production::parse_date(to_text);
  if (!to) return invalid();
  // Read once for both today's date and the slot planning, so the two agree even when planning
  // runs across midnight.
  const production::LocalTime now = campaign_local_now();
  const production::Date today{std::chrono::floor<std::chrono::days>(now)};

  if (input.kinds.empty()) return invalid();
  std::set<std::string> seen;
  // A repeated kind is refused: it would make two items with the same product and kind, and their
  // instants would share one key in campaign_item_times.
  for (const auto& k : input.kinds)
    if (!is_campaign_kind(k) || !seen.insert(k).second) return invalid();
  const std::string title(core::trim_white_space(input.title));
  if (title.empty() || core::scalar_count(input.title) > kCampaignMaxTitle) return invalid();
  const std::int64_t span = production::days_between(*from, *to);
  // A span of 0 is a one-day campaign. The start may lie in the past as long as the end is not
  // before today.
  if (span < 0 || span > kCampaignMaxDays || production::days_between(today, *to) < 0) return invalid();
  if (core::scalar_count(input.notes) > kCampaignMaxNotes) return invalid();

  const production::Scenario* scenario = nullptr;
  if (input.scenario) {
    scenario = production::find_ad_scenario(*input.scenario);
    if (scenario == nullptr) return refusal(CommandError::ScenarioUnknown);
    if (!campaign_scenario_allowed(*input.scenario)) return refusal(CommandError::ScenarioUnavailable);
    if (scenario->formats.empty()) return invalid();
    // Every requested kind must be among the scenario's formats; one that is not refuses the
    // campaign.
    for (const auto& k : input.kinds)
      if (std::ranges::find(scenario->formats, k) == scenario->formats.end()) return invalid();
  }

  auto picked = PELMORA_TRY(pick_campaign_products(ws, scope_key, input));
  const std::vector<workspace::Product>& products = picked.taken;
  const brand::BrandBook book = brand_book_or_default(ws, scope_key);

  std::vector<production::CampaignItem> items;
  // Grouped by product: two products with post and story give p1 post, p1 story, p2 post, p2
  // story.
  for (const auto& p : products)
    for (const auto& k : input.kinds) items.push_back({p.id, k});
  const production::SlotPlan slots = production::plan_campaign_slots(*from, *to, now, items, book);

  CampaignPlan plan;
  plan.title = title;
  plan.from = from_text;
  plan.to = to_text;
  for (const auto& p : products) plan.products.push_back({p.id, p.name});
  // Only this list is moved out of picked; products refers to picked.taken and is still needed
  // below.
  plan.without_photo = std::move(picked.without_photo);
  plan.outputs = schedule_campaign_slots(slots.slots, today, products);
  plan.unplaced = slots.unplaced;
  plan.days = slots.days_used;

  if (scenario != nullptr) {
    const auto resolution =
        production::resolve_ad_scenario(*scenario, scenario_products(products), book, input.answers, today);
    // Open questions keep the plan from being ready, whereas the scenario's warnings are passed on
    // for information.
    plan.questions = resolution.questions;
    for (const auto& w : resolution.warnings) plan.warnings.push_back(w.code);
  }
  if (plan.unplaced > 0) plan.warnings.emplace_back("unplaced");

  plan.estimates.outputs = plan.outputs.size();
  plan.estimates.products = products.size();
  // Text calls are counted per product, not per output: 5 products in 2 kinds make 5 calls.
  plan.estimates.text_calls = products.size();
  if (input.backdrop) {
    const BackdropEstimate estimate = backdrop_estimate(ws, scope_key, products.size(), input.kinds,
                                                        input.backdrop->style_id, input.backdrop->per_product);
    if (estimate.style_id) {
      plan.estimates.backdrops = estimate.backdrops;
      plan.estimates.backdrop_seconds = estimate.seconds;
    } else {
      plan.warnings.emplace_back("no_backdrop_style");
    }
  }
  // Ready needs every item placed, no open question, at least one output and, if a backdrop was
  // asked for, a style for it. With 6 items and 5 placed, the plan is returned with "unplaced" and
  // not ready.
  plan.ready = plan.unplaced == 0 && plan.questions.empty() && !plan.outputs.empty() &&
               std::ranges::find(plan.warnings, "no_backdrop_style") == plan.warnings.end();
  return plan;
}

MakeRequest campaign_make_request(const CampaignPlan& plan, const CampaignInput& input) {
  MakeRequest request;
  // Taken from the plan because the input may name no products, or name some that were left out
  // for having no photo.
  for (const auto& p : plan.products) request.product_ids.push_back(p.id);
  request.kinds = input.kinds;
  request.notes = input.notes;
  // The instants travel in times, under the product and kind keys, so schedule stays false.
  request.schedule = false;
  request.consent = input.consent;
  if (input.scenario) request.scenario = ScenarioChoice{*input.scenario, input.answers};
  request.backdrop = input.backdrop;
  request.times = campaign_item_times(plan.outputs);
  request.origin = "campaign";
  return request;
}

core::Result<CampaignRequest, CommandError> plan_campaign_request(const workspace::Workspace& ws,
                                                                  std::string_view scope_key, const CampaignInput& input) {
  auto plan = PELMORA_TRY(plan_campaign(ws, scope_key, input));
  // The refusal carries no questions or warnings; a caller that needs to show them has to use
  // plan_campaign.
  if (!plan.ready) return refusal(CommandError::CampaignNotReady);
  return CampaignRequest{campaign_make_request(plan, input), std::move(plan.without_photo)};
}

}  // namespace studio
