// The tools and fonts commands over the compiled-in manifest, with the user's folders and PATH in
// a temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/localai/fonts_commands.hpp"
#include "commands/localai/tools_commands.hpp"
#include "context/localai/manifest_tools.hpp"
#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"
#include "testing/temp_dir.hpp"
#include "tests/support/golden.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

class EnvScope {
 public:
  EnvScope(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvScope() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ToolsCommands : public ::testing::Test {
 protected:
  ToolsCommands()
      : ws(workspace::Workspace::open(dir.path() / "ws").value()),
        data(std::make_unique<EnvScope>("XDG_DATA_HOME", (dir / "data").string())),
        path(std::make_unique<EnvScope>("PATH", (dir / "bin").string())) {
    set_tools_catalog(make_manifest_tools_catalog());
  }
  ~ToolsCommands() override { set_tools_catalog(nullptr); }

  testing_support::TempDir dir;
  workspace::Workspace ws;
  std::unique_ptr<EnvScope> data, path;
};

TEST_F(ToolsCommands, ToolFoundOnPathAnswersReadyFromTheSystem) {
  const fs::path program = dir.write("bin/lumara-cli", "#!/bin/sh\necho 'lumara-cli 0.8.2'\n");
  fs::permissions(program, fs::perms::owner_all);
  const auto states = tools_status(ws);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(pjson::to_text(states[0]),
            R"({"id":"lumara","name":"Lumara CLI","purpose_fa":"موتور باز کردن، ویرایش و ساخت تصویر از قالب‌های PSD",)"
            R"("version":"0.8.2","licence":"MIT OR Apache-2.0","state":"ready","path":")" +
                program.string() + R"(","source":"system","installable":false})");
  fs::remove(program);
  EXPECT_EQ(pjson::to_text(tools_status(ws)[0].state), R"({"state":"missing"})");
  test::expect_golden_reply("tools_status", pjson::to_value(tools_status(ws)));
}

TEST_F(ToolsCommands, InstallAnswers) {
  struct Case {
    const char* name;
    core::Result<void, CommandError> got;
    CommandError expected;
  } cases[] = {
      {"unknown tool", tools_install(ws, "nope").transform([](auto&&) {}), CommandError(ipc::IpcError::ToolsUnknown)},
      {"tool without its resource", tools_install(ws, "lumara").transform([](auto&&) {}),
       CommandError(ipc::IpcError::ToolsNoSource)},
      {"unknown font", fonts_install(ws, "nope").transform([](auto&&) {}), CommandError(ipc::IpcError::ToolsUnknown)},
      {"font without its resource", fonts_install(ws, "vazir").transform([](auto&&) {}),
       CommandError(ipc::IpcError::ToolsNoSource)},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.got) << c.name;
    EXPECT_EQ(c.got.error(), c.expected) << c.name;
  }
}

TEST_F(ToolsCommands, FontStatesAndTheUsersFontsFolder) {
  auto fonts = fonts_status(ws);
  ASSERT_TRUE(fonts);
  ASSERT_EQ(fonts->size(), 6u);
  EXPECT_EQ(pjson::to_text((*fonts)[0]),
            R"({"id":"bebas-neue","family":"Bebas Neue","purpose_fa":"قلم تیتر لاتین","licence":"OFL-1.1",)"
            R"("state":"missing","installable":false})");
  // Without a folder for the user's fonts the commands answer "tools.io".
  EnvScope no_data("XDG_DATA_HOME", std::nullopt);
  EnvScope no_home("HOME", std::nullopt);
  auto none = fonts_status(ws);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), CommandError(ipc::IpcError::ToolsIo));
  EXPECT_FALSE(fs::exists(dir / "data"));
}

TEST(ToolPaths, ProgramFolderThenItsResources) {
  const auto p = tool_paths(ToolDirs{"/ws/tools", {"/opt/studio"}});
  EXPECT_EQ(p.tools_root, "/ws/tools");
  EXPECT_EQ(p.resource_dirs, (std::vector<fs::path>{"/opt/studio", "/opt/studio/resources"}));
}

}  // namespace
}  // namespace studio
