// PNG and JPEG read by libpng and libjpeg directly give what libvips gives for the same file, and
// whatever lies outside their plain layouts is left to libvips. A picture's header, read by hand,
// tells what decoding it gives; decoded shrunk, each pixel is the mean of its block.

#include "direct_decode.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>

#include "media/codec.hpp"
#include "testing/pictures.hpp"
#include "testing/profile_bytes.hpp"
#include "testing/temp_dir.hpp"
#include "tiff.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::with_png_chunk;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What libvips makes of the file: its samples as stored, its profile and its EXIF orientation.
struct Reference {
  int width = 0, height = 0, bands = 0, depth = 0;
  std::string samples;
  std::optional<std::string> icc;
  int orientation = 1;
};

std::optional<std::string> vips_blob(VipsImage* img, const char* name) {
  if (vips_image_get_typeof(img, name) == 0) return std::nullopt;
  const void* data = nullptr;
  std::size_t len = 0;
  if (vips_image_get_blob(img, name, &data, &len) != 0) return std::nullopt;
  return std::string(static_cast<const char*>(data), len);
}

int orientation_of(const std::optional<std::string>& exif) {
  return exif ? media::tiff::exif_orientation(*exif).value : 1;
}

std::optional<Reference> with_vips(const std::string& bytes) {
  if (VIPS_INIT("media-tests") != 0) return std::nullopt;
  VipsImage* img = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!img) return std::nullopt;
  Reference r;
  r.width = img->Xsize, r.height = img->Ysize, r.bands = img->Bands;
  r.depth = img->BandFmt == VIPS_FORMAT_USHORT ? 16 : 8;
  r.icc = vips_blob(img, VIPS_META_ICC_NAME);
  r.orientation = orientation_of(vips_blob(img, VIPS_META_EXIF_NAME));
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(img, &size);
  if (mem) r.samples.assign(static_cast<const char*>(mem), size);
  g_free(mem);
  g_object_unref(img);
  return r;
}

class DirectDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MEDIA_CONVERT).empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
  // The file ImageMagick writes from its rose picture with `args` before the output name; a last
  // word such as "PNG24:" is the output's format.
  std::string made(const std::string& name, std::string args) {
    const fs::path out = dir_ / name;
    std::string format;
    if (const auto space = args.rfind(' ') + 1; !args.empty() && args.back() == ':') {
      format = args.substr(space);
      args.resize(space);
    }
    const std::string cmd = std::string("'") + MEDIA_CONVERT + "' rose: " + args + " '" + format + out.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return slurp(out);
  }
  // An sRGB profile made larger than a JPEG segment holds (64 KB) by a long description, so that
  // the profile spans several APP2 segments.
  std::string large_profile() {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    const std::wstring long_text(40000, L'x');
    cmsMLUsetWide(text, "en", "US", long_text.c_str());
    cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    const fs::path out = dir_ / "large.icc";
    std::ofstream(out, std::ios::binary) << bytes;
    return out.string();
  }
  testing_support::TempDir dir_{"media-direct-decode"};
};

