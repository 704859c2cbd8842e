// The stored ComfyUI choice: how it reads, what it writes and the address picture work uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "context/localai/comfy_setting.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

// Opens a new workspace in a temporary folder for each test, so a choice stored by one test cannot
// reach the next.
class ComfySettingTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;

  void SetUp() override {
    auto opened = workspace::Workspace::open(dir.path() / "ws");
    ASSERT_TRUE(opened.has_value());
    ws = std::make_shared<workspace::Workspace>(std::move(*opened));
  }
  // Writes the raw text under the setting's key, past save_comfy_setting, so that a test can store
  // JSON which the writer would not produce.
  void store_text(std::string_view json) {
    ASSERT_TRUE(workspace::set_setting_text(*ws, kComfySettingKey, json).has_value());
  }
};

TEST_F(ComfySettingTest, NothingStoredIsNoChoiceOnTheDefaultPort) {
  EXPECT_EQ(load_comfy_setting(*ws), ComfySetting{});
  EXPECT_FALSE(comfy_engine_configured(*ws));
  EXPECT_EQ(comfy_port(*ws), "http://127.0.0.1:8188");
  EXPECT_FALSE(studio_model_paths_file(*ws));
}

TEST_F(ComfySettingTest, StoredTextsAndWhatTheyMean) {
  struct Case {
    const char* json;
    bool configured;
    const char* address;
  };
  // Mode and port are judged apart: the unknown mode "Installed" configures nothing, yet its port
  // 9000 still counts. A repeated member or a port given as text spoils the whole object, so the
  // address falls back to 8188 even where 8000 is written.
  const Case cases[] = {
      {R"({"mode":"installed","port":8000})", true, "http://127.0.0.1:8000"},
      {R"({"mode":"adopted","extra":1})", true, "http://127.0.0.1:8188"},
      {R"({"mode":"Installed","port":9000})", false, "http://127.0.0.1:9000"},
      {R"({"mode":"adopted","mode":"installed","port":8000})", false, "http://127.0.0.1:8188"},
      {R"({"mode":"adopted","port":"8000"})", false, "http://127.0.0.1:8188"},
      {R"([1,2])", false, "http://127.0.0.1:8188"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    store_text(c.json);
    EXPECT_EQ(comfy_engine_configured(*ws), c.configured);
    EXPECT_EQ(comfy_port(*ws), c.address);
  }
}

TEST_F(ComfySettingTest, WritesAllSevenMembersInOrder) {
  // The port is left unset to show that it is written as null, not left out.
  ComfySetting setting;
  setting.mode = "adopted";
  setting.comfy_dir = "/home/me/ComfyUI";
  setting.mcp_port = 8190;
  ASSERT_TRUE(save_comfy_setting(*ws, setting).has_value());
  const auto text = workspace::get_setting_text(*ws, kComfySettingKey);
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text,
            R"({"mode":"adopted","comfy_dir":"/home/me/ComfyUI","port":null,"studio_root":"","previous_dir":"",)"
            R"("mcp":false,"mcp_port":8190})");
  EXPECT_EQ(load_comfy_setting(*ws), setting);
}

TEST_F(ComfySettingTest, ModelPathsFileOnlyWhenItIsAFile) {
  const auto root = dir.path() / "studio";
  std::filesystem::create_directories(root);
  ComfySetting setting;
  setting.studio_root = root.string();
  ASSERT_TRUE(save_comfy_setting(*ws, setting).has_value());
  EXPECT_FALSE(studio_model_paths_file(*ws));
  // A folder of the right name must not pass for the file. It has a child, so remove_all is needed
  // before the real file can be created there.
  std::filesystem::create_directories(root / "extra_model_paths.yaml" / "x");
  EXPECT_FALSE(studio_model_paths_file(*ws));
  std::filesystem::remove_all(root / "extra_model_paths.yaml");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next check.
  std::ofstream(root / "extra_model_paths.yaml") << "studio:\n";
  EXPECT_EQ(studio_model_paths_file(*ws), root / "extra_model_paths.yaml");
}

TEST_F(ComfySettingTest, AnEmptySlotHasNoPortAndStopsNothing) {
  // These calls take no workspace: what they read lies outside the fixture, so no earlier test may
  // leave a process there.
  EXPECT_FALSE(running_comfy_port());
  EXPECT_FALSE(take_comfy_process());
  stop_comfy_process();
  EXPECT_FALSE(running_comfy_port());
}

}  // namespace
}  // namespace studio
