#pragma once
// The graphics card's sharing as the page steers it: the GPU queue's state, the sharing status,
// the automatic switch, and taking the local text model off the card or loading it back now.

#include "context/localai/gpu_sharing.hpp"
#include "core/result.hpp"
#include "imageai/gpu_queue.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

imageai::GpuQueueView gpu_queue_view();
GpuSharingStatus gpu_status(const workspace::Workspace& ws, const Secrets& secrets);
core::Result<GpuSharing, CommandError> gpu_set_auto_switch(const workspace::Workspace& ws, bool on);
// Takes the loaded, idle text model off the card (nothing when none is loaded); the watcher loads
// it back once picture work has been quiet.
core::Result<GpuSharingStatus, CommandError> gpu_free_text_model(const workspace::Workspace& ws, const Secrets& secrets,
                                                                 const GpuTimings& timings = kGpuTimings,
                                                                 TextModelRestoreWatcher* watcher = nullptr);
core::Result<GpuSharingStatus, CommandError> gpu_restore_text_model(const workspace::Workspace& ws,
                                                                    const Secrets& secrets);

void register_gpu_commands(CommandTable& t);

}  // namespace studio
