/*
 * Pairs each plain value record with a pjson::Describe specialisation that serves both directions:
 * a field's name and place in the list fix how it is written, its answer rule and pjson::at path
 * how it is read. The read_ functions run the service's JSON through these descriptions. A member
 * marked pjson::must refuses its whole record when it does not read; the others fall back to the
 * initialiser in the struct, so those defaults are part of the reading rules. Checks that span
 * several members sit in hook functions attached through AnswerRecord. The cart goes the other
 * way, from check_cart_lines to cart_quote_body.
 */
#pragma once
// Orders: the cart the person sends for a quote, the orders and pages the service answers, work
// receipts, the audit log's entries and the small commerce pages, each read leniently from the
// answer and written to the page in its declaration's key order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/money_records.hpp"

namespace pelmora {

// One line of a cart: "plan", "addon", "ai_credit" or "wallet_topup".
struct CartLine {
  // Decides which of the members below count: check_cart_lines applies the rule of this kind and
  // cart_quote_body writes the members it sends, so a new kind has to be taught to both.
  std::string kind;
  std::string business_id;
  std::string product_id;
  // Starts at 0, unlike OrderLine::quantity, which starts at 1.
  std::int64_t quantity = 0;
  // Held as text, so this record puts no numeric conversion between the page and the quote
  // request.
  std::string amount_usd;
};

// A discount applied to an order line (written as the line's "offer"); present only when its
// "promotion_id" is a non-empty string, its title is not empty, its amounts are above 0 and the
// discount is below the list price.
struct Promotion {
  // Read from "promotion_title" but written as "title"; the two keys differ on purpose in the
  // description, so renaming one does not rename the other.
  std::string promotion_title;
  std::int64_t percent_bp = 0;
  // Compared with discount_n once both are read: a list price of 1000 with a discount of 800
  // stays, while 1000 with 1000, or with 0, leaves the line without an offer.
  std::int64_t list_n = 0;
  std::int64_t discount_n = 0;
  bool renews_at_list_price = false;
  friend bool operator==(const Promotion&, const Promotion&) = default;
};
using LineOffer = Promotion;

// No member here is marked pjson::must, so a sparse line still reads and shows its defaults
// instead of vanishing from the order.
struct OrderLine {
  std::string kind;
  std::string title;
  std::string business_id;
  // The default of 1 works together with rules::quantity, whose lowest accepted value is 2: an
  // answered 5 is stored, while a missing quantity leaves this 1 standing.
  std::int64_t quantity = 1;
  std::int64_t amount_n = 0;
  std::int64_t vat_n = 0;
  // A flag here, whereas Order::fulfilled is an optional time; the two share a key name but are
  // read by different rules.
  bool fulfilled = false;
  // Empty both when the line has no usable "detail" and when the promotion found there is refused;
  // a bad promotion costs the offer, not the line.
  std::optional<Promotion> promotion;
  friend bool operator==(const OrderLine&, const OrderLine&) = default;
};

// How the payable amount splits between wallet and bank gateway.
struct OrderPreview {
  std::int64_t wallet_n = 0;
  std::int64_t gateway_n = 0;
  std::int64_t gateway_minor = 0;
  std::string currency;
  friend bool operator==(const OrderPreview&, const OrderPreview&) = default;
};
using PaymentSplit = OrderPreview;

// An entry without a readable step is refused, since step is required; a missing time only leaves
// at as 0.
struct OrderTimelineEntry {
  double at = 0;
  std::string step;
  friend bool operator==(const OrderTimelineEntry&, const OrderTimelineEntry&) = default;
};
using OrderStep = OrderTimelineEntry;

// Only id and status are required. The remaining members may hold their defaults after a
// successful read, so a 0 amount or an empty text can mean that the service sent nothing usable.
struct Order {
  std::string id;
  std::string source;
  std::string source_fa;
  std::string status;
  std::string status_fa;
  std::string reason_fa;
  std::string currency;
  std::int64_t spend_n = 0;
  std::int64_t vat_n = 0;
  std::int64_t topup_n = 0;
  std::int64_t payable_n = 0;
  std::int64_t total_n = 0;
  std::int64_t wallet_n = 0;
  std::int64_t gateway_n = 0;
  std::int64_t gateway_minor = 0;
  // The optional times keep "not given" apart from a real time, which the plain created cannot do:
  // there, 0 is also the value left when nothing was read.
  std::optional<double> quote_expires;
  std::optional<double> pay_expires;
  std::string checkout_url;  // "" when the service gave none that passes the checkout rule
  double created = 0;
  std::optional<double> paid;
  std::optional<double> fulfilled;
  std::vector<OrderLine> lines;
  // Repeats wallet_n, gateway_n, gateway_minor and currency in a nested record of its own. The
  // description reads the two sets separately and nothing in it compares them.
  std::optional<OrderPreview> preview;
  std::vector<OrderTimelineEntry> timeline;
  friend bool operator==(const Order&, const Order&) = default;
};
using OrderView = Order;

// An empty next means the answer carried no readable cursor. It is a double here and in
// WorkReceiptPage but an integer in AuditPageView, so the cursors are not interchangeable.
struct OrderPage {
  std::vector<Order> items;
  std::optional<double> next;
  friend bool operator==(const OrderPage&, const OrderPage&) = default;
};

// One charge for metered work of a brand.
struct WorkReceipt {
  std::string id;
  std::string kind;
  std::string kind_fa;
  std::string model;
  std::int64_t units = 0;
  std::int64_t held_n = 0;
  std::int64_t charged_n = 0;
  std::int64_t unpaid_n = 0;
  std::int64_t refunded_n = 0;
  std::int64_t net_n = 0;
  std::string status;
  std::string status_fa;
  std::string reason_fa;
  double created = 0;
  std::string via;
  friend bool operator==(const WorkReceipt&, const WorkReceipt&) = default;
};

// Has the same shape as OrderPage but a different limit: its rule counts the entries kept, not the
// entries looked at.
struct WorkReceiptPage {
  std::vector<WorkReceipt> items;
  std::optional<double> next;
  friend bool operator==(const WorkReceiptPage&, const WorkReceiptPage&) = default;
};

// One entry of the tenant's audit log.
struct AuditEntry {
  // Required together with at: an entry lacking either is refused, and inside a page that refusal
  // fails the whole page.
  std::int64_t seq = 0;
  double at = 0;
  std::string business_id;
  std::string actor_id;
  std::string username;
  std::string actor_kind;
  std::string via;
  std::string action;
  std::string target_type;
  std::string target_id;
  std::string result;
  std::string classification;
  std::string ip;
  std::string detail;
  friend bool operator==(const AuditEntry&, const AuditEntry&) = default;
};
using AuditLine = AuditEntry;

struct AuditPageView {
  std::vector<AuditEntry> items;
  // Read by the same signed integer rule as AuditEntry::seq, not by the time rule that the other
  // pages use for their next.
  std::optional<std::int64_t> next;
  friend bool operator==(const AuditPageView&, const AuditPageView&) = default;
};

// ok starts false, so an answer whose flag does not read is shown as not verified. An absent
// reason stays distinct from an empty one because it is optional.
struct AuditVerifyView {
  bool ok = false;
  std::int64_t checked = 0;
  std::optional<std::string> reason;
  friend bool operator==(const AuditVerifyView&, const AuditVerifyView&) = default;
};

// 1 to 20 lines, each by the rule of its kind (one plan per brand).
bool check_cart_lines(const std::vector<CartLine>& lines);
// The quote request's body: {"idem", "lines"}, each line with the members its kind sends.
std::string cart_quote_body(const std::vector<CartLine>& lines, std::string_view idem);
// An https address with a plain host, no fragment, white space or control character, at most
// 2048 bytes; the text unchanged, or none.
std::optional<std::string> is_checkout_url(std::string_view text);
// 3 to 2000 characters once trimmed.
bool is_charge_ticket_text(std::string_view text);

// Fails when id or status does not read; for any other member the default is used and the order
// still comes back.
ClientResult<Order> read_order(const nlohmann::json& answer);
ClientResult<OrderPage> read_order_page(const nlohmann::json& answer);
ClientResult<AuditEntry> read_audit_entry(const nlohmann::json& entry);
// "items": an array of at most 200 entries that must all read.
ClientResult<AuditPageView> read_audit_page(const nlohmann::json& answer);
// One refused receipt is left out and the rest of the page is still returned, in contrast to the
// audit page above.
ClientResult<WorkReceiptPage> read_work_receipt_page(const nlohmann::json& answer);
// The first 100 objects of "items", refused ones skipped, at most 50 kept. Never fails.
std::vector<AddOn> read_addon_page(const nlohmann::json& answer);

// Rules of these records.
bool is_checkout_text(std::string_view text) noexcept;
// Runs after the members are read, because its rule compares them with each other; a false result
// drops the promotion. It takes the record by mutable reference, so it may also adjust it.
bool finish_promotion(Promotion& p);
// Looks at the raw "detail" object, since the promotion's id is tested but has no member in
// Promotion to be read into.
bool has_promotion_id(const nlohmann::json& detail);
// The finishing hook of WorkReceipt, attached in its description; it sees the receipt with its
// members already filled in.
bool finish_receipt(WorkReceipt& r);
// The value comes as a pointer so that an absent member can be passed as null; the result goes to
// out, and the return value says whether the member was read.
bool read_positive_number_flag(const nlohmann::json* value, bool& out);

namespace rules {
// The rules below take the addresses of functions, so those declarations must stay above this
// namespace, and the namespace above the descriptions that use it through pcr.
inline constexpr AnswerRule checkout_url{.check = &is_checkout_text};
// For times stored in a plain double, where a refused value leaves the default of 0.
inline constexpr AnswerRule not_negative_time{.shape = AnswerShape::Number, .number = pjson::NumberRule::NotNegative};
inline constexpr AnswerRule positive_number_flag = pjson::custom_rule<&read_positive_number_flag>;
inline constexpr AnswerRule quantity{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .lo = 2};
// The first number limits the objects looked at and the second the entries kept, with 0 setting no
// separate limit on those kept.
inline constexpr AnswerRule lines_20 = object_entry_list<20, 0>;
inline constexpr AnswerRule timeline_60 = object_entry_list<60, 0>;
// Refused orders use up the limit: with 120 objects answered and 10 of the first 100 refused, the
// page holds 90 orders and the last 20 are not looked at.
inline constexpr AnswerRule orders_100 = object_entry_list<100, 0>;
// Counts kept entries instead: with 60 answered and the first 10 refused, the page still holds 50
// receipts.
inline constexpr AnswerRule receipts_50{.shape = AnswerShape::List, .count = Count::Kept, .kept = 50};
// Strict where the other lists are lenient: a single unreadable entry, or a 201st one, fails the
// page, so a gap in the log cannot pass unnoticed as a shorter list.
inline constexpr AnswerRule audit_items = all_entries<200>;
// Both limits apply: if 80 of the first 100 objects read, only the first 50 of those are kept.
inline constexpr AnswerRule addons_page = object_entry_list<100, 50>;
// Sets no NotNegative rule, unlike not_negative_time, and its field is required, so an unreadable
// time refuses the entry instead of turning into 0.
inline constexpr AnswerRule audit_number{.shape = AnswerShape::Number};
}  // namespace rules

}  // namespace pelmora

