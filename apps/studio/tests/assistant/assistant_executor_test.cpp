// The plan walk on a recording host with a scripted step runner: confirmations, page steps and
// their reports, the access check before every step, the references to earlier steps, the
// project guard and the views the commands send back.
#include <gtest/gtest.h>

#include <map>

#include "context/assistant/executor.hpp"
#include "context/common/cloud_context.hpp"
#include "secrets/secret_store.hpp"
#include "tests/support/assistant_plans.hpp"
#include "testing/temp_dir.hpp"

namespace studio {
namespace {

using nlohmann::json;

const std::vector<std::string> kAll = {"assistant.use", "content.read", "content.create", "content.submit",
                                       "brandbook.edit"};

using test::plan_step;
PlanRun run_of(json steps, std::vector<agent::Question> questions = {}) {
  return test::plan_run(std::move(steps), "scope", std::move(questions));
}


const json kQueueAdd = {{"project_id", "p1"}, {"network", "instagram"}, {"format", "post"},
                        {"caption", {{"from_step", "s1"}}}, {"title", "t"}, {"account_ids", {"a1"}}};

// A host that answers every command with null and has no image engine.
class RecordingHost : public StepHost {
 public:
  std::shared_ptr<imageai::ImageEngine> image_engine(std::span<const imageai::ImageTask>) override {
    ++engine_asks;
    return nullptr;
  }
  void brand_book_changed() override { events.push_back("brand-book-changed"); }
  void image_engine_changed() override { events.push_back("image-engine"); }
  int engine_asks = 0;
  std::vector<std::string> events;
};

class Executor : public ::testing::Test {
 protected:
  Executor() {
    auto opened = workspace::Workspace::open(dir / "ws");
    EXPECT_TRUE(opened.has_value());
    ws.emplace(std::move(*opened));
  }

  StepContext context() {
    return StepContext{*ws, secrets, CloudContext{"https://cloud.pelmora.test", "https://cloud.pelmora.test", "t1", "b1"},
                       host, [this] { return permissions; }};
  }

  // Runs one call with the scripted runner: each tool gives `results[tool]` or a caption.
  void walk(PlanRun& run, std::optional<std::string> confirm = std::nullopt, std::optional<PageReport> page = {}) {
    StepContext ctx = context();
    execute_plan(run, ctx, confirm, page, [this](PlanRun&, StepContext&, agent::ToolCall call) {
      const std::string tool(agent::tool_call_name(call));
      ran.push_back(tool);
      const auto it = results.find(tool);
      if (it != results.end()) return it->second;
      return core::Result<StepResult, CommandError>(make_result<ResultKind::Queued>(QueuedResult{"q1"}));
    });
  }

  static std::vector<std::string> states(const PlanRun& run) {
    std::vector<std::string> out;
    for (const auto& v : plan_step_views(run)) out.push_back(v.state + (v.error ? ":" + std::string(ipc::ipc_error_code(*v.error)) : ""));
    return out;
  }

