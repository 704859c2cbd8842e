#pragma once
// The money side of the account: the work check and estimate of metered work, the wallet's
// top-ups and brand funding, new brands, plans and subscriptions, preferences, locales and rates,
// the AI model choices, orders paid in the person's browser, work receipts, usage statements and
// quotas, and the brand's cost and work reports.
//
// Every argument a call sends is checked before anything is sent: a refused one is kind 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/catalog_records.hpp"
#include "pelmora/client.hpp"
#include "pelmora/money_records.hpp"
#include "pelmora/order_records.hpp"
#include "pelmora/support_records.hpp"
#include "pelmora/usage_records.hpp"

namespace pelmora {

// The largest unit count that metered work may ask for at once.
inline constexpr std::uint32_t kMaxWorkUnits = 10'000'000;

// POST "work/check" under the tenant for the client's brand: a known usage kind, units 1 (0 is
// raised to 1) to kMaxWorkUnits.
ClientResult<WorkCheck> check_work(const CloudClient& c, std::string_view kind, std::uint32_t units);
// The same question read as the full estimate; none when the answer lacks its parts.
ClientResult<std::optional<WorkEstimateView>> estimate_work(const CloudClient& c, std::string_view kind,
                                                            std::uint32_t units);

struct TopupRequest {
  std::string currency;   // 3 to 8 ASCII letters, sent in capitals
  std::string amount;     // a positive decimal of at most 20 bytes, sent trimmed
  std::string method;     // "other", "card_transfer" or "bank_transfer"
  std::string reference;  // at most 100 characters, sent trimmed
  std::string note;       // at most 500 characters, sent trimmed
};
ClientResult<TopupView> request_topup(const CloudClient& c, const TopupRequest& request);
ClientResult<void> cancel_topup(const CloudClient& c, std::string_view id);
// The wallet balance after moving `amount_usd` (at most 12 bytes) to the brand; `idem` 1 to 200
// bytes, the request's idempotency key.
ClientResult<std::int64_t> fund_brand(const CloudClient& c, std::string_view tenant, std::string_view business,
                                      std::string_view amount_usd, std::string_view idem);
// A new brand in the client's tenant; the name trimmed to 1 to 100 characters. The new id.
ClientResult<std::string> create_business(const CloudClient& c, std::string_view name);

ClientResult<PlansView> fetch_store_plans(const CloudClient& c);
ClientResult<BrandAccountView> fetch_brand_account(const CloudClient& c, std::string_view tenant,
                                                   std::string_view business);
ClientResult<PlanPurchaseView> buy_plan(const CloudClient& c, std::string_view tenant, std::string_view business,
                                        std::string_view product_id, std::string_view idem);
// Any JSON answer is accepted and dropped.
ClientResult<void> cancel_plan(const CloudClient& c, std::string_view tenant, std::string_view business);

ClientResult<AccountPrefsView> fetch_account_prefs(const CloudClient& c);
// language empty or 2 to 8 ASCII letters and "-"; currency empty or 3 to 8 ASCII letters (sent in
// capitals); not both empty.
ClientResult<AccountPrefsView> save_account_prefs(const CloudClient& c, std::string_view language,
                                                  std::string_view currency);
ClientResult<LocalesView> fetch_locales(const CloudClient& c);
ClientResult<RateView> fetch_rate(const CloudClient& c, std::string_view currency);

// The person's (or, with `brand_default`, the brand's) model for a role; an empty model is none.
ClientResult<void> choose_ai_model(const CloudClient& c, std::string_view role, std::string_view model,
                                   bool brand_default);

ClientResult<Order> quote_cart(const CloudClient& c, const std::vector<CartLine>& lines, std::string_view idem);
ClientResult<Order> pay_order(const CloudClient& c, std::string_view order_id);
ClientResult<Order> cancel_order(const CloudClient& c, std::string_view order_id);
// `before` when given must be finite and above 0.
ClientResult<OrderPage> fetch_orders(const CloudClient& c, std::optional<double> before);

ClientResult<WorkReceiptPage> fetch_work_receipts(const CloudClient& c, std::string_view tenant,
                                                  std::string_view business, std::optional<double> before);
// The body trimmed to 3 to 2000 characters.
ClientResult<TicketRef> open_charge_ticket(const CloudClient& c, std::string_view charge_id, std::string_view body,
                                           bool ai_ok);

ClientResult<UsageQuotasView> fetch_usage_quotas(const CloudClient& c);
ClientResult<std::vector<StatementRef>> fetch_usage_statements(const CloudClient& c);
// period: four digits, "-", two digits.
ClientResult<UsageStatementView> make_usage_statement(const CloudClient& c, std::string_view period);

// The brand's reports over `days` (1 to 366) of the selection's work.
ClientResult<CostsReportView> fetch_costs_report(const CloudClient& c, std::string_view tenant,
                                                 std::string_view business, std::uint32_t days,
                                                 const ReportSelection& selection);
ClientResult<WorkReportView> fetch_work_report(const CloudClient& c, std::string_view tenant, std::string_view business,
                                               std::uint32_t days, const ReportSelection& selection);
ClientResult<WorkLogView> fetch_work_log(const CloudClient& c, std::string_view tenant, std::string_view business,
                                         const ReportSelection& selection, std::optional<std::string_view> outcome,
                                         std::optional<std::int64_t> before);
// The cost report as a file: kind "csv" or "xlsx"; the answer's bytes (at most 1 MiB).
ClientResult<std::string> fetch_costs_file(const CloudClient& c, std::string_view tenant, std::string_view business,
                                           std::string_view kind, std::uint32_t days, const ReportSelection& selection);

}  // namespace pelmora
