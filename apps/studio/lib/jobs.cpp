#include "lib/jobs.hpp"

#include "core/text.hpp"
#include "json/engine.hpp"
#include "lib/app_handle.hpp"
#include "lib/native_events.hpp"

namespace studio {

void emit_template_download(AppHandle& app, const TemplateDownloadEvent& event) {
  emit_event(app, events::template_download, event);
}

core::Result<std::string, ipc::IpcError> TemplateJobs::start(const std::string& template_id,
                                                             const std::function<void(const DownloadJob&)>& start) {
  std::lock_guard lock(mutex_);
  if (jobs_.contains(template_id)) return core::unexpected(ipc::IpcError(ipc::IpcError::TemplateDownloadBusy));
  if (jobs_.size() >= kMaxTemplateDownloads)
    return core::unexpected(ipc::IpcError::template_download_limit(static_cast<std::uint32_t>(kMaxTemplateDownloads)));
  DownloadJob job{core::uuid_v4(), std::make_shared<std::atomic<bool>>(false),
                  std::make_shared<std::atomic<bool>>(false)};
  if (start) start(job);
  std::string id = job.job_id;
  jobs_.emplace(template_id, std::move(job));
  return id;
}

bool TemplateJobs::finish(const std::string& template_id, std::string_view job_id) {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(template_id);
  if (it == jobs_.end() || it->second.job_id != job_id) return false;
  jobs_.erase(it);
  return true;
}

TemplateJobs::CancelOutcome TemplateJobs::cancel(const std::string& template_id, std::string* job_id) {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(template_id);
  if (it == jobs_.end()) return CancelOutcome::NotRunning;
  // The flag is taken once: by the job as it begins its install, or here. Taking it shuts out a job
  // that passed its last look at the cancel flag and was about to install.
  bool installing = false;
  if (!it->second.installing->compare_exchange_strong(installing, true)) return CancelOutcome::Installing;
  it->second.cancel->store(true);
  if (job_id != nullptr) *job_id = it->second.job_id;
  jobs_.erase(it);
  return CancelOutcome::Canceled;
}

std::vector<TemplateJobs::Stopped> TemplateJobs::cancel_all() {
  std::unordered_map<std::string, DownloadJob> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(jobs_);
  }
  std::vector<Stopped> stopped;
  stopped.reserve(taken.size());
  for (auto& [id, job] : taken) {
    job.cancel->store(true);
    stopped.push_back({id, std::move(job.job_id)});
  }
  return stopped;
}

std::vector<std::string> TemplateJobs::running() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  ids.reserve(jobs_.size());
  for (const auto& [id, job] : jobs_) ids.push_back(id);
  return ids;
}

void cancel_all_template_downloads(TemplateJobs& jobs, AppHandle& app) {
  for (auto& stopped : jobs.cancel_all())
    emit_template_download(app, {std::move(stopped.job_id), std::move(stopped.template_id), "canceled", 0, 0, std::nullopt});
}

std::vector<std::string> running_template_downloads(const TemplateJobs& jobs) { return jobs.running(); }

core::Result<CancelToken, ipc::IpcError> BatchJobs::register_job(const std::string& batch_id) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = jobs_.try_emplace(batch_id);
  if (!inserted) return core::unexpected(ipc::IpcError(ipc::IpcError::BatchBusy));
  it->second = std::make_shared<std::atomic<bool>>(false);
  return it->second;
}

void BatchJobs::forget_job(const std::string& batch_id) {
  std::lock_guard lock(mutex_);
  jobs_.erase(batch_id);
}

void BatchJobs::cancel_batch_job(const std::string& batch_id) {
  std::lock_guard lock(mutex_);
  if (const auto it = jobs_.find(batch_id); it != jobs_.end()) it->second->store(true);
}

void BatchJobs::cancel_all_batch_jobs() {
  std::lock_guard lock(mutex_);
  for (auto& [id, flag] : jobs_) flag->store(true);
}

bool BatchJobs::is_registered(const std::string& batch_id) const {
  std::lock_guard lock(mutex_);
  return jobs_.contains(batch_id);
}

}  // namespace studio
