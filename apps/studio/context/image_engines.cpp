/*
 * Answers for the state without an engine: the target has place None and empty texts, and a
 * request for an engine is refused whatever its arguments.
 */
#include "context/image_engines.hpp"

namespace studio {

imageai::ImageTarget NoImageEngines::resolve_image_engine(const workspace::Workspace&) const {
  return imageai::make_image_target(imageai::TargetPlace::None, "", "");
}

core::Result<std::shared_ptr<imageai::ImageEngine>, CommandError> NoImageEngines::engine_for_tasks(
    const workspace::Workspace&, const Secrets&, std::span<const imageai::ImageTask>) {
  return core::unexpected(ipc::IpcError::ImageAiUnreachable);
}

}  // namespace studio
