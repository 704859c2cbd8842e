#pragma once
// The automatic cloud sync: one pass syncs the model registry, withdraws the templates the brand
// revoked, syncs the brand book, the fix memory and the team's documents, reports the local usage
// and lets the secretary look again, then tells the page. A pass runs at start-up, every 300
// seconds after the previous loop pass ended, and on demand; a pass that starts 59 seconds or less
// after the last one that went ahead does nothing.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "lib/app_handle.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::int64_t kAutoSyncGuardSeconds = 59;
inline constexpr std::chrono::milliseconds kAutoSyncPeriod{300000};

// The revoked templates of the brand withdrawn from this PC (only for a brand owner): one notice
// line per withdrawn template. Failures are logged at debug level and give no line.
std::vector<std::string> withdraw_revoked_templates(const workspace::Workspace& ws, const Secrets& secrets);

// One pass; true when it went ahead. Needs the workspace and the secrets in the managed state.
bool auto_sync_pass(AppHandle& app);
// Forgets the last pass (tests).
void reset_auto_sync_guard();

// Starts the loop on the runtime: wait `period`, run a pass, wait again. Never stops.
void start_auto_sync_loop(AppHandle& app, core::Runtime& runtime, std::chrono::milliseconds period = kAutoSyncPeriod);

}  // namespace studio
