#pragma once
// Self-update: finds a newer signed release in a release manifest served over HTTPS, downloads its
// package, verifies the package's exact bytes against the compiled-in minisign public key before
// anything is unpacked, and installs it for the next start.
//
// Install layout (per user, no administrator rights needed):
//   <root>/versions/<version>/      one unpacked package each (its program is bin/pelmora_studio)
//   <root>/current -> versions/<version>   switched atomically once a package is in place
// with <root> = $XDG_DATA_HOME/pelmora-studio (else ~/.local/share/pelmora-studio). At start the
// program hands over to the installed program when that one is newer (`exec_newer_installed`).
//
// The manifest: {"version", "notes"?, "pub_date"?, "platforms": {"<os>-<arch>": {"url",
// "signature"}}}; the signature is the Base64 text of the package's minisign signature file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/minisign.hpp"

namespace platform {

// Semantic versions (major.minor.patch, optional pre-release and build parts).
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // empty: a release
  std::string text;                       // as parsed
};
std::optional<SemVer> parse_semver(std::string_view text);
// Precedence: <0, 0, >0. Build metadata is ignored.
int compare_semver(const SemVer& a, const SemVer& b);

struct UpdateError {
  enum class Kind {
    Config,     // the public key or the running version cannot be read
    Endpoint,   // an endpoint that is not an HTTPS URL
    Network,    // no connection, TLS refused, the answer broke off or was too large
    Status,     // an answer outside 200 to 299
    Manifest,   // an unreadable manifest, or none for this platform
    Signature,  // the package does not match its signature
    Install,    // the package cannot be unpacked or switched to
  };
  Kind kind = Kind::Network;
  std::string message;
};

struct UpdaterConfig {
  std::string public_key;       // Base64 text of the minisign public key file (152 characters)
  std::string current_version;  // the running program's version
  std::string target;           // manifest platform key; empty: update_target()
  std::filesystem::path install_root;  // empty: default_install_root()
  std::filesystem::path ca_file;       // extra trust anchors (PEM); empty: the system's store
  std::size_t max_manifest_bytes = 1 << 20;
  std::size_t max_package_bytes = std::size_t{1} << 30;
};

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // the package's address
  std::string signature;  // Base64 text of its minisign signature file
};

// "linux-x86_64", "linux-aarch64", … for the running build.
std::string update_target();
// $XDG_DATA_HOME/pelmora-studio, else ~/.local/share/pelmora-studio; empty when neither is known.
std::filesystem::path default_install_root();

class Updater {
 public:
  // Per received chunk: its length and the total size when the answer states one.
  using ChunkFn = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
  using DoneFn = std::function<void()>;

  // Fails when the public key cannot be read, the running version is not a semantic version, or
  // an endpoint is not an HTTPS URL.
  static core::Result<Updater, UpdateError> build(UpdaterConfig config, std::vector<std::string> endpoints);

  // Asks the endpoints in turn (asking for "application/json"); the first answer counts. Status 204
  // or a release not newer than the running one: none.
  core::Result<std::optional<Release>, UpdateError> check() const;

  // Downloads the package (asking for "application/octet-stream"), verifies it, unpacks it into its
  // version folder and switches `current` to it. A release not newer than the running one is refused. Answers the installed folder; the caller ends the
  // program (`end_after_update`).
  core::Result<std::filesystem::path, UpdateError> download_and_install(const Release& release, const ChunkFn& on_chunk,
                                                                        const DoneFn& on_done) const;

  const std::filesystem::path& install_root() const noexcept { return config_.install_root; }

 private:
  Updater() = default;
  UpdaterConfig config_;
  MinisignKey key_;
  SemVer current_;
  std::vector<std::string> endpoints_;
};

// Unpacks a verified package (a tar archive, compressed or not) into <root>/versions/<version> and
// switches <root>/current to it atomically. Entries that would land outside the folder, links that
// point outside it, and device files are refused; a package without bin/pelmora_studio is refused.
core::Result<std::filesystem::path, UpdateError> install_package(const std::filesystem::path& root,
                                                                 const SemVer& version, std::string_view package);

// The program of `current` when it is newer than `running_version`; none otherwise.
std::optional<std::filesystem::path> newer_installed_program(const std::filesystem::path& root,
                                                             std::string_view running_version);

// At start: when a newer version is installed, replaces this process with its program (same
// arguments). Returns when there is none or the hand-over fails; never hands over twice in a row.
void exec_newer_installed(int argc, char** argv, std::string_view running_version);

// Ends the program with exit status 0 after an installed update, without running the destructors
// of objects that other threads may still use.
[[noreturn]] void end_after_update();

}  // namespace platform
