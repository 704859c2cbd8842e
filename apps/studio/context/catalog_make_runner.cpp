/*
 * Ends a make job: only a running state becomes done, progress is emitted, then the job's
 * registry, if any, is told.
 */
#include "context/catalog_make_runner.hpp"

namespace studio {

void catalog_make_job(AppHandle&, std::shared_ptr<MakeJob> job) {
  update_job_progress(job->handle, [](MakeProgress& p) {
    if (p.state == "running") p.state = "done";
    p.current.reset();
    p.step.reset();
    p.stopping = false;
  });
  emit_job_progress(job->handle);
  if (job->jobs) job->jobs->finish(job->job_id);
}

}  // namespace studio