TEST_F(DirectDecode, SameAsTheCodecLibrary) {
  const std::string srgb = "/usr/share/color/icc/ghostscript/srgb.icc";
  const std::string large = large_profile();
  ASSERT_GT(fs::file_size(large), 65536U);
  struct Case {
    const char* name;
    std::string args;
  };
  const Case cases[] = {
      {"rgb.png", "PNG24:"},
      {"rgba.png", "-alpha set -channel A -fx 'i/w' +channel PNG32:"},
      {"grey.png", "-colorspace gray -define png:color-type=0"},
      {"grey-alpha.png", "-colorspace gray -alpha set -channel A -fx 'j/h' +channel -define png:color-type=4"},
      {"grey-4bit.png", "-colorspace gray -depth 4 -define png:bit-depth=4 -define png:color-type=0"},
      {"bilevel.png", "-monochrome"},
      {"palette.png", "PNG8:"},
      {"palette-transparent.png", "-alpha set -channel A -fx 'i<35?0:1' +channel PNG8:"},
      {"rgb-transparent-colour.png", "-alpha set -channel A -fx 'i<35?0:1' +channel PNG24:"},
      {"grey-transparent-colour.png", "-colorspace gray -alpha set -channel A -fx 'i<35?0:1' +channel -define png:color-type=0"},
      {"rgb16.png", "-depth 16 PNG48:"},
      {"rgba16.png", "-depth 16 -alpha set -channel A -fx 'i/w' +channel PNG64:"},
      {"interlaced.png", "-interlace PNG PNG24:"},
      {"profile.png", "-profile " + srgb + " PNG24:"},
      {"q85.jpg", "-quality 85"},
      {"444.jpg", "-quality 95 -sampling-factor 1x1"},
      {"422.jpg", "-sampling-factor 2x1"},
      {"odd-size.jpg", "-resize 23x17! -sampling-factor 2x2"},
      {"grey.jpg", "-colorspace gray"},
      {"progressive.jpg", "-interlace JPEG"},
      {"restarts.jpg", "-define jpeg:restart-interval=1"},
      {"arithmetic.jpg", "-define jpeg:arithmetic-coding=true"},
      {"profile.jpg", "-profile " + srgb},
      {"large-profile.jpg", "-profile " + large},
  };
  std::map<std::string, std::string> files;
  for (const auto& c : cases) files[c.name] = made(c.name, c.args);
  // EXIF orientations, in a PNG's eXIf chunk and a JPEG's APP1 segment.
  const std::string turned = testing_support::TiffWriter(false).short_value(testing_support::kTagOrientation, 6).bytes();
  files["exif.png"] = with_png_chunk(files["rgb.png"], "eXIf", turned);
  files["exif.jpg"] = testing_support::with_exif(files["q85.jpg"], turned);

  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes.empty());
    const auto format = media::sniff_format(bytes);
    ASSERT_TRUE(format);
    const auto raw = media::direct::decode(bytes, *format, media::kPictureLimits);
    ASSERT_TRUE(raw) << "declined";
    const auto ref = with_vips(bytes);
    ASSERT_TRUE(ref);
    const media::Image& img = raw->image;
    EXPECT_EQ(int(img.width()), ref->width);
    EXPECT_EQ(int(img.height()), ref->height);
    EXPECT_EQ(img.channels(), ref->bands);
    EXPECT_EQ(img.depth(), ref->depth);
    EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(img.data()), img.size_bytes()) == ref->samples)
        << "the samples differ";
    EXPECT_EQ(raw->icc.has_value(), ref->icc.has_value());
    if (raw->icc && ref->icc) {
      EXPECT_TRUE(*raw->icc == *ref->icc) << "the profiles differ";
    }
    EXPECT_EQ(orientation_of(raw->exif), ref->orientation);
  }
  // The orientation turns the decoded picture upright, as before.
  auto upright = media::decode_picture_bytes(files["exif.jpg"]);
  ASSERT_TRUE(upright.has_value());
  EXPECT_EQ(upright->image.width(), 46U);
  EXPECT_EQ(upright->image.height(), 70U);
}