// Carries no answer rules, since a cart line is sent and not read from an answer.
template <>
struct pjson::Describe<pelmora::CartLine> {
  using T = pelmora::CartLine;
  static constexpr auto desc = pjson::record<T>(
      "CartLine", pjson::Unknown::Skip, PELMORA_F(T, kind), PELMORA_F(T, business_id), PELMORA_F(T, product_id),
      PELMORA_F(T, quantity), PELMORA_F(T, amount_usd));
};

// Specialisations must be declared before anything first uses the description of their type.
// Records that are held by others are therefore described first: Promotion before OrderLine, and
// that before Order and OrderPage.
template <>
struct pjson::Describe<pelmora::Promotion> {
  using T = pelmora::Promotion;
  static constexpr auto desc = pjson::record<T>(
      "Promotion", pjson::Unknown::Skip,
      pjson::fld<&T::promotion_title>("title", pjson::answer(pcr::text<120>), pjson::at<"promotion_title">),
      PELMORA_F(T, percent_bp, pjson::answer(pcr::count)), PELMORA_F(T, list_n, pjson::answer(pcr::count)),
      PELMORA_F(T, discount_n, pjson::answer(pcr::count)), PELMORA_F(T, renews_at_list_price, pjson::answer(pcr::flag)));
  // has_promotion_id tests the raw object and finish_promotion the filled record; both have to
  // agree before a line gets its offer.
  static constexpr pjson::AnswerRecord answer =
      pjson::answer_record<&pelmora::finish_promotion>(nullptr, 0, &pelmora::has_promotion_id);
};

