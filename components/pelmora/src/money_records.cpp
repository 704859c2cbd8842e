/*
 * Turns JSON answers about wallets, plans, top-ups and estimates into typed views, and holds the
 * field rules those views need. Most answers go straight to read_answer for their type, while the
 * small readers above them pick single values out of loosely shaped JSON and write them to an out
 * parameter. is_money_text also checks amounts before they are sent, and subscription_state
 * derives a display state from a stored row and the current time.
 */
#include "answer_result.hpp"
#include "pelmora/money_records.hpp"

#include <cmath>

#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

// The whole days from now to `t`, rounded up; 0 below 1 and for what is not a number.
std::int64_t days_to(double t, double now) {
  // Both times are in seconds: 129600 seconds ahead is 1.5 days and gives 2.
  const double d = std::ceil((t - now) / 86400.0);
  if (std::isnan(d) || d < 1) return 0;
  // The literal rounds to 2 to the power 63 as a double, one more than INT64_MAX, and converting
  // such a value would be undefined. Positive infinity ends here too.
  if (d >= 9223372036854775807.0) return INT64_MAX;
  return static_cast<std::int64_t>(d);
}

}  // namespace

// Lists stored statuses only; "none", "trial" and "cancelled" are states that subscription_state
// derives and are refused here.
bool is_subscription_status(std::string_view status) noexcept {
  return status == "active" || status == "grace" || status == "expired";
}

bool is_money_currency(std::string_view code) noexcept { return is_currency_code(code); }

// A row whose limit tests false gets plan_part 0, whatever was read into it before.
bool finish_promise(PromiseRow& row) {
  if (!row.limit) row.plan_part = 0;
  return true;
}

bool is_plan_entry(const nlohmann::json& entry) {
  return json_clean_line(member(entry, "kind"), 10) == "plan";
}

// Returns false for anything but an object, with out already emptied. An empty object is accepted
// and gives no pairs.
bool read_promise_pairs(const nlohmann::json* value, std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  if (value == nullptr || !value->is_object()) return false;
  std::size_t looked = 0;
  for (const auto& [key, v] : value->get_ref<const nlohmann::json::object_t&>()) {
    // Skipped entries count too: with 5 booleans among the first 20 entries, at most 15 pairs come
    // out.
    if (looked++ == 20) break;
    std::string text;
    if (v.is_string()) text = json_clean_line(&v, 80);
    else if (v.is_number()) text = pjson::value_to_text(v);
    else continue;
    out.emplace_back(std::string(core::truncate_scalars(key, 40)), std::move(text));
  }
  return true;
}

bool read_language_name(const nlohmann::json* entry, std::string& out) {
  const nlohmann::json* name = entry != nullptr ? member(*entry, "name") : nullptr;
  // "native" is used only when no "name" member is found; a "name" that is present but unusable is
  // not replaced.
  if (name == nullptr && entry != nullptr) name = member(*entry, "native");
  out = json_clean_line(name, 40);
  return true;
}

bool read_mode_is_manual(const nlohmann::json* value, bool& out) {
  out = json_clean_line(value, 10) == "manual";
  return true;
}

bool read_first_reason(const nlohmann::json* value, std::optional<std::string>& out) {
  out.reset();
  // Looks at the first element alone, so a usable code further back does not help. On failure out
  // stays empty.
  if (value == nullptr || !value->is_array() || value->empty()) return false;
  std::string code = json_clean_line(member(value->front(), "code"), 40);
  if (code.empty()) return false;
  out = std::move(code);
  return true;
}

// "finance" and "cost" must be objects, while for "permission" it is enough to be found.
bool has_estimate_answers(const nlohmann::json& answer) {
  const nlohmann::json* answers = member(answer, "answers");
  if (answers == nullptr || !answers->is_object()) return false;
  const nlohmann::json* finance = member(*answers, "finance");
  const nlohmann::json* cost = member(*answers, "cost");
  return finance != nullptr && finance->is_object() && cost != nullptr && cost->is_object() &&
         member(*answers, "permission") != nullptr;
}

