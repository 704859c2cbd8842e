/*
 * Sends the money, order, plan and usage requests of a CloudClient and turns the answers into
 * typed results. A call that takes arguments first checks them or has a query builder do so, and
 * hands back an error before anything is sent. It then builds a URL, mostly through brand_path for
 * a tenant and business, and passes a body record or a GET to read_get or send_json together with
 * a reader function. The reader decides the result type and whether an answer is accepted. The
 * functions keep no state between calls.
 */
#include "pelmora/money_calls.hpp"

#include <algorithm>
#include <cmath>

#include "answer_result.hpp"
#include "calls.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora::bodies {

// Body shared by check_work and estimate_work. The default of 0 units is not what goes out, since
// work_question raises 0 to 1.
struct WorkQuestion {
  std::string business_id;
  std::string kind;
  std::uint32_t units = 0;
};
// request_topup fills these five strings by position, so reordering them would still compile but
// put values under the wrong names.
struct Topup {
  std::string currency, amount, method, reference, note;
};
// Filled by position in fund_brand; both members are strings, so the compiler would not notice a
// swap.
struct Fund {
  std::string amount_usd, idem;
};
struct Name {
  std::string name;
};
struct Subscription {
  std::string product_id, idem;
};
struct Prefs {
  std::string language, currency;
};
struct ModelChoice {
  std::string business_id;
  std::string role;
  // Stays empty when choose_ai_model gets an empty model name.
  std::optional<std::string> model_id;  // written as null when none
  std::string scope;
};
// open_charge_ticket sets the members by name and leaves kind at its default, so a new default
// here changes what is sent.
struct ChargeTicket {
  std::string kind = "receipt";
  std::string id;
  std::string body;
  bool ai_ok = false;
};
struct Period {
  std::string period;
};
// The one record here that is read from an answer instead of being sent; create_business uses it.
struct NewId {
  std::string id;
};

}  // namespace pelmora::bodies

namespace pb = pelmora::bodies;

// A specialization of pjson::Describe has to stand in a namespace that encloses pjson, so
// pelmora::bodies is closed before this point and pb shortens the names. Each one must also appear
// before the first code that uses it, here the send_json and read_answer calls further down.
template <>
struct pjson::Describe<pb::WorkQuestion> {
  using T = pb::WorkQuestion;
  static constexpr auto desc = pjson::record<T>("WorkQuestion", pjson::Unknown::Skip, PELMORA_F(T, business_id),
                                                PELMORA_F(T, kind), PELMORA_F(T, units));
};
template <>
struct pjson::Describe<pb::Topup> {
  using T = pb::Topup;
  static constexpr auto desc =
      pjson::record<T>("Topup", pjson::Unknown::Skip, PELMORA_F(T, currency), PELMORA_F(T, amount), PELMORA_F(T, method),
                       PELMORA_F(T, reference), PELMORA_F(T, note));
};
template <>
struct pjson::Describe<pb::Fund> {
  using T = pb::Fund;
  static constexpr auto desc =
      pjson::record<T>("Fund", pjson::Unknown::Skip, PELMORA_F(T, amount_usd), PELMORA_F(T, idem));
};
template <>
struct pjson::Describe<pb::Name> {
  using T = pb::Name;
  static constexpr auto desc = pjson::record<T>("Name", pjson::Unknown::Skip, PELMORA_F(T, name));
};
template <>
struct pjson::Describe<pb::Subscription> {
  using T = pb::Subscription;
  static constexpr auto desc =
      pjson::record<T>("Subscription", pjson::Unknown::Skip, PELMORA_F(T, product_id), PELMORA_F(T, idem));
};
template <>
struct pjson::Describe<pb::Prefs> {
  using T = pb::Prefs;
  static constexpr auto desc =
      pjson::record<T>("Prefs", pjson::Unknown::Skip, PELMORA_F(T, language), PELMORA_F(T, currency));
};
template <>
struct pjson::Describe<pb::ModelChoice> {
  using T = pb::ModelChoice;
  static constexpr auto desc = pjson::record<T>("ModelChoice", pjson::Unknown::Skip, PELMORA_F(T, business_id),
                                                PELMORA_F(T, role), PELMORA_F(T, model_id), PELMORA_F(T, scope));
};
template <>
struct pjson::Describe<pb::ChargeTicket> {
  using T = pb::ChargeTicket;
  static constexpr auto desc = pjson::record<T>("ChargeTicket", pjson::Unknown::Skip, PELMORA_F(T, kind),
                                                PELMORA_F(T, id), PELMORA_F(T, body), PELMORA_F(T, ai_ok));
};
template <>
struct pjson::Describe<pb::Period> {
  using T = pb::Period;
  static constexpr auto desc = pjson::record<T>("Period", pjson::Unknown::Skip, PELMORA_F(T, period));
};
template <>
struct pjson::Describe<pb::NewId> {
  using T = pb::NewId;
  // Unlike the fields of the request bodies, this one names a reader, cloud_id_n<100>, and is
  // marked must, because the value comes from the server.
  static constexpr auto desc = pjson::record<T>(
      "NewId", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_n<100>), pjson::must));
};

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

