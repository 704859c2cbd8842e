// Pictures that carry a colour profile of their own (a PNG's iCCP chunk, a JPEG's APP2 segments, a
// WebP's ICCP chunk, as ImageMagick writes them over numbers of the test's own), drawn on every
// road a picture takes into a document: a frame's own embedded picture, a smart object and a pixel
// layer converted given one by `run … replaceContents`, and a session's placed picture. Each is
// read through its profile into the document's colours (sRGB, Adobe RGB (1998) at 8 bits, Display
// P3 at 16, a grey drawn as sRGB's) as lcms2 converts the same numbers here, apart from the engine:
// what the document's layer then holds, and what its drawing shows, within 0.005 a block.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
#include <functional>
#include <map>

#include "profiled_documents.hpp"
#include "psd/reader.hpp"
#include "testing/icc_profiles.hpp"

namespace {

using namespace lumara_cli_test;

// The picture: blocks of 8 x 8 texels of one colour, 8 across and 6 down, drawn at twice its size:
// each block's middle (its 4 x 4 middle texels, 8 x 8 pixels) is the block's colour whichever
// colours the picture is resampled in.
constexpr std::uint32_t kBlock = 8, kAcross = 8, kDown = 6, kW = kBlock * kAcross, kH = kBlock * kDown;
constexpr std::uint32_t kBlocks = kAcross * kDown;

// Block i's colour (16-bit samples): the primaries, their mixes and greys at four strengths, each
// off the 8-bit levels by a few 16-bit steps for a 16-bit picture; a grey picture's level.
std::array<std::uint16_t, 3> block_colour(std::uint32_t i, bool wide) {
  constexpr std::uint16_t kLevels[4] = {0, 96, 200, 255};
  const std::uint32_t r = kLevels[i % 4], g = kLevels[(i / 4) % 4], b = kLevels[(i / 16 + i / 4 + i) % 4];
  const auto sample = [&](std::uint32_t v, std::uint32_t k) {
    const int off = wide ? static_cast<int>((i * 53 + k * 31) % 97) - 48 : 0;
    return static_cast<std::uint16_t>(std::clamp(static_cast<int>(v * 257) + off, 0, 65535));
  };
  return {sample(r, 0), sample(g, 1), sample(b, 2)};
}
std::uint16_t block_level(std::uint32_t i, bool wide) {
  const int off = wide ? static_cast<int>((i * 53) % 97) - 48 : 0;
  return static_cast<std::uint16_t>(std::clamp(static_cast<int>((5 + 5 * i) * 257) + off, 0, 65535));
}

// The picture's numbers as a binary PPM or PGM of 8 or 16 bits.
std::string netpbm(bool grey, bool wide) {
  const unsigned ch = grey ? 1 : 3;
  std::string out = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n" +
                    (wide ? "65535" : "255") + "\n";
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      const std::uint32_t i = (y / kBlock) * kAcross + x / kBlock;
      const auto c = block_colour(i, wide);
      for (unsigned k = 0; k < ch; ++k) {
        const std::uint16_t v = grey ? block_level(i, wide) : c[k];
        if (wide) out.push_back(static_cast<char>(v >> 8)), out.push_back(static_cast<char>(v & 0xFF));
        else out.push_back(static_cast<char>(v >> 8));
      }
    }
  return out;
}

// A grey whose light is the level to the power 2.2.
std::string grey_gamma() { return testing_support::grey_gamma_profile(2.2); }

enum class Tag { AdobeRgb, DisplayP3, GreyGamma };
enum class Kind { Png8, Png16, Jpeg, Webp };

struct Picture {
  const char* name;
  Tag tag;
  Kind kind;
};
void PrintTo(const Picture& p, std::ostream* os) { *os << p.name; }

std::string profile_of(Tag t) {
  switch (t) {
    case Tag::AdobeRgb: return testing_support::adobe_rgb_profile();
    case Tag::DisplayP3: return testing_support::display_p3_profile();
    case Tag::GreyGamma: return grey_gamma();
  }
  return {};
}

// ---- lcms2's conversion of the same numbers ----

// The colours a document holds its layers in: sRGB, an RGB profile's, or sRGB's grey.
struct Space {
  std::string icc;    // empty: sRGB, or sRGB's grey
  bool grey = false;  // held as r = g = b
};

cmsHPROFILE open(const Space& s) {
  if (!s.icc.empty()) return cmsOpenProfileFromMem(s.icc.data(), static_cast<cmsUInt32Number>(s.icc.size()));
  if (!s.grey) return cmsCreate_sRGBProfile();
  cmsToneCurve* curve = testing_support::srgb_curve();
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return p;
}

