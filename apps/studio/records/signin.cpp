/*
 * Checks sign-in texts and turns the cloud service's answers into the brand list.
 * read_cloud_tenants comes first; then, for each tenant, read_cloud_businesses makes its brands
 * and read_cloud_accounts fills in their accounts. Nothing is kept between calls, and a failed
 * read returns the path of the answer concerned.
 */
#include "records/signin.hpp"

#include <cstdint>

namespace studio {

#ifndef PELMORA_CLOUD_ORIGIN
#define PELMORA_CLOUD_ORIGIN "https://pelmora.app"
#endif

// Filled by position: three of the four members are strings, so reordering them in Settings would
// still compile and swap the values.
Settings default_settings() { return Settings{{}, "http://127.0.0.1:18434", "fa", PELMORA_CLOUD_ORIGIN}; }

namespace {
// Space fails, and so do bytes above 0x7F, whether char is signed (negative, below '!') or
// unsigned (above '~').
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

core::Result<std::vector<Tenant>, std::string_view> read_cloud_tenants(const nlohmann::json& answer) {
  auto me = pjson::from_value<ApiMe>(answer);
  if (!me) return core::unexpected(std::string_view("/api/me"));
  std::vector<Tenant> active;
  // A tenant sent without "active" counts as active, by the default in its descriptor.
  for (Tenant& tenant : me->tenants)
    if (tenant.active.value) active.push_back(std::move(tenant));
  return active;
}

core::Result<std::vector<Brand>, std::string_view> read_cloud_businesses(const Tenant& tenant,
                                                                         const nlohmann::json& answer) {
  auto businesses = pjson::from_value<std::vector<ApiBusiness>>(answer);
  if (!businesses) return core::unexpected(std::string_view("/businesses"));
  std::vector<Brand> brands;
  brands.reserve(businesses->size());
  for (ApiBusiness& b : *businesses) {
    Brand brand;
    brand.id = std::move(b.id);
    brand.name = std::move(b.name);
    brand.tenant_id = tenant.id;
    brand.tenant_name = tenant.name;
    brand.role = tenant.role;
    // A body that does not parse leaves the policy empty; the brand is still listed.
    if (b.policy) {
      if (auto policy = brand::parse_brand_policy(b.policy->body)) brand.policy = std::move(*policy);
    }
    brands.push_back(std::move(brand));
  }
  return brands;
}

core::Result<void, std::string_view> read_cloud_accounts(std::span<Brand> brands, const nlohmann::json& answer) {
  auto accounts = pjson::from_value<std::vector<ApiAccount>>(answer);
  if (!accounts) return core::unexpected(std::string_view("/accounts"));
  for (Brand& brand : brands) {
    // Clearing makes a repeated call replace accounts, not double them. Pass only the answering
    // tenant's brands, as others would end up with none.
    brand.accounts.clear();
    for (const ApiAccount& a : *accounts)
      if (a.business_id == brand.id) brand.accounts.push_back({a.id, a.platform, a.label, a.status == "ready"});
  }
  return {};
}

}  // namespace studio

std::string pjson::Codec<studio::ActiveFlag>::read(const nlohmann::json& value, studio::ActiveFlag& out) {
  if (value.is_boolean()) {
    out.value = value.get<bool>();
    return {};
  }
  if (value.is_number_integer()) {
    // is_number_integer also covers unsigned values; those are read as uint64 because they may
    // exceed the int64 range.
    out.value = value.is_number_unsigned() ? value.get<std::uint64_t>() != 0 : value.get<std::int64_t>() != 0;
    return {};
  }
  return "invalid type, expected a boolean or an integer";
}
