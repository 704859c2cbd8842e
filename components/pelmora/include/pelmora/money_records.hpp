/*
 * Holds the value types for the cloud's money answers and, for those read from JSON, a
 * compile-time table that tells the engine which member to fill, by which rule and from which
 * place in the answer. A read function takes the parsed answer, the tables fill the nested records
 * from it, and the result comes back as a ClientResult, an optional or a plain list. A failed must
 * field or record check refuses its record, while the other fields are read leniently. The named
 * rules and their check functions are declared ahead of the tables, which refer to them by
 * address.
 */
#pragma once
// The money answers of the cloud service: the wallet, a brand's account, plan allowances and
// renewals, add-ons and storage, locales, preferences, the exchange rate, the plan store, top-up
// and purchase answers and the price check of metered work. Each record is read leniently from
// the service's answer and written to the page in the same declaration's key order.
//
// Members ending in `_n` are amounts in billionths of a US dollar, `amount_minor` in the minor
// unit of its currency; times are Unix seconds. No reader converts them.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"

namespace pelmora {

// An amount written in a currency, with the rate behind it.
struct DisplayAmountRow {
  // The only must field of the row: an amount without a usable currency is refused as a whole, and
  // the optional that holds it stays empty.
  std::string currency;
  // The number and the ready-made text are read separately, so either can be present without the
  // other; test both before showing an amount.
  std::optional<std::int64_t> minor;
  std::optional<std::string> text;
  std::optional<std::int64_t> rate_u;
  std::optional<double> rate_at;
  bool stale = false;
  // Compares member by member, so a new member joins the comparison by itself. Doubles are
  // compared exactly, with no tolerance.
  friend bool operator==(const DisplayAmountRow&, const DisplayAmountRow&) = default;
};
using MoneyDisplay = DisplayAmountRow;

// A brand's subscription; absent unless its status is "active", "grace" or "expired".
struct SubscriptionRow {
  // One of the three accepted statuses on a row that was read from an answer, because the field is
  // must and its rule checks the word.
  std::string status;
  std::string product_code;
  // No value means that the answer gave no usable time; do not turn it into 0, which as Unix
  // seconds is the start of 1970.
  std::optional<double> period_end;
  std::optional<double> grace_until;
  bool cancel_at_end = false;
  bool trial = false;
  friend bool operator==(const SubscriptionRow&, const SubscriptionRow&) = default;
};
using BrandSubscription = SubscriptionRow;

// One brand the wallet serves; refused without valid tenant and business ids.
struct WalletBrand {
  // Both ids are must fields, so a brand that was read can be addressed by tenant_id and
  // business_id without testing them for emptiness.
  std::string tenant_id;
  std::string tenant_name;
  std::string business_id;
  std::string name;
  bool active = false;
  std::string plan_title;
  // A subscription with an unknown status empties this member only. The brand itself stays, since
  // its must fields are the two ids.
  std::optional<SubscriptionRow> subscription;
  std::int64_t ai_total_n = 0;
  std::int64_t plan_ai_n = 0;
  std::optional<double> plan_ends;
  friend bool operator==(const WalletBrand&, const WalletBrand&) = default;
};
using WalletBrandRow = WalletBrand;

// One movement of the wallet.
struct WalletEntry {
  std::string id;
  // Read by the signed rule, so a movement can be negative: 2.50 dollars leaving the wallet is
  // -2500000000.
  std::int64_t amount_n = 0;
  std::string kind;
  std::string kind_fa;
  // Plain cleaned text here, not held to the id rule that WalletBrand uses, so it may be empty or
  // unfit for a call that needs a brand id.
  std::string business_id;
  std::string note;
  // Not optional, so a missing time stays 0; treat 0 as unknown and not as a date.
  double created = 0;
  friend bool operator==(const WalletEntry&, const WalletEntry&) = default;
};
using WalletHistoryRow = WalletEntry;

// One top-up request with its decision.
struct TopUpPayment {
  std::string id;
  std::string currency;
  // Scaled differently from usd_n, so the two must not be added or compared. With a currency of
  // two decimals, 1000 here is 10.00, while ten dollars in usd_n is 10000000000.
  std::int64_t amount_minor = 0;
  std::int64_t usd_n = 0;
  std::string method;
  std::string reference;
  std::string status;
  std::string decision_note;
  double created = 0;
  friend bool operator==(const TopUpPayment&, const TopUpPayment&) = default;
};
using TopupRow = TopUpPayment;
using TopUp = TopUpPayment;

// The history and top-up rows have no must field, so an empty object in those lists can still give
// a row with an empty id. Check the id before using it as a key. Brands are stricter, because
// their ids are required.
struct WalletView {
  std::int64_t balance_n = 0;
  std::optional<DisplayAmountRow> display;
  std::vector<WalletBrand> brands;
  std::vector<WalletEntry> history;
  std::vector<TopUpPayment> topups;
  friend bool operator==(const WalletView&, const WalletView&) = default;
};

// A flat copy of an answer that nests its "plan" and "ai" parts. The total and its parts are read
// one by one and no record check ties them together, so do not rely on plan_n, bought_n and
// other_n adding up to ai_total_n.
struct BrandAccountView {
  std::string business_id;
  bool active = false;
  std::optional<SubscriptionRow> subscription;
  std::string plan_code;
  std::string plan_title;
  std::int64_t ai_total_n = 0;
  std::int64_t plan_n = 0;
  std::int64_t bought_n = 0;
  std::int64_t other_n = 0;
  std::optional<double> plan_ends;
  bool can_buy = false;
  bool payer_is_me = false;
  bool rule_on = false;
  friend bool operator==(const BrandAccountView&, const BrandAccountView&) = default;
};

// One allowance of the brand's plan; refused without a key.
struct PromiseRow {
  std::string key;
  std::string label;
  // The four words with a default in this row (unit, period, scope, source) all go through
  // identifier_set, so a row always has a word to switch on. Code that tests them must expect
  // words beyond these defaults, as the rule checks form and not a fixed list.
  std::string unit = "count";
  // No limit given and a limit of 0 are different states; value_or(0) would merge them. The same
  // holds for left and total_left_n.
  std::optional<std::int64_t> limit;
  std::int64_t plan_part = 0;
  std::int64_t addon_part = 0;
  std::int64_t used = 0;
  std::optional<std::int64_t> left;
  std::string period = "none";
  std::optional<double> renews_at;
  std::string scope = "brand";
  std::string source = "none";
  std::int64_t bought_n = 0;
  std::int64_t gift_n = 0;
  std::int64_t migrated_n = 0;
  std::int64_t refunded_n = 0;
  std::optional<std::int64_t> total_left_n;
  friend bool operator==(const PromiseRow&, const PromiseRow&) = default;
};

struct BrandPromisesView {
  bool active = false;
  std::string plan_title;
  std::vector<PromiseRow> items;
  friend bool operator==(const BrandPromisesView&, const BrandPromisesView&) = default;
};

// One line of the short allowance summary: texts cut, not cleaned.
struct AllowanceLine {
  std::string key;
  std::string label_fa;
  std::string unit;
  std::optional<std::int64_t> left;
  std::optional<double> renews_at;
  friend bool operator==(const AllowanceLine&, const AllowanceLine&) = default;
};
using AllowanceSummaryItem = AllowanceLine;

// A wrapper that gives the table an "items" member to describe; read_allowance_summary hands out
// only the vector inside.
struct AllowanceSummary {
  std::vector<AllowanceLine> items;
};

// A renewal needs a title and a time, its two must fields. Everything else falls back to a
// default, so business_id can be empty and the amounts can be 0.
struct RenewalRow {
  std::string kind;
  std::string business_id;
  std::string brand_name;
  std::string title;
  // Starts at 1 and is read by a rule whose lowest value is 1, so a quantity of 0 in the answer is
  // not taken over.
  std::int64_t quantity = 1;
  double renews_at = 0;
  bool auto_renew = false;
  std::int64_t amount_n = 0;
  std::int64_t vat_n = 0;
  std::int64_t total_n = 0;
  // Starts as true, unlike the other flags here, and is read by the strict boolean rule; a row
  // that lacks the member therefore counts as renewing with the subscription.
  bool with_subscription = true;
  friend bool operator==(const RenewalRow&, const RenewalRow&) = default;
};
using RenewalLine = RenewalRow;

// The needed sum and the shortfall are the service's own figures, stored as they come. Changing or
// filtering items does not update them.
struct RenewalsView {
  std::vector<RenewalRow> items;
  std::int64_t days = 7;
  std::int64_t wallet_n = 0;
  std::int64_t needed_n = 0;
  std::int64_t shortfall_n = 0;
  friend bool operator==(const RenewalsView&, const RenewalsView&) = default;
};

// One add-on of a brand; refused without a valid id.
struct AddOn {
  std::string id;
  std::string title;
  std::string dimension;
  std::string dimension_fa;
  std::int64_t amount = 0;
  std::int64_t quantity = 1;
  std::optional<double> period_end;
  bool auto_renew = false;
  std::string status;
  bool payer_is_me = false;
  bool can_turn_on = false;
  bool can_turn_off = false;
  friend bool operator==(const AddOn&, const AddOn&) = default;
};
using BrandAddon = AddOn;

// state and phase start with usable words, so an answer without them reads as active storage with
// no phase. The day counts and the delete time are optional, and an absent one must not be shown
// as 0.
struct BrandStorageView {
  std::int64_t objects = 0;
  std::string state = "active";
  bool read_only = false;
  std::string phase = "none";
  std::optional<std::int64_t> day;
  std::optional<std::int64_t> days_left;
  std::optional<double> delete_at;
  friend bool operator==(const BrandStorageView&, const BrandStorageView&) = default;
};

struct LanguageOption {
  std::string code;
  std::string name;
  bool ready = false;
  friend bool operator==(const LanguageOption&, const LanguageOption&) = default;
};
using LanguageRow = LanguageOption;
using LanguageInfo = LanguageOption;

struct CurrencyOption {
  std::string code;
  std::string name_fa;
  std::string name_en;
  std::string symbol;
  // How many digits of a minor amount stand after the point: 1234 is 12.34 with two decimals and
  // 1234 with none. The rule in the table bounds it at 6.
  std::int64_t decimals = 0;
  friend bool operator==(const CurrencyOption&, const CurrencyOption&) = default;
};
using CurrencyRow = CurrencyOption;
using CurrencyInfo = CurrencyOption;

struct LocalesView {
  std::vector<LanguageOption> languages;
  std::vector<CurrencyOption> currencies;
  std::string suggested_language;
  std::string suggested_currency;
  friend bool operator==(const LocalesView&, const LocalesView&) = default;
};

struct AccountPrefsView {
  std::string language;
  std::string currency;
  bool chosen = false;
  friend bool operator==(const AccountPrefsView&, const AccountPrefsView&) = default;
};

// rate_u and at are both optional and read independently, so a rate can come without its time.
// stale and manual start as false, which means that a missing flag looks like a fresh automatic
// rate.
struct RateView {
  std::string currency;
  std::optional<std::int64_t> rate_u;
  std::optional<double> at;
  bool stale = false;
  bool manual = false;
  std::string note_fa;
  friend bool operator==(const RateView&, const RateView&) = default;
};

// A plan of the store; refused unless its kind is "plan" and its id valid.
struct PlanOffer {
  std::string id;
  std::string code;
  std::string title;
  std::string description;
  std::int64_t price_n = 0;
  std::int64_t ai_allowance_n = 0;
  std::optional<std::int64_t> members;
  std::vector<std::string> features;
  // A vector of pairs and not a map, so the order is kept and the same first text can occur twice;
  // do not look entries up as if the first text were unique.
  std::vector<std::pair<std::string, std::string>> promise;
  std::optional<DisplayAmountRow> display;
  friend bool operator==(const PlanOffer&, const PlanOffer&) = default;
};
using PlanRow = PlanOffer;

// Has no display unless the service sends a usable one; price_n, in billionths of a dollar, is the
// figure that is there in every case.
struct AddonOffer {
  std::string id;
  std::string code;
  std::string title;
  std::string description;
  std::string dimension;
  std::string dimension_fa;
  std::int64_t amount = 0;
  std::int64_t price_n = 0;
  std::optional<DisplayAmountRow> display;
  friend bool operator==(const AddonOffer&, const AddonOffer&) = default;
};
using AddonRow = AddonOffer;

// The VAT and exchange-rate members come from nested objects of the answer and are optional, so
// plans can be listed without a known rate. The currency and rate here belong to the whole list,
// while each offer carries its own display amount.
struct PlansView {
  std::vector<PlanOffer> items;
  std::vector<AddonOffer> addons;
  std::optional<std::int64_t> vat_bp;
  std::string currency;
  std::optional<std::int64_t> rate_u;
  std::optional<double> rate_at;
  bool rate_stale = false;
  std::string storage_rule;
  friend bool operator==(const PlansView&, const PlansView&) = default;
};

// The answer to one top-up call. It differs from the wallet's TopUpPayment, and the alias TopupRow
// names that other type, not this one. Here the id is required; in a wallet row it may be empty.
struct TopupView {
  std::string id;
  std::string currency;
  std::int64_t amount_minor = 0;
  std::int64_t usd_n = 0;
  std::string status;
  friend bool operator==(const TopupView&, const TopupView&) = default;
};

struct PlanPurchaseView {
  std::string title;
  std::int64_t charged_n = 0;
  std::int64_t wallet_n = 0;
  std::optional<double> takes_effect;
  friend bool operator==(const PlanPurchaseView&, const PlanPurchaseView&) = default;
};

// One of the service's checks (finance or permission).
struct CheckRow {
  bool ok = false;
  std::string code;
  std::string message;
  friend bool operator==(const CheckRow&, const CheckRow&) = default;
};
using CheckVerdict = CheckRow;

// Each of the three amounts can be missing alone. As the record has no must field, a present
// display does not promise that any amount is inside.
struct EstimateDisplay {
  std::optional<DisplayAmountRow> needed;
  std::optional<DisplayAmountRow> balance;
  std::optional<DisplayAmountRow> after;
  friend bool operator==(const EstimateDisplay&, const EstimateDisplay&) = default;
};
using CreditDisplay = EstimateDisplay;

// Combines the service's verdict with the figures behind it. allowed is the service's own decision
// and is not derived from permission, finance or the amounts, so code that decides whether work
// may start should ask it first.
struct WorkEstimateView {
  bool allowed = false;
  std::optional<std::string> reason;
  // Both checks start with ok false, so a check that gives no usable verdict counts as not passed.
  CheckRow permission;
  CheckRow finance;
  bool subscription_ok = true;
  std::int64_t balance_n = 0;
  std::int64_t needed_n = 0;
  std::int64_t estimate_n = 0;
  std::int64_t after_n = 0;
  bool free = false;
  std::optional<EstimateDisplay> display;
  friend bool operator==(const WorkEstimateView&, const WorkEstimateView&) = default;
};
using CreditCheck = WorkEstimateView;

// The answers: kind 10 when the answer is not an object or breaks a required member.
ClientResult<WalletView> read_wallet(const nlohmann::json& answer);
// No member at the top of this record is required, so an empty object succeeds and gives the
// defaults: inactive, no subscription, all amounts 0. Success here does not prove that the answer
// held account data. The same goes for the other readers up to read_store_plans.
ClientResult<BrandAccountView> read_brand_account(const nlohmann::json& answer);
ClientResult<BrandPromisesView> read_allowances(const nlohmann::json& answer);
ClientResult<RenewalsView> read_renewals(const nlohmann::json& answer);
ClientResult<BrandStorageView> read_brand_storage(const nlohmann::json& answer);
ClientResult<LocalesView> read_locales(const nlohmann::json& answer);
ClientResult<AccountPrefsView> read_account_prefs(const nlohmann::json& answer);
ClientResult<RateView> read_exchange_rate(const nlohmann::json& answer);
ClientResult<PlansView> read_store_plans(const nlohmann::json& answer);
// Stricter than its neighbours: TopupView has a must id, so an object without a valid id is kind
// 10 and not an empty top-up.
ClientResult<TopupView> read_topup_answer(const nlohmann::json& answer);
ClientResult<PlanPurchaseView> read_plan_purchase(const nlohmann::json& answer);
// Kind 10 when "allowed" is not a boolean; none ("no estimate") when the answers are incomplete.
ClientResult<std::optional<WorkEstimateView>> read_work_estimate(const nlohmann::json& answer);
// The first 20 entries of "items" (of any type), refused ones dropped. Never fails.
std::vector<AllowanceLine> read_allowance_summary(const nlohmann::json& answer);
// Takes a single entry and not a whole answer. A refusal is none and not an error kind, so a
// caller that walks a list can drop one bad add-on and keep the rest.
std::optional<AddOn> read_addon(const nlohmann::json& entry);

// The identifier rule: the cleaned line of at most n + 1 characters, kept when it is at most n
// bytes of ASCII letters, digits and "_"; else "".
std::string read_identifier(const nlohmann::json* value, std::size_t n);
// A positive decimal amount of 1 to `max_bytes` bytes after trimming: digits, an optional "." and
// digits, not all zeros.
bool is_money_text(std::string_view text, std::size_t max_bytes) noexcept;

// A word derived for display, with no JSON table of its own. It has more words than
// SubscriptionRow has statuses, so do not compare state with a row's status.
struct SubscriptionState {
  std::string state;  // "none", "grace", "expired", "trial", "cancelled" or "active"
  std::optional<std::int64_t> days;
  friend bool operator==(const SubscriptionState&, const SubscriptionState&) = default;
};
// A row that was read can only have the status active, grace or expired, so the other words have
// to come from an absent subscription or from the row's further members. The moment is passed in
// as now, in the same Unix seconds as the row's times.
SubscriptionState subscription_state(const std::optional<SubscriptionRow>& subscription, double now);

// Rules of the money records.
bool is_subscription_status(std::string_view status) noexcept;
// Used by the currency_code rule, which only CurrencyOption applies. Currencies in the other
// records are just short texts, so run this check before treating one of them as a code.
bool is_money_currency(std::string_view code) noexcept;
// Gets the filled row by non-const reference, so it can adjust members as well as refuse the row
// by returning false.
bool finish_promise(PromiseRow& row);
// Looks at the raw entry because "kind" is not a member of PlanOffer; once the record is filled,
// there is nothing left to test it on.
bool is_plan_entry(const nlohmann::json& entry);
bool read_promise_pairs(const nlohmann::json* value, std::vector<std::pair<std::string, std::string>>& out);
bool read_language_name(const nlohmann::json* entry, std::string& out);
bool read_mode_is_manual(const nlohmann::json* value, bool& out);
bool read_first_reason(const nlohmann::json* value, std::optional<std::string>& out);
// Also looks at the raw answer. Missing checks would otherwise turn into CheckRow defaults and
// look like a real refusal.
bool has_estimate_answers(const nlohmann::json& answer);

namespace rules {
inline constexpr AnswerRule subscription_status{.clean = Clean::Line, .max = 20, .check = &is_subscription_status};
// Sets no upper bound of its own: 1 passes, while 0 and negative numbers do not.
inline constexpr AnswerRule at_least_one{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .lo = 1};
inline constexpr AnswerRule currency_code{.clean = Clean::Line, .max = 8, .check = &is_money_currency};
inline constexpr AnswerRule promise_pairs = pjson::custom_rule<&read_promise_pairs>;
// Built with custom_object_rule, unlike the other custom rules here, because the name is taken
// from the language entry and not from one fixed member.
inline constexpr AnswerRule language_name = pjson::custom_object_rule<&read_language_name>;
inline constexpr AnswerRule mode_is_manual = pjson::custom_rule<&read_mode_is_manual>;
inline constexpr AnswerRule first_reason = pjson::custom_rule<&read_first_reason>;
// Shared by seven lists: three of the wallet, two of the locales and two of the plan store.
// Changing it changes the limit for all of them.
inline constexpr AnswerRule objects_200 = object_entry_list<200, 0>;
inline constexpr AnswerRule promise_rows = object_entry_list<40, 20>;
inline constexpr AnswerRule renewal_rows = object_entry_list<200, 100>;
// Refused entries use up places in the head: if 3 of the first 20 are refused, 17 remain, even
// when the answer holds more.
inline constexpr AnswerRule summary_items = entry_head<20, 0>;
}  // namespace rules

}  // namespace pelmora

