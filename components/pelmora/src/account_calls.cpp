/*
 * Builds the GET requests for wallet, storage, usage, audit, help and voice data and turns the
 * answers into view records. Arguments are checked before anything is sent, and a refused one ends
 * the call with InvalidOrigin. Most calls go through read_get, which pairs a URL and query with
 * the reader for the answer; fetch_phone_hub sends its own requests because it joins two answers.
 * No state is kept between calls: URLs and the current business come from the client passed in.
 */
#include "pelmora/account_calls.hpp"

#include <algorithm>
#include <cmath>

#include "calls.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

// GET of `url` with the query, the answer read by `read`.
template <class Read>
auto read_get(const CloudClient& c, std::string url, Read read, calls::Query query = {}) {
  return calls::send_read(c, calls::get(std::move(url), std::move(query)), read);
}

// The ids are joined into URL paths as they stand, so they must pass before a path is built; one
// refused id fails the whole list.
bool all_ids(std::initializer_list<std::string_view> ids) {
  return std::all_of(ids.begin(), ids.end(), [](std::string_view id) { return is_valid_cloud_id(id); });
}

}  // namespace

ClientResult<WalletView> fetch_wallet(const CloudClient& c) { return read_get(c, api_url(c, "me/wallet"), &read_wallet); }

ClientResult<std::vector<AllowanceLine>> fetch_allowance_summary(const CloudClient& c, std::string_view tenant_id,
                                                                 std::string_view brand_id) {
  if (!all_ids({tenant_id, brand_id})) return unexpected(K::InvalidOrigin);
  const std::string path = "t/" + std::string(tenant_id) + "/brands/" + std::string(brand_id) + "/allowances?summary=true";
  // The lambda names its result type so that the value of read_allowance_summary reaches send_read
  // as a ClientResult.
  return read_get(c, api_url(c, path),
                  [](const nlohmann::json& a) -> ClientResult<std::vector<AllowanceLine>> { return read_allowance_summary(a); });
}

ClientResult<BrandStorageView> fetch_brand_storage(const CloudClient& c, std::string_view tenant_id,
                                                   std::string_view business_id) {
  if (!all_ids({tenant_id, business_id})) return unexpected(K::InvalidOrigin);
  const std::string path = "t/" + std::string(tenant_id) + "/businesses/" + std::string(business_id) + "/storage";
  return read_get(c, api_url(c, path), &read_brand_storage);
}

ClientResult<AiCatalogView> fetch_ai_catalog(const CloudClient& c, std::optional<std::string_view> business_id) {
  // No id is a valid choice and drops the parameter. A given id must pass, since it is written
  // straight into the URL text and not handed over as a calls::Query pair.
  if (business_id && !is_valid_cloud_id(*business_id)) return unexpected(K::InvalidOrigin);
  const std::string path = business_id ? "ai/models?business_id=" + std::string(*business_id) : std::string("ai/models");
  return read_get(c, tenant_api_url(c, path), &read_ai_catalog);
}

ClientResult<Order> fetch_order(const CloudClient& c, std::string_view order_id) {
  if (!is_valid_cloud_id(order_id)) return unexpected(K::InvalidOrigin);
  return read_get(c, me_api_url(c, "orders/" + std::string(order_id)), &read_order);
}

ClientResult<TicketPage> fetch_my_tickets(const CloudClient& c) {
  return read_get(c, api_url(c, "me/tickets?limit=30"), &read_ticket_page);
}

ClientResult<NoticeSettings> fetch_notice_settings(const CloudClient& c) {
  return read_get(c, api_url(c, "me/notice-settings"), &read_notice_settings);
}

ClientResult<HelpSearch> search_help(const CloudClient& c, std::string_view text) {
  std::string joined;
  // Rejoining the words with single blanks turns "  reset   password " into "reset password", so
  // runs of white space do not use up the 300 scalars kept below.
  for (std::string_view word : core::split_white_space(text)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(word);
  }
  const std::string q(core::truncate_scalars(joined, 300));
  // Measured on the cleaned text: blank input or a single letter is refused without a request,
  // while over-long text has merely been cut.
  if (core::scalar_count(q) < 2) return unexpected(K::InvalidOrigin);
  return read_get(c, api_url(c, "me/kb/search"), &read_help_search, {{"q", q}, {"limit", "6"}});
}

ClientResult<SecretarySummary> fetch_secretary_summary(const CloudClient& c) {
  return read_get(c, me_api_url(c, "secretary/summary"), &read_secretary_summary);
}