  testing_support::TempDir dir;
  std::optional<workspace::Workspace> ws;
  Secrets secrets{std::make_shared<secret_store::MemorySecretStore>()};
  RecordingHost host;
  std::optional<std::vector<std::string>> permissions = kAll;
  std::map<std::string, core::Result<StepResult, CommandError>> results;
  std::vector<std::string> ran;
};

TEST_F(Executor, ConfirmationReleasesOnlyTheWaitingStep) {
  results.emplace("post.caption.generate", make_result<ResultKind::Caption>(CaptionResult{"متن", {}}));
  PlanRun run = run_of({plan_step("s1", "post.caption.generate", {{"network", "instagram"}, {"format", "post"}, {"brief", "b"}}),
                        plan_step("s2", "post.queue.add", kQueueAdd, {"s1"}), plan_step("s3", "template.list", json::object())});
  walk(run);
  EXPECT_EQ(states(run), (std::vector<std::string>{"done", "awaiting_confirmation", "pending"}));
  walk(run, "s3");
  EXPECT_EQ(states(run), (std::vector<std::string>{"done", "awaiting_confirmation", "pending"})) << "s3 is not waiting";
  walk(run, "s2");
  EXPECT_EQ(states(run), (std::vector<std::string>{"done", "done", "done"}));
  EXPECT_EQ(ran, (std::vector<std::string>{"post.caption.generate", "post.queue.add", "template.list"}));
  EXPECT_TRUE(plan_finished(run));
}

// A view pairs each step with its state by position; a step without a state is not shown, and
// only local changes and team writes count as writing.
TEST(StepViews, PairStepsWithTheirStates) {
  PlanRun run = run_of({plan_step("s1", "template.list", json::object()),
                        plan_step("s2", "post.queue.add", {{"project_id", "p1"}, {"network", "instagram"}, {"format", "post"},
                                                      {"caption", "c"}, {"title", "t"}, {"account_ids", {"a1"}}}),
                        plan_step("s3", "team.comment.add", {{"object_type", "task"}, {"object_id", "1"}, {"body", "b"}}),
                        plan_step("s4", "post.caption.generate", {{"network", "instagram"}, {"format", "post"}, {"brief", "b"}})});
  ASSERT_EQ(run.steps.size(), 4u);
  std::vector<bool> writes;
  for (const StepView& v : plan_step_views(run)) writes.push_back(v.writes);
  EXPECT_EQ(writes, (std::vector<bool>{false, true, true, false}));
  run.states.resize(2);
  const auto views = plan_step_views(run);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1].id, "s2");
  EXPECT_EQ(views[1].tool, "post.queue.add");
}

TEST_F(Executor, PageStepsAndTheirReports) {
  struct Case {
    const char* name;
    std::vector<brand::TextIssue> issues;
    json value;
    std::optional<PageReport> report;
    std::vector<std::string> expected;
    std::optional<PageAction> action;
  };
  const std::vector<Case> cases = {
      {"a plain text is used trimmed", {}, "  سلام  ", std::nullopt, {"done", "page", "pending"},
       PageAction{PageFill{"title", "سلام"}}},
      {"a caption with a forbidding issue", {{"caption.too_long", {}}}, json{{"from_step", "s1"}}, std::nullopt,
       {"done", "failed:post.caption_invalid", "pending"}, std::nullopt},
      {"a caption with a mild issue", {{"caption.unverified_number", {}}}, json{{"from_step", "s1"}}, std::nullopt,
       {"done", "page", "pending"}, PageAction{PageFill{"title", "متن"}}},
  };
  for (const auto& c : cases) {
    results.clear();
    results.emplace("post.caption.generate", make_result<ResultKind::Caption>(CaptionResult{"متن", c.issues}));
    PlanRun run = run_of({plan_step("s1", "post.caption.generate", {{"network", "instagram"}, {"format", "post"}, {"brief", "b"}}),
                          plan_step("s2", "page.fill", {{"field", "title"}, {"value", c.value}}, {"s1"}),
                          plan_step("s3", "template.list", json::object())});
    walk(run);
    EXPECT_EQ(states(run), c.expected) << c.name;
    const auto views = plan_step_views(run);
    EXPECT_EQ(views[1].action.has_value(), c.action.has_value()) << c.name;
    if (c.action && views[1].action) {
      EXPECT_EQ(*views[1].action, *c.action) << c.name;
    }
    walk(run);
    EXPECT_EQ(states(run), c.expected) << c.name << ": the walk waits at the page step or the failure";
  }

  PlanRun run = run_of({plan_step("s1", "page.press", {{"action", "save"}}), plan_step("s2", "template.list", json::object())});
  walk(run, std::nullopt, PageReport{"s1", PageOutcome::Done});
  EXPECT_EQ(states(run), (std::vector<std::string>{"page", "pending"})) << "a report for a pending step changes nothing";
  walk(run, std::nullopt, PageReport{"s9", PageOutcome::Failed});
  EXPECT_EQ(states(run), (std::vector<std::string>{"page", "pending"})) << "an unknown id changes nothing";
  PlanRun failed = run;
  walk(failed, std::nullopt, PageReport{"s1", PageOutcome::Failed});
  EXPECT_EQ(states(failed), (std::vector<std::string>{"failed:assistant.page_unavailable", "pending"}));
  walk(failed);
  EXPECT_EQ(states(failed), (std::vector<std::string>{"failed:assistant.page_unavailable", "pending"}));
  walk(run, std::nullopt, PageReport{"s1", PageOutcome::Done});
  EXPECT_EQ(states(run), (std::vector<std::string>{"done", "done"}));
  EXPECT_EQ(pjson::to_text(*plan_step_views(run)[0].result), R"({"kind":"page_done"})");
  EXPECT_EQ(ran, (std::vector<std::string>{"post.caption.generate", "post.caption.generate", "post.caption.generate",
                                           "template.list"}))
      << "page steps never reach the runner";
}

