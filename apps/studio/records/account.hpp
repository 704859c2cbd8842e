/*
 * Plain value records for access and for the account view, with their JSON mapping beside them.
 * Service answers come in as nlohmann::json through the read functions, which yield these records;
 * the `pjson::Describe` specializations at the end tie each member to its JSON name. Access nests
 * in TenantAccess and BrandAccessView; Usage, Plan and the limit rows nest in AccountView. A new
 * field has to be added twice, to the struct and to its description. The JSON names also apply to
 * cached values, so renaming one affects data already stored.
 */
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
#include "pelmora/client.hpp"

namespace studio {

// One set of roles and permissions, on the organisation or on one brand.
struct Access {
  std::vector<std::string> roles;
  std::vector<std::string> permissions;
  // A default-made record has level 0, which is also a valid answer, so 0 alone does not show that
  // the service was read.
  std::int64_t level = 0;
  bool org_wide = false;
  std::optional<std::string> brand_role;
  std::vector<std::string> human_only;
  // Compares member by member, and a field added later joins in by itself. Lists compare in order:
  // roles {a, b} and {b, a} are unequal.
  friend bool operator==(const Access&, const Access&) = default;
};

// `organisation` is held by value, so it exists even when nothing was read. Look brands up with
// `find`: `operator[]` on a missing brand would insert an empty record at level 0.
struct TenantAccess {
  Access organisation;
  std::map<std::string, Access> brands;
  friend bool operator==(const TenantAccess&, const TenantAccess&) = default;
};

// The stored value of an "access:" key: the access and its fetch time (Unix seconds).
using AccessEntry = std::tuple<TenantAccess, std::int64_t>;

// `access` is not optional, so a view that carries an `error` still holds an Access, perhaps just
// the default one. Check `error` and `at` before relying on it.
struct BrandAccessView {
  std::string brand;
  Access access;
  std::optional<std::int64_t> at;
  std::optional<std::string> error;
};

// The service's access answer, read leniently: identifier lists bounded and filtered, `level`
// -1..2 required, `brand_role` cleaned to 40 characters. Failures are client error kinds.
pelmora::ClientResult<Access> read_service_access(const nlohmann::json& value);
pelmora::ClientResult<TenantAccess> read_service_tenant_access(const nlohmann::json& answer);

struct ModelUse {
  std::uint64_t jobs = 0;
  std::uint64_t tokens = 0;
  friend bool operator==(const ModelUse&, const ModelUse&) = default;
};

// `limits` and `today` are separate maps, so a key may be in one and missing from the other.
// Comparison tells a missing key from a zero: an empty `today` differs from one holding a key with
// 0.
struct Usage {
  std::optional<std::string> plan_id;
  std::map<std::string, std::uint64_t> limits;
  std::map<std::string, std::uint64_t> today;
  std::string day_utc;
  std::uint64_t stored_bytes = 0;
  std::uint64_t reserved_upload_bytes = 0;
  std::map<std::string, ModelUse> models;
  friend bool operator==(const Usage&, const Usage&) = default;
};

// Nothing in the record separates a quota of 0 from one that was never set; that difference shows
// only in whether the plan's `quotas` map has the key.
struct Quota {
  std::uint64_t per_task = 0;
  std::uint64_t per_day = 0;
  std::uint64_t per_month = 0;
  friend bool operator==(const Quota&, const Quota&) = default;
};

struct Plan {
  std::string name;
  std::string code;
  // An unset start reads as 0, while `ends` has a real empty state, so an end of 0 and no end are
  // different values.
  double starts = 0;
  std::optional<double> ends;
  std::map<std::string, Quota> quotas;
  std::vector<std::string> modes;
  std::vector<std::string> models;
  friend bool operator==(const Plan&, const Plan&) = default;
};

struct LimitRow {
  std::string name;
  std::uint64_t limit = 0;
  // None means no figure for the use, which is not the same as 0 used: a row with limit 10 and
  // none must not be read as 10 left.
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
  // Three states: none, false and true. A bare `if (own_keys_allowed)` tests whether there is a
  // value, not what it is, so false would pass.
  std::optional<bool> own_keys_allowed;
  std::optional<std::int64_t> at;
  std::optional<std::string> error;
};

// The usage answer (none when it is not an object) and the entitlement object (none when its
// `quotas` is not an object).
std::optional<Usage> read_entitlement_usage(const nlohmann::json& answer);
std::optional<Plan> read_entitlement(const nlohmann::json& entitlement);

}  // namespace studio

// The descriptions follow the structs because pointers to members need the complete types. No
// field of this one is marked as defaulted.
template <>
struct pjson::Describe<studio::Access> {
  static constexpr auto desc = pjson::record<studio::Access>(
      "Access", pjson::Unknown::Skip, pjson::fld<&studio::Access::roles>("roles"),
      pjson::fld<&studio::Access::permissions>("permissions"), pjson::fld<&studio::Access::level>("level"),
      pjson::fld<&studio::Access::org_wide>("org_wide"), pjson::fld<&studio::Access::brand_role>("brand_role"),
      pjson::fld<&studio::Access::human_only>("human_only"));
};

