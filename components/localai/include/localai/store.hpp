#pragma once
// The local model store: one folder of the workspace ("<workspace>/localai") holding the runtimes
// and model files downloaded for work on this PC. Each pinned file lives in the folder of its
// record; a marker file beside it, written only once the file's digest matched and its files are
// in place, says that the record is installed. Downloads resume from their ".part" file and are
// accepted only at the pinned size and SHA-256.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace localai {

struct LocalStore {
  std::filesystem::path root;
};

// One downloadable file of a component.
struct PinnedFile {
  std::string name;                  // the record's folder under the root
  std::string url;                   // where it is downloaded from
  std::string sha256;                // 64 lower-case hexadecimal digits
  std::string licence;               // shown to the person
  std::string file;                  // the file name on disk (an archive's own name)
  std::vector<std::string> extract;  // the names taken out of an archive; empty for a plain file
  std::uint64_t bytes = 0;           // the exact size
};

struct LocalComponent {
  std::string name;
  std::vector<PinnedFile> files;
};

enum class StoreError : std::uint8_t { Transfer, Server, TooLarge, Digest, Disk, Archive, Canceled };

// "localai.network", "localai.server", "localai.digest" (too large and digest), "localai.disk",
// "localai.archive", "localai.canceled".
std::string_view store_error_code(StoreError e) noexcept;
std::string_view store_error_name(StoreError e) noexcept;

template <class T>
using StoreResult = core::Result<T, StoreError>;

std::filesystem::path component_dir(const LocalStore& store, const PinnedFile& record);
std::filesystem::path part_path(const LocalStore& store, const PinnedFile& record);
std::filesystem::path component_path(const LocalStore& store, const PinnedFile& record, std::string_view file_name);
std::filesystem::path marker_path(const LocalStore& store, const PinnedFile& record);

// The marker's first line is the pinned digest and every further line names a file that exists.
bool file_ready(const LocalStore& store, const PinnedFile& record);
// Every record ready (true for a component without records).
bool component_ready(const LocalStore& store, const LocalComponent& component);
// The bytes of the records that are not ready.
std::uint64_t missing_bytes(const LocalStore& store, const LocalComponent& component);

// Whether a digest pins a file: 64 lower-case hexadecimal digits, not all zero. A record whose
// digest is not pinned is refused before any request.
bool is_pinned(std::string_view sha256) noexcept;

struct FetchSpec {
  std::string url;
  std::string sha256;
  std::uint64_t bytes = 0;
  std::optional<std::string> bearer;  // sent only to the host the download started at
};

// The HTTP side of downloads: time-outs, redirects followed, and an added trust root for tests.
struct DownloadOptions {
  std::chrono::milliseconds connect_timeout{30000};
  // A transfer slower than `low_speed_bytes` a second for `low_speed_time` ends as Transfer.
  std::uint32_t low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{60};
  int max_redirects = 10;
  std::optional<std::filesystem::path> ca_file;
};

using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Downloads the pinned file into `dest` (the ".part" path): reuses a copy already on the PC when it
// starts from nothing, resumes a partial file with "Range", and accepts the file only at exactly
// `bytes` with the pinned digest. Transfer, Disk and Canceled keep the partial file; TooLarge and
// Digest delete it. A digest that pins nothing is Digest before any request.
StoreResult<void> fetch_pinned_file(const FetchSpec& spec, const std::filesystem::path& dest, const Progress& progress,
                                    const std::atomic<bool>& cancel, const DownloadOptions& options = {});

// The name a download's file has in other tools' caches: the last "/" segment of the URL before
// any "?".
std::string reuse_name_of(std::string_view url);

}  // namespace localai
