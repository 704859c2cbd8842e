#include "lib/codec.hpp"

#include <cstdint>
#include <map>

namespace studio::codec {

namespace {

// The JSON form of an IpcError: its code and its fields by name (an empty object for the variants
// without fields).
struct IpcErrorForm {
  std::string code;
  std::map<std::string, std::uint32_t> params;
};

}  // namespace
}  // namespace studio::codec

template <>
struct pjson::Describe<studio::codec::IpcErrorForm> {
  static constexpr auto desc = pjson::record<studio::codec::IpcErrorForm>(
      "IpcError", pjson::Unknown::Skip, pjson::fld<&studio::codec::IpcErrorForm::code>("code"),
      pjson::fld<&studio::codec::IpcErrorForm::params>("params"));
};

namespace studio::codec {

nlohmann::json write_error(const CommandError& e) {
  IpcErrorForm form{std::string(ipc::ipc_error_code(e)), {}};
  const auto names = ipc::ipc_error_field_names(e.variant());
  const auto values = e.params();
  for (std::size_t i = 0; i < names.size(); ++i) form.params.emplace(std::string(names[i]), values[i]);
  return pjson::to_value(form);
}

}  // namespace studio::codec
