#pragma once
// The arguments of the team commands: account security, custom roles, support grants, invitations
// and members. Passwords and codes are wiped when the record is dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/engine.hpp"
#include "pelmora/team_records.hpp"

namespace studio {

// A record that holds secrets: copies are allowed (the reader needs them), every copy wipes its
// texts when dropped.
#define STUDIO_WIPED_RECORD(T)     \
  T() = default;                   \
  T(const T&) = default;           \
  T(T&&) = default;                \
  T& operator=(const T&) = default; \
  T& operator=(T&&) = default;

// The `request` of `account_mfa_disable`.
struct MfaOff {
  std::string password;
  std::string code;
  STUDIO_WIPED_RECORD(MfaOff)
  ~MfaOff() {
    pelmora::wipe_text(password);
    pelmora::wipe_text(code);
  }
};

// The `request` of `account_change_password`.
struct PasswordChange {
  std::string current;
  std::string next;  // "new"
  STUDIO_WIPED_RECORD(PasswordChange)
  ~PasswordChange() {
    pelmora::wipe_text(current);
    pelmora::wipe_text(next);
  }
};

#undef STUDIO_WIPED_RECORD

// The `request` of `custom_role_save`: an empty id is a new role.
struct RoleRequest {
  std::string id;
  std::string label;
  std::vector<std::string> permissions;
};

// The `request` of `support_grant_give`.
struct GrantRequest {
  std::string username;
  std::uint32_t hours = 0;
  std::string note;
};

// The `request` of `team_invite`: no days (absent or null) is 7.
struct NewInvite {
  std::string role;
  std::string note;
  std::optional<std::uint32_t> days;
};

// The `request` of `team_add_member`.
struct AddMember {
  std::string username;
  std::string role;
  std::optional<std::uint32_t> expires_days;
};

// The `request` of `team_change_member`: what is absent stays as it is.
struct ChangeMember {
  std::string user_id;
  std::optional<std::string> role;
  std::optional<std::uint32_t> expires_days;
  bool no_expiry = false;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::MfaOff> {
  using T = studio::MfaOff;
  static constexpr auto desc =
      pjson::record<T>("MfaOff", pjson::Unknown::Skip, pjson::fld<&T::password>("password"), pjson::fld<&T::code>("code"));
};

template <>
struct pjson::Describe<studio::PasswordChange> {
  using T = studio::PasswordChange;
  static constexpr auto desc = pjson::record<T>("PasswordChange", pjson::Unknown::Skip,
                                                pjson::fld<&T::current>("current"), pjson::fld<&T::next>("new"));
};

template <>
struct pjson::Describe<studio::RoleRequest> {
  using T = studio::RoleRequest;
  static constexpr auto desc =
      pjson::record<T>("RoleRequest", pjson::Unknown::Skip, pjson::fld<&T::id>("id", pjson::defaulted),
                       pjson::fld<&T::label>("label"), pjson::fld<&T::permissions>("permissions"));
};

template <>
struct pjson::Describe<studio::GrantRequest> {
  using T = studio::GrantRequest;
  static constexpr auto desc =
      pjson::record<T>("GrantRequest", pjson::Unknown::Skip, pjson::fld<&T::username>("username"),
                       pjson::fld<&T::hours>("hours"), pjson::fld<&T::note>("note", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::NewInvite> {
  using T = studio::NewInvite;
  static constexpr auto desc =
      pjson::record<T>("NewInvite", pjson::Unknown::Skip, pjson::fld<&T::role>("role"),
                       pjson::fld<&T::note>("note", pjson::defaulted), pjson::fld<&T::days>("days", pjson::optional_default));
};

template <>
struct pjson::Describe<studio::AddMember> {
  using T = studio::AddMember;
  static constexpr auto desc = pjson::record<T>(
      "AddMember", pjson::Unknown::Skip, pjson::fld<&T::username>("username"), pjson::fld<&T::role>("role"),
      pjson::fld<&T::expires_days>("expires_days", pjson::optional_default));
};

template <>
struct pjson::Describe<studio::ChangeMember> {
  using T = studio::ChangeMember;
  static constexpr auto desc = pjson::record<T>(
      "ChangeMember", pjson::Unknown::Skip, pjson::fld<&T::user_id>("user_id"),
      pjson::fld<&T::role>("role", pjson::optional_default),
      pjson::fld<&T::expires_days>("expires_days", pjson::optional_default),
      pjson::fld<&T::no_expiry>("no_expiry", pjson::defaulted));
};
