// Sets, fixed arrays, tuples, maps keyed by enums, paths, the codec hook, optional_from_text, and
// the found texts of strings.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <tuple>

#include "../tools/icu_escaped.hpp"
#include "fixtures.hpp"
#include "text_util.hpp"

namespace ct {

// One member for each kind of container, so a test can exercise one by naming its key alone.
struct Shapes {
  std::set<std::string> tags;
  std::array<std::uint8_t, 3> rgb{};
  std::tuple<std::string, std::int32_t> pair;
  // Ordered by the enumerators' values and not by their spellings, which is why top_left is
  // written before auto.
  std::map<fx::Corner, std::uint32_t> by_corner;
  std::filesystem::path file;
  friend bool operator==(const Shapes&, const Shapes&) = default;
};

// A colour with a reading of its own: "#rrggbb".
struct Hex {
  // Has no Describe of its own: the Codec specialization below turns it into a string and back, so
  // in JSON it does not appear as an object.
  std::uint32_t rgb = 0;
  friend bool operator==(const Hex&, const Hex&) = default;
};

struct Palette {
  std::vector<Hex> colors;
  friend bool operator==(const Palette&, const Palette&) = default;
};

}  // namespace ct

template <>
struct pjson::Describe<ct::Shapes> {
  using S = ct::Shapes;
  // Each field is defaulted because the rows of the Lengths test name a single key. Without that,
  // a missing field could be reported in place of the error under test.
  static constexpr auto desc = pjson::record<S>(
      "Shapes", pjson::Unknown::Skip, pjson::fld<&S::tags>("tags", pjson::defaulted),
      pjson::fld<&S::rgb>("rgb", pjson::defaulted), pjson::fld<&S::pair>("pair", pjson::defaulted),
      pjson::fld<&S::by_corner>("by_corner", pjson::defaulted), pjson::fld<&S::file>("file", pjson::defaulted));
};

template <>
struct pjson::Codec<ct::Hex> {
  static constexpr std::string_view expected = "a colour";
  // An empty string means success and any other text is the error. The message carries no
  // position; the text reader adds line and column, as the CodecHook test shows.
  static std::string read(const nlohmann::json& v, ct::Hex& out) {
    if (!v.is_string()) return "invalid type: " + pjson::found_text(v) + ", expected a colour";
    // get_ref throws when the value is not a string, so this has to stay after the type check.
    const auto& s = v.get_ref<const std::string&>();
    // The size is tested before s[0] and the substr below, which both rely on a leading mark with
    // six characters after it.
    if (s.size() != 7 || s[0] != '#') return "invalid value: " + pjson::found_text(v) + ", expected a colour";
    out.rgb = static_cast<std::uint32_t>(std::stoul(s.substr(1), nullptr, 16));
    return {};
  }
  static nlohmann::json write(const ct::Hex& h) {
    // Room for the mark, six hex digits and the terminating zero, which suits values up to
    // 0xffffff.
    char buf[8];
    // The zero padding keeps the length fixed: 0x00ff00 becomes "#00ff00" and not "#ff00", which
    // read would refuse for its length.
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(h.rgb));
    return std::string(buf);
  }
};

template <>
struct pjson::Describe<ct::Palette> {
  static constexpr auto desc =
      pjson::record<ct::Palette>("Palette", pjson::Unknown::Skip, pjson::fld<&ct::Palette::colors>("colors"));
};

namespace {

// The input is out of order on purpose: the tags repeat "b" and auto comes before top_left, so the
// written text shows both the dropped duplicate and the sorting.
TEST(Containers, ReadAndWrite) {
  const char* text =
      R"({"tags":["b","a","b"],"rgb":[1,2,3],"pair":["x",-4],"by_corner":{"auto":1,"top_left":2},"file":"/tmp/a"})";
  auto s = pjson::from_text<ct::Shapes>(text);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->tags, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(s->rgb[2], 3);
  EXPECT_EQ(std::get<1>(s->pair), -4);
  EXPECT_EQ(s->by_corner.at(fx::Corner::Auto), 1u);
  EXPECT_EQ(s->file, std::filesystem::path("/tmp/a"));
  // Enum keys come out in the map's order (the enum's), texts of sets in theirs.
  EXPECT_EQ(pjson::to_text(*s),
            R"({"tags":["a","b"],"rgb":[1,2,3],"pair":["x",-4],"by_corner":{"top_left":2,"auto":1},"file":"/tmp/a"})");
  // The second trip goes through a JSON tree instead of text, so both readers and both writers
  // handle the same data.
  auto v = pjson::from_value<ct::Shapes>(pjson::to_value(*s));
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, *s);
}

