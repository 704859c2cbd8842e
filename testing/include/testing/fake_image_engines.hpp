#pragma once
// The studio's image engines for tests: one scripted `FakeImageEngine` per task (or none), whether
// each task runs off this PC, the target prompts are written for, and a record of the start
// callbacks (a scripted "ComfyUI start" calls the callback once, then answers `start_error` when
// set). Jobs that ask for engines get an `ImageEngineSet` over the task engines.
//
// Header-only; include it from tests of the studio library.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "context/localai/image_engines.hpp"
#include "imageai/engines.hpp"
#include "testing/fake_image_engine.hpp"

namespace test {

class FakeImageEngines final : public studio::ImageEngines {
 public:
  std::shared_ptr<FakeImageEngine> cutout, generate, edit;
  // Tasks that count as running off this PC.
  bool cutout_remote = false, generate_remote = false, edit_remote = false;
  // The tasks whose engine starts (a ComfyUI) before the job: the callback runs then.
  bool cutout_starts = false, generate_starts = false, edit_starts = false;
  std::optional<studio::CommandError> start_error;
  imageai::ImageTarget target = imageai::make_image_target(imageai::TargetPlace::None, "", "");
  imageai::EditKind edit_kind = imageai::EditKind::None;
  std::atomic<bool> vision{false};
  std::atomic<bool> cutout_model_ready{false};
  std::atomic<int> starts{0};
  std::atomic<bool> broken{false};  // every look-up of an engine throws

  imageai::ImageTarget resolve_image_engine(const workspace::Workspace&) const override { return target; }
  core::Result<std::shared_ptr<imageai::ImageEngine>, studio::CommandError> engine_for_tasks(
      const workspace::Workspace& ws, const studio::Secrets& secrets,
      std::span<const imageai::ImageTask> tasks) override {
    return engine_for_tasks(ws, secrets, tasks, {});
  }
  core::Result<std::shared_ptr<imageai::ImageEngine>, studio::CommandError> engine_for_tasks(
      const workspace::Workspace&, const studio::Secrets&, std::span<const imageai::ImageTask> tasks,
      const std::function<void()>& on_start) override {
    if (broken.load()) throw std::runtime_error("engine table unreadable");
    bool start = false;
    for (const auto task : tasks) start = start || starts_for(task);
    if (start) {
      ++starts;
      if (on_start) on_start();
      if (start_error) return core::unexpected(*start_error);
    }
    auto set = engine_set();
    if (!set) return core::unexpected(ipc::IpcError::ImageAiUnreachable);
    return set;
  }
  bool local_vision_running() const override { return vision.load(); }
  bool runs_off_pc(std::span<const imageai::ImageTask> tasks) const override {
    for (const auto task : tasks) {
      if (task == imageai::ImageTask::Cutout && cutout_remote) return true;
      if (task == imageai::ImageTask::Generate && generate_remote) return true;
      if (task == imageai::ImageTask::Edit && edit_remote) return true;
    }
    return false;
  }
  std::shared_ptr<imageai::ImageEngine> open_image_engine(const workspace::Workspace&, const studio::Secrets&) override {
    return engine_set();
  }
  std::shared_ptr<imageai::ImageEngine> engine_by_place(const workspace::Workspace&, const studio::Secrets&,
                                                        std::string_view place) override {
    if (place == "cloud" && cutout_remote) return cutout;
    if (place == "this_pc" && !cutout_remote) return cutout;
    return nullptr;
  }
  core::Result<void, studio::CommandError> ready_local_cutout(const workspace::Workspace&,
                                                              const std::function<void()>& on_start) override {
    if (cutout_model_ready.load() || !cutout_starts) return {};
    ++starts;
    if (on_start) on_start();
    if (start_error) return core::unexpected(*start_error);
    return {};
  }
  bool local_cutout_ready(const workspace::Workspace&) const override { return cutout_model_ready.load(); }
  imageai::EditKind edit_engine_kind(const workspace::Workspace&) const override { return edit_kind; }

 private:
  bool starts_for(imageai::ImageTask task) const {
    return task == imageai::ImageTask::Cutout ? cutout_starts
           : task == imageai::ImageTask::Generate ? generate_starts
                                                  : edit_starts;
  }
  std::shared_ptr<imageai::ImageEngine> engine_set() const {
    if (!cutout && !generate && !edit) return nullptr;
    std::shared_ptr<imageai::ImageEngine> cut = cutout;
    if (!cut) cut = std::make_shared<imageai::NoImageEngine>();
    return std::make_shared<imageai::ImageEngineSet>(std::move(cut), generate, edit);
  }
};

}  // namespace test
