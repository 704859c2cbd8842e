// A picture placed into a document whose own profile is not sRGB's (linear light, a wider gamut, a
// linear grey) is stored in the document's colours: drawing the written file gives the picture
// back. Documents in sRGB take the picture's samples as they are. The colours a session gives a
// grey document, and those its texts keep as greys, are drawn in its grey.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "cover.hpp"
#include "engine_run.hpp"
#include "layers/from_psd.hpp"
#include "psd/facts.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "profiled_documents.hpp"
#include "testing/icc_profiles.hpp"

namespace {

using namespace lumara_cli_test;

// ---- profiles, built with lcms2 ----

using testing_support::adobe_rgb_profile;
using testing_support::display_p3_profile;
using testing_support::kSrgbPrimaries;
using testing_support::rgb_profile;
using testing_support::saved_profile;

std::string linear_rgb() { return rgb_profile(kSrgbPrimaries, cmsBuildGamma(nullptr, 1.0)); }
std::string adobe_rgb() { return adobe_rgb_profile(); }
std::string p3_rgb() { return display_p3_profile(); }
std::string srgb() { return saved_profile(cmsCreate_sRGBProfile()); }
std::string linear_grey() { return testing_support::grey_gamma_profile(1.0); }

// ---- files ----

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- pictures ----

// Every level of each channel somewhere, darks and greys among them.
media::Image test_picture(std::uint32_t w, std::uint32_t h) {
  media::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      const std::uint32_t i = y * w + x;
      p[0] = static_cast<std::uint8_t>(i % 256);
      p[1] = static_cast<std::uint8_t>(y % 4 == 0 ? i % 256 : (i * 7 + 40) % 256);
      p[2] = static_cast<std::uint8_t>(y % 4 == 0 ? i % 256 : (255 - i % 256));
    }
  return img;
}

// The picture's luminance with sRGB's curve, as sRGB grey (D50's Y of sRGB's primaries).
media::Image luminance(const media::Image& rgba) {
  const auto lin = [](double v) { v /= 255; return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  media::Image out(rgba.width(), rgba.height(), 4);
  for (std::uint32_t y = 0; y < rgba.height(); ++y)
    for (std::uint32_t x = 0; x < rgba.width(); ++x) {
      const std::uint8_t* p = rgba.at(x, y);
      const double Y = 0.2225 * lin(p[0]) + 0.7169 * lin(p[1]) + 0.0606 * lin(p[2]);
      const double s = Y <= 0.0031308 ? Y * 12.92 : 1.055 * std::pow(Y, 1 / 2.4) - 0.055;
      std::uint8_t* o = out.at(x, y);
      o[0] = o[1] = o[2] = media::round_channel(s * 255);
      o[3] = p[3];
    }
  return out;
}

media::Image rgba8(const media::Image& img) {
  if (img.depth() == 8) return media::convert(img, 4);
  media::Image out(img.width(), img.height(), 4);
  const unsigned ch = img.channels();
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      const auto* p = reinterpret_cast<const std::uint16_t*>(img.row(y)) + std::size_t{x} * ch;
      std::uint8_t* o = out.at(x, y);
      for (unsigned c = 0; c < 4; ++c) o[c] = c < ch ? media::narrow16(p[ch < 3 && c < 3 ? 0 : c]) : 255;
      if (ch == 2) o[3] = media::narrow16(p[1]);
    }
  return out;
}

struct Difference {
  int largest = 0;
  double mean = 0;
};

// Of the colour channels (the pictures are opaque).
Difference difference(const media::Image& a, const media::Image& b) {
  Difference d;
  if (a.width() != b.width() || a.height() != b.height()) {
    ADD_FAILURE() << "the pictures differ in size";
    return {255, 255};
  }
  double total = 0;
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const int e = std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
        d.largest = std::max(d.largest, e);
        total += e;
      }
  d.mean = total / (3.0 * a.width() * a.height());
  return d;
}

