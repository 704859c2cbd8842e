#pragma once
// The usage report of a sync pass: the language-model calls and GPU jobs run on this PC for the
// selected session, sent to the service, and the usage status it answers shown to the page.

#include <vector>

#include "context/common/usage_tally.hpp"
#include "lib/app_handle.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/sync_calls.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The events of a tally: language-model calls first, then GPU jobs; none for a count of 0.
std::vector<pelmora::UsageEvent> usage_events_of(const UsageTally& tally);

// Counts the GPU jobs finished since the last pass, reports the session's tally and, when the
// service accepts it, lowers the tally by what was sent and sends "usage-status". Skipped without
// a session or anything to report; a failed report leaves the tally as it was.
void report_usage_step(AppHandle& app, const workspace::Workspace& ws, const Secrets& secrets);

}  // namespace studio
