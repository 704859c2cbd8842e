// The one install or repair job of the studio's own ComfyUI: its progress slot, the downloads,
// unpacking, the virtual environment and pinned packages, the final check that keeps or rolls back
// an update, the repair, and taking the installation off the PC.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "context/localai/comfy_engine.hpp"
#include "context/localai/comfy_install.hpp"
#include "context/localai/comfy_mcp.hpp"
#include "context/localai/comfy_setting.hpp"
#include "core/child_process.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/app_handle.hpp"
#include "localai/archive.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
using Clock = std::chrono::steady_clock;

// Runs the install or repair job, and removes what an install placed. install_claim opens the one
// running record in the slot, the job reports its steps through the install_set_* calls, and
// install_finish closes the record. An install downloads and unpacks the build, prepares its
// Python, saves the setting, then places models and node packs and checks the result; an update
// that fails after the setting was saved returns to the previous build. The slot's mutex guards
// the record and the cancel pointer, while the flag itself is atomic, so a working job can read it
// without the lock.
constexpr std::string_view kLog = "studio_lib::commands::comfy_install";
constexpr std::string_view kMarker = ".pelmora-studio-installed";
constexpr std::string_view kPortable = "ComfyUI_linux_portable";
// Counted in Unicode scalars, not bytes, so a pip line is not cut inside a multi-byte character.
constexpr std::size_t kPipItemChars = 90;
// Bytes of pip output held while waiting for a line end; past this the text is shown as it stands
// and dropped.
constexpr std::size_t kPipLineCap = 65536;

// The record outlives its job, so the last result can still be read until the next claim or
// clear_install_slot. The cancel flag is shared because the job keeps its own reference while the
// slot may already hold a newer one.
struct Slot {
  std::mutex mutex;
  std::optional<InstallProgress> record;
  std::shared_ptr<std::atomic<bool>> cancel;
};
// A function-local static is built on first use, and that is safe across threads; the mutex inside
// guards what follows.
Slot& slot() {
  static Slot s;
  return s;
}

// Must be called without the slot's lock: a listener that asks for install_status_snapshot during
// the event would otherwise wait on a mutex its own sender holds. Losing an event costs only a
// display update, since the record in the slot is already changed.
void send(AppHandle& app, const InstallProgress& copy) {
  try {
    emit_event(app, events::comfy_install, copy);
  } catch (const std::exception&) {
    // A failed event send is dropped.
  }
}

// Changes the record (nothing when the slot is empty) and sends a copy after the lock.
template <class F>
void change(AppHandle& app, F&& f) {
  std::optional<InstallProgress> copy;
  {
    std::lock_guard lock(slot().mutex);
    if (!slot().record) return;
    // Runs with the mutex held, so f may read slot().cancel directly, as install_finish does. It
    // must not call another install_* function, because the mutex is not recursive and the call
    // would deadlock.
    f(*slot().record);
    copy = *slot().record;
  }
  send(app, *copy);
}

// Jobs fail with plain string codes, so these overloads bring command errors and store errors into
// one form that install_finish can put in the record.
std::string code_of(const CommandError& e) { return std::string(ipc::ipc_error_code(e)); }
std::string code_of(localai::StoreError e) { return std::string(localai::store_error_code(e)); }

// Hands out a reference to the catalogue the environment points at, not a copy, so a replacement
// catalogue must live as long as the job that uses it.
const imageai::Catalog& catalog_of(const ComfyInstallEnv& env) {
  return env.catalog ? *env.catalog : imageai::image_engines_catalog();
}

// This and the next helpers take the environment's replacement when it is set and the real
// function otherwise. The job code goes through them so tests can script the whole run without a
// real ComfyUI.
ComfyView view_of(const ComfyInstallEnv& env, const workspace::Workspace& ws) {
  return env.view ? env.view(ws) : comfy_view(ws);
}
core::Result<std::uint16_t, CommandError> start_of(const ComfyInstallEnv& env, const workspace::Workspace& ws) {
  return env.start ? env.start(ws) : start_comfy(ws);
}
void stop_of(const ComfyInstallEnv& env) {
  if (env.stop) {
    env.stop();
  } else {
    stop_comfy_process();
  }
}
std::optional<imageai::ComfyInstall> install_of(const ComfyInstallEnv& env, const workspace::Workspace& ws) {
  return env.install ? env.install(ws) : configured_comfy_install(ws);
}

// Replaces the whole file and does not create the parent folder. The stream is closed before its
// state is tested, because a full disk may show only when the last buffered bytes are flushed.
bool write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

