#pragma once
// How a bench program runs: in full, as `make bench` runs it, or once over small inputs, as ctest
// runs every bench (PELMORA_BENCH_SMOKE set), so that a change that breaks a bench's set-up or the
// checks it makes before timing is found by the tests. A bench sizes its inputs and its fixed
// counts with these; ratio_main.cpp asks each benchmark for one iteration then.
//
// Header-only.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace bench {

inline bool smoke() {
  static const bool on = [] {
    const char* v = std::getenv("PELMORA_BENCH_SMOKE");
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
  }();
  return on;
}

// `full` in a full run, `small` in a run over small inputs.
template <class T>
T sized(T full, T small) {
  return smoke() ? small : full;
}

// A benchmark's fixed count of iterations or repetitions: one in a run over small inputs.
inline int times(int full) { return smoke() ? 1 : full; }

// A benchmark's fixed least time, in seconds: as short as one iteration over small inputs.
inline double min_time(double full) { return smoke() ? 1e-9 : full; }

// A bench that cannot set up or run what it times ends here, saying why (and so, as any failed
// bench, with status 1; the folders it made are removed as the program ends).
[[noreturn]] inline void cannot_run(const char* why) {
  std::fprintf(stderr, "the bench cannot run: %s\n", why);
  std::exit(1);
}

}  // namespace bench
