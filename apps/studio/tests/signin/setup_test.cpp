// The first-run setup: the checklist as compiled in, the view of every item on made workspaces,
// recording the person's choices and the preparation steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/signin/setup_commands.hpp"
#include "context/brand/fix_memory_switch.hpp"
#include "records/signin.hpp"
#include "context/templates/template_fonts.hpp"
#include "json/engine.hpp"
#include "tests/support/fake_app.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"
#include "tests/support/golden.hpp"

namespace studio {
namespace {

using setup::SetupView;

class SetupTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  Secrets secrets{store};
  test::FakeApp app;
  SetupSources sources;
  std::string tier = "t0";
  std::optional<std::string> build;
  std::vector<std::string> steps;  // preparation steps taken, in order
  std::map<std::string, CommandError> fail_step;

  void SetUp() override {
    ws = std::make_shared<workspace::Workspace>(workspace::Workspace::open(dir.path() / "ws").value());
    sources.local_feature = [](const workspace::Workspace&, std::string_view) { return std::nullopt; };
    sources.machine_fit = [this](const workspace::Workspace&) {
      return imageai::TierAdvice{tier, {"یادداشت"}, build};
    };
    sources.image_routes_ready = [](const workspace::Workspace&) { return false; };
    sources.models_advised = [](const workspace::Workspace&, const Secrets&) -> core::Result<bool, CommandError> {
      return false;
    };
    sources.fonts = [](const workspace::Workspace&) -> core::Result<std::vector<FontStatus>, CommandError> {
      return std::vector<FontStatus>{};
    };
    sources.program_folder = [this]() -> std::optional<std::filesystem::path> { return dir.path() / "bin"; };
    sources.set_local_feature = [this](AppHandle&, const workspace::Workspace&, std::string_view feature,
                                       bool on) -> core::Result<void, CommandError> {
      steps.push_back(std::string(feature) + (on ? " on" : " off"));
      return step_result(std::string(feature));
    };
    sources.install_fonts = [this](const workspace::Workspace&) {
      steps.push_back("fonts");
      return step_result("fonts");
    };
    sources.install_library_templates = [this](const workspace::Workspace&) {
      steps.push_back("library_templates");
      return step_result("library_templates");
    };
  }
  core::Result<void, CommandError> step_result(const std::string& name) {
    if (auto it = fail_step.find(name); it != fail_step.end()) return refusal(it->second);
    return {};
  }
  SetupView view() { return setup_checklist_view(*ws, secrets, sources); }
  static const setup::ItemView& item(const SetupView& v, std::string_view id) {
    for (const auto& i : v.items)
      if (i.item.id == id) return i;
    throw std::runtime_error("no item " + std::string(id));
  }
  static const setup::StageView& stage(const SetupView& v, std::string_view id) {
    for (const auto& s : v.stages)
      if (s.id == id) return s;
    throw std::runtime_error("no stage " + std::string(id));
  }
  std::optional<std::string> setting(std::string_view key) {
    auto text = workspace::get_setting_text(*ws, key);
    return text ? *text : std::nullopt;
  }
  std::size_t setup_events() {
    std::size_t n = 0;
    for (const auto& [name, payload] : app.events) n += name == "setup";
    return n;
  }
};

TEST_F(SetupTest, TheReplyThePageAnswersWith) {
  test::expect_golden_reply("setup_checklist", pjson::to_value(setup_checklist_command(*ws, secrets, sources)));
}

TEST_F(SetupTest, TheCompiledChecklistHasItsShape) {
  const auto c = setup_checklist();
  EXPECT_EQ(c.schema, "pelmora.studio-setup/3");
  EXPECT_EQ(c.version, 6u);
  EXPECT_EQ(c.groups.size(), 7u);
  ASSERT_EQ(c.items.size(), 21u);
  ASSERT_EQ(c.stages.size(), 7u);
  std::size_t scenarios = 0;
  for (const auto& s : c.stages) scenarios += s.scenarios.size();
  EXPECT_EQ(scenarios, 14u);
  // Every link between ids holds.
  std::set<std::string> groups, items;
  for (const auto& g : c.groups) groups.insert(g.id);
  for (const auto& i : c.items) {
    items.insert(i.id);
    EXPECT_TRUE(groups.contains(i.group)) << i.id;
  }
  for (const auto& s : c.stages) {
    for (const auto& g : s.groups) EXPECT_TRUE(groups.contains(g)) << s.id;
    for (const auto& sc : s.scenarios)
      for (const auto& [id, on] : sc.items) EXPECT_TRUE(items.contains(id)) << sc.id << " names " << id;
  }
  EXPECT_EQ(c.items[9].id, "local_cutout");
  EXPECT_EQ(c.items[9].needs, "background_removal");
  EXPECT_EQ(c.items[20].since, 4u);
  EXPECT_EQ(c.stages[5].scenarios[0].route, (EngineChoice{Choice::Cloud, Choice::Cloud, Choice::Local}));
}

TEST_F(SetupTest, AFreshWorkspaceBeforeSignIn) {
  const auto v = view();
  EXPECT_TRUE(v.first_run);
  EXPECT_EQ(v.version, 6u);
  EXPECT_EQ(v.version_seen, 0u);
  for (const auto& i : v.items) EXPECT_FALSE(i.is_new) << i.item.id;
  EXPECT_EQ(item(v, "sign_in").status, "todo");
  for (const char* id : {"brand", "identity", "brand_book", "share", "fix_memory_sync"})
    EXPECT_EQ(item(v, id).status, "after_sign_in") << id;
  EXPECT_EQ(item(v, "folders").status, "todo");
  EXPECT_EQ(item(v, "fonts").status, "not_needed");
  EXPECT_EQ(item(v, "library_templates").status, "not_needed");
  EXPECT_EQ(item(v, "comfy_install").status, "unavailable");  // no build for this PC
  EXPECT_EQ(item(v, "comfy_models").status, "not_needed");
  EXPECT_EQ(item(v, "assistant").status, "info");
  const std::set<std::string> first_groups{"account", "photos", "pictures"};
  for (const auto& i : v.items) {
    const bool expected = i.item.kind == "required" || (i.item.default_on && first_groups.contains(i.item.group));
    EXPECT_EQ(i.chosen, expected) << i.item.id;
    EXPECT_EQ(i.advanced, !first_groups.contains(i.item.group)) << i.item.id;
  }
  EXPECT_FALSE(v.mcp_path);
  EXPECT_EQ(v.machine.tier, "t0");
  EXPECT_EQ(v.machine.notes_fa, std::vector<std::string>{"یادداشت"});
}

TEST_F(SetupTest, ScenariosFollowTheTierAndTheStoredChoice) {
  tier = "t3";
  build = "nvidia";
  auto v = view();
  EXPECT_EQ(stage(v, "pictures").chosen, "this_pc");
  EXPECT_TRUE(stage(v, "pictures").scenarios[1].recommended);
  EXPECT_FALSE(stage(v, "cloud").chosen);  // advanced
  EXPECT_TRUE(stage(v, "cloud").scenarios[0].recommended);
  EXPECT_EQ(item(v, "comfy_install").status, "todo");
  EXPECT_FALSE(v.machine.title_fa.empty());

  tier = "t9";  // a tier no scenario names and the catalogue lacks
  v = view();
  EXPECT_TRUE(stage(v, "pictures").scenarios[0].recommended);
  EXPECT_TRUE(stage(v, "local").scenarios[0].recommended);
  EXPECT_EQ(v.machine.title_fa, "");
  EXPECT_EQ(v.machine.scenario_fa, "");

  // A stored scenario the stage no longer has falls back.
  ASSERT_TRUE(workspace::set_setting_text(*ws, kSetupStateKey,
                                          R"({"scenarios":{"pictures":"gone","local":"gone","images":"adopt"}})")
                  .has_value());
  v = view();
  EXPECT_EQ(stage(v, "pictures").chosen, "all_cloud");
  EXPECT_FALSE(stage(v, "local").chosen);
  EXPECT_EQ(stage(v, "images").chosen, "adopt");
}

TEST_F(SetupTest, ItemStatesFromWhatThePcAndTheSettingsHold) {
  sources.fonts = [](const workspace::Workspace&) -> core::Result<std::vector<FontStatus>, CommandError> {
    return refusal(CommandError(ipc::IpcError::ToolsIo));
  };
  sources.local_feature = [](const workspace::Workspace&, std::string_view f) -> std::optional<LocalFeatureFacts> {
    if (f == "cutout") return LocalFeatureFacts{"failed", "available", std::nullopt, "localai.digest"};
    return LocalFeatureFacts{"off", "unavailable", "gpu.insufficient", std::nullopt};
  };
  sources.image_routes_ready = [](const workspace::Workspace&) { return true; };
  ASSERT_TRUE(workspace::set_setting_text(*ws, "comfy_engine", R"({"mode":"installed","mcp":true})").has_value());
  sources.models_advised = [](const workspace::Workspace&, const Secrets&) -> core::Result<bool, CommandError> {
    return refusal(CommandError(ipc::IpcError::BrandUnavailable));
  };
  std::filesystem::create_directories(dir.path() / "bin" / "ondrix");  // a folder of that name
  auto v = view();
  EXPECT_EQ(item(v, "fonts").status, "todo");
  EXPECT_EQ(item(v, "fonts").reason, "tools.io");
  EXPECT_EQ(item(v, "local_cutout").status, "todo");
  EXPECT_EQ(item(v, "local_cutout").reason, "localai.digest");
  EXPECT_EQ(item(v, "local_vision").status, "unavailable");
  EXPECT_EQ(item(v, "local_vision").reason, "gpu.insufficient");
  EXPECT_EQ(item(v, "image_engine").status, "done");
  EXPECT_EQ(item(v, "comfy_install").status, "done");
  EXPECT_EQ(item(v, "comfy_adopt").status, "todo");
  EXPECT_EQ(item(v, "comfy_models").status, "after_sign_in");
  EXPECT_EQ(item(v, "comfy_mcp").status, "done");
  EXPECT_FALSE(v.mcp_path);

  std::filesystem::remove(dir.path() / "bin" / "ondrix");
  std::ofstream(dir.path() / "bin" / "ondrix") << "";
  sources.models_advised = [](const workspace::Workspace&, const Secrets&) -> core::Result<bool, CommandError> {
    return true;
  };
  v = view();
  EXPECT_EQ(v.mcp_path, (dir.path() / "bin" / "ondrix").string());
  EXPECT_EQ(item(v, "comfy_models").status, "todo");
}

TEST_F(SetupTest, SignedInWithABrand) {
  Settings settings = default_settings();
  settings.server_url = "https://cloud.example";
  ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings).has_value());
  ASSERT_TRUE(store->set(session_secret_key(settings.server_url), "token").has_value());
  auto v = view();
  EXPECT_EQ(item(v, "sign_in").status, "done");
  EXPECT_EQ(item(v, "brand").status, "todo");
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b1", "Brand").has_value());
  ASSERT_TRUE(workspace::set_setting(*ws, kFixMemorySwitchKey, FixSyncSetting{false}).has_value());
  v = view();
  EXPECT_EQ(item(v, "brand").status, "done");
  EXPECT_EQ(item(v, "identity").status, "todo");
  EXPECT_EQ(item(v, "brand_book").status, "todo");
  EXPECT_EQ(item(v, "fix_memory_sync").status, "todo");
  EXPECT_EQ(item(v, "share").status, "not_needed");  // no role known
}

