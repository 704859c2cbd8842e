#pragma once
// `shim.json`: the one configuration of the launcher `wendle`, in the folder of the launcher copies.
// The studio writes it (indented, members in the order below) when it sets up the ComfyUI MCP
// server; every copy reads it at each start. The reader takes the members in any order (or the
// seven values as an array in member order), skips members it does not know and refuses a doubled
// or missing one; every failure is the same unusable configuration.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "json/describe.hpp"

namespace shim {

inline constexpr std::string_view kConfigFile = "shim.json";
// The empty file in the ComfyUI folder that marks it as one the studio installed.
inline constexpr std::string_view kInstalledMarker = ".pelmora-studio-installed";
// The launcher program beside the studio, and the copies the studio places (the keys of `entries`).
inline constexpr std::string_view kLauncherProgram = "wendle";
inline constexpr std::string_view kComfyLauncher = "comfy";
inline constexpr std::string_view kComfyMcpLauncher = "comfy-mcp";

struct ShimConfig {
  std::filesystem::path python;     // the interpreter to start
  std::filesystem::path site;       // the packages' folder, added as a site folder
  std::filesystem::path home;       // Python's private home
  std::filesystem::path comfy_dir;  // the ComfyUI folder holding the marker
  std::uint16_t port = 0;           // ComfyUI's HTTP port on 127.0.0.1
  std::filesystem::path bin_dir;    // the folder of the launcher copies
  std::map<std::string, std::string> entries;  // launcher name -> "module:function"
  friend bool operator==(const ShimConfig&, const ShimConfig&) = default;
};

// `shim.json` in `folder`; none when it is missing, unreadable, not valid UTF-8 or not a valid
// configuration.
std::optional<ShimConfig> read_shim_config(const std::filesystem::path& folder);

struct ShimError {
  enum class Kind : std::uint8_t {
    Encode,  // a path whose name is not valid UTF-8 cannot be written
    Io,      // the file system refused
  };
  Kind kind = Kind::Io;
  std::string detail;  // the JSON writer's message, or the system's text
};

// The configuration as `shim.json` holds it: indented by two spaces, no line feed at the end.
core::Result<std::string, ShimError> shim_config_text(const ShimConfig& config);

// Writes `shim.json` into `folder` (made when missing) through a new file beside it renamed over
// the old one: on failure the former file stays as it was.
core::Result<void, ShimError> write_shim_config(const std::filesystem::path& folder, const ShimConfig& config);

// Copies the launcher program into `bin_dir` as `name` (a single file name), replacing a file of
// that name: written to a new file in `bin_dir`, made executable (0755), flushed, then renamed over
// the target, so that a copy someone starts meanwhile is either the old one or the whole new one.
core::Result<void, ShimError> place_launcher_copy(const std::filesystem::path& launcher,
                                                  const std::filesystem::path& bin_dir, std::string_view name);

// The launcher program in `program_dir` (the folder of the running studio) when it is a regular
// file there; none otherwise.
std::optional<std::filesystem::path> find_shim_launcher(const std::filesystem::path& program_dir);

}  // namespace shim

template <>
struct pjson::Describe<shim::ShimConfig> {
  using R = shim::ShimConfig;
  static constexpr auto desc = pjson::record<R>(
      "ShimConfig", pjson::Unknown::Skip, pjson::fld<&R::python>("python"), pjson::fld<&R::site>("site"),
      pjson::fld<&R::home>("home"), pjson::fld<&R::comfy_dir>("comfy_dir"), pjson::fld<&R::port>("port"),
      pjson::fld<&R::bin_dir>("bin_dir"), pjson::fld<&R::entries>("entries"));
};