// Layouts the direct readers do not take, and files either library warns or errs about, are
// declined; the codec seam then answers as libvips does.
TEST_F(DirectDecode, LeavesTheRestToTheCodecLibrary) {
  const std::string rgb_png = made("rgb.png", "PNG24:");
  const std::string jpeg = made("rgb.jpg", "-quality 90");
  std::string bad_crc = with_png_chunk(rgb_png, "tEXt", std::string("Comment\0x", 9));
  bad_crc[bad_crc.find("tEXt") + 13] ^= 1;  // the chunk's CRC no longer matches
  std::string extraneous = jpeg;
  extraneous.insert(extraneous.find("\xff\xda"), "xx");  // stray bytes before the scan: a warning
  // Two profile segments, numbered 2 and 1.
  const std::string seg_head("ICC_PROFILE\0", 12);
  auto app2 = [&](int seq, const std::string& data) {
    const std::string body = seg_head + static_cast<char>(seq) + '\2' + data;
    return std::string("\xff\xe2") + static_cast<char>((body.size() + 2) >> 8) + static_cast<char>(body.size() + 2) + body;
  };
  const std::string swapped = jpeg.substr(0, 2) + app2(2, "second") + app2(1, "first") + jpeg.substr(2);
  struct Case {
    const char* what;
    std::string bytes;
    bool decodes;  // by the codec seam, through libvips
  };
  const Case cases[] = {
      {"CMYK jpeg", made("cmyk.jpg", "-colorspace cmyk"), true},
      {"png with a damaged ancillary chunk", bad_crc, true},
      {"jpeg with stray bytes before its scan", extraneous, false},
      {"jpeg with its profile segments out of order", swapped, true},
      {"png cut short", rgb_png.substr(0, rgb_png.size() / 2), false},
      // A text chunk claiming 1.8 GB in a file of a few kilobytes: refused before the loader
      // takes the memory the chunk claims.
      {"png whose text chunk claims more than the file holds",
       rgb_png.substr(0, 33) + std::string("\x70\x00\x00\x00tEXtComment\0abc", 19) + rgb_png.substr(33), false},
      {"jpeg cut short", jpeg.substr(0, jpeg.size() / 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto format = media::sniff_format(c.bytes);
    ASSERT_TRUE(format);
    EXPECT_FALSE(media::direct::decode(c.bytes, *format, media::kPictureLimits));
    const auto ref = with_vips(c.bytes);
    auto r = media::decode_picture_bytes(c.bytes);
    EXPECT_EQ(r.has_value(), c.decodes) << (r ? "" : r.error().message());
    if (r && ref) {
      EXPECT_EQ(int(r->image.width()), ref->width);
      EXPECT_EQ(int(r->image.height()), ref->height);
    }
  }
  // Beyond the caller's limits: declined before any pixel is read, refused by the seam.
  EXPECT_FALSE(media::direct::decode(rgb_png, media::Format::Png, {10, 10, 0}));
  EXPECT_FALSE(media::direct::decode(jpeg, media::Format::Jpeg, {0, 0, 100}));
  EXPECT_EQ(media::decode_picture_bytes(jpeg, {10, 10, 0}).error().code(), "media.decode");
}

// Files of every layout the headers are read for, made by ImageMagick from its rose (70 x 46).
std::map<std::string, std::string> layouts(const std::function<std::string(const std::string&, std::string)>& made) {
  std::map<std::string, std::string> files;
  const std::pair<const char*, const char*> cases[] = {
      {"rgb.png", "PNG24:"},
      {"rgba.png", "-alpha set -channel A -fx 'i/w' +channel PNG32:"},
      {"grey-alpha.png", "-colorspace gray -alpha set -channel A -fx 'j/h' +channel -define png:color-type=4"},
      {"grey-4bit.png", "-colorspace gray -depth 4 -define png:bit-depth=4 -define png:color-type=0"},
      {"palette-transparent.png", "-alpha set -channel A -fx 'i<35?0:1' +channel PNG8:"},
      {"rgb-transparent-colour.png", "-alpha set -channel A -fx 'i<35?0:1' +channel PNG24:"},
      {"rgba16.png", "-depth 16 -alpha set -channel A -fx 'i/w' +channel PNG64:"},
      {"interlaced.png", "-interlace PNG PNG24:"},
      {"interlaced-alpha.png", "-interlace PNG -alpha set -channel A -fx 'i/w' +channel PNG32:"},
      {"q85.jpg", "-quality 85"},
      {"422.jpg", "-sampling-factor 2x1"},
      {"grey.jpg", "-colorspace gray"},
      {"progressive.jpg", "-interlace JPEG"},
      {"cmyk.jpg", "-colorspace cmyk"},
      {"lossy.webp", "-quality 80"},
      {"lossless-alpha.webp", "-alpha set -channel A -fx 'i/w' +channel -define webp:lossless=true"},
  };
  for (const auto& [name, args] : cases) files[name] = made(name, args);
  const std::string turned = testing_support::TiffWriter(false).short_value(testing_support::kTagOrientation, 6).bytes();
  files["exif.png"] = with_png_chunk(files["rgb.png"], "eXIf", turned);
  files["exif.jpg"] = testing_support::with_exif(files["q85.jpg"], turned);
  return files;
}

// What the header tells is what decoding the file gives: its upright size, its channels and depth.
// A progressive JPEG's coefficients are counted; the CMYK JPEG goes through the codec library (the
// WebP files through libwebp alone).
TEST_F(DirectDecode, AHeaderTellsWhatDecodingGives) {
  for (const auto& [name, bytes] : layouts([this](const std::string& n, std::string a) { return made(n, std::move(a)); })) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes.empty());
    const auto header = media::read_picture_header(bytes);
    ASSERT_TRUE(header) << header.error().message();
    const auto decoded = media::decode_picture_bytes(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(header->width, decoded->image.width());
    EXPECT_EQ(header->height, decoded->image.height());
    EXPECT_EQ(header->channels, decoded->image.channels());
    EXPECT_EQ(header->depth, decoded->image.depth());
    EXPECT_EQ(header->coefficient_bytes > 0, name == "progressive.jpg");
    EXPECT_EQ(header->by_codec_library, name == "cmyk.jpg");
    EXPECT_EQ(header->lossless, name == "lossless-alpha.webp");
  }
  EXPECT_EQ(media::read_picture_header("GIF89a....").error().code(), "media.unsupported_format");
  EXPECT_EQ(media::read_picture_header(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)).error().code(), "media.decode");
  EXPECT_EQ(media::read_picture_header("\xff\xd8\xff\xd9").error().code(), "media.decode");
}

