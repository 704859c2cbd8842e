// A smart object's contents replaced by a one-shot run: the written document's stored composite
// shows the new picture, and its embedded file carries the picture's type and name, as this
// reader, ImageMagick (the composite) and ag-psd (the embedded file) read them.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_run.hpp"
#include "psd/reader.hpp"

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

}  // namespace
