#pragma once
// The background work every start of the program begins with, once all managed state is
// registered: the model discovery when it is due, this PC's vision model, one automatic sync pass
// and its loop, the collaboration change feed, then the refresh of the signed-in account. Its failures are logged and never shown.

#include "core/runtime.hpp"
#include "lib/app_handle.hpp"

namespace studio {

// Runs the steps one after the other and returns when they are done. Does nothing when the
// workspace, the secrets or the routing host are not registered. The change feed starts on
// `feed_runtime` when one is given.
void startup_task(AppHandle& app, core::Runtime* feed_runtime = nullptr);
// Starts it on the runtime's blocking pool without waiting for it.
void start_startup_task(AppHandle& app, core::Runtime& runtime);

}  // namespace studio
