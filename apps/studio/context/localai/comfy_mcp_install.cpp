// The install job of the community MCP server: the wheels fetched at their pinned size and digest,
// installed offline by the ComfyUI's own Python into the studio's folder, the launcher copies
// placed beside shim.json, and one run of the "comfy" copy as the test.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "context/localai/comfy_mcp.hpp"
#include "core/child_process.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/app_handle.hpp"
#include "localai/server.hpp"
#include "shim/config.hpp"

// POSIX leaves this declaration to the program; run_offline_pip reads the environment through it.
extern char** environ;

namespace studio {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;

namespace {

constexpr std::string_view kTarget = "studio_lib::context::comfy_mcp";
// A test run that has not ended by then is a failed test, so that a hanging program cannot hold
// the install (and every later one) forever.
constexpr auto kTestRunLimit = std::chrono::seconds(60);
// Upper bound, in bytes, handed to run_captured for what the tested launcher prints.
constexpr std::size_t kMaxTestOutput = 65536;
// Shortest gap between two progress events within one download, so a fast transfer does not flood
// the page.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

std::string code_of(Ipc e) { return std::string(ipc::ipc_error_code(e)); }

// Runs `program` with `args` in `cwd`, its standard streams on the null device and no other
// descriptor, over this process's environment less PYTHONPATH and with PYTHONNOUSERSITE=1; true
// for a clean exit 0.
bool run_offline_pip(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> env;
  // An entry without "=" is compared whole, since find then gives npos. An inherited
  // PYTHONNOUSERSITE is dropped as well, so that the one added below is the only one whatever its
  // old value was.
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "PYTHONPATH" || name == "PYTHONNOUSERSITE") continue;
    env.emplace_back(entry);
  }
  env.emplace_back("PYTHONNOUSERSITE=1");
  // These pointers refer to the strings in env, so env must be complete before this point: a later
  // emplace_back could move the strings and leave the pointers dangling. The same holds for argv
  // and argv_text.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{program.native()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  core::ignore_sigpipe();
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ok = true;
  // The actions run in the child in the order they are added: descriptors 0 to 2 are opened first,
  // then everything from 3 up is closed. Once one step fails, ok keeps the later ones from being
  // added.
  for (int fd = 0; fd <= 2 && ok; ++fd)
    ok = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
  // Changes the folder in the child alone; the studio's own working folder is shared by all its
  // threads and must stay as it is.
  ok = ok && posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str()) == 0;
  // No other descriptor of the studio reaches pip.
  ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  pid_t pid = -1;
  ok = ok && posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  // Runs on success and failure alike, which is why the steps above collect into ok instead of
  // returning early.
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) return false;
  int status = 0;
  // A signal may interrupt the wait while pip still runs, so only errors other than EINTR end it.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using TestRun = core::CapturedRun;

// Runs `program --version`, its input the null device, its output captured; none when it could not
// be started or did not end within the limit.
std::optional<TestRun> run_launcher_test(const fs::path& program) {
  core::ChildCommand cmd;
  cmd.program = program;
  cmd.args = {"--version"};
  cmd.in = core::ChildStdio::Null;
  cmd.out = core::ChildStdio::Pipe;
  cmd.err = core::ChildStdio::Null;
  return core::run_captured(cmd, kMaxTestOutput, kTestRunLimit);
}

