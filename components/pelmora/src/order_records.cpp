/*
 * Checks the lines of a cart, turns them into the JSON text of a quote request, and reads order,
 * audit, receipt and add-on answers into typed values. check_cart_lines holds the rules and
 * cart_quote_body only converts, so the check has to pass before the body is built. The pjson
 * descriptions between them decide which members go out for each kind of line. The readers at the
 * end hand a failed read on as a ClientResult, apart from the add-on page, which falls back to an
 * empty list.
 */
#include "answer_result.hpp"
#include "pelmora/order_records.hpp"

#include <set>

#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

// The lines of the quote request, each with the members its kind sends.
struct PlanQuote {
  std::string business_id, product_id;
};
struct AddonQuote {
  std::string business_id, product_id;
  std::int64_t quantity = 0;
};
struct CreditQuote {
  std::string business_id, amount_usd;
};
struct TopupQuote {
  std::string amount_usd;
};
using QuoteLine = std::variant<AddonQuote, PlanQuote, CreditQuote, TopupQuote>;
struct QuoteBody {
  std::string idem;
  std::vector<QuoteLine> lines;
};

// Judges the text without its outer white space, so a caller that sends it has to trim it too, as
// cart_quote_body does. At most two characters may follow the dot: "12.345" has size 6 and its dot
// at 2, so 6 - 2 - 1 = 3 and it is refused, while "12.34" leaves 2 and goes on to is_money_text.
bool is_amount(std::string_view amount) {
  const std::string_view t = core::trim_white_space(amount);
  if (const auto dot = t.find('.'); dot != std::string_view::npos && t.size() - dot - 1 > 2) return false;
  return is_money_text(t, 12);
}

}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::PlanQuote> {
  using T = pelmora::PlanQuote;
  static constexpr auto desc = pjson::record<T>("PlanQuote", pjson::Unknown::Skip, pjson::fld<&T::business_id>("business_id"),
                                                pjson::fld<&T::product_id>("product_id"));
};
template <>
struct pjson::Describe<pelmora::AddonQuote> {
  using T = pelmora::AddonQuote;
  static constexpr auto desc = pjson::record<T>("AddonQuote", pjson::Unknown::Skip, pjson::fld<&T::business_id>("business_id"),
                                                pjson::fld<&T::product_id>("product_id"), pjson::fld<&T::quantity>("quantity"));
};
template <>
struct pjson::Describe<pelmora::CreditQuote> {
  using T = pelmora::CreditQuote;
  static constexpr auto desc = pjson::record<T>("CreditQuote", pjson::Unknown::Skip,
                                                pjson::fld<&T::business_id>("business_id"), pjson::fld<&T::amount_usd>("amount_usd"));
};
template <>
struct pjson::Describe<pelmora::TopupQuote> {
  using T = pelmora::TopupQuote;
  static constexpr auto desc =
      pjson::record<T>("TopupQuote", pjson::Unknown::Skip, pjson::fld<&T::amount_usd>("amount_usd"));
};
template <>
struct pjson::DescribeVariant<pelmora::QuoteLine> {
  // The line structs hold no kind of their own. The four names given here have to stay equal to
  // the ones check_cart_lines and cart_quote_body compare.
  static constexpr auto desc = pjson::variants<pelmora::QuoteLine>(
      "QuoteLine", pjson::internally("kind"), pjson::alt<pelmora::AddonQuote>("addon"), pjson::alt<pelmora::PlanQuote>("plan"),
      pjson::alt<pelmora::CreditQuote>("ai_credit"), pjson::alt<pelmora::TopupQuote>("wallet_topup"));
};
template <>
struct pjson::Describe<pelmora::QuoteBody> {
  using T = pelmora::QuoteBody;
  static constexpr auto desc =
      pjson::record<T>("QuoteBody", pjson::Unknown::Skip, pjson::fld<&T::idem>("idem"), pjson::fld<&T::lines>("lines"));
};

