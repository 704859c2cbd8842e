#pragma once
// The service's receipt for a desktop template that was published or withdrawn, read strictly
// from the answer's body: an object (other members skipped, none repeated) or an array of the
// three values in order, then only white space.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/engine.hpp"

namespace pelmora {

struct TemplateReceipt {
  std::string template_id;
  std::uint64_t generation = 0;
  std::string status;
  friend bool operator==(const TemplateReceipt&, const TemplateReceipt&) = default;
};

// None when the body does not read; the caller compares the members with what it expects.
std::optional<TemplateReceipt> read_template_receipt(std::string_view body);

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::TemplateReceipt> {
  using T = pelmora::TemplateReceipt;
  static constexpr auto desc =
      pjson::record<T>("TemplateReceipt", pjson::Unknown::Skip, pjson::fld<&T::template_id>("template_id"),
                       pjson::fld<&T::generation>("generation"), pjson::fld<&T::status>("status"));
};
