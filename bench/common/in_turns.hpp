#pragma once
// Two whole programs measured in turns, the earlier engine first in one round and today's in the
// next, so that neither always runs on the caches and the machine's state the other left.

#include <benchmark/benchmark.h>

#include <cstddef>

// Runs `ours` and `theirs` once an iteration each, in turns; `iteration_time()` gives the time the
// iteration reports (ours, just measured).
template <class Ours, class Theirs, class Time>
void in_turns(benchmark::State& state, Ours ours, Theirs theirs, Time iteration_time) {
  std::size_t rounds = 0;
  for (auto _ : state) {
    const bool earlier_first = rounds++ % 2 == 0;
    if (earlier_first) theirs();
    ours();
    if (!earlier_first) theirs();
    state.SetIterationTime(iteration_time());
  }
}
