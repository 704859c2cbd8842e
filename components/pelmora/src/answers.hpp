#pragma once
// The records of the client core's own answers and the strict readers of answer bodies.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "pelmora/records.hpp"

namespace pelmora {

// The body read as one Session (object or array form); no value when it does not read.
std::optional<Session> read_session(std::string_view body);

// The body read as exactly one JSON value, white space around it allowed, nesting at most 128.
std::optional<nlohmann::json> read_json_value(std::string_view body);

}  // namespace pelmora