// Each input goes through the text reader and the tree reader. The errors mostly differ just by
// the position, but for four colours the text reader stops after the third and reports the 4 at
// column 15 as trailing, while the tree reader knows the full length.
TEST(Containers, Lengths) {
  struct Row {
    const char* input;
    const char* text;
    const char* value;
  };
  for (const auto& r : std::vector<Row>{
           {R"({"rgb":[1,2]})", "invalid length 2, expected an array of length 3 at line 1 column 12",
            "invalid length 2, expected an array of length 3"},
           {R"({"rgb":[1,2,3,4]})", "trailing characters at line 1 column 15",
            "invalid length 4, expected fewer elements in array"},
           {R"({"rgb":{}})", "invalid type: map, expected an array of length 3 at line 1 column 7",
            "invalid type: map, expected an array of length 3"},
           {R"({"pair":["x"]})", "invalid length 1, expected a tuple of size 2 at line 1 column 13",
            "invalid length 1, expected a tuple of size 2"},
           {R"({"pair":["x","y"]})", "invalid type: string \"y\", expected i32 at line 1 column 16",
            "invalid type: string \"y\", expected i32"},
           {R"({"by_corner":{"middle":1}})",
            "unknown variant `middle`, expected one of `top_left`, `top_right`, `bottom_left`, `bottom_right`, `auto` at line 1 column 22",
            "unknown variant `middle`, expected one of `top_left`, `top_right`, `bottom_left`, `bottom_right`, `auto`"},
           {R"({"tags":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 11",
            "invalid type: string \"a\", expected a sequence"},
           {R"({"file":1})", "invalid type: integer `1`, expected path string at line 1 column 9",
            "invalid type: integer `1`, expected path string"},
       }) {
    auto t = pjson::from_text<ct::Shapes>(r.input);
    // Success is turned into an empty text, so an input that is wrongly accepted shows up as a
    // mismatch instead of reading an error that is not there.
    EXPECT_EQ(t ? "" : t.error().text(), r.text) << r.input;
    // The tree is dereferenced unchecked, so each row has to be well-formed JSON that is wrong
    // only in its shape.
    auto val = pjson::from_value<ct::Shapes>(*pjson::parse_value(r.input));
    EXPECT_EQ(val ? "" : val.error().text(), r.value) << r.input;
  }
}

