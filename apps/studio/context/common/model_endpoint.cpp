#include "context/common/model_endpoint.hpp"

#include "context/common/settings.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "models/chat.hpp"

namespace studio {

core::Result<std::string, CommandError> llm_endpoint_setting(const workspace::Workspace& ws) {
  auto settings = PELMORA_TRY(load_settings(ws));
  std::string_view s = core::trim_white_space(settings.llm_endpoint);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::optional<std::string> chat_answer_text(const nlohmann::json& answer) { return models::gateway_answer_text(answer); }

}  // namespace studio
