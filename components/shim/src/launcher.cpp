/*
 * Turns the running program's own file name into a Python start and becomes that Python. shim_main
 * finds its path, reads the configuration beside it, lets python_command check the installation
 * and build the arguments and environment, then calls execve. Since python_command only computes a
 * result, it can be exercised without starting a process. Failures end in fail, which prints one
 * line and supplies the exit status.
 */
#include "shim/launcher.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/text.hpp"

extern char** environ;

namespace shim {

namespace fs = std::filesystem;

namespace {

// Settings that would take Python's user folders, packages or standard library elsewhere than the
// private home and the installed packages.
constexpr std::string_view kRemoved[] = {"PYTHONPATH",      "PYTHONHOME",    "XDG_CONFIG_HOME",
                                         "XDG_DATA_HOME",   "XDG_CACHE_HOME", "XDG_STATE_HOME"};

// Without a "=" find gives npos, and the whole entry counts as the name.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Sets `name` in place of its first occurrence (later ones dropped), or at the end.
void set_var(std::vector<std::string>& env, std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  bool placed = false;
  // The flag is captured by reference, so it stays shared even if the algorithm copies the
  // predicate. With "HOME=/a", "X=1", "HOME=/b" and the new value /h, the result is "HOME=/h",
  // "X=1".
  std::erase_if(env, [&](std::string& e) {
    if (name_of(e) != name) return false;
    if (placed) return true;
    e = entry;
    placed = true;
    return false;
  });
  if (!placed) env.push_back(std::move(entry));
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

int fail(LaunchFailure failure) {
  // The line is built first and sent with a single write, which bypasses stdio buffering; a failed
  // write is ignored because the status still tells the caller.
  const std::string line = "wendle: " + std::string(launch_failure_text(failure)) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  return 2;
}

}  // namespace

std::string_view launch_failure_text(LaunchFailure failure) {
  switch (failure) {
    case LaunchFailure::OwnPathUnknown: return "the program's own path is unknown";
    case LaunchFailure::ConfigMissing: return "shim.json was not found beside this program";
    case LaunchFailure::NoEntry: return "this program has no entry in shim.json";
    case LaunchFailure::NotInstalled: return "this is not a ComfyUI that Pelmora Studio installed";
    case LaunchFailure::PythonMissing: return "the studio's ComfyUI Python or the installed packages are missing";
    case LaunchFailure::StartFailed: return "Python could not be started";
  }
  // Reached only for a value outside the enumerators; having no default label lets the compiler
  // warn when a new one lacks its text.
  return "Python could not be started";
}

core::Result<PythonCommand, LaunchFailure> python_command(const ShimConfig& config, std::string_view name,
                                                          std::span<const std::string> args,
                                                          std::span<const std::string> env) {
  const auto entry = config.entries.find(std::string(name));
  if (entry == config.entries.end()) return core::unexpected(LaunchFailure::NoEntry);
  if (!is_file(config.comfy_dir / kInstalledMarker)) return core::unexpected(LaunchFailure::NotInstalled);
  if (!is_file(config.python) || !is_folder(config.site)) return core::unexpected(LaunchFailure::PythonMissing);

  PythonCommand out;
  out.program = config.python;
  // The 4 covers the program, "-s", "-c" and the startup text.
  out.argv.reserve(args.size() + 4);
  out.argv.push_back(config.python.native());
  out.argv.emplace_back("-s");
  out.argv.emplace_back("-c");
  out.argv.emplace_back(kStartupText);
  // Python stops reading its own options after the text of "-c", so a caller's "--port" reaches
  // the entry through sys.argv instead of being taken by the interpreter.
  out.argv.insert(out.argv.end(), args.begin(), args.end());

  out.env.assign(env.begin(), env.end());
  set_var(out.env, "USERPROFILE", config.home.native());
  set_var(out.env, "HOME", config.home.native());
  // "-s" covers this interpreter alone; the variable is inherited, so Python processes started
  // from it skip the user site folder too.
  set_var(out.env, "PYTHONNOUSERSITE", "1");
  set_var(out.env, "PYTHONUTF8", "1");
  set_var(out.env, "COMFYUI_URL", "http://127.0.0.1:" + std::to_string(config.port));
  set_var(out.env, "COMFY_BIN", (config.bin_dir / kComfyLauncher).native());
  set_var(out.env, "PELMORA_SHIM_SITE", config.site.native());
  set_var(out.env, "PELMORA_SHIM_NAME", name);
  // The entry travels as a variable rather than being pasted into the startup text, so no quoting
  // for Python source is needed.
  set_var(out.env, "PELMORA_SHIM_ENTRY", entry->second);
  // Unlike set_var this drops every occurrence. None of the names set above is in kRemoved, so the
  // order of the two steps does not change the result.
  std::erase_if(out.env, [](const std::string& e) {
    for (std::string_view removed : kRemoved)
      if (name_of(e) == removed) return true;
    return false;
  });
  return out;
}

int shim_main(int argc, char** argv) {
  std::error_code ec;
  // The kernel's link names the real executable: argv[0] plays no part, and starting through a
  // symbolic link selects the entry by the link's target.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !self.has_parent_path() || !self.has_filename()) return fail(LaunchFailure::OwnPathUnknown);
  const std::string name = core::utf8_lossy(self.filename().native());

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);

  const auto config = read_shim_config(self.parent_path());
  if (!config) return fail(LaunchFailure::ConfigMissing);
  auto command = python_command(*config, name, args, env);
  if (!command) return fail(command.error());

  std::vector<char*> child_argv;
  // These pointers refer into the strings of `command`, which must stay alive and unchanged until
  // execve has copied them.
  for (std::string& a : command->argv) child_argv.push_back(a.data());
  child_argv.push_back(nullptr);
  std::vector<char*> child_env;
  for (std::string& e : command->env) child_env.push_back(e.data());
  child_env.push_back(nullptr);
  // A successful execve discards unflushed stdio buffers along with the old program.
  std::fflush(nullptr);
  ::execve(command->program.c_str(), child_argv.data(), child_env.data());
  // execve returns only when it failed, so no check of its result is needed.
  return fail(LaunchFailure::StartFailed);
}

}  // namespace shim
