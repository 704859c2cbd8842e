#pragma once
// Numbered jobs shared out over a few threads: each thread takes the next job not yet taken.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace core {

// The cores this process may run on (the calling thread's affinity mask, which is the process's
// unless a thread was pinned apart; at least 1). Every thread count the engine picks comes from
// here: more threads than cores only add their start and switching.
unsigned usable_cores();

// The threads a job list runs on when none are named: as many as the process's cores, up to 8.
inline unsigned default_threads() { return std::min(8U, usable_cores()); }

// The threads to run on when `wanted` are asked for (0: the default): never more than the cores.
inline unsigned threads_to_use(unsigned wanted) {
  return wanted == 0 ? default_threads() : std::min(wanted, usable_cores());
}

// Runs jobs 0 .. count - 1 on up to `threads` threads (0: as many as the process's cores, up to
// 8), this one among them; never on more threads than the process has cores, so that on one core
// the jobs run here, in order, and no thread is started. `worker()` is called once on each thread
// and gives the function that runs job i there, so that a thread keeps its scratch from one job to
// the next. The first exception thrown stops the threads from taking more jobs and is thrown here
// once all have stopped.
template <class Worker>
void in_parallel_with(std::size_t count, unsigned threads, Worker worker) {
  if (count == 0) return;
  threads = threads_to_use(threads);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::atomic_flag first = ATOMIC_FLAG_INIT;
  auto work = [&]() noexcept {
    try {
      auto job = worker();
      for (std::size_t i = next++; i < count && !failed; i = next++) job(i);
    } catch (...) {
      if (!first.test_and_set()) error = std::current_exception();
      failed = true;
    }
  };
  const auto n = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < n; ++i) {
    // A machine that will not start another thread works with the ones it has.
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

// The same with nothing kept between jobs: f(i) for each job.
template <class F>
void in_parallel(std::size_t count, unsigned threads, F f) {
  in_parallel_with(count, threads, [&f] { return [&f](std::size_t i) { f(i); }; });
}

}  // namespace core
