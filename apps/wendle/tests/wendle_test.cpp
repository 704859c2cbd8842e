// Copies of the built launcher beside a written shim.json, run as processes: with the fake
// interpreter (arguments, environment, working folder, statuses, signals, failures) and with
// Debian's own python3 on a made package folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "shim/config.hpp"
#include "shim/launcher.hpp"
#include "testing/fake_python.hpp"
#include "testing/run_program.hpp"
#include "testing/tree_path.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing_support::FakePython;
using testing_support::ProgramRun;
using testing_support::TempDir;

// The built launcher; the tests place copies of it, or a link to it, in the folder that holds
// shim.json.
const fs::path kWendle = testing_support::tree_path(PELMORA_WENDLE);

// Makes a complete small installation in a temporary folder: fake interpreter, site folder,
// marker, shim.json and two launcher copies. A test then changes one part of it and runs a copy as
// a process.
class WendleTest : public ::testing::Test {
 protected:
  WendleTest() {
    config.python = python.program();
    config.site = dir / "comfy-mcp" / "site";
    fs::create_directories(config.site);
    config.home = dir / "comfy-mcp" / "home";
    config.comfy_dir = dir / "ComfyUI";
    // The marker that the launcher looks for in the ComfyUI folder. An empty file is enough.
    dir.write("ComfyUI/.pelmora-studio-installed", "");
    config.port = 8190;
    config.bin_dir = dir / "comfy-mcp" / "bin";
    // Each key is the file name of a launcher copy, each value the module and function that it
    // runs.
    config.entries = {{"comfy", "comfy_cli.__main__:main"}, {"comfy-mcp", "comfy_mcp.server:main"}};
    write();
    for (const char* name : {"comfy", "comfy-mcp"}) place(name);
    fs::create_directory(dir / "work");
  }

  // The launcher sees only the file, so a change to config has no effect until this is called
  // again. A failed ASSERT here leaves this helper, not the calling test.
  void write() { ASSERT_TRUE(shim::write_shim_config(config.bin_dir, config).has_value()); }
  void place(const std::string& name) {
    ASSERT_TRUE(shim::place_launcher_copy(kWendle, config.bin_dir, name).has_value()) << name;
  }

  ProgramRun run(const std::string& name, const std::vector<std::string>& args = {},
                 std::vector<std::string> env = base_env()) {
    // argv[0] is the bare name, while the program itself is started by its full path in bin_dir.
    std::vector<std::string> argv = {name};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run_program(config.bin_dir / name, argv, env, dir / "work");
  }

  // Mixes variables that must pass through (PATH, LANG, KEPT) with ones that the launcher must
  // replace or remove: the home folders, the Python paths and the XDG folders.
  static std::vector<std::string> base_env() {
    return {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=/root/elsewhere", "USERPROFILE=/x",
            "PYTHONPATH=/evil", "PYTHONHOME=/evil", "XDG_CONFIG_HOME=/c", "XDG_DATA_HOME=/d",
            "XDG_CACHE_HOME=/e", "XDG_STATE_HOME=/f", "KEPT=yes"};
  }

  // The failure line of a run that started no Python.
  std::string failure(const ProgramRun& r) {
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    // Looks at all runs recorded so far, so this helper fits only tests in which the fake
    // interpreter has not yet run.
    EXPECT_TRUE(python.runs().empty()) << "Python started";
    return r.err;
  }

  TempDir dir;
  FakePython python;
  shim::ShimConfig config;
};

