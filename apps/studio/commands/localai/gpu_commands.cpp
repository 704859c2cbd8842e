/*
 * Serves the page's view and control of graphics card sharing. Reads go straight to the queue
 * snapshot or the sharing status, while freeing and restoring the text model act first and then
 * answer with the status read afterwards. A text model server that cannot be found or listed is
 * refused as GpuTextModelUnavailable.
 */
#include "commands/localai/gpu_commands.hpp"

#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {

using Ipc = ipc::IpcError;

imageai::GpuQueueView gpu_queue_view() { return imageai::gpu_queue().snapshot(); }

GpuSharingStatus gpu_status(const workspace::Workspace& ws, const Secrets& secrets) {
  return gpu_sharing_status(ws, secrets);
}

core::Result<GpuSharing, CommandError> gpu_set_auto_switch(const workspace::Workspace& ws, bool on) {
  return save_gpu_sharing(ws, GpuSharing{on});
}

core::Result<GpuSharingStatus, CommandError> gpu_free_text_model(const workspace::Workspace& ws, const Secrets& secrets,
                                                                 const GpuTimings& timings,
                                                                 TextModelRestoreWatcher* watcher) {
  auto server = local_text_server(ws, secrets);
  if (!server) return refusal(Ipc::GpuTextModelUnavailable);
  auto models = list_local_models(*server);
  if (!models) return refusal(Ipc::GpuTextModelUnavailable);
  // Goes through the list to the first loaded model and stops there: with A unloaded and B loaded,
  // A is skipped and B is taken off. With none loaded the loop changes nothing and the status is
  // still returned.
  for (const auto& m : *models) {
    if (m.status != "loaded") continue;
    // Any state other than Idle refuses, so the model is not pulled away from running work.
    if (local_model_busy(*server, m.id) != ModelBusy::Idle) return refusal(Ipc::GpuTextModelBusy);
    // The server is moved into the tenant, so it must not be used after this line; the break below
    // keeps the loop from reaching it again.
    TextModelTenant tenant(std::move(*server), timings, watcher);
    if (!tenant.take_off_card(m.id)) return refusal(Ipc::GpuTextModelUnavailable);
    break;
  }
  return gpu_sharing_status(ws, secrets);
}

core::Result<GpuSharingStatus, CommandError> gpu_restore_text_model(const workspace::Workspace& ws,
                                                                    const Secrets& secrets) {
  if (!restore_text_model()) return refusal(Ipc::GpuTextModelUnavailable);
  return gpu_sharing_status(ws, secrets);
}

void register_gpu_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("gpu_queue_view", &gpu_queue_view);
  t.task("gpu_status", &gpu_status, ws, secrets);
  t.task("gpu_set_auto_switch", &gpu_set_auto_switch, ws, arg<bool>("on"));
  // A function pointer carries no default arguments, so the lambda makes the two-argument call and
  // lets kGpuTimings and the null watcher fill in.
  t.task("gpu_free_text_model", [](const workspace::Workspace& w, const Secrets& s) { return gpu_free_text_model(w, s); },
         ws, secrets);
  t.task("gpu_restore_text_model", &gpu_restore_text_model, ws, secrets);
}

}  // namespace studio
