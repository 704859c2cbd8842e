/*
 * Turns the stored engine choice and the facts of the moment into the engines that picture jobs
 * use. The routed implementation reads both again at each call through its sources and hands the
 * work to free functions. Where ComfyUI may have to be started, the caller's start notice is
 * wrapped to set a local flag, and the registered change callback runs afterwards if that flag is
 * set. The other implementation refuses every task.
 */
#include "context/localai/image_engines.hpp"

#include "context/localai/local_ai.hpp"

namespace studio {

imageai::ImageTarget NoImageEngines::resolve_image_engine(const workspace::Workspace&) const {
  return imageai::make_image_target(imageai::TargetPlace::None, "", "");
}

core::Result<std::shared_ptr<imageai::ImageEngine>, CommandError> NoImageEngines::engine_for_tasks(
    const workspace::Workspace&, const Secrets&, std::span<const imageai::ImageTask>) {
  return core::unexpected(ipc::IpcError::ImageAiUnreachable);
}

imageai::ImageTarget RoutedImageEngines::resolve_image_engine(const workspace::Workspace& ws) const {
  const EngineFacts facts = sources_.facts(ws);
  // The target needs the provider as well as the route, because a route names only the kind of
  // engine and not the cloud model behind it.
  return image_target_of(resolve_image_routes(load_engine_choice(ws), facts), cloud_image_provider(ws));
}

core::Result<std::shared_ptr<imageai::ImageEngine>, CommandError> RoutedImageEngines::engine_for_tasks(
    const workspace::Workspace& ws, const Secrets& secrets, std::span<const imageai::ImageTask> tasks) {
  return engine_for_tasks(ws, secrets, tasks, {});
}

core::Result<std::shared_ptr<imageai::ImageEngine>, CommandError> RoutedImageEngines::engine_for_tasks(
    const workspace::Workspace& ws, const Secrets& secrets, std::span<const imageai::ImageTask> tasks,
    const std::function<void()>& on_start) {
  bool started = false;
  auto set = prepare_image_engines(sources_, ws, secrets, tasks, noting_start(on_start, started));
  // Told before the result is looked at, so the callback also runs when ComfyUI was being started
  // and the preparation then failed.
  if (started) tell_changed();
  if (!set) return core::unexpected(set.error());
  // Success with a null set means that no engine serves the tasks. It becomes the same refusal
  // that NoImageEngines gives, so callers never receive a null engine as success.
  if (!*set) return core::unexpected(ipc::IpcError::ImageAiUnreachable);
  return std::shared_ptr<imageai::ImageEngine>(std::move(*set));
}

// The qualifier is needed: an unqualified call would find this member again and recurse without
// end.
bool RoutedImageEngines::local_vision_running() const { return studio::local_vision_running(); }

bool RoutedImageEngines::runs_off_pc(std::span<const imageai::ImageTask> tasks) const {
  if (!ws_) return false;
  const Route route = resolve_image_routes(load_engine_choice(*ws_), sources_.facts(*ws_));
  for (const imageai::ImageTask task : tasks) {
    // Every task other than Generate and Edit is looked up on the cut-out leg, so a new task kind
    // would need its own case here.
    const Leg& leg = task == imageai::ImageTask::Generate ? route.generate
                     : task == imageai::ImageTask::Edit   ? route.edit
                                                          : route.cutout;
    // One cloud leg settles the answer for the whole list; an empty list gives false.
    if (leg.engine == Engine::Cloud) return true;
  }
  return false;
}

std::shared_ptr<imageai::ImageEngine> RoutedImageEngines::open_image_engine(const workspace::Workspace& ws,
                                                                            const Secrets& secrets) {
  return stored_engine_set(sources_, ws, secrets);
}

std::shared_ptr<imageai::ImageEngine> RoutedImageEngines::engine_by_place(const workspace::Workspace& ws,
                                                                          const Secrets& secrets,
                                                                          std::string_view place) {
  return engine_for_place(sources_, ws, secrets, place);
}

core::Result<void, CommandError> RoutedImageEngines::ready_local_cutout(const workspace::Workspace& ws,
                                                                        const std::function<void()>& on_start) {
  bool started = false;
  auto ready = studio::ready_local_cutout(sources_, ws, noting_start(on_start, started));
  if (started) tell_changed();
  return ready;
}

bool RoutedImageEngines::local_cutout_ready(const workspace::Workspace& ws) const {
  return sources_.facts(ws).onnx_cutout;
}

imageai::EditKind RoutedImageEngines::edit_engine_kind(const workspace::Workspace& ws) const {
  const EngineFacts facts = sources_.facts(ws);
  return edit_style_of(resolve_image_routes(load_engine_choice(ws), facts), facts, cloud_image_provider(ws));
}

std::shared_ptr<imageai::ImageEngine> RoutedImageEngines::fill_cutout_engine(const workspace::Workspace& ws,
                                                                             const Secrets& secrets) {
  // Asked first so that a cut-out leg that is not ready never gets as far as starting ComfyUI.
  if (!resolve_image_routes(load_engine_choice(ws), sources_.facts(ws)).cutout.ready) return nullptr;
  static constexpr imageai::ImageTask kCutout[] = {imageai::ImageTask::Cutout};
  auto engine = engine_for_tasks(ws, secrets, kCutout, {});
  // The refusal's code is dropped here; the caller sees only a null engine.
  return engine ? std::move(*engine) : nullptr;
}

void RoutedImageEngines::on_engine_changed(std::function<void()> changed) {
  std::lock_guard lock(changed_mutex_);
  changed_ = std::move(changed);
}

std::function<void()> RoutedImageEngines::noting_start(const std::function<void()>& on_start, bool& started) const {
  // Both captures are references to the caller's variables, so the returned function must not be
  // kept beyond the call it is made for. The flag is set before the notice runs, and an empty
  // notice is allowed.
  return [&on_start, &started] {
    started = true;
    if (on_start) on_start();
  };
}

void RoutedImageEngines::tell_changed() const {
  std::function<void()> changed;
  {
    // The callback is copied under the lock and called outside it, so it may itself call
    // on_engine_changed without a deadlock.
    std::lock_guard lock(changed_mutex_);
    changed = changed_;
  }
  if (changed) changed();
}

}  // namespace studio
