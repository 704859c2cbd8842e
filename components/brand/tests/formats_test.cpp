/*
 * Checks the built-in table of platform formats, the queries on its rows, and the reader and
 * writer of its JSON form. The table is compared with its own source text and with a list of
 * expected rows, then written and read back. For the reader's errors, row_with and table_with
 * build a valid document with one spot changed, and table_error reduces the outcome to a message,
 * empty when the text reads.
 */
#include "brand/formats.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using brand::PlatformFormat;

TEST(PlatformFormats, CompiledTableParsesWithItsSixRows) {
  // The text is parsed here directly as well, so that a bad table fails with the parser's message
  // before the ready-made table is compared with it.
  auto parsed = brand::parse_format_table(brand::platform_formats_text());
  ASSERT_TRUE(parsed) << parsed.error().text();
  const brand::FormatTable table = brand::platform_formats();
  EXPECT_EQ(table, *parsed);
  EXPECT_EQ(table.snapshot_of, "2026-10-14");
  ASSERT_EQ(table.formats.size(), 6u);
  for (const auto& row : table.formats) EXPECT_EQ(row.verified, "2026-10-14");

  struct Expect {
    const char* network;
    const char* format;
    std::uint32_t width, height, min, max;
    bool caption;
    // No value means that there is no limit, as for an article; 0 means that no text is allowed,
    // as for a story.
    std::optional<std::uint32_t> limit;
    std::uint32_t hashtags;
  } rows[] = {
      {"instagram", "post", 1080, 1350, 1, 1, true, 2200, 30},
      {"instagram", "carousel", 1080, 1350, 2, 10, true, 2200, 30},
      {"instagram", "story", 1080, 1920, 1, 1, false, 0, 0},
      {"pinterest", "post", 1000, 1500, 1, 1, true, 800, 0},
      {"pinterest", "carousel", 1000, 1500, 2, 5, true, 800, 0},
      {"website", "article", 1200, 630, 0, 20, true, std::nullopt, 0},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& e = rows[i];
    const PlatformFormat* row = brand::find_platform_format(table, e.network, e.format);
    // Compares addresses: the lookup must return the element inside the table, not a copy, and the
    // rows must stand in the order listed above. A null result stops the test here, before row is
    // dereferenced.
    ASSERT_EQ(row, &table.formats[i]) << e.network << " " << e.format;
    EXPECT_EQ(row->width, e.width);
    EXPECT_EQ(row->height, e.height);
    EXPECT_EQ(row->media, (std::array<std::uint32_t, 2>{e.min, e.max}));
    EXPECT_EQ(brand::format_allows_caption(*row), e.caption) << e.network << " " << e.format;
    EXPECT_EQ(brand::format_text_limit(*row), e.limit) << e.network << " " << e.format;
    EXPECT_EQ(row->hashtags, e.hashtags);
  }
  const PlatformFormat* story = brand::find_platform_format(table, "instagram", "story");
  // The f suffix matters: the stored float equals 0.14f exactly, but not the double 0.14.
  EXPECT_EQ(story->safe_top, 0.14f);
  EXPECT_EQ(story->safe_bottom, 0.18f);
  EXPECT_EQ(story->label_fa, "استوری اینستاگرام");
  // Names match byte for byte: a capital letter or a trailing space finds nothing, and the answer
  // is null.
  EXPECT_EQ(brand::find_platform_format(table, "Instagram", "post"), nullptr);
  EXPECT_EQ(brand::find_platform_format(table, "instagram", "reel"), nullptr);
  EXPECT_EQ(brand::find_platform_format(table, "instagram ", "post"), nullptr);
}

TEST(PlatformFormats, TextOperationsOnOddRows) {
  PlatformFormat row;
  // With no text entries at all a caption is allowed and has no limit.
  EXPECT_TRUE(brand::format_allows_caption(row));
  EXPECT_EQ(brand::format_text_limit(row), std::nullopt);
  row.text = {{"description", 0}, {"title", 50}};
  // Without a "caption" entry the "description" entry decides, and its 0 forbids a caption; the 50
  // of "title" has no say.
  EXPECT_FALSE(brand::format_allows_caption(row));
  EXPECT_EQ(brand::format_text_limit(row), 0u);
  row.text = {{"caption", 300}, {"description", 0}};
  // "caption" goes before "description", so the limit is 300 and the 0 beside it is ignored.
  EXPECT_TRUE(brand::format_allows_caption(row));
  EXPECT_EQ(brand::format_text_limit(row), 300u);
}

TEST(PlatformFormats, RowsAreWrittenInMemberOrderWithTheTextMapByKey) {
  const brand::FormatTable table = brand::platform_formats();
  EXPECT_EQ(pjson::to_text(*brand::find_platform_format(table, "pinterest", "post")),
            R"({"network":"pinterest","format":"post","label_fa":"پین پینترست","width":1000,"height":1500,)"
            R"("media":[1,1],"image_types":["jpeg","png"],"text":{"description":800,"title":100},"hashtags":0,)"
            R"("fold":0,"safe_top":0.0,"safe_bottom":0.0,"verified":"2026-10-14"})");
  // Margins are written with the shortest digits, 0.14, and not with the longer tail a float shows
  // when widened to double.
  const std::string story = pjson::to_text(*brand::find_platform_format(table, "instagram", "story"));
  EXPECT_NE(story.find(R"("text":{"caption":0},"hashtags":0,"fold":0,"safe_top":0.14,"safe_bottom":0.18,)"),
            std::string::npos)
      << story;
  // The whole table reads back to itself.
  auto again = brand::parse_format_table(pjson::to_text(table));
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, table);
}

