/*
 * Checks how fonts are found by name, judged ready or not in a fonts folder, installed there, and
 * copied beside a workspace's tools. Many tests build a two-face font with vazir(), whose digests
 * and sizes come from the strings passed in, so a test decides what verifies by the bytes it
 * writes to the resource folder. A font's state rests on two things together, the files in the
 * folder and the paths held by a FontRegistry, so the state tests set up both. MapRegistry keeps
 * that registry in memory, while other tests use the file-backed FileFontRegistry. The
 * ShippedFonts tests read the real manifest instead, and one of them needs the font files of the
 * build.
 */
#include "tools/fonts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "core/text.hpp"
#include "testing/fake_file_server.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tree_path.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeFile;
using testing_support::FakeFileServer;
using testing_support::TempDir;
using tools::FontStatus;

// A TrueType signature and enough bytes to count as a font file.
std::string ttf(char fill) { return std::string("\x00\x01\x00\x00", 4) + std::string(2000, fill); }

// Lets a test seed registrations and count them directly through values. Registering here reports
// no error, so an install that fails with this registry failed over its files.
class MapRegistry final : public tools::FontRegistry {
 public:
  // std::less<> allows lookup by another type, so find takes the string_view as it is; with the
  // default comparator that call would not compile.
  std::map<std::string, std::string, std::less<>> values;
  std::optional<std::string> registered_path(std::string_view name) override {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  core::Result<void, std::error_code> register_path(std::string_view name, const fs::path& path) override {
    // Assignment replaces an earlier path under the same value name. An install that settles on
    // another file name relies on this: the old path must give way, or the font would never read
    // as ready.
    values[std::string(name)] = path.string();
    return {};
  }
};

// Digest and size are computed from the two contents, so a face verifies only with exactly those
// bytes. The bundled resource names a folder, and each face is looked up below it by its file
// name, as in res/tools/fonts/vazir/Vazir-Bold.ttf.
tools::Font vazir(const std::string& regular, const std::string& bold,
                  tools::Install install = tools::Bundled{"tools/fonts/vazir"}) {
  tools::Font f;
  f.id = "vazir";
  f.family = "Vazir";
  f.families = {"Vazir", "Vazir FD"};
  f.licence = "OFL-1.1";
  f.install = std::move(install);
  // This full name has outer spaces, yet the tests register the face as "Vazir Regular
  // (TrueType)". A value name built without trimming would miss that entry.
  f.files = {{"Vazir-Regular.ttf", " Vazir Regular ", "Vazir-Regular", core::sha256_hex(regular), regular.size()},
             {"Vazir-Bold.ttf", "Vazir Bold", "Vazir-Bold", core::sha256_hex(bold), bold.size()}};
  return f;
}

TEST(FontFamily, KeysAndMatches) {
  const std::vector<tools::Font> fonts = {vazir(ttf('r'), ttf('b'))};
  // Case, spaces, underscores and hyphens do not count in a key, so these three spellings give the
  // same one.
  EXPECT_EQ(tools::family_key("Vazir Medium FD"), "vazirmediumfd");
  EXPECT_EQ(tools::family_key("VAZIR_MEDIUM_FD"), "vazirmediumfd");
  EXPECT_EQ(tools::family_key("vazir-medium-fd"), "vazirmediumfd");
  // Whole keys are compared, with the family names and the PostScript names. "VAZIR_FD" becomes
  // vazirfd, the key of the family "Vazir FD"; "Vazir Bold" becomes vazirbold, the key of the
  // PostScript name "Vazir-Bold". "Bold" is only part of a key and finds nothing, and neither does
  // an empty or blank name.
  struct {
    const char* family;
    bool found;
  } cases[] = {{"vazir fd", true}, {"Vazir-FD", true}, {"VAZIR_FD", true}, {"Vazir Bold", true},  // a PostScript name
               {"Vazir Regular", true}, {"Vazir Black", false}, {"", false}, {"  \t", false}, {"Bold", false}};
  for (const auto& c : cases) EXPECT_EQ(tools::font_for_family(fonts, c.family) != nullptr, c.found) << c.family;
  // The full name alone does not match.
  tools::Font f = vazir(ttf('r'), ttf('b'));
  f.files[0].full_name = "Vazir Book";
  EXPECT_FALSE(tools::font_matches_family(f, "Vazir Book"));
  EXPECT_EQ(tools::studio_font_file_name("Vazir-Regular.ttf"), "Vazir-Regular-PelmoraStudio.ttf");
  // The suffix goes before the extension, and a name without an extension gains .ttf.
  EXPECT_EQ(tools::studio_font_file_name("noext"), "noext-PelmoraStudio.ttf");
  EXPECT_EQ(tools::font_value_name(f.files[1]), "Vazir Bold (TrueType)");
}

// Each row seeds a folder and a registry, reads the state, installs, and compares the whole folder
// afterwards. The install runs on each row, even where the font is ready or not offered for
// install, and has to succeed.
TEST(FontState, StatesAndInstalls) {
  const std::string regular = ttf('r'), bold = ttf('b');
  struct Case {
    const char* name;
    std::map<std::string, std::string> present;   // files in the fonts folder
    // Only file names stand here, because the fonts folder is a new temporary one for each row;
    // the loop joins the two into full paths.
    std::map<std::string, std::string> registered;  // value name -> file name in the fonts folder
    // A face that is absent, unregistered or registered to another path makes the font missing. A
    // different but real font under the plain name makes it other, and a file too short to be a
    // font makes it corrupt. When faces disagree, corrupt wins over other, even if it is found
    // later.
    FontStatus state;
    // What the listing offers, not what install_font can do: the row where another font holds the
    // plain name expects false, yet its install succeeds by using the studio's name.
    bool installable;
    // A foreign font is never overwritten: the regular face goes beside it under the studio's
    // name. A face that already verifies under the studio's name stays there and gets no second
    // copy under the plain one.
    std::map<std::string, std::string> after;  // files after the install
  } cases[] = {
      {"nothing there", {}, {}, FontStatus::missing, true,
       {{"Vazir-Regular.ttf", regular}, {"Vazir-Bold.ttf", bold}}},
      {"present and registered",
       {{"Vazir-Regular.ttf", regular}, {"Vazir-Bold.ttf", bold}},
       {{"Vazir Regular (TrueType)", "Vazir-Regular.ttf"}, {"Vazir Bold (TrueType)", "Vazir-Bold.ttf"}},
       FontStatus::ready, false, {{"Vazir-Regular.ttf", regular}, {"Vazir-Bold.ttf", bold}}},
      {"present, not registered", {{"Vazir-Regular.ttf", regular}, {"Vazir-Bold.ttf", bold}}, {},
       FontStatus::missing, true, {{"Vazir-Regular.ttf", regular}, {"Vazir-Bold.ttf", bold}}},
      {"under the studio's name, registered to the plain name",
       {{"Vazir-Regular-PelmoraStudio.ttf", regular}, {"Vazir-Bold.ttf", bold}},
       {{"Vazir Regular (TrueType)", "Vazir-Regular.ttf"}, {"Vazir Bold (TrueType)", "Vazir-Bold.ttf"}},
       FontStatus::missing, true, {{"Vazir-Regular-PelmoraStudio.ttf", regular}, {"Vazir-Bold.ttf", bold}}},
      {"another font holds the plain name", {{"Vazir-Regular.ttf", ttf('z')}}, {}, FontStatus::other, false,
       {{"Vazir-Regular.ttf", ttf('z')}, {"Vazir-Regular-PelmoraStudio.ttf", regular}, {"Vazir-Bold.ttf", bold}}},
      {"a short file under the plain name", {{"Vazir-Regular.ttf", std::string(500, 'x')}}, {}, FontStatus::corrupt, true,
       {{"Vazir-Regular.ttf", regular}, {"Vazir-Bold.ttf", bold}}},
      {"other first, corrupt later", {{"Vazir-Regular.ttf", ttf('z')}, {"Vazir-Bold.ttf", "junk"}}, {},
       FontStatus::corrupt, true,
       {{"Vazir-Regular.ttf", ttf('z')}, {"Vazir-Regular-PelmoraStudio.ttf", regular}, {"Vazir-Bold.ttf", bold}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path fonts = dir / "fonts";
    fs::create_directories(fonts);
    dir.write("res/tools/fonts/vazir/Vazir-Regular.ttf", regular);
    dir.write("res/tools/fonts/vazir/Vazir-Bold.ttf", bold);
    for (const auto& [file, content] : c.present) dir.write(fs::path("fonts") / file, content);
    MapRegistry reg;
    for (const auto& [name, file] : c.registered) reg.values[name] = (fonts / file).string();
    const tools::Font font = vazir(regular, bold);
    // The first folder does not exist, so the search has to go on to the second to find the files.
    const std::vector<fs::path> resources = {dir / "none", dir / "res"};
    const auto states = tools::list_font_states({font}, fonts, resources, reg);
    // Ends the test before states[0] is read from an empty list.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].state, c.state) << c.name;
    EXPECT_EQ(states[0].installable, c.installable) << c.name;

    auto done = tools::install_font(font, fonts, resources, reg);
    ASSERT_TRUE(done) << c.name;
    std::map<std::string, std::string> after;
    // Collects each entry with its full content, so a leftover temporary file fails the comparison
    // just as a missing face does.
    for (const auto& e : fs::directory_iterator(fonts)) after[e.path().filename().string()] = dir.read(e.path());
    EXPECT_EQ(after, c.after) << c.name;
    // Where the regular face ended up under the studio's name, ready also shows that its
    // registration points at that file and no longer at the plain name.
    EXPECT_EQ(tools::font_state(font, fonts, reg), FontStatus::ready) << c.name;
  }
}

TEST(FontState, RegisteredPathComparedByComponents) {
  TempDir dir;
  const fs::path fonts = dir / "Fonts";
  const std::string regular = ttf('r'), bold = ttf('b');
  dir.write("Fonts/Vazir-Regular.ttf", regular);
  dir.write("Fonts/Vazir-Bold.ttf", bold);
  const tools::Font font = vazir(regular, bold);
  MapRegistry reg;
  reg.values["Vazir Bold (TrueType)"] = (fonts / "Vazir-Bold.ttf").string();
  // The doubled slash and the "." drop out when paths are compared by components, so this still
  // names the file in Fonts although the strings differ.
  reg.values["Vazir Regular (TrueType)"] = fonts.string() + "//./Vazir-Regular.ttf";
  EXPECT_EQ(tools::font_state(font, fonts, reg), FontStatus::ready);
  // Components are compared with their case: "fonts" is not "Fonts", so the face counts as
  // unregistered and the font as missing, though both files are in place.
  reg.values["Vazir Regular (TrueType)"] = (dir / "fonts/Vazir-Regular.ttf").string();
  EXPECT_EQ(tools::font_state(font, fonts, reg), FontStatus::missing);
}

TEST(FontInstall, FailuresAndDownloads) {
  const std::string regular = ttf('r'), bold = ttf('b');
  {
    // No source: the first file fails, nothing is left behind.
    TempDir dir;
    MapRegistry reg;
    auto done = tools::install_font(vazir(regular, bold), dir / "fonts", {dir / "res"}, reg);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), tools::ToolError::no_source);
    // The test never makes this folder, and is_empty throws for a path that does not exist, so
    // this also shows that the folder is made before the source is looked for.
    EXPECT_TRUE(fs::is_empty(dir / "fonts"));
  }
  {
    // A bundled file of other content: the first file stays installed, the second fails.
    TempDir dir;
    MapRegistry reg;
    dir.write("res/tools/fonts/vazir/Vazir-Regular.ttf", regular);
    // As long as the real bold face, 4 + 2000 = 2004 bytes, so the size agrees and only the digest
    // can reject it.
    dir.write("res/tools/fonts/vazir/Vazir-Bold.ttf", ttf('x'));
    auto done = tools::install_font(vazir(regular, bold), dir / "fonts", {dir / "res"}, reg);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), tools::ToolError::hash_mismatch);
    EXPECT_EQ(dir.read("fonts/Vazir-Regular.ttf"), regular);
    EXPECT_FALSE(fs::exists(dir / "fonts/Vazir-Bold.ttf"));
    // Faces are installed and registered one after the other with no roll-back, so the regular
    // face keeps its file and its registration when the bold one fails.
    EXPECT_EQ(reg.values.size(), 1u);
    // One entry, the regular face: the failed copy leaves no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "fonts"), fs::directory_iterator{}), 1);
  }
  // A download address with trailing slashes: each file from "<url without them>/<file>".
  FakeFileServer server;
  server.put("vazir/Vazir-Regular.ttf", FakeFile{.bytes = regular});
  server.put("vazir/Vazir-Bold.ttf", FakeFile{.bytes = bold});
  TempDir dir;
  tools::FileFontRegistry reg(dir / "fonts");
  const std::string base = server.url("vazir");
  const tools::Font font = vazir(regular, bold, tools::Download{base + "//"});
  // No resource folder is passed and the font is still installable: a download needs no source on
  // disk to be offered.
  EXPECT_TRUE(tools::list_font_states({font}, dir / "fonts", {}, reg)[0].installable);
  ASSERT_TRUE(tools::install_font(font, dir / "fonts", {}, reg));
  EXPECT_EQ(dir.read("fonts/Vazir-Bold.ttf"), bold);
  EXPECT_EQ(tools::font_state(font, dir / "fonts", reg), FontStatus::ready);
  // The registry is the JSON file beside the fonts.
  EXPECT_EQ(reg.file(), dir / "fonts" / tools::kFontRegistryFile);
  // A second registry object over the same folder finds the entry, so it was read from the file
  // and not from the memory of reg.
  EXPECT_EQ(tools::FileFontRegistry(dir / "fonts").registered_path("Vazir Bold (TrueType)"),
            (dir / "fonts/Vazir-Bold.ttf").string());
}

