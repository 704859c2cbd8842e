// The stored composite of an RGB document with a profile of its own is read in sRGB, as the engine
// draws it: the colours against those the profile's primaries and curves give (worked out apart
// from lcms2 from the Adobe RGB (1998) compatible profile of libgs-common); a file without a profile,
// with one that cannot be read, or whose resources are cut short keeps its colours.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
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
    PsdFile f = file;
    f.resources = c.resources;
    auto got = tmpl::read_psd_composite_bytes(testing_support::psd_bytes(f));
    ASSERT_TRUE(got.has_value());
    const std::vector<int> samples(got->data(), got->data() + got->size_bytes());
    const std::vector<int>& want = c.want.empty() ? stored : c.want;
    ASSERT_EQ(samples.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(samples[i], want[i], 1) << i;
  }
}

}  // namespace
