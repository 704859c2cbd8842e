// The tool steps on the fakes of the operations they call: template projects with the fake photo
// engine, the local queue, captions on a scripted model, and the frame every step runs in.
#include <gtest/gtest.h>

#include "commands/assistant/assistant_commands.hpp"
#include "commands/posts/content_commands.hpp"
#include "commands/localai/comfy_commands.hpp"
#include "commands/posts/post_commands.hpp"
#include "context/common/access.hpp"
#include "context/assistant/desktop_host.hpp"
#include "context/assistant/step_groups.hpp"
#include "context/catalog/catalog_make_jobs.hpp"
#include "context/catalog/catalog_make_runner.hpp"
#include "context/catalog/catalog_make_steps.hpp"
#include "context/common/cloud_context.hpp"
#include "workspace/batch.hpp"
#include "workspace/brand_memory.hpp"
#include "workspace/catalog.hpp"
#include "workspace/queue.hpp"
#include "testing/fake_models.hpp"
#include "tests/support/assistant_plans.hpp"
#include "tests/support/template_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;

using test::plan_step;

// Runs plans through execute_plan on the fixture's workspace and checks the states, error codes,
// results and side effects they leave. Most tests build a run from JSON steps with run_of, confirm
// its steps in order with walk, which turns the states into a list of strings, and then read the
// values of finished steps by position with result. The host passed in decides what happens to
// long jobs: the desktop host uses the fixture's app and command table, JobHost records what it
// was asked, and NoJobsHost refuses. A run keeps its states, so a step tried on two hosts needs a
// fresh run for each.
class AssistantSteps : public test::ProjectFixture {
 protected:
  // The members declared below are initialised before this body runs, so coordinator already
  // exists when it is handed to the app's state. Each begin_module comes before the registration
  // of the commands it covers.
  AssistantSteps() {
    table.begin_module("post");
    register_post_commands(table);
    table.begin_module("content");
    register_content_commands(table);
    table.begin_module("comfy");
    register_comfy_commands(table);
    app.state().manage(coordinator);
  }

  PlanRun run_of(json steps) { return test::plan_run(std::move(steps), scope.scope_key); }

  // One call of the walk with every step confirmed in turn: the states with their error codes.
  std::vector<std::string> walk(PlanRun& run) {
    // The host lives only for this call; what the steps leave behind is in the run, the workspace
    // and the app's state.
    DesktopHost host(app, table, *ws, secrets);
    return walk(run, host);
  }
  // The same walk with a host chosen by the test, for steps that start jobs.
  std::vector<std::string> walk(PlanRun& run, StepHost& host) {
    // The callback gives the permissions the steps are checked against. The list is fixed and
    // lacks brandbook.edit, so a test that needs another set builds its own context.
    StepContext context{*ws, secrets, ctx, host, [] {
                          return std::optional<std::vector<std::string>>(
                              {{"assistant.use", "content.read", "content.create", "content.submit", "tasks.read", "tasks.create", "brand.read"}});
                        }};
    // One call for each step, naming that step as the confirmed one. A plan of four steps makes
    // four calls on the same run, which carries the states from one call to the next.
    for (const auto& s : run.steps) execute_plan(run, context, s.id, std::nullopt);
    std::vector<std::string> out;
    // A failed step appears as its error code in the place of its state, so comparing with a list
    // of "done" also prints why a step failed.
    for (const auto& v : plan_step_views(run)) out.push_back(v.error ? std::string(ipc::ipc_error_code(*v.error)) : v.state);
    return out;
  }
  // Needs a step that is done: std::get throws for any other state, so compare the outcome of walk
  // first. The index counts from zero, so 0 is s1. The reference points into the run and lasts
  // only as long as the run does.
  const StepResult& result(const PlanRun& run, std::size_t i) { return std::get<DoneStep>(run.states[i]).result; }

  Secrets secrets{store};
  std::shared_ptr<SendCoordinator> coordinator = std::make_shared<SendCoordinator>();
};