template <>
struct pjson::Describe<pelmora::OrderLine> {
  using T = pelmora::OrderLine;
  // The last field reads the nested promotion from "detail" and writes it under "offer", so the
  // page's key does not reveal where the value stood in the answer.
  static constexpr auto desc = pjson::record<T>(
      "OrderLine", pjson::Unknown::Skip, PELMORA_F(T, kind, pjson::answer(pcr::identifier<16>)),
      PELMORA_F(T, title, pjson::answer(pcr::text<80>)), PELMORA_F(T, business_id, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, quantity, pjson::answer(pcr::quantity)), PELMORA_F(T, amount_n, pjson::answer(pcr::count)),
      PELMORA_F(T, vat_n, pjson::answer(pcr::count)), PELMORA_F(T, fulfilled, pjson::answer(pcr::positive_number_flag)),
      pjson::fld<&T::promotion>("offer", pjson::at<"detail">));
};

template <>
struct pjson::Describe<pelmora::OrderPreview> {
  using T = pelmora::OrderPreview;
  static constexpr auto desc = pjson::record<T>(
      "OrderPreview", pjson::Unknown::Skip, PELMORA_F(T, wallet_n, pjson::answer(pcr::count)),
      PELMORA_F(T, gateway_n, pjson::answer(pcr::count)), PELMORA_F(T, gateway_minor, pjson::answer(pcr::count)),
      PELMORA_F(T, currency, pjson::answer(pcr::text<8>)));
};

