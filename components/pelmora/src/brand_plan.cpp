/*
 * Reads a brand's add-ons and allowances and the caller's upcoming renewals, and switches
 * automatic renewal on or off. The calls that name a tenant and a business check the ids first,
 * build the path with brand_path, and then either read the answer through calls::send_read or send
 * a flag through put_switch. An id that fails the check ends the call with InvalidOrigin before
 * anything is sent.
 */
#include "pelmora/brand_plan.hpp"

#include <algorithm>
#include <string>

#include "calls.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

bool all_ids(std::initializer_list<std::string_view> ids) {
  return std::all_of(ids.begin(), ids.end(), [](std::string_view id) { return is_valid_cloud_id(id); });
}

// The ids are joined into the path as they are, without escaping, so callers must have passed them
// through all_ids first.
std::string brand_path(std::string_view tenant_id, std::string_view business_id, std::string_view rest) {
  return "t/" + std::string(tenant_id) + "/brands/" + std::string(business_id) + "/" + std::string(rest);
}

// The body is a single flag, such as {"on":true}, written directly as text. The answer's content
// is dropped; a failed send or read is passed on as the error.
ClientResult<void> put_switch(const CloudClient& c, const std::string& path, bool on) {
  const std::string body = std::string("{\"on\":") + calls::flag_text(on) + "}";
  auto answer = send_and_read_json(c, calls::json_text_request("PUT", api_url(c, path), body));
  if (!answer) return unexpected(answer.error());
  return {};
}

}  // namespace

ClientResult<std::vector<AddOn>> fetch_brand_addons(const CloudClient& c, std::string_view tenant_id,
                                                    std::string_view business_id) {
  if (!all_ids({tenant_id, business_id})) return unexpected(K::InvalidOrigin);
  return calls::send_read(c, calls::get(api_url(c, brand_path(tenant_id, business_id, "addons"))),
                          [](const nlohmann::json& answer) -> ClientResult<std::vector<AddOn>> {
                            std::vector<AddOn> out;
                            const nlohmann::json* items = member(answer, "items");
                            // A missing or mistyped list is read as no add-ons, not as an error.
                            if (items == nullptr || !items->is_array()) return out;
                            std::size_t objects = 0;
                            for (const nlohmann::json& entry : *items) {
                              if (!entry.is_object()) continue;
                              // Two limits hold at once: at most 100 objects are looked at and at
                              // most 50 add-ons kept. Entries that are not objects are skipped
                              // before the count, and add-ons that read_addon refuses use up the
                              // first limit but not the second.
                              if (++objects > 100 || out.size() == 50) break;
                              if (auto addon = read_addon(entry)) out.push_back(std::move(*addon));
                            }
                            return out;
                          });
}

ClientResult<BrandPromisesView> fetch_brand_allowances(const CloudClient& c, std::string_view tenant_id,
                                                       std::string_view business_id) {
  if (!all_ids({tenant_id, business_id})) return unexpected(K::InvalidOrigin);
  return calls::send_read(c, calls::get(api_url(c, brand_path(tenant_id, business_id, "allowances"))), &read_allowances);
}

ClientResult<RenewalsView> fetch_upcoming_renewals(const CloudClient& c, std::uint32_t days) {
  // Out-of-range requests are moved to the nearest bound instead of refused: 0 asks for 1 day and
  // 365 asks for 90.
  const std::uint32_t n = std::clamp<std::uint32_t>(days, 1, 90);
  return calls::send_read(c, calls::get(api_url(c, "me/renewals"), {{"days", std::to_string(n)}}), &read_renewals);
}

ClientResult<void> set_plan_auto_renew(const CloudClient& c, std::string_view tenant_id, std::string_view business_id,
                                       bool on) {
  if (!all_ids({tenant_id, business_id})) return unexpected(K::InvalidOrigin);
  return put_switch(c, brand_path(tenant_id, business_id, "subscription/auto-renew"), on);
}

ClientResult<void> set_addon_auto_renew(const CloudClient& c, std::string_view tenant_id, std::string_view business_id,
                                        std::string_view addon_id, bool on) {
  // The add-on id becomes part of the path too, so it is checked along with the other two.
  if (!all_ids({tenant_id, business_id, addon_id})) return unexpected(K::InvalidOrigin);
  return put_switch(c, brand_path(tenant_id, business_id, "addons/" + std::string(addon_id) + "/auto-renew"), on);
}

}  // namespace pelmora
