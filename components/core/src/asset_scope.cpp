#include "core/asset_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "core/ascii.hpp"
#include "core/try.hpp"


namespace core {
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

// The path of an open file as the kernel knows it now; none when it cannot be told.
std::optional<fs::path> path_of(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::array<char, 4097> buf{};
  const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size() || buf[0] != '/') return std::nullopt;
  return fs::path(std::string(buf.data(), static_cast<std::size_t>(n)));
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = core::hex_value(text[i + 1]);
      const int lo = core::hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

bool path_inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last component of "/a/b/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

AssetFile::~AssetFile() {
  if (fd_ >= 0) ::close(fd_);
}

core::Result<void, AssetError> AssetScope::grant(const fs::path& folder) {
  // A NUL would cut the name short at the system call and grant the folder above it.
  if (folder.empty() || !folder.is_absolute() || folder.native().find('\0') != std::string::npos)
    return core::unexpected(AssetError::InvalidPath);
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) return core::unexpected(AssetError::NotFound);
  std::unique_lock lock(mutex_);
  for (const auto& f : folders_) {
    if (f == canonical) return {};
  }
  folders_.push_back(std::move(canonical));
  return {};
}

core::Result<void, AssetError> AssetScope::grant_file(const fs::path& file) {
  if (file.empty() || !file.is_absolute() || file.native().find('\0') != std::string::npos)
    return core::unexpected(AssetError::InvalidPath);
  std::error_code ec;
  fs::path canonical = fs::canonical(file, ec);
  if (ec) return core::unexpected(AssetError::NotFound);
  if (!fs::is_regular_file(canonical, ec) || ec) return core::unexpected(AssetError::NotRegularFile);
  std::unique_lock lock(mutex_);
  for (const auto& f : files_) {
    if (f == canonical) return {};
  }
  files_.push_back(std::move(canonical));
  return {};
}

bool AssetScope::allows(const fs::path& canonical) const {
  std::shared_lock lock(mutex_);
  for (const auto& f : folders_) {
    if (path_inside(canonical, f)) return true;
  }
  for (const auto& f : files_) {
    if (canonical == f) return true;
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
  fs::path canonical = fs::canonical(fs::path(*decoded), ec);
  if (ec) return core::unexpected(AssetError::NotFound);
  if (!allows(canonical)) return core::unexpected(AssetError::OutsideScope);
  if (!fs::is_regular_file(canonical, ec) || ec) return core::unexpected(AssetError::NotRegularFile);
  return canonical;
}

core::Result<AssetFile, AssetError> AssetScope::open(std::string_view request_path) const {
  auto canonical = PELMORA_TRY(resolve(request_path));
  // The path was checked; now the file itself. No link is followed at the end, and opening does
  // not wait (a pipe put in the file's place would otherwise hold the caller forever). What was
  // opened is checked again: a regular file whose present path lies inside the scope, so that a
  // folder on the way replaced by a link in the meantime cannot lead outside.
  const int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return core::unexpected(AssetError::NotFound);
  AssetFile file(fd, std::move(canonical), 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return core::unexpected(AssetError::NotFound);
  const auto opened = path_of(fd);
  if (!opened) return core::unexpected(AssetError::NotFound);
  if (!allows(*opened)) return core::unexpected(AssetError::OutsideScope);
  if (!S_ISREG(st.st_mode)) return core::unexpected(AssetError::NotRegularFile);
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return AssetFile(file.release(), std::move(*opened), static_cast<std::uint64_t>(st.st_size));
}

std::string_view asset_content_type(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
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

}  // namespace core
