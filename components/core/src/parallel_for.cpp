#include "core/parallel_for.hpp"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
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

namespace detail {
namespace {

// The process's kept threads. They wait for offers and help with the oldest one that still wants
// threads. Job lists given from inside jobs make more offers at once than there are cores, so the
// pool grows to what is asked at the same time, up to a bound past which offers take fewer
// threads than they ask for (their own thread does the rest).
class Pool {
 public:
  void offer(SharedJobs& jobs, unsigned helpers) {
    std::unique_lock lock(mutex_);
    offers_.push_back({&jobs, helpers});
    const unsigned parked = waiting_;
    const unsigned wanted = parked < helpers ? helpers - parked : 0;
    for (unsigned i = 0; i < wanted && threads_ < kMaxThreads; ++i) {
      // A machine that will not start another thread works with the ones it has.
      try {
        std::thread([this] { serve(); }).detach();
        ++threads_;
      } catch (const std::system_error&) {
        break;
      }
    }
    lock.unlock();
    // As many parked threads are woken as the offer takes, not all of them: the pool keeps a
    // thread for every helper asked for at once (job lists inside jobs ask for several times the
    // cores), and each offer woke them all only for most to park again at once, their waking and
    // the lock they raced for a tenth of a deep drawing's processor time.
    for (unsigned i = 0; i < std::min(helpers, parked); ++i) wake_.notify_one();
  }

  void withdraw(SharedJobs& jobs) {
    std::unique_lock lock(mutex_);
    std::erase_if(offers_, [&](const Offer& o) { return o.jobs == &jobs; });
    left_.wait(lock, [&] { return jobs.joined == 0; });
  }

 private:
  static constexpr unsigned kMaxThreads = 256;

  struct Offer {
    SharedJobs* jobs;
    unsigned helpers;  // threads it still takes
  };
  [[noreturn]] void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++waiting_;
      wake_.wait(lock, [&] { return !offers_.empty(); });
      --waiting_;
      Offer& o = offers_.front();
      SharedJobs* jobs = o.jobs;
      if (--o.helpers == 0) offers_.pop_front();
      ++jobs->joined;
      lock.unlock();
      jobs->help();
      lock.lock();
      if (--jobs->joined == 0) left_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable left_;
  std::deque<Offer> offers_;
  unsigned threads_ = 0;
  unsigned waiting_ = 0;
};

// Never destroyed: its threads wait on it until the process ends.
Pool& pool() {
  static Pool* const p = new Pool;
  return *p;
}

}  // namespace

void offer(SharedJobs& jobs, unsigned helpers) { pool().offer(jobs, helpers); }
void withdraw(SharedJobs& jobs) { pool().withdraw(jobs); }

}  // namespace detail
}  // namespace core
