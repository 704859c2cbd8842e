/*
 * Checks how a Python version is read from a folder's file names or its pyvenv.cfg text, and how a
 * version found in free text compares with a required minimum.
 */
#include "production/install_probes.hpp"

#include <gtest/gtest.h>

namespace {

using production::embedded_python_version;
using production::version_at_least;

TEST(InstallProbes, EmbeddedPythonVersion) {
  // The first name that can be read wins, not the highest version; the next check swaps the two
  // names and gets 3.12.
  EXPECT_EQ(embedded_python_version({"python3", "python311._pth", "python312._pth"}), "3.11");
  EXPECT_EQ(embedded_python_version({"python312._pth", "python311._pth"}), "3.12");
  EXPECT_EQ(embedded_python_version({"python3._pth"}), std::nullopt);
  EXPECT_EQ(embedded_python_version({"python3x1._pth"}), std::nullopt);
  EXPECT_EQ(embedded_python_version({}), std::nullopt);
  // A virtual environment: its pyvenv.cfg.
  const char* cfg = "home = /usr/bin\ninclude-system-site-packages = false\nversion = 3.11.2\n";
  EXPECT_EQ(embedded_python_version({"bin", "lib", "pyvenv.cfg"}, cfg), "3.11");
  // Both version and version_info are accepted keys, and the result is cut to major and minor.
  EXPECT_EQ(embedded_python_version({"pyvenv.cfg"}, "version_info = 3.12.1.final.0\n"), "3.12");
  EXPECT_EQ(embedded_python_version({"pyvenv.cfg"}, "version = 2.7.18\n"), std::nullopt);
  EXPECT_EQ(embedded_python_version({"pyvenv.cfg"}, "home = /usr/bin\n"), std::nullopt);
}

TEST(InstallProbes, VersionAtLeast) {
  struct Case {
    const char* text;
    bool at_least;
  };
  // Parts compare as numbers, so 1.9 is below 1.14. Text without a readable major and minor pair
  // gives false, as does a major number too large for 32 bits.
  const Case cases[] = {
      {"1.14.0", true},        {"1.9", false},       {"2.0", true},   {"v1.20", false},
      {"onnxruntime 1.15.2", true}, {R"({"version":"1.14"})", true}, {"14", false}, {"1.+14", true},
      {"1.", false},           {"1.-14", false},     {"1.14a", false}, {"99999999999.0", false},
      {"  1.14  ", true},      {"1.13.9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(version_at_least(c.text, 1, 14), c.at_least) << c.text;
}

}  // namespace
