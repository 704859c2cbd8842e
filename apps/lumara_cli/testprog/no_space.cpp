// Loaded into a program with LD_PRELOAD, for the tests of a full disk: every write to a regular
// file, or copy into one, fails as a full file system fails it (ENOSPC); pipes and terminals are
// written as usual.
#include <cerrno>

#include "write_interposer.hpp"

static ssize_t on_regular_write() {
  errno = ENOSPC;
  return -1;
}
