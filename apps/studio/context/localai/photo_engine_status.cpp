/*
 * Turns the outcome of an engine search into a ready, wrong-version or missing state.
 */
#include "context/localai/photo_engine_status.hpp"

#include "workspace/workspace.hpp"

namespace studio {

EngineStatus photo_engine_status(const lumara::EngineSearch& search, const lumara::EngineLimits& limits) {
  auto found = lumara::locate_engine(search, limits);
  if (found) return EngineReady{found->version};
  // Only a version mismatch keeps its details; the other search errors all read as missing.
  if (found.error().kind == lumara::EngineError::Kind::VersionMismatch)
    return EngineWrongVersion{found.error().text, found.error().required};
  return EngineMissing{};
}

EngineStatus photo_engine_status() {
  return photo_engine_status(lumara::EngineSearch::from_environment(workspace::default_workspace_root()));
}

}  // namespace studio
