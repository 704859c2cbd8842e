#include "lib/codec.hpp"

#include <fmt/format.h>

namespace studio::codec {

std::string found_text(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", v.get<double>());
    case nlohmann::json::value_t::string: {
      std::string out = "string \"";
      for (const char c : v.get_ref<const std::string&>()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
      return out;
    }
    case nlohmann::json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

core::Result<bool, std::string> read_bool(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return core::unexpected(fmt::format("invalid type: {}, expected a boolean", found_text(v)));
}

core::Result<std::string, std::string> read_string(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  return core::unexpected(fmt::format("invalid type: {}, expected a string", found_text(v)));
}

nlohmann::json write_error(const CommandError& e) {
  return nlohmann::json::object({{"code", e.code}, {"params", nlohmann::json::object()}});
}

CommandError unknown_error() { return {"app.unknown"}; }

}  // namespace studio::codec
