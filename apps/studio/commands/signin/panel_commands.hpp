#pragma once
// The panel commands: the cloud's web panel in the window "panel", at its home or at one
// feature's page, signed in with a one-time ticket where possible; and closing it.

#include <string>

#include "context/signin/panel.hpp"

namespace studio {

class CommandTable;

core::Result<void, CommandError> open_panel(AppHandle& app, const std::string& server_url,
                                                      workspace::Workspace& ws, Secrets& secrets);
core::Result<void, CommandError> open_panel_page(AppHandle& app, const std::string& server_url,
                                                           const std::string& feature, workspace::Workspace& ws,
                                                           Secrets& secrets);
core::Result<void, CommandError> close_panel(AppHandle& app);

void register_panel_commands(CommandTable& t);

}  // namespace studio