// The specialisations stand outside namespace pelmora because C++ wants them in a namespace that
// encloses pjson::Describe. Keep each one above the tables that nest its type, since a
// specialisation has to be declared before its first use.
template <>
struct pjson::Describe<pelmora::DisplayAmountRow> {
  using T = pelmora::DisplayAmountRow;
  // PELMORA_F gets only the member's name, so renaming a member also renames its JSON key. The
  // order of the fields is the order of the keys written to the page.
  static constexpr auto desc = pjson::record<T>(
      "DisplayAmountRow", pjson::Unknown::Skip, PELMORA_F(T, currency, pjson::answer(pcr::text_set<8>), pjson::must),
      PELMORA_F(T, minor, pjson::answer(pcr::signed_int)), PELMORA_F(T, text, pjson::answer(pcr::first<40>)),
      PELMORA_F(T, rate_u, pjson::answer(pcr::signed_int)), PELMORA_F(T, rate_at, pjson::answer(pcr::time)),
      PELMORA_F(T, stale, pjson::answer(pcr::flag)));
};

template <>
struct pjson::Describe<pelmora::SubscriptionRow> {
  using T = pelmora::SubscriptionRow;
  // The two switches use the truthy rule and not flag as most records do; the rules are separate,
  // so swapping them can change which answers count as true.
  static constexpr auto desc = pjson::record<T>(
      "SubscriptionRow", pjson::Unknown::Skip,
      PELMORA_F(T, status, pjson::answer(pcr::subscription_status), pjson::must),
      PELMORA_F(T, product_code, pjson::answer(pcr::text<40>)), PELMORA_F(T, period_end, pjson::answer(pcr::time)),
      PELMORA_F(T, grace_until, pjson::answer(pcr::time)), PELMORA_F(T, cancel_at_end, pjson::answer(pcr::truthy)),
      PELMORA_F(T, trial, pjson::answer(pcr::truthy)));
};