TEST_F(AssistantSteps, TextSlotsAndTheLocalQueue) {
  const std::string id = project_with_photo();
  // The spaces around the text are there on purpose: the result below must hold the trimmed word.
  // The caption and title of s3 are padded for the same reason.
  PlanRun run = run_of({plan_step("s1", "template.project.set_text", {{"project_id", id}, {"slot", "title"}, {"text", " حراج "}}),
                        plan_step("s2", "template.project.set_text", {{"project_id", id}, {"slot", "headline"}, {"text", "پاییز"}}),
                        plan_step("s3", "post.queue.add",
                             {{"project_id", id}, {"network", "instagram"}, {"format", "post"}, {"caption", "  متن  "},
                              {"title", " عنوان "}, {"account_ids", {"a1"}}},
                             {"s1", "s2"}),
                        plan_step("s4", "template.project.read", {{"project_id", id}})});
  EXPECT_EQ(walk(run), (std::vector<std::string>{"done", "done", "done", "done"}));
  EXPECT_EQ(get<TextSetResult>(result(run, 0)), (TextSetResult{id, "title", "حراج"}));
  const auto& queued = get<QueuedResult>(result(run, 2));
  // Reads the queue through the post command and not through the step's result, so the post is
  // shown to be really stored.
  const auto reply = call("get_queue", {{"brandId", "b1"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  const json& posts = reply.value["items"];
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["id"], queued.post_id);
  EXPECT_EQ(posts[0]["caption"], "متن");
  EXPECT_EQ(posts[0]["title"], "عنوان");
  const auto& project = get<ProjectResult>(result(run, 3));
  // A project names its formats as network and format joined by a slash.
  EXPECT_NE(std::ranges::find(project.formats, "instagram/post"), project.formats.end());
  const auto title = std::ranges::find_if(project.slots, [](const SlotBrief& s) { return s.id == "title"; });
  ASSERT_NE(title, project.slots.end());
  // s4 runs after s1 and so reads the text that s1 wrote.
  EXPECT_EQ(title->text, "حراج");
  // Each slot keeps its id, kind, label, limit, whether it is required and its text, in that order.
  const std::string written = pjson::to_text(result(run, 3));
  // Compared as text because a parsed object would not show the order of the members. An absent
  // label is written as null.
  EXPECT_NE(written.find(R"({"id":"title","kind":"text","label_fa":null,"max_chars":200,"required":true,"text":"حراج"})"),
            std::string::npos)
      << written;
  // Each text change moves the project's counter by one: it starts at 1, s1 makes it 2 and s2
  // makes it 3. Queueing and reading leave it alone.
  EXPECT_EQ(run.revisions.at(id), 3u) << "the run recorded the counter it left";
}

// The queue and the catalogue as the assistant reads them: each row cut to the members its kind
// names, in their order; a product shows how many photos it has, not the photos.
TEST_F(AssistantSteps, QueueAndCatalogueRowsAreTheAssistantsViews) {
  const std::string id = project_with_photo();
  // Two photos, two colours and a note, so the row below shows which of them are listed and which
  // are only counted.
  const auto products = workspace::replace_folder_products(
      *ws, scope.scope_key, "/shop",
      {{"کیف", "چرم", {"مشکی", "قهوه‌ای"}, "دوخت دست", "/shop", {{"a.jpg", "", 0}, {"b.jpg", "", 1}}, "تازه"}});
  ASSERT_TRUE(products.has_value());
  PlanRun run = run_of({plan_step("s0", "template.project.set_text", {{"project_id", id}, {"slot", "title"}, {"text", "حراج"}}),
                        plan_step("s1", "post.queue.add",
                                  {{"project_id", id}, {"network", "instagram"}, {"format", "post"}, {"caption", "متن"},
                                   {"title", "عنوان"}, {"account_ids", {"a1"}}},
                                  {"s0"}),
                        plan_step("s2", "post.queue.list", json::object(), {"s1"}),
                        plan_step("s3", "catalog.list", json::object()),
                        plan_step("s4", "template.list", json::object())});
  EXPECT_EQ(walk(run), (std::vector<std::string>{"done", "done", "done", "done", "done"}));
  const std::string post_id = get<QueuedResult>(result(run, 1)).post_id;
  // The status is read from the stored post, so this test fixes the members of the row and their
  // order but not which status a new post gets.
  const std::string status = workspace::get_queued_post(*ws, post_id).value().value().status;
  EXPECT_EQ(pjson::to_text(result(run, 2)), R"({"kind":"queue","items":[{"id":")" + post_id +
                                                R"(","network":"instagram","format":"post","title":"عنوان","status":")" +
                                                status + R"("}]})");
  // The description given above does not appear in the row, and the two photos appear only as the
  // number 2.
  EXPECT_EQ(pjson::to_text(result(run, 3)),
            R"({"kind":"products","items":[{"product_id":")" + products->front() +
                R"(","name":"کیف","category":"چرم","colors":["مشکی","قهوه‌ای"],"photos":2,"note":"تازه"}]})");
  // The installed template of the brand's cache with its text places and its photo place.
  const std::string templates = pjson::to_text(result(run, 4));
  // rfind with position 0 can match only at the start, so this checks a prefix. The title after it
  // is left open.
  EXPECT_EQ(templates.rfind(R"({"kind":"templates","items":[{"template_id":"tpl.sale-01","title_fa":")", 0), 0u) << templates;
  // Each place is a pair of role and character limit. The closing brackets belong to the pattern,
  // so this template has to be the last item of the list.
  EXPECT_NE(templates.find(R"("places":[["title",200],["subtitle",60],["text",60],["text",60]],"has_photo_place":true}]})"),
            std::string::npos)
      << templates;
}

