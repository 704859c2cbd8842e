/*
 * Checks the three-way merge of brand books: an ancestor and two edited copies, ours and theirs,
 * go in as JSON texts, and the merged JSON is compared as text. The small helpers parse the texts
 * and pass them on in that order, so a case is just four strings. A table covers single values,
 * objects and arrays; two further tests read a merged result back as a typed book and merge deeply
 * nested input.
 */
#include "brand/merge.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "brand/book.hpp"
#include "json/value.hpp"

namespace {

// A text that doesn't parse is recorded as a failure but doesn't stop the test; the case then goes
// on with a null value. The failing text is printed because the callers pass several.
nlohmann::json v(const std::string& text) {
  auto value = pjson::parse_value(text);
  if (!value) ADD_FAILURE() << text << ": " << value.error().text();
  return value ? *value : nlohmann::json();
}

nlohmann::json merged(const std::string& ancestor, const std::string& ours, const std::string& theirs) {
  return brand::merge_brand_book(v(ancestor), v(ours), v(theirs));
}

// The first three share the id r1 and differ only in text, so they stand for one rule before and
// after an edit on either side. r2 and r3 are separate rules.
const std::string kR1 = R"({"id":"r1","scope":"all","text":"one","origin":"user","enabled":true})";
const std::string kR1b = R"({"id":"r1","scope":"all","text":"uno","origin":"user","enabled":true})";
const std::string kR1c = R"({"id":"r1","scope":"all","text":"eins","origin":"user","enabled":true})";
const std::string kR2 = R"({"id":"r2","scope":"all","text":"two","origin":"user","enabled":true})";
const std::string kR3 = R"({"id":"r3","scope":"all","text":"three","origin":"user","enabled":true})";

// A side that equals the ancestor yields to the other side as a whole. When both changed, objects
// merge by member, arrays are united, and ours wins what can't be combined. The union doesn't look
// for deletions: with r1 and r2 before, ours holding only r2 and theirs rewording r2, the result
// is ours' r2 followed by r1 from theirs.
TEST(BrandMerge, Cases) {
  struct Case {
    const char* name;
    std::string ancestor, ours, theirs, expected;
  } cases[] = {
      {"equal sides give ours", R"({"a":1})", R"({"b":[1,2]})", R"({"b":[1,2]})", R"({"b":[1,2]})"},
      {"only theirs changed", R"({"a":1})", R"({"a":1})", R"({"a":2,"b":3})", R"({"a":2,"b":3})"},
      {"only ours changed", R"({"a":1})", R"({"a":5})", R"({"a":1})", R"({"a":5})"},
      {"numbers equal by value", "1", "1.0", "2", "2"},
      {"never synced: null counts as unchanged", "null", R"({"voice":{"emoji":null,"persona":"a"}})",
       R"({"voice":{"emoji":"few","persona":"b"}})", R"({"voice":{"emoji":"few","persona":"a"}})"},
      {"changes in two sections", R"({"voice":{"persona":"p"},"visual":{"lighting":"l"}})",
       R"({"voice":{"persona":"P2"},"visual":{"lighting":"l"}})", R"({"voice":{"persona":"p"},"visual":{"lighting":"L3"}})",
       R"({"visual":{"lighting":"L3"},"voice":{"persona":"P2"}})"},
      {"both change one text", R"({"persona":"p"})", R"({"persona":"ours"})", R"({"persona":"theirs"})",
       R"({"persona":"ours"})"},
      {"rules added on both sides", "[" + kR1 + "]", "[" + kR1 + "," + kR2 + "]", "[" + kR1 + "," + kR3 + "]",
       "[" + kR1 + "," + kR2 + "," + kR3 + "]"},
      {"a deleted rule comes back", "[" + kR1 + "," + kR2 + "]", "[" + kR2 + "," + kR3 + "]",
       "[" + kR1 + "," + kR2 + "]", "[" + kR2 + "," + kR3 + "]"},
      {"deleted by ours, theirs changed another", "[" + kR1 + "," + kR2 + "]", "[" + kR2 + "]",
       "[" + kR1 + "," + R"({"id":"r2","text":"new"})" + "]", "[" + kR2 + "," + kR1 + "]"},
      {"both edit one rule: ours only", "[" + kR1 + "]", "[" + kR1b + "]", "[" + kR1c + "]", "[" + kR1b + "]"},
      {"plain texts united without repeats", R"(["a"])", R"(["a","b","x"])", R"(["a","c","x","c"])",
       R"(["a","b","x","c"])"},
      {"theirs deleted an unchanged member", R"({"version":1,"sources":[]})", R"({"version":2,"sources":[]})",
       R"({"version":1})", R"({"version":2})"},
      {"ours deleted an unchanged member", R"({"a":1,"b":2})", R"({"b":3})", R"({"a":1,"b":4})", R"({"b":3})"},
      {"deleted by one side, changed by the other", R"({"a":1,"b":2})", R"({"b":3})", R"({"a":9,"b":4})",
       R"({"a":9,"b":3})"},
      {"members added on both sides", R"({})", R"({"x":1})", R"({"y":2})", R"({"x":1,"y":2})"},
      {"kinds differ: ours", R"({"a":1})", R"({"a":[1]})", R"({"a":{"b":1}})", R"({"a":[1]})"},
      {"an array against an object: ours", "[]", "[1]", R"({"a":1})", "[1]"},
      {"unknown members pass through", R"({"version":1})", R"({"version":1,"theme":{"x":1}})",
       R"({"version":1,"voice":{}})", R"({"theme":{"x":1},"version":1,"voice":{}})"},
  };
  for (const auto& c : cases) {
    const nlohmann::json out = merged(c.ancestor, c.ours, c.theirs);
    // Arrays keep their order; the texts compare objects by name.
    EXPECT_EQ(pjson::value_to_text(out), pjson::value_to_text(v(c.expected))) << c.name;
  }
}

TEST(BrandMerge, DeletedSectionReadsAsItsDefault) {
  const std::string base = R"({"version":1,"sources":[{"section":"voice","origin":"user"}],"rules":[]})";
  // Ours is the same as the ancestor here, so theirs is taken as it stands: its missing "sources"
  // stays missing and its new rule arrives.
  const nlohmann::json out = brand::merge_brand_book(v(base), v(R"({"version":1,"sources":[{"section":"voice","origin":"user"}],"rules":[]})"),
                                                     v(R"({"version":1,"rules":[)" + kR1 + "]}"));
  EXPECT_FALSE(out.contains("sources"));
  // Reading must accept the absent member and give an empty list. The ASSERT comes before the
  // checks below because they dereference the result.
  auto book = pjson::from_value<brand::BrandBook>(out);
  ASSERT_TRUE(book) << book.error().text();
  EXPECT_TRUE(book->sources.empty());
  EXPECT_EQ(book->rules.size(), 1u);
}

TEST(BrandMerge, DeepInputsMergeWithoutTrouble) {
  // 126 nested objects, changed differently at the bottom: merged member by member down to ours.
  std::string open, close;
  for (int i = 0; i < 126; ++i) {
    open += R"({"a":)";
    close += "}";
  }
  // The sides differ at every level, since 0 became 1 in ours and 2 in theirs, so no level can be
  // settled by taking one side whole. Only the innermost number is a real conflict, and ours gives
  // 1.
  EXPECT_EQ(pjson::value_to_text(merged(open + "0" + close, open + "1" + close, open + "2" + close)), open + "1" + close);
}

}  // namespace
