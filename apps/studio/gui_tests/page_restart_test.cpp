// When the page's web process ends (a crash of the software GL library under a busy machine, here a
// kill): the page comes back on the address it was on and the window says so above it, in Persian;
// when it ends again soon after, the window says that and offers to close the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "road.hpp"
#include "testing/temp_dir.hpp"

// Last: Xlib's macros (None, Status, Bool) would clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
namespace fs = std::filesystem;
using road::command_output;
using road::read_text;
using road::wait_for;

constexpr const char* kRestarted =
    "صفحهٔ استودیو از کار افتاد و از نو باز شد. آنچه استودیو ذخیره کرده بود (پروژه‌ها، کاتالوگ، صف ارسال، کار‌هایی که در "
    "پس‌زمینه انجام می‌شوند و تنظیمات) سر جایش است. آنچه فقط در صفحه بود از دست رفته است: متنی که نوشته و هنوز ذخیره یا "
    "اعمال نکرده بودید، انتخاب‌ها و پنجره‌ای که در صفحه باز بود؛ اگر چنین چیزی بود، آن را دوباره انجام دهید.";

// The children of `parent` named `name` (as /proc shows a program's name: its first 15 bytes).
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");  // "pid (name) state ppid …"
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z" && stat.substr(open + 1, close - open - 1) == name.substr(0, 15))
      out.push_back(static_cast<pid_t>(std::stol(id)));
  }
  return out;
}

class PageRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = road::env_text("PELMORA_GUI_FIXTURE");
    artefacts_ = road::env_text("PELMORA_GUI_ARTEFACTS");
    if (program_.empty() || artefacts_.empty()) GTEST_SKIP() << "run through run-gui-tests";
    home_ = std::make_unique<testing_support::TempDir>("pelmora-restart");
    road::use_home(home_->path());
  }

  fs::path file(const std::string& name) const { return home_->path() / name; }
  std::string log() const { return read_text(home_->path() / "state" / "com.pelmora.studio" / "logs" / "studio.log"); }
  std::size_t logged(const std::string& text) const { return count_lines(log(), text); }
  // How many lines of `text` hold `part`.
  static std::size_t count_lines(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  // The routes the page was on at its loads, and the bar's words as they changed.
  std::string routes() const { return read_text(file("page.log")); }
  std::string notices() const { return read_text(file("notice.log")); }
  void move_clock_to(double seconds) const { std::ofstream(file("clock")) << seconds; }
  // The whole display, as the person sees the window (the bar is the window's, not the page's).
  void display_shot(const std::string& step) const {
    command_output("import -window root '" + (fs::path(artefacts_) / ("PageRestart-" + step + ".png")).string() + "'");
  }
  // The program, reporting its page's routes, its bar's words and reading its clock from files.
  pid_t spawn(const std::vector<std::string>& args, const std::string& err) const {
    return road::spawn(program_, args,
                       {"PELMORA_GUI_PAGE_LOG=" + file("page.log").string(), "PELMORA_GUI_NOTICE_LOG=" + file("notice.log").string(),
                        "PELMORA_GUI_CLOCK_FILE=" + file("clock").string()},
                       file(err));
  }

  std::string program_, artefacts_;
  std::unique_ptr<testing_support::TempDir> home_;
};

