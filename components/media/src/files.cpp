/*
 * Copies files while hashing them, and writes files atomically. A copy goes straight into its
 * target, with the SHA-256 and the byte count built up in the same pass. An atomic write fills a
 * temporary file beside the target, syncs it and renames it into place, so the target name shows
 * either the old content or the whole new one. The name helpers pick out an extension and accept
 * four picture ones.
 */
#include "media/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "core/ascii.hpp"
#include "core/sha256.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "fd.hpp"

namespace media {

namespace fs = std::filesystem;

std::string media_sha256_hex(std::string_view bytes) { return core::sha256_hex(bytes); }

std::optional<std::string_view> file_extension(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = last.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".jpg" gives none, while "a.tar.gz" gives
  // "gz" and "a." an empty extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return last.substr(dot + 1);
}

std::optional<std::string> picture_extension(std::string_view name) {
  const auto ext = file_extension(name);
  if (!ext || !core::is_valid_utf8(*ext)) return std::nullopt;
  std::string lower = core::ascii_lower(*ext);
  if (lower == "jpg" || lower == "jpeg" || lower == "png" || lower == "webp") return lower;
  return std::nullopt;
}

// Reads on from the descriptor's current position. An existing target is truncated first, and a
// failure leaves a partial one behind for the caller to remove.
MediaResult<CopiedFile> copy_fd_with_digest(int source_fd, const fs::path& target, std::uint64_t limit) {
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) return core::unexpected(MediaError::from_errno(errno));
  core::UniqueFd target_fd(out);
  constexpr std::size_t kChunk = 262144;
  const auto buf = std::make_unique<char[]>(kChunk);
  core::Sha256 digest;
  std::uint64_t total = 0;
  while (true) {
    const ssize_t n = ::read(source_fd, buf.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::unexpected(MediaError::from_errno(errno));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Tested before the write, so the target never grows past `limit`.
    if (total > limit) return core::unexpected(MediaError::too_large(limit));
    digest.update(buf.get(), static_cast<std::size_t>(n));
    if (!core::write_all(out, std::string_view(buf.get(), static_cast<std::size_t>(n))))
      return core::unexpected(MediaError::from_errno(errno));
  }
  if (::fsync(out) != 0) return core::unexpected(MediaError::from_errno(errno));
  // Closed by hand because a destructor could not report the error; release() gives up ownership
  // first, so it isn't closed twice.
  if (::close(target_fd.release()) != 0) return core::unexpected(MediaError::from_errno(errno));
  return CopiedFile{digest.finish_hex(), total};
}

MediaResult<CopiedFile> copy_with_digest(const fs::path& source, const fs::path& target, std::uint64_t limit) {
  auto in = PELMORA_TRY(open_regular_file(source));
  return copy_fd_with_digest(in.get(), target, limit);
}

MediaResult<void> write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_file_atomic_with(target, [bytes](int fd) { return core::write_all(fd, bytes) ? 0 : errno; });
}

MediaResult<void> write_file_atomic_with(const fs::path& target, const std::function<int(int fd)>& fill) {
  const fs::path parent = target.parent_path();
  // A bare "a.jpg" has no parent and "dir/" has no file name; both are declined before anything is
  // created.
  if (parent.empty() || !target.has_filename()) return core::unexpected(MediaError::io("target has no parent folder"));
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return core::unexpected(MediaError::from_errno(ec.value()));
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return core::unexpected(MediaError::from_errno(errno));
  core::UniqueFd dir_fd(dir);
  const std::string tmp = ".write-" + core::uuid_v4() + ".part";
  const int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return core::unexpected(MediaError::from_errno(errno));
  // `fill` returns 0 or an errno value and must leave the descriptor open, as it is synced and
  // closed here.
  int err = fill(fd);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  bool ok = err == 0;
  // The close runs even after a failure, but the first error is the one kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::renameat(dir, tmp.c_str(), dir, target.filename().c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return core::unexpected(MediaError::from_errno(err));
  }
  ::fsync(dir);
  // The folder's fsync result is not checked: the new file already stands under its final name.
  return {};
}

}  // namespace media
