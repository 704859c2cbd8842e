#pragma once
// The model registry sync: one pass (connections, pull, apply, push, web choices, the owner's
// connection operations, role rows), the run that records a pass as the brand's sync view with its
// notices, and the one queue on which every run of the process waits its turn.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/host.hpp"
#include "models/records.hpp"
#include "pelmora/client.hpp"

namespace models {

// The cloud client of a run: the sign-in token of the context's origin ("secret.store",
// "auth.required"), then the session of its tenant and brand.
Result<pelmora::CloudClient> open_sync_client(const CloudContext& context, const Secrets& secrets, RoutingHost& host);

// One pass; fills `view` as it goes.
Result<void> model_registry_sync(const CloudContext& context, const Secrets& secrets, const Workspace& ws,
                                 RoutingHost& host, SyncView& view);

// Persian lines about what changed since the previous run; none for a first run or a failed one.
std::vector<std::string> sync_notices(const SyncView& previous, const SyncView& current);

// One run, after every run queued before it. Without a cloud context: the empty view, nothing
// stored. Never fails: a failed pass is the view's `error`.
SyncView run_model_sync(const Workspace& ws, const Secrets& secrets, RoutingHost& host);

// Queues a run without waiting for it; `done` gets its view once it has been recorded.
void queue_model_sync(std::shared_ptr<const Workspace> ws, std::shared_ptr<const Secrets> secrets,
                      std::shared_ptr<RoutingHost> host, std::function<void(const SyncView&)> done);

// Waits until every queued run has ended (tests and orderly shut-downs).
void wait_for_model_syncs();

}  // namespace models
