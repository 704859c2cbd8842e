#pragma once
// A person's rights on the organisation and its brands, a brand's team members, and the brand's
// usage and plan entitlement: read from the service's answers and kept in the workspace in the
// same written form.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"

namespace pelmora {

// One set of roles and permissions, on the organisation or on one brand. level: 0 viewer,
// 1 editor, 2 owner, -1 no standing.
struct Access {
  std::vector<std::string> roles;
  std::vector<std::string> permissions;
  std::int64_t level = 0;
  bool org_wide = false;
  std::optional<std::string> brand_role;
  std::vector<std::string> human_only;
  friend bool operator==(const Access&, const Access&) = default;
};

// The organisation's access and one per brand, keyed by brand id.
struct TenantAccess {
  Access organisation;
  std::map<std::string, Access> brands;
  friend bool operator==(const TenantAccess&, const TenantAccess&) = default;
};

// One member of a brand's team.
struct TeamMember {
  std::string user_id;
  std::string username;
  std::string role;
  std::string source;
  std::optional<double> expires;
  bool expired = false;
  friend bool operator==(const TeamMember&, const TeamMember&) = default;
};

struct ModelUse {
  std::uint64_t jobs = 0;
  std::uint64_t tokens = 0;
  friend bool operator==(const ModelUse&, const ModelUse&) = default;
};

// What the brand has used (the tenant's usage answer).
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

struct Quota {
  std::uint64_t per_task = 0;
  std::uint64_t per_day = 0;
  std::uint64_t per_month = 0;
  friend bool operator==(const Quota&, const Quota&) = default;
};

// The entitlement of the brand's plan.
struct Plan {
  std::string name;
  std::string code;
  double starts = 0;
  std::optional<double> ends;
  std::map<std::string, Quota> quotas;
  std::vector<std::string> modes;
  std::vector<std::string> models;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// The permissions list holds the name exactly (byte for byte).
bool access_has_permission(const Access& access, std::string_view permission) noexcept;

// The answers: kind 10 when refused.
ClientResult<Access> read_access(const nlohmann::json& value);
ClientResult<TenantAccess> read_tenant_access(const nlohmann::json& answer);
ClientResult<TeamMember> read_team_member(const nlohmann::json& value);
// The members answer: "members", an array of at most 500 entries that must all read.
ClientResult<std::vector<TeamMember>> read_team_members(const nlohmann::json& answer);
// None when the answer is not an object.
std::optional<Usage> read_entitlement_usage(const nlohmann::json& answer);
// None when the entitlement is not an object or its "quotas" is not one.
std::optional<Plan> read_entitlement(const nlohmann::json& entitlement);

namespace rules {
bool is_ten_bytes(std::string_view s) noexcept;
inline constexpr AnswerRule access_level{.shape = AnswerShape::Integer, .lo = -1, .hi = 2};
inline constexpr AnswerRule day_text{.check = &is_ten_bytes};
// A brand key that is a valid cloud id; every entry must read; at most 500.
inline constexpr AnswerRule brand_access_map{
    .shape = AnswerShape::Map, .max_len = 500, .refused = pjson::Refused::FailList, .key = &is_valid_cloud_id};
inline constexpr AnswerRule must_be_unsigned{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative | pjson::kBigUnsigned};
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::Access> {
  using A = pelmora::Access;
  static constexpr auto desc = pjson::record<A>(
      "Access", pjson::Unknown::Skip, pjson::fld<&A::roles>("roles", pjson::answer(pelmora::rules::id_list<16>)),
      pjson::fld<&A::permissions>("permissions", pjson::answer(pelmora::rules::id_list<128>)),
      pjson::fld<&A::level>("level", pjson::answer(pelmora::rules::access_level), pjson::must),
      pjson::fld<&A::org_wide>("org_wide", pjson::answer(pelmora::rules::flag)),
      pjson::fld<&A::brand_role>("brand_role", pjson::answer(pelmora::rules::text_set<40>)),
      pjson::fld<&A::human_only>("human_only", pjson::answer(pelmora::rules::id_list<64>)));
};

template <>
struct pjson::Describe<pelmora::TenantAccess> {
  using T = pelmora::TenantAccess;
  static constexpr auto desc = pjson::record<T>(
      "TenantAccess", pjson::Unknown::Skip, pjson::fld<&T::organisation>("organisation", pjson::must),
      pjson::fld<&T::brands>("brands", pjson::answer(pelmora::rules::brand_access_map), pjson::must));
};

template <>
struct pjson::Describe<pelmora::TeamMember> {
  using M = pelmora::TeamMember;
  static constexpr auto desc = pjson::record<M>(
      "TeamMember", pjson::Unknown::Skip,
      pjson::fld<&M::user_id>("user_id", pjson::answer(pelmora::rules::cloud_id_n<100>), pjson::must),
      pjson::fld<&M::username>("username", pjson::answer(pelmora::rules::text<100>)),
      pjson::fld<&M::role>("role", pjson::answer(pelmora::rules::text<40>)),
      pjson::fld<&M::source>("source", pjson::answer(pelmora::rules::text<20>)),
      pjson::fld<&M::expires>("expires", pjson::answer(pelmora::rules::finite)),
      pjson::fld<&M::expired>("expired", pjson::answer(pelmora::rules::flag)));
};

template <>
struct pjson::Describe<pelmora::ModelUse> {
  using M = pelmora::ModelUse;
  static constexpr auto desc = pjson::record<M>(
      "ModelUse", pjson::Unknown::Skip, pjson::fld<&M::jobs>("jobs", pjson::answer(pelmora::rules::unsigned_int)),
      pjson::fld<&M::tokens>("tokens", pjson::answer(pelmora::rules::unsigned_int), pjson::at<"reported_tokens">));
};

namespace pelmora::rules {
inline constexpr AnswerRule model_use_map =
    keyed_map<64, &is_model_key, nullptr>;  // ModelUse reads its own members; a non-object is dropped
inline constexpr AnswerRule quota_map = keyed_map<64, &is_name_key, nullptr>;
}  // namespace pelmora::rules

template <>
struct pjson::Describe<pelmora::Usage> {
  using U = pelmora::Usage;
  static constexpr auto desc = pjson::record<U>(
      "Usage", pjson::Unknown::Skip, pjson::fld<&U::plan_id>("plan_id", pjson::answer(pelmora::rules::plain_cloud_id)),
      pjson::fld<&U::limits>("limits", pjson::answer(pelmora::rules::integer_map<64>)),
      pjson::fld<&U::today>("today", pjson::answer(pelmora::rules::integer_map<64>)),
      pjson::fld<&U::day_utc>("day_utc", pjson::answer(pelmora::rules::day_text)),
      pjson::fld<&U::stored_bytes>("stored_bytes", pjson::answer(pelmora::rules::unsigned_int)),
      pjson::fld<&U::reserved_upload_bytes>("reserved_upload_bytes", pjson::answer(pelmora::rules::unsigned_int)),
      pjson::fld<&U::models>("models", pjson::answer(pelmora::rules::model_use_map), pjson::at<"models_last_30_days">));
};

template <>
struct pjson::Describe<pelmora::Quota> {
  using Q = pelmora::Quota;
  static constexpr auto desc = pjson::record<Q>(
      "Quota", pjson::Unknown::Skip,
      pjson::fld<&Q::per_task>("per_task", pjson::answer(pelmora::rules::must_be_unsigned), pjson::must),
      pjson::fld<&Q::per_day>("per_day", pjson::answer(pelmora::rules::must_be_unsigned), pjson::must),
      pjson::fld<&Q::per_month>("per_month", pjson::answer(pelmora::rules::must_be_unsigned), pjson::must));
};

template <>
struct pjson::Describe<pelmora::Plan> {
  using P = pelmora::Plan;
  static constexpr auto desc = pjson::record<P>(
      "Plan", pjson::Unknown::Skip, pjson::fld<&P::name>("name", pjson::answer(pelmora::rules::first<200>)),
      pjson::fld<&P::code>("code", pjson::answer(pelmora::rules::first<100>)),
      pjson::fld<&P::starts>("starts", pjson::answer(pelmora::rules::any_number)),
      pjson::fld<&P::ends>("ends", pjson::answer(pelmora::rules::any_number)),
      pjson::fld<&P::quotas>("quotas", pjson::answer(pelmora::rules::quota_map), pjson::must),
      pjson::fld<&P::modes>("modes", pjson::answer(pelmora::rules::text_list<3>), pjson::at<"model_access", "modes">),
      pjson::fld<&P::models>("models", pjson::answer(pelmora::rules::text_list<100>), pjson::at<"model_access", "models">));
};
