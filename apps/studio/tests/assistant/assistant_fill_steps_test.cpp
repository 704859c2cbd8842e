// The assistant's template-fill, photo-into-template, backdrop-prompt and template-review steps on
// the template fixture (the fake photo engine, the sale design, a granted folder), a scripted
// model server and a scripted cut-out engine.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/posts/image_prompt_commands.hpp"
#include "context/assistant/desktop_host.hpp"
#include "context/assistant/step_groups.hpp"
#include "media/files.hpp"
#include "testing/fake_image_engine.hpp"
#include "testing/fake_models.hpp"
#include "tests/support/assistant_plans.hpp"
#include "tests/support/real_engine.hpp"
#include "tests/support/template_fixture.hpp"
#include "workspace/photo.hpp"
#include "workspace/settings.hpp"
#include "workspace/template_review.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::plan_step;

// A host whose image engine is the test's, recording the tasks each step asked it for.
class EngineHost final : public StepHost {
 public:
  // A null engine is accepted and handed back as null, which is how a test stands for a PC that
  // has no image engine.
  explicit EngineHost(std::shared_ptr<imageai::ImageEngine> engine) : engine_(std::move(engine)) {}
  // The span only views the caller's memory, so its tasks are copied into a new entry. The same
  // engine is returned whatever the tasks are, and the step has to decide by itself whether to use
  // it.
  std::shared_ptr<imageai::ImageEngine> image_engine(std::span<const imageai::ImageTask> tasks) override {
    asked.emplace_back(tasks.begin(), tasks.end());
    return engine_;
  }
  void brand_book_changed() override {}
  void image_engine_changed() override {}
  // One inner list per call, in call order, so a single comparison checks both how often a step
  // asked for an engine and for which tasks.
  std::vector<std::vector<imageai::ImageTask>> asked;

 private:
  std::shared_ptr<imageai::ImageEngine> engine_;
};

// Builds plan runs in the fixture's scope, executes them against its workspace and reads the
// outcome back as strings. Tests use walk when they need the results afterwards and one when the
// outcome code is enough.
class AssistantFillSteps : public test::ProjectFixture {
 protected:
  // The image prompt commands go into the same table that walk later hands to DesktopHost, so they
  // have to be registered before a step runs.
  AssistantFillSteps() {
    table.begin_module("image_prompt");
    register_image_prompt_commands(table);
  }

  PlanRun run_of(json steps) { return test::plan_run(std::move(steps), scope.scope_key); }

  // Every step of the run confirmed in turn; the states, a failed step as its error code.
  std::vector<std::string> walk(PlanRun& run, StepHost* host = nullptr) {
    // The desktop host is built even when a test passes its own, because the context holds a
    // reference to whichever of the two is chosen. Both outlive the loop below.
    DesktopHost desktop(app, table, *ws, secrets);
    StepContext context{*ws, secrets, ctx, host ? *host : desktop, [] {
                          return std::optional<std::vector<std::string>>(
                              {{"assistant.use", "content.read", "content.create"}});
                        }};
    // A failing step does not end the loop, so the returned list also covers the steps after it.
    // The results stay in the run, which is why it is taken by reference.
    for (const auto& s : run.steps) execute_plan(run, context, s.id, std::nullopt);
    std::vector<std::string> out;
    // An error takes precedence over the state: a finished step gives "done", while a refused one
    // gives a code such as "path.not_found". One list of strings can then be compared for the
    // whole run.
    for (const auto& v : plan_step_views(run)) out.push_back(v.error ? std::string(ipc::ipc_error_code(*v.error)) : v.state);
    return out;
  }
  // The code of a one-step run.
  std::string one(const json& step, StepHost* host = nullptr) {
    // A fresh run for each call keeps the results and revisions of one case out of the next.
    PlanRun run = run_of({step});
    const auto states = walk(run, host);
    return states.empty() ? "no step" : states[0];
  }
  // Throws std::bad_variant_access when the step is not done, so callers assert on walk's states
  // first. The reference points into the run and is valid only as long as the run is.
  const StepResult& result(const PlanRun& run, std::size_t i) { return std::get<DoneStep>(run.states[i]).result; }

  // The recipe of a project as the project command reads it.
  json recipe_of(const std::string& project_id) {
    // EXPECT is used because the ASSERT macros need a function that returns void, and this one
    // returns the recipe.
    const test::Answer r = call("template_project", {{"projectId", project_id}});
    EXPECT_TRUE(r.ok) << r.value;
    return r.value["recipe"];
  }

