#pragma once
// Reading a language model's answer once it is a JSON value: one text member at a time, with the
// tests every caller that takes texts from an answer applies.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "lib/codec.hpp"

namespace studio {

// The member `key` of a JSON object answer as a string, trimmed of Unicode white space, not empty
// and at most `limit` characters: "model.invalid_response" otherwise (whichever test failed).
core::Result<std::string, CommandError> read_answer_text(const nlohmann::json& answer, std::string_view key,
                                                         std::size_t limit);

}  // namespace studio
