// The engine loads its picture libraries when one of their functions is first called, and a
// library that cannot be loaded then ends the process. Each is loaded first, with every function
// called of it: one that is missing, a file of its name that is not a library, or a library of its
// name without its functions is the error of the picture that needs it (the rest of the document
// is drawn), or of the request where the request needs it whole (reading a document's channels,
// its colours, writing the PNG), named in one sentence on every door.

#include <gtest/gtest.h>

#include <set>

#include "engine_run.hpp"
#include "libraries.hpp"
#include "testing/called_functions.hpp"
#include "testing/pictures.hpp"

namespace lumara_cli_test {
namespace {

constexpr std::string_view kNotLoaded = "the picture libraries cannot be loaded: ";

bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A function the layered file's reader or the drawing calls of a library the engine loads first
// and does not look up would end the engine where the library at hand lacks it.
TEST(ReadingLibraries, EveryFunctionTheReaderAndTheDrawingCallIsLookedUp) {
  for (const media::LibraryCalls& calls : lumara_cli::reading_library_calls()) {
    SCOPED_TRACE(calls.name);
    const std::set<std::string> looked_up(calls.functions.begin(), calls.functions.end());
    std::set<std::string> called;
    for (const char* archive : {LUMARA_CLI_PSD_ARCHIVE, LUMARA_CLI_LAYERS_ARCHIVE})
      for (auto& f : testing_support::functions_called_of(testing_support::tree_path(archive), calls.name)) called.insert(f);
    EXPECT_FALSE(called.empty()) << "nothing is called of it";
    for (const std::string& f : called) EXPECT_TRUE(looked_up.count(f)) << f << " is called but not looked up";
  }
}

// Every picture library the engine loads, damaged each way it can be, on every door: `info`, a
// session's doc.open, doc.save and doc.place, and `run … replaceContents`, over posts whose frame
// embeds a PNG (and one of stored blocks), a JPEG, a WebP and a CMYK JPEG (the codec library's to
// read, the colour library's to take into the document's colours), and a CMYK document.
// The engine ended by SIGABRT at the first picture of a damaged libpng or libjpeg, at the first
// picture the codec library reads where it or any library of its tree was damaged, at the first
// CMYK document of a damaged colour library (`info` too), and at the first save of a zlib or a
// libdeflate without its functions; a PNG or JPEG was refused where the other's library was
// damaged, and every document where the colour library was.
TEST_F(EngineRun, ADamagedPictureLibraryFailsOnlyWhatNeedsIt) {
  ASSERT_FALSE(std::string(LUMARA_CLI_CONVERT).empty()) << "no ImageMagick (convert) to write a CMYK JPEG";
  struct Picture {
    const char* key;
    const char* file;
  };
  const Picture pictures[] = {{"png", "photo.png"},   {"stored", "stored.png"}, {"jpg", "photo.jpg"},
                              {"webp", "photo.webp"}, {"cmyk", "cmyk.jpg"}};
  write_picture("photo.png", 40, 30, {200, 100, 50});
  // A PNG of stored blocks, as the engine writes the pictures it reads back, which is read without
  // inflating, its sums checked by libdeflate's.
  dir.write("stored.png", *media::encode_png(media::Image(40, 30, 3), media::kComparedPicturePng));
  write_picture("photo.jpg", 40, 30, {200, 100, 50}, /*jpeg=*/true);
  dir.write("photo.webp", testing_support::webp_file(testing_support::webp_chunk("VP8L", testing_support::one_colour_lossless(64, 64))));
  const std::string convert = std::string("'") + LUMARA_CLI_CONVERT + "' -size 40x30 xc:orange -colorspace CMYK '" +
                              (dir / "cmyk.jpg").string() + "'";
  ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
  for (const Picture& p : pictures)
    node("bare_frames.js", "embed '" + (dir / p.file).string() + "' '" + (dir / ("post-" + std::string(p.key) + ".psd")).string() + "'");
  node("colour_modes.js", "cmyk '" + dir.path().string() + "'");
  const std::uint64_t cmyk_layer = first_layer_id("cmyk.psd");

  enum class Damage { NotALibrary, NoFunctions, Missing };
  struct Case {
    const char* library;
    std::set<std::string> pictures = {};  // the pictures whose decoding loads it, named in their failure
    std::set<std::string> through_codec = {};  // the pictures the codec library reads, which needs it
    bool writing = false;                 // the PNG writer's: a save answers it
    bool reading = false;                 // the channels' reader's: doc.open, and a run that draws, answer it
    bool colours = false;                 // the CMYK document's colours': every door answers it there
    bool loaded_by_engine = true;         // false: only the codec library loads it (it is never missing alone)
  };
  const Case cases[] = {
      {.library = "libpng16.so.16", .pictures = {"png", "stored"}, .through_codec = {"cmyk"}},
      {.library = "libjpeg.so.62", .pictures = {"jpg", "cmyk"}},
      {.library = "libwebp.so.7", .pictures = {"webp"}, .through_codec = {"cmyk"}},
      {.library = "libwebpdemux.so.2", .pictures = {"webp"}, .through_codec = {"cmyk"}},
      {.library = "libdeflate.so.0", .through_codec = {"cmyk"}, .writing = true},
      {.library = "libz.so.1", .writing = true, .reading = true},
      {.library = "liblcms2.so.2", .pictures = {"cmyk"}, .through_codec = {"cmyk"}, .colours = true},
      {.library = "libvips.so.42", .pictures = {"cmyk"}},
      {.library = "libtiff.so.6", .through_codec = {"cmyk"}, .loaded_by_engine = false},
  };
  const fs::path no_functions = testing_support::tree_path(LUMARA_CLI_NO_FUNCTIONS);
  for (const Case& c : cases)
    for (const Damage damage : {Damage::NotALibrary, Damage::NoFunctions, Damage::Missing}) {
      if (damage == Damage::Missing && !c.loaded_by_engine) continue;
      const std::string library = c.library;
      std::vector<std::string> env;
      std::string said = std::string(kNotLoaded) + library + " cannot be loaded: ";
      switch (damage) {
        case Damage::NotALibrary:
          dir.write("not-a-library/" + library + "/" + library, "not a library\n");
          env = {"LD_LIBRARY_PATH=" + (dir / "not-a-library" / library).string()};
          break;
        case Damage::NoFunctions:
          env = {"LD_LIBRARY_PATH=" + (no_functions / library).string()};
          said = std::string(kNotLoaded) + library + " has no function ";
          break;
        case Damage::Missing:
          env = {"LD_PRELOAD=" + testing_support::tree_path(LUMARA_CLI_NO_LIBRARY).string(), "LUMARA_CLI_NO_LIBRARY=" + library};
          break;
      }
      SCOPED_TRACE(library + (damage == Damage::NotALibrary  ? ": a file of its name that is not a library"
                              : damage == Damage::NoFunctions ? ": a library of its name without its functions"
                                                              : ": missing"));
      // What a picture's failure says: the codec library's where it reads the picture and needs
      // this one (a library the codec library loads itself is never missing alone), else this
      // library's sentence where the picture needs it (the CMYK picture's inks are taken into the
      // document's colours through the colour library once read).
      const auto picture_said = [&](const std::string& key) -> std::optional<std::string> {
        if (c.through_codec.count(key) && damage != Damage::Missing)
          return std::string(kNotLoaded) + "libvips.so.42 cannot be loaded: ";
        if (c.pictures.count(key)) return said;
        return std::nullopt;
      };

      // `info` reads no picture and no channel: only the CMYK document's colours need a library.
      const ProgramRun info = run({"info", "post-png.psd", "--compact"}, {}, env);
      EXPECT_EQ(info.code, 0) << info.err;
      const ProgramRun cmyk_info = run({"info", "cmyk.psd", "--compact"}, {}, env);
      if (c.colours) {
        EXPECT_EQ(cmyk_info.code, 1);
        EXPECT_TRUE(starts(last_line(cmyk_info.err), "error: \"cmyk.psd\" cannot be opened: " + said)) << cmyk_info.err;
      } else {
        EXPECT_EQ(cmyk_info.code, 0) << cmyk_info.err;
      }

      std::vector<json> requests;
      for (const Picture& p : pictures) {
        const std::string key = p.key;
        requests.push_back({{"id", requests.size()}, {"method", "doc.open"}, {"params", {{"path", "post-" + key + ".psd"}}}});
        requests.push_back({{"id", requests.size()}, {"method", "doc.save"}, {"params", {{"path", "post-" + key + ".png"}}}});
        requests.push_back({{"id", requests.size()}, {"method", "doc.place"}, {"params", {{"path", p.file}}}});
      }
      requests.push_back({{"id", requests.size()}, {"method", "doc.open"}, {"params", {{"path", "cmyk.psd"}}}});
      const auto a = serve(requests, env);
      ASSERT_EQ(a.size(), requests.size());
      for (std::size_t i = 0; i < std::size(pictures); ++i) {
        const Picture& p = pictures[i];
        SCOPED_TRACE(p.file);
        const json &opened = a[3 * i], &saved = a[3 * i + 1], &placed = a[3 * i + 2];
        if (c.reading) {
          EXPECT_TRUE(starts(opened.value("error", ""), said)) << opened.dump();
          continue;
        }
        ASSERT_TRUE(opened.value("ok", false)) << opened.dump();
        const std::string warnings = opened["result"]["warnings"].dump();
        const auto fails = picture_said(p.key);
        if (fails)
          EXPECT_TRUE(has(warnings, "its embedded file \\\"" + std::string(p.file) + "\\\" is not drawn: " + *fails)) << warnings;
        else
          EXPECT_FALSE(has(warnings, "is not drawn")) << warnings;
        if (c.writing) {
          EXPECT_TRUE(starts(saved.value("error", ""), said)) << saved.dump();
        } else {
          ASSERT_TRUE(saved.value("ok", false)) << saved.dump();
          const auto png = media::decode_picture_bytes(dir.read("post-" + std::string(p.key) + ".png"));
          ASSERT_TRUE(png) << png.error().message();
          EXPECT_EQ(png->image.at(20, 20)[0], 236) << "the backdrop is drawn";
        }
        if (fails)
          EXPECT_TRUE(starts(placed.value("error", ""), *fails)) << placed.dump();
        else
          EXPECT_TRUE(placed.value("ok", false)) << placed.dump();
      }
      const json& cmyk_opened = a.back();
      if (c.colours || c.reading)
        EXPECT_TRUE(starts(cmyk_opened.value("error", ""), said)) << cmyk_opened.dump();
      else
        EXPECT_TRUE(cmyk_opened.value("ok", false)) << cmyk_opened.dump();

      for (const Picture& p : pictures) {
        SCOPED_TRACE(std::string("run: ") + p.file);
        const ProgramRun r = run({"run", "post-" + std::string(p.key) + ".psd", "--cmd", "layer.smartObjects.replaceContents",
                                  "--params", json{{"layer", 5}, {"path", p.file}}.dump(), "--out", "out.psd"},
                                 {}, env);
        const auto fails = c.reading ? std::optional<std::string>(said) : picture_said(p.key);
        if (fails) {
          EXPECT_EQ(r.code, 1) << r.err;
          EXPECT_TRUE(has(last_line(r.err), "layer.smartObjects.replaceContents: " + *fails)) << r.err;
        } else {
          EXPECT_EQ(r.code, 0) << r.err;
        }
      }
      const ProgramRun r = run({"run", "cmyk.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params",
                                json{{"layer", cmyk_layer}}.dump(), "--out", "out.psd"},
                               {}, env);
      if (c.colours) {
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(starts(last_line(r.err), "error: \"cmyk.psd\" cannot be opened: " + said)) << r.err;
      } else {
        EXPECT_EQ(r.code, 0) << r.err;
      }
    }
}

}  // namespace
}  // namespace lumara_cli_test
