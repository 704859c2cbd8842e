// Usage rows and limits, the estimate, the report queries, the work and cost reports, the usage
// answers and the work check: what each reads from the service and the bytes written to the page.

#include <gtest/gtest.h>

#include "answer_fixture.hpp"
#include "json/engine.hpp"
#include "pelmora/usage_records.hpp"

namespace {

using nlohmann::json;
using namespace answer_fixture;
using pelmora::ClientErrorKind;

TEST(UsageRecords, RowsAndLimits) {
  struct Row {
    const char* entry;
    const char* want;
  } limits[] = {
      {R"({"kind":"ai_jobs"})",
       R"({"kind":"ai_jobs","scope":"","scope_id":"","period":"","limit_units":0,"warn_pct":1,"used":0,"percent":0,"level":"ok"})"},
      {R"({"kind":"llm_tokens","level":"full","scope":"brand","scope_id":"b-1","period":"month","limit_units":1000,)"
       R"("warn_pct":250,"used":1200,"percent":120})",
       R"({"kind":"llm_tokens","scope":"brand","scope_id":"b-1","period":"month","limit_units":1000,"warn_pct":100,"used":1200,"percent":120,"level":"full"})"},
      {R"({"kind":"ai_jobs","warn_pct":0,"level":"Warn","limit_units":-5,"used":2.0})",
       R"({"kind":"ai_jobs","scope":"","scope_id":"","period":"","limit_units":0,"warn_pct":1,"used":0,"percent":0,"level":"ok"})"},
      {R"({"kind":"ai_jobs","warn_pct":-3,"level":"warning"})",
       R"({"kind":"ai_jobs","scope":"","scope_id":"","period":"","limit_units":0,"warn_pct":1,"used":0,"percent":0,"level":"ok"})"},
      {R"({"kind":"AI_JOBS"})", "refused"},
      {R"({"kind":"video_jobs"})", "refused"},
      {R"({"level":"warn"})", "refused"},
  };
  for (const auto& r : limits) EXPECT_EQ(as_text<pelmora::QuotaRow>(r.entry), r.want) << r.entry;

  json items = json::array({1, json{{"kind", "nope"}}, json{{"kind", "image_jobs"}, {"used", 3}}});
  auto read = pelmora::read_items(json{{"items", items}});
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].used, 3);
  EXPECT_EQ(pelmora::read_items(json{{"items", objects(400, json{{"kind", "ai_jobs"}})}})->size(), 400u);
  for (const json& bad : {json{{"items", objects(401)}}, json{{"items", json::object()}}, json::object(), json::array()})
    EXPECT_EQ(pelmora::read_items(bad).error(), ClientErrorKind::InvalidResponse) << bad;

  // Rows: any entry of the first 400 gives a row, a non-object an empty one.
  json rows = json::array({json{{"key", "ai_jobs"}, {"name", "کار\u0007ها"}, {"units", 12}, {"events", -1}}, "x", nullptr});
  for (int i = 0; i < 500; ++i) rows.push_back(json{{"key", "k"}});
  const auto got = pelmora::read_usage_rows(rows);
  ASSERT_EQ(got.size(), 400u);
  EXPECT_EQ(pjson::to_text(got[0]), R"({"key":"ai_jobs","name":"کارها","units":12,"events":0})");
  EXPECT_EQ(got[1], pelmora::UsageRow{});
  EXPECT_EQ(got[3].key, "k");
  EXPECT_TRUE(pelmora::read_list_max400(nullptr).empty());
  const json not_array = json{{"key", "k"}};
  EXPECT_TRUE(pelmora::read_list_max400(&not_array).empty());
}

