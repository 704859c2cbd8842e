// Readers of the lists that argument records hold.

#include <nlohmann/json.hpp>

#include "agent/args/records.hpp"

namespace agent {

core::Result<std::vector<AnswerArg>, pjson::JsonError> read_answer_list(const nlohmann::json& value) {
  return pjson::from_value<std::vector<AnswerArg>>(value);
}

}  // namespace agent
