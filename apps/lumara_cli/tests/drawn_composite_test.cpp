// The composite a one-shot run stores: the layers as they now are, drawn with every layer decoded
// whole from the written file, in the document's own colours. The run itself leaves the layers it
// did not change in the file and reads them only as they are drawn; the two must not differ by a
// byte, whatever the document holds (masks, clipped and hidden layers, groups, text, shapes, grey,
// 16-bit and linear documents).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cover.hpp"
#include "engine_run.hpp"
#include "psd/facts.hpp"
#include "psd/reader.hpp"

namespace {

using namespace lumara_cli_test;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

media::Image test_picture(std::uint32_t w, std::uint32_t h) {
  media::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<std::uint8_t>((x * 5 + y * 11) % 256);
    }
  return img;
}

// The id of the first pixel layer in `layers` (of `info`), looking into groups; 0 for none.
std::uint64_t first_pixel_layer(const json& layers) {
  for (const json& l : layers) {
    if (l.value("kind", "") == "Pixel") return l.at("id").get<std::uint64_t>();
    if (const std::uint64_t id = first_pixel_layer(l.value("children", json::array()))) return id;
  }
  return 0;
}

class DrawnComposite : public EngineRun {
 protected:
  std::uint64_t pixel_layer_of(const std::string& doc) {
    const ProgramRun r = run({"info", doc, "--compact"});
    EXPECT_EQ(r.code, 0) << r.err;
    return first_pixel_layer(json::parse(r.out, nullptr, false).value("layers", json::array()));
  }
};

TEST_F(DrawnComposite, IsTheLayersDecodedWhole) {
  const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() +
                          "' write '" + dir.path().string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (const char* name : {"gimp-masks", "gimp-groups", "gimp-grey", "krita-16bit"})
    dir.write(std::string(name) + ".psd", read_file(testing_support::tree_path("testing/gimp_oracle/writers/" + std::string(name) + ".psd")));
  dir.write("own-size.png", *media::encode_png(test_picture(40, 30)));  // the masked frame's own size
  dir.write("pic.png", *media::encode_png(test_picture(64, 48)));

  struct Case {
    const char* doc;
    std::uint64_t layer;  // 0: the first pixel layer
    bool convert;         // a pixel layer converted first; else a smart object's contents
    const char* picture;
  };
  // The template's frame (id 3) has a feathered mask and a layer clipped to it, beside a hidden
  // layer, text, shapes, a fill and effects; id 5 is a smart object.
  const Case cases[] = {
      {"template.psd", 3, true, "own-size.png"},
      {"template.psd", 3, true, "pic.png"},
      {"template.psd", 5, false, "pic.png"},
      {"template.psb", 3, true, "pic.png"},
      {"gimp-masks.psd", 0, true, "pic.png"},
      {"gimp-groups.psd", 0, true, "pic.png"},
      {"gimp-grey.psd", 0, true, "pic.png"},
      {"krita-16bit.psd", 0, true, "pic.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc) + " layer " + std::to_string(c.layer) + " taking " + c.picture);
    const std::uint64_t id = c.layer ? c.layer : pixel_layer_of(c.doc);
    ASSERT_NE(id, 0u);
    std::vector<std::string> args{"run", c.doc};
    if (c.convert)
      for (const char* a : {"--cmd", "layer.smartObjects.convertToSmartObject", "--params"}) args.push_back(a);
    if (c.convert) args.push_back(json{{"layer", id}}.dump());
    for (const char* a : {"--cmd", "layer.smartObjects.replaceContents", "--params"}) args.push_back(a);
    args.push_back(c.convert ? json{{"path", c.picture}}.dump() : json{{"layer", id}, {"path", c.picture}}.dump());
    const std::string out = std::string("out.") + (std::string(c.doc).ends_with(".psb") ? "psb" : "psd");
    args.insert(args.end(), {"--out", out});
    const ProgramRun r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("composite is kept"), std::string::npos) << r.err;

    auto doc = psd::read_document(dir.read(out));
    ASSERT_TRUE(doc) << doc.error().message;
    auto stored = psd::decode_composite(*doc);
    ASSERT_TRUE(stored) << stored.error().message;
    const auto want = drawn_decoded_whole(*doc);
    ASSERT_FALSE(want.empty());
    ASSERT_GE(stored->channels.size(), want.size());
    for (std::size_t ch = 0; ch < want.size(); ++ch) {
      const auto& got = stored->channels[ch].samples;
      ASSERT_EQ(got.size(), want[ch].size()) << "channel " << ch;
      std::size_t differing = 0;
      for (std::size_t i = 0; i < got.size(); ++i) differing += got[i] != want[ch][i];
      EXPECT_EQ(differing, 0u) << "channel " << ch;
    }
    // The pictures have no transparency: the frame that took one is opaque throughout.
    if (c.convert) {
      const psd::Layer* l = layer_of(doc->layers, id);
      ASSERT_NE(l, nullptr);
      auto alpha = psd::decode_layer(*doc, *l);
      ASSERT_TRUE(alpha) << alpha.error().message;
      ASSERT_NE(alpha->find(psd::kTransparency), nullptr);
      const auto& samples = alpha->find(psd::kTransparency)->samples;
      EXPECT_EQ(std::count(samples.begin(), samples.end(), std::uint8_t{255}), static_cast<std::ptrdiff_t>(samples.size()));
      EXPECT_EQ(samples.size(), std::size_t(l->rect.width()) * l->rect.height() * (doc->depth / 8));
    }
  }
}