TEST_F(PageRestart, APageWhoseWebProcessEndsComesBackOnItsRouteAndSaysSo) {
  const auto limit = std::chrono::seconds(60);
  const pid_t program = spawn({}, "program.err");
  ASSERT_GT(program, 0);
  ASSERT_TRUE(wait_for([&] { return count_lines(routes(), "/index.html") == 1; }, limit)) << log() << read_text(file("program.err"));
  // The page moves to a route of its own: a link, handed over by a second start.
  const pid_t second = spawn({"pelmora://orders/A-17"}, "second.err");
  EXPECT_EQ(road::ended_with(second, limit), 0);
  ASSERT_TRUE(wait_for([&] { return count_lines(routes(), "/wallet?order=A-17") == 1; }, limit)) << routes();
  const auto children_of = [&](pid_t parent) { return children_named(parent, "WebKitWebProcess"); };
  ASSERT_EQ(children_of(program).size(), 1u) << "the web process is not the program's own child";

  // Killed: the page comes back where it was, and the bar says what was kept and what may need
  // doing again.
  const std::string restarted = std::string(kRestarted) + " | باشه";
  pid_t web = children_of(program).front();
  ASSERT_EQ(kill(web, SIGKILL), 0);
  EXPECT_TRUE(wait_for([&] { return count_lines(routes(), "/wallet?order=A-17") == 2; }, limit)) << routes() << log();
  EXPECT_EQ(logged("the page's web process ended (it crashed)"), 1u) << log();
  EXPECT_EQ(logged("the page is loaded again on /wallet?order=A-17"), 1u) << log();
  EXPECT_TRUE(wait_for([&] { return count_lines(notices(), restarted) == 1; }, limit)) << notices();
  gui::pause_paced(std::chrono::milliseconds(500));  // the page's first paint, for the picture
  display_shot("restarted");

  // Ending again more than 10 s after the page came back (on the shell's clock) is an end like the
  // first.
  move_clock_to(10.5);
  ASSERT_TRUE(wait_for([&] { return children_of(program).size() == 1; }, limit));
  web = children_of(program).front();
  ASSERT_EQ(kill(web, SIGKILL), 0);
  EXPECT_TRUE(wait_for([&] { return count_lines(routes(), "/wallet?order=A-17") == 3; }, limit)) << routes() << log();
  EXPECT_EQ(logged("the page is loaded again on /wallet?order=A-17"), 2u) << log();

  // Again within 10 s of that: the page is not loaded a third time; the bar says so and offers to
  // close the program.
  move_clock_to(20.4);
  ASSERT_TRUE(wait_for([&] { return children_of(program).size() == 1; }, limit));
  web = children_of(program).front();
  ASSERT_EQ(kill(web, SIGKILL), 0);
  const std::string again =
      "صفحهٔ استودیو دوباره از کار افتاد، کمتر از ده ثانیه پس از آن که از نو باز شد؛ برای همین این بار از نو باز نمی‌شود. "
      "آنچه استودیو ذخیره کرده بود سر جایش است. استودیو را ببندید و دوباره باز کنید. | بستن استودیو";
  EXPECT_TRUE(wait_for([&] { return count_lines(notices(), again) == 1; }, limit)) << notices();
  EXPECT_EQ(logged("ended again within 10 s"), 1u) << log();
  gui::pause_paced(std::chrono::seconds(1));
  EXPECT_EQ(count_lines(routes(), "/wallet?order=A-17"), 3u) << routes();
  EXPECT_TRUE(children_of(program).empty()) << "the page was started again";
  display_shot("ended-again");

  // The bar's button has the focus: Enter, as the person presses it, closes the program.
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  const std::string tree = command_output("xwininfo -root -tree");
  const auto at = tree.find("\"استودیوی پلمورا\": (\"com.pelmora.studio\" ");
  ASSERT_NE(at, std::string::npos) << tree;
  std::istringstream row(tree.substr(tree.rfind('\n', at) + 1));
  std::string id;
  row >> id;
  const auto window = static_cast<::Window>(std::stoul(id, nullptr, 16));
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  XSync(x, False);
  // The focus reaches the window before the key is pressed, however busy the machine.
  ASSERT_TRUE(wait_for([&] {
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(x, &focused, &revert);
    return focused == window;
  }, limit));
  // Enter, and again every two seconds while the program runs: a press that comes before the
  // toolkit has given the bar's button the keyboard is not the person's press on it.
  const KeyCode enter = XKeysymToKeycode(x, XK_Return);
  int polls = 0, status = 0;
  const bool ended = wait_for(
      [&] {
        if (waitpid(program, &status, WNOHANG) == program) return true;
        if (polls++ % 20 == 0) {
          XTestFakeKeyEvent(x, enter, True, 0);
          XTestFakeKeyEvent(x, enter, False, 0);
          XFlush(x);
        }
        return false;
      },
      limit);
  if (!ended) {
    kill(program, SIGKILL);
    waitpid(program, &status, 0);
  }
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
  XCloseDisplay(x);
  EXPECT_EQ(logged("the window is closed from the bar above the page"), 1u) << log();
  EXPECT_EQ(logged("the event loop ended (exit status 0)"), 2u) << log();  // the second start's and its own
}

}  // namespace
