// Loaded into a program with LD_PRELOAD, for the tests of a source changed while a run writes its
// output: when the program creates the file it writes (an unnamed file, or a new one), the file at
// $LUMARA_TEST_SOURCE is first changed once, as $LUMARA_TEST_CHANGE says: "cut" cuts it to half its
// size, "rewrite" overwrites its second half in place, its size kept.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> changed{false};

void change_once() {
  if (changed.exchange(true)) return;
  const char* path = std::getenv("LUMARA_TEST_SOURCE");
  const char* how = std::getenv("LUMARA_TEST_CHANGE");
  if (!path || !how) return;
  struct stat st {};
  if (::stat(path, &st) != 0) return;
  const off_t half = st.st_size / 2;
  if (std::strcmp(how, "cut") == 0) {
    (void)::truncate(path, half);
  } else if (std::strcmp(how, "rewrite") == 0) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string junk(static_cast<std::size_t>(st.st_size - half), '\x5a');
    (void)::pwrite(fd, junk.data(), junk.size(), half);
    ::close(fd);
  }
}

bool creates_output(int flags) { return (flags & O_TMPFILE) == O_TMPFILE || (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL); }

}  // namespace

extern "C" int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (creates_output(flags)) change_once();
  static const auto real = reinterpret_cast<int (*)(int, const char*, int, ...)>(::dlsym(RTLD_NEXT, "openat"));
  return real(dir, path, flags, mode);
}

// The same function under its large-file name.
extern "C" int openat64(int dir, const char* path, int flags, ...) __attribute__((alias("openat")));
