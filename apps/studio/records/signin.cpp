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
