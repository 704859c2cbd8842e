// The brain, knowledge, usage, credit, storage, price, account and model-connection steps: what
// each asks the fake cloud (every request marked as the assistant's), what it keeps of the answer,
// the refusals before anything is sent, and the views built from the brain's records.
#include <gtest/gtest.h>

#include "context/assistant/desktop_host.hpp"
#include "context/assistant/step_groups.hpp"
#include "context/common/cloud_context.hpp"
#include "models/sync_view.hpp"
#include "testing/fake_areas.hpp"
#include "tests/support/assistant_plans.hpp"
#include "tests/support/brand_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
using agent::call_index;

class AssistantAccountSteps : public test::BrandFixture {
 protected:
  AssistantAccountSteps() {
    testing_support::install_area_answers(cloud);
    sign_in();
    cloud.clear_journal();
  }

  StepOutcome step(const agent::ToolCall& call) {
    DesktopHost host(app, table, *ws, secrets);
    StepContext context{*ws, secrets, current_cloud_context(*ws).value(), host, [] { return std::nullopt; }};
    PlanRun run;
    run.scope_key = test::selected_scope(*ws);
    return run_step(run, context, call);
  }
  StepOutcome step(std::string_view tool, const json& args = json::object()) {
    auto call = agent::parse_tool_args(tool, args);
    if (!call) {
      ADD_FAILURE() << tool << " does not take " << args.dump();
      return refusal(CommandError::AssistantPlanInvalid);
    }
    return step(*call);
  }
  // The result as the page gets it, or the error code.
  static json written(const StepOutcome& outcome) {
    if (!outcome) return std::string(ipc::ipc_error_code(outcome.error()));
    return json::parse(pjson::to_text(*outcome));
  }
  // The service requests since the last look, as "METHOD path?query"; each must carry the
  // assistant's mark.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : cloud.journal()) {
      if (r.path == "/api/session") continue;
      EXPECT_EQ(r.header("X-Pelmora-Via"), "assistant") << r.path;
      out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
    }
    cloud.clear_journal();
    return out;
  }

  Secrets secrets{store};
  const std::string biz = "/api/t/t1/businesses/b1/";
};

TEST_F(AssistantAccountSteps, BrainReadsAskWhatTheArgumentsSay) {
  struct Case {
    const char* tool;
    json args;
    std::vector<std::string> requests;
    std::string kind;
  };
  const std::string brain = "GET " + biz + "brain";
  const std::vector<Case> cases = {
      {"brain.status", json::object(), {brain}, "brain_status"},
      {"brain.approvals", {{"all", false}}, {brain + "/approvals?limit=20"}, "brain_approvals"},
      {"brain.approvals", {{"all", true}}, {brain + "/approvals?limit=20&state=all"}, "brain_approvals"},
      {"brain.notes", {{"all", true}}, {brain + "/notes?limit=20&state=all"}, "brain_notes"},
      {"brain.decisions", {{"only_actions", true}}, {brain, brain + "/decisions?limit=20&include=actions"}, "brain_decisions"},
      {"brain.decisions", {{"only_actions", false}}, {brain, brain + "/decisions?limit=20"}, "brain_decisions"},
      {"brain.actions", {{"state", "done"}}, {brain + "/actions?limit=20&state=done"}, "brain_work"},
      {"brain.playbooks", json::object(), {brain + "/playbooks"}, "brain_playbooks"},
      {"brain.contact_policy", json::object(), {"GET " + biz + "contact-policy"}, "contact_policy"},
      {"brand.knowledge", {{"state", "all"}, {"ask", ""}},
       {"GET " + biz + "knowledge", "GET " + biz + "knowledge/items?limit=20"}, "brand_knowledge"},
      {"brand.knowledge", {{"state", "approved"}, {"ask", "  ساعت   کاری  "}},
       {"GET " + biz + "knowledge", "GET " + biz + "knowledge/items?limit=20&state=approved",
        "GET " + biz + "knowledge/search?q=%D8%B3%D8%A7%D8%B9%D8%AA+++%DA%A9%D8%A7%D8%B1%DB%8C&limit=20"},
       "brand_knowledge"},
      {"brain.scenarios", {{"ask", ""}}, {"GET " + biz + "brain/readiness"}, "brain_scenarios"},
      {"brain.scenarios", {{"ask", "سفارشم کجاست"}}, {"GET " + biz + "brain/readiness", "POST " + biz + "brain/simulate"},
       "brain_scenarios"},
  };
  for (const auto& c : cases) {
    const json out = written(step(c.tool, c.args));
    EXPECT_EQ(out.value("kind", out.dump()), c.kind) << c.tool << " " << c.args.dump();
    EXPECT_EQ(sent(), c.requests) << c.tool << " " << c.args.dump();
  }

  const json approvals = written(step("brain.approvals", {{"all", true}}));
  EXPECT_EQ(approvals["all"], true) << "the flag asked is echoed";
  const json knowledge = written(step("brand.knowledge", {{"state", "all"}, {"ask", ""}}));
  EXPECT_TRUE(knowledge["asked"].is_null());
  EXPECT_EQ(knowledge["counts"], (json{{"candidate", 3}, {"تأییدشده", 12}})) << "counts by label";
  const json scenarios = written(step("brain.scenarios", {{"ask", ""}}));
  EXPECT_TRUE(scenarios["tried"].is_null());
  const json tried = written(step("brain.scenarios", {{"ask", "سفارشم کجاست"}}));
  EXPECT_EQ(tried["tried"]["scenario"], "سفارش دیرکرد");
  EXPECT_EQ(tried["tried"]["level"], "خودکار");
  EXPECT_EQ(tried["tried"]["also"], json::array({"وضعیت سفارش"}));
  for (const auto& r : cloud.journal())
    if (r.method == "POST") {
      EXPECT_EQ(json::parse(r.body), (json{{"kind", "message.in"}, {"text", "سفارشم کجاست"}}));
    }
  cloud.clear_journal();
}