template <>
struct pjson::Describe<pelmora::OrderTimelineEntry> {
  using T = pelmora::OrderTimelineEntry;
  static constexpr auto desc = pjson::record<T>(
      "OrderTimelineEntry", pjson::Unknown::Skip, PELMORA_F(T, at, pjson::answer(pcr::not_negative_time)),
      PELMORA_F(T, step, pjson::answer(pcr::identifier_set<24>), pjson::must));
};

template <>
struct pjson::Describe<pelmora::Order> {
  using T = pelmora::Order;
  // The order of the fields is the key order the page receives, so moving one changes the written
  // text even though reading stays the same.
  static constexpr auto desc = pjson::record<T>(
      "Order", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, source, pjson::answer(pcr::identifier<16>)), PELMORA_F(T, source_fa, pjson::answer(pcr::text<60>)),
      PELMORA_F(T, status, pjson::answer(pcr::identifier_set<24>), pjson::must),
      PELMORA_F(T, status_fa, pjson::answer(pcr::text<60>)), PELMORA_F(T, reason_fa, pjson::answer(pcr::text<400>)),
      PELMORA_F(T, currency, pjson::answer(pcr::text<8>)), PELMORA_F(T, spend_n, pjson::answer(pcr::count)),
      PELMORA_F(T, vat_n, pjson::answer(pcr::count)), PELMORA_F(T, topup_n, pjson::answer(pcr::count)),
      PELMORA_F(T, payable_n, pjson::answer(pcr::count)), PELMORA_F(T, total_n, pjson::answer(pcr::count)),
      PELMORA_F(T, wallet_n, pjson::answer(pcr::count)), PELMORA_F(T, gateway_n, pjson::answer(pcr::count)),
      PELMORA_F(T, gateway_minor, pjson::answer(pcr::count)), PELMORA_F(T, quote_expires, pjson::answer(pcr::time)),
      PELMORA_F(T, pay_expires, pjson::answer(pcr::time)), PELMORA_F(T, checkout_url, pjson::answer(pcr::checkout_url)),
      PELMORA_F(T, created, pjson::answer(pcr::not_negative_time)), PELMORA_F(T, paid, pjson::answer(pcr::time)),
      PELMORA_F(T, fulfilled, pjson::answer(pcr::time)), PELMORA_F(T, lines, pjson::answer(pcr::lines_20)),
      PELMORA_F(T, preview), PELMORA_F(T, timeline, pjson::answer(pcr::timeline_60)));
};

