#pragma once
// Records of the person's access (cached under "access:" keys) and of the account view (cached
// under "account:" keys): what the service answered, as stored and as sent to the page.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/engine.hpp"
#include "pelmora/access_records.hpp"

namespace studio {

using pelmora::Access;
using pelmora::TenantAccess;

// The stored value of an "access:" key: the access and its fetch time (Unix seconds).
using AccessEntry = std::tuple<TenantAccess, std::int64_t>;

struct BrandAccessView {
  std::string brand;
  Access access;
  std::optional<std::int64_t> at;
  std::optional<std::string> error;
};

using pelmora::ModelUse;
using pelmora::Plan;
using pelmora::Quota;
using pelmora::Usage;

struct LimitRow {
  std::string name;
  std::uint64_t limit = 0;
  std::optional<std::uint64_t> used;
  friend bool operator==(const LimitRow&, const LimitRow&) = default;
};

struct AccountView {
  std::string brand;
  std::string role;
  std::optional<Usage> usage;
  std::optional<Plan> plan;
  std::vector<LimitRow> limits;
  bool storage_near_full = false;
  std::optional<bool> own_keys_allowed;
  std::optional<std::int64_t> at;
  std::optional<std::string> error;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::BrandAccessView> {
  static constexpr auto desc = pjson::record<studio::BrandAccessView>(
      "BrandAccessView", pjson::Unknown::Skip, pjson::fld<&studio::BrandAccessView::brand>("brand"),
      pjson::fld<&studio::BrandAccessView::access>("access"), pjson::fld<&studio::BrandAccessView::at>("at"),
      pjson::fld<&studio::BrandAccessView::error>("error"));
};

template <>
struct pjson::Describe<studio::LimitRow> {
  static constexpr auto desc = pjson::record<studio::LimitRow>(
      "LimitRow", pjson::Unknown::Skip, pjson::fld<&studio::LimitRow::name>("name"),
      pjson::fld<&studio::LimitRow::limit>("limit"), pjson::fld<&studio::LimitRow::used>("used"));
};

template <>
struct pjson::Describe<studio::AccountView> {
  static constexpr auto desc = pjson::record<studio::AccountView>(
      "AccountView", pjson::Unknown::Skip, pjson::fld<&studio::AccountView::brand>("brand"),
      pjson::fld<&studio::AccountView::role>("role"),
      pjson::fld<&studio::AccountView::usage>("usage"),
      pjson::fld<&studio::AccountView::plan>("plan"),
      pjson::fld<&studio::AccountView::limits>("limits"),
      pjson::fld<&studio::AccountView::storage_near_full>("storage_near_full"),
      pjson::fld<&studio::AccountView::own_keys_allowed>("own_keys_allowed"),
      pjson::fld<&studio::AccountView::at>("at"),
      pjson::fld<&studio::AccountView::error>("error"));
};
