#include "lumara/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "fixture.hpp"
#include "lumara/layers.hpp"
#include "media/codec.hpp"

namespace {

using namespace lumara_test;
using lumara::EngineError;
using K = EngineError::Kind;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

json rule(const char* method, const char* action, json extra = json::object()) {
  extra["method"] = method;
  extra["do"] = action;
  return extra;
}

lumara::EngineSession start(World& w) {
  auto s = lumara::start_session(w.settings, w.root.path());
  if (!s) throw std::runtime_error(s.error().message());
  return std::move(*s);
}

TEST(Session, IdsAnswersAndRefusals) {
  World w(json{{"serve", json::array({rule("doc.close", "refuse_string"), rule("doc.new", "refuse_object"),
                                      rule("type.fonts", "no_result")})}});
  auto s = start(w);
  EXPECT_TRUE(lumara::session_open_document(s, "doc.psd"));
  EXPECT_TRUE(lumara::session_inspect_document(s));
  // Refusals leave the session running.
  EXPECT_EQ(lumara::session_close_document(s).error(), EngineError::rejected("busy"));
  EXPECT_EQ(lumara::session_new_document(s, 10, 10).error(), EngineError::rejected("unknown error"));
  EXPECT_TRUE(s.alive());
  const auto null = lumara::session_execute(s, "type.fonts", json{{"family", "Vazir"}});
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->is_null());

  const auto requests = w.fake.journal();
  std::vector<json> sent;
  for (const auto& e : requests)
    if (e.contains("request")) sent.push_back(e["request"]);
  ASSERT_EQ(sent.size(), 5u);
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i]["id"], i + 1);
  EXPECT_EQ(sent[0], json({{"id", 1}, {"method", "doc.open"}, {"params", {{"path", "doc.psd"}}}}));
  EXPECT_EQ(sent[4]["params"], json({{"command", "type.fonts"}, {"params", {{"family", "Vazir"}}}}));
  // The engine was started in the root with the root as both of its roots.
  const auto args = w.fake.journal()[0];
  EXPECT_EQ(args["args"], json({"serve", "--automation-read-root", w.root.path().string(), "--automation-write-root",
                                w.root.path().string()}));
}

TEST(Session, RequestLinesAreCompactAndSorted) {
  EXPECT_EQ(lumara::request_line(7, "engine.execute", json{{"params", {{"visible", false}, {"layer", 1003}}}, {"command", "layer.setProps"}}),
            R"({"id":7,"method":"engine.execute","params":{"command":"layer.setProps","params":{"layer":1003,"visible":false}}})"
            "\n");
  EXPECT_EQ(lumara::request_line(1, "type.edit", json{{"text", "سلام\r"}}), "{\"id\":1,\"method\":\"type.edit\",\"params\":{\"text\":\"سلام\\r\"}}\n");
}

TEST(Session, AnswerLines) {
  using A = lumara::AnswerLine::Kind;
  struct Row {
    const char* line;
    A kind;
    const char* text;
  };
  const Row rows[] = {
      {R"({"id":3,"ok":true,"result":{"a":1}})", A::Accepted, ""},
      {R"({"ok":true,"id":3})", A::Accepted, ""},
      {R"({"id":3,"ok":false,"error":"busy"})", A::Refused, "busy"},
      {R"({"id":3,"ok":"true","error":5})", A::Refused, "unknown error"},
      {R"({"id":3})", A::Refused, "unknown error"},
      {R"({"id":2,"ok":true})", A::OtherId, ""},
      {R"({"id":3.0,"ok":true})", A::OtherId, ""},
      {R"({"id":3.5,"ok":true})", A::OtherId, ""},
      {R"({"id":-3,"ok":true})", A::OtherId, ""},
      {R"({"id":"3","ok":true})", A::NoId, ""},
      {R"({"ok":true})", A::NoId, ""},
      {R"([3])", A::NoId, ""},
      {"3", A::NoId, ""},
      {"", A::NotJson, "*"},
      {"lumara is ready", A::NotJson, "*"},
      {R"({"id":3,"ok":true)", A::NotJson, "*"},
  };
  for (const auto& r : rows) {
    const auto a = lumara::classify_answer_line(r.line, 3);
    EXPECT_EQ(a.kind, r.kind) << r.line;
    if (std::string(r.text) == "*") {
      EXPECT_FALSE(a.text.empty()) << r.line;
    } else {
      EXPECT_EQ(a.text, r.text) << r.line;
    }
  }
  EXPECT_EQ(lumara::classify_answer_line(R"({"id":3,"ok":true,"result":{"a":1}})", 3).result, json({{"a", 1}}));
  EXPECT_TRUE(lumara::classify_answer_line(R"({"id":3,"ok":true})", 3).result.is_null());
}

