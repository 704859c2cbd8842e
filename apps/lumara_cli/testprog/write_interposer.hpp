#pragma once
// The writes a preloaded test library takes over: every write of something to a regular file, or
// copy into one, goes to `on_regular_write()` (which the library defines: it fails the write, with
// errno set, or never returns); pipes and terminals are written as usual.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// Defined by the library, in its own file.
static ssize_t on_regular_write();

namespace write_interposer {

inline bool regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// on_regular_write() for a write of something to a regular file; else the real function `name`.
template <class F, class... A>
ssize_t taken_or_real(const char* name, int fd, bool something, A... args) {
  if (something && regular(fd)) return on_regular_write();
  static const auto real = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
  return real(fd, args...);
}

}  // namespace write_interposer

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  return write_interposer::taken_or_real<ssize_t (*)(int, const void*, size_t)>("write", fd, n > 0, buf, n);
}

extern "C" ssize_t writev(int fd, const iovec* iov, int count) {
  return write_interposer::taken_or_real<ssize_t (*)(int, const iovec*, int)>("writev", fd, count > 0, iov, count);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  return write_interposer::taken_or_real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite", fd, n > 0, buf, n, at);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  return write_interposer::taken_or_real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64", fd, n > 0, buf, n,
                                                                                       at);
}

extern "C" ssize_t copy_file_range(int in, off_t* in_at, int fd, off_t* at, size_t n, unsigned flags) {
  if (n > 0 && write_interposer::regular(fd)) return on_regular_write();
  static const auto real =
      reinterpret_cast<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned)>(::dlsym(RTLD_NEXT, "copy_file_range"));
  return real(in, in_at, fd, at, n, flags);
}