TEST(UsageRecords, Estimate) {
  using pelmora::QuotaRow;
  const auto quota = [](std::int64_t limit, std::int64_t used, std::int64_t warn, std::string kind = "ai_jobs") {
    QuotaRow q;
    q.kind = std::move(kind);
    q.limit_units = limit;
    q.used = used;
    q.warn_pct = warn;
    return q;
  };
  constexpr std::int64_t kBig = INT64_MAX;
  struct Row {
    std::vector<QuotaRow> limits;
    std::uint32_t wanted;
    const char* want;
  } rows[] = {
      {{quota(1000, 850, 80)}, 100, R"({"kind":"ai_jobs","wanted":100,"remaining":150,"level":"warn"})"},
      {{quota(1000, 850, 80)}, 200, R"({"kind":"ai_jobs","wanted":200,"remaining":150,"level":"over"})"},
      {{quota(1000, 700, 80)}, 50, R"({"kind":"ai_jobs","wanted":50,"remaining":300,"level":"ok"})"},
      {{quota(1000, 500, 100), quota(1000, 960, 100)}, 100, R"({"kind":"ai_jobs","wanted":100,"remaining":40,"level":"over"})"},
      {{quota(1000, 960, 100), quota(1000, 500, 100)}, 100, R"({"kind":"ai_jobs","wanted":100,"remaining":40,"level":"over"})"},
      {{quota(0, 0, 80)}, 5, R"({"kind":"ai_jobs","wanted":5,"remaining":null,"level":"ok"})"},
      {{quota(10, 0, 80, "llm_tokens")}, 5, R"({"kind":"ai_jobs","wanted":5,"remaining":null,"level":"ok"})"},
      {{quota(100, 150, 80)}, 1, R"({"kind":"ai_jobs","wanted":1,"remaining":0,"level":"over"})"},
      // Values near 2^63: (used + wanted) x 100 and limit x warn_pct do not wrap around.
      {{quota(kBig, kBig - 10, 100)}, 5, R"({"kind":"ai_jobs","wanted":5,"remaining":10,"level":"ok"})"},
      {{quota(kBig, kBig - 10, 100)}, 10, R"({"kind":"ai_jobs","wanted":10,"remaining":10,"level":"warn"})"},
      {{quota(kBig, kBig / 2, 80)}, 1, R"({"kind":"ai_jobs","wanted":1,"remaining":4611686018427387904,"level":"ok"})"},
  };
  for (const auto& r : rows) {
    const pelmora::WantedUsage wanted[] = {{"ai_jobs", r.wanted}};
    const auto lines = pelmora::estimate_each(wanted, r.limits);
    ASSERT_EQ(lines.size(), 1u) << r.want;
    EXPECT_EQ(pjson::to_text(lines[0]), r.want);
  }

  // Unwanted entries give no line; the others keep their order.
  const pelmora::WantedUsage wanted[] = {{"image_jobs", 2}, {"ai_jobs", 0}, {"AI_JOBS", 3}, {"video", 1}, {"ai_jobs", 1}};
  const auto lines = pelmora::estimate_each(wanted, {});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].kind, "image_jobs");
  EXPECT_EQ(lines[1].kind, "ai_jobs");
  EXPECT_TRUE(pelmora::is_wanted_usage_entry("social_publications", 1));
  EXPECT_FALSE(pelmora::is_wanted_usage_entry("ai_jobs", 0));
}