template <>
struct pjson::Describe<pelmora::WalletBrand> {
  using T = pelmora::WalletBrand;
  // plan_title is read from "title" inside "plan" but remains a direct member of the record.
  // subscription names no rule, because its own table reads it.
  static constexpr auto desc = pjson::record<T>(
      "WalletBrand", pjson::Unknown::Skip, PELMORA_F(T, tenant_id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, tenant_name, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, business_id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, name, pjson::answer(pcr::text<100>)), PELMORA_F(T, active, pjson::answer(pcr::flag)),
      PELMORA_F(T, plan_title, pjson::answer(pcr::text<100>), pjson::at<"plan", "title">),
      PELMORA_F(T, subscription), PELMORA_F(T, ai_total_n, pjson::answer(pcr::count)),
      PELMORA_F(T, plan_ai_n, pjson::answer(pcr::count)), PELMORA_F(T, plan_ends, pjson::answer(pcr::time)));
};

template <>
struct pjson::Describe<pelmora::WalletEntry> {
  using T = pelmora::WalletEntry;
  static constexpr auto desc = pjson::record<T>(
      "WalletEntry", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, amount_n, pjson::answer(pcr::signed_int)), PELMORA_F(T, kind, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, kind_fa, pjson::answer(pcr::text<100>)), PELMORA_F(T, business_id, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, note, pjson::answer(pcr::text<300>)), PELMORA_F(T, created, pjson::answer(pcr::any_number)));
};

