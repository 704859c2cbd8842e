#include "records/signin.hpp"

#include <cstdint>

#include "lib/codec.hpp"

namespace studio {

#ifndef PELMORA_CLOUD_ORIGIN
#define PELMORA_CLOUD_ORIGIN "https://pelmora.app"
#endif

Settings default_settings() { return Settings{{}, "http://127.0.0.1:18434", "fa", PELMORA_CLOUD_ORIGIN}; }

namespace {

// The {code, params} form (object with exactly those two members, or a two-element array); the
// code may also be the variant's position in the table.
std::string read_error_form(const nlohmann::json& value, ipc::IpcError& out) {
  const nlohmann::json* code = nullptr;
  const nlohmann::json* params = nullptr;
  if (value.is_object()) {
    if (value.size() != 2) return "expected an object with exactly `code` and `params`";
    const auto c = value.find("code");
    const auto p = value.find("params");
    if (c == value.end() || p == value.end()) return "expected an object with exactly `code` and `params`";
    code = &*c;
    params = &*p;
  } else if (value.is_array()) {
    if (value.size() != 2) return "expected an array of 2 elements";
    code = &value[0];
    params = &value[1];
  } else {
    return "expected adjacently tagged enum IpcError";
  }
  std::optional<ipc::IpcErrorVariant> variant;
  if (code->is_string()) {
    variant = ipc::find_ipc_error_variant(code->get_ref<const std::string&>());
  } else if (code->is_number_unsigned()) {
    variant = ipc::ipc_error_variant_at(code->get<std::uint64_t>());
  }
  if (!variant) return "unknown variant of IpcError";
  if (!params->is_object()) return "expected the parameters as an object";
  const auto names = ipc::ipc_error_field_names(*variant);
  if (params->size() != names.size()) return "unexpected parameters";
  ipc::IpcError::Params values{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto it = params->find(std::string(names[i]));
    if (it == params->end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX)
      return "invalid parameter";
    values[i] = static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  out = ipc::IpcError::with_params(*variant, values);
  return {};
}

}  // namespace
}  // namespace studio

std::string pjson::Codec<studio::CachedError>::read(const nlohmann::json& value, studio::CachedError& out) {
  if (value.is_string()) {
    out.error = ipc::IpcError::AccountsUnavailable;
    return {};
  }
  if (studio::read_error_form(value, out.error).empty()) return {};
  return "data did not match any variant of untagged enum CachedError";
}

nlohmann::json pjson::Codec<studio::CachedError>::write(const studio::CachedError& value) {
  return studio::codec::write_error(value.error);
}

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
