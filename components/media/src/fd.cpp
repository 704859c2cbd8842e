#include "fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace media {

MediaResult<core::UniqueFd> open_regular_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    if (e == ELOOP) return core::unexpected(MediaError::from_path({core::PathError::Kind::ReparsePoint, {}}));
    return core::unexpected(MediaError::from_errno(e));
  }
  core::UniqueFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return core::unexpected(MediaError::from_errno(errno));
  if (!S_ISREG(st.st_mode)) return core::unexpected(MediaError::from_path({core::PathError::Kind::NotAFile, {}}));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return core::unexpected(MediaError::from_errno(errno));
  return file;
}

MediaResult<std::uint64_t> file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return core::unexpected(MediaError::from_errno(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

MediaResult<std::string> read_all(int fd, std::uint64_t limit) {
  std::string out;
  if (auto size = file_size(fd); size && *size <= limit) out.reserve(static_cast<std::size_t>(*size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::unexpected(MediaError::from_errno(errno));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::uint64_t>(n) > limit) return core::unexpected(MediaError::too_large(limit));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace media
