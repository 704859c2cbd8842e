// The curator killed with SIGKILL once it has handled the first file of a folder, then run again
// to its end: what the killed run finished is skipped, the rest installed, each file once, and the
// handled-files record names each. And killed at random moments of its run: the rerun completes
// whatever the killed run left halfway.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "fixture.hpp"
#include "tests/support/make_child.hpp"
#include "testing/run_program.hpp"
#include "testing/tree_path.hpp"
#include "testing/wait.hpp"

namespace shelvane::test {
namespace {

const fs::path kShelvane = testing_support::tree_path(PELMORA_SHELVANE);
const fs::path kJob = testing_support::tree_path(SHELVANE_LIBRARY_JOB);

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ShelvaneKill, ARunKilledAfterItsFirstFileIsFinishedByTheNextEachFileOnce) {
  testing_support::TempDir dir;
  testing_support::FakeLumara engine;
  CuratorWorkspace place(dir / "workspace", &engine);
  const std::vector<std::string> files = {"a-poster.psd", "b-poster.psd", "c-poster.psd"};
  for (const auto& name : files) dir.write("library/" + name, poster(name.substr(0, 1)));
  const std::string library = (dir / "library").string();
  const std::string workspace_root = (dir / "workspace").string();

  // The killed run: its standard output goes to a file, read until the first file's line shows.
  const fs::path out = dir / "killed.out";
  std::vector<std::string> args = {kShelvane.string(), "--folder", library, "--workspace", workspace_root};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string path_var = "PATH=/usr/bin:/bin", lang = "LANG=C.UTF-8";
  char* envp[] = {path_var.data(), lang.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  bool reached = false;
  testing_support::wait_until([&] {
    reached = read_text(out).find("[1/3] ") != std::string::npos;
    return reached || waitpid(pid, &status, WNOHANG) == pid;
  });
  ::kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  studio::test::kill_leftovers(engine.pids(), engine.program());
  ASSERT_TRUE(reached) << "the run ended before its first file's line: " << read_text(out);
  const auto killed = place.curated();
  EXPECT_GE(killed.size(), 1u) << "the handled first file is recorded";

  const auto again = testing_support::run_program(
      kShelvane, {"shelvane", "--folder", library, "--workspace", workspace_root}, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"},
      dir.path());
  ASSERT_EQ(again.code, 0) << again.err;
  // What the killed run finished is skipped, the rest is installed: each file once.
  for (std::size_t n = 0; n < files.size(); ++n) {
    const std::string& name = files[n];
    const bool before = killed.count(name + "|" + std::to_string(fs::file_size(dir / "library" / name))) > 0;
    EXPECT_NE(again.out.find("[" + std::to_string(n + 1) + "/3] " + (before ? "skipped " : "installed ") + name),
              std::string::npos)
        << again.out;
  }
  const auto recorded = place.curated();
  EXPECT_EQ(recorded.size(), 3u);
  for (const auto& [file, state] : recorded) EXPECT_EQ(state, "installed") << file;
}

// Kills at random moments of a run over two posters that go in and one that waits for review (the
// moment drawn over the length of a whole run, from a seed told on failure), each followed by a
// run to its end: each poster that goes in is then installed in every brand the run copies to,
// listed in each, named by the library and recorded installed, the other waits in one draft of
// the run's, and nothing else is left. For the curator, and for the studio's library job in a
// process of its own; and over the same folder as an earlier program left it (`upgraded`), where
// each poster that goes in ends at its one next revision in both brands. SHELVANE_KILL_ROUNDS sets
// how many rounds (6 without it).
void kill_at_random(bool job, bool upgraded = false) {
  testing_support::FakeLumara engine;
  const char* asked = std::getenv("SHELVANE_KILL_ROUNDS");
  const int rounds = asked != nullptr ? std::max(1, std::atoi(asked)) : 6;
  const std::vector<std::string> installs = {"a-poster.psd", "b/b-poster.psd"};
  const std::vector<std::string> reviews = {"c-dark.psd"};
  const std::vector<std::string> brands =
      job && !upgraded ? std::vector<std::string>{"b1"} : std::vector<std::string>{"b1", "b2"};
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  struct Place {
    Place(const testing_support::FakeLumara& engine, bool job, bool upgraded) : place(dir / "workspace", &engine) {
      dir.write("library/a-poster.psd", poster("A"));
      dir.write("library/b/b-poster.psd", poster("B"));
      dir.write("library/c-dark.psd", poster("C", "#202020"));
      const std::string library = (dir / "library").string(), root = (dir / "workspace").string();
      EXPECT_TRUE(workspace::insert_allowed_folder(*place.ws, library, "library").has_value());
      if (upgraded) as_an_earlier_program_left_it(place, dir / "library");
      if (job)
        args = {kJob.string(), root, library, (dir / "marker").string(), (dir / "go").string(), "1000000",
                "a-poster.psd", "b/b-poster.psd", "c-dark.psd"};
      else
        args = {kShelvane.string(), "--folder", library, "--workspace", root};
    }
    testing_support::TempDir dir;
    CuratorWorkspace place;
    std::vector<std::string> args;
  };
  // How long a whole run takes here.
  std::chrono::steady_clock::duration whole{};
  {
    Place p(engine, job, upgraded);
    const auto start = std::chrono::steady_clock::now();
    const auto run = testing_support::run_program(p.args[0], p.args, env, p.dir.path());
    whole = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(run.code, 0) << run.err;
  }
  const unsigned seed = std::random_device{}();
  std::mt19937 draw(seed);
  std::uniform_int_distribution<long long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    Place p(engine, job, upgraded);
    std::vector<char*> argv;
    for (auto& a : p.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path_var = env[0], lang = env[1];
    char* envp[] = {path_var.data(), lang.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The moment of the kill is the attack itself, not a wait for something to happen.
    std::this_thread::sleep_for(std::chrono::microseconds(moment(draw)));
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    studio::test::kill_leftovers(engine.pids(), engine.program());
    const auto again = testing_support::run_program(p.args[0], p.args, env, p.dir.path());
    ASSERT_EQ(again.code, 0) << again.err;
    const auto lost = p.place.losses(p.dir / "library", installs, reviews, brands, upgraded);
    EXPECT_TRUE(lost.empty()) << ::testing::PrintToString(lost) << "\nthe rerun printed: " << again.out;
  }
}

TEST(ShelvaneKill, ARunKilledAtAnyMomentIsCompletedByTheNext) { kill_at_random(false); }

TEST(ShelvaneKill, TheStudiosJobKilledAtAnyMomentIsCompletedByTheNext) { kill_at_random(true); }

TEST(ShelvaneKill, ARunOverAnUpgradedFolderKilledAtAnyMomentIsCompletedByTheNext) { kill_at_random(false, true); }

TEST(ShelvaneKill, TheStudiosJobOverAnUpgradedFolderKilledAtAnyMomentIsCompletedByTheNext) { kill_at_random(true, true); }

}  // namespace
}  // namespace shelvane::test
