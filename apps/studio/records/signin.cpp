#include "records/signin.hpp"

#include <cstdint>

namespace studio {

#ifndef PELMORA_CLOUD_ORIGIN
#define PELMORA_CLOUD_ORIGIN "https://pelmora.app"
#endif

Settings default_settings() { return Settings{{}, "http://127.0.0.1:18434", "fa", PELMORA_CLOUD_ORIGIN}; }

}  // namespace studio

std::string pjson::Codec<studio::ActiveFlag>::read(const nlohmann::json& value, studio::ActiveFlag& out) {
  if (value.is_boolean()) {
    out.value = value.get<bool>();
    return {};
  }
  if (value.is_number_integer()) {
    out.value = value.is_number_unsigned() ? value.get<std::uint64_t>() != 0 : value.get<std::int64_t>() != 0;
    return {};
  }
  return "invalid type, expected a boolean or an integer";
}

std::string pjson::Codec<studio::TolvekPoll>::read(const nlohmann::json& value, studio::TolvekPoll& out) {
  if (!value.is_object()) return "invalid type, expected internally tagged enum TolvekPoll";
  const auto state = value.find("state");
  if (state == value.end() || !state->is_string()) return "missing field `state`";
  if (*state == "pending") {
    out.done.reset();
    return {};
  }
  if (*state != "done") return "unknown variant of TolvekPoll";
  const auto result = value.find("result");
  if (result == value.end()) return "missing field `result`";
  auto read = pjson::from_value<studio::SignInResult>(*result);
  if (!read) return std::string(read.error().text());
  out.done = std::move(*read);
  return {};
}

nlohmann::json pjson::Codec<studio::TolvekPoll>::write(const studio::TolvekPoll& value) {
  if (!value.done) return nlohmann::json{{"state", "pending"}};
  return nlohmann::json{{"state", "done"}, {"result", pjson::to_value(*value.done)}};
}