TEST_F(Executor, AccessIsReadBeforeEveryStep) {
  PlanRun run = run_of({plan_step("s1", "template.list", json::object()),
                        plan_step("s2", "post.queue.add", {{"project_id", "p1"}, {"network", "instagram"}, {"format", "post"},
                                                      {"caption", "c"}, {"title", "t"}, {"account_ids", {"a1"}}})});
  walk(run);
  EXPECT_EQ(states(run), (std::vector<std::string>{"done", "awaiting_confirmation"}));
  permissions = std::vector<std::string>{"assistant.use", "content.read", "content.create"};
  walk(run, "s2");
  EXPECT_EQ(states(run), (std::vector<std::string>{"done", "failed:assistant.not_allowed"}));

  PlanRun unknown = run_of({plan_step("s1", "template.list", json::object())});
  permissions.reset();
  walk(unknown);
  EXPECT_EQ(states(unknown), (std::vector<std::string>{"failed:assistant.access_unknown"}));
  EXPECT_EQ(ran, (std::vector<std::string>{"template.list"}));
}

TEST_F(Executor, QuestionsStopTheWalkAndFailuresStopLaterSteps) {
  PlanRun asked = run_of({plan_step("s1", "template.list", json::object())}, {{"q1", "کدام؟", {"الف"}}});
  walk(asked);
  EXPECT_EQ(states(asked), (std::vector<std::string>{"pending"}));

  results.emplace("template.list", core::unexpected(CommandError(CommandError::TemplateNotFound)));
  PlanRun run = run_of({plan_step("s1", "template.list", json::object()), plan_step("s2", "post.queue.list", json::object())});
  walk(run);
  walk(run);
  EXPECT_EQ(states(run), (std::vector<std::string>{"failed:template.not_found", "pending"}));
  EXPECT_EQ(ran, (std::vector<std::string>{"template.list"})) << "a failed step is never run again";
  EXPECT_TRUE(plan_finished(run));
}

TEST_F(Executor, ContactReviewShowsTheRowsOfTheFactsStep) {
  SiteFactsResult facts;
  facts.view.rows = {ReviewRow{"r1", "phone", "تلفن", "021", "۰۲۱", "https://x.test", "page", "", false, true, true}};
  results.emplace("web.brand_facts", make_result<ResultKind::SiteFacts>(facts));
  PlanRun run = run_of({plan_step("s1", "web.brand_facts", {{"url", "https://x.test"}}),
                        plan_step("s2", "brand.contact.save", {{"from_step", "s1"}}, {"s1"})});
  walk(run);
  EXPECT_EQ(states(run), (std::vector<std::string>{"done", "awaiting_review"}));
  const auto views = plan_step_views(run);
  ASSERT_TRUE(views[1].rows.has_value());
  EXPECT_EQ(views[1].rows->front().id, "r1");
  const std::string written = pjson::to_text(views[1]);
  EXPECT_NE(written.find(R"("state":"awaiting_review","rows":[{"id":"r1","kind":"phone","label_fa":"تلفن")"),
            std::string::npos)
      << written;

  // The facts step gave another kind of result.
  results.erase("web.brand_facts");
  PlanRun wrong = run_of({plan_step("s1", "web.brand_facts", {{"url", "https://x.test"}}),
                          plan_step("s2", "brand.contact.save", {{"from_step", "s1"}}, {"s1"})});
  walk(wrong);
  EXPECT_EQ(states(wrong), (std::vector<std::string>{"done", "failed:assistant.plan_invalid"}));
}

