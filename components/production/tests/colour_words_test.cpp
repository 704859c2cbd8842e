/*
 * Checks the search for colour names in product text. colour_search_text first folds the text,
 * next_color_match then walks the synonyms of one colour, and colour_name_in picks the colour
 * whose synonym starts earliest. Offsets are bytes of UTF-8, not letters, and the scan compares
 * bytes as they are, so the folding has to come first.
 */
#include "production/colour_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using production::ColourScan;

// Throws on an unknown name, so a misspelt colour fails the test instead of scanning the wrong
// entry.
const production::ColourWords& colour(std::string_view name) {
  for (const auto& c : production::colour_words())
    if (c.name == name) return c;
  throw std::runtime_error("no such colour");
}

// Every match of one colour's scan, as (synonym offset, name) in the order the scan yields them.
std::vector<std::size_t> offsets(std::string_view name, std::string_view text) {
  // The scan keeps its own position and points at the table entry, so one scan object serves one
  // pass over one text.
  ColourScan scan{&colour(name), text, 0};
  std::vector<std::size_t> out;
  while (auto m = production::next_color_match(scan)) out.push_back(m->offset);
  // Callers may ask again after the end; the scan must not start over.
  EXPECT_FALSE(production::next_color_match(scan)) << "a finished scan stays finished";
  return out;
}

TEST(ColourWords, TableKeepsItsOrderAndNames) {
  const auto table = production::colour_words();
  ASSERT_EQ(table.size(), 18U);
  EXPECT_EQ(table[0].name, "مشکی");
  EXPECT_EQ(table[4].name, "قهوه\u200cای");
  EXPECT_EQ(table[7].name, "سرمه\u200cای");
  EXPECT_EQ(table[17].name, "نقره\u200cای");
  EXPECT_EQ(table[6].words.size(), 6U);
}

TEST(ColourWords, ScanYieldsSynonymsInListOrderWithByteOffsets) {
  EXPECT_EQ(offsets("قرمز", "darkred"), std::vector<std::size_t>{4}) << "substring, not whole words";
  // Three Persian letters of two bytes each come before "red", hence 6.
  EXPECT_EQ(offsets("قرمز", "سبزred"), std::vector<std::size_t>{6}) << "offsets count UTF-8 bytes";
  // The synonym found at byte 8 stands earlier in the colour's list than the one at 0, so whoever
  // needs the earliest match must compare all offsets.
  EXPECT_EQ(offsets("سفید", "شیریسفید"), (std::vector<std::size_t>{8, 0})) << "list order, not offset order";
  EXPECT_TRUE(offsets("قرمز", "RED").empty()) << "no case folding inside the scan";
  EXPECT_TRUE(offsets("آبی", "").empty());
}

TEST(ColourWords, SearchTextIsLowerCasedWithoutSpacesOrJoiners) {
  EXPECT_EQ(production::colour_search_text(" Light\tGray "), "lightgray");
  EXPECT_EQ(production::colour_search_text("قهوه\u200cای سوخته"), "قهوهایسوخته");
  // Two bytes become three here, so offsets in the folded text cannot be used on the original.
  EXPECT_EQ(production::colour_search_text("İ"), "i\u0307") << "full lower-case mapping";
}

TEST(ColourWords, EarliestSynonymWins) {
  struct Row {
    std::string_view text;
    std::optional<std::string_view> name;
  };
  // Texts are given already folded. In "blueblack" blue starts at 0 and black at 4, so blue wins
  // although black is the first entry of the table.
  const Row rows[] = {
      {"lightgray", "طوسی"},
      {"سفیدومشکی", "سفید"},
      {"blueblack", "آبی"},
      {"قهوهایسوخته", "قهوه\u200cای"},
      {"navy", "سرمه\u200cای"},
      {"fuchsia", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(production::colour_name_in(r.text), r.name) << r.text;
}

}  // namespace