TEST_F(AssistantAccountSteps, BrainRefusalsAndFailures) {
  using Actions = agent::BrainActionsArgs;
  using Knowledge = agent::BrandKnowledgeArgs;
  struct Case {
    const char* name;
    agent::ToolCall call;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"a state that is no action state", agent::ToolCall(std::in_place_index<call_index("brain.actions")>, Actions{"open"}),
       "server.failed"},
      {"no state", agent::ToolCall(std::in_place_index<call_index("brain.actions")>, Actions{""}), "server.failed"},
      {"an ask of 301 characters",
       agent::ToolCall(std::in_place_index<call_index("brand.knowledge")>, Knowledge{"all", std::string(301, 'a')}),
       "server.failed"},
      {"a knowledge state outside the list",
       agent::ToolCall(std::in_place_index<call_index("brand.knowledge")>, Knowledge{"open", ""}), "server.failed"},
      {"a scenario ask of 301 characters",
       agent::ToolCall(std::in_place_index<call_index("brain.scenarios")>, agent::BrainScenariosArgs{std::string(301, 'a')}),
       "server.failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(step(c.call)), c.code) << c.name;
    EXPECT_EQ(sent(), std::vector<std::string>{}) << c.name << ": nothing is sent";
  }

  cloud.answer("GET", biz + "brain", 500, "{}");
  EXPECT_EQ(written(step("brain.decisions", {{"only_actions", false}})), "server.error");
  EXPECT_EQ(sent(), std::vector<std::string>{"GET " + biz + "brain"}) << "no decisions are asked after the status failed";

  cloud.answer("GET", biz + "brain/playbooks", 422, "{}");
  EXPECT_EQ(written(step("brain.playbooks")), "server.failed") << "a read refused is no team change";
  sent();

  cloud.answer("GET", biz + "brain/notes", 403, R"({"code":"forbidden"})");
  EXPECT_EQ(written(step("brain.notes", {{"all", false}})), "server.forbidden");
  sent();

  // Signed out: the session cannot be opened and nothing of the brain is asked.
  ASSERT_TRUE(store->remove(session_secret_key(cloud.origin())).has_value());
  EXPECT_EQ(written(step("brain.status")), "auth.required");
  EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(AssistantAccountSteps, UsageReads) {
  const std::string since = usage_since(core::unix_now(), 7);
  const std::string summary = "GET /api/t/t1/usage/summary";
  json rows = json::array();
  for (int i = 0; i < 35; ++i) rows.push_back({{"key", "k" + std::to_string(i)}, {"units", i}});
  cloud.answer("GET", "/api/t/t1/usage/summary", 200, json{{"items", rows}, {"total", 9999}}.dump());

  const json brand = written(step("usage.brand", {{"by", ""}, {"days", 7}}));
  EXPECT_EQ(sent(), std::vector<std::string>{summary + "?by=kind&business=b1&since=" + since});
  EXPECT_EQ(brand["scope"], "brand");
  EXPECT_EQ(brand["by"], "kind");
  EXPECT_EQ(brand["total"], 9999) << "the total is the service's";
  ASSERT_EQ(brand["rows"].size(), 20u);
  EXPECT_EQ(brand["rows"][19], json::array({"k19", 19}));
  EXPECT_EQ(brand["limits"], json::array());

  const json mine = written(step("usage.mine", {{"by", "model"}}));
  EXPECT_EQ(sent(), (std::vector<std::string>{summary + "?by=model&business=b1&mine=true&since=" + since,
                                              "GET /api/t/t1/usage/status?business=b1"}));
  EXPECT_EQ(mine["scope"], "mine");
  EXPECT_EQ(mine["limits"], json::parse(R"([["ai_jobs","month",100,40,"ok"]])"));

  cloud.answer("GET", "/api/t/t1/usage/status", 500, "{}");
  EXPECT_EQ(written(step("usage.mine", {{"by", "kind"}})), "server.error") << "the limits' failure fails the step";
  sent();

  const agent::ToolCall week(std::in_place_index<call_index("usage.mine")>, agent::UsageArgs{"week", 7u});
  EXPECT_EQ(written(step(week)), "server.invalid_origin");
  EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(AssistantAccountSteps, UsageSinceIsTheUtcDay) {
  const std::int64_t may_10 = 1746878400;  // 2025-05-10 12:00 UTC
  EXPECT_EQ(usage_since(may_10, 7), "2025-05-03");
  EXPECT_EQ(usage_since(may_10, 90), "2025-02-09");
  EXPECT_EQ(usage_since(100, 4000000000u), "1970-01-01") << "never before the calendar's start";
}

TEST_F(AssistantAccountSteps, CreditStorageAndPrices) {
  const json credit = written(step("credit.left"));
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/t/t1/brands/b1/allowances?summary=true"});
  EXPECT_EQ(credit, json::parse(R"({"kind":"credit_left","items":[["کار هوش مصنوعی","job",40,1743000000]]})"));

  const json storage = written(step("storage.space"));
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/t/t1/businesses/b1/storage"});
  EXPECT_EQ(pjson::to_text(*step("storage.space")),
            R"({"kind":"storage_space","objects":120,"read_only":false,"phase":"none","days_left":null,"delete_at":null})");
  sent();

  json models = json::array();
  for (int i = 0; i < 80; ++i)
    models.push_back({{"id", "m" + std::to_string(i)}, {"title", "Model " + std::to_string(i)}, {"title_fa", i == 0 ? "" : "مدل"},
                      {"maker", "x"}, {"kind", "chat"}, {"prices", {{"input", 0.15}, {"output", "0.6"}}}});
  cloud.answer("GET", "/api/t/t1/ai/models", 200,
               json{{"items", models}, {"preferences", {{"mine", {{"text", "m3"}}}, {"brand", {{"vision", "m4"}}}}}}.dump());
  const json prices = written(step("pricing.models"));
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/t/t1/ai/models?business_id=b1"});
  ASSERT_EQ(prices["models"].size(), 60u);
  EXPECT_EQ(prices["models"][0], json::parse(R"({"id":"m0","title":"Model 0","maker":"x","kind":"chat",)"
                                             R"("input_n":150000000,"output_n":600000000,"per_image_n":null})"));
  EXPECT_EQ(prices["models"][1]["title"], "مدل");
  EXPECT_EQ(prices["serving"], json::parse(R"([["text","m3","mine"],["assistant","m0","default"],)"
                                           R"(["vision","m4","brand"],["research","m0","default"]])"))
      << "no image model: the image purpose has no route";
}

TEST_F(AssistantAccountSteps, PriceRowsRoundAndHold) {
  pelmora::CatalogModelRow m;
  m.id = "m";
  m.title = "M";
  const struct {
    std::optional<double> dollars;
    std::optional<std::int64_t> billionths;
  } cases[] = {{0.15, 150000000},
               {1e-10, 0},
               {std::nullopt, std::nullopt},
               {0.0, 0},
               {1e12, std::numeric_limits<std::int64_t>::max()},
               {std::nan(""), 0}};
  for (const auto& c : cases) {
    m.per_image = c.dollars;
    EXPECT_EQ(model_price_rows({m}).at(0).per_image_n, c.billionths) << c.dollars.value_or(-1);
  }
}

TEST_F(AssistantAccountSteps, TheAccountAndTheModelConnectionsStayOnThisPc) {
  AccountView view;
  view.brand = "Brand One";
  view.role = "x";
  pelmora::Plan plan;
  plan.name = "پایه";
  view.plan = plan;
  view.limits = {{"members", 5, 2}};
  view.storage_near_full = true;
  view.at = 1742500000;
  const CloudContext ctx = current_cloud_context(*ws).value();
  ASSERT_TRUE(workspace::set_setting(*ws, "account:" + workspace::brand_scope_key(ctx.origin, "t1", "b1"), view));
  const json account = written(step("account.usage"));
  EXPECT_EQ(account["account"], json::parse(R"({"role":"editor","plan":"پایه","limits":[{"name":"members","limit":5,"used":2}],)"
                                            R"("storage_near_full":true,"own_keys_allowed":null,"at":1742500000})"));

  const std::vector<models::Provider> providers = {
      {"p1", "Keyed", "https://api.keyed.example/v1/", true, true, "", "", false},
      {"p2", "Bad", "ftp://nowhere", true, false, "", "", false},
      {"p3", "From the panel", "https://gw.example", false, false, "pelmora", "", false},
  };
  ASSERT_TRUE(workspace::set_setting(*ws, std::string(models::kProvidersKey), providers));
  const std::string key = "sk-very-secret-1234";
  ASSERT_TRUE(secrets.set(secret_store::model_key_name("https://api.keyed.example"), key).has_value());
  models::SyncView sync;
  sync.roles = {{"copywriter", models::Task::write, "gw-model", "https://gw.example", "web", true},
                {"analyst", models::Task::plan, "sick-model", "https://gw.example", "web", false}};
  ASSERT_TRUE(workspace::set_setting(
      *ws, models::model_sync_key("model_sync", models::CloudContext{"", ctx.origin, "t1", "b1"}), sync));

  const StepOutcome connections = step("models.connections");
  ASSERT_TRUE(connections.has_value());
  const std::string text = pjson::to_text(*connections);
  EXPECT_EQ(text.find(key), std::string::npos) << "no key reaches the result";
  const json out = json::parse(text);
  EXPECT_EQ(out["providers"], json::parse(R"([
      {"name":"Keyed","endpoint":"https://api.keyed.example/v1/","enabled":true,"key_saved":true,"shared":true,"from_web":false},
      {"name":"Bad","endpoint":"ftp://nowhere","enabled":true,"key_saved":false,"shared":false,"from_web":false},
      {"name":"From the panel","endpoint":"https://gw.example","enabled":false,"key_saved":false,"shared":false,"from_web":true}])"));
  EXPECT_EQ(out["tasks"], json::object()) << "no model is known";
  EXPECT_EQ(out["via_pelmora"], (json{{"write", "gw-model"}})) << "only the healthy synced connection";
  EXPECT_EQ(out["sync"]["roles"].size(), 2u);
  EXPECT_EQ(sent(), std::vector<std::string>{}) << "nothing is asked of the cloud";

  store->set_unavailable(true);
  const json unreadable = written(step("models.connections"));
  store->set_unavailable(false);
  EXPECT_EQ(unreadable["providers"][0]["key_saved"], false) << "a store that fails counts as no key";
}

// ---- the views of the brain's records ----

TEST(BrainViews, LabelsAndAbsentTexts) {
  pelmora::BrainNotes notes;
  notes.kinds = {{"late_reply", "پاسخ دیر"}};
  notes.notes = {{"n1", "late_reply", "warn", "", "open", 12.9, std::nullopt},
                 {"n2", "other", "high", "no_answer", "done", -3.7, 99.0}};
  const auto n = brain_notes_result(notes, false);
  EXPECT_EQ(n.items[0], (BrainNoteBrief{12, "پاسخ دیر", "warn", std::nullopt, "open", std::nullopt}))
      << "a code without a label shows as itself; an empty reason is null";
  EXPECT_EQ(n.items[1], (BrainNoteBrief{-3, "other", "high", "no_answer", "done", 99}));

  pelmora::BrainApprovals approvals;
  approvals.approvals = {{"a1", "late.key", 1, "", "reply", "waiting", "", 5.0, 50.0, std::nullopt}};
  EXPECT_EQ(brain_approvals_result(approvals, true).items[0],
            (ApprovalBrief{5, "late.key", "reply", "waiting", std::nullopt, 50, std::nullopt}))
      << "no title: the key";

  pelmora::BrainActions work;
  work.actions = {{"w1", "reply", "", "", "auto", "", "done", "ok", "", 1.0, std::nullopt},
                  {"w2", "reply", "pb", "", "auto", "sara", "failed", "", "timeout", 2.0, std::nullopt},
                  {"w3", "reply", "pb", "پاسخ خودکار", "auto", "", "done", "", "", 3.0, std::nullopt}};
  const auto w = brain_work_result(work, "all");
  EXPECT_EQ(w.items[0].playbook, std::nullopt);
  EXPECT_EQ(w.items[0].responsible, std::nullopt);
  EXPECT_EQ(w.items[1].playbook, "pb");
  EXPECT_EQ(w.items[2].playbook, "پاسخ خودکار") << "the title before the playbook's key";
  EXPECT_EQ(w.items[1].reason, "timeout");
  EXPECT_EQ(w.state, "all");

  pelmora::BrainStatus words;
  words.signals = {{"question", "پرسش"}};
  words.channels = {{"instagram", "اینستاگرام"}};
  pelmora::BrainDecision d{"d1", 7.5, "question", "instagram", "ask", "reply", {"چون"}, 2};
  EXPECT_EQ(decision_view(d, words), (DecisionBrief{7, "پرسش — اینستاگرام", "reply", {"چون"}, 2}));
}

TEST(BrainViews, Times) {
  EXPECT_EQ(whole_seconds(-0.9), 0);
  EXPECT_EQ(whole_seconds(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(whole_seconds(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(whole_seconds(std::nan("")), 0);
}

TEST(BrainViews, Playbooks) {
  pelmora::BrainPlaybooks p;
  p.levels = {{"ask", "با تأیید"}};
  pelmora::BrainPlaybook retired;
  retired.key = "k1";
  retired.retired = true;
  retired.paused = true;
  retired.level = "ask";
  retired.kind = "marketing";
  pelmora::BrainPlaybook other = retired;
  other.key = "k2";
  other.title = "دومی";
  other.retired = false;
  other.kind = "Service";
  pelmora::PlaybookEvidence e;
  e.target = "auto";
  e.missing = {"reviewed", "something"};
  other.evidence = e;
  p.playbooks = {retired, other};
  for (int i = 0; i < 25; ++i) p.library.push_back({"l" + std::to_string(i), "L" + std::to_string(i), "", i % 2 == 0, i < 3});
  const auto r = brain_playbooks_result(p);
  EXPECT_EQ(r.items[0].state, "بازنشسته");
  EXPECT_EQ(r.items[0].title, "k1");
  EXPECT_EQ(r.items[0].level, "با تأیید");
  EXPECT_EQ(r.items[0].kind, "بازاریابی");
  EXPECT_EQ(r.items[0].progress, std::nullopt);
  EXPECT_EQ(r.items[1].state, "متوقف");
  EXPECT_EQ(r.items[1].kind, "Service");
  ASSERT_TRUE(r.items[1].progress.has_value());
  EXPECT_EQ(r.items[1].progress->target, "auto");
  EXPECT_EQ(r.items[1].progress->missing, (std::vector<std::string>{"بازبینی‌های کافی هنوز جمع نشده", "something"}));
  ASSERT_EQ(r.library.size(), 20u);
  EXPECT_EQ(r.library.front().title, "L3");
  EXPECT_EQ(r.library.back().title, "L22");
}

TEST(BrainViews, ContactPolicy) {
  const struct {
    std::uint32_t version, gap_seconds;
    bool own;
    std::uint32_t gap_minutes;
  } cases[] = {{0, 0, false, 0}, {3, 61, true, 2}, {3, 60, true, 1}};
  for (const auto& c : cases) {
    pelmora::ContactPolicy policy;
    policy.version = c.version;
    policy.effective.min_gap_seconds = c.gap_seconds;
    const ContactBrief b = contact_policy_result(policy).brief;
    EXPECT_EQ(b.own, c.own);
    EXPECT_EQ(b.gap_minutes, c.gap_minutes) << c.gap_seconds;
  }
  pelmora::ContactPolicy policy;
  policy.channels = {{"sms", "پیامک"}};
  policy.effective.allowed_channels = std::vector<std::string>{"sms", "call"};
  policy.effective.allowed_purposes = std::vector<std::string>{};
  policy.effective.sms_hours = std::pair<std::uint8_t, std::uint8_t>{9, 21};
  EXPECT_EQ(pjson::to_text(contact_policy_result(policy).brief),
            R"({"own":false,"version":0,"sms_hours":[9,21],"closed_weekdays":[],"closed_dates":0,"daily_cap":null,)"
            R"("weekly_cap":null,"gap_minutes":0,"channels":["پیامک","call"],"purposes":[]})")
      << "an empty allowed list stays a list";
}

TEST(BrainViews, Knowledge) {
  pelmora::KnowledgeView k;
  k.states = {{"approved", "پذیرفته"}, {"ok", "پذیرفته"}};
  k.attributes = {{"price", "قیمت"}};
  k.counts = {{"approved", 4}, {"ok", 9}, {"candidate", 1}};
  pelmora::KnowledgeItem answer;
  answer.kind = "answer";
  answer.question = "ساعت کاری؟";
  answer.text = "۹ تا ۱۸";
  pelmora::KnowledgeItem fact = answer;
  fact.kind = "Answer";
  fact.attribute = "price";
  fact.entity_kind = "product";
  fact.updated = 10.5;
  k.items = {answer, fact};
  k.search = pelmora::KnowledgeSearch{"ساعت", "found", {answer}};
  const auto r = brand_knowledge_result(k, "approved");
  EXPECT_EQ(r.items[0].title, "ساعت کاری؟");
  EXPECT_EQ(r.items[0].at, std::nullopt);
  EXPECT_EQ(r.items[1].title, "قیمت — product") << "only the exact kind is an answer";
  EXPECT_EQ(r.items[1].at, 10);
  EXPECT_EQ(r.counts, (std::map<std::string, std::uint32_t>{{"candidate", 1}, {"پذیرفته", 9}}))
      << "one label, the later code's count";
  ASSERT_TRUE(r.asked.has_value());
  EXPECT_EQ(r.asked->question, "ساعت");
  EXPECT_EQ(r.asked->verdict, "found");
  EXPECT_EQ(r.state, "approved");
}

TEST(BrainViews, TriedMessages) {
  pelmora::ScenarioCheck check;
  check.readiness.steps = {{"s1", "دانش", "", true, 3, 2}};
  pelmora::Simulation s;
  s.text = "سلام";
  s.outcome = "none";
  s.answer = pelmora::SimulationAnswer{"knowledge", "ساعت ۹", "", "", {"money"}};
  check.simulation = s;
  auto tried = brain_scenarios_result(check).tried.value();
  EXPECT_EQ(tried.said, "ساعت ۹");
  EXPECT_EQ(tried.held, std::vector<std::string>{});
  EXPECT_EQ(tried.why_not, std::nullopt);
  EXPECT_EQ(tried.scenario, std::nullopt);
  EXPECT_EQ(tried.level, std::nullopt);

  s.answer = pelmora::SimulationAnswer{"none", "", "unsure", "مطمئن نیست", {"money"}};
  s.scenario = pelmora::ScenarioRef{"k", "عنوان", "ask"};
  check.simulation = s;
  tried = brain_scenarios_result(check).tried.value();
  EXPECT_EQ(tried.said, std::nullopt);
  EXPECT_EQ(tried.why_not, "مطمئن نیست");
  EXPECT_EQ(tried.held, std::vector<std::string>{"money"});
  EXPECT_EQ(tried.level, "با تأیید یک نفر");
  s.answer->reason_label = "";
  check.simulation = s;
  EXPECT_EQ(brain_scenarios_result(check).tried->why_not, std::nullopt) << "no reason text: null, not empty";
  EXPECT_EQ(brain_scenarios_result(check).steps[0], (ScenarioStepBrief{"دانش", true, 3, 2}));
}

}  // namespace
}  // namespace studio
