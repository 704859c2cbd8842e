#pragma once
// The engines a picture job draws with, built from the routes: the in-process cut-out model,
// ComfyUI on this PC (known by its ready workflows, with the cloud behind it where the route says
// so) and the cloud engine, one per task in an `ImageEngineSet`. Also what the prompt writer
// targets and which edit kind the edit model wants. Every call here is blocking; the engines built
// belong to the caller.

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "context/localai/image_route.hpp"
#include "imageai/engines.hpp"
#include "imageai/profiles.hpp"
#include "lib/studio_secrets.hpp"

namespace studio {

// Where the engines and facts come from; the studio's own by default, injected in tests.
struct EngineSources {
  std::function<EngineFacts(const workspace::Workspace&)> facts;
  std::function<std::shared_ptr<imageai::ImageEngine>(const workspace::Workspace&)> onnx;
  std::function<std::shared_ptr<imageai::ImageEngine>(const workspace::Workspace&, const Secrets&)> comfy;
  std::function<std::shared_ptr<imageai::ImageEngine>(const workspace::Workspace&, const Secrets&)> cloud;
  std::function<core::Result<void, CommandError>(const workspace::Workspace&, const std::function<void()>&)>
      ensure_comfy;
};
EngineSources studio_engine_sources();

// The cloud engine of `cloud_image_provider` with the endpoint's key (none when the key cannot be
// read); none without a provider.
std::shared_ptr<imageai::ImageEngine> cloud_image_engine(const workspace::Workspace& ws, const Secrets& secrets);
// What ComfyUI's picture work shares the card with: the running local vision server, the local
// text-model server of the settings, and whether "gpu_sharing" lets the text model leave the card.
imageai::ComfyRuntime comfy_runtime_of(const workspace::Workspace& ws, const Secrets& secrets);
// ComfyUI at `comfy_port` on the process-wide GPU queue with that runtime; none when no client can
// be made.
std::shared_ptr<imageai::ImageEngine> image_engine_runtime(const workspace::Workspace& ws, const Secrets& secrets);

// The route entries of the requested tasks that run on ComfyUI, in request order.
std::vector<Leg> engine_choices_for_kinds(std::span<const imageai::ImageTask> tasks, const Route& route);

std::shared_ptr<imageai::ImageEngine> engine_for_route(const EngineSources& sources, const workspace::Workspace& ws,
                                                       const Secrets& secrets, const EngineFacts& facts,
                                                       const Leg& leg);
// None when no task has an engine; the cut-out slot holds the engine "none" when it has none.
std::shared_ptr<imageai::ImageEngineSet> build_engine_set(const EngineSources& sources, const workspace::Workspace& ws,
                                                          const Secrets& secrets, const EngineFacts& facts,
                                                          const Route& route);
// The set for a job's tasks, starting ComfyUI first (after `on_start`, called at most once) when
// one of them runs there. Fails with the start's error only when a listed task needs ComfyUI
// without a cloud fallback.
core::Result<std::shared_ptr<imageai::ImageEngineSet>, CommandError> prepare_image_engines(
    const EngineSources& sources, const workspace::Workspace& ws, const Secrets& secrets,
    std::span<const imageai::ImageTask> tasks, const std::function<void()>& on_start);
// The set over the current routes, never starting ComfyUI.
std::shared_ptr<imageai::ImageEngineSet> stored_engine_set(const EngineSources& sources, const workspace::Workspace& ws,
                                                           const Secrets& secrets);
// The cut-out engine at an explicit place, "cloud" or "this_pc" (byte for byte); none otherwise.
std::shared_ptr<imageai::ImageEngine> engine_for_place(const EngineSources& sources, const workspace::Workspace& ws,
                                                       const Secrets& secrets, std::string_view place);
// Nothing when the cut-out model is ready; otherwise, with ComfyUI configured, makes sure it runs.
core::Result<void, CommandError> ready_local_cutout(const EngineSources& sources, const workspace::Workspace& ws,
                                                    const std::function<void()>& on_start);

// The model the prompt writer targets: ComfyUI's generate workflow when generation runs there and
// is ready (or has the cloud behind it), the cloud's generate model, else place "none".
imageai::ImageTarget image_target_of(const Route& route, const std::optional<CloudImageProvider>& cloud);
imageai::ImageTarget resolve_image_engine(const workspace::Workspace& ws);
// The edit kind the edit task's model expects.
imageai::EditKind edit_style_of(const Route& route, const EngineFacts& facts,
                                const std::optional<CloudImageProvider>& cloud);
imageai::EditKind image_edit_style(const workspace::Workspace& ws);

}  // namespace studio