// Passes when is_valid_cloud_id accepts each id; an empty list passes too.
bool all_ids(std::initializer_list<std::string_view> ids) {
  return std::all_of(ids.begin(), ids.end(), [](std::string_view id) { return is_valid_cloud_id(id); });
}

// The limit counts bytes, not characters, and the content is not looked at.
bool idem_ok(std::string_view idem) { return !idem.empty() && idem.size() <= 200; }

std::string trimmed(std::string_view text) { return std::string(core::trim_white_space(text)); }

// Shifts only a to z, independent of the locale: 'e' is 101, and 101 - 97 + 65 gives 69, 'E'.
// Bytes of multi-byte characters are above 127 and stay as they are.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

// The result type is deduced from what the reader gives, so this template must be defined before
// its callers. Callers whose URL already carries a "?" part leave query empty.
template <class Read>
auto read_get(const CloudClient& c, std::string url, Read read, calls::Query query = {}) {
  return calls::send_read(c, calls::get(std::move(url), std::move(query)), read);
}

// Body needs a pjson::Describe specialization. Requests whose JSON is already text, such as the
// cart quote and the order steps, use calls::json_text_request instead.
template <class Body, class Read>
auto send_json(const CloudClient& c, std::string method, std::string url, const Body& body, Read read) {
  return calls::send_read(c, calls::json_request(std::move(method), std::move(url), body), read);
}

// A POST without a body whose answer is any JSON value, dropped.
ClientResult<void> post_and_drop(const CloudClient& c, std::string url) {
  auto answer = send_and_read_json(c, HttpRequest("POST", std::move(url)));
  // The error is handed on unchanged; on success the JSON is discarded, so callers learn only that
  // the request went through.
  if (!answer) return unexpected(answer.error());
  return {};
}

// Builds the part of the URL below api_url: tenant "a1", business "b2" and rest "fund" give
// "t/a1/brands/b2/fund", provided both ids pass. The result is empty when either id is refused,
// and callers must test it before use. The rest is appended unchecked, so callers pass fixed text
// or a query they have built.
std::optional<std::string> brand_path(std::string_view tenant, std::string_view business, std::string_view rest) {
  if (!all_ids({tenant, business})) return std::nullopt;
  return "t/" + std::string(tenant) + "/brands/" + std::string(business) + "/" + std::string(rest);
}

// Gives send_json a function whose return type is exactly ClientResult<WorkCheck>, from which the
// type of the whole call follows.
ClientResult<WorkCheck> read_check(const nlohmann::json& a) { return read_work_check(a); }

// Zero units pass here on purpose of the pair with work_question, which sends them as 1;
// kMaxWorkUnits itself is still allowed.
bool work_question_ok(const CloudClient& c, std::string_view kind, std::uint32_t units) {
  return is_valid_cloud_id(c.business_id) && is_known_usage_kind(kind) && units <= kMaxWorkUnits;
}

