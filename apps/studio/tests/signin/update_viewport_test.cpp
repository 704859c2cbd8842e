// The update commands over an updater double (the settings' server, the manifest address, notes
// cut by characters, the install refused without a release) and the viewport check over a window
// double.
#include <gtest/gtest.h>

#include "commands/signin/update_commands.hpp"
#include "commands/signin/viewport_commands.hpp"
#include "core/text.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;

// The double records what it is asked and answers by its fields: an empty `release` means that
// there is nothing newer, and the two flags make a check or an install fail. An address without
// https is refused before `check_fails` is looked at, so the two failures stay apart.
class FakeUpdater : public ReleaseUpdater {
 public:
  core::Result<std::optional<ReleaseInfo>, UpdateFailure> check(const std::string& endpoint) override {
    endpoints.push_back(endpoint);
    if (!endpoint.starts_with("https://")) return core::unexpected(UpdateFailure::Endpoint);
    if (check_fails) return core::unexpected(UpdateFailure::Check);
    return release;
  }
  core::Result<void, UpdateFailure> install(const std::string&, const ReleaseInfo& r) override {
    // The version is noted before the failure is decided, so a failed attempt leaves a record too.
    installed.push_back(r.version);
    if (install_fails) return core::unexpected(UpdateFailure::Install);
    return {};
  }
  void end_after_install() override { ++ends; }

  std::optional<ReleaseInfo> release;
  bool check_fails = false, install_fails = false;
  std::vector<std::string> endpoints, installed;
  int ends = 0;
};

class UpdateTest : public test::SignInFixture {
 protected:
  UpdateTest() {
    table.begin_module("update");
    register_update_commands(table);
    app.state().manage(std::static_pointer_cast<ReleaseUpdater>(updater));
  }
  // The defaults are stored with only the server address changed. A test may call this again to
  // move to another server between two commands.
  void server(const std::string& url) {
    Settings settings = default_settings();
    settings.server_url = url;
    ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings).has_value());
  }
  // Members are set up before the constructor's body runs, so the updater exists when it is handed
  // to the app's state. Both hold the same object, which lets a test change its answers after the
  // registration.
  std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
};

TEST_F(UpdateTest, NoNewerReleaseAndNoInstall) {
  server("https://pelmora.example/");
  test::Answer r = call("update_check");
  ASSERT_TRUE(r.ok) << r.value;
  // The raw text is compared, which also pins the order of the fields and a version written as
  // null rather than left out.
  EXPECT_EQ(r.text, R"({"current":"0.6.9","version":null,"notes":""})");
  // The slash at the end of the configured address must not be doubled in the manifest's address.
  EXPECT_EQ(updater->endpoints.back(), "https://pelmora.example/downloads/studio/latest.json");
  // With no release to install, the command fails by itself and never reaches the updater's
  // `install`.
  EXPECT_EQ(code(call("update_install")), "update.install_failed");
  EXPECT_TRUE(updater->installed.empty());
}

TEST_F(UpdateTest, NotesAreCutByCharacters) {
  server("https://pelmora.example");
  const std::string persian = "نسخه";  // 4 characters, 8 bytes
  std::string notes;
  for (int i = 0; i < 625; ++i) notes += persian;  // 2500 characters
  struct Case {
    std::optional<std::string> notes;
    std::size_t chars;
  };
  // The Persian text keeps 2000 characters, which are 4000 bytes; a cut at 2000 bytes would leave
  // only 1000. Missing notes come out as an empty string, and short ones stay whole.
  for (const auto& c : std::vector<Case>{{notes, 2000}, {std::string(2500, 'a'), 2000}, {std::nullopt, 0}, {"کوتاه", 5}}) {
    updater->release = ReleaseInfo{"0.7.0", c.notes, "https://pelmora.example/p.tar.gz", "sig"};
    const test::Answer r = call("update_check");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value["version"], "0.7.0");
    const std::string got = r.value["notes"];
    EXPECT_EQ(core::scalar_count(got), c.chars);
    EXPECT_TRUE(core::is_valid_utf8(got));
  }
}

