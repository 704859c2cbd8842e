#include "lumara/records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/engine.hpp"
#include "lumara/error.hpp"
#include "lumara/layers.hpp"

namespace {

using lumara::DocumentInfo;

// Reads a `DocumentInfo` the two ways the driver does: the one-shot output as text, and a session
// answer's `result` read into a value first. Gives the message without position, or "" on success.
struct Both {
  std::string text;
  std::string value;
};
Both read_both(const std::string& doc, DocumentInfo* out = nullptr) {
  Both b;
  const auto t = lumara::parse_document_info(doc);
  if (!t) b.text = t.error().message();
  if (t && out) *out = *t;
  const auto v = pjson::parse_value(R"({"id":1,"ok":true,"result":)" + doc + "}");
  if (!v) {
    b.value = v.error().message();
  } else {
    const auto r = lumara::deserialize_document_info_from_value((*v)["result"]);
    if (!r) b.value = r.error().message();
  }
  return b;
}

TEST(DocumentInfoReading, Defaults) {
  DocumentInfo d;
  const Both b = read_both(R"({"width":1080,"height":1350})", &d);
  EXPECT_EQ(b.text, "");
  EXPECT_EQ(b.value, "");
  EXPECT_EQ(d, (DocumentInfo{1080, 1350, "", 0, 0.0, {}, std::nullopt}));
  // What the engine tells the document takes, from engines that tell it.
  ASSERT_EQ(read_both(R"({"width":1,"height":2,"memory":{"bytes":300,"budget":4096}})", &d).text, "");
  EXPECT_EQ(d.memory, (lumara::MemoryEstimate{300, 4096}));

  ASSERT_EQ(read_both(R"({"width":1,"height":2,"layers":[{"id":7,"name":"n","kind":"Pixel"}]})", &d).text, "");
  const lumara::Layer& l = d.layers.at(0);
  EXPECT_EQ(l.id, 7u);
  EXPECT_FALSE(l.bounds);
  EXPECT_FALSE(l.frame_size);
  EXPECT_TRUE(l.visible);
  EXPECT_EQ(l.opacity, 1.0);
  EXPECT_FALSE(l.clipped);
  EXPECT_FALSE(l.has_mask);
  EXPECT_FALSE(l.text);
  EXPECT_TRUE(l.children.empty());
}

TEST(DocumentInfoReading, ValuesAndRefusals) {
  const std::string head = R"({"width":1,"height":2,"layers":[{"id":7,"name":"n","kind":"Pixel",)";
  struct Row {
    std::string doc;
    std::string message;  // "" when read, "*" refused with any message
  };
  const Row rows[] = {
      {R"({"width":1080})", "missing field `height`"},
      {R"({"width":1080.0,"height":1})", "invalid type: floating point `1080.0`, expected u32"},
      {R"({"width":-1,"height":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"width":4294967296,"height":1})", "invalid value: integer `4294967296`, expected u32"},
      {R"("doc")", "invalid type: string \"doc\", expected struct DocumentInfo"},
      {head + R"("opacity":1}]})", ""},
      {head + R"("opacity":250}]})", ""},
      {head + R"("bounds":null}]})", ""},
      {head + R"("bounds":[-20,-10,5,6]}]})", ""},
      {head + R"("bounds":[1,2,3]}]})", "invalid length 3, expected an array of length 4"},
      {head + R"("bounds":[1,2,3,100.5]}]})", "invalid type: floating point `100.5`, expected i64"},
      {head + R"("bounds":[1,2,3,4,5]}]})", "*"},  // refused; the wording differs by source
      {head + R"("frameSize":[800,540]}]})", ""},
      {head + R"("frameSize":null}]})", ""},
      {head + R"("frameSize":[800]}]})", "invalid length 1, expected an array of length 2"},
      {head + R"("frameSize":[800,540.5]}]})", "invalid type: floating point `540.5`, expected i64"},
      {head + R"("visible":null}]})", "invalid type: null, expected a boolean"},
      {head + R"("children":null}]})", "invalid type: null, expected a sequence"},
      {head + R"("text":5}]})", "invalid type: integer `5`, expected struct TextSummary"},
      {head + R"("text":null}]})", ""},
      {head + R"("text":{}}]})", ""},
      {R"({"width":1,"height":2,"layers":[{"id":7,"name":"n","kind":"Weird"}]})", ""},
      {head + R"("extra":{"deep":[1,{"x":null}]}}],"more":true})", ""},
      {R"({"width":1,"height":2,"layers":[{"id":7,"kind":"Pixel"}]})", "missing field `name`"},
  };
  for (const auto& r : rows) {
    const Both b = read_both(r.doc);
    if (r.message == "*") {
      EXPECT_NE(b.text, "") << r.doc;
      EXPECT_NE(b.value, "") << r.doc;
      continue;
    }
    EXPECT_EQ(b.text, r.message) << r.doc;
    EXPECT_EQ(b.value, r.message) << r.doc;
  }
  DocumentInfo d;
  ASSERT_EQ(read_both(head + R"("opacity":1,"bounds":[-20,-10,5,6],"frameSize":[4,3],"text":{}}]})", &d).text, "");
  EXPECT_EQ(d.layers[0].opacity, 1.0);
  EXPECT_EQ(d.layers[0].bounds, (std::array<std::int64_t, 4>{-20, -10, 5, 6}));
  EXPECT_EQ(d.layers[0].frame_size, (std::array<std::int64_t, 2>{4, 3}));
  EXPECT_EQ(d.layers[0].text, lumara::TextSummary{});
}

TEST(DocumentInfoReading, SourcesDiffer) {
  // A repeated member fails the one-shot text but not the session value (the last one counts).
  const std::string doc = R"({"width":1,"height":2,"layers":[{"id":7,"name":"a","name":"b","kind":"Pixel"}]})";
  const auto t = lumara::parse_document_info(doc);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "duplicate field `name`");
  EXPECT_TRUE(t.error().has_position());
  EXPECT_EQ(read_both(doc).value, "");

