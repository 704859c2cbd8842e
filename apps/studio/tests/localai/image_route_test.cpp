// Where picture tasks run: the route rule per choice and facts, the stored choice and its commands,
// and the routed engines a job draws with (engines injected, ComfyUI's start scripted).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/localai/engines_commands.hpp"
#include "context/localai/engine_set.hpp"
#include "context/localai/image_engines.hpp"
#include "core/runtime.hpp"
#include "lib/command_table.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/engine.hpp"
#include "lib/errors/imageai.hpp"
#include "lib/studio_secrets.hpp"
#include "testing/fake_image_engine.hpp"
#include "testing/fake_image_engines.hpp"
#include "testing/temp_dir.hpp"
#include "tests/support/engines_fixture.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using imageai::ImageTask;
using ::test::FakeImageEngine;

// Takes readiness before the fallback flag, while Leg itself is filled as engine, fallback, ready.
// So leg(Engine::Comfy, true) is ready with no fallback, and leg(Engine::Comfy, false, true) is
// not ready but has the cloud behind it.
constexpr Leg leg(Engine e, bool ready, bool fallback = false) { return Leg{e, fallback, ready}; }

// Used in failure messages only. Whatever is neither Auto nor Local reads as cloud, so a further
// Choice value would need its own branch here.
std::string choice_text(Choice c) { return c == Choice::Auto ? "auto" : c == Choice::Local ? "local" : "cloud"; }