// A layer and a canvas large enough to be drawn, set over white and stored in bands of rows on
// several threads: a 16-bit PSB of one raw layer of 1040 x 1030 taking a picture whose transparency
// varies. The layer keeps the picture's transparency as the cover gives it, every sample twice, and
// the stored composite is the layers drawn over white.
TEST_F(DrawnComposite, ALargeSixteenBitLayerKeepsThePicturesTransparency) {
  constexpr std::uint32_t kW = 1040, kH = 1030;
  testing_support::PsdFile f;
  f.psb = true;
  f.width = kW;
  f.height = kH;
  f.depth = 16;
  for (int c = 0; c < 3; ++c) f.planes.push_back(testing_support::flat_plane(kW, kH, 0x4040, 2));
  std::vector<std::pair<std::int16_t, std::string>> channels;
  for (const std::int16_t id : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}})
    channels.emplace_back(id, std::string("\0\0", 2) + testing_support::flat_plane(kW, kH, id < 0 ? 0xFFFF : 0x8080, 2));
  f.layer_info = one_layer({0, 0, static_cast<std::int32_t>(kH), static_cast<std::int32_t>(kW)}, channels, true);
  testing_support::write_psd(dir / "large.psb", f);
  media::Image pic(52, 52, 4);
  for (std::uint32_t y = 0; y < 52; ++y)
    for (std::uint32_t x = 0; x < 52; ++x) {
      std::uint8_t* p = pic.at(x, y);
      p[0] = static_cast<std::uint8_t>(x * 5), p[1] = static_cast<std::uint8_t>(y * 5), p[2] = 90;
      p[3] = static_cast<std::uint8_t>((x + y) * 2 + 20);
    }
  dir.write("alpha.png", *media::encode_png(pic));
  const std::uint64_t id = pixel_layer_of("large.psb");
  ASSERT_NE(id, 0u);
  const ProgramRun r = run({"run", "large.psb", "--cmd", "layer.smartObjects.convertToSmartObject", "--params", json{{"layer", id}}.dump(),
                            "--cmd", "layer.smartObjects.replaceContents", "--params", json{{"path", "alpha.png"}}.dump(),
                            "--out", "out.psb"});
  ASSERT_EQ(r.code, 0) << r.err;

  auto doc = psd::read_document(dir.read("out.psb"));
  ASSERT_TRUE(doc) << doc.error().message;
  const psd::Layer* l = layer_of(doc->layers, id);
  ASSERT_NE(l, nullptr);
  auto planes = psd::decode_layer(*doc, *l);
  ASSERT_TRUE(planes) << planes.error().message;
  ASSERT_NE(planes->find(psd::kTransparency), nullptr);
  const auto& alpha = planes->find(psd::kTransparency)->samples;
  auto framed = lumara_cli::cover(pic, kW, kH);
  ASSERT_TRUE(framed) << framed.error();
  ASSERT_EQ(alpha.size(), std::size_t{kW} * kH * 2);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i)
    differing += alpha[2 * i] != framed->data()[4 * i + 3] || alpha[2 * i + 1] != framed->data()[4 * i + 3];
  EXPECT_EQ(differing, 0u);

  auto stored = psd::decode_composite(*doc);
  ASSERT_TRUE(stored) << stored.error().message;
  const auto want = drawn_decoded_whole(*doc);
  ASSERT_EQ(want.size(), 3u);
  for (std::size_t ch = 0; ch < want.size(); ++ch) EXPECT_TRUE(stored->channels[ch].samples == want[ch]) << "channel " << ch;
}

