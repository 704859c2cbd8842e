/*
 * Decides whether metered work may start. The answers that need no request come first: unmetered
 * kinds, image work that stays on this PC, and a recent pass. Otherwise the service is asked; its
 * yes stores the time of the pass, its no erases it, and an unreachable service falls back on the
 * age of the last pass. The passes sit in one mutex-guarded map shared by the process.
 */
#include "context/common/work_check.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <utility>

#include "context/common/access.hpp"
#include "context/common/cloud_context.hpp"
#include "lib/errors/cloud.hpp"
#include "pelmora/money_calls.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

struct WorkPasses {
  std::mutex mutex;
  // Keyed by session key and kind. The times are from the steady clock, so a change of the system
  // time doesn't stretch or shorten a pass.
  std::map<std::pair<std::string, std::string>, WorkClock::time_point, std::less<>> at;
};

WorkPasses& passes() {
  static WorkPasses p;
  return p;
}

// A pass 59 seconds old is reused; at exactly 60 the service is asked again.
constexpr auto kReuse = std::chrono::seconds(60);
constexpr auto kOfflineGrace = std::chrono::seconds(86'400);

// The service could not be reached (as opposed to answering with a refusal).
bool unreachable(const CommandError& error) { return error.variant() == ipc::IpcError::ServerUnreachable; }

bool image_work_leaves_pc(const ImageWorkPlace* engines) {
  // No engines means that nothing is routed away, so the local image kind passes unasked.
  if (engines == nullptr) return false;
  static constexpr std::array kTasks{imageai::ImageTask::Generate, imageai::ImageTask::Edit, imageai::ImageTask::Cutout};
  return engines->runs_off_pc(kTasks);
}

}  // namespace

void remember_work_pass(std::string_view session_key, std::string_view kind, WorkClock::time_point at) {
  std::lock_guard lock(passes().mutex);
  passes().at[{std::string(session_key), std::string(kind)}] = at;
}

void forget_work_pass(std::string_view session_key, std::string_view kind) {
  std::lock_guard lock(passes().mutex);
  passes().at.erase({std::string(session_key), std::string(kind)});
}

std::optional<WorkClock::time_point> last_work_pass(std::string_view session_key, std::string_view kind) {
  std::lock_guard lock(passes().mutex);
  const auto it = passes().at.find(std::pair{std::string(session_key), std::string(kind)});
  if (it == passes().at.end()) return std::nullopt;
  return it->second;
}

core::Result<void, CommandError> offline_work_allowed(std::optional<WorkClock::time_point> last) {
  if (!last) return core::unexpected(ipc::IpcError::CreditsOffline);
  // Whole seconds, rounded down: 86,399.9 counts as 86,399 and is allowed, 86,400 is refused.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(WorkClock::now() - *last);
  if (elapsed < kOfflineGrace) return {};
  return core::unexpected(ipc::IpcError::CreditsOffline);
}

core::Result<void, CommandError> work_check(const Secrets& secrets, std::string_view kind,
                                            const workspace::Workspace& ws, std::uint32_t units,
                                            const ImageWorkPlace* engines) {
  if (!pelmora::is_known_usage_kind(kind)) return {};
  if (kind == "local_images" && !image_work_leaves_pc(engines)) return {};
  units = std::clamp<std::uint32_t>(units, 1, pelmora::kMaxWorkUnits);

  auto key = PELMORA_TRY(session_key(ws));
  // Read once up here, because the offline fallbacks below judge the age of this same pass.
  const auto last = last_work_pass(key, kind);
  if (last && WorkClock::now() - *last < kReuse) return {};

  auto client = cloud_call(ws, secrets);
  if (!client) {
    if (unreachable(client.error())) return offline_work_allowed(last);
    return core::unexpected(client.error());
  }
  auto verdict = pelmora::check_work(*client, kind, units);
  if (!verdict) {
    // Only unavailability reaches the grace period and keeps the pass; another error erases it, so
    // neither reuse nor the grace period can rest on it later.
    if (verdict.error() == pelmora::ClientErrorKind::Unavailable) return offline_work_allowed(last);
    forget_work_pass(key, kind);
    return core::unexpected(cloud_error_to_ipc(verdict.error()));
  }
  // The request can succeed and the answer still be no; the verdict is turned into an error kind
  // here.
  if (const auto refused = pelmora::work_refusal_kind(*verdict)) {
    forget_work_pass(key, kind);
    return core::unexpected(cloud_error_to_ipc(*refused));
  }
  remember_work_pass(key, kind);
  return {};
}

core::Result<void, CommandError> work_check_and_notify(AppHandle& app, const Secrets& secrets, std::string_view kind,
                                                       const workspace::Workspace& ws, std::uint32_t units,
                                                       const ImageWorkPlace* engines) {
  auto checked = work_check(secrets, kind, ws, units, engines);
  if (!checked) emit_event(app, events::wallet_changed);
  return checked;
}

}  // namespace studio