// The rule is run on a choice and facts alone, with no workspace or engine. Choices and routes are
// written in the order generate, edit, cut-out.
TEST(RouteRule, TasksRouteByChoiceAndFacts) {
  const EngineFacts nothing{};
  // The cut-out model changes the other two legs as well: with no facts at all they stay on
  // ComfyUI, not ready, but with this model and no ComfyUI auto gives them Engine::None.
  EngineFacts onnx_only;
  onnx_only.onnx_cutout = true;
  // These facts show what the choice does to generate: Auto gives ComfyUI ready with a fallback,
  // Local gives ComfyUI ready without one, and Cloud gives a ready cloud leg. Edit and cut-out
  // find no workflow of their own here.
  EngineFacts comfy_zimage;
  comfy_zimage.comfy_known = true;
  comfy_zimage.workflows = {"txt2img.zimage.v1"};
  comfy_zimage.cloud_generate = true;
  EngineFacts union_only;
  union_only.comfy_known = true;
  union_only.workflows = {"inpaint.zimage-union.v1"};
  EngineFacts workflows_unknown = union_only;  // listed workflows without a configured ComfyUI do not count
  workflows_unknown.comfy_known = false;
  // The cloud edit model also serves cut-outs: under auto both legs come out ready on the cloud,
  // while generate stays on ComfyUI, not ready.
  EngineFacts cloud_edit_only;
  cloud_edit_only.cloud_edit = true;
  // dev_local keeps generate on ComfyUI even though none is known and a cloud generator is; the
  // cloud is then only the fallback of a leg that is not ready.
  EngineFacts dev;
  dev.dev_local = true;
  dev.cloud_generate = true;
  EngineFacts birefnet;
  birefnet.comfy_known = true;
  birefnet.workflows = {"cutout.birefnet.v1"};

  struct Case {
    const char* what;
    EngineChoice choice;
    EngineFacts facts;
    Route route;
  };
  const EngineChoice all_auto{};
  const Case cases[] = {
      {"nothing at all", all_auto, nothing,
       {leg(Engine::Comfy, false), leg(Engine::Comfy, false), leg(Engine::Comfy, false)}},
      {"only the cut-out model", all_auto, onnx_only,
       {leg(Engine::None, false), leg(Engine::None, false), leg(Engine::Onnx, true)}},
      {"comfy with Z-Image and a cloud generator", all_auto, comfy_zimage,
       {leg(Engine::Comfy, true, true), leg(Engine::Comfy, false), leg(Engine::Comfy, false)}},
      {"generate local keeps no fallback", {Choice::Local, Choice::Auto, Choice::Auto}, comfy_zimage,
       {leg(Engine::Comfy, true), leg(Engine::Comfy, false), leg(Engine::Comfy, false)}},
      {"the union inpaint workflow suffices", all_auto, union_only,
       {leg(Engine::Comfy, false), leg(Engine::Comfy, true), leg(Engine::Comfy, false)}},
      {"workflows of an unconfigured ComfyUI", {Choice::Local, Choice::Local, Choice::Local}, workflows_unknown,
       {leg(Engine::Comfy, false), leg(Engine::Comfy, false), leg(Engine::Comfy, false)}},
      {"edit cloud without an edit model", {Choice::Cloud, Choice::Cloud, Choice::Auto}, comfy_zimage,
       {leg(Engine::Cloud, true), leg(Engine::None, false), leg(Engine::Comfy, false)}},
      {"cut-out cloud follows the edit model", {Choice::Auto, Choice::Auto, Choice::Cloud}, cloud_edit_only,
       {leg(Engine::Comfy, false), leg(Engine::Cloud, true), leg(Engine::Cloud, true)}},
      {"cut-out cloud without an edit model", {Choice::Auto, Choice::Auto, Choice::Cloud}, comfy_zimage,
       {leg(Engine::Comfy, true, true), leg(Engine::Comfy, false), leg(Engine::None, false)}},
      {"cut-out local prefers the model", {Choice::Auto, Choice::Auto, Choice::Local}, onnx_only,
       {leg(Engine::None, false), leg(Engine::None, false), leg(Engine::Onnx, true)}},
      {"cut-out local on ComfyUI with BiRefNet", {Choice::Auto, Choice::Auto, Choice::Local}, birefnet,
       {leg(Engine::Comfy, false), leg(Engine::Comfy, false), leg(Engine::Comfy, true)}},
      {"cut-out local on ComfyUI without it", {Choice::Auto, Choice::Auto, Choice::Local}, comfy_zimage,
       {leg(Engine::Comfy, true, true), leg(Engine::Comfy, false), leg(Engine::Comfy, false)}},
      {"developer asks for local models", all_auto, dev,
       {leg(Engine::Comfy, false, true), leg(Engine::Comfy, false), leg(Engine::Comfy, false)}},
      {"auto cut-out on the cloud edit model", all_auto, cloud_edit_only,
       {leg(Engine::Comfy, false), leg(Engine::Cloud, true), leg(Engine::Cloud, true)}},
  };
  // The trace names the row in a failure, and EXPECT lets the other legs and rows run on, so one
  // changed rule shows everything it touches in a single run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Route got = resolve_image_routes(c.choice, c.facts);
    EXPECT_EQ(got.generate, c.route.generate) << choice_text(c.choice.generate);
    EXPECT_EQ(got.edit, c.route.edit) << choice_text(c.choice.edit);
    EXPECT_EQ(got.cutout, c.route.cutout) << choice_text(c.choice.cutout);
  }
}

// Of the four tasks asked, the cut-out on the model and the edit on the cloud drop out. Generate
// is asked twice and gives two equal legs: repeats are not merged.
TEST(RouteRule, OnlyTasksOnComfyAreKeptForItsStart) {
  const Route route{leg(Engine::Comfy, true, true), leg(Engine::Cloud, true), leg(Engine::Onnx, true)};
  const ImageTask asked[] = {ImageTask::Cutout, ImageTask::Generate, ImageTask::Edit, ImageTask::Generate};
  EXPECT_EQ(engine_choices_for_kinds(asked, route), (std::vector<Leg>{route.generate, route.generate}));
}

