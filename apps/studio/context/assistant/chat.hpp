#pragma once
// The assistant's chat sessions, kept per server, tenant and signed-in account.

#include <string>
#include <string_view>
#include <vector>

#include "context/assistant/records.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// "chat:" and the hex SHA-256 of the compact array [origin, tenant, account, session id]; the
// origin and tenant are empty when no brand can be read.
std::string chat_key(const workspace::Workspace& ws, std::string_view session_id);

core::Result<std::vector<ChatMessage>, CommandError> get_chat(const workspace::Workspace& ws,
                                                              const std::string& session_id);
core::Result<void, CommandError> save_chat(const workspace::Workspace& ws, const std::string& session_id,
                                           const std::vector<ChatMessage>& messages);

}  // namespace studio