// The pixels the eager scene holds for the layer named `name` (in the document's colours), drawn
// alone as 8-bit sRGB RGBA.
std::optional<media::Image> layer_drawn(const layers::Scene& scene, const std::vector<layers::Node>& nodes,
                                        const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name && !n.pixels.image.empty()) {
      layers::Node alone;
      alone.name = name;
      alone.pixels = layers::Placed{0, 0, n.pixels.image};
      auto drawn = layers::compose(layers::Scene{n.pixels.image.width(), n.pixels.image.height(), {alone}, scene.space});
      if (!drawn) return std::nullopt;
      return std::move(*drawn);
    }
    if (auto c = layer_drawn(scene, n.children, name)) return c;
  }
  return std::nullopt;
}

class PlaceColours : public EngineRun {
 protected:
  static json request(int id, const std::string& method, json params = json::object()) {
    return json{{"id", id}, {"method", method}, {"params", std::move(params)}};
  }

  // `doc`'s layer `id` converted and given pic.png, written to out.psd.
  void convert_and_place(const std::string& doc, std::uint64_t id) {
    const ProgramRun r = run({"run", doc, "--cmd", "layer.smartObjects.convertToSmartObject", "--params", json{{"layer", id}}.dump(),
                              "--cmd", "layer.smartObjects.replaceContents", "--params", R"({"path":"pic.png"})", "--out", "out.psd"});
    ASSERT_EQ(r.code, 0) << r.err;
  }

  // A session's drawing of `doc`, after placing pic.png over it when `place` is set.
  media::Image session_drawing(const std::string& doc, bool place = false) {
    std::vector<json> requests{request(1, "doc.open", {{"path", doc}})};
    if (place) requests.push_back(request(2, "doc.place", {{"path", "pic.png"}}));
    requests.push_back(request(3, "doc.save", {{"path", "drawn.png"}}));
    const auto a = serve(requests);
    EXPECT_EQ(a.size(), requests.size());
    for (const auto& answer : a) EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
    auto png = media::decode_picture_bytes(dir.read("drawn.png"));
    EXPECT_TRUE(png);
    return png ? media::convert(std::move(png->image), 4) : media::Image(1, 1, 4);
  }
};

void expect_within(const Difference& d, const Difference& tolerance, const char* what) {
  EXPECT_LE(d.largest, tolerance.largest) << what << ": mean " << d.mean;
  EXPECT_LE(d.mean, tolerance.mean) << what << ": largest " << d.largest;
}

// A picture framed in a document's pixel layer, by a one-shot run and by a session, drawn again by
// the engine (the layer, the composite stored with it, a session's drawing of the written file)
// and compared with the picture (its luminance in grey). An 8-bit linear document keeps too few
// darks to give them back (sRGB's 1..12 share linear 0 and 1), and 8 bits over Adobe RGB's wider
// gamut round a level or two more; the 16-bit documents give the picture back.
TEST_F(PlaceColours, APictureFramedInADocumentOfItsOwnProfileDrawsAsThePicture) {
  struct Case {
    const char* name;
    bool grey;
    std::uint16_t depth;
    std::function<std::string()> icc;
    Difference drawn;      // the layer, and a session's drawing of the file
    Difference composite;  // the composite stored with it (drawn and stored once more)
  };
  const Case cases[] = {
      {"linear RGB, 16-bit", false, 16, linear_rgb, {1, 0.05}, {1, 0.05}},
      {"linear RGB, 8-bit", false, 8, linear_rgb, {6, 0.7}, {6, 0.7}},
      {"Adobe RGB primaries, 8-bit", false, 8, adobe_rgb, {3, 0.2}, {3, 0.2}},
      {"Display P3 primaries, 16-bit", false, 16, p3_rgb, {1, 0.05}, {1, 0.05}},
      {"sRGB, 8-bit", false, 8, srgb, {0, 0}, {0, 0}},
      {"linear grey, 16-bit", true, 16, linear_grey, {1, 0.05}, {1, 0.05}},
      {"linear grey, 8-bit", true, 8, linear_grey, {6, 0.6}, {6, 0.6}},
      {"grey without a profile, 8-bit", true, 8, nullptr, {1, 0.05}, {1, 0.05}},
  };
  constexpr std::uint32_t kW = 32, kH = 24;
  const media::Image pic = test_picture(kW, kH);
  dir.write("pic.png", *media::encode_png(pic));
  auto framed = lumara_cli::cover(pic, kW, kH);
  ASSERT_TRUE(framed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const media::Image expected = c.grey ? luminance(*framed) : *framed;
    dir.write("doc.psd", one_layer_document(kW, kH, c.grey, c.depth, c.icc ? std::optional(c.icc()) : std::nullopt));
    convert_and_place("doc.psd", first_layer_id("doc.psd"));
    auto doc = psd::read_document(dir.read("out.psd"));
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->mode, c.grey ? psd::ColorMode::Grayscale : psd::ColorMode::RGB);
    auto scene = layers::scene_from_psd(*doc);
    ASSERT_TRUE(scene) << scene.error().message();
    ASSERT_EQ(scene->scene.nodes.size(), 1U);
    // The layer keeps the document's colours; its drawing is in sRGB.
    auto layer = layers::compose(scene->scene);
    ASSERT_TRUE(layer) << layer.error().message();
    expect_within(difference(*layer, expected), c.drawn, "the layer drawn");
    auto composite = layers::stored_composite(*doc);
    ASSERT_TRUE(composite) << composite.error().message();
    expect_within(difference(*composite, expected), c.composite, "the stored composite");
    expect_within(difference(session_drawing("out.psd"), expected), c.drawn, "a session's drawing");
    // A session places the picture over the document's drawing, taken into the document's colours
    // as the file would take it: a grey document holds the picture's luminance.
    const Difference placed{std::max(1, c.drawn.largest), std::max(0.1, c.drawn.mean)};
    expect_within(difference(session_drawing("doc.psd", true), expected), placed, "placed in a session");
  }
}

