/*
 * Reads raw answer bodies into a session, a JSON value or a problem code. A body that does not
 * read gives an empty optional, with the parser's cause dropped.
 */
#include "answers.hpp"

#include "json/engine.hpp"
#include "pelmora/errors.hpp"
#include "pelmora/records.hpp"

namespace pelmora {

std::optional<Session> read_session(std::string_view body) {
  auto session = pjson::from_text<Session>(body, pjson::Mode::Bytes);
  if (!session) return std::nullopt;
  return std::move(*session);
}

std::optional<nlohmann::json> read_json_value(std::string_view body) {
  auto value = pjson::parse_value(body);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> problem_code(std::string_view body) {
  auto problem = pjson::from_text<Problem>(body, pjson::Mode::Bytes);
  if (!problem) return std::nullopt;
  // Moved out of the local record, whose other fields are discarded.
  return std::move(problem->code);
}

}  // namespace pelmora
