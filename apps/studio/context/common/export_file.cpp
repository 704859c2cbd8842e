#include "context/common/export_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "core/safe_path.hpp"

namespace studio {
namespace fs = std::filesystem;
namespace {

// A new file beside `target`, created exclusively with the usual permissions (0666 less the umask).
int create_sibling(const fs::path& target, fs::path& created) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    created = target.parent_path() / fmt::format(".{}.{:016x}.tmp", target.filename().string(), rng());
    const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool replace_file(const fs::path& target, std::string_view bytes) {
  fs::path temp;
  const int fd = create_sibling(target, temp);
  if (fd < 0) return false;
  bool ok = true;
  // A file that is replaced keeps its permissions.
  struct stat old {};
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && core::write_all(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace studio