// Returns the exact bytes, with no trimming: a digest marker that ends in a newline would not
// equal the pinned digest. None means the file could not be opened; an empty file gives an empty
// string.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  // Follows symbolic links, so a link counts only while its target exists. With the error code
  // overload, a missing or unreadable path is simply false rather than an exception.
  return fs::is_regular_file(p, ec);
}

// The hidden digest marker beside a file the studio fetched and verified.
fs::path digest_marker(const fs::path& dest) { return dest.parent_path() / ("." + dest.filename().string() + ".sha256"); }

// `dir` lies strictly inside `root` (compared by normalised path components).
bool strictly_inside(const fs::path& dir, const fs::path& root) {
  // Works on the text of the paths only, so symbolic links are not resolved. With root /a/b, the
  // folder /a/b/c is inside; /a/bc is not, because whole components are compared, and /a/b/../c is
  // not, because it normalises to /a/c.
  const fs::path d = dir.lexically_normal(), r = root.lexically_normal();
  if (r.empty() || d == r) return false;
  auto di = d.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++di) {
    if (ri->empty() && std::next(ri) == r.end()) break;  // a trailing "/" of the root
    if (di == d.end() || *di != *ri) return false;
  }
  // The root is used up here, so something must remain in the folder's path. For /a/b/ against
  // /a/b only the empty component of the trailing slash remains, which means the same folder and
  // gives false.
  return di != d.end() && !di->empty();
}

// The versioned folder of a ComfyUI folder: two levels above it.
fs::path versioned_folder(const fs::path& comfy_dir) { return comfy_dir.parent_path().parent_path(); }

// Deletes the versioned folder of `comfy_dir` when it lies inside a non-empty `studio_root`.
bool delete_versioned(const std::string& comfy_dir, const std::string& studio_root) {
  // True means nothing failed, not that something was deleted: an empty path or a folder outside
  // the studio root is left alone and also gives true. For F/x-1/ComfyUI_linux_portable/ComfyUI
  // the folder removed is F/x-1. False comes only from a removal that failed, possibly with part
  // of the folder already gone.
  if (comfy_dir.empty() || studio_root.empty()) return true;
  const fs::path v = versioned_folder(fs::path(comfy_dir));
  if (!strictly_inside(v, fs::path(studio_root))) return true;
  std::error_code ec;
  fs::remove_all(v, ec);
  return !ec;
}

// The program of that name in the first PATH folder (split at ":", empty entries skipped) holding it.
std::optional<fs::path> on_path(std::string_view name) {
  const char* env = std::getenv("PATH");
  if (env == nullptr) return std::nullopt;
  std::string_view rest(env);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // Without a colon, find gives npos and substr takes the rest as the last folder. For "/a::/b"
    // the loop sees /a, skips the empty entry and then sees /b.
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    const fs::path p = fs::path(std::string(dir)) / std::string(name);
    // A folder can pass the execute check too, so the entry must also be a regular file.
    if (::access(p.c_str(), X_OK) == 0 && is_file(p)) return p;
  }
  return std::nullopt;
}

