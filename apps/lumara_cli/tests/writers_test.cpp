// Layered files that other programs wrote themselves (testing/gimp_oracle/writers: GIMP 2.10 and
// Krita 5 build small documents and save them with their own writers, make_writers.sh), drawn by
// the reader and the compositor and compared with each writer's own flattened picture, then opened
// and drawn by lumara-cli as the studio does it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine_run.hpp"
#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "lumara/records.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "testing/tree_path.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kDir = testing_support::tree_path("testing/gimp_oracle/writers");

struct Difference {
  double mean = 0;  // of 8-bit samples
  int largest = 0;
};

// Colour premultiplied by alpha, and alpha, so that the colour under a transparent pixel is not
// compared; over the box (x0, y0)..(x1, y1), the whole picture by default.
Difference difference(const media::Image& a, const media::Image& b, std::uint32_t x0 = 0, std::uint32_t y0 = 0,
                      std::uint32_t x1 = 0, std::uint32_t y1 = 0) {
  if (a.width() != b.width() || a.height() != b.height() || a.channels() != 4 || b.channels() != 4) {
    ADD_FAILURE() << "the pictures differ in size";
    return {255, 255};
  }
  if (x1 == 0) x1 = a.width();
  if (y1 == 0) y1 = a.height();
  Difference d;
  double total = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint8_t* p = a.at(x, y);
      const std::uint8_t* q = b.at(x, y);
      for (int c = 0; c < 4; ++c) {
        const int u = c == 3 ? p[3] : (p[c] * p[3] + 127) / 255;
        const int v = c == 3 ? q[3] : (q[c] * q[3] + 127) / 255;
        total += std::abs(u - v);
        d.largest = std::max(d.largest, std::abs(u - v));
      }
    }
  d.mean = total / (4.0 * (x1 - x0) * (y1 - y0));
  return d;
}

media::Image picture(const fs::path& p) {
  auto decoded = media::decode_picture_file(p);
  EXPECT_TRUE(decoded.has_value()) << p;
  return decoded ? media::convert(std::move(decoded->image), 4) : media::Image(1, 1, 4);
}

struct Case {
  const char* name;
  const char* mode;      // the document's colour mode as info names it
  unsigned depth;
  Difference drawn;      // of our drawing from the writer's picture
  Difference stored;     // of our drawing from the composite the writer stored in the file
  const char* warning;   // a warning the file calls for, or none
  // The layers named for blending otherwise than in the document's own colours, as the warnings
  // name them, from the bottom up.
  std::vector<std::string> blended = {};
};

constexpr const char* kConverted = "is drawn in sRGB through the file's own";

