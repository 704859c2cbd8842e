// A smart object's contents replaced by a one-shot run: the written document's stored composite
// shows the new picture, and its embedded file carries the picture's type and name, as this
// reader, ImageMagick (the composite) and ag-psd (the embedded file) read them. A frame with a warp
// of its own bends the picture as its mesh's patches, evaluated directly here, put it; a named
// style it does not bend by is said, in the run and when the result is opened, and so are the smart
// filters a new picture does not go through.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_run.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "testing/mesh_warp_reference.hpp"

namespace {

using namespace lumara_cli_test;

class ReplaceContents : public EngineRun {
 protected:
  void SetUp() override {
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() +
                            "' write '" + dir.path().string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // What ag-psd reads of a file: its layer tree and embedded files.
  json read_with_ag_psd(const std::string& name) {
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() +
                            "' read '" + (dir / name).string() + "' > '" + (dir / "ag.json").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return json::parse(dir.read("ag.json"), nullptr, false);
  }
};

TEST_F(ReplaceContents, TheCompositeTypeAndNameFollowThePicture) {
  // A blue JPEG into the smart object "Logo frame" (id 5, its quad 60,50 to 90,80), whose embedded
  // file is a PNG named photo.png.
  write_picture("blue.jpg", 64, 48, {0, 0, 255}, true);
  for (const char* out : {"out.psd", "out.psb"}) {
    const std::string source = std::string(out) == "out.psd" ? "template.psd" : "template.psb";
    const ProgramRun r = run({"run", source, "--cmd", "layer.smartObjects.replaceContents", "--params",
                              json{{"layer", 5}, {"path", "blue.jpg"}}.dump(), "--out", out});
    ASSERT_EQ(r.code, 0) << r.err;

    auto doc = psd::read_document(dir.read(out));
    ASSERT_TRUE(doc) << doc.error().message;
    ASSERT_EQ(doc->linked_files.size(), 1u);
    EXPECT_EQ(doc->linked_files[0].file_type, "JPEG");
    EXPECT_EQ(doc->linked_files[0].name.substr(0, 8), "blue.jpg");
    auto flat = psd::decode_composite(*doc);
    ASSERT_TRUE(flat) << flat.error().message;
    // The stored composite is what the layers now draw, as a session draws the written document.
    const auto drawn = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", out}}}},
                              {{"id", 2}, {"method", "doc.save"}, {"params", {{"path", "drawn.png"}}}}});
    ASSERT_EQ(drawn.size(), 2u);
    ASSERT_EQ(drawn[1].value("ok", false), true) << drawn[1].dump();
    auto session = media::decode_picture_bytes(dir.read("drawn.png"));
    ASSERT_TRUE(session);
    for (const auto& [x, y] : {std::pair{75u, 65u}, std::pair{62u, 52u}, std::pair{150u, 110u}, std::pair{20u, 20u}})
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(flat->channels[c].samples[y * doc->width + x], session->image.at(x, y)[c], 2) << out << " " << x << "," << y;
    // ... and no longer the file's old one, an even grey under the frame.
    EXPECT_LT(flat->channels[0].samples[65 * doc->width + 75], 200) << out;

    const json ag = read_with_ag_psd(out);
    ASSERT_EQ(ag["files"].size(), 1u) << ag.dump();
    EXPECT_EQ(ag["files"][0]["type"], "JPEG");
    EXPECT_EQ(ag["files"][0]["name"].get<std::string>().substr(0, 8), "blue.jpg");
  }

  // ImageMagick's reading of the composite, the image data section alone.
  const std::string cmd = std::string("'") + LUMARA_CLI_CONVERT + "' '" + (dir / "out.psd").string() + "[0]' '" +
                          (dir / "flat.png").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto png = media::decode_picture_bytes(dir.read("flat.png"));
  ASSERT_TRUE(png);
  auto doc = psd::read_document(dir.read("out.psd"));
  ASSERT_TRUE(doc);
  auto flat = psd::decode_composite(*doc);
  ASSERT_TRUE(flat);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(png->image.at(75, 65)[c], flat->channels[c].samples[65 * doc->width + 75]);
}

