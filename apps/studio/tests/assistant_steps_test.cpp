// The tool steps on the fakes of the operations they call: template projects with the fake photo
// engine, the local queue, captions on a scripted model, and the frame every step runs in.
#include <gtest/gtest.h>

#include "commands/assistant/assistant.hpp"
#include "commands/posts/content.hpp"
#include "commands/localai/comfy.hpp"
#include "commands/posts/post.hpp"
#include "context/access.hpp"
#include "context/assistant/desktop_host.hpp"
#include "workspace/brand_memory.hpp"
#include "testing/fake_models.hpp"
#include "tests/support/assistant_plans.hpp"
#include "tests/support/template_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;

using test::plan_step;

// Fixture for running plan steps against the real command table: the post, content and comfy
// commands are registered here, on top of what the base fixture sets up. Tests build a run with
// run_of, execute it and then read its states, so everything a test checks lives in the PlanRun it
// owns.
class AssistantSteps : public test::ProjectFixture {
 protected:
  AssistantSteps() {
    table.begin_module("post");
    register_post_commands(table);
    table.begin_module("content");
    register_content_commands(table);
    table.begin_module("comfy");
    register_comfy_commands(table);
    // Members are initialised before a constructor body runs, so the coordinator declared at the
    // end of the class already exists here. The shared pointer lets the app state and the fixture
    // hold the same object.
    app.state().manage(coordinator);
  }

  PlanRun run_of(json steps) { return test::plan_run(std::move(steps), scope.scope_key); }

  // One call of the walk with every step confirmed in turn: the states with their error codes.
  std::vector<std::string> walk(PlanRun& run) {
    // Host and context last for one walk and are built from the fixture's members. What the steps
    // did stays in run, which the caller can still read after they are gone.
    DesktopHost host(app, table, *ws, secrets);
    // The callback supplies the permission list for the steps. A test that needs other
    // permissions, such as the brand ones, has to build its own context instead of calling walk.
    StepContext context{*ws, secrets, ctx, host, [] {
                          return std::optional<std::vector<std::string>>(
                              {{"assistant.use", "content.read", "content.create", "content.submit"}});
                        }};
    // The plan is executed once per step with that step's id as the confirmed one, and progress
    // carries over from call to call in run.states.
    for (const auto& s : run.steps) execute_plan(run, context, s.id, std::nullopt);
    std::vector<std::string> out;
    // A failed step gives its error code and any other step its state name, so one vector can mix
    // them, as in {"done", "caption.not_allowed"}.
    for (const auto& v : plan_step_views(run)) out.push_back(v.error ? std::string(ipc::ipc_error_code(*v.error)) : v.state);
    return out;
  }
  // std::get throws if the step did not end as DoneStep, so check the states before reading a
  // result. The reference points into run and is valid only while that run and its states are left
  // in place.
  const StepResult& result(const PlanRun& run, std::size_t i) { return std::get<DoneStep>(run.states[i]).result; }

  Secrets secrets{store};
  std::shared_ptr<SendCoordinator> coordinator = std::make_shared<SendCoordinator>();
};

