#pragma once
// The seam between the studio's picture work and the image engines: which image model the
// person chose (the target that prompts are written for) and the routed engine a job draws with.
// The engine choice is one managed state; until an engine can be chosen, `NoImageEngines` answers
// place "none" and refuses every task with "imageai.unreachable".

#include <memory>
#include <span>

#include "core/result.hpp"
#include "imageai/engine.hpp"
#include "imageai/profiles.hpp"
#include "lib/codec.hpp"
#include "lib/secrets.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class ImageEngines {
 public:
  virtual ~ImageEngines() = default;
  // The image model chosen in the settings; place "none" with the default profile when none is
  // chosen or ready. Never fails.
  virtual imageai::ImageTarget resolve_image_engine(const workspace::Workspace& ws) const = 0;
  // The engine serving the listed tasks (an empty list asks for any engine), or the refusal.
  virtual core::Result<std::shared_ptr<imageai::ImageEngine>, CommandError> engine_for_tasks(
      const workspace::Workspace& ws, const Secrets& secrets, std::span<const imageai::ImageTask> tasks) = 0;
  // Whether the vision model server the studio started on this PC is alive.
  virtual bool local_vision_running() const = 0;
  // Whether one of the listed tasks is routed to an engine off this PC (a cloud engine, or Local
  // AI or ComfyUI on another machine); such work is metered.
  virtual bool runs_off_pc(std::span<const imageai::ImageTask> tasks) const = 0;
};

// No engine is chosen or ready.
class NoImageEngines final : public ImageEngines {
 public:
  imageai::ImageTarget resolve_image_engine(const workspace::Workspace& ws) const override;
  core::Result<std::shared_ptr<imageai::ImageEngine>, CommandError> engine_for_tasks(
      const workspace::Workspace& ws, const Secrets& secrets, std::span<const imageai::ImageTask> tasks) override;
  bool local_vision_running() const override { return false; }
  bool runs_off_pc(std::span<const imageai::ImageTask>) const override { return false; }
};

}  // namespace studio
