/*
 * One SecretaryFacts value, filled by the caller, is the shared input of build_secretary_notices
 * and secretary_next_step; compose_briefing takes ready text lines and a count instead. The
 * results are plain values with equality and a JSON description, so they can be compared and sent
 * out, while the fact types have neither.
 */
#pragma once
// The secretary's thinking: a snapshot of the brand's situation becomes sorted Persian notices, the
// next step of a page, and the daily briefing. Pure: today comes in the snapshot or as an argument.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine.hpp"
#include "production/calendar.hpp"
#include "production/occasions.hpp"

namespace production {

// Declared from most to least urgent, so the underlying values 0, 1, 2 already sort high first.
// Reordering the enumerators would change any sort that compares them directly.
enum class Priority : std::uint8_t { High, Normal, Low };

// Neither day has an initializer here, so whoever builds a span must set both.
struct CampaignSpan {
  std::string title;
  Date first;
  Date last;
};

struct SaleGap {
  std::string title;
  std::uint64_t unpriced = 0;  // products of the campaign without a price
};

struct QuotaUse {
  std::string metric;
  std::string scope;
  std::string period;
  std::int64_t percent = 0;
  bool full = false;
};

// An empty days_left is a different state from 0: the first holds no number of days at all, the
// second says that none are left. Test for a value before comparing.
struct BrandStanding {
  std::optional<std::int64_t> days_left;
  std::string brand_name;
  std::string status;
  std::int64_t ai_balance = 0;
};

// Apart from today, a field the caller leaves alone reads as empty, zero or false, so a partly
// filled snapshot is still well defined. A new field should keep a default with that meaning.
struct SecretaryFacts {
  std::vector<UpcomingOccasion> occasions;
  std::vector<CampaignSpan> campaigns;
  std::vector<std::uint8_t> days_off;
  std::vector<std::string> queued_dates;
  std::vector<std::string> stale_products;
  std::vector<SaleGap> sale_gaps;
  std::vector<QuotaUse> quotas;
  std::vector<BrandStanding> subscriptions;
  std::optional<std::string> comfy_update;
  // The counts below have initializers, this day does not; set it before handing the facts on.
  Date today;
  std::uint32_t queued_posts = 0;
  std::uint32_t troubled_sends = 0;
  std::uint32_t cloud_drafts = 0;
  std::uint32_t products = 0;
  std::uint32_t new_photos = 0;
  std::uint32_t setup_open = 0;
  std::uint32_t lessons_left = 0;
  std::uint32_t new_lessons = 0;
  std::uint32_t library_waiting = 0;
  std::uint32_t profile_open = 0;
  std::uint32_t rule_suggestions = 0;
  std::uint32_t model_suggestions = 0;
  std::uint32_t support_replies = 0;
  std::uint32_t brain_notes = 0;
  std::uint32_t brain_approvals = 0;
  std::uint32_t knowledge_reviews = 0;
  bool any_post = false;
  bool tutorial_unstarted = false;
  bool brain_unbuilt = false;
};

// The id is also the last sort key after priority and kind, so notices that differ in id come out
// in a fixed order.
struct SecretaryNotice {
  std::string id;  // the dedupe key of the stored item
  std::string text;
  std::string hint;
  std::string kind;
  std::string route;
  Priority priority = Priority::Normal;
  friend bool operator==(const SecretaryNotice&, const SecretaryNotice&) = default;
};

struct NextStep {
  std::string title_fa;
  std::string text_fa;
  std::string route;
  std::string action_fa;
  friend bool operator==(const NextStep&, const NextStep&) = default;
};

struct Briefing {
  std::string title_fa;
  std::vector<std::string> lines_fa;
  friend bool operator==(const Briefing&, const Briefing&) = default;
};

// Every rule's notices, sorted by priority (high first), then kind, then id.
std::vector<SecretaryNotice> build_secretary_notices(const SecretaryFacts& facts);
// For "queue", "catalog", "campaigns", "photo_studio" and "dashboard"; none for any other page.
std::optional<NextStep> secretary_next_step(std::string_view page, const SecretaryFacts& facts);
// Nothing is read from SecretaryFacts here: the caller chooses the items and suggestions, and
// passes the rest as a number only.
Briefing compose_briefing(Date today, const std::vector<std::string>& today_items, const std::vector<std::string>& suggestions,
                          std::uint64_t other_open, const std::vector<UpcomingOccasion>& occasions);

}  // namespace production

template <>
struct pjson::DescribeEnum<production::Priority> {
  // The names are given without their enumerators, so they must stay in declaration order: "high"
  // belongs to High, the first.
  static constexpr auto desc = pjson::enumeration<production::Priority>("Priority", "high", "normal", "low");
};
template <>
struct pjson::Describe<production::SecretaryNotice> {
  using R = production::SecretaryNotice;
  // The JSON keys are separate strings, so renaming a C++ member leaves the JSON as it was, and
  // changing a string changes what readers of the JSON see.
  static constexpr auto desc = pjson::record<R>(
      "SecretaryNotice", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::text>("text"),
      pjson::fld<&R::hint>("hint"), pjson::fld<&R::kind>("kind"), pjson::fld<&R::route>("route"),
      pjson::fld<&R::priority>("priority"));
};
template <>
struct pjson::Describe<production::NextStep> {
  using R = production::NextStep;
  static constexpr auto desc =
      pjson::record<R>("NextStep", pjson::Unknown::Skip, pjson::fld<&R::title_fa>("title_fa"),
                       pjson::fld<&R::text_fa>("text_fa"), pjson::fld<&R::route>("route"), pjson::fld<&R::action_fa>("action_fa"));
};
template <>
struct pjson::Describe<production::Briefing> {
  using R = production::Briefing;
  // The record is named SecretaryBriefing although the C++ type is Briefing; a search for one name
  // misses the other.
  static constexpr auto desc = pjson::record<R>("SecretaryBriefing", pjson::Unknown::Skip,
                                                pjson::fld<&R::title_fa>("title_fa"), pjson::fld<&R::lines_fa>("lines_fa"));
};
