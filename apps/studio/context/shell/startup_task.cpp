#include "context/shell/startup_task.hpp"

#include "context/signin/account_view.hpp"
#include "context/production/auto_sync.hpp"
#include "context/team/collab_feed.hpp"
#include "context/localai/local_ai.hpp"
#include "core/log.hpp"
#include "lib/managed_state.hpp"
#include "lib/studio_secrets.hpp"
#include "models/discovery.hpp"
#include "models/state.hpp"

namespace studio {
namespace {
constexpr std::string_view kTarget = "studio_lib";
}

void startup_task(AppHandle& app, core::Runtime* feed_runtime) {
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  auto secrets = app.state().try_get_shared<Secrets>();
  auto host = app.state().try_get_shared<models::RoutingHost>();
  if (!ws || !secrets || !host) return;

  // The models of the connections, at most once a day; a discovery at start reports no progress.
  if (models::discovery_due(*ws, host->unix_now())) {
    auto found = models::cloud_discovery(*ws, *secrets, *host, [](const models::DiscoveryProgress&) {});
    if (!found) core::log::warn(kTarget, "model discovery at start failed: {}", ipc::ipc_error_code(found.error()));
  }

  // This PC's vision model, when it is switched on and installed (not waited for).
  local_ai_at_start(app);

  // One sync pass, then the loop that runs one every 300 seconds after the previous one ended.
  (void)auto_sync_pass(app);
  if (feed_runtime != nullptr) start_auto_sync_loop(app, *feed_runtime);

  // The endless long poll of the team's changes, once per run of the program.
  if (feed_runtime != nullptr) start_collab_change_feed(app, *feed_runtime);

  const AccountView account = entitlement_fetch(*ws, *secrets);
  if (account.error) core::log::warn(kTarget, "account refresh at start failed: {}", *account.error);
}

void start_startup_task(AppHandle& app, core::Runtime& runtime) {
  runtime.spawn_blocking([&app, &runtime] { startup_task(app, &runtime); });
}

}  // namespace studio
