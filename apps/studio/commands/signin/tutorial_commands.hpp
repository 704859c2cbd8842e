#pragma once
// The lesson commands: the lessons with the person's progress, marking a lesson, and the
// what's-new entry of the running version with its dismissal.

#include <optional>
#include <string>

#include "context/signin/tutorial.hpp"
#include "lib/app_handle.hpp"

namespace studio {

class CommandTable;

core::Result<tutorial::TutorialView, CommandError> tutorial_view(workspace::Workspace& ws);
core::Result<tutorial::TutorialView, CommandError> tutorial_mark(const std::string& lesson_id,
                                                                 std::optional<std::uint32_t> step,
                                                                 std::optional<bool> done, workspace::Workspace& ws);
std::optional<tutorial::WhatsNewView> whats_new_view(AppHandle& app, workspace::Workspace& ws);
core::Result<void, CommandError> whats_new_seen(AppHandle& app, workspace::Workspace& ws);

void register_tutorial_commands(CommandTable& t);

}  // namespace studio