template <>
struct pjson::Describe<pelmora::TopUpPayment> {
  using T = pelmora::TopUpPayment;
  static constexpr auto desc = pjson::record<T>(
      "TopUpPayment", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, currency, pjson::answer(pcr::text<8>)), PELMORA_F(T, amount_minor, pjson::answer(pcr::signed_int)),
      PELMORA_F(T, usd_n, pjson::answer(pcr::signed_int)), PELMORA_F(T, method, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, reference, pjson::answer(pcr::text<100>)), PELMORA_F(T, status, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, decision_note, pjson::answer(pcr::text<300>)),
      PELMORA_F(T, created, pjson::answer(pcr::any_number)));
};

template <>
struct pjson::Describe<pelmora::WalletView> {
  using T = pelmora::WalletView;
  static constexpr auto desc = pjson::record<T>(
      "WalletView", pjson::Unknown::Skip, PELMORA_F(T, balance_n, pjson::answer(pcr::signed_int)),
      PELMORA_F(T, display), PELMORA_F(T, brands, pjson::answer(pcr::objects_200)),
      PELMORA_F(T, history, pjson::answer(pcr::objects_200)), PELMORA_F(T, topups, pjson::answer(pcr::objects_200)));
};

template <>
struct pjson::Describe<pelmora::BrandAccountView> {
  using T = pelmora::BrandAccountView;
  // The at paths flatten "plan" and "ai". A field without a path is looked up under its own name
  // at the top of the answer, so dropping a path would quietly leave the member at its default.
  static constexpr auto desc = pjson::record<T>(
      "BrandAccountView", pjson::Unknown::Skip, PELMORA_F(T, business_id, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, active, pjson::answer(pcr::flag)), PELMORA_F(T, subscription),
      PELMORA_F(T, plan_code, pjson::answer(pcr::text<40>), pjson::at<"plan", "code">),
      PELMORA_F(T, plan_title, pjson::answer(pcr::text<100>), pjson::at<"plan", "title">),
      PELMORA_F(T, ai_total_n, pjson::answer(pcr::count), pjson::at<"ai", "total_n">),
      PELMORA_F(T, plan_n, pjson::answer(pcr::count), pjson::at<"ai", "plan_n">),
      PELMORA_F(T, bought_n, pjson::answer(pcr::count), pjson::at<"ai", "bought_n">),
      PELMORA_F(T, other_n, pjson::answer(pcr::count), pjson::at<"ai", "other_n">),
      PELMORA_F(T, plan_ends, pjson::answer(pcr::time), pjson::at<"ai", "plan_ends">),
      PELMORA_F(T, can_buy, pjson::answer(pcr::flag)), PELMORA_F(T, payer_is_me, pjson::answer(pcr::flag)),
      PELMORA_F(T, rule_on, pjson::answer(pcr::flag)));
};

