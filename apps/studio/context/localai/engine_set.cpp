/*
 * Turns the studio's stored engine choice and the facts about what is installed into engines that
 * can draw. The facts and the choice give a route with one leg per task, each leg is turned into
 * an engine through the functions in `EngineSources`, and the results are bundled into one set.
 * Null stands for "no engine" throughout, so a part that cannot be made drops out instead of
 * raising an error. A job that may need ComfyUI goes through the preparing call, which starts it
 * before the set is built; the stored set skips that step. The last functions build no engine and
 * answer from the same routes what a prompt or an edit should be shaped for.
 */
#include "context/localai/engine_set.hpp"

#include <algorithm>
#include <vector>

#include "context/localai/comfy_engine.hpp"
#include "context/localai/comfy_setting.hpp"
#include "context/localai/gpu_sharing.hpp"
#include "context/localai/local_ai.hpp"
#include "imageai/cloud.hpp"
#include "imageai/comfy.hpp"
#include "models/endpoint.hpp"

namespace studio {
namespace {

using imageai::ImageEngine;
using EnginePtr = std::shared_ptr<ImageEngine>;

// `Cutout` leaves the switch and shares the final return, so a value outside the enumerators also
// ends at the cut-out leg.
const Leg& leg_of(const Route& route, imageai::ImageTask task) {
  switch (task) {
    case imageai::ImageTask::Generate: return route.generate;
    case imageai::ImageTask::Edit: return route.edit;
    case imageai::ImageTask::Cutout: break;
  }
  return route.cutout;
}

// The engine's capabilities say it cuts out.
bool cuts_out(const EnginePtr& engine) {
  // Callers pass the result of a source straight in, so null is an expected input and counts as
  // "cannot cut out", just like capabilities that cannot be read.
  if (!engine) return false;
  auto caps = engine->capabilities();
  return caps && caps->cutout;
}

// The local vision server's side of the card's hand-over: it may always leave for picture work.
class VisionTenant final : public imageai::GpuHolder {
 public:
  explicit VisionTenant(LocalVisionEndpoint endpoint) : holder_(std::move(endpoint)) {}
  std::optional<std::string> idle_model() override { return holder_.idle_holder(); }
  bool take_off_card(const std::string& model) override { return holder_.release_for_images(model); }
  void image_work_ended() override { holder_.note_image_work(); }