using Colour = std::array<double, 3>;  // 0..1

// `in` (a block's colour, 0..1) from the colours of `from` into those of `to`, each in floating
// point through lcms2's exact pipeline; an integer sample of the space holds the result cut to
// 0..1, as the engine's samples do.
Colour lcms_convert(const Space& from, const Space& to, Colour in) {
  cmsHPROFILE a = open(from), b = open(to);
  EXPECT_TRUE(a && b);
  cmsHTRANSFORM xf = cmsCreateTransform(a, from.grey ? TYPE_GRAY_DBL : TYPE_RGB_DBL, b, to.grey ? TYPE_GRAY_DBL : TYPE_RGB_DBL,
                                        INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  EXPECT_NE(xf, nullptr);
  double out[3] = {0, 0, 0};
  cmsDoTransform(xf, in.data(), out, 1);
  cmsDeleteTransform(xf);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
  if (to.grey) out[1] = out[2] = out[0];
  return {std::clamp(out[0], 0.0, 1.0), std::clamp(out[1], 0.0, 1.0), std::clamp(out[2], 0.0, 1.0)};
}

// The picture's numbers as the file holds them (its decoder's), each block's middle as its mean.
std::array<Colour, kBlocks> picture_blocks(const std::string& file) {
  std::array<Colour, kBlocks> out{};
  auto d = media::decode_picture_bytes(file);
  EXPECT_TRUE(d) << d.error().message();
  if (!d) return out;
  const media::Image& img = d->image;
  EXPECT_EQ(img.width(), kW);
  const unsigned ch = img.channels();
  for (std::uint32_t i = 0; i < kBlocks; ++i) {
    const std::uint32_t x0 = (i % kAcross) * kBlock + 2, y0 = (i / kAcross) * kBlock + 2;
    for (std::uint32_t y = y0; y < y0 + 4; ++y)
      for (std::uint32_t x = x0; x < x0 + 4; ++x)
        for (unsigned k = 0; k < 3; ++k) {
          const unsigned c = ch < 3 ? 0 : k;
          const double v = img.depth() == 16 ? reinterpret_cast<const std::uint16_t*>(img.row(y))[x * ch + c] / 65535.0
                                             : img.at(x, y)[c] / 255.0;
          out[i][k] += v / 16;
        }
  }
  return out;
}

// The middles of the blocks of a picture drawn at twice its size from (left, top) of `drawn` (8 or
// 16 bits, RGBA), each as its mean.
std::array<Colour, kBlocks> drawn_blocks(const media::Image& drawn, std::int64_t left, std::int64_t top) {
  std::array<Colour, kBlocks> out{};
  for (std::uint32_t i = 0; i < kBlocks; ++i) {
    const std::int64_t x0 = left + (i % kAcross) * 2 * kBlock + 4, y0 = top + (i / kAcross) * 2 * kBlock + 4;
    for (std::int64_t y = y0; y < y0 + 8; ++y)
      for (std::int64_t x = x0; x < x0 + 8; ++x)
        for (unsigned k = 0; k < 3; ++k) {
          const auto px = static_cast<std::uint32_t>(x), py = static_cast<std::uint32_t>(y);
          const double v = drawn.depth() == 16 ? reinterpret_cast<const std::uint16_t*>(drawn.row(py))[px * 4 + k] / 65535.0
                                               : drawn.at(px, py)[k] / 255.0;
          out[i][k] += v / 64;
        }
  }
  return out;
}

struct Agreement {
  double mean = 0, largest = 0;  // 0..1
};
Agreement agreement(const std::array<Colour, kBlocks>& got, const std::array<Colour, kBlocks>& want) {
  Agreement a;
  for (std::uint32_t i = 0; i < kBlocks; ++i)
    for (int k = 0; k < 3; ++k) {
      const double e = std::abs(got[i][k] - want[i][k]);
      a.mean += e / (3 * kBlocks);
      a.largest = std::max(a.largest, e);
    }
  return a;
}

// The layer named `name` of the document's scene as the layer holds it (in the document's
// colours), and where it lies.
const layers::Placed* layer_pixels(const std::vector<layers::Node>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name && !n.pixels.image.empty()) return &n.pixels;
    if (const auto* c = layer_pixels(n.children, name)) return c;
  }
  return nullptr;
}

