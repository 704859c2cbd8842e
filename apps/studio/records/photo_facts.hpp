#pragma once
// What a vision model said one photo shows, and the cache entry that keeps it with the photo's size.

#include <cstdint>
#include <string>
#include <vector>

#include "json/engine.hpp"

namespace studio {

// What one photo shows.
struct PhotoFacts {
  std::string product{};
  std::string category{};
  std::vector<std::string> colors{};
  std::string details{};
  std::string tone{};  // "#rrggbb" of the photo's centre, or empty
  std::string view{};  // "full", "close", "back" or "detail"
  std::string mark{};
  friend bool operator==(const PhotoFacts&, const PhotoFacts&) = default;
};

// One entry of the cache: the photo file's size when it was described, and the facts.
struct Described {
  std::uint64_t size = 0;
  PhotoFacts facts;
  friend bool operator==(const Described&, const Described&) = default;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::PhotoFacts> {
  using R = studio::PhotoFacts;
  static constexpr auto desc = pjson::record<R>(
      "PhotoFacts", pjson::Unknown::Skip, pjson::fld<&R::product>("product", pjson::defaulted),
      pjson::fld<&R::category>("category", pjson::defaulted),
      pjson::fld<&R::colors>("colors", pjson::defaulted), pjson::fld<&R::details>("details", pjson::defaulted),
      pjson::fld<&R::tone>("tone", pjson::defaulted),
      pjson::fld<&R::view>("view", pjson::defaulted), pjson::fld<&R::mark>("mark", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::Described> {
  using R = studio::Described;
  static constexpr auto desc = pjson::record<R>("Described", pjson::Unknown::Skip, pjson::fld<&R::size>("size"),
                                                pjson::fld<&R::facts>("facts"));
};
