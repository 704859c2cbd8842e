#include "core/ascii.hpp"

#include <gtest/gtest.h>

#include <cctype>

namespace {

TEST(Ascii, LowerCasingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(core::ascii_lower("HTTPS://Example.COM/Path?Q=Z"), "https://example.com/path?q=z");
  // "@" and "[" sit just outside A..Z; the UTF-8 bytes of "É" and of Persian letters stay as they are.
  EXPECT_EQ(core::ascii_lower("@AZ[`az{"), "@az[`az{");
  EXPECT_EQ(core::ascii_lower("\xC3\x89T\xD8\xB3"), "\xC3\x89t\xD8\xB3");
  EXPECT_TRUE(core::ascii_iequals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(core::ascii_iequals("abc", "abd"));
  EXPECT_FALSE(core::ascii_iequals("abc", "ab"));
  EXPECT_FALSE(core::ascii_iequals("\xC3\x89", "\xC3\xA9"));  // É and é differ outside ASCII
}

TEST(Ascii, DigitAndHexValuesAgreeWithTheCLocaleForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const bool digit = b >= '0' && b <= '9';
    EXPECT_EQ(core::is_ascii_digit(c), digit);
    EXPECT_EQ(core::digit_value(c), digit ? b - '0' : -1);
    const bool hex = b < 128 && std::isxdigit(b);
    EXPECT_EQ(core::hex_value(c) >= 0, hex);
    if (hex) {
      EXPECT_EQ(core::hex_value(c), std::stoi(std::string(1, c), nullptr, 16));
    }
    EXPECT_EQ(core::is_ascii_space(c), b < 128 && std::isspace(b) != 0);
  }
}

TEST(Ascii, TrimRemovesOnlyOuterAsciiWhiteSpace) {
  struct Case {
    std::string_view in, out;
  } const cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\tkey: value\r", "key: value"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII white space
  };
  for (const auto& c : cases) EXPECT_EQ(core::trim_ascii_space(c.in), c.out) << c.in;
}

}  // namespace