const Picture kPictures[] = {
    {"AdobeRgbPng8", Tag::AdobeRgb, Kind::Png8},   {"AdobeRgbPng16", Tag::AdobeRgb, Kind::Png16},
    {"AdobeRgbJpeg", Tag::AdobeRgb, Kind::Jpeg},   {"AdobeRgbWebp", Tag::AdobeRgb, Kind::Webp},
    {"DisplayP3Png8", Tag::DisplayP3, Kind::Png8}, {"DisplayP3Png16", Tag::DisplayP3, Kind::Png16},
    {"DisplayP3Jpeg", Tag::DisplayP3, Kind::Jpeg}, {"DisplayP3Webp", Tag::DisplayP3, Kind::Webp},
    {"GreyGammaPng8", Tag::GreyGamma, Kind::Png8}, {"GreyGammaPng16", Tag::GreyGamma, Kind::Png16},
    {"GreyGammaJpeg", Tag::GreyGamma, Kind::Jpeg},
};

class TaggedPictures : public EngineRun, public ::testing::WithParamInterface<Picture> {
 protected:
  // The picture written by ImageMagick with its profile, as `file`.
  void write_tagged(const Picture& p, const std::string& file) {
    ASSERT_FALSE(std::string(LUMARA_CLI_CONVERT).empty()) << "no ImageMagick (convert) to write the pictures";
    const bool grey = p.tag == Tag::GreyGamma, wide = p.kind == Kind::Png16;
    dir.write("numbers.pnm", netpbm(grey, wide));
    dir.write("tag.icc", profile_of(p.tag));
    const char* how = p.kind == Kind::Jpeg   ? "-quality 95 -sampling-factor 1x1 "
                      : p.kind == Kind::Webp ? "-define webp:lossless=true "
                      : wide                 ? "-depth 16 "
                                             : "";
    const std::string cmd = std::string("'") + LUMARA_CLI_CONVERT + "' '" + (dir / "numbers.pnm").string() + "' -profile '" +
                            (dir / "tag.icc").string() + "' " + how + "'" + (dir / file).string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto d = media::decode_picture_bytes(dir.read(file));
    ASSERT_TRUE(d) << d.error().message();
    ASSERT_TRUE(d->icc) << "the written picture carries no profile";
    ASSERT_EQ(d->image.depth(), wide ? 16 : 8);
  }

  media::Image saved(const std::vector<json>& requests) {
    std::vector<json> all = requests;
    all.push_back({{"id", 99}, {"method", "doc.save"}, {"params", {{"path", "drawn.png"}}}});
    const auto a = serve(all);
    EXPECT_EQ(a.size(), all.size());
    for (const auto& answer : a) EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
    auto png = media::decode_picture_bytes(dir.read("drawn.png"));
    EXPECT_TRUE(png);
    return png ? media::convert(std::move(png->image), 4) : media::Image(1, 1, 4);
  }

  static json open_request(const std::string& doc) { return {{"id", 1}, {"method", "doc.open"}, {"params", {{"path", doc}}}}; }

  // The layer `name` of `doc` as the document's layers hold it.
  media::Image held(const std::string& doc, const std::string& name, std::int64_t& left, std::int64_t& top) {
    auto d = psd::read_document(dir.read(doc));
    EXPECT_TRUE(d) << d.error().message;
    if (!d) return media::Image(1, 1, 4);
    auto scene = layers::scene_from_psd(*d);
    EXPECT_TRUE(scene) << scene.error().message();
    if (!scene) return media::Image(1, 1, 4);
    const layers::Placed* p = layer_pixels(scene->scene.nodes, name);
    EXPECT_NE(p, nullptr) << name;
    if (!p) return media::Image(1, 1, 4);
    left = p->left, top = p->top;
    return p->image.channels() == 4 ? p->image : media::convert(p->image, 4);
  }
};

void expect_agrees(const Agreement& a, double largest, const std::string& what) {
  std::printf("[ figure ] %s: mean %.4f, largest %.4f\n", what.c_str(), a.mean, a.largest);
  EXPECT_LE(a.mean, 0.005) << what;
  EXPECT_LE(a.largest, largest) << what;
}