TEST_F(UpdateTest, InstallRunsTheUpdaterThenEndsTheProgram) {
  server("https://pelmora.example");
  updater->release = ReleaseInfo{"0.7.0", std::nullopt, "https://pelmora.example/p.tar.gz", "sig"};
  updater->install_fails = true;
  // No "update_check" came before this: the install command asks for the release itself.
  EXPECT_EQ(code(call("update_install")), "update.install_failed");
  // After a failed install the program must keep running, so the end is requested only once the
  // second attempt has succeeded.
  EXPECT_EQ(updater->ends, 0);
  updater->install_fails = false;
  EXPECT_TRUE(call("update_install").ok);
  EXPECT_EQ(updater->installed, (std::vector<std::string>{"0.7.0", "0.7.0"}));
  EXPECT_EQ(updater->ends, 1);
}

TEST_F(UpdateTest, ServerAddressesAndCheckFailures) {
  struct Case {
    std::string server, code;
  };
  // The loopback address is accepted as an origin, but its manifest address is plain http, which
  // the double refuses, so the failure comes from the check. A path or a query already makes the
  // origin itself invalid.
  for (const auto& c : std::vector<Case>{{"http://127.0.0.1:9", "update.check_failed"},
                                         {"https://pelmora.example/api", "server.invalid_origin"},
                                         {"https://pelmora.example/?a=1", "server.invalid_origin"}}) {
    SCOPED_TRACE(c.server);
    server(c.server);
    EXPECT_EQ(code(call("update_check")), c.code);
  }
  server("https://pelmora.example");
  updater->check_fails = true;
  EXPECT_EQ(code(call("update_check")), "update.check_failed");
  // The install reports the failed check under the check's own code, since it never gets as far as
  // installing.
  EXPECT_EQ(code(call("update_install")), "update.check_failed");
}

// ---- the viewport check

TEST(ViewportCheck, NudgesOnlyAWindowThatDisagreesWithItsPage) {
  struct Case {
    std::string name;
    double css_w, css_h;
    WindowSize size;
    bool minimized, maximized;
    bool nudged;
    std::vector<std::string> changes;
  };
  const WindowSize hidpi{2560, 1440, 2};
  // The window's size is divided by its scale before it is compared with the page: 2560x1440 at
  // scale 2 is 1280x720. A difference of 40 is tolerated and 41 is not. The nudge makes the window
  // one pixel taller and then restores it; a maximized window is unmaximized and maximized again.
  // Minimized windows, a page without width and a scale of 0 are left alone.
  const std::vector<Case> cases = {
      {"agrees at scale 2", 1280, 720, hidpi, false, false, false, {}},
      {"page narrower at scale 2", 1200, 720, hidpi, false, false, true, {"resize 2560x1441", "resize 2560x1440"}},
      {"page 41 wider", 1321, 720, {1280, 720, 1}, false, false, true, {"resize 1280x721", "resize 1280x720"}},
      {"page 40 wider", 1320, 720, {1280, 720, 1}, false, false, false, {}},
      {"no width", 0, 720, hidpi, false, false, false, {}},
      {"minimized", 600, 400, hidpi, true, false, false, {}},
      {"maximized", 600, 400, hidpi, false, true, true, {"unmaximize", "maximize"}},
      {"scale 0", 600, 400, {1280, 720, 0}, false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = std::make_shared<test::FakeWindow>("main");
    window->size = c.size;
    window->is_minimized = c.minimized;
    window->is_maximized = c.maximized;
    auto r = viewport_check(window, c.css_w, c.css_h);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.nudged);
    EXPECT_EQ(window->changes, c.changes);
  }
  auto unknown = std::make_shared<test::FakeWindow>("main");
  // A window that cannot tell its size gives an error, which keeps it apart from the plain "no
  // nudge needed".
  unknown->size.reset();
  EXPECT_EQ(ipc::ipc_error_code(viewport_check(unknown, 100, 100).error()), "app.unknown");
}

}  // namespace
}  // namespace studio