// Beside the workspace's own tools: each shipped file once, checked, a file in place kept, a
// damaged one replaced, a font the program does not ship (or downloads) passed over.
TEST(ShippedFontsBesideTools, CopiedCheckedAndKept) {
  const std::string regular = ttf('r'), bold = ttf('b');
  TempDir dir;
  dir.write("res/tools/fonts/vazir/Vazir-Regular.ttf", regular);
  dir.write("res/tools/fonts/vazir/Vazir-Bold.ttf", bold);
  // Nothing is written to this resource folder, so the program ships no file of this font. That is
  // not an error: the font is skipped and gets no folder.
  tools::Font other = vazir(regular, bold, tools::Bundled{"tools/fonts/other"});
  other.id = "other";
  // Names under .invalid do not resolve, so an attempt to fetch this font would fail.
  const tools::Font downloaded = vazir(regular, bold, tools::Download{"https://fonts.invalid/vazir"});
  const tools::ToolPaths paths{dir / "ws/tools", {dir / "none", dir / "res"}};
  const std::vector<tools::Font> fonts = {vazir(regular, bold), other, downloaded};

  ASSERT_TRUE(tools::place_shipped_fonts(fonts, paths));
  EXPECT_EQ(dir.read("ws/tools/fonts/vazir/Vazir-Regular.ttf"), regular);
  EXPECT_EQ(dir.read("ws/tools/fonts/vazir/Vazir-Bold.ttf"), bold);
  EXPECT_FALSE(fs::exists(dir / "ws/tools/fonts/other"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "ws/tools/fonts"), fs::directory_iterator{}), 1);

  // Taken before the second run. The same time afterwards shows that the intact bold face was not
  // written again while the regular one was repaired.
  const auto placed_at = fs::last_write_time(dir / "ws/tools/fonts/vazir/Vazir-Bold.ttf");
  // The same length as the right face, so the damage shows in the digest and not in the size.
  dir.write("ws/tools/fonts/vazir/Vazir-Regular.ttf", ttf('x'));
  ASSERT_TRUE(tools::place_shipped_fonts(fonts, paths));
  EXPECT_EQ(dir.read("ws/tools/fonts/vazir/Vazir-Regular.ttf"), regular);
  EXPECT_EQ(fs::last_write_time(dir / "ws/tools/fonts/vazir/Vazir-Bold.ttf"), placed_at);

  // A shipped file that is not the manifest's is refused, and nothing half-written stays.
  dir.write("res/tools/fonts/vazir/Vazir-Bold.ttf", ttf('y'));
  // With a verified copy in place the bold face would simply be kept, and the changed resource
  // would not matter; removing it forces a new copy.
  fs::remove(dir / "ws/tools/fonts/vazir/Vazir-Bold.ttf");
  auto refused = tools::place_shipped_fonts(fonts, paths);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), tools::ToolError::hash_mismatch);
  // Only the regular face is left; neither the refused bold face nor a temporary file stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "ws/tools/fonts/vazir"), fs::directory_iterator{}), 1);
}

