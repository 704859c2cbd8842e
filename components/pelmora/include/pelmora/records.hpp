#pragma once
// The records of the client core's own answers: the session check and the service's error body.

#include <string>

#include "json/engine.hpp"

namespace pelmora {

// The signed-in person of a session answer.
struct User {
  std::string id;
};

// The answer of GET "/api/session". A well-formed answer with `authenticated` false reads; the
// session opening then treats the token as expired.
struct Session {
  bool authenticated = false;
  User user;
};

// The error body of the service: an object with a string "code"; other members are ignored.
struct Problem {
  std::string code;
};

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::User> {
  static constexpr auto desc =
      pjson::record<pelmora::User>("User", pjson::Unknown::Skip, pjson::fld<&pelmora::User::id>("id"));
};

template <>
struct pjson::Describe<pelmora::Session> {
  static constexpr auto desc = pjson::record<pelmora::Session>(
      "Session", pjson::Unknown::Skip, pjson::fld<&pelmora::Session::authenticated>("authenticated"),
      pjson::fld<&pelmora::Session::user>("user"));
};

template <>
struct pjson::Describe<pelmora::Problem> {
  static constexpr auto desc =
      pjson::record<pelmora::Problem>("Problem", pjson::Unknown::Skip, pjson::fld<&pelmora::Problem::code>("code"));
};