// A row as text with one member replaced (or, with an empty value, left out).
std::string row_with(const std::string& key, const std::string& value) {
  // Each value is JSON source, so strings carry their own quotes. A key that is not in this list
  // changes nothing: row_with("", "") is the whole row, and the case with an extra member has to
  // splice it in after the brace.
  const std::pair<std::string, std::string> members[] = {
      {"network", R"("instagram")"}, {"format", R"("post")"},   {"label_fa", R"("x")"},     {"width", "1080"},
      {"height", "1350"},            {"media", "[1, 1]"},       {"image_types", R"(["jpeg"])"},
      {"text", R"({"caption": 2200})"}, {"hashtags", "30"},     {"fold", "125"},           {"safe_top", "0"},
      {"safe_bottom", "0"},          {"verified", R"("2026-10-14")"}};
  std::string out = "{";
  for (const auto& [k, v] : members) {
    const std::string& val = k == key ? value : v;
    if (val.empty()) continue;
    // A size above 1 means that a member already follows the brace, so no comma leads the row even
    // when "network" is left out.
    if (out.size() > 1) out += ", ";
    out += "\"" + k + "\": " + val;
  }
  return out + "}";
}

// An empty row gives "formats": [], a table without rows that still reads.
std::string table_with(const std::string& row) {
  return R"({"source": "s", "snapshot_of": "d", "checked_live": "c", "note": "n", "formats": [)" + row + "]}";
}

// The message of reading `text` as a table, or "" when it reads.
std::string table_error(const std::string& text) {
  auto t = brand::parse_format_table(text);
  return t ? std::string() : t.error().message();
}

// Unlike the policy reader, this one refuses unknown members, and does so as it meets them:
// "version" is reported although "snapshot_of" is missing too. Types are strict but sizes are not
// judged, so width 0 reads. 4294967296 is one more than 32 bits hold, and 1e39 is beyond the
// largest float, about 3.4e38. A row given as an array needs its 13 values in member order.
TEST(PlatformFormats, StrictReading) {
  struct Case {
    const char* name;
    std::string text, error;
  } cases[] = {
      {"a whole row", table_with(row_with("", "")), ""},
      {"without verified", table_with(row_with("verified", "")), "missing field `verified`"},
      {"a member not in the list", table_with(row_with("extra", "").substr(0, 1) + R"("extra": 1, )" + row_with("", "").substr(1)),
       "unknown field `extra`, expected one of `network`, `format`, `label_fa`, `width`, `height`, `media`, "
       "`image_types`, `text`, `hashtags`, `fold`, `safe_top`, `safe_bottom`, `verified`"},
      {"an unknown root member", R"({"source":"s","version":1})",
       "unknown field `version`, expected one of `source`, `snapshot_of`, `checked_live`, `note`, `formats`"},
      {"media of one", table_with(row_with("media", "[1]")), "invalid length 1, expected an array of length 2"},
      {"media of three", table_with(row_with("media", "[1, 2, 3]")), "trailing characters"},
      {"width 0", table_with(row_with("width", "0")), ""},
      {"width with a fraction", table_with(row_with("width", "1080.0")),
       "invalid type: floating point `1080.0`, expected u32"},
      {"negative width", table_with(row_with("width", "-1")), "invalid value: integer `-1`, expected u32"},
      {"width beyond 32 bits", table_with(row_with("width", "4294967296")),
       "invalid value: integer `4294967296`, expected u32"},
      {"width as text", table_with(row_with("width", R"("1080")")),
       "invalid type: string \"1080\", expected u32"},
      {"safe margin as exponent", table_with(row_with("safe_top", "1e-1")), ""},
      {"safe margin beyond f32", table_with(row_with("safe_top", "1e39")), "number out of range"},
      {"safe margin null", table_with(row_with("safe_bottom", "null")), "invalid type: null, expected f32"},
      {"empty text map", table_with(row_with("text", "{}")), ""},
      {"negative text limit", table_with(row_with("text", R"({"caption": -1})")),
       "invalid value: integer `-1`, expected u32"},
      {"no rows", table_with(""), ""},
      {"null formats", R"({"source":"s","snapshot_of":"d","checked_live":"c","note":"n","formats":null})",
       "invalid type: null, expected a sequence"},
      {"a row as an array",
       table_with(R"(["instagram","post","x",1080,1350,[1,1],["jpeg"],{"caption":2200},30,125,0,0,"2026-10-14"])"), ""},
      {"a short array row", table_with(R"(["instagram","post","x",1080,1350,[1,1],["jpeg"],{},30,125,0,0])"),
       "invalid length 12, expected struct PlatformFormat with 13 elements"},
      {"text after the document", table_with(row_with("", "")) + " \n x", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(table_error(c.text), c.error) << c.name;

  // A repeated text name keeps the later value; a fractional margin is the nearest f32.
  auto t = brand::parse_format_table(table_with(row_with("text", R"({"caption": 1, "caption": 7})")));
  ASSERT_TRUE(t) << t.error().text();
  // at() throws if the name is absent, where operator[] would add it with 0.
  EXPECT_EQ(t->formats[0].text.at("caption"), 7u);
  t = brand::parse_format_table(table_with(row_with("safe_top", "0.1")));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->formats[0].safe_top, 0.1f);
  // Two members missing: the first in member order is named.
  std::string two = row_with("format", "");
  // row_with changes one member only, so the second is cut out by hand. The searched text is 13
  // characters long and must match the output of row_with exactly; if it were not found, replace
  // would throw std::out_of_range.
  two.replace(two.find(R"(, "fold": 125)"), 13, "");
  EXPECT_EQ(table_error(table_with(two)), "missing field `format`");
}

}  // namespace
