// The descriptor and text-engine trees: each value type read, written and read again; malformed
// engine text refused.

#include <gtest/gtest.h>

#include <cmath>

#include "psd/descriptor.hpp"
#include "psd/engine_data.hpp"

namespace {

psd::DescValue value(psd::DescValue::Type t, const char* tag) {
  psd::DescValue v;
  v.type = t;
  v.tag = tag;
  return v;
}

TEST(Descriptor, EveryTypeSurvivesWriteAndRead) {
  using T = psd::DescValue::Type;
  psd::Descriptor inner;
  inner.class_id = "RGBC";
  auto red = value(T::Double, "doub");
  red.number = 12.5;
  inner.items.push_back({"Rd  ", red});

  psd::Descriptor d;
  d.name = "نام";
  d.class_id = "TxLr";
  auto obj = value(T::Descriptor, "Objc");
  obj.object = std::make_shared<psd::Descriptor>(inner);
  auto unit = value(T::UnitFloat, "UntF");
  unit.text = "#Pxl", unit.number = -3.25;
  auto units = value(T::UnitFloats, "UnFl");
  units.text = "#Pnt", units.numbers = {1, 2, 3};
  auto text = value(T::Text, "TEXT");
  text.text = "سلام\rworld";
  auto en = value(T::Enum, "enum");
  en.text = "Ornt", en.enum_value = "Hrzn";
  auto lng = value(T::Integer, "long");
  lng.integer = -7;
  auto big = value(T::LargeInteger, "comp");
  big.integer = 1LL << 40;
  auto flag = value(T::Boolean, "bool");
  flag.boolean = true;
  auto cls = value(T::Class, "type");
  cls.text = "Clr ";
  auto raw = value(T::RawData, "tdta");
  raw.text = std::string("\0\1\2<<", 5);
  auto list = value(T::List, "VlLs");
  list.list = {lng, text, obj};
  auto ref = value(T::Reference, "obj ");
  ref.refs = {{"Enmr", "Lyr ", "Trgt"}, {"indx", "", "3"}};
  auto arr = value(T::ObjectArray, "ObAr");
  arr.object = std::make_shared<psd::Descriptor>(inner);
  // Keys longer than four characters are stored with their length.
  for (auto& [k, v] : std::vector<std::pair<std::string, psd::DescValue>>{
           {"Clr ", obj}, {"unit", unit}, {"unitsList", units}, {"Txt ", text}, {"Ornt", en}, {"long", lng},
           {"comp", big}, {"bool", flag}, {"type", cls}, {"EngineData", raw}, {"list", list}, {"null", ref}, {"ObAr", arr}})
    d.items.push_back({k, v});

  const std::string bytes = psd::write_descriptor(d);
  std::size_t used = 0;
  const auto back = psd::read_descriptor(bytes + "tail", &used);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(back->name, "نام");
  EXPECT_EQ(back->class_id, "TxLr");
  ASSERT_EQ(back->items.size(), d.items.size());
  EXPECT_EQ(back->find("Clr ")->as_object()->find("Rd  ")->number, 12.5);
  EXPECT_EQ(back->find("unit")->text, "#Pxl");
  EXPECT_EQ(back->find("unit")->as_number(), -3.25);
  EXPECT_EQ(back->find("unitsList")->numbers, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(back->find("Txt ")->text, "سلام\rworld");
  EXPECT_EQ(back->find("Ornt")->enum_value, "Hrzn");
  EXPECT_EQ(back->find("long")->integer, -7);
  EXPECT_EQ(back->find("comp")->integer, 1LL << 40);
  EXPECT_TRUE(back->find("bool")->boolean);
  EXPECT_EQ(back->find("type")->text, "Clr ");
  EXPECT_EQ(back->find("EngineData")->text, raw.text);
  EXPECT_EQ(back->find("list")->list.size(), 3U);
  EXPECT_EQ(back->find("list")->list[2].as_object()->class_id, "RGBC");
  EXPECT_EQ(back->find("null")->refs, ref.refs);
  EXPECT_EQ(back->find("ObAr")->as_object()->find("Rd  ")->number, 12.5);
  EXPECT_EQ(psd::write_descriptor(*back), bytes);
}

TEST(EngineData, ValuesAndPaths) {
  using namespace std::string_literals;
  const std::string text =
      "\n\n<<\n\t/EngineDict\n\t<<\n\t\t/Editor << /Text (\xFE\xFF\x00H\x06\\)\x00\\\\) >>\n"
      "\t\t/Runs [ 1 .5 -.25 -3.0 true false /Name [ ] << >> ]\n\t>>\n>>"s;
  const auto v = psd::read_engine_data(text);
  ASSERT_TRUE(v) << v.error().message;
  // U+0048, U+0629 (its low byte an escaped ')') and U+005C (an escaped backslash).
  EXPECT_EQ(v->at({"EngineDict", "Editor", "Text"})->text, "Hة\\");
  const auto& runs = v->at({"EngineDict", "Runs"})->array;
  ASSERT_EQ(runs.size(), 9U);
  EXPECT_EQ(runs[0].number, 1);
  EXPECT_TRUE(runs[0].integral);
  EXPECT_EQ(runs[1].number, 0.5);
  EXPECT_EQ(runs[2].number, -0.25);
  EXPECT_FALSE(runs[3].integral);
  EXPECT_TRUE(runs[4].boolean);
  EXPECT_FALSE(runs[5].boolean);
  EXPECT_EQ(runs[6].text, "Name");
  EXPECT_EQ(runs[7].type, psd::EngineValue::Type::Array);
  EXPECT_EQ(runs[8].type, psd::EngineValue::Type::Dict);
  EXPECT_EQ(v->at({"EngineDict", "Missing"}), nullptr);

  const auto again = psd::read_engine_data(psd::write_engine_data(*v));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->at({"EngineDict", "Editor", "Text"})->text, "Hة\\");
  EXPECT_EQ(again->at({"EngineDict", "Runs"})->array[2].number, -0.25);
}

// UTF-16 strings come out as UTF-8 of one to four bytes a character: a pair of surrogates is one
// character, a surrogate alone is U+FFFD, the NULs a string ends in are dropped. Numbers are read
// alike written whole, with a fraction or in the short forms.
TEST(EngineData, StringsAndNumbersAreReadAsWritten) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string units;  // UTF-16BE after the byte-order mark
    std::string text;
  } strings[] = {
      {"ASCII", "\0A\0b"s, "Ab"},
      {"two bytes", "\x00\xE9\x06\x29"s, "\u00E9\u0629"},
      {"three bytes", "\x20\xAC\x20\x0C"s, "\u20AC\u200C"},
      {"a pair of surrogates", "\xD8\x3D\xDE\x00"s, "\U0001F600"},
      {"a high surrogate alone", "\xD8\x3D\0x"s, "\uFFFDx"},
      {"a low surrogate alone", "\xDE\x00"s, "\uFFFD"},
      {"ending in NULs", "\0a\0\0\0\0"s, "a"},
  };
  for (const auto& c : strings) {
    SCOPED_TRACE(c.what);
    std::string escaped;
    for (const char ch : c.units) {
      if (ch == '(' || ch == ')' || ch == '\\') escaped += '\\';
      escaped += ch;
    }
    const auto v = psd::read_engine_data("<< /T (\xFE\xFF" + escaped + ") >>");
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->get("T")->text, c.text);
  }
  const struct {
    const char* word;
    double number;
    bool integral;
  } numbers[] = {{"0", 0, true}, {"-0", -0.0, true}, {"42", 42, true}, {"-17", -17, true}, {"123456789012345", 123456789012345.0, true},
                 {"1234567890123456789", 1234567890123456789.0, true}, {"2.5", 2.5, false}, {"-.75", -0.75, false},
                 {".5", 0.5, false}, {"1e3", 1000, true}};
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.word);
    const auto v = psd::read_engine_data(std::string("<< /N ") + n.word + " >>");
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->get("N")->number, n.number);
    EXPECT_EQ(std::signbit(v->get("N")->number), std::signbit(n.number));
    EXPECT_EQ(v->get("N")->integral, n.integral);
  }
  for (const char* bad : {"+5", "--5", "-", "1.2.3", "-inf", "nan"}) EXPECT_FALSE(psd::read_engine_data(std::string("<< /N ") + bad + " >>")) << bad;
}

TEST(EngineData, MalformedTextIsRefused) {
  struct Case {
    const char* what;
    std::string text;
    psd::ErrorCode code;
  };
  const Case cases[] = {
      {"unterminated dictionary", "<< /A 1", psd::ErrorCode::Damaged},
      {"unterminated string", "<< /A (abc >>", psd::ErrorCode::Damaged},
      {"a key that is not a name", "<< A 1 >>", psd::ErrorCode::Damaged},
      {"a word that is not a number", "<< /A 1x2 >>", psd::ErrorCode::Damaged},
      {"empty", "", psd::ErrorCode::Damaged},
      {"nested past the limit", std::string(200, '[') + std::string(200, ']'), psd::ErrorCode::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto v = psd::read_engine_data(c.text);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().code, c.code);
  }
}

}  // namespace