// The tolerances, and where the writer's drawing parts from ours. GIMP blends in perceptual RGB
// here (writers.scm) with the formulas of these modes, and stores that drawing as the composite:
// rounding only. Krita's picture is its drawing of the document turned into 8-bit sRGB layer by
// layer; the composite it stores is drawn in the document's own space, as ours is for an RGB or grey
// document of its own profile (CMYK and Lab documents are still turned into sRGB layer by layer,
// and blended there, each layer that blending changes named).
const Case kCases[] = {
    {"gimp-modes", "RGB", 8, {0.05, 1}, {0.05, 1}, nullptr},
    {"gimp-masks", "RGB", 8, {0.05, 1}, {0.05, 1}, nullptr},
    {"gimp-offsets", "RGB", 8, {0.05, 1}, {0.05, 1}, nullptr},
    {"gimp-groups", "RGB", 8, {0.05, 1}, {0.05, 1}, nullptr},
    {"gimp-16bit", "RGB", 16, {0.1, 1}, {0.1, 1}, nullptr},
    {"gimp-grey", "Grayscale", 8, {0.05, 1}, {0.05, 1}, nullptr},
    {"gimp-grey16", "Grayscale", 16, {0.1, 1}, {0.1, 1}, nullptr},
    // GIMP stores an image of linear precision with perceptual samples beside its linear profile,
    // and flattens it as perceptual. Ours follows the profile, as Krita does when it opens the
    // file, so GIMP's picture is far off; the composite GIMP stored (the same samples, the same
    // profile, blended in the document's space) is drawn through the profile too, as ours is.
    {"gimp-linear", "RGB", 16, {47, 76}, {0.05, 1}, kConverted},
    {"krita-layers", "RGB", 8, {0.2, 1}, {0.2, 1}, nullptr},
    {"krita-groups", "RGB", 8, {0.2, 1}, {0.2, 1}, nullptr},
    {"krita-grey", "Grayscale", 8, {0.2, 1}, {0.2, 1}, nullptr},
    // Krita's 16-bit and float documents are linear light (their profile says so; a float one is
    // stored as 16-bit): drawn as sRGB they came out far too dark (mean 40 and 44 levels off).
    // Krita and ours blend them in that space, and turn the result into sRGB (the composite Krita
    // stores); the picture Krita flattens through sRGB turns the layers into sRGB first.
    {"krita-16bit", "RGB", 16, {6, 46}, {0.05, 1}, kConverted},
    {"krita-float", "RGB", 16, {6, 46}, {0.05, 1}, kConverted},
    // The same of a linear grey (turned into sRGB layer by layer and blended there, it was 3 and 15
    // levels off the composite Krita stores).
    {"krita-grey16", "Grayscale", 16, {3, 15}, {0.05, 1}, kConverted},
    // Through the same CMYK profile, lcms2's perceptual transform against Krita's; Krita blends
    // the CMYK document's inks and the Lab document's values, ours their sRGB colours, and names
    // the layers whose blending that changes: "top" and "top2", of modes other than normal, the
    // first partly opaque.
    {"krita-cmyk", "CMYK", 8, {1.0, 8}, {24, 170}, kConverted, {"layer \"top2\"", "layer \"top\""}},
    {"krita-lab", "Lab", 8, {0.5, 3}, {11, 90}, "drawn in sRGB through the Lab profile", {"layer \"top2\"", "layer \"top\""}},
    // GIMP's masked and grouped files as Krita saves them again.
    {"krita-resaved-masks", "RGB", 8, {0.1, 1}, {0.1, 1}, nullptr},
    {"krita-resaved-groups", "RGB", 8, {0.1, 1}, {0.1, 1}, nullptr},
    // Layer effects as Krita writes them (ag-psd's drop shadow and gradient stroke of ../effects
    // saved again by Krita); drawn without them they are 3.3 and 6.3 levels off. The differences
    // are those the effects oracle states: the shadow's fall-off to a few levels, and Krita's
    // stroke a pixel narrower than its size, so that one ring of edge pixels differs wholly.
    {"krita-fx-drop-shadow", "RGB", 8, {0.2, 8}, {0.2, 8}, nullptr},
    {"krita-fx-stroke-gradient", "RGB", 8, {1.8, 255}, {1.8, 255}, nullptr},
};

// Each warning is the case's, names one of its layers blended otherwise than in the document's
// colours, or names a block that is kept as stored (GIMP and Krita write the layers' colour labels,
// which the reader does not read).
void expect_warnings(const std::vector<std::string>& warnings, const Case& c) {
  bool found = false;
  std::vector<std::string> blended;
  for (const auto& w : warnings) {
    const bool expected = c.warning && w.find(c.warning) != std::string::npos;
    found = found || expected;
    if (w.find(psd::phrase::kOwnColoursBlendNotDrawn) != std::string::npos) {
      blended.push_back(w.substr(0, w.find(':')));
      continue;
    }
    EXPECT_TRUE(expected || w.find("kept as stored, not read") != std::string::npos) << w;
  }
  EXPECT_EQ(found, c.warning != nullptr);
  EXPECT_EQ(blended, c.blended);
}

void expect_within(const Difference& d, const Difference& tolerance) {
  EXPECT_LE(d.mean, tolerance.mean);
  EXPECT_LE(d.largest, tolerance.largest);
}

TEST(WritersFiles, EachDrawsAsItsWriterFlattensIt) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto doc = psd::read_document_file((kDir / (std::string(c.name) + ".psd")).string());
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    auto scene = layers::scene_from_psd(*doc);
    ASSERT_TRUE(scene.has_value()) << scene.error().message();
    std::vector<std::string> warnings = doc->warnings;
    warnings.insert(warnings.end(), scene->warnings.begin(), scene->warnings.end());
    expect_warnings(warnings, c);
    const media::Image want = picture(kDir / (std::string(c.name) + ".png"));
    auto ours = layers::compose(scene->scene);
    ASSERT_TRUE(ours.has_value());
    ASSERT_EQ(ours->width(), want.width());
    ASSERT_EQ(ours->height(), want.height());
    const Difference d = difference(*ours, want);
    expect_within(d, c.drawn);
    auto stored = layers::stored_composite(*doc);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    const Difference s = difference(*ours, *stored);
    expect_within(s, c.stored);
    std::printf("%-22s from the writer's picture: mean %.3f largest %d; from the stored composite: mean %.3f largest %d\n",
                c.name, d.mean, d.largest, s.mean, s.largest);
  }
}

