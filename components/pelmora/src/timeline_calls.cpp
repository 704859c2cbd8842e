#include "pelmora/timeline_calls.hpp"

#include "calls.hpp"
#include "core/try.hpp"

namespace pelmora {

ClientResult<Timeline> fetch_timeline(const CloudClient& c, std::uint32_t days, std::chrono::sys_seconds now) {
  if (days < 1 || days > kMaxTimelineDays) return core::unexpected(ClientErrorKind::ContentRejected);
  const TimelineWindow window = timeline_window(now, days);
  auto answer = PELMORA_TRY(send_and_read_json(c, calls::get(workspace_api_url(c, "timeline"), {{"start", window.start}, {"end", window.end}})));
  return read_timeline(answer);
}

}  // namespace pelmora
