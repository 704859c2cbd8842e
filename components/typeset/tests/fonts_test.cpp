// Finding fonts: the faces of a family for the font check, the face a style names, no substitute
// for a font that is not installed, folders added later, the fonts the studio ships, and the
// system's configuration loaded with its rules.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fixture.hpp"
#include "tools/manifest.hpp"

namespace typeset_test {
namespace {

using typeset::FontFace;

std::vector<std::string> ps_names(const std::vector<FontFace>& faces) {
  std::vector<std::string> out;
  for (const auto& f : faces) out.push_back(f.postscript_name);
  return out;
}

TEST(TypesetFonts, FacesOfAFamilyOrOfAFaceName) {
  struct Case {
    const char* asked;
    std::vector<std::string> postscript_names;  // lightest first
    const char* family;
  };
  const Case cases[] = {
      {"DejaVu Sans", {"DejaVuSans", "DejaVuSansCondensed", "DejaVuSans-Bold"}, "DejaVu Sans"},
      {"dejavu sans", {"DejaVuSans", "DejaVuSansCondensed", "DejaVuSans-Bold"}, "DejaVu Sans"},
      {"Noto Naskh Arabic", {"NotoNaskhArabic-Regular", "NotoNaskhArabic-Bold"}, "Noto Naskh Arabic"},
      // Not a family: the face of that PostScript name, then of that full name.
      {"DejaVuSans-Bold", {"DejaVuSans-Bold"}, "DejaVu Sans"},
      {"Noto Sans Arabic Bold", {"NotoSansArabic-Bold"}, "Noto Sans Arabic"},
      {"Nowhere Display", {}, ""},
      {"NowhereSans-Bold", {}, ""},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const auto faces = fonts().library.faces(c.asked);
    EXPECT_EQ(ps_names(faces), c.postscript_names);
    for (const auto& f : faces) {
      EXPECT_EQ(f.family, c.family);
      EXPECT_TRUE(fs::exists(f.file));
      EXPECT_FALSE(f.style.empty());
    }
  }
}

TEST(TypesetFonts, AStyleFindsItsFaceOrNothing) {
  struct Case {
    const char* name;
    const char* file;  // empty: not installed
  };
  const Case cases[] = {
      {"DejaVu Sans", "DejaVuSans.ttf"},  // the most regular face of the family
      {"DejaVuSans-Bold", "DejaVuSans-Bold.ttf"},
      {"DejaVuSansCondensed", "DejaVuSansCondensed.ttf"},
      {"Noto Naskh Arabic Bold", "NotoNaskhArabic-Bold.ttf"},
      {"notonaskharabic-regular", "NotoNaskhArabic-Regular.ttf"},
      {"NowhereDisplay-Regular", ""},
      {"Vazir Sans Imaginary", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto face = fonts().library.find(c.name);
    if (*c.file == 0) {
      EXPECT_FALSE(face.has_value());
    } else {
      ASSERT_TRUE(face.has_value());
      EXPECT_EQ(face->file.filename(), c.file);
    }
  }
}

TEST(TypesetFonts, AFolderAddedLaterIsFound) {
  testing_support::TempDir dir("typeset-add");
  link_fonts(dir / "latin", kDejaVu, {"DejaVuSans.ttf"});
  link_fonts(dir / "installed", kNoto, {"NotoNaskhArabic-Regular.ttf"});
  auto lib = typeset::FontLibrary::open({.system_fonts = false, .folders = {dir / "latin", dir / "not-made-yet"}});
  ASSERT_TRUE(lib.has_value()) << lib.error().message();
  typeset::TextSpec spec;
  spec.text = "سلام";
  spec.styles.push_back({});
  spec.styles[0].length = 4;
  spec.styles[0].font = "Noto Naskh Arabic";
  spec.styles[0].size = 30;

  EXPECT_TRUE(lib->faces("Noto Naskh Arabic").empty());
  auto before = typeset::set_text(*lib, spec);
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error(), typeset::TypesetError::font_missing("Noto Naskh Arabic"));

  ASSERT_TRUE(lib->add_folder(dir / "installed").has_value());
  EXPECT_EQ(lib->faces("Noto Naskh Arabic").size(), 1u);
  auto after = typeset::set_text(*lib, spec);
  ASSERT_TRUE(after.has_value()) << after.error().message();
  EXPECT_EQ(after->lines().size(), 1u);

  EXPECT_EQ(lib->add_folder(dir / "not-made-yet").error().kind, typeset::TypesetError::Kind::Fonts);
}

// Every file of the tools manifest ships with the build, is found by the PostScript name the
// manifest gives it, and its family lists it.
TEST(TypesetFonts, TheShippedFontsAreFoundByTheirManifestNames) {
  const auto manifest = tools::load_tools_manifest();
  for (const auto& font : manifest.fonts) {
    const auto* bundled = std::get_if<tools::Bundled>(&font.install);
    ASSERT_NE(bundled, nullptr);
    const fs::path folder = kShipped.parent_path().parent_path() / bundled->resource;
    for (const auto& file : font.files) {
      SCOPED_TRACE(file.file);
      ASSERT_TRUE(fs::exists(folder / file.file)) << kNoShippedFonts;
      const auto face = fonts().library.find(file.postscript_name);
      ASSERT_TRUE(face.has_value());
      EXPECT_EQ(fs::canonical(face->file), fs::canonical(folder / file.file));
      // The face is listed under the manifest's family or one of the families it names.
      bool listed = false;
      std::vector<std::string> families = font.families;
      families.push_back(font.family);
      for (const auto& family : families) {
        const auto faces = fonts().library.faces(family);
        listed = listed || std::any_of(faces.begin(), faces.end(), [&](const FontFace& f) { return f == *face; });
      }
      EXPECT_TRUE(listed);
    }
  }
}

// What the system's configuration makes of a request, as text setting sees it: the pattern after
// its rules, the fonts in fallback order and the match.
std::string what_the_rules_give(FcConfig* config, const char* request) {
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(request));
  FcConfigSubstitute(config, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcChar8* text = FcNameUnparse(p);
  std::string out = reinterpret_cast<const char*>(text);
  std::free(text);
  FcResult result;
  if (FcFontSet* sorted = FcFontSort(config, p, FcTrue, nullptr, &result)) {
    for (int i = 0; i < sorted->nfont; ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) == FcResultMatch) out += "\n" + std::string(reinterpret_cast<const char*>(file));
    }
    FcFontSetDestroy(sorted);
  }
  if (FcPattern* match = FcFontMatch(config, p, &result)) {
    FcChar8* m = FcNameUnparse(match);
    out += "\nmatch " + std::string(reinterpret_cast<const char*>(m));
    std::free(m);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(p);
  return out;
}

// The library loads the system's configuration itself, faster than fontconfig's own loader: the
// rules, the fallback order, the matches and the folders must be those that loader gives.
TEST(TypesetFonts, TheSystemConfigurationIsTheOneFontconfigLoads) {
  auto library = typeset::FontLibrary::open({.system_fonts = true, .folders = {}, .process_default = true});
  ASSERT_TRUE(library.has_value()) << library.error().message();
  FcConfig* ours = FcConfigGetCurrent();
  FcConfig* theirs = FcInitLoadConfigAndFonts();
  ASSERT_NE(theirs, nullptr);
  for (const char* request : {"sans", "serif:bold", "monospace:italic", "Vazirmatn", "Arial", "Times New Roman",
                              ":lang=fa", ":lang=ar:weight=200", "emoji", "DejaVu Sans:bold:oblique"}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(what_the_rules_give(ours, request), what_the_rules_give(theirs, request));
  }
  const auto listed = [](FcStrList* list) {
    std::vector<std::string> out;
    for (FcChar8* s; (s = FcStrListNext(list)) != nullptr;) out.emplace_back(reinterpret_cast<const char*>(s));
    FcStrListDone(list);
    return out;
  };
  EXPECT_EQ(listed(FcConfigGetCacheDirs(ours)), listed(FcConfigGetCacheDirs(theirs)));
  EXPECT_EQ(listed(FcConfigGetFontDirs(ours)), listed(FcConfigGetFontDirs(theirs)));
  FcConfigDestroy(theirs);
}

}  // namespace
}  // namespace typeset_test
