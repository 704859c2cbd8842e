#pragma once
// The fonts the tests set text in: DejaVu and Noto's Arabic faces from Debian's packages, and the
// fonts the build ships, in a configuration of their own (no system fonts), so that what falls back
// to what is the same on every machine.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"
#include "typeset/fonts.hpp"
#include "typeset/text.hpp"

namespace typeset_test {

namespace fs = std::filesystem;

inline const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";
inline const fs::path kNoto = "/usr/share/fonts/truetype/noto";
inline const fs::path kShipped = TYPESET_SHIPPED_FONTS;

// A folder holding links to the named files of `from`.
inline void link_fonts(const fs::path& to, const fs::path& from, const std::vector<std::string>& files) {
  fs::create_directories(to);
  for (const auto& f : files) fs::create_symlink(from / f, to / f);
}

struct Fonts {
  testing_support::TempDir dir{"typeset-fonts"};
  typeset::FontLibrary library;

  Fonts() : library(open(dir)) {}

  static typeset::FontLibrary open(const testing_support::TempDir& dir) {
    link_fonts(dir / "dejavu", kDejaVu,
               {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansCondensed.ttf", "DejaVuSerif.ttf"});
    link_fonts(dir / "noto", kNoto,
               {"NotoNaskhArabic-Regular.ttf", "NotoNaskhArabic-Bold.ttf", "NotoSansArabic-Regular.ttf",
                "NotoSansArabic-Bold.ttf"});
    auto lib = typeset::FontLibrary::open({.system_fonts = false, .folders = {dir / "dejavu", dir / "noto", kShipped}});
    if (!lib) throw std::runtime_error(lib.error().message());
    return std::move(*lib);
  }
};

// One library for a whole test program: opening scans the folders.
inline Fonts& fonts() {
  static Fonts f;
  return f;
}

inline bool shipped(const std::string& rel) { return fs::exists(kShipped / rel); }

// The shipped fonts come with the build's packages (scripts/deps installs the front end's npm
// packages, which hold them), and the Debian fonts with scripts/deps.d/typeset.list: a test that
// sets text in them fails where they are missing, rather than passing with nothing tested.
inline constexpr const char* kNoShippedFonts =
    "the build has no shipped fonts: run scripts/deps (the front end's npm packages hold them)";
inline constexpr const char* kNotInstalled = " is not installed: run scripts/deps";

}  // namespace typeset_test