TEST(RouteRule, PromptTargetAndEditKindFollowTheRoute) {
  const std::optional<CloudImageProvider> cloud =
      CloudImageProvider{"AvalAI", "https://api.example", std::string("gpt-image-1"), std::string("gpt-image-1")};
  const Route comfy_ready{leg(Engine::Comfy, true), leg(Engine::Comfy, true), leg(Engine::Comfy, false)};
  EXPECT_EQ(image_target_of(comfy_ready, cloud).place, imageai::TargetPlace::ThisPc);
  EXPECT_EQ(image_target_of(comfy_ready, cloud).model, "txt2img.zimage.v1");
  // A cloud provider is passed here too, yet the target is None: a ComfyUI leg that is not ready
  // reaches the cloud only when its fallback flag is set.
  const Route comfy_missing{leg(Engine::Comfy, false), leg(Engine::Comfy, false), leg(Engine::Comfy, false)};
  EXPECT_EQ(image_target_of(comfy_missing, cloud).place, imageai::TargetPlace::None);
  // The flag alone is not enough either: the same route gives the cloud with a provider and None
  // with std::nullopt.
  const Route with_fallback{leg(Engine::Comfy, false, true), leg(Engine::Comfy, false, true), leg(Engine::Comfy, false)};
  EXPECT_EQ(image_target_of(with_fallback, cloud).place, imageai::TargetPlace::Cloud);
  EXPECT_EQ(image_target_of(with_fallback, cloud).provider, "AvalAI");
  EXPECT_EQ(image_target_of(with_fallback, std::nullopt).place, imageai::TargetPlace::None);

  EngineFacts known;
  known.comfy_known = true;
  // The edit style follows what would do the work: the profile of the workflow on ComfyUI, the
  // profile of the model on the cloud. The expected values are looked up rather than written out,
  // so a changed profile does not break these checks.
  EXPECT_EQ(edit_style_of(comfy_ready, known, cloud), imageai::profile_for_workflow("txt2img.zimage.v1").edit);
  EXPECT_EQ(edit_style_of(comfy_missing, known, cloud), imageai::EditKind::None);
  EXPECT_EQ(edit_style_of(with_fallback, known, cloud), imageai::profile_for_model("gpt-image-1").edit);
  // Even a cloud leg marked ready has no edit style when there is no provider to take a model
  // from.
  const Route cloud_edit{leg(Engine::Cloud, true), leg(Engine::Cloud, true), leg(Engine::Cloud, true)};
  EXPECT_EQ(edit_style_of(cloud_edit, known, std::nullopt), imageai::EditKind::None);
}

// 5000000000 lies above the cap and reaches the text as 4000000000, while 6144 passes unchanged.
// The code is checked as well, since capping must not change which error the page sees.
TEST(RouteRule, GpuFiguresAreCappedOnTheWayToThePage) {
  const auto mapped = image_ai_error_to_ipc(imageai::ImageAiError::gpu_busy(5000000000ULL, 6144));
  EXPECT_EQ(ipc::ipc_error_code(mapped), "imageai.gpu_busy");
  const std::string text = ipc::ipc_error_to_text(mapped);
  EXPECT_NE(text.find("4000000000"), std::string::npos) << text;
  EXPECT_NE(text.find("6144"), std::string::npos) << text;
  EXPECT_EQ(ipc::ipc_error_code(image_ai_error_to_ipc(imageai::ImageAiError::workflow_unavailable("upscale model"))),
            "imageai.workflow_unavailable");
}

