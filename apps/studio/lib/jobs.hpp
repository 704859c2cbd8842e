#pragma once
// The registries of running template downloads and batches. A sign-out or a brand switch stops
// every job of both; the areas that start jobs register them here.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace studio {

class JobRegistry {
 public:
  struct Stopped {
    std::string id;      // what the job works on (a template id, a batch id)
    std::string job_id;  // the job's own id
  };
  // Keeps the job under `id` (replacing an earlier job of that id) until it ends or is stopped.
  void add(std::string id, std::string job_id, std::function<void()> cancel) {
    std::lock_guard lock(mutex_);
    jobs_[std::move(id)] = Job{std::move(job_id), std::move(cancel)};
  }
  void finish(const std::string& id) {
    std::lock_guard lock(mutex_);
    jobs_.erase(id);
  }
  // Stops every job and returns them; the cancel functions run outside the lock.
  std::vector<Stopped> cancel_all() {
    std::map<std::string, Job> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(jobs_);
    }
    std::vector<Stopped> stopped;
    stopped.reserve(taken.size());
    for (auto& [id, job] : taken) {
      if (job.cancel) job.cancel();
      stopped.push_back({id, std::move(job.job_id)});
    }
    return stopped;
  }

 private:
  struct Job {
    std::string job_id;
    std::function<void()> cancel;
  };
  std::mutex mutex_;
  std::map<std::string, Job> jobs_;
};

struct TemplateJobs : JobRegistry {};
struct BatchJobs : JobRegistry {};

}  // namespace studio