TEST_F(AssistantSteps, ProjectStepsRefuse) {
  const std::string id = project_with_photo();
  struct Case {
    const char* name;
    json step;
    std::string code;
  };
  // Each case is a run of one step and names the code it must end with. Slot ids are matched
  // exactly, so "Title" does not find "title", and a slot that exists but holds a picture takes no
  // text.
  const std::vector<Case> cases = {
      {"a slot differing in case", plan_step("s1", "template.project.set_text", {{"project_id", id}, {"slot", "Title"}, {"text", "x"}}),
       "template.recipe_invalid"},
      {"a picture slot", plan_step("s1", "template.project.set_text", {{"project_id", id}, {"slot", "photo"}, {"text", "x"}}),
       "template.recipe_invalid"},
      {"an unknown project",
       plan_step("s1", "template.project.read", {{"project_id", "00000000-0000-4000-8000-000000000000"}}),
       "template.project_not_found"},
      {"a template id that is no key", plan_step("s1", "template.project.create", {{"template_id", "-tpl"}}),
       "template.unavailable"},
  };
  for (const auto& c : cases) {
    PlanRun run = run_of({c.step});
    EXPECT_EQ(walk(run), std::vector<std::string>{c.code}) << c.name;
  }

  // Someone edits the project between two steps of one run.
  PlanRun run = run_of({plan_step("s1", "template.project.set_text", {{"project_id", id}, {"slot", "title"}, {"text", "a"}}),
                        plan_step("s2", "template.project.export", {{"project_id", id}, {"network", "instagram"}, {"format", "post"}})});
  DesktopHost host(app, table, *ws, secrets);
  StepContext context{*ws, secrets, ctx, host, [] {
                        return std::optional<std::vector<std::string>>({{"assistant.use", "content.read", "content.create"}});
                      }};
  // Cuts the run down to its first step, so that the edit by hand can come between the two. Steps
  // and states are matched by index and have to be cut to the same length.
  run.steps.resize(1);
  run.states.resize(1);
  // No step is named as confirmed here; changing a text runs without it.
  execute_plan(run, context, std::nullopt, std::nullopt);
  ASSERT_EQ(state_kind(run.states[0]), StateKind::Done);
  // Reads the recipe after the step, so the edit by hand keeps the step's title and adds only the
  // headline.
  json recipe = call("template_project", {{"projectId", id}}).value["recipe"];
  recipe["texts"]["headline"] = "by hand";
  // The counter is 2 because the step's own edit moved it on from 1. The change has to succeed,
  // otherwise there would be no foreign edit to detect.
  ASSERT_TRUE(call("template_project_change", {{"projectId", id}, {"counter", 2}, {"change", {{"action", "edit"}, {"recipe", recipe}}}}).ok);
  // Calls the export's check directly with the same run. The run still remembers counter 2 while
  // the project has moved on, so the export is refused and does not render something the plan
  // never saw.
  const auto exported = export_step_project(run, *ws, scope, id, "instagram", "post");
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(ipc::ipc_error_code(exported.error()), "template.project_changed");
}

TEST_F(AssistantSteps, CaptionsComeFromTheCaptionCommand) {
  testing_support::FakeModelServer models;
  // The first value() opens the result, the second the stored setting. Only the endpoint is
  // changed, so the other settings stay as the fixture made them.
  Settings settings = workspace::get_setting<Settings>(*ws, "app_settings").value().value();
  settings.llm_endpoint = models.origin();
  ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings));
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  // One reply is enough for two steps, since the story step ends with an error and needs no
  // caption.
  models.chat().script("local-m", {testing_support::ModelReply::text(
                                      json{{"keyword", "kw"},
                                           {"alt_text", "alt"},
                                           {"variants", json::array({{{"angle", "benefit"},
                                                                      {"hook", "قلاب"},
                                                                      {"body", std::string(700, 'b')},
                                                                      {"cta", "c"},
                                                                      {"hashtags", {{"brand", {"#one"}}}}}})}}
                                          .dump())});
  PlanRun run = run_of({plan_step("s1", "post.caption.generate", {{"network", "instagram"}, {"format", "post"}, {"brief", "حراج"}}),
                        plan_step("s2", "post.caption.generate", {{"network", "instagram"}, {"format", "story"}, {"brief", "x"}})});
  EXPECT_EQ(walk(run), (std::vector<std::string>{"done", "caption.not_allowed"}))
      << "the command's own error is the step's";
  const auto& caption = get<CaptionResult>(result(run, 0));
  // The caption's text opens with the hook of the scripted variant.
  EXPECT_EQ(caption.text.rfind("قلاب", 0), 0u) << caption.text;
  // A later step can name an earlier one in place of a text; the reference resolves to the whole
  // caption.
  EXPECT_EQ(*resolve_text_arg(run, agent::FromStep{"s1"}), caption.text);
}

