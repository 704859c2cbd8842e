#include "answers.hpp"

#include "pelmora/errors.hpp"

// Placeholder until the record engine is on main: nothing reads.
namespace pelmora {
std::optional<Session> read_session(std::string_view) { return std::nullopt; }
std::optional<nlohmann::json> read_json_value(std::string_view) { return std::nullopt; }
std::optional<std::string> problem_code(std::string_view) { return std::nullopt; }
}  // namespace pelmora
