// Photo frames that keep no stored pixels, only their embedded picture and transform
// (testing/psd_fixtures/bare_frames.js): each is given the box its picture is drawn in wherever a
// layer's box is told (`info`, a session's inspection), so that whoever makes a photo place of it
// sees the frame it is, and keeps that box once a new photo is put in it.

#include <gtest/gtest.h>

#include <array>

#include "engine_run.hpp"
#include "psd/phrases.hpp"

namespace {

using namespace lumara_cli_test;
using Box = std::array<std::int64_t, 4>;
using Size = std::array<std::int64_t, 2>;

class BareFrames : public EngineRun {
 protected:
  void SetUp() override { node("bare_frames.js", "write '" + dir.path().string() + "'"); }

  // The box `info` gives the frame (id 5) of `doc`, and the frame's own size.
  Box info_box(const std::string& doc) { return frame_box(info(doc)); }
  Size info_size(const std::string& doc) { return frame_size(info(doc)); }

  json info(const std::string& doc) {
    const ProgramRun r = run({"info", doc, "--compact"});
    EXPECT_EQ(r.code, 0) << r.err;
    return json::parse(r.out, nullptr, false);
  }

  static json frame(const json& info) {
    for (const json& l : info.value("layers", json::array()))
      if (l.value("id", 0) == 5) return l;
    ADD_FAILURE() << "no frame in " << info.dump();
    return json::object();
  }
  static Box frame_box(const json& info) { return frame(info).value("bounds", Box{-1, -1, -1, -1}); }
  static Size frame_size(const json& info) { return frame(info).value("frameSize", Size{-1, -1}); }
};

// The box of the pixels of `drawn` that differ from the backdrop's colour.
Box drawn_box(const media::Image& drawn) {
  std::int64_t x0 = drawn.width(), y0 = drawn.height(), x1 = -1, y1 = -1;
  for (std::uint32_t y = 0; y < drawn.height(); ++y)
    for (std::uint32_t x = 0; x < drawn.width(); ++x) {
      const std::uint8_t* p = drawn.at(x, y);
      if (p[0] == 236 && p[1] == 230 && p[2] == 220) continue;
      x0 = std::min<std::int64_t>(x0, x), y0 = std::min<std::int64_t>(y0, y);
      x1 = std::max<std::int64_t>(x1, x), y1 = std::max<std::int64_t>(y1, y);
    }
  return {x0, y0, x1 + 1 - x0, y1 + 1 - y0};
}

// The frame's box in `info` and in the session's inspection after opening it, against its geometry
// where that is plain to tell, and against where the session draws it: the pixels it draws fill the
// box, cut to the canvas as the drawing is, to within a pixel of each edge (soft edges may leave
// the outermost one the backdrop's). The box itself runs past the canvas as a layer's stored
// pixels do, so that a frame's size is the frame's.
TEST_F(BareFrames, AFrameWithoutPixelsHasTheBoxItsPictureIsDrawnIn) {
  const struct {
    const char* doc;
    Box box;
    Size frame;  // the frame's own size, which a new photo is shaped to
  } cases[] = {
      {"plain.psd", {140, 378, 800, 540}, {800, 540}},
      // 800 x 540 turned by 30 degrees about (540, 648): 963 x 868, two rows past the canvas's foot.
      {"turned.psd", {58, 214, 964, 868}, {800, 540}},
      // Its sides 682.6 and 842.9 across, 506.4 and 516.2 down: their means.
      {"perspective.psd", {120, 360, 840, 570}, {763, 511}},
      // Its foot's inner control points 160 pixels down: the curve reaches 120 below the corners.
      {"mesh.psd", {140, 378, 800, 660}, {800, 540}},
      // Drawn flat: its named warp is not drawn, nor a mesh folded over itself.
      {"flag.psd", {140, 378, 800, 540}, {800, 540}},
      {"folded.psd", {140, 378, 800, 540}, {800, 540}},
      {"layered.psd", {140, 378, 800, 540}, {800, 540}},
      // 800 x 540 from (740, 378): 460 of its columns past the canvas's right edge.
      {"off.psd", {740, 378, 800, 540}, {800, 540}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const json described = info(c.doc);
    const Box told = frame_box(described);
    EXPECT_EQ(told, c.box);
    EXPECT_EQ(frame_size(described), c.frame);
    const auto a = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", c.doc}}}},
                          {{"id", 2}, {"method", "doc.inspect"}, {"params", json::object()}},
                          {{"id", 3}, {"method", "doc.save"}, {"params", {{"path", "drawn.png"}}}}});
    ASSERT_EQ(a.size(), 3U);
    ASSERT_TRUE(a[1].value("ok", false)) << a[1].dump();
    EXPECT_EQ(frame_box(a[1]["result"]), told);
    EXPECT_EQ(frame_size(a[1]["result"]), c.frame);
    ASSERT_TRUE(a[2].value("ok", false)) << a[2].dump();
    const auto drawn = media::decode_picture_file(dir / "drawn.png");
    ASSERT_TRUE(drawn) << drawn.error().message();
    const Box d = drawn_box(media::convert(drawn->image, 4));
    const std::int64_t x0 = std::max<std::int64_t>(told[0], 0), y0 = std::max<std::int64_t>(told[1], 0);
    const std::int64_t x1 = std::min<std::int64_t>(told[0] + told[2], drawn->image.width());
    const std::int64_t y1 = std::min<std::int64_t>(told[1] + told[3], drawn->image.height());
    EXPECT_GE(d[0], x0);
    EXPECT_GE(d[1], y0);
    EXPECT_LE(d[0] + d[2], x1);
    EXPECT_LE(d[1] + d[3], y1);
    EXPECT_LE(d[0] - x0, 1);
    EXPECT_LE(d[1] - y0, 1);
    EXPECT_LE(x1 - (d[0] + d[2]), 1);
    EXPECT_LE(y1 - (d[1] + d[3]), 1);
  }
}