// Runs a program to its end with every standard stream on the null device; true for exit 0.
bool run_quiet(const fs::path& program, std::vector<std::string> args) {
  // Blocks the calling thread until the program ends, with no time limit and no cancel flag.
  // Arguments go to the program as a list, so paths with spaces need no quoting. A failed spawn, a
  // failed wait and a non-zero exit all give false.
  core::ChildCommand cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.in = cmd.out = cmd.err = core::ChildStdio::Null;
  cmd.die_with_parent = true;
  auto child = core::ChildProcess::spawn(cmd);
  if (!child) return false;
  for (;;) {
    // The outer result is the wait itself and the inner value the exit status, which stays empty
    // while the program still runs.
    auto done = child->try_wait();
    if (!done) {
      child->kill();
      return false;
    }
    if (*done) return (*done)->success();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The Python of a portable folder P: its virtual environment's interpreter.
fs::path portable_python(const fs::path& portable) { return portable / "python_embeded" / "bin" / "python3"; }

// Makes P's virtual environment when it is missing and installs the build's hashed requirements
// from its own wheels, offline.
core::Result<void, std::string> prepare_python(AppHandle& app, const ComfyInstallEnv& env, const fs::path& portable) {
  // Runs on each install, also for a build that was already unpacked, so a run that stopped during
  // pip is completed by the next one. The interpreter in a virtual environment is normally a link
  // to the system's Python; if that target has gone, is_file is false and the environment is made
  // again.
  const fs::path python = portable_python(portable);
  if (!is_file(python)) {
    std::optional<fs::path> system = env.python3.empty() ? on_path("python3") : std::optional<fs::path>(env.python3);
    if (!system) return core::unexpected(code_of(Ipc::ComfyPythonMissing));
    install_set_item(app, "pip", "python3 -m venv");
    // Exit code 0 alone is not enough: the interpreter must exist afterwards, because the pip call
    // below runs it.
    if (!run_quiet(*system, {"-m", "venv", (portable / "python_embeded").string()}) || !is_file(python))
      return core::unexpected(code_of(Ipc::ComfyPythonMissing));
  }
  const fs::path pinned = portable / "requirements-pinned.txt";
  if (!is_file(pinned)) return core::unexpected(code_of(Ipc::ComfyPipFailed));
  install_set_item(app, "pip", "requirements-pinned.txt");
  // Here -s keeps the user's own site-packages out of sight, so a package found there cannot pass
  // as installed. With --no-index pip looks only in the wheels folder, and a package without a
  // matching hash or a ready wheel makes the whole run fail.
  if (!run_quiet(python, {"-s", "-m", "pip", "install", "--no-index", "--require-hashes", "--only-binary=:all:",
                          "--disable-pip-version-check", "--no-input", "--find-links", (portable / "wheels").string(),
                          "-r", pinned.string()}))
    return core::unexpected(code_of(Ipc::ComfyPipFailed));
  return {};
}

// A node pack's folder name must be one plain name.
bool plain_name(std::string_view name) {
  // Catalogue names are joined into paths that are written to, so a separator or a dot name could
  // lead out of the intended folder: "pack-1" passes, "../pack" does not. A NUL is refused because
  // system calls would cut the path there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Lets a report through when half a second has passed since the last one it let through, or when
// `last` says it is the final one; the first report always passes.
class ProgressThrottle {
 public:
  // Reports at 0, 200 and 600 ms pass, are dropped and pass, in that order. A dropped report does
  // not move last_, so a steady stream still gets through about twice a second. The final report
  // passes whatever the time, otherwise the display could stop short of the full size.
  bool pass(bool last) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(500) && !last) return false;
    last_ = now;
    return true;
  }

 private:
  std::mutex mutex_;
  // Set one second back so the first report is already past the half second.
  Clock::time_point last_ = Clock::now() - std::chrono::seconds(1);
};

JobResult fail(std::string code) { return core::unexpected(std::move(code)); }

// Goes back to the build in use before an update: the new build's versioned folder is deleted
// (only inside the install folder) and the setting names the previous folder again.
void roll_back_update(const workspace::Workspace& ws, const std::string& previous) {
  // The stored setting must still name the new build, since that is how the folder to delete is
  // found; only then is the path overwritten. The port goes too, as it belonged to the build being
  // dropped. A failed save is only logged, because the caller is already returning a failure.
  ComfySetting setting = load_comfy_setting(ws);
  delete_versioned(setting.comfy_dir, setting.studio_root);
  setting.comfy_dir = previous;
  setting.port.reset();
  if (auto saved = save_comfy_setting(ws, setting); !saved)
    core::log::warn(kLog, "setting not saved: {}", ipc::ipc_error_code(saved.error()));
  repoint_comfy_mcp(ws);
}

}  // namespace

// ---- slot ----

InstallProgress install_status_snapshot() {
  std::lock_guard lock(slot().mutex);
  // Returns a copy, so the caller can use it without the lock; an empty slot gives a default
  // record.
  return slot().record.value_or(InstallProgress{});
}

void clear_install_slot() {
  std::lock_guard lock(slot().mutex);
  if (slot().record && slot().record->state == "running") return;
  slot().record.reset();
  slot().cancel.reset();
}

// The check and the new record share one lock, so two callers cannot both win. After a successful
// claim the caller must reach install_finish on every path, because nothing else here ends the
// "running" state and later claims would stay refused.
core::Result<std::shared_ptr<std::atomic<bool>>, CommandError> install_claim(std::string_view step) {
  std::lock_guard lock(slot().mutex);
  if (slot().record && slot().record->state == "running") return core::unexpected(CommandError(Ipc::ComfyInstallBusy));
  InstallProgress fresh;
  fresh.state = "running";
  fresh.step = std::string(step);
  slot().record = std::move(fresh);
  // A new flag per job: cancelling an earlier job, even late, cannot stop this one.
  slot().cancel = std::make_shared<std::atomic<bool>>(false);
  return slot().cancel;
}

void install_cancel() {
  std::lock_guard lock(slot().mutex);
  // Only asks. The job stops when it next looks at its flag, and the state becomes "canceled" in
  // install_finish. After a job has ended this has no effect on the next, which gets its own flag.
  if (slot().record && slot().cancel) slot().cancel->store(true);
}

