// The tools and fonts commands over the compiled-in manifest, with the user's folders and PATH in
// a temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/localai/fonts_commands.hpp"
#include "commands/localai/tools_commands.hpp"
#include "context/localai/manifest_tools.hpp"
#include "context/templates/template_fonts.hpp"
#include "core/log.hpp"
#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/golden.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// Sets or unsets one environment variable for the object's lifetime, then puts the earlier state
// back. The environment belongs to the whole process, so scopes over the same name must end in the
// reverse order of their making, as C++ does for locals and members.
class EnvScope {
 public:
  EnvScope(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied before setenv runs, because setenv may invalidate the storage getenv
    // points to.
    if (const char* v = std::getenv(name)) old_ = v;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvScope() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the scope; the tests pass string literals.
  const char* name_;
  // Empty when the variable was not set at all, which is restored with unsetenv; a variable set to
  // "" is kept as "".
  std::optional<std::string> old_;
};

// Member order matters here: dir is built first because ws, data and path take their folders from
// it, and it is destroyed last, after both variables have been restored.
class ToolsCommands : public ::testing::Test {
 protected:
  // PATH holds nothing but dir/bin, so an engine installed on the machine running the tests is not
  // found through it; a test that wants one writes it there.
  ToolsCommands()
      : ws(workspace::Workspace::open(dir.path() / "ws").value()),
        data(std::make_unique<EnvScope>("XDG_DATA_HOME", (dir / "data").string())),
        path(std::make_unique<EnvScope>("PATH", (dir / "bin").string())) {
    set_tools_catalog(make_manifest_tools_catalog());
  }
  // The catalogue is set apart from any workspace, so it is cleared here to keep it from reaching
  // the next test.
  ~ToolsCommands() override { set_tools_catalog(nullptr); }

  testing_support::TempDir dir;
  workspace::Workspace ws;
  std::unique_ptr<EnvScope> data, path;
};

TEST_F(ToolsCommands, ToolFoundOnPathAnswersReadyFromTheSystem) {
  // The script names /bin/sh by its full path and echo is built into the shell, so it runs
  // although PATH has no system folders.
  const fs::path program = dir.write("bin/lumara-cli", "#!/bin/sh\necho 'lumara-cli 0.8.2'\n");
  // Without the execute permission the file could not be started and asked for its version.
  fs::permissions(program, fs::perms::owner_all);
  const auto states = tools_status(ws);
  ASSERT_EQ(states.size(), 1u);
  // The whole text is compared, which also fixes the order of the keys and rules out extra ones.
  // The path goes in unescaped, so the temporary folder's name must hold no character that JSON
  // escapes.
  EXPECT_EQ(pjson::to_text(states[0]),
            R"({"id":"lumara","name":"Lumara CLI","purpose_fa":"موتور باز کردن، ویرایش و ساخت تصویر از قالب‌های PSD",)"
            R"("version":"0.8.2","licence":"MIT OR Apache-2.0","state":"ready","path":")" +
                program.string() + R"(","source":"system","installable":false})");
  // With the program gone the next status must be worked out afresh; an answer remembered from the
  // first call would still say ready.
  fs::remove(program);
  EXPECT_EQ(pjson::to_text(tools_status(ws)[0].state), R"({"state":"missing"})");
  // Taken while the tool is missing, because the ready state would put the temporary folder's path
  // into the golden text.
  test::expect_golden_reply("tools_status", pjson::to_value(tools_status(ws)));
}

TEST_F(ToolsCommands, InstallAnswers) {
  struct Case {
    const char* name;
    // The transform drops the success value, so the answers of both install commands fit one type.
    // The calls run while the array is built, so all four are done before the first check.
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
    // Must stop the test, since error() may be read only from a result that failed.
    ASSERT_FALSE(c.got) << c.name;
    EXPECT_EQ(c.got.error(), c.expected) << c.name;
  }
}