struct ModeCase {
  const char* layer;  // named for its blend mode
  Difference tolerance;
  bool opaque_rows = false;  // compared over the tile's opaque rows only
};

// Blend modes as GIMP and Krita write their keys and draw them: one 16 x 16 tile each (its lowest
// four rows half transparent) over the backdrop. Krita's, named for its own modes:
const ModeCase kModes[] = {
    {"multiply", {0.4, 1}},       {"screen", {0.4, 1}},      {"overlay", {0.4, 1}},
    {"darken", {0.4, 1}},         {"lighten", {0.4, 1}},     {"dodge", {0.4, 1}},
    {"burn", {0.4, 1}},           {"linear_burn", {0.4, 1}}, {"linear_dodge", {0.4, 1}},
    {"hard_light", {0.4, 1}},     {"vivid_light", {0.4, 1}}, {"linear light", {0.4, 1}},
    {"pin_light", {0.4, 1}},      {"hard_mix_photoshop", {0.4, 1}},
    {"diff", {0.4, 1}},           {"exclusion", {0.4, 1}},   {"subtract", {0.4, 1}},
    {"divide", {0.4, 1}},         {"lighter color", {0.4, 1}},
    {"hue", {0.4, 1}},            {"saturation", {0.4, 1}},  {"color", {0.4, 1}},
    {"luminize", {0.4, 2}},       {"normal", {0.4, 1}},
    // Krita writes both of its soft lights as the format's soft light.
    {"soft_light", {0.4, 1}},     {"soft_light_svg", {0.4, 1}},
    // Where the two colours' luminosities lie within a level of each other Krita picks the other
    // one: a pixel of the tile.
    {"darker color", {0.3, 255}},
    // GIMP's, named for the key it writes (blended in perceptual RGB, writers.scm), with the
    // differences of GIMP's formulas that ../README.md's table gives: where the tile is half
    // transparent GIMP mixes the unclamped result of the dodges, burns, linear light, subtract and
    // divide with the backdrop, so those are compared where it is opaque; its soft light is
    // another formula; it compares Rec. 709 luma for darker and lighter colour.
    {"mode-norm", {0.4, 1}}, {"mode-dark", {0.4, 1}}, {"mode-mul", {0.4, 1}}, {"mode-lite", {0.4, 1}},
    {"mode-scrn", {0.4, 1}}, {"mode-over", {0.4, 1}}, {"mode-hLit", {0.4, 1}}, {"mode-vLit", {0.4, 1}},
    {"mode-pLit", {0.4, 1}}, {"mode-hMix", {0.4, 1}}, {"mode-diff", {0.4, 1}}, {"mode-smud", {0.4, 1}},
    {"mode-idiv", {0.4, 1}, true}, {"mode-lbrn", {0.4, 1}, true}, {"mode-div", {0.4, 1}, true},
    {"mode-lddg", {0.4, 1}, true}, {"mode-lLit", {0.4, 1}, true}, {"mode-fsub", {0.4, 1}, true},
    {"mode-fdiv", {0.4, 1}, true},
    {"mode-sLit", {4.5, 40}}, {"mode-dkCl", {3, 255}}, {"mode-lgCl", {3, 255}},
};

TEST(WritersFiles, EachBlendModeDrawsAsItsWriterDrawsIt) {
  std::size_t found = 0;
  for (const char* name : {"krita-modes-1", "krita-modes-2", "gimp-modes-1", "gimp-modes-2"}) {
    auto doc = psd::read_document_file((kDir / (std::string(name) + ".psd")).string());
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    auto scene = layers::scene_from_psd(*doc);
    ASSERT_TRUE(scene.has_value()) << scene.error().message();
    auto ours = layers::compose(scene->scene);
    ASSERT_TRUE(ours.has_value());
    const media::Image want = picture(kDir / (std::string(name) + ".png"));
    for (const psd::Layer& l : doc->layers) {
      const auto m = std::find_if(std::begin(kModes), std::end(kModes), [&](const ModeCase& c) { return l.name == c.layer; });
      if (m == std::end(kModes)) continue;
      SCOPED_TRACE(l.name + " (" + l.blend_key + ")");
      ++found;
      const Difference d = difference(*ours, want, std::uint32_t(l.rect.left), std::uint32_t(l.rect.top),
                                      std::uint32_t(l.rect.right), std::uint32_t(l.rect.bottom - (m->opaque_rows ? 4 : 0)));
      expect_within(d, m->tolerance);
      std::printf("%-20s %s  mean %.3f largest %d\n", l.name.c_str(), l.blend_key.c_str(), d.mean, d.largest);
    }
  }
  EXPECT_EQ(found, std::size(kModes));
}

