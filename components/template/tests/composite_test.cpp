#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/codec.hpp"
#include "template/composite.hpp"
#include "testing/psd_writer.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

namespace {

using testing_support::PsdFile;
using E = tmpl::CompositeError;

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (const int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// The picture's samples as a list of (r, g, b) numbers.
std::vector<int> samples(const media::Image& img) {
  return std::vector<int>(img.data(), img.data() + img.size_bytes());
}

PsdFile rgb2x1(std::vector<std::string> planes) {
  PsdFile f;
  f.width = 2;
  f.height = 1;
  f.channels = static_cast<std::uint16_t>(planes.size());
  f.planes = std::move(planes);
  return f;
}

TEST(PsdComposite, Pixels) {
  struct Row {
    const char* what;
    PsdFile file;
    std::vector<int> rgb;
  };
  PsdFile grey;
  grey.width = 2;
  grey.height = 1;
  grey.channels = 1;
  grey.color_mode = 1;
  grey.planes = {bytes({7, 200})};
  PsdFile grey_alpha = grey;
  grey_alpha.channels = 2;
  grey_alpha.planes.push_back(bytes({255, 0}));
  // A grey file whose header counts two channels it does not store, as ImageMagick writes a grey
  // file with a profile of its own: the channels the data holds are read.
  PsdFile grey_overcounted = grey;
  grey_overcounted.channels = 3;
  PsdFile grey_overcounted_packed = grey_overcounted;
  grey_overcounted_packed.compression = 1;
  PsdFile grey_alpha_overcounted = grey_alpha;
  grey_alpha_overcounted.channels = 4;
  grey_alpha_overcounted.compression = 1;
  PsdFile deep = rgb2x1({bytes({0xFF, 0xFF, 0x80, 0x80}), bytes({0, 0, 0x80, 0x80}), bytes({0x12, 0x34, 0, 0})});
  deep.depth = 16;
  PsdFile deep_alpha = deep;
  deep_alpha.channels = 4;
  deep_alpha.planes.push_back(bytes({0, 0, 0xFF, 0xFF}));
  // Half transparent colours matted with white, beside a quite transparent pixel.
  PsdFile deep_matted = rgb2x1({bytes({0x12, 0x34, 0x80, 0x00}), bytes({0x12, 0x34, 0xC1, 0x00}), bytes({0x12, 0x34, 0xBF, 0xFF})});
  deep_matted.depth = 16;
  deep_matted.channels = 4;
  deep_matted.planes.push_back(bytes({0, 0, 0x7F, 0xFF}));
  // Extra channels beyond the transparency one are skipped; the walk stops after the next one.
  PsdFile five = rgb2x1({bytes({1, 2}), bytes({3, 4}), bytes({5, 6}), bytes({255, 255}), bytes({9, 9})});
  five.compression = 1;
  PsdFile psb = rgb2x1({bytes({10, 10}), bytes({20, 30}), bytes({40, 40})});
  psb.psb = true;
  psb.compression = 1;
  psb.layer_info = std::string(300, 'L');
  psb.resources = testing_support::psd_resource_block(4000, "{\"layers\":[]}", "doc");
  psb.color_mode_data = "cm";
  const Row rows[] = {
      {"RGB raw", rgb2x1({bytes({1, 2}), bytes({3, 4}), bytes({5, 6})}), {1, 3, 5, 2, 4, 6}},
      // Colours stored as they are (no white under the half transparent red) go over white.
      {"alpha 0 is white, red at 128", rgb2x1({bytes({9, 255}), bytes({9, 0}), bytes({9, 0}), bytes({0, 128})}),
       {255, 255, 255, 255, 127, 127}},
      // Colours matted with white are that picture already; a quite transparent pixel is white
      // whatever colour its writer left.
      {"matted: red at 128 as stored", rgb2x1({bytes({9, 255}), bytes({9, 127}), bytes({9, 127}), bytes({0, 128})}),
       {255, 255, 255, 255, 127, 127}},
      {"16 bits matted", deep_matted, {255, 255, 255, 128, 192, 191}},
      {"grey", grey, {7, 7, 7, 200, 200, 200}},
      {"grey with alpha", grey_alpha, {7, 7, 7, 255, 255, 255}},
      {"grey counted with channels not stored", grey_overcounted, {7, 7, 7, 200, 200, 200}},
      {"grey counted with channels not stored, PackBits", grey_overcounted_packed, {7, 7, 7, 200, 200, 200}},
      {"grey with alpha counted with channels not stored", grey_alpha_overcounted, {7, 7, 7, 255, 255, 255}},
      {"16 bits", deep, {255, 0, 18, 128, 128, 0}},
      {"16 bits with alpha", deep_alpha, {255, 255, 255, 128, 128, 0}},
      {"PackBits with extra channels", five, {1, 3, 5, 2, 4, 6}},
      {"PSB PackBits", psb, {10, 20, 40, 10, 30, 40}},
  };
  for (const auto& r : rows) {
    const auto img = tmpl::read_psd_composite_bytes(testing_support::psd_bytes(r.file));
    ASSERT_TRUE(img) << r.what << " " << tmpl::composite_error_name(img.error());
    EXPECT_EQ(img->channels(), 3) << r.what;
    EXPECT_EQ(img->width(), r.file.width);
    EXPECT_EQ(samples(*img), r.rgb) << r.what;
  }
  // The resource block the writer made reads back.
  EXPECT_EQ(testing_support::find_psd_resource(testing_support::psd_bytes(psb), 4000), "{\"layers\":[]}");
  EXPECT_FALSE(testing_support::find_psd_resource(testing_support::psd_bytes(psb), 4001));
}

// A partly transparent document as ag-psd writes it (transparent.js): its composite's colours
// matted with white, the colours of quite transparent pixels left as they were. Read, it is the
// colours ag-psd was given over white, within a level of rounding, not blended over white again.
TEST(PsdComposite, ColoursMattedWithWhiteAreNotBlendedAgain) {
  testing_support::TempDir dir("template-matted");
  const auto script = testing_support::tree_path(TEMPLATE_PSD_FIXTURES).parent_path() / "transparent.js";
  const std::string cmd =
      std::string("'") + TEMPLATE_PSD_NODE + "' '" + script.string() + "' write '" + dir.path().string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const auto img = tmpl::read_psd_composite(dir / "soft.psd");
  ASSERT_TRUE(img) << tmpl::composite_error_name(img.error());
  std::ifstream in(dir / "soft.rgba", std::ios::binary);
  const std::string given((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(given.size(), std::size_t{img->width()} * img->height() * 4);
  int worst = 0, partial = 0;
  for (std::size_t i = 0; i < given.size() / 4; ++i) {
    const double a = static_cast<unsigned char>(given[4 * i + 3]) / 255.0;
    partial += a > 0 && a < 1;
    for (int c = 0; c < 3; ++c) {
      const double over_white = static_cast<unsigned char>(given[4 * i + c]) * a + 255 * (1 - a);
      worst = std::max(worst, static_cast<int>(std::lround(std::fabs(img->data()[3 * i + c] - over_white))));
    }
  }
  EXPECT_GT(partial, 500);  // the edges the test is about
  EXPECT_LE(worst, 1);
}

TEST(PsdComposite, Refusals) {
  const auto ok = [] { return rgb2x1({bytes({1, 2}), bytes({3, 4}), bytes({5, 6})}); };
  const auto with = [&](auto change) {
    PsdFile f = ok();
    change(f);
    return testing_support::psd_bytes(f);
  };
  const std::string good = testing_support::psd_bytes(ok());
  PsdFile packed = ok();
  packed.compression = 1;
  const std::string packed_bytes = testing_support::psd_bytes(packed);
  // A PackBits row that decodes to one byte where the row has two.
  const std::string short_row = good.substr(0, 38) + bytes({0, 1}) + bytes({0, 2, 0, 3, 0, 3}) + bytes({0, 1}) +
                          bytes({1, 3, 4}) + bytes({1, 5, 6});
  struct Row {
    const char* what;
    std::string bytes;
    E error;
  };
  const Row rows[] = {
      {"empty", "", E::Unsupported},
      {"other signature", "GIF89a" + std::string(40, '\0'), E::Unsupported},
      {"five bytes", "8BPS\0", E::Damaged},
      {"version 3", with([](auto&) {}).replace(4, 2, bytes({0, 3})), E::Unsupported},
      {"cut in the header", good.substr(0, 20), E::Damaged},
      {"CMYK", with([](auto& f) { f.color_mode = 4; f.channels = 4; f.planes.push_back(bytes({0, 0})); }),
       E::Unsupported},
      {"Lab", with([](auto& f) { f.color_mode = 9; }), E::Unsupported},
      {"1 bit", with([](auto& f) { f.depth = 1; }), E::Unsupported},
      {"32 bits", with([](auto& f) { f.depth = 32; }), E::Unsupported},
      {"fewer channels than colours", with([](auto& f) { f.channels = 2; }), E::Unsupported},
      // Fewer planes than counted that do not fill the image data to its end either.
      {"channels counted not stored, cut", with([](auto& f) { f.channels = 5; }).substr(0, good.size() - 1), E::Damaged},
      {"channels counted not stored, more bytes after",
       with([](auto& f) { f.channels = 5; f.compression = 1; }) + "z", E::Damaged},
      {"no width", with([](auto& f) { f.width = 0; }), E::Unsupported},
      {"20,000 x 6,001 pixels", with([](auto& f) { f.width = 20000; f.height = 6001; f.planes.clear(); }),
       E::TooLarge},
      {"compression 2", with([](auto& f) { f.compression = 2; }), E::Unsupported},
      {"section past the end", with([](auto& f) { f.layer_info = "x"; }).replace(34, 4, bytes({0, 0, 1, 0})),
       E::Damaged},
      {"no compression code", good.substr(0, 39), E::Damaged},
      {"cut in the image data", good.substr(0, good.size() - 1), E::Damaged},
      {"PackBits cut", packed_bytes.substr(0, packed_bytes.size() - 1), E::Damaged},
      {"PackBits row too short", short_row, E::Damaged},
  };
  for (const auto& r : rows) {
    const auto img = tmpl::read_psd_composite_bytes(r.bytes);
    ASSERT_FALSE(img) << r.what;
    EXPECT_EQ(img.error(), r.error) << r.what << " gave " << tmpl::composite_error_name(img.error());
  }
  ASSERT_TRUE(tmpl::read_psd_composite_bytes(packed_bytes));
  // The short-row fixture with a full first row reads.
  ASSERT_TRUE(tmpl::read_psd_composite_bytes(good.substr(0, 38) + bytes({0, 1, 0, 3, 0, 3, 0, 3, 1, 1, 2, 1, 3, 4, 1, 5, 6})));
  // From a file, and a file that is not there.
  testing_support::TempDir tmp("pelmora-composite");
  testing_support::write_psd(tmp / "a.psd", ok());
  EXPECT_EQ(samples(tmpl::read_psd_composite(tmp / "a.psd").value()), (std::vector<int>{1, 3, 5, 2, 4, 6}));
  EXPECT_EQ(tmpl::read_psd_composite(tmp / "missing.psd").error(), E::Damaged);
  EXPECT_EQ(tmpl::read_psd_composite(tmp.path()).error(), E::Damaged);
}

TEST(PackBits, Rows) {
  struct Row {
    std::string row;
    std::size_t want;
    bool ok;
    std::string out;
  };
  const Row rows[] = {
      {bytes({0x02, 0x41, 0x42, 0x43}), 3, true, "ABC"},
      {bytes({0xFD, 0x41}), 4, true, "AAAA"},
      {bytes({0x80}), 4, true, ""},
      {bytes({0x05, 0x41, 0x42}), 6, false, ""},
      {bytes({0xFD}), 4, false, ""},
      {bytes({0xFD, 0x41, 0x00, 0x42}), 2, true, "AA"},  // cut to the count; the rest is not read
      {bytes({0x00, 0x41}), 3, true, "A"},                // fewer are left for the caller
      {bytes({0x81, 0x7A}), 200, true, std::string(128, 'z')},
  };
  for (const auto& r : rows) {
    std::string out = "<";
    EXPECT_EQ(tmpl::packbits_decode(r.row, out, r.want), r.ok);
    EXPECT_EQ(out, "<" + r.out);
  }
  EXPECT_EQ(testing_support::packbits_encode(std::string(200, 'q') + "abc"),
            bytes({0x81, 'q', 0xB9, 'q', 0x02, 'a', 'b', 'c'}));
}

media::Image filled(std::uint32_t w, std::uint32_t h, std::uint8_t channels, std::uint8_t v) {
  media::Image img(w, h, channels);
  std::fill(img.data(), img.data() + img.size_bytes(), v);
  return img;
}

TEST(CurationPictures, FlattenOverWhite) {
  media::Image rgba(5, 1, 4);
  const std::uint8_t px[] = {0, 0, 0, 128, 10, 10, 10, 128, 100, 100, 100, 1, 9, 9, 9, 0, 20, 30, 40, 255};
  std::copy(std::begin(px), std::end(px), rgba.data());
  EXPECT_EQ(samples(tmpl::flatten_over_white(rgba)),
            (std::vector<int>{127, 127, 127, 132, 132, 132, 254, 254, 254, 255, 255, 255, 20, 30, 40}));
  media::Image grey_alpha(1, 1, 2);
  grey_alpha.data()[0] = 0;
  grey_alpha.data()[1] = 128;
  EXPECT_EQ(samples(tmpl::flatten_over_white(grey_alpha)), (std::vector<int>{127, 127, 127}));
  EXPECT_EQ(samples(tmpl::flatten_over_white(filled(1, 1, 3, 42))), (std::vector<int>{42, 42, 42}));
}

TEST(CurationPictures, PreviewSizes) {
  struct Row {
    std::uint32_t w, h, pw, ph;
  };
  for (const Row& r : {Row{4000, 3000, 2048, 1536}, Row{2048, 100, 2048, 100}, Row{100, 5000, 41, 2048}}) {
    const auto png = tmpl::encode_preview_png(filled(r.w, r.h, 4, 0));
    ASSERT_TRUE(png);
    const auto size = media::png_header_size(*png);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, r.pw);
    EXPECT_EQ(size->height, r.ph);
    // Transparent pixels come out white, as RGB.
    const auto decoded = media::decode_picture_bytes(*png).value();
    EXPECT_EQ(decoded.image.channels(), 3);
    EXPECT_EQ(decoded.image.at(0, 0)[0], 255);
  }
}

TEST(CurationPictures, Difference) {
  media::Image a(1080, 1350, 3);
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width(); ++x) a.at(x, y)[x % 3] = static_cast<std::uint8_t>(y / 6);
  EXPECT_EQ(tmpl::composite_difference(a, a), 0.0);
  EXPECT_FALSE(tmpl::composite_difference(a, filled(1080, 1080, 3, 0)));
  const auto big = media::resize(a, 2160, 2700, media::Filter::Triangle);
  const auto d = tmpl::composite_difference(a, big);
  ASSERT_TRUE(d);
  EXPECT_LT(*d, 0.02);
  EXPECT_EQ(tmpl::composite_difference(filled(10, 10, 3, 0), filled(20, 20, 3, 255)), 1.0);
  EXPECT_FALSE(tmpl::composite_difference(filled(0, 10, 3, 0), filled(10, 10, 3, 0)));
  EXPECT_FALSE(tmpl::composite_difference(filled(10, 10, 3, 0), filled(10, 0, 3, 0)));
  // Shapes may differ by twice the larger width: 100 × 100 against 50 × 52 compares, 50 × 53 not.
  EXPECT_TRUE(tmpl::composite_difference(filled(100, 100, 3, 9), filled(50, 52, 3, 9)));
  EXPECT_FALSE(tmpl::composite_difference(filled(100, 100, 3, 9), filled(50, 53, 3, 9)));
}

}  // namespace