template <>
struct pjson::Describe<pelmora::PromiseRow> {
  using T = pelmora::PromiseRow;
  // label is the one field here whose source name differs: it is read from "label_fa". Renaming
  // the member leaves that lookup intact but changes the key that is written.
  static constexpr auto desc = pjson::record<T>(
      "PromiseRow", pjson::Unknown::Skip, PELMORA_F(T, key, pjson::answer(pcr::identifier_set<40>), pjson::must),
      PELMORA_F(T, label, pjson::answer(pcr::text<80>), pjson::at<"label_fa">),
      PELMORA_F(T, unit, pjson::answer(pcr::identifier_set<16>)),
      PELMORA_F(T, limit, pjson::answer(pcr::non_negative)), PELMORA_F(T, plan_part, pjson::answer(pcr::count)),
      PELMORA_F(T, addon_part, pjson::answer(pcr::count)), PELMORA_F(T, used, pjson::answer(pcr::count)),
      PELMORA_F(T, left, pjson::answer(pcr::non_negative)), PELMORA_F(T, period, pjson::answer(pcr::identifier_set<16>)),
      PELMORA_F(T, renews_at, pjson::answer(pcr::time)), PELMORA_F(T, scope, pjson::answer(pcr::identifier_set<16>)),
      PELMORA_F(T, source, pjson::answer(pcr::identifier_set<16>)), PELMORA_F(T, bought_n, pjson::answer(pcr::count)),
      PELMORA_F(T, gift_n, pjson::answer(pcr::count)), PELMORA_F(T, migrated_n, pjson::answer(pcr::count)),
      PELMORA_F(T, refunded_n, pjson::answer(pcr::count)),
      PELMORA_F(T, total_left_n, pjson::answer(pcr::non_negative)));
  // Runs finish_promise on the row as part of reading it, so code that fills a PromiseRow by hand
  // does not get that step.
  static constexpr pjson::AnswerRecord answer = pjson::answer_record<&pelmora::finish_promise>();
};

