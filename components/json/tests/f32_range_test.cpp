// The f32_in_range field option: numbers beyond the f32 range are refused instead of read as
// infinity, by every reader alike.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixtures.hpp"

namespace {

// Both members have the same type and initialiser, so a difference between them in the test comes
// from the descriptor's options alone.
struct Margins {
  float plain = 0;
  float bounded = 0;
  friend bool operator==(const Margins&, const Margins&) = default;
};

}  // namespace

template <>
struct pjson::Describe<Margins> {
  // Both fields are defaulted, so a table row can give just one of them. Only bounded carries
  // f32_in_range, which leaves plain as the control.
  static constexpr auto desc = pjson::record<Margins>("Margins", pjson::Unknown::Deny,
                                                      pjson::fld<&Margins::plain>("plain", pjson::defaulted),
                                                      pjson::fld<&Margins::bounded>("bounded", pjson::defaulted, pjson::f32_in_range));
};

namespace {

TEST(F32InRange, RefusesNumbersBeyondTheRange) {
  struct Row {
    const char* input;
    const char* text_error;  // "" when it reads
  } rows[] = {
      {R"({"bounded":0.14})", ""},
      {R"({"bounded":3.4028234e38})", ""},
      {R"({"bounded":-1e-50})", ""},
      {R"({"bounded":1e39})", "number out of range at line 1 column 15"},
      {R"({"bounded":-4e38})", "number out of range at line 1 column 16"},
      {R"({"bounded":"1"})", "invalid type: string \"1\", expected f32 at line 1 column 14"},
      {R"({"plain":1e39})", ""},
  };
  // Rows hold the text reader's error, and the value reader's is the same string cut at " at
  // line". For 1e39 the number ends at column 15, and the value reader must say just "number out
  // of range".
  for (const auto& r : rows) {
    EXPECT_EQ(fx::outcome<Margins>(fx::Src::Text, r.input), r.text_error) << r.input;
    std::string value_error = r.text_error;
    if (const auto at = value_error.find(" at line"); at != std::string::npos) value_error.resize(at);
    EXPECT_EQ(fx::outcome<Margins>(fx::Src::Value, r.input), value_error) << r.input;
  }
  auto m = pjson::from_text<Margins>(R"({"plain":1e39,"bounded":0.14})");
  ASSERT_TRUE(m);
  // 1e39 is beyond the largest float, about 3.4e38, so the unchecked field becomes infinity. JSON
  // has no infinity, hence the null written below.
  EXPECT_TRUE(std::isinf(m->plain));
  EXPECT_EQ(m->bounded, 0.14f);
  EXPECT_EQ(pjson::to_text(*m), R"({"plain":null,"bounded":0.14})");
}

}  // namespace
