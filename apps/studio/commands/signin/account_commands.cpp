#include "commands/signin/account_commands.hpp"

#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

constexpr std::int64_t kFreshSeconds = 600;

}  // namespace

// The stored view while it is fresh; a view whose last read failed (the cloud away, a refusal) is
// asked again, so that a page opened once the cloud answers shows its figures, not the old failure.
AccountView account_status(workspace::Workspace& ws, Secrets& secrets) {
  AccountView cached = cached_account_view(ws);
  if (cached.at && !cached.error && core::unix_now() - *cached.at <= kFreshSeconds) return cached;
  return entitlement_fetch(ws, secrets);
}

AccountView account_refresh(workspace::Workspace& ws, Secrets& secrets) { return entitlement_fetch(ws, secrets); }

void account_refresh_task(AppHandle& app) {
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  auto secrets = app.state().try_get_shared<Secrets>();
  if (!ws || !secrets) return;
  const AccountView view = entitlement_fetch(*ws, *secrets);
  if (view.error) core::log::warn("studio_lib::commands::account", "account refresh failed: {}", *view.error);
  emit_event(app, events::account);
}

void register_account_commands(CommandTable& t) {
  t.task("account_status", &account_status, state<workspace::Workspace>("workspace"), state<Secrets>("secrets"));
  t.task("account_refresh", &account_refresh, state<workspace::Workspace>("workspace"), state<Secrets>("secrets"));
}

}  // namespace studio
