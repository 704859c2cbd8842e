#pragma once
// The registries of running jobs: template downloads (`TemplateJobs`) and batches (`BatchJobs`).
// Each is one mutex around a map, held only for a look-up, an insert, a removal or a copy; never
// across a wait or a job's work. A job stops when it finds its cancel token raised: between its
// steps, and for downloads also in the transfer's progress callback. Nothing is stored: a restart
// forgets every job.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/describe.hpp"

namespace studio {

class AppHandle;

using CancelToken = std::shared_ptr<std::atomic<bool>>;

// ---- template downloads ----

inline constexpr std::size_t kMaxTemplateDownloads = 2;

// One running download, as the registry keeps it.
struct DownloadJob {
  std::string job_id;      // a fresh version-4 UUID
  CancelToken installing;  // raised once, by the job as it starts installing (cancels are refused
                           // then) or by the cancel that removes the entry
  CancelToken cancel;      // raised by a cancel or the stop-all; the job stops at its next check
};

// The payload of "template-download".
struct TemplateDownloadEvent {
  std::string job_id;
  std::string template_id;
  std::string stage;  // connecting, source, reference, installing, done, failed, canceled
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<ipc::IpcError> error;  // only in "failed"
};

// Sends one "template-download" event; a failed delivery is ignored.
void emit_template_download(AppHandle& app, const TemplateDownloadEvent& event);

class TemplateJobs {
 public:
  // What a cancel of one template found.
  enum class CancelOutcome : std::uint8_t { NotRunning, Installing, Canceled };
  struct Stopped {
    std::string template_id;
    std::string job_id;
  };

  // Under one hold of the lock: "template.download_busy" when the template has a job,
  // "template.download_limit" {limit 2} when two run; otherwise a new entry, whose job `start` is
  // handed (still under the lock, so the job cannot reach its end before its entry exists). Answers
  // the job id.
  core::Result<std::string, ipc::IpcError> start(const std::string& template_id,
                                                 const std::function<void(const DownloadJob&)>& start);
  // The job's own end: removes the entry only when it is still this job's. True when it did, and
  // the job then sends the final event; false when a cancel came first and sent "canceled".
  bool finish(const std::string& template_id, std::string_view job_id);
  // Cancels the template's job unless it is installing; the removed job's id in `job_id`.
  CancelOutcome cancel(const std::string& template_id, std::string* job_id = nullptr);
  // Takes every entry out (installing ones too) and raises their tokens.
  std::vector<Stopped> cancel_all();
  // The template ids of the running jobs.
  std::vector<std::string> running() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, DownloadJob> jobs_;
};

// Stops every download and sends "canceled" for each: on sign-out and brand switch.
void cancel_all_template_downloads(TemplateJobs& jobs, AppHandle& app);
std::vector<std::string> running_template_downloads(const TemplateJobs& jobs);

// ---- batches ----

class BatchJobs {
 public:
  // The batch's new cancel flag (false), or "batch.busy" when the id is registered; the entry and
  // flag of that registration stay as they were.
  core::Result<CancelToken, ipc::IpcError> register_job(const std::string& batch_id);
  // Drops the entry; holders of the flag keep theirs.
  void forget_job(const std::string& batch_id);
  // Raises the flag of one batch; the entry stays. Nothing for an unknown id.
  void cancel_batch_job(const std::string& batch_id);
  // Raises every flag; the entries stay.
  void cancel_all_batch_jobs();
  bool is_registered(const std::string& batch_id) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, CancelToken> jobs_;
};

inline core::Result<CancelToken, ipc::IpcError> register_job(BatchJobs& jobs, const std::string& id) {
  return jobs.register_job(id);
}
inline void forget_job(BatchJobs& jobs, const std::string& id) { jobs.forget_job(id); }
inline void cancel_batch_job(BatchJobs& jobs, const std::string& id) { jobs.cancel_batch_job(id); }
inline void cancel_all_batch_jobs(BatchJobs& jobs) { jobs.cancel_all_batch_jobs(); }

}  // namespace studio

template <>
struct pjson::Describe<studio::TemplateDownloadEvent> {
  using R = studio::TemplateDownloadEvent;
  static constexpr auto desc = pjson::record<R>(
      "TemplateDownloadEvent", pjson::Unknown::Skip, pjson::fld<&R::job_id>("job_id"),
      pjson::fld<&R::template_id>("template_id"), pjson::fld<&R::stage>("stage"), pjson::fld<&R::done>("done"),
      pjson::fld<&R::total>("total"), pjson::fld<&R::error>("error", pjson::optional_default));
};