// A document one of whose other layers cannot be drawn still takes the picture, keeps the stored
// composite it had, and the log says why.
TEST_F(ReplaceContents, AnUndrawableDocumentKeepsItsStoredComposite) {
  write_picture("blue.jpg", 64, 48, {0, 0, 255}, true);
  std::string bytes = dir.read("template.psd");
  {
    auto doc = psd::read_document(bytes);
    ASSERT_TRUE(doc) << doc.error().message;
    const psd::Layer* bg = nullptr;
    for (const auto& l : doc->layers)
      if (l.name == "Background") bg = &l;
    ASSERT_NE(bg, nullptr);
    const psd::ChannelInfo& ch = bg->channels.front();
    ASSERT_EQ(ch.compression, psd::Compression::Rle);
    bytes[ch.data.offset + 2] = '\x7F';  // the first row's count far past the channel's data
  }
  dir.write("damaged.psd", bytes);
  const ProgramRun r = run({"run", "damaged.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                            json{{"layer", 5}, {"path", "blue.jpg"}}.dump(), "--out", "out.psd"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("the stored composite is kept as it was: the document cannot be drawn"), std::string::npos) << r.err;
  auto source = psd::read_document(bytes);
  auto written = psd::read_document(dir.read("out.psd"));
  ASSERT_TRUE(source && written);
  ASSERT_EQ(written->linked_files.size(), 1u);
  EXPECT_EQ(written->linked_files[0].file_type, "JPEG");
  auto before = psd::decode_composite(*source), after = psd::decode_composite(*written);
  ASSERT_TRUE(before && after);
  ASSERT_EQ(after->channels.size(), before->channels.size());
  for (std::size_t c = 0; c < before->channels.size(); ++c) EXPECT_EQ(after->channels[c].samples, before->channels[c].samples) << c;
}

// The mock-ups of warps.js: 540 x 675, the frame (id 5, content 400 x 300) over a grey background.
class WarpedFrames : public EngineRun {
 protected:
  static constexpr std::array<double, 3> kGrey{90, 90, 100};

  void SetUp() override {
    ASSERT_EQ(std::system((node() + "write '" + dir.path().string() + "' 2>&1").c_str()), 0);
    dir.write("photo.png", *media::encode_png(photo(400, 300)));
    dir.write("small.png", *media::encode_png(photo(200, 150)));
  }

  static std::string node() {
    const fs::path script = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / "warps.js";
    return std::string("'") + PSD_NODE + "' '" + script.string() + "' ";
  }
  json node_json(const std::string& args) {
    const std::string cmd = node() + args + " > '" + (dir / "node.json").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return json::parse(dir.read("node.json"), nullptr, false);
  }

  // Soft colour ramps under a grid of darker lines, so that where each part lands shows.
  static media::Image photo(std::uint32_t w, std::uint32_t h) {
    media::Image img(w, h, 3);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        auto* p = img.at(x, y);
        const bool line = (x * 400 / w) % 25 < 3 || (y * 300 / h) % 25 < 3;
        p[0] = static_cast<std::uint8_t>(30 + 210 * x / w - (line ? 25 : 0));
        p[1] = static_cast<std::uint8_t>(50 + 180 * y / h - (line ? 25 : 0));
        p[2] = line ? 30 : 190;
      }
    return img;
  }

  // The frame's mesh as warps.js wrote it, in the unit square, with its quad.
  testing_support::MeshWarp stored_mesh(const std::string& frame) {
    const json m = node_json("mesh " + frame);
    testing_support::MeshWarp w;
    w.rows = m["rows"];
    w.columns = m["columns"];
    const double cw = m["width"], ch = m["height"];
    for (const auto& x : m["xs"]) w.xs.push_back(x.get<double>() / cw);
    for (const auto& y : m["ys"]) w.ys.push_back(y.get<double>() / ch);
    for (const auto& p : m["points"]) w.points.push_back({p["x"].get<double>() / cw, p["y"].get<double>() / ch});
    for (std::size_t i = 0; i < 8; ++i) w.quad[i] = m["quad"][i];
    return w;
  }

  // The stored composite of a written file, as RGB.
  media::Image composite(const std::string& file) {
    auto doc = psd::read_document(dir.read(file));
    EXPECT_TRUE(doc) << file;
    if (!doc) return {};
    auto flat = psd::decode_composite(*doc);
    EXPECT_TRUE(flat) << file;
    if (!flat) return {};
    media::Image img(doc->width, doc->height, 3);
    for (std::uint32_t y = 0; y < doc->height; ++y)
      for (std::uint32_t x = 0; x < doc->width; ++x)
        for (int c = 0; c < 3; ++c) img.at(x, y)[c] = flat->channels[c].samples[std::size_t{y} * doc->width + x];
    return img;
  }

  ProgramRun replace(const std::string& source, const std::string& picture, const std::string& out) {
    return run({"run", source, "--cmd", "layer.smartObjects.replaceContents", "--params",
                json{{"layer", 5}, {"path", picture}}.dump(), "--out", out});
  }

  std::vector<std::string> open_warnings(const std::string& file) {
    const auto a = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", file}}}}});
    EXPECT_EQ(a.size(), 1U);
    if (a.empty() || !a[0].value("ok", false)) return {"not opened"};
    return a[0]["result"]["warnings"].get<std::vector<std::string>>();
  }
};

TEST_F(WarpedFrames, APhotoInABentFrameTakesItsBend) {
  const media::Image picture = photo(400, 300);
  for (const char* frame : {"mug", "flag", "card"}) {
    SCOPED_TRACE(frame);
    const std::string out = std::string(frame) + "-out.psd";
    const ProgramRun r = replace(std::string(frame) + ".psd", "photo.png", out);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("warp"), std::string::npos) << r.err;
    const media::Image reference = testing_support::mesh_warp_reference(picture, stored_mesh(frame), 540, 675);
    const double difference = testing_support::mean_difference_over(composite(out), reference, kGrey);
    EXPECT_LT(difference, 0.003);
    RecordProperty(std::string(frame) + "_difference", std::to_string(difference));
    // The result opens as a file the engine draws as it is.
    EXPECT_EQ(open_warnings(out), std::vector<std::string>{});
  }
}