  EXPECT_TRUE(lumara::parse_document_info(R"({"width":1,"height":2})" "\n"));
  EXPECT_EQ(lumara::parse_document_info(R"({"width":1,"height":2} x)").error().message(), "trailing characters");
  EXPECT_FALSE(lumara::parse_document_info(""));
  EXPECT_FALSE(lumara::parse_document_info(R"({"width":1,"height")"));
}

// A document whose layers nest `depth` levels, the deepest with `leaf` members.
std::string nested(int depth, const std::string& leaf) {
  std::string open, close;
  for (int d = 1; d <= depth; ++d) {
    open += R"({"id":)" + std::to_string(d) + R"(,"name":"l","kind":"Group")";
    if (d < depth) {
      open += R"(,"children":[)";
      close = "]}" + close;
    } else {
      open += leaf + "}";
    }
  }
  return R"({"width":1,"height":1,"layers":[)" + open + close + "]}";
}

TEST(DocumentInfoReading, NestingLimit) {
  const std::string full = R"(,"bounds":[0,0,1,1],"text":{"font":"F"})";
  EXPECT_EQ(read_both(nested(62, full)).value, "");
  EXPECT_EQ(read_both(nested(63, full)).value, "recursion limit exceeded");
  EXPECT_EQ(read_both(nested(62, full)).text, "");
  EXPECT_EQ(read_both(nested(63, full)).text, "recursion limit exceeded");
  EXPECT_EQ(read_both(nested(63, "")).text, "");
  EXPECT_EQ(read_both(nested(63, R"(,"children":[])")).text, "recursion limit exceeded");
  EXPECT_EQ(read_both(nested(64, "")).text, "recursion limit exceeded");
}

