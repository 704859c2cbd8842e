// Pictures whose own colour profile cannot be used (its header telling more bytes than it holds,
// cut short inside, bytes that are no profile, a profile of other colours than the picture's), in
// PNG, JPEG and WebP: each is drawn as the same picture without a profile, in every format alike,
// and every road it takes into a document says so in words that count against it: a frame's own
// embedded picture in `doc.open`'s warnings, a session's placed picture in `doc.place`'s, a picture
// a run puts in a frame in the run's log. A good profile is used as before, bytes past what its
// header tells left out.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_run.hpp"
#include "psd/phrases.hpp"
#include "testing/icc_profiles.hpp"
#include "testing/profile_bytes.hpp"

namespace {

using namespace lumara_cli_test;

// 64 x 48 texels of colours that change across and down.
media::Image varied_picture() {
  media::Image img(64, 48, 3);
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(x * 4), p[1] = static_cast<std::uint8_t>(y * 5), p[2] = static_cast<std::uint8_t>(255 - x * 3);
    }
  return img;
}

class UnusableProfiles : public EngineRun {
 protected:
  // The picture as a lossless WebP, written by ImageMagick.
  std::string webp_of(const std::string& png) {
    dir.write("plain.png", png);
    const std::string cmd = std::string("'") + LUMARA_CLI_CONVERT + "' '" + (dir / "plain.png").string() +
                            "' -define webp:lossless=true '" + (dir / "plain.webp").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return dir.read("plain.webp");
  }

  struct Drawn {
    std::vector<std::string> opened, placed;  // the warnings of doc.open and doc.place
    std::string pixels;                       // the drawing's samples
  };
  // The post framing `picture` (a file of the working folder) opened, drawn, and given it again by
  // a session's place.
  Drawn drawn(const std::string& picture) {
    node("bare_frames.js", "embed '" + (dir / picture).string() + "' '" + (dir / "post.psd").string() + "'");
    const auto a = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", "post.psd"}}}},
                          {{"id", 2}, {"method", "doc.save"}, {"params", {{"path", "drawn.png"}}}},
                          {{"id", 3}, {"method", "doc.place"}, {"params", {{"path", picture}}}}});
    Drawn out;
    EXPECT_EQ(a.size(), 3U);
    if (a.size() != 3U) return out;
    for (const json& answer : a) EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
    out.opened = a[0]["result"].value("warnings", std::vector<std::string>{});
    out.placed = a[2]["result"].value("warnings", std::vector<std::string>{});
    auto png = media::decode_picture_file(dir / "drawn.png");
    EXPECT_TRUE(png) << png.error().message();
    if (png) out.pixels.assign(reinterpret_cast<const char*>(png->image.data()), png->image.size_bytes());
    return out;
  }
};

TEST_F(UnusableProfiles, AreDrawnAsPicturesWithoutOneAndNamed) {
  ASSERT_FALSE(std::string(LUMARA_CLI_CONVERT).empty()) << "no ImageMagick (convert) to write the WebP";
  const std::string adobe = testing_support::adobe_rgb_profile();
  const struct {
    const char* what;
    std::optional<std::string> icc;
    bool used;  // drawn through Adobe RGB; else as without a profile, and named
  } cases[] = {
      {"no profile", std::nullopt, false},
      {"a good profile", adobe, true},
      {"a good profile with bytes past what its header tells", adobe + std::string(20, 'x'), true},
      {"a good profile whose header tells a gibibyte", testing_support::with_told_size(adobe, 1U << 30), false},
      {"a profile cut short inside", adobe.substr(0, 300), false},
      {"bytes that are no profile", std::string(200, 'x'), false},
      {"a grey profile on an RGB picture", testing_support::grey_gamma_profile(2.2), false},
  };
  const media::Image pic = varied_picture();
  const std::string png = *media::encode_png(pic);
  const struct {
    const char* ext;
    std::string plain;
    std::string (*tagged)(const std::string&, std::string_view);
  } formats[] = {
      {"png", png, &testing_support::png_with_profile},
      {"jpg", *media::encode_jpeg(pic, 95), &testing_support::jpeg_with_profile},
      {"webp", webp_of(png), &testing_support::webp_with_profile},
  };
  for (const auto& f : formats) {
    std::string untagged, through_profile;  // the format's drawings of the picture without a profile and with the good one
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.ext) + ": " + c.what);
      const std::string name = std::string("photo.") + f.ext;
      dir.write(name, c.icc ? f.tagged(f.plain, *c.icc) : f.plain);
      const Drawn d = drawn(name);
      const bool named = c.icc && !c.used;
      const std::string words = " has a colour profile that is not applied (it is damaged, cut short or of other colours "
                                "than the picture's): its colours are taken as those of a picture without one";
      EXPECT_EQ(d.opened, named ? std::vector<std::string>{"layer \"Photo\": its embedded picture \"" + name + "\"" + words}
                                : std::vector<std::string>{});
      EXPECT_EQ(d.placed, named ? std::vector<std::string>{"picture \"" + name + "\"" + words} : std::vector<std::string>{});
      for (const std::string& w : d.opened) {
        const auto kind = psd::classify_warning(w);
        ASSERT_TRUE(kind) << w;
        EXPECT_EQ(psd::warning_kind_key(*kind), "profile_not_applied");
        EXPECT_TRUE(psd::leaves_out(*kind));
      }
      std::string& same_as = c.used ? through_profile : untagged;
      if (same_as.empty()) same_as = d.pixels;
      EXPECT_TRUE(d.pixels == same_as) << "drawn otherwise than the same picture " << (c.used ? "through its profile" : "without one");

      // A run putting the picture in the frame says so too.
      const ProgramRun r = run({"run", "post.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                                json{{"layer", 5}, {"path", name}}.dump(), "--out", "new.psd"});
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err.find("layer \"Photo\": its new picture \"" + name + "\"" + words) != std::string::npos, named) << r.err;
    }
    EXPECT_NE(untagged, through_profile) << f.ext << ": the good profile changes the drawing";
  }
}

}  // namespace