ClientResult<WalletView> read_wallet(const nlohmann::json& answer) { return read_answer<WalletView>(answer); }
ClientResult<BrandAccountView> read_brand_account(const nlohmann::json& answer) {
  return read_answer<BrandAccountView>(answer);
}
ClientResult<BrandPromisesView> read_allowances(const nlohmann::json& answer) {
  return read_answer<BrandPromisesView>(answer);
}
ClientResult<RenewalsView> read_renewals(const nlohmann::json& answer) { return read_answer<RenewalsView>(answer); }
ClientResult<BrandStorageView> read_brand_storage(const nlohmann::json& answer) {
  return read_answer<BrandStorageView>(answer);
}
ClientResult<LocalesView> read_locales(const nlohmann::json& answer) { return read_answer<LocalesView>(answer); }
ClientResult<AccountPrefsView> read_account_prefs(const nlohmann::json& answer) {
  return read_answer<AccountPrefsView>(answer);
}
ClientResult<RateView> read_exchange_rate(const nlohmann::json& answer) { return read_answer<RateView>(answer); }
ClientResult<PlansView> read_store_plans(const nlohmann::json& answer) { return read_answer<PlansView>(answer); }
ClientResult<TopupView> read_topup_answer(const nlohmann::json& answer) { return read_answer<TopupView>(answer); }
ClientResult<PlanPurchaseView> read_plan_purchase(const nlohmann::json& answer) {
  return read_answer<PlanPurchaseView>(answer);
}

// There are three outcomes: an error when "allowed" is not a boolean, an empty optional when the
// rest does not form an estimate, and otherwise the estimate.
ClientResult<std::optional<WorkEstimateView>> read_work_estimate(const nlohmann::json& answer) {
  const nlohmann::json* allowed = member(answer, "allowed");
  if (allowed == nullptr || !allowed->is_boolean()) return core::unexpected(ClientErrorKind::InvalidResponse);
  return pjson::from_answer<WorkEstimateView>(answer);
}

std::vector<AllowanceLine> read_allowance_summary(const nlohmann::json& answer) {
  auto r = pjson::from_answer<AllowanceSummary>(answer);
  // An unreadable answer gives an empty list, which the caller cannot tell from a summary without
  // items.
  return r ? std::move(r->items) : std::vector<AllowanceLine>{};
}

std::optional<AddOn> read_addon(const nlohmann::json& entry) { return pjson::from_answer<AddOn>(entry); }

std::string read_identifier(const nlohmann::json* value, std::size_t n) {
  // Asks for one more than n, so that an overlong value can still show as too long in
  // is_identifier; cut at n, it could pass as a shorter identifier.
  std::string s = json_clean_line(value, n + 1);
  return is_identifier(s, n) ? s : std::string();
}

// Wants plain digits with at most one dot and at least one digit other than zero. "12.50" splits
// into "12" and "50" and passes; ".5" has no whole part, "-3" has a sign and "0.00" is zero, so
// all three fail.
bool is_money_text(std::string_view text, std::size_t max_bytes) noexcept {
  const std::string_view t = core::trim_white_space(text);
  if (t.empty() || t.size() > max_bytes) return false;
  const std::size_t dot = t.find('.');
  // Without a dot, find gives npos and substr takes the whole text. A second dot lands in frac and
  // fails the digit test.
  const std::string_view whole = t.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  const auto digits = [](std::string_view s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (whole.empty() || !digits(whole) || !digits(frac)) return false;
  for (char c : t)
    if (c >= '1' && c <= '9') return true;
  return false;
}

// The order of the tests sets the priority: grace wins over a period that has ended, and an ended
// period wins over trial and cancelled. An active row whose period ended a second ago is "expired"
// with 0 days.
SubscriptionState subscription_state(const std::optional<SubscriptionRow>& s, double now) {
  if (!s) return {"none", std::nullopt};
  if (s->status == "grace") {
    if (s->grace_until) return {"grace", days_to(*s->grace_until, now)};
    return {"grace", std::nullopt};
  }
  if (s->status == "expired" || (s->period_end && now >= *s->period_end)) return {"expired", 0};
  // A trial that is also set to cancel at its end shows as "trial".
  const char* state = s->trial ? "trial" : s->cancel_at_end ? "cancelled" : "active";
  if (s->period_end) return {state, days_to(*s->period_end, now)};
  return {state, std::nullopt};
}

}  // namespace pelmora
