#include "core/text.hpp"
#include "core/persian_number.hpp"
#include "core/unicode.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

struct Utf8Case {
  const char* name;
  std::string input;
  bool valid;
  std::size_t prefix;
  std::string lossy;
};

TEST(Text, Utf8ValidationAndLossyConversion) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  const Utf8Case cases[] = {
      {"empty", "", true, 0, ""},
      {"ascii", "abc", true, 3, "abc"},
      {"persian", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", true, 8, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
      {"four-byte", "\xF0\x9F\x98\x80", true, 4, "\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80" "b", false, 1, "a" + R + "b"},
      {"overlong slash", "\xC0\xAF", false, 0, R + R},
      {"overlong three-byte", "\xE0\x80\xAF", false, 0, R + R + R},
      {"surrogate", "\xED\xA0\x80", false, 0, R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, 0, R + R + R + R},
      {"truncated three-byte keeps one replacement", "\xE2\x82" "x", false, 0, R + "x"},
      {"truncated at end", "ok\xF0\x9F\x98", false, 2, "ok" + R},
      {"invalid lead byte", "\xFF" "a", false, 0, R + "a"},
      {"valid after invalid", "\xC3\xA9\xC3", false, 2, "\xC3\xA9" + R},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::is_valid_utf8(c.input), c.valid);
    EXPECT_EQ(core::valid_utf8_prefix(c.input), c.prefix);
    EXPECT_EQ(core::utf8_lossy(c.input), c.lossy);
    EXPECT_TRUE(core::is_valid_utf8(core::utf8_lossy(c.input)));
  }
}

TEST(Text, LongAsciiRunsWithLateInvalidByte) {
  std::string s(1000, 'a');
  s[997] = '\x80';
  EXPECT_EQ(core::valid_utf8_prefix(s), 997u);
}