// Units 0 and 1 both become 1, while 7 stays 7. Call work_question_ok first, as nothing is checked
// here.
pb::WorkQuestion work_question(const CloudClient& c, std::string_view kind, std::uint32_t units) {
  return {c.business_id, std::string(kind), std::max<std::uint32_t>(units, 1)};
}

// Takes 2 to 8 bytes of ASCII letters and hyphens: "pt-BR" has 5 and passes, "en_US" fails on the
// underscore.
bool is_language_tag(std::string_view text) {
  if (text.size() < 2 || text.size() > 8) return false;
  return std::all_of(text.begin(), text.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-';
  });
}

bool is_period(std::string_view p) {
  const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  // The size test comes first, so the indexes up to 6 are read only when they exist. "2031-04" has
  // the accepted shape; "2031-4" is one byte short.
  return p.size() == 7 && digit(p[0]) && digit(p[1]) && digit(p[2]) && digit(p[3]) && p[4] == '-' && digit(p[5]) &&
         digit(p[6]);
}

// No value is fine. NaN would already fail the comparison with 0, but positive infinity would not,
// so isfinite is needed.
bool before_ok(std::optional<double> before) { return !before || (std::isfinite(*before) && *before > 0); }

}  // namespace

ClientResult<WorkCheck> check_work(const CloudClient& c, std::string_view kind, std::uint32_t units) {
  if (!work_question_ok(c, kind, units)) return unexpected(K::InvalidOrigin);
  return send_json(c, "POST", tenant_api_url(c, "work/check"), work_question(c, kind, units), &read_check);
}

// Sends the same request as check_work and differs only in the reader. Success can still hold an
// empty optional, when the answer has a boolean "allowed" but does not make a WorkEstimateView.
ClientResult<std::optional<WorkEstimateView>> estimate_work(const CloudClient& c, std::string_view kind,
                                                            std::uint32_t units) {
  if (!work_question_ok(c, kind, units)) return unexpected(K::InvalidOrigin);
  return send_json(c, "POST", tenant_api_url(c, "work/check"), work_question(c, kind, units), &read_work_estimate);
}

ClientResult<TopupView> request_topup(const CloudClient& c, const TopupRequest& r) {
  // The amount limit of 20 bytes applies after trimming, because is_money_text trims for itself.
  // The reference and the note are counted as given, surrounding white space included, and trimmed
  // only for the body.
  const bool ok = is_currency_code(r.currency) && is_money_text(r.amount, 20) &&
                  str_in_list(r.method, {"other", "card_transfer", "bank_transfer"}) &&
                  core::scalar_count(r.reference) <= 100 && core::scalar_count(r.note) <= 500;
  if (!ok) return unexpected(K::InvalidOrigin);
  // The order of the values must follow the members of Topup. Here "eur" becomes "EUR" and " 12.50
  // " becomes "12.50".
  const pb::Topup body{upper_ascii(r.currency), trimmed(r.amount), r.method, trimmed(r.reference), trimmed(r.note)};
  return send_json(c, "POST", api_url(c, "me/topups"), body, &read_topup_answer);
}

ClientResult<void> cancel_topup(const CloudClient& c, std::string_view id) {
  // The id becomes part of the URL path, so it is checked before the text is joined.
  if (!is_valid_cloud_id(id)) return unexpected(K::InvalidOrigin);
  return post_and_drop(c, api_url(c, "me/topups/" + std::string(id) + "/cancel"));
}

