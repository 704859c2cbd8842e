// Loaded into a program with LD_PRELOAD, for the tests of a full disk: every write to a regular
// file, or copy into one, fails as a full file system fails it (ENOSPC); pipes and terminals are
// written as usual.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// ENOSPC for a write of something to a regular file; else the real function `name`.
template <class F, class... A>
ssize_t full_or_real(const char* name, int fd, bool something, A... args) {
  if (something && regular(fd)) {
    errno = ENOSPC;
    return -1;
  }
  static const auto real = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
  return real(fd, args...);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  return full_or_real<ssize_t (*)(int, const void*, size_t)>("write", fd, n > 0, buf, n);
}

extern "C" ssize_t writev(int fd, const iovec* iov, int count) {
  return full_or_real<ssize_t (*)(int, const iovec*, int)>("writev", fd, count > 0, iov, count);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  return full_or_real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite", fd, n > 0, buf, n, at);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  return full_or_real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64", fd, n > 0, buf, n, at);
}

extern "C" ssize_t copy_file_range(int in, off_t* in_at, int fd, off_t* at, size_t n, unsigned flags) {
  if (n > 0 && regular(fd)) {
    errno = ENOSPC;
    return -1;
  }
  static const auto real = reinterpret_cast<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned)>(::dlsym(RTLD_NEXT, "copy_file_range"));
  return real(in, in_at, fd, at, n, flags);
}