TEST(UsageRecords, Queries) {
  using pelmora::report::Brand;
  using pelmora::report::Mine;
  using pelmora::report::Person;
  const std::string id100(100, 'a');
  struct Row {
    std::uint32_t days;
    pelmora::ReportSelection selection;
    const char* want;  // nullptr: kind 0
  } rows[] = {
      {30, Mine{}, "days=30&mine=true"},
      {7, Brand{}, "days=7"},
      {90, Person{"u-1"}, "days=90&person=u-1"},
      {1, Person{"A.b:c_d-9"}, "days=1&person=A.b:c_d-9"},
      {366, Brand{}, "days=366"},
      {0, Brand{}, nullptr},
      {367, Mine{}, nullptr},
      {30, Person{"."}, nullptr},
      {30, Person{".."}, nullptr},
      {30, Person{""}, nullptr},
      {30, Person{std::string(101, 'a')}, nullptr},
      {30, Person{"a b"}, nullptr},
      {30, Person{"a/b"}, nullptr},
  };
  for (const auto& r : rows) {
    const auto q = pelmora::costs_query(r.days, r.selection);
    if (r.want == nullptr) EXPECT_EQ(q.error(), ClientErrorKind::InvalidOrigin) << r.days;
    else EXPECT_EQ(q.value(), r.want);
  }
  EXPECT_EQ(pelmora::costs_query(5, Person{id100}).value(), "days=5&person=" + id100);

  struct LogRow {
    pelmora::ReportSelection selection;
    std::optional<std::string_view> outcome;
    std::optional<std::int64_t> before;
    const char* want;
  } logs[] = {
      {Brand{}, std::nullopt, std::nullopt, "limit=50"},
      {Mine{}, "refused", -7, "limit=50&mine=true&outcome=refused&before=-7"},
      {Person{"u-1"}, "done", 1700000000, "limit=50&person=u-1&outcome=done&before=1700000000"},
      {Brand{}, "", std::nullopt, "limit=50"},
      {Brand{}, "Done", std::nullopt, nullptr},
      {Brand{}, "done&mine=true", std::nullopt, nullptr},  // a page value cannot add query members
      {Person{"u 1"}, std::nullopt, std::nullopt, nullptr},
  };
  for (const auto& r : logs) {
    const auto q = pelmora::work_log_query(r.selection, r.outcome, r.before);
    if (r.want == nullptr) EXPECT_EQ(q.error(), ClientErrorKind::InvalidOrigin);
    else EXPECT_EQ(q.value(), r.want);
  }

  EXPECT_TRUE(std::holds_alternative<Mine>(pelmora::report_selection(true, "u-1")));
  EXPECT_EQ(std::get<Person>(pelmora::report_selection(false, "u-1")).id, "u-1");
  EXPECT_TRUE(std::holds_alternative<Brand>(pelmora::report_selection(false, "")));

  for (const auto& [value, want] : std::vector<std::pair<json, std::string>>{
           {"brand", "brand"}, {"person", "person"}, {"Person", "mine"}, {"mine", "mine"}, {7, "mine"}, {nullptr, "mine"}})
    EXPECT_EQ(pelmora::read_report_scope(&value), want) << value;
  EXPECT_EQ(pelmora::read_report_scope(nullptr), "mine");
}