template <>
struct pjson::Describe<pelmora::BrandPromisesView> {
  using T = pelmora::BrandPromisesView;
  static constexpr auto desc = pjson::record<T>(
      "BrandPromisesView", pjson::Unknown::Skip, PELMORA_F(T, active, pjson::answer(pcr::flag)),
      PELMORA_F(T, plan_title, pjson::answer(pcr::text<80>), pjson::at<"plan", "title">),
      PELMORA_F(T, items, pjson::answer(pcr::promise_rows)));
};

template <>
struct pjson::Describe<pelmora::AllowanceLine> {
  using T = pelmora::AllowanceLine;
  // The key, label and unit are all must, so a line lacking one is dropped. The time goes through
  // any_number and left through signed_int, both different from the rules of PromiseRow, so the
  // same allowance can read differently in the two records.
  static constexpr auto desc = pjson::record<T>(
      "AllowanceLine", pjson::Unknown::Skip, PELMORA_F(T, key, pjson::answer(pcr::first<60>), pjson::must),
      PELMORA_F(T, label_fa, pjson::answer(pcr::first<80>), pjson::must),
      PELMORA_F(T, unit, pjson::answer(pcr::first<20>), pjson::must), PELMORA_F(T, left, pjson::answer(pcr::signed_int)),
      PELMORA_F(T, renews_at, pjson::answer(pcr::any_number)));
};

template <>
struct pjson::Describe<pelmora::AllowanceSummary> {
  using T = pelmora::AllowanceSummary;
  static constexpr auto desc =
      pjson::record<T>("AllowanceSummary", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::summary_items)));
};

template <>
struct pjson::Describe<pelmora::RenewalRow> {
  using T = pelmora::RenewalRow;
  // title and renews_at are the fields that can refuse a row; a row without a usable time cannot
  // be placed among the renewals.
  static constexpr auto desc = pjson::record<T>(
      "RenewalRow", pjson::Unknown::Skip, PELMORA_F(T, kind, pjson::answer(pcr::identifier<12>)),
      PELMORA_F(T, business_id, pjson::answer(pcr::text<100>)), PELMORA_F(T, brand_name, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, title, pjson::answer(pcr::text_set<80>), pjson::must),
      PELMORA_F(T, quantity, pjson::answer(pcr::at_least_one)),
      PELMORA_F(T, renews_at, pjson::answer(pcr::time), pjson::must), PELMORA_F(T, auto_renew, pjson::answer(pcr::flag)),
      PELMORA_F(T, amount_n, pjson::answer(pcr::count)), PELMORA_F(T, vat_n, pjson::answer(pcr::count)),
      PELMORA_F(T, total_n, pjson::answer(pcr::count)), PELMORA_F(T, with_subscription, pjson::answer(pcr::boolean)));
};

template <>
struct pjson::Describe<pelmora::RenewalsView> {
  using T = pelmora::RenewalsView;
  static constexpr auto desc = pjson::record<T>(
      "RenewalsView", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::renewal_rows)),
      PELMORA_F(T, days, pjson::answer(pcr::at_least_one)), PELMORA_F(T, wallet_n, pjson::answer(pcr::count)),
      PELMORA_F(T, needed_n, pjson::answer(pcr::count)), PELMORA_F(T, shortfall_n, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::AddOn> {
  using T = pelmora::AddOn;
  // By the identifier rule a word that is too long becomes empty and is not cut: 33 letters in
  // dimension give "", so two long names can never shrink to the same one.
  static constexpr auto desc = pjson::record<T>(
      "AddOn", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, title, pjson::answer(pcr::text<80>)), PELMORA_F(T, dimension, pjson::answer(pcr::identifier<32>)),
      PELMORA_F(T, dimension_fa, pjson::answer(pcr::text<60>)), PELMORA_F(T, amount, pjson::answer(pcr::count)),
      PELMORA_F(T, quantity, pjson::answer(pcr::at_least_one)), PELMORA_F(T, period_end, pjson::answer(pcr::time)),
      PELMORA_F(T, auto_renew, pjson::answer(pcr::true_or_one)), PELMORA_F(T, status, pjson::answer(pcr::identifier<16>)),
      PELMORA_F(T, payer_is_me, pjson::answer(pcr::flag)), PELMORA_F(T, can_turn_on, pjson::answer(pcr::flag)),
      PELMORA_F(T, can_turn_off, pjson::answer(pcr::flag)));
};