// The log lines of a run, from a log file of the test's own.
class ToolsLog : public ToolsCommands {
 protected:
  // The base fixture is complete by now, so dir exists for the log file. On the way out the log is
  // uninstalled before the base removes that folder.
  ToolsLog() { core::log::install({.to_stdout = false, .file = dir / "studio.log"}); }
  ~ToolsLog() override { core::log::uninstall(); }
  // Reads the file from its start on each call, so the text holds everything logged since the test
  // began. A file that is absent or empty gives "".
  std::string logged() {
    std::ifstream in(dir / "studio.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// The order of the two calls carries the proof: the first leaves the log empty, and the second
// shows that this log does receive lines, so the emptiness was not a log that never writes.
TEST_F(ToolsLog, AnUnknownToolIsAnsweredWithoutALogLine) {
  ASSERT_FALSE(tools_install(ws, "nope"));
  EXPECT_EQ(logged(), "");
  ASSERT_FALSE(tools_install(ws, "lumara"));
  EXPECT_NE(logged().find("tool error tools.no_source"), std::string::npos) << logged();
}

// A catalogue of two missing tools, the first of which cannot be installed.
class TwoMissingTools final : public ToolsCatalog {
 public:
  std::optional<std::string> font_for_family(std::string_view) const override { return std::nullopt; }
  core::Result<void, CommandError> install_font(std::string_view, const fs::path&, const ToolDirs&) override { return {}; }
  std::vector<std::string> fonts_to_install(const fs::path&, const ToolDirs&) override { return {}; }
  // The failing tool comes first, so the second is reached only if the loop carries on after an
  // error.
  std::vector<std::string> tools_to_install(const ToolDirs&) override { return {"first", "second"}; }
  core::Result<void, CommandError> install_tool(std::string_view id, const ToolDirs&) override {
    if (id == "first") return core::unexpected(CommandError(ipc::IpcError::ToolsNoSource));
    return {};
  }
};

TEST_F(ToolsLog, StartUpInstallTellsEachToolAndGoesOnPastAFailure) {
  // Replaces the catalogue set by the fixture, whose destructor clears whichever one is in place.
  set_tools_catalog(std::make_shared<TwoMissingTools>());
  test::FakeApp app;
  // The installer is given only the app, so the workspace has to be put into the app's state
  // before the call.
  app.state().manage(std::make_shared<workspace::Workspace>(workspace::Workspace::open(dir.path() / "ws").value()));
  install_missing_tools(app);
  // Read straight after the call, so the installs must be finished by the time it returns.
  const std::string text = logged();
  const auto failed = text.find("tool first not installed: tools.no_source");
  EXPECT_NE(failed, std::string::npos) << text;
  EXPECT_GT(text.find("tool second installed"), failed) << text;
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
  // Both variables have to go: by the XDG rules an unset XDG_DATA_HOME falls back to a folder
  // under HOME. no_data nests inside the fixture's own scope and ends first, so the original value
  // still comes back.
  EnvScope no_home("HOME", std::nullopt);
  auto none = fonts_status(ws);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), CommandError(ipc::IpcError::ToolsIo));
  // The first call was pointed at this folder and reported on it without creating it.
  EXPECT_FALSE(fs::exists(dir / "data"));
}

#ifdef STUDIO_TOOL_RESOURCES

// The real catalogue with the build's resources standing for the program's folder.
class CatalogOver final : public ToolsCatalog {
 public:
  explicit CatalogOver(fs::path resources) : resources_(std::move(resources)) {}
  std::optional<std::string> font_for_family(std::string_view family) const override { return real_->font_for_family(family); }
  core::Result<void, CommandError> install_font(std::string_view id, const fs::path& fonts, const ToolDirs& dirs) override {
    return real_->install_font(id, fonts, over(dirs));
  }
  std::vector<std::string> fonts_to_install(const fs::path& fonts, const ToolDirs& dirs) override {
    return real_->fonts_to_install(fonts, over(dirs));
  }
  std::vector<std::string> tools_to_install(const ToolDirs& dirs) override { return real_->tools_to_install(over(dirs)); }
  core::Result<void, CommandError> install_tool(std::string_view id, const ToolDirs& dirs) override {
    return real_->install_tool(id, over(dirs));
  }
  // TwoMissingTools does without this override, so the base class has a body of its own. Leaving
  // it out here would still compile, but the real catalogue would no longer place the fonts.
  core::Result<void, CommandError> place_shipped_fonts(const ToolDirs& dirs) override {
    return real_->place_shipped_fonts(over(dirs));
  }

