#include "shell/workspace_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "workspace/workspace.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// What taking one lock came to: its descriptor, or the errno of the open or of the lock.
struct Taken {
  int fd = -1;
  int error = 0;
};

int flock_now(int fd, int how) {
  int rc;
  do rc = ::flock(fd, how | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// Opens (creating) `name` in the folder `dir` (AT_FDCWD for a path) and locks it without waiting.
// A file that may only be read (a read-only mount of the workspace, a file another made) is locked
// all the same: the lock asks for no writing, and the studio that holds the file by another road
// must be met. Close-on-exec: a child the studio starts (an engine, a tool) must not keep the
// workspace held after the studio has ended.
Taken take_file(int dir, const char* name) {
  int fd = ::openat(dir, name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && (errno == EROFS || errno == EACCES)) {
    const int first = errno;
    fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {-1, first};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return {-1, first};
    }
  }
  if (fd < 0) return {-1, errno};
  if (flock_now(fd, LOCK_EX) != 0) {
    const int e = errno;
    ::close(fd);
    return {-1, e};
  }
  return {fd, 0};
}

// The folder of the person's stand-in locks: a folder (no link), owned by this user, that no one
// else may enter, made when missing, and held with a shared lock while it is open, which keeps
// the cleaners of /tmp from removing it or the locks in it however long a studio runs. A cleaner
// that holds it at that very moment is no reason to refuse the start: the lock taken in it is
// touched, and so too new for any cleaner to take.
Taken open_stand_in_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {-1, errno};
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {-1, errno == ELOOP ? EPERM : errno};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return {-1, EPERM};
  }
  (void)flock_now(fd, LOCK_SH);
  return {fd, 0};
}

}  // namespace

fs::path WorkspaceLock::stand_in_folder() {
  return fs::path("/tmp") / ("pelmora-studio-" + std::to_string(::geteuid()));
}

std::string WorkspaceLock::stand_in_name(std::uint64_t device, std::uint64_t inode) {
  return "workspace-" + std::to_string(device) + "-" + std::to_string(inode) + ".lock";
}

core::Result<WorkspaceLock, WorkspaceLock::Error> WorkspaceLock::take(const fs::path& folder,
                                                                      const fs::path& stand_in) {
  if (const std::error_code ec = workspace::make_private_folders(folder))
    return core::unexpected(Error{Failure::folder, ec.message()});
  const Taken own = take_file(AT_FDCWD, (folder / kWorkspaceLockName).c_str());
  if (own.fd >= 0) return WorkspaceLock(own.fd, -1);
  if (own.error == EWOULDBLOCK) return core::unexpected(Error{Failure::held, "the workspace is held by another studio"});

  // The workspace's own lock cannot be had at all: the person's stand-in is taken instead, named by
  // the folder itself (its device and inode), so that every name of it, a link or a bind mount
  // among them, meets the same lock.
  const std::string own_text = std::string(kWorkspaceLockName) + ": " + std::strerror(own.error);
  struct stat ws {};
  {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &ws) != 0) {
      const int e = errno;
      if (fd >= 0) ::close(fd);
      return core::unexpected(Error{Failure::io, own_text + "; " + folder.string() + ": " + std::strerror(e)});
    }
    ::close(fd);
  }
  const std::string name = stand_in_name(static_cast<std::uint64_t>(ws.st_dev), static_cast<std::uint64_t>(ws.st_ino));
  const Taken dir = open_stand_in_folder(stand_in);
  if (dir.fd < 0)
    return core::unexpected(Error{Failure::io, own_text + "; " + stand_in.string() + ": " + std::strerror(dir.error)});
  const Taken taken = take_file(dir.fd, name.c_str());
  if (taken.fd >= 0) {
    (void)::futimens(taken.fd, nullptr);
    return WorkspaceLock(taken.fd, dir.fd);
  }
  ::close(dir.fd);
  if (taken.error == EWOULDBLOCK) return core::unexpected(Error{Failure::held, "the workspace is held by another studio"});
  return core::unexpected(
      Error{Failure::io, own_text + "; " + (stand_in / name).string() + ": " + std::strerror(taken.error)});
}

WorkspaceLock::WorkspaceLock(WorkspaceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_fd_(std::exchange(other.folder_fd_, -1)) {}

WorkspaceLock& WorkspaceLock::operator=(WorkspaceLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    folder_fd_ = std::exchange(other.folder_fd_, -1);
  }
  return *this;
}

WorkspaceLock::~WorkspaceLock() { release(); }

void WorkspaceLock::release() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (folder_fd_ >= 0) ::close(std::exchange(folder_fd_, -1));
}

}  // namespace studio
