/*
 * Answers the setup checklist, stores the person's choices and prepares what they need, with the
 * actual work done through the SetupSources passed in. Both saving commands call
 * record_setup_choices first and emit image_engine only once that succeeded; the view is built
 * last, after the changes. setup_later stops there, while setup_prepare walks the checklist and
 * gathers failures per item instead of ending at the first.
 */
#include "commands/signin/setup_commands.hpp"

#include "core/log.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

constexpr std::string_view kSetupTarget = "studio_lib::commands::setup";

// One preparation step of an item, by what the item acquires.
core::Result<void, CommandError> prepare_item(AppHandle& app, const workspace::Workspace& ws,
                                              const setup::Item& item, bool chosen, const SetupSources& sources) {
  // The two local features are told of a no as well as a yes, so these lines must stay above the
  // early return for unchosen items; below it, a deselection would not reach set_local_feature.
  if (item.acquire == "local_cutout") return sources.set_local_feature(app, ws, "cutout", chosen);
  if (item.acquire == "local_vision") return sources.set_local_feature(app, ws, "vision", chosen);
  if (!chosen) return {};
  if (item.acquire == "library_templates") return sources.install_library_templates(ws);
  if (item.acquire == "fonts") return sources.install_fonts(ws);
  // An acquire value not handled above counts as success, even for a chosen item.
  return {};
}

}  // namespace

setup::SetupView setup_checklist_command(workspace::Workspace& ws, Secrets& secrets, const SetupSources& sources) {
  return setup_checklist_view(ws, secrets, sources);
}

core::Result<setup::SetupView, CommandError> setup_later(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                         const SetupChoices& choices,
                                                         const std::optional<SetupScenarios>& scenarios,
                                                         const SetupSources& sources) {
  // Scenarios left out are recorded as an empty map.
  PELMORA_TRY(record_setup_choices(ws, choices, scenarios.value_or(SetupScenarios{})));
  emit_event(app, events::image_engine);
  return setup_checklist_view(ws, secrets, sources);
}

SetupPrepared setup_prepare(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, const SetupChoices& choices,
                            const std::optional<SetupScenarios>& scenarios, const SetupSources& sources) {
  SetupPrepared out;
  // A failed save is filed under the key "setup" and no item is prepared, yet the caller still
  // gets a view.
  if (auto recorded = record_setup_choices(ws, choices, scenarios.value_or(SetupScenarios{})); !recorded) {
    out.failed["setup"] = std::string(ipc::ipc_error_code(recorded.error()));
  } else {
    emit_event(app, events::image_engine);
    // Loaded after the save, so that is_item_chosen judges by the choices just recorded.
    const auto state = load_setup_state(ws);
    const auto checklist = setup_checklist();
    for (const auto& item : checklist.items) {
      if (item.acquire == "none") continue;
      const bool chosen = is_item_chosen(checklist, state, item);
      core::Result<void, CommandError> done;
      // A standard exception ends only the item that threw it: it becomes Unknown and the loop
      // goes on.
      try {
        done = prepare_item(app, ws, item, chosen, sources);
      } catch (const std::exception&) {
        done = refusal(CommandError(ipc::IpcError::Unknown));
      }
      // LocalAiUnavailable is passed over, with no log line and no entry in failed.
      if (!done && done.error() != CommandError(ipc::IpcError::LocalAiUnavailable)) {
        const std::string code(ipc::ipc_error_code(done.error()));
        core::log::warn(kSetupTarget, "setup item {} not prepared: {}", item.id, code);
        out.failed[item.id] = code;
      }
      // Sent after each item that was tried, failed or not, so listeners can follow the progress.
      emit_event(app, events::setup);
    }
  }
  out.view = setup_checklist_view(ws, secrets, sources);
  return out;
}

void register_setup_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  t.task("setup_checklist", [](workspace::Workspace& w, Secrets& s) { return setup_checklist_command(w, s); }, ws,
         secrets);
  t.task(
      "setup_later",
      [](AppHandle& a, workspace::Workspace& w, Secrets& s, const SetupChoices& c,
         const std::optional<SetupScenarios>& sc) { return setup_later(a, w, s, c, sc); },
      app(), ws, secrets, arg<SetupChoices>("choices"), arg<std::optional<SetupScenarios>>("scenarios"));
  t.task(
      "setup_prepare",
      [](AppHandle& a, workspace::Workspace& w, Secrets& s, const SetupChoices& c,
         const std::optional<SetupScenarios>& sc) { return setup_prepare(a, w, s, c, sc); },
      app(), ws, secrets, arg<SetupChoices>("choices"), arg<std::optional<SetupScenarios>>("scenarios"));
}

}  // namespace studio