TEST(Session, EarlierAnswersAreSkipped) {
  World w(json{{"serve", json::array({rule("doc.inspect", "earlier_id")})}});
  auto s = start(w);
  ASSERT_TRUE(lumara::session_open_document(s, "doc.psd"));
  const auto doc = lumara::session_inspect_document(s);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->layers[0].id, 1001u);  // the session's own ids
}

// A request limit no answer comes near: a failure found by what the engine sent or did, not by
// the limit, must end the session long before it, and one that waited for the limit would answer
// a time-out instead of the error expected.
constexpr auto kNeverReached = std::chrono::milliseconds(std::chrono::minutes(30));

// The failures that end a session: the error, the engine gone, the next request refused without a
// line written, and once the session is destroyed no thread of it left. Only the time-outs wait
// for the request limit; how soon the others are found is measured in bench/lumara.
TEST(Session, FailuresEndTheSession) {
  struct Row {
    json rule;
    EngineError error;
    std::chrono::milliseconds request = kNeverReached;
  };
  const Row rows[] = {
      {rule("doc.inspect", "fractional_id"), EngineError::timeout(), 1000ms},
      {rule("doc.inspect", "hang"), EngineError::timeout(), 1000ms},
      {rule("doc.inspect", "plain"), EngineError::protocol("")},
      {rule("doc.inspect", "no_id"), EngineError::protocol("answer without a request id")},
      {rule("doc.inspect", "not_utf8"), EngineError::crashed()},
      {rule("doc.inspect", "exit"), EngineError::crashed()},
      {rule("doc.inspect", "abort"), EngineError::crashed()},
      // The line limit, not the request limit, ends this one, however slowly 64 MiB pass a pipe.
      {rule("doc.inspect", "overlong"), EngineError::protocol("an answer line longer than 64 MiB")},
      {rule("doc.inspect", "deep", json{{"depth", 63}}), EngineError::protocol("")},
  };

  for (const auto& r : rows) {
    World w(json{{"serve", json::array({r.rule})}});
    w.settings.limits.request = r.request;
    {
      auto s = start(w);
      ASSERT_TRUE(lumara::session_open_document(s, "doc.psd"));
      EXPECT_EQ(session_threads(2), 2u);
      const auto t0 = Clock::now();
      const auto got = lumara::session_inspect_document(s);
      const auto took = Clock::now() - t0;
      ASSERT_FALSE(got) << r.rule;
      EXPECT_EQ(got.error().kind, r.error.kind) << r.rule;
      if (!r.error.text.empty()) {
        EXPECT_EQ(got.error().text, r.error.text) << r.rule;
      }
      if (r.error.kind == K::Timeout) {
        EXPECT_GE(took, r.request) << r.rule;
      }
      EXPECT_FALSE(s.alive());
      EXPECT_TRUE(process_gone(s.pid())) << r.rule;
      EXPECT_EQ(session_threads(), 0u) << r.rule;
      EXPECT_EQ(lumara::session_close_document(s).error(), EngineError::crashed());
    }
    EXPECT_EQ(w.fake.requests("doc.close").size(), 0u) << r.rule;
    EXPECT_EQ(session_threads(), 0u);
  }
}

TEST(Session, DeepTreesUpToTheNestingLimit) {
  World w(json{{"serve", json::array({rule("doc.inspect", "deep", json{{"depth", 62}})})}});
  auto s = start(w);
  ASSERT_TRUE(lumara::session_open_document(s, "doc.psd"));
  const auto doc = lumara::session_inspect_document(s);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(lumara::flatten_layers(*doc).size(), 62u);
}

TEST(Session, ErrorOutputNeverDelaysAnAnswer) {
  World w(json{{"serve", json::array({rule("doc.inspect", "", json{{"stderr_mib", 16}})})}});
  auto s = start(w);
  ASSERT_TRUE(lumara::session_open_document(s, "doc.psd"));
  EXPECT_TRUE(lumara::session_inspect_document(s));
  EXPECT_TRUE(lumara::session_inspect_document(s));
}

