/*
 * Serves the compiled-in format table and answers questions about its rows. Parsing happens once,
 * on the first call of platform_formats; later calls copy the result, so a caller may change its
 * own table freely.
 */
#include "brand/formats.hpp"

#include <cstdio>
#include <cstdlib>

namespace brand {

core::Result<FormatTable, pjson::JsonError> parse_format_table(std::string_view text) {
  return pjson::from_text<FormatTable>(text, pjson::Mode::Bytes);
}

FormatTable platform_formats() {
  // Parsing a few kilobytes takes microseconds; the parsed table is copied, not re-read.
  static const auto parsed = parse_format_table(platform_formats_text());
  if (!parsed) {
    std::fprintf(stderr, "the snapshot is validated by the crate's tests: %s\n", parsed.error().text().c_str());
    std::abort();
  }
  return *parsed;
}

// The result points into `table`, which must outlive it; passing platform_formats() directly
// leaves it dangling after the statement.
const PlatformFormat* find_platform_format(const FormatTable& table, std::string_view network,
                                           std::string_view format) {
  for (const PlatformFormat& row : table.formats)
    if (row.network == network && row.format == format) return &row;
  return nullptr;
}

bool format_allows_caption(const PlatformFormat& row) {
  const auto limit = format_text_limit(row);
  return !limit || *limit != 0;
}

std::optional<std::uint32_t> format_text_limit(const PlatformFormat& row) {
  // A "caption" limit of 0 is returned as 0 and does not fall through to "description".
  if (const auto it = row.text.find("caption"); it != row.text.end()) return it->second;
  if (const auto it = row.text.find("description"); it != row.text.end()) return it->second;
  return std::nullopt;
}

}  // namespace brand
