/*
 * Describes IpcError and CachedError to the pjson library as tables of alternatives, then wraps
 * its readers and writers in functions of this component. Writing and reading go through the same
 * description, so both directions share one spelling of codes and params. A cached error can also
 * be read from a bare string, which ends as AccountsUnavailable.
 */
#include "ipc/ipc_error_json.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "core/try.hpp"

namespace ipc::detail {
namespace {

// Alternative I: spelled as its code, its content the record ParamsOf<I>, read from an object only.
template <std::size_t... I>
constexpr auto make_desc(std::index_sequence<I...>) {
  // The position of an alternative is its variant number, which the array form accepts in place of
  // the code: [1,{}] reads as SendBusy.
  return pjson::variants<IpcError>(
      "IpcError", pjson::adjacently("code", "params", pjson::Unknown::Deny, pjson::ContentForm::ObjectOnly),
      pjson::alt<ParamsOf<I>>(kIpcErrorCodes[I])...);
}

constexpr auto kIpcErrorDesc = make_desc(std::make_index_sequence<kIpcErrorCount>{});

constexpr auto kCachedErrorDesc = pjson::variants<CachedError>(
    "CachedError", pjson::untagged(), pjson::newtype<IpcError>("IpcError"), pjson::newtype<std::string>("String"));

}  // namespace
}  // namespace ipc::detail

constinit const pjson::VariantTable pjson::VariantLike<ipc::IpcError>::table =
    pjson::variant_like_table(ipc::detail::kIpcErrorDesc);

constinit const pjson::VariantTable pjson::VariantLike<ipc::CachedError>::table =
    pjson::variant_like_table(ipc::detail::kCachedErrorDesc);

// The numbers follow the order of the alternatives in kCachedErrorDesc, so a reordering there must
// be matched here. For the string, the error is set beforehand and the returned address is a
// scratch string, one per thread, whose content no function here uses.
void* pjson::VariantLike<ipc::CachedError>::emplace(ipc::CachedError& cached, std::size_t i) {
  if (i == 0) return &cached.error;
  cached.error = ipc::IpcError::AccountsUnavailable;
  thread_local std::string dropped;
  dropped.clear();
  return &dropped;
}

namespace ipc {

void append_ipc_error_text(const IpcError& e, std::string& out) {
  // Cannot fail: a code and at most three numbers.
  (void)pjson::append_text(e, out);
}

std::string ipc_error_to_text(const IpcError& e) { return pjson::to_text(e); }

nlohmann::json ipc_error_to_value(const IpcError& e) { return pjson::to_value(e); }

void write_error_params(const IpcError& e, nlohmann::json& object) {
  // operator[] adds the member or overwrites it, and the other members stay. It throws if the
  // target is neither an object nor null.
  nlohmann::json tree = pjson::to_value(e);
  object["params"] = std::move(tree["params"]);
}

core::Result<IpcError, pjson::JsonError> ipc_error_from_text(std::string_view text) {
  return pjson::from_text<IpcError>(text);
}

core::Result<IpcError, pjson::JsonError> ipc_error_from_value(const nlohmann::json& value) {
  return pjson::from_value<IpcError>(value);
}

core::Result<IpcError, pjson::JsonError> cached_error_from_text(std::string_view text) {
  auto r = PELMORA_TRY(pjson::from_text<CachedError>(text));
  return r.error;
}

}  // namespace ipc