TEST_F(SetupTest, RecordingMergesScenariosInStageOrder) {
  struct Case {
    const char* name;
    std::map<std::string, bool> choices;
    std::map<std::string, std::string> scenarios;
    std::optional<std::string> route;
    std::map<std::string, bool> expect;
  };
  const std::vector<Case> cases = {
      {"a choice only", {{"share", true}}, {}, std::nullopt, {{"share", true}}},
      {"this_pc", {}, {{"pictures", "this_pc"}}, R"({"generate":"auto","edit":"auto","cutout":"auto"})",
       {{"image_engine", true}, {"comfy_install", true}, {"comfy_adopt", false}, {"comfy_models", false}}},
      {"own_key has no route",
       {},
       {{"cloud", "own_key"}, {"images", "cloud_local_cutout"}},
       R"({"generate":"cloud","edit":"cloud","cutout":"local"})",
       {{"cloud_provider", true}, {"local_cutout", true}}},
      {"pictures before images",
       {},
       {{"pictures", "all_cloud"}, {"images", "install"}},
       R"({"generate":"cloud","edit":"cloud","cutout":"cloud"})",
       {{"comfy_install", true}, {"comfy_models", true}, {"comfy_adopt", false}}},
      {"a required item sent false", {{"sign_in", false}, {"unknown", true}}, {{"nowhere", "x"}}, std::nullopt,
       {{"sign_in", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(workspace::delete_settings_with_prefix(*ws, "").has_value());
    ASSERT_TRUE(record_setup_choices(*ws, c.choices, c.scenarios).has_value());
    const auto state = load_setup_state(*ws);
    EXPECT_TRUE(state.finished);
    EXPECT_EQ(state.version_seen, 6u);
    for (const auto& [id, on] : c.expect) EXPECT_EQ(state.choices.at(id), on) << id;
    EXPECT_FALSE(state.choices.contains("unknown"));
    EXPECT_EQ(setting("image_engine_choice"), c.route);
  }
}

TEST_F(SetupTest, AnUnknownScenarioStoresNothing) {
  for (const auto& scenarios : std::vector<std::map<std::string, std::string>>{
           {{"account", "x"}}, {{"pictures", "nowhere"}}, {{"cloud", "own_key"}, {"pictures", "gone"}}}) {
    EXPECT_EQ(record_setup_choices(*ws, {{"share", true}}, scenarios).error(),
              CommandError(ipc::IpcError::SetupInvalid));
    EXPECT_FALSE(setting(kSetupStateKey));
    EXPECT_FALSE(setting("image_engine_choice"));
  }
  const auto prepared = setup_prepare(app, *ws, secrets, {}, std::map<std::string, std::string>{{"account", "x"}}, sources);
  EXPECT_EQ(prepared.failed, (std::map<std::string, std::string>{{"setup", "setup.invalid"}}));
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(setup_events(), 0u);
  EXPECT_TRUE(prepared.view.first_run);
}

TEST_F(SetupTest, AFailingStoreWritesNoPartOfTheSetup) {
  // The state's row is made unwritable by a trigger: the route and the switch stay unwritten too.
  ASSERT_TRUE(ws->with_conn([](workspace::Conn& c) {
                  return c.execute(
                      "CREATE TRIGGER no_state BEFORE INSERT ON settings WHEN NEW.key = 'setup_state' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
                }).has_value());
  auto recorded = record_setup_choices(*ws, {{"fix_memory_sync", false}}, {{"pictures", "this_pc"}});
  ASSERT_FALSE(recorded.has_value());
  EXPECT_EQ(ipc::ipc_error_code(recorded.error()), "workspace.db");
  EXPECT_FALSE(setting("image_engine_choice"));
  EXPECT_FALSE(setting(kFixMemorySwitchKey));
  EXPECT_FALSE(setting(kSetupStateKey));
}

TEST_F(SetupTest, LaterKeepsTheChoicesAndTellsThePage) {
  auto v = setup_later(app, *ws, secrets, {{"share", true}}, std::nullopt, sources);
  ASSERT_TRUE(v.has_value());
  EXPECT_FALSE(v->first_run);
  EXPECT_EQ(v->version_seen, 6u);
  EXPECT_TRUE(item(*v, "share").chosen);
  EXPECT_FALSE(setting("image_engine_choice"));
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "image-engine");
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(setup_checklist_command(*ws, secrets, sources).version_seen, 6u);
}

TEST_F(SetupTest, PrepareRunsEachStepAndListsWhatFailed) {
  fail_step.emplace("vision", CommandError(ipc::IpcError::LocalAiUnavailable));
  fail_step.emplace("library_templates", CommandError(ipc::IpcError::TemplateNotFound));
  const auto prepared = setup_prepare(app, *ws, secrets, {{"local_vision", true}}, std::nullopt, sources);
  EXPECT_EQ(steps, (std::vector<std::string>{"fonts", "library_templates", "cutout off", "vision on"}));
  EXPECT_EQ(prepared.failed, (std::map<std::string, std::string>{{"library_templates", "template.not_found"}}));
  EXPECT_EQ(setup_events(), 4u);
  EXPECT_FALSE(prepared.view.first_run);

  steps.clear();
  const auto again = setup_prepare(app, *ws, secrets, {{"local_vision", false}, {"fonts", false}}, std::nullopt, sources);
  EXPECT_EQ(steps, (std::vector<std::string>{"library_templates", "cutout off", "vision off"}));
  EXPECT_EQ(pjson::to_value(again)["failed"], nlohmann::json({{"library_templates", "template.not_found"}}));
}

TEST_F(SetupTest, ANewerItemIsNewUntilTheNextFinish) {
  ASSERT_TRUE(workspace::set_setting_text(*ws, kSetupStateKey, R"({"version_seen":3,"finished":true})").has_value());
  auto v = view();
  for (const auto& i : v.items) EXPECT_EQ(i.is_new, i.item.since > 3) << i.item.id;
  ASSERT_TRUE(record_setup_choices(*ws, {}, {}).has_value());
  v = view();
  for (const auto& i : v.items) EXPECT_FALSE(i.is_new) << i.item.id;
}

TEST_F(SetupTest, StoredStateReadsLeniently) {
  struct Case {
    const char* text;
    setup::SetupState expect;
  };
  const Case cases[] = {
      {"{}", {}},
      {"[]", {}},
      {R"({"finished":true})", {0, true, {}, {}}},
      {"[6,true]", {6, true, {}, {}}},
      {R"({"scenarios":{"pictures":"a","pictures":"this_pc"},"old":1})", {0, false, {}, {{"pictures", "this_pc"}}}},
      {"null", {}},
      {R"({"version_seen":-1})", {}},
      {R"({"choices":{"share":null}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(workspace::set_setting_text(*ws, kSetupStateKey, c.text).has_value());
    EXPECT_EQ(load_setup_state(*ws), c.expect);
  }
}

// The studio's own sources on a fresh workspace: the local features are not pinned on this build,
// so they stand "unavailable" with their reason, and no route is ready yet.
TEST_F(SetupTest, TheStudioSourcesOnAFreshWorkspace) {
  const auto v = setup_checklist_view(*ws, secrets);
  EXPECT_EQ(item(v, "local_cutout").status, "unavailable");
  EXPECT_EQ(item(v, "local_cutout").reason, "feature.not_ready");
  EXPECT_EQ(item(v, "local_vision").status, "unavailable");
  EXPECT_EQ(item(v, "image_engine").status, "todo");
  EXPECT_EQ(item(v, "comfy_models").status, "not_needed");
  EXPECT_FALSE(v.machine.tier.empty());
}

TEST_F(SetupTest, TheViewIsWrittenInItsMemberOrder) {
  const std::string text = pjson::to_text(view());
  EXPECT_EQ(text.rfind(R"({"version":6,"version_seen":0,"first_run":true,"groups":[{"id":"account",)", 0), 0u);
  EXPECT_NE(text.find(R"("items":[{"id":"sign_in","group":"account","since":1,"kind":"required","default":true,)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("acquire":"none","needs":null,"status":"todo","reason":null,"chosen":true,"advanced":false,"new":false})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("mcp_path":null,"stages":[{"id":"account",)"), std::string::npos);
  // A scenario's items in key order, then its recommended flag.
  EXPECT_NE(text.find(R"("items":{"comfy_adopt":false,"comfy_install":false,"comfy_models":false,"image_engine":true},)"
                      R"("recommended_for":["t0","t1"],"route":{"generate":"cloud","edit":"cloud","cutout":"cloud"},)"
                      R"("recommended":true})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("machine":{"tier":"t0",)"), std::string::npos);
}

}  // namespace
}  // namespace studio
