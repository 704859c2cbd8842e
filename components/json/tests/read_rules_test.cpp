// The reading rules, as tables of (source, input, expected outcome). The expected text is the
// full error text (text form: with its position), or "" for a successful read.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "fixtures.hpp"

namespace {

using fx::outcome;
using fx::Src;

// One case of a table. For a Value row the expected text has no position, and it starts with
// "parse: " if the input is not even valid JSON, because outcome adds that prefix.
struct Row {
  Src src;
  const char* input;
  const char* expected;
};

// Uses EXPECT rather than ASSERT, so one failing row does not hide the rows after it. The source
// and input are printed because the row has no other name.
template <class T>
void check_rows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    EXPECT_EQ(outcome<T>(row.src, row.input), row.expected)
        << (row.src == Src::Text ? "text: " : "value: ") << row.input;
  }
}

constexpr auto T = Src::Text;
constexpr auto V = Src::Value;

TEST(ReadRules, ShapesAndAbsence) {
  // Columns count the bytes consumed so far, so a failure is placed at the last byte read: the
  // closing brace of {"id":"a"} is column 10, and empty input fails at column 0. A repeated or
  // unknown key is reported once the blanks after it are passed, which is why "id" followed by a
  // space moves the duplicate error from column 14 to 15. In the value form the fields are read
  // before the surplus is counted, so [1,"p","l",true,5] reports the wrong type and not the
  // length.
  check_rows<fx::Account>({
      {T, R"({"id":"a","platform":"p","label":"l","ready":true})", ""},
      {T, R"(["a","p","l",false])", ""},
      {V, R"(["a","p","l",false])", ""},
      {T, R"({"id":"a"})", "missing field `platform` at line 1 column 10"},
      {V, R"({"id":"a"})", "missing field `platform`"},
      {T, R"(["a"])", "invalid length 1, expected struct Account with 4 elements at line 1 column 5"},
      {V, R"(["a"])", "invalid length 1, expected struct Account with 4 elements"},
      {T, "[]", "invalid length 0, expected struct Account with 4 elements at line 1 column 2"},
      {T, "{}", "missing field `id` at line 1 column 2"},
      {V, R"({"note":1})", "missing field `id`"},
      // Surplus elements: the value form counts the whole array, the text stops at the element.
      {V, R"(["a","p","l",true,5])", "invalid length 5, expected fewer elements in array"},
      {T, R"(["a","p","l",true,5])", "trailing characters at line 1 column 19"},
      {T, R"(["a","p","l",true,])", "trailing comma at line 1 column 19"},
      {V, R"([1,"p","l",true,5])", "invalid type: integer `1`, expected a string"},
      // Keys: exact bytes, escapes decoded first.
      {T, R"({"\u0069d":"a","platform":"p","label":"l","ready":true})", ""},
      {T, R"({"ID":"a","platform":"p","label":"l","ready":true})", "missing field `id` at line 1 column 50"},
      // A repeated known key fails in text; unknown keys may repeat.
      {T, R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 14"},
      {T, R"({"id":"a","id" :"a"})", "duplicate field `id` at line 1 column 15"},
      {V, R"({"id":"a","id":"b","platform":"p","label":"l","ready":true})", ""},
      {T, R"({"x":1,"x":2,"id":"a","platform":"p","label":"l","ready":true})", ""},
      // Wrong shapes.
      {T, R"("acc")", "invalid type: string \"acc\", expected struct Account at line 1 column 5"},
      {V, R"("acc")", "invalid type: string \"acc\", expected struct Account"},
      {T, "null", "invalid type: null, expected struct Account at line 1 column 4"},
      {T, "  12", "invalid type: integer `12`, expected struct Account at line 1 column 4"},
      {T, "", "EOF while parsing a value at line 1 column 0"},
      {T, "   ", "EOF while parsing a value at line 1 column 3"},
      {T, "x", "expected value at line 1 column 1"},
      {T, "nul", "EOF while parsing a value at line 1 column 3"},
      {T, "nulx", "expected ident at line 1 column 4"},
  });
  // The reported length is the index of the first required field that is missing, not the size of
  // the array. In ["x"] index 1 is b, which takes its default, and index 2 is c, which has none,
  // so the error says 2 although the array holds one element.
  check_rows<fx::Trio>({
      {T, R"(["x"])", "invalid length 2, expected struct Trio with 3 elements at line 1 column 5"},
      {V, R"(["x"])", "invalid length 2, expected struct Trio with 3 elements"},
      {T, R"(["x",1,true])", ""},
      {T, R"({"a":"x","c":false})", ""},
  });
  // An optional field accepts null and y does not, although y is defaulted: a default covers an
  // absent key, not a null value.
  check_rows<fx::Opt>({
      {T, "{}", ""},
      {V, "{}", ""},
      {T, R"({"x":null})", ""},
      {T, "[null]", ""},
      {T, "[]", "invalid length 0, expected struct Opt with 2 elements at line 1 column 2"},
      {V, "[]", "invalid length 0, expected struct Opt with 2 elements"},
      {T, R"({"y":null})", "invalid type: null, expected u8 at line 1 column 9"},
      {V, R"({"y":null})", "invalid type: null, expected u8"},
  });
  // optional_default lets the array end before b, but a is still required, so [] fails at index 0.
  check_rows<fx::OptDefault>({
      {T, R"(["a"])", ""},
      {V, R"(["a"])", ""},
      {T, "[]", "invalid length 0, expected struct OptDefault with 2 elements at line 1 column 2"},
  });
  // Unknown::Deny turns a stray key into an error that lists the known fields in descriptor order.
  // 128 is an integer just past the i8 maximum of 127, so it is an invalid value, while 1.5 is the
  // wrong kind of number and so an invalid type.
  check_rows<fx::Grade>({
      {T, "[]", ""},
      {T, "[1,2]", ""},
      {T, "[1,2,3,4,5]", "trailing characters at line 1 column 10"},
      {T, R"({"warmth":10,"hue":5})", "unknown field `hue`, expected one of `warmth`, `contrast`, `saturation`, `brightness` at line 1 column 18"},
      {T, R"({"warmth":10,"hue" : 5})", "unknown field `hue`, expected one of `warmth`, `contrast`, `saturation`, `brightness` at line 1 column 19"},
      {V, R"({"warmth":10,"hue":5})", "unknown field `hue`, expected one of `warmth`, `contrast`, `saturation`, `brightness`"},
      {T, R"({"warmth":128})", "invalid value: integer `128`, expected i8 at line 1 column 13"},
      {T, R"({"warmth":1.5})", "invalid type: floating point `1.5`, expected i8 at line 1 column 13"},
  });
  // The list of known names changes wording with its size: two are joined by "or", four are
  // introduced by "one of", and a record without fields says "there are no fields".
  check_rows<fx::Pair>({
      {T, R"({"a":"x","c":1})", "unknown field `c`, expected `a` or `b` at line 1 column 12"},
  });
  // A record without fields still has an array form, and [] is its exact length.
  check_rows<fx::Empty>({
      {T, R"({"c":1})", "unknown field `c`, there are no fields at line 1 column 4"},
      {T, "[]", ""},
  });
}

// The two sources can report different errors for one input, because each stops at the first
// failure it meets. With {"b":true,"a":1} the text reader stops at the boolean in b, while the
// value reader visits a first and complains about the integer. Changing the order in which either
// reader visits members changes these messages.
TEST(ReadRules, OrderOfChecksBySource) {
  // Both members wrong: the value form visits keys in byte order, the text in written order.
  check_rows<fx::Pair>({
      {V, R"({"b":1,"a":1})", "invalid type: integer `1`, expected a string"},
      {T, R"({"b":1,"a":1})", "invalid type: integer `1`, expected a string at line 1 column 6"},
      {T, R"({"b":true,"a":1})", "invalid type: boolean `true`, expected a string at line 1 column 9"},
      {V, R"({"b":true,"a":1})", "invalid type: integer `1`, expected a string"},
      // An unknown key is met before or after the known ones by the same orders.
      {V, R"({"z":1,"a":2})", "invalid type: integer `2`, expected a string"},
      {T, R"({"z":1,"a":2})", "unknown field `z`, expected `a` or `b` at line 1 column 4"},
  });
}

TEST(ReadRules, Numbers) {
  // Kind is checked before range. 2.0 is a float and is refused for u8 as a type, even though its
  // value would fit, while 256 is an integer and is refused as a value. -0 counts as a float since
  // an integer cannot keep its sign. Floats are echoed in the engine's own spelling, not as
  // written: 1e2 comes back as 100.0, and 1e16 stays 1e16.
  check_rows<fx::Numbers>({
      {T, R"({"u32":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
      {V, R"({"u32":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {T, R"({"u64":-0})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 9"},
      {V, R"({"u64":-0})", "invalid type: floating point `-0.0`, expected u64"},
      {T, R"({"u8":256})", "invalid value: integer `256`, expected u8 at line 1 column 9"},
      {V, R"({"u8":256})", "invalid value: integer `256`, expected u8"},
      {V, R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
      {V, R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {T, R"({"u8":2.0})", "invalid type: floating point `2.0`, expected u8 at line 1 column 9"},
      {T, R"({"count":-1})", "invalid value: integer `-1`, expected usize at line 1 column 11"},
      {T, R"({"u64":18446744073709551615,"i64":-9223372036854775808})", ""},
      // Beyond both integer ranges: a float, so the integer field sees the wrong type.
      {T, R"({"u64":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
      {T, R"({"i64":-9223372036854775809})", "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 27"},
      {T, R"({"u32":"20"})", "invalid type: string \"20\", expected u32 at line 1 column 11"},
      {V, R"({"u32":"20"})", "invalid type: string \"20\", expected u32"},
      {T, R"({"f64":1e16,"f32":3})", ""},
      {T, R"({"f64":true})", "invalid type: boolean `true`, expected f64 at line 1 column 11"},
      {T, R"({"i8":-129})", "invalid value: integer `-129`, expected i8 at line 1 column 10"},
      {T, R"({"i8":1e2})", "invalid type: floating point `100.0`, expected i8 at line 1 column 9"},
      {T, R"({"i32":1e16})", "invalid type: floating point `1e16`, expected i32 at line 1 column 11"},
      {T, R"({"i32":1.5e-7})", "invalid type: floating point `1.5e-7`, expected i32 at line 1 column 13"},
  });
}

// Checks that the usize option still reaches the error text when the number sits inside
// std::optional, in the object form and in the array form.
TEST(ReadRules, OptionalCount) {
  // An optional count is named "usize" by every source; a plain optional 64-bit number stays "u64".
  check_rows<fx::Limits>({
      {T, R"({"limit":null})", ""},
      {V, R"([3])", ""},
      {T, R"({"limit":-1})", "invalid value: integer `-1`, expected usize at line 1 column 11"},
      {V, R"({"limit":-1})", "invalid value: integer `-1`, expected usize"},
      {T, R"({"limit":3.0})", "invalid type: floating point `3.0`, expected usize at line 1 column 12"},
      {V, R"({"limit":3.0})", "invalid type: floating point `3.0`, expected usize"},
      {V, R"({"limit":"3"})", "invalid type: string \"3\", expected usize"},
      {T, R"([true])", "invalid type: boolean `true`, expected usize at line 1 column 5"},
      {T, R"({"bytes":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {V, R"({"bytes":3.0})", "invalid type: floating point `3.0`, expected u64"},
  });
  // 18446744073709551615 is the u64 maximum. A detour through double would round it up by one to
  // 2^64, so the exact comparison shows that the integer is kept as an integer.
  const auto read = pjson::from_text<fx::Limits>(R"({"limit":18446744073709551615})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->limit, std::optional<std::uint64_t>(18446744073709551615u));
  // An empty optional is written as null rather than left out, and the fields come out in
  // descriptor order.
  EXPECT_EQ(pjson::to_text(fx::Limits{7, std::nullopt}), R"({"limit":7,"bytes":null})");
}

TEST(ReadRules, Syntax) {
  // Reading into a free-form JSON value accepts whatever is well formed, so the errors here come
  // from syntax alone. An error at a wrong byte gives that byte's column, and one at the end of
  // input gives the last byte's: "[1,]" fails at column 4 and "[1," at column 3. Too large a
  // number is refused, but one too small for a double, such as 1e-400, is read as zero. The bytes
  // ED A0 80 would encode a surrogate, which UTF-8 does not allow, so they fail like a stray FF.
  check_rows<nlohmann::json>({
      {T, "[1,]", "trailing comma at line 1 column 4"},
      {T, R"({"a":1,})", "trailing comma at line 1 column 8"},
      {T, "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {T, R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {T, R"({"a" 1})", "expected `:` at line 1 column 6"},
      {T, R"({a:1})", "key must be a string at line 1 column 2"},
      {T, "[", "EOF while parsing a list at line 1 column 1"},
      {T, "[1,", "EOF while parsing a value at line 1 column 3"},
      {T, "{", "EOF while parsing an object at line 1 column 1"},
      {T, R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {T, "tru", "EOF while parsing a value at line 1 column 3"},
      {T, "trux", "expected ident at line 1 column 4"},
      {T, "01", "invalid number at line 1 column 2"},
      {T, "1.", "EOF while parsing a value at line 1 column 2"},
      {T, "1.x", "invalid number at line 1 column 3"},
      {T, "1e", "EOF while parsing a value at line 1 column 2"},
      {T, "1ex", "invalid number at line 1 column 3"},
      {T, "-x", "invalid number at line 1 column 2"},
      {T, "+1", "expected value at line 1 column 1"},
      {T, "NaN", "expected value at line 1 column 1"},
      {T, "1e400", "number out of range at line 1 column 5"},
      {T, "[1e-400]", ""},
      {T, R"("a\qb")", "invalid escape at line 1 column 4"},
      {T, "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {T, R"("\ud800x")", "lone leading surrogate in hex escape at line 1 column 8"},
      {T, R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {T, R"("\udc00")", "invalid unicode code point at line 1 column 7"},
      {T, R"("\u12)", "unexpected end of hex escape at line 1 column 5"},
      {T, "\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {T, "\"ab\xc3\"", "invalid unicode code point at line 1 column 4"},
      {T, "{\"k\xed\xa0\x80\":1}", "invalid unicode code point at line 1 column 4"},
      {T, "1 2", "trailing characters at line 1 column 3"},
      {T, "[1]\n\r\t ", ""},
      {T, "\n\n  [1,\n x]", "expected value at line 4 column 2"},
      {T, "// c\n1", "expected value at line 1 column 1"},
      {T, "'a'", "expected value at line 1 column 1"},
      {T, "\xEF\xBB\xBF" "1", "expected value at line 1 column 1"},
  });
}

// zz is no field of Trio, whose descriptor skips unknown keys, so its value goes through the
// skipping path. The inputs also lack the required a and c, but the syntax error is met first and
// is the one reported.
TEST(ReadRules, SkippedValueSyntax) {
  // The value of an ignored key is checked with the same messages and positions as any value.
  const std::vector<Row> rows = {
      {T, R"({"zz":[1,],"b":2})", "trailing comma at line 1 column 10"},
      {T, R"({"zz":{"a":1,},"b":2})", "trailing comma at line 1 column 14"},
      {T, R"({"zz":[[1,]]})", "trailing comma at line 1 column 11"},
      {T, R"({"zz":{"a":1,)", "EOF while parsing a value at line 1 column 13"},
      {T, R"({"zz":[1,)", "EOF while parsing a value at line 1 column 9"},
      {T, R"({"zz":{"a":1,2})", "key must be a string at line 1 column 14"},
      {T, R"({"zz":-)", "EOF while parsing a value at line 1 column 7"},
      {T, R"({"zz":1.)", "EOF while parsing a value at line 1 column 8"},
      {T, R"({"zz":1e)", "EOF while parsing a value at line 1 column 8"},
      {T, R"({"zz":1e+)", "EOF while parsing a value at line 1 column 9"},
      {T, R"({"zz":-x})", "invalid number at line 1 column 8"},
      {T, R"({"zz":1.x})", "invalid number at line 1 column 9"},
  };
  for (const auto& row : rows) {
    // Each row runs twice: once through the typed reader, which skips zz, and once through
    // parse_value, which builds it. Both must stop at the same column, as with {"zz":[1,],"b":2},
    // where the bracket after the comma is column 10.
    EXPECT_EQ(outcome<fx::Trio>(row.src, row.input), row.expected) << row.input;
    // The value parser reads the same text to the same error.
    EXPECT_EQ(outcome<fx::Trio>(V, row.input), std::string("parse: ") + row.expected) << row.input;
  }
}

TEST(ReadRules, Enums) {
  // A variant is written either as its name or as an object with that name as the only key and
  // null as the value. In the object form the name is checked before the value is read, so
  // {"bold":5} fails on the name at column 17 and the 5 is not looked at. A second key is an error
  // at column 22, the end of the first null, because the reader only peeks at the comma. The array
  // row reports length 2, the index of the missing margin_pct.
  check_rows<fx::Placement>({
      {T, R"({"corner":"top_left","width_pct":1,"margin_pct":2})", ""},
      {T, R"({"corner":{"auto":null},"width_pct":1,"margin_pct":2})", ""},
      {V, R"({"corner":{"auto":null},"width_pct":1,"margin_pct":2})", ""},
      {T, R"({"corner":"center"})",
       "unknown variant `center`, expected one of `top_left`, `top_right`, `bottom_left`, `bottom_right`, `auto` at line 1 column 18"},
      {V, R"({"corner":"center"})",
       "unknown variant `center`, expected one of `top_left`, `top_right`, `bottom_left`, `bottom_right`, `auto`"},
      // Wrong kind: the text form says "expected value", the value form names the found value.
      {T, R"({"corner":3})", "expected value at line 1 column 11"},
      {V, R"({"corner":3})", "invalid type: integer `3`, expected string or map"},
      {T, R"({"corner":null})", "expected value at line 1 column 11"},
      {V, R"({"corner":null})", "invalid type: null, expected string or map"},
      {T, R"({"corner":{"auto":1}})", "invalid type: integer `1`, expected unit at line 1 column 19"},
      {V, R"({"corner":{"auto":{}}})", "invalid type: map, expected unit"},
      {V, R"({"corner":{}})", "invalid value: map, expected map with a single key"},
      {V, R"({"corner":{"auto":null,"top_left":null}})", "invalid value: map, expected map with a single key"},
      {T, R"({"corner":{"auto":null,"top_left":null}})", "expected value at line 1 column 22"},
      {T, R"({"corner":{"auto":null)", "EOF while parsing an object at line 1 column 22"},
      // The object form's key is a key: anything but a string there is a syntax error.
      {T, R"({"corner":{1:null}})", "key must be a string at line 1 column 12"},
      {T, R"({"corner":{ null:null}})", "key must be a string at line 1 column 13"},
      {T, R"({"corner":{})", "expected value at line 1 column 12"},
      {T, R"({"corner":{)", "EOF while parsing an object at line 1 column 11"},
      {T, R"({"corner":{"bold":5}})",
       "unknown variant `bold`, expected one of `top_left`, `top_right`, `bottom_left`, `bottom_right`, `auto` at line 1 column 17"},
      {T, R"({"corner":"auto","width_pct":1})", "missing field `margin_pct` at line 1 column 31"},
      {T, R"(["auto",1])", "invalid length 2, expected struct LogoPlacement with 3 elements at line 1 column 10"},
  });
  // Null is taken by the optional and leaves it empty. Other input goes to the enum's own rules,
  // including the object form and its unit check.
  check_rows<std::optional<fx::Address>>({
      {T, "null", ""},
      {V, "null", ""},
      {T, R"("")", "unknown variant ``, expected `formal` or `friendly` at line 1 column 2"},
      {T, R"({"friendly":null})", ""},
      {V, R"({"friendly":{}})", "invalid type: map, expected unit"},
  });
}

TEST(ReadRules, NestingBudget) {
  // Builds n records inside one another, each the single child of the one around it; the innermost
  // list is empty. Opening and closing are written in two passes so that the brackets match.
  auto nested = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += R"({"kids":[)";
    for (int i = 0; i < n; ++i) s += "]}";
    return s;
  };
  // Every record and every list counts: each {"kids":[ opens two containers.
  EXPECT_EQ(outcome<fx::Tree>(T, nested(63)), "");
  // 63 levels open 126 containers and read. The 64th record is container 127, still within the
  // limit, and its list is number 128. One level takes 9 characters, so that bracket is at column
  // 64 * 9 = 576.
  const std::string deep = nested(64);  // the 128th container is the 64th record's list
  EXPECT_EQ(outcome<fx::Tree>(T, deep), "recursion limit exceeded at line 1 column " + std::to_string(64 * 9));

  // The same limit on bare arrays: 127 open brackets read and the 128th is refused right where it
  // opens, at column 128.
  std::string arrays(127, '[');
  arrays += std::string(127, ']');
  EXPECT_EQ(outcome<nlohmann::json>(T, arrays), "");
  std::string too_deep(128, '[');
  too_deep += std::string(128, ']');
  EXPECT_EQ(outcome<nlohmann::json>(T, too_deep), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(pjson::parse_value(too_deep).error().text(), "recursion limit exceeded at line 1 column 128");

  // The value of an ignored key is only checked for syntax: its depth does not count.
  std::string skipped = R"({"other":)" + std::string(200, '[') + std::string(200, ']') + "}";
  // The same text gives opposite results by source. Tree does not know the key and skips the 200
  // brackets, whereas parse_value has to build them and hits the limit.
  EXPECT_EQ(outcome<fx::Tree>(T, skipped), "");
  EXPECT_FALSE(pjson::parse_value(skipped));
}

TEST(ReadRules, NestedValuesAndAny) {
  // The pairs list mixes the object and array forms of a record, and the grades map does the same.
  // The key x is repeated here, which is allowed because it is a map key and not a record field.
  auto r = pjson::from_text<fx::Nest>(
      R"({"name":"n","pairs":[{"a":"1","b":"2"},["3","4"]],"grades":{"x":[1],"y":{"warmth":-3},"x":[2]},)"
      R"("address":"formal","extra":{"k":[1,-2,2.5,"s",null,true]},"grid":[[1,2],[]]})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->pairs.size(), 2u);
  EXPECT_EQ(r->pairs[1].b, "4");
  EXPECT_EQ(r->grades.size(), 2u);
  EXPECT_EQ(r->grades["x"].warmth, 2);  // a repeated map key keeps the later value
  EXPECT_EQ(r->address, fx::Address::Formal);
  EXPECT_EQ(pjson::value_to_text(r->extra), R"({"k":[1,-2,2.5,"s",null,true]})");
  EXPECT_EQ(r->grid[0][1], 2);

  // The first failure anywhere ends the read with that failure.
  EXPECT_EQ(outcome<fx::Nest>(T, R"({"name":"n","pairs":[{"a":"1","b":"2","c":3}]})"),
            "unknown field `c`, expected `a` or `b` at line 1 column 41");
  EXPECT_EQ(outcome<fx::Nest>(V, R"({"name":"n","pairs":[{"a":"1","b":"2","c":3}]})"),
            "unknown field `c`, expected `a` or `b`");
  // A container of the wrong kind is reported before its bracket is consumed, so the column is
  // that of the colon, 20, and not that of the brace at 21. Scalars differ: they are read first
  // and reported at their last byte.
  EXPECT_EQ(outcome<fx::Nest>(T, R"({"name":"n","pairs":{}})"), "invalid type: map, expected a sequence at line 1 column 20");
  EXPECT_EQ(outcome<fx::Nest>(V, R"({"name":"n","pairs":null})"), "invalid type: null, expected a sequence");
  EXPECT_EQ(outcome<fx::Nest>(T, R"({"name":"n","grades":[]})"), "invalid type: sequence, expected a map at line 1 column 21");
}

// Covers three ways to give a default: a number and a string fixed in the descriptor, and a
// function it names.
TEST(ReadRules, FixedAndNamedDefaults) {
  auto r = pjson::from_text<fx::Defaults>("{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->strength, 0.85);
  EXPECT_EQ(r->action, "send");
  EXPECT_EQ(r->preference, "cloud");
  // An empty array has no element for any field, so the defaults must also apply by position, not
  // only for absent keys.
  auto a = pjson::from_value<fx::Defaults>(nlohmann::json::array());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->preference, "cloud");
}

TEST(ReadRules, ShellTexts) {
  // The error is taken from the value reader, so the finished message has no line or column in it.
  auto e = pjson::from_value<fx::Account>(nlohmann::json("x")).error();
  EXPECT_EQ(pjson::shell_invalid_args("account", "account_add", e),
            "invalid args `account` for command `account_add`: invalid type: string \"x\", expected struct Account");
  // shell_missing_key supplies the inner message, which has to be wrapped in a JsonError before
  // shell_invalid_args can put its prefix in front.
  EXPECT_EQ(pjson::shell_invalid_args("batchId", "batch_cancel",
                                      pjson::JsonError(pjson::shell_missing_key("batch_cancel", "batchId"))),
            "invalid args `batchId` for command `batch_cancel`: command batch_cancel missing required key batchId");
}

}  // namespace

namespace {

// An enum with no enumerators, to reach the wording used when there is no variant to list.
enum class Nothing {};

}  // namespace

// The anonymous namespace is closed and reopened around this because a specialisation of a pjson
// template cannot be declared inside it. It must also come before the first read of Nothing, which
// would otherwise instantiate the primary template.
template <>
struct pjson::DescribeEnum<Nothing> {
  static constexpr auto desc = pjson::enumeration<Nothing>("Nothing");
};

namespace {

TEST(ParseValue, NumberClasses) {
  using vt = nlohmann::json::value_t;
  // Hides the file-level Row inside this test, as these cases compare a stored type instead of an
  // error text.
  struct Row {
    const char* text;
    vt type;
  };
  // Pins which of three types a number gets. Integers from 0 to 2^64 - 1 are unsigned and negative
  // ones down to -2^63 are signed; one step beyond either end turns into a float. So does any text
  // with a point or exponent, and -0.
  for (const auto& r : std::vector<Row>{{"0", vt::number_unsigned},
                                        {"18446744073709551615", vt::number_unsigned},
                                        {"18446744073709551616", vt::number_float},
                                        {"-1", vt::number_integer},
                                        {"-9223372036854775808", vt::number_integer},
                                        {"-9223372036854775809", vt::number_float},
                                        {"-0", vt::number_float},
                                        {"1.0", vt::number_float},
                                        {"1e2", vt::number_float}}) {
    auto v = pjson::parse_value(r.text);
    ASSERT_TRUE(v) << r.text;
    EXPECT_EQ(v->type(), r.type) << r.text;
  }
  // The sign bit is tested because -0.0 == 0.0 holds, so a plain comparison would pass even if the
  // sign were lost.
  EXPECT_TRUE(std::signbit(pjson::parse_value("-0")->get<double>()));
  // A number too small for a double becomes zero but must keep its minus sign.
  EXPECT_TRUE(std::signbit(pjson::parse_value("-1e-400")->get<double>()));
  EXPECT_EQ(pjson::parse_value("1e-400")->get<double>(), 0.0);
  EXPECT_EQ(pjson::parse_value("-1e400").error().text(), "number out of range at line 1 column 6");
  // Thirty digits overflow both integer types, so the value becomes the nearest double instead of
  // an error.
  EXPECT_EQ(pjson::parse_value("123456789012345678901234567890").value().get<double>(), 1.2345678901234568e29);
}

TEST(ReadRules, InvalidUtf8ByMode) {
  // Text mode stops at the ill-formed byte; Bytes mode (and parse_value) report it after the string.
  const std::string bad = "[\"a\xff b\", 1]";
  // In the input the bad byte is column 4 and the closing quote column 7. Text mode reports the
  // first and Bytes mode the second, so the two positions tell the modes apart.
  EXPECT_EQ(pjson::from_text<nlohmann::json>(bad).error().text(), "invalid unicode code point at line 1 column 4");
  EXPECT_EQ(pjson::from_text<nlohmann::json>(bad, pjson::Mode::Bytes).error().text(),
            "invalid unicode code point at line 1 column 7");
  EXPECT_EQ(pjson::parse_value(bad).error().text(), "invalid unicode code point at line 1 column 7");
  // Also inside a value that is only skipped.
  EXPECT_EQ(pjson::from_text<fx::Opt>("{\"z\":\"\xc0\xaf\"}", pjson::Mode::Bytes).error().text(),
            "invalid unicode code point at line 1 column 9");
}

// In a built value a repeated key is no error, unlike a repeated record field in the text reader.
// The output also has a before b, the sorted key order.
TEST(ParseValue, RepeatedKeysKeepTheLaterValue) {
  auto v = pjson::parse_value(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(pjson::value_to_text(*v), R"({"a":3,"b":2})");
}

TEST(ReadRules, EnumWithoutVariants) {
  // The name is still read in full before it is refused, which puts the error at the closing
  // quote, column 3.
  EXPECT_EQ(pjson::from_text<Nothing>(R"("x")").error().text(), "unknown variant `x`, there are no variants at line 1 column 3");
}

}  // namespace

namespace {

// The generator has a fixed seed, and its sequence is set by the standard, so a failing text turns
// up again on the next run.
TEST(ParseValue, FloatsRoundCorrectly) {
  // Decimal texts of many shapes read exactly as the standard library's correctly rounded reader.
  std::mt19937_64 rng(42);
  // Builds an optional sign, up to nine integer digits, a fraction in about two of three cases and
  // an exponent from -30 to 29 in about half. These ranges stay far from overflow, so each text
  // must parse.
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    if (rng() % 2) s += '-';
    s += std::to_string(rng() % 1000000000);
    if (rng() % 3) s += "." + std::to_string(rng() % 100000000);
    if (rng() % 2) s += "e" + std::to_string(static_cast<int>(rng() % 60) - 30);
    // A text with neither point nor exponent would be stored as an integer and miss the float
    // path, so it gets a fraction.
    if (s.find_first_of(".e") == std::string::npos) s += ".5";
    double expected = 0;
    std::from_chars(s.data(), s.data() + s.size(), expected);
    auto v = pjson::parse_value(s);
    ASSERT_TRUE(v) << s;
    EXPECT_EQ(v->get<double>(), expected) << s;
  }
  // And every double written by the engine reads back to itself.
  for (int i = 0; i < 20000; ++i) {
    double d;
    const std::uint64_t bits = rng();
    // Copying random bits into the double reaches the whole range of exponents, including
    // subnormals, which the decimal texts above do not.
    std::memcpy(&d, &bits, sizeof d);
    // NaN and the infinities are skipped, since JSON has no number for them to be read back from.
    if (!std::isfinite(d)) continue;
    const std::string text = pjson::to_text(d);
    auto back = pjson::from_text<double>(text);
    ASSERT_TRUE(back) << text;
    // Compares bytes rather than values, so that a zero which loses its sign on the way is
    // noticed.
    EXPECT_EQ(std::memcmp(&*back, &d, sizeof d), 0) << text;
  }
}

}  // namespace
