// The Python start the launcher prepares: the checks in their order, the arguments and the
// environment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shim/launcher.hpp"
#include "testing/temp_dir.hpp"

namespace shim {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Builds a complete installation that passes the checks, so a test has to spoil just the part it
// is about. The interpreter is an empty file, which is enough because python_command looks at the
// kind of file and starts nothing.
class PythonCommandTest : public ::testing::Test {
 protected:
  PythonCommandTest() {
    config.python = dir.write("python/bin/python3", "");
    config.site = dir / "site";
    fs::create_directories(config.site);
    config.home = dir / "home";
    config.comfy_dir = dir / "ComfyUI";
    dir.write("ComfyUI/.pelmora-studio-installed", "");
    config.port = 8188;
    config.bin_dir = dir / "bin";
    config.entries = {{"comfy", "comfy_cli.__main__:main"}, {"comfy-mcp", "comfy_mcp.server:main"}};
  }

  TempDir dir;
  ShimConfig config;
};

// Cuts values off, so that a test can look at the order of the variables without spelling out
// temporary paths.
std::vector<std::string> names_of(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  for (const auto& e : env) out.push_back(e.substr(0, e.find('=')));
  return out;
}

TEST_F(PythonCommandTest, StartsTheConfiguredPythonWithTheEntryAndAPrivateEnvironment) {
  // A space, quotes and an empty argument must come through unchanged: they are passed as separate
  // strings, with no shell to split or quote them.
  const std::vector<std::string> args = {"--port", "a b \"c\"", ""};
  // Holds the six variables that are to disappear, a doubled HOME, and a COMFYUI_URL whose value
  // must give way, between others that must survive.
  const std::vector<std::string> env = {"PATH=/usr/bin",        "HOME=/root",         "PYTHONPATH=/x",
                                        "XDG_CONFIG_HOME=/c",   "XDG_DATA_HOME=/d",   "XDG_CACHE_HOME=/e",
                                        "XDG_STATE_HOME=/f",    "PYTHONHOME=/g",      "LANG=C.UTF-8",
                                        "HOME=/second",         "COMFYUI_URL=http://elsewhere"};
  auto cmd = python_command(config, "comfy-mcp", args, env);
  ASSERT_TRUE(cmd.has_value());
  EXPECT_EQ(cmd->program, config.python);
  const std::vector<std::string> argv = {config.python.string(), "-s", "-c", std::string(kStartupText),
                                         "--port", "a b \"c\"", ""};
  EXPECT_EQ(cmd->argv, argv);
  const std::string home = config.home.string();
  // The order is part of the expectation. Variables the caller already had keep their position,
  // even with a new value, and the missing ones follow in the order in which python_command sets
  // them.
  const std::vector<std::string> want = {
      "PATH=/usr/bin",
      "HOME=" + home,  // in place of the first, the second dropped
      "LANG=C.UTF-8",
      "COMFYUI_URL=http://127.0.0.1:8188",
      "USERPROFILE=" + home,
      "PYTHONNOUSERSITE=1",
      "PYTHONUTF8=1",
      "COMFY_BIN=" + (config.bin_dir / "comfy").string(),
      "PELMORA_SHIM_SITE=" + config.site.string(),
      "PELMORA_SHIM_NAME=comfy-mcp",
      "PELMORA_SHIM_ENTRY=comfy_mcp.server:main",
  };
  EXPECT_EQ(cmd->env, want);
}

TEST_F(PythonCommandTest, ChecksInOrder) {
  // `change` damages the installation just before the call; an empty `failure` means that the
  // start must succeed.
  struct Case {
    const char* what;
    std::string name;
    std::function<void()> change;
    std::optional<LaunchFailure> failure;
  };
  const fs::path marker = config.comfy_dir / ".pelmora-studio-installed";
  // Two cases break more than one thing at once, and the reported failure shows which check came
  // first: an unknown name with the marker gone is NoEntry, and a missing marker with Python gone
  // is NotInstalled.
  const std::vector<Case> cases = {
      {"the name is compared byte for byte", "Comfy", [] {}, LaunchFailure::NoEntry},
      {"the whole name is the key", "comfy.old", [] {}, LaunchFailure::NoEntry},
      {"entry before marker", "nope", [&] { fs::remove(marker); }, LaunchFailure::NoEntry},
      {"marker before python", "comfy", [&] { fs::remove(marker); fs::remove(config.python); },
       LaunchFailure::NotInstalled},
      {"a folder is no marker", "comfy", [&] { fs::remove(marker); fs::create_directory(marker); },
       LaunchFailure::NotInstalled},
      {"no python", "comfy", [&] { fs::remove(config.python); }, LaunchFailure::PythonMissing},
      {"python is a folder", "comfy", [&] { fs::remove(config.python); fs::create_directory(config.python); },
       LaunchFailure::PythonMissing},
      {"no site", "comfy", [&] { fs::remove(config.site); }, LaunchFailure::PythonMissing},
      {"site is a file", "comfy", [&] { fs::remove(config.site); dir.write("site", ""); }, LaunchFailure::PythonMissing},
      {"python and site through links", "comfy",
       [&] {
         // The links are made while `config` still names the real paths; only then is it pointed
         // at them.
         fs::create_symlink(config.python, dir / "venv-python");
         fs::create_directory_symlink(config.site, dir / "venv-site");
         config.python = dir / "venv-python";
         config.site = dir / "venv-site";
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Kept because the case with links changes the configuration itself, not just files.
    const ShimConfig saved = config;
    c.change();
    auto cmd = python_command(config, c.name, {}, {});
    if (c.failure) {
      ASSERT_FALSE(cmd.has_value()) << c.what;
      EXPECT_EQ(cmd.error(), *c.failure) << c.what;
    } else {
      EXPECT_TRUE(cmd.has_value()) << c.what;
    }
    // Back to the installed state.
    config = saved;
    // The configuration is restored ahead of this clean-up, so config.python and config.site name
    // the real paths again and not the links. With the error_code, a path that a case already
    // removed is no failure.
    std::error_code ec;
    fs::remove_all(marker, ec);
    dir.write("ComfyUI/.pelmora-studio-installed", "");
    // A case may have left a folder under this name, which has to go before a file can be written
    // there.
    fs::remove_all(config.python, ec);
    dir.write("python/bin/python3", "");
    // Likewise, a file called "site" would keep the folder from being created.
    fs::remove_all(config.site, ec);
    fs::create_directories(config.site);
  }

  ShimConfig none = config;
  none.entries.clear();
  EXPECT_EQ(python_command(none, "comfy", {}, {}).error(), LaunchFailure::NoEntry);
  // The name that failed among the cases now has a key of its own, so the dot was never the
  // obstacle.
  config.entries["comfy.old"] = "m:f";
  EXPECT_TRUE(python_command(config, "comfy.old", {}, {}).has_value());
  // With an empty environment there is nothing to replace, so the first variable set is also the
  // first in the list.
  EXPECT_EQ(names_of(python_command(config, "comfy", {}, {})->env).front(), "USERPROFILE");
}

}  // namespace
}  // namespace shim