TEST_P(TaggedPictures, AreReadThroughTheirProfileOnEveryRoad) {
  const Picture& p = GetParam();
  const std::string file = std::string("pic.") + (p.kind == Kind::Jpeg ? "jpg" : p.kind == Kind::Webp ? "webp" : "png");
  write_tagged(p, file);
  const Space own{profile_of(p.tag), p.tag == Tag::GreyGamma};
  const auto numbers = picture_blocks(dir.read(file));
  // The picture's blocks converted into `space` (the layer's), and drawn from there into sRGB.
  const auto expected = [&](const Space& space, bool drawn) {
    std::array<Colour, kBlocks> out{};
    for (std::uint32_t i = 0; i < kBlocks; ++i) {
      out[i] = lcms_convert(own, space, numbers[i]);
      if (drawn && !(space.icc.empty() && !space.grey)) out[i] = space.grey ? out[i] : lcms_convert(space, Space{}, out[i]);
    }
    return out;
  };
  // JPEG's blocks of one colour come back a level or so off theirs.
  const double largest = p.kind == Kind::Jpeg ? 4.5 / 255 : 3.0 / 255;

  // Posts whose frame embeds the picture at twice its size from (100, 120), in sRGB and in Adobe
  // RGB: the frame's own drawing, and a frame of another picture given it by a run.
  constexpr std::int64_t kLeft = 100, kTop = 120;
  dir.write("other.png", *media::encode_png(media::Image(7, 5, 3)));
  for (const bool adobe : {false, true}) {
    const Space space{adobe ? testing_support::adobe_rgb_profile() : std::string(), false};
    const std::string in = adobe ? " in an Adobe RGB post" : " in an sRGB post";
    for (const char* picture : {file.c_str(), "other.png"}) {
      node("bare_frames.js", "frame '" + (dir / picture).string() + "' '" + (dir / "post.psd").string() + "' 100 120 " +
                                 std::to_string(2 * kW) + " " + std::to_string(2 * kH) + " 0");
      const std::string post = std::string(picture) == file ? "doc.psd" : "old.psd";
      dir.write(post, adobe ? with_profile(dir.read("post.psd"), space.icc) : dir.read("post.psd"));
    }
    std::int64_t left = 0, top = 0;
    const media::Image frame = held("doc.psd", "Photo", left, top);
    expect_agrees(agreement(drawn_blocks(frame, kLeft - left, kTop - top), expected(space, false)), largest,
                  "the frame's own picture held" + in);
    expect_agrees(agreement(drawn_blocks(saved({open_request("doc.psd")}), kLeft, kTop), expected(space, true)), largest,
                  "the frame's own picture drawn" + in);
    const ProgramRun r = run({"run", "old.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                              json{{"layer", 5}, {"path", file}}.dump(), "--out", "new.psd"});
    ASSERT_EQ(r.code, 0) << r.err;
    const media::Image replaced = held("new.psd", "Photo", left, top);
    expect_agrees(agreement(drawn_blocks(replaced, kLeft - left, kTop - top), expected(space, false)), largest,
                  "a frame given it by a run, held" + in);
    expect_agrees(agreement(drawn_blocks(saved({open_request("new.psd")}), kLeft, kTop), expected(space, true)), largest,
                  "a frame given it by a run, drawn" + in);
  }

  // Documents of one pixel layer the picture covers at twice its size: Display P3 of 16 bits and a
  // grey of 8 drawn as sRGB's; the layer converted and given the picture by a run, and a session's
  // picture placed over the document.
  struct Document {
    const char* what;
    Space space;
    bool grey;
    std::uint16_t depth;
  };
  const Document documents[] = {
      {" in a Display P3 document of 16 bits", {testing_support::display_p3_profile(), false}, false, 16},
      {" in a grey document", {std::string(), true}, true, 8},
      {" in an sRGB document", {std::string(), false}, false, 8},
  };
  for (const Document& d : documents) {
    dir.write("layer.psd", one_layer_document(2 * kW, 2 * kH, d.grey, d.depth,
                                              d.space.icc.empty() ? std::nullopt : std::optional(d.space.icc)));
    const std::uint64_t id = first_layer_id("layer.psd");
    const ProgramRun r = run({"run", "layer.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params", json{{"layer", id}}.dump(),
                              "--cmd", "layer.smartObjects.replaceContents", "--params", json{{"path", file}}.dump(), "--out", "new.psd"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::int64_t left = 0, top = 0;
    const media::Image layer = held("new.psd", "pix", left, top);
    EXPECT_EQ(layer.depth(), d.space.icc.empty() ? 8 : d.depth);
    expect_agrees(agreement(drawn_blocks(layer, -left, -top), expected(d.space, false)), largest,
                  std::string("a layer converted and given it by a run, held") + d.what);
    expect_agrees(agreement(drawn_blocks(saved({open_request("new.psd")}), 0, 0), expected(d.space, true)), largest,
                  std::string("a layer converted and given it by a run, drawn") + d.what);
    const media::Image placed = saved({open_request("layer.psd"), {{"id", 2}, {"method", "doc.place"}, {"params", {{"path", file}}}}});
    expect_agrees(agreement(drawn_blocks(placed, 0, 0), expected(d.space, true)), largest,
                  std::string("placed by a session, drawn") + d.what);
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, TaggedPictures, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture>& i) { return std::string(i.param.name); });

}  // namespace