 private:
  VisionGpuHolder holder_;
};

imageai::EditKind cloud_edit_kind(const std::optional<CloudImageProvider>& cloud) {
  if (!cloud || !cloud->edit_model) return imageai::EditKind::None;
  return imageai::profile_for_model(*cloud->edit_model).edit;
}

}  // namespace

EngineSources studio_engine_sources() {
  return EngineSources{
      gather_engine_facts,
      [](const workspace::Workspace& ws) { return local_background_remover(ws); },
      image_engine_runtime,
      cloud_image_engine,
      [](const workspace::Workspace& ws, const std::function<void()>& before) { return ensure_comfy_running(ws, before); },
  };
}

EnginePtr cloud_image_engine(const workspace::Workspace& ws, const Secrets& secrets) {
  auto provider = cloud_image_provider(ws);
  if (!provider) return nullptr;
  std::optional<std::string> key;
  // A failed read and a read that finds no key both leave `key` empty, and the engine is still
  // created, so an endpoint that needs no key keeps working.
  if (auto read = models::read_model_key(secrets, provider->endpoint); read) key = std::move(*read);
  auto engine = imageai::CloudEngine::create(provider->name, provider->endpoint, std::move(key),
                                             provider->generate_model, provider->edit_model);
  if (!engine) return nullptr;
  return std::make_shared<imageai::CloudEngine>(std::move(*engine));
}

imageai::ComfyRuntime comfy_runtime_of(const workspace::Workspace& ws, const Secrets& secrets) {
  imageai::ComfyRuntime runtime;
  // Without a local vision server `vision` stays null, and `text_model` is likewise null without a
  // local text server.
  if (auto vision = local_vision_endpoint(ws)) runtime.vision = std::make_shared<VisionTenant>(std::move(*vision));
  runtime.text_model = text_model_tenant(ws, secrets);
  runtime.text_model_may_switch = load_gpu_sharing(ws).auto_switch;
  return runtime;
}

EnginePtr image_engine_runtime(const workspace::Workspace& ws, const Secrets& secrets) {
  auto client = imageai::ComfyClient::create(comfy_port(ws));
  if (!client) return nullptr;
  return std::make_shared<imageai::ComfyEngine>(std::move(*client), comfy_runtime_of(ws, secrets));
}

// Keeps one entry per requested task, so a task listed twice gives two entries. The legs are
// copied, so the result does not depend on the route's lifetime.
std::vector<Leg> engine_choices_for_kinds(std::span<const imageai::ImageTask> tasks, const Route& route) {
  std::vector<Leg> out;
  for (const imageai::ImageTask task : tasks) {
    const Leg& leg = leg_of(route, task);
    if (leg.engine == Engine::Comfy) out.push_back(leg);
  }
  return out;
}

// Makes the engine for one leg. Any source function may be empty, which counts as having no such
// engine. For ComfyUI the engine is built up in layers: the bare client, then the known-workflow
// wrapper, then the cloud fallback around both.
EnginePtr engine_for_route(const EngineSources& sources, const workspace::Workspace& ws, const Secrets& secrets,
                           const EngineFacts& facts, const Leg& leg) {
  switch (leg.engine) {
    case Engine::Onnx: return sources.onnx ? sources.onnx(ws) : nullptr;
    case Engine::Cloud: return sources.cloud ? sources.cloud(ws, secrets) : nullptr;
    case Engine::None: return nullptr;
    case Engine::Comfy: break;
  }
  EnginePtr comfy = sources.comfy ? sources.comfy(ws, secrets) : nullptr;
  if (!comfy) return nullptr;
  // This must come before the fallback is added, so that the fallback engine holds the version
  // limited to the ready workflows and not the bare one.
  if (facts.comfy_known) comfy = imageai::KnownComfyEngine::from_ready_workflows(std::move(comfy), facts.workflows);
  if (leg.fallback && sources.cloud) {
    // When the cloud engine cannot be made, the leg keeps ComfyUI alone instead of losing its
    // engine.
    if (EnginePtr cloud = sources.cloud(ws, secrets))
      return std::make_shared<imageai::FallbackEngine>(std::move(comfy), std::move(cloud));
  }
  return comfy;
}

std::shared_ptr<imageai::ImageEngineSet> build_engine_set(const EngineSources& sources, const workspace::Workspace& ws,
                                                          const Secrets& secrets, const EngineFacts& facts,
                                                          const Route& route) {
  // Each leg gets its own call, so a route that sends all three tasks to the cloud asks the cloud
  // source three times and shares no engine between slots.
  EnginePtr generate = engine_for_route(sources, ws, secrets, facts, route.generate);
  EnginePtr edit = engine_for_route(sources, ws, secrets, facts, route.edit);
  EnginePtr cutout = engine_for_route(sources, ws, secrets, facts, route.cutout);
  if (!generate && !edit && !cutout) return nullptr;
  if (!cutout) cutout = std::make_shared<imageai::NoImageEngine>();
  // The constructor takes the cut-out engine first, unlike the order used above. All three have
  // the same pointer type, so swapped arguments would still compile.
  return std::make_shared<imageai::ImageEngineSet>(std::move(cutout), std::move(generate), std::move(edit));
}

// Facts are read once and serve the routes, the decision to start ComfyUI and the building of the
// set, so these agree with each other. `sources.facts` must be set, as it is called without a
// check, while an empty `ensure_comfy` just skips the start.
core::Result<std::shared_ptr<imageai::ImageEngineSet>, CommandError> prepare_image_engines(
    const EngineSources& sources, const workspace::Workspace& ws, const Secrets& secrets,
    std::span<const imageai::ImageTask> tasks, const std::function<void()>& on_start) {
  const EngineFacts facts = sources.facts(ws);
  const Route route = resolve_image_routes(load_engine_choice(ws), facts);
  const std::vector<Leg> on_comfy = engine_choices_for_kinds(tasks, route);
  if (facts.comfy_known && !on_comfy.empty() && sources.ensure_comfy) {
    bool called = false;
    // Guards `on_start` against repeated calls and against being empty. It captures locals by
    // reference, so it must not be kept beyond the `ensure_comfy` call.
    const std::function<void()> once = [&] {
      if (called) return;
      called = true;
      if (on_start) on_start();
    };
    if (auto running = sources.ensure_comfy(ws, once); !running) {
      // One leg without a fallback is enough to refuse. With Generate backed by the cloud and
      // Cutout on ComfyUI alone, a failed start ends the job; with Generate as the only listed
      // task, the set is built and the cloud can step in.
      const bool all_fall_back = std::all_of(on_comfy.begin(), on_comfy.end(), [](const Leg& l) { return l.fallback; });
      if (!all_fall_back) return refusal(running.error());
    }
  }
  return build_engine_set(sources, ws, secrets, facts, route);
}

std::shared_ptr<imageai::ImageEngineSet> stored_engine_set(const EngineSources& sources, const workspace::Workspace& ws,
                                                           const Secrets& secrets) {
  const EngineFacts facts = sources.facts(ws);
  return build_engine_set(sources, ws, secrets, facts, resolve_image_routes(load_engine_choice(ws), facts));
}

// Ignores the stored route, because the caller has named the place. On this PC the in-process
// model wins, and ComfyUI is asked only when that model is absent and is returned only if it
// reports cut-out support.
EnginePtr engine_for_place(const EngineSources& sources, const workspace::Workspace& ws, const Secrets& secrets,
                           std::string_view place) {
  if (place == "cloud") {
    EnginePtr cloud = sources.cloud ? sources.cloud(ws, secrets) : nullptr;
    return cuts_out(cloud) ? cloud : nullptr;
  }
  if (place != "this_pc") return nullptr;
  if (EnginePtr onnx = sources.onnx ? sources.onnx(ws) : nullptr) return onnx;
  EnginePtr comfy = sources.comfy ? sources.comfy(ws, secrets) : nullptr;
  return cuts_out(comfy) ? comfy : nullptr;
}

core::Result<void, CommandError> ready_local_cutout(const EngineSources& sources, const workspace::Workspace& ws,
                                                    const std::function<void()>& on_start) {
  const EngineFacts facts = sources.facts(ws);
  // Success here does not promise an engine: it is also returned when ComfyUI is not known, so the
  // caller still has to check what it gets from the engine lookup.
  if (facts.onnx_cutout || !facts.comfy_known || !sources.ensure_comfy) return {};
  return sources.ensure_comfy(ws, on_start ? on_start : [] {});
}

imageai::ImageTarget image_target_of(const Route& route, const std::optional<CloudImageProvider>& cloud) {
  const Leg& leg = route.generate;
  if (leg.engine == Engine::Comfy && leg.ready)
    return imageai::make_image_target(imageai::TargetPlace::ThisPc, "ComfyUI", std::string(kGenerateWorkflow));
  // A ComfyUI leg that is not ready still counts as served by the cloud when it has a fallback, so
  // the prompt is written for the model that will really draw.
  const bool cloud_serves = leg.engine == Engine::Cloud || (leg.engine == Engine::Comfy && leg.fallback);
  if (cloud_serves && cloud && cloud->generate_model)
    return imageai::make_image_target(imageai::TargetPlace::Cloud, cloud->name, *cloud->generate_model);
  return imageai::make_image_target(imageai::TargetPlace::None, "", "");
}

imageai::ImageTarget resolve_image_engine(const workspace::Workspace& ws) {
  return image_target_of(current_image_routes(ws), cloud_image_provider(ws));
}

imageai::EditKind edit_style_of(const Route& route, const EngineFacts& facts,
                                const std::optional<CloudImageProvider>& cloud) {
  const Leg& leg = route.edit;
  if (leg.engine == Engine::Cloud) return cloud_edit_kind(cloud);
  if (leg.engine != Engine::Comfy) return imageai::EditKind::None;
  // The order matters: an unknown ComfyUI takes the workflow's edit kind even if the leg has a
  // fallback. The cloud's kind is used only when ComfyUI is known and the leg is not ready.
  if (leg.ready || !facts.comfy_known) return imageai::profile_for_workflow(kGenerateWorkflow).edit;
  if (leg.fallback) return cloud_edit_kind(cloud);
  return imageai::EditKind::None;
}

imageai::EditKind image_edit_style(const workspace::Workspace& ws) {
  const EngineFacts facts = gather_engine_facts(ws);
  return edit_style_of(resolve_image_routes(load_engine_choice(ws), facts), facts, cloud_image_provider(ws));
}

}  // namespace studio