// Returns the "wallet_n" number of the answer. The amount may have at most 12 bytes after
// trimming, against 20 in request_topup.
ClientResult<std::int64_t> fund_brand(const CloudClient& c, std::string_view tenant, std::string_view business,
                                      std::string_view amount_usd, std::string_view idem) {
  const auto path = brand_path(tenant, business, "fund");
  if (!path || !is_money_text(amount_usd, 12) || !idem_ok(idem)) return unexpected(K::InvalidOrigin);
  return send_json(c, "POST", api_url(c, *path), pb::Fund{trimmed(amount_usd), std::string(idem)},
                   [](const nlohmann::json& a) -> ClientResult<std::int64_t> {
                     const nlohmann::json* n = member(a, "wallet_n");
                     // A missing or non-integer value gives 0 and not an error: 42 is returned as
                     // 42, but the string "42" gives 0. A caller therefore cannot take 0 as proof
                     // that the server sent it.
                     return n != nullptr && n->is_number_integer() ? n->get<std::int64_t>() : 0;
                   });
}

// The name is trimmed before it is counted, so a name of spaces alone has length 0 and is refused.
// The limit of 100 counts Unicode scalars, not bytes.
ClientResult<std::string> create_business(const CloudClient& c, std::string_view name) {
  const std::string clean = trimmed(name);
  const std::size_t n = core::scalar_count(clean);
  if (n < 1 || n > 100) return unexpected(K::InvalidOrigin);
  return send_json(c, "POST", tenant_api_url(c, "businesses"), pb::Name{clean},
                   [](const nlohmann::json& a) -> ClientResult<std::string> {
                     auto id = read_answer<pb::NewId>(a);
                     if (!id) return unexpected(id.error());
                     // The explicit move is needed because id->id is a member, which a return
                     // statement would otherwise copy.
                     return std::move(id->id);
                   });
}

ClientResult<PlansView> fetch_store_plans(const CloudClient& c) {
  return read_get(c, api_url(c, "store/plans"), &read_store_plans);
}

ClientResult<BrandAccountView> fetch_brand_account(const CloudClient& c, std::string_view tenant,
                                                   std::string_view business) {
  const auto path = brand_path(tenant, business, "account");
  if (!path) return unexpected(K::InvalidOrigin);
  return read_get(c, api_url(c, *path), &read_brand_account);
}

ClientResult<PlanPurchaseView> buy_plan(const CloudClient& c, std::string_view tenant, std::string_view business,
                                        std::string_view product_id, std::string_view idem) {
  const auto path = brand_path(tenant, business, "subscription");
  // The path is tested first, but a bad tenant, business, product id or idem ends in the same
  // error, so the caller cannot tell which one was refused.
  if (!path || !is_valid_cloud_id(product_id) || !idem_ok(idem)) return unexpected(K::InvalidOrigin);
  return send_json(c, "POST", api_url(c, *path), pb::Subscription{std::string(product_id), std::string(idem)},
                   &read_plan_purchase);
}

ClientResult<void> cancel_plan(const CloudClient& c, std::string_view tenant, std::string_view business) {
  const auto path = brand_path(tenant, business, "subscription/cancel");
  if (!path) return unexpected(K::InvalidOrigin);
  return post_and_drop(c, api_url(c, *path));
}

ClientResult<AccountPrefsView> fetch_account_prefs(const CloudClient& c) {
  return read_get(c, api_url(c, "me/prefs"), &read_account_prefs);
}

ClientResult<AccountPrefsView> save_account_prefs(const CloudClient& c, std::string_view language,
                                                  std::string_view currency) {
  // One of the two may be empty, but not both. With language "de" and no currency, the body holds
  // "de" and an empty currency string.
  const bool ok = (language.empty() || is_language_tag(language)) && (currency.empty() || is_currency_code(currency)) &&
                  !(language.empty() && currency.empty());
  if (!ok) return unexpected(K::InvalidOrigin);
  // The PUT answer goes through the same reader as fetch_account_prefs, so the caller gets the
  // preferences as the server returned them.
  return send_json(c, "PUT", api_url(c, "me/prefs"), pb::Prefs{std::string(language), upper_ascii(currency)},
                   &read_account_prefs);
}

ClientResult<LocalesView> fetch_locales(const CloudClient& c) {
  return read_get(c, api_url(c, "public/locales"), &read_locales);
}