// Where a task's place is not given it is auto: an object without it, an array that ends before it.
TEST(EngineChoiceRecord, AbsentPlacesAreAuto) {
  using C = Choice;
  struct Case {
    const char* text;
    std::optional<EngineChoice> read;  // none: refused
  };
  // Absent and wrong are kept apart: a missing key or a short array means auto, but null or an
  // unknown word refuses the whole record. An unknown key is ignored, while a fourth array entry
  // is refused even though it is a valid place.
  const Case cases[] = {
      {"{}", EngineChoice{}},
      {R"({"edit":"local"})", EngineChoice{C::Auto, C::Local, C::Auto}},
      {R"({"cutout":"cloud","unknown":1})", EngineChoice{C::Auto, C::Auto, C::Cloud}},
      {"[]", EngineChoice{}},
      {R"(["cloud"])", EngineChoice{C::Cloud, C::Auto, C::Auto}},
      {R"(["cloud","local"])", EngineChoice{C::Cloud, C::Local, C::Auto}},
      {R"(["local","cloud","local"])", EngineChoice{C::Local, C::Cloud, C::Local}},
      {R"(["auto","auto","auto","auto"])", std::nullopt},
      {R"({"generate":"gpu"})", std::nullopt},
      {R"({"edit":null})", std::nullopt},
      {R"([null])", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = pjson::from_text<EngineChoice>(c.text);
    // Comparing presence catches text wrongly accepted as well as text wrongly refused. The error
    // message is read only when there is no value, because error() may not be called on a result
    // that holds one.
    EXPECT_EQ(read.has_value(), c.read.has_value()) << c.text << (read ? "" : ": " + read.error().message());
    // Both sides are tested before they are dereferenced, since a failed EXPECT above does not
    // leave the loop.
    if (read && c.read) {
      EXPECT_EQ(*read, *c.read) << c.text;
    }
  }
}

using RouteCommands = test::EnginesFixture;

TEST_F(RouteCommands, NothingStoredReadsAllAuto) {
  const auto read = call("image_route_read");
  ASSERT_TRUE(read.ok) << read.text;
  EXPECT_EQ(read.value.at("choice"), (nlohmann::json{{"cutout", "auto"}, {"edit", "auto"}, {"generate", "auto"}}));
  // Checked on the raw text, because the parsed value does not show which key was written first.
  EXPECT_EQ(read.text.substr(0, 11), R"({"choice":{)");
  EXPECT_FALSE(workspace::get_setting_text(*ws, kEngineChoiceKey).value()) << "reading writes nothing";
  // A stored record that cannot be read, here for its unknown place, counts as no choice: loading
  // gives all auto instead of an error.
  ASSERT_TRUE(workspace::set_setting_text(*ws, kEngineChoiceKey, R"({"generate":"remote"})").has_value());
  EXPECT_EQ(load_engine_choice(*ws), EngineChoice{});
}

// The reply already carries the route resolved from the new choice, and one event announces the
// change. The stored record and a later read must both agree with it.
TEST_F(RouteCommands, SavedChoiceIsKeptAndShown) {
  const auto saved = call("image_route_save", {{"choice", {{"generate", "cloud"}, {"edit", "local"}, {"cutout", "auto"}}}});
  ASSERT_TRUE(saved.ok) << saved.text;
  // No cloud engine is configured: generation chosen for the cloud has none.
  EXPECT_EQ(saved.value.at("route").at("generate"), (nlohmann::json{{"engine", "none"}, {"fallback", false}, {"ready", false}}));
  EXPECT_EQ(saved.value.at("route").at("edit").at("engine"), "comfy");
  EXPECT_EQ(events_named("image-engine"), 1u);
  EXPECT_EQ(load_engine_choice(*ws), (EngineChoice{Choice::Cloud, Choice::Local, Choice::Auto}));
  EXPECT_EQ(call("image_route_read").value.at("choice").at("generate"), "cloud");
}

TEST_F(RouteCommands, AnEmptyChoiceSavesAllAuto) {
  // Starting from all local proves that the final all auto comes from the save and not from an
  // empty store. The saved record replaces the old one whole: a task left out does not keep its
  // stored place.
  ASSERT_TRUE(workspace::set_setting(*ws, kEngineChoiceKey, EngineChoice{Choice::Local, Choice::Local, Choice::Local}).has_value());
  const auto saved = call("image_route_save", {{"choice", nlohmann::json::object()}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(load_engine_choice(*ws), EngineChoice{});
}

// One bad place refuses the whole choice: the two valid ones are not stored, and no event goes out
// for a change that did not happen.
TEST_F(RouteCommands, UnknownPlaceIsRefusedAndStoresNothing) {
  const auto refused = call("image_route_save", {{"choice", {{"generate", "auto"}, {"edit", "remote"}, {"cutout", "auto"}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(workspace::get_setting_text(*ws, kEngineChoiceKey).value());
  EXPECT_EQ(events_named("image-engine"), 0u);
}

TEST_F(RouteCommands, RemovingABackgroundAlwaysPointsToTheEngines) {
  for (const auto& payload : {nlohmann::json{{"imagePath", "/tmp/a.png"}},
                              nlohmann::json{{"imagePath", "/tmp/a.png"}, {"outputPath", "/tmp/b.png"}}}) {
    const auto answer = call("remove_background", payload);
    EXPECT_FALSE(answer.ok);
    // The second value is the JSON lookup with a default, so an answer object without a code fails
    // the comparison instead of throwing.
    EXPECT_EQ(answer.value.value("code", ""), "feature.background_unavailable");
  }
}

// The routed engines over injected engines and a scripted ComfyUI start.
class RoutedEngines : public test::EnginesFixture {
 protected:
  // ASSERT_TRUE leaves only this helper when it fails; the calling test runs on with the old
  // choice.
  void choose(EngineChoice choice) { ASSERT_TRUE(workspace::set_setting(*ws, kEngineChoiceKey, choice).has_value()); }

  // The lambdas capture the fixture and read its members when called, so a test can change facts,
  // engines or start_fails after building its RoutedImageEngines. That object must not outlive the
  // fixture.
  EngineSources sources() {
    EngineSources s;
    s.facts = [this](const workspace::Workspace&) { return facts; };
    // Can also give null while the fact is on, once a test resets onnx: the model is listed but
    // does not load.
    s.onnx = [this](const workspace::Workspace&) -> std::shared_ptr<imageai::ImageEngine> {
      return facts.onnx_cutout ? onnx : nullptr;
    };
    // Given out whatever the facts say, so a refusal in a test comes from the routing and not from
    // a missing ComfyUI engine.
    s.comfy = [this](const workspace::Workspace&, const Secrets&) -> std::shared_ptr<imageai::ImageEngine> { return comfy; };
    s.cloud = [this](const workspace::Workspace&, const Secrets&) -> std::shared_ptr<imageai::ImageEngine> { return cloud; };
    // Counts attempts, failed ones included, and runs the callback before the outcome is known. It
    // calls before without testing it, and an empty std::function would throw, so a callable must
    // arrive here even where a test passes {} for its own callback.
    s.ensure_comfy = [this](const workspace::Workspace&, const std::function<void()>& before) -> core::Result<void, CommandError> {
      ++ensures;
      before();
      if (start_fails) return refusal(ipc::IpcError::ComfyStartFailed);
      return {};
    };
    return s;
  }

  Secrets secrets{std::make_shared<MemorySecretStore>()};
  EngineFacts facts;
  std::shared_ptr<FakeImageEngine> onnx = std::make_shared<FakeImageEngine>("this-pc-cutout");
  std::shared_ptr<FakeImageEngine> comfy = std::make_shared<FakeImageEngine>("comfy-local");
  std::shared_ptr<FakeImageEngine> cloud = std::make_shared<FakeImageEngine>("cloud", true);
  int ensures = 0;
  bool start_fails = false;
};

TEST_F(RoutedEngines, ACutoutOnTheModelDoesNotStartComfy) {
  facts.onnx_cutout = true;
  facts.comfy_known = true;
  facts.workflows = {"txt2img.zimage.v1"};
  RoutedImageEngines engines(ws, sources());
  int started = 0;
  const ImageTask cutout[] = {ImageTask::Cutout};
  auto set = engines.engine_for_tasks(*ws, secrets, cutout, [&] { ++started; });
  ASSERT_TRUE(set) << ipc::ipc_error_code(set.error());
  EXPECT_EQ(ensures, 0);
  EXPECT_EQ(started, 0);
  EXPECT_EQ((*set)->describe_task(ImageTask::Cutout).provider, "this-pc-cutout");
  // The set also holds the generator, known by its ready workflows.
  EXPECT_EQ((*set)->describe_task(ImageTask::Generate).provider, "comfy-local");

  // The listener is added after the cut-out call, so told counts the second call only. Adding
  // Generate to the tasks is what brings in a ComfyUI leg and with it the start.
  int told = 0;
  engines.on_engine_changed([&] { ++told; });
  const ImageTask generate[] = {ImageTask::Cutout, ImageTask::Generate};
  ASSERT_TRUE(engines.engine_for_tasks(*ws, secrets, generate, [&] { ++started; }));
  EXPECT_EQ(ensures, 1);
  EXPECT_EQ(started, 1) << "the start callback runs once, just before ComfyUI starts";
  EXPECT_EQ(told, 1) << "the page hears that ComfyUI was started";
}

TEST_F(RoutedEngines, AFailedStartFallsBackOnlyWhereTheRouteHasTheCloud) {
  facts.comfy_known = true;
  facts.workflows = {"txt2img.zimage.v1"};
  facts.cloud_generate = true;
  start_fails = true;
  cloud->script_generate(std::string("cloud picture"));
  // ComfyUI is scripted to fail as well, so the picture can only be the cloud's, whether or not
  // the set tries ComfyUI first.
  comfy->script_generate(core::unexpected(imageai::ImageAiError::of(imageai::ImageAiError::Kind::Unreachable)));
  RoutedImageEngines engines(ws, sources());

  const ImageTask generate[] = {ImageTask::Generate};
  auto set = engines.engine_for_tasks(*ws, secrets, generate, {});
  ASSERT_TRUE(set) << ipc::ipc_error_code(set.error());
  auto picture = (*set)->checked_generate({"a calm studio backdrop", 1, 1024, 1024});
  ASSERT_TRUE(picture);
  EXPECT_EQ(*picture, "cloud picture");

  // The edit route has no cloud behind it: the job fails with the start's error.
  const ImageTask both[] = {ImageTask::Generate, ImageTask::Edit};
  // Generate alone got through with the same failed start. One task without a fallback is enough
  // to refuse the whole set, so the job does not begin with an engine missing.
  auto refused = engines.engine_for_tasks(*ws, secrets, both, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(ipc::ipc_error_code(refused.error()), "comfy.start_failed");
}

// The cut-out leg is ready by the facts but its source gives null, and the other two legs are
// None. With no engine left the result is an error, not an empty set.
TEST_F(RoutedEngines, NoEngineForAnyTaskIsUnreachable) {
  facts.onnx_cutout = true;  // routes generate and edit to none ...
  onnx.reset();              // ... and the model does not load
  RoutedImageEngines engines(ws, sources());
  const ImageTask cutout[] = {ImageTask::Cutout};
  auto refused = engines.engine_for_tasks(*ws, secrets, cutout);
  ASSERT_FALSE(refused);
  EXPECT_EQ(ipc::ipc_error_code(refused.error()), "imageai.unreachable");
  EXPECT_FALSE(engines.open_image_engine(*ws, secrets));
}

TEST_F(RoutedEngines, RecutPlacesAreExactAndMustCutOut) {
  RoutedImageEngines engines(ws, sources());
  EXPECT_EQ(engines.engine_by_place(*ws, secrets, "this_pc"), comfy) << "ComfyUI cuts out when the model is off";
  EXPECT_FALSE(engines.engine_by_place(*ws, secrets, "This_PC"));
  EXPECT_FALSE(engines.engine_by_place(*ws, secrets, "remote"));
  EXPECT_EQ(engines.engine_by_place(*ws, secrets, "cloud"), cloud);
  // The same engine was accepted one step earlier, so capabilities are asked at each lookup and
  // not remembered.
  cloud->set_capabilities(imageai::EngineCapabilities{"cloud", "remote", false, true, imageai::EditKind::None, std::nullopt});
  EXPECT_FALSE(engines.engine_by_place(*ws, secrets, "cloud")) << "a cloud engine that cannot cut out";
  // The facts are read afresh too: once the model is on, it takes this_pc over from ComfyUI.
  facts.onnx_cutout = true;
  EXPECT_EQ(engines.engine_by_place(*ws, secrets, "this_pc"), onnx);
}

TEST_F(RoutedEngines, OffThePcIsWhatRunsOnTheCloud) {
  facts.cloud_edit = true;
  RoutedImageEngines engines(ws, sources());
  const ImageTask generate[] = {ImageTask::Generate};
  const ImageTask cutout[] = {ImageTask::Cutout};
  // Generate has no cloud generator and stays on ComfyUI, not ready, which does not count as off
  // the PC. The cut-out goes to the cloud edit model until the stored choice says local; the same
  // engines object picks that up on its next call.
  EXPECT_FALSE(engines.runs_off_pc(generate));
  EXPECT_TRUE(engines.runs_off_pc(cutout));
  choose({Choice::Auto, Choice::Auto, Choice::Local});
  EXPECT_FALSE(engines.runs_off_pc(cutout));
}

TEST_F(RoutedEngines, AFillCutsOutOnlyWithAReadyRoute) {
  RoutedImageEngines engines(ws, sources());
  EXPECT_FALSE(engines.fill_cutout_engine(*ws, secrets)) << "ComfyUI not configured: the fill goes on without cut-outs";
  facts.comfy_known = true;
  facts.workflows = {"cutout.birefnet.v1"};
  auto engine = engines.fill_cutout_engine(*ws, secrets);
  ASSERT_TRUE(engine);
  // One start in total also shows that the first call, without a ready route, started nothing.
  EXPECT_EQ(ensures, 1) << "ComfyUI is started for the cut-out";
  comfy->script_cut_out(std::string("png"));
  EXPECT_EQ(engine->checked_cutout("photo", std::nullopt).value(), "png");
}

// The count is traced through three calls: 0 with nothing configured, 1 after the failed start,
// and still 1 once the model is on, because the model needs no ComfyUI. The start is tried even
// though no cut-out workflow is listed.
TEST_F(RoutedEngines, ARecutOnThisPcStartsComfyOnlyWithoutTheModel) {
  RoutedImageEngines engines(ws, sources());
  EXPECT_TRUE(engines.ready_local_cutout(*ws, {}));
  EXPECT_EQ(ensures, 0) << "no ComfyUI configured";
  facts.comfy_known = true;
  start_fails = true;
  EXPECT_FALSE(engines.ready_local_cutout(*ws, {}));
  facts.onnx_cutout = true;
  EXPECT_TRUE(engines.ready_local_cutout(*ws, {}));
  EXPECT_EQ(ensures, 1);
  EXPECT_TRUE(engines.local_cutout_ready(*ws));
}

TEST(FakeEngines, ScriptedPerTaskWithTheStartCallback) {
  // Declared before the workspace so that it is destroyed after it: the folder must not vanish
  // while the workspace is still open.
  testing_support::TempDir dir;
  auto ws = workspace::Workspace::open(dir.path() / "ws");
  ASSERT_TRUE(ws);
  Secrets secrets{std::make_shared<MemorySecretStore>()};
  ::test::FakeImageEngines engines;
  engines.generate = std::make_shared<FakeImageEngine>("gen", true);
  engines.generate_remote = true;
  // Makes the fake run the start callback, so code that reports a start can be tested without a
  // ComfyUI.
  engines.generate_starts = true;
  int started = 0;
  const ImageTask generate[] = {ImageTask::Generate};
  auto set = engines.engine_for_tasks(*ws, secrets, generate, [&] { ++started; });
  ASSERT_TRUE(set);
  EXPECT_EQ(started, 1);
  EXPECT_EQ((*set)->describe_task(ImageTask::Generate), (imageai::TaskEngine{"gen", true}));
  EXPECT_TRUE(engines.runs_off_pc(generate));
  // A start error refuses the set even though the generate engine is still in place.
  engines.start_error = ipc::IpcError::ImageAiUnreachable;
  EXPECT_FALSE(engines.engine_for_tasks(*ws, secrets, generate, {}));
}

}  // namespace
}  // namespace studio