ClientResult<std::vector<QuotaRow>> fetch_usage_status(const CloudClient& c) {
  return read_get(c, usage_api_url(c, "status"), &read_items, {{"business", c.business_id}});
}

ClientResult<UsageSummaryView> fetch_usage_summary(const CloudClient& c, const UsageSummaryQuery& query) {
  // An empty grouping means "kind". The resolved value is used for the check, the query and the
  // reader alike, so the answer is read by the same grouping that was asked for.
  const std::string by = query.by.empty() ? "kind" : query.by;
  const bool ok = str_in_list(by, {"kind", "user", "brand", "model", "day", "via"}) &&
                  is_iso_date_or_empty(query.since) && is_iso_date_or_empty(query.until) &&
                  (query.kind.empty() || is_known_usage_kind(query.kind)) &&
                  (!query.business || is_valid_cloud_id(*query.business));
  if (!ok) return unexpected(K::InvalidOrigin);
  calls::Query pairs{{"by", by}};
  if (query.business) pairs.emplace_back("business", *query.business);
  if (query.mine) pairs.emplace_back("mine", "true");
  if (!query.since.empty()) pairs.emplace_back("since", query.since);
  if (!query.until.empty()) pairs.emplace_back("until", query.until);
  if (!query.kind.empty()) pairs.emplace_back("kind", query.kind);
  // Capturing by reference holds because the reader runs before read_get returns, while the local
  // string is still alive.
  return read_get(
      c, usage_api_url(c, "summary"), [&by](const nlohmann::json& a) { return read_usage_summary(a, by); }, std::move(pairs));
}

ClientResult<AuditPageView> fetch_audit_log(const CloudClient& c, const AuditLogQuery& query) {
  calls::Query pairs;
  // Leaving the business out is what widens the request to the whole tenant.
  if (!query.whole_tenant) pairs.emplace_back("business", c.business_id);
  const std::pair<const char*, const std::string*> filters[] = {
      {"action", &query.action}, {"actor", &query.actor}, {"result", &query.result}, {"via", &query.via}, {"q", &query.q}};
  for (const auto& [name, value] : filters) {
    // Exactly 100 scalars pass and 101 refuse the whole call. Empty filters are left out of the
    // query, not sent as empty values.
    if (core::scalar_count(*value) > 100) return unexpected(K::InvalidOrigin);
    if (!value->empty()) pairs.emplace_back(name, *value);
  }
  // A NaN or infinite time is dropped and the request still goes out, unlike an over-long text
  // filter, which refuses the call.
  if (query.since && std::isfinite(*query.since)) pairs.emplace_back("since", plain_decimal(*query.since));
  if (query.until && std::isfinite(*query.until)) pairs.emplace_back("until", plain_decimal(*query.until));
  if (query.after && *query.after > 0) pairs.emplace_back("after", std::to_string(*query.after));
  // A missing limit becomes 50, 0 becomes 1 and 500 becomes 100, so a limit is sent in any case.
  pairs.emplace_back("limit", std::to_string(std::clamp<std::uint32_t>(query.limit.value_or(50), 1, 100)));
  return read_get(c, tenant_api_url(c, "audit"), &read_audit_page, std::move(pairs));
}

ClientResult<PhoneHub> fetch_phone_hub(const CloudClient& c) {
  auto voice = send_and_read_json(c, calls::get(business_api_url(c, "voice")));
  if (!voice) return unexpected(voice.error());
  // The first answer is required, this one is optional: if it fails, its error is discarded and
  // read_phone_hub gets a null pointer in its place.
  auto actions = send_and_read_json(c, calls::get(business_api_url(c, "voice/actions")));
  return read_phone_hub(*voice, actions ? &*actions : nullptr);
}

ClientResult<NodeAuthority> fetch_node_authority(const CloudClient& c) {
  return read_get(c, business_api_url(c, "node-authority"), &read_node_authority);
}

ClientResult<CloudBrandProfile> fetch_brand_profile(const CloudClient& c) {
  return read_get(c, workspace_api_url(c, "profile"), [](const nlohmann::json& a) -> ClientResult<CloudBrandProfile> {
    const nlohmann::json* profile = member(a, "profile");
    // A missing "profile" member is an error, but a profile that is present and does not read
    // comes back as a default-built record, reported as success.
    if (profile == nullptr) return unexpected(K::InvalidResponse);
    return pjson::from_answer<CloudBrandProfile>(*profile).value_or(CloudBrandProfile{});
  });
}

}  // namespace pelmora
