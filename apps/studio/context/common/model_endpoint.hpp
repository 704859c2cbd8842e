#pragma once
// The settings' language-model endpoint, and the text of a chat answer.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The settings' model endpoint trimmed, without trailing "/".
core::Result<std::string, CommandError> llm_endpoint_setting(const workspace::Workspace& ws);
// "/choices/0/message/content" trimmed, when it is a non-blank string.
std::optional<std::string> chat_answer_text(const nlohmann::json& answer);

}  // namespace studio
