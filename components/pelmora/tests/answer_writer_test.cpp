// The page's answers as written: compact, every key present in declaration order, null for what
// is absent or not finite, texts escaped only where JSON must, Persian as its UTF-8 bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/engine.hpp"
#include "pelmora/catalog_records.hpp"
#include "pelmora/home_records.hpp"
#include "pelmora/money_records.hpp"
#include "pelmora/notice_records.hpp"
#include "pelmora/order_records.hpp"
#include "pelmora/support_records.hpp"
#include "pelmora/team_records.hpp"
#include "pelmora/usage_records.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(AnswerWriter, Rules) {
  pelmora::InviteView invite;
  invite.id = "i-1";
  invite.role = "editor";
  invite.expires = kNaN;
  pelmora::TeamMember member{"u-1", "سارا", "owner", "invite", 1700000000.0, false};
  pelmora::CollabComment comment;
  comment.id = "c";
  comment.body = "line\none \"quoted\" \\ \x01 \x7f";
  pelmora::CostsReportView costs;
  costs.rate_at = kInf;
  costs.rate_u = INT64_MIN;
  pelmora::WorkLogEntry log;
  log.at = -kInf;
  log.units = INT64_MAX;
  pelmora::CatalogModelRow model;
  model.id = "m";
  model.input = 1e16;
  model.output = 1.5e-7;
  model.cached_input = -0.0;
  model.per_image = 0.1 + 0.2;
  pelmora::Notice notice;
  notice.id = "n";
  notice.title = "\u062a\u0645\u062f\u06cc\u062f \u200c\u0627\u0634\u062a\u0631\u0627\u06a9";
  notice.created = kNaN;

  struct Row {
    std::string got;
    const char* want;
  } rows[] = {
      {pjson::to_text(pelmora::TeamMembersView{}), R"({"members":[],"assignable_roles":[],"can_manage":false})"},
      {pjson::to_text(pelmora::AuditPageView{}), R"({"items":[],"next":null})"},
      {pjson::to_text(pelmora::AuditVerifyView{true, 12, std::nullopt}), R"({"ok":true,"checked":12,"reason":null})"},
      {pjson::to_text(invite), R"({"id":"i-1","token":"","role":"editor","expires":null})"},
      {pjson::to_text(member),
       R"({"user_id":"u-1","username":"سارا","role":"owner","source":"invite","expires":1700000000.0,"expired":false})"},
      {pjson::to_text(comment.body), "\"line\\none \\\"quoted\\\" \\\\ \\u0001 \x7f\""},
      {pjson::to_text(pelmora::WorkLogView{}), R"({"items":[],"next":null})"},
      {pjson::to_text(pelmora::TicketPage{}), R"({"items":[],"next":null,"waiting_for_me":0})"},
      {pjson::to_text(pelmora::NoticePage{}), R"({"items":[],"next":null,"unread":0})"},
      {pjson::to_text(pelmora::TicketRef{"t-1", "T-100"}), R"({"id":"t-1","reference":"T-100"})"},
      {pjson::to_text(pelmora::SupportContact{"021", "a@b.co", "@help", "۹ تا ۱۷", "https://s.x", ""}),
       R"({"phone":"021","email":"a@b.co","telegram":"@help","hours":"۹ تا ۱۷","status_url":"https://s.x","note":""})"},
      {pjson::to_text(costs.rate_at), "null"},
      {pjson::to_text(costs.rate_u), "-9223372036854775808"},
      {pjson::to_text(log), R"({"outcome":"done","at":null,"username":"","via":"","kind":"","kind_fa":"","model":"","units":9223372036854775807,)"
                            R"("code":"","reason_fa":"","needed_n":null,"available_n":null,"charged_n":null,"unpaid_n":null,"balance_after_n":null})"},
      {pjson::to_text(model),
       R"({"id":"m","title":"","title_fa":"","maker":"","kind":"","abilities":[],"roles":[],"note_fa":"",)"
       R"("input":1e+16,"output":1.5e-7,"cached_input":-0.0,"per_image":0.30000000000000004})"},
      {pjson::to_text(notice),
       "{\"id\":\"n\",\"category\":\"system\",\"severity\":\"info\",\"title\":\"\u062a\u0645\u062f\u06cc\u062f \u200c\u0627\u0634\u062a\u0631\u0627\u06a9\","
       "\"body\":\"\",\"link\":\"\",\"sticky\":false,\"created\":null,\"read\":false,\"from_announcement\":false}"},
      {pjson::to_text(pelmora::EmailCodeOutcome{pelmora::email_code::AlreadyConfirmed{}}), R"({"kind":"already_confirmed"})"},
      {pjson::to_text(pelmora::UsageEstimateLine{"ai_jobs", 4294967295u, std::nullopt, "ok"}),
       R"({"kind":"ai_jobs","wanted":4294967295,"remaining":null,"level":"ok"})"},
      {pjson::to_text(pelmora::SceneChoice{}), R"({"scene":"daily","choices":[]})"},
      {pjson::to_text(pelmora::UsageQuotasView{}), R"({"items":[],"kinds":[],"can_edit":false})"},
      {pjson::to_text(pelmora::UsageStatementView{}),
       R"({"period":"","opening":0,"net":0,"closing":0,"by_kind":[],"use_by_kind":[],"use_by_brand":[],"use_by_user":[]})"},
      {pjson::to_text(pelmora::AiCatalogView{}),
       R"({"models":[],"currency":"","decimals":2,"rate_u":null,"rate_at":null,"rate_stale":false,"choices":{"mine":[],"brand":[]}})"},
      {pjson::to_text(pelmora::SupportSession{}),
       R"({"id":"","status":"expired","turns":0,"max_turns":0,"can_continue":false,"ticket_id":"","messages":[]})"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

}  // namespace
