/*
 * Runs the ComfyUI install and repair as background jobs and offers the smaller commands around
 * them. Both jobs follow one path: claim or prepare first, which yields a cancel flag, then start
 * the body on the blocking pool and return a snapshot of the progress at once. The progress and
 * the claim are shared state kept behind the install functions, so status and cancel need no
 * arguments. The end of a started job is recorded in one place, whatever way the body ends.
 */
#include "commands/localai/comfy_install_commands.hpp"

#include <functional>

#include "context/localai/comfy_setting.hpp"
#include "context/localai/engine_page.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
constexpr std::string_view kLog = "studio_lib::commands::comfy_install";

// Runs a claimed job on the blocking pool and records its end; "image-engine" follows every end.
void start_job(AppHandle& app, std::function<JobResult()> body) {
  // The app is held by reference and must outlive the job; the body is moved in, so it must own or
  // share everything else it uses.
  core::Runtime::global().spawn_blocking([&app, body = std::move(body)] {
    // Starts as a failure, so a body that throws a standard exception still leaves a result to
    // record.
    JobResult result = core::unexpected(std::string("comfy.pip_failed"));
    try {
      result = body();
    } catch (const std::exception&) {
    }
    if (!result) core::log::warn(kLog, "job ended: {}", result.error());
    // Recorded before the event, so a page that asks for the status on hearing it sees the
    // finished job.
    install_finish(app, result);
    emit_image_engine(app);
  });
}

}  // namespace

core::Result<InstallPlan, CommandError> comfy_install_plan(workspace::Workspace& ws, Secrets& secrets,
                                                           const InstallRequest& request) {
  return plan_comfy_install(ws, secrets, request);
}

core::Result<InstallProgress, CommandError> comfy_install_start(AppHandle& app, const InstallRequest& request) {
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  auto secrets = app.state().try_get_shared<Secrets>();
  if (!ws || !secrets) return core::unexpected(CommandError(Ipc::Unknown));
  // Claimed only after the state was found, because from here the job must reach install_finish;
  // nothing between this line and the start can return early.
  auto cancel = PELMORA_TRY(install_claim(""));
  start_job(app, [&app, ws, secrets, request, flag = cancel]() -> JobResult {
    // This inner catch gives an install that throws the disk error's code instead of the
    // "comfy.pip_failed" that start_job would record.
    try {
      return run_comfy_install(app, *ws, *secrets, request, *flag);
    } catch (const std::exception&) {
      return core::unexpected(std::string(ipc::ipc_error_code(Ipc::LocalAiDisk)));
    }
  });
  // Taken right after the start, so it may show the job at its beginning or already further on.
  return install_status_snapshot();
}

InstallProgress comfy_install_status() { return install_status_snapshot(); }

void comfy_install_cancel() { install_cancel(); }

core::Result<InstallProgress, CommandError> comfy_repair(AppHandle& app, workspace::Workspace& ws) {
  // The job needs shared ownership of the workspace; the reference parameter serves only the
  // preparation.
  auto shared_ws = app.state().try_get_shared<workspace::Workspace>();
  if (!shared_ws) return core::unexpected(CommandError(Ipc::Unknown));
  std::vector<RequirementRun> runs;
  std::filesystem::path python;
  // Fills the runs and the Python path and hands back the cancel flag; a refusal here returns
  // before a job is started.
  auto cancel = PELMORA_TRY(prepare_comfy_repair(ws, runs, python));
  // The runs and the path are copied because they are locals of this call and the job goes on
  // after it returns.
  start_job(app, [&app, shared_ws, runs, python, flag = cancel]() {
    return run_comfy_repair(app, *shared_ws, runs, python, *flag);
  });
  return install_status_snapshot();
}

core::Result<EnginesOverview, CommandError> comfy_updates(workspace::Workspace& ws) {
  return image_engines_overview(ws);
}

core::Result<ComfyView, CommandError> comfy_installed_remove(AppHandle& app, workspace::Workspace& ws, bool models) {
  return remove_installed_comfy(app, ws, models);
}

core::Result<void, CommandError> hf_token_set(Secrets& secrets, const std::string& token) {
  if (!valid_hf_token(token)) return core::unexpected(CommandError(Ipc::HfTokenInvalid));
  // The check above sees the token as given, while the stored text is trimmed, so pasted spaces or
  // line ends do not reach the secret store.
  if (!secrets.set(secret_store::kHuggingFaceTokenKey, core::trim_white_space(token)))
    return core::unexpected(CommandError(Ipc::SecretStore));
  return {};
}

core::Result<void, CommandError> hf_token_clear(Secrets& secrets) {
  if (!secrets.remove(secret_store::kHuggingFaceTokenKey)) return core::unexpected(CommandError(Ipc::SecretStore));
  return {};
}

void register_comfy_install_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  // Shared by plan and start, so a malformed request gets the same error code from both.
  const auto request = arg<InstallRequest>("request", bad_path(Ipc::ComfyInstallInvalid));
  t.task("comfy_install_plan", &comfy_install_plan, ws, secrets, request);
  t.task("comfy_install_start", &comfy_install_start, app("app"), request);
  t.task("comfy_install_status", &comfy_install_status);
  t.task("comfy_install_cancel", &comfy_install_cancel);
  t.task("comfy_repair", &comfy_repair, app("app"), ws);
  t.task("comfy_updates", &comfy_updates, ws);
  t.task("comfy_installed_remove", &comfy_installed_remove, app("app"), ws, arg<bool>("models"));
  t.task("hf_token_set", &hf_token_set, secrets, arg<std::string>("token"));
  t.task("hf_token_clear", &hf_token_clear, secrets);
}

}  // namespace studio
