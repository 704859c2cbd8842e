/*
 * Finds or starts the ComfyUI server that the stored setting points to. A search asks local ports
 * for `/system_stats` and accepts an answer only when a listener on that port belongs to the
 * current user. `ensure_comfy_running` ties the parts together: it resolves the install, keeps a
 * server that already answers, and otherwise calls `start_comfy`, which spawns the process and
 * stores it for the studio. Both the search and the start ask `running_comfy_port` first, so the
 * studio's own process takes precedence. The list of probed ports is shared by the whole process.
 */
#include "context/localai/comfy_engine.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/log.hpp"
#include "core/runtime.hpp"
#include "json/value.hpp"
#include "pelmora/http.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;

constexpr std::chrono::seconds kStartTimeLimit{180};
constexpr std::chrono::milliseconds kStatsTimeLimit{2000};
// 1 << 20 is 1048576 bytes. With the two-second limit it bounds what an unrelated server on a
// probed port can cost a search.
constexpr std::size_t kStatsBodyCap = std::size_t{1} << 20;

// `mutex` guards `ports`; read and replace the list through `comfy_probe_ports` and
// `set_comfy_probe_ports`, which take the lock.
struct ProbePorts {
  std::mutex mutex;
  std::vector<std::uint16_t> ports{kDefaultComfyPort, 8000};
};

ProbePorts& probe_ports() {
  static ProbePorts ports;
  return ports;
}

// Whether a /proc/net/tcp* table lists a socket listening on `port` owned by `uid`.
bool table_has_listener_of(const char* table, std::uint16_t port, uid_t uid) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned long owner = 0;
    // The owner's uid is the eighth column, so the seven before it are read only to reach it. A
    // row that does not parse is skipped.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner)) continue;
    if (state != "0A") continue;  // LISTEN
    // The local address is hexadecimal `address:port`: `0100007F:1F40` gives 0x1F40, port 8000.
    const auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    unsigned long local_port = 0;
    try {
      local_port = std::stoul(local.substr(colon + 1), nullptr, 16);
    } catch (const std::exception&) {
      continue;
    }
    if (local_port == port && owner == uid) return true;
  }
  return false;
}

// Gives the same port back when it can be listened on at loopback. A socket that cannot be created
// counts as a port in use, so the caller falls back to another one.
std::optional<std::uint16_t> bindable_port(std::uint16_t port) {
  // Binding tells whether another listener holds the port; the socket is closed at once.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  if (!free) return std::nullopt;
  return port;
}

bool create_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // `create_directories` returns false for a folder that already exists, so success is judged by
  // the error code and the folder itself.
  return !ec && fs::is_directory(dir, ec);
}

}  // namespace

std::vector<std::uint16_t> comfy_probe_ports() {
  auto& p = probe_ports();
  // The caller gets a copy, so it can probe without holding the lock; a change made meanwhile
  // affects later searches only.
  std::lock_guard lock(p.mutex);
  return p.ports;
}

void set_comfy_probe_ports(std::vector<std::uint16_t> ports) {
  auto& p = probe_ports();
  std::lock_guard lock(p.mutex);
  p.ports = std::move(ports);
}

bool listener_is_own_user(std::uint16_t port) {
  const uid_t uid = ::getuid();
  // An IPv6 socket is listed only in the tcp6 table, even when it also takes IPv4 connections, so
  // both are read.
  return table_has_listener_of("/proc/net/tcp", port, uid) || table_has_listener_of("/proc/net/tcp6", port, uid);
}

// `path` must start with a slash, as it is appended straight to the port. A failed request and a
// body that is not JSON both give none, so callers cannot tell them apart.
std::optional<nlohmann::json> comfy_get_json(std::uint16_t port, std::string_view path, std::chrono::milliseconds limit,
                                             std::size_t body_cap) {
  pelmora::HttpProfile profile;
  profile.total_timeout = limit;
  profile.body_cap = body_cap;
  profile.compressed = false;
  const auto http = pelmora::HttpClient::create(core::Runtime::global(), std::move(profile));
  if (!http) return std::nullopt;
  auto answer = http->perform(pelmora::HttpRequest("GET", "http://127.0.0.1:" + std::to_string(port) + std::string(path)));
  if (!answer) return std::nullopt;
  auto body = pjson::parse_value(answer->body);
  if (!body) return std::nullopt;
  return std::move(*body);
}

std::optional<nlohmann::json> comfy_system_stats(std::uint16_t port) {
  return comfy_get_json(port, "/system_stats", kStatsTimeLimit, kStatsBodyCap);
}

std::optional<nlohmann::json> own_comfy_system_stats(std::uint16_t port) {
  auto stats = comfy_system_stats(port);
  // Asked after the answer, so that a port nobody listens on costs no read of the socket tables.
  if (!stats || !listener_is_own_user(port)) return std::nullopt;
  return stats;
}

