/*
 * Runs one report pass for the selected session: GPU jobs are added to its tally, a copy of the
 * tally goes out as events, and on acceptance the tally is lowered by the copied counts. Each
 * early return comes before that last step, so unsent units wait for a later pass.
 */
#include "context/common/usage_report.hpp"

#include "context/common/access.hpp"
#include "context/common/cloud_context.hpp"
#include "core/log.hpp"
#include "imageai/gpu_queue.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {
constexpr std::string_view kTarget = "studio_lib::commands::usage";
}

std::vector<pelmora::UsageEvent> usage_events_of(const UsageTally& tally) {
  std::vector<pelmora::UsageEvent> events;
  if (tally.llm_calls > 0) events.push_back(pelmora::UsageEvent{"local_llm_calls", tally.llm_calls, "", tally.llm_run});
  if (tally.gpu_jobs > 0) events.push_back(pelmora::UsageEvent{"local_images", tally.gpu_jobs, "", tally.img_run});
  return events;
}

void report_usage_step(AppHandle& app, const workspace::Workspace& ws, const Secrets& secrets) {
  const auto key = session_key(ws);
  if (!key) return;
  // Has to run before the tally is copied, or jobs finished since the last pass would miss this
  // report.
  count_gpu_jobs(*key, imageai::gpu_queue().completed());
  const auto tally = usage_tally(*key);
  if (!tally) return;
  const auto events = usage_events_of(*tally);
  if (events.empty()) return;
  auto client = cloud_call(ws, secrets);
  if (!client) return;
  auto status = pelmora::report_local_usage(*client, events);
  if (!status) {
    core::log::debug(kTarget, "usage not reported: {}", pelmora::kind_text(status.error()));
    return;
  }
  // Lowers by the copy that was sent, not to zero: with 5 calls sent and 2 counted meanwhile, 7 -
  // 5 leaves 2.
  settle_usage_tally(*key, tally->llm_calls, tally->gpu_jobs);
  emit_event(app, events::usage_status, *status);
}

}  // namespace studio
