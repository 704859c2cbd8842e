// Start-up, phase by phase: the time from the process's start to the page's first script, for the
// studio and for a bare WebKitGTK window on the same packed page (bare_window.cpp), started in turns
// in the same run: once on the fixture front end, and once on the studio's real front end when the
// build has it. $PELMORA_STARTUP_ROUNDS sets the starts of each (5 by default; the start-up bench
// runs 20). The medians and the ratio go to the artefact folder (startup-<page>.txt); the test
// fails only when a program does not reach its first script, or when the studio is far behind the
// bare window.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/value.hpp"
#include "road.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/settings.hpp"
#include "workspace/workspace.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using road::env_text;

// Phase marks, in the order a start passes them ("display", "context" and "setup" are the
// studio's alone).
constexpr std::array<const char*, 10> kMarks{"main",  "display",       "context",      "gtk",         "web_context",
                                             "window", "setup",        "first_request", "first_answer", "first_script"};

// One step of the start-up: the time from mark `from` (none: the process's start) to mark `to`.
struct Step {
  const char* name;
  const char* from;
  const char* to;
};
constexpr std::array<Step, 7> kSteps{{
    {"GTK start", nullptr, "gtk"},
    {"web context", "gtk", "web_context"},
    {"window and view", "web_context", "window"},
    {"web process launch (to the first request)", "window", "first_request"},
    {"first packed answer", "first_request", "first_answer"},
    {"first script", "first_answer", "first_script"},
    {"start to first script", nullptr, "first_script"},
}};

constexpr int kDefaultRounds = 5;

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Milliseconds from the process's start to each mark.
using Marks = std::map<std::string, double>;

struct Program {
  std::string path;
  std::vector<std::string> args;
};