// None means either that no ComfyUI is chosen or that none is found in its folder any more; the
// folder is examined anew on each call.
std::optional<imageai::ComfyInstall> configured_comfy_install(const workspace::Workspace& ws) {
  const ComfySetting setting = load_comfy_setting(ws);
  if (setting.mode != "installed" && setting.mode != "adopted") return std::nullopt;
  auto install = imageai::find_comfy_install(fs::path(setting.comfy_dir));
  if (!install) return std::nullopt;
  if (const auto file = studio_model_paths_file(ws)) {
    std::ifstream in(*file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that cannot be opened skips the merge. Otherwise the studio's folders go after the
    // install's own, without duplicates: `[a, b]` merged with `[b, c]` gives `[a, b, c]`.
    if (in) {
      const fs::path base = file->has_parent_path() ? file->parent_path() : fs::path(".");
      for (const auto& [kind, folders] : imageai::read_extra_model_paths(text.str(), base)) {
        auto& listed = install->folders[kind];
        for (const fs::path& folder : folders)
          if (std::find(listed.begin(), listed.end(), folder) == listed.end()) listed.push_back(folder);
      }
    }
  }
  return install;
}

RunningComfy find_running_comfy(const workspace::Workspace& ws, const std::optional<imageai::ComfyInstall>& install) {
  if (const auto port = running_comfy_port()) return ComfyStudioRunning{*port};
  // The remembered port goes first and is not probed twice: 8000 stored and 9000, 8000 in the
  // probe list give 8000, 9000.
  std::vector<std::uint16_t> candidates;
  if (const auto stored = load_comfy_setting(ws).port) candidates.push_back(*stored);
  for (std::uint16_t p : comfy_probe_ports())
    if (std::find(candidates.begin(), candidates.end(), p) == candidates.end()) candidates.push_back(p);
  for (std::uint16_t port : candidates) {
    auto stats = own_comfy_system_stats(port);
    if (!stats) continue;
    // The user may run several ComfyUIs, so one from another folder is passed over. Without an
    // install, the first answer wins.
    if (install && !imageai::comfy_dir_from_stats(*stats, install->comfy_dir)) continue;
    return ComfyExternalRunning{std::move(*stats), port};
  }
  return ComfyStopped{};
}

core::Result<std::uint16_t, CommandError> start_comfy(const workspace::Workspace& ws) {
  const auto install = configured_comfy_install(ws);
  if (!install) return refusal(Ipc::ComfyNotAdopted);
  if (!install->python) return refusal(Ipc::ComfyPythonMissing);
  // Returns the live process's port instead of starting a second one. Servers started outside the
  // studio are not looked for here; `ensure_comfy_running` does that first.
  if (const auto live = running_comfy_port()) return *live;
  if (imageai::comfy_torch_missing(*install)) return refusal(Ipc::ComfyBroken);

  std::optional<std::uint16_t> port;
  // Trying the recorded MCP port first keeps that record in step with the server; if the port is
  // taken, any free one serves.
  if (const auto mcp_port = load_comfy_setting(ws).mcp_port) port = bindable_port(*mcp_port);
  if (!port) port = localai::free_local_port();
  if (!port) return refusal(Ipc::ComfyStartFailed);

  const fs::path input = ws.root() / "comfy" / "input";
  const fs::path output = ws.root() / "comfy" / "output";
  if (!create_folder(input) || !create_folder(output)) return refusal(Ipc::WorkspaceIo);

  // `-s` is for Python and must precede the script; it leaves out the user's site-packages, which
  // could otherwise shadow the install's own packages.
  std::vector<std::string> args = {"-s",
                                   (install->comfy_dir / "main.py").string(),
                                   "--listen",
                                   std::string(localai::kLocalHost),
                                   "--port",
                                   std::to_string(*port),
                                   "--disable-auto-launch",
                                   "--input-directory",
                                   input.string(),
                                   "--output-directory",
                                   output.string()};
  if (install->user_dir) {
    args.emplace_back("--base-directory");
    args.push_back(install->user_dir->string());
  }
  // Only an adopted ComfyUI is given the studio's model folders as an argument here.
  if (load_comfy_setting(ws).mode == "adopted") {
    if (const auto paths = studio_model_paths_file(ws)) {
      args.emplace_back("--extra-model-paths-config");
      args.push_back(paths->string());
    }
  }
  auto child = localai::spawn_until_healthy(*install->python, args, install->comfy_dir, *port, "/system_stats",
                                            kStartTimeLimit, ws.logs_dir() / "comfyui.log");
  if (!child) {
    core::log::warn("studio_lib::commands::comfy", "ComfyUI did not start: {}", localai::spawn_error_name(child.error()));
    return refusal(child.error() == localai::SpawnError::Timeout ? Ipc::ComfyStartTimeout : Ipc::ComfyStartFailed);
  }
  // The port is read before the move, since `child` must not be relied on afterwards.
  const std::uint16_t started = child->port;
  store_comfy_process(std::move(*child));
  return started;
}

core::Result<void, CommandError> ensure_comfy_running(const workspace::Workspace& ws,
                                                      const std::function<void()>& before_start) {
  const auto install = configured_comfy_install(ws);
  if (!install) return refusal(Ipc::ComfyNotAdopted);
  const RunningComfy running = find_running_comfy(ws, install);
  if (std::holds_alternative<ComfyStudioRunning>(running)) return {};
  if (const auto* external = std::get_if<ComfyExternalRunning>(&running)) {
    auto stored = workspace::get_setting<ComfySetting>(ws, kComfySettingKey);
    if (!stored || !*stored) return {};
    ComfySetting setting = std::move(**stored);
    // The port is saved only when it changed, so repeated calls do not rewrite the setting. The
    // next search then probes it first.
    if (setting.port == external->port) return {};
    setting.port = external->port;
    return save_comfy_setting(ws, setting);
  }
  // Called only when a start is about to be tried, never for a server already running; the start
  // may still be refused afterwards.
  if (before_start) before_start();
  auto started = start_comfy(ws);
  if (!started) return refusal(started.error());
  return {};
}

}  // namespace studio
