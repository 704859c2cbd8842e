#pragma once
// The bridge between the brand's model registry and the local model state: the document built
// from this computer's connections, models, measurements and choices; a pulled document taken
// over (only adding); and whether this computer's document says something the pulled one does not.

#include <string>
#include <vector>

#include "models/host.hpp"
#include "models/records.hpp"
#include "pelmora/model_records.hpp"

namespace models {

// Enabled, with a normalising https endpoint off this PC, not speaking the Messages API.
bool is_remote_chat_provider(const Provider& provider, RoutingHost& host);

pelmora::Registry registry_from_local_state(const Workspace& ws, RoutingHost& host);

// Adds the document's connections (up to 10 in all) and models, takes over measurements where
// this computer has none, and fills `choices` for the tasks this computer has no candidates of;
// the names of added connections go to `added`. Failures are logged and skipped.
void apply_registry_to_local_state(const Workspace& ws, RoutingHost& host, const pelmora::Registry& registry,
                                   TaskPins& choices, std::vector<std::string>& added);

// A newer discovery here, another set of provider endpoints, or other choices.
bool registry_differs(const pelmora::Registry& local, const pelmora::Registry& pulled);

}  // namespace models
