#include "pelmora/record_rules.hpp"

namespace pelmora {

std::optional<std::pair<std::string, std::string>> read_word_entry(std::string_view key, const nlohmann::json& value) {
  auto label = pjson::from_answer_with<std::string>(rules::word_label, &value);
  if (!label) return std::nullopt;
  return std::pair{std::string(key), std::move(*label)};
}

}  // namespace pelmora