// The drawing of 16-bit documents of a wider or linear profile and of linear grey ones is lcms2's
// exact transform to a level (its optimised tables strayed by up to 17 levels in saturated colours
// of Adobe RGB and 10 in a linear grey's darks): a stored composite of samples over the whole cube.
TEST(OwnProfileDrawing, MatchesTheExactTransform) {
  struct Case {
    const char* name;
    bool grey;
    std::uint16_t depth;
    std::function<std::string()> icc;
  };
  const Case cases[] = {
      {"Adobe RGB, 16-bit", false, 16, adobe_rgb},
      {"Display P3, 16-bit", false, 16, p3_rgb},
      {"linear RGB, 16-bit", false, 16, linear_rgb},
      {"linear grey, 16-bit", true, 16, linear_grey},
      {"linear grey, 8-bit", true, 8, linear_grey},
  };
  constexpr std::uint32_t kW = 64, kH = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string icc = c.icc();
    const unsigned colours = c.grey ? 1 : 3, bytes = c.depth / 8;
    // Pixel i: each channel one of 16 levels (every combination), then a pseudo-random spread.
    std::vector<std::uint16_t> samples(std::size_t{kW} * kH * colours);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i)
      for (unsigned ch = 0; ch < colours; ++ch) {
        seed = seed * 1664525U + 1013904223U;
        const std::uint32_t level = i < 4096 && !c.grey ? (i >> (4 * ch)) % 16 * 17 : i % 256;
        const std::uint32_t v = c.depth == 16 ? (i < 2048 ? level * 257 : seed >> 16) : level;
        samples[i * colours + ch] = static_cast<std::uint16_t>(v);
      }
    testing_support::PsdFile f;
    f.width = kW;
    f.height = kH;
    f.depth = c.depth;
    f.color_mode = c.grey ? 1 : 3;
    f.channels = static_cast<std::uint16_t>(colours);
    f.resources = testing_support::psd_resource_block(1039, icc);
    std::string interleaved;
    for (const std::uint16_t v : samples) be(interleaved, v, static_cast<int>(bytes));
    f.planes = testing_support::planes_from_interleaved(interleaved, kW, kH, colours, bytes);
    f.layer_info = std::string(4, '\0');
    auto doc = psd::read_document(testing_support::psd_bytes(f));
    ASSERT_TRUE(doc) << doc.error().message;
    auto drawn = layers::stored_composite(*doc);
    ASSERT_TRUE(drawn) << drawn.error().message();
    const media::Image got = rgba8(*drawn);

    cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM exact = cmsCreateTransform(in, c.grey ? TYPE_GRAY_16 : TYPE_RGB_16, out, TYPE_RGB_16, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(exact, nullptr);
    std::vector<std::uint16_t> wide(samples), expected(std::size_t{kW} * kH * 3);
    if (bytes == 1)
      for (auto& v : wide) v = static_cast<std::uint16_t>(v * 257);
    cmsDoTransform(exact, wide.data(), expected.data(), kW * kH);
    cmsDeleteTransform(exact);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    int largest = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x)
        for (int ch = 0; ch < 3; ++ch)
          largest = std::max(largest, std::abs(int(got.at(x, y)[ch]) - int(media::narrow16(expected[(std::size_t{y} * kW + x) * 3 + ch]))));
    EXPECT_LE(largest, 1);
  }
}

