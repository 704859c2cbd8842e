#pragma once
// The platform format table: the six publishing formats the studio knows (picture size and count,
// picture types, text limits, hashtag limit, safe margins), compiled into the program as one JSON
// document and read afresh into an owned table on every call.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/engine.hpp"

namespace brand {

struct PlatformFormat {
  std::string network;  // "instagram", "pinterest", "website"
  std::string format;   // "post", "carousel", "story", "article"
  std::string label_fa;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<std::uint32_t, 2> media{};    // least and greatest number of pictures, both inclusive
  std::vector<std::string> image_types;    // "jpeg", "png", "webp"
  std::map<std::string, std::uint32_t> text;  // limit per text kind; 0: that kind is not taken
  std::uint32_t hashtags = 0;              // 0: no hashtag limit
  std::uint32_t fold = 0;                  // caption characters shown before the fold; 0: none given
  float safe_top = 0;                      // share of the height kept free at the top
  float safe_bottom = 0;
  std::string verified;
  friend bool operator==(const PlatformFormat&, const PlatformFormat&) = default;
};

struct FormatTable {
  std::string source;
  std::string snapshot_of;
  std::string checked_live;
  std::string note;
  std::vector<PlatformFormat> formats;
  friend bool operator==(const FormatTable&, const FormatTable&) = default;
};

// A table document: every member required, unknown members refused, counts unsigned 32-bit
// integers, `media` exactly two of them, white space only after the document.
core::Result<FormatTable, pjson::JsonError> parse_format_table(std::string_view text);

// The compiled-in document, as shipped.
std::string_view platform_formats_text();

// The compiled-in table, parsed anew. A document that does not parse ends the program.
FormatTable platform_formats();

// The first row for `network` and `format`, compared byte for byte; none when the table lacks it.
const PlatformFormat* find_platform_format(const FormatTable& table, std::string_view network,
                                           std::string_view format);

// Whether the row takes a caption: by its "caption" limit, else its "description" limit, being
// nonzero; true when the row names neither.
bool format_allows_caption(const PlatformFormat& row);

// The caption limit: "caption" when the row has it (0 included), else "description", else none.
std::optional<std::uint32_t> format_text_limit(const PlatformFormat& row);

}  // namespace brand

template <>
struct pjson::Describe<brand::PlatformFormat> {
  using R = brand::PlatformFormat;
  static constexpr auto desc = pjson::record<R>(
      "PlatformFormat", pjson::Unknown::Deny, pjson::fld<&R::network>("network"), pjson::fld<&R::format>("format"),
      pjson::fld<&R::label_fa>("label_fa"), pjson::fld<&R::width>("width"), pjson::fld<&R::height>("height"),
      pjson::fld<&R::media>("media"), pjson::fld<&R::image_types>("image_types"), pjson::fld<&R::text>("text"),
      pjson::fld<&R::hashtags>("hashtags"), pjson::fld<&R::fold>("fold"),
      pjson::fld<&R::safe_top>("safe_top", pjson::f32_in_range),
      pjson::fld<&R::safe_bottom>("safe_bottom", pjson::f32_in_range), pjson::fld<&R::verified>("verified"));
};

template <>
struct pjson::Describe<brand::FormatTable> {
  using R = brand::FormatTable;
  static constexpr auto desc =
      pjson::record<R>("FormatTable", pjson::Unknown::Deny, pjson::fld<&R::source>("source"),
                       pjson::fld<&R::snapshot_of>("snapshot_of"), pjson::fld<&R::checked_live>("checked_live"),
                       pjson::fld<&R::note>("note"), pjson::fld<&R::formats>("formats"));
};
