// The stored composite of an RGB document with a profile of its own is read in sRGB, as the engine
// draws it: the colours against those the profile's primaries and curves give (worked out apart
// from lcms2 from the Adobe RGB (1998) compatible profile of libgs-common); a file without a profile,
// with one that cannot be read, or whose resources are cut short keeps its colours. A grey file is
// read through its grey profile (one written here), as the engine draws it.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "media/codec.hpp"
#include "template/composite.hpp"
#include "testing/psd_writer.hpp"

namespace {

using testing_support::PsdFile;

std::string adobe_rgb() {
  std::ifstream in("/usr/share/color/icc/ghostscript/a98.icc", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The composite of `file` with the image resources `resources`, as curation reads it.
media::Image read_with(PsdFile file, std::string resources) {
  file.resources = std::move(resources);
  auto got = tmpl::read_psd_composite_bytes(testing_support::psd_bytes(file));
  EXPECT_TRUE(got.has_value());
  return got ? std::move(*got) : media::Image(1, 1, 3);
}

TEST(PsdCompositeProfile, ColoursOfTheFilesProfileAreReadInSrgb) {
  const std::string icc = adobe_rgb();
  ASSERT_GT(icc.size(), 128U);
  PsdFile file;
  file.width = 2;
  file.height = 1;
  // A pink and a mid grey of the profile.
  file.planes = {std::string("\xC8\x80", 2), std::string("\x28\x80", 2), std::string("\x78\x80", 2)};
  const std::vector<int> stored{200, 40, 120, 128, 128, 128};
  std::string cut_short = testing_support::psd_resource_block(1039, icc);
  cut_short.resize(cut_short.size() / 2);
  const struct {
    const char* what;
    std::string resources;
    std::vector<int> want;  // none: as stored
  } cases[] = {
      // (200, 40, 120) is sRGB (232.7, 35.3, 123.0); the grey, (129.0, 129.0, 129.0).
      {"the profile", testing_support::psd_resource_block(1005, std::string(16, '\0')) + testing_support::psd_resource_block(1039, icc),
       {233, 35, 123, 129, 129, 129}},
      {"no profile", testing_support::psd_resource_block(1005, std::string(16, '\0')), {}},
      {"a profile that cannot be read", testing_support::psd_resource_block(1039, "not a profile"), {}},
      {"the profile cut short", cut_short, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const media::Image got = read_with(file, c.resources);
    const std::vector<int> samples(got.data(), got.data() + got.size_bytes());
    const std::vector<int>& want = c.want.empty() ? stored : c.want;
    ASSERT_EQ(samples.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(samples[i], want[i], 1) << i;
  }
}

// A grey ICC profile (version 2, written here byte by byte): a display's grey whose light is the
// level to the power `gamma` (an 8.8 fixed-point number, as the curve stores it), white D50.
std::string grey_gamma_profile(std::uint16_t gamma_8_8) {
  std::string p(128, '\0');
  const auto put32 = [&p](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + std::size_t(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  const auto add32 = [&p](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<char>(v >> (24 - 8 * i)));
  };
  put32(8, 0x02100000);
  p.replace(12, 4, "mntr");
  p.replace(16, 4, "GRAY");
  p.replace(20, 4, "XYZ ");
  p.replace(36, 4, "acsp");
  const std::uint32_t d50[3] = {0xF6D6, 0x10000, 0xD32D};  // 0.9642, 1, 0.8249 in s15.16
  for (int i = 0; i < 3; ++i) put32(68 + 4 * std::size_t(i), d50[i]);
  // Two tags: the white point, then the grey curve.
  add32(2);
  p += "wtpt";
  add32(128 + 4 + 24);
  add32(20);
  p += "kTRC";
  add32(128 + 4 + 24 + 20);
  add32(14);
  p += "XYZ ";
  add32(0);
  for (const std::uint32_t v : d50) add32(v);
  p += "curv";
  add32(0);
  add32(1);
  p.push_back(static_cast<char>(gamma_8_8 >> 8));
  p.push_back(static_cast<char>(gamma_8_8));
  p.append(2, '\0');
  put32(0, static_cast<std::uint32_t>(p.size()));
  return p;
}

// A grey document's composite through the grey profile it embeds (gamma 1.8 here): each level's
// light, (v / 255)^1.8, in sRGB's tone curve. Without a profile, or with one that is not grey,
// the levels are read as they are.
TEST(PsdCompositeProfile, AGreyFilesLevelsAreReadThroughItsGreyProfile) {
  const std::vector<int> levels{0, 30, 64, 128, 200, 255};
  PsdFile file;
  file.width = static_cast<std::uint32_t>(levels.size());
  file.color_mode = 1;
  file.channels = 1;
  file.planes = {std::string(levels.begin(), levels.end())};
  const std::uint16_t gamma = 461;  // 1.80078125
  std::vector<int> through;
  for (const int v : levels) {
    const double light = std::pow(v / 255.0, gamma / 256.0);
    through.push_back(static_cast<int>(std::lround(
        255 * (light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055))));
  }
  const struct {
    const char* what;
    std::string resources;
    const std::vector<int>& want;
  } cases[] = {
      {"its grey profile", testing_support::psd_resource_block(1039, grey_gamma_profile(gamma)), through},
      {"no profile", "", levels},
      {"an RGB profile", testing_support::psd_resource_block(1039, adobe_rgb()), levels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const media::Image got = read_with(file, c.resources);
    ASSERT_EQ(got.channels(), 3);
    for (std::size_t i = 0; i < levels.size(); ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.at(static_cast<std::uint32_t>(i), 0)[k], c.want[i], 1) << levels[i];
  }
}

}  // namespace
