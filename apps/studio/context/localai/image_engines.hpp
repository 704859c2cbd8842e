#pragma once
// The seam between the studio's picture work and the image engines: which image model the
// person chose (the target that prompts are written for) and the routed engine a job draws with.
// The engine choice is one managed state: `RoutedImageEngines` follows the person's routes;
// `NoImageEngines` answers place "none" and refuses every task with "imageai.unreachable".

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "context/common/image_work_place.hpp"
#include "context/localai/engine_set.hpp"
#include "core/result.hpp"
#include "imageai/engine.hpp"
#include "imageai/profiles.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The image engines; where work runs (runs_off_pc) is the part the gate before metered work reads.
class ImageEngines : public ImageWorkPlace {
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

  // As above; `on_start` is called once just before ComfyUI is started for the job.
  virtual core::Result<std::shared_ptr<imageai::ImageEngine>, CommandError> engine_for_tasks(
      const workspace::Workspace& ws, const Secrets& secrets, std::span<const imageai::ImageTask> tasks,
      const std::function<void()>& on_start) {
    (void)on_start;
    return engine_for_tasks(ws, secrets, tasks);
  }
  // The routed engine for all three tasks as the routes stand, never starting ComfyUI; none when
  // no task has an engine.
  virtual std::shared_ptr<imageai::ImageEngine> open_image_engine(const workspace::Workspace&, const Secrets&) {
    return nullptr;
  }
  // The cut-out engine at a recut's place ("cloud" or "this_pc"); none otherwise.
  virtual std::shared_ptr<imageai::ImageEngine> engine_by_place(const workspace::Workspace&, const Secrets&,
                                                                std::string_view) {
    return nullptr;
  }
  // Before a recut on this PC: ComfyUI runs unless the cut-out model is ready.
  virtual core::Result<void, CommandError> ready_local_cutout(const workspace::Workspace&,
                                                              const std::function<void()>&) {
    return {};
  }
  // The cut-out model on this PC is on and ready.
  virtual bool local_cutout_ready(const workspace::Workspace&) const { return false; }
  // The edit kind the edit task's model expects.
  virtual imageai::EditKind edit_engine_kind(const workspace::Workspace&) const { return imageai::EditKind::None; }
};

// The person's routes ("image_engine_choice" and the facts of the moment), read afresh at every
// call. `runs_off_pc` reads the routes of the workspace it was made with.
class RoutedImageEngines final : public ImageEngines {
 public:
  explicit RoutedImageEngines(std::shared_ptr<const workspace::Workspace> ws,
                              EngineSources sources = studio_engine_sources())
      : ws_(std::move(ws)), sources_(std::move(sources)) {}

  imageai::ImageTarget resolve_image_engine(const workspace::Workspace& ws) const override;
  core::Result<std::shared_ptr<imageai::ImageEngine>, CommandError> engine_for_tasks(
      const workspace::Workspace& ws, const Secrets& secrets, std::span<const imageai::ImageTask> tasks) override;
  core::Result<std::shared_ptr<imageai::ImageEngine>, CommandError> engine_for_tasks(
      const workspace::Workspace& ws, const Secrets& secrets, std::span<const imageai::ImageTask> tasks,
      const std::function<void()>& on_start) override;
  bool local_vision_running() const override;
  bool runs_off_pc(std::span<const imageai::ImageTask> tasks) const override;
  std::shared_ptr<imageai::ImageEngine> open_image_engine(const workspace::Workspace& ws,
                                                          const Secrets& secrets) override;
  std::shared_ptr<imageai::ImageEngine> engine_by_place(const workspace::Workspace& ws, const Secrets& secrets,
                                                        std::string_view place) override;
  core::Result<void, CommandError> ready_local_cutout(const workspace::Workspace& ws,
                                                      const std::function<void()>& on_start) override;
  bool local_cutout_ready(const workspace::Workspace& ws) const override;
  imageai::EditKind edit_engine_kind(const workspace::Workspace& ws) const override;
  // The engine a template fill cuts out with: none unless the cut-out route is ready (ComfyUI
  // started first when the cut-out runs there), so that a fill without a working engine goes on
  // without cut-outs.
  std::shared_ptr<imageai::ImageEngine> fill_cutout_engine(const workspace::Workspace& ws, const Secrets& secrets);
  // Called after ComfyUI was started for a job or a recut (the program tells the page).
  void on_engine_changed(std::function<void()> changed);

 private:
  // `on_start` followed by a note that ComfyUI is being started.
  std::function<void()> noting_start(const std::function<void()>& on_start, bool& started) const;
  void tell_changed() const;

  std::shared_ptr<const workspace::Workspace> ws_;
  EngineSources sources_;
  mutable std::mutex changed_mutex_;
  std::function<void()> changed_;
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