template <>
struct pjson::Describe<pelmora::BrandStorageView> {
  using T = pelmora::BrandStorageView;
  // state and phase use identifier_set, and the records' words without a default, such as an
  // add-on's status, use identifier. Keep this pairing when adding a field, so that a default word
  // is not lost.
  static constexpr auto desc = pjson::record<T>(
      "BrandStorageView", pjson::Unknown::Skip, PELMORA_F(T, objects, pjson::answer(pcr::count)),
      PELMORA_F(T, state, pjson::answer(pcr::identifier_set<16>)), PELMORA_F(T, read_only, pjson::answer(pcr::flag)),
      PELMORA_F(T, phase, pjson::answer(pcr::identifier_set<16>)), PELMORA_F(T, day, pjson::answer(pcr::non_negative)),
      PELMORA_F(T, days_left, pjson::answer(pcr::non_negative)), PELMORA_F(T, delete_at, pjson::answer(pcr::time)));
};

template <>
struct pjson::Describe<pelmora::LanguageOption> {
  using T = pelmora::LanguageOption;
  static constexpr auto desc = pjson::record<T>(
      "LanguageOption", pjson::Unknown::Skip, PELMORA_F(T, code, pjson::answer(pcr::text_set<8>), pjson::must),
      PELMORA_F(T, name, pjson::answer(pcr::language_name)), PELMORA_F(T, ready, pjson::answer(pcr::flag)));
};

template <>
struct pjson::Describe<pelmora::CurrencyOption> {
  using T = pelmora::CurrencyOption;
  // Only the code can refuse a currency; names and symbol may be empty, so a list needs the code
  // as its fallback label.
  static constexpr auto desc = pjson::record<T>(
      "CurrencyOption", pjson::Unknown::Skip, PELMORA_F(T, code, pjson::answer(pcr::currency_code), pjson::must),
      PELMORA_F(T, name_fa, pjson::answer(pcr::text<40>)), PELMORA_F(T, name_en, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, symbol, pjson::answer(pcr::text<6>)), PELMORA_F(T, decimals, pjson::answer(pcr::count_up_to<6>)));
};

template <>
struct pjson::Describe<pelmora::LocalesView> {
  using T = pelmora::LocalesView;
  static constexpr auto desc = pjson::record<T>(
      "LocalesView", pjson::Unknown::Skip, PELMORA_F(T, languages, pjson::answer(pcr::objects_200)),
      PELMORA_F(T, currencies, pjson::answer(pcr::objects_200)),
      PELMORA_F(T, suggested_language, pjson::answer(pcr::text<8>), pjson::at<"suggested", "language">),
      PELMORA_F(T, suggested_currency, pjson::answer(pcr::text<8>), pjson::at<"suggested", "currency">));
};

template <>
struct pjson::Describe<pelmora::AccountPrefsView> {
  using T = pelmora::AccountPrefsView;
  static constexpr auto desc = pjson::record<T>(
      "AccountPrefsView", pjson::Unknown::Skip, PELMORA_F(T, language, pjson::answer(pcr::text<8>)),
      PELMORA_F(T, currency, pjson::answer(pcr::text<8>)), PELMORA_F(T, chosen, pjson::answer(pcr::flag)));
};

template <>
struct pjson::Describe<pelmora::RateView> {
  using T = pelmora::RateView;
  // manual is a bool made from the text member "mode", which is why it needs both a custom rule
  // and a path.
  static constexpr auto desc = pjson::record<T>(
      "RateView", pjson::Unknown::Skip, PELMORA_F(T, currency, pjson::answer(pcr::text<8>)),
      PELMORA_F(T, rate_u, pjson::answer(pcr::signed_int)), PELMORA_F(T, at, pjson::answer(pcr::time)),
      PELMORA_F(T, stale, pjson::answer(pcr::flag)),
      PELMORA_F(T, manual, pjson::answer(pcr::mode_is_manual), pjson::at<"mode">),
      PELMORA_F(T, note_fa, pjson::answer(pcr::text<300>)));
};

template <>
struct pjson::Describe<pelmora::PlanOffer> {
  using T = pelmora::PlanOffer;
  static constexpr auto desc = pjson::record<T>(
      "PlanOffer", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, code, pjson::answer(pcr::text<40>)), PELMORA_F(T, title, pjson::answer(pcr::text<80>)),
      PELMORA_F(T, description, pjson::answer(pcr::text<500>)), PELMORA_F(T, price_n, pjson::answer(pcr::count)),
      PELMORA_F(T, ai_allowance_n, pjson::answer(pcr::count)), PELMORA_F(T, members, pjson::answer(pcr::signed_int)),
      PELMORA_F(T, features, pjson::answer(pcr::clean_text_head<20, 120>)),
      PELMORA_F(T, promise, pjson::answer(pcr::promise_pairs)), PELMORA_F(T, display));
  // The first two arguments leave the check on the filled record empty; only the check on the raw
  // entry is set, so an entry of another kind is refused.
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::is_plan_entry);
};