// Whether the person's own configuration is there, and its size and last write.
struct FileStamp {
  bool exists = false;
  std::uintmax_t size = 0;
  fs::file_time_type written{};
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A file that is absent gives the default stamp, so "absent before and after" compares equal,
// while a file that appears, vanishes, changes size or gets a new write time compares unequal.
FileStamp stamp_of(const fs::path& file) {
  std::error_code ec;
  FileStamp s;
  if (!fs::exists(file, ec)) return s;
  s.exists = true;
  s.size = fs::file_size(file, ec);
  s.written = fs::last_write_time(file, ec);
  return s;
}

// Reads "<major>.<minor>" (each an unsigned 32-bit number, "+" allowed before it).
bool read_number(std::string_view& s, std::uint32_t& out) {
  // Takes one number off the front: "1.14.0" gives 1 and leaves ".14.0". from_chars accepts no
  // "+", hence the strip, and a value above 4294967295 is refused as out of range.
  if (s.starts_with('+')) s.remove_prefix(1);
  const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (err != std::errc{} || end == s.data()) return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return true;
}

core::Result<void, Ipc> fail(Ipc e) { return core::unexpected(e); }

ComfyMcpProgress at_step(std::string step, std::string item = {}, std::uint64_t done = 0, std::uint64_t total = 0) {
  ComfyMcpProgress p;
  p.state = "installing";
  p.step = std::move(step);
  p.item = std::move(item);
  p.done = done;
  p.total = total;
  return p;
}

// Steps 1 to 11 of the job; the first failure is its answer.
core::Result<void, Ipc> run_install(AppHandle& app, const ComfyMcpClaim& claim, const Lock& lock,
                                    const ComfyMcpPlaces& places) {
  const ComfyMcpPaths p = comfy_mcp_paths(claim.ctx.studio_root);
  std::error_code ec;
  // Succeeds as well when the folder is already there, so a repeated install can use wheels
  // fetched earlier.
  fs::create_directories(p.wheels, ec);
  if (ec) return fail(Ipc::LocalAiDisk);

  // The total covers the whole lock, wheels already on disk included. With wheels of 10 and 30
  // bytes and the first one present, the second starts at 10 of 40.
  std::uint64_t total = 0;
  for (const Wheel& w : lock.wheels) total += w.bytes;
  std::uint64_t done = 0;
  // The fetch takes a cancel flag; this one stays false, so the job runs until it succeeds or
  // fails.
  static const std::atomic<bool> never_canceled{false};
  for (const Wheel& w : lock.wheels) {
    const fs::path target = p.wheels / w.file;
    // Only the size is compared here. The digest of a kept wheel is still checked later, when pip
    // runs with --require-hashes against the lock's own digests.
    if (fs::is_regular_file(target, ec) && fs::file_size(target, ec) == w.bytes && !ec) {
      done += w.bytes;
      continue;
    }
    set_comfy_mcp_progress(app, at_step("wheels", w.file, done, total));
    auto last = std::chrono::steady_clock::now();
    // Called during the fetch with the bytes of this wheel alone, so the finished wheels are
    // added. The min keeps the sum within the total even if more bytes than pinned are reported.
    const localai::Progress progress = [&](std::uint64_t got, std::uint64_t) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last < kProgressEvery) return;
      last = now;
      set_comfy_mcp_progress(app, at_step("wheels", w.file, done + std::min(got, w.bytes), total));
    };
    // The download goes to a ".part" name and gets its real name only once complete, so the size
    // check above does not meet a half-written wheel under the final name.
    fs::path part = target;
    part += ".part";
    const localai::FetchSpec spec{w.url, w.sha256, w.bytes, std::nullopt};
    if (auto got = localai::fetch_pinned_file(spec, part, progress, never_canceled, places.download); !got) {
      return fail(ipc::ipc_error_from_code(localai::store_error_code(got.error())));
    }
    // Both names lie in the same folder, so this is a plain rename, and it replaces a leftover
    // target of the wrong size.
    fs::rename(part, target, ec);
    if (ec) return fail(Ipc::LocalAiDisk);
    done += w.bytes;
    // Sent without the time gate, because the last callback may have been skipped and the count
    // would stop short of the wheel's end.
    set_comfy_mcp_progress(app, at_step("wheels", w.file, done, total));
  }

  set_comfy_mcp_progress(app, at_step("pip"));
  {
    std::ofstream out(p.requirements, std::ios::binary | std::ios::trunc);
    const std::string text = comfy_mcp_requirements(lock);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the check so that a write failing only at the final flush, as on a full disk,
    // is noticed too.
    out.close();
    if (!out) return fail(Ipc::LocalAiDisk);
  }
  // No index is asked and only the wheels folder is searched. Since --no-deps resolves nothing
  // further, the lock must list every package needed, and --only-binary keeps pip from building
  // source packages. The leading "-s" belongs to Python and leaves out the user's site folder.
  const std::vector<std::string> pip_args = {
      "-s", "-m", "pip", "install", "--no-index", "--no-deps", "--require-hashes", "--only-binary=:all:",
      "--disable-pip-version-check", "--no-cache-dir", "--find-links", p.wheels.native(), "--target",
      p.site.native(), "-r", p.requirements.native()};
  if (!run_offline_pip(claim.ctx.python, pip_args, p.root)) return fail(Ipc::ComfyMcpFailed);

  set_comfy_mcp_progress(app, at_step("files"));
  const auto launcher = shim::find_shim_launcher(places.program_dir);
  if (!launcher) return fail(Ipc::ComfyMcpShimMissing);
  // Comes before the launcher copies and the test, so the configuration is in place when the
  // "comfy" copy first runs.
  if (!write_comfy_mcp_files(claim.ctx, lock, claim.port)) return fail(Ipc::LocalAiDisk);
  for (std::string_view name : {shim::kComfyLauncher, shim::kComfyMcpLauncher})
    if (!shim::place_launcher_copy(*launcher, p.bin, name)) return fail(Ipc::LocalAiDisk);

  set_comfy_mcp_progress(app, at_step("test"));
  // The two stamps enclose the test run: a launcher that writes to the person's own configuration
  // fails the install even if its version answer is right.
  const FileStamp before = stamp_of(places.user_config);
  const auto run = run_launcher_test(p.bin / shim::kComfyLauncher);
  const FileStamp after = stamp_of(places.user_config);
  // The order matters: run is tested before it is read. The version must be at least 1.14, so
  // "1.14.0" and "1.20" pass and "1.9" does not.
  if (!run || !run->status.success() || !cli_version_at_least(core::utf8_lossy(run->out), 1, 14) || before != after) {
    core::log::warn(kTarget, "comfy-cli test failed (ran: {}, user configuration touched: {})", run.has_value(),
                    before != after);
    return fail(Ipc::ComfyMcpFailed);
  }
  return {};
}

}  // namespace

