#pragma once
// A brand's plan on the cloud service: its add-ons, its plan's allowances, the renewals coming up
// for the account with the wallet's shortfall, and the switches of automatic renewal for the plan
// and for one add-on. (The storage state is `fetch_brand_storage` of the account calls.)
//
// The tenant, business and add-on ids come from the page: each must be a valid cloud id before
// anything is sent (kind 0).

#include <cstdint>
#include <string_view>
#include <vector>

#include "pelmora/client.hpp"
#include "pelmora/money_records.hpp"

namespace pelmora {

// GET t/{tenant}/brands/{business}/addons: the object entries of "items" (none when it is missing
// or no array), at most 50 read from the first 100, unreadable ones skipped.
ClientResult<std::vector<AddOn>> fetch_brand_addons(const CloudClient& c, std::string_view tenant_id,
                                                    std::string_view business_id);
// GET t/{tenant}/brands/{business}/allowances.
ClientResult<BrandPromisesView> fetch_brand_allowances(const CloudClient& c, std::string_view tenant_id,
                                                       std::string_view business_id);
// GET me/renewals?days={days}, the days kept within 1..90.
ClientResult<RenewalsView> fetch_upcoming_renewals(const CloudClient& c, std::uint32_t days);
// PUT t/{tenant}/brands/{business}/subscription/auto-renew with {"on": on}; the answer is not read.
ClientResult<void> set_plan_auto_renew(const CloudClient& c, std::string_view tenant_id, std::string_view business_id,
                                       bool on);
// PUT t/{tenant}/brands/{business}/addons/{addon}/auto-renew with {"on": on}.
ClientResult<void> set_addon_auto_renew(const CloudClient& c, std::string_view tenant_id, std::string_view business_id,
                                        std::string_view addon_id, bool on);

}  // namespace pelmora
