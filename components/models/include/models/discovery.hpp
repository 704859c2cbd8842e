#pragma once
// Model discovery: every enabled connection's model list read into models, the leading candidates
// of writing, planning and vision tried with one short probe each, and the new list stored with
// what changed.

#include <functional>

#include "models/host.hpp"
#include "models/records.hpp"

namespace models {

using DiscoveryReporter = std::function<void(const DiscoveryProgress&)>;

// The cloud view after the writes, or the error that ended discovery (then the model list, the
// failed list and the discovery record stay as they were; measurements already taken stay).
Result<CloudView> cloud_discovery(const Workspace& ws, const Secrets& secrets, RoutingHost& host,
                                  const DiscoveryReporter& report);

}  // namespace models