void install_set_transfer(AppHandle& app, std::string_view step, std::string_view item, std::uint64_t done,
                          std::uint64_t total) {
  change(app, [&](InstallProgress& r) {
    r.step = std::string(step);
    r.item = std::string(item);
    r.done = done;
    r.total = total;
  });
}

// Both counts go to zero because the unpacked size is not known; install_set_done then raises only
// the done count, and a total of zero stays.
void install_set_extract(AppHandle& app, std::string_view file) { install_set_transfer(app, "extract", file, 0, 0); }

void install_set_done(AppHandle& app, std::uint64_t done) {
  change(app, [&](InstallProgress& r) { r.done = done; });
}

void install_set_item(AppHandle& app, std::string_view step, std::string_view item) {
  // The byte counts keep the values of the step before.
  change(app, [&](InstallProgress& r) {
    r.step = std::string(step);
    r.item = std::string(item);
  });
}

void install_set_pip(AppHandle& app, const imageai::PipPackage& package) {
  install_set_item(app, "pip", package.name + " " + package.version);
}

void install_set_test(AppHandle& app) { install_set_item(app, "test", ""); }

void install_finish(AppHandle& app, const JobResult& result) {
  change(app, [&](InstallProgress& r) {
    // Success is tested first, so a job that completed before it noticed a cancel still ends as
    // "done". A failure with the flag raised counts as canceled whatever its code, and that code
    // is not stored.
    if (result) {
      r.state = "done";
      r.ready = *result;
      r.error.reset();
    } else if (slot().cancel && slot().cancel->load()) {
      r.state = "canceled";
    } else {
      r.state = "failed";
      r.error = result.error();
    }
  });
}

// ---- downloads ----

core::Result<void, std::string> fetch_to_file(AppHandle& app, const localai::FetchSpec& spec, const fs::path& dest,
                                              std::string_view step, std::string_view item,
                                              const std::atomic<bool>& cancel) {
  std::error_code ec;
  const fs::path marker = digest_marker(dest);
  // The size is compared first because it is cheap; a missing file sets ec and goes on to the
  // download. With the right size, a matching marker avoids hashing a file of possibly many
  // gigabytes.
  if (const auto size = fs::file_size(dest, ec); !ec && size == spec.bytes) {
    if (read_file(marker) == spec.sha256) return {};
    // A file the studio did not verify is taken only at the pinned digest.
    if (localai::is_pinned(spec.sha256) && localai::file_sha256(dest) == spec.sha256) {
      // Spares the next call the hashing. If this write fails the file is still accepted and
      // merely hashed again next time.
      write_file(marker, spec.sha256);
      return {};
    }
  }
  fs::create_directories(dest.parent_path(), ec);
  if (ec) return core::unexpected(code_of(localai::StoreError::Disk));
  const fs::path part = fs::path(dest.string() + ".part");

  ProgressThrottle throttle;
  const std::string step_text(step), item_text(item);
  auto progress = [&](std::uint64_t done, std::uint64_t total) {
    // Equal counts mark the last report, which the throttle does not hold back.
    if (throttle.pass(done == total)) install_set_transfer(app, step_text, item_text, done, total);
  };
  const auto env = comfy_install_env();
  if (auto got = localai::fetch_pinned_file(spec, part, progress, cancel, env->download); !got)
    return core::unexpected(code_of(got.error()));
  // The download sits beside its destination, so the rename stays within one folder and the final
  // name never shows a half-written file. The marker is written after it, so it does not vouch for
  // a file that is not there yet.
  fs::rename(part, dest, ec);
  if (ec) return core::unexpected(code_of(localai::StoreError::Disk));
  write_file(marker, spec.sha256);
  return {};
}

// ---- the install job ----