// A placement that cannot be made fails with its kind: a font shipped without one of its files,
// a folder that cannot be made.
TEST(ShippedFontsBesideTools, FailuresNameTheirKind) {
  const std::string regular = ttf('r'), bold = ttf('b');
  const std::vector<tools::Font> fonts = {vazir(regular, bold)};
  {
    TempDir dir;
    dir.write("res/tools/fonts/vazir/Vazir-Regular.ttf", regular);
    // One face of two is shipped. A font with no shipped face is passed over, but a partly shipped
    // one is an error.
    auto partial = tools::place_shipped_fonts(fonts, {dir / "ws/tools", {dir / "res"}});
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error(), tools::ToolError::no_source);
    // Its file already in place beside the tools is enough.
    dir.write("ws/tools/fonts/vazir/Vazir-Bold.ttf", bold);
    // The bold face still has no source, but the copy in place verifies, so none is needed.
    EXPECT_TRUE(tools::place_shipped_fonts(fonts, {dir / "ws/tools", {dir / "res"}}));
    EXPECT_EQ(dir.read("ws/tools/fonts/vazir/Vazir-Regular.ttf"), regular);
  }
  {
    TempDir dir;
    dir.write("res/tools/fonts/vazir/Vazir-Regular.ttf", regular);
    dir.write("res/tools/fonts/vazir/Vazir-Bold.ttf", bold);
    // A plain file takes the folder's path, so fonts/vazir cannot be made below it. Both faces
    // have a good source, which leaves the folder as the only cause.
    dir.write("ws/tools/fonts", "a file where the folder goes");
    auto blocked = tools::place_shipped_fonts(fonts, {dir / "ws/tools", {dir / "res"}});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), tools::ToolError::io);
  }
}

