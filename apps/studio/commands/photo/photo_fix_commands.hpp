#pragma once
// The photo fix commands: a fix plan for a marked attempt, the session's proposal kept by the
// assistant (read and dismissed here), and the brand's fix memory.

#include <optional>
#include <string>
#include <vector>

#include "context/localai/image_engines.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "records/photo.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

inline constexpr std::uint32_t kListedFixMemory = 50;

core::Result<FixPlan, CommandError> photo_fix_plan(workspace::Workspace& ws, Secrets& secrets,
                                                   models::RoutingHost& host, ImageEngines& engines,
                                                   FixRequest request);
core::Result<std::optional<Proposal>, CommandError> photo_fix_proposal_read(workspace::Workspace& ws,
                                                                            const std::string& session_id);
core::Result<void, CommandError> photo_fix_proposal_dismiss(workspace::Workspace& ws, const std::string& session_id);
core::Result<std::vector<FixMemoryEntry>, CommandError> photo_fix_memory(workspace::Workspace& ws);

void register_photo_fix_commands(CommandTable& t);

}  // namespace studio