TEST(Session, EndingTheSession) {
  // An engine that ends at the end of its input is waited for, not killed: with a close limit no
  // test reaches, the session ends only because the engine did.
  {
    World w;
    w.settings.limits.close = kNeverReached;
    auto s = std::make_optional(start(w));
    ASSERT_TRUE(lumara::session_close_document(*s).error().kind == K::Rejected);  // nothing open
    const int pid = s->pid();
    s.reset();
    EXPECT_TRUE(process_gone(pid));
  }
  // One that ignores it is killed after the close limit.
  {
    World w(json{{"ignore_eof", true}});
    w.settings.limits.close = 300ms;
    auto s = std::make_optional(start(w));
    const int pid = s->pid();
    const auto t0 = Clock::now();
    s.reset();
    const auto took = Clock::now() - t0;
    EXPECT_GE(took, 300ms);
    EXPECT_TRUE(process_gone(pid));
  }
}

TEST(Session, StartRefusals) {
  World w;
  EXPECT_EQ(lumara::start_session(w.settings, "relative/root").error(), EngineError::start("project folder is missing"));
  EXPECT_EQ(lumara::start_session(w.settings, w.root / "missing").error(), EngineError::start("project folder is missing"));
  // A relative path to a folder that exists is refused too.
  EXPECT_EQ(lumara::start_session(w.settings, fs::path(".")).error(), EngineError::start("project folder is missing"));
  auto settings = w.settings;
  settings.location.path = "/nonexistent/lumara-cli";
  EXPECT_EQ(lumara::start_session(settings, w.root.path()).error(), EngineError::start("no such file or directory"));
}

// ---- document commands ----

TEST(DocumentCommands, OpenSaveAndRender) {
  World w;
  w.root.write("big.PSB", testing_support::fake_psd(20, 10, kTree, 2));
  auto s = start(w);
  const auto psb = lumara::session_open_document(s, "big.PSB");
  ASSERT_TRUE(psb) << psb.error().message();
  EXPECT_EQ(*psb, (lumara::OpenedDocument{20, 10, 5, {}}));
  EXPECT_EQ(lumara::session_open_document(s, "doc.tif").error().code(), "path.invalid_character");
  EXPECT_EQ(lumara::session_open_document(s, "none.psd").error().code(), "path.not_found");
  EXPECT_EQ(lumara::session_save_png(s, "out/x.jpg").error(), EngineError::output_format());
  EXPECT_EQ(w.fake.requests("doc.open").size(), 1u);
  EXPECT_EQ(w.fake.requests("doc.save").size(), 0u);

  ASSERT_TRUE(lumara::session_open_document(s, "doc.psd"));
  const auto saved = lumara::session_save_png(s, "out/new/x.png");
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, w.root / "out/new/x.png");
  EXPECT_TRUE(fs::is_regular_file(*saved));
  EXPECT_EQ(w.fake.requests("doc.save")[0]["params"], json({{"path", "out/new/x.png"}}));
  const auto rendered = lumara::session_render_png(s, "r.png");
  ASSERT_TRUE(rendered);
  EXPECT_EQ(*rendered, w.root / "r.png");
  // A render is at most 1024 pixels on its long side; a save keeps the document's size.
  const auto preview = media::decode_picture_file(*rendered);
  const auto full = media::decode_picture_file(*saved);
  ASSERT_TRUE(preview && full);
  EXPECT_EQ(std::pair(preview->image.width(), preview->image.height()), std::pair(819u, 1024u));
  EXPECT_EQ(std::pair(full->image.width(), full->image.height()), std::pair(1080u, 1350u));
  // Pictures only compared say so; they are checked and written as the others.
  EXPECT_EQ(lumara::session_save_compared_png(s, "cmp/x.jpg").error(), EngineError::output_format());
  ASSERT_TRUE(lumara::session_save_compared_png(s, "cmp/all.png"));
  ASSERT_TRUE(lumara::session_render_compared_png(s, "cmp/on.png"));
  EXPECT_TRUE(fs::is_regular_file(w.root / "cmp/all.png"));
  EXPECT_EQ(w.fake.requests("doc.save").back()["params"], json({{"compare", true}, {"path", "cmp/all.png"}}));
  EXPECT_EQ(w.fake.requests("doc.render").back()["params"], json({{"compare", true}, {"path", "cmp/on.png"}}));
  EXPECT_TRUE(lumara::session_close_document(s));
  EXPECT_TRUE(lumara::session_new_document(s, 1200, 630));
  EXPECT_EQ(w.fake.requests("doc.new")[0]["params"], json({{"height", 630}, {"width", 1200}}));
}