TEST(FontRegistryFile, UnreadableFileCountsAsEmpty) {
  TempDir dir;
  dir.write(fs::path("fonts") / tools::kFontRegistryFile, "{not json");
  tools::FileFontRegistry reg(dir / "fonts");
  EXPECT_FALSE(reg.registered_path("x"));
  // Registering works over the unreadable file too: it starts from no entries instead of reporting
  // an error.
  ASSERT_TRUE(reg.register_path("x", "/a/b.ttf"));
  // The second name must join the first, so a write has to carry over what the file already holds.
  ASSERT_TRUE(reg.register_path("y", "/a/c.ttf"));
  EXPECT_EQ(reg.registered_path("x"), "/a/b.ttf");
  EXPECT_EQ(reg.registered_path("y"), "/a/c.ttf");

  // Installs of several fonts at once keep every registration.
  std::vector<std::thread> threads;
  // Eight threads share one registry and one file. If two of them read the same old content and
  // each wrote back its own addition, one entry would be lost, and the lookups below would miss
  // it.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { ASSERT_TRUE(reg.register_path("f" + std::to_string(i), "/a/f.ttf")); });
  // The lookups may start only when all writers are done. Destroying a thread that is still
  // joinable would end the program.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(reg.registered_path("f" + std::to_string(i))) << i;
}

}  // namespace