template <>
struct pjson::Describe<pelmora::OrderPage> {
  using T = pelmora::OrderPage;
  static constexpr auto desc = pjson::record<T>("OrderPage", pjson::Unknown::Skip,
                                                PELMORA_F(T, items, pjson::answer(pcr::orders_100)),
                                                PELMORA_F(T, next, pjson::answer(pcr::time)));
};

template <>
struct pjson::Describe<pelmora::WorkReceipt> {
  using T = pelmora::WorkReceipt;
  static constexpr auto desc = pjson::record<T>(
      "WorkReceipt", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, kind, pjson::answer(pcr::identifier<40>)), PELMORA_F(T, kind_fa, pjson::answer(pcr::text<60>)),
      PELMORA_F(T, model, pjson::answer(pcr::text<80>)), PELMORA_F(T, units, pjson::answer(pcr::count)),
      PELMORA_F(T, held_n, pjson::answer(pcr::count)), PELMORA_F(T, charged_n, pjson::answer(pcr::count)),
      PELMORA_F(T, unpaid_n, pjson::answer(pcr::count)), PELMORA_F(T, refunded_n, pjson::answer(pcr::count)),
      PELMORA_F(T, net_n, pjson::answer(pcr::count)), PELMORA_F(T, status, pjson::answer(pcr::identifier<24>)),
      PELMORA_F(T, status_fa, pjson::answer(pcr::text<60>)), PELMORA_F(T, reason_fa, pjson::answer(pcr::text<400>)),
      PELMORA_F(T, created, pjson::answer(pcr::not_negative_time)), PELMORA_F(T, via, pjson::answer(pcr::identifier<16>)));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record<&pelmora::finish_receipt>();
};

template <>
struct pjson::Describe<pelmora::WorkReceiptPage> {
  using T = pelmora::WorkReceiptPage;
  static constexpr auto desc = pjson::record<T>("WorkReceiptPage", pjson::Unknown::Skip,
                                                PELMORA_F(T, items, pjson::answer(pcr::receipts_50)),
                                                PELMORA_F(T, next, pjson::answer(pcr::time)));
};

template <>
struct pjson::Describe<pelmora::AuditEntry> {
  using T = pelmora::AuditEntry;
  // The text limits differ from field to field, and detail has by far the largest at 1200. Only
  // seq and at can refuse an entry; a text that does not read leaves its member empty.
  static constexpr auto desc = pjson::record<T>(
      "AuditEntry", pjson::Unknown::Skip, PELMORA_F(T, seq, pjson::answer(pcr::signed_int), pjson::must),
      PELMORA_F(T, at, pjson::answer(pcr::audit_number), pjson::must),
      PELMORA_F(T, business_id, pjson::answer(pcr::text<100>)), PELMORA_F(T, actor_id, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, username, pjson::answer(pcr::text<100>)), PELMORA_F(T, actor_kind, pjson::answer(pcr::text<20>)),
      PELMORA_F(T, via, pjson::answer(pcr::text<20>)), PELMORA_F(T, action, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, target_type, pjson::answer(pcr::text<60>)), PELMORA_F(T, target_id, pjson::answer(pcr::text<200>)),
      PELMORA_F(T, result, pjson::answer(pcr::text<12>)), PELMORA_F(T, classification, pjson::answer(pcr::text<20>)),
      PELMORA_F(T, ip, pjson::answer(pcr::text<64>)), PELMORA_F(T, detail, pjson::answer(pcr::text<1200>)));
};

template <>
struct pjson::Describe<pelmora::AuditPageView> {
  using T = pelmora::AuditPageView;
  // items is required here, unlike in the order and receipt pages, so an answer without it is a
  // failure and not an empty log.
  static constexpr auto desc = pjson::record<T>(
      "AuditPageView", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::audit_items), pjson::must),
      PELMORA_F(T, next, pjson::answer(pcr::signed_int)));
};

template <>
struct pjson::Describe<pelmora::AuditVerifyView> {
  using T = pelmora::AuditVerifyView;
  // With no required member, even an answer that holds none of these keys can be read, giving ok
  // false, 0 checked and no reason.
  static constexpr auto desc = pjson::record<T>(
      "AuditVerifyView", pjson::Unknown::Skip, PELMORA_F(T, ok, pjson::answer(pcr::flag)),
      PELMORA_F(T, checked, pjson::answer(pcr::count)), PELMORA_F(T, reason, pjson::answer(pcr::text_set<300>)));
};

