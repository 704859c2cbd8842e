#pragma once
// A brand's policy as the cloud service keeps it: a tone, free instructions for writers and the
// terms that must never appear. It arrives as JSON text inside the business record.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/engine.hpp"

namespace brand {

struct BrandPolicy {
  std::string tone;
  std::string instructions;
  std::vector<std::string> blocked_terms;
  friend bool operator==(const BrandPolicy&, const BrandPolicy&) = default;
};

// One policy document (white space may follow it): an object whose other members are skipped, or
// an array of up to three values in member order; absent members are empty.
core::Result<BrandPolicy, pjson::JsonError> parse_brand_policy(std::string_view text);

}  // namespace brand

template <>
struct pjson::Describe<brand::BrandPolicy> {
  using R = brand::BrandPolicy;
  static constexpr auto desc = pjson::record<R>(
      "BrandPolicy", pjson::Unknown::Skip, pjson::fld<&R::tone>("tone", pjson::defaulted),
      pjson::fld<&R::instructions>("instructions", pjson::defaulted),
      pjson::fld<&R::blocked_terms>("blocked_terms", pjson::defaulted));
};
