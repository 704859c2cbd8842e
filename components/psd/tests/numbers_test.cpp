// Descriptor numbers read as their fields: what is not a number is dropped, what lies outside the
// field's range is brought within it, and both are named for the warnings.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "psd/adjustments.hpp"
#include "psd/document.hpp"
#include "psd/numbers.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

psd::DescValue number(double v, psd::DescValue::Type t = psd::DescValue::Type::UnitFloat) {
  psd::DescValue out;
  out.type = t;
  out.tag = t == psd::DescValue::Type::Double ? "doub" : "UntF";
  out.number = v;
  return out;
}

psd::Descriptor colour(double r, double g, double b) {
  psd::Descriptor d;
  d.class_id = "RGBC";
  d.items = {{"Rd  ", number(r, psd::DescValue::Type::Double)},
             {"Grn ", number(g, psd::DescValue::Type::Double)},
             {"Bl  ", number(b, psd::DescValue::Type::Double)}};
  return d;
}

TEST(DescriptorNumbers, EachFieldKeepsItsRange) {
  const struct {
    const char* what;
    const psd::NumberField& field;
    double stored;
    std::optional<double> read;
    bool out_of_range;
  } cases[] = {
      {"a component in range", psd::kColourComponent, 128.5, 128.5, false},
      {"a component's ends", psd::kColourComponent, 255, 255, false},
      {"a component over", psd::kColourComponent, 300, 255, true},
      {"a component under", psd::kColourComponent, -1e308, 0, true},
      {"a component not a number", psd::kColourComponent, kNaN, std::nullopt, true},
      {"an opacity over", psd::kPercentage, 1e308, 100, true},
      {"an opacity infinite", psd::kPercentage, kInf, std::nullopt, true},
      {"an angle within a turn", psd::kAngle, -359.5, -359.5, false},
      {"an angle past a turn", psd::kAngle, 480, 120, true},
      {"an angle past a turn back", psd::kAngle, -480, -120, true},
      {"a huge angle", psd::kAngle, 1e308, std::fmod(1e308, 360.0), true},
      {"an angle infinite", psd::kAngle, -kInf, std::nullopt, true},
      {"a length past the engine's", psd::kLength, 5000, 1000, true},
      {"a negative length", psd::kLength, -3, 0, true},
      {"the effects scale under", psd::kEffectsScale, 0, 1, true},
      {"a pattern scale over", psd::kPatternScale, 1e9, 1000, true},
      {"a gradient scale in range", psd::kGradientScale, 150, 150, false},
      {"a position far off", psd::kPosition, -1e308, -300000, true},
  };
  for (const auto& c : cases) {
    const psd::CheckedNumber n = psd::check_number(c.stored, c.field);
    EXPECT_EQ(n.value, c.read) << c.what;
    EXPECT_EQ(n.out_of_range, c.out_of_range) << c.what;
  }
}

TEST(DescriptorNumbers, ReadByKey) {
  psd::Descriptor d;
  psd::DescValue whole;
  whole.type = psd::DescValue::Type::Integer;
  whole.tag = "long";
  whole.integer = 720;
  psd::DescValue text;
  text.type = psd::DescValue::Type::Text;
  text.tag = "TEXT";
  text.text = "90";
  d.items = {{"Angl", whole}, {"lagl", text}, {"Opct", number(kNaN)}};

  const auto angle = psd::read_number(d, "Angl", psd::kAngle);
  EXPECT_EQ(angle.value, 0.0);  // a 'long' is a number too
  EXPECT_TRUE(angle.out_of_range);
  for (const char* key : {"lagl", "Dstn"}) {  // not a number's type, or absent: nothing, and nothing to say
    const auto n = psd::read_number(d, key, psd::kAngle);
    EXPECT_FALSE(n.value) << key;
    EXPECT_FALSE(n.out_of_range) << key;
  }

  psd::NumberChecks checks;
  EXPECT_EQ(checks.read(d, "Opct", psd::kPercentage, 75), 75);
  EXPECT_EQ(checks.read(d, "Angl", psd::kAngle, 0), 0);
  EXPECT_EQ(checks.read(d, "Dstn", psd::kLength, 5), 5);
  EXPECT_EQ(checks.read(d, "Opct", psd::kPercentage, 75), 75);  // named once
  EXPECT_EQ(checks.list(), "percentage 'Opct', angle 'Angl'");
  EXPECT_EQ(checks.warning("layer \"A\": the drop shadow effect"),
            "layer \"A\": the drop shadow effect has numbers out of range, drawn within range: percentage 'Opct', "
            "angle 'Angl'");
  EXPECT_FALSE(psd::NumberChecks().warning("layer \"A\""));
}

