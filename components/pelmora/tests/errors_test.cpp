#include "pelmora/errors.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using pelmora::ClientErrorKind;
using pelmora::kind_for_status;
using pelmora::media_kind_for_status;

TEST(ClientErrorKind, FortyTwoKindsWithDistinctTexts) {
  std::set<std::string_view> texts;
  for (std::size_t i = 0; i < pelmora::kClientErrorKindCount; ++i) texts.insert(pelmora::kind_text(static_cast<ClientErrorKind>(i)));
  EXPECT_EQ(texts.size(), 42u);
  EXPECT_EQ(pelmora::kind_text(ClientErrorKind::InvalidOrigin), "invalid server origin or identifier");
  EXPECT_EQ(pelmora::kind_text(ClientErrorKind::InvalidResponse), "invalid or oversized server response");
  EXPECT_EQ(pelmora::kind_text(ClientErrorKind::PlanDailyFull), "the plan's daily cap is used");
  EXPECT_EQ(pelmora::kind_text(ClientErrorKind::NotFound), "gone or not found");
  EXPECT_EQ(pelmora::kind_number(ClientErrorKind::TolvekLinkRequired), 37);
  EXPECT_EQ(fmt::format("{}", ClientErrorKind::SessionExpired), "session expired");
}

struct StatusCase {
  int status;
  const char* code;  // nullptr: no code
  int kind;
};

TEST(FailedAnswerKind, StatusAndCodeTable) {
  const StatusCase cases[] = {
      {401, "work_blocked", 1}, {401, nullptr, 1},        {403, "work_blocked", 17}, {403, "WORK_BLOCKED", 2},
      {403, "mfa_required", 39}, {403, "reset_code_invalid", 7}, {403, nullptr, 2},
      {402, "brand_limit", 22}, {402, "credits_exhausted", 18}, {402, "subscription_required", 19},
      {402, "plan_members", 28}, {402, "plan_accounts", 29}, {402, "wallet_insufficient", 23}, {402, "x", 9},
      {404, nullptr, 9},        {404, "not_found", 13},   {404, "user_not_found", 41}, {404, "grant_not_found", 41},
      {404, "member_not_found", 41}, {404, "invitation_not_found", 41}, {404, "receipt_missing", 5},
      {404, "brand_required", 20}, {410, "anything", 41}, {410, nullptr, 41},
      {409, "operation_conflict", 4}, {409, "revision_conflict", 13}, {409, "registry_conflict", 13},
      {409, "connection_disabled", 13}, {409, "fix_memory_conflict", 13}, {409, "brand_book_conflict", 13},
      {409, "commercial_accounting_disabled", 14}, {409, "last_manager", 15}, {409, "already_member", 15},
      {409, "quote_expired", 24}, {409, "quote_changed", 24}, {409, "live_payment_requires_deployment_approval", 25},
      {409, "payment_gateway_disabled", 25}, {409, "ticket_exists", 26}, {409, "rate_moved", 31},
      {409, "addon_unavailable", 33}, {409, "addon_on_trial", 34}, {409, "addon_period_over", 35},
      {409, "addon_with_plan_change", 36}, {409, "tolvek_link_required", 37}, {409, "over_payment_cap", 38},
      {409, "locked_by_other", 40}, {409, nullptr, 7}, {409, "brand_required", 7},
      {400, "x", 7}, {413, nullptr, 7}, {415, nullptr, 7},
      {422, "grantee_mfa_required", 39}, {422, "brand_required", 20}, {422, "model_unavailable", 21}, {422, nullptr, 7},
      {429, "quota_exceeded", 16}, {429, "plan_daily_limit", 30}, {429, "other", 3}, {429, nullptr, 3},
      {502, "gateway_unreachable", 27}, {502, "invalid_gateway_response", 27}, {502, nullptr, 9},
      {503, "model_unavailable", 21}, {503, "rate_unavailable", 32}, {503, "brand_required", 9},
      {500, "model_unavailable", 9}, {504, nullptr, 9}, {302, nullptr, 9}, {301, nullptr, 9}, {100, nullptr, 9},
      {405, nullptr, 9},
  };
  for (const auto& c : cases) {
    auto code = c.code ? std::optional<std::string_view>(c.code) : std::nullopt;
    EXPECT_EQ(pelmora::kind_number(kind_for_status(static_cast<std::uint16_t>(c.status), code)), c.kind)
        << c.status << " " << (c.code ? c.code : "(none)");
  }
}

