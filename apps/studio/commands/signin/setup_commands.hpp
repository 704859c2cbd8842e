#pragma once
// The setup commands: the checklist view, keeping the person's choices for later, and keeping
// them and preparing what the chosen items need (fonts, library templates, local AI features).

#include <map>
#include <optional>
#include <string>

#include "context/signin/setup_checklist.hpp"
#include "lib/app_handle.hpp"

namespace studio {

class CommandTable;

using SetupChoices = std::map<std::string, bool>;
using SetupScenarios = std::map<std::string, std::string>;

setup::SetupView setup_checklist_command(workspace::Workspace& ws, Secrets& secrets,
                                         const SetupSources& sources = studio_setup_sources());
core::Result<setup::SetupView, CommandError> setup_later(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                         const SetupChoices& choices,
                                                         const std::optional<SetupScenarios>& scenarios,
                                                         const SetupSources& sources = studio_setup_sources());
SetupPrepared setup_prepare(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, const SetupChoices& choices,
                            const std::optional<SetupScenarios>& scenarios,
                            const SetupSources& sources = studio_setup_sources());

void register_setup_commands(CommandTable& t);

}  // namespace studio