TEST(OtherAnswers, OpenedDocumentAndFonts) {
  auto value = [](const char* s) { return *pjson::parse_value(s); };
  const auto opened = lumara::deserialize_opened_document_from_value(value(R"({"width":800,"height":600})"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, (lumara::OpenedDocument{800, 600, 0, {}}));
  EXPECT_EQ(lumara::deserialize_opened_document_from_value(value(R"({"width":8,"height":6,"layers":[]})")).error().message(),
            "invalid type: sequence, expected u32");
  EXPECT_EQ(lumara::deserialize_opened_document_from_value(value(R"({"width":8,"height":6,"warnings":[1]})")).error().message(),
            "invalid type: integer `1`, expected a string");

  const auto faces = lumara::deserialize_font_faces_from_value(value(R"([{"family":"Vazir"}])"));
  ASSERT_TRUE(faces);
  EXPECT_EQ(*faces, (std::vector<lumara::FontFace>{{"Vazir", "", ""}}));
  EXPECT_EQ(lumara::deserialize_font_faces_from_value(value(R"([{"style":"Bold"}])")).error().message(),
            "missing field `family`");
  EXPECT_TRUE(lumara::deserialize_font_faces_from_value(value("[]"))->empty());
  EXPECT_EQ(lumara::deserialize_font_faces_from_value(value("{}")).error().message(),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(lumara::deserialize_font_face_from_value(value("3")).error().message(),
            "invalid type: integer `3`, expected struct FontFace");
}

TEST(LayerTree, FlattenAndFind) {
  const auto doc = lumara::parse_document_info(R"({"width":1,"height":1,"layers":[
      {"id":1,"name":"A","kind":"Group","children":[
        {"id":2,"name":"A1","kind":"Group","children":[{"id":3,"name":"A1x","kind":"Pixel"}]},
        {"id":4,"name":"A2","kind":"Type"}]},
      {"id":3,"name":"B","kind":"Pixel"}]})");
  ASSERT_TRUE(doc);
  const auto flat = lumara::flatten_layers(*doc);
  struct Want {
    const char* name;
    lumara::LayerPath path;
    std::size_t depth;
  };
  const Want want[] = {{"A", {0}, 0}, {"A1", {0, 0}, 1}, {"A1x", {0, 0, 0}, 2}, {"A2", {0, 1}, 1}, {"B", {1}, 0}};
  ASSERT_EQ(flat.size(), std::size(want));
  for (std::size_t i = 0; i < flat.size(); ++i) {
    EXPECT_EQ(flat[i].layer->name, want[i].name);
    EXPECT_EQ(flat[i].path, want[i].path);
    EXPECT_EQ(flat[i].depth, want[i].depth);
  }
  EXPECT_EQ(lumara::find_layer_path(*doc, 3), (lumara::LayerPath{0, 0, 0}));  // the earlier of two
  EXPECT_EQ(lumara::find_layer_path(*doc, 4), (lumara::LayerPath{0, 1}));
  EXPECT_FALSE(lumara::find_layer_path(*doc, 99));
  EXPECT_EQ(lumara::layer_at(*doc, {0, 1})->name, "A2");
  EXPECT_EQ(lumara::layer_at(*doc, {0, 2}), nullptr);
  EXPECT_TRUE(lumara::flatten_layers(DocumentInfo{}).empty());
  EXPECT_FALSE(lumara::find_layer_path(DocumentInfo{}, 1));
}

TEST(EngineErrorText, MessagesAndCodes) {
  using lumara::EngineError;
  struct Row {
    EngineError e;
    const char* message;
    const char* code;
  };
  const Row rows[] = {
      {EngineError::missing(), "Lumara was not found on this PC", "engine.missing"},
      {EngineError::version_mismatch("0.9.0", "0.8.2"), "Lumara 0.9.0 is installed but 0.8.2 is required",
       "engine.version_mismatch"},
      {EngineError::start("pipes unavailable"), "Lumara could not be started: pipes unavailable", "engine.start"},
      {EngineError::timeout(), "Lumara did not answer in time", "engine.timeout"},
      {EngineError::crashed(), "Lumara stopped unexpectedly", "engine.crashed"},
      {EngineError::protocol("x"), "unexpected answer from Lumara: x", "engine.protocol"},
      {EngineError::rejected("bad"), "Lumara refused the request: bad", "engine.rejected"},
      {EngineError::font_missing("Vazir"), "font `Vazir` is not installed, so the text was not drawn",
       "template.font_missing"},
      {EngineError::output_format(), "the engine writes PNG only; use a .png path", "engine.output_format"},
      {EngineError::from_path(core::PathError{core::PathError::Kind::NotFound, {}}), "the path does not exist",
       "path.not_found"},
      {EngineError::io("no space left on device"), "file error: no space left on device", "engine.io"},
      {EngineError::unavailable("out of memory"), "Lumara could not do its work on this machine: out of memory",
       "engine.unavailable"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.e.message(), r.message);
    EXPECT_EQ(r.e.code(), r.code);
  }
}

}  // namespace