ClientResult<RateView> fetch_rate(const CloudClient& c, std::string_view currency) {
  if (!is_currency_code(currency)) return unexpected(K::InvalidOrigin);
  // The currency travels as a query pair and keeps the case the caller used; only the bodies of
  // top-ups and preferences are upper-cased.
  return read_get(c, api_url(c, "fx/current"), &read_exchange_rate, {{"currency", std::string(currency)}});
}

// An empty model is a valid choice and is sent as null. The flag brand_default picks the scope,
// "brand" when true and "mine" when false.
ClientResult<void> choose_ai_model(const CloudClient& c, std::string_view role, std::string_view model,
                                   bool brand_default) {
  const bool ok = str_in_list(role, {"text", "image", "vision", "research", "assistant"}) &&
                  (model.empty() || is_valid_cloud_id(model)) && is_valid_cloud_id(c.business_id);
  if (!ok) return unexpected(K::InvalidOrigin);
  pb::ModelChoice body{c.business_id, std::string(role), std::nullopt, brand_default ? "brand" : "mine"};
  if (!model.empty()) body.model_id = std::string(model);
  // The reader ignores the JSON, so the content of an answer that reaches it cannot turn the call
  // into a failure.
  return send_json(c, "PUT", tenant_api_url(c, "ai/preferences"), body,
                   [](const nlohmann::json&) -> ClientResult<void> { return {}; });
}

ClientResult<Order> quote_cart(const CloudClient& c, const std::vector<CartLine>& lines, std::string_view idem) {
  // The lines are checked before cart_quote_body writes them out, so a refused cart never reaches
  // the body builder.
  if (!check_cart_lines(lines) || !idem_ok(idem)) return unexpected(K::InvalidOrigin);
  HttpRequest r = calls::json_text_request("POST", me_api_url(c, "orders/quote"), cart_quote_body(lines, idem));
  return calls::send_read(c, std::move(r), &read_order);
}

namespace {
// Paying and cancelling an order carry the empty JSON object, never an empty body.
ClientResult<Order> post_order_step(const CloudClient& c, std::string_view order_id, std::string_view step) {
  if (!is_valid_cloud_id(order_id)) return unexpected(K::InvalidOrigin);
  // The step is appended unchecked; pay_order and cancel_order pass fixed words, giving paths that
  // end in "/pay" or "/cancel".
  const std::string url = me_api_url(c, "orders/" + std::string(order_id) + "/" + std::string(step));
  return calls::send_read(c, calls::json_text_request("POST", url, "{}"), &read_order);
}
}  // namespace

ClientResult<Order> pay_order(const CloudClient& c, std::string_view order_id) {
  return post_order_step(c, order_id, "pay");
}

ClientResult<Order> cancel_order(const CloudClient& c, std::string_view order_id) {
  return post_order_step(c, order_id, "cancel");
}

ClientResult<OrderPage> fetch_orders(const CloudClient& c, std::optional<double> before) {
  // Checked before plain_decimal writes the number into the URL.
  if (!before_ok(before)) return unexpected(K::InvalidOrigin);
  std::string path = "orders?limit=25";
  if (before) path += "&before=" + plain_decimal(*before);
  return read_get(c, me_api_url(c, path), &read_order_page);
}

ClientResult<WorkReceiptPage> fetch_work_receipts(const CloudClient& c, std::string_view tenant,
                                                  std::string_view business, std::optional<double> before) {
  // The query is built into rest, so brand_path returns path and query in one piece and read_get
  // gets no separate query. The request leaves only after both the ids and before have passed.
  std::string rest = "work-receipts?limit=20";
  if (before) rest += "&before=" + plain_decimal(*before);
  const auto path = brand_path(tenant, business, rest);
  if (!path || !before_ok(before)) return unexpected(K::InvalidOrigin);
  return read_get(c, api_url(c, *path), &read_work_receipt_page);
}

