#pragma once
// The photo engine `lumara-cli` found on this machine and run once per command: where it is
// looked for, the check of its pinned version, one watched child run with a time limit, the
// extension rule of document paths, and the three one-shot commands (inspect a document, put a
// picture into a smart object, and the same after turning a pixel layer into one).
//
// Document paths reach the engine as safe relative paths; the child's working folder is the root
// they are relative to. Every call blocks its thread until the child has ended or its limit passed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumara/error.hpp"
#include "lumara/records.hpp"

namespace lumara {

// The version this program is pinned to, and the engine's file name.
inline constexpr std::string_view kEngineVersion = "0.8.2";
inline constexpr std::string_view kEngineFileName = "lumara-cli";
// Where a machine-wide installation lies.
inline constexpr std::string_view kEngineFixedPath = "/opt/lumara/lumara-cli";
// A one-shot run's standard output and one session answer line are refused beyond this.
inline constexpr std::size_t kMaxEngineOutputBytes = std::size_t{64} << 20;
// Of a one-shot run's standard error only the end is kept.
inline constexpr std::size_t kKeptErrorBytes = std::size_t{64} << 10;

// The time limits of the driver; tests make them smaller.
struct EngineLimits {
  std::chrono::milliseconds version_check{15000};  // the "--version" run
  std::chrono::milliseconds run{120000};           // "info" and "run"
  std::chrono::milliseconds request{60000};        // one session answer
  std::chrono::milliseconds close{2000};           // a session's engine ending after its input closes
  std::chrono::milliseconds poll{20};              // the interval of every wait that polls
};

struct EngineLocation {
  std::filesystem::path path;  // the executable as found
  std::string version;         // always kEngineVersion when found
  // The drawing version the engine tells beside its version, raised with every change to what it
  // draws, names or boxes; none for an engine that tells none.
  std::optional<std::uint32_t> drawing{};
  friend bool operator==(const EngineLocation&, const EngineLocation&) = default;
};

// Where a caller keeps the engine's words of the first refusal that was the machine's
// (EngineError::Unavailable) among the operations it ran with these settings, or of a warning it
// found so (refusal_cause): for a run that says once why it decided nothing. Shared by the threads
// of those operations.
class MachineFaults {
 public:
  void note(std::string_view words);
  std::optional<std::string> first() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> first_;
};

// What every engine operation needs: the engine found and the limits it runs under, and where its
// refusals that were the machine's are kept, when the caller asks.
struct EngineSettings {
  EngineLocation location;
  EngineLimits limits;
  std::shared_ptr<MachineFaults> faults{};
};

// The places the engine is looked for, filled by the program that runs it (from its environment
// and its default workspace folder) or by a test.
struct EngineSearch {
  std::optional<std::filesystem::path> explicit_path;
  // The default workspace folder: its "tools/lumara/lumara-cli" is the per-user installation.
  std::optional<std::filesystem::path> workspace_root;
  std::filesystem::path fixed_path{std::string(kEngineFixedPath)};
  std::optional<std::string> path_list;  // the PATH variable
  // A file this process has already checked and found at the pinned version is taken without
  // running it again while it is the same file: the same path, device, inode, size and times of
  // change. For callers that locate the engine for every item of a long run.
  bool reuse_checked_version = false;

  // PATH from this process's environment, the given workspace folder, the fixed path.
  static EngineSearch from_environment(std::optional<std::filesystem::path> workspace_root);
};

// The candidate files in search order: the explicit path, the workspace's copy, the fixed path,
// then each PATH entry joined with the file name. Empty and relative PATH entries are skipped: they
// would name whatever file of that name lies in the current folder.
std::vector<std::filesystem::path> engine_candidates(const EngineSearch& search);

// The first candidate that exists as a regular file, checked by running it with "--version": the
// version must be kEngineVersion (else VersionMismatch); output that names no version is Missing,
// and an error of the run itself is returned unchanged. Later candidates are not tried. With
// `reuse_checked_version`, a file that passed the check before is not run again (see above).
EngineResult<EngineLocation> locate_engine(const EngineSearch& search, const EngineLimits& limits = {});

// The version in the engine's "--version" output: trimmed, "lumara-cli", white space, then a word
// of three dot-separated runs of ASCII digits ("lumara-cli 0.8.2 (x64)" gives "0.8.2").
std::optional<std::string> parse_engine_version(std::string_view output);
// The drawing version in the same output: the words "(drawing" and a number of ASCII digits with
// ")" after the version ("lumara-cli 0.8.2 (drawing 3)" gives 3); none when it tells none.
std::optional<std::uint32_t> parse_engine_drawing(std::string_view output);

// One child run.
struct EngineCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;  // empty: this process's
};

// Runs the command with its input on the null device and both output pipes drained while it runs.
// The exit is checked before the clock on every round. Exit 0 gives the standard output; any other
// exit Rejected with the last non-blank line of standard error (or "non-zero exit"); an end by a
// signal Crashed, whatever it wrote; a run longer
// than `limit` is killed and gives Timeout; Start when it cannot be started; Io (after killing it)
// when its exit cannot be asked; Protocol (after killing it) when it writes more than 64 MiB.
EngineResult<std::string> run_engine_once(const EngineCommand& command, std::chrono::milliseconds limit,
                                          std::chrono::milliseconds poll = std::chrono::milliseconds(20));

// The safe form of a document path whose extension is `ext` (ASCII case ignored). A wrong or missing
// extension is OutputFormat when `ext` is "png", else Path with invalid_character.
EngineResult<std::string> check_engine_path(std::string_view rel, std::string_view ext);

// The document's layer tree from the engine's "info" run ("psd" paths only).
EngineResult<DocumentInfo> inspect_psd(const EngineSettings& settings, const std::filesystem::path& root,
                                       std::string_view psd);

// The same for a document whose bytes the caller has just checked to have the SHA-256 `digest`
// (the caller's own check of what it may trust): this process's earlier answer of the same engine
// file (its path and identity, as for the version check) for the same bytes is given again without
// a run. Another engine file, or the same file changed since, is run again.
EngineResult<DocumentInfo> inspect_psd_of_digest(const EngineSettings& settings, const std::filesystem::path& root,
                                                 std::string_view psd, std::string_view digest);

// Writes `output` as `source` with the picture put into the smart object `layer_id` (an id of the
// source's own inspection).
EngineResult<void> replace_smart_object(const EngineSettings& settings, const std::filesystem::path& root,
                                        std::string_view source, std::uint64_t layer_id, std::string_view picture,
                                        std::string_view output);
// The same for a pixel layer, which the run first turns into a smart object.
EngineResult<void> replace_smart_object_converting(const EngineSettings& settings, const std::filesystem::path& root,
                                                   std::string_view source, std::uint64_t layer_id,
                                                   std::string_view picture, std::string_view output);

// A path argument as it is put on a command line: one that begins with "-" gets "./" in front, so
// that it cannot be read as an option.
std::string path_argument(std::string_view safe_rel);

}  // namespace lumara
