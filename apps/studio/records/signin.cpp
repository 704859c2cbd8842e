#include "records/signin.hpp"

#include <cstdint>

namespace studio {

#ifndef PELMORA_CLOUD_ORIGIN
#define PELMORA_CLOUD_ORIGIN "https://pelmora.app"
#endif

Settings default_settings() { return Settings{{}, "http://127.0.0.1:18434", "fa", PELMORA_CLOUD_ORIGIN}; }

namespace {
bool printable_ascii(std::string_view s) noexcept {
  for (const char c : s)
    if (c < '!' || c > '~') return false;
  return true;
}
}  // namespace

bool is_flow_id(std::string_view flow) noexcept { return !flow.empty() && flow.size() <= 200; }

bool is_token_text(std::string_view token) noexcept {
  return token.size() >= 20 && token.size() <= 400 && printable_ascii(token);
}

bool is_still_pending(TolvekWaiting& answer) { return answer.pending; }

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
