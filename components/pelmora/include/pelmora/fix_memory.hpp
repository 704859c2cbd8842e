#pragma once
// The fix memory exchanged with the cloud service: what the studio learned while fixing photos,
// one entry per attempt, as one document with its check before it is used or sent. Read strictly:
// every member is required, and unknown members and null are refused. Beside it, the colour rule
// of the brand kit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine.hpp"

namespace pelmora {

struct FixEntry {
  std::string id;
  std::uint64_t created_at = 0;
  std::string model_family;
  std::string cause;
  std::string action;
  std::string flaw;
  std::string prompt_before;
  std::string prompt_after;
  std::string outcome;
  friend bool operator==(const FixEntry&, const FixEntry&) = default;
};

struct FixMemoryDoc {
  std::uint8_t version = 1;
  std::vector<FixEntry> entries;
  friend bool operator==(const FixMemoryDoc&, const FixMemoryDoc&) = default;
};

inline constexpr std::string_view kFixCauses[] = {"placement",       "image_fault",     "product_cutout",
                                                  "backdrop_light",  "backdrop_colour", "backdrop_content"};
inline constexpr std::string_view kFixActions[] = {"edit", "recompose", "recut", "color", "regenerate"};
// The largest compact text of a document.
inline constexpr std::size_t kFixMemoryMaxBytes = 262144;

// Every member by its rule: an id of 1 to 200 letters, digits, "-", ":" and "_"; created_at at
// most 10,000,000,000; texts without control characters but tab and line feed, of bounded length;
// a known cause, action and outcome.
bool check_fix_entry(const FixEntry& entry);
// Version 1, at most 500 entries that pass with distinct ids, and a compact text of at most
// kFixMemoryMaxBytes.
bool check_fix_memory_doc(const FixMemoryDoc& doc);

// "#" and six hexadecimal digits, given back in lower case; anything else none.
std::optional<std::string> parse_hex_color(std::string_view text);

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::FixEntry> {
  using T = pelmora::FixEntry;
  static constexpr auto desc = pjson::record<T>(
      "FixEntry", pjson::Unknown::Deny, pjson::fld<&T::id>("id"), pjson::fld<&T::created_at>("created_at"),
      pjson::fld<&T::model_family>("model_family"), pjson::fld<&T::cause>("cause"), pjson::fld<&T::action>("action"),
      pjson::fld<&T::flaw>("flaw"), pjson::fld<&T::prompt_before>("prompt_before"),
      pjson::fld<&T::prompt_after>("prompt_after"), pjson::fld<&T::outcome>("outcome"));
};

template <>
struct pjson::Describe<pelmora::FixMemoryDoc> {
  using T = pelmora::FixMemoryDoc;
  static constexpr auto desc = pjson::record<T>("FixMemoryDoc", pjson::Unknown::Deny, pjson::fld<&T::version>("version"),
                                                pjson::fld<&T::entries>("entries"));
};