TEST_F(AssistantSteps, TextSlotsAndTheLocalQueue) {
  // The project starts at counter 1 and each of the two set_text steps raises it by one, which
  // gives the 3 checked at the end. Queueing and reading leave the counter alone.
  const std::string id = project_with_photo();
  PlanRun run = run_of({plan_step("s1", "template.project.set_text", {{"project_id", id}, {"slot", "title"}, {"text", " حراج "}}),
                        plan_step("s2", "template.project.set_text", {{"project_id", id}, {"slot", "headline"}, {"text", "پاییز"}}),
                        plan_step("s3", "post.queue.add",
                             {{"project_id", id}, {"network", "instagram"}, {"format", "post"}, {"caption", "  متن  "},
                              {"title", " عنوان "}, {"account_ids", {"a1"}}},
                             {"s1", "s2"}),
                        plan_step("s4", "template.project.read", {{"project_id", id}})});
  EXPECT_EQ(walk(run), (std::vector<std::string>{"done", "done", "done", "done"}));
  // The slot text was sent as " حراج " and comes back without the outer spaces, so the result
  // reports what was stored and not what was asked.
  EXPECT_EQ(std::get<TextSetResult>(result(run, 0)), (TextSetResult{id, "title", "حراج"}));
  const auto& queued = std::get<QueuedResult>(result(run, 2));
  // The queue is read back through its own command, which shows that the step stored a post and
  // that the id in its result is the id of that post.
  const auto reply = call("get_queue", {{"brandId", "b1"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  const json& posts = reply.value["items"];
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["id"], queued.post_id);
  EXPECT_EQ(posts[0]["caption"], "متن");
  EXPECT_EQ(posts[0]["title"], "عنوان");
  const auto& project = std::get<ProjectResult>(result(run, 3));
  EXPECT_NE(std::ranges::find(project.formats, "instagram/post"), project.formats.end());
  // The read step runs last, so its slots must already show the title written by s1 in the same
  // run.
  const auto title = std::ranges::find_if(project.slots, [](const json& s) { return s["id"] == "title"; });
  ASSERT_NE(title, project.slots.end());
  EXPECT_EQ((*title)["text"], "حراج");
  EXPECT_EQ(run.revisions.at(id), 3u) << "the run recorded the counter it left";
}

TEST_F(AssistantSteps, ProjectStepsRefuse) {
  const std::string id = project_with_photo();
  struct Case {
    const char* name;
    json step;
    std::string code;
  };
  // Each row is a one-step plan with the error code it must end in. Slot ids are matched by exact
  // case, and a picture slot refuses text with the same code as a slot that does not exist.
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
  // Every case gets a fresh run, so a failed step cannot influence the next row. The project is
  // shared, and the edit further down relies on these refusals leaving its counter at 1.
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
  // The export step is cut off so that execution stops after the first edit, leaving room for a
  // change by hand. Steps and states are parallel vectors and have to be shortened together.
  run.steps.resize(1);
  run.states.resize(1);
  // No step id is confirmed here, and set_text still reaches Done, so this step does not wait for
  // a confirmation.
  execute_plan(run, context, std::nullopt, std::nullopt);
  ASSERT_EQ(state_kind(run.states[0]), StateKind::Done);
  // The current recipe is fetched first and one text changed in it, so the edit keeps the title
  // that the run has just written.
  json recipe = call("template_project", {{"projectId", id}}).value["recipe"];
  recipe["texts"]["headline"] = "by hand";
  // Counter 2 is the value after one set_text on a project that began at 1. The change must name
  // the current counter, and by succeeding it moves the project past what the run recorded.
  ASSERT_TRUE(call("template_project_change", {{"projectId", id}, {"counter", 2}, {"change", {{"action", "edit"}, {"recipe", recipe}}}}).ok);
  // The export lookup is called directly with the run. The run still remembers counter 2 while the
  // project has moved on, so it is refused instead of exporting content the run has not seen.
  const auto exported = export_step_project(run, *ws, scope, id, "instagram", "post");
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(ipc::ipc_error_code(exported.error()), "template.project_changed");
}

TEST_F(AssistantSteps, CaptionsComeFromTheCaptionCommand) {
  testing_support::FakeModelServer models;
  // The stored settings are loaded and one field replaced, so the other fields keep the fixture's
  // values. The first value() unwraps the read, the second the optional setting, and a missing one
  // throws.
  Settings settings = workspace::get_setting<Settings>(*ws, "app_settings").value().value();
  settings.llm_endpoint = models.origin();
  ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings));
  // The model list has to name the same id the chat script is keyed by, local-m, or the scripted
  // reply would not belong to a model on offer.
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  // One reply is scripted, for the post caption. The story step is expected to fail with the
  // caption command's own code, so it has no reply of its own.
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
  const auto& caption = std::get<CaptionResult>(result(run, 0));
  // rfind with position 0 can match only at the start, so this checks that the caption begins with
  // the hook.
  EXPECT_EQ(caption.text.rfind("قلاب", 0), 0u) << caption.text;
  // A reference to s1 resolves to the text that step produced, which is how a later step can take
  // a caption as its argument without the plan holding the words.
  EXPECT_EQ(*resolve_text_arg(run, agent::FromStep{"s1"}), caption.text);
}

