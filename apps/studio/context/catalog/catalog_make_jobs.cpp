/*
 * Keeps track of the running catalogue job and of the latest progress to report. A claim writes
 * the job's row and publishes its progress while the run slot is held, and finish frees only that
 * slot, so the progress stays readable after the job ends. The runner and publisher sit behind a
 * separate mutex, so swapping them never waits for a job's status.
 */
#include "context/catalog/catalog_make_jobs.hpp"

#include "json/value.hpp"
#include "workspace/settings.hpp"

namespace studio {

// `maker_` is declared before `runner_`, so it is already set when `runner_` copies it; reordering
// the members would break this.
MakeJobs::MakeJobs(MakeRunner maker, MakePublisher publisher)
    : maker_(std::move(maker)), runner_(maker_), publisher_(std::make_shared<const MakePublisher>(std::move(publisher))) {}

void MakeJobs::set_runner(MakeRunner runner) {
  std::lock_guard lock(parts_mutex_);
  runner_ = runner ? std::move(runner) : maker_;
}

void MakeJobs::set_publisher(MakePublisher publisher) {
  auto shared = std::make_shared<const MakePublisher>(std::move(publisher));
  std::lock_guard lock(parts_mutex_);
  // Only the pointer is replaced: a job that already took the old publisher keeps it alive and
  // unchanged.
  publisher_ = std::move(shared);
}

MakeRunner MakeJobs::runner() const {
  std::lock_guard lock(parts_mutex_);
  return runner_;
}

std::shared_ptr<const MakePublisher> MakeJobs::publisher() const {
  std::lock_guard lock(parts_mutex_);
  return publisher_;
}

core::Result<void, CommandError> MakeJobs::claim(const std::string& job_id, const CancelToken& cancel,
                                                 const std::shared_ptr<SharedProgress>& progress,
                                                 const std::function<core::Result<void, CommandError>()>& write_row) {
  PELMORA_TRY(run_.start({}, job_id, {}, cancel, [&](const auto&) -> core::Result<void, CommandError> {
    // A failed write returns before the status slot is touched, so snapshot still reports the
    // previous job.
    if (auto written = write_row(); !written) return written;
    std::lock_guard status(status_mutex_);
    status_ = progress;
    return {};
  }));
  return {};
}

void MakeJobs::finish(const std::string& job_id) { run_.finish({}, job_id); }

std::optional<std::string> MakeJobs::running() const { return run_.running(); }

std::optional<MakeProgress> MakeJobs::snapshot() const {
  std::lock_guard status(status_mutex_);
  if (!status_) return std::nullopt;
  // The slot's mutex is taken before the record's, as in cancel; the opposite order in one of them
  // could deadlock.
  std::lock_guard record(status_->mutex);
  return status_->value;
}

std::optional<MakeProgress> MakeJobs::cancel() {
  std::optional<MakeProgress> copy;
  (void)run_.cancel({}, [&](const auto&) {
    std::lock_guard status(status_mutex_);
    if (!status_) return;
    std::lock_guard record(status_->mutex);
    status_->value.stopping = true;
    copy = status_->value;
  });
  return copy;
}

std::optional<MakeProgress> make_status_snapshot(const MakeJobs& jobs) { return jobs.snapshot(); }

std::optional<nlohmann::json> read_last_make_status(const workspace::Workspace& ws, std::string_view scope_key) {
  auto text = workspace::get_setting_text(ws, std::string(kMakeLastKeyPrefix) + std::string(scope_key));
  // Two layers: the read itself may fail, or it may succeed with no value stored.
  if (!text || !*text) return std::nullopt;
  auto value = pjson::parse_value(**text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace studio
