#pragma once
// The gate before metered work: whether the selected brand's plan and credit cover it. The
// service is asked ("work/check" under the tenant) unless a pass of the same session and kind is
// less than a minute old; while the service cannot be reached, work goes on for a day after the
// last pass, then "credits.offline". A refusal forgets the pass. Kinds the service does not meter
// pass unasked, and "local_images" is asked only when an image task is routed off this PC.
//
// The passes live in memory, per session key (origin "/" tenant "/" brand) and kind.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "context/common/cloud_context.hpp"
#include "context/common/image_work_place.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/workspace.hpp"

namespace studio {

using WorkClock = std::chrono::steady_clock;

void remember_work_pass(std::string_view session_key, std::string_view kind, WorkClock::time_point at = WorkClock::now());
void forget_work_pass(std::string_view session_key, std::string_view kind);
std::optional<WorkClock::time_point> last_work_pass(std::string_view session_key, std::string_view kind);
// Allowed within a day (86,400 whole seconds) of the last pass; else "credits.offline".
core::Result<void, CommandError> offline_work_allowed(std::optional<WorkClock::time_point> last);

// `engines` decides "local_images" (none: every image task runs on this PC). Units are clamped to
// 1..10,000,000.
core::Result<void, CommandError> work_check(const Secrets& secrets, std::string_view kind,
                                            const workspace::Workspace& ws, std::uint32_t units,
                                            const ImageWorkPlace* engines = nullptr);
// The same, emitting "wallet-changed" (null payload) when the work may not go ahead.
core::Result<void, CommandError> work_check_and_notify(AppHandle& app, const Secrets& secrets, std::string_view kind,
                                                       const workspace::Workspace& ws, std::uint32_t units,
                                                       const ImageWorkPlace* engines = nullptr);

}  // namespace studio