  // A valid fill without a photo, on which each test changes only what it is about. For example,
  // fill({{"network", "myspace"}}) keeps the template, the title and the format.
  static json fill(json extra = json::object(), const std::string& id = "s1") {
    json args = {{"template_id", std::string(test::kTemplateId)},
                 {"texts", {{"title", "حراج پاییز"}}},
                 {"network", "instagram"},
                 {"format", "post"}};
    // The merge is shallow: a given "texts" object replaces the default one whole, and its title
    // is not kept beside the new texts.
    args.update(extra);
    return plan_step(id, "template.fill", std::move(args));
  }

  // Built from the base fixture's store, which exists by then because base classes are constructed
  // before the members of a derived class.
  Secrets secrets{store};
};

TEST_F(AssistantFillSteps, FillMakesAProjectWithTheTextsAndThePhotoWhenGiven) {
  grant_photos();
  // The two steps differ only in the photo. They need separate ids because walk executes a step by
  // its id.
  PlanRun run = run_of({fill({{"folder", photos.string()}, {"photo", "shop/cup.png"}}), fill(json::object(), "s2")});
  ASSERT_EQ(walk(run), (std::vector<std::string>{"done", "done"}));
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& photo = get<PhotoResult>(result(run, i));
    EXPECT_EQ(photo.network, "instagram");
    EXPECT_EQ(photo.format, "post");
    EXPECT_GT(photo.width, 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(photo.path)) << photo.path;
    const json recipe = recipe_of(photo.project_id);
    EXPECT_EQ(recipe["texts"]["title"], "حراج پاییز") << "a text given by its role";
    // Checks both directions: the recipe at index 0 must have the photo and the one at index 1
    // must not.
    EXPECT_EQ(recipe["images"].contains("photo"), i == 0) << i << " " << recipe.dump();
  }
  // The same template and texts still give two projects: a second fill does not reuse the first
  // one's.
  EXPECT_NE(get<PhotoResult>(result(run, 0)).project_id, get<PhotoResult>(result(run, 1)).project_id);
  EXPECT_EQ(pjson::to_value(result(run, 0))["kind"], "photo");
  // The picture of a fill is what a later step queues.
  EXPECT_EQ(photo_of_step(run, "s1")->path, get<PhotoResult>(result(run, 0)).path);
}

