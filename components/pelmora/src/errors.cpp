/*
 * Turns a failed HTTP answer into one error kind, and an error kind into its name, text and
 * boundary code. The problem code is read from the body, then the status picks a table and the
 * code picks the row, with a fallback for each status when the code is absent or unknown. The
 * general and the media API have separate mappings, because the same status can mean different
 * things in each. Only the general path writes a log line. All tables are constant, so there is no
 * shared state and no order of calls to keep.
 */
#include "pelmora/errors.hpp"

#include <array>

#include "ascii.hpp"
#include "core/log.hpp"

namespace pelmora {
namespace {

// One row of kKinds; kind_name, kind_text and error_code each return one of its columns as a view
// of a literal, which stays valid for the whole run.
struct KindInfo {
  std::string_view name;
  std::string_view text;
  std::string_view code;  // the command boundary's error code for the kind
};

// Rows are found by position, so their order must follow the numbers that kind_number gives: row 0
// is InvalidOrigin, row 12 TemplateUnavailable. A row too many does not compile, but a missing one
// leaves empty strings at the end, and a swapped pair gives wrong texts without any error. Several
// kinds share "server.failed", so a code can't be turned back into its kind.
constexpr std::array<KindInfo, kClientErrorKindCount> kKinds{{
    {"InvalidOrigin", "invalid server origin or identifier", "server.invalid_origin"},
    {"SessionExpired", "session expired", "auth.expired"},
    {"AccessDenied", "access denied", "server.forbidden"},
    {"RateLimited", "rate limited", "server.rate_limited"},
    {"PayloadMismatch", "operation has a different payload", "server.failed"},
    {"ReceiptNotReady", "receipt not yet available", "server.failed"},
    {"OperationAbandoned", "operation was abandoned", "server.failed"},
    {"ContentRejected", "server rejected the content", "server.failed"},
    {"Unavailable", "server unavailable", "server.unreachable"},
    {"UnexpectedStatus", "server answered with an unexpected status", "server.error"},
    {"InvalidResponse", "invalid or oversized server response", "server.invalid_response"},
    {"TemplateChanged", "the template changed on the server", "template.changed"},
    {"TemplateUnavailable", "the template is not available for this brand", "template.unavailable"},
    {"ConnectionGone", "the model connection changed or is gone on the server", "server.failed"},
    {"NotOffered", "the server does not offer this yet", "server.failed"},
    {"Conflict", "the change conflicts with what exists", "team.conflict"},
    {"QuotaFull", "a usage limit is full", "usage.quota_full"},
    {"WorkBlocked", "this work is blocked", "work.blocked"},
    {"CreditsExhausted", "no credits left", "credits.exhausted"},
    {"SubscriptionRequired", "this brand has no active subscription", "subscription.required"},
    {"BrandRequired", "the work must name its brand", "brand.required"},
    {"ModelUnavailable", "the model is not available", "model.unavailable"},
    {"BrandLimit", "the plan allows no more brands", "brand.limit"},
    {"WalletInsufficient", "the wallet holds too little", "wallet.insufficient"},
    {"QuoteExpired", "the quote expired", "order.quote_expired"},
    {"GatewayDisabled", "online payment is not available", "order.gateway_disabled"},
    {"TicketExists", "a ticket about this deduction is already open", "receipt.ticket_exists"},
    {"GatewayUnreachable", "the bank could not be reached", "order.gateway_unreachable"},
    {"PlanMembersFull", "the plan holds no more members", "plan.members_full"},
    {"PlanAccountsFull", "the plan holds no more accounts", "plan.accounts_full"},
    {"PlanDailyFull", "the plan's daily cap is used", "plan.daily_full"},
    {"RateMoved", "the rate moved", "order.rate_moved"},
    {"RateUnavailable", "no fresh rate", "order.rate_unavailable"},
    {"AddonUnavailable", "the add-on is not available", "addon.unavailable"},
    {"AddonOnTrial", "no add-ons during the trial", "addon.on_trial"},
    {"AddonPeriodOver", "the subscription period is over", "addon.period_over"},
    {"AddonWithPlanChange", "not an add-on with a change of plan", "addon.with_plan_change"},
    {"TolvekLinkRequired", "the TOLVEK account must be linked to pay", "order.tolvek_link_required"},
    {"OverPaymentCap", "the payment is above the limit of one payment", "order.over_payment_cap"},
    {"SecondStepRequired", "the second sign-in step is required", "access.second_step_required"},
    {"Locked", "someone else is editing this", "collab.locked"},
    {"NotFound", "gone or not found", "team.not_found"},
}};

struct CodeKind {
  std::string_view code;
  ClientErrorKind kind;
};

using K = ClientErrorKind;

// Compares the whole code, case included, and takes the first match. The table size comes from the
// array itself, so a new row needs no other change. `other` serves both an absent code and an
// unlisted one.
template <std::size_t N>
ClientErrorKind lookup(const CodeKind (&table)[N], std::optional<std::string_view> code, ClientErrorKind other) {
  if (code)
    for (const auto& e : table)
      if (e.code == *code) return e.kind;
  return other;
}

// One table for each status, because a code is only looked up under the status it came with:
// "rate_moved" gives RateMoved under 409, but under 422 it falls back to ContentRejected.
constexpr CodeKind k402[] = {{"brand_limit", K::BrandLimit},
                             {"credits_exhausted", K::CreditsExhausted},
                             {"subscription_required", K::SubscriptionRequired},
                             {"plan_members", K::PlanMembersFull},
                             {"plan_accounts", K::PlanAccountsFull},
                             {"wallet_insufficient", K::WalletInsufficient}};
constexpr CodeKind k403[] = {{"mfa_required", K::SecondStepRequired},
                             {"work_blocked", K::WorkBlocked},
                             {"reset_code_invalid", K::ContentRejected}};
// A plain "not_found" means ConnectionGone here, while the codes that name what is missing, such
// as "member_not_found", give NotFound.
constexpr CodeKind k404[] = {{"brand_required", K::BrandRequired},        {"not_found", K::ConnectionGone},
                             {"grant_not_found", K::NotFound},            {"user_not_found", K::NotFound},
                             {"member_not_found", K::NotFound},           {"invitation_not_found", K::NotFound},
                             {"receipt_missing", K::ReceiptNotReady}};
// Different codes may share a kind when the caller need not tell them apart: "quote_expired" and
// "quote_changed" both end as QuoteExpired. A 409 whose code is not listed becomes
// ContentRejected.
constexpr CodeKind k409[] = {
    {"operation_conflict", K::PayloadMismatch},
    {"revision_conflict", K::ConnectionGone},
    {"registry_conflict", K::ConnectionGone},
    {"connection_disabled", K::ConnectionGone},
    {"fix_memory_conflict", K::ConnectionGone},
    {"brand_book_conflict", K::ConnectionGone},
    {"commercial_accounting_disabled", K::NotOffered},
    {"last_manager", K::Conflict},
    {"already_member", K::Conflict},
    {"quote_expired", K::QuoteExpired},
    {"quote_changed", K::QuoteExpired},
    {"live_payment_requires_deployment_approval", K::GatewayDisabled},
    {"payment_gateway_disabled", K::GatewayDisabled},
    {"ticket_exists", K::TicketExists},
    {"rate_moved", K::RateMoved},
    {"addon_unavailable", K::AddonUnavailable},
    {"addon_on_trial", K::AddonOnTrial},
    {"addon_period_over", K::AddonPeriodOver},
    {"addon_with_plan_change", K::AddonWithPlanChange},
    {"tolvek_link_required", K::TolvekLinkRequired},
    {"over_payment_cap", K::OverPaymentCap},
    {"locked_by_other", K::Locked},
};
// "brand_required" is also in the 404 table and "model_unavailable" in the 503 one, with the same
// kinds, so a change of meaning has to be made in both places.
constexpr CodeKind k422[] = {{"grantee_mfa_required", K::SecondStepRequired},
                             {"brand_required", K::BrandRequired},
                             {"model_unavailable", K::ModelUnavailable}};
constexpr CodeKind k429[] = {{"quota_exceeded", K::QuotaFull}, {"plan_daily_limit", K::PlanDailyFull}};
constexpr CodeKind k502[] = {{"gateway_unreachable", K::GatewayUnreachable},
                             {"invalid_gateway_response", K::GatewayUnreachable}};
constexpr CodeKind k503[] = {{"model_unavailable", K::ModelUnavailable}, {"rate_unavailable", K::RateUnavailable}};

// The storage codes of the media API: kind 12 under both 409 and 422.
constexpr CodeKind kMediaStorage[] = {{"studio_storage_changed", K::TemplateUnavailable},
                                      {"studio_storage_unavailable", K::TemplateUnavailable},
                                      {"studio_object_unverified", K::TemplateUnavailable},
                                      {"studio_template_not_ready", K::TemplateUnavailable}};
constexpr CodeKind kMedia403[] = {{"scope_denied", K::TemplateUnavailable}};

// The code comes from the answer body, so only short codes of plain characters are printed;
// spaces, line breaks and punctuation can't reach the log line. "rate_moved" passes, "rate-moved"
// does not. This affects the log alone: the kind is still looked up with the full code.
bool code_shows_in_log(std::string_view code) {
  if (code.size() > 48) return false;
  for (char c : code) {
    if (!(ascii::is_alnum(c) || c == '_')) return false;
  }
  return true;
}

// The last two segments of the path, joined with "/": "api/session", "brain/notes", "x/" for ".../x/".
std::string_view last_two_segments(std::string_view path) {
  auto last = path.rfind('/');
  if (last == std::string_view::npos) return path;
  // For a path such as "/session" the only slash is at 0, and last - 1 would wrap round to npos.
  // The search would then find the same slash again and cut it off.
  if (last == 0) return path;
  auto before = path.rfind('/', last - 1);
  return before == std::string_view::npos ? path : path.substr(before + 1);
}

}  // namespace

// The range check lets a number outside the table yield a fixed text instead of a read past its
// end; error_code and kind_name do the same.
std::string_view kind_text(ClientErrorKind kind) noexcept {
  const auto n = kind_number(kind);
  return n < kKinds.size() ? kKinds[n].text : std::string_view("unknown client error");
}

std::string_view error_code(ClientErrorKind kind) noexcept {
  const auto n = kind_number(kind);
  return n < kKinds.size() ? kKinds[n].code : std::string_view("app.unknown");
}

std::string_view kind_name(ClientErrorKind kind) noexcept {
  const auto n = kind_number(kind);
  return n < kKinds.size() ? kKinds[n].name : std::string_view("Unknown");
}

// A few statuses ignore the code altogether: 401 is SessionExpired and 410 NotFound whatever the
// body says. For the others the code refines the kind: 429 with "quota_exceeded" gives QuotaFull,
// 429 without a code RateLimited.
ClientErrorKind kind_for_status(std::uint16_t status, std::optional<std::string_view> code) noexcept {
  switch (status) {
    case 401: return K::SessionExpired;
    case 402: return lookup(k402, code, K::UnexpectedStatus);
    case 403: return lookup(k403, code, K::AccessDenied);
    case 404: return lookup(k404, code, K::UnexpectedStatus);
    case 409: return lookup(k409, code, K::ContentRejected);
    case 410: return K::NotFound;
    case 400: case 413: case 415: return K::ContentRejected;
    case 422: return lookup(k422, code, K::ContentRejected);
    case 429: return lookup(k429, code, K::RateLimited);
    case 502: return lookup(k502, code, K::UnexpectedStatus);
    case 503: return lookup(k503, code, K::UnexpectedStatus);
    default: return K::UnexpectedStatus;
  }
}

// Differs from kind_for_status in its fallbacks: a 404 is TemplateUnavailable with any code, and
// statuses not listed, such as 500 or 410, become Unavailable rather than UnexpectedStatus.
ClientErrorKind media_kind_for_status(std::uint16_t status, std::optional<std::string_view> code) noexcept {
  switch (status) {
    case 401: return K::SessionExpired;
    case 403: return lookup(kMedia403, code, K::AccessDenied);
    case 404: return K::TemplateUnavailable;
    case 409:
      // Comparing an empty optional with a string is false, so an answer without a code goes on to
      // the lookup. This one code is kept out of kMediaStorage because that table also serves 422,
      // where it must not give TemplateChanged.
      if (code == "studio_generation_conflict") return K::TemplateChanged;
      return lookup(kMediaStorage, code, K::ContentRejected);
    case 422: return lookup(kMediaStorage, code, K::ContentRejected);
    case 400: case 413: case 415: return K::ContentRejected;
    case 429: return K::RateLimited;
    default: return K::Unavailable;
  }
}

std::string failed_answer_line(std::uint16_t status, const std::optional<std::string>& code, std::string_view path) {
  // A code that is absent or may not be shown is printed as "-", for example "Pelmora answered 409
  // (-) for brain/notes".
  const std::string_view shown = code && code_shows_in_log(*code) ? std::string_view(*code) : std::string_view("-");
  return fmt::format("Pelmora answered {} ({}) for {}", status, shown, last_two_segments(path));
}

// The level is tested first so that the line is formatted only when it will be written. `code`
// owns the text that the view passed on points into, so it has to live until the lookup returns.
ClientErrorKind failed_answer_kind(std::uint16_t status, std::string_view body, std::string_view path) {
  const auto code = problem_code(body);
  if (core::log::enabled(core::log::Level::Warn))
    core::log::warn("studio_pelmora::client", "{}", failed_answer_line(status, code, path));
  return kind_for_status(status, code ? std::optional<std::string_view>(*code) : std::nullopt);
}

// Same steps as failed_answer_kind, but with the media mapping and without a log line, so a caller
// that wants one must write it.
ClientErrorKind media_error_kind(std::uint16_t status, std::string_view body) {
  const auto code = problem_code(body);
  return media_kind_for_status(status, code ? std::optional<std::string_view>(*code) : std::nullopt);
}

}  // namespace pelmora
