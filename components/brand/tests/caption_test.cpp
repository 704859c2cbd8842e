/*
 * Checks reading a policy from JSON, counting hashtags, and checking a caption against a policy
 * and a platform row. The reader and caption tests loop over tables that pair an input with its
 * exact result, so a changed message, parameter or order of issues fails a row. Policy and row
 * meet in check_caption: the first brings the blocked terms, the second the length and hashtag
 * limits.
 */
#include "brand/caption.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using brand::BrandPolicy;
using brand::TextIssue;
using Issues = std::vector<TextIssue>;

// An object is read by member name and an array by position. Members left out take their defaults
// and unknown ones such as "Tone" are skipped, yet a repeated known one fails. White space may
// follow the document, other text may not.
TEST(BrandPolicyReader, Cases) {
  struct Case {
    const char* text;
    bool reads;
    BrandPolicy policy;
    const char* error;  // message when it does not read
  } cases[] = {
      {"{}", true, {}, ""},
      {R"({"tone":"warm","instructions":"be kind","blocked_terms":["a","b","a"]})", true, {"warm", "be kind", {"a", "b", "a"}}, ""},
      {R"({"tone":"t","extra":{"n":[1,{"x":null}]},"Tone":"ignored","n":2})", true, {"t", "", {}}, ""},
      {R"(["t","",["x","y"]])", true, {"t", "", {"x", "y"}}, ""},
      {R"(["only tone"])", true, {"only tone", "", {}}, ""},
      {"{} \n\t ", true, {}, ""},
      {"", false, {}, "EOF while parsing a value"},
      {R"({"tone":null})", false, {}, "invalid type: null, expected a string"},
      {R"({"tone":"a","tone":"b"})", false, {}, "duplicate field `tone`"},
      {R"(["t","",[],4])", false, {}, "trailing characters"},
      {R"("just text")", false, {}, "invalid type: string \"just text\", expected struct BrandPolicy"},
      {R"({"blocked_terms":"one"})", false, {}, "invalid type: string \"one\", expected a sequence"},
      {R"({"blocked_terms":["a",1]})", false, {}, "invalid type: integer `1`, expected a string"},
      {R"({} x)", false, {}, "trailing characters"},
      {"not json", false, {}, "expected ident"},
      {"<policy/>", false, {}, "expected value"},
  };
  for (const auto& c : cases) {
    auto p = brand::parse_brand_policy(c.text);
    ASSERT_EQ(p.has_value(), c.reads) << c.text;
    if (p) EXPECT_EQ(*p, c.policy) << c.text;
    else EXPECT_EQ(p.error().message(), c.error) << c.text;
  }
}

TEST(CaptionChecks, Hashtags) {
  EXPECT_EQ(brand::count_hashtags("#a #\u0634\u06CC\u0631\u0627\u0632 #\u06F1\u06F4\u06F0\u06F3 #9"), 4u);
  // A tag needs a # at the start of a word with a letter or digit right after it, so ##a, #_x and
  // a#b add nothing.
  EXPECT_EQ(brand::count_hashtags("# ## ##a #_x #! a#b #"), 0u);
  // No-break and ideographic spaces end a word too; otherwise #two would belong to the word of
  // #one and the count would be 1.
  EXPECT_EQ(brand::count_hashtags("\n#one\u00A0#two\u3000"), 2u);
}

// n counts copies, not bytes: 2200 copies of U+0628 take 4400 bytes of UTF-8 and still fit the
// post limit of 2200.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TextIssue issue(std::string code, std::map<std::string, std::string> params = {}) { return {std::move(code), std::move(params)}; }