TEST_F(AssistantSteps, BrandBookAndMemory) {
  // Brand memory is searched and hidden under the person's own scope, so the fact is stored there
  // and not under the brand's scope.
  const std::string person = personal_scope_key(*ws).value();
  workspace::BrandFact fact;
  fact.kind = "decision";
  fact.text = "رنگ آبی برای پاییز";
  const std::string kept = workspace::remember_brand_fact(*ws, person, fact).value().value();

  // The searches come before the step that hides the fact, so they still see it. s5 and s6 are the
  // same on purpose: the second must find the first one's proposal.
  PlanRun run = run_of({plan_step("s1", "brand.book.read", json::object()),
                        plan_step("s2", "brand.memory.search", {{"query", "   "}, {"kind", ""}}),
                        plan_step("s3", "brand.memory.search", {{"query", "آبی"}, {"kind", "campaign_note"}}),
                        plan_step("s4", "brand.memory.hide", {{"id", kept}, {"hidden", true}}),
                        plan_step("s5", "brand.rule.propose", {{"scope", "caption"}, {"text", "بدون شکلک"}}),
                        plan_step("s6", "brand.rule.propose", {{"scope", "caption"}, {"text", "بدون شکلک"}})});
  // Built by hand and not through walk, because proposing a rule needs brandbook.edit, which
  // walk's list does not hold.
  DesktopHost host(app, table, *ws, secrets);
  StepContext context{*ws, secrets, ctx, host, [] {
                        return std::optional<std::vector<std::string>>({{"assistant.use", "brand.read", "brandbook.edit"}});
                      }};
  for (const auto& s : run.steps) execute_plan(run, context, s.id, std::nullopt);
  // Checked before any result is read, since reading the result of a step that is not done would
  // throw. The index in the message tells which step it was.
  for (std::size_t i = 0; i < run.states.size(); ++i) ASSERT_EQ(state_kind(run.states[i]), StateKind::Done) << i;
  const auto& book = get<BrandBookResult>(result(run, 0));
  EXPECT_FALSE(book.gaps.empty()) << "a new brand's book has gaps";
  // A query of three spaces and an empty kind both count as no filter, so the one stored fact
  // comes back.
  EXPECT_EQ(get<ResultKind::BrandMemory>(result(run, 1)).items.size(), 1u)
      << "blank query: the newest entries";
  // The word does occur in the stored fact, but that fact is a "decision", so the kind alone rules
  // it out.
  EXPECT_EQ(get<ResultKind::BrandMemory>(result(run, 2)).items.size(), 0u)
      << "only the kind asked";
  EXPECT_EQ(get<MemoryHiddenResult>(result(run, 3)), (MemoryHiddenResult{kept, true}));
  EXPECT_EQ(get<RuleProposedResult>(result(run, 4)).proposal.id, get<RuleProposedResult>(result(run, 5)).proposal.id)
      << "the same pending proposal";
  EXPECT_EQ(pjson::to_text(result(run, 3)), R"({"kind":"memory_hidden","id":")" + kept + R"(","hidden":true})");

  PlanRun unknown = run_of({plan_step("s1", "brand.memory.hide", {{"id", "nope"}, {"hidden", true}})});
  execute_plan(unknown, context, std::nullopt, std::nullopt);
  EXPECT_EQ(ipc::ipc_error_code(std::get<FailedStep>(unknown.states[0]).error), "brand_memory.unknown");
}

TEST_F(AssistantSteps, PicturesNeedAnEngineAndCloudCallsCarryTheAssistantsMark) {
  // Grants the folder first, so that the refusal below comes from the missing engine and not from
  // missing access to the photos.
  grant_photos();
  PlanRun run = run_of({plan_step("s1", "photo.make", {{"folder", photos.string()}, {"photo", "shop/cup.png"},
                                                  {"network", "instagram"}, {"format", "post"},
                                                  {"backdrop", {{"kind", "color"}, {"color", "#ffffff"}}}})});
  EXPECT_EQ(walk(run), std::vector<std::string>{"assistant.tool_unavailable"}) << "no engine is chosen";
  std::size_t checks = 0;
  // Adds 0 or 1 for each recorded request, which makes this a count of the credit checks sent.
  for (const auto& r : cloud.journal()) checks += r.path.ends_with("/work/check");
  EXPECT_EQ(checks, 0u) << "work that stays on this PC asks the cloud for no credit";

  EXPECT_FALSE(cloud_call(*ws, secrets)->via.has_value());
  {
    // The mark lasts as long as this object. The checks before and after the block show that calls
    // outside it carry no mark, so a scope held too long would mark the person's own calls as the
    // assistant's.
    const AssistantCallScope as_assistant;
    EXPECT_EQ(cloud_call(*ws, secrets)->via, "assistant");
  }
  EXPECT_FALSE(cloud_call(*ws, secrets)->via.has_value());
}

