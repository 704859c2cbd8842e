#pragma once
// The asset scope: the folders whose files the page may show through the asset scheme
// ("pelmora-asset://localhost/<percent-encoded absolute path>"). Every grant is recursive. A file is
// served only when its canonical path (symlinks resolved) lies inside a granted folder, component
// by component, and it is a regular file. Safe to use from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace core {

enum class AssetError {
  InvalidPath,     // not an absolute path after decoding, or a malformed escape
  NotFound,        // the file or folder does not exist (or cannot be resolved)
  OutsideScope,    // the canonical path lies in no granted folder
  NotRegularFile,  // a folder, device, socket…
};

std::string_view asset_error_text(AssetError e) noexcept;

// A file of the scope, open for reading; owns its descriptor.
class AssetFile {
 public:
  AssetFile(int fd, std::filesystem::path path, std::uint64_t size) noexcept
      : fd_(fd), path_(std::move(path)), size_(size) {}
  AssetFile(AssetFile&& o) noexcept : fd_(o.release()), path_(std::move(o.path_)), size_(o.size_) {}
  AssetFile& operator=(AssetFile&&) = delete;
  AssetFile(const AssetFile&) = delete;
  ~AssetFile();

  int fd() const noexcept { return fd_; }
  // The file's canonical path when it was opened.
  const std::filesystem::path& path() const noexcept { return path_; }
  std::uint64_t size() const noexcept { return size_; }
  // Hands the descriptor over to the caller.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
};

class AssetScope {
 public:
  // Grants `folder` and everything below it. The folder must exist; its canonical form is kept.
  core::Result<void, AssetError> grant(const std::filesystem::path& folder);
  // Grants one file: exactly its canonical path, nothing beside or below it. The file must exist
  // and be a regular file.
  core::Result<void, AssetError> grant_file(const std::filesystem::path& file);
  // The canonical path of the file a request path names, when the scope allows it.
  core::Result<std::filesystem::path, AssetError> resolve(std::string_view request_path) const;
  // Opens the file a request path names, when the scope allows it. The checks hold for the file
  // actually opened: a folder on the way swapped for a link, or a file swapped for a pipe, between
  // the check and the opening is refused (and never blocks).
  core::Result<AssetFile, AssetError> open(std::string_view request_path) const;
  // Whether an already canonical path lies inside a granted folder.
  bool allows(const std::filesystem::path& canonical) const;
  std::vector<std::filesystem::path> granted() const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> files_;
};

// Percent-decoding of a URL path; none when an escape is malformed or the result holds a NUL.
std::optional<std::string> percent_decode(std::string_view text);

// Whether `path` is `folder` or lies below it, compared component by component (so "/a/bc" is not
// inside "/a/b"). Both are taken as they stand (no resolving).
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The content type of a picture served through the asset scheme, by its extension.
std::string_view asset_content_type(const std::filesystem::path& path);

}  // namespace core
