/*
 * Decides which engine runs generation, edits and cut-outs. The stored choice and a fresh set of
 * facts go into a rule that reads nothing else, and one leg per task comes out, naming the engine,
 * whether a cloud engine stands behind it and whether it can work now. The cloud facts come from a
 * single provider, found through the first model candidates. The functions that take a workspace
 * gather these inputs and then apply the same rule, so the view and the routes agree.
 */
#include "context/localai/image_route.hpp"

#include <algorithm>

#include "context/localai/comfy_engine.hpp"
#include "context/localai/comfy_setting.hpp"
#include "context/localai/local_ai.hpp"
#include "lib/errors/workspace.hpp"
#include "models/candidates.hpp"
#include "models/endpoint.hpp"
#include "models/state.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

bool has_workflow(const EngineFacts& facts, std::string_view id) {
  // Without a configured ComfyUI the answer is false, whatever the list holds.
  return facts.comfy_known && std::find(facts.workflows.begin(), facts.workflows.end(), id) != facts.workflows.end();
}

// Generation and edits share one rule; only their local workflow and cloud model differ.
Leg painting_leg(Choice choice, bool local, bool cloud, const EngineFacts& facts) {
  // An explicit choice is kept even when it cannot run: Local stays on ComfyUI with ready false
  // and gets no cloud fallback, and Cloud without a model gives no engine.
  switch (choice) {
    case Choice::Local: return {Engine::Comfy, false, local};
    case Choice::Cloud: return cloud ? Leg{Engine::Cloud, false, true} : Leg{Engine::None, false, false};
    case Choice::Auto: break;
  }
  // The only leg that can carry a fallback. With dev_local set, no local workflow and a cloud
  // model, the result is ComfyUI, fallback true, ready false.
  if (local || facts.dev_local) return {Engine::Comfy, cloud, local};
  if (cloud) return {Engine::Cloud, false, true};
  // From here on nothing can do the task, and the leg only says which engine is lacking. With just
  // the cut-out model present it is None; otherwise it is ComfyUI.
  if (facts.comfy_known) return {Engine::Comfy, false, false};
  if (facts.onnx_cutout) return {Engine::None, false, false};
  return {Engine::Comfy, false, false};
}

Leg cutout_leg(Choice choice, const EngineFacts& facts) {
  const bool local = has_workflow(facts, kCutoutWorkflow);
  switch (choice) {
    case Choice::Local:
      return facts.onnx_cutout ? Leg{Engine::Onnx, false, true} : Leg{Engine::Comfy, false, local};
    case Choice::Cloud:
      // The cloud cuts out with its edit model, so cloud_edit decides here and a generate model
      // alone is not enough.
      return facts.cloud_edit ? Leg{Engine::Cloud, false, true} : Leg{Engine::None, false, false};
    case Choice::Auto: break;
  }
  // The order is the preference: the cut-out model on this PC, then a ready workflow, then the
  // cloud. The dev_local test stands before the cloud one, so that setting keeps cut-outs local
  // even when that leaves the leg not ready.
  if (facts.onnx_cutout) return {Engine::Onnx, false, true};
  if (local) return {Engine::Comfy, false, true};
  if (facts.dev_local) return {Engine::Comfy, false, false};
  if (facts.cloud_edit) return {Engine::Cloud, false, true};
  return {Engine::Comfy, false, false};
}

}  // namespace

EngineChoice load_engine_choice(const workspace::Workspace& ws) {
  auto stored = workspace::get_setting<EngineChoice>(ws, kEngineChoiceKey);
  // The first test catches a failed read, the second a setting that was never stored; both give
  // the default choice.
  if (!stored || !*stored) return {};
  return **stored;
}

std::optional<CloudImageProvider> cloud_image_provider(const workspace::Workspace& ws) {
  const auto edits = models::cloud_candidates_for_task(ws, models::Task::image_edit);
  const auto makes = models::cloud_candidates_for_task(ws, models::Task::image_generate);
  const models::ModelRef* edit = edits.empty() ? nullptr : &edits.front();
  const models::ModelRef* make = makes.empty() ? nullptr : &makes.front();
  if (edit == nullptr && make == nullptr) return std::nullopt;
  // The edit candidate decides the provider and the generate candidate counts only when there is
  // none. If edits come first from A and generation from B, the result describes A and its
  // generate_model stays empty, so cloud_generate is false.
  const std::string& id = edit != nullptr ? edit->provider : make->provider;
  const auto providers = models::load_cloud_providers(ws);
  const models::Provider* provider = models::find_enabled_provider(providers, id);
  if (provider == nullptr) return std::nullopt;
  auto endpoint = models::normalize_model_endpoint(provider->endpoint);
  if (!endpoint) return std::nullopt;
  CloudImageProvider out{provider->name, std::move(*endpoint), std::nullopt, std::nullopt};
  if (make != nullptr && make->provider == id) out.generate_model = make->model;
  if (edit != nullptr && edit->provider == id) out.edit_model = edit->model;
  return out;
}

EngineFacts gather_engine_facts(const workspace::Workspace& ws) {
  EngineFacts facts;
  if (auto cloud = cloud_image_provider(ws)) {
    facts.cloud_generate = cloud->generate_model.has_value();
    facts.cloud_edit = cloud->edit_model.has_value();
  }
  facts.comfy_known = comfy_engine_configured(ws);
  facts.onnx_cutout = local_cutout_ready(ws);
  // Workflows are looked up only for a configured ComfyUI; otherwise the list stays empty.
  if (facts.comfy_known) facts.workflows = ready_comfy_workflows(ws);
  facts.dev_local = models::text_model_mode(ws) == "local";
  return facts;
}

Route resolve_image_routes(const EngineChoice& choice, const EngineFacts& facts) {
  // Either of the two edit workflows is enough to make local edits ready.
  const bool local_edit = has_workflow(facts, kEditWorkflow) || has_workflow(facts, kEditUnionWorkflow);
  return Route{painting_leg(choice.generate, has_workflow(facts, kGenerateWorkflow), facts.cloud_generate, facts),
               painting_leg(choice.edit, local_edit, facts.cloud_edit, facts), cutout_leg(choice.cutout, facts)};
}

Route current_image_routes(const workspace::Workspace& ws) {
  return resolve_image_routes(load_engine_choice(ws), gather_engine_facts(ws));
}

RouteView route_view_of(const EngineChoice& choice, const EngineFacts& facts) {
  return RouteView{choice,           resolve_image_routes(choice, facts), facts.comfy_known, facts.onnx_cutout,
                   facts.cloud_generate, facts.cloud_edit};
}

RouteView image_route_view(const workspace::Workspace& ws) {
  return route_view_of(load_engine_choice(ws), gather_engine_facts(ws));
}

bool any_image_task_on_this_pc(const workspace::Workspace& ws) {
  const Route route = current_image_routes(ws);
  // Only the engine is compared, not ready, so a ComfyUI leg that still lacks its workflow counts
  // as being on this PC.
  const auto here = [](const Leg& leg) { return leg.engine == Engine::Onnx || leg.engine == Engine::Comfy; };
  return here(route.generate) || here(route.edit) || here(route.cutout);
}

core::Result<RouteView, CommandError> save_engine_choice(const workspace::Workspace& ws, const EngineChoice& choice) {
  if (auto stored = workspace::set_setting(ws, kEngineChoiceKey, choice); !stored)
    return refusal(workspace_error_to_ipc(stored.error()));
  // The view is built by reading the setting back and gathering new facts, so it shows what was
  // stored.
  return image_route_view(ws);
}

}  // namespace studio
