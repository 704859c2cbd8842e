// A shape's vector stroke ('vstk') read from hand-made blocks: its width in pixels whatever unit the
// block holds it in, what the reader cannot take from it named on the stroke, and a block that does
// not read kept as stored without ending the document's read.

#include <gtest/gtest.h>

#include <cstring>

#include "handmade.hpp"
#include "psd/descriptor.hpp"
#include "psd/reader.hpp"
#include "psd/writer.hpp"

namespace {

using psd_test::be;

psd::DescItem unit_float(std::string key, std::string unit, double v) {
  psd::DescValue d;
  d.type = psd::DescValue::Type::UnitFloat;
  d.tag = "UntF";
  d.text = std::move(unit);
  d.number = v;
  return {std::move(key), d};
}

psd::DescItem number(std::string key, double v) {
  psd::DescValue d;
  d.type = psd::DescValue::Type::Double;
  d.tag = "doub";
  d.number = v;
  return {std::move(key), d};
}

psd::DescItem enumerated(std::string key, std::string value) {
  psd::DescValue d;
  d.type = psd::DescValue::Type::Enum;
  d.tag = "enum";
  d.text = key;
  d.enum_value = std::move(value);
  return {std::move(key), d};
}

std::string vstk(const std::vector<psd::DescItem>& items) {
  psd::Descriptor d;
  d.class_id = "strokeStyle";
  d.items = items;
  std::string data;
  be(data, 16, 4);
  return data + psd::write_descriptor(d);
}

psd::Document read(std::string stroke_block) {
  psd_test::Record r;
  r.name = "shape";
  r.blocks = psd_test::block("vstk", stroke_block);
  auto f = psd_test::canvas(4, 4);
  f.layer_info = psd_test::layer_section({r});
  auto doc = psd::read_document(testing_support::psd_bytes(f));
  EXPECT_TRUE(doc.has_value()) << doc.error().message;
  return doc ? std::move(*doc) : psd::Document{};
}

TEST(VectorStroke, TheWidthIsInPixels) {
  struct Case {
    std::vector<psd::DescItem> items;
    double width;
    std::string unread;
  };
  const std::vector<Case> cases = {
      {{unit_float("strokeStyleLineWidth", "#Pxl", 3)}, 3, ""},
      // Points and millimetres at the stroke's resolution, else at the document's (72 here).
      {{unit_float("strokeStyleLineWidth", "#Pnt", 3), number("strokeStyleResolution", 144)}, 6, ""},
      {{unit_float("strokeStyleLineWidth", "#Pnt", 3)}, 3, ""},
      {{unit_float("strokeStyleLineWidth", "#Mlm", 25.4), number("strokeStyleResolution", 300)}, 300, ""},
      // A bare number is taken as pixels; a unit the reader does not know leaves the stroke unread.
      {{number("strokeStyleLineWidth", 2.5)}, 2.5, ""},
      {{unit_float("strokeStyleLineWidth", "#Prc", 50)}, 1, "its width in '#Prc'"},
      {{enumerated("strokeStyleLineAlignment", "strokeStyleAlignSideways")}, 1, "its alignment 'strokeStyleAlignSideways'"},
  };
  for (const Case& c : cases) {
    const psd::Document doc = read(vstk(c.items));
    ASSERT_EQ(doc.layers.size(), 1U);
    ASSERT_TRUE(doc.layers[0].vector_stroke.has_value());
    EXPECT_DOUBLE_EQ(doc.layers[0].vector_stroke->width, c.width);
    EXPECT_EQ(doc.layers[0].vector_stroke->unread, c.unread);
    EXPECT_TRUE(doc.warnings.empty()) << doc.warnings.front();
  }
}

TEST(VectorStroke, ANumberOutOfRangeIsNamed) {
  const psd::Document doc = read(vstk({unit_float("strokeStyleLineWidth", "#Pxl", 1e9), unit_float("strokeStyleOpacity", "#Prc", 150)}));
  ASSERT_TRUE(doc.layers[0].vector_stroke.has_value());
  EXPECT_DOUBLE_EQ(doc.layers[0].vector_stroke->width, 4096);
  EXPECT_DOUBLE_EQ(doc.layers[0].vector_stroke->opacity, 100);
  EXPECT_EQ(doc.warnings, std::vector<std::string>{"layer \"shape\": block 'vstk' has numbers out of range, drawn within range: "
                                                   "stroke width 'strokeStyleLineWidth', percentage 'strokeStyleOpacity'"});
}

// A descriptor cut short is kept as stored and named as a stroke not drawn; the rest of the file is
// read, and written back as it was.
TEST(VectorStroke, ABlockThatDoesNotReadIsKept) {
  std::string cut = vstk({unit_float("strokeStyleLineWidth", "#Pxl", 3)});
  cut.resize(cut.size() - 5);
  const psd::Document doc = read(cut);
  ASSERT_EQ(doc.layers.size(), 1U);
  EXPECT_FALSE(doc.layers[0].vector_stroke.has_value());
  EXPECT_EQ(doc.warnings, std::vector<std::string>{"block 'vstk' not read (1 place): the vector stroke is not drawn"});
  EXPECT_EQ(psd::write_document(doc).value(), doc.source->view());
}

}  // namespace
