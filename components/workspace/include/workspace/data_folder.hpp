#pragma once
// Where the programs keep their workspace when nobody names a folder.

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace workspace {

// The programs' data-folder rule: "PelmoraStudio" under $XDG_DATA_HOME when it is an absolute path,
// else under $HOME/.local/share when $HOME is one; none when neither is. (The desktop program lets
// $PELMORA_STUDIO_WORKSPACE name another folder before this rule; the console programs take
// --workspace.) `default_workspace_root` (workspace.hpp) is the same folder for the tools that
// look beside it, and never none.
std::optional<std::filesystem::path> default_workspace_folder();

class Workspace;

// A console program's workspace: the folder it was given (a relative one taken from the working
// folder, and held by its absolute path), else the rule above, opened. The failure
// is the text the program writes after its name: "no workspace folder: neither XDG_DATA_HOME nor
// HOME names an absolute folder (give one with --workspace)" or "workspace could not be opened
// (<code>)".
core::Result<Workspace, std::string> open_console_workspace(const std::optional<std::string>& named);

}  // namespace workspace