class WritersEngine : public lumara_cli_test::EngineRun {
 protected:
  static json request(int id, const std::string& method, json params = json::object()) {
    return json{{"id", id}, {"method", method}, {"params", std::move(params)}};
  }
};

// info and a session's doc.open and doc.render, as the studio runs them: no refusal, the
// document's facts, the warnings the file calls for, and the render the compositor draws.
TEST_F(WritersEngine, EachOpensAndRendersInTheEngine) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".psd";
    fs::copy_file(kDir / file, dir / file, fs::copy_options::overwrite_existing);
    const auto info_run = run({"info", file, "--compact"});
    ASSERT_EQ(info_run.code, 0) << info_run.err;
    auto info = lumara::parse_document_info(info_run.out);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->width, picture(kDir / (std::string(c.name) + ".png")).width());
    EXPECT_EQ(info->mode, c.mode);
    EXPECT_EQ(info->depth, c.depth);

    const auto a = serve({request(1, "doc.open", {{"path", file}}), request(2, "doc.render", {{"path", "out.png"}})});
    ASSERT_EQ(a.size(), 2U);
    ASSERT_EQ(a[0]["ok"], true) << a[0].dump();
    ASSERT_EQ(a[1]["ok"], true) << a[1].dump();
    auto opened = lumara::deserialize_opened_document_from_value(a[0]["result"]);
    ASSERT_TRUE(opened);
    expect_warnings(opened->warnings, c);
    expect_within(difference(picture(dir / "out.png"), picture(kDir / (std::string(c.name) + ".png"))), c.drawn);
  }
}

// An indexed document (GIMP stores its layers flattened): info names it; a session refuses to
// open it, saying why.
TEST_F(WritersEngine, AnIndexedDocumentIsRefusedWithItsReason) {
  fs::copy_file(kDir / "gimp-indexed.psd", dir / "gimp-indexed.psd");
  const auto info_run = run({"info", "gimp-indexed.psd", "--compact"});
  ASSERT_EQ(info_run.code, 0) << info_run.err;
  auto info = lumara::parse_document_info(info_run.out);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->mode, "Indexed");
  const auto a = serve({request(1, "doc.open", {{"path", "gimp-indexed.psd"}})});
  ASSERT_EQ(a.size(), 1U);
  EXPECT_EQ(a[0]["ok"], false);
  EXPECT_NE(a[0].value("error", "").find("colour mode Indexed are not drawn"), std::string::npos) << a[0].dump();
}

// GIMP's grouped file cut short where each part of it ends: refused by info and by a session with
// the part named, the session going on; cut in the stored composite it still opens, and draws as
// the whole file does from its layers.
TEST_F(WritersEngine, AFileCutShortIsRefusedWithThePartNamed) {
  std::ifstream in(kDir / "gimp-groups.psd", std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(whole.size(), 19093U);  // the layer and mask section ends at 15106
  struct Cut {
    std::size_t at;
    const char* reason;  // none: it opens
  };
  for (const Cut& c : {Cut{10, "header cut short"}, Cut{50, "image resources runs past the end of the file"},
                       Cut{4450, "the layer and mask section runs past the end of the file"},
                       Cut{15006, "the layer and mask section runs past the end of the file"}, Cut{15200, nullptr}}) {
    SCOPED_TRACE(c.at);
    dir.write("cut.psd", whole.substr(0, c.at));
    const auto info_run = run({"info", "cut.psd", "--compact"});
    const auto a = serve({request(1, "doc.open", {{"path", "cut.psd"}}), request(2, "doc.render", {{"path", "cut.png"}})});
    ASSERT_EQ(a.size(), 2U);
    if (c.reason) {
      EXPECT_EQ(info_run.code, 1);
      EXPECT_NE(last_line(info_run.err).find(std::string("cannot be read: ") + c.reason), std::string::npos) << info_run.err;
      EXPECT_EQ(a[0]["ok"], false);
      EXPECT_EQ(a[0].value("error", ""), std::string("the document cannot be read: ") + c.reason);
      EXPECT_EQ(a[1].value("error", ""), "no document is open");
    } else {
      EXPECT_EQ(info_run.code, 0) << info_run.err;
      ASSERT_EQ(a[1]["ok"], true) << a[1].dump();
      expect_within(difference(picture(dir / "cut.png"), picture(kDir / "gimp-groups.png")), {0.05, 1});
    }
  }
}

}  // namespace
