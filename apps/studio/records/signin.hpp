#pragma once
// Records of the sign-in road: the application settings, the signed-in account, the sign-in
// requests and replies, the cached brand list and the cloud answers it is built from.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "brand/policy.hpp"
#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/engine.hpp"
#include "lib/codec.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/reading.hpp"

namespace studio {

// The application settings, stored under "app_settings". Every member is required when read. The
// granted folders are paths from the page: each one is read as an AbsolutePath.
struct Settings {
  std::vector<AbsolutePath> allowed_folders;
  std::string llm_endpoint;
  std::string language;
  std::string server_url;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// The record used while nothing is stored; its server address is the cloud service's production
// address, a build setting.
Settings default_settings();

inline constexpr std::string_view kAppSettingsKey = "app_settings";
inline constexpr std::string_view kAccountKey = "account";
inline constexpr std::string_view kBrandsKey = "brands";
inline constexpr std::string_view kAccessPrefix = "access:";

// The signed-in account, stored under "account" and answered by `current_account`. Both members
// have defaults, so an empty object reads as nobody signed in.
struct SignedInAccount {
  std::string username;
  bool admin = false;
  friend bool operator==(const SignedInAccount&, const SignedInAccount&) = default;
};

// The `request` of `login`.
struct LoginRequest {
  std::string username;
  std::string password;
  std::optional<std::string> otp;
};

// The `request` of `auth_redeem_reset`.
struct ResetRedeem {
  std::string username;
  std::string code;
  std::string new_password;
};

// The `request` of `auth_signup`.
struct SignupIn {
  std::string username;
  std::string password;
  std::string business_name;
  std::string contact;
};

// A brand's writing policy, read by brand::parse_brand_policy.
using brand::BrandPolicy;

// One publishing account of a brand.
struct BrandAccount {
  std::string id;
  std::string platform;
  std::string label;
  bool ready = false;
  friend bool operator==(const BrandAccount&, const BrandAccount&) = default;
};

// A brand's accounts error is stored as an ipc::CachedError: written as {code, params}, read from
// that form or from a bare string, which stands for "brand.accounts_unavailable".
using ipc::CachedError;

// One brand the person may work in; the list is stored under "brands".
struct Brand {
  std::string id;
  std::string tenant_id;
  std::string name;
  std::string tenant_name;
  std::string role;
  std::optional<BrandPolicy> policy;
  std::vector<BrandAccount> accounts;
  std::optional<CachedError> accounts_error;
  friend bool operator==(const Brand&, const Brand&) = default;
};

struct SignInResult {
  std::vector<Brand> brands;
};

// The reply of `login_tolvek_poll`, tagged by "state": {"state":"pending"} while the person has
// not finished, {"state":"done","result":{"brands":[...]}} once the session is kept.
// The identity service's start answer: the flow id, the authorisation page and its lifetime.
struct TolvekStart {
  std::string flow;
  std::string url;
  std::int64_t expires_in = 0;
};
// The redeem answer while the person has not finished: {"pending": true}.
struct TolvekWaiting {
  bool pending = false;
};
// The redeem answer once done: the session token (wiped once stored).
struct TolvekToken {
  std::string token;
};
bool is_flow_id(std::string_view flow) noexcept;
bool is_token_text(std::string_view token) noexcept;
bool is_still_pending(TolvekWaiting& answer);

struct TolvekPendingTag {};
struct TolvekDone {
  SignInResult result;
};
using TolvekPoll = std::variant<pjson::Unit<TolvekPendingTag>, TolvekDone>;

struct ServerStatus {
  std::string state;  // "signed_out", "online" or "offline"
};

struct LastBrand {
  std::string tenant_id;
  std::string brand_id;
};

// ---- answers of the cloud service

// `active` as the service sends it: a boolean, or an integer where nonzero is active.
struct ActiveFlag {
  bool value = true;
};
inline ActiveFlag active_by_default() { return ActiveFlag{true}; }

struct Tenant {
  std::string id;
  std::string name;
  ActiveFlag active;
  std::string role;
};

struct ApiMe {
  std::vector<Tenant> tenants;
};

struct ApiPolicy {
  std::string body;
};

struct ApiBusiness {
  std::string id;
  std::string name;
  std::optional<ApiPolicy> policy;
};

// The answer of a successful password sign-in; the token is a secret.
struct ApiLogin {
  std::string token;
};

struct ApiAccount {
  std::string id;
  std::string business_id;
  std::string platform;
  std::string label;
  std::string status;
};

// The readers of the account answers. A failure is the answer that did not read: "/api/me",
// "/businesses" or "/accounts".

// The active tenants of the "/api/me" answer, in answer order.
core::Result<std::vector<Tenant>, std::string_view> read_cloud_tenants(const nlohmann::json& answer);

// One brand per business of a tenant's businesses answer, in answer order, with the business's
// policy when its body reads as one; no accounts yet.
core::Result<std::vector<Brand>, std::string_view> read_cloud_businesses(const Tenant& tenant,
                                                                         const nlohmann::json& answer);

// Gives each brand the accounts of a tenant's accounts answer whose business is the brand (ready
// when the status is "ready"); accounts of other businesses are dropped. The brands are left as
// they were when the answer does not read.
core::Result<void, std::string_view> read_cloud_accounts(std::span<Brand> brands, const nlohmann::json& answer);

}  // namespace studio

template <>
struct pjson::Describe<studio::Settings> {
  static constexpr auto desc = pjson::record<studio::Settings>(
      "Settings", pjson::Unknown::Skip, pjson::fld<&studio::Settings::allowed_folders>("allowed_folders"),
      pjson::fld<&studio::Settings::llm_endpoint>("llm_endpoint"),
      pjson::fld<&studio::Settings::language>("language"), pjson::fld<&studio::Settings::server_url>("server_url"));
};

template <>
struct pjson::Describe<studio::SignedInAccount> {
  static constexpr auto desc = pjson::record<studio::SignedInAccount>(
      "Account", pjson::Unknown::Skip,
      pjson::fld<&studio::SignedInAccount::username>("username", pjson::defaulted, pjson::answer(pelmora::rules::first<120>)),
      pjson::fld<&studio::SignedInAccount::admin>("admin", pjson::defaulted, pjson::answer(pelmora::rules::true_or_one)));
};

template <>
struct pjson::Describe<studio::LoginRequest> {
  static constexpr auto desc = pjson::record<studio::LoginRequest>(
      "LoginRequest", pjson::Unknown::Skip, pjson::fld<&studio::LoginRequest::username>("username"),
      pjson::fld<&studio::LoginRequest::password>("password"),
      pjson::fld<&studio::LoginRequest::otp>("otp", pjson::optional_default));
};

template <>
struct pjson::Describe<studio::ResetRedeem> {
  static constexpr auto desc = pjson::record<studio::ResetRedeem>(
      "ResetRedeem", pjson::Unknown::Skip, pjson::fld<&studio::ResetRedeem::username>("username"),
      pjson::fld<&studio::ResetRedeem::code>("code"), pjson::fld<&studio::ResetRedeem::new_password>("new_password"));
};

template <>
struct pjson::Describe<studio::SignupIn> {
  static constexpr auto desc = pjson::record<studio::SignupIn>(
      "SignupIn", pjson::Unknown::Skip, pjson::fld<&studio::SignupIn::username>("username"),
      pjson::fld<&studio::SignupIn::password>("password"),
      pjson::fld<&studio::SignupIn::business_name>("business_name"),
      pjson::fld<&studio::SignupIn::contact>("contact", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::BrandAccount> {
  static constexpr auto desc = pjson::record<studio::BrandAccount>(
      "Account", pjson::Unknown::Skip, pjson::fld<&studio::BrandAccount::id>("id"),
      pjson::fld<&studio::BrandAccount::platform>("platform"), pjson::fld<&studio::BrandAccount::label>("label"),
      pjson::fld<&studio::BrandAccount::ready>("ready"));
};

template <>
struct pjson::Describe<studio::Brand> {
  static constexpr auto desc = pjson::record<studio::Brand>(
      "Brand", pjson::Unknown::Skip, pjson::fld<&studio::Brand::id>("id"),
      pjson::fld<&studio::Brand::tenant_id>("tenant_id"), pjson::fld<&studio::Brand::name>("name"),
      pjson::fld<&studio::Brand::tenant_name>("tenant_name"), pjson::fld<&studio::Brand::role>("role"),
      pjson::fld<&studio::Brand::policy>("policy"), pjson::fld<&studio::Brand::accounts>("accounts"),
      pjson::fld<&studio::Brand::accounts_error>("accounts_error", pjson::optional_default));
};

template <>
struct pjson::Describe<studio::SignInResult> {
  static constexpr auto desc = pjson::record<studio::SignInResult>(
      "SignInResult", pjson::Unknown::Skip, pjson::fld<&studio::SignInResult::brands>("brands"));
};

template <>
struct pjson::Describe<studio::TolvekDone> {
  static constexpr auto desc = pjson::record<studio::TolvekDone>(
      "TolvekDone", pjson::Unknown::Skip, pjson::fld<&studio::TolvekDone::result>("result"));
};

template <>
struct pjson::DescribeVariant<studio::TolvekPoll> {
  static constexpr auto desc =
      pjson::variants<studio::TolvekPoll>("TolvekPoll", pjson::internally("state"),
                                          pjson::alt<pjson::Unit<studio::TolvekPendingTag>>("pending"),
                                          pjson::alt<studio::TolvekDone>("done"));
};

template <>
struct pjson::Describe<studio::ServerStatus> {
  static constexpr auto desc = pjson::record<studio::ServerStatus>(
      "ServerStatus", pjson::Unknown::Skip, pjson::fld<&studio::ServerStatus::state>("state"));
};

template <>
struct pjson::Describe<studio::LastBrand> {
  static constexpr auto desc = pjson::record<studio::LastBrand>(
      "LastBrand", pjson::Unknown::Skip, pjson::fld<&studio::LastBrand::tenant_id>("tenant_id"),
      pjson::fld<&studio::LastBrand::brand_id>("brand_id"));
};

template <>
struct pjson::Codec<studio::ActiveFlag> {
  static std::string read(const nlohmann::json& value, studio::ActiveFlag& out);
  static nlohmann::json write(const studio::ActiveFlag& value) { return value.value; }
  static constexpr std::string_view expected = "a boolean or an integer";
};

template <>
struct pjson::Describe<studio::Tenant> {
  static constexpr auto desc = pjson::record<studio::Tenant>(
      "Tenant", pjson::Unknown::Skip, pjson::fld<&studio::Tenant::id>("id"), pjson::fld<&studio::Tenant::name>("name"),
      pjson::fld<&studio::Tenant::active>("active", pjson::default_by<&studio::active_by_default>),
      pjson::fld<&studio::Tenant::role>("role", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::ApiMe> {
  static constexpr auto desc = pjson::record<studio::ApiMe>(
      "ApiMe", pjson::Unknown::Skip, pjson::fld<&studio::ApiMe::tenants>("tenants", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::ApiPolicy> {
  static constexpr auto desc = pjson::record<studio::ApiPolicy>(
      "ApiPolicy", pjson::Unknown::Skip, pjson::fld<&studio::ApiPolicy::body>("body", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::ApiBusiness> {
  static constexpr auto desc = pjson::record<studio::ApiBusiness>(
      "ApiBusiness", pjson::Unknown::Skip, pjson::fld<&studio::ApiBusiness::id>("id"),
      pjson::fld<&studio::ApiBusiness::name>("name"),
      pjson::fld<&studio::ApiBusiness::policy>("policy", pjson::optional_default));
};

template <>
struct pjson::Describe<studio::ApiAccount> {
  static constexpr auto desc = pjson::record<studio::ApiAccount>(
      "ApiAccount", pjson::Unknown::Skip, pjson::fld<&studio::ApiAccount::id>("id"),
      pjson::fld<&studio::ApiAccount::business_id>("business_id", pjson::defaulted),
      pjson::fld<&studio::ApiAccount::platform>("platform"),
      pjson::fld<&studio::ApiAccount::label>("label", pjson::defaulted),
      pjson::fld<&studio::ApiAccount::status>("status", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::ApiLogin> {
  static constexpr auto desc = pjson::record<studio::ApiLogin>("ApiLogin", pjson::Unknown::Skip,
                                                               pjson::fld<&studio::ApiLogin::token>("token"));
};

namespace studio::rules {
inline constexpr pjson::AnswerRule flow_id{.check = &is_flow_id};
inline constexpr pjson::AnswerRule authorisation_page{.check = &pelmora::is_identity_authorize_url};
inline constexpr pjson::AnswerRule lifetime{.shape = pjson::AnswerShape::Integer, .lo = 1, .hi = 600};
inline constexpr pjson::AnswerRule token{.check = &is_token_text};
}  // namespace studio::rules

template <>
struct pjson::Describe<studio::TolvekStart> {
  using S = studio::TolvekStart;
  static constexpr auto desc = pjson::record<S>(
      "TolvekStart", pjson::Unknown::Skip, pjson::fld<&S::flow>("flow", pjson::answer(studio::rules::flow_id), pjson::must),
      pjson::fld<&S::url>("url", pjson::answer(studio::rules::authorisation_page), pjson::must),
      pjson::fld<&S::expires_in>("expires_in", pjson::answer(studio::rules::lifetime), pjson::must));
};

template <>
struct pjson::Describe<studio::TolvekWaiting> {
  using W = studio::TolvekWaiting;
  static constexpr auto desc = pjson::record<W>(
      "TolvekWaiting", pjson::Unknown::Skip, pjson::fld<&W::pending>("pending", pjson::answer(pelmora::rules::boolean), pjson::must));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record<&studio::is_still_pending>();
};

template <>
struct pjson::Describe<studio::TolvekToken> {
  using T = studio::TolvekToken;
  static constexpr auto desc = pjson::record<T>(
      "TolvekToken", pjson::Unknown::Skip, pjson::fld<&T::token>("token", pjson::answer(studio::rules::token), pjson::must));
};