// What of such a frame is not drawn is named in words that count, so that curation sends its
// template to review: a transform of a number that is not finite or of no area (they drew nothing
// and said nothing), a named warp or a folded mesh its picture is drawn without (nor would a new
// one take it), a
// picture larger than the engine draws (it was named as no picture the engine reads), a layered
// document holding no stored composite. One that holds one is drawn from it.
TEST_F(BareFrames, WhatAFrameDoesNotDrawIsNamed) {
  node("bare_frames.js", "png '" + (dir / "wide.png").string() + "' 25000 64");
  node("bare_frames.js", "embed '" + (dir / "wide.png").string() + "' '" + (dir / "wide.psd").string() + "'");
  const std::string bare = "layer \"Photo\": it has no stored pixels and its contents are not drawn (";
  const struct {
    const char* doc;
    std::string said;  // empty: nothing
    const char* kind;
  } cases[] = {
      {"unfinite.psd", bare + "its transform holds a number that is not finite)", "contents_not_drawn"},
      {"line.psd", bare + "its corners lie on one line: it has no area)", "contents_not_drawn"},
      {"flag.psd", "layer \"Photo\": its flag warp is not drawn, nor applied to a new picture", "warp_not_drawn"},
      {"folded.psd",
       "layer \"Photo\": its warp is not drawn, nor applied to a new picture (its mesh does not lie on the canvas as a surface)",
       "warp_not_drawn"},
      {"wide.psd", bare + "its embedded picture \"wide.png\" is 25000 x 64 pixels, larger than the engine draws)",
       "contents_not_drawn"},
      {"layered-bare.psd", bare + "its embedded file \"inner.psd\" is a layered document that holds no stored composite)",
       "contents_not_drawn"},
      {"layered.psd", "", nullptr},
      {"plain.psd", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const auto a = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", c.doc}}}},
                          {{"id", 2}, {"method", "doc.save"}, {"params", {{"path", "drawn.png"}}}}});
    ASSERT_EQ(a.size(), 2U);
    ASSERT_TRUE(a[0].value("ok", false)) << a[0].dump();
    const auto warnings = a[0]["result"].value("warnings", std::vector<std::string>{});
    EXPECT_EQ(warnings, c.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.said});
    if (!c.kind) continue;
    const auto kind = psd::classify_warning(c.said);
    ASSERT_TRUE(kind);
    EXPECT_EQ(psd::warning_kind_key(*kind), c.kind);
    EXPECT_TRUE(psd::leaves_out(*kind));
  }
  // The layered document's composite, an even orange, fills the frame.
  const auto a = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", "layered.psd"}}}},
                        {{"id", 2}, {"method", "doc.save"}, {"params", {{"path", "layered.png"}}}}});
  ASSERT_EQ(a.size(), 2U);
  const auto drawn = media::decode_picture_file(dir / "layered.png");
  ASSERT_TRUE(drawn) << drawn.error().message();
  const media::Image rgba = media::convert(drawn->image, 4);
  for (const auto& [x, y] : {std::pair{141, 379}, {540, 648}, {938, 916}}) {
    const std::uint8_t* p = rgba.at(x, y);
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{240, 140, 30})) << x << "," << y;
  }
}

// A new photo put in the frame is drawn in the same quad, so the frame keeps its box, the part past
// the canvas too (the layer's new pixels keep it), and draws over the same pixels of the canvas.
TEST_F(BareFrames, AFrameKeepsItsBoxOnceANewPhotoIsPutInIt) {
  write_picture("new.png", 300, 300, {30, 90, 160});
  const auto drawn = [&](const std::string& doc) {
    const auto a = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", doc}}}},
                          {{"id", 2}, {"method", "doc.save"}, {"params", {{"path", "drawn.png"}}}}});
    EXPECT_TRUE(a.size() == 2 && a[1].value("ok", false));
    const auto picture = media::decode_picture_file(dir / "drawn.png");
    EXPECT_TRUE(picture);
    return picture ? drawn_box(media::convert(picture->image, 4)) : Box{};
  };
  for (const char* doc : {"plain.psd", "turned.psd", "perspective.psd", "off.psd"}) {
    SCOPED_TRACE(doc);
    const ProgramRun r = run({"run", doc, "--cmd", "layer.smartObjects.replaceContents", "--params",
                              json{{"layer", 5}, {"path", "new.png"}}.dump(), "--out", "out.psd"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(info_box("out.psd"), info_box(doc));
    EXPECT_EQ(info_size("out.psd"), info_size(doc));
    const Box before = drawn(doc), after = drawn("out.psd");
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(after[k], before[k], 1) << k;
  }
}

}  // namespace
