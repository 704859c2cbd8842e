// The writers' exact bytes, and round trips through them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "fixtures.hpp"
#include "json/indented.hpp"

namespace {

// Every member has a marker that can leave it out, so a fresh Marked writes as `{}`. The two
// optionals go when they hold nothing; the string and the list go when empty.
struct Marked {
  std::optional<std::string> first;
  std::string middle;
  std::vector<int> list;
  std::optional<int> last;
  friend bool operator==(const Marked&, const Marked&) = default;
};

// Declared as version, voice, audience but sorted by key as audience, version, voice, so one
// record tells the struct writer's order from the value tree's.
struct Book {
  std::uint32_t version = 1;
  std::string voice;
  std::string audience;
};

struct Outer {
  std::string id;
  fx::Pair inner;
  bool done = false;
  friend bool operator==(const Outer&, const Outer&) = default;
};

}  // namespace

// The unnamed namespace is closed here and reopened below because an explicit specialization has
// to stand in a namespace that encloses the primary template.
template <>
struct pjson::Describe<Marked> {
  // The order of this list is the order of the written members. Optionals at both ends let the
  // tests drop the first or the last member and watch the commas.
  static constexpr auto desc = pjson::record<Marked>(
      "Marked", pjson::Unknown::Skip, pjson::fld<&Marked::first>("first", pjson::skip_if_none),
      pjson::fld<&Marked::middle>("middle", pjson::defaulted, pjson::skip_if_empty),
      pjson::fld<&Marked::list>("list", pjson::defaulted, pjson::skip_if_empty),
      pjson::fld<&Marked::last>("last", pjson::skip_if_none));
};
template <>
struct pjson::Describe<Book> {
  static constexpr auto desc =
      pjson::record<Book>("Book", pjson::Unknown::Deny, pjson::fld<&Book::version>("version"),
                          pjson::fld<&Book::voice>("voice"), pjson::fld<&Book::audience>("audience"));
};
template <>
struct pjson::Describe<Outer> {
  // `inner` gives no key of its own: its members `a` and `b` are written between `id` and `done`,
  // as if Outer declared them there.
  static constexpr auto desc =
      pjson::record<Outer>("Outer", pjson::Unknown::Skip, pjson::fld<&Outer::id>("id"),
                           pjson::fld<&Outer::inner>("inner", pjson::flatten), pjson::fld<&Outer::done>("done"));
};