TEST(DescriptorNumbers, Colours) {
  psd::Descriptor floats;
  floats.items = {{"redFloat", number(0.5)}, {"greenFloat", number(2)}, {"blueFloat", number(0)}};
  psd::Descriptor grey;
  grey.class_id = "Grsc";
  grey.items = {{"Gry ", number(-20)}};
  const struct {
    const char* what;
    psd::Descriptor d;
    std::optional<psd::Color> read;
    const char* named;
  } cases[] = {
      {"in range", colour(10, 20, 30), psd::Color{10, 20, 30}, ""},
      {"a component over", colour(10, 400, 30), psd::Color{10, 255, 30}, "colour component 'Grn'"},
      // A component that is not a number leaves no colour: the reader's default is drawn.
      {"a component not a number", colour(kNaN, 20, 30), std::nullopt, "colour component 'Rd'"},
      {"fractions", floats, psd::Color{127.5, 255, 0}, "colour component 'greenFloat'"},
      {"grey", grey, psd::Color{255, 255, 255, true}, "grey 'Gry'"},
      {"none of them", psd::Descriptor{}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    psd::NumberChecks checks;
    EXPECT_EQ(psd::read_colour(c.d, checks), c.read) << c.what;
    EXPECT_EQ(checks.list(), c.named) << c.what;
  }
}

}  // namespace

namespace {

// The exposure adjustment's block: a version, then exposure, offset and gamma as big-endian floats.
psd::Layer exposure_layer(float exposure, float offset, float gamma) {
  std::string data("\0\x01", 2);
  for (const float f : {exposure, offset, gamma}) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 3; i >= 0; --i) data.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
  psd::Layer l;
  psd::TaggedBlock b;
  b.key = "expA";
  b.data = std::move(data);
  l.blocks.push_back(std::move(b));
  return l;
}

// Each field of the binary block is read as a descriptor's field is: what is not a number takes
// its default, what lies beyond the settings' range is brought within it, and each is named; the
// other fields are drawn as stored.
TEST(DescriptorNumbers, ExposureFieldsAreDefaultedOneByOne) {
  constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kFloatInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    float exposure, offset, gamma;
    psd::Exposure read;
    const char* named;
  } cases[] = {
      {"as stored", 1.5F, 0.25F, 2, {1.5, 0.25, 2}, ""},
      {"exposure not a number", kFloatNaN, 0.25F, 2, {0, 0.25, 2}, "exposure 'Exps'"},
      {"offset infinite", 1.5F, -kFloatInf, 2, {1.5, 0, 2}, "offset 'Ofst'"},
      {"gamma not a number, exposure beyond", 40, 0, kFloatNaN, {20, 0, 1}, "exposure 'Exps', gamma 'gammaCorrection'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    psd::NumberChecks checks;
    const auto a = psd::read_adjustment(exposure_layer(c.exposure, c.offset, c.gamma), {}, &checks);
    ASSERT_TRUE(a && *a) << (a ? "no adjustment" : a.error().message);
    const auto* e = std::get_if<psd::Exposure>(&**a);
    ASSERT_NE(e, nullptr);
    EXPECT_DOUBLE_EQ(e->exposure, c.read.exposure);
    EXPECT_DOUBLE_EQ(e->offset, c.read.offset);
    EXPECT_DOUBLE_EQ(e->gamma, c.read.gamma);
    EXPECT_EQ(checks.list(), c.named);
  }
}

}  // namespace