JobResult run_comfy_install(AppHandle& app, const workspace::Workspace& ws, const Secrets& secrets,
                            const InstallRequest& request, const std::atomic<bool>& cancel) {
  const auto env = comfy_install_env();
  const imageai::Catalog& catalog = catalog_of(*env);
  auto plan = plan_comfy_install(ws, secrets, request);
  if (!plan) return fail(code_of(plan.error()));
  // The plan is made again here rather than taken from the caller, so a problem that arose since
  // the person saw it stops the job before anything is written.
  if (!plan->problems_fa.empty()) return fail(code_of(Ipc::ComfyInstallInvalid));

  const fs::path root = comfy_install_folder(ws, request_folder(request));
  const fs::path downloads = root / "downloads";
  std::error_code ec;
  fs::create_directories(downloads, ec);
  if (ec) return fail(code_of(localai::StoreError::Disk));

  ComfySetting setting = load_comfy_setting(ws);
  setting.studio_root = root.string();
  std::optional<std::string> previous;
  const std::string paths_text = studio_model_paths_text(root);
  if (!write_file(root / "extra_model_paths.yaml", paths_text)) return fail(code_of(localai::StoreError::Disk));

  if (plan->build) {
    const imageai::Build* build = imageai::find_build(catalog, plan->build->id);
    if (!build || !plain_name(build->id + "-" + build->version) || !plain_name(build->file))
      return fail(code_of(Ipc::ComfyInstallInvalid));
    const fs::path versioned = root / (build->id + "-" + build->version);
    const fs::path portable = versioned / kPortable;
    const fs::path comfy = portable / "ComfyUI";
    // main.py stands for an unpacked build: when it is there, the download and unpacking are
    // skipped and only the Python and the files below are brought up to date.
    if (!is_file(comfy / "main.py")) {
      const fs::path archive = downloads / build->file;
      if (auto got = fetch_to_file(app, {build->url, build->sha256, build->bytes, std::nullopt}, archive, "comfyui",
                                   build->file, cancel);
          !got)
        return fail(got.error());
      install_set_extract(app, build->file);
      ProgressThrottle throttle;
      // No report is marked as final, since the callback gets a count without a total. If
      // unpacking fails the archive and its marker stay, so another try does not download it
      // again.
      auto unpacked = localai::extract_7z(
          archive, versioned, [&](std::uint64_t n) { if (throttle.pass(false)) install_set_done(app, n); }, cancel,
          localai::unpack_limit(build->bytes));
      if (!unpacked) return fail(code_of(unpacked.error()));
      fs::remove(archive, ec);
      fs::remove(digest_marker(archive), ec);
      if (!is_file(comfy / "main.py")) return fail(code_of(localai::StoreError::Archive));
    }
    if (auto ready = prepare_python(app, *env, portable); !ready) return fail(ready.error());
    // ComfyUI reads extra_model_paths.yaml from beside its main.py, which is how this build finds
    // the models kept outside it. That lets a new build use them without copying.
    if (!write_file(comfy / "extra_model_paths.yaml", paths_text) || !write_file(comfy / kMarker, ""))
      return fail(code_of(localai::StoreError::Disk));
    // Only a switch from one studio build to another is an update. Installing the same build again
    // leaves previous empty, so there is nothing to roll back. The old server is stopped so the
    // final check starts the new build.
    if (setting.mode == "installed" && setting.comfy_dir != comfy.string()) {
      stop_of(*env);
      previous = setting.comfy_dir;
    }
    setting.mode = "installed";
    setting.comfy_dir = comfy.string();
    setting.port.reset();
  }
  // Must come before the sets are placed: installed_model_ids and the later check read the stored
  // setting, and roll_back_update finds the new folder through it.
  if (auto saved = save_comfy_setting(ws, setting); !saved) return fail(code_of(saved.error()));
  repoint_comfy_mcp(ws);

  std::vector<std::string> sets = request.sets;
  // Node packs live inside the build folder, so a new build starts without them. Sets already
  // complete are added to the request: asking for "a" with "a" and "b" installed gives "a", "b".
  // Their models are already in the shared folder and normally pass by marker.
  if (previous)
    for (std::string& id : installed_set_ids(installed_model_ids(ws)))
      if (std::find(sets.begin(), sets.end(), id) == sets.end()) sets.push_back(std::move(id));

  // Everything after the saved setting: an update that fails here goes back to the build before.
  auto place_sets = [&]() -> core::Result<void, std::string> {
    std::optional<std::string> token;
    // A secret store that cannot be read counts as no token, and the job goes on.
    if (auto stored = secrets.get(secret_store::kHuggingFaceTokenKey); stored && *stored) token = **stored;

    for (const std::string& id : sets) {
      const imageai::ModelSet* set = imageai::find_model_set(catalog, id);
      if (!set) return core::unexpected(code_of(Ipc::ComfyInstallInvalid));
      for (const std::string& model_id : set->models) {
        const imageai::Model* model = imageai::find_model(catalog, model_id);
        if (!model) continue;
        if (!plain_name(model->folder) || !plain_name(model->file)) return core::unexpected(code_of(Ipc::ComfyInstallInvalid));
        // The token goes only to models marked gated; other hosts and files do not receive it.
        std::optional<std::string> bearer = model->gated ? token : std::nullopt;
        PELMORA_TRY(fetch_to_file(app, {model->url, model->sha256, model->bytes, bearer}, model_file_path(root, *model),
                                  "models", model->file, cancel));
      }
      // An installation the studio did not make gets the model files only, with no change to its
      // custom_nodes or its Python.
      if (setting.mode != "installed") continue;
      const fs::path comfy(setting.comfy_dir);
      // The Python is looked up beside the ComfyUI folder, so that folder needs a real parent. A
      // bare relative name has none, and "/" is its own parent.
      if (!comfy.has_parent_path() || comfy.parent_path() == comfy) return core::unexpected(code_of(Ipc::ComfyPythonMissing));
      const fs::path python = portable_python(comfy.parent_path());
      for (const std::string& pack_id : set->node_packs) {
        const imageai::NodePack* pack = imageai::find_node_pack(catalog, pack_id);
        if (!pack) continue;
        if (!plain_name(pack->title) || !plain_name(pack->id)) return core::unexpected(code_of(Ipc::ComfyInstallInvalid));
        const fs::path dir = comfy / "custom_nodes" / pack->title;
        // A pack with its __init__.py is not unpacked again, but its packages below still run,
        // which completes an earlier attempt that stopped between the two.
        if (!is_file(dir / "__init__.py")) {
          const fs::path zip = downloads / (pack->id + "-" + pack->commit.substr(0, 12) + ".zip");
          PELMORA_TRY(fetch_to_file(app, {pack->url, pack->sha256, pack->bytes, std::nullopt}, zip, "nodes",
                                    pack->title, cancel));
          if (auto unpacked = localai::extract_zip_all(zip, dir, localai::unpack_limit(pack->bytes)); !unpacked)
            return core::unexpected(code_of(unpacked.error()));
          fs::remove(zip, ec);
          fs::remove(digest_marker(zip), ec);
        }
        for (const imageai::PipPackage& package : pack->pip) {
          install_set_pip(app, package);
          // pip takes a hash only inside a requirements file: one line, the pinned version and digest.
          const fs::path req = downloads / (pack->id + "-" + package.name + ".requirements.txt");
          // The line reads like "name==1.2.3 --hash=sha256:<digest>". Because --require-hashes
          // would also demand hashes for dependencies, --no-deps leaves them out, and what a pack
          // needs must be listed in its own pip entries.
          if (!write_file(req, package.name + "==" + package.version + " --hash=sha256:" + package.sha256 + "\n"))
            return core::unexpected(code_of(localai::StoreError::Disk));
          const bool ok = run_quiet(python, {"-s", "-m", "pip", "install", "--no-deps", "--require-hashes",
                                             "--disable-pip-version-check", "--no-input", "-r", req.string()});
          // Removed before the result is looked at, so a failed package leaves no file behind.
          fs::remove(req, ec);
          if (!ok) return core::unexpected(code_of(Ipc::ComfyPipFailed));
        }
      }
    }
    return {};
  };
  // A first install keeps what it has placed, and a further run continues from there; only an
  // update is undone.
  if (auto placed = place_sets(); !placed) {
    if (previous) roll_back_update(ws, *previous);
    return fail(placed.error());
  }
  install_set_test(app);
  return comfy_install_test(ws, previous);
}