namespace {

// Every font of the manifest ships with the build: each installs from the programs' resources
// and then reads as ready.
TEST(ShippedFonts, InstallFromTheBuildsResources) {
  const fs::path resources = testing_support::tree_path(TOOLS_BUILD_RESOURCES);
  // Checks one known file first, so a tree without the fonts stops here with the hint instead of
  // failing font by font.
  ASSERT_TRUE(fs::exists(resources / "tools/fonts/vazir/Vazir-Regular.ttf"))
      << "the build ships no fonts: run scripts/deps (the front end's npm packages hold them)";
  const tools::Manifest m = tools::load_tools_manifest();
  TempDir dir;
  tools::FileFontRegistry reg(dir / "fonts");
  const std::vector<fs::path> dirs = {dir / "none", resources};
  auto states = tools::list_font_states(m.fonts, dir / "fonts", dirs, reg);
  // The manifest test expects the same number, so adding or removing a font means changing both.
  ASSERT_EQ(states.size(), 6u);
  for (const tools::FontState& s : states) {
    // The fonts folder does not exist yet, so no font can be in any other state.
    EXPECT_EQ(s.state, tools::FontStatus::missing) << s.id;
    EXPECT_TRUE(s.installable) << s.id;
  }
  for (const tools::Font& font : m.fonts) {
    ASSERT_TRUE(tools::install_font(font, dir / "fonts", dirs, reg)) << font.id;
    // Looks under the plain names: the folder started without foreign fonts, so no face had to
    // take the studio's name.
    for (const tools::FontFile& f : font.files) EXPECT_TRUE(tools::is_font_file(dir / "fonts" / f.file)) << f.file;
  }
  for (const tools::FontState& s : tools::list_font_states(m.fonts, dir / "fonts", dirs, reg))
    EXPECT_EQ(s.state, tools::FontStatus::ready) << s.id;
}

// The names design files store for the shipped faces: a variable font's named instances by their
// PostScript names, a static family's faces by theirs and by their family names.
TEST(ShippedFonts, DesignersNamesFindTheirFont) {
  // Works from the names in the manifest alone, so it does not need the font files of the build.
  const tools::Manifest m = tools::load_tools_manifest();
  const struct {
    const char* family;
    const char* font;
  } cases[] = {
      {"Vazirmatn-Bold", "vazirmatn"},      {"Vazirmatn-Medium", "vazirmatn"},  {"Vazirmatn-Black", "vazirmatn"},
      {"Vazirmatn-ExtraLight", "vazirmatn"}, {"Vazirmatn Thin", "vazirmatn"},   {"Vazirmatn", "vazirmatn"},
      {"Lalezar-Regular", "lalezar"},        {"Lalezar", "lalezar"},            {"Montserrat-SemiBoldItalic", "montserrat"},
      {"Montserrat-Bold", "montserrat"},     {"Montserrat ExtraBold", "montserrat"}, {"Vazir-Bold", "vazir"},
  };
  for (const auto& c : cases) {
    const tools::Font* font = tools::font_for_family(m.fonts, c.family);
    ASSERT_NE(font, nullptr) << c.family;
    EXPECT_EQ(font->id, c.font) << c.family;
  }
  // The right family with a style that is not listed finds nothing; the lookup does not fall back
  // to the family.
  EXPECT_EQ(tools::font_for_family(m.fonts, "Vazirmatn-Heavy"), nullptr);
}

// The file a template's font names for a family: the one of that PostScript name, else the
// family's Regular face (a family shipped as one file per style starts with its Black face); no
// file when none stands for the family.
TEST(ShippedFonts, AFamilyNamesTheFileThatStandsForIt) {
  const tools::Manifest m = tools::load_tools_manifest();
  // Regular is chosen for the family asked for, not for the font as a whole: "Vazir" and "Vazir
  // FD" belong to one font, but lead to Vazir-Regular and Vazir-Regular-FD.
  const struct {
    const char* family;
    const char* file;  // none: no file stands for the family
  } cases[] = {
      {"Vazirmatn", "Vazirmatn-Regular"},       {"Montserrat", "Montserrat-Regular"},
      {"Vazir", "Vazir-Regular"},               {"Vazir FD", "Vazir-Regular-FD"},
      {"Montserrat Black", "Montserrat-Black"}, {"montserrat-bolditalic", "Montserrat-BoldItalic"},
      {"Poppins", "Poppins-Regular"},           {"Bebas Neue", "BebasNeue-Regular"},
      {"VAZIRMATN-REGULAR", "Vazirmatn-Regular"},
      // Named instances of the variable font are no files of their own.
      {"Vazirmatn-Bold", nullptr},              {"Vazirmatn Black", nullptr},
  };
  for (const auto& c : cases) {
    const tools::Font* font = tools::font_for_family(m.fonts, c.family);
    ASSERT_NE(font, nullptr) << c.family;
    // The lookup has two steps, first the font, then the face in it. "Vazirmatn-Bold" passes the
    // first and gets null from the second, so null here is a normal answer that a caller must
    // handle.
    const tools::FontFile* file = tools::font_file_for_family(*font, c.family);
    if (!c.file) {
      EXPECT_EQ(file, nullptr) << c.family;
      continue;
    }
    ASSERT_NE(file, nullptr) << c.family;
    EXPECT_EQ(file->postscript_name, c.file) << c.family;
  }

  // Without a file of the name or a Regular face, none: the first file is another face.
  tools::Font no_regular = vazir(ttf('r'), ttf('b'));
  // Now the PostScript names are Vazir-Light and Vazir-Bold. The file name and the full name still
  // say Regular, so the null shows that they do not count.
  no_regular.files[0].postscript_name = "Vazir-Light";
  EXPECT_EQ(tools::font_file_for_family(no_regular, "Vazir"), nullptr);
}

}  // namespace
