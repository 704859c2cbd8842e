#pragma once
// The settings page's commands of the two AI features that run on this PC: read their state,
// switch one on or off, stop its download, remove its files. Each answers with both features'
// views as they are after the command; later changes arrive as the "local-ai" event.

#include <string>

#include "context/localai/local_ai.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class AppHandle;
class CommandTable;

core::Result<LocalAiView, CommandError> local_ai_set(AppHandle& app, const workspace::Workspace& ws, const std::string& feature,
                                                     bool on);
core::Result<LocalAiView, CommandError> local_ai_cancel(const workspace::Workspace& ws, const std::string& feature);
core::Result<LocalAiView, CommandError> local_ai_remove(const workspace::Workspace& ws, const std::string& feature);

void register_local_ai_commands(CommandTable& t);

}  // namespace studio