JobResult comfy_install_test(const workspace::Workspace& ws, const std::optional<std::string>& previous) {
  const auto env = comfy_install_env();
  bool started = false;
  // A server that already answers is used as it is and not stopped afterwards; only one started
  // here is stopped again.
  if (load_comfy_setting(ws).mode == "installed" && view_of(*env, ws).running == "stopped")
    started = start_of(*env, ws).has_value();
  std::vector<std::string> ready;
  // The view is taken again, because the one above was made before the start and may not show what
  // the running server reports.
  for (const ComfyWorkflowState& w : view_of(*env, ws).workflows)
    if (w.ready) ready.push_back(w.id);
  if (started) stop_of(*env);
  if (!previous) return ready;

  // An update must have started here and have at least one ready workflow; a clean start with an
  // empty list is still undone. Without a previous build neither is required, and an empty list is
  // a valid result. The server is stopped before this point, so its files are not deleted under
  // it.
  if (!started || ready.empty()) {
    roll_back_update(ws, *previous);
    return fail(code_of(Ipc::ComfyUpdateFailed));
  }
  ComfySetting setting = load_comfy_setting(ws);
  // The old build stays on the disk, and remove_installed_comfy deletes it through this path. A
  // failed save does not fail the update.
  setting.previous_dir = *previous;
  if (auto saved = save_comfy_setting(ws, setting); !saved)
    core::log::warn(kLog, "setting not saved: {}", ipc::ipc_error_code(saved.error()));
  return ready;
}

// ---- repair ----

std::pair<bool, bool> repair_python_check(const imageai::ComfyInstall& install) {
  const bool torch_missing = imageai::comfy_torch_missing(install);
  const bool broken = torch_missing || !imageai::check_comfy_requirements(install).empty();
  // Missing PyTorch decides the case: then a pin file is needed, and having requirements.txt alone
  // does not make the installation repairable.
  const bool repairable = torch_missing ? imageai::find_torch_pin_file(install).has_value()
                                        : is_file(install.comfy_dir / "requirements.txt");
  return {broken, repairable};
}

