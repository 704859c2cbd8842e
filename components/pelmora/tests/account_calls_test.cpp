// The account, care, usage, audit, phone and profile calls against the fake cloud: refusals, the
// paths and query bytes, the audit log's bounds and the phone hub's second request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "call_fixture.hpp"
#include "pelmora/account_calls.hpp"

namespace {

using nlohmann::json;
using pelmora::ClientErrorKind;

class Account : public pelmora_test::CallTest {
 protected:
  Account() {
    // Answers every GET of the service with an object, so that the paths and queries can be seen.
    cloud.answer("GET", "/api/.*", 200, R"({"items":[],"ok":true})");
  }
};

TEST_F(Account, RefusalsSendNothing) {
  pelmora::UsageSummaryQuery bad_by;
  bad_by.by = "week";
  pelmora::UsageSummaryQuery bad_since;
  bad_since.since = "2025-1-5";
  pelmora::UsageSummaryQuery bad_until;
  bad_until.until = "2025/01/05";
  pelmora::UsageSummaryQuery bad_kind;
  bad_kind.kind = "AI_JOBS";
  pelmora::UsageSummaryQuery bad_business;
  bad_business.business = "a b";
  pelmora::AuditLogQuery long_filter;
  long_filter.via = std::string(101, 'v');
  struct Case {
    std::string name;
    std::function<bool()> refused;
  } cases[] = {
      {"allowance tenant", [&] { return pelmora::fetch_allowance_summary(client, "..", "b1").error() == ClientErrorKind::InvalidOrigin; }},
      {"allowance brand", [&] { return pelmora::fetch_allowance_summary(client, "t1", "b/1").error() == ClientErrorKind::InvalidOrigin; }},
      {"storage business", [&] { return pelmora::fetch_brand_storage(client, "t1", "").error() == ClientErrorKind::InvalidOrigin; }},
      {"catalogue business", [&] { return pelmora::fetch_ai_catalog(client, "b?1").error() == ClientErrorKind::InvalidOrigin; }},
      {"order", [&] { return pelmora::fetch_order(client, "o#1").error() == ClientErrorKind::InvalidOrigin; }},
      {"help of one letter", [&] { return pelmora::search_help(client, "  a \t").error() == ClientErrorKind::InvalidOrigin; }},
      {"help of nothing", [&] { return pelmora::search_help(client, "").error() == ClientErrorKind::InvalidOrigin; }},
      {"usage by week", [&] { return pelmora::fetch_usage_summary(client, bad_by).error() == ClientErrorKind::InvalidOrigin; }},
      {"usage since", [&] { return pelmora::fetch_usage_summary(client, bad_since).error() == ClientErrorKind::InvalidOrigin; }},
      {"usage until", [&] { return pelmora::fetch_usage_summary(client, bad_until).error() == ClientErrorKind::InvalidOrigin; }},
      {"usage kind", [&] { return pelmora::fetch_usage_summary(client, bad_kind).error() == ClientErrorKind::InvalidOrigin; }},
      {"usage business", [&] { return pelmora::fetch_usage_summary(client, bad_business).error() == ClientErrorKind::InvalidOrigin; }},
      {"audit filter", [&] { return pelmora::fetch_audit_log(client, long_filter).error() == ClientErrorKind::InvalidOrigin; }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.refused()) << c.name;
  EXPECT_EQ(cloud.journal_size(), 0u);
}

TEST_F(Account, PathsAndQueries) {
  pelmora::UsageSummaryQuery summary_all;
  summary_all.by = "user";
  summary_all.business = "b2";
  summary_all.mine = true;
  summary_all.since = "2025-01-05";
  summary_all.until = "2025-02-01";
  summary_all.kind = "ai_jobs";
  std::string help(320, 'h');
  struct Case {
    std::function<void()> call;
    std::string path, query;
  } cases[] = {
      {[&] { (void)pelmora::fetch_wallet(client); }, "/api/me/wallet", ""},
      {[&] { (void)pelmora::fetch_allowance_summary(client, "t9", "b9"); }, "/api/t/t9/brands/b9/allowances", "summary=true"},
      {[&] { (void)pelmora::fetch_brand_storage(client, "t9", "b:9"); }, "/api/t/t9/businesses/b:9/storage", ""},
      {[&] { (void)pelmora::fetch_ai_catalog(client, std::nullopt); }, "/api/t/t1/ai/models", ""},
      {[&] { (void)pelmora::fetch_ai_catalog(client, "b2"); }, "/api/t/t1/ai/models", "business_id=b2"},
      {[&] { (void)pelmora::fetch_order(client, "o-1"); }, "/api/me/orders/o-1", ""},
      {[&] { (void)pelmora::fetch_my_tickets(client); }, "/api/me/tickets", "limit=30"},
      {[&] { (void)pelmora::fetch_notice_settings(client); }, "/api/me/notice-settings", ""},
      {[&] { (void)pelmora::search_help(client, "  two   \t words "); }, "/api/me/kb/search", "q=two+words&limit=6"},
      {[&] { (void)pelmora::search_help(client, help); }, "/api/me/kb/search", "q=" + std::string(300, 'h') + "&limit=6"},
      {[&] { (void)pelmora::fetch_secretary_summary(client); }, "/api/me/secretary/summary", ""},
      {[&] { (void)pelmora::fetch_usage_status(client); }, "/api/t/t1/usage/status", "business=b1"},
      {[&] { (void)pelmora::fetch_usage_summary(client, {}); }, "/api/t/t1/usage/summary", "by=kind"},
      {[&] { (void)pelmora::fetch_usage_summary(client, summary_all); }, "/api/t/t1/usage/summary",
       "by=user&business=b2&mine=true&since=2025-01-05&until=2025-02-01&kind=ai_jobs"},
      {[&] { (void)pelmora::fetch_node_authority(client); }, "/api/t/t1/businesses/b1/node-authority", ""},
      {[&] { (void)pelmora::fetch_brand_profile(client); }, "/api/t/t1/workspace/v1/profile", ""},
  };
  for (const auto& c : cases) {
    cloud.clear_journal();
    c.call();
    ASSERT_EQ(cloud.journal_size(), 1u) << c.path;
    EXPECT_EQ(last().path, c.path);
    EXPECT_EQ(last().query, c.query) << c.path;
    EXPECT_FALSE(last().header("X-Pelmora-Via"));
  }
}

TEST_F(Account, UsageSummaryKeepsItsGrouping) {
  cloud.answer("GET", "/api/t/t1/usage/summary", 200, R"({"items":[{"key":"ai_jobs","units":3}],"total":3})");
  auto summary = pelmora::fetch_usage_summary(client, {});
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->by, "kind");
  EXPECT_EQ(summary->total, 3);
  cloud.answer("GET", "/api/t/t1/usage/summary", 200, "[]");
  EXPECT_EQ(pelmora::fetch_usage_summary(client, {}).error(), ClientErrorKind::InvalidResponse);
}

TEST_F(Account, AuditQueries) {
  const auto query_of = [&](pelmora::AuditLogQuery q) {
    (void)pelmora::fetch_audit_log(client, q);
    return last().query;
  };
  pelmora::AuditLogQuery q;
  EXPECT_EQ(query_of(q), "business=b1&limit=50");
  q.whole_tenant = true;
  q.limit = 500;
  EXPECT_EQ(query_of(q), "limit=100");
  q.limit = 0;
  q.after = 0;
  EXPECT_EQ(query_of(q), "limit=1");
  q = {};
  q.action = "brand.edit";
  q.actor = "u:1";
  q.result = "denied";
  q.via = "assistant";
  q.q = "کیک";
  q.since = 1700000000;
  q.until = 1.5;
  q.after = 42;
  q.limit = 7;
  EXPECT_EQ(query_of(q),
            "business=b1&action=brand.edit&actor=u%3A1&result=denied&via=assistant&q=%DA%A9%DB%8C%DA%A9&since=1700000000&"
            "until=1.5&after=42&limit=7");
  q = {};
  q.since = 1e21;
  q.until = std::numeric_limits<double>::quiet_NaN();
  q.after = -3;
  q.action = std::string(100, 'a');
  EXPECT_EQ(query_of(q), "business=b1&action=" + std::string(100, 'a') + "&since=1000000000000000000000&limit=50");
  EXPECT_EQ(last().path, "/api/t/t1/audit");
}

TEST_F(Account, AuditAnswers) {
  const auto entry = [](int i) { return json{{"seq", i}, {"at", 1700000000 + i}, {"action", "a"}}; };
  const auto page = [&](int n) {
    json items = json::array();
    for (int i = 0; i < n; ++i) items.push_back(entry(i));
    return items;
  };
  struct Case {
    std::string name;
    json answer;
    std::optional<std::size_t> items;
    std::optional<std::int64_t> next;
  } cases[] = {
      {"200", {{"items", page(200)}, {"next", 7}}, 200, 7},
      {"201", {{"items", page(201)}}, std::nullopt, std::nullopt},
      {"one bad entry", {{"items", {entry(1), {{"action", "x"}}}}}, std::nullopt, std::nullopt},
      {"next -5", {{"items", page(1)}, {"next", -5}}, 1, -5},
      {"next 2.5", {{"items", page(1)}, {"next", 2.5}}, 1, std::nullopt},
      {"next beyond 64 bits", {{"items", page(1)}, {"next", 9223372036854775808ull}}, 1, std::nullopt},
      {"no items", {{"next", 1}}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    cloud.answer("GET", "/api/t/t1/audit", 200, c.answer.dump());
    auto got = pelmora::fetch_audit_log(client, {});
    if (!c.items) {
      EXPECT_EQ(got.error(), ClientErrorKind::InvalidResponse) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->items.size(), *c.items) << c.name;
    EXPECT_EQ(got->next, c.next) << c.name;
  }
}

TEST_F(Account, PhoneHubSwallowsItsSecondRequest) {
  const std::string voice = "/api/t/t1/businesses/b1/voice";
  cloud.answer("GET", voice, 200, R"({"hub_open":true,"connected":true})");
  cloud.answer("GET", voice + "/actions", 500, R"({"code":"boom"})");
  auto hub = pelmora::fetch_phone_hub(client);
  ASSERT_TRUE(hub) << pelmora::kind_text(hub.error());
  EXPECT_TRUE(hub->recent.empty());
  EXPECT_EQ(hub->ledger_entries, 0u);
  const auto j = cloud.journal();
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[1].path, voice + "/actions");
  // Even an expired session on the second request is not reported.
  cloud.answer("GET", voice + "/actions", 401, "");
  EXPECT_TRUE(pelmora::fetch_phone_hub(client));
  // The first one is.
  cloud.answer("GET", voice, 403, "");
  cloud.clear_journal();
  EXPECT_EQ(pelmora::fetch_phone_hub(client).error(), ClientErrorKind::AccessDenied);
  EXPECT_EQ(cloud.journal_size(), 1u);
}

TEST_F(Account, BrandProfile) {
  const std::string path = "/api/t/t1/workspace/v1/profile";
  struct Case {
    std::string answer;
    std::optional<pelmora::CloudBrandProfile> profile;  // none: kind 10
  } cases[] = {
      {R"({"profile":{"name":" کافه \u0001","website":"https://x.example","description":"a\nb","tone":5}})",
       pelmora::CloudBrandProfile{" کافه ", "https://x.example", "a\nb", ""}},
      {R"({"profile":"cafe"})", pelmora::CloudBrandProfile{}},
      {R"({"profile":null})", pelmora::CloudBrandProfile{}},
      {R"({"name":"cafe"})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    cloud.answer("GET", path, 200, c.answer);
    auto got = pelmora::fetch_brand_profile(client);
    if (!c.profile) {
      EXPECT_EQ(got.error(), ClientErrorKind::InvalidResponse) << c.answer;
      continue;
    }
    ASSERT_TRUE(got) << c.answer;
    EXPECT_EQ(*got, *c.profile) << c.answer;
  }
  cloud.answer("GET", path, 200, R"({"profile":{"name":")" + std::string(250, 'n') + R"("}})");
  EXPECT_EQ(pelmora::fetch_brand_profile(client)->name.size(), 200u);
}

}  // namespace
