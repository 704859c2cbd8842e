#include "pelmora/usage_records.hpp"

#include <algorithm>
#include <string>

#include "answer_result.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

// The usage status answer: its limits only.
struct UsageLimits {
  std::vector<QuotaRow> items;
};

bool read_share(const nlohmann::json* value, CostShareEntry& out, std::string_view id_key, std::string_view name_key) {
  if (value == nullptr) return false;
  auto share = pjson::from_answer<CostShareEntry>(*value);
  if (!share) return false;
  const nlohmann::json* id = member(*value, id_key);
  const nlohmann::json* name = member(*value, name_key);
  share->key = json_clean_line(id, 100);
  share->label = json_clean_line(name != nullptr ? name : id, 100);
  out = std::move(*share);
  return true;
}

bool person_query(const ReportSelection& selection, std::string& out) {
  if (std::holds_alternative<report::Mine>(selection)) {
    out += "&mine=true";
  } else if (const auto* person = std::get_if<report::Person>(&selection)) {
    if (!is_valid_cloud_id(person->id)) return false;
    out += "&person=";
    out += person->id;  // id characters need no escaping
  }
  return true;
}

}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::UsageLimits> {
  static constexpr auto desc = pjson::record<pelmora::UsageLimits>(
      "UsageLimits", pjson::Unknown::Skip,
      pjson::fld<&pelmora::UsageLimits::items>("items", pjson::answer(pcr::limit_items), pjson::must));
};

