/*
 * Turns an IPC error into a tool result that carries it twice: as a readable line, the code
 * followed by the catalogue's message, and as the structured value. The catalogue is parsed once,
 * on first use, and the message is filled in from the error's own params.
 */
#include <cstdlib>

#include "core/text.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/value.hpp"
#include "ondrix.hpp"

namespace ondrix {

std::string_view error_catalogue_text();  // compiled in from components/ipc/error_messages.json

namespace {

using json = nlohmann::json;

constexpr std::string_view kNotDone = "این کار انجام نشد.";

}  // namespace

const json& error_catalogue() {
  static const json catalogue = [] {
    auto parsed = pjson::parse_value(error_catalogue_text());
    if (!parsed || !parsed->is_object()) std::abort();  // fixed at build time; its test reads it
    return std::move(*parsed);
  }();
  return catalogue;
}

std::string render_error(const json& catalogue, const json& error_value) {
  const auto code_it = error_value.find("code");
  // A missing or non-string code is looked up as "app.unknown".
  const std::string code = code_it != error_value.end() && code_it->is_string() ? code_it->get<std::string>()
                                                                                 : std::string("app.unknown");
  // Stays in place when the catalogue has no message for the code; tool_error_result still puts
  // the code in front of it.
  std::string message(kNotDone);
  if (const auto entry = catalogue.find(code); entry != catalogue.end() && entry->is_object()) {
    if (const auto m = entry->find("message"); m != entry->end() && m->is_string()) message = m->get<std::string>();
  }
  if (const auto params = error_value.find("params"); params != error_value.end() && params->is_object()) {
    // With a param limit of 5, "{limit}" in the message becomes "5"; a placeholder without a param
    // stays as written.
    for (const auto& [name, value] : params->items()) message = core::replace_all(message, "{" + name + "}", pjson::value_to_text(value));
  }
  return message;
}

json tool_error_result(const ipc::IpcError& error) {
  const json value = ipc::ipc_error_to_value(error);
  const std::string text = std::string(ipc::ipc_error_code(error.variant())) + ": " + render_error(error_catalogue(), value);
  return json{
      {"content", json::array({json{{"text", text}, {"type", "text"}}})},
      {"isError", true},
      {"structuredContent", {{"error", value}}},
  };
}

}  // namespace ondrix
