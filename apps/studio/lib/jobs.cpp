/*
 * Keeps the running template downloads and batches in job slots, and starts, cancels and lists the
 * downloads. A started job is registered under its template id and handed to the caller's launch
 * function; a cancel takes the entry out again. Cancelling one job only reports the outcome here,
 * while `cancel_all_template_downloads` empties the registry first and then sends one "canceled"
 * event per removed job.
 */
#include "lib/jobs.hpp"

#include "core/text.hpp"
#include "core/try.hpp"
#include "json/engine.hpp"
#include "lib/app_handle.hpp"
#include "lib/native_events.hpp"

namespace studio {

void emit_template_download(AppHandle& app, const TemplateDownloadEvent& event) {
  emit_event(app, events::template_download, event);
}

TemplateJobs::TemplateJobs()
    : JobSlot(kMaxTemplateDownloads, ipc::IpcError(ipc::IpcError::TemplateDownloadBusy),
              ipc::IpcError::template_download_limit(static_cast<std::uint32_t>(kMaxTemplateDownloads))) {}

core::Result<std::string, ipc::IpcError> TemplateJobs::start(
    const std::string& template_id, const std::function<void(const DownloadJob&)>& launch) {
  const std::string job_id = core::uuid_v4();
  PELMORA_TRY(JobSlot::start(template_id, job_id, new_cancel_token(), nullptr,
                              [&](const Entry& entry) -> core::Result<void, ipc::IpcError> {
                                // An empty `launch` is skipped, since calling an empty
                                // std::function throws. `extra` and `cancel` have the same type,
                                // so swapping them would still compile: the installing flag comes
                                // first.
                                if (launch) launch(DownloadJob{entry.job_id, entry.extra, entry.cancel});
                                return {};
                              }));
  return job_id;
}

TemplateJobs::CancelOutcome TemplateJobs::cancel(const std::string& template_id, std::string* job_id) {
  bool found = false;
  // The flag is taken once: by the job as it begins its install, or here. Taking it shuts out a job
  // that passed its last look at the cancel flag and was about to install.
  auto taken = take_if(template_id, [&](Entry& entry) {
    found = true;
    bool installing = false;
    return entry.extra->compare_exchange_strong(installing, true);
  });
  // Nothing taken has two causes: no entry, so `found` stayed false, or a flag already true, which
  // fails the exchange and leaves the entry in place.
  if (!taken) return found ? CancelOutcome::Installing : CancelOutcome::NotRunning;
  if (job_id != nullptr) *job_id = taken->job_id;
  return CancelOutcome::Canceled;
}

std::vector<TemplateJobs::Stopped> TemplateJobs::cancel_all() {
  std::vector<Stopped> stopped;
  for (auto& taken : take_all()) stopped.push_back({std::move(taken.key), std::move(taken.entry.job_id)});
  return stopped;
}

std::vector<std::string> TemplateJobs::running() const {
  std::vector<std::string> ids;
  for (auto& status : snapshot()) ids.push_back(std::move(status.key));
  return ids;
}

void cancel_all_template_downloads(TemplateJobs& jobs, AppHandle& app) {
  for (auto& stopped : jobs.cancel_all())
    emit_template_download(app, {std::move(stopped.job_id), std::move(stopped.template_id), "canceled", 0, 0, std::nullopt});
}

std::vector<std::string> running_template_downloads(const TemplateJobs& jobs) { return jobs.running(); }

BatchJobs::BatchJobs() : JobSlot(kUnboundedJobs, ipc::IpcError(ipc::IpcError::BatchBusy)) {}

}  // namespace studio