TEST_F(Executor, StepReferencesAndTheProjectGuard) {
  PlanRun run = run_of({plan_step("s1", "web.search", {{"query", "کیف"}}), plan_step("s2", "template.list", json::object())});
  const std::vector<webread::SearchResult> hits = {{"کیف چرمی", "https://shop.test/bag", "دوخت دست"}};
  run.states[0] = DoneStep{make_result<ResultKind::SearchResults>(SearchResultsResult{"کیف", hits})};
  EXPECT_EQ(search_results_of_step(run, "s1")->hits, hits);
  EXPECT_EQ(pjson::to_text(std::get<DoneStep>(run.states[0]).result),
            R"({"kind":"search_results","query":"کیف","hits":[{"title":"کیف چرمی","url":"https://shop.test/bag","snippet":"دوخت دست"}]})")
      << "each hit: title, url, snippet";
  EXPECT_EQ(ipc::ipc_error_code(search_results_of_step(run, "s2").error()), "assistant.plan_invalid") << "not done";
  EXPECT_EQ(ipc::ipc_error_code(search_results_of_step(run, "s9").error()), "assistant.plan_invalid") << "unknown";
  EXPECT_EQ(ipc::ipc_error_code(photo_of_step(run, "s1").error()), "assistant.plan_invalid") << "another kind";

  ContactSavedResult saved;
  saved.accepted.phones = {"021", "022"};
  saved.accepted.website = "https://shop.test";
  saved.accepted.socials = {{"instagram", "@shop"}};
  run.states[1] = DoneStep{make_result<ResultKind::ContactSaved>(saved)};
  const std::vector<std::pair<std::string, std::string>> facts = {
      {"phone", "021"}, {"phone_2", "022"}, {"website", "https://shop.test"}, {"instagram", "@shop"}};
  for (const auto& [fact, value] : facts) EXPECT_EQ(*resolve_text_arg(run, agent::FromFact{"s2", fact}), value) << fact;
  for (const char* missing : {"email", "phone_3", "telegram", "name"})
    EXPECT_EQ(ipc::ipc_error_code(resolve_text_arg(run, agent::FromFact{"s2", missing}).error()), "web.no_facts") << missing;
  EXPECT_EQ(contact_fact(saved.accepted, "phone", true), "۰۲۱") << "the brand writes Persian digits";
  EXPECT_EQ(ipc::ipc_error_code(resolve_text_arg(run, agent::FromStep{"s2"}).error()), "assistant.plan_invalid");

  run.revisions = {{"p1", 4}};
  EXPECT_EQ(*check_project_revision(run, "p1", 4), 4u);
  EXPECT_EQ(*check_project_revision(run, "p2", 9), 9u) << "a project the run has not seen";
  EXPECT_EQ(ipc::ipc_error_code(check_project_revision(run, "p1", 5).error()), "template.project_changed");

  const auto scope = brand_scope_of(CloudContext{"", "https://cloud.pelmora.test", "t1", "b1"});
  ASSERT_TRUE(scope.has_value());
  EXPECT_EQ(ipc::ipc_error_code(brand_scope_of(CloudContext{"", "https://cloud.pelmora.test", "t 1", "b1"}).error()),
            "auth.brand_unavailable");
}

TEST_F(Executor, TheRunnerFrame) {
  // page steps handed to the runner, and pictures on a host without an image engine; the steps
  // run for the brand selected now
  ws->set_brand_override(workspace::SelectedBrand{"t1", "b1", "B"});
  StepContext ctx{*ws, secrets, current_cloud_context(*ws).value(), host, [this] { return permissions; }};
  PlanRun run = test::plan_run(json::array({plan_step("s1", "template.list", json::object())}), test::selected_scope(*ws));
  const std::vector<std::pair<std::string, json>> refused = {
      {"page.fill", {{"field", "f"}, {"value", "v"}}}, {"page.press", {{"action", "a"}}}, {"photo.status", json::object()}};
  for (const auto& [tool, args] : refused) {
    auto call = agent::parse_tool_args(tool, args);
    ASSERT_TRUE(call.has_value()) << tool;
    const auto r = run_step(run, ctx, *call);
    ASSERT_FALSE(r.has_value()) << tool;
    EXPECT_EQ(ipc::ipc_error_code(r.error()), tool == "photo.status" ? "assistant.tool_unavailable" : "assistant.plan_invalid")
        << tool;
  }
  EXPECT_EQ(host.engine_asks, 1);

  StepContext bad{*ws, secrets, CloudContext{"", "https://cloud.pelmora.test", "", "b1"}, host, {}};
  const auto r = run_step(run, bad, *agent::parse_tool_args("post.queue.list", json::object()));
  EXPECT_EQ(ipc::ipc_error_code(r.error()), "auth.brand_unavailable");
}

TEST_F(Executor, ViewsCountWorkAndSeconds) {
  PlanRun none = run_of(json::array());
  const PlanView empty = plan_view("id", none);
  EXPECT_EQ(empty.est_seconds, 0u);
  EXPECT_FALSE(empty.work.has_value());
  EXPECT_TRUE(empty.finished);
  EXPECT_NE(pjson::to_text(empty).find(R"("est_seconds":0,"work":null,"finished":true)"), std::string::npos);

  PlanRun run = run_of({plan_step("s1", "library.stage", {{"files", std::vector<std::string>(100, "a.jpg")}, {"stage", "cutout"}}),
                        plan_step("s2", "photo.make", {{"folder", "f1"}, {"photo", "a.jpg"}, {"network", "instagram"},
                                                  {"format", "post"}, {"backdrop", {{"kind", "color"}, {"color", "#ffffff"}}}})});
  ASSERT_EQ(run.steps.size(), 2u);
  // More files than a plan may name still count as 100.
  agent::get<agent::call_index("library.stage")>(run.steps[0].call).files.resize(250, "a.jpg");
  PlanView view = plan_view("id", run);
  ASSERT_TRUE(view.work.has_value());
  EXPECT_EQ(*view.work, (WorkEstimate{"local_images", 101}));
  const std::uint32_t seconds = view.est_seconds;
  EXPECT_GT(seconds, 0u);
  EXPECT_TRUE(view.steps[1].writes);
  EXPECT_EQ(view.steps[1].args["backdrop"]["color"], "#ffffff") << "a confirmation shows the call";
  run.states[0] = DoneStep{make_result<ResultKind::PageDone>()};
  run.states[1] = DoneStep{make_result<ResultKind::PageDone>()};
  view = plan_view("id", run);
  EXPECT_FALSE(view.work.has_value());
  EXPECT_EQ(view.est_seconds, seconds) << "done steps still count";
}

// A result is read back as written, its kind first: records several kinds share, a kind without
// a record, the last kind.
TEST(StepResults, ReadBackAsWritten) {
  const std::vector<StepResult> results = {
      make_result<ResultKind::Projects>(ItemsResult{json::array({{{"id", "t1"}}})}),
      make_result<ResultKind::Reviews>(ItemsResult{json::array()}),
      make_result<ResultKind::PageDone>(),
      make_result<ResultKind::Photo>(PhotoResult{"p1", "/tmp/p1.png", "instagram", "post", 1080, 1350}),
      make_result<ResultKind::TaskDone>(TaskIdResult{"k1"}),
      make_result<ResultKind::PhotoPrompt>(PhotoPromptResult{json{{"prompt", "a calm beach"}}}),
  };
  for (const StepResult& r : results) {
    const std::string text = pjson::to_text(r);
    auto back = pjson::from_text<StepResult>(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message();
    EXPECT_EQ(result_kind(*back), result_kind(r)) << text;
    EXPECT_EQ(pjson::to_text(*back), text);
  }
  StepResult copy = results[3];
  const StepResult moved = std::move(copy);
  EXPECT_EQ(get<PhotoResult>(moved).path, "/tmp/p1.png");
  EXPECT_FALSE(pjson::from_text<StepResult>(R"({"kind":"no_such_kind"})"));
}

}  // namespace
}  // namespace studio
