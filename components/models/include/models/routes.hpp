#pragma once
// The ordered routes of a task and the text-model call that falls back along them: the person's
// own model server, the provider connections' candidates, the single cloud model, the service's
// gateway and, for vision, the local vision server; the vision route choice and the label of the
// model on this PC.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/chat.hpp"
#include "models/host.hpp"
#include "models/records.hpp"

namespace models {

// The route of a candidate pair: none when its connection is absent or disabled, its endpoint
// does not normalise, or it is off this PC without a key; "secret.store" when the key read fails.
Result<std::optional<LlmRoute>> route_for_model(const std::vector<Provider>& providers, const Secrets& secrets,
                                                RoutingHost& host, const ModelRef& pair);
Result<std::optional<LlmRoute>> route_for_model(const Workspace& ws, const Secrets& secrets, RoutingHost& host,
                                                const ModelRef& pair);

// The routes of the task in the order the text-model mode and the graphics card give; without
// `allow_remote` only the routes on this PC.
Result<std::vector<LlmRoute>> llm_routes(const Workspace& ws, const Secrets& secrets, RoutingHost& host, Task task,
                                         bool allow_remote);

// "<model> · همین رایانه" (or "همین رایانه") of the first route on this PC that accepts a
// connection; empty when none does.
std::string local_model_label(const Workspace& ws, const Secrets& secrets, RoutingHost& host, Task task);

// Where the task's first route runs, as a stage of long work shows it: "پلمورا" for the cloud
// service's gateway, "همین رایانه" for a model on this PC, else the cloud model's name (its
// address's host without one); empty when no route is usable.
std::string model_route_label(const Workspace& ws, const Secrets& secrets, RoutingHost& host, Task task = Task::write);

// The answer text of the first route that answers usably. A route that does not answer is logged
// and skipped; an unusable answer ends the call; a refused work check before a model on this PC
// ends it at once. Without `allow_remote` no request leaves this PC.
Result<std::string> llm_text_call(const Secrets& secrets, const Workspace& ws, RoutingHost& host,
                                  const nlohmann::json& messages, float temperature, Task task, bool json,
                                  bool allow_remote);

// Where a vision job's photos would go now. Never fails.
RouteChoice llm_route_choice(const Secrets& secrets, const Workspace& ws, RoutingHost& host);

}  // namespace models
