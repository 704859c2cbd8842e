#pragma once
// Where each picture task runs, as the person chose it ("image_engine_choice"): on this PC, in the
// cloud, or wherever is ready ("auto"); a task whose place is not given (no key, or an array that
// ends before it) is auto. The image routes read it; setup scenarios carry one.

#include <cstdint>

#include "json/describe.hpp"

namespace studio {

enum class Choice : std::uint8_t { Auto, Local, Cloud };

struct EngineChoice {
  Choice generate = Choice::Auto;
  Choice edit = Choice::Auto;
  Choice cutout = Choice::Auto;
  friend bool operator==(const EngineChoice&, const EngineChoice&) = default;
};

}  // namespace studio

template <>
struct pjson::DescribeEnum<studio::Choice> {
  static constexpr auto desc = pjson::enumeration<studio::Choice>("Choice", "auto", "local", "cloud");
};
template <>
struct pjson::Describe<studio::EngineChoice> {
  using R = studio::EngineChoice;
  static constexpr auto desc =
      pjson::record<R>("EngineChoice", pjson::Unknown::Skip, pjson::fld<&R::generate>("generate", pjson::defaulted),
                       pjson::fld<&R::edit>("edit", pjson::defaulted), pjson::fld<&R::cutout>("cutout", pjson::defaulted));
};
