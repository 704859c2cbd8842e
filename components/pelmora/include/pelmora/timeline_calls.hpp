#pragma once
// The brand's timeline from the cloud workspace: what is already planned or posted, day by day,
// over the window that a posting plan of `days` days needs.

#include <chrono>
#include <cstdint>

#include "pelmora/calendar.hpp"
#include "pelmora/client.hpp"

namespace pelmora {

inline constexpr std::uint32_t kMaxTimelineDays = 60;

// GET "/api/t/{tenant}/workspace/v1/timeline" with "start" and "end" of `timeline_window`; days
// outside 1..60 are refused (ContentRejected) before anything is sent.
ClientResult<Timeline> fetch_timeline(const CloudClient& c, std::uint32_t days, std::chrono::sys_seconds now);

}  // namespace pelmora
