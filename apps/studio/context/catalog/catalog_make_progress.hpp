#pragma once
// A running catalogue job's progress: the shared record every piece of the job changes under its
// lock, the handle they report through (with the job's cancel), and the report that sends the record
// to the page as "catalog-make-progress" and keeps it under "catalog_make_last:" + scope.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/job_slot.hpp"
#include "records/catalog_make_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

struct SharedProgress {
  mutable std::mutex mutex;
  MakeProgress value;
};

using ProgressReport = std::function<void(const MakeProgress&)>;

// What every piece of a running job reports through.
struct MakeJobHandle {
  ProgressReport report;
  std::shared_ptr<SharedProgress> progress;
  CancelToken cancel;
  bool canceled() const { return cancel_seen(cancel); }
};

// Sets the stage (since now) and reports a copy; the report runs outside the lock.
void set_job_progress(const MakeJobHandle& job, std::string_view code, std::string_view service, std::uint64_t n,
                      std::uint64_t of);
void emit_job_progress(const MakeJobHandle& job);
// Changes the shared record under its lock.
void update_job_progress(const MakeJobHandle& job, const std::function<void(MakeProgress&)>& change);

// Sends "catalog-make-progress" with the record, then stores it under `key`; failures are ignored.
void report_make_progress(AppHandle& app, const workspace::Workspace& ws, const std::string& key,
                          const MakeProgress& progress);
ProgressReport make_progress_reporter(AppHandle& app, std::shared_ptr<const workspace::Workspace> ws, std::string key);

}  // namespace studio
