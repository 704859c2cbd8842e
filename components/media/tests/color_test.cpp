// Colour texts, luminance and contrast, HSL, dominant and changed colours, profiles and grading.

#include "media/color.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "box_shrink.hpp"
#include "media/codec.hpp"
#include "media/files.hpp"
#include "pictures.hpp"
#include "testing/profile_bytes.hpp"
#include "testing/temp_dir.hpp"

using namespace media_test;
using media::Rgb;

TEST(Color, HexForms) {
  EXPECT_EQ(media::hex_color({255, 0, 171}), "#ff00ab");
  const std::pair<const char*, std::optional<Rgb>> cases[] = {
      {" #FF00AB ", Rgb{255, 0, 171}}, {"##ff00ab", Rgb{255, 0, 171}}, {"ff00ab", Rgb{255, 0, 171}},
      {"\u00a0#ff00ab\n", Rgb{255, 0, 171}}, {"#ff00a", std::nullopt},  {"#ff00abc", std::nullopt},
      {"#gg00ab", std::nullopt}, {"", std::nullopt}, {"#ff 0ab", std::nullopt}, {"\xff#ff00ab", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(media::hex_color_parse(text), want) << text;
}

TEST(Color, LuminanceContrastAndHsl) {
  EXPECT_DOUBLE_EQ(media::contrast_ratio({255, 255, 255}, {0, 0, 0}), 21.0);
  EXPECT_DOUBLE_EQ(media::contrast_ratio({0, 0, 0}, {255, 255, 255}), 21.0);
  EXPECT_DOUBLE_EQ(media::contrast_ratio({12, 200, 90}, {12, 200, 90}), 1.0);
  EXPECT_NEAR(media::relative_luminance({128, 128, 128}), 0.2159, 1e-4);
  EXPECT_EQ(media::hsl_to_rgb(0, 1, 0.5), (Rgb{255, 0, 0}));
  EXPECT_EQ(media::hsl_to_rgb(0, 0, 0.5), (Rgb{128, 128, 128}));
  EXPECT_EQ(media::hsl_to_rgb(2.0 / 3, 1, 0.5), (Rgb{0, 0, 255}));
  EXPECT_EQ(media::hsl_to_rgb(1.0 / 3, 1, 0.25), (Rgb{0, 128, 0}));
}

TEST(Color, MatchLuminance) {
  EXPECT_EQ(media::match_luminance({0, 0, 0}, {255, 255, 255}), (Rgb{255, 255, 255}));
  // Within 0.2 of the reference: the colour itself.
  EXPECT_EQ(media::match_luminance({128, 128, 128}, {160, 160, 160}), (Rgb{128, 128, 128}));
  // A dark red matched to a light reference keeps its hue and reaches the reference's luminance.
  const Rgb m = media::match_luminance({120, 10, 10}, {230, 230, 230});
  EXPECT_NEAR(media::relative_luminance(m), media::relative_luminance({230, 230, 230}), 0.01);
  EXPECT_GT(m.r, m.g);
  EXPECT_EQ(m.g, m.b);
}

TEST(Color, DominantAndChangedColours) {
  const media::Image img = draw(100, 100, 3, [](std::uint32_t x, std::uint32_t) {
    return x < 70 ? std::array<std::uint8_t, 4>{200, 16, 33, 0} : std::array<std::uint8_t, 4>{0, 0, 255, 0};
  });
  EXPECT_EQ(media::dominant_color(img, {0, 0, 100, 100}), (Rgb{200, 16, 33}));
  EXPECT_EQ(media::dominant_color(img, {60, 0, 1000, 1000}), (Rgb{0, 0, 255}));  // clipped: 10 red, 30 blue columns
  EXPECT_EQ(media::dominant_color(img, {100, 0, 5, 5}), std::nullopt);
  EXPECT_EQ(media::dominant_color(img, {0, 100, 5, 5}), std::nullopt);

  media::Image other = img;
  EXPECT_EQ(media::changed_color(img, other), std::nullopt);
  for (std::uint32_t y = 0; y < 10; ++y) other.at(80, y)[2] = 200;  // a change of 55 in blue
  for (std::uint32_t y = 0; y < 30; ++y) other.at(10, y)[0] = 190;  // a change of 10: too small
  EXPECT_EQ(media::changed_color(img, other), (Rgb{0, 0, 255}));
  EXPECT_EQ(media::changed_color(img, media::Image(99, 100, 3)), std::nullopt);
}

TEST(Color, Grades) {
  struct Case {
    core::ColorGrade grade;
    Rgb in, want;
  };
  const Case cases[] = {
      {{0, 0, 0, 100}, {128, 128, 128}, {208, 208, 208}},
      {{100, 0, 0, 0}, {128, 128, 128}, {153, 128, 103}},
      {{0, -100, 0, 0}, {10, 250, 77}, {128, 128, 128}},
      {{0, 0, 0, 120}, {128, 128, 128}, {208, 208, 208}},  // beyond 100 acts as 100
      {{0, 0, -100, 0}, {200, 100, 0}, {119, 119, 119}},
      {{0, 0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
      {{0, 100, 0, 0}, {250, 5, 128}, {255, 0, 128}},
  };
  for (const auto& c : cases) {
    media::Image img = solid(2, 1, {c.in.r, c.in.g, c.in.b, 0}, 3);
    media::apply_grade(img, c.grade);
    EXPECT_EQ((Rgb{img.at(1, 0)[0], img.at(1, 0)[1], img.at(1, 0)[2]}), c.want) << int(c.grade.warmth);
  }
}

TEST(Color, GradeFile) {
  testing_support::TempDir dir;
  const std::string original = jpeg(solid(8, 8, {128, 128, 128, 0}, 3));
  const auto path = dir.write("photo.jpg", original);
  ASSERT_TRUE(media::apply_grade_to_file(path, {}).has_value());
  EXPECT_EQ(dir.read("photo.jpg"), original);

  const core::ColorGrade warm{100, 0, 0, 0};
  ASSERT_TRUE(media::apply_grade_to_file(path, warm).has_value());
  EXPECT_EQ(media::sniff_format(dir.read("photo.jpg")), media::Format::Png);
  // A second grade reads the PNG bytes behind the .jpg name.
  ASSERT_TRUE(media::apply_grade_to_file(path, warm).has_value());
  auto back = media::decode_picture_file(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(near(px(back->image, 4, 4), {178, 128, 78, 0}, 2));

  auto bad = media::apply_grade_to_file(dir.write("bad.png", "nothing"), warm);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code(), "media.decode");
  EXPECT_EQ(media::apply_grade_to_file(dir / "missing.png", warm).error().code(), "media.decode");
}

TEST(Color, ProfilesToSrgb) {
  const media::Image grey = solid(4, 4, {128, 128, 128, 0}, 3);
  struct Case {
    const char* name;
    std::optional<std::string> icc;
    media::ColorHandling want;
    int lifted;  // the expected channel after conversion
  };
  const Case cases[] = {
      {"none", std::nullopt, media::ColorHandling::AssumedSrgb, 128},
      {"linear", linear_rgb_profile(), media::ColorHandling::ConvertedToSrgb, 188},
      {"garbage", std::string("not a profile at all"), media::ColorHandling::ProfileIgnored, 128},
      {"grey", grey_profile(), media::ColorHandling::ProfileIgnored, 128},
      // Its header tells a gibibyte: cut short by its own account. Bytes past what it tells are not its own.
      {"telling more than it holds", testing_support::with_told_size(linear_rgb_profile(), 1U << 30), media::ColorHandling::ProfileIgnored, 128},
      {"with bytes past it", linear_rgb_profile() + std::string(16, 'x'), media::ColorHandling::ConvertedToSrgb, 188},
  };
  for (const auto& c : cases) {
    media::Image img = grey;
    EXPECT_EQ(media::convert_to_srgb(img, c.icc), c.want) << c.name;
    EXPECT_NEAR(img.at(1, 1)[0], c.lifted, 2) << c.name;
  }
  // The decoder hands the embedded profile over (made once: a profile records when it was made).
  const std::string embedded = linear_rgb_profile();
  auto d = media::decode_picture_bytes(with_profile(grey, embedded));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->icc, embedded);
}

namespace {

// `n` pixels of `ch` channels (8 or 16 bits) from `from` into `to` by lcms2's exact pipeline in
// floating point, as the engine's own colours would be taken: each pixel's colour, 0..1.
std::vector<std::array<double, 3>> lcms_reference(const media::Image& img, const std::string& from, bool grey_in,
                                                  cmsHPROFILE to, bool grey_out) {
  cmsHPROFILE in = from.empty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
  cmsHTRANSFORM xf = cmsCreateTransform(in, grey_in ? TYPE_GRAY_DBL : TYPE_RGB_DBL, to, grey_out ? TYPE_GRAY_DBL : TYPE_RGB_DBL,
                                        INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  EXPECT_NE(xf, nullptr);
  std::vector<std::array<double, 3>> out;
  const unsigned ch = img.channels(), colours = img.has_alpha() ? ch - 1 : ch;
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      double in_px[3] = {0, 0, 0}, o[3] = {0, 0, 0};
      for (unsigned c = 0; c < colours; ++c)
        in_px[c] = img.depth() == 16 ? reinterpret_cast<const std::uint16_t*>(img.row(y))[x * ch + c] / 65535.0
                                     : img.at(x, y)[c] / 255.0;
      cmsDoTransform(xf, in_px, o, 1);
      if (grey_out) o[1] = o[2] = o[0];
      out.push_back({std::clamp(o[0], 0.0, 1.0), std::clamp(o[1], 0.0, 1.0), std::clamp(o[2], 0.0, 1.0)});
    }
  cmsDeleteTransform(xf);
  cmsCloseProfile(in);
  return out;
}

// A picture of `ch` channels of `depth` bits whose colours and alpha change from pixel to pixel,
// saturated ones among them.
media::Image varied(std::uint8_t ch, std::uint8_t depth) {
  media::Image img(24, 16, ch, depth);
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x)
      for (std::uint8_t c = 0; c < ch; ++c) {
        const bool alpha = img.has_alpha() && c == ch - 1;
        const std::uint32_t v8 = alpha ? 30 + (x * 9 + y) % 226 : (c == 0 ? x * 11 : c == 1 ? y * 17 : (x * y * 7) % 256) % 256;
        const std::uint32_t v16 = std::min<std::uint32_t>(65535, v8 * 257 + (x * 31 + y * 7 + c) % 200);
        if (depth == 16) reinterpret_cast<std::uint16_t*>(img.row(y))[x * ch + c] = static_cast<std::uint16_t>(v16);
        else img.at(x, y)[c] = static_cast<std::uint8_t>(v8);
      }
  return img;
}

}  // namespace

// A picture is taken from its own profile (where that is one of its colours) into the colours it
// is drawn in, as lcms2 converts each pixel's numbers, its alpha kept: grey and RGB pictures, with
// and without alpha, of 8 and 16 bits, into sRGB, an RGB profile's colours and greys, at 8 and 16
// bits. A picture with no profile, or one of other colours or none that reads (damaged, or cut
// short after its header), is taken as sRGB's (sRGB's grey for a grey one).
TEST(PictureInSpace, IsTheColourLibrarysConversionOfItsNumbers) {
  const std::string adobe = testing_support::adobe_rgb_profile(), p3 = testing_support::display_p3_profile();
  const std::string gamma = grey_profile();
  using Kind = media::PictureSpace::Kind;
  struct Case {
    const char* what;
    std::uint8_t ch, depth;
    std::optional<std::string> icc;
    std::string from;  // the profile the picture is read through: its own where it counts, else sRGB's
    media::PictureSpace into;
  };
  const Case cases[] = {
      {"Adobe RGB into sRGB", 3, 8, adobe, adobe, {}},
      {"Adobe RGB with alpha into sRGB", 4, 8, adobe, adobe, {}},
      {"Adobe RGB of 16 bits into Display P3 of 16", 3, 16, adobe, adobe, {Kind::Profile, p3, 16}},
      {"Adobe RGB of 16 bits with alpha into sRGB", 4, 16, adobe, adobe, {}},
      {"Display P3 into Adobe RGB", 4, 8, p3, p3, {Kind::Profile, adobe, 8}},
      {"a grey of gamma 2.2 into sRGB", 1, 8, gamma, gamma, {}},
      {"a grey of gamma 2.2 with alpha into sRGB's grey of 16 bits", 2, 16, gamma, gamma, {Kind::SrgbGrey, {}, 16}},
      {"a grey of gamma 2.2 into Display P3", 1, 16, gamma, gamma, {Kind::Profile, p3, 8}},
      {"sRGB into a grey of gamma 2.2", 3, 8, std::nullopt, "", {Kind::Profile, gamma, 8}},
      {"a grey profile on an RGB picture, into Adobe RGB", 3, 8, gamma, "", {Kind::Profile, adobe, 16}},
      {"a damaged profile, into Adobe RGB", 4, 8, std::string("not a profile"), "", {Kind::Profile, adobe, 8}},
      // Its header reads, its curves are cut off.
      {"a profile cut short, into sRGB", 3, 8, adobe.substr(0, 300), "", {}},
      {"a profile cut short, of 16 bits into Display P3", 4, 16, adobe.substr(0, 300), "", {Kind::Profile, p3, 16}},
      {"a grey profile cut short, into sRGB", 1, 8, gamma.substr(0, 200), "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const media::Image pic = varied(c.ch, c.depth);
    auto got = media::picture_in_space(media::Decoded{pic, c.icc, false}, c.into);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->channels(), 4);
    ASSERT_EQ(got->depth(), c.into.depth);
    const bool grey_in = c.ch <= 2 && (c.from == gamma || c.from.empty());
    const std::string& to_icc = c.into.kind == Kind::Profile ? c.into.icc : std::string();
    cmsHPROFILE to = c.into.kind == Kind::SrgbGrey ? static_cast<cmsHPROFILE>(media::srgb_grey_profile())
                     : to_icc.empty()             ? cmsCreate_sRGBProfile()
                                                  : cmsOpenProfileFromMem(to_icc.data(), static_cast<cmsUInt32Number>(to_icc.size()));
    const bool grey_out = cmsGetColorSpace(to) == cmsSigGrayData;
    // A grey picture without a profile of its own is read as sRGB's grey.
    std::string from = c.from;
    if (grey_in && from.empty()) from = testing_support::saved_profile(static_cast<cmsHPROFILE>(media::srgb_grey_profile()));
    const auto want = lcms_reference(pic, from, grey_in, to, grey_out);
    cmsCloseProfile(to);
    double most = 0;
    std::size_t i = 0;
    const double top = c.into.depth == 16 ? 65535 : 255;
    for (std::uint32_t y = 0; y < pic.height(); ++y)
      for (std::uint32_t x = 0; x < pic.width(); ++x, ++i) {
        const auto sample = [&](const media::Image& img, unsigned k) -> double {
          return img.depth() == 16 ? reinterpret_cast<const std::uint16_t*>(img.row(y))[x * img.channels() + k]
                                   : img.at(x, y)[k];
        };
        for (unsigned k = 0; k < 3; ++k) most = std::max(most, std::abs(sample(*got, k) / top - want[i][k]) * 255);
        // The alpha as it was, at the picture's depth.
        const double alpha = pic.has_alpha() ? sample(pic, pic.channels() - 1) / (pic.depth() == 16 ? 65535.0 : 255.0) : 1.0;
        EXPECT_NEAR(sample(*got, 3) / top, alpha, 0.5 / 255) << x << "," << y;
      }
    EXPECT_LE(most, 0.75);  // in 8-bit levels
  }
}

// Of 16 bits into 16, a picture follows lcms2's exact conversion over the whole cube: each channel
// at levels between the nodes of lcms2's own grids, a few near black where the curves are
// steepest, every mix of them; across the gamut's edge, where a wide space's colours are cut to a
// narrower one's (lcms2's optimised 16-bit transform strays there by up to 16 levels), and into a
// wider space, where none is cut.
TEST(PictureInSpace, SixteenBitColoursFollowTheExactConversionAcrossTheGamutsEdge) {
  const std::string adobe = testing_support::adobe_rgb_profile(), p3 = testing_support::display_p3_profile();
  using Kind = media::PictureSpace::Kind;
  struct Case {
    const char* what;
    std::optional<std::string> icc;
    media::PictureSpace into;
  };
  const Case cases[] = {
      {"Adobe RGB into sRGB", adobe, {Kind::Srgb, {}, 16}},
      {"Display P3 into sRGB", p3, {Kind::Srgb, {}, 16}},
      {"Adobe RGB into Display P3", adobe, {Kind::Profile, p3, 16}},
      {"sRGB into Adobe RGB", std::nullopt, {Kind::Profile, adobe, 16}},
  };
  std::vector<std::uint16_t> levels{1, 64, 300};
  for (std::uint32_t k = 0; k <= 45; ++k) levels.push_back(static_cast<std::uint16_t>(k * 65535 / 45));
  const auto n = static_cast<std::uint32_t>(levels.size());
  media::Image pic(n * n, n, 3, 16);
  for (std::uint32_t b = 0; b < n; ++b)
    for (std::uint32_t x = 0; x < n * n; ++x) {
      auto* px = reinterpret_cast<std::uint16_t*>(pic.row(b)) + 3 * x;
      px[0] = levels[x % n], px[1] = levels[x / n], px[2] = levels[b];
    }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = media::picture_in_space(media::Decoded{pic, c.icc, false}, c.into);
    ASSERT_TRUE(got) << got.error().message();
    cmsHPROFILE to = c.into.kind == Kind::Srgb ? cmsCreate_sRGBProfile()
                                               : cmsOpenProfileFromMem(c.into.icc.data(), static_cast<cmsUInt32Number>(c.into.icc.size()));
    const auto want = lcms_reference(pic, c.icc.value_or(""), false, to, false);
    cmsCloseProfile(to);
    double most = 0;
    for (std::uint32_t y = 0, i = 0; y < pic.height(); ++y)
      for (std::uint32_t x = 0; x < pic.width(); ++x, ++i)
        for (unsigned k = 0; k < 3; ++k)
          most = std::max(most, std::abs(reinterpret_cast<const std::uint16_t*>(got->row(y))[4 * x + k] / 65535.0 - want[i][k]) * 255);
    EXPECT_LE(most, 0.05);  // in 8-bit levels
  }
}

// A picture without a profile of its own already in the colours it is drawn in is taken as it is,
// without the colour library: its samples in RGBA of the depth drawn.
TEST(PictureInSpace, APictureWithoutAProfileInItsOwnColoursIsTakenAsItIs) {
  const media::Image rgb = varied(3, 8);
  auto same = media::picture_in_space(media::Decoded{rgb, std::nullopt, false}, {});
  ASSERT_TRUE(same);
  EXPECT_EQ(0, std::memcmp(same->data(), media::convert(rgb, 4).data(), same->size_bytes()));
  const media::Image grey = varied(2, 16);
  auto levels = media::picture_in_space(media::Decoded{grey, std::nullopt, false}, {media::PictureSpace::Kind::SrgbGrey, {}, 16});
  ASSERT_TRUE(levels);
  for (std::uint32_t y = 0; y < grey.height(); ++y)
    for (std::uint32_t x = 0; x < grey.width(); ++x) {
      const auto* g = reinterpret_cast<const std::uint16_t*>(grey.row(y)) + 2 * x;
      const auto* o = reinterpret_cast<const std::uint16_t*>(levels->row(y)) + 4 * x;
      EXPECT_EQ((std::array<std::uint16_t, 4>{o[0], o[1], o[2], o[3]}), (std::array<std::uint16_t, 4>{g[0], g[0], g[0], g[1]}));
    }
}

namespace {

// A lossless WebP of an 8-bit RGB or RGBA picture, written by libvips.
std::string webp(const media::Image& img) {
  return vips_saved(img, [](VipsImage* in, void** buf, std::size_t* len) {
    return vips_webpsave_buffer(in, buf, len, "lossless", TRUE, nullptr);
  });
}

bool same_pixels(const media::Image& a, const media::Image& b) {
  return a.width() == b.width() && a.height() == b.height() && a.channels() == b.channels() && a.depth() == b.depth() &&
         std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

}  // namespace

// A picture's own profile is taken by one rule in every format (PNG, JPEG, WebP), decoded whole or
// shrunk: the bytes its header tells are the profile, those past them not its own; a profile that
// does not read whole (its header telling more than it holds, cut short inside, its tag table
// damaged, bytes that are no profile) or is of other colours than the picture's is not used, the
// picture drawn as one without a profile, and the decoding says so.
TEST(PictureInSpace, APicturesOwnProfileIsTakenByOneRuleInEveryFormat) {
  using media::OwnProfile;
  const media::Image pic = varied(3, 8);
  const std::string adobe = testing_support::adobe_rgb_profile();
  std::string tags_damaged = adobe;
  for (std::size_t i = 128; i < 132; ++i) tags_damaged[i] = '\x7f';  // a tag count of two thousand million
  struct Case {
    const char* what;
    std::optional<std::string> icc;
    OwnProfile own;  // Used: drawn through Adobe RGB; else as without a profile
  };
  const Case cases[] = {
      {"none", std::nullopt, OwnProfile::None},
      {"a good profile", adobe, OwnProfile::Used},
      {"a good profile with bytes past what its header tells", adobe + std::string(20, 'x'), OwnProfile::Used},
      {"a good profile whose header tells a gibibyte", testing_support::with_told_size(adobe, 1U << 30), OwnProfile::NotUsed},
      {"a profile cut short, its header telling the whole", adobe.substr(0, 300), OwnProfile::NotUsed},
      {"a profile whose tag table is damaged", tags_damaged, OwnProfile::NotUsed},
      {"bytes that are no profile", std::string(200, 'x'), OwnProfile::NotUsed},
      {"a grey profile on an RGB picture", grey_profile(), OwnProfile::NotUsed},
  };
  struct Format {
    const char* name;
    std::string plain;
    std::string (*tagged)(const std::string&, std::string_view);
  };
  const Format formats[] = {
      {"png", png(pic), &testing_support::png_with_profile},
      {"jpeg", jpeg(pic), &testing_support::jpeg_with_profile},
      {"webp", webp(pic), &testing_support::webp_with_profile},
  };
  for (const Format& f : formats) {
    for (const std::uint32_t factor : {1U, 2U}) {
      // The file's own samples, as its decoder gives them without a profile, read each way.
      auto plain = media::decode_picture_shrunk(f.plain, factor);
      ASSERT_TRUE(plain) << plain.error().message();
      auto untagged = media::picture_in_space(media::Decoded{plain->image, std::nullopt, false}, {});
      auto through_adobe = media::picture_in_space(media::Decoded{plain->image, adobe, false}, {});
      ASSERT_TRUE(untagged && through_adobe);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(f.name) + ", shrunk by " + std::to_string(factor) + ": " + c.what);
        const std::string file = c.icc ? f.tagged(f.plain, *c.icc) : f.plain;
        auto header = media::read_picture_header(file);
        ASSERT_TRUE(header) << header.error().message();
        EXPECT_EQ(header->profile, c.icc.has_value());
        OwnProfile own = OwnProfile::Used;
        auto got = media::decode_picture_in(file, factor, {}, media::kPictureLimits, &own);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(own, c.own);
        EXPECT_TRUE(same_pixels(*got, c.own == OwnProfile::Used ? *through_adobe : *untagged));
      }
    }
  }
}