TEST(MediaErrorKind, StatusAndCodeTable) {
  const StatusCase cases[] = {
      {401, nullptr, 1}, {403, "scope_denied", 12}, {403, "x", 2}, {403, nullptr, 2}, {404, nullptr, 12},
      {409, "studio_generation_conflict", 11}, {409, "studio_storage_changed", 12},
      {409, "studio_storage_unavailable", 12}, {409, "studio_object_unverified", 12},
      {409, "studio_template_not_ready", 12}, {409, nullptr, 7}, {422, "studio_storage_changed", 12},
      {422, "studio_generation_conflict", 7}, {422, nullptr, 7}, {400, nullptr, 7}, {413, nullptr, 7},
      {415, nullptr, 7}, {429, "x", 3}, {302, nullptr, 8}, {500, nullptr, 8}, {405, nullptr, 8}, {410, nullptr, 8},
      {101, nullptr, 8}, {503, nullptr, 8},
  };
  for (const auto& c : cases) {
    auto code = c.code ? std::optional<std::string_view>(c.code) : std::nullopt;
    EXPECT_EQ(pelmora::kind_number(media_kind_for_status(static_cast<std::uint16_t>(c.status), code)), c.kind)
        << c.status << " " << (c.code ? c.code : "(none)");
  }
}

TEST(FailedAnswerLine, ShowsOnlyPlainCodesAndTheLastTwoSegments) {
  using pelmora::failed_answer_line;
  EXPECT_EQ(failed_answer_line(401, std::string("work_blocked"), "/api/session"),
            "Pelmora answered 401 (work_blocked) for api/session");
  EXPECT_EQ(failed_answer_line(403, std::string("work-blocked"), "/api/t/t1/businesses/b1/brain/notes"),
            "Pelmora answered 403 (-) for brain/notes");
  EXPECT_EQ(failed_answer_line(403, std::string(49, 'a'), "/x/"), "Pelmora answered 403 (-) for x/");
  EXPECT_EQ(failed_answer_line(403, std::string(48, 'a'), "/x/y"),
            "Pelmora answered 403 (" + std::string(48, 'a') + ") for x/y");
  EXPECT_EQ(failed_answer_line(403, std::string(), "/api/session"), "Pelmora answered 403 () for api/session");
  EXPECT_EQ(failed_answer_line(500, std::nullopt, "/api/session"), "Pelmora answered 500 (-) for api/session");
  EXPECT_EQ(failed_answer_line(403, std::string("caf\xc3\xa9"), "/a/b"), "Pelmora answered 403 (-) for a/b");
}

}  // namespace

#include "ipc/convert.hpp"

namespace {

// Every kind's code names a real command error, and the conversion at the command boundary
// gives it; the six "failed" kinds share one.
TEST(ClientErrorKind, CodesConvertToCommandErrors) {
  int failed = 0;
  for (std::size_t i = 0; i < pelmora::kClientErrorKindCount; ++i) {
    const auto kind = static_cast<pelmora::ClientErrorKind>(i);
    const auto code = pelmora::error_code(kind);
    EXPECT_TRUE(ipc::find_ipc_error_variant(code).has_value()) << code;
    EXPECT_EQ(ipc::ipc_error_code(ipc::to_ipc_error(kind)), code);
    failed += code == "server.failed";
  }
  EXPECT_EQ(failed, 6);
  EXPECT_EQ(pelmora::error_code(pelmora::ClientErrorKind::TolvekLinkRequired), "order.tolvek_link_required");
  EXPECT_EQ(pelmora::error_code(pelmora::ClientErrorKind::SessionExpired), "auth.expired");
}

}  // namespace
