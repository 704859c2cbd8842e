// How the program ends when it is asked to by a signal (a logout, `kill`, the terminal it was
// started from closing, Ctrl+C in it) or by its window's close button: with exit status 0 whatever
// the moment, whether or not a dialog is open; how a studio started as another ends comes up on its
// own, at every step of that end; and the file dialog that the page opens carries the title the
// page gives it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gio/gio.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// How often `text` is in `log`.
std::size_t count_of(const std::string& log, const std::string& text) {
  std::size_t n = 0;
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
  return n;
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
  std::size_t times_logged(const std::string& text) const { return count_of(read_text(log()), text); }

  pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& err) const {
    return road::spawn(program_, args, env, err);
  }

  std::string program_, artefacts_;
  std::unique_ptr<testing_support::TempDir> home_;
};

// The ways a person (or a logout) ends the program.
enum class Ending { Term, Hangup, Interrupt, WindowClosed };

struct Way {
  Ending ending;
  const char* name;
  int signal;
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

// Waits, polling every millisecond, until `ready` holds or `limit` (of an idle machine, stretched
// by the machine's pace: gui::past_paced) has passed.
template <class F>
bool poll_until(F ready, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  while (!ready()) {
    if (gui::past_paced(start, limit)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Ends the program the way `way` says.
void end_by(Display* x, pid_t pid, const Way& way, std::chrono::milliseconds limit) {
  if (way.ending != Ending::WindowClosed) {
    kill(pid, way.signal);
    return;
  }
  ::Window main = 0;
  EXPECT_TRUE(poll_until([&] { return (main = main_window_of(x, pid)) != 0; }, limit)) << "no window";
  if (main != 0) ask_to_close(x, main);
}

// Opens the display for the tests that read its windows. A window can go between the listing of
// the display's windows and the reading of its properties (a program that ends, a menu that
// closes): the error is passed over, the window with it, where Xlib's own handler would end the
// test program.
Display* open_display() {
  Display* x = XOpenDisplay(nullptr);
  if (x != nullptr) XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  return x;
}

constexpr Way kWays[] = {{Ending::Term, "SIGTERM", SIGTERM},
                         {Ending::Hangup, "SIGHUP", SIGHUP},
                         {Ending::Interrupt, "SIGINT", SIGINT},
                         {Ending::WindowClosed, "the window closed", 0}};

// SIGTERM, SIGHUP, SIGINT and a closed window, each at random moments from the program's start to
// 3 s after it: a third of the rounds in the 30 ms after the program's first step (its start-up
// trace's mark "main", once the signals' watches are in place; a closed window waits for the
// window), a third in the 10 ms after "workspace ready", where the start-up's background work begins
// and the program may be asked to end under it, the rest anywhere from the time it has started.
// Half the rounds send another ending signal 0–20 ms after the first ending, as a logout sends
// SIGHUP right after SIGTERM. Every one ends with status 0 and the log's closing line.
// PELMORA_EXIT_ROUNDS sets the rounds of each way, PELMORA_EXIT_SEED the moments' seed (printed
// with a failure).
TEST_F(ShellExit, EveryEndingSignalAndAClosedWindowEndTheProgramWithStatusZeroAtAnyMoment) {
  const unsigned rounds = road::env_number("PELMORA_EXIT_ROUNDS", 2);
  const unsigned seed = road::env_number("PELMORA_EXIT_SEED", std::random_device{}());
  SCOPED_TRACE("PELMORA_EXIT_SEED=" + std::to_string(seed));
  std::mt19937 moments(seed);
  Display* x = open_display();
  ASSERT_NE(x, nullptr) << "no X display";
  enum class From { FirstStep, WorkspaceReady, Start };
  const char* from_names[] = {"the first step", "\"workspace ready\"", "the start"};
  int ended_well = 0, started = 0;
  for (unsigned round = 0; round < rounds; ++round) {
    for (const Way& way : kWays) {
      ++started;
      const auto from = static_cast<From>(moments() % 3);
      const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(
          0, from == From::FirstStep ? 30'000 : from == From::WorkspaceReady ? 10'000 : 3'000'000)(moments));
      const Way& then = kWays[moments() % 3];
      const bool second = moments() % 2 == 0 && then.signal != way.signal;
      const auto second_delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, 20'000)(moments));
      std::ostringstream at;
      at << way.name << ", round " << round << ", " << delay.count() / 1000.0 << " ms after " << from_names[static_cast<int>(from)];
      if (second) at << ", then " << then.name << " " << second_delay.count() / 1000.0 << " ms later";
      SCOPED_TRACE(at.str());
      const fs::path home = home_->path();
      fs::remove_all(home / "state");
      fs::remove_all(home / "workspace");
      const fs::path err = home / "exit.err";
      const fs::path trace = home / "exit.trace";
      fs::remove(trace);
      const auto start = std::chrono::steady_clock::now();
      const pid_t pid = spawn({}, {"PELMORA_STARTUP_TRACE=" + trace.string()}, err);
      ASSERT_GT(pid, 0);

      const auto limit = std::chrono::seconds(60);
      if (from == From::FirstStep && way.ending != Ending::WindowClosed) {
        EXPECT_TRUE(poll_until([&] { return read_text(trace).find("main ") != std::string::npos; }, limit)) << read_text(err);
        std::this_thread::sleep_for(delay);
      } else {
        const bool running = poll_until([&] { return logged("Pelmora Studio started"); }, limit);
        EXPECT_TRUE(running) << read_text(err);
        if (from == From::WorkspaceReady) {
          EXPECT_TRUE(poll_until([&] { return logged("workspace ready"); }, limit)) << read_text(log());
          std::this_thread::sleep_for(delay);
        } else if (from == From::Start) {
          std::this_thread::sleep_until(start + delay);
        }
      }
      end_by(x, pid, way, limit);
      if (second) {
        std::this_thread::sleep_for(second_delay);
        kill(pid, then.signal);
      }
      int status = 0;
      const bool ended = poll_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      const std::string text = read_text(log());
      const bool closing_line = text.find("the event loop ended (exit status 0)") != std::string::npos;
      const bool taken = way.ending == Ending::WindowClosed || text.find(std::string(way.name) + ": closing the windows") != std::string::npos;
      const bool well = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && closing_line && taken;
      ended_well += well ? 1 : 0;
      EXPECT_TRUE(ended) << "the program kept running";
      EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << read_text(err);
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << read_text(err);
      EXPECT_TRUE(taken) << text;
      EXPECT_TRUE(closing_line) << text;
    }
  }
  XCloseDisplay(x);
  std::cout << "ended with status 0 and the log's closing line: " << ended_well << " of " << started << "\n";
}

// The method calls the session bus routes to the studio's name, as a monitor of the bus sees them:
// a start's question for the running studio's actions as it registers, and its hand-over.
class CallsToTheStudio {
 public:
  CallsToTheStudio() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return;
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (bus_ == nullptr) return;
    g_dbus_connection_add_filter(bus_, &seen, this, nullptr);
    const gchar* rules[] = {"type='method_call',destination='com.pelmora.studio'", nullptr};
    GVariant* became = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                   g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                   5000, nullptr, nullptr);
    watching_ = became != nullptr;
    if (became != nullptr) g_variant_unref(became);
  }
  ~CallsToTheStudio() {
    if (bus_ == nullptr) return;
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  CallsToTheStudio(const CallsToTheStudio&) = delete;
  CallsToTheStudio& operator=(const CallsToTheStudio&) = delete;

  bool watching() const { return watching_; }
  std::size_t seen_so_far() const { return calls_.load(); }

 private:
  // A monitor sends nothing: the calls it sees are counted and dropped, not answered.
  static GDBusMessage* seen(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    if (g_strcmp0(g_dbus_message_get_destination(message), "com.pelmora.studio") == 0)
      ++static_cast<CallsToTheStudio*>(self)->calls_;
    g_object_unref(message);
    return nullptr;
  }

  GDBusConnection* bus_ = nullptr;
  bool watching_ = false;
  std::atomic<std::size_t> calls_{0};
};

// A studio started while the one before is held (by the test seam) at each step of its end after
// SIGINT: the signal caught and not yet acted on (its loop still running), its loop ended with its
// name on the bus and the workspace held, the workspace let go with the name still held, and the
// name let go. The start is never taken by the one that is ending: it comes up on its own, in its
// own window on the same workspace, while the one before is still held once that one has let go of
// its name, else once it is let go; the one before ends with status 0 as it would have.
TEST_F(ShellExit, AStartAtEachStepOfAnEndComesUpOnItsOwn) {
  Display* x = open_display();
  ASSERT_NE(x, nullptr) << "no X display";
  enum class Reaches { Refused, Waits, Primary };
  struct Step {
    const char* name;  // as PELMORA_TEST_HOLD_STEP names it
    const char* held;  // the first studio's line as it is held there
    // How the start meets the held studio: refused by its loop, waiting on it (its calls routed to
    // a studio whose loop has ended) or finding the name free.
    Reaches reaches;
  };
  const Step steps[] = {
      {"signal-caught", "SIGINT: held before it is acted on until", Reaches::Refused},
      {"name-held", "held with the name and the workspace until", Reaches::Waits},
      {"workspace-released", "held with the name, the workspace let go until", Reaches::Waits},
      {"name-let-go", "held before the end until", Reaches::Primary},
  };
  const auto limit = std::chrono::seconds(60);
  CallsToTheStudio calls;
  ASSERT_TRUE(calls.watching()) << "the session bus takes no monitor";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Each step's studios write a log of their own.
    fs::remove_all(home_->path() / "state");
    const auto log_text = [&] { return read_text(log()); };
    const auto in_log = [&](const std::string& text, std::size_t times = 1) { return count_of(log_text(), text) >= times; };
    const fs::path release = home_->path() / (std::string("release-") + step.name);
    const fs::path first_err = home_->path() / (std::string(step.name) + "-first.err");
    const fs::path second_err = home_->path() / (std::string(step.name) + "-second.err");
    const pid_t first = spawn(
        {"--automation"}, {"PELMORA_TEST_HOLD_AT_END=" + release.string(), std::string("PELMORA_TEST_HOLD_STEP=") + step.name},
        first_err);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(poll_until([&] { return main_window_of(x, first) != 0 && in_log("workspace ready"); }, limit)) << log_text();
    kill(first, SIGINT);
    ASSERT_TRUE(poll_until([&] { return in_log(step.held); }, limit)) << log_text();
    const std::size_t calls_before = calls.seen_so_far();

    const pid_t second = spawn({}, {}, second_err);
    ASSERT_GT(second, 0);
    int status = 0;
    bool reaped = false;
    const auto second_ended = [&] {
      reaped = reaped || waitpid(second, &status, WNOHANG) == second;
      return reaped;
    };
    switch (step.reaches) {
      case Reaches::Refused:
        EXPECT_TRUE(poll_until([&] { return in_log("the studio this start was handed to is ending") || second_ended(); }, limit))
            << log_text();
        EXPECT_TRUE(in_log("a second start came while this studio was ending")) << log_text();
        break;
      case Reaches::Waits:
        EXPECT_TRUE(poll_until([&] { return calls.seen_so_far() > calls_before || second_ended(); }, limit)) << log_text();
        break;
      case Reaches::Primary:
        EXPECT_TRUE(poll_until([&] { return main_window_of(x, second) != 0 && in_log("Pelmora Studio started", 2); }, limit))
            << log_text() << read_text(second_err);
        EXPECT_TRUE(in_log("the application's name on the bus was let go")) << log_text();
        EXPECT_EQ(kill(first, 0), 0) << "the first studio is no longer held";
        break;
    }
    if (step.reaches != Reaches::Primary) {
      EXPECT_EQ(main_window_of(x, second), 0u) << "the start came up while the name was held";
      const bool gone = second_ended();
      EXPECT_FALSE(gone) << "the start ended while the studio before it was held, with status "
                         << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "\n" << read_text(second_err);
      if (gone) {
        kill(first, SIGKILL);
        road::ended_with(first, limit);
        break;
      }
    }
    std::ofstream(release).put('\n');
    EXPECT_EQ(road::ended_with(first, limit), 0) << read_text(first_err);
    EXPECT_TRUE(poll_until([&] { return main_window_of(x, second) != 0 && in_log("Pelmora Studio started", 2); }, limit))
        << log_text() << read_text(second_err);
    EXPECT_EQ(count_of(log_text(), "the studio is already open on this workspace"), 0u) << log_text();
    EXPECT_EQ(read_text(second_err).find("GDBus"), std::string::npos) << read_text(second_err);
    kill(second, SIGTERM);
    EXPECT_EQ(road::ended_with(second, limit), 0) << read_text(second_err);
  }
  XCloseDisplay(x);
}

// A studio that answers a start handed to it with "start on your own" (as one that is ending does):
// the start waits until that studio has let go of its name and comes up as the primary one. The
// answering studio is this test program, registered under the studio's name on the bus.
TEST_F(ShellExit, AStartToldToComeUpOnItsOwnWaitsForTheNameAndComesUp) {
  Display* x = open_display();
  ASSERT_NE(x, nullptr) << "no X display";
  struct Answering {
    GMainContext* context = g_main_context_new();
    GApplication* app = nullptr;
    std::atomic<int> starts{0};
    std::atomic<bool> registered{false}, done{false};
  } ending;
  std::thread answering([&] {
    g_main_context_push_thread_default(ending.context);
    ending.app = g_application_new("com.pelmora.studio", G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(ending.app, "command-line",
                     G_CALLBACK(+[](GApplication*, GApplicationCommandLine*, gpointer data) -> int {
                       ++static_cast<Answering*>(data)->starts;
                       return 75;
                     }),
                     &ending);
    ending.registered = g_application_register(ending.app, nullptr, nullptr) && !g_application_get_is_remote(ending.app);
    while (!ending.done) g_main_context_iteration(ending.context, FALSE), std::this_thread::sleep_for(std::chrono::milliseconds(2));
    g_object_unref(ending.app);
    g_main_context_pop_thread_default(ending.context);
    g_main_context_unref(ending.context);
  });
  const auto limit = std::chrono::seconds(60);
  ASSERT_TRUE(poll_until([&] { return ending.registered.load(); }, std::chrono::seconds(30))) << "the name was not taken";
  const pid_t start = spawn({}, {}, home_->path() / "start.err");
  ASSERT_GT(start, 0);
  EXPECT_TRUE(poll_until([&] { return ending.starts.load() >= 1; }, limit)) << read_text(log());
  EXPECT_TRUE(poll_until([&] { return logged("the studio this start was handed to is ending"); }, limit)) << read_text(log());
  EXPECT_EQ(main_window_of(x, start), 0u) << "the start came up while the name was held";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariant* released = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                   "ReleaseName", g_variant_new("(s)", "com.pelmora.studio"), G_VARIANT_TYPE("(u)"),
                                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(released, nullptr);
  g_variant_unref(released);
  EXPECT_TRUE(poll_until([&] { return main_window_of(x, start) != 0 && logged("Pelmora Studio started"); }, limit))
      << read_text(log()) << read_text(home_->path() / "start.err");
  EXPECT_EQ(ending.starts.load(), 1);
  ending.done = true;
  answering.join();
  g_object_unref(bus);
  kill(start, SIGTERM);
  EXPECT_EQ(road::ended_with(start, limit), 0) << read_text(home_->path() / "start.err");
  EXPECT_EQ(read_text(home_->path() / "start.err").find("GDBus"), std::string::npos) << read_text(home_->path() / "start.err");
  XCloseDisplay(x);
}

// A studio started 0–20 ms after the one before was asked to end (by each ending signal and by its
// closed window in turn) comes up every time, in its own window on the same workspace: no D-Bus
// error, no start handed to the one that is ending. PELMORA_RESTART_ROUNDS sets the starts,
// PELMORA_EXIT_SEED the moments' seed.
TEST_F(ShellExit, AStartRightAfterAnEndComesUpEveryTime) {
  const int rounds = static_cast<int>(road::env_number("PELMORA_RESTART_ROUNDS", 100));
  const unsigned seed = road::env_number("PELMORA_EXIT_SEED", std::random_device{}());
  SCOPED_TRACE("PELMORA_EXIT_SEED=" + std::to_string(seed));
  std::mt19937 moments(seed);
  Display* x = open_display();
  ASSERT_NE(x, nullptr) << "no X display";
  const auto limit = std::chrono::seconds(60);
  const auto err_of = [&](int n) { return home_->path() / ("start-" + std::to_string(n) + ".err"); };
  pid_t running = spawn({}, {}, err_of(0));
  ASSERT_GT(running, 0);
  ASSERT_TRUE(poll_until([&] { return main_window_of(x, running) != 0; }, limit)) << read_text(log());
  int came_up = 0;
  for (int n = 1; n <= rounds; ++n) {
    const Way& way = kWays[static_cast<std::size_t>(n) % std::size(kWays)];
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, 20'000)(moments));
    std::ostringstream at;
    at << "start " << n << ", " << delay.count() / 1000.0 << " ms after " << way.name;
    SCOPED_TRACE(at.str());
    end_by(x, running, way, limit);
    std::this_thread::sleep_for(delay);
    const pid_t next = spawn({}, {}, err_of(n));
    ASSERT_GT(next, 0);
    EXPECT_EQ(road::ended_with(running, limit), 0) << read_text(err_of(n - 1));
    int status = 0;
    const bool up = poll_until([&] { return main_window_of(x, next) != 0 || waitpid(next, &status, WNOHANG) == next; }, limit) &&
                    main_window_of(x, next) != 0;
    came_up += up ? 1 : 0;
    EXPECT_TRUE(up) << (WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status)) : std::string("no window"))
                    << "\n" << read_text(err_of(n));
    EXPECT_EQ(read_text(err_of(n)).find("GDBus"), std::string::npos) << read_text(err_of(n));
    if (!up) {
      kill(next, SIGKILL);
      waitpid(next, &status, 0);
      break;
    }
    running = next;
  }
  kill(running, SIGTERM);
  EXPECT_EQ(road::ended_with(running, limit), 0);
  XCloseDisplay(x);
  std::cout << "came up: " << came_up << " of " << rounds << "\n";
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