TEST(DocumentCommands, LayersFontsAndTexts) {
  World w(json{{"fonts", {"Vazir"}}});
  auto s = start(w);
  ASSERT_TRUE(lumara::session_open_document(s, "doc.psd"));
  ASSERT_TRUE(lumara::session_set_layer_props(s, 1005, false));
  EXPECT_FALSE(lumara::session_inspect_document(s)->layers[2].visible);

  const auto faces = lumara::session_list_fonts(s, "Vazir");
  ASSERT_TRUE(faces);
  ASSERT_EQ(faces->size(), 1u);
  EXPECT_EQ((*faces)[0].family, "Vazir");
  EXPECT_TRUE(lumara::session_list_fonts(s, "Nowhere Sans")->empty());

  EXPECT_TRUE(*lumara::session_text_has_box(s, 1001));
  EXPECT_FALSE(*lumara::session_text_has_box(s, 1002));

  // The box is 400 wide: at size 40 a character takes 20, so 20 characters a line.
  const auto edit = lumara::session_edit_text(s, 1001, "one two\nthree");
  ASSERT_TRUE(edit) << edit.error().message();
  EXPECT_EQ(edit->lines, 2u);
  EXPECT_EQ(edit->layer, 1001u);
  EXPECT_EQ(edit->bounds, (std::array<std::int64_t, 4>{100, 100, 240, 196}));
  EXPECT_EQ(w.fake.requests("type.edit")[0]["params"]["params"]["text"], "one two\rthree");
  EXPECT_FALSE(*lumara::session_text_info(s, 1001, "one two\nthree"));  // two lines of 48 in a box of 80
  ASSERT_TRUE(lumara::session_edit_text(s, 1001, "short"));
  EXPECT_TRUE(*lumara::session_text_info(s, 1001, "short"));

  // A font the engine lacks lays out nothing: the family of the first run is named.
  EXPECT_EQ(lumara::session_edit_text(s, 1002, "SALE").error(), EngineError::font_missing("Roboto"));
  // A blank text needs no lines.
  EXPECT_TRUE(lumara::session_edit_text(s, 1002, "   "));
  EXPECT_EQ(lumara::session_edit_text(s, 99, "x").error(), EngineError::rejected("no such layer"));
}

TEST(DocumentCommands, BlankDocumentWithAPlacedPictureAndATitle) {
  World w;
  media::Image green(30, 20, 3);
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 30; ++x) green.at(x, y)[1] = 180;
  w.root.write("work/base.png", *media::encode_png(green));
  auto s = start(w);
  ASSERT_TRUE(lumara::session_new_document(s, 1200, 630));
  ASSERT_TRUE(lumara::session_request(s, "doc.place", json{{"path", "work/base.png"}}));
  const auto created = lumara::session_execute(
      s, "type.create",
      json{{"align", "right"}, {"box", {60, 439, 1080, 167}}, {"color", "#ffffff"}, {"font", "Vazir"},
           {"name", "title"}, {"size", 48}, {"text", "عنوان"}});
  ASSERT_TRUE(created);
  const std::uint64_t title = (*created)["layer"].get<std::uint64_t>();
  EXPECT_TRUE(*lumara::session_text_info(s, title, "عنوان"));
  ASSERT_TRUE(lumara::session_execute(s, "type.setStyle", json{{"layer", title}, {"size", 43.2}}));
  const auto doc = lumara::session_inspect_document(s);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->layers.size(), 2u);
  EXPECT_EQ(doc->layers[0].text->size_pt, 43.2);
  const auto saved = lumara::session_save_png(s, "work/titled.png");
  ASSERT_TRUE(saved);
  const auto img = media::decode_picture_file(*saved);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->image.width(), 1200u);
  EXPECT_EQ(img->image.at(10, 10)[1], 180);   // the placed picture
  EXPECT_EQ(img->image.at(600, 500)[0], 255);  // the title's box in its colour
}