 private:
  // Works on a copy and replaces only the resource folders, so the tools folder of the workspace
  // under test passes through unchanged.
  ToolDirs over(ToolDirs dirs) const {
    dirs.resources = {resources_};
    return dirs;
  }
  fs::path resources_;
  std::shared_ptr<ToolsCatalog> real_ = make_manifest_tools_catalog();
};

// The tools page's install places the shipped fonts beside the engine it installs, where that
// engine looks for them; a placement that fails fails the install with its code, the engine
// itself installed all the same.
TEST_F(ToolsCommands, TheToolsPagesInstallPlacesTheShippedFonts) {
  const fs::path built = testing_support::tree_path(STUDIO_TOOL_RESOURCES);
  const fs::path vazir = built / "tools/fonts/vazir";
  ASSERT_TRUE(fs::exists(vazir / "Vazir-Bold.ttf")) << "the build ships no fonts: run scripts/deps (the front end's npm packages hold the shipped fonts)";

  // The build's resources without Vazir's Bold face.
  const fs::path partial = dir / "partial";
  // A real folder, not a link, because one file has to be left out of it. The engine and the other
  // fonts are linked whole, so the missing face is the only difference from the full build.
  fs::create_directories(partial / "tools/fonts/vazir");
  fs::create_directory_symlink(built / "tools/lumara", partial / "tools/lumara");
  for (const auto& e : fs::directory_iterator(built / "tools/fonts"))
    if (e.path().filename() != "vazir") fs::create_directory_symlink(e.path(), partial / "tools/fonts" / e.path().filename());
  for (const auto& e : fs::directory_iterator(vazir))
    if (e.path().filename() != "Vazir-Bold.ttf") fs::create_symlink(e.path(), partial / "tools/fonts/vazir" / e.path().filename());

  struct Case {
    const char* name;
    fs::path resources;
    bool fonts_folder_blocked;
    std::optional<ipc::IpcError> error;
  };
  const Case cases[] = {
      {"placed", built, false, std::nullopt},
      {"fonts folder cannot be made", built, true, ipc::IpcError::ToolsIo},
      {"a shipped font without one of its files", partial, false, ipc::IpcError::ToolsNoSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own workspace; in a shared one, an engine installed by an earlier case
    // would satisfy the check below.
    const auto w = workspace::Workspace::open(dir / "ws-case" / c.name).value();
    // A plain file where the fonts folder belongs, written before the install so that the folder
    // cannot be created.
    if (c.fonts_folder_blocked) dir.write(fs::path("ws-case") / c.name / "tools/fonts", "not a folder");
    set_tools_catalog(std::make_shared<CatalogOver>(c.resources));
    const auto got = tools_install(w, "lumara");
    // Checked before the result is looked at, because the failing cases must leave the engine in
    // place too.
    EXPECT_TRUE(fs::exists(w.root() / "tools/lumara/lumara-cli"));
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), CommandError(*c.error));
      continue;
    }
    ASSERT_TRUE(got) << ipc::ipc_error_code(got.error());
    EXPECT_EQ(pjson::to_text((*got)[0].state),
              R"({"state":"ready","path":")" + (w.root() / "tools/lumara/lumara-cli").string() + R"(","source":"studio"})");
    // Walks what the build ships instead of a fixed list, so a new font is covered without a
    // change here. It expects one folder per font with the files directly inside.
    for (const auto& font : fs::directory_iterator(built / "tools/fonts"))
      for (const auto& file : fs::directory_iterator(font.path())) {
        const fs::path placed = w.root() / "tools/fonts" / font.path().filename() / file.path().filename();
        ASSERT_TRUE(fs::exists(placed)) << placed;
        // Equal sizes show that a file was not cut short; the contents are not compared.
        EXPECT_EQ(fs::file_size(placed), fs::file_size(file.path())) << placed;
      }
  }
}

#endif

// One resource folder becomes two places to search, the folder itself and then its "resources"
// subfolder. Comparing vectors checks that order as well.
TEST(ToolPaths, ProgramFolderThenItsResources) {
  const auto p = tool_paths(ToolDirs{"/ws/tools", {"/opt/studio"}});
  EXPECT_EQ(p.tools_root, "/ws/tools");
  EXPECT_EQ(p.resource_dirs, (std::vector<fs::path>{"/opt/studio", "/opt/studio/resources"}));
}

}  // namespace
}  // namespace studio
