#pragma once
// Chat sessions: the assistant chat histories the front end saves whole (ids "chat:" and 64 hex
// characters, any JSON value), and one planner conversation per scope (id "plan:" and the scope
// key) whose turns are folded into a rolling summary when they grow old or too many.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "workspace/conversation.hpp"
#include "workspace/workspace.hpp"

namespace workspace {

// The saved value, or none when nothing was saved under the id. A stored text that is not one
// JSON value is Data.
WsResult<std::optional<nlohmann::json>> read_chat_session(const Workspace& ws, std::string_view id);

// Replaces the saved value under the id.
WsResult<void> save_chat_session(const Workspace& ws, std::string_view id, const nlohmann::json& messages);

// The scope's conversation as stored (turns that do not read are no turns).
WsResult<PlanConversation> read_plan_conversation(const Workspace& ws, std::string_view scope_key);

// Records a turn (request and intent clipped to 200 characters; a blank request records nothing).
// After more than six hours without a turn the earlier turns are first folded into the summary,
// and their digest is returned; beyond 12 turns all but the newest 6 are folded in. Stored turns
// that do not read are Data and stay as they are.
WsResult<std::optional<std::string>> record_plan_turn(const Workspace& ws, std::string_view scope_key,
                                                      std::string_view request, std::string_view intent);

}  // namespace workspace
