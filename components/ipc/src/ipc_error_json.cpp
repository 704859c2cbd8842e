#include "ipc/ipc_error_json.hpp"

#include <string>
#include <utility>

namespace ipc::detail {
namespace {

// Alternative I: spelled as its code, its content the record ParamsOf<I>.
template <std::size_t... I>
constexpr auto make_desc(std::index_sequence<I...>) {
  return pjson::VariantDesc<IpcError, kIpcErrorCount>{
      "IpcError",
      pjson::adjacently("code", "params", pjson::Unknown::Deny),
      {pjson::detail::AltInfo{.spelling = kIpcErrorCodes[I], .type = &pjson::detail::type_of<ParamsOf<I>>, .newtype = false}...}};
}

// CachedError: untagged, the error first, then any string. Reading the string alternative turns
// the value into "brand.accounts_unavailable"; the text goes to a scratch string and is dropped.
std::size_t cached_index(const void*) noexcept { return 0; }
void* cached_emplace(void* p, std::size_t i) {
  auto& cached = *static_cast<CachedError*>(p);
  if (i == 0) return &cached.error;
  cached.error = IpcError::AccountsUnavailable;
  thread_local std::string dropped;
  dropped.clear();
  return &dropped;
}
const void* cached_get(const void* p) noexcept { return &static_cast<const CachedError*>(p)->error; }

}  // namespace
}  // namespace ipc::detail

const pjson::VariantDesc<ipc::IpcError, ipc::kIpcErrorCount> pjson::DescribeVariant<ipc::IpcError>::desc =
    ipc::detail::make_desc(std::make_index_sequence<ipc::kIpcErrorCount>{});

const pjson::detail::VariantInfo pjson::detail::variant_table<ipc::IpcError>::info{
    .name = DescribeVariant<ipc::IpcError>::desc.name,
    .tagging = DescribeVariant<ipc::IpcError>::desc.rule.tagging,
    .tag = DescribeVariant<ipc::IpcError>::desc.rule.tag,
    .content = DescribeVariant<ipc::IpcError>::desc.rule.content,
    .unknown = DescribeVariant<ipc::IpcError>::desc.rule.unknown,
    .alts = DescribeVariant<ipc::IpcError>::desc.alts.data(),
    .count = DescribeVariant<ipc::IpcError>::desc.alts.size(),
    .index = &ipc::detail::IpcErrorAccess::index,
    .emplace = &ipc::detail::IpcErrorAccess::emplace,
    .get = &ipc::detail::IpcErrorAccess::get,
};

const pjson::VariantDesc<ipc::CachedError, 2> pjson::DescribeVariant<ipc::CachedError>::desc =
    pjson::VariantDesc<ipc::CachedError, 2>{
        "CachedError",
        pjson::untagged(),
        {pjson::detail::AltInfo{.spelling = "IpcError", .type = &pjson::detail::type_of<ipc::IpcError>, .newtype = true},
         pjson::detail::AltInfo{.spelling = "String", .type = &pjson::detail::type_of<std::string>, .newtype = true}}};

const pjson::detail::VariantInfo pjson::detail::variant_table<ipc::CachedError>::info{
    .name = DescribeVariant<ipc::CachedError>::desc.name,
    .tagging = DescribeVariant<ipc::CachedError>::desc.rule.tagging,
    .tag = {},
    .content = {},
    .unknown = DescribeVariant<ipc::CachedError>::desc.rule.unknown,
    .alts = DescribeVariant<ipc::CachedError>::desc.alts.data(),
    .count = DescribeVariant<ipc::CachedError>::desc.alts.size(),
    .index = &ipc::detail::cached_index,
    .emplace = &ipc::detail::cached_emplace,
    .get = &ipc::detail::cached_get,
};

namespace ipc {

void append_ipc_error_text(const IpcError& e, std::string& out) {
  // Cannot fail: a code and at most three numbers.
  (void)pjson::append_text(e, out);
}

std::string ipc_error_to_text(const IpcError& e) { return pjson::to_text(e); }

nlohmann::json ipc_error_to_value(const IpcError& e) { return pjson::to_value(e); }

void write_error_params(const IpcError& e, nlohmann::json& object) {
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
  auto r = pjson::from_text<CachedError>(text);
  if (!r) return core::unexpected(std::move(r).error());
  return r->error;
}

}  // namespace ipc
