#include "core/parallel_for.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace core {

unsigned usable_cores() {
  // The affinity mask, not the machine's cores: a program started under `taskset` or in a
  // container limited to some cores gains nothing from threads beyond them.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // A mask wider than the set (a machine of more than 1024 cores) or no answer at all.
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace core
