/*
 * Decides which files on disk a request may reach. grant stores the canonical form of a folder,
 * and resolve turns a percent-encoded path into a canonical one that must lie in a granted folder
 * and be a regular file. The folder list is guarded by mutex_: grant locks it exclusively, while
 * allows and granted share the lock.
 */
#include "platform/asset_scope.hpp"

#include <mutex>

#include "platform/app_scheme.hpp"

namespace platform {
namespace fs = std::filesystem;

std::string_view asset_error_text(AssetError e) noexcept {
  switch (e) {
    case AssetError::InvalidPath: return "invalid asset path";
    case AssetError::NotFound: return "asset not found";
    case AssetError::OutsideScope: return "asset outside the granted folders";
    case AssetError::NotRegularFile: return "asset is not a regular file";
  }
  return "asset error";
}

namespace {

// Whether `path` is `folder` or lies below it, compared component by component (so "/a/bc" is
// not inside "/a/b").
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last component of "/a/b/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

core::Result<void, AssetError> AssetScope::grant(const fs::path& folder) {
  if (folder.empty() || !folder.is_absolute()) return core::unexpected(AssetError::InvalidPath);
  std::error_code ec;
  // Links are resolved here because resolve compares canonical paths; a folder that does not exist
  // cannot be granted.
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) return core::unexpected(AssetError::NotFound);
  std::unique_lock lock(mutex_);
  for (const auto& f : folders_) {
    // Granting a folder twice succeeds and keeps one entry.
    if (f == canonical) return {};
  }
  folders_.push_back(std::move(canonical));
  return {};
}

// Expects a canonical path, since the comparison is by components and does not resolve ".." or
// links. With nothing granted the answer is false.
bool AssetScope::allows(const fs::path& canonical) const {
  std::shared_lock lock(mutex_);
  for (const auto& f : folders_) {
    if (inside(canonical, f)) return true;
  }
  return false;
}

std::vector<fs::path> AssetScope::granted() const {
  std::shared_lock lock(mutex_);
  return folders_;
}

core::Result<fs::path, AssetError> AssetScope::resolve(std::string_view request_path) const {
  const auto decoded = percent_decode(request_path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return core::unexpected(AssetError::InvalidPath);
  std::error_code ec;
  // Must come before the scope check: with "/a/b" granted, "/a/b/../c" becomes "/a/c" and, if it
  // exists, is refused as outside.
  fs::path canonical = fs::canonical(fs::path(*decoded), ec);
  if (ec) return core::unexpected(AssetError::NotFound);
  if (!allows(canonical)) return core::unexpected(AssetError::OutsideScope);
  if (!fs::is_regular_file(canonical, ec) || ec) return core::unexpected(AssetError::NotRegularFile);
  return canonical;
}

// Goes by the extension alone, in any ASCII case: ".JPG" gives image/jpeg.
std::string_view asset_content_type(const fs::path& path) {
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".gif") return "image/gif";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".avif") return "image/avif";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".mp4") return "video/mp4";
  return "application/octet-stream";
}

}  // namespace platform
