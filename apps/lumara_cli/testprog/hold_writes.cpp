// Loaded into a program with LD_PRELOAD, for the tests of a request that outlasts its driver's
// limit: every write to a regular file waits until the program is ended, so that a request that
// writes its result never answers however fast the machine draws it; pipes and terminals are
// written as usual.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

bool regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Waits for good when something is written to a regular file; else the real function `name`.
template <class F, class... A>
ssize_t held_or_real(const char* name, int fd, bool something, A... args) {
  if (something && regular(fd))
    for (;;) ::pause();
  static const auto real = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
  return real(fd, args...);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  return held_or_real<ssize_t (*)(int, const void*, size_t)>("write", fd, n > 0, buf, n);
}

extern "C" ssize_t writev(int fd, const iovec* iov, int count) {
  return held_or_real<ssize_t (*)(int, const iovec*, int)>("writev", fd, count > 0, iov, count);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  return held_or_real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite", fd, n > 0, buf, n, at);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  return held_or_real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64", fd, n > 0, buf, n, at);
}

extern "C" ssize_t copy_file_range(int in, off_t* in_at, int fd, off_t* at, size_t n, unsigned flags) {
  if (n > 0 && regular(fd))
    for (;;) ::pause();
  static const auto real = reinterpret_cast<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned)>(::dlsym(RTLD_NEXT, "copy_file_range"));
  return real(in, in_at, fd, at, n, flags);
}
