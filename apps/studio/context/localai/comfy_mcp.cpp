/*
 * Manages the comfy-mcp add-on of a ComfyUI that the studio installed itself: which pinned wheels
 * it uses, where its files go, and what state it is in. The stored ComfySetting is turned into a
 * context of root, ComfyUI folder and Python, and both the precheck and the file writer work from
 * that. An install passes the precheck, claims the progress record, and reports through it. The
 * lock in use and the progress are shared by the whole process, each under its own mutex. When
 * ComfyUI moves, the files are written again for the new place or the add-on is removed.
 */
#include "context/localai/comfy_mcp.hpp"

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/app_handle.hpp"
#include "shim/config.hpp"
#include "lib/native_events.hpp"

namespace studio {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;

namespace {

constexpr std::string_view kTarget = "studio_lib::context::comfy_mcp";

// The lock this build carries. The server's wheels for this system are not pinned in it yet, so
// the install answers "comfy.mcp_unavailable" until they are.
constexpr std::string_view kCompiledLock = R"({
  "schema": "pelmora.pinned-python/1",
  "note": "Wheels for the server and comfy-cli, pinned by size and SHA-256, installed offline with the studio's ComfyUI Python.",
  "package": {
    "name": "comfy-mcp",
    "source": "https://pypi.org/project/comfy-mcp/",
    "version": "0.10.0",
    "licence": "AGPL-3.0-or-later OR LicenseRef-Comfy-Commercial"
  },
  "comfy_cli": "1.23.0",
  "python": "3.11",
  "entry_points": {
    "comfy": "comfy_cli.__main__:main",
    "comfy-mcp": "comfy_mcp.server:main"
  },
  "wheels": []
})";

std::mutex g_lock_mutex;
// Null means that no replacement is set and the compiled lock applies.
std::shared_ptr<const Lock> g_lock_in_use;

// Parsed once, on first use. The text is part of the program, so a parse failure cannot be mended
// at run time and ends the process.
std::shared_ptr<const Lock> compiled_lock() {
  static const std::shared_ptr<const Lock> lock = [] {
    auto read = pjson::from_text<Lock>(kCompiledLock);
    if (!read) {
      core::log::error(kTarget, "the comfy-mcp lock is valid JSON: {}", read.error().message());
      std::abort();
    }
    return std::make_shared<const Lock>(std::move(*read));
  }();
  return lock;
}

std::mutex g_progress_mutex;
ComfyMcpProgress g_progress;

void emit_progress(AppHandle& app, const ComfyMcpProgress& progress) {
  emit_event(app, events::comfy_mcp, progress);
}

bool write_text_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the result is read, because buffered bytes may reach the disk only now and a
  // full disk would show up here.
  out.close();
  return static_cast<bool>(out);
}

// `inner` lies below `outer`, compared folder by folder.
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  // Normalising folds ".." first, so /s/../x counts as /x and is not inside /s. Only the path text
  // is compared; the disk is not read.
  const fs::path a = inner.lexically_normal();
  const fs::path b = outer.lexically_normal();
  auto ai = a.begin();
  // Whole names are compared, so /s/comfyui is not inside /s/comfy, as a plain prefix test would
  // claim.
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty() && std::next(bi) == b.end()) break;  // a trailing "/"
    if (ai == a.end() || *ai != *bi) return false;
  }
  // Something must remain after the outer path. An empty last part is only a trailing "/", so a
  // folder is not inside itself.
  for (; ai != a.end(); ++ai)
    if (!ai->empty()) return true;
  return false;
}

}  // namespace

// ---- the lock ----

std::shared_ptr<const Lock> comfy_mcp_lock() {
  {
    std::lock_guard lock(g_lock_mutex);
    if (g_lock_in_use) return g_lock_in_use;
  }
  return compiled_lock();
}

// An empty optional goes back to the compiled lock. Callers that already hold the former lock keep
// it alive through their shared_ptr.
void use_comfy_mcp_lock(std::optional<Lock> lock) {
  std::lock_guard hold(g_lock_mutex);
  g_lock_in_use = lock ? std::make_shared<const Lock>(std::move(*lock)) : nullptr;
}

bool comfy_mcp_lock_pinned(const Lock& lock) {
  // Without this test an empty wheel list would pass the loop and count as pinned.
  if (lock.wheels.empty()) return false;
  for (const Wheel& w : lock.wheels)
    if (!localai::is_pinned(w.sha256)) return false;
  return true;
}

std::string comfy_mcp_requirements(const Lock& lock) {
  std::string out;
  for (const Wheel& w : lock.wheels) out += w.name + "==" + w.version + " --hash=sha256:" + w.sha256 + "\n";
  return out;
}

