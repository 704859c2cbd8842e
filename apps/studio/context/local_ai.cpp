/*
 * Reports the local picture features as absent whatever the workspace: false, a null engine or no
 * endpoint, which callers must handle.
 */
#include "context/local_ai.hpp"

namespace studio {

bool local_cutout_ready(const workspace::Workspace&) { return false; }

std::shared_ptr<imageai::ImageEngine> local_background_remover(const workspace::Workspace&) { return nullptr; }

std::optional<LocalVisionEndpoint> local_vision_endpoint(const workspace::Workspace&) { return std::nullopt; }

bool local_vision_running() { return false; }

}  // namespace studio
