#pragma once
// The local AI features on this PC as picture work uses them: the cut-out model and the vision
// model server the studio runs.

#include <memory>
#include <optional>
#include <string>

#include "imageai/engine.hpp"
#include "workspace/workspace.hpp"

namespace studio {

struct LocalVisionEndpoint {
  std::string endpoint;  // "http://127.0.0.1:<port>"
  std::string api_key;
};

// The cut-out feature is on and its runtime files are ready.
bool local_cutout_ready(const workspace::Workspace& ws);
// The in-process cut-out engine with its loaded session; none when the feature is off, its files
// are not ready or the session does not load.
std::shared_ptr<imageai::ImageEngine> local_background_remover(const workspace::Workspace& ws);
// The running local vision server, none when it does not run.
std::optional<LocalVisionEndpoint> local_vision_endpoint(const workspace::Workspace& ws);
bool local_vision_running();

}  // namespace studio
