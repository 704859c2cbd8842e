/*
 * Runs the periodic cloud synchronisation and schedules its repeats. auto_sync_pass claims a time
 * slot, then works through models, revoked templates, brand book, fix memory, team, usage and
 * secretary, gathering lines for the user that go out as one event at the end. The state shared
 * between callers is the start time of the last pass, which claim_pass changes atomically, so a
 * pass asked for elsewhere and the loop's own cannot both start within the guard.
 */
#include "context/production/auto_sync.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "context/common/access.hpp"
#include "context/brand/brand_book_sync.hpp"
#include "context/brand/fix_memory_sync.hpp"
#include "context/common/cloud_context.hpp"
#include "context/templates/library_curation.hpp"
#include "context/production/secretary_clock.hpp"
#include "context/production/secretary_run.hpp"
#include "context/team/team_sync.hpp"
#include "context/templates/template_context.hpp"
#include "context/common/usage_report.hpp"
#include "core/log.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/managed_state.hpp"
#include "models/sync.hpp"
#include "pelmora/template_publish.hpp"
#include "template/cache.hpp"
#include "workspace/local_templates.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using ipc::IpcError;

constexpr std::string_view kTarget = "studio_lib::commands::auto_sync";

// Seconds, as secretary_now gives them; zero stands for no pass yet.
std::atomic<std::int64_t> g_last_auto_sync{0};

// Takes the pass's start time unless a pass went ahead within the guard; a clock set back keeps
// every pass out until it is past the stored start again.
bool claim_pass(std::int64_t now) {
  // When two callers race, the loser's exchange fails and reloads last with the winner's time, so
  // its next guard test refuses it. A gap exactly equal to the guard is refused too.
  std::int64_t last = g_last_auto_sync.load();
  do {
    if (now - last <= kAutoSyncGuardSeconds) return false;
  } while (!g_last_auto_sync.compare_exchange_weak(last, now));
  return true;
}

// Does more than read: each template it names has already been withdrawn from this PC. Having no
// cloud context or not being the owner is an empty success, not an error.
core::Result<std::vector<std::string>, IpcError> revoked_template_names(const workspace::Workspace& ws,
                                                                        const Secrets& secrets) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return std::vector<std::string>{};
  if (current_brand_role(ws) != "owner") return std::vector<std::string>{};
  auto scope = brand_cache_scope(*ctx);
  if (!scope) return core::unexpected(IpcError(IpcError::BrandUnavailable));
  auto client = PELMORA_TRY(connect_cloud_client(*ctx, secrets));
  auto managed = pelmora::fetch_managed_templates(client);
  if (!managed) return core::unexpected(cloud_error_to_ipc(managed.error()));
  auto cache = PELMORA_TRY(open_brand_template_cache(*scope, ws));
  std::vector<std::string> ids = workspace::read_local_templates(ws, scope->scope_key).value_or(std::vector<std::string>{});
  std::vector<std::string> names;
  for (const std::string& id : ids) {
    // Loaded before the withdrawal because the title is needed afterwards for the notice.
    auto manifest = tmpl::load_cached_template(cache, id);
    if (!manifest || !*manifest) continue;
    const auto entry = std::find_if(managed->items.begin(), managed->items.end(),
                                    [&](const pelmora::ManagedTemplate& t) { return t.template_id == id; });
    // Only an explicit "revoked" removes a template; one missing from the managed list stays.
    if (entry == managed->items.end() || entry->status != "revoked") continue;
    PELMORA_TRY(withdraw_cached_template(ws, *scope, id));
    names.push_back((*manifest)->title_fa.value_or(id));
  }
  return names;
}

}  // namespace

// A failure is only logged at debug level and gives no lines, so the rest of the pass goes on.
std::vector<std::string> withdraw_revoked_templates(const workspace::Workspace& ws, const Secrets& secrets) {
  auto names = revoked_template_names(ws, secrets);
  if (!names) {
    core::log::debug(kTarget, "template revocations not read: {}", ipc::ipc_error_code(names.error()));
    return {};
  }
  std::vector<std::string> lines;
  for (const std::string& name : *names)
    lines.push_back("قالب «" + name + "» در پلمورا لغو شد و از این رایانه هم برداشته شد.");
  return lines;
}

// False means only that the guard refused. True means the slot was taken, even if the workspace or
// secrets were absent and nothing ran.
bool auto_sync_pass(AppHandle& app) {
  if (!claim_pass(secretary_now())) return false;
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  auto secrets = app.state().try_get_shared<Secrets>();
  if (!ws || !secrets) return true;
  auto host = app.state().try_get_shared<models::RoutingHost>();

  std::vector<std::string> notices;
  const auto add = [&](std::optional<std::string> line) {
    if (line) notices.push_back(std::move(*line));
  };
  if (host) {
    models::SyncView view = models::run_model_sync(*ws, *secrets, *host);
    if (view.error) core::log::warn(kTarget, "automatic sync failed: {}", *view.error);
    // This assignment replaces the list, so the model sync has to come before every step that
    // appends.
    notices = view.notices;
  }
  for (std::string& line : withdraw_revoked_templates(*ws, *secrets)) notices.push_back(std::move(line));
  if (host) {
    add(sync_brand_book(*ws, *secrets, *host));
    add(run_fix_memory_sync(*ws, *secrets, *host));
  }
  add(team_sync_run(*ws, *secrets));
  report_usage_step(app, *ws, *secrets);
  (void)refresh_secretary(app, *ws, *secrets);
  // Sent after each pass that gets this far, whereas the notice event needs at least one line.
  emit_event(app, events::cloud_sync);
  if (!notices.empty()) emit_event(app, events::pelmora_notice, notices);
  return true;
}

// Lets the next pass start at once, whenever the last one ran.
void reset_auto_sync_guard() { g_last_auto_sync.store(0); }

// app and runtime are captured by reference, so both must outlive the loop. The first pass comes
// one period after the call, not immediately.
void start_auto_sync_loop(AppHandle& app, core::Runtime& runtime, std::chrono::milliseconds period) {
  // Each round waits the whole period after the previous pass ended, so a long pass pushes the
  // next one back.
  auto round = std::make_shared<std::function<void()>>();
  *round = [&app, &runtime, period, weak = std::weak_ptr<std::function<void()>>(round)] {
    runtime.after(period, [&app, &runtime, weak] {
      runtime.spawn_blocking([&app, weak] {
        (void)auto_sync_pass(app);
        // The function holds itself only weakly, since a strong pointer would be a cycle; the list
        // below is the owner that keeps lock() succeeding.
        if (auto next = weak.lock()) (*next)();
      });
    });
  };
  // The loop lives as long as the process.
  static std::mutex keep_mutex;
  // Each call adds another loop; claim_pass keeps their passes apart.
  static std::vector<std::shared_ptr<std::function<void()>>> kept;
  {
    std::lock_guard lock(keep_mutex);
    kept.push_back(round);
  }
  (*round)();
}

}  // namespace studio