std::vector<RequirementRun> repair_requirement_files(const imageai::ComfyInstall& install, bool own) {
  if (own) {
    // The studio's own build: only its hashed file, from its own wheels.
    const fs::path portable = install.comfy_dir.parent_path();
    if (!is_file(portable / "requirements-pinned.txt")) return {};
    return {{portable / "requirements-pinned.txt", portable / "wheels"}};
  }
  std::vector<RequirementRun> runs;
  // The PyTorch pin goes first, so that a requirements.txt which also lists PyTorch finds it
  // already installed instead of choosing its own build.
  if (imageai::comfy_torch_missing(install))
    if (auto pin = imageai::find_torch_pin_file(install)) runs.push_back({*pin, std::nullopt});
  if (is_file(install.comfy_dir / "requirements.txt")) runs.push_back({install.comfy_dir / "requirements.txt", std::nullopt});
  return runs;
}

core::Result<void, std::string> pip_install_requirements(AppHandle& app, const fs::path& python,
                                                         const RequirementRun& run, const std::atomic<bool>& cancel) {
  core::ChildCommand cmd;
  cmd.program = python;
  cmd.args = {"-s", "-m", "pip", "install", "--disable-pip-version-check", "--no-input"};
  if (run.links) {
    for (const char* a : {"--no-index", "--require-hashes", "--only-binary=:all:", "--find-links"}) cmd.args.emplace_back(a);
    cmd.args.push_back(run.links->string());
  }
  cmd.args.emplace_back("-r");
  cmd.args.push_back(run.file.string());
  cmd.in = core::ChildStdio::Null;
  cmd.out = core::ChildStdio::Pipe;
  // Only standard output is read; an unread error pipe could fill up and leave pip waiting
  // forever.
  cmd.err = core::ChildStdio::Null;
  cmd.die_with_parent = true;
  auto child = core::ChildProcess::spawn(cmd);
  if (!child) return core::unexpected(code_of(Ipc::ComfyPipFailed));
  const int fd = child->stdout_pipe().get();
  std::string pending;
  auto take_line = [&](std::string_view line) {
    std::string_view text = core::trim_white_space(line);
    text = core::truncate_scalars(text, kPipItemChars);
    if (!text.empty()) install_set_item(app, "repair", core::utf8_lossy(text));
  };
  bool open = true;
  bool killed = false;
  while (open) {
    pollfd p{fd, POLLIN, 0};
    // Waits at most half a second, so a silent pip still lets the cancel flag be seen. Closed
    // output also wakes the poll, and read then returns 0, which ends the loop.
    const int ready = ::poll(&p, 1, 500);
    if (ready > 0) {
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        pending.append(buf, static_cast<std::size_t>(n));
        // One read may hold several lines or part of one: "a\nb" shows "a" and keeps "b" until its
        // end arrives.
        for (auto lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n')) {
          take_line(std::string_view(pending).substr(0, lf));
          pending.erase(0, lf + 1);
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        open = false;
      }
    } else if (ready == 0 && cancel.load()) {
      child->kill();
      killed = true;
      open = false;
    } else if (ready < 0 && errno != EINTR) {
      open = false;
    }
    // A line without its end is shown in pieces rather than held without bound.
    if (pending.size() > kPipLineCap) {
      take_line(pending);
      pending.clear();
    }
  }
  if (!pending.empty()) take_line(pending);
  bool success = false;
  if (!killed) {
    // Closed output does not mean the process has ended, so its exit status is still waited for,
    // with the cancel flag checked about every 20 ms.
    for (;;) {
      auto done = child->try_wait();
      if (!done) break;
      if (*done) {
        success = (*done)->success();
        break;
      }
      if (cancel.load()) {
        child->kill();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Tested before the exit status, because a killed pip also looks like a failed one. A cancel
  // that arrives as pip succeeds counts as well, which keeps the next requirements file from
  // starting.
  if (cancel.load()) return core::unexpected(std::string("comfy.canceled"));
  if (!success) return core::unexpected(code_of(Ipc::ComfyPipFailed));
  return {};
}

JobResult run_comfy_repair(AppHandle& app, const workspace::Workspace& ws, const std::vector<RequirementRun>& runs,
                           const fs::path& python, const std::atomic<bool>& cancel) {
  for (const RequirementRun& run : runs)
    if (auto done = pip_install_requirements(app, python, run, cancel); !done) return fail(done.error());
  install_set_test(app);
  const auto env = comfy_install_env();
  const auto install = install_of(*env, ws);
  if (!install) return fail(code_of(Ipc::ComfyNotAdopted));
  // The installation is examined again, since pip can exit with 0 while PyTorch or a listed
  // package is still missing.
  if (repair_python_check(*install).first) return fail(code_of(Ipc::ComfyPipFailed));
  bool started = false;
  // Here a failed start does not fail the repair: the packages are in place, and the list is
  // simply what the view reports as ready.
  if (view_of(*env, ws).running == "stopped") started = start_of(*env, ws).has_value();
  std::vector<std::string> ready;
  for (const ComfyWorkflowState& w : view_of(*env, ws).workflows)
    if (w.ready) ready.push_back(w.id);
  if (started) stop_of(*env);
  return ready;
}

core::Result<std::shared_ptr<std::atomic<bool>>, CommandError> prepare_comfy_repair(
    const workspace::Workspace& ws, std::vector<RequirementRun>& runs, fs::path& python) {
  const auto env = comfy_install_env();
  const auto install = install_of(*env, ws);
  if (!install) return core::unexpected(CommandError(Ipc::ComfyNotAdopted));
  if (!install->python) return core::unexpected(CommandError(Ipc::ComfyPythonMissing));
  const bool own = load_comfy_setting(ws).mode == "installed";
  const auto [broken, repairable] = repair_python_check(*install);
  // Filled before the decision below, so runs may hold entries even when the repair is refused;
  // the caller must use it only on success.
  runs = repair_requirement_files(*install, own);
  // The studio's own build is repairable exactly when its hashed file is there.
  if (!broken || !(own ? !runs.empty() : repairable)) return core::unexpected(CommandError(Ipc::ComfyRepairUnavailable));
  python = *install->python;
  // Claimed last, because a refusal after the claim would leave a "running" record with no job to
  // finish it.
  return install_claim("repair");
}

// ---- removal ----

core::Result<ComfyView, CommandError> remove_installed_comfy(AppHandle& app, const workspace::Workspace& ws,
                                                             bool models) {
  const auto env = comfy_install_env();
  ComfySetting setting = load_comfy_setting(ws);
  if (setting.mode != "installed") return core::unexpected(CommandError(Ipc::ComfyNotAdopted));
  // The build kept from an update is deleted on a best-effort basis: a failure here does not stop
  // the removal.
  if (!setting.previous_dir.empty()) delete_versioned(setting.previous_dir, setting.studio_root);
  stop_of(*env);
  remove_comfy_mcp_install(ws);
  // The server is stopped first so that its files are not in use. On failure the setting is left
  // as it was, still naming the build, so the removal can be tried again.
  if (!delete_versioned(setting.comfy_dir, setting.studio_root)) return core::unexpected(CommandError(Ipc::WorkspaceIo));
  if (models && !setting.studio_root.empty()) {
    // Only the catalogue files the studio fetched (their digest marker says so), then the folders
    // that this left empty; anything else in the folder stays.
    const fs::path root(setting.studio_root);
    std::error_code ec;
    std::set<fs::path> emptied;
    for (const imageai::Model& m : catalog_of(*env).models) {
      const fs::path file = model_file_path(root, m);
      // A file the person put there has no marker and stays, unless fetch_to_file accepted it by
      // its digest and wrote one.
      if (!is_file(digest_marker(file))) continue;
      fs::remove(file, ec);
      fs::remove(digest_marker(file), ec);
      // A set, because several models share a folder and it needs checking once.
      emptied.insert(file.parent_path());
    }
    for (const fs::path& dir : emptied)
      if (fs::is_empty(dir, ec) && !ec) fs::remove(dir, ec);
    if (fs::is_empty(root / "models", ec) && !ec) fs::remove(root / "models", ec);
  }
  // A fresh setting drops the mode, the paths and the port but keeps the install folder, so the
  // next install offers the same place.
  ComfySetting kept;
  kept.studio_root = setting.studio_root;
  PELMORA_TRY(save_comfy_setting(ws, kept));
  emit_image_engine(app);
  return view_of(*env, ws);
}

// ---- token ----

bool valid_hf_token(std::string_view token) {
  const std::string_view t = core::trim_white_space(token);
  // The limits count the "hf_" prefix, so at least 17 characters must follow it. Blanks around the
  // token are tolerated in the check but not removed from the caller's string.
  if (t.size() < 20 || t.size() > 200 || !t.starts_with("hf_")) return false;
  // Written as plain ASCII ranges so the answer does not depend on the locale; a blank or line
  // break inside the token is refused.
  for (const char c : t)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace studio
