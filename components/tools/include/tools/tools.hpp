#pragma once
// Whether each tool of the manifest is usable on this PC, and installing the studio's own copy.
// Every operation blocks (file system, child processes, network) and keeps no state.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "tools/manifest.hpp"

namespace tools {

struct ToolPaths {
  std::filesystem::path tools_root;                  // <workspace>/tools: <id>/<exe> below it
  std::vector<std::filesystem::path> resource_dirs;  // searched in order for bundled files
};

// The places a candidate folder gives for bundled files: the folder itself, then its "resources".
inline std::array<std::filesystem::path, 2> expand_resource_folder(const std::filesystem::path& folder) {
  return {folder, folder / "resources"};
}

// In this order: the commands map a kind to "tools.<kind>".
enum class ToolError : std::uint8_t { unknown, no_source, hash_mismatch, download, io };
std::string_view tool_error_code(ToolError e) noexcept;  // "tools.io", ...

enum class ToolSource : std::uint8_t { studio, system };
struct Ready {
  std::filesystem::path path;
  ToolSource source = ToolSource::studio;
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct Missing {
  friend bool operator==(const Missing&, const Missing&) = default;
};
struct WrongVersion {
  std::string found;
  friend bool operator==(const WrongVersion&, const WrongVersion&) = default;
};
struct Corrupt {
  friend bool operator==(const Corrupt&, const Corrupt&) = default;
};
using ToolProbe = std::variant<Ready, Missing, WrongVersion, Corrupt>;

struct ToolState {
  std::string id;
  std::string name;
  std::string purpose_fa;
  std::string version;
  std::string licence;
  ToolProbe state;
  bool installable = false;
};

// How long a version run may take before it is killed.
inline constexpr int kVersionRunSeconds = 15;

// The studio's own copy: <tools_root>/<id>/<exe>.
std::filesystem::path own_copy(const Tool& tool, const ToolPaths& paths);
ToolProbe probe_tool(const Tool& tool, const ToolPaths& paths);
std::vector<ToolState> list_tool_states(const Manifest& manifest, const ToolPaths& paths);

// A bundled tool's file in the first resource folder that holds it; a download's source is its URL
// (the path stays empty); none without an install or a resource found.
struct SourceFound {
  std::filesystem::path file;
};
std::optional<SourceFound> tool_source(const Tool& tool, const ToolPaths& paths);

// The path of the studio's own copy, present and verified.
core::Result<std::filesystem::path, ToolError> install_tool(const Tool& tool, const ToolPaths& paths);

// ---- file operations shared with the fonts ----

// A path whose metadata reads (links followed) and that is not a folder.
bool is_file(const std::filesystem::path& p);
core::Result<std::string, std::error_code> sha256_file(const std::filesystem::path& p);
// A GET without following redirects into `dest`, writing at most `bytes` + 1 bytes; the caller
// checks size and digest. An announced length above `bytes` fails before the file is made.
core::Result<void, ToolError> download_file(const std::string& url, const std::filesystem::path& dest, std::uint64_t bytes);
// ".install-<uuid>.part" in the folder.
std::filesystem::path temporary_in(const std::filesystem::path& folder);
// Size and digest of the filled temporary file against the manifest's, then the rename over the
// target (removing an old target first). The temporary file is removed on failure.
core::Result<void, ToolError> verify_and_place(const std::filesystem::path& temp, const std::filesystem::path& target,
                                               std::uint64_t bytes, std::string_view sha256);

}  // namespace tools
