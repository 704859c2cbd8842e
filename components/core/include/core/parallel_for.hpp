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

namespace detail {

// A job list offered to the process's waiting threads. `help()` runs jobs as one more thread; it
// is called only between the offer and its withdrawal, and never after `withdraw` returns.
class SharedJobs {
 public:
  virtual void help() noexcept = 0;
  // The threads inside help() now; kept by the pool, under its lock.
  unsigned joined = 0;

 protected:
  ~SharedJobs() = default;
};

// Offers `jobs` to up to `helpers` threads of the process's pool (started the first time they are
// needed and kept, parked, between job lists), and returns at once.
void offer(SharedJobs& jobs, unsigned helpers);
// Takes the offer back: no thread joins after this, and it returns once every thread that joined
// has left `help()`.
void withdraw(SharedJobs& jobs);

}  // namespace detail

// Runs jobs 0 .. count - 1 on up to `threads` threads (0: as many as the process's cores, up to
// 8), this one among them; never on more threads than the process has cores, so that on one core
// the jobs run here, in order, and no thread is started. The other threads are the process's
// kept ones, so a job list costs no thread's start; the jobs are taken by whichever threads come,
// this one first, so a job list given from inside a job (or while the kept threads are all busy)
// still runs, on fewer threads. `worker()` is called once on each thread and gives the function
// that runs job i there, so that a thread keeps its scratch from one job to the next. The first
// exception thrown stops the threads from taking more jobs and is thrown here once all have
// stopped.
template <class Worker>
void in_parallel_with(std::size_t count, unsigned threads, Worker worker) {
  if (count == 0) return;
  threads = threads_to_use(threads);
  const auto n = static_cast<unsigned>(std::min<std::size_t>(threads, count));

  struct Jobs final : detail::SharedJobs {
    Jobs(std::size_t count, Worker& worker) : count(count), worker(worker) {}
    void help() noexcept override {
      try {
        auto job = worker();
        for (std::size_t i = next++; i < count && !failed; i = next++) job(i);
      } catch (...) {
        if (!first.test_and_set()) error = std::current_exception();
        failed = true;
      }
    }
    const std::size_t count;
    Worker& worker;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::atomic_flag first = ATOMIC_FLAG_INIT;
  } jobs(count, worker);

  if (n > 1) detail::offer(jobs, n - 1);
  jobs.help();
  if (n > 1) detail::withdraw(jobs);
  if (jobs.error) std::rethrow_exception(jobs.error);
}

// The same with nothing kept between jobs: f(i) for each job.
template <class F>
void in_parallel(std::size_t count, unsigned threads, F f) {
  in_parallel_with(count, threads, [&f] { return [&f](std::size_t i) { f(i); }; });
}

}  // namespace core