template <>
struct pjson::Describe<pelmora::AddonOffer> {
  using T = pelmora::AddonOffer;
  // Has no check of the entry's kind, unlike PlanOffer: a valid id is enough, so the "addons" list
  // itself decides what counts as an add-on.
  static constexpr auto desc = pjson::record<T>(
      "AddonOffer", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, code, pjson::answer(pcr::text<40>)), PELMORA_F(T, title, pjson::answer(pcr::text<80>)),
      PELMORA_F(T, description, pjson::answer(pcr::text<500>)), PELMORA_F(T, dimension, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, dimension_fa, pjson::answer(pcr::text<60>)), PELMORA_F(T, amount, pjson::answer(pcr::count)),
      PELMORA_F(T, price_n, pjson::answer(pcr::count)), PELMORA_F(T, display));
};

template <>
struct pjson::Describe<pelmora::PlansView> {
  using T = pelmora::PlansView;
  // "rate" supplies three members and "vat" one. If "rate" is missing, rate_u and rate_at are
  // empty but rate_stale is false, so test rate_u before trusting the flag.
  static constexpr auto desc = pjson::record<T>(
      "PlansView", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::objects_200)),
      PELMORA_F(T, addons, pjson::answer(pcr::objects_200)),
      PELMORA_F(T, vat_bp, pjson::answer(pcr::signed_int), pjson::at<"vat", "rate_bp">),
      PELMORA_F(T, currency, pjson::answer(pcr::text<8>)),
      PELMORA_F(T, rate_u, pjson::answer(pcr::signed_int), pjson::at<"rate", "rate_u">),
      PELMORA_F(T, rate_at, pjson::answer(pcr::time), pjson::at<"rate", "at">),
      PELMORA_F(T, rate_stale, pjson::answer(pcr::flag), pjson::at<"rate", "stale">),
      PELMORA_F(T, storage_rule, pjson::answer(pcr::text<400>)));
};

template <>
struct pjson::Describe<pelmora::TopupView> {
  using T = pelmora::TopupView;
  static constexpr auto desc = pjson::record<T>(
      "TopupView", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, currency, pjson::answer(pcr::text<8>)), PELMORA_F(T, amount_minor, pjson::answer(pcr::signed_int)),
      PELMORA_F(T, usd_n, pjson::answer(pcr::signed_int)), PELMORA_F(T, status, pjson::answer(pcr::text<20>)));
};

template <>
struct pjson::Describe<pelmora::PlanPurchaseView> {
  using T = pelmora::PlanPurchaseView;
  // The wallet balance uses the signed rule while the charge uses count, so only the balance is
  // meant to go below zero.
  static constexpr auto desc = pjson::record<T>(
      "PlanPurchaseView", pjson::Unknown::Skip, PELMORA_F(T, title, pjson::answer(pcr::text<80>)),
      PELMORA_F(T, charged_n, pjson::answer(pcr::count)), PELMORA_F(T, wallet_n, pjson::answer(pcr::signed_int)),
      PELMORA_F(T, takes_effect, pjson::answer(pcr::time)));
};

template <>
struct pjson::Describe<pelmora::CheckRow> {
  using T = pelmora::CheckRow;
  static constexpr auto desc = pjson::record<T>(
      "CheckRow", pjson::Unknown::Skip, PELMORA_F(T, ok, pjson::answer(pcr::flag)),
      PELMORA_F(T, code, pjson::answer(pcr::text<40>)), PELMORA_F(T, message, pjson::answer(pcr::text<300>)));
};

template <>
struct pjson::Describe<pelmora::EstimateDisplay> {
  using T = pelmora::EstimateDisplay;
  static constexpr auto desc = pjson::record<T>("EstimateDisplay", pjson::Unknown::Skip, PELMORA_F(T, needed),
                                                PELMORA_F(T, balance), PELMORA_F(T, after));
};

template <>
struct pjson::Describe<pelmora::WorkEstimateView> {
  using T = pelmora::WorkEstimateView;
  // "finance" is read twice: once as a CheckRow and once for its extra members. This works because
  // CheckRow skips members it does not know; switching it to Deny would refuse every finance
  // answer that carries an amount.
  static constexpr auto desc = pjson::record<T>(
      "WorkEstimateView", pjson::Unknown::Skip, PELMORA_F(T, allowed, pjson::answer(pcr::boolean), pjson::must),
      PELMORA_F(T, reason, pjson::answer(pcr::first_reason), pjson::at<"reasons">),
      PELMORA_F(T, permission, pjson::at<"answers", "permission">),
      PELMORA_F(T, finance, pjson::at<"answers", "finance">),
      PELMORA_F(T, subscription_ok, pjson::answer(pcr::boolean), pjson::at<"answers", "finance", "subscription_ok">),
      PELMORA_F(T, balance_n, pjson::answer(pcr::count), pjson::at<"answers", "finance", "balance_n">),
      PELMORA_F(T, needed_n, pjson::answer(pcr::count), pjson::at<"answers", "finance", "needed_n">),
      PELMORA_F(T, estimate_n, pjson::answer(pcr::count), pjson::at<"answers", "cost", "estimate_n">),
      PELMORA_F(T, after_n, pjson::answer(pcr::count), pjson::at<"answers", "cost", "after_n">),
      PELMORA_F(T, free, pjson::answer(pcr::flag), pjson::at<"answers", "cost", "free">), PELMORA_F(T, display));
  // Together with the must on allowed this gives the two failures of read_work_estimate: an
  // allowed that is not a boolean is an error, while incomplete answers are a success without an
  // estimate.
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::has_estimate_answers);
};

