#pragma once
// The asset scope: the folders whose files the page may show through the asset scheme
// ("pelmora-asset://localhost/<percent-encoded absolute path>"). Every grant is recursive. A file is
// served only when its canonical path (symlinks resolved) lies inside a granted folder, component
// by component, and it is a regular file. Safe to use from any thread.

#include <filesystem>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace platform {

enum class AssetError {
  InvalidPath,     // not an absolute path after decoding, or a malformed escape
  NotFound,        // the file or folder does not exist (or cannot be resolved)
  OutsideScope,    // the canonical path lies in no granted folder
  NotRegularFile,  // a folder, device, socket…
};

std::string_view asset_error_text(AssetError e) noexcept;

class AssetScope {
 public:
  // Grants `folder` and everything below it. The folder must exist; its canonical form is kept.
  core::Result<void, AssetError> grant(const std::filesystem::path& folder);
  // The canonical path of the file a request path names, when the scope allows it.
  core::Result<std::filesystem::path, AssetError> resolve(std::string_view request_path) const;
  // Whether an already canonical path lies inside a granted folder.
  bool allows(const std::filesystem::path& canonical) const;
  std::vector<std::filesystem::path> granted() const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::filesystem::path> folders_;
};

// The content type of a picture served through the asset scheme, by its extension.
std::string_view asset_content_type(const std::filesystem::path& path);

}  // namespace platform
