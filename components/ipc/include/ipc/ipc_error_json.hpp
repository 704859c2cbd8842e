#pragma once
// The JSON forms of IpcError, declared to the record engine as an adjacently tagged enum
// "IpcError" with the tag key "code" (the variant's code) and the content key "params" (the
// variant's fields as a record named after the variant; empty for the 323 without fields). Keys
// other than "code" and "params" are refused.
//
//   pjson::to_text(e)    {"code":"batch.too_large","params":{"rows":500,"columns":64,"chars":500}}
//   pjson::to_value(e)   the same as a value tree, whose objects order their members by key
//   pjson::from_text<IpcError>(text), pjson::from_value<IpcError>(tree): the object form (members in
//   either order) or the array form [code or variant number, params]; params is an object in
//   both forms (an array there is refused as for any other value that is not an object).
//
// Records holding an IpcError member declare it like any other member type; an optional member is
// written null when empty. CachedError is the stored form of a brand's accounts error.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"

namespace ipc {

// The reading of a stored error: an IpcError in object or array form is that error; any JSON
// string is "brand.accounts_unavailable" (the text is dropped); anything else fails with "data did
// not match any variant of untagged enum CachedError". Written as the IpcError it holds.
struct CachedError {
  IpcError error;
  friend bool operator==(const CachedError&, const CachedError&) = default;
};

// Appends the text form; never fails.
void append_ipc_error_text(const IpcError& e, std::string& out);
std::string ipc_error_to_text(const IpcError& e);
// The value tree; never fails.
nlohmann::json ipc_error_to_value(const IpcError& e);
// Puts the member "params" into an error object under construction (replacing one already there).
void write_error_params(const IpcError& e, nlohmann::json& object);

core::Result<IpcError, pjson::JsonError> ipc_error_from_text(std::string_view text);
core::Result<IpcError, pjson::JsonError> ipc_error_from_value(const nlohmann::json& value);
core::Result<IpcError, pjson::JsonError> cached_error_from_text(std::string_view text);

namespace detail {

// The engine reaches the variant number and the field slots through these.
struct IpcErrorAccess {
  static std::size_t index(const void* e) noexcept { return static_cast<const IpcError*>(e)->index(); }
  static void* emplace(void* e, std::size_t i) noexcept {
    auto& error = *static_cast<IpcError*>(e);
    error.number_ = static_cast<std::uint32_t>(i);
    error.fields_ = ErrorFields{};
    return &error.fields_;
  }
  static const void* get(const void* e) noexcept { return &static_cast<const IpcError*>(e)->fields_; }
};

// The content record of variant I: named as the variant, its fields in the slots of ErrorFields.
template <std::size_t I>
struct ParamsOf : ErrorFields {};

}  // namespace detail
}  // namespace ipc

// ---- declarations for the record engine ----
//
// IpcError is a compact value rather than a std::variant, so it tells the engine how to reach the
// variant number and the fields (pjson::VariantLike); the tables themselves are built once, in
// ipc_error_json.cpp.

template <std::size_t I>
struct pjson::Describe<ipc::detail::ParamsOf<I>> {
  static constexpr const ipc::IpcErrorInfo& info = ipc::kIpcErrorTable[I];
  static constexpr auto make() {
    using P = ipc::detail::ParamsOf<I>;
    using F = ipc::ErrorFields;
    if constexpr (info.field_count == 0) {
      return pjson::record<P>(info.name, pjson::Unknown::Deny);
    } else if constexpr (info.field_count == 1) {
      return pjson::record<P>(info.name, pjson::Unknown::Deny, pjson::fld<&F::first>(info.fields[0]));
    } else if constexpr (info.field_count == 2) {
      return pjson::record<P>(info.name, pjson::Unknown::Deny, pjson::fld<&F::first>(info.fields[0]),
                              pjson::fld<&F::second>(info.fields[1]));
    } else {
      return pjson::record<P>(info.name, pjson::Unknown::Deny, pjson::fld<&F::first>(info.fields[0]),
                              pjson::fld<&F::second>(info.fields[1]), pjson::fld<&F::third>(info.fields[2]));
    }
  }
  static constexpr auto desc = make();
};

template <>
struct pjson::VariantLike<ipc::IpcError> {
  static std::size_t index(const ipc::IpcError& e) noexcept { return ipc::detail::IpcErrorAccess::index(&e); }
  static void* emplace(ipc::IpcError& e, std::size_t i) noexcept { return ipc::detail::IpcErrorAccess::emplace(&e, i); }
  static const void* content(const ipc::IpcError& e) noexcept { return ipc::detail::IpcErrorAccess::get(&e); }
  static const pjson::VariantTable table;
};

// Untagged: the error first, then any string. Reading the string alternative turns the value into
// "brand.accounts_unavailable"; the text goes to a scratch string and is dropped.
template <>
struct pjson::VariantLike<ipc::CachedError> {
  static std::size_t index(const ipc::CachedError&) noexcept { return 0; }
  static void* emplace(ipc::CachedError& cached, std::size_t i);
  static const void* content(const ipc::CachedError& cached) noexcept { return &cached.error; }
  static const pjson::VariantTable table;
};