namespace {

TEST(Writer, Escapes) {
  EXPECT_EQ(pjson::to_text(std::string("a\"b")), R"("a\"b")");
  EXPECT_EQ(pjson::to_text(std::string("a\\b")), R"("a\\b")");
  EXPECT_EQ(pjson::to_text(std::string("\n\t\r\b\f\x1f")), R"("\n\t\r\b\f\u001f")");
  // The length is given because the constructor from a plain literal would stop at the NUL and
  // make an empty string.
  EXPECT_EQ(pjson::to_text(std::string("\0", 1)), R"("\u0000")");
  // The slash and 0x7f are written as they are, with no escape.
  EXPECT_EQ(pjson::to_text(std::string("/\x7f")), "\"/\x7f\"");
  const std::string persian = "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xF0\x9F\x98\x80";
  EXPECT_EQ(pjson::to_text(persian), "\"" + persian + "\"");
  // Never invalid JSON: an ill-formed byte is written as U+FFFD.
  EXPECT_EQ(pjson::to_text(std::string("a\xff")), "\"a\xEF\xBF\xBD\"");
}

// Puts one byte to escape at each letter boundary of a text longer than two eight-byte words. The
// body has 23 bytes, 9 of them continuation bytes, which leaves 15 places counting the end, so the
// five bytes make 75 texts.
TEST(Writer, EscapesAtEveryPlaceOfALongText) {
  // Long texts are scanned a word at a time: a byte to escape is found wherever it sits.
  const std::string body = "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 abc \xe2\x80\x8c\xd8\xaa\xd8\xb3\xd8\xaa!";  // 23 bytes
  for (const auto& [byte, escaped] : std::vector<std::pair<char, std::string>>{
           {'"', "\\\""}, {'\\', "\\\\"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"}, {'\n', "\\n"}}) {
    // `<=` also tries the place after the last byte, where the escape comes just before the
    // closing quote.
    for (std::size_t at = 0; at <= body.size(); ++at) {
      // UTF-8 continuation bytes have the form 10xxxxxx. An insertion before one would split a
      // letter, and the broken halves would be replaced by U+FFFD, so `want` would no longer be
      // the right answer.
      if (at < body.size() && (static_cast<unsigned char>(body[at]) & 0xC0) == 0x80) continue;  // inside a letter
      std::string text = body;
      text.insert(at, 1, byte);
      std::string want = body;
      want.insert(at, escaped);
      // The byte is printed as a number, since NUL and 0x1f would not show in a failure message.
      EXPECT_EQ(pjson::to_text(text), "\"" + want + "\"") << "byte " << int(byte) << " at " << at;
    }
  }
  // A broken sequence past the first sixteen bytes is still replaced.
  EXPECT_EQ(pjson::to_text(body + "\xd8"), "\"" + body + "\xEF\xBF\xBD\"");
}

TEST(Writer, Integers) {
  fx::Numbers n;
  n.i8 = -128;
  n.u64 = 18446744073709551615u;
  // Taken from numeric_limits because -9223372036854775808 is a minus applied to a literal that
  // does not fit the signed type.
  n.i64 = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(pjson::to_text(n),
            R"({"u8":0,"u16":0,"u32":0,"u64":18446744073709551615,"count":0,"i8":-128,"i32":0,)"
            R"("i64":-9223372036854775808,"f32":0.0,"f64":0.0})");
}

// Whole values keep `.0`, so they read back as floats. Doubles stay plain at 1e15 and at
// 0.00001234 but take an exponent at 1e16 and 1e-6. NaN and the infinities have no JSON form and
// become null.
TEST(Writer, FloatLayouts) {
  struct Case {
    double v;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{1.0, "1.0"},
                                         {0.1, "0.1"},
                                         {100.0, "100.0"},
                                         {1e16, "1e+16"},
                                         {1e15, "1000000000000000.0"},
                                         {0.000001, "1e-6"},
                                         {0.00001234, "0.00001234"},
                                         {1.234e-7, "1.234e-7"},
                                         {1.5e300, "1.5e+300"},
                                         {-2.5, "-2.5"},
                                         {0.0, "0.0"},
                                         {-0.0, "-0.0"},
                                         {std::nan(""), "null"},
                                         {INFINITY, "null"},
                                         {-INFINITY, "null"}}) {
    EXPECT_EQ(pjson::to_text(c.v), c.text) << c.text;
  }
  // Floats have their own digits and limits: 1e12f is plain and 1e13f is not, and 0.000001f stays
  // plain where the double of the same value is written `1e-6`.
  EXPECT_EQ(pjson::to_text(0.1f), "0.1");
  EXPECT_EQ(pjson::to_text(0.000001f), "0.000001");
  EXPECT_EQ(pjson::to_text(1e13f), "1e+13");
  EXPECT_EQ(pjson::to_text(1e12f), "1000000000000.0");
  EXPECT_EQ(pjson::to_text(1e-7f), "1e-7");
  // In a value tree a 32-bit float is widened, and later written with 64-bit digits.
  EXPECT_EQ(pjson::value_to_text(pjson::to_value(0.1f)), "0.10000000149011612");
  // The layout inside messages.
  EXPECT_EQ(pjson::f64_message_text(1e16), "1e16");
  // Of these four, the first alone differs from the JSON layout: a positive exponent has no plus,
  // `1e16` against `1e+16`.
  EXPECT_EQ(pjson::f64_message_text(-0.0), "-0.0");
  EXPECT_EQ(pjson::f64_message_text(2.0), "2.0");
  EXPECT_EQ(pjson::f64_message_text(1.5e-7), "1.5e-7");
}

// A comma depends on whether a member was already written, not on its place in the record: with
// `last` alone set there is none before it.
TEST(Writer, MarkersAndCommas) {
  Marked m;
  EXPECT_EQ(pjson::to_text(m), "{}");
  m.last = 1;
  EXPECT_EQ(pjson::to_text(m), R"({"last":1})");
  // Clears `last`, so that the next text holds `first` alone.
  m = {};
  m.first = "a";
  EXPECT_EQ(pjson::to_text(m), R"({"first":"a"})");
  m.list = {1, 2};
  EXPECT_EQ(pjson::to_text(m), R"({"first":"a","list":[1,2]})");
  // An optional without a skip marker is written as null instead of being left out.
  EXPECT_EQ(pjson::to_text(fx::Opt{}), R"({"x":null,"y":0})");
  EXPECT_EQ(pjson::to_text(fx::Empty{}), "{}");
  EXPECT_EQ(pjson::to_text(std::optional<fx::Empty>{}), "null");
  EXPECT_EQ(pjson::to_text(Outer{"o", {"x", "y"}, true}), R"({"id":"o","a":"x","b":"y","done":true})");
  // Through a value tree the flattened members are sorted among the outer ones, so `id` moves from
  // first to last.
  EXPECT_EQ(pjson::value_to_text(pjson::to_value(Outer{"o", {"x", "y"}, true})),
            R"({"a":"x","b":"y","done":true,"id":"o"})");
  // The skip markers hold for the tree as well: `middle` and `last` are absent from it, not null.
  EXPECT_EQ(pjson::value_to_text(pjson::to_value(m)), R"({"first":"a","list":[1,2]})");
}

// Flattened members must be found by both readers, from text and from a value tree, and their
// errors name the inner field.
TEST(Writer, FlattenedMembersReadBack) {
  const Outer o{"o", {"x", "y"}, true};
  auto t = pjson::from_text<Outer>(pjson::to_text(o));
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(*t, o);
  auto v = pjson::from_value<Outer>(pjson::to_value(o));
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, o);
  // Column 30 is the closing brace: a member can be called missing once the object has ended.
  EXPECT_EQ(pjson::from_text<Outer>(R"({"id":"o","a":"x","done":true})").error().text(),
            "missing field `b` at line 1 column 30");
  // Column 21 is the closing quote of the second `a`. The duplicate is reported there, ahead of
  // the missing `b` and `done`.
  EXPECT_EQ(pjson::from_text<Outer>(R"({"id":"o","a":"x","a":"z"})").error().text(), "duplicate field `a` at line 1 column 21");
  // A value tree keeps no positions, so the message has no line and column.
  EXPECT_EQ(pjson::from_value<Outer>(*pjson::parse_value(R"({"id":"o","b":"y","done":true})")).error().text(),
            "missing field `a`");
}

TEST(Writer, ValueTreeIsOrderedByKey) {
  Book b{1, "v", "a"};
  EXPECT_EQ(pjson::to_text(b), R"({"version":1,"voice":"v","audience":"a"})");
  EXPECT_EQ(pjson::value_to_text(pjson::to_value(b)), R"({"audience":"a","version":1,"voice":"v"})");
}

TEST(Writer, EnumsAndMaps) {
  fx::Nest n;
  n.name = "n";
  n.address = fx::Address::Friendly;
  // `b` is put in before `a`, yet the map writes `a` first.
  n.grades["b"] = {1, 2, 3, 4};
  n.grades["a"] = {};
  EXPECT_EQ(pjson::to_text(n),
            R"({"name":"n","pairs":[],"grades":{"a":{"warmth":0,"contrast":0,"saturation":0,"brightness":0},)"
            R"("b":{"warmth":1,"contrast":2,"saturation":3,"brightness":4}},"address":"friendly","extra":null,"grid":[]})");
}

// A string's bad byte is replaced by U+FFFD, but a path's makes the whole write fail, which is why
// these calls go through the forms that return an error.
TEST(Writer, PathsMustBeUnicode) {
  EXPECT_EQ(pjson::to_text(std::filesystem::path("/tmp/a b")), R"("/tmp/a b")");
  auto bad = pjson::try_to_text(std::filesystem::path("/tmp/\xff"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(pjson::try_to_value(std::filesystem::path("/tmp/\xff")));
  // The buffer starts with a bracket to show that a failed append goes back to the earlier content
  // and does not clear it.
  std::string buf = "[";
  EXPECT_FALSE(pjson::append_text(std::filesystem::path("/\xfe"), buf));
  EXPECT_EQ(buf, "[");  // nothing partial is kept
}

// Sends a value through text and through a value tree and compares both results with it, so T
// needs `==`. A failed ASSERT returns from this function alone; the calling test goes on with its
// next value.
template <class T>
void round_trip(const T& x) {
  const std::string text = pjson::to_text(x);
  auto back = pjson::from_text<T>(text);
  ASSERT_TRUE(back) << text << " -> " << back.error().text();
  EXPECT_EQ(*back, x) << text;
  auto via_value = pjson::from_value<T>(pjson::to_value(x));
  ASSERT_TRUE(via_value) << via_value.error().text();
  EXPECT_EQ(*via_value, x);
}

TEST(Writer, RoundTrips) {
  round_trip(fx::Account{"a\"\\\n", "p\xd8\xb3", "", true});
  // Integers at the ends of their ranges. 0.1f is widened to a double in the tree and must narrow
  // to the same float again.
  fx::Numbers n{255, 65535, 4294967295u, 18446744073709551615u, 7, -128, -2147483648, -9223372036854775807 - 1, 0.1f, 1e-300};
  round_trip(n);
  // The smallest double above zero, then the largest finite float.
  n.f64 = 5e-324;
  n.f32 = 3.4028235e38f;
  round_trip(n);
  // `==` takes -0.0 and 0.0 as equal, so this shows that the value reads back; its sign is checked
  // in FloatLayouts.
  n.f64 = -0.0;
  round_trip(n);
  fx::Nest nest;
  nest.name = "x";
  nest.pairs = {{"1", "2"}};
  nest.grades["k"] = {1, -1, 0, 127};
  nest.address = fx::Address::Formal;
  // The inner braces make an array: nlohmann::json takes a list as an object when every element is
  // a pair that begins with a string, and 1.5 is not.
  nest.extra = nlohmann::json::object({{"z", 1}, {"a", {1.5, nullptr}}});
  nest.grid = {{1, -2}, {}};
  round_trip(nest);
  round_trip(fx::Tree{{fx::Tree{}, fx::Tree{{fx::Tree{}}}}});
  round_trip(fx::Defaults{0.3, "x", "y"});
  round_trip(fx::OptDefault{"a", std::nullopt});
}

TEST(Writer, ValueToTextUsesTheEngineRules) {
  // `-0` comes back as `-0.0`, since an integer could not keep the sign, while
  // 18446744073709551615 stays an exact unsigned integer. The escaped slash is written bare.
  auto v = pjson::parse_value(R"({"b":[1e16,-0,0.5,-3,18446744073709551615],"a":"\u001f\/"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(pjson::value_to_text(*v), R"({"a":"\u001f/","b":[1e+16,-0.0,0.5,-3,18446744073709551615]})");
}

TEST(Writer, IndentedText) {
  fx::Nest n;
  n.name = "n";
  n.pairs = {{"x", "y"}};
  n.grades["b"] = {1, 2, 3, 4};
  n.address = fx::Address::Friendly;
  n.extra = nlohmann::json::object({{"z", 1}, {"a", nlohmann::json::array({1.5, nullptr})}, {"e", nlohmann::json::object()}});
  n.grid = {{1, -2}, {}};
  // Members in declaration order, the value tree's members by key, each level two spaces deeper.
  EXPECT_EQ(*pjson::try_to_indented_text(n), R"({
  "name": "n",
  "pairs": [
    {
      "a": "x",
      "b": "y"
    }
  ],
  "grades": {
    "b": {
      "warmth": 1,
      "contrast": 2,
      "saturation": 3,
      "brightness": 4
    }
  },
  "address": "friendly",
  "extra": {
    "a": [
      1.5,
      null
    ],
    "e": {},
    "z": 1
  },
  "grid": [
    [
      1,
      -2
    ],
    []
  ]
})");
  // Reading the indented text gives the same record back.
  auto back = pjson::from_text<fx::Nest>(*pjson::try_to_indented_text(n));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, n);

  // `text` is a std::string because the writer's result is a temporary; a pointer into it would
  // dangle by the time the loop reads it.
  struct Case {
    std::string text;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{
           {*pjson::try_to_indented_text(fx::Empty{}), "{}"},
           {*pjson::try_to_indented_text(Marked{}), "{}"},
           {*pjson::try_to_indented_text(std::vector<int>{}), "[]"},
           {*pjson::try_to_indented_text(std::string("a\"\n/\xd8\xb3")), "\"a\\\"\\n/\xd8\xb3\""},
           {*pjson::try_to_indented_text(fx::Numbers{}),
            "{\n  \"u8\": 0,\n  \"u16\": 0,\n  \"u32\": 0,\n  \"u64\": 0,\n  \"count\": 0,\n  \"i8\": 0,\n"
            "  \"i32\": 0,\n  \"i64\": 0,\n  \"f32\": 0.0,\n  \"f64\": 0.0\n}"},
           {*pjson::try_to_indented_text(Outer{"o", {"x", "y"}, true}),
            "{\n  \"id\": \"o\",\n  \"a\": \"x\",\n  \"b\": \"y\",\n  \"done\": true\n}"},
           {*pjson::try_to_indented_text(std::optional<fx::Empty>{}), "null"},
           {*pjson::try_to_indented_text(1e16), "1e+16"},
       }) {
    EXPECT_EQ(c.text, c.want);
  }

  // A path that is not valid UTF-8 fails as in the compact writer.
  auto bad = pjson::try_to_indented_text(std::vector<std::filesystem::path>{"/a", "/tmp/\xff"});
  // The first path is good and the second is not: one bad element fails the whole list.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "path contains invalid UTF-8 characters");
}

TEST(Writer, IndentedValueTree) {
  auto v = pjson::parse_value(R"({"b":[1e16,-0,{"y":[],"x":{}}],"a":"\u001f\/","c":{}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(pjson::value_to_indented_text(*v), R"({
  "a": "\u001f/",
  "b": [
    1e+16,
    -0.0,
    {
      "x": {},
      "y": []
    }
  ],
  "c": {}
})");
  // Scalars and empty containers at the root take no line break; one element is enough to open an
  // array over three lines.
  for (const auto& [tree, text] : std::vector<std::pair<nlohmann::json, std::string>>{
           {nlohmann::json(), "null"},
           {nlohmann::json::array(), "[]"},
           {nlohmann::json::object(), "{}"},
           {nlohmann::json(7), "7"},
           {nlohmann::json::array({true}), "[\n  true\n]"}}) {
    EXPECT_EQ(pjson::value_to_indented_text(tree), text);
  }
  // The compact writer of the same tree is unchanged.
  EXPECT_EQ(pjson::value_to_text(*v), R"({"a":"\u001f/","b":[1e+16,-0.0,{"x":{},"y":[]}],"c":{}})");
}

}  // namespace