TEST_F(AssistantFillSteps, FillReadsPhotosOnlyInsideAGrantedFolder) {
  // The file really exists outside the granted folder, so the refusals below cannot come from a
  // missing file.
  dir.write("elsewhere/cup.png", projfix::solid_png(1, 2, 3));
  grant_photos();
  struct Case {
    const char* name;
    json args;
    std::string code;
  };
  // The first four cases vary the folder or the photo. The last two give no photo, so their codes
  // come from the template id and the network alone.
  const std::vector<Case> cases = {
      {"a folder never granted", {{"folder", (dir.path() / "elsewhere").string()}, {"photo", "cup.png"}},
       "media.folder_not_granted"},
      {"a path out of the folder", {{"folder", photos.string()}, {"photo", "../elsewhere/cup.png"}}, "path.traversal"},
      {"an absolute path", {{"folder", photos.string()}, {"photo", (dir.path() / "elsewhere/cup.png").string()}},
       "path.not_relative"},
      {"a photo that is not there", {{"folder", photos.string()}, {"photo", "shop/none.png"}}, "path.not_found"},
      {"a template id that is no key", {{"template_id", "-tpl"}}, "template.unavailable"},
      {"a network the platforms lack", {{"network", "myspace"}}, "format.unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(one(fill(c.args)), c.code) << c.name;
}

TEST_F(AssistantFillSteps, FillCutsOutOnlyWithAnEngineOnThisPc) {
  grant_photos();
  json manifest = projfix::design_manifest();
  // The index is a position in the shared design manifest. If its slots were reordered, fit and
  // focus would land on another slot and the cut-out expected below would no longer be asked for.
  manifest["slots"][4]["fit"] = "contain";
  manifest["slots"][4]["focus"] = "subject";
  install(manifest);
  const std::string png = projfix::solid_png(10, 200, 10);
  const json with_photo = fill({{"folder", photos.string()}, {"photo", "shop/cup.png"}});
  struct Case {
    const char* name;
    bool remote;
    std::size_t cut_outs;
  };
  // For the local engine one cut-out is expected and its picture goes into the recipe. For the
  // remote one the count is 0 and the recipe must name another file.
  for (const Case& c : {Case{"on this PC", false, 1}, Case{"remote", true, 0}}) {
    auto engine = std::make_shared<::test::FakeImageEngine>("cutter", c.remote);
    engine->script_cut_out(png);
    EngineHost host(engine);
    PlanRun run = run_of({with_photo});
    ASSERT_EQ(walk(run, &host), std::vector<std::string>{"done"}) << c.name;
    // The step asks once for a cut-out engine in both cases, so the remote engine is passed over
    // after it has been handed out, not by leaving out the request.
    EXPECT_EQ(host.asked, (std::vector<std::vector<imageai::ImageTask>>{{imageai::ImageTask::Cutout}})) << c.name;
    EXPECT_EQ(engine->count("cut_out"), c.cut_outs) << c.name;
    const std::string file = recipe_of(get<PhotoResult>(result(run, 0)).project_id)["images"]["photo"]["file"];
    // Stored pictures are named by the SHA-256 of their bytes, so the file name alone tells
    // whether the cut-out or another picture was put in. Comparing two booleans makes the remote
    // case fail if the cut-out turns up there.
    EXPECT_EQ(file == media::media_sha256_hex(png) + ".png", c.cut_outs == 1) << c.name;
  }
  // No engine at all: the photo goes in as it is.
  EngineHost none(nullptr);
  EXPECT_EQ(one(with_photo, &none), "done");
}

TEST_F(AssistantFillSteps, PhotoInTemplateTakesTheSessionsLastAttempt) {
  const std::string project = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
  const std::string first = projfix::solid_png(200, 0, 0);
  const std::string last = projfix::solid_png(0, 0, 200);
  // The outputs are written by hand at the paths the attempts record below, relative to the
  // project's folder. Each temporary stream closes at the end of its statement, so the bytes are
  // on disk before a step reads them.
  std::filesystem::create_directories(project_dir(project) / "outputs");
  std::ofstream(project_dir(project) / "outputs" / "a1.png", std::ios::binary) << first;
  std::ofstream(project_dir(project) / "outputs" / "a2.png", std::ios::binary) << last;
  workspace::PhotoSession session;
  session.project_id = project;
  session.folder = photos.string();
  session.rel_path = "shop/cup.png";
  session.network = "instagram";
  session.format = "post";
  // The same record creates two sessions. Only the first is given attempts, and the second serves
  // the case of a session that has none.
  const std::string id = workspace::create_photo_session(*ws, scope.scope_key, session).value();
  const std::string empty = workspace::create_photo_session(*ws, scope.scope_key, session).value();
  // The order of adding matters: a1 becomes attempt 1 and a2 the last one, which is what a step
  // naming no attempt has to pick.
  for (const char* out : {"outputs/a1.png", "outputs/a2.png"}) {
    workspace::NewPhotoAttempt a;
    a.kind = "make";
    a.output_rel = out;
    ASSERT_TRUE(workspace::add_photo_attempt(*ws, scope.scope_key, id, a).value());
  }

  // A null attempt is left out of the arguments instead of being sent as null, so the step sees a
  // request that names no attempt.
  const auto in_template = [&](const std::string& session_id, json attempt, const std::string& tpl) {
    json args = {{"session_id", session_id}, {"template_id", tpl}};
    if (!attempt.is_null()) args["attempt"] = attempt;
    return plan_step("s1", "photo.in_template", args);
  };
  // Attempts count from 1: asking for 1 must give the bytes of a1, while asking for none gives
  // those of a2. The two solid colours make the hashes differ.
  for (const auto& [attempt, bytes] : {std::pair{json(nullptr), last}, std::pair{json(1), first}}) {
    PlanRun run = run_of({in_template(id, attempt, std::string(test::kTemplateId))});
    ASSERT_EQ(walk(run), std::vector<std::string>{"done"}) << attempt;
    const auto& created = get<CreatedResult>(result(run, 0));
    EXPECT_EQ(created.title_fa, test::kTemplateId) << "no title is recorded for the template";
    EXPECT_EQ(recipe_of(created.project_id)["images"]["photo"]["file"], media::media_sha256_hex(bytes) + ".png")
        << attempt;
    EXPECT_EQ(run.revisions.count(created.project_id), 1u) << "later steps of the run may change the project";
  }

  struct Case {
    const char* name;
    json step;
    std::string code;
  };
  // The session has two attempts, so 9 is out of range. The last case has both an unknown session
  // and a bad template id and expects the template's code, which fixes that the template id is
  // judged first.
  const std::vector<Case> cases = {
      {"a session without attempts", in_template(empty, nullptr, std::string(test::kTemplateId)),
       "photo.session_unknown"},
      {"an attempt the session lacks", in_template(id, 9, std::string(test::kTemplateId)), "photo.session_unknown"},
      {"a session of no one", in_template("no-such-session", nullptr, std::string(test::kTemplateId)),
       "photo.session_unknown"},
      {"a template id beginning with a hyphen", in_template("no-such-session", nullptr, "-tpl"),
       "template.unavailable"},
  };
  for (const auto& c : cases) EXPECT_EQ(one(c.step), c.code) << c.name;
}

// While a newer check's review waits over the installed revision of a template, every step that
// makes something of it (a fill, a project, a photo-studio picture in it) and the page's own
// command refuse; one that lacks its photo place says so and where the review waits, a revision
// lacking only another place is unusable as before, and one over which nothing waits is used.
TEST_F(AssistantFillSteps, ARevisionWhoseReviewWaitsIsRefusedSayingWhy) {
  grant_photos();
  const std::string id(test::kTemplateId);
  // Both steps are expected to end with the same code in each case, although one brings a photo
  // and the other only names the template.
  const json steps[] = {fill({{"folder", photos.string()}, {"photo", "shop/cup.png"}}),
                        plan_step("s1", "template.project.create", {{"template_id", id}})};
  struct Case {
    const char* name;
    std::vector<tmpl::SlotRole> lacks;
    std::string code;
  };
  // A missing photo place decides the code even when another place is missing too and is listed
  // before it, as in the second case.
  const std::vector<Case> cases = {
      {"no photo place", {tmpl::SlotRole::Photo}, "template.review_waits"},
      {"no photo or logo place", {tmpl::SlotRole::Logo, tmpl::SlotRole::Photo}, "template.review_waits"},
      {"no logo place", {tmpl::SlotRole::Logo}, "template.unusable"},
      {"nothing waits", {}, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before held for review. Without this the last case, which holds nothing
    // itself, would still find a waiting review and be refused.
    std::filesystem::remove_all(curation_root(*ws));
    if (!c.lacks.empty()) test::hold_for_review(*ws, scope, id, c.lacks);
    // Success is "done" for a step but "ok" for the command called below, so the expected code is
    // translated here.
    for (const json& step : steps) EXPECT_EQ(one(step), c.code == "ok" ? "done" : c.code) << step["tool"];
    EXPECT_EQ(code(call("template_project_create", {{"templateId", id}})), c.code);
  }
}

TEST_F(AssistantFillSteps, BackdropPromptsComeFromThePhotoStudiosWriter) {
  testing_support::FakeModelServer models;
  use_model_server(models);
  // The replies are used up in order: the first run takes the prompt, the second the questions,
  // and the two that are not English are left for the failing case at the end. Adding a call in
  // between would shift them.
  models.chat().script(
      "local-m",
      {testing_support::ModelReply::text(
           json{{"prompt", "a warm autumn table of oak wood, soft window light"}, {"summary_fa", "میز چوبی پاییزی"}}.dump()),
       testing_support::ModelReply::text(
           json{{"questions", {{{"text", "چه رنگی؟"}, {"options", {"گرم", "سرد"}}}}}}.dump()),
       // Twice a prompt that is not English.
       testing_support::ModelReply::text(json{{"prompt", "میز چوبی"}, {"summary_fa", "میز"}}.dump()),
       testing_support::ModelReply::text(json{{"prompt", "میز چوبی"}, {"summary_fa", "میز"}}.dump())});
  const auto refine = [](json extra = json::object()) {
    json args = {{"text", "میز چوبی پاییزی"}, {"network", "instagram"}, {"format", "post"}, {"answers", json::array()}};
    args.update(extra);
    return plan_step("s1", "photo.prompt.refine", args);
  };
  PlanRun run = run_of({refine()});
  ASSERT_EQ(walk(run), std::vector<std::string>{"done"});
  const json written = pjson::to_value(result(run, 0));
  EXPECT_EQ(written["kind"], "photo_prompt");
  EXPECT_EQ(written["refined"]["prompt"]["text"], "a warm autumn table of oak wood, soft window light") << written;
  // Questions from the writer are a finished result too: the step is done, and the refined part
  // carries questions to put to the user.
  PlanRun asked = run_of({refine()});
  ASSERT_EQ(walk(asked), std::vector<std::string>{"done"});
  const json questions = pjson::to_value(result(asked, 0))["refined"]["questions"];
  ASSERT_EQ(questions.size(), 1u) << questions;
  EXPECT_EQ(questions[0]["text"], "چه رنگی؟");

  struct Case {
    const char* name;
    json args;
    std::string code;
  };
  // The second case sends the same arguments as the successful run above, so its failure comes
  // only from the replies that remain. The unknown network needs no reply of its own.
  const std::vector<Case> cases = {
      {"a network the platforms lack", {{"network", "myspace"}}, "format.unknown"},
      {"a writer that never gets it right", json::object(), "photo.prompt_refine_failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(one(refine(c.args)), c.code) << c.name;
}

TEST_F(AssistantFillSteps, ReviewListFiltersTheBrandsCachedTemplatesByStatus) {
  // A second template beside the fixture's own. Only this one has a review written, and the other
  // is expected to be listed as a draft.
  install_into(scope, "tpl.other-02", projfix::design_manifest());
  ASSERT_TRUE(workspace::write_template_review(*ws, scope.scope_key, "tpl.other-02", workspace::ReviewStatus::Approved));
  struct Case {
    json args;
    std::vector<std::string> ids;
  };
  // The ids are written in sorted order because the found ones are sorted before comparing, which
  // keeps the test independent of the listing's order. A status that no template has gives a
  // finished step with an empty list, not an error.
  const std::vector<Case> cases = {
      {json::object(), {"tpl.other-02", std::string(test::kTemplateId)}},
      {{{"status", "approved"}}, {"tpl.other-02"}},
      {{{"status", "draft"}}, {std::string(test::kTemplateId)}},
      {{{"status", "rejected"}}, {}},
  };
  for (const auto& c : cases) {
    PlanRun run = run_of({plan_step("s1", "template.review.list", c.args)});
    ASSERT_EQ(walk(run), std::vector<std::string>{"done"}) << c.args;
    const json written = pjson::to_value(result(run, 0));
    EXPECT_EQ(written["kind"], "reviews");
    std::vector<std::string> ids;
    for (const json& row : written["items"]) ids.push_back(row["id"]);
    std::ranges::sort(ids);
    EXPECT_EQ(ids, c.ids) << c.args;
  }
}

#ifdef STUDIO_LUMARA_CLI
// The fill on the photo engine this build makes, over the store's design that ag-psd writes.
class AssistantFillOnTheRealEngine : public AssistantFillSteps {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a build without the font stops
  // here with its reason instead of failing later on the picture.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(STUDIO_LUMARA_CLI).parent_path() / "resources/tools/fonts/vazirmatn"))
        << "the build ships no Vazirmatn: run scripts/deps (the front end's npm packages hold the shipped fonts)";
    test::use_built_engine(*ws, STUDIO_LUMARA_CLI);
    // The revision counter is raised before it is passed, so the design is installed under a new
    // number.
    test::install_store_design(*ws, scope, kStore, ++revision, dir.path(), STUDIO_PSD_FIXTURES);
    dir.write("photos/shop/product.png", testing_support::store_design::product_photo());
    grant_photos();
  }
  static constexpr const char* kStore = "tpl.store-01";
};

TEST_F(AssistantFillOnTheRealEngine, ThePostHasTheTitleInItsBoxThePhotoInItsFrameAndTheBand) {
  const std::string title = "حراج بزرگ پاییزه؛ تخفیف ویژهٔ همه‌ی محصولات تا پنجاه درصد";
  // The texts given here replace the default ones and hold no subtitle, which the subtitle check
  // further down relies on.
  PlanRun run = run_of({fill({{"template_id", kStore}, {"texts", {{"title", title}}}, {"folder", photos.string()},
                              {"photo", "shop/product.png"}})});
  ASSERT_EQ(walk(run), std::vector<std::string>{"done"});
  const auto& photo = get<PhotoResult>(result(run, 0));
  // The size follows from the network and format that fill sets by default: an Instagram post in
  // portrait, 1080 by 1350, a ratio of 4 to 5.
  EXPECT_EQ(photo.width, 1080u);
  EXPECT_EQ(photo.height, 1350u);
  EXPECT_EQ(recipe_of(photo.project_id)["texts"]["title"], title);
  test::keep_artifact(photo.path, STUDIO_ARTIFACTS, "assistant-fill-post");
  // The brand's name stands in the subtitle the step was given no text for.
  EXPECT_EQ(recipe_of(photo.project_id)["texts"]["subtitle"], "Brand One");
  // Comparing with an empty list makes a failure print the faults found in the picture, not just
  // that there were some.
  EXPECT_EQ(test::store_design_faults(photo.path, test::kStoreBand, true), std::vector<std::string>{});
}
#endif

}  // namespace
}  // namespace studio