TEST_F(AssistantSteps, OnboardingAnswersAreKeptAsSaid) {
  PlanRun run = run_of({plan_step("s1", "onboarding.answer", {{"id", "business"}, {"value", "مانتو و شال زنانه"}}),
                        plan_step("s2", "onboarding.read", json::object())});
  EXPECT_EQ(walk(run), (std::vector<std::string>{"done", "done"}));
  const json& profile = get<ProfileResult>(result(run, 1)).profile;
  // Searches the whole written profile, so the test does not depend on the member that holds the
  // answer. dump() leaves Persian letters unescaped by default, which lets the plain text match.
  EXPECT_NE(profile.dump().find("مانتو و شال زنانه"), std::string::npos) << profile.dump();
}

TEST_F(AssistantSteps, TutorialAndComfyUi) {
  // The ComfyUI cases below use this folder; with access granted, their error is about what the
  // folder holds.
  grant_photos();
  PlanRun run = run_of({plan_step("s1", "tutorial.list", json::object())});
  EXPECT_EQ(walk(run), std::vector<std::string>{"done"});
  EXPECT_FALSE(get<ResultKind::Tutorial>(result(run, 0)).view["lessons"].empty());
  struct Case {
    json step;
    std::string code;
  };
  // Each refusal has its own code. The answer "photos" with a path as its value is refused,
  // although "business" in the test above takes free text.
  const std::vector<Case> cases = {
      {plan_step("s1", "tutorial.open", {{"lesson", "no_such_lesson"}}), "tutorial.unknown"},
      {plan_step("s1", "onboarding.answer", {{"id", "photos"}, {"value", "/home"}}), "onboarding.invalid"},
      {plan_step("s1", "catalog.read", {{"product_id", "p-none"}}), "catalog.not_found"},
      // A folder that holds no ComfyUI is never adopted, named or searched.
      {plan_step("s1", "comfy.adopt", {{"folder", photos.string()}, {"comfy_dir", photos.string()}}), "comfy.not_found"},
      {plan_step("s1", "comfy.adopt", {{"folder", photos.string()}, {"comfy_dir", ""}}), "comfy.not_found"},
  };
  for (const auto& c : cases) {
    PlanRun one = run_of({c.step});
    EXPECT_EQ(walk(one), std::vector<std::string>{c.code}) << c.step.dump();
  }
}

// Every host's own default: the jobs only the desktop program runs cannot run here.
class NoJobsHost : public StepHost {
 public:
  // With no engine and the other calls left to StepHost's defaults, steps that need a job or a
  // model end with assistant.tool_unavailable on this host.
  std::shared_ptr<imageai::ImageEngine> image_engine(std::span<const imageai::ImageTask>) override { return nullptr; }
  void brand_book_changed() override {}
  void image_engine_changed() override {}
};

// A host whose jobs only record what they were asked to start.
class JobHost final : public NoJobsHost {
 public:
  // Keeps the brand as well as the batch, so a test can see that the step passed on the brand it
  // runs for.
  core::Result<void, CommandError> run_batch(const CloudContext& cloud, const std::string& batch_id) override {
    started.push_back("batch " + cloud.brand_id + " " + batch_id);
    return {};
  }
  // Empty until a test sets it, which stands for a host with no live job.
  std::optional<nlohmann::json> make_job_status() override { return live; }
  // Keeps only the latest request and always answers with the same id, so a test can tell the
  // host's id from one the step was given.
  core::Result<std::string, CommandError> start_catalog_make(const CloudContext&, MakeRequest request) override {
    made = request;
    return std::string("job-make");
  }
  // Answers with the id it was given, so a resumed job keeps its id in the step's result.
  core::Result<std::string, CommandError> resume_production(const CloudContext&, const std::string& id) override {
    started.push_back("resume " + id);
    return id;
  }
  // Batch starts and resumes share this list in the order of the calls; a catalogue request goes
  // to made instead.
  std::vector<std::string> started;
  std::optional<MakeRequest> made;
  std::optional<json> live;
};

