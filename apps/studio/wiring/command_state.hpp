#pragma once
// The state the commands take by type, for every program that runs them in-process: the desktop
// program's setup hook registers it once the workspace is open, and so does a console program.
// An area whose commands take a new object (a job registry, a coordinator, a seam) registers it
// here, so that every program has it.

#include <memory>

#include "context/common/session.hpp"
#include "core/runtime.hpp"
#include "lib/app_handle.hpp"
#include "lib/managed_state.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// What a brand switch starts, without waiting: the model sync, the account refresh, then the
// access refresh.
class RuntimeBrandSwitchTasks final : public BrandSwitchTasks {
 public:
  explicit RuntimeBrandSwitchTasks(core::Runtime& runtime) : runtime_(runtime) {}
  void start(AppHandle& app) override;

 private:
  core::Runtime& runtime_;
};

// Registers the workspace, the secrets and what the commands take beside them: the template
// downloads, batches, the send coordinator, the library curation slot, the image engine choice,
// the template project renders, the tasks a brand switch starts, the background syncs, the
// language-model routing's host and an asset scope. A type registered before keeps its object:
// the desktop program registers its window's asset scope and its browser opener first.
void register_command_state(ManagedState& state, std::shared_ptr<workspace::Workspace> ws,
                            std::shared_ptr<Secrets> secrets);

}  // namespace studio
