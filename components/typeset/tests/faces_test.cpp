// The names a face answers to: a variable font's named instances by their PostScript names, full
// names and family and style, drawn at their own weights; the families of other desktops set in
// their metric twins or in a stand-in for the text's script; and the face of a family nearest to a
// weight and slant.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "font_rewrite.hpp"
#include "text_support.hpp"
#include "typeset_faces/desktop_faces.hpp"

namespace typeset_test {
namespace {

using typeset::FontFace;

const char* const kVazirmatn = "vazirmatn/Vazirmatn-Variable.ttf";
const std::string kPersian = "حراج بزرگ پاییزه";

std::uint64_t ink_sum(const typeset::Raster& r) {
  std::uint64_t sum = 0;
  for (std::size_t i = 3; i < r.rgba.size(); i += 4) sum += r.rgba[i];
  return sum;
}

TEST(TypesetFaces, EveryNamedInstanceAnswersToItsNames) {
  ASSERT_TRUE(shipped(kVazirmatn)) << kNoShippedFonts;
  struct Case {
    const char* name;
    const char* postscript_name;
    int weight;
    const char* variations;  // the axis position the face is drawn at
  };
  const Case cases[] = {
      {"Vazirmatn-Bold", "Vazirmatn-Bold", 700, "wght=700"},
      {"Vazirmatn-Medium", "Vazirmatn-Medium", 500, "wght=500"},
      {"Vazirmatn-Black", "Vazirmatn-Black", 900, "wght=900"},
      {"Vazirmatn-ExtraLight", "Vazirmatn-ExtraLight", 200, "wght=200"},
      {"vazirmatn-semibold", "Vazirmatn-SemiBold", 600, "wght=600"},
      {"Vazirmatn Bold", "Vazirmatn-Bold", 700, "wght=700"},    // the full name
      {"VazirmatnBlack", "Vazirmatn-Black", 900, "wght=900"},   // family and style, spaces not counting
      {"Vazirmatn-Regular", "Vazirmatn-Regular", 400, ""},      // the default face keeps its own name
      {"Vazirmatn", "Vazirmatn-Regular", 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto face = fonts().library.find(c.name);
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->postscript_name, c.postscript_name);
    EXPECT_EQ(face->family, "Vazirmatn");
    EXPECT_EQ(face->weight, c.weight);
    EXPECT_EQ(face->variations, c.variations);
    EXPECT_EQ(face->file.filename(), "Vazirmatn-Variable.ttf");
    const auto listed = fonts().library.faces(c.name);
    EXPECT_FALSE(listed.empty());
  }
  std::vector<std::string> names;
  for (const auto& f : fonts().library.faces("Vazirmatn")) names.push_back(f.postscript_name);
  EXPECT_EQ(names, (std::vector<std::string>{"Vazirmatn-Thin", "Vazirmatn-ExtraLight", "Vazirmatn-Light",
                                             "Vazirmatn-Regular", "Vazirmatn-Medium", "Vazirmatn-SemiBold",
                                             "Vazirmatn-Bold", "Vazirmatn-ExtraBold", "Vazirmatn-Black"}));
  // A static font's faces answer to family and style as well.
  const auto bold = fonts().library.find("DejaVu Sans Bold");
  ASSERT_TRUE(bold.has_value());
  EXPECT_EQ(bold->postscript_name, "DejaVuSans-Bold");
}

// The other names a variable font gives its instances: each instance's own PostScript name (an
// instance without one takes the family's prefix), and a PostScript name prefix for the family.
TEST(TypesetFaces, AnInstancesOwnPostScriptNameOrTheFamilysPrefix) {
  ASSERT_TRUE(shipped(kVazirmatn)) << kNoShippedFonts;
  std::ifstream in(kShipped / kVazirmatn, std::ios::binary);
  const std::string original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<std::uint16_t> own_ids = {300, 0xFFFF, 302, 303, 304, 305, 306, 307, 308};
  std::map<std::uint16_t, std::string> own_names;
  for (std::uint16_t i = 0; i < 9; ++i) own_names[static_cast<std::uint16_t>(300 + i)] = "VzmW" + std::to_string(100 * (i + 1));
  auto with = [](std::map<std::uint16_t, std::string> names, std::uint16_t id, std::string name) {
    names[id] = std::move(name);
    return names;
  };
  struct Case {
    const char* name;
    FontRewrite change;
    std::vector<std::string> postscript_names;  // lightest first; the default face keeps its name
  };
  const Case cases[] = {
      {"prefix", {{{25, "VazirmatnVar"}}, std::nullopt},
       {"VazirmatnVar-Thin", "VazirmatnVar-ExtraLight", "VazirmatnVar-Light", "Vazirmatn-Regular", "VazirmatnVar-Medium",
        "VazirmatnVar-SemiBold", "VazirmatnVar-Bold", "VazirmatnVar-ExtraBold", "VazirmatnVar-Black"}},
      {"own names", {own_names, own_ids},
       {"VzmW100", "Vazirmatn-ExtraLight", "VzmW300", "Vazirmatn-Regular", "VzmW500", "VzmW600", "VzmW700", "VzmW800",
        "VzmW900"}},
      {"own names before the prefix", {with(own_names, 25, "VazirmatnVar"), own_ids},
       {"VzmW100", "VazirmatnVar-ExtraLight", "VzmW300", "Vazirmatn-Regular", "VzmW500", "VzmW600", "VzmW700",
        "VzmW800", "VzmW900"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir("typeset-rewritten");
    dir.write("Vazirmatn-Rewritten.ttf", rewrite_font(original, c.change));
    auto lib = typeset::FontLibrary::open({.system_fonts = false, .folders = {dir.path()}});
    ASSERT_TRUE(lib.has_value());
    std::vector<std::string> names;
    for (const auto& f : lib->faces("Vazirmatn")) names.push_back(f.postscript_name);
    EXPECT_EQ(names, c.postscript_names);
    const auto bold = lib->find(c.postscript_names[6]);
    ASSERT_TRUE(bold.has_value());
    EXPECT_EQ(bold->weight, 700);
    EXPECT_EQ(bold->variations, "wght=700");
  }
}

// Each instance is drawn at its own weight: more ink the heavier it is, the Persian letters joined
// and the lines right-aligned in their box. The picture shows the weights one above the other.
TEST(TypesetFaces, AnInstanceIsDrawnAtItsWeight) {
  ASSERT_TRUE(shipped(kVazirmatn)) << kNoShippedFonts;
  const char* const weights[] = {"Vazirmatn-Regular", "Vazirmatn-Medium", "Vazirmatn-Bold", "Vazirmatn-Black"};
  TextSpec all;
  std::uint64_t previous = 0;
  const Box box{20, 10, 620, 90};
  for (const char* name : weights) {
    SCOPED_TRACE(name);
    const TextSpec s = spec(kPersian, name, 48, box, Direction::RightToLeft, Align::Right);
    auto l = typeset::set_text(fonts().library, s);
    ASSERT_TRUE(l.has_value()) << l.error().message();
    EXPECT_TRUE(l->notes().empty());
    auto r = typeset::draw(*l, 640, 100);
    ASSERT_TRUE(r.has_value());
    const std::uint64_t ink = ink_sum(*r);
    EXPECT_GT(ink, previous + previous / 10);
    previous = ink;
    EXPECT_NEAR(l->lines().front().x1, box.width(), 1.0);  // right-aligned
    if (!all.text.empty()) all.text += "\n";
    all.text += kPersian;
    all.styles.push_back(style(scalars(kPersian) + 1, name, 48));
  }
  // Faux bold on a light instance draws it bold, not held at its own axis position.
  TextSpec faux = spec(kPersian, "Vazirmatn-Light", 48, box, Direction::RightToLeft, Align::Right);
  faux.styles[0].faux_bold = true;
  auto bolder = typeset::set_text(fonts().library, faux);
  ASSERT_TRUE(bolder.has_value());
  TextSpec plain = faux;
  plain.styles[0].faux_bold = false;
  EXPECT_GT(ink_sum(*typeset::draw(*bolder, 640, 100)), ink_sum(*typeset::draw(*typeset::set_text(fonts().library, plain), 640, 100)) * 6 / 5);

  all.paragraphs = {{scalars(all.text), Align::Right, Direction::RightToLeft}};
  all.box = Box{20, 10, 620, 390};
  auto l = typeset::set_text(fonts().library, all);
  ASSERT_TRUE(l.has_value()) << l.error().message();
  auto r = typeset::draw(*l, 640, 400);
  ASSERT_TRUE(r.has_value());
  write_artifact(*r, all, "vazirmatn-instances");
}

// Debian's metric twins and the fonts the tests use otherwise, in a configuration of their own.
struct DesktopFonts {
  testing_support::TempDir dir{"typeset-desktop"};
  typeset::FontLibrary library = open();

  typeset::FontLibrary open() {
    link_fonts(dir / "twins", "/usr/share/fonts/truetype/liberation2",
               {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
                "LiberationSans-BoldItalic.ttf", "LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf",
                "LiberationMono-Regular.ttf"});
    link_fonts(dir / "crosextra", "/usr/share/fonts/truetype/crosextra",
               {"Carlito-Regular.ttf", "Carlito-Bold.ttf", "Caladea-Regular.ttf"});
    link_fonts(dir / "dejavu", kDejaVu,
               {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansCondensed-Bold.ttf", "DejaVuSerif.ttf"});
    link_fonts(dir / "noto", kNoto, {"NotoNaskhArabic-Regular.ttf", "NotoNaskhArabic-Bold.ttf",
                                     "NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf"});
    auto lib = typeset::FontLibrary::open(
        {.system_fonts = false, .folders = {dir / "twins", dir / "crosextra", dir / "dejavu", dir / "noto", kShipped}});
    if (!lib) throw std::runtime_error(lib.error().message());
    return std::move(*lib);
  }
};

TEST(TypesetFaces, FamiliesOfOtherDesktopsAreSetInTheirTwinsOrAStandIn) {
  for (const char* twin : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                           "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf"})
    ASSERT_TRUE(fs::exists(twin)) << twin << kNotInstalled;
  ASSERT_TRUE(shipped(kVazirmatn)) << kNoShippedFonts;
  static DesktopFonts fonts;
  const std::string persian_face = "Vazirmatn";
  const std::string same = ", same metrics";
  const std::string stand_in = ", a stand-in that covers the text's script";
  struct Case {
    const char* name;
    std::string text;
    std::string family;  // the face's family, empty: not set at all
    int weight;
    bool italic;
    std::string note;
  };
  const Case cases[] = {
      {"ArialMT", "Sale", "Liberation Sans", 400, false, "Arial is set in Liberation Sans" + same},
      {"Arial-BoldMT", "Sale", "Liberation Sans", 700, false, "Arial is set in Liberation Sans" + same},
      {"Arial-ItalicMT", "Sale", "Liberation Sans", 400, true, "Arial is set in Liberation Sans" + same},
      {"Arial-BoldItalicMT", "Sale", "Liberation Sans", 700, true, "Arial is set in Liberation Sans" + same},
      {"Arial Bold", "Sale", "Liberation Sans", 700, false, "Arial is set in Liberation Sans" + same},
      {"Helvetica-Bold", "Sale", "Liberation Sans", 700, false, "Helvetica is set in Liberation Sans" + same},
      {"TimesNewRomanPSMT", "Sale", "Liberation Serif", 400, false, "Times New Roman is set in Liberation Serif" + same},
      {"TimesNewRomanPS-BoldMT", "Sale", "Liberation Serif", 700, false, "Times New Roman is set in Liberation Serif" + same},
      {"CourierNewPSMT", "Sale", "Liberation Mono", 400, false, "Courier New is set in Liberation Mono" + same},
      {"Calibri", "Sale", "Carlito", 400, false, "Calibri is set in Carlito" + same},
      {"Calibri-Bold", "Sale", "Carlito", 700, false, "Calibri is set in Carlito" + same},
      {"Cambria", "Sale", "Caladea", 400, false, "Cambria is set in Caladea" + same},
      // The twins have no Arabic letters, nor do the Latin stand-ins.
      {"ArialMT", kPersian, persian_face, 400, false, "Arial is set in " + persian_face + stand_in},
      {"Tahoma", kPersian, persian_face, 400, false, "Tahoma is set in " + persian_face + stand_in},
      {"Tahoma-Bold", kPersian, persian_face, 700, false, "Tahoma is set in " + persian_face + stand_in},
      {"Tahoma", "Sale", "DejaVu Sans", 400, false, "Tahoma is set in DejaVu Sans" + stand_in},
      {"SegoeUI-Bold", "Sale", "DejaVu Sans", 700, false, "Segoe UI is set in DejaVu Sans" + stand_in},
      {"SegoeUI", kPersian, persian_face, 400, false, "Segoe UI is set in " + persian_face + stand_in},
      {"Verdana", "Sale", "DejaVu Sans", 400, false, "Verdana is set in DejaVu Sans" + stand_in},
      {"Georgia", "Sale", "DejaVu Serif", 400, false, "Georgia is set in DejaVu Serif" + stand_in},
      {"Georgia-Bold", kPersian, "Noto Naskh Arabic", 700, false, "Georgia is set in Noto Naskh Arabic" + stand_in},
      {"TrebuchetMS", "Sale", "DejaVu Sans", 400, false, "Trebuchet MS is set in DejaVu Sans" + stand_in},
      {"Impact", "Sale", "DejaVu Sans", 700, false, "Impact is set in DejaVu Sans" + stand_in},  // heavy and narrow
      // Installed faces come first; names that only begin like a desktop family are not one.
      {"DejaVuSans-Bold", "Sale", "DejaVu Sans", 700, false, ""},
      {"ArialNarrow", "Sale", "", 0, false, ""},
      {"Tahomax", "Sale", "", 0, false, ""},
      {"Nowhere Display", "Sale", "", 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.text);
    const auto choice = fonts.library.choose(c.name, c.text);
    if (c.family.empty()) {
      EXPECT_FALSE(choice.has_value());
      continue;
    }
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->face.family, c.family);
    EXPECT_EQ(choice->face.weight, c.weight);
    EXPECT_EQ(choice->face.italic, c.italic);
    EXPECT_EQ(choice->note, c.note);
  }
  // Impact's stand-in is narrow where a condensed face is installed (fonts-dejavu-extra).
  EXPECT_EQ(fonts.library.choose("Impact", "Sale")->face.postscript_name,
            fs::exists(kDejaVu / "DejaVuSansCondensed-Bold.ttf") ? "DejaVuSansCondensed-Bold" : "DejaVuSans-Bold");
  // The font library's own look-ups do not substitute.
  EXPECT_FALSE(fonts.library.find("ArialMT").has_value());
  EXPECT_TRUE(fonts.library.faces("Arial").empty());

  // Set text says which faces stood in, once each: a Latin title in Arial Bold over a Persian line
  // in Tahoma, drawn side by side with the same text in the twin itself.
  TextSpec s;
  s.text = "Autumn Sale\n" + kPersian;
  s.styles = {style(12, "Arial-BoldMT", 40), style(scalars(kPersian), "Tahoma", 40)};
  s.paragraphs = {{12, Align::Left, Direction::LeftToRight}, {scalars(kPersian), Align::Right, Direction::RightToLeft}};
  s.box = Box{20, 10, 620, 150};
  auto l = typeset::set_text(fonts.library, s);
  ASSERT_TRUE(l.has_value()) << l.error().message();
  EXPECT_EQ(l->notes(), (std::vector<std::string>{"Arial is set in Liberation Sans" + same,
                                                  "Tahoma is set in " + persian_face + stand_in}));
  TextSpec twin = s;
  twin.styles = {style(12, "LiberationSans-Bold", 40), style(scalars(kPersian), persian_face, 40)};
  auto t = typeset::set_text(fonts.library, twin);
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(t->notes().empty());
  EXPECT_EQ(l->lines().front().x1, t->lines().front().x1);
  auto drawn = typeset::draw(*l, 640, 170);
  ASSERT_TRUE(drawn.has_value());
  EXPECT_EQ(drawn->rgba, typeset::draw(*t, 640, 170)->rgba);
  write_artifact(*drawn, s, "desktop-families");
}

TEST(TypesetFaces, AFamilysFaceNearestToAWeightAndSlant) {
  struct Case {
    const char* family;
    int weight;
    bool italic;
    std::optional<std::string> name;
  };
  std::vector<Case> cases = {
      {"DejaVu Sans", 700, false, "DejaVuSans-Bold"},
      {"DejaVu Sans", 800, true, "DejaVuSans-Bold"},  // no italic face: the nearest weight upright
      {"DejaVu Sans", 400, false, "DejaVuSans"},
      {"Noto Naskh Arabic", 600, false, "NotoNaskhArabic-Bold"},
      {"Noto Naskh Arabic", 300, false, "NotoNaskhArabic-Regular"},
      // Families of other desktops that are not installed keep their own faces' names.
      {"Arial", 700, false, "Arial-BoldMT"},
      {"Arial", 400, false, "ArialMT"},
      {"Times New Roman", 400, true, "TimesNewRomanPS-ItalicMT"},
      {"Tahoma", 700, false, "Tahoma-Bold"},
      {"Segoe UI", 600, false, "SegoeUI-Semibold"},
      // Not a family: a face's name, or nothing installed.
      {"DejaVuSans-Bold", 700, false, std::nullopt},
      {"Nowhere Sans", 700, false, std::nullopt},
  };
  ASSERT_TRUE(shipped(kVazirmatn)) << kNoShippedFonts;
  cases.push_back({"Vazirmatn", 700, false, "Vazirmatn-Bold"});
  cases.push_back({"Vazirmatn", 650, false, "Vazirmatn-Bold"});  // between two: the heavier
  cases.push_back({"Vazirmatn", 900, true, "Vazirmatn-Black"});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.weight));
    EXPECT_EQ(fonts().library.face_name(c.family, c.weight, c.italic), c.name);
  }
}

// The style a face's name ends in, whatever its family: PostScript names and full names, run-on
// and spaced style words; names that end in no style word, or hold nothing but one, give none.
TEST(TypesetFaces, TheStyleAFacesNameEndsIn) {
  struct Case {
    const char* name;
    std::optional<typeset::FaceStyle> style;
  };
  const Case cases[] = {
      {"NowhereSans-Bold", typeset::FaceStyle{700, false}},
      {"NowhereSans-BoldItalic", typeset::FaceStyle{700, true}},
      {"Nowhere-LightItalic", typeset::FaceStyle{300, true}},
      {"Nowhere-Thin", typeset::FaceStyle{100, false}},
      {"Nowhere_Black", typeset::FaceStyle{900, false}},
      {"Nowhere-Heavy", typeset::FaceStyle{900, false}},
      {"Nowhere-Italic", typeset::FaceStyle{400, true}},
      {"Nowhere-Regular", typeset::FaceStyle{400, false}},
      {"Nowhere Sans Semi Bold Italic", typeset::FaceStyle{600, true}},
      {"Nowhere Sans Extra Light", typeset::FaceStyle{200, false}},
      {"Nowhere Naskh Black", typeset::FaceStyle{900, false}},
      {"Vazir-Bold-FD", std::nullopt},  // a qualifier after the style
      {"NowhereSans", std::nullopt},
      {"NowhereBold", std::nullopt},  // run on into the family: no telling where it ends
      {"Bold", std::nullopt},
      {"-Bold", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(typeset::face_style(c.name), c.style) << c.name;

  const std::pair<std::pair<int, bool>, const char*> words[] = {
      {{700, false}, "Bold"}, {{300, true}, "Light Italic"}, {{400, false}, "Regular"},
      {{400, true}, "Italic"}, {{600, false}, "Semibold"}, {{100, false}, "Thin"},
  };
  for (const auto& [style, text] : words) EXPECT_EQ(typeset::style_words(style.first, style.second), text) << text;
}

}  // namespace
}  // namespace typeset_test
