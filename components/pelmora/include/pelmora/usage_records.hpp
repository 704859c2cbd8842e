#pragma once
// The usage and cost answers of the cloud service: usage rows and limits, the estimate of planned
// work against the limits, a brand's work log, work summary and cost report with the queries that
// select them, the usage summary, quota and statement answers, and the verdict of the pre-flight
// work check. Each record is read leniently from the service's answer and written to the page in
// the same declaration's key order.
//
// Members ending in `_n` are amounts in billionths of a US dollar; times are Unix seconds. No
// reader converts them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/errors.hpp"
#include "pelmora/money_records.hpp"
#include "pelmora/record_rules.hpp"

namespace pelmora {

// ---- usage rows, limits and the estimate ----

// The metered usage kinds of the service.
inline constexpr std::string_view kUsageKinds[] = {"ai_jobs",       "llm_tokens",      "image_jobs",
                                                   "metric_reads",  "local_images",    "research_runs",
                                                   "local_llm_calls", "market_publications", "social_publications"};
// Byte for byte one of kUsageKinds.
bool is_known_usage_kind(std::string_view kind) noexcept;

// One group of a usage summary or statement.
struct UsageRow {
  std::string key;
  std::string name;
  std::int64_t units = 0;
  std::int64_t events = 0;
  friend bool operator==(const UsageRow&, const UsageRow&) = default;
};
using UsageLine = UsageRow;

// One usage limit with what is used of it; refused unless its kind is a known usage kind.
struct QuotaRow {
  std::string kind;
  std::string scope;
  std::string scope_id;
  std::string period;
  std::int64_t limit_units = 0;
  std::int64_t warn_pct = 1;
  std::int64_t used = 0;
  std::int64_t percent = 0;
  std::string level = "ok";
  friend bool operator==(const QuotaRow&, const QuotaRow&) = default;
};
using QuotaStatus = QuotaRow;

// A planned amount of work: a usage kind and its units.
struct WantedUsage {
  std::string kind;
  std::uint32_t units = 0;
  friend bool operator==(const WantedUsage&, const WantedUsage&) = default;
};
using Wanted = WantedUsage;

// How one planned amount fits the brand's limits of its kind: remaining is the least room over
// those limits (none when no limit of the kind is above 0); level "ok", "warn" or "over".
struct UsageEstimateLine {
  std::string kind;
  std::uint32_t wanted = 0;
  std::optional<std::int64_t> remaining;
  std::string level = "ok";
  friend bool operator==(const UsageEstimateLine&, const UsageEstimateLine&) = default;
};
using UsageEstimate = UsageEstimateLine;

// The page's question for a usage summary; every member may be missing.
struct UsageQuery {
  std::string business;
  bool mine = false;
  std::string by;
  std::string since;
  std::string until;
  std::string kind;
  bool organisation = false;
  friend bool operator==(const UsageQuery&, const UsageQuery&) = default;
};

// Units above 0 and a known usage kind.
bool is_wanted_usage_entry(std::string_view kind, std::uint32_t units) noexcept;
// One line per wanted entry, in order, skipping those that are not wanted.
std::vector<UsageEstimateLine> estimate_each(std::span<const WantedUsage> wanted, std::span<const QuotaRow> limits);

// The first 400 entries of an array, each a row (an entry that is not an object gives an empty
// row); anything but an array gives no rows.
std::vector<UsageRow> read_list_max400(const nlohmann::json* value);
std::vector<UsageRow> read_usage_rows(const nlohmann::json& entries);
std::optional<QuotaRow> read_usage_limit(const nlohmann::json& entry);
// The answer's "items": an array of at most 400 entries (else kind 10), refused limits left out.
ClientResult<std::vector<QuotaRow>> read_items(const nlohmann::json& answer);

// ---- the brand's work and cost reports ----

// Whose work a report covers.
namespace report {
struct Mine {};
struct Person {
  std::string id;
};
struct Brand {};
}  // namespace report
using ReportSelection = std::variant<report::Mine, report::Person, report::Brand>;
// Mine when `mine` is set (a person is then dropped), else the person when one is named, else the
// whole brand.
ReportSelection report_selection(bool mine, std::string_view person);

// "days=D" with "&mine=true" or "&person=ID"; kind 0 for days outside 1..366 or a person id that
// is not a valid cloud id.
ClientResult<std::string> costs_query(std::uint32_t days, const ReportSelection& selection);
// "limit=50" with "&mine=true" or "&person=ID", then "&outcome=" ("done" or "refused") and
// "&before=N" when given; kind 0 for a bad person id or outcome, before anything is sent. An
// empty outcome is no outcome.
ClientResult<std::string> work_log_query(const ReportSelection& selection, std::optional<std::string_view> outcome,
                                         std::optional<std::int64_t> before);
// "brand" or "person" when the member is exactly that string; otherwise "mine".
std::string read_report_scope(const nlohmann::json* member);

// One logged job of the brand.
struct WorkLogEntry {
  std::string outcome = "done";
  double at = 0;
  std::string username;
  std::string via;
  std::string kind;
  std::string kind_fa;
  std::string model;
  std::int64_t units = 0;
  std::string code;
  std::string reason_fa;
  std::optional<std::int64_t> needed_n;
  std::optional<std::int64_t> available_n;
  std::optional<std::int64_t> charged_n;
  std::optional<std::int64_t> unpaid_n;
  std::optional<std::int64_t> balance_after_n;
  friend bool operator==(const WorkLogEntry&, const WorkLogEntry&) = default;
};
using WorkLogRow = WorkLogEntry;

struct WorkLogView {
  std::vector<WorkLogEntry> items;
  std::optional<std::int64_t> next;
  friend bool operator==(const WorkLogView&, const WorkLogView&) = default;
};
using WorkLogPage = WorkLogView;

struct WorkDayEntry {
  std::string day;
  std::int64_t done = 0;
  std::int64_t refused = 0;
  std::int64_t spent_n = 0;
  std::int64_t added_n = 0;
  std::optional<std::int64_t> balance_n;
  friend bool operator==(const WorkDayEntry&, const WorkDayEntry&) = default;
};
using WorkDay = WorkDayEntry;
using WorkDayRow = WorkDayEntry;

// The work of one channel and of one kind; written to the page as [via, done] and
// [kind, kind_fa, done].
struct WorkViaEntry {
  std::string via;
  std::int64_t done = 0;
};
struct WorkKindEntry {
  std::string kind;
  std::string kind_fa;
  std::int64_t done = 0;
};

struct RefusalReasonEntry {
  std::string code;
  std::string reason_fa;
  std::int64_t count = 0;
  friend bool operator==(const RefusalReasonEntry&, const RefusalReasonEntry&) = default;
};
using RefusalCount = RefusalReasonEntry;
using RefusalRow = RefusalReasonEntry;

struct WorkReportView {
  std::string from;
  std::string to;
  std::string scope = "mine";
  std::vector<WorkDayEntry> by_day;
  std::vector<std::pair<std::string, std::int64_t>> by_via;
  std::vector<std::tuple<std::string, std::string, std::int64_t>> by_kind;
  std::vector<RefusalReasonEntry> refused_by_reason;
  std::int64_t done = 0;
  std::int64_t refused = 0;
  std::int64_t spent_n = 0;
  std::int64_t added_n = 0;
  friend bool operator==(const WorkReportView&, const WorkReportView&) = default;
};
using WorkSummary = WorkReportView;

// The summary cards of the cost report.
struct CostCards {
  std::int64_t cost_n = 0;
  std::int64_t calls = 0;
  std::int64_t tokens = 0;
  std::int64_t per_thousand_tokens_n = 0;
  std::int64_t cache_saving_n = 0;
  std::int64_t unpaid_n = 0;
  std::int64_t spent_from_plan_n = 0;
  std::int64_t spent_from_bought_n = 0;
  std::int64_t balance_n = 0;
  std::optional<std::int64_t> runway_days;
  friend bool operator==(const CostCards&, const CostCards&) = default;
};
using CostCard = CostCards;
using CostCardsRow = CostCards;

struct CostDayEntry {
  std::string day;
  std::int64_t cost_n = 0;
  std::int64_t calls = 0;
  std::int64_t tokens = 0;
  friend bool operator==(const CostDayEntry&, const CostDayEntry&) = default;
};
using CostDay = CostDayEntry;
using CostDayRow = CostDayEntry;

// One model's or one person's share of the costs. key and label come from the list's id and name
// members: "model" for both in by_model; "user_id" and "username" (else "user_id") in by_user.
struct CostShareEntry {
  std::string key;
  std::string label;
  std::int64_t cost_n = 0;
  std::int64_t calls = 0;
  std::int64_t tokens = 0;
  std::int64_t share_bp = 0;
  friend bool operator==(const CostShareEntry&, const CostShareEntry&) = default;
};
using CostShare = CostShareEntry;
using CostShareRow = CostShareEntry;

struct CostsReportView {
  std::string from;
  std::string to;
  std::string scope = "mine";
  std::string currency;
  std::optional<std::int64_t> rate_u;
  std::optional<double> rate_at;
  bool rate_stale = false;
  CostCards cards;
  std::vector<CostDayEntry> by_day;
  std::vector<CostShareEntry> by_model;
  std::vector<CostShareEntry> by_user;
  friend bool operator==(const CostsReportView&, const CostsReportView&) = default;
};
using CostReport = CostsReportView;

// The readers: kind 10 when the answer is not an object.
ClientResult<WorkLogView> read_work_log(const nlohmann::json& answer);
ClientResult<WorkReportView> read_work_report(const nlohmann::json& answer);
ClientResult<CostsReportView> read_costs_report(const nlohmann::json& answer);

// ---- usage summary, quotas and statement answers ----

// `by` repeats the grouping that the command asked for.
struct UsageSummaryView {
  std::string by;
  std::vector<UsageRow> items;
  std::int64_t total = 0;
  friend bool operator==(const UsageSummaryView&, const UsageSummaryView&) = default;
};

struct UsageQuotasView {
  std::vector<QuotaRow> items;
  std::vector<std::string> kinds;
  bool can_edit = false;
  friend bool operator==(const UsageQuotasView&, const UsageQuotasView&) = default;
};

// One kind of credit movement in a monthly statement.
struct StatementKindRow {
  std::string kind;
  std::int64_t net = 0;
  std::int64_t entries = 0;
  friend bool operator==(const StatementKindRow&, const StatementKindRow&) = default;
};
using StatementKindLine = StatementKindRow;

struct UsageStatementView {
  std::string period;
  std::int64_t opening = 0;
  std::int64_t net = 0;
  std::int64_t closing = 0;
  std::vector<StatementKindRow> by_kind;
  std::vector<UsageRow> use_by_kind;
  std::vector<UsageRow> use_by_brand;
  std::vector<UsageRow> use_by_user;
  friend bool operator==(const UsageStatementView&, const UsageStatementView&) = default;
};

// Kind 10 when the answer is not an object (or, for the quotas, its "items" is not an array of at
// most 400 entries).
ClientResult<UsageSummaryView> read_usage_summary(const nlohmann::json& answer, std::string by);
ClientResult<UsageQuotasView> read_usage_quotas(const nlohmann::json& answer);
ClientResult<UsageStatementView> read_usage_statement(const nlohmann::json& answer);

// One monthly statement of the tenant: the month "YYYY-MM" and when it was made.
struct StatementRef {
  std::string period;
  double created = 0;
  friend bool operator==(const StatementRef&, const StatementRef&) = default;
};
using StatementSummary = StatementRef;
// The first 60 entries of "items" (an entry that is not an object gives an empty period and 0);
// none when "items" is missing or not an array. Kind 10 only when the answer is not an object.
ClientResult<std::vector<StatementRef>> read_statement_list(const nlohmann::json& answer);

// ---- the pre-flight work check ----

// The service's verdict on metered work: code is the first reason's code (cut to 40 characters).
struct WorkCheck {
  bool allowed = false;
  std::optional<std::string> code;
  std::int64_t credits = 0;
  friend bool operator==(const WorkCheck&, const WorkCheck&) = default;
};

// Kind 10 when "allowed" is not a JSON boolean.
ClientResult<WorkCheck> read_work_check(const nlohmann::json& answer);
// None when allowed; else the kind of the refusal code (16 to 20), or 2 for any other code.
std::optional<ClientErrorKind> work_refusal_kind(const WorkCheck& check) noexcept;

// ---- rules of these records ----

bool read_usage_row_or_blank(const nlohmann::json* value, UsageRow& out);
bool read_via_pair(const nlohmann::json* value, std::pair<std::string, std::int64_t>& out);
bool read_kind_triple(const nlohmann::json* value, std::tuple<std::string, std::string, std::int64_t>& out);
bool read_model_share(const nlohmann::json* value, CostShareEntry& out);
bool read_user_share(const nlohmann::json* value, CostShareEntry& out);

namespace rules {
inline constexpr std::string_view quota_levels[] = {"warn", "full", "ok"};
inline constexpr std::string_view report_scopes[] = {"brand", "person"};
inline constexpr std::string_view refused_outcome[] = {"refused"};
inline constexpr AnswerRule usage_kind = text_one_of<40, kUsageKinds, 9>;
inline constexpr AnswerRule quota_level = text_one_of<8, quota_levels, 3>;
inline constexpr AnswerRule warn_pct{
    .shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .lo = 1, .hi = 100, .clamp_lo = true, .clamp_hi = true};
inline constexpr AnswerRule report_scope{.shape = AnswerShape::OneOf, .choices = report_scopes, .choice_count = 2};
inline constexpr AnswerRule work_outcome = text_one_of<10, refused_outcome, 1>;
inline constexpr AnswerRule share_bp{
    .shape = AnswerShape::Integer, .lo = 0, .hi = 10000, .clamp_lo = true, .clamp_hi = true};
inline constexpr AnswerRule usage_row_or_blank = pjson::custom_rule<&read_usage_row_or_blank>;
inline constexpr AnswerRule usage_rows = entry_head<400, 0, &usage_row_or_blank>;
inline constexpr AnswerRule report_entries = object_entry_list<400, 0>;
inline constexpr AnswerRule via_pair = pjson::custom_rule<&read_via_pair>;
inline constexpr AnswerRule kind_triple = pjson::custom_rule<&read_kind_triple>;
inline constexpr AnswerRule model_share = pjson::custom_rule<&read_model_share>;
inline constexpr AnswerRule user_share = pjson::custom_rule<&read_user_share>;
inline constexpr AnswerRule via_entries = object_entry_list<400, 0, &via_pair>;
inline constexpr AnswerRule kind_entries = object_entry_list<400, 0, &kind_triple>;
inline constexpr AnswerRule model_shares = object_entry_list<400, 0, &model_share>;
inline constexpr AnswerRule user_shares = object_entry_list<400, 0, &user_share>;
inline constexpr AnswerRule limit_items = guarded_list<400, 0>;
inline constexpr AnswerRule usage_kinds = exact_list<kUsageKinds, 9>;
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::UsageRow> {
  using T = pelmora::UsageRow;
  static constexpr auto desc = pjson::record<T>(
      "UsageRow", pjson::Unknown::Skip, PELMORA_F(T, key, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, name, pjson::answer(pcr::text<100>)), PELMORA_F(T, units, pjson::answer(pcr::count)),
      PELMORA_F(T, events, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::QuotaRow> {
  using T = pelmora::QuotaRow;
  static constexpr auto desc = pjson::record<T>(
      "QuotaRow", pjson::Unknown::Skip, PELMORA_F(T, kind, pjson::answer(pcr::usage_kind), pjson::must),
      PELMORA_F(T, scope, pjson::answer(pcr::text<10>)), PELMORA_F(T, scope_id, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, period, pjson::answer(pcr::text<8>)), PELMORA_F(T, limit_units, pjson::answer(pcr::count)),
      PELMORA_F(T, warn_pct, pjson::answer(pcr::warn_pct)), PELMORA_F(T, used, pjson::answer(pcr::count)),
      PELMORA_F(T, percent, pjson::answer(pcr::count)), PELMORA_F(T, level, pjson::answer(pcr::quota_level)));
};

template <>
struct pjson::Describe<pelmora::WantedUsage> {
  using T = pelmora::WantedUsage;
  static constexpr auto desc =
      pjson::record<T>("Wanted", pjson::Unknown::Skip, PELMORA_F(T, kind), PELMORA_F(T, units));
};

template <>
struct pjson::Describe<pelmora::UsageEstimateLine> {
  using T = pelmora::UsageEstimateLine;
  static constexpr auto desc = pjson::record<T>("UsageEstimateLine", pjson::Unknown::Skip, PELMORA_F(T, kind),
                                                PELMORA_F(T, wanted), PELMORA_F(T, remaining), PELMORA_F(T, level));
};

template <>
struct pjson::Describe<pelmora::WorkLogEntry> {
  using T = pelmora::WorkLogEntry;
  static constexpr auto desc = pjson::record<T>(
      "WorkLogEntry", pjson::Unknown::Skip, PELMORA_F(T, outcome, pjson::answer(pcr::work_outcome)),
      PELMORA_F(T, at, pjson::answer(pcr::any_number)), PELMORA_F(T, username, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, via, pjson::answer(pcr::text<30>)), PELMORA_F(T, kind, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, kind_fa, pjson::answer(pcr::text<100>)), PELMORA_F(T, model, pjson::answer(pcr::text<80>)),
      PELMORA_F(T, units, pjson::answer(pcr::count)), PELMORA_F(T, code, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, reason_fa, pjson::answer(pcr::text<200>)), PELMORA_F(T, needed_n, pjson::answer(pcr::signed_int)),
      PELMORA_F(T, available_n, pjson::answer(pcr::signed_int)), PELMORA_F(T, charged_n, pjson::answer(pcr::signed_int)),
      PELMORA_F(T, unpaid_n, pjson::answer(pcr::signed_int)),
      PELMORA_F(T, balance_after_n, pjson::answer(pcr::signed_int)));
};

template <>
struct pjson::Describe<pelmora::WorkLogView> {
  using T = pelmora::WorkLogView;
  static constexpr auto desc =
      pjson::record<T>("WorkLogView", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::report_entries)),
                       PELMORA_F(T, next, pjson::answer(pcr::signed_int)));
};

template <>
struct pjson::Describe<pelmora::WorkDayEntry> {
  using T = pelmora::WorkDayEntry;
  static constexpr auto desc = pjson::record<T>(
      "WorkDayEntry", pjson::Unknown::Skip, PELMORA_F(T, day, pjson::answer(pcr::text<10>)),
      PELMORA_F(T, done, pjson::answer(pcr::count)), PELMORA_F(T, refused, pjson::answer(pcr::count)),
      PELMORA_F(T, spent_n, pjson::answer(pcr::count)), PELMORA_F(T, added_n, pjson::answer(pcr::count)),
      PELMORA_F(T, balance_n, pjson::answer(pcr::signed_int)));
};

template <>
struct pjson::Describe<pelmora::WorkViaEntry> {
  using T = pelmora::WorkViaEntry;
  static constexpr auto desc = pjson::record<T>("WorkViaEntry", pjson::Unknown::Skip,
                                                PELMORA_F(T, via, pjson::answer(pcr::text<30>)),
                                                PELMORA_F(T, done, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::WorkKindEntry> {
  using T = pelmora::WorkKindEntry;
  static constexpr auto desc = pjson::record<T>(
      "WorkKindEntry", pjson::Unknown::Skip, PELMORA_F(T, kind, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, kind_fa, pjson::answer(pcr::text<100>)), PELMORA_F(T, done, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::RefusalReasonEntry> {
  using T = pelmora::RefusalReasonEntry;
  static constexpr auto desc = pjson::record<T>(
      "RefusalReasonEntry", pjson::Unknown::Skip, PELMORA_F(T, code, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, reason_fa, pjson::answer(pcr::text<200>)), PELMORA_F(T, count, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::WorkReportView> {
  using T = pelmora::WorkReportView;
  static constexpr auto desc = pjson::record<T>(
      "WorkReportView", pjson::Unknown::Skip, PELMORA_F(T, from, pjson::answer(pcr::text<10>)),
      PELMORA_F(T, to, pjson::answer(pcr::text<10>)), PELMORA_F(T, scope, pjson::answer(pcr::report_scope)),
      PELMORA_F(T, by_day, pjson::answer(pcr::report_entries)), PELMORA_F(T, by_via, pjson::answer(pcr::via_entries)),
      PELMORA_F(T, by_kind, pjson::answer(pcr::kind_entries)),
      PELMORA_F(T, refused_by_reason, pjson::answer(pcr::report_entries)),
      PELMORA_F(T, done, pjson::answer(pcr::count), pjson::at<"totals", "done">),
      PELMORA_F(T, refused, pjson::answer(pcr::count), pjson::at<"totals", "refused">),
      PELMORA_F(T, spent_n, pjson::answer(pcr::count), pjson::at<"totals", "spent_n">),
      PELMORA_F(T, added_n, pjson::answer(pcr::count), pjson::at<"totals", "added_n">));
};

template <>
struct pjson::Describe<pelmora::CostCards> {
  using T = pelmora::CostCards;
  static constexpr auto desc = pjson::record<T>(
      "CostCards", pjson::Unknown::Skip, PELMORA_F(T, cost_n, pjson::answer(pcr::count)),
      PELMORA_F(T, calls, pjson::answer(pcr::count)),
      PELMORA_F(T, tokens, pjson::answer(pcr::count), pjson::at<"tokens", "total">),
      PELMORA_F(T, per_thousand_tokens_n, pjson::answer(pcr::count), pjson::at<"per_1k_tokens_n">),
      PELMORA_F(T, cache_saving_n, pjson::answer(pcr::count)), PELMORA_F(T, unpaid_n, pjson::answer(pcr::count)),
      PELMORA_F(T, spent_from_plan_n, pjson::answer(pcr::count)),
      PELMORA_F(T, spent_from_bought_n, pjson::answer(pcr::count)), PELMORA_F(T, balance_n, pjson::answer(pcr::count)),
      PELMORA_F(T, runway_days, pjson::answer(pcr::non_negative)));
};

template <>
struct pjson::Describe<pelmora::CostDayEntry> {
  using T = pelmora::CostDayEntry;
  static constexpr auto desc = pjson::record<T>(
      "CostDayEntry", pjson::Unknown::Skip, PELMORA_F(T, day, pjson::answer(pcr::text<10>)),
      PELMORA_F(T, cost_n, pjson::answer(pcr::count)), PELMORA_F(T, calls, pjson::answer(pcr::count)),
      PELMORA_F(T, tokens, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::CostShareEntry> {
  using T = pelmora::CostShareEntry;
  static constexpr auto desc = pjson::record<T>(
      "CostShareEntry", pjson::Unknown::Skip, PELMORA_F(T, key, pjson::answer(pcr::by_caller<std::string>)),
      PELMORA_F(T, label, pjson::answer(pcr::by_caller<std::string>)), PELMORA_F(T, cost_n, pjson::answer(pcr::count)),
      PELMORA_F(T, calls, pjson::answer(pcr::count)), PELMORA_F(T, tokens, pjson::answer(pcr::count)),
      PELMORA_F(T, share_bp, pjson::answer(pcr::share_bp)));
};

template <>
struct pjson::Describe<pelmora::CostsReportView> {
  using T = pelmora::CostsReportView;
  static constexpr auto desc = pjson::record<T>(
      "CostsReportView", pjson::Unknown::Skip, PELMORA_F(T, from, pjson::answer(pcr::text<10>)),
      PELMORA_F(T, to, pjson::answer(pcr::text<10>)), PELMORA_F(T, scope, pjson::answer(pcr::report_scope)),
      PELMORA_F(T, currency, pjson::answer(pcr::text<8>)),
      PELMORA_F(T, rate_u, pjson::answer(pcr::signed_int), pjson::at<"rate", "rate_u">),
      PELMORA_F(T, rate_at, pjson::answer(pcr::time), pjson::at<"rate", "at">),
      PELMORA_F(T, rate_stale, pjson::answer(pcr::flag), pjson::at<"rate", "stale">), PELMORA_F(T, cards),
      PELMORA_F(T, by_day, pjson::answer(pcr::report_entries)), PELMORA_F(T, by_model, pjson::answer(pcr::model_shares)),
      PELMORA_F(T, by_user, pjson::answer(pcr::user_shares)));
};

template <>
struct pjson::Describe<pelmora::UsageSummaryView> {
  using T = pelmora::UsageSummaryView;
  static constexpr auto desc = pjson::record<T>(
      "UsageSummaryView", pjson::Unknown::Skip, PELMORA_F(T, by, pjson::answer(pcr::by_caller<std::string>)),
      PELMORA_F(T, items, pjson::answer(pcr::usage_rows)), PELMORA_F(T, total, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::UsageQuotasView> {
  using T = pelmora::UsageQuotasView;
  static constexpr auto desc = pjson::record<T>(
      "UsageQuotasView", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::limit_items), pjson::must),
      PELMORA_F(T, kinds, pjson::answer(pcr::usage_kinds)), PELMORA_F(T, can_edit, pjson::answer(pcr::flag)));
};

template <>
struct pjson::Describe<pelmora::StatementKindRow> {
  using T = pelmora::StatementKindRow;
  static constexpr auto desc = pjson::record<T>(
      "StatementKindRow", pjson::Unknown::Skip, PELMORA_F(T, kind, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, net, pjson::answer(pcr::signed_int)), PELMORA_F(T, entries, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::UsageStatementView> {
  using T = pelmora::UsageStatementView;
  static constexpr auto desc = pjson::record<T>(
      "UsageStatementView", pjson::Unknown::Skip, PELMORA_F(T, period, pjson::answer(pcr::text<10>)),
      PELMORA_F(T, opening, pjson::answer(pcr::signed_int), pjson::at<"credits", "opening">),
      PELMORA_F(T, net, pjson::answer(pcr::signed_int), pjson::at<"credits", "net">),
      PELMORA_F(T, closing, pjson::answer(pcr::signed_int), pjson::at<"credits", "closing">),
      PELMORA_F(T, by_kind, pjson::answer(pcr::report_entries), pjson::at<"credits", "by_kind">),
      PELMORA_F(T, use_by_kind, pjson::answer(pcr::usage_rows), pjson::at<"use", "kind">),
      PELMORA_F(T, use_by_brand, pjson::answer(pcr::usage_rows), pjson::at<"use", "brand">),
      PELMORA_F(T, use_by_user, pjson::answer(pcr::usage_rows), pjson::at<"use", "user">));
};

template <>
struct pjson::Describe<pelmora::WorkCheck> {
  using T = pelmora::WorkCheck;
  static constexpr auto desc = pjson::record<T>(
      "WorkCheck", pjson::Unknown::Skip, PELMORA_F(T, allowed, pjson::answer(pcr::boolean), pjson::must),
      PELMORA_F(T, code, pjson::answer(pcr::first_reason), pjson::at<"reasons">),
      PELMORA_F(T, credits, pjson::answer(pcr::signed_int)));
};

template <>
struct pjson::Describe<pelmora::StatementRef> {
  using T = pelmora::StatementRef;
  static constexpr auto desc = pjson::record<T>("StatementRef", pjson::Unknown::Skip,
                                                PELMORA_F(T, period, pjson::answer(pcr::text<7>)),
                                                PELMORA_F(T, created, pjson::answer(pcr::any_number)));
};

template <>
struct pjson::Describe<pelmora::UsageQuery> {
  using T = pelmora::UsageQuery;
  static constexpr auto desc = pjson::record<T>(
      "UsageQuery", pjson::Unknown::Skip, PELMORA_F(T, business, pjson::defaulted), PELMORA_F(T, mine, pjson::defaulted),
      PELMORA_F(T, by, pjson::defaulted), PELMORA_F(T, since, pjson::defaulted), PELMORA_F(T, until, pjson::defaulted),
      PELMORA_F(T, kind, pjson::defaulted), PELMORA_F(T, organisation, pjson::defaulted));
};
