/*
 * Switches a local AI feature on or off, stops its download or removes its files, then answers
 * with the status read after the action. Errors returned by the context functions go to the caller
 * unchanged.
 */
#include "commands/localai/local_ai_commands.hpp"

#include <exception>

#include "core/try.hpp"
#include "ipc/ipc_error.hpp"
#include "lib/command_table.hpp"

namespace studio {

core::Result<LocalAiView, CommandError> local_ai_set(AppHandle& app, const workspace::Workspace& ws, const std::string& feature,
                                                     bool on) {
  // The macro returns an ordinary error as it is; the catch covers what is thrown instead, so a
  // standard exception reaches the page as Unknown and does not leave the command.
  try {
    PELMORA_TRY(set_local_feature(app, feature, on));
  } catch (const std::exception&) {
    return refusal(ipc::IpcErrorVariant::Unknown);
  }
  return local_ai_status(ws);
}

core::Result<LocalAiView, CommandError> local_ai_cancel(const workspace::Workspace& ws, const std::string& feature) {
  // Cancelling takes a resolved feature name, so text that names no local feature is refused as
  // LocalAiInvalid before any install is touched.
  const auto name = local_feature_name(feature);
  if (!name) return refusal(ipc::IpcErrorVariant::LocalAiInvalid);
  cancel_local_install(*name);
  return local_ai_status(ws);
}

core::Result<LocalAiView, CommandError> local_ai_remove(const workspace::Workspace& ws, const std::string& feature) {
  try {
    PELMORA_TRY(remove_local_feature(ws, feature));
  } catch (const std::exception&) {
    return refusal(ipc::IpcErrorVariant::Unknown);
  }
  return local_ai_status(ws);
}

void register_local_ai_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("local_ai_status", &local_ai_status, ws);
  t.task("local_ai_set", &local_ai_set, app("app"), ws, arg<std::string>("feature"), arg<bool>("on"));
  t.task("local_ai_cancel", &local_ai_cancel, ws, arg<std::string>("feature"));
  t.task("local_ai_remove", &local_ai_remove, ws, arg<std::string>("feature"));
}

}  // namespace studio
