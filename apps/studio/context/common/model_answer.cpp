#include "context/common/model_answer.hpp"

#include "core/text.hpp"

namespace studio {

core::Result<std::string, CommandError> read_answer_text(const nlohmann::json& answer, std::string_view key,
                                                         std::size_t limit) {
  const auto invalid = core::unexpected(CommandError(ipc::IpcError::ModelInvalidResponse));
  if (!answer.is_object()) return invalid;
  const auto it = answer.find(key);
  if (it == answer.end() || !it->is_string()) return invalid;
  const std::string& text = it->get_ref<const std::string&>();
  if (!core::is_valid_utf8(text)) return invalid;
  const std::string_view trimmed = core::trim_white_space(text);
  if (trimmed.empty() || core::scalar_count(trimmed) > limit) return invalid;
  return std::string(trimmed);
}

}  // namespace studio
