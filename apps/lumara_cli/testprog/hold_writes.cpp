// Loaded into a program with LD_PRELOAD, for the tests of a request that outlasts its driver's
// limit: every write to a regular file waits until the program is ended, so that a request that
// writes its result never answers however fast the machine draws it; pipes and terminals are
// written as usual.
#include "write_interposer.hpp"

static ssize_t on_regular_write() {
  for (;;) ::pause();
}
