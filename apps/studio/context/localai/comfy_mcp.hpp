#pragma once
// The community MCP server beside the studio's own ComfyUI: the pinned lock it is installed from,
// the install's one process-wide progress, the status the page shows, the install job that fetches
// the wheels, installs them offline with the ComfyUI's own Python into the studio's "comfy-mcp"
// folder and places the launcher copies, and taking it out when the ComfyUI it served goes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "context/localai/comfy_setting.hpp"
#include "lib/codec.hpp"
#include "localai/store.hpp"
#include "records/comfy_mcp_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class AppHandle;

// ---- the lock ----

// The lock in use: the one compiled in (read once), unless another was put in its place.
std::shared_ptr<const Lock> comfy_mcp_lock();
// Puts `lock` in place of the compiled one (none: back to the compiled one).
void use_comfy_mcp_lock(std::optional<Lock> lock);
// Every wheel is pinned (a digest of 64 lower-case hexadecimal digits) and there is at least one.
bool comfy_mcp_lock_pinned(const Lock& lock);
// One line "<name>==<version> --hash=sha256:<sha256>\n" per wheel, in lock order.
std::string comfy_mcp_requirements(const Lock& lock);

// ---- folders and the install context ----

struct ComfyMcpPaths {
  std::filesystem::path root;          // <studio_root>/comfy-mcp
  std::filesystem::path wheels;        // the downloaded wheels
  std::filesystem::path site;          // pip's target folder
  std::filesystem::path home;          // the launched Python's private home
  std::filesystem::path config_ini;    // <home>/.config/comfy-cli/config.ini
  std::filesystem::path bin;           // the launcher copies and shim.json
  std::filesystem::path requirements;  // <root>/requirements.txt
};
ComfyMcpPaths comfy_mcp_paths(const std::filesystem::path& studio_root);

struct ComfyMcpContext {
  std::filesystem::path studio_root;
  std::filesystem::path comfy_dir;
  std::filesystem::path python;  // <parent of comfy_dir>/python_embeded/bin/python
  friend bool operator==(const ComfyMcpContext&, const ComfyMcpContext&) = default;
};

// Only for the studio's own ComfyUI ("installed") whose folder lies strictly inside a non-empty
// studio root.
std::optional<ComfyMcpContext> comfy_mcp_context(const ComfySetting& setting);
// "3.<minor>" from the pyvenv.cfg of the environment that holds `python` (<env>/bin/python).
std::optional<std::string> venv_python_version(const std::filesystem::path& python);
// The context when the lock is pinned, the Python is the lock's version and is there:
// "comfy.mcp_unavailable", "comfy.mcp_python_mismatch", "comfy.python_missing".
core::Result<ComfyMcpContext, CommandError> comfy_mcp_precheck(const workspace::Workspace& ws);

// ---- progress and status ----

ComfyMcpProgress comfy_mcp_progress();
// Replaces the progress, then sends "comfy-mcp" with the new record.
void set_comfy_mcp_progress(AppHandle& app, ComfyMcpProgress next);
// Back to idle, then "comfy-mcp" with the idle record.
void reset_comfy_mcp_progress(AppHandle& app);
// Unless an install holds it, the progress becomes "installing" with nothing done (no event).
bool claim_comfy_mcp_progress();
// The status the page shows; never fails.
ComfyMcpStatus comfy_mcp_view(const workspace::Workspace& ws);

// ---- files ----

// The marker in the ComfyUI folder, the private comfy-cli configuration and shim.json.
core::Result<void, CommandError> write_comfy_mcp_files(const ComfyMcpContext& ctx, const Lock& lock,
                                                       std::uint16_t port);
// Deletes <studio_root>/comfy-mcp when it is a folder (not a link); nothing for an empty root.
void delete_comfy_mcp_folder(const std::filesystem::path& studio_root);

// When the setting records an MCP install, deletes the studio's "comfy-mcp" folder and clears
// the record's MCP members.
void remove_comfy_mcp_install(const workspace::Workspace& ws);
// After the installation changed: rewrites the launcher files for it, or removes the install.
void repoint_comfy_mcp(const workspace::Workspace& ws);

// ---- the install ----

// Where the install looks beyond the workspace.
struct ComfyMcpPlaces {
  std::filesystem::path program_dir;   // the folder holding the launcher program
  std::filesystem::path user_config;   // the person's own comfy-cli configuration
  localai::DownloadOptions download;   // for the wheels
};
// The running program's folder, $XDG_CONFIG_HOME (else ~/.config)/comfy-cli/config.ini, a connect
// time-out of 20 seconds.
ComfyMcpPlaces default_comfy_mcp_places();

struct ComfyMcpClaim {
  ComfyMcpContext ctx;
  std::uint16_t port = 0;
};
// The checks before an install, a free port, then the claim of the progress (no event):
// the precheck's errors, "comfy.start_failed", "comfy.mcp_busy".
core::Result<ComfyMcpClaim, CommandError> claim_comfy_mcp_install(const workspace::Workspace& ws);
// The install job of a claim, to its end (blocking): progress events, the setting on success,
// the folder deleted and the MCP members cleared on failure; "image-engine" at the end.
void install_comfy_mcp(AppHandle& app, const workspace::Workspace& ws, const ComfyMcpClaim& claim,
                       const ComfyMcpPlaces& places);
// Whether a program's version answer names at least major.minor: the text, or its member
// "version" when it is a JSON object; the first word that starts with a digit is read.
bool cli_version_at_least(std::string_view text, std::uint32_t major, std::uint32_t minor);
// Whether an install holds the progress.
bool comfy_mcp_installing();

}  // namespace studio
