#include "shell/workspace_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "workspace/workspace.hpp"

namespace studio {

core::Result<WorkspaceLock, WorkspaceLock::Error> WorkspaceLock::take(const std::filesystem::path& folder) {
  if (const std::error_code ec = workspace::make_private_folders(folder))
    return core::unexpected(Error{Failure::io, ec.message()});
  // Close-on-exec: a child the studio starts (an engine, a tool) must not keep the workspace held
  // after the studio has ended.
  const int fd = ::open((folder / kWorkspaceLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return core::unexpected(Error{Failure::io, std::strerror(errno)});
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return core::unexpected(Error{Failure::held, "the workspace is held by another studio"});
    return core::unexpected(Error{Failure::io, std::strerror(e)});
  }
  return WorkspaceLock(fd);
}

WorkspaceLock::WorkspaceLock(WorkspaceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WorkspaceLock& WorkspaceLock::operator=(WorkspaceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WorkspaceLock::~WorkspaceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace studio