TEST(CaptionChecks, Cases) {
  // The references below and the row member of the cases point into this table, so it has to live
  // until the loop ends.
  const brand::FormatTable table = brand::platform_formats();
  const auto& post = *brand::find_platform_format(table, "instagram", "post");
  const auto& story = *brand::find_platform_format(table, "instagram", "story");
  const auto& pin = *brand::find_platform_format(table, "pinterest", "post");
  const auto& article = *brand::find_platform_format(table, "website", "article");
  const std::string kMoshtari = "\u0645\u0634\u062A\u0631\u06CC";         // Persian yeh
  const std::string kMoshtariArabic = "\u0645\u0634\u062A\u0631\u064A";   // Arabic yeh
  const std::string kKetab = "\u06A9\u062A\u0627\u0628", kKetabArabic = "\u0643\u062A\u0627\u0628";
  const BrandPolicy none_blocked{};
  // The blank entry and the one of zero-width characters yield no issue. A reported term loses its
  // outer spaces but keeps its case, its Arabic letters and its leading U+200C; CHEAP and cheap
  // are reported separately.
  const BrandPolicy policy{"", "", {" " + kMoshtariArabic + " ", "CHEAP", "\u200C" + kKetab, "  ", "\u200B\u200D", "cheap"}};
  // Tags run from #t0 to #t30. With their spaces, 10 take 4 characters and 21 take 5, 145 in all,
  // so the pin caption is 801 + 145 = 946 long.
  std::string hashtags31;
  for (int i = 0; i < 31; ++i) hashtags31 += " #t" + std::to_string(i);
  struct Case {
    const char* name;
    // Null means that no policy is known and gives caption.policy_unknown, but not on a story,
    // where caption.not_allowed stands alone. An empty policy such as none_blocked gives no issue.
    const BrandPolicy* policy;
    const brand::PlatformFormat& row;
    std::string caption;
    Issues issues;
  } cases[] = {
      {"a blank story caption", nullptr, story, " \n\t ", {}},
      {"a story takes no caption", nullptr, story, "Hello",
       {issue("caption.not_allowed", {{"format", "استوری اینستاگرام"}})}},
      {"a story with blocked text still only not_allowed", &policy, story, "cheap",
       {issue("caption.not_allowed", {{"format", "استوری اینستاگرام"}})}},
      {"2201 characters without a policy", nullptr, post, repeat("a", 2201),
       {issue("caption.policy_unknown"), issue("caption.too_long", {{"length", "2201"}, {"limit", "2200"}})}},
      {"2200 characters", nullptr, post, repeat("a", 2200), {issue("caption.policy_unknown")}},
      {"spaces around do not count", &none_blocked, post, "  \n" + repeat("\u0628", 2200) + " \u3000", {}},
      {"the pin's limit is its description's", &none_blocked, pin, repeat("a", 801) + hashtags31,
       {issue("caption.too_long", {{"length", std::to_string(801 + hashtags31.size())}, {"limit", "800"}})}},
      {"no length check for an article", &none_blocked, article, repeat("a", 5000), {}},
      {"blocked terms in policy order, spelled as listed", &policy, post,
       "Cheap " + kMoshtari + " " + kKetabArabic + "\u0647\u0627",
       {issue("caption.blocked_term", {{"term", kMoshtariArabic}}), issue("caption.blocked_term", {{"term", "CHEAP"}}),
        issue("caption.blocked_term", {{"term", "\u200C" + kKetab}}), issue("caption.blocked_term", {{"term", "cheap"}})}},
      {"a term inside a longer word", &policy, post, "supercheaply",
       {issue("caption.blocked_term", {{"term", "CHEAP"}}), issue("caption.blocked_term", {{"term", "cheap"}})}},
      {"31 hashtags", &none_blocked, post, "x" + hashtags31 + " # ##ab",
       {issue("caption.too_many_hashtags", {{"count", "31"}, {"limit", "30"}})}},
      {"everything in order", nullptr, post, repeat("a", 2200) + hashtags31,
       {issue("caption.policy_unknown"),
        issue("caption.too_long", {{"length", std::to_string(2200 + hashtags31.size())}, {"limit", "2200"}}),
        issue("caption.too_many_hashtags", {{"count", "31"}, {"limit", "30"}})}},
  };
  for (const auto& c : cases) EXPECT_EQ(brand::check_caption(c.policy, c.row, c.caption), c.issues) << c.name;
}

}  // namespace
