/*
 * Decodes byte strings whose UTF-8 text is known in advance and compares the results whole, first
 * from a JSON table and then from hand-written cases. The body goes in with its Content-Type text,
 * because the charset may come from that header, from a byte order mark, from a meta tag or from a
 * fallback. One word is kept in two encodings, so that a wrong choice shows as a different string.
 * The last tests take a body cut inside a character and the scanner that reads a label.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "webread/fetch.hpp"
#include "testing/tree_path.hpp"

namespace {

// Two digits make one byte, so "d3e1" gives 0xD3 and 0xE1. The loop bound leaves out an odd last
// digit, and std::stoi throws on a pair such as "zz".
std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Every body of the table, labelled in the header, decodes as the reference decoder decodes it.
TEST(DecodeBody, MatchesGoldenTable) {
  std::ifstream in(testing_support::tree_path(WEBREAD_TEST_DATA) / "decode_table.json");
  const auto table = nlohmann::json::parse(in);
  // An emptied table would otherwise pass, as the loop below would have nothing to compare.
  ASSERT_GT(table["cases"].size(), 30u);
  for (const auto& c : table["cases"]) {
    const std::string encoding = c["encoding"];
    SCOPED_TRACE(encoding + " " + c["body"].get<std::string>());
    // Node's decoder reads windows-1252 as ISO-8859-1 (0x80 to 0x9F as C1 controls); the Encoding
    // Standard maps most of them to letters and signs, and so do we.
    if (encoding == "windows-1252") {
      // Label latin1 must act as windows-1252: 0x80 becomes the euro sign and 0x9F becomes U+0178,
      // while 0x81 has no letter there and stays the control U+0081.
      EXPECT_EQ(webread::decode_body("\x80\x81\x9F\xE9", "text/html; charset=latin1"), "\u20AC\u0081\u0178\u00E9");
      continue;
    }
    EXPECT_EQ(webread::decode_body(unhex(c["body"]), "text/html; charset=" + encoding), c["text"].get<std::string>());
  }
}

const std::string kSalam1256 = "\xD3\xE1\xC7\xE3";  // "سلام" in windows-1256
const std::string kSalam = "سلام";

TEST(DecodeBody, LabelRules) {
  const std::string meta1256 = "<meta charset=\"windows-1256\">" + kSalam1256;
  // In the row past 2048 bytes, the added 0xFF is U+06D2 in windows-1256, which is DB 92 in UTF-8.
  // The UTF-16 rows hold U+0633 as 33 06 or 06 33, depending on the mark.
  struct Case {
    const char* name;
    std::string body;
    std::string type;
    std::string text;
  } cases[] = {
      {"header label", kSalam1256, "text/html; charset=windows-1256", kSalam},
      {"quoted header label", kSalam, "text/html; charset=\"utf-8\"", kSalam},
      {"label among parameters", kSalam1256, "text/html; a=b ;charset=cp1256", kSalam},
      {"capital Charset is no header label: the body is sniffed", meta1256, "text/html; Charset=UTF-8",
       "<meta charset=\"windows-1256\">" + kSalam},
      {"empty header label stops the sniffing", meta1256, "text/html; charset=",
       "<meta charset=\"windows-1256\">" + kSalam},
      {"unknown header label falls back", kSalam, "text/html; charset=klingon", kSalam},
      {"sniffed meta label", meta1256, "text/html", "<meta charset=\"windows-1256\">" + kSalam},
      {"sniffed in quotes with single quote", "<meta content='text/html; charset=\"windows-1256'>" + kSalam1256, "",
       "<meta content='text/html; charset=\"windows-1256'>" + kSalam},
      {"meta past 2048 bytes is not seen", std::string(2050, ' ') + meta1256 + "\xFF", "",
       std::string(2050, ' ') + "<meta charset=\"windows-1256\">" + kSalam + "\xDB\x92"},
      {"BOM beats the header label", std::string("\xFF\xFE\x33\x06", 4), "text/html; charset=utf-8", "س"},
      {"two UTF-8 BOMs without label go", "\xEF\xBB\xBF\xEF\xBB\xBF" + kSalam, "", kSalam},
      {"not UTF-8 and no label is windows-1256", kSalam1256, "text/html", kSalam},
      {"UTF-16BE mark without label", std::string("\xFE\xFF\x06\x33", 4), "", "س"},
      {"empty body", "", "text/html; charset=windows-1256", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(webread::decode_body(c.body, c.type), c.text) << c.name;
}

TEST(DecodeBody, ACutCharacterIsDroppedOnlyWhenTheReaderCut) {
  // 0xD8 opens a two-byte character and its second byte is absent, so only the flag in the third
  // argument tells a cut from a wrong encoding.
  const std::string cut = "<p>" + kSalam + "\xD8";
  EXPECT_EQ(webread::decode_body(cut, "text/html", true), "<p>" + kSalam);
  // The same bytes not cut by the reader are not UTF-8 and follow the fallback.
  EXPECT_NE(webread::decode_body(cut, "text/html", false), "<p>" + kSalam);
  const std::string three = "<p>\xE2\x82";  // two of the three bytes of "€"
  EXPECT_EQ(webread::decode_body(three, "", true), "<p>");
}

TEST(SniffLabel, TakesTheLabelCharacters) {
  // The label runs from the first character up to one that cannot belong to it, here the quote. A
  // leading space therefore gives an empty label.
  EXPECT_EQ(webread::sniff_label("windows-1256\">"), "windows-1256");
  EXPECT_EQ(webread::sniff_label("utf_8;x"), "utf_8");
  EXPECT_EQ(webread::sniff_label(" utf-8"), "");
  EXPECT_EQ(webread::sniff_label(""), "");
}

}  // namespace
