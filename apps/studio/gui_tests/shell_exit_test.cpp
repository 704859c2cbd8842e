// How the program ends when it is asked to by a signal (a logout, `kill`, Ctrl+C in a terminal):
// as when its window is closed, with exit status 0, whether or not a dialog is open; and the file
// dialog that the page opens carries the title the page gives it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>

#include "road.hpp"
#include "testing/temp_dir.hpp"
#include "webdriver.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using road::command_output;
using road::read_text;
using road::wait_for;

// The X window id of the first window in the display's tree whose line holds `text`; empty when
// there is none.
std::string window_with(const std::string& text) {
  const std::string tree = command_output("xwininfo -root -tree");
  const auto at = tree.find(text);
  if (at == std::string::npos) return "";
  std::istringstream row(tree.substr(tree.rfind('\n', at) + 1));  // "   0x20000e "…
  std::string id;
  row >> id;
  return id;
}

class ShellExit : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = road::env_text("PELMORA_GUI_FIXTURE");
    artefacts_ = road::env_text("PELMORA_GUI_ARTEFACTS");
    if (program_.empty() || artefacts_.empty()) GTEST_SKIP() << "run through run-gui-tests";
    home_ = std::make_unique<testing_support::TempDir>("pelmora-exit");
    road::use_home(home_->path());
  }

  fs::path log() const { return home_->path() / "state" / "com.pelmora.studio" / "logs" / "studio.log"; }
  bool logged(const std::string& text) const { return read_text(log()).find(text) != std::string::npos; }

  std::string program_, artefacts_;
  std::unique_ptr<testing_support::TempDir> home_;
};

TEST_F(ShellExit, TermAndInterruptEndTheProgramAsClosingItsWindowDoes) {
  for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    fs::remove(log());
    const fs::path err = home_->path() / "exit.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(program_.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Once the setup hook has opened the workspace, the program is asked to end.
    const bool ready = wait_for([&] { return logged("workspace ready"); }, std::chrono::seconds(60));
    EXPECT_TRUE(ready) << read_text(err);
    kill(pid, signal);
    int status = 0;
    const bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30));
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "the program kept running";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << read_text(err);
    EXPECT_TRUE(logged(std::string(name) + ": closing the windows")) << read_text(log());
    EXPECT_TRUE(logged("the event loop ended (exit status 0)")) << read_text(log());
  }
}

TEST_F(ShellExit, FileDialogCarriesThePageTitleAndATermClosesItWithTheProgram) {
  gui::WebDriver driver(fs::path(artefacts_) / "ShellExit.webdriver.log");
  const std::string session = driver.new_session(program_, {});
  driver.navigate(session, "pelmora-app://localhost/");
  ASSERT_TRUE(wait_for([&] { return driver.execute(session, "return !!window.__fixture && document.readyState === 'complete';") == true; },
                       std::chrono::seconds(60)));
  // The page's request is not answered while the dialog is open; it is left pending.
  const std::string title = "انتخاب پوشهٔ عکس‌ها";
  driver.execute(session, "window.__pelmora.invoke('plugin:dialog|open', { options: { directory: true, title: arguments[0] } });",
                 json::array({title}));
  // The window manager gets the title, and the dialog shows it itself: a window manager may show a
  // dialog without a title bar of its own (or there may be none, as here).
  EXPECT_TRUE(wait_for([&] { return !window_with("\"" + title + "\"").empty(); }, std::chrono::seconds(30)))
      << command_output("xwininfo -root -tree");
  const json headers = driver.execute_async(
      session, "const done = arguments[0]; window.__pelmora.invoke('gui_dialog_headers', {}).then((v) => done(['ok', v]), (e) => done(['err', e]));");
  EXPECT_EQ(headers, json::array({"ok", json::array({title})}));
  driver.screenshot(session, fs::path(artefacts_) / "ShellExit-file-dialog.png");

  const std::string main = window_with("\"استودیوی پلمورا\": (\"com.pelmora.studio\" ");
  ASSERT_FALSE(main.empty()) << command_output("xwininfo -root -tree");
  const std::string pid_line = command_output("xprop -id " + main + " _NET_WM_PID");  // "_NET_WM_PID(CARDINAL) = 1234"
  const auto eq = pid_line.find("= ");
  ASSERT_NE(eq, std::string::npos) << pid_line;
  const pid_t pid = static_cast<pid_t>(std::stol(pid_line.substr(eq + 2)));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // The program is WebKitWebDriver's child, which collects its status: the log tells how it ended.
  EXPECT_TRUE(wait_for([&] { return kill(pid, 0) != 0 && errno == ESRCH; }, std::chrono::seconds(30)))
      << "the program kept running";
  EXPECT_TRUE(logged("SIGTERM: closing the windows")) << read_text(log());
  EXPECT_TRUE(logged("the event loop ended (exit status 0)")) << read_text(log());
  EXPECT_TRUE(window_with("\"" + title + "\"").empty()) << command_output("xwininfo -root -tree");
}

}  // namespace
