#include "context/catalog/catalog_make_progress.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "json/engine.hpp"
#include "lib/native_events.hpp"
#include "workspace/settings.hpp"

namespace studio {

void update_job_progress(const MakeJobHandle& job, const std::function<void(MakeProgress&)>& change) {
  std::lock_guard lock(job.progress->mutex);
  change(job.progress->value);
}

void emit_job_progress(const MakeJobHandle& job) {
  MakeProgress copy;
  {
    std::lock_guard lock(job.progress->mutex);
    copy = job.progress->value;
  }
  if (job.report) job.report(copy);
}

void set_job_progress(const MakeJobHandle& job, std::string_view code, std::string_view service, std::uint64_t n,
                      std::uint64_t of) {
  MakeStep step{std::string(code), std::string(service), n, of,
                static_cast<std::uint64_t>(std::max<std::int64_t>(0, core::unix_now()))};
  update_job_progress(job, [&](MakeProgress& p) { p.step = std::move(step); });
  emit_job_progress(job);
}

void report_make_progress(AppHandle& app, const workspace::Workspace& ws, const std::string& key,
                          const MakeProgress& progress) {
  std::string text = pjson::to_text(progress);
  emit_event(app, events::catalog_make_progress, progress);
  (void)workspace::set_setting_text(ws, key, text);
}

ProgressReport make_progress_reporter(AppHandle& app, std::shared_ptr<const workspace::Workspace> ws, std::string key) {
  return [&app, ws = std::move(ws), key = std::move(key)](const MakeProgress& p) { report_make_progress(app, *ws, key, p); };
}

}  // namespace studio