TEST(DocumentCommands, EditOutcomesFromTheAnswer) {
  struct Row {
    json result;
    const char* text;
    std::optional<lumara::TextEditOutcome> want;  // none: FontMissing
    const char* family;
  };
  const json runs = json::array({json{{"style", {{"font_family", "Inter"}}}}});
  const Row rows[] = {
      {json{{"lines", {1, 2}}, {"bounds", {10, 20, 300, 80}}}, "ab", lumara::TextEditOutcome{{10, 20, 300, 80}, 1001, 2}, ""},
      {json{{"lines", {1, 2}}, {"bounds", {10, 20, 10, 80}}, {"runs", runs}}, "ab", std::nullopt, "Inter"},
      {json{{"lines", json::array()}, {"bounds", {10, 20, 300, 80}}}, "ab", std::nullopt, ""},
      {json{{"lines", {1}}, {"bounds", {10, 20, 300.5, 80}}}, "ab", std::nullopt, ""},
      {json{{"lines", {1}}, {"bounds", {10, 20, 300}}}, "ab", std::nullopt, ""},
      {json::object(), "   ", lumara::TextEditOutcome{{0, 0, 0, 0}, 1001, 0}, ""},
      {json{{"lines", {1}}, {"bounds", {-5, -9, 3, 4}}}, "ab", lumara::TextEditOutcome{{-5, -9, 3, 4}, 1001, 1}, ""},
  };
  for (const auto& r : rows) {
    World w(json{{"serve", json::array({rule("type.edit", "result", json{{"result", r.result}})})}});
    auto s = start(w);
    const auto got = lumara::session_edit_text(s, 1001, r.text);
    if (r.want) {
      ASSERT_TRUE(got) << r.result;
      EXPECT_EQ(*got, *r.want) << r.result;
    } else {
      EXPECT_EQ(got.error(), EngineError::font_missing(r.family)) << r.result;
    }
  }
}

TEST(DocumentCommands, FontListRefusals) {
  World w(json{{"serve", json::array({rule("type.fonts", "result", json{{"result", json{{"faces", json::array({json{{"style", "Bold"}}})}}}}),
                                      rule("type.info", "result", json{{"result", json::array()}})})}});
  auto s = start(w);
  EXPECT_EQ(lumara::session_list_fonts(s, "Vazir").error(), EngineError::protocol("missing field `family`"));
  EXPECT_TRUE(s.alive());  // a result that is not the record does not end the session
  EXPECT_FALSE(*lumara::session_text_has_box(s, 1));
}

TEST(TextFit, Rules) {
  const json box = {{"Box", {{"width", 500}, {"height", 100}}}};
  auto info = [&](json lines) { return json{{"shape", box}, {"lines", std::move(lines)}}; };
  const json line_ok = {{"x0", 0}, {"x1", 400}, {"end", 5}, {"baseline", 80}, {"descent", 21}};
  struct Row {
    json info;
    const char* text;
    bool fits;
  };
  const Row rows[] = {
      {json{{"lines", json::array()}}, "a very long text that no box holds", true},  // no box
      {info(json::array({line_ok})), "hello", true},
      {info(json::array({json{{"x1", 501}, {"end", 5}}})), "hello", true},
      {info(json::array({json{{"x1", 501.5}, {"end", 5}}})), "hello", false},
      {info(json::array({json{{"x0", -1}, {"end", 5}}})), "hello", true},
      {info(json::array({json{{"x0", -1.5}, {"end", 5}}})), "hello", false},
      {info(json::array({json{{"end", 4}}})), "hello", false},          // not all placed
      {info(json::array({json{{"end", 5}}})), "hel\r\nlo", true},       // both break characters count
      {info(json::array({json{{"end", 5}}})), "hello   ", true},         // trailing white space
      {info(json::array({json{{"end", 5}, {"baseline", 80}, {"descent", 21.5}}})), "hello", false},
      {info(json::array({json{{"end", 5.0}}})), "hello", false},        // end must be an unsigned integer
      {info(json::array()), "", true},
      {info(json::array()), "  ", true},
      {info(json::array()), "x", false},
      {info("none"), "x", false},
      {json{{"shape", {{"Box", true}}}, {"lines", {json{{"x1", 1e300}, {"end", 1}}}}}, "x", true},  // no sizes
  };
  for (const auto& r : rows) EXPECT_EQ(lumara::text_fits_box(r.info, r.text), r.fits) << r.info << " " << r.text;
  EXPECT_EQ(lumara::engine_line_breaks("a\r\nb\nc\rd"), "a\rb\rc\rd");
}

}  // namespace