TEST_F(WendleTest, EachCopyRunsItsEntryWithTheStudiosPython) {
  python.set_scenario({{"stdout", "from python\n"}, {"stderr", "python says\n"}});
  // Spaces, both kinds of quotes, an empty argument and non-ASCII bytes: each must arrive as one
  // unchanged argument, which splitting or quoting by a shell would break.
  const std::vector<std::string> args = {"--port", "a b", "\"quoted\" 'too'", "", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"};
  for (const std::string name : {"comfy-mcp", "comfy"}) {
    const ProgramRun r = run(name, args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "from python\n");
    EXPECT_EQ(r.err, "python says\n");
    const auto runs = python.runs();
    ASSERT_FALSE(runs.empty());
    // Runs are recorded in order, so the last one belongs to the copy just started.
    const json& p = runs.back();
    // The caller's arguments follow the startup text. The -s option keeps Python from adding the
    // user's own site folder.
    json argv = {config.python.string(), "-s", "-c", std::string(shim::kStartupText)};
    for (const auto& a : args) argv.push_back(a);
    EXPECT_EQ(p["argv"], argv);
    EXPECT_EQ(p["cwd"], (dir / "work").string());
    // Replacing a process keeps its id and its parent, so Python's parent is this test itself.
    EXPECT_EQ(p["ppid"], ::getpid()) << "Python replaces the launcher: no process between";
    // The whole environment is compared, so PYTHONPATH, PYTHONHOME and the XDG variables must be
    // gone. COMFY_BIN names the comfy copy in both runs; only the shim's name and entry change
    // with the copy.
    const json want_env = {{"PATH", "/usr/bin:/bin"},
                           {"LANG", "C.UTF-8"},
                           {"KEPT", "yes"},
                           {"HOME", config.home.string()},
                           {"USERPROFILE", config.home.string()},
                           {"PYTHONNOUSERSITE", "1"},
                           {"PYTHONUTF8", "1"},
                           {"COMFYUI_URL", "http://127.0.0.1:8190"},
                           {"COMFY_BIN", (config.bin_dir / "comfy").string()},
                           {"PELMORA_SHIM_SITE", config.site.string()},
                           {"PELMORA_SHIM_NAME", name},
                           {"PELMORA_SHIM_ENTRY", config.entries.at(name)}};
    EXPECT_EQ(p["env"], want_env) << name;
  }
  EXPECT_EQ(python.runs().size(), 2u);
}

TEST_F(WendleTest, PythonsStatusAndSignalReachTheCaller) {
  // A run ended by a signal has no exit status, so its code is expected as -1; signal is 0 for a
  // normal exit.
  struct Case {
    json scenario;
    int code;
    int signal;
  };
  for (const Case& c : std::vector<Case>{{{{"exit", 3}}, 3, 0},
                                         {{{"exit", 2}}, 2, 0},
                                         {{{"exit", 255}}, 255, 0},
                                         {{{"signal", SIGTERM}}, -1, SIGTERM},
                                         {{{"signal", SIGSEGV}}, -1, SIGSEGV}}) {
    python.set_scenario(c.scenario);
    const ProgramRun r = run("comfy");
    EXPECT_EQ(r.code, c.code) << c.scenario;
    EXPECT_EQ(r.signal, c.signal) << c.scenario;
    // Status 2 is also what the launcher gives for its own failures. The empty error output tells
    // Python's 2 apart from those.
    EXPECT_EQ(r.err, "") << c.scenario;
  }
}

TEST_F(WendleTest, FailuresStartNoPythonAndEndWithTwo) {
  const fs::path marker = config.comfy_dir / ".pelmora-studio-installed";
  // `change` spoils a fresh installation just before the run. `line` is the message without the
  // "wendle: " prefix and the newline. Cases that spoil two things fix the order of the checks:
  // entry, then marker, then Python.
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string name;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"no shim.json", [&] { fs::remove(config.bin_dir / "shim.json"); }, "comfy",
       "shim.json was not found beside this program"},
      {"bad JSON", [&] { dir.write("comfy-mcp/bin/shim.json", "{\"python\":"); }, "comfy",
       "shim.json was not found beside this program"},
      {"a link runs the launcher beside the studio, without shim.json",
       [&] {
         // The link is followed to the built launcher, and shim.json is looked for in that folder.
         // The entry "linked" is written as well, so a missing entry cannot be the cause of the
         // failure.
         fs::create_symlink(kWendle, config.bin_dir / "linked");
         config.entries["linked"] = "m:f";
         write();
       },
       "linked", "shim.json was not found beside this program"},
      {"names are case-sensitive", [&] { place("Comfy"); }, "Comfy", "this program has no entry in shim.json"},
      {"the whole file name is the name", [&] { place("comfy.old"); }, "comfy.old",
       "this program has no entry in shim.json"},
      {"the entry is checked before the marker", [&] { place("other"); fs::remove(marker); }, "other",
       "this program has no entry in shim.json"},
      {"no marker", [&] { fs::remove(marker); }, "comfy", "this is not a ComfyUI that Pelmora Studio installed"},
      {"the marker before Python", [&] { fs::remove(marker); config.python = dir / "none"; write(); }, "comfy",
       "this is not a ComfyUI that Pelmora Studio installed"},
      {"no Python", [&] { config.python = dir / "none"; write(); }, "comfy",
       "the studio's ComfyUI Python or the installed packages are missing"},
      {"no packages", [&] { fs::remove(config.site); }, "comfy-mcp",
       "the studio's ComfyUI Python or the installed packages are missing"},
      {"Python that cannot run", [&] { config.python = dir.write("python-text", "not a program"); write(); }, "comfy",
       "Python could not be started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on a fresh installation.
    fs::remove_all(dir / "comfy-mcp");
    // Earlier cases change the files and also config.python and config.entries, so both the
    // folders and these fields are reset before shim.json is written again.
    fs::remove_all(config.comfy_dir);
    dir.write("ComfyUI/.pelmora-studio-installed", "");
    fs::create_directories(config.site);
    config.python = python.program();
    config.entries = {{"comfy", "comfy_cli.__main__:main"}, {"comfy-mcp", "comfy_mcp.server:main"}};
    write();
    for (const char* name : {"comfy", "comfy-mcp"}) place(name);
    c.change();
    EXPECT_EQ(failure(run(c.name, {"--version"})), "wendle: " + c.line + "\n");
  }
}

TEST_F(WendleTest, DebiansPythonRunsTheEntryFromTheSiteFolder) {
  const fs::path real = "/usr/bin/python3";
  if (!fs::exists(real)) GTEST_SKIP() << "no python3";
  // The entry's module lies in a folder that only a .pth file of the site folder names.
  dir.write("comfy-mcp/site/extra.pth", (dir / "extra").string() + "\n");
  // The function prints what it was given and returns 3, which must come back as the exit status.
  dir.write("extra/shimtest_entry.py",
            "import os, sys\n"
            "def main():\n"
            "    print(sys.argv[0], sys.argv[1:], os.environ['HOME'], os.getcwd())\n"
            "    return 3\n");
  config.python = real;
  // The second entry has a dot where the colon belongs, so it names no function.
  config.entries = {{"comfy", "shimtest_entry:main"}, {"comfy-mcp", "shimtest_entry.main"}};
  write();
  const ProgramRun r = run("comfy", {"a b", "--c"});
  EXPECT_EQ(r.code, 3) << r.err;
  // The entry sees the copy's name as sys.argv[0], the studio's home folder as HOME and the
  // caller's working folder.
  EXPECT_EQ(r.out, "comfy ['a b', '--c'] " + config.home.string() + " " + (dir / "work").string() + "\n");
  const ProgramRun no_colon = run("comfy-mcp");
  // Status 1 with a ValueError comes from Python itself: the launcher started it, otherwise the
  // status would be 2.
  EXPECT_EQ(no_colon.code, 1);
  EXPECT_NE(no_colon.err.find("ValueError"), std::string::npos) << no_colon.err;
}

}  // namespace
