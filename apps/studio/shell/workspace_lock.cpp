#include "shell/workspace_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/text.hpp"
#include "workspace/workspace.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// What taking one lock file came to: its descriptor, or the errno of the open or of the lock.
struct Taken {
  int fd = -1;
  int error = 0;
};

// Opens (creating) `name` in the folder `dir` (AT_FDCWD for a path) and locks it without waiting.
// Close-on-exec: a child the studio starts (an engine, a tool) must not keep the workspace held
// after the studio has ended.
Taken take_file(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {-1, errno};
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    ::close(fd);
    return {-1, e};
  }
  return {fd, 0};
}

// A folder of the person's alone: a folder (no link), owned by this user, that no one else may
// enter. Made when missing; the descriptor of it, or the errno.
Taken open_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {-1, errno};
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {-1, errno};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return {-1, EPERM};
  }
  return {fd, 0};
}

}  // namespace

fs::path WorkspaceLock::runtime_lock_folder() {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/')
    return fs::path(run) / "pelmora-studio";
  return fs::path("/tmp") / ("pelmora-studio-" + std::to_string(::geteuid()));
}

std::string WorkspaceLock::runtime_lock_name(const fs::path& real_folder) {
  return "workspace-" + core::sha256_hex(real_folder.native()) + ".lock";
}

core::Result<WorkspaceLock, WorkspaceLock::Error> WorkspaceLock::take(const fs::path& folder) {
  if (const std::error_code ec = workspace::make_private_folders(folder))
    return core::unexpected(Error{Failure::folder, ec.message()});
  const Taken own = take_file(AT_FDCWD, (folder / kWorkspaceLockName).c_str());
  if (own.fd >= 0) return WorkspaceLock(own.fd, false);
  if (own.error == EWOULDBLOCK) return core::unexpected(Error{Failure::held, "the workspace is held by another studio"});

  // The workspace's own lock cannot be had at all: the machine's stands in, named by the folder's
  // real path so that every way of naming the folder meets the same lock.
  const std::string own_text = std::string(kWorkspaceLockName) + ": " + std::strerror(own.error);
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  if (ec) return core::unexpected(Error{Failure::io, own_text + "; " + ec.message()});
  const fs::path runtime = runtime_lock_folder();
  const Taken dir = open_private_folder(runtime);
  if (dir.fd < 0)
    return core::unexpected(Error{Failure::io, own_text + "; " + runtime.string() + ": " + std::strerror(dir.error)});
  const Taken stand_in = take_file(dir.fd, runtime_lock_name(real).c_str());
  ::close(dir.fd);
  if (stand_in.fd >= 0) return WorkspaceLock(stand_in.fd, true);
  if (stand_in.error == EWOULDBLOCK)
    return core::unexpected(Error{Failure::held, "the workspace is held by another studio"});
  return core::unexpected(
      Error{Failure::io, own_text + "; " + (runtime / runtime_lock_name(real)).string() + ": " + std::strerror(stand_in.error)});
}

WorkspaceLock::WorkspaceLock(WorkspaceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), in_runtime_folder_(other.in_runtime_folder_) {}

WorkspaceLock& WorkspaceLock::operator=(WorkspaceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    in_runtime_folder_ = other.in_runtime_folder_;
  }
  return *this;
}

WorkspaceLock::~WorkspaceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace studio