// Smart objects and pixel frames of the fixture template with a wide-gamut profile put in, and
// Krita's linear 16-bit and float files: the picture each layer takes draws as it does in the same
// document in sRGB, and the composite stored is the layers drawn in the document's own colours.
// The picture is smooth, of colours well inside sRGB's gamut: it is taken into the document's
// colours before it is resampled into its frame, and a picture of sharp changes (every level beside
// another) resampled in other colours mixes into other means. Resampled in an 8-bit document's
// colours, it is rounded to them once more than it was resampled in sRGB's.
TEST_F(PlaceColours, SmartObjectsAndFramesOfWideAndLinearFilesDrawAsThePicture) {
  const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() +
                          "' write '" + dir.path().string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  media::Image pic(64, 48, 3);
  for (std::uint32_t y = 0; y < pic.height(); ++y)
    for (std::uint32_t x = 0; x < pic.width(); ++x) {
      std::uint8_t* p = pic.at(x, y);
      p[0] = static_cast<std::uint8_t>(60 + 2 * x);
      p[1] = static_cast<std::uint8_t>(200 - 2 * y);
      p[2] = static_cast<std::uint8_t>(80 + x + y);
    }
  dir.write("pic.png", *media::encode_png(pic));
  dir.write("wide.psd", with_profile(dir.read("template.psd"), adobe_rgb()));
  for (const char* name : {"krita-16bit", "krita-float"}) {
    const std::string file = read_file(testing_support::tree_path("testing/gimp_oracle/writers/" + std::string(name) + ".psd"));
    dir.write(std::string(name) + ".psd", file);
    dir.write(std::string(name) + "-srgb.psd", with_profile(file, srgb()));
  }

  struct Case {
    const char* doc;
    const char* as_srgb;  // the same document in sRGB
    std::uint64_t layer;  // 0: the first layer
    bool convert;         // a pixel layer converted first; else a smart object's contents
    Difference tolerance;
  };
  const Case cases[] = {
      {"wide.psd", "template.psd", 5, false, {3, 0.25}},
      {"wide.psd", "template.psd", 3, true, {3, 0.25}},
      {"krita-16bit.psd", "krita-16bit-srgb.psd", 0, true, {1, 0.05}},
      {"krita-float.psd", "krita-float-srgb.psd", 0, true, {1, 0.05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc) + " layer " + std::to_string(c.layer));
    const std::uint64_t id = c.layer ? c.layer : first_layer_id(c.doc);
    std::optional<media::Image> drawn[2];
    for (int i = 0; i < 2; ++i) {
      const std::string doc = i == 0 ? c.doc : c.as_srgb;
      if (c.convert) {
        convert_and_place(doc, id);
      } else {
        const ProgramRun r = run({"run", doc, "--cmd", "layer.smartObjects.replaceContents", "--params",
                                  json{{"layer", id}, {"path", "pic.png"}}.dump(), "--out", "out.psd"});
        ASSERT_EQ(r.code, 0) << r.err;
      }
      auto written = psd::read_document(dir.read("out.psd"));
      ASSERT_TRUE(written) << written.error().message;
      if (written->depth == 8 || written->depth == 16) {
        auto stored = psd::decode_composite(*written);
        ASSERT_TRUE(stored) << stored.error().message;
        const auto want = drawn_decoded_whole(*written);
        ASSERT_FALSE(want.empty());
        for (std::size_t ch = 0; ch < want.size(); ++ch)
          EXPECT_EQ(stored->channels.at(ch).samples, want[ch]) << doc << " composite channel " << ch;
      }
      const psd::Layer* l = layer_of(written->layers, id);
      ASSERT_NE(l, nullptr);
      auto scene = layers::scene_from_psd(*written);
      ASSERT_TRUE(scene) << scene.error().message();
      drawn[i] = layer_drawn(scene->scene, scene->scene.nodes, l->name);
      ASSERT_TRUE(drawn[i]);
    }
    expect_within(difference(*drawn[0], *drawn[1]), c.tolerance, "the layer");
  }
}