ClientResult<TicketRef> open_charge_ticket(const CloudClient& c, std::string_view charge_id, std::string_view body,
                                           bool ai_ok) {
  if (!is_valid_cloud_id(charge_id) || !is_charge_ticket_text(body)) return unexpected(K::InvalidOrigin);
  // Filled by name, so kind keeps "receipt". The text is checked as given and trimmed afterwards.
  pb::ChargeTicket sent;
  sent.id = std::string(charge_id);
  sent.body = trimmed(body);
  sent.ai_ok = ai_ok;
  return send_json(c, "POST", api_url(c, "me/tickets/from-charge"), sent, &read_answer<TicketRef>);
}

ClientResult<UsageQuotasView> fetch_usage_quotas(const CloudClient& c) {
  // The business id comes from the client object, not from an argument as in the calls that use
  // brand_path.
  return read_get(c, usage_api_url(c, "quotas"), &read_usage_quotas, {{"business", c.business_id}});
}

ClientResult<std::vector<StatementRef>> fetch_usage_statements(const CloudClient& c) {
  return read_get(c, usage_api_url(c, "statements"), &read_statement_list);
}

ClientResult<UsageStatementView> make_usage_statement(const CloudClient& c, std::string_view period) {
  if (!is_period(period)) return unexpected(K::InvalidOrigin);
  // Posts to the same URL that fetch_usage_statements reads with GET; the method alone separates
  // making a statement from listing them.
  return send_json(c, "POST", usage_api_url(c, "statements"), pb::Period{std::string(period)}, &read_usage_statement);
}

ClientResult<CostsReportView> fetch_costs_report(const CloudClient& c, std::string_view tenant,
                                                 std::string_view business, std::uint32_t days,
                                                 const ReportSelection& selection) {
  // The error of costs_query is passed on as it is, and comes first: with both a refused selection
  // and a bad id, the caller sees the selection error.
  auto query = costs_query(days, selection);
  if (!query) return unexpected(query.error());
  const auto path = brand_path(tenant, business, "costs?" + *query);
  if (!path) return unexpected(K::InvalidOrigin);
  return read_get(c, api_url(c, *path), &read_costs_report);
}

ClientResult<WorkReportView> fetch_work_report(const CloudClient& c, std::string_view tenant, std::string_view business,
                                               std::uint32_t days, const ReportSelection& selection) {
  // Uses the same query builder as fetch_costs_report, so both accept the same days and selection;
  // path and reader differ.
  auto query = costs_query(days, selection);
  if (!query) return unexpected(query.error());
  const auto path = brand_path(tenant, business, "work/summary?" + *query);
  if (!path) return unexpected(K::InvalidOrigin);
  return read_get(c, api_url(c, *path), &read_work_report);
}

ClientResult<WorkLogView> fetch_work_log(const CloudClient& c, std::string_view tenant, std::string_view business,
                                         const ReportSelection& selection, std::optional<std::string_view> outcome,
                                         std::optional<std::int64_t> before) {
  // Outcome and before are left to work_log_query to judge. Here before is an integer, while
  // fetch_orders and fetch_work_receipts take a double.
  auto query = work_log_query(selection, outcome, before);
  if (!query) return unexpected(query.error());
  const auto path = brand_path(tenant, business, "work?" + *query);
  if (!path) return unexpected(K::InvalidOrigin);
  return read_get(c, api_url(c, *path), &read_work_log);
}

ClientResult<std::string> fetch_costs_file(const CloudClient& c, std::string_view tenant, std::string_view business,
                                           std::string_view kind, std::uint32_t days, const ReportSelection& selection) {
  // The kind becomes the ending of the path, as in "costs.csv?", so just these two lower-case
  // spellings are let through.
  if (kind != "csv" && kind != "xlsx") return unexpected(K::InvalidOrigin);
  auto query = costs_query(days, selection);
  if (!query) return unexpected(query.error());
  const auto path = brand_path(tenant, business, "costs." + std::string(kind) + "?" + *query);
  if (!path) return unexpected(K::InvalidOrigin);
  // The result is returned as a string with no JSON reader in between, unlike the other calls
  // here.
  return client_error_from_response(c, HttpRequest("GET", api_url(c, *path)));
}

}  // namespace pelmora