TEST_F(WarpedFrames, ANamedStyleTheEngineDoesNotBendByIsSaid) {
  const std::string said = "layer \"Frame\": its arc warp is not applied to a new picture";
  // Opening the template says so (its stored pixels are drawn right), and so do the run and the
  // opening of what it wrote: curation sends such a frame to review.
  EXPECT_EQ(open_warnings("arc.psd"), std::vector<std::string>{said});
  const ProgramRun r = replace("arc.psd", "photo.png", "arc-out.psd");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  const auto reopened = open_warnings("arc-out.psd");
  ASSERT_EQ(reopened, std::vector<std::string>{said});
  const auto kind = psd::classify_warning(reopened[0]);
  ASSERT_TRUE(kind);
  EXPECT_TRUE(psd::leaves_out(*kind));
  // Frames whose warp is a mesh, or that have none, say nothing.
  for (const char* f : {"mug.psd", "card.psd", "flat.psd"}) EXPECT_EQ(open_warnings(f), std::vector<std::string>{}) << f;

  // A mesh folded across the canvas again and again is not drawn: the picture lies in the quad,
  // and the run says why.
  const ProgramRun folded = replace("folded.psd", "photo.png", "folded-out.psd");
  ASSERT_EQ(folded.code, 0) << folded.err;
  EXPECT_NE(folded.err.find("layer \"Frame\": its warp is not applied to a new picture (its mesh does not lie on the canvas "
                            "as a surface)"),
            std::string::npos)
      << folded.err;
}

TEST_F(WarpedFrames, TheWrittenWarpFollowsContentOfAnotherSize) {
  // Half the size: the written warp's bounds and mesh are the content's new pixels, in both the
  // placement blocks, as ag-psd and this reader read them back.
  ASSERT_EQ(replace("mug.psd", "small.png", "small-out.psd").code, 0);
  const json stored = node_json("read '" + (dir / "mug.psd").string() + "'");
  const json written = node_json("read '" + (dir / "small-out.psd").string() + "'");
  EXPECT_EQ(written["width"], 200);
  EXPECT_EQ(written["warp"]["bounds"]["right"]["value"], 200);
  EXPECT_EQ(written["warp"]["bounds"]["bottom"]["value"], 150);
  const json& before = stored["warp"]["customEnvelopeWarp"]["meshPoints"];
  const json& after = written["warp"]["customEnvelopeWarp"]["meshPoints"];
  ASSERT_EQ(after.size(), 16U);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_NEAR(after[i]["x"].get<double>(), before[i]["x"].get<double>() / 2, 1e-9) << i;
    EXPECT_NEAR(after[i]["y"].get<double>(), before[i]["y"].get<double>() / 2, 1e-9) << i;
  }
  std::string older = dir.read("small-out.psd");
  const std::size_t at = older.find("8BIMSoLd");
  ASSERT_NE(at, std::string::npos);
  older.replace(at, 8, "8BIMSoLx");  // leaves the reader the older block
  auto doc = psd::read_document(older);
  ASSERT_TRUE(doc);
  const auto& so = doc->find(5)->smart_object;
  ASSERT_TRUE(so && so->key == "PlLd" && so->warp && so->warp->bounds);
  EXPECT_EQ(*so->warp->bounds, (std::array<double, 4>{0, 0, 200, 150}));

  // The written file bends a picture put in it again as the template did.
  ASSERT_EQ(replace("small-out.psd", "photo.png", "again.psd").code, 0);
  ASSERT_EQ(replace("mug.psd", "photo.png", "once.psd").code, 0);
  EXPECT_LT(testing_support::mean_difference_over(composite("again.psd"), composite("once.psd"), kGrey), 0.0005);
}

// The frames a fixture script writes, a photo to put in them, and what opening a file says.
class ScriptFrames : public EngineRun {
 protected:
  void write(const std::string& script) {
    const std::string cmd = write_fixtures_command(script);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    write_picture("photo.png", 160, 120, {40, 160, 220});
  }