// Documents in sRGB (without a profile, or with one equal to sRGB's) are written as before: the
// picture's samples as they are, and a file with an sRGB profile written as the same file without
// it, but for the profile.
TEST_F(PlaceColours, DocumentsInSrgbTakeThePicturesSamplesAsTheyAre) {
  const media::Image pic = test_picture(64, 48);
  dir.write("pic.png", *media::encode_png(pic));
  const fs::path writers = testing_support::tree_path("testing/gimp_oracle/writers");
  for (const char* name : {"gimp-modes", "gimp-16bit", "krita-layers"}) {
    SCOPED_TRACE(name);
    const std::string file = read_file(writers / (std::string(name) + ".psd"));
    const std::uint64_t id = [&] {
      dir.write("doc.psd", file);
      return first_layer_id("doc.psd");
    }();
    std::string outs[3];
    const std::optional<std::string> profiles[3] = {std::nullopt, srgb(), std::nullopt};
    for (int i = 0; i < 3; ++i) {
      // As the writer stored it, with lcms2's sRGB profile in place of its own, without a profile.
      dir.write("doc.psd", i == 0 ? file : with_profile(file, profiles[i]));
      convert_and_place("doc.psd", id);
      outs[i] = dir.read("out.psd");
    }
    EXPECT_EQ(with_profile(outs[0], std::nullopt), outs[2]);
    EXPECT_EQ(with_profile(outs[1], std::nullopt), outs[2]);

    auto doc = psd::read_document(outs[2]);
    ASSERT_TRUE(doc) << doc.error().message;
    const psd::Layer* l = layer_of(doc->layers, id);
    ASSERT_NE(l, nullptr);
    auto planes = psd::decode_layer(*doc, *l);
    ASSERT_TRUE(planes) << planes.error().message;
    auto framed = lumara_cli::cover(pic, static_cast<std::uint32_t>(l->rect.width()), static_cast<std::uint32_t>(l->rect.height()));
    ASSERT_TRUE(framed);
    const unsigned bytes = doc->depth / 8;
    int off = 0;
    for (int c = 0; c < 3; ++c) {
      const auto& s = planes->find(static_cast<std::int16_t>(c))->samples;
      for (std::size_t i = 0; i < std::size_t{framed->width()} * framed->height(); ++i)
        for (unsigned b = 0; b < bytes; ++b) off += s[i * bytes + b] != framed->data()[i * 4 + c];
    }
    EXPECT_EQ(off, 0);
  }
}

