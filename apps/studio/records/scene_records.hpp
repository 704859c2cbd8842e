#pragma once
// A change of the desk companion's settings, the argument of `pet_set`: every member is optional,
// and only those it holds are sent on (in declaration order), the others left as they are. An
// absent key and null both hold no value; the array form gives all five, each possibly null.

#include <optional>
#include <string>

#include "json/engine.hpp"

namespace studio {

struct PetChange {
  std::optional<bool> on;
  std::optional<std::string> look;
  std::optional<std::string> name;
  std::optional<std::string> corner;
  std::optional<bool> collapsed;
  friend bool operator==(const PetChange&, const PetChange&) = default;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::PetChange> {
  using R = studio::PetChange;
  static constexpr auto desc = pjson::record<R>(
      "PetChange", pjson::Unknown::Skip, pjson::fld<&R::on>("on", pjson::skip_if_none),
      pjson::fld<&R::look>("look", pjson::skip_if_none), pjson::fld<&R::name>("name", pjson::skip_if_none),
      pjson::fld<&R::corner>("corner", pjson::skip_if_none),
      pjson::fld<&R::collapsed>("collapsed", pjson::skip_if_none));
};