// A partly transparent document (transparent.js: a badge of soft edges over nothing) whose photo
// takes a picture of soft edges: the stored composite keeps its transparency and its colours matted
// with white, as design programs store them, so that ag-psd, which takes a composite's colours out
// of that matte, reads back the colours the engine drew (within the rounding the matte leaves where
// a pixel keeps little of its colour).
TEST_F(DrawnComposite, APartlyTransparentCompositeIsMattedWithWhite) {
  const fs::path script = testing_support::tree_path(PSD_FIXTURES_SCRIPT).parent_path() / "transparent.js";
  const std::string node = std::string("'") + PSD_NODE + "' '" + script.string() + "' ";
  ASSERT_EQ(std::system((node + "write '" + dir.path().string() + "' 2>&1").c_str()), 0);
  media::Image pic(20, 30, 4);
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 20; ++x) {
      std::uint8_t* p = pic.at(x, y);
      p[0] = static_cast<std::uint8_t>(40 + 8 * x), p[1] = 30, p[2] = static_cast<std::uint8_t>(220 - 6 * y);
      p[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, 12 * x + 3 * y));
    }
  dir.write("soft.png", *media::encode_png(pic));
  const ProgramRun r = run({"run", "soft.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params",
                            json{{"layer", 5}}.dump(), "--cmd", "layer.smartObjects.replaceContents", "--params",
                            json{{"path", "soft.png"}}.dump(), "--out", "out.psd"});
  ASSERT_EQ(r.code, 0) << r.err;

  auto doc = psd::read_document(dir.read("out.psd"));
  ASSERT_TRUE(doc) << doc.error().message;
  ASSERT_TRUE(doc->composite.has_alpha);
  auto stored = psd::decode_composite(*doc);
  ASSERT_TRUE(stored) << stored.error().message;
  const auto want = drawn_decoded_whole(*doc);
  ASSERT_EQ(want.size(), 4u);
  for (std::size_t ch = 0; ch < want.size(); ++ch) EXPECT_TRUE(stored->channels[ch].samples == want[ch]) << "channel " << ch;

  auto scene = layers::scene_from_psd(*doc);
  ASSERT_TRUE(scene) << scene.error().message();
  auto drawn = layers::compose(scene->scene);
  ASSERT_TRUE(drawn) << drawn.error().message();
  const media::Image ours = media::convert(std::move(*drawn), 4);
  ASSERT_EQ(std::system((node + "read '" + (dir / "out.psd").string() + "' '" + (dir / "back.rgba").string() + "'").c_str()), 0);
  const std::string back = dir.read("back.rgba");
  ASSERT_EQ(back.size(), std::size_t{doc->width} * doc->height * 4);
  int compared = 0;
  for (std::uint32_t y = 0; y < doc->height; ++y)
    for (std::uint32_t x = 0; x < doc->width; ++x) {
      const auto* theirs = reinterpret_cast<const std::uint8_t*>(back.data()) + 4 * (std::size_t{y} * doc->width + x);
      const std::uint8_t* p = ours.at(x, y);
      ASSERT_EQ(theirs[3], p[3]) << x << "," << y;
      if (p[3] < 32) continue;
      ++compared;
      for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(theirs[c] - p[c]), 255 / p[3] + 1) << x << "," << y << " channel " << c;
    }
  EXPECT_GT(compared, 1000);
}

}  // namespace
