// How the program ends when it is asked to by a signal (a logout, `kill`, Ctrl+C in a terminal) or
// by its window's close button: with exit status 0 whatever the moment, whether or not a dialog is
// open; and the file dialog that the page opens carries the title the page gives it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "road.hpp"
#include "testing/temp_dir.hpp"
#include "webdriver.hpp"

// Last: Xlib's macros (None, Status, Bool) would clash with the names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

// The ways a person (or a logout) ends the program.
enum class Ending { Term, Interrupt, WindowClosed };

struct Way {
  Ending ending;
  const char* name;
};

// The window "main" of the process `pid` (mapped, with the role GTK gives it), or 0 while it has none.
::Window main_window_of(Display* x, pid_t pid) {
  const Atom pid_atom = XInternAtom(x, "_NET_WM_PID", False);
  const Atom role_atom = XInternAtom(x, "WM_WINDOW_ROLE", False);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return 0;
  const auto property = [x](::Window w, Atom name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(x, w, name, 0, 64, False, type, &actual, &format, &items, &left, &data) == Success && data != nullptr) {
      if (format == 32 && items == 1) out = std::to_string(*reinterpret_cast<unsigned long*>(data));
      else if (format == 8) out.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    return out;
  };
  ::Window found = 0;
  for (unsigned n = 0; n < count && found == 0; ++n) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, children[n], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    if (property(children[n], pid_atom, XA_CARDINAL) == std::to_string(pid) && property(children[n], role_atom, XA_STRING) == "main")
      found = children[n];
  }
  if (children != nullptr) XFree(children);
  return found;
}

// What a window manager sends when the person clicks the window's close button.
void ask_to_close(Display* x, ::Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, w, False, NoEventMask, &event);
  XFlush(x);
}

// Waits, polling every millisecond, until `ready` holds or `limit` has passed.
template <class F>
bool poll_until(F ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// SIGTERM, SIGINT and a closed window, each at random moments from the time the program's loop
// runs (its setup hook logs "Pelmora Studio started"; before that a signal's default action ends
// it) to 3 s after its start: half the rounds in the 10 ms after "workspace ready", where the
// start-up's background work begins and the program may be asked to end under it. Every one ends
// with status 0 and the log's closing line. PELMORA_EXIT_ROUNDS sets the rounds of each way,
// PELMORA_EXIT_SEED the moments' seed (printed with a failure).
TEST_F(ShellExit, TermInterruptAndAClosedWindowEndTheProgramWithStatusZeroAtAnyMoment) {
  const std::string rounds_text = road::env_text("PELMORA_EXIT_ROUNDS");
  const int rounds = rounds_text.empty() ? 2 : std::stoi(rounds_text);
  const std::string seed_text = road::env_text("PELMORA_EXIT_SEED");
  const unsigned seed = seed_text.empty() ? std::random_device{}() : static_cast<unsigned>(std::stoul(seed_text));
  SCOPED_TRACE("PELMORA_EXIT_SEED=" + std::to_string(seed));
  std::mt19937 moments(seed);
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr) << "no X display";
  // A window can go between the listing of the display's windows and the reading of its
  // properties (a program that ends, a menu that closes): the error is passed over, the window
  // with it, where Xlib's own handler would end the test program.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  const Way ways[] = {{Ending::Term, "SIGTERM"}, {Ending::Interrupt, "SIGINT"}, {Ending::WindowClosed, "the window closed"}};
  int ended_well = 0, started = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const Way& way : ways) {
      ++started;
      const bool after_ready = moments() % 2 == 0;
      const auto delay = std::chrono::microseconds(
          std::uniform_int_distribution<long>(0, after_ready ? 10'000 : 3'000'000)(moments));
      std::ostringstream at;
      at << way.name << ", round " << round << ", " << delay.count() / 1000.0 << " ms after "
         << (after_ready ? "\"workspace ready\"" : "the start");
      SCOPED_TRACE(at.str());
      const fs::path home = home_->path();
      fs::remove_all(home / "state");
      fs::remove_all(home / "workspace");
      const fs::path err = home / "exit.err";
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      char* argv[] = {const_cast<char*>(program_.c_str()), nullptr};
      pid_t pid = -1;
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv, environ), 0);
      posix_spawn_file_actions_destroy(&actions);

      const auto limit = std::chrono::seconds(60);
      const bool running = poll_until([&] { return logged("Pelmora Studio started"); }, limit);
      EXPECT_TRUE(running) << read_text(err);
      if (after_ready) {
        EXPECT_TRUE(poll_until([&] { return logged("workspace ready"); }, limit)) << read_text(log());
        std::this_thread::sleep_for(delay);
      } else {
        std::this_thread::sleep_until(start + delay);
      }
      if (way.ending == Ending::WindowClosed) {
        ::Window main = 0;
        EXPECT_TRUE(poll_until([&] { return (main = main_window_of(x, pid)) != 0; }, limit)) << "no window";
        if (main != 0) ask_to_close(x, main);
      } else {
        kill(pid, way.ending == Ending::Term ? SIGTERM : SIGINT);
      }
      int status = 0;
      const bool ended = poll_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      const std::string text = read_text(log());
      const bool well = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                        text.find("the event loop ended (exit status 0)") != std::string::npos &&
                        (way.ending == Ending::WindowClosed || text.find(std::string(way.name) + ": closing the windows") != std::string::npos);
      ended_well += well ? 1 : 0;
      EXPECT_TRUE(ended) << "the program kept running";
      EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << read_text(err);
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << read_text(err);
      if (way.ending != Ending::WindowClosed) {
        EXPECT_NE(text.find(std::string(way.name) + ": closing the windows"), std::string::npos) << text;
      }
      EXPECT_NE(text.find("the event loop ended (exit status 0)"), std::string::npos) << text;
    }
  }
  XCloseDisplay(x);
  std::cout << "ended with status 0 and the log's closing line: " << ended_well << " of " << started << "\n";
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
