#pragma once
// The cloud view: the one answer of every command of the model settings page, built afresh from
// the settings, the secret store and the model-sync view.

#include <span>
#include <vector>

#include "models/host.hpp"
#include "models/records.hpp"

namespace models {

// The usable models the person could pin for the task (no price or JSON rule), by provider then
// model.
std::vector<ModelRef> pin_options(const std::vector<ModelInfo>& models, std::span<const ModelRef> failed, Task task);

// Fails only when the secret store fails while a key is looked up ("secret.store").
Result<CloudView> cloud_view(const Workspace& ws, const Secrets& secrets, RoutingHost& host);

}  // namespace models