TEST(UsageRecords, WorkLogAndReport) {
  struct Row {
    const char* entry;
    const char* want;
  } entries[] = {
      {R"({"outcome":"refused","units":-3})",
       R"({"outcome":"refused","at":0.0,"username":"","via":"","kind":"","kind_fa":"","model":"","units":0,"code":"","reason_fa":"",)"
       R"("needed_n":null,"available_n":null,"charged_n":null,"unpaid_n":null,"balance_after_n":null})"},
      {R"({"outcome":"REFUSED","at":1.7e9,"needed_n":-250,"available_n":2.5,"charged_n":18446744073709551615,"units":18446744073709551615})",
       R"({"outcome":"done","at":1700000000.0,"username":"","via":"","kind":"","kind_fa":"","model":"","units":0,"code":"","reason_fa":"",)"
       R"("needed_n":-250,"available_n":null,"charged_n":null,"unpaid_n":null,"balance_after_n":null})"},
      {R"({"outcome":7,"at":"1700000000","via":"desk\ttop","units":5,"balance_after_n":0})",
       R"({"outcome":"done","at":0.0,"username":"","via":"desktop","kind":"","kind_fa":"","model":"","units":5,"code":"","reason_fa":"",)"
       R"("needed_n":null,"available_n":null,"charged_n":null,"unpaid_n":null,"balance_after_n":0})"},
  };
  for (const auto& r : entries) EXPECT_EQ(as_text<pelmora::WorkLogEntry>(r.entry), r.want) << r.entry;

  std::u8string persian;
  for (int i = 0; i < 300; ++i) persian += u8"ش";
  auto reason = pjson::from_answer<pelmora::RefusalReasonEntry>(
      json{{"reason_fa", std::string(persian.begin(), persian.end())}, {"code", "a\nb"}, {"count", 4}});
  EXPECT_EQ(reason->reason_fa.size(), 400u);  // 200 letters of 2 bytes
  EXPECT_EQ(reason->code, "ab");

  struct Next {
    const char* answer;
    const char* want;
  } nexts[] = {{R"({"next":5})", R"({"items":[],"next":5})"},
               {R"({"next":-3})", R"({"items":[],"next":-3})"},
               {R"({"next":1.0})", R"({"items":[],"next":null})"},
               {R"({"next":18446744073709551615})", R"({"items":[],"next":null})"}};
  for (const auto& r : nexts) EXPECT_EQ(as_text<pelmora::WorkLogView>(r.answer), r.want);

  auto log = pelmora::read_work_log(json{{"items", json::array({1, json::object(), "x", json::object()})}});
  EXPECT_EQ(log->items.size(), 2u);
  EXPECT_EQ(pelmora::read_work_log(json{{"items", objects(450)}})->items.size(), 400u);
  EXPECT_EQ(pelmora::read_work_log(json::array()).error(), ClientErrorKind::InvalidResponse);

  EXPECT_EQ(as_text<pelmora::WorkReportView>("{}"),
            R"({"from":"","to":"","scope":"mine","by_day":[],"by_via":[],"by_kind":[],"refused_by_reason":[],)"
            R"("done":0,"refused":0,"spent_n":0,"added_n":0})");
  EXPECT_EQ(as_text<pelmora::WorkReportView>(
                R"({"from":"2024-05-01T10:00:00Z","to":"2024-05-31","scope":"brand","totals":{"spent_n":-4,"done":2.0,"refused":3},)"
                R"("by_day":[{"day":"2024-05-01","done":3,"added_n":5,"balance_n":-20}],)"
                R"("by_via":[{"via":"assistant","done":3},"x",{"via":"panel","done":1}],)"
                R"("by_kind":[{"kind":"ai_jobs","kind_fa":"کار \"هوش\"","done":2}],)"
                R"("refused_by_reason":[{"code":"credits_exhausted","reason_fa":"اعتبار تمام شد","count":1}]})"),
            R"({"from":"2024-05-01","to":"2024-05-31","scope":"brand",)"
            R"("by_day":[{"day":"2024-05-01","done":3,"refused":0,"spent_n":0,"added_n":5,"balance_n":-20}],)"
            R"("by_via":[["assistant",3],["panel",1]],"by_kind":[["ai_jobs","کار \"هوش\"",2]],)"
            R"("refused_by_reason":[{"code":"credits_exhausted","reason_fa":"اعتبار تمام شد","count":1}],)"
            R"("done":0,"refused":3,"spent_n":0,"added_n":0})");
  EXPECT_EQ(pelmora::read_work_report(json("x")).error(), ClientErrorKind::InvalidResponse);
}