template <>
struct pjson::Describe<studio::TenantAccess> {
  static constexpr auto desc = pjson::record<studio::TenantAccess>(
      "TenantAccess", pjson::Unknown::Skip, pjson::fld<&studio::TenantAccess::organisation>("organisation"),
      pjson::fld<&studio::TenantAccess::brands>("brands"));
};

template <>
struct pjson::Describe<studio::BrandAccessView> {
  static constexpr auto desc = pjson::record<studio::BrandAccessView>(
      "BrandAccessView", pjson::Unknown::Skip, pjson::fld<&studio::BrandAccessView::brand>("brand"),
      pjson::fld<&studio::BrandAccessView::access>("access"), pjson::fld<&studio::BrandAccessView::at>("at"),
      pjson::fld<&studio::BrandAccessView::error>("error"));
};

// Stands before the description of Usage, which holds ModelUse values: a specialization must be
// declared before anything would instantiate it. Quota and Plan, further down, keep the same
// order.
template <>
struct pjson::Describe<studio::ModelUse> {
  static constexpr auto desc = pjson::record<studio::ModelUse>(
      "ModelUse", pjson::Unknown::Skip, pjson::fld<&studio::ModelUse::jobs>("jobs", pjson::defaulted),
      pjson::fld<&studio::ModelUse::tokens>("tokens", pjson::defaulted));
};

// Every field is marked, `plan_id` as optional and the others as defaulted, in contrast to Quota,
// whose three numbers carry no marker.
template <>
struct pjson::Describe<studio::Usage> {
  static constexpr auto desc = pjson::record<studio::Usage>(
      "Usage", pjson::Unknown::Skip, pjson::fld<&studio::Usage::plan_id>("plan_id", pjson::optional_default),
      pjson::fld<&studio::Usage::limits>("limits", pjson::defaulted),
      pjson::fld<&studio::Usage::today>("today", pjson::defaulted),
      pjson::fld<&studio::Usage::day_utc>("day_utc", pjson::defaulted),
      pjson::fld<&studio::Usage::stored_bytes>("stored_bytes", pjson::defaulted),
      pjson::fld<&studio::Usage::reserved_upload_bytes>("reserved_upload_bytes", pjson::defaulted),
      pjson::fld<&studio::Usage::models>("models", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::Quota> {
  static constexpr auto desc = pjson::record<studio::Quota>(
      "Quota", pjson::Unknown::Skip, pjson::fld<&studio::Quota::per_task>("per_task"),
      pjson::fld<&studio::Quota::per_day>("per_day"), pjson::fld<&studio::Quota::per_month>("per_month"));
};

template <>
struct pjson::Describe<studio::Plan> {
  static constexpr auto desc = pjson::record<studio::Plan>(
      "Plan", pjson::Unknown::Skip, pjson::fld<&studio::Plan::name>("name", pjson::defaulted),
      pjson::fld<&studio::Plan::code>("code", pjson::defaulted),
      pjson::fld<&studio::Plan::starts>("starts", pjson::defaulted),
      pjson::fld<&studio::Plan::ends>("ends", pjson::optional_default),
      pjson::fld<&studio::Plan::quotas>("quotas", pjson::defaulted),
      pjson::fld<&studio::Plan::modes>("modes", pjson::defaulted),
      pjson::fld<&studio::Plan::models>("models", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::LimitRow> {
  static constexpr auto desc = pjson::record<studio::LimitRow>(
      "LimitRow", pjson::Unknown::Skip, pjson::fld<&studio::LimitRow::name>("name"),
      pjson::fld<&studio::LimitRow::limit>("limit"), pjson::fld<&studio::LimitRow::used>("used"));
};

// All fields are marked here, unlike in BrandAccessView, where `at` and `error` are listed without
// `optional_default`.
template <>
struct pjson::Describe<studio::AccountView> {
  static constexpr auto desc = pjson::record<studio::AccountView>(
      "AccountView", pjson::Unknown::Skip, pjson::fld<&studio::AccountView::brand>("brand", pjson::defaulted),
      pjson::fld<&studio::AccountView::role>("role", pjson::defaulted),
      pjson::fld<&studio::AccountView::usage>("usage", pjson::optional_default),
      pjson::fld<&studio::AccountView::plan>("plan", pjson::optional_default),
      pjson::fld<&studio::AccountView::limits>("limits", pjson::defaulted),
      pjson::fld<&studio::AccountView::storage_near_full>("storage_near_full", pjson::defaulted),
      pjson::fld<&studio::AccountView::own_keys_allowed>("own_keys_allowed", pjson::optional_default),
      pjson::fld<&studio::AccountView::at>("at", pjson::optional_default),
      pjson::fld<&studio::AccountView::error>("error", pjson::optional_default));
};