TEST(Containers, CodecHook) {
  // Two colours, the second with leading zeros, so that the padding in Codec::write is covered on
  // the way back.
  auto p = pjson::from_text<ct::Palette>(R"({"colors":["#ff0000", "#00ff00"]})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->colors[1].rgb, 0x00ff00u);
  EXPECT_EQ(pjson::to_text(*p), R"({"colors":["#ff0000","#00ff00"]})");
  // Column 16 is the closing quote of "red": the position added to a codec's error is where the
  // reader stood after taking the value.
  EXPECT_EQ(pjson::from_text<ct::Palette>(R"({"colors":["red"]})").error().text(),
            "invalid value: string \"red\", expected a colour at line 1 column 16");
  EXPECT_EQ(pjson::from_value<ct::Palette>(*pjson::parse_value(R"({"colors":[1]})")).error().text(),
            "invalid type: integer `1`, expected a colour");
}

// A leading n commits the reader to null: "nothing" fails at column 2, on the o, and "nu" runs out
// of input. "Null" starts with a capital and is no value at all.
TEST(Containers, OptionalFromText) {
  struct Row {
    const char* input;
    const char* outcome;  // "none", "some" or the error text
  };
  for (const auto& r : std::vector<Row>{
           {"null", "none"},
           {"  null ", "none"},
           {R"({"x":1})", "some"},
           {"nul}", "expected ident at line 1 column 4"},
           {"nothing", "expected ident at line 1 column 2"},
           {"nu", "EOF while parsing a value at line 1 column 2"},
           {"Null", "expected value at line 1 column 1"},
           {R"("x")", "invalid type: string \"x\", expected struct Opt at line 1 column 3"},
           {"", "EOF while parsing a value at line 1 column 0"},
       }) {
    auto o = pjson::optional_from_text<fx::Opt>(r.input);
    // Two levels are told apart: o without a value is a read error, while a read that succeeded
    // with an empty optional is a null.
    const std::string got = !o ? o.error().text() : (*o ? "some" : "none");
    EXPECT_EQ(got, r.outcome) << r.input;
  }
}

TEST(FoundTexts, InvisibleCharactersAreEscaped) {
  struct Row {
    const char* text;
    const char* found;
  };
  for (const auto& r : std::vector<Row>{
           {"plain", R"(string "plain")"},
           {"a\"b\\c", R"(string "a\"b\\c")"},
           {"\t\n\r", R"(string "\t\n\r")"},
           {"\x7f", R"(string "\u{7f}")"},
           {"\xc2\x85", R"(string "\u{85}")"},                                 // NEL, a control
           {"\xd9\x85\xe2\x80\x8c\xd8\xa7", "string \"\xd9\x85\\u{200c}\xd8\xa7\""},  // ZWNJ between letters
           {"\xe2\x80\x8d", R"(string "\u{200d}")"},                           // ZWJ
           {"\xd8\xa8\xd9\x8e", "string \"\xd8\xa8\\u{64e}\""},                // fatha after beh
           {"e\xcc\x81", R"(string "e\u{301}")"},                              // combining acute
           {"\xc2\xa0", R"(string "\u{a0}")"},                                 // no-break space
           {"a b", R"(string "a b")"},
           {"\xe2\x80\xa8\xe2\x80\xa9", R"(string "\u{2028}\u{2029}")"},
           {"\xee\x80\x80", R"(string "\u{e000}")"},                           // private use
           {"\xcd\xb8", R"(string "\u{378}")"},                                // unassigned
           {"\xef\xbb\xbf", R"(string "\u{feff}")"},                           // BOM, a format character
           {"\xf0\x9f\x98\x80 \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", "string \"\xf0\x9f\x98\x80 \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85\""},
       }) {
    auto e = pjson::from_value<std::uint32_t>(nlohmann::json(std::string(r.text)));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "invalid type: " + std::string(r.found) + ", expected u32") << r.text;
  }
  // The null byte has its own short escape.
  auto z = pjson::from_value<std::uint32_t>(nlohmann::json(std::string("a\0b", 3)));
  // The input was built with an explicit length of 3, since a plain C string would end at the null
  // byte and leave just "a". The raw literal here expects a backslash and a zero, not the byte
  // itself.
  EXPECT_EQ(z.error().message(), R"(invalid type: string "a\0b", expected u32)");
}

// The engine keeps the escaped characters as a table, so that a program reading records links no
// Unicode library; the table must say what ICU says for every code point.
TEST(FoundTexts, TheEscapeTableAgreesWithIcuEverywhere) {
  std::size_t wrong = 0;
  // ASCII is left out, as the loop covers only 0x80 up to the last code point. Surrogate values
  // are included, so the table has to agree with ICU on those as well.
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    if (pjson::detail::escaped_in_found(static_cast<char32_t>(c)) == pjson::tools::icu_escaped(c)) continue;
    // Only the first five differences are printed, so a stale table does not flood the log; the
    // rest are still counted. The Unicode version is shown because a change of ICU alone can make
    // the two disagree.
    if (++wrong <= 5) ADD_FAILURE() << "U+" << std::hex << c << " differs from ICU " << U_UNICODE_VERSION;
  }
  EXPECT_EQ(wrong, 0u) << "regenerate components/json/src/escaped_ranges.inc (see its generator)";
}

}  // namespace
