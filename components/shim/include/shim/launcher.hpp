#pragma once
// The launcher `wendle`: a copy placed beside `shim.json` under the name of one Python entry runs
// that entry with the configured Python. Its own file name (the whole name: "comfy.old" looks up
// "comfy.old") selects the entry; it checks the installation, then replaces itself with Python
// (execve), so that Python's exit status or signal is the caller's to see and signals sent to the
// launcher reach Python. Its own failures: one line on standard error and status 2.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shim/config.hpp"

namespace shim {

// What Python runs: adds the package folder as a site folder (its .pth files read), names the
// program as the launcher, imports the entry's module and exits with what its function returns.
inline constexpr std::string_view kStartupText =
    "import os,sys,importlib,site;site.addsitedir(os.environ['PELMORA_SHIM_SITE']);"
    "sys.argv[0]=os.environ['PELMORA_SHIM_NAME'];m,f=os.environ['PELMORA_SHIM_ENTRY'].split(':');"
    "sys.exit(getattr(importlib.import_module(m),f)())";

enum class LaunchFailure : std::uint8_t {
  OwnPathUnknown,
  ConfigMissing,
  NoEntry,
  NotInstalled,
  PythonMissing,
  StartFailed,
};

// The line's text after "wendle: ".
std::string_view launch_failure_text(LaunchFailure failure);

struct PythonCommand {
  std::filesystem::path program;
  std::vector<std::string> argv;  // the program as its own first argument, then the rest
  std::vector<std::string> env;   // "NAME=value"
};

// The Python start for the launcher `name` with its arguments, over the caller's environment
// (`env`, "NAME=value" entries). Checks, the first failing one deciding: the name is a key of
// `entries` (byte for byte), the marker is a regular file in `comfy_dir`, `python` is a regular
// file and `site` a folder (links followed). Starts nothing.
core::Result<PythonCommand, LaunchFailure> python_command(const ShimConfig& config, std::string_view name,
                                                          std::span<const std::string> args,
                                                          std::span<const std::string> env);

// The program entry. Returns only on failure (2) or when Python could not be started (2).
int shim_main(int argc, char** argv);

}  // namespace shim
