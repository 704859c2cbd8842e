/*
 * Runs the onboarding commands over the workspace and turns each failure into a refusal. Skipping
 * and answering share one path: the change is applied first, a failure returns at once, and only
 * then does the team sync start and the progress get read again for the caller. Viewing and
 * marking the offer pass straight through to the workspace.
 */
#include "commands/signin/onboarding_commands.hpp"

#include "context/brand/brand_book.hpp"
#include "context/brand/brand_book_change.hpp"
#include "context/team/team_sync.hpp"
#include "lib/command_table.hpp"

namespace studio {

onboarding::OnboardingProgress onboarding_view(workspace::Workspace& ws) { return onboarding_progress(ws); }

core::Result<void, CommandError> onboarding_offered(workspace::Workspace& ws) { return mark_onboarding_offered(ws); }

core::Result<onboarding::OnboardingProgress, CommandError> onboarding_skip(AppHandle& app, const std::string& id,
                                                                           workspace::Workspace& ws) {
  // The missing value is what marks a skip; an empty string sent to onboarding_answer still goes
  // in as a value.
  if (auto applied = apply_onboarding_answer(ws, id, std::nullopt); !applied) return refusal(applied.error());
  start_team_sync(app);  // the answers are shared with the brand's team
  return onboarding_progress(ws);
}

core::Result<onboarding::OnboardingProgress, CommandError> onboarding_answer(AppHandle& app, const std::string& id,
                                                                             const std::string& value,
                                                                             workspace::Workspace& ws) {
  auto changed = apply_onboarding_answer(ws, id, value);
  if (!changed) return refusal(changed.error());
  // Two separate tests: the one above asks whether the call failed, this one reads the flag it
  // returned, so an answer that leaves the flag false is still a success, without an announcement.
  if (*changed) announce_brand_book_change(app);
  start_team_sync(app);  // the answers are shared with the brand's team
  return onboarding_progress(ws);
}

void register_onboarding_commands(CommandTable& t) {
  t.task("onboarding_view", &onboarding_view, state<workspace::Workspace>("workspace"));
  t.task("onboarding_offered", &onboarding_offered, state<workspace::Workspace>("workspace"));
  t.task("onboarding_skip", &onboarding_skip, app(), arg<std::string>("id"), state<workspace::Workspace>("workspace"));
  t.task("onboarding_answer", &onboarding_answer, app(), arg<std::string>("id"), arg<std::string>("value"),
         state<workspace::Workspace>("workspace"));
}

}  // namespace studio