  std::vector<std::string> open_warnings(const std::string& file) {
    const auto a = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", file}}}}});
    EXPECT_EQ(a.size(), 1U);
    if (a.empty() || !a[0].value("ok", false)) return {"not opened"};
    return a[0]["result"].value("warnings", std::vector<std::string>{});
  }
};

// The cards of smart_filters.js: a frame (id 5) whose stored pixels show the filters its old
// picture went through. A new picture goes in unfiltered, so a frame with filters switched on says
// so when it is opened, when a run replaces its picture, and when what the run wrote is opened:
// curation sends such a template to review. Filters switched off, and a frame without any, say
// nothing; nor is the filters' mask block said to be kept unread.
class SmartFilterFrames : public ScriptFrames {
 protected:
  void SetUp() override { write("smart_filters.js"); }
};

TEST_F(SmartFilterFrames, FiltersANewPictureDoesNotGoThroughAreSaid) {
  struct Case {
    const char* file;
    const char* said;  // null: nothing said
  };
  const Case cases[] = {
      {"filtered.psd", "layer \"Frame\": its smart filters are not applied to a new picture (Gaussian Blur, Add Noise)"},
      {"masks-only.psd", "layer \"Frame\": its smart filters are not applied to a new picture"},
      {"filters-off.psd", nullptr},
      {"one-off.psd", nullptr},
      {"plain.psd", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::string> said = c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{};
    EXPECT_EQ(open_warnings(c.file), said);
    const std::string out = std::string("out-") + c.file;
    const ProgramRun r = run({"run", c.file, "--cmd", "layer.smartObjects.replaceContents", "--params",
                              json{{"layer", 5}, {"path", "photo.png"}}.dump(), "--out", out});
    ASSERT_EQ(r.code, 0) << r.err;
    if (c.said) EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    else EXPECT_EQ(r.err.find("smart filters"), std::string::npos) << r.err;
    EXPECT_EQ(open_warnings(out), said);
    if (!c.said) continue;
    const auto kind = psd::classify_warning(c.said);
    ASSERT_TRUE(kind);
    EXPECT_EQ(psd::warning_kind_key(*kind), "filters_not_applied");
    EXPECT_TRUE(psd::leaves_out(*kind));
  }
}

}  // namespace

// The frames of settings_fills.js: a photo frame (id 5) whose contents are linked to a file outside
// the document, and a logo (id 5) with no stored pixels drawn from the picture it embeds.
class SettingsFrames : public ScriptFrames {
 protected:
  void SetUp() override { write("settings_fills.js"); }
};

// A linked frame takes no new photo: opening it says so in words that count, so that curation
// sends its template to review before any photo test, and a run that puts a photo in it is refused
// and writes nothing.
TEST_F(SettingsFrames, ALinkedFrameIsNamedWhenOpenedAndRefusesANewPhoto) {
  std::vector<std::string> counting;
  for (const std::string& w : open_warnings("frame-linked.psd"))
    if (const auto kind = psd::classify_warning(w); kind && psd::leaves_out(*kind)) counting.push_back(w);
  ASSERT_EQ(counting.size(), 1U);
  EXPECT_EQ(psd::warning_kind_key(*psd::classify_warning(counting[0])), "contents_linked");
  EXPECT_EQ(counting[0].rfind("layer \"Photo frame\": ", 0), 0U) << counting[0];

  const ProgramRun r = run({"run", "frame-linked.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                            json{{"layer", 5}, {"path", "photo.png"}}.dump(), "--out", "out.psd"});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("are not embedded in the document"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.psd"));
}

// A smart object with no stored pixels is drawn from its embedded picture when opened, and takes a
// new one as a frame with pixels does: the written composite shows the new photo in its quad.
TEST_F(SettingsFrames, AFrameWithoutPixelsTakesANewPhoto) {
  EXPECT_EQ(open_warnings("logo-bare.psd"), std::vector<std::string>{});
  const ProgramRun r = run({"run", "logo-bare.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                            json{{"layer", 5}, {"path", "photo.png"}}.dump(), "--out", "out.psd"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto doc = psd::read_document(dir.read("out.psd"));
  ASSERT_TRUE(doc) << doc.error().message;
  auto flat = psd::decode_composite(*doc);
  ASSERT_TRUE(flat) << flat.error().message;
  // The quad's centre: the logo's picture turned about (70, 22) and scaled 2.25 times, 48 x 32.
  const auto x = static_cast<std::uint32_t>(70 + 54 * 0.866 - 36 * 0.5), y = static_cast<std::uint32_t>(22 + 54 * 0.5 + 36 * 0.866);
  const std::array<int, 3> photo{40, 160, 220};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(flat->channels[c].samples[y * doc->width + x], photo[c], 2) << c;
}