// Colours a session gives a grey document (the studio's brand colours: an overlay at half opacity,
// a text's colour) are drawn in the document's grey, blended in its own levels: the picture holds
// no colour. The overlay's pixel: half the layer's level and half the orange's (its luminance in the
// document's curve), through that curve into sRGB; the text's fully covered pixels, the blue's.
TEST_F(PlaceColours, ColoursASessionGivesAGreyDocumentAreDrawnInItsGrey) {
  const auto luminance_of = [](double r, double g, double b) {
    const auto lin = [](double v) { v /= 255; return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2225 * lin(r) + 0.7169 * lin(g) + 0.0606 * lin(b);
  };
  const auto srgb_of = [](double y) { return 255 * (y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1 / 2.4) - 0.055); };
  const struct {
    const char* name;
    std::optional<std::string> icc;
    double gamma;  // of the document's levels; 0: sRGB's curve
  } cases[] = {{"no profile", std::nullopt, 0}, {"a profile of gamma 1.8", testing_support::grey_gamma_profile(1.8), 1.8}};
  constexpr std::uint32_t kW = 160, kH = 64;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The level of a light, and the light of a level, in the document's curve.
    const auto level = [&](double y) { return c.gamma == 0 ? srgb_of(y) : 255 * std::pow(y, 1 / c.gamma); };
    const auto drawn = [&](double v) { return c.gamma == 0 ? v : srgb_of(std::pow(v / 255, c.gamma)); };
    dir.write("grey.psd", one_layer_document(kW, kH, true, 8, c.icc));
    const std::vector<json> requests{
        request(1, "doc.open", {{"path", "grey.psd"}}),
        request(2, "engine.execute", {{"command", "layer.select"}, {"params", {{"layer", first_layer_id("grey.psd")}}}}),
        request(3, "engine.execute", {{"command", "layer.layerStyle.colorOverlay"}, {"params", {{"color", "#ff8000"}, {"opacity", 50}}}}),
        request(4, "engine.execute", {{"command", "type.create"}, {"params", {{"box", {4, 4, 150, 56}}, {"text", "IIII"},
                                      {"font", "DejaVu Sans"}, {"size", 48}, {"color", "#0060ff"}, {"align", "left"}, {"name", "t"}}}}),
        request(5, "doc.save", {{"path", "drawn.png"}})};
    const auto a = serve(requests);
    ASSERT_EQ(a.size(), requests.size());
    for (const auto& answer : a) EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
    auto png = media::decode_picture_bytes(dir.read("drawn.png"));
    ASSERT_TRUE(png);
    const media::Image img = media::convert(std::move(png->image), 3);
    int lowest = 255, coloured = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        const std::uint8_t* p = img.at(x, y);
        coloured += p[0] != p[1] || p[1] != p[2];
        lowest = std::min<int>(lowest, p[0]);
      }
    EXPECT_EQ(coloured, 0);
    EXPECT_NEAR(img.at(kW - 2, kH - 2)[0], drawn(0.5 * 128 + 0.5 * level(luminance_of(255, 128, 0))), 1.0);
    EXPECT_NEAR(lowest, drawn(level(luminance_of(0, 96, 255))), 1.0);
  }
}

// A grey document's titles whose colours the text engine keeps (colour_modes.js): one as a grey of
// level 90, drawn in that grey; one in CMYK inks, which are not read, named as not drawn with
// words that count.
TEST_F(PlaceColours, TextColoursAGreyDocumentKeepsAreDrawnInItsGreyOrNamed) {
  ASSERT_EQ(std::system(write_fixtures_command("colour_modes.js", "grey").c_str()), 0);
  const std::vector<json> requests{request(1, "doc.open", {{"path", "grey-texts.psd"}}), request(2, "doc.save", {{"path", "drawn.png"}})};
  const auto a = serve(requests);
  ASSERT_EQ(a.size(), requests.size());
  for (const auto& answer : a) ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  std::vector<std::string> named;
  for (const auto& w : a[0]["result"].value("warnings", json::array())) {
    const std::string words = w.get<std::string>();
    const auto kind = psd::classify_warning(words);
    ASSERT_TRUE(kind) << words;
    EXPECT_TRUE(psd::leaves_out(*kind)) << words;
    named.push_back(words.substr(0, words.find(':')));
  }
  EXPECT_EQ(named, std::vector<std::string>{"layer \"Inked title\" (id 3)"});
  auto png = media::decode_picture_bytes(dir.read("drawn.png"));
  ASSERT_TRUE(png);
  const media::Image img = media::convert(std::move(png->image), 3);
  // The grey title lies in the upper half over the backdrop's 230; its fully covered pixels are 90.
  int lowest = 255, coloured = 0;
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      const std::uint8_t* p = img.at(x, y);
      coloured += p[0] != p[1] || p[1] != p[2];
      if (y < img.height() / 2) lowest = std::min<int>(lowest, p[0]);
    }
  EXPECT_EQ(coloured, 0);
  EXPECT_NEAR(lowest, 90, 1);
}

}  // namespace
