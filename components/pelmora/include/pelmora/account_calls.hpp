#pragma once
// The account, care, usage, audit, phone and profile reads: the person's wallet, a brand's
// allowance summary, storage and AI catalogue, one order, the person's tickets, notice settings
// and help search, the secretary's summary, usage status and summaries, the tenant's audit log,
// the brand's phone hub and org chart, and the brand profile of the workspace area.
//
// Every id a caller passes must be a valid cloud id, and the search, summary and audit inputs pass
// their checks, before anything is sent (kind 0).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/catalog_records.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/home_records.hpp"
#include "pelmora/money_records.hpp"
#include "pelmora/notice_records.hpp"
#include "pelmora/order_records.hpp"
#include "pelmora/org_records.hpp"
#include "pelmora/support_records.hpp"
#include "pelmora/usage_records.hpp"

namespace pelmora {

struct UsageSummaryQuery {
  std::optional<std::string> business;  // a valid cloud id when given
  std::string by;     // "kind" (also when empty), "user", "brand", "model", "day" or "via"
  std::string since;  // empty or YYYY-MM-DD
  std::string until;  // empty or YYYY-MM-DD
  std::string kind;   // empty or a known usage kind
  bool mine = false;
};

struct AuditLogQuery {
  bool whole_tenant = false;  // else the client's brand only
  std::string action;         // each filter at most 100 characters, sent when not empty
  std::string actor;
  std::string result;
  std::string via;
  std::string q;
  std::optional<double> since;  // sent when finite
  std::optional<double> until;
  std::optional<std::int64_t> after;   // sent when above 0
  std::optional<std::uint32_t> limit;  // 50 when none, 1 for 0, at most 100
};

// The brand profile kept in the workspace area; texts keep their line feeds.
struct CloudBrandProfile {
  std::string name;         // 200
  std::string website;      // 300
  std::string description;  // 1200
  std::string tone;         // 400
  friend bool operator==(const CloudBrandProfile&, const CloudBrandProfile&) = default;
};

ClientResult<WalletView> fetch_wallet(const CloudClient& c);
ClientResult<std::vector<AllowanceLine>> fetch_allowance_summary(const CloudClient& c, std::string_view tenant_id,
                                                                 std::string_view brand_id);
ClientResult<BrandStorageView> fetch_brand_storage(const CloudClient& c, std::string_view tenant_id,
                                                   std::string_view business_id);
ClientResult<AiCatalogView> fetch_ai_catalog(const CloudClient& c, std::optional<std::string_view> business_id);
ClientResult<Order> fetch_order(const CloudClient& c, std::string_view order_id);
ClientResult<TicketPage> fetch_my_tickets(const CloudClient& c);
ClientResult<NoticeSettings> fetch_notice_settings(const CloudClient& c);
// The text's words joined by single spaces, its first 300 characters; fewer than 2 is kind 0.
ClientResult<HelpSearch> search_help(const CloudClient& c, std::string_view text);
ClientResult<SecretarySummary> fetch_secretary_summary(const CloudClient& c);
ClientResult<std::vector<QuotaRow>> fetch_usage_status(const CloudClient& c);
ClientResult<UsageSummaryView> fetch_usage_summary(const CloudClient& c, const UsageSummaryQuery& query);
// "items": at most 200 entries that must all read; "next" when it fits 64 signed bits.
ClientResult<AuditPageView> fetch_audit_log(const CloudClient& c, const AuditLogQuery& query);
// The voice state, and its recent actions when that second request succeeds (its failure is not
// reported: the hub is read without them).
ClientResult<PhoneHub> fetch_phone_hub(const CloudClient& c);
ClientResult<NodeAuthority> fetch_node_authority(const CloudClient& c);
// The answer's "profile" must be present; one that is not an object gives empty texts.
ClientResult<CloudBrandProfile> fetch_brand_profile(const CloudClient& c);

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::CloudBrandProfile> {
  using T = pelmora::CloudBrandProfile;
  static constexpr auto desc = pjson::record<T>(
      "CloudBrandProfile", pjson::Unknown::Skip, PELMORA_F(T, name, pjson::answer(pcr::text_lf<200>)),
      PELMORA_F(T, website, pjson::answer(pcr::text_lf<300>)),
      PELMORA_F(T, description, pjson::answer(pcr::text_lf<1200>)), PELMORA_F(T, tone, pjson::answer(pcr::text_lf<400>)));
};