TEST(UsageRecords, CostReport) {
  EXPECT_EQ(as_text<pelmora::CostsReportView>("{}"),
            R"({"from":"","to":"","scope":"mine","currency":"","rate_u":null,"rate_at":null,"rate_stale":false,)"
            R"("cards":{"cost_n":0,"calls":0,"tokens":0,"per_thousand_tokens_n":0,"cache_saving_n":0,"unpaid_n":0,)"
            R"("spent_from_plan_n":0,"spent_from_bought_n":0,"balance_n":0,"runway_days":null},"by_day":[],"by_model":[],"by_user":[]})");

  auto report = pelmora::read_costs_report(tree(
      R"({"from":"2024-05-01","to":"2024-05-30","scope":"person","currency":"IRR","rate":{"rate_u":42000000000,"at":1000000000,"stale":true},)"
      R"("cards":{"cost_n":1500,"calls":3,"tokens":{"total":9000},"per_1k_tokens_n":12,"runway_days":0},)"
      R"("by_day":[{"day":"2024-05-01","cost_n":1500,"calls":3,"tokens":9000}],)"
      R"("by_model":[{"model":"gpt-x","cost_n":1000,"share_bp":12000},{"cost_n":5,"share_bp":99.5}],)"
      R"("by_user":[{"user_id":"u-1","username":"سارا","share_bp":-1},{"user_id":"u-2"},{"user_id":"u-3","username":null}]})"));
  ASSERT_TRUE(report);
  EXPECT_EQ(pjson::to_text(*report),
            R"({"from":"2024-05-01","to":"2024-05-30","scope":"person","currency":"IRR","rate_u":42000000000,"rate_at":1000000000.0,"rate_stale":true,)"
            R"("cards":{"cost_n":1500,"calls":3,"tokens":9000,"per_thousand_tokens_n":12,"cache_saving_n":0,"unpaid_n":0,)"
            R"("spent_from_plan_n":0,"spent_from_bought_n":0,"balance_n":0,"runway_days":0},)"
            R"("by_day":[{"day":"2024-05-01","cost_n":1500,"calls":3,"tokens":9000}],)"
            R"("by_model":[{"key":"gpt-x","label":"gpt-x","cost_n":1000,"calls":0,"tokens":0,"share_bp":10000},)"
            R"({"key":"","label":"","cost_n":5,"calls":0,"tokens":0,"share_bp":0}],)"
            R"("by_user":[{"key":"u-1","label":"سارا","cost_n":0,"calls":0,"tokens":0,"share_bp":0},)"
            R"({"key":"u-2","label":"u-2","cost_n":0,"calls":0,"tokens":0,"share_bp":0},)"
            R"({"key":"u-3","label":"","cost_n":0,"calls":0,"tokens":0,"share_bp":0}]})");

  struct Row {
    const char* answer;
    bool rate_at;
    bool runway;
    std::int64_t tokens;
  } rows[] = {
      {R"({"rate":{"at":0},"cards":{"runway_days":-1,"tokens":9000}})", false, false, 0},
      {R"({"rate":{"at":-1},"cards":{"runway_days":5,"tokens":{"total":-2}}})", false, true, 0},
      {R"({"rate":[1],"cards":[1]})", false, false, 0},
  };
  for (const auto& r : rows) {
    auto c = pelmora::read_costs_report(tree(r.answer));
    EXPECT_EQ(c->rate_at.has_value(), r.rate_at) << r.answer;
    EXPECT_EQ(c->cards.runway_days.has_value(), r.runway) << r.answer;
    EXPECT_EQ(c->cards.tokens, r.tokens) << r.answer;
  }
  EXPECT_EQ(pelmora::read_costs_report(json{{"by_day", objects(401)}})->by_day.size(), 400u);
}

TEST(UsageRecords, SummaryQuotasStatement) {
  auto summary = pelmora::read_usage_summary(
      json{{"items", json::array({json{{"key", "ai_jobs"}, {"units", 4}}, 3})}, {"total", 2.5}, {"by", "user"}}, "kind");
  EXPECT_EQ(pjson::to_text(*summary),
            R"({"by":"kind","items":[{"key":"ai_jobs","name":"","units":4,"events":0},{"key":"","name":"","units":0,"events":0}],"total":0})");
  EXPECT_EQ(pelmora::read_usage_summary(json(1), "kind").error(), ClientErrorKind::InvalidResponse);

  auto quotas = pelmora::read_usage_quotas(tree(
      R"({"items":[{"kind":"ai_jobs","level":"warn","used":5}],"kinds":["ai_jobs","AI_JOBS",5,"social_publications","ai_jobs"],"can_edit":1})"));
  EXPECT_EQ(pjson::to_text(*quotas),
            R"({"items":[{"kind":"ai_jobs","scope":"","scope_id":"","period":"","limit_units":0,"warn_pct":1,"used":5,"percent":0,"level":"warn"}],)"
            R"("kinds":["ai_jobs","social_publications","ai_jobs"],"can_edit":false})");
  EXPECT_EQ(pelmora::read_usage_quotas(json{{"items", objects(401)}}).error(), ClientErrorKind::InvalidResponse);
  EXPECT_EQ(pelmora::read_usage_quotas(json{{"kinds", json::array()}}).error(), ClientErrorKind::InvalidResponse);

  // The nine usage kinds the service meters pass as they are; nothing else, not even a case variant.
  const json every = {"ai_jobs",       "llm_tokens",    "image_jobs",      "metric_reads",       "local_images",
                      "research_runs", "local_llm_calls", "market_publications", "social_publications"};
  EXPECT_EQ(pelmora::read_usage_quotas(json{{"items", json::array()}, {"kinds", every}})->kinds, every.get<std::vector<std::string>>());
  for (const char* near : {"Ai_jobs", "ai_jobs ", "ai-jobs", "llm_token", "publications", ""})
    EXPECT_FALSE(pelmora::is_known_usage_kind(near)) << near;

  EXPECT_EQ(as_text<pelmora::UsageStatementView>(
                R"({"period":"2024-05","credits":{"opening":-10,"net":25,"closing":15,"by_kind":[{"kind":"admin_grant","net":-5,"entries":2},7]},)"
                R"("use":{"kind":[{"key":"ai_jobs","units":3}],"brand":{"key":"b"},"user":[]}})"),
            R"({"period":"2024-05","opening":-10,"net":25,"closing":15,"by_kind":[{"kind":"admin_grant","net":-5,"entries":2}],)"
            R"("use_by_kind":[{"key":"ai_jobs","name":"","units":3,"events":0}],"use_by_brand":[],"use_by_user":[]})");
}