// ---- folders and the install context ----

ComfyMcpPaths comfy_mcp_paths(const fs::path& studio_root) {
  // Everything lies below one root, so deleting that folder takes the whole add-on away. The
  // comfy-cli configuration sits in a home of its own there, apart from the user's.
  ComfyMcpPaths p;
  p.root = studio_root / "comfy-mcp";
  p.wheels = p.root / "wheels";
  p.site = p.root / "site";
  p.home = p.root / "home";
  p.config_ini = p.home / ".config" / "comfy-cli" / "config.ini";
  p.bin = p.root / "bin";
  p.requirements = p.root / "requirements.txt";
  return p;
}

std::optional<ComfyMcpContext> comfy_mcp_context(const ComfySetting& setting) {
  // Only a ComfyUI that the studio installed, with both folders stored, can carry the add-on.
  if (setting.mode != "installed" || setting.studio_root.empty() || setting.comfy_dir.empty()) return std::nullopt;
  const fs::path root(setting.studio_root);
  const fs::path comfy(setting.comfy_dir);
  if (!strictly_inside(comfy, root)) return std::nullopt;
  fs::path folder = comfy.lexically_normal();
  // "/s/v1/ComfyUI/" ends in an empty name, and its parent_path is only the same folder without
  // the slash. Dropping the slash first makes the next step reach /s/v1.
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing "/"
  const fs::path parent = folder.parent_path();
  if (parent.empty()) return std::nullopt;
  // Python is a sibling of the ComfyUI folder: /s/v1/ComfyUI gives
  // /s/v1/python_embeded/bin/python.
  return ComfyMcpContext{root, comfy, parent / "python_embeded" / "bin" / "python"};
}

std::optional<std::string> venv_python_version(const fs::path& python) {
  // pyvenv.cfg lies in the environment's root, two levels above bin/python. Reading it gives the
  // version without starting the interpreter.
  std::ifstream in(python.parent_path().parent_path() / "pyvenv.cfg");
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = core::trim_white_space(line);
    const auto eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = core::trim_white_space(l.substr(0, eq));
    // Python's own venv writes "version", while virtualenv writes "version_info".
    if (key != "version" && key != "version_info") continue;
    const std::string_view value = core::trim_white_space(l.substr(eq + 1));
    // "3.11.2": the major number 3, then the minor's digits.
    if (!value.starts_with("3.")) return std::nullopt;
    // Starts after "3." and runs over the digits: "3.11.2" stops at index 4 and gives "3.11", the
    // form the lock uses. No digit at all gives no version.
    std::size_t end = 2;
    while (end < value.size() && value[end] >= '0' && value[end] <= '9') ++end;
    if (end == 2) return std::nullopt;
    return std::string(value.substr(0, end));
  }
  return std::nullopt;
}

core::Result<ComfyMcpContext, CommandError> comfy_mcp_precheck(const workspace::Workspace& ws) {
  auto ctx = comfy_mcp_context(load_comfy_setting(ws));
  const auto lock = comfy_mcp_lock();
  if (!ctx || !comfy_mcp_lock_pinned(*lock)) return refusal(Ipc::ComfyMcpUnavailable);
  const auto version = venv_python_version(ctx->python);
  // A pyvenv.cfg that is missing or unreadable is refused as a mismatch too, before the
  // interpreter file is looked at.
  if (!version || *version != lock->python) return refusal(Ipc::ComfyMcpPythonMismatch);
  std::error_code ec;
  if (!fs::is_regular_file(ctx->python, ec)) return refusal(Ipc::ComfyPythonMissing);
  return std::move(*ctx);
}

// ---- progress and status ----

ComfyMcpProgress comfy_mcp_progress() {
  std::lock_guard lock(g_progress_mutex);
  return g_progress;
}

bool comfy_mcp_installing() { return comfy_mcp_progress().state == "installing"; }

// Replaces the progress under its lock and sends the new record after releasing it.
void set_comfy_mcp_progress(AppHandle& app, ComfyMcpProgress next) {
  {
    std::lock_guard lock(g_progress_mutex);
    // Copied, not moved, because the same record is sent once the mutex is free.
    g_progress = next;
  }
  emit_progress(app, next);
}

void reset_comfy_mcp_progress(AppHandle& app) { set_comfy_mcp_progress(app, ComfyMcpProgress{}); }

// The busy test and the claim under one hold of the lock.
bool claim_comfy_mcp_progress() {
  std::lock_guard lock(g_progress_mutex);
  if (g_progress.state == "installing") return false;
  // A fresh record clears what an earlier run left behind. No event is sent here, and further
  // claims fail until the holder sets another state.
  g_progress = ComfyMcpProgress{};
  g_progress.state = "installing";
  return true;
}