TEST(Text, ScalarCountAndTruncation) {
  const std::string salam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";         // سلام: 4 scalars, 8 bytes
  const std::string zwnj_word = "\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xB1\xD9\x88\xD9\x85";  // می‌روم
  EXPECT_EQ(core::scalar_count(""), 0u);
  EXPECT_EQ(core::scalar_count(salam), 4u);
  EXPECT_EQ(core::scalar_count(zwnj_word), 6u);
  EXPECT_EQ(core::scalar_count("a\xF0\x9F\x98\x80" "b"), 3u);
  // Long texts are counted a word at a time: every length and alignment must agree with decoding.
  std::string mixed;
  for (int i = 0; i < 40; ++i) mixed += i % 3 ? salam : "x\xF0\x9F\x98\x80 ";
  for (std::size_t start = 0; start < 8; ++start) {
    std::size_t cut = start;
    while (cut < mixed.size() && (static_cast<unsigned char>(mixed[cut]) & 0xC0) == 0x80) ++cut;
    const std::string_view view = std::string_view(mixed).substr(cut);
    std::size_t pos = 0, decoded = 0;
    while (pos < view.size()) {
      core::next_scalar(view, pos);
      ++decoded;
    }
    EXPECT_EQ(core::scalar_count(view), decoded) << start;
  }
  EXPECT_EQ(core::truncate_scalars(salam, 2), "\xD8\xB3\xD9\x84");
  EXPECT_EQ(core::truncate_scalars(salam, 10), salam);
  EXPECT_EQ(core::truncate_scalars(salam, 0), "");
  EXPECT_EQ(core::truncate_scalars("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
}

TEST(Text, WhiteSpacePropertyIsExactlyTheUnicodeList) {
  const std::set<char32_t> ws = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001,
                                 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c = 0; c < 0x11000; ++c) EXPECT_EQ(core::is_white_space(c), ws.count(c) == 1) << std::hex << static_cast<unsigned>(c);
}

TEST(Text, TrimAndSplit) {
  struct Case {
    const char* name;
    std::string input, trimmed;
    std::vector<std::string> words;
  };
  const std::string zwnj = "\xE2\x80\x8C", nbsp = "\xC2\xA0", ideo = "\xE3\x80\x80", zwsp = "\xE2\x80\x8B";
  const Case cases[] = {
      {"empty", "", "", {}},
      {"only space", " \t\n", "", {}},
      {"ascii", "  a b  ", "a b", {"a", "b"}},
      {"nbsp and ideographic space", nbsp + "x" + ideo, "x", {"x"}},
      {"zwnj is not white space", zwnj + "x" + zwnj, zwnj + "x" + zwnj, {zwnj + "x" + zwnj}},
      {"zero-width space stays", zwsp + " y", zwsp + " y", {zwsp, "y"}},
      {"runs collapse", "a \xE2\x80\xA8\xE2\x80\xA9 b", "a \xE2\x80\xA8\xE2\x80\xA9 b", {"a", "b"}},
      {"U+0085 at the end", "z\xC2\x85", "z", {"z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::trim_white_space(c.input), c.trimmed);
    const auto words = core::split_white_space(c.input);
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words);
  }
}

TEST(Text, ReplaceAllLeftToRightWithoutRescanning) {
  struct Case {
    std::string_view s, from, to, out;
  } const cases[] = {
      {"", "a", "b", ""},
      {"abc", "", "x", "abc"},
      {"a-b-c", "-", "+-", "a+-b+-c"},
      {"aaa", "aa", "b", "ba"},
      {"&amp;amp;", "&amp;", "&", "&amp;"},  // a replacement is never searched again
      {"xyz", "xyzw", "-", "xyz"},
      {"tail&", "&", "", "tail"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::replace_all(c.s, c.from, c.to), c.out) << c.s;
}

TEST(Text, LettersAndDigits) {
  struct Case {
    char32_t c;
    bool alphabetic, alphanumeric;
  } cases[] = {
      {U'a', true, true},       {U'Z', true, true},         {U'7', false, true},      {U'_', false, false},
      {U'#', false, false},     {0x00AA, true, true},       {0x00B2, false, true},    {0x2160, true, true},
      {0x0627, true, true},     {0x064E, true, true},       {0x06F5, false, true},    {0x0665, false, true},
      {0x200C, false, false},   {0x060C, false, false},     {0x0301, false, false},   {0x1F600, false, false},
      {0x00BC, false, true},    {0x4E00, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::is_alphabetic(c.c), c.alphabetic) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(core::is_alphanumeric(c.c), c.alphanumeric) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(Text, Utf8RoundTripThroughAppend) {
  for (char32_t c : {U'a', U'\u00E9', U'\u0633', U'\u200C', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    core::append_utf8(s, c);
    ASSERT_TRUE(core::is_valid_utf8(s));
    std::size_t pos = 0;
    EXPECT_EQ(core::next_scalar(s, pos), c);
    EXPECT_EQ(pos, s.size());
  }
}

TEST(Text, Sha256Hex) {
  EXPECT_EQ(core::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(core::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Text, UuidV4FormAndUniqueness) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = core::uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Text, UnixNowIsPlausible) {
  const auto now = core::unix_now();
  EXPECT_GT(now, 1700000000);  // after 2023
  EXPECT_LT(now, 4102444800);  // before 2100
}

}  // namespace

TEST(Text, PersianDigits) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"0123456789", "\u06F0\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F8\u06F9"},
      {"-621", "-\u06F6\u06F2\u06F1"},
      {"30 \u0622\u0630\u0631 1405", "\u06F3\u06F0 \u0622\u0630\u0631 \u06F1\u06F4\u06F0\u06F5"},
      {"21:30", "\u06F2\u06F1:\u06F3\u06F0"},
      {"\u06F5 stays", "\u06F5 stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::to_persian_digits(c.in), c.out) << c.in;
}

TEST(Text, PersianNumber) {
  struct Case {
    std::uint32_t n;
    const char* out;
  } cases[] = {
      {0, "۰"},
      {7, "۷"},
      {1000000, "۱۰۰۰۰۰۰"},  // no grouping mark of any script
      {4294967295u, "۴۲۹۴۹۶۷۲۹۵"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::persian_number(c.n), c.out) << c.n;
}

namespace {

TEST(Text, FullLowerCaseAndControlCharacters) {
  const struct {
    std::string in, out;
  } lower[] = {
      {"Summer SALE", "summer sale"},
      {"ΟΔΟΣ ΣΑ", "οδος σα"},          // a capital sigma ends a word as the final form
      {"İstanbul", "i\xCC\x87stanbul"},  // the full mapping, not the simple one
      {"STRASSE ẞ", "strasse ß"},
      {"می‌خواهم", "می‌خواهم"},  // no case; U+200C kept
      {"a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : lower) EXPECT_EQ(core::lower_full(c.in), c.out) << c.in;

  for (const char32_t c : {U'\0', U'\n', char32_t{0x1F}, char32_t{0x7F}, char32_t{0x85}, char32_t{0x9F}})
    EXPECT_TRUE(core::is_control(c)) << static_cast<std::uint32_t>(c);
  for (const char32_t c : {U' ', U'~', char32_t{0xA0}, char32_t{0x200C}, char32_t{0x200F}, char32_t{0xFEFF}})
    EXPECT_FALSE(core::is_control(c)) << static_cast<std::uint32_t>(c);
}

}  // namespace