// The mean of each block of `f` x `f` of `img` (cut at the right and bottom edges), colours weighted
// by alpha, as 8- or 16-bit samples like the picture's.
media::Image block_means(const media::Image& img, std::uint32_t f) {
  const std::uint32_t w = (img.width() + f - 1) / f, h = (img.height() + f - 1) / f;
  const std::size_t ch = img.channels();
  media::Image out(w, h, img.channels(), img.depth());
  const auto at = [&](const media::Image& i, std::uint32_t x, std::uint32_t y, std::size_t c) -> std::uint64_t {
    if (i.depth() == 8) return i.at(x, y)[c];
    return reinterpret_cast<const std::uint16_t*>(i.at(x, y))[c];
  };
  for (std::uint32_t oy = 0; oy < h; ++oy)
    for (std::uint32_t ox = 0; ox < w; ++ox) {
      std::vector<std::uint64_t> sum(ch, 0);
      std::uint64_t n = 0;
      for (std::uint32_t y = oy * f; y < std::min(img.height(), (oy + 1) * f); ++y)
        for (std::uint32_t x = ox * f; x < std::min(img.width(), (ox + 1) * f); ++x, ++n)
          for (std::size_t c = 0; c < ch; ++c) sum[c] += at(img, x, y, c) * (img.has_alpha() && c + 1 < ch ? at(img, x, y, ch - 1) : 1);
      for (std::size_t c = 0; c < ch; ++c) {
        const bool colour = img.has_alpha() && c + 1 < ch;
        const std::uint64_t by = colour ? sum[ch - 1] : n, v = by == 0 ? 0 : (sum[c] + by / 2) / by;
        if (img.depth() == 8) out.at(ox, oy)[c] = static_cast<std::uint8_t>(v);
        else reinterpret_cast<std::uint16_t*>(out.at(ox, oy))[c] = static_cast<std::uint16_t>(v);
      }
    }
  return out;
}

// The mean difference between two pictures of one size, in levels of 8 bits, of their colours
// (over white where they have alpha).
double mean_difference(const media::Image& a, const media::Image& b) {
  const media::Image a8 = media::rgb_over_white(media::convert(a, 4)), b8 = media::rgb_over_white(media::convert(b, 4));
  double sum = 0;
  for (std::size_t i = 0; i < a8.size_bytes(); ++i) sum += std::abs(int{a8.data()[i]} - int{b8.data()[i]});
  return sum / double(a8.size_bytes());
}

// A picture decoded shrunk is as large as shrunk_size says, and each pixel the mean of its block
// of the picture decoded whole: exactly for a PNG (interlaced or not, alpha weighting the colours,
// 16-bit samples kept), by the libraries' own scaling of a JPEG and a WebP within a few levels. The
// files the direct readers decline are shrunk from the codec library's rows the same way.
TEST_F(DirectDecode, AShrunkDecodeIsTheMeanOfEachBlock) {
  auto files = layouts([this](const std::string& n, std::string a) { return made(n, std::move(a)); });
  std::string bad_crc = with_png_chunk(files["rgba.png"], "tEXt", std::string("Comment\0x", 9));
  bad_crc[bad_crc.find("tEXt") + 13] ^= 1;
  files["declined.png"] = bad_crc;
  for (const std::uint32_t factor : {2U, 3U, 8U, 12U}) {
    for (const auto& [name, bytes] : files) {
      SCOPED_TRACE(name + " by " + std::to_string(factor));
      const auto header = media::read_picture_header(bytes);
      ASSERT_TRUE(header);
      const auto shrunk = media::decode_picture_shrunk(bytes, factor);
      ASSERT_TRUE(shrunk) << shrunk.error().message();
      const media::PixelRect size = media::shrunk_size(*header, factor);
      EXPECT_EQ(shrunk->image.width(), size.width);
      EXPECT_EQ(shrunk->image.height(), size.height);
      EXPECT_EQ(shrunk->image.channels(), header->channels);
      EXPECT_EQ(shrunk->image.depth(), header->depth);
      const auto whole = media::decode_picture_bytes(bytes);
      ASSERT_TRUE(whole);
      // The blocks lie on the picture as stored: turned upright, those cut by its edges move.
      if (name.starts_with("exif")) continue;
      const media::Image means = block_means(whole->image, factor);
      if (name.ends_with(".png")) {
        EXPECT_TRUE(std::equal(means.data(), means.data() + means.size_bytes(), shrunk->image.data())) << "the means differ";
      } else if (size.width == means.width() && size.height == means.height()) {
        // Scaled by the decoder by the whole factor.
        EXPECT_LE(mean_difference(means, shrunk->image), 8.0);
      }
    }
  }
  // Past the caller's limits on the picture's sides, or on what is decoded.
  EXPECT_FALSE(media::decode_picture_shrunk(files["rgb.png"], 2, {60, 0, 0}));
  EXPECT_FALSE(media::decode_picture_shrunk(files["q85.jpg"], 2, {0, 0, 100}));
}

}  // namespace