// A CMYK picture is read as its inks and taken through its own CMYK profile, or without one the
// system's (as CMYK documents are), into the colours it is drawn in; shrunk as it is decoded, its
// fourth ink is not taken for alpha. Other decoders still give it in sRGB.
TEST(PictureInSpace, ACmykPictureIsReadThroughItsProfileOrTheSystems) {
  if (std::string(MEDIA_CONVERT).empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  testing_support::TempDir dir;
  const std::string own_profile = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
  struct Case {
    const char* what;
    std::string profile;  // embedded; empty: none
    std::string read_through;
  };
  const Case cases[] = {
      {"without a profile", "", media::kDefaultCmykProfile},
      {"with its own profile", own_profile, own_profile},
  };
  const std::array<double, 4> inks{0.10, 0.60, 0.80, 0.05};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = dir / "cmyk.jpg";
    const std::string cmd = std::string("'") + MEDIA_CONVERT + "' -size 32x32 'xc:cmyk(10%,60%,80%,5%)' -colorspace CMYK " +
                            (c.profile.empty() ? std::string() : "-profile '" + c.profile + "' ") + "-quality 100 '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string bytes = dir.read("cmyk.jpg");
    cmsHPROFILE in = cmsOpenProfileFromFile(c.read_through.c_str(), "r");
    ASSERT_NE(in, nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM xf = cmsCreateTransform(in, TYPE_CMYK_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(xf, nullptr);
    const double percent[4] = {inks[0] * 100, inks[1] * 100, inks[2] * 100, inks[3] * 100};  // lcms2's CMYK doubles run to 100
    double want[3] = {0, 0, 0};
    cmsDoTransform(xf, percent, want, 1);
    cmsDeleteTransform(xf);
    cmsCloseProfile(in);
    cmsCloseProfile(srgb);
    for (const std::uint32_t factor : {1U, 2U}) {
      auto got = media::decode_picture_in(bytes, factor, {});
      ASSERT_TRUE(got) << got.error().message();
      ASSERT_EQ(got->width(), 32 / factor);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got->at(3, 3)[k], std::clamp(want[k], 0.0, 1.0) * 255, 2.5) << "factor " << factor << ", channel " << k;
      EXPECT_EQ(got->at(3, 3)[3], 255);
    }
    auto srgb_decoded = media::decode_picture_bytes(bytes);
    ASSERT_TRUE(srgb_decoded);
    EXPECT_EQ(srgb_decoded->image.channels(), 3);
    EXPECT_FALSE(srgb_decoded->cmyk);
  }
  // Shrunk as they are read, four inks are each a plain mean; colours and alpha, colours weighted
  // by alpha.
  const std::uint8_t pixels[8] = {10, 20, 30, 0, 30, 40, 50, 255};
  media::detail::BoxShrink four_inks(2, 1, 4, 8, 2, true, /*alpha=*/false), rgba(2, 1, 4, 8, 2, true);
  four_inks.add(0, pixels, 0, 1, 2);
  rgba.add(0, pixels, 0, 1, 2);
  EXPECT_EQ(px(four_inks.finish(), 0, 0), (std::array<std::uint8_t, 4>{20, 30, 40, 128}));
  EXPECT_EQ(px(rgba.finish(), 0, 0), (std::array<std::uint8_t, 4>{30, 40, 50, 128}));
}