TEST_F(AssistantSteps, JobStepsStartTheHostsJobsAndEndWithTheirIds) {
  JobHost host;
  // Set before the walk, because s4 reads the status while the plan runs.
  host.live = json{{"job_id", "live"}};
  PlanRun run = run_of({plan_step("s1", "batch.run", {{"batch_id", "b7"}}),
                        plan_step("s2", "catalog.make", {{"product_ids", {"p1", "p2"}},
                                                         {"kinds", {"post", "story"}},
                                                         {"notes", "تخفیف"},
                                                         {"scenario", "sale"},
                                                         {"answers", {{"discount", "20"}}},
                                                         {"backdrop", {{"style_id", "soft"}, {"per_product", true}}}}),
                        plan_step("s3", "production.resume", {{"job_id", "job-old"}}),
                        plan_step("s4", "catalog.make_status", json::object())});
  EXPECT_EQ(walk(run, host), (std::vector<std::string>{"done", "done", "done", "done"}));
  // The batch entry begins with b1, the fixture's brand. The catalogue request is missing here
  // because the host keeps it apart.
  EXPECT_EQ(host.started, (std::vector<std::string>{"batch b1 b7", "resume job-old"}));
  ASSERT_TRUE(host.made);
  EXPECT_EQ(host.made->product_ids, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(host.made->kinds, (std::vector<std::string>{"post", "story"}));
  EXPECT_EQ(host.made->notes, "تخفیف");
  // The step gives the scenario and its answers as two members; the request carries them as one
  // value.
  EXPECT_EQ(host.made->scenario, (ScenarioChoice{"sale", {{"discount", "20"}}}));
  EXPECT_EQ(host.made->backdrop, (production::BackdropPlan{"soft", true}));
  EXPECT_FALSE(host.made->origin) << "the request's other members stay empty";
  // Turns a typed result into parsed JSON, so these comparisons check members and values but not
  // their order.
  const auto as_json = [&](std::size_t i) { return pjson::to_value(result(run, i)); };
  EXPECT_EQ(as_json(0), (json{{"kind", "batch_started"}, {"batch_id", "b7"}}));
  EXPECT_EQ(as_json(1), (json{{"kind", "make_started"}, {"job_id", "job-make"}}));
  EXPECT_EQ(as_json(2), (json{{"kind", "make_started"}, {"job_id", "job-old"}}));
  EXPECT_EQ(as_json(3), (json{{"kind", "make_status"}, {"run", {{"job_id", "live"}}}})) << "the live job comes first";
}

TEST_F(AssistantSteps, JobStepsOnTheDesktopsRegistriesAndWhereNoneRun) {
  // The desktop host finds the catalogue jobs in the app's state. They are added here and not in
  // the fixture because no other test needs them.
  auto made = std::make_shared<MakeJobs>(&catalog_make_job, post_queue_publisher());
  app.state().manage(made);
  const std::string mine = workspace::insert_batch(*ws, scope.scope_key, "Spring", {}, {{"cup", std::nullopt, {}}}).value();
  // Put in another scope to show that the list leaves it out and that reading or running it by id
  // fails.
  const std::string theirs = workspace::insert_batch(*ws, "other-scope", "Theirs", {}, {{"mug", std::nullopt, {}}}).value();
  PlanRun run = run_of({plan_step("s1", "batch.list", json::object()), plan_step("s2", "batch.read", {{"batch_id", mine}}),
                        plan_step("s3", "catalog.make_status", json::object())});
  EXPECT_EQ(walk(run), (std::vector<std::string>{"done", "done", "done"}));
  const json listed = pjson::to_value(result(run, 0));
  ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["items"][0]["id"], mine);
  const json read = pjson::to_value(result(run, 1));
  EXPECT_EQ(read["kind"], "batch");
  // The member has to be there and be null. contains() is asked first, because the const
  // operator[] of the JSON library must not be used with a key that is missing.
  EXPECT_TRUE(read.contains("recipe") && read["recipe"].is_null()) << read.dump();
  EXPECT_EQ(read["items"].size(), 1u);
  // With a job registry but no job, the status step still succeeds and its run is null.
  EXPECT_EQ(pjson::to_value(result(run, 2)), (json{{"kind", "make_status"}, {"run", nullptr}}));

  struct Case {
    json step;
    std::string desktop, elsewhere;
  };
  // Reading a batch needs only the workspace, so both hosts give the same code, and another
  // brand's batch looks just like one that does not exist. Steps that start jobs differ: the
  // desktop looks for the batch, job or product and reports it missing, the other host has nothing
  // to run them with.
  const std::vector<Case> cases = {
      {plan_step("s1", "batch.read", {{"batch_id", theirs}}), "batch.not_found", "batch.not_found"},
      {plan_step("s1", "batch.read", {{"batch_id", "b-none"}}), "batch.not_found", "batch.not_found"},
      {plan_step("s1", "batch.run", {{"batch_id", theirs}}), "batch.not_found", "assistant.tool_unavailable"},
      {plan_step("s1", "production.resume", {{"job_id", "job-none"}}), "production.job_unknown",
       "assistant.tool_unavailable"},
      {plan_step("s1", "catalog.make", {{"product_ids", {"p-none"}}, {"kinds", {"post"}}}), "catalog.not_found",
       "assistant.tool_unavailable"},
  };
  NoJobsHost elsewhere;
  for (const auto& c : cases) {
    PlanRun desktop = run_of({c.step});
    EXPECT_EQ(walk(desktop), std::vector<std::string>{c.desktop}) << c.step.dump();
    // A second run of the same step, since the first one already holds its final state.
    PlanRun other = run_of({c.step});
    EXPECT_EQ(walk(other, elsewhere), std::vector<std::string>{c.elsewhere}) << c.step.dump();
  }
  EXPECT_FALSE(made->running()) << "no refused step leaves a job behind";
}