bool cli_version_at_least(std::string_view text, std::uint32_t major, std::uint32_t minor) {
  std::string_view t = core::trim_white_space(text);
  // Declared outside the block because t may point into it for the rest of the function.
  std::string from_json;
  // Anything but an object with a text "version" falls through and is read as plain text. For
  // example {"version":"1.14.0"} leaves t as "1.14.0".
  if (auto value = pjson::parse_value(t); value && value->is_object()) {
    const auto it = value->find("version");
    if (it != value->end() && it->is_string()) {
      from_json = it->get<std::string>();
      t = from_json;
    }
  }
  while (!t.empty()) {
    const auto space = t.find_first_of(" \t\r\n\f\v");
    std::string_view word = t.substr(0, space);
    t = space == std::string_view::npos ? std::string_view{} : core::trim_white_space(t.substr(space));
    // In "comfy-cli 1.14.2" the first word is passed over and "1.14.2" is read. A word such as
    // "v1.14" starts with a letter and is passed over too.
    if (word.empty() || word.front() < '0' || word.front() > '9') continue;
    std::uint32_t got_major = 0;
    std::uint32_t got_minor = 0;
    // The first word with a leading digit decides; later ones are not tried, so "3 1.14" answers
    // false because "3" has no dot.
    if (!read_number(word, got_major) || !word.starts_with('.')) return false;
    word.remove_prefix(1);
    if (!read_number(word, got_minor)) return false;
    // Compared as numbers: against 1.14, 2.0 passes through its major part, while 1.9 fails
    // because 9 is below 14.
    return got_major > major || (got_major == major && got_minor >= minor);
  }
  return false;
}

ComfyMcpPlaces default_comfy_mcp_places() {
  ComfyMcpPlaces places;
  std::error_code ec;
  // If the link cannot be read, program_dir stays empty.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) places.program_dir = exe.parent_path();
  // Only absolute paths count; a relative or empty value is ignored and HOME is tried. With
  // neither, user_config stays empty, and its stamps before and after the test are equal.
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && *c == '/')
    places.user_config = fs::path(c) / "comfy-cli" / "config.ini";
  else if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/')
    places.user_config = fs::path(h) / ".config" / "comfy-cli" / "config.ini";
  places.download.connect_timeout = std::chrono::seconds(20);
  return places;
}

core::Result<ComfyMcpClaim, CommandError> claim_comfy_mcp_install(const workspace::Workspace& ws) {
  auto ctx = PELMORA_TRY(comfy_mcp_precheck(ws));
  const auto port = localai::free_local_port();
  if (!port) return refusal(Ipc::ComfyStartFailed);
  // The claim comes last so that no refusal above leaves the progress held. After it,
  // install_comfy_mcp has to run, since that is what takes the progress out of "installing".
  if (!claim_comfy_mcp_progress()) return refusal(Ipc::ComfyMcpBusy);
  return ComfyMcpClaim{std::move(ctx), *port};
}

void install_comfy_mcp(AppHandle& app, const workspace::Workspace& ws, const ComfyMcpClaim& claim,
                       const ComfyMcpPlaces& places) {
  // Holding the shared pointer keeps this lock alive to the end of the job, even if another is put
  // in its place meanwhile.
  const auto lock = comfy_mcp_lock();
  const auto done = run_install(app, claim, *lock, places);
  if (done) {
    // Loaded after the long job, not before it, so that settings stored while it ran are not
    // overwritten with old values.
    ComfySetting setting = load_comfy_setting(ws);
    setting.mcp = true;
    setting.mcp_port = claim.port;
    if (!save_comfy_setting(ws, setting)) core::log::warn(kTarget, "comfy setting not stored after the MCP install");
    // Comes after the save, so a page that reloads on the idle event already finds the new record.
    reset_comfy_mcp_progress(app);
  } else {
    core::log::warn(kTarget, "comfy MCP install failed: {}", ipc::ipc_error_code(done.error()));
    delete_comfy_mcp_folder(claim.ctx.studio_root);
    // The folder is gone, so an earlier install's record no longer holds.
    ComfySetting setting = load_comfy_setting(ws);
    // Written only when there is something to clear, so a failed first install leaves the stored
    // record untouched.
    if (setting.mcp || setting.mcp_port) {
      setting.mcp = false;
      setting.mcp_port.reset();
      if (!save_comfy_setting(ws, setting)) core::log::warn(kTarget, "comfy setting not stored after the failed install");
    }
    // Replaces the "installing" record last, after folder and setting are cleaned up, so a retry
    // cannot claim the progress while the folder is still being deleted.
    ComfyMcpProgress failed;
    failed.state = "failed";
    failed.error = code_of(done.error());
    set_comfy_mcp_progress(app, std::move(failed));
  }
  emit_image_engine(app);
}

}  // namespace studio