// Starts `program` in a process group of its own with its start-up traced into `trace`, waits for
// the page's first script, then ends the group (the program and its web processes). None when the
// first script did not come within the limit.
std::optional<Marks> start_once(const Program& program, const fs::path& trace, const fs::path& err) {
  fs::remove(trace);
  std::vector<std::string> vars{"PELMORA_STARTUP_TRACE=" + trace.string()};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).substr(0, 22) != "PELMORA_STARTUP_TRACE=") vars.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.path.c_str())};
  for (const auto& a : program.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const long long started = monotonic_ns();
  const int rc = posix_spawn(&pid, program.path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool reached = false;
  bool ended = false;
  while (!reached && !ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    reached = road::read_text(trace).find("\nfirst_script ") != std::string::npos;
    ended = waitpid(pid, nullptr, WNOHANG) == pid;
  }
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // The web processes of the group go with it; give them a moment to leave the machine idle.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!reached) return std::nullopt;

  Marks marks;
  std::istringstream lines(road::read_text(trace));
  std::string name;
  long long ns = 0;
  while (lines >> name >> ns) {
    if (!marks.contains(name)) marks[name] = static_cast<double>(ns - started) / 1e6;
  }
  return marks;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median over the runs of the time from `from` (none: the start) to `to`; none when a run
// lacks either mark.
std::optional<double> median_between(const std::vector<Marks>& runs, const char* from, const char* to) {
  std::vector<double> values;
  for (const auto& m : runs) {
    if (!m.contains(to) || (from != nullptr && !m.contains(from))) return std::nullopt;
    values.push_back(m.at(to) - (from != nullptr ? m.at(from) : 0.0));
  }
  return median(values);
}

std::string cell(std::optional<double> v) {
  char buf[32];
  if (!v) return "        -";
  std::snprintf(buf, sizeof buf, "%9.1f", *v);
  return buf;
}

int rounds() {
  const std::string text = env_text("PELMORA_STARTUP_ROUNDS");
  const int n = text.empty() ? kDefaultRounds : std::atoi(text.c_str());
  return n > 0 ? n : kDefaultRounds;
}

// Starts `studio` and `bare` in turns, `rounds` times each, after one uncounted start of each (it
// makes the data folders and the workspace); writes the medians to startup-<page>.txt among the
// artefacts and answers the ratio of the medians to the first script.
double measure(const std::string& page, const Program& studio, const Program& bare, const fs::path& home,
               const fs::path& artefacts) {
  const fs::path trace = home / "trace";
  const fs::path err = artefacts / ("startup-" + page + "-programs.log");
  const int n = rounds();
  std::vector<Marks> studio_runs, bare_runs;
  for (int round = -1; round < n; ++round) {
    // Each round changes which program goes first, so that neither always follows the other.
    for (int k = 0; k < 2; ++k) {
      const bool studio_turn = (round + k) % 2 == 0;
      auto marks = start_once(studio_turn ? studio : bare, trace, err);
      if (!marks) {
        ADD_FAILURE() << (studio_turn ? "the studio" : "the bare window") << " did not reach its first script on the "
                      << page << " page\n" << road::read_text(err);
        return 0;
      }
      if (round >= 0) (studio_turn ? studio_runs : bare_runs).push_back(std::move(*marks));
    }
  }

  std::ostringstream out;
  out << "start-up: the studio against a bare WebKitGTK window, both on the " << page << " front end, " << n
      << " starts each in turns; medians in ms\n\n";
  out << "mark (from process start)                         studio     bare\n";
  for (const char* mark : kMarks) {
    char name[52];
    std::snprintf(name, sizeof name, "%-48s", mark);
    out << name << cell(median_between(studio_runs, nullptr, mark)) << cell(median_between(bare_runs, nullptr, mark)) << "\n";
  }
  out << "\nstep                                               studio     bare\n";
  for (const auto& step : kSteps) {
    char name[52];
    std::snprintf(name, sizeof name, "%-48s", step.name);
    out << name << cell(median_between(studio_runs, step.from, step.to)) << cell(median_between(bare_runs, step.from, step.to))
        << "\n";
  }
  out << "studio's setup hook (window to its end)         " << cell(median_between(studio_runs, "window", "setup")) << "\n";
  const double studio_first = *median_between(studio_runs, nullptr, "first_script");
  const double bare_first = *median_between(bare_runs, nullptr, "first_script");
  const double studio_gtk = *median_between(studio_runs, nullptr, "gtk");
  const double bare_gtk = *median_between(bare_runs, nullptr, "gtk");
  const double ratio = studio_first / bare_first;
  char summary[400];
  std::snprintf(summary, sizeof summary,
                "%s page, %d starts each: process start to first script: studio %.1f ms, bare window %.1f ms, ratio %.2fx; "
                "end of GTK start: studio %.1f ms, bare window %.1f ms (%+.1f ms)",
                page.c_str(), n, studio_first, bare_first, ratio, studio_gtk, bare_gtk, studio_gtk - bare_gtk);
  out << "\n" << summary << "\n";
  std::ofstream(artefacts / ("startup-" + page + ".txt")) << out.str();
  std::ofstream(artefacts / "measurements.txt", std::ios::app) << "start-up, " << summary << "\n";
  std::printf("%s", out.str().c_str());
  return ratio;
}

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    artefacts_ = env_text("PELMORA_GUI_ARTEFACTS");
    if (artefacts_.empty() || env_text("PELMORA_GUI_FIXTURE").empty()) GTEST_SKIP() << "run through run-gui-tests";
    home_ = std::make_unique<testing_support::TempDir>("pelmora-startup");
    road::use_home(home_->path());
  }

  std::string artefacts_;
  std::unique_ptr<testing_support::TempDir> home_;
};

TEST_F(StartUp, StudioAgainstBareWindowOnTheFixturePage) {
  const double ratio = measure("fixture", {env_text("PELMORA_GUI_FIXTURE"), {}}, {STUDIO_GUI_BARE_WINDOW, {}}, home_->path(),
                               artefacts_);
  // A bound that only a real fault crosses; the figures themselves are read from the artefacts.
  EXPECT_LT(ratio, 2.0);
}

TEST_F(StartUp, StudioAgainstBareWindowOnTheStudioPage) {
  const std::string studio = env_text("PELMORA_GUI_STUDIO");
  if (studio.empty()) GTEST_SKIP() << "this build has no real front end";
  // Whatever the page asks of the cloud at start stays on this machine: the workspace's settings
  // name a loopback port that nobody listens on.
  {
    auto ws = workspace::Workspace::open(home_->path() / "workspace");
    ASSERT_TRUE(ws.has_value());
    const nlohmann::json settings = {{"allowed_folders", nlohmann::json::array()},
                                     {"llm_endpoint", "http://127.0.0.1:9"},
                                     {"language", "fa"},
                                     {"server_url", "http://127.0.0.1:9"}};
    ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", pjson::value_to_text(settings)).has_value());
  }
  const double ratio = measure("studio", {studio, {}}, {STUDIO_GUI_BARE_WINDOW, {"--studio-page"}}, home_->path(), artefacts_);
  EXPECT_LT(ratio, 2.0);
}

}  // namespace