TEST_F(AssistantSteps, RecipesAreSavedNewAndRunAsProductionJobs) {
  JobHost host;
  // s1 and s2 share a title, and only s1 has notes; the run further down checks that these notes
  // reach the request.
  PlanRun run = run_of({plan_step("s1", "recipe.save", {{"title_fa", "پست هفتگی"}, {"kinds", {"post"}}, {"notes", "ساده"}}),
                        plan_step("s2", "recipe.save", {{"title_fa", "پست هفتگی"}, {"kinds", {"post"}}}),
                        plan_step("s3", "recipe.list", json::object())});
  EXPECT_EQ(walk(run, host), (std::vector<std::string>{"done", "done", "done"}));
  const std::string first = pjson::to_value(result(run, 0))["recipe"]["id"];
  const std::string second = pjson::to_value(result(run, 1))["recipe"]["id"];
  EXPECT_NE(first, second) << "the same title saved twice gives two recipes";
  const json listed = pjson::to_value(result(run, 2))["items"];
  // Only a lower bound, because the built-in recipes are in the same list and their number is not
  // fixed here.
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed[0]["owner"], "builtin") << "the built-in recipes come first";

  PlanRun again = run_of({plan_step("s1", "recipe.run", {{"recipe_id", first}, {"product_ids", {"p1"}}})});
  EXPECT_EQ(walk(again, host), std::vector<std::string>{"done"});
  EXPECT_EQ(pjson::to_value(result(again, 0)), (json{{"kind", "make_started"}, {"job_id", "job-make"}}));
  ASSERT_TRUE(host.made);
  EXPECT_EQ(host.made->product_ids, std::vector<std::string>{"p1"});
  // The step gave no notes of its own, so the recipe's notes are used.
  EXPECT_EQ(host.made->notes, "ساده");
  PlanRun counted = run_of({plan_step("s1", "recipe.list", json::object())});
  walk(counted, host);
  // Stays false if the recipe is missing from the list as well as when its count is wrong, so one
  // check covers both.
  bool seen = false;
  const json after_run = pjson::to_value(result(counted, 0));
  for (const json& e : after_run["items"])
    if (e["id"] == first) seen = (e["runs"] == 1);
  EXPECT_TRUE(seen) << "a started run of a saved recipe is counted";

  struct Case {
    json step;
    std::string code;
  };
  NoJobsHost elsewhere;
  // The unknown recipe is reported as unknown even on a host without jobs, so the recipe is looked
  // up before the host is asked. The campaign is refused because it ends on day 1 of the month and
  // begins on day 10.
  const std::vector<Case> cases = {
      {plan_step("s1", "recipe.run", {{"recipe_id", "no-such-recipe"}, {"product_ids", {"p1"}}}), "recipe.unknown"},
      {plan_step("s1", "recipe.run", {{"recipe_id", first}, {"product_ids", {"p1"}}}), "assistant.tool_unavailable"},
      {plan_step("s1", "campaign.plan", {{"title", "بهار"}, {"kinds", {"post"}}, {"from", "1405-01-10"},
                                         {"to", "1405-01-01"}}),
       "campaign.invalid"},
  };
  for (const auto& c : cases) {
    PlanRun one = run_of({c.step});
    EXPECT_EQ(walk(one, elsewhere), std::vector<std::string>{c.code}) << c.step.dump();
  }
  PlanRun uncounted = run_of({plan_step("s1", "recipe.list", json::object())});
  walk(uncounted, host);
  const json after_refusal = pjson::to_value(result(uncounted, 0));
  for (const json& e : after_refusal["items"])
    if (e["id"] == first) {
      // Still 1 from the run that JobHost started. The count goes up only once the host has
      // accepted the job.
      EXPECT_EQ(e["runs"], 1) << "a run the host refused is not counted";
    }
}

TEST(AssistantRecipeRequest, AnswersGoOverTheRecipesOnlyWithAScenario) {
  production::Recipe recipe;
  recipe.kinds = {"story"};
  recipe.notes = "از دستور";
  recipe.scenario = "sale";
  recipe.answers = {{"discount", "10"}, {"end_time", "جمعه"}};
  recipe.backdrop = production::RecipeBackdrop{"soft", true};
  recipe.templates = {{"story", {"t1"}}};
  recipe.schedule = true;
  // The given answers are laid over the recipe's key by key: discount changes from 10 to the new
  // text, while end_time is kept from the recipe.
  MakeRequest made = recipe_make_request(recipe, {"p1"}, std::nullopt, {{"discount", "۲۰ درصد"}});
  EXPECT_EQ(made.scenario, (ScenarioChoice{"sale", {{"discount", "۲۰ درصد"}, {"end_time", "جمعه"}}}));
  EXPECT_EQ(made.notes, "از دستور");
  EXPECT_EQ(made.backdrop, (production::BackdropPlan{"soft", true}));
  // Templates and the schedule flag have no argument in this call, so they come from the recipe.
  EXPECT_EQ(made.templates.by_kind, recipe.templates);
  EXPECT_TRUE(made.schedule);
  // Notes that are given replace the recipe's notes and are not added to them.
  EXPECT_EQ(recipe_make_request(recipe, {"p1"}, "تازه", {}).notes, "تازه");
  // Takes away the scenario but leaves the recipe's answers, so neither those nor the given one
  // may bring a scenario back.
  recipe.scenario.reset();
  EXPECT_FALSE(recipe_make_request(recipe, {"p1"}, std::nullopt, {{"discount", "5"}}).scenario)
      << "answers without a scenario are dropped";
}