ComfyMcpStatus comfy_mcp_view(const workspace::Workspace& ws) {
  const ComfySetting setting = load_comfy_setting(ws);
  const auto lock = comfy_mcp_lock();
  ComfyMcpStatus s;
  s.progress = comfy_mcp_progress();
  s.licence = lock->package.licence;
  s.source = lock->package.source;
  s.version = lock->package.version;
  s.comfy_cli = lock->comfy_cli;
  for (const Wheel& w : lock->wheels) s.bytes += w.bytes;
  const auto ctx = comfy_mcp_context(setting);
  // The order decides: a running install hides everything else, a missing context or unpinned lock
  // comes before the stored switch, and an old failure shows only while the add-on is off.
  if (s.progress.state == "installing") {
    s.state = "installing";
  } else if (!ctx || !comfy_mcp_lock_pinned(*lock)) {
    s.state = "unavailable";
  } else if (setting.mcp) {
    s.state = "on";
    s.mcp_exe = core::utf8_lossy((comfy_mcp_paths(ctx->studio_root).bin / shim::kComfyMcpLauncher).native());
    s.port = setting.mcp_port;
  } else if (s.progress.state == "failed") {
    s.state = "failed";
  } else {
    s.state = "off";
  }
  return s;
}

// ---- files ----

core::Result<void, CommandError> write_comfy_mcp_files(const ComfyMcpContext& ctx, const Lock& lock,
                                                       std::uint16_t port) {
  const ComfyMcpPaths p = comfy_mcp_paths(ctx.studio_root);
  std::error_code ec;
  // An empty marker file in the ComfyUI folder, which must already exist since it is not created
  // here.
  if (!write_text_file(ctx.comfy_dir / shim::kInstalledMarker, "")) return refusal(Ipc::LocalAiDisk);
  fs::create_directories(p.config_ini.parent_path(), ec);
  if (ec) return refusal(Ipc::LocalAiDisk);
  const std::string config = "[DEFAULT]\ndefault_workspace = " + core::utf8_lossy(ctx.comfy_dir.native()) +
                             "\nenable_tracking = False\n";
  if (!write_text_file(p.config_ini, config)) return refusal(Ipc::LocalAiDisk);
  fs::create_directories(p.bin, ec);
  if (ec) return refusal(Ipc::LocalAiDisk);
  shim::ShimConfig shim;
  shim.python = ctx.python;
  shim.site = p.site;
  shim.home = p.home;
  shim.comfy_dir = ctx.comfy_dir;
  shim.port = port;
  shim.bin_dir = p.bin;
  shim.entries = lock.entry_points;
  if (!shim::write_shim_config(p.bin, shim)) return refusal(Ipc::LocalAiDisk);
  return {};
}

void delete_comfy_mcp_folder(const fs::path& studio_root) {
  if (studio_root.empty()) return;
  const fs::path folder = comfy_mcp_paths(studio_root).root;
  std::error_code ec;
  // symlink_status does not follow links, so a link with this name is left alone and only a real
  // folder is deleted. The empty root was refused above because the path would then be relative to
  // the working directory.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  fs::remove_all(folder, ec);
  if (ec) core::log::warn(kTarget, "comfy-mcp folder not deleted: {}", ec.message());
}

void remove_comfy_mcp_install(const workspace::Workspace& ws) {
  auto setting = load_comfy_setting(ws);
  // A stored port alone is enough to go on, so leftovers are cleared even when the switch is
  // already off.
  if (!setting.mcp && !setting.mcp_port) return;
  delete_comfy_mcp_folder(setting.studio_root);
  setting.mcp = false;
  setting.mcp_port.reset();
  if (!save_comfy_setting(ws, setting)) core::log::warn(kTarget, "comfy setting not stored after the MCP removal");
}

void repoint_comfy_mcp(const workspace::Workspace& ws) {
  const ComfySetting setting = load_comfy_setting(ws);
  if (!setting.mcp) return;
  const auto lock = comfy_mcp_lock();
  if (const auto ctx = comfy_mcp_context(setting)) {
    const auto version = venv_python_version(ctx->python);
    // The installed packages fit one Python minor version, so the files are rewritten only if the
    // new environment has the one the lock names. A missing context, another version or a failed
    // write all fall through to the removal.
    if (version && *version == lock->python && write_comfy_mcp_files(*ctx, *lock, setting.mcp_port.value_or(0)))
      return;
  }
  remove_comfy_mcp_install(ws);
}

}  // namespace studio