TEST(UsageRecords, WorkCheck) {
  using K = ClientErrorKind;
  struct Row {
    const char* answer;
    std::optional<K> want;  // none: the work runs
  } rows[] = {
      {R"({"allowed":true,"reasons":[{"code":"credits_exhausted"}]})", std::nullopt},
      {R"({"allowed":false})", K::AccessDenied},
      {R"({"allowed":false,"reasons":[]})", K::AccessDenied},
      {R"({"allowed":false,"reasons":[{"code":"work_blocked"},{"code":"credits_exhausted"}]})", K::WorkBlocked},
      {R"({"allowed":false,"reasons":[{"code":"quota_exceeded"}]})", K::QuotaFull},
      {R"({"allowed":false,"reasons":[{"code":"credits_exhausted"}]})", K::CreditsExhausted},
      {R"({"allowed":false,"reasons":[{"code":"subscription_required"}]})", K::SubscriptionRequired},
      {R"({"allowed":false,"reasons":[{"code":"brand_required"}]})", K::BrandRequired},
      {R"({"allowed":false,"reasons":[{"code":"Work_Blocked"}]})", K::AccessDenied},
      {R"({"allowed":false,"reasons":[{"code":" work_blocked"}]})", K::AccessDenied},
      {R"({"allowed":false,"reasons":[{"code":"work\u0001_blocked"}]})", K::WorkBlocked},  // control characters dropped
      {R"({"allowed":false,"reasons":[{"code":"\u0001\u0002"}]})", K::AccessDenied},
      {R"({"allowed":false,"reasons":[{"code":"work_blocked_work_blocked_work_blocked_work_blocked"}]})", K::AccessDenied},
      {R"({"allowed":false,"reasons":["work_blocked"]})", K::AccessDenied},
  };
  for (const auto& r : rows) {
    auto check = pelmora::read_work_check(tree(r.answer));
    ASSERT_TRUE(check) << r.answer;
    EXPECT_EQ(pelmora::work_refusal_kind(*check), r.want) << r.answer;
  }
  for (const char* bad : {R"({"allowed":"false"})", R"({"allowed":0})", R"({})", R"([true])"})
    EXPECT_EQ(pelmora::read_work_check(tree(bad)).error(), K::InvalidResponse) << bad;

  for (const auto& [credits, want] : std::vector<std::pair<const char*, std::int64_t>>{
           {"-5", -5}, {"2.5", 0}, {"18446744073709551615", 0}, {"9223372036854775807", INT64_MAX}})
    EXPECT_EQ(pelmora::read_work_check(tree(std::string(R"({"allowed":false,"credits":)") + credits + "}"))->credits, want)
        << credits;
  EXPECT_EQ(pelmora::read_work_check(tree(R"({"allowed":false,"reasons":[{"code":"x\u0001y"}]})"))->code, "xy");
  // The code is cut to its first 40 characters before it is compared.
  EXPECT_EQ(pelmora::read_work_check(tree(R"({"allowed":false,"reasons":[{"code":")" + std::string(41, 'c') + R"("}]})"))->code,
            std::string(40, 'c'));
}

}  // namespace
