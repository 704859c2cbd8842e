// The words for a smart object's filters, which a new picture put in it does not go through.

#include <cstddef>
#include <string>

#include "layers/from_psd.hpp"
#include "psd/phrases.hpp"

namespace layers {

namespace {

// A list of filters is named by its first few; a name of a hostile length by its beginning.
constexpr std::size_t kNamesSaid = 4;
constexpr std::size_t kNameBytes = 64;

std::string shortened(const std::string& name) {
  if (name.size() <= kNameBytes) return name;
  std::size_t end = kNameBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;  // whole characters
  return name.substr(0, end) + "...";
}

}  // namespace

std::string filters_not_applied(const psd::SmartObject& so) {
  if (!so.filters || !so.filters->apply()) return {};
  std::string out = "its " + std::string(psd::phrase::kFiltersNotApplied);
  const auto& names = so.filters->names;
  if (names.empty()) return out;
  out += " (";
  for (std::size_t i = 0; i < names.size() && i < kNamesSaid; ++i) out += (i ? ", " : "") + shortened(names[i]);
  if (names.size() > kNamesSaid) out += " and " + std::to_string(names.size() - kNamesSaid) + " more";
  return out + ")";
}

}  // namespace layers