TEST_F(AssistantSteps, SecretaryTasksAreThePersonsOwnAndTheDaySummaryComesFromTheCloud) {
  // A date this far ahead puts the task in the "later" list whatever day the test runs.
  PlanRun run = run_of({plan_step("s1", "tasks.add", {{"kind", "reminder"}, {"title", "زنگ به چاپخانه"},
                                                      {"detail", ""}, {"due_date", "2099-05-01"}, {"due_time", "10:30"}}),
                        plan_step("s2", "tasks.list", json::object()),
                        plan_step("s3", "secretary.briefing", json::object())});
  EXPECT_EQ(walk(run), (std::vector<std::string>{"done", "done", "done"}));
  const json added = pjson::to_value(result(run, 0));
  EXPECT_EQ(added["kind"], "task_added");
  const std::string id = added["id"];
  const json lists = pjson::to_value(result(run, 1));
  ASSERT_EQ(lists["later"].size(), 1u) << lists.dump();
  EXPECT_EQ(lists["later"][0]["id"], id);
  EXPECT_EQ(pjson::to_value(result(run, 2))["view"]["later"], lists["later"]) << "the briefing shows the same list";

  // A second run, because the task's id is known only after the first one has added it.
  PlanRun done = run_of({plan_step("s1", "tasks.done", {{"id", id}}), plan_step("s2", "tasks.list", json::object())});
  EXPECT_EQ(walk(done), (std::vector<std::string>{"done", "done"}));
  EXPECT_EQ(pjson::to_value(result(done, 0)), (json{{"kind", "task_done"}, {"id", id}}));
  EXPECT_TRUE(pjson::to_value(result(done, 1))["later"].empty());

  // Set after the first run, so it affects only the summary step in the cases below, where a 503
  // becomes server.error.
  cloud.answer("GET", ".*/secretary/summary", 503, "{}");
  struct Case {
    json step;
    std::string code;
  };
  // 31 February has the form of a date but is no day of the calendar, so the task is refused and
  // not moved to a day in March.
  const std::vector<Case> cases = {
      {plan_step("s1", "tasks.add", {{"kind", "reminder"}, {"title", "t"}, {"detail", ""}, {"due_date", "2099-02-31"}}),
       "secretary.invalid"},
      {plan_step("s1", "tasks.done", {{"id", "no-such-task"}}), "secretary.unknown"},
      {plan_step("s1", "secretary.today", json::object()), "server.error"},
  };
  for (const auto& c : cases) {
    PlanRun one = run_of({c.step});
    EXPECT_EQ(walk(one), std::vector<std::string>{c.code}) << c.step.dump();
  }
  // The error code alone would not show that a request was sent, so the recorded requests are
  // searched as well.
  bool marked = false;
  for (const auto& r : cloud.journal())
    if (r.path.ends_with("/secretary/summary")) marked = true;
  EXPECT_TRUE(marked) << "the summary is asked of the cloud";
}

TEST_F(AssistantSteps, PhotoFixesNeedReadableMarksAndAModel) {
  PlanRun run = run_of({plan_step("s1", "photo.fix.memory", json::object())});
  EXPECT_EQ(walk(run), std::vector<std::string>{"done"});
  // A workspace with no fixes yet answers with an empty list and not an error, and syncing is on
  // by default.
  EXPECT_EQ(pjson::to_value(result(run, 0)), (json{{"kind", "fix_memory"}, {"items", json::array()}, {"sync_on", true}}));
  struct Case {
    json step;
    std::string desktop, elsewhere;
  };
  // The session does not exist, so the desktop host stops at the session and never gets as far as
  // the empty marks.
  const json no_marks = {{"session_id", "s-none"}, {"attempt", 1}, {"marks", json::array()}, {"note", "سایه"}};
  // The host without a model refuses before the session is looked up, so the same step ends with a
  // different code there.
  const std::vector<Case> cases = {
      {plan_step("s1", "photo.fix.plan", no_marks), "photo.session_unknown", "assistant.tool_unavailable"},
      {plan_step("s1", "photo.fix.propose", no_marks), "photo.session_unknown", "assistant.tool_unavailable"},
  };
  NoJobsHost elsewhere;
  for (const auto& c : cases) {
    PlanRun desktop = run_of({c.step});
    EXPECT_EQ(walk(desktop), std::vector<std::string>{c.desktop}) << c.step.dump();
    PlanRun other = run_of({c.step});
    EXPECT_EQ(walk(other, elsewhere), std::vector<std::string>{c.elsewhere}) << c.step.dump();
  }
}

}  // namespace
}  // namespace studio