TEST_F(AssistantSteps, BrandBookAndMemory) {
  // The fact is stored under the personal scope key, and the memory steps below are expected to
  // find it there.
  const std::string person = personal_scope_key(*ws).value();
  workspace::BrandFact fact;
  fact.kind = "decision";
  fact.text = "رنگ آبی برای پاییز";
  const std::string kept = workspace::remember_brand_fact(*ws, person, fact).value().value();

  // s5 and s6 are identical on purpose: proposing the same rule twice must lead back to one
  // pending proposal.
  PlanRun run = run_of({plan_step("s1", "brand.book.read", json::object()),
                        plan_step("s2", "brand.memory.search", {{"query", "   "}, {"kind", ""}}),
                        plan_step("s3", "brand.memory.search", {{"query", "آبی"}, {"kind", "campaign_note"}}),
                        plan_step("s4", "brand.memory.hide", {{"id", kept}, {"hidden", true}}),
                        plan_step("s5", "brand.rule.propose", {{"scope", "caption"}, {"text", "بدون شکلک"}}),
                        plan_step("s6", "brand.rule.propose", {{"scope", "caption"}, {"text", "بدون شکلک"}})});
  // walk cannot be used here, because its permission list has neither brand.read nor
  // brandbook.edit.
  DesktopHost host(app, table, *ws, secrets);
  StepContext context{*ws, secrets, ctx, host, [] {
                        return std::optional<std::vector<std::string>>({{"assistant.use", "brand.read", "brandbook.edit"}});
                      }};
  for (const auto& s : run.steps) execute_plan(run, context, s.id, std::nullopt);
  // An ASSERT and not an EXPECT, since the std::get calls that follow would throw on a step that
  // is not done.
  for (std::size_t i = 0; i < run.states.size(); ++i) ASSERT_EQ(state_kind(run.states[i]), StateKind::Done) << i;
  const auto& book = std::get<BrandBookResult>(result(run, 0));
  EXPECT_FALSE(book.gaps.empty()) << "a new brand's book has gaps";
  // The alternative is picked by index, so the numbering of ResultKind has to follow the order of
  // the alternatives in StepResult. Reordering one without the other makes this read the wrong
  // type.
  EXPECT_EQ(std::get<static_cast<std::size_t>(ResultKind::BrandMemory)>(result(run, 1)).items.size(), 1u)
      << "blank query: the newest entries";
  // The word searched for does occur in the stored fact, but that fact is a decision, so the
  // campaign_note filter leaves nothing.
  EXPECT_EQ(std::get<static_cast<std::size_t>(ResultKind::BrandMemory)>(result(run, 2)).items.size(), 0u)
      << "only the kind asked";
  EXPECT_EQ(std::get<MemoryHiddenResult>(result(run, 3)), (MemoryHiddenResult{kept, true}));
  EXPECT_EQ(std::get<RuleProposedResult>(result(run, 4)).proposal.id, std::get<RuleProposedResult>(result(run, 5)).proposal.id)
      << "the same pending proposal";
  // The text is compared as a whole, so the order of the members and the kind tag in front are
  // part of what is fixed here.
  EXPECT_EQ(pjson::to_text(result(run, 3)), R"({"kind":"memory_hidden","id":")" + kept + R"(","hidden":true})");

  PlanRun unknown = run_of({plan_step("s1", "brand.memory.hide", {{"id", "nope"}, {"hidden", true}})});
  execute_plan(unknown, context, std::nullopt, std::nullopt);
  EXPECT_EQ(ipc::ipc_error_code(std::get<FailedStep>(unknown.states[0]).error), "brand_memory.unknown");
}

TEST_F(AssistantSteps, PicturesNeedAnEngineAndCloudCallsCarryTheAssistantsMark) {
  grant_photos();
  PlanRun run = run_of({plan_step("s1", "photo.make", {{"folder", photos.string()}, {"photo", "shop/cup.png"},
                                                  {"network", "instagram"}, {"format", "post"},
                                                  {"backdrop", {{"kind", "color"}, {"color", "#ffffff"}}}})});
  EXPECT_EQ(walk(run), std::vector<std::string>{"assistant.tool_unavailable"}) << "no engine is chosen";
  // ends_with yields a bool, so each matching path adds 1 to the count.
  std::size_t checks = 0;
  for (const auto& r : cloud.journal()) checks += r.path.ends_with("/work/check");
  EXPECT_EQ(checks, 0u) << "work that stays on this PC asks the cloud for no credit";

  // The mark depends on a scope object: it is absent before, present while AssistantCallScope is
  // alive, and gone again once the block ends and the object is destroyed. A call made after the
  // scope closes would go out unmarked.
  EXPECT_FALSE(cloud_call(*ws, secrets)->via.has_value());
  {
    const AssistantCallScope as_assistant;
    EXPECT_EQ(cloud_call(*ws, secrets)->via, "assistant");
  }
  EXPECT_FALSE(cloud_call(*ws, secrets)->via.has_value());
}

TEST_F(AssistantSteps, TutorialAndComfyUi) {
  grant_photos();
  PlanRun run = run_of({plan_step("s1", "tutorial.list", json::object())});
  EXPECT_EQ(walk(run), std::vector<std::string>{"done"});
  EXPECT_FALSE(std::get<static_cast<std::size_t>(ResultKind::Tutorial)>(result(run, 0)).view["lessons"].empty());
  struct Case {
    json step;
    std::string code;
  };
  const std::vector<Case> cases = {
      {plan_step("s1", "tutorial.open", {{"lesson", "no_such_lesson"}}), "tutorial.unknown"},
      // A folder that holds no ComfyUI is never adopted, named or searched.
      {plan_step("s1", "comfy.adopt", {{"folder", photos.string()}, {"comfy_dir", photos.string()}}), "comfy.not_found"},
      {plan_step("s1", "comfy.adopt", {{"folder", photos.string()}, {"comfy_dir", ""}}), "comfy.not_found"},
  };
  // Each row runs as a plan of its own, since both would otherwise share the step id s1. The
  // photos folder exists and is granted, yet naming it as the ComfyUI folder is still refused.
  for (const auto& c : cases) {
    PlanRun one = run_of({c.step});
    EXPECT_EQ(walk(one), std::vector<std::string>{c.code}) << c.step.dump();
  }
}

}  // namespace
}  // namespace studio
