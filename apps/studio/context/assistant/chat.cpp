#include "context/assistant/chat.hpp"

#include <array>

#include "context/common/cloud_context.hpp"
#include "context/common/signed_in.hpp"
#include "lib/errors/workspace.hpp"
#include "template/cache.hpp"
#include "workspace/chat.hpp"

namespace studio {

std::string chat_key(const workspace::Workspace& ws, std::string_view session_id) {
  std::array<std::string, 4> parts;
  if (auto ctx = current_cloud_context(ws)) {
    parts[0] = ctx->origin;
    parts[1] = ctx->tenant_id;
  }
  parts[2] = signed_in_account(ws).value_or("");
  parts[3] = std::string(session_id);
  return "chat:" + tmpl::template_sha256_hex(pjson::to_text(parts));
}

namespace {

// Every stored element must be an object with the two text members; the array form that the
// record reader also takes is not a stored message.
bool all_objects(const nlohmann::json& stored) {
  if (!stored.is_array()) return false;
  for (const nlohmann::json& m : stored)
    if (!m.is_object()) return false;
  return true;
}

}  // namespace

core::Result<std::vector<ChatMessage>, CommandError> get_chat(const workspace::Workspace& ws,
                                                              const std::string& session_id) {
  auto stored = workspace::read_chat_session(ws, chat_key(ws, session_id));
  if (!stored) return core::unexpected(workspace_error_to_ipc(stored.error()));
  if (!*stored) return std::vector<ChatMessage>{};
  if (!all_objects(**stored)) return refusal(CommandError::ChatLoadFailed);
  auto messages = pjson::from_value<std::vector<ChatMessage>>(**stored);
  if (!messages) return refusal(CommandError::ChatLoadFailed);
  return std::move(*messages);
}

core::Result<void, CommandError> save_chat(const workspace::Workspace& ws, const std::string& session_id,
                                           const std::vector<ChatMessage>& messages) {
  auto saved = workspace::save_chat_session(ws, chat_key(ws, session_id), pjson::to_value(messages));
  if (!saved) return core::unexpected(workspace_error_to_ipc(saved.error()));
  return {};
}

}  // namespace studio