namespace pelmora {

bool check_cart_lines(const std::vector<CartLine>& lines) {
  if (lines.empty() || lines.size() > 20) return false;
  std::set<std::string_view> planned;
  for (const CartLine& l : lines) {
    if (l.kind == "plan") {
      if (!is_valid_cloud_id(l.business_id) || !is_valid_cloud_id(l.product_id)) return false;
      // One plan line per business: insert reports false for an id that is already in the set.
      // Add-on lines are not tracked, so they may repeat. The set holds views into `lines`, which
      // outlives it.
      if (!planned.insert(l.business_id).second) return false;
    } else if (l.kind == "addon") {
      if (!is_valid_cloud_id(l.business_id) || !is_valid_cloud_id(l.product_id)) return false;
      if (l.quantity < 1 || l.quantity > 1000) return false;
    } else if (l.kind == "ai_credit") {
      if (!is_valid_cloud_id(l.business_id) || !is_amount(l.amount_usd)) return false;
    } else if (l.kind == "wallet_topup") {
      if (!is_amount(l.amount_usd)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// A line of a kind not listed here is left out without an error; check_cart_lines is what refuses
// it.
std::string cart_quote_body(const std::vector<CartLine>& lines, std::string_view idem) {
  QuoteBody body{std::string(idem), {}};
  for (const CartLine& l : lines) {
    const std::string amount(core::trim_white_space(l.amount_usd));
    if (l.kind == "addon") body.lines.emplace_back(AddonQuote{l.business_id, l.product_id, l.quantity});
    else if (l.kind == "plan") body.lines.emplace_back(PlanQuote{l.business_id, l.product_id});
    else if (l.kind == "ai_credit") body.lines.emplace_back(CreditQuote{l.business_id, amount});
    else if (l.kind == "wallet_topup") body.lines.emplace_back(TopupQuote{amount});
  }
  return pjson::to_text(body);
}

bool is_checkout_text(std::string_view text) noexcept {
  if (!text.starts_with("https://") || text.size() > 2048 || text.find('#') != std::string_view::npos) return false;
  // The loop below decodes scalar by scalar, so the encoding is checked first.
  if (!core::is_valid_utf8(text)) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core::next_scalar(text, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || core::is_white_space(c)) return false;
  }
  // The prefix test guarantees 8 characters, so substr cannot throw in this noexcept function. A
  // rest of "shop:8443/a" gives the host "shop:8443"; with neither '/' nor '?' the whole rest is
  // the host.
  const std::string_view rest = text.substr(8);
  const std::string_view host = rest.substr(0, rest.find_first_of("/?"));
  if (host.empty()) return false;
  // ':' lets a port through. '@' is not in the set, so a user part before the host is refused, as
  // are non-ASCII letters.
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':'))
      return false;
  return true;
}

std::optional<std::string> is_checkout_url(std::string_view text) {
  if (!is_checkout_text(text)) return std::nullopt;
  return std::string(text);
}

// The limits count scalars of the trimmed text, not bytes, so padding does not help a short text
// reach 3.
bool is_charge_ticket_text(std::string_view text) {
  if (!core::is_valid_utf8(text)) return false;
  const std::size_t n = core::scalar_count(core::trim_white_space(text));
  return n >= 3 && n <= 2000;
}

// The discount has to be strictly below the list price: 80 against 100 passes, 100 against 100
// does not.
bool finish_promotion(Promotion& p) {
  return !p.promotion_title.empty() && p.percent_bp > 0 && p.list_n > 0 && p.discount_n > 0 && p.discount_n < p.list_n;
}

bool has_promotion_id(const nlohmann::json& detail) {
  const nlohmann::json* id = member(detail, "promotion_id");
  return id != nullptr && id->is_string() && !id->get_ref<const std::string&>().empty();
}

bool finish_receipt(WorkReceipt& r) {
  if (r.kind_fa.empty()) r.kind_fa = r.kind;
  return true;
}

// A missing value, a non-number, zero and a negative number all give false; 0.5 gives true. The
// return value is true in each case, so it says nothing about the flag.
bool read_positive_number_flag(const nlohmann::json* value, bool& out) {
  out = value != nullptr && value->is_number() && value->get<double>() > 0;
  return true;
}

ClientResult<Order> read_order(const nlohmann::json& answer) { return answer_result(pjson::from_answer<Order>(answer)); }
ClientResult<OrderPage> read_order_page(const nlohmann::json& answer) {
  return answer_result(pjson::from_answer<OrderPage>(answer));
}
ClientResult<AuditEntry> read_audit_entry(const nlohmann::json& entry) {
  return answer_result(pjson::from_answer<AuditEntry>(entry));
}
ClientResult<AuditPageView> read_audit_page(const nlohmann::json& answer) {
  return answer_result(pjson::from_answer<AuditPageView>(answer));
}
ClientResult<WorkReceiptPage> read_work_receipt_page(const nlohmann::json& answer) {
  return answer_result(pjson::from_answer<WorkReceiptPage>(answer));
}

// An answer that cannot be read gives the same empty list as a page without add-ons.
std::vector<AddOn> read_addon_page(const nlohmann::json& answer) {
  const nlohmann::json* items = member(answer, "items");
  return pjson::from_answer_with<std::vector<AddOn>>(rules::addons_page, items).value_or(std::vector<AddOn>{});
}

}  // namespace pelmora