namespace pelmora {

bool is_known_usage_kind(std::string_view kind) noexcept { return rules::is_one_of<kUsageKinds, 9>(kind); }

bool is_wanted_usage_entry(std::string_view kind, std::uint32_t units) noexcept {
  return units != 0 && is_known_usage_kind(kind);
}

std::vector<UsageEstimateLine> estimate_each(std::span<const WantedUsage> wanted, std::span<const QuotaRow> limits) {
  std::vector<UsageEstimateLine> out;
  for (const WantedUsage& w : wanted) {
    if (!is_wanted_usage_entry(w.kind, w.units)) continue;
    UsageEstimateLine line{w.kind, w.units, std::nullopt, "ok"};
    for (const QuotaRow& q : limits) {
      if (q.kind != w.kind || q.limit_units <= 0) continue;
      const std::int64_t room = std::max<std::int64_t>(q.limit_units - std::max<std::int64_t>(q.used, 0), 0);
      line.remaining = line.remaining ? std::min(*line.remaining, room) : room;
      if (room < static_cast<std::int64_t>(w.units)) {
        line.level = "over";
      } else if (line.level == "ok") {
        // The service's values may exceed what 64 bits hold once multiplied.
        const __int128 reached = (static_cast<__int128>(q.used) + w.units) * 100;
        if (reached >= static_cast<__int128>(q.limit_units) * q.warn_pct) line.level = "warn";
      }
    }
    out.push_back(std::move(line));
  }
  return out;
}

bool read_usage_row_or_blank(const nlohmann::json* value, UsageRow& out) {
  out = {};
  if (value != nullptr && value->is_object())
    if (auto row = pjson::from_answer<UsageRow>(*value)) out = std::move(*row);
  return true;
}

std::vector<UsageRow> read_list_max400(const nlohmann::json* value) {
  return pjson::from_answer_with<std::vector<UsageRow>>(rules::usage_rows, value).value_or(std::vector<UsageRow>{});
}

std::vector<UsageRow> read_usage_rows(const nlohmann::json& entries) { return read_list_max400(&entries); }

std::optional<QuotaRow> read_usage_limit(const nlohmann::json& entry) { return pjson::from_answer<QuotaRow>(entry); }

ClientResult<std::vector<QuotaRow>> read_items(const nlohmann::json& answer) {
  auto limits = pjson::from_answer<UsageLimits>(answer);
  if (!limits) return core::unexpected(ClientErrorKind::InvalidResponse);
  return std::move(limits->items);
}

ReportSelection report_selection(bool mine, std::string_view person) {
  if (mine) return report::Mine{};
  if (!person.empty()) return report::Person{std::string(person)};
  return report::Brand{};
}

ClientResult<std::string> costs_query(std::uint32_t days, const ReportSelection& selection) {
  if (days < 1 || days > 366) return core::unexpected(ClientErrorKind::InvalidOrigin);
  std::string query = "days=" + std::to_string(days);
  if (!person_query(selection, query)) return core::unexpected(ClientErrorKind::InvalidOrigin);
  return query;
}

ClientResult<std::string> work_log_query(const ReportSelection& selection, std::optional<std::string_view> outcome,
                                         std::optional<std::int64_t> before) {
  std::string query = "limit=50";
  if (!person_query(selection, query)) return core::unexpected(ClientErrorKind::InvalidOrigin);
  if (outcome && !outcome->empty()) {
    if (*outcome != "done" && *outcome != "refused") return core::unexpected(ClientErrorKind::InvalidOrigin);
    query += "&outcome=";
    query += *outcome;
  }
  if (before) query += "&before=" + std::to_string(*before);
  return query;
}

std::string read_report_scope(const nlohmann::json* member) {
  return pjson::from_answer_with<std::string>(rules::report_scope, member).value_or("mine");
}

bool read_via_pair(const nlohmann::json* value, std::pair<std::string, std::int64_t>& out) {
  if (value == nullptr) return false;
  auto e = pjson::from_answer<WorkViaEntry>(*value);
  if (!e) return false;
  out = {std::move(e->via), e->done};
  return true;
}

bool read_kind_triple(const nlohmann::json* value, std::tuple<std::string, std::string, std::int64_t>& out) {
  if (value == nullptr) return false;
  auto e = pjson::from_answer<WorkKindEntry>(*value);
  if (!e) return false;
  out = {std::move(e->kind), std::move(e->kind_fa), e->done};
  return true;
}

bool read_model_share(const nlohmann::json* value, CostShareEntry& out) { return read_share(value, out, "model", "model"); }

bool read_user_share(const nlohmann::json* value, CostShareEntry& out) {
  return read_share(value, out, "user_id", "username");
}

ClientResult<WorkLogView> read_work_log(const nlohmann::json& answer) { return read_answer<WorkLogView>(answer); }

ClientResult<WorkReportView> read_work_report(const nlohmann::json& answer) {
  return read_answer<WorkReportView>(answer);
}

ClientResult<CostsReportView> read_costs_report(const nlohmann::json& answer) {
  return read_answer<CostsReportView>(answer);
}

ClientResult<UsageSummaryView> read_usage_summary(const nlohmann::json& answer, std::string by) {
  auto summary = pjson::from_answer<UsageSummaryView>(answer);
  if (summary) summary->by = std::move(by);
  return answer_result(std::move(summary));
}

ClientResult<UsageQuotasView> read_usage_quotas(const nlohmann::json& answer) {
  return read_answer<UsageQuotasView>(answer);
}

ClientResult<UsageStatementView> read_usage_statement(const nlohmann::json& answer) {
  return read_answer<UsageStatementView>(answer);
}

ClientResult<WorkCheck> read_work_check(const nlohmann::json& answer) { return read_answer<WorkCheck>(answer); }

std::optional<ClientErrorKind> work_refusal_kind(const WorkCheck& check) noexcept {
  if (check.allowed) return std::nullopt;
  static constexpr std::pair<std::string_view, ClientErrorKind> kCodes[] = {
      {"quota_exceeded", ClientErrorKind::QuotaFull},
      {"work_blocked", ClientErrorKind::WorkBlocked},
      {"credits_exhausted", ClientErrorKind::CreditsExhausted},
      {"subscription_required", ClientErrorKind::SubscriptionRequired},
      {"brand_required", ClientErrorKind::BrandRequired},
  };
  if (check.code)
    for (const auto& [code, kind] : kCodes)
      if (*check.code == code) return kind;
  return ClientErrorKind::AccessDenied;
}

ClientResult<std::vector<StatementRef>> read_statement_list(const nlohmann::json& answer) {
  if (!answer.is_object()) return core::unexpected(ClientErrorKind::InvalidResponse);
  std::vector<StatementRef> out;
  const nlohmann::json* items = member(answer, "items");
  if (items == nullptr || !items->is_array()) return out;
  for (const nlohmann::json& entry : *items) {
    if (out.size() == 60) break;
    out.push_back(entry.is_object() ? pjson::from_answer<StatementRef>(entry).value_or(StatementRef{}) : StatementRef{});
  }
  return out;
}

}  // namespace pelmora
