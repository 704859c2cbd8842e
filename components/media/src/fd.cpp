/*
 * Opens, measures and reads source files through descriptors, turning core and errno failures into
 * MediaError.
 */
#include "fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace media {

MediaResult<core::UniqueFd> open_regular_file(const std::filesystem::path& path) {
  auto file = core::open_regular_file(path);
  if (file) return std::move(*file);
  switch (file.error().kind) {
    case core::PathError::Kind::ReparsePoint:
    case core::PathError::Kind::NotAFile: return core::unexpected(MediaError::from_path(std::move(file.error())));
    // An empty path is reported like a missing file, as ENOENT, so both reach the caller as an Io
    // error.
    case core::PathError::Kind::NotFound:
    case core::PathError::Kind::Empty: return core::unexpected(MediaError::from_errno(ENOENT));
    default: return core::unexpected(MediaError::io(std::move(file.error().detail)));
  }
}

MediaResult<std::uint64_t> file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return core::unexpected(MediaError::from_errno(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

MediaResult<std::string> read_all(int fd, std::uint64_t limit) {
  std::string out;
  // The size only saves reallocations: if it can't be had or is over the limit, reading goes on
  // and the loop below decides.
  if (auto size = file_size(fd); size && *size <= limit) out.reserve(static_cast<std::size_t>(*size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::unexpected(MediaError::from_errno(errno));
    }
    if (n == 0) break;
    // Checked before the append, so `out` never holds more than `limit` bytes; a file of exactly
    // `limit` passes.
    if (out.size() + static_cast<std::uint64_t>(n) > limit) return core::unexpected(MediaError::too_large(limit));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace media
