// The engine loads its libraries when one of their functions is first called, and a library that
// cannot be loaded then ends the process. Each is loaded first, with every function called of it:
// one that is missing, a file of its name that is not a library, or a library of its name without
// its functions is the error of the picture or the text that needs it (the rest of the document is
// drawn), or of the request where the request needs it whole (reading a document's compressed
// channels, its colours), named in one sentence on every door.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine_run.hpp"
#include "libraries.hpp"
#include "lumara/error.hpp"
#include "testing/called_functions.hpp"
#include "typeset/libraries.hpp"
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

// The same of the text setter's libraries, which it loads itself before it calls any.
TEST(TextLibraries, EveryFunctionTheTextSetterCallsIsLookedUp) {
  for (const typeset::TextLibraryCalls& calls : typeset::text_library_calls()) {
    SCOPED_TRACE(calls.name);
    const std::set<std::string> looked_up(calls.functions.begin(), calls.functions.end());
    const std::set<std::string> called =
        testing_support::functions_called_of(testing_support::tree_path(LUMARA_CLI_TYPESET_ARCHIVE), calls.name);
    EXPECT_FALSE(called.empty()) << "nothing is called of it";
    for (const std::string& f : called) EXPECT_TRUE(looked_up.count(f)) << f << " is called but not looked up";
  }
}

// What the engine's words say of whose a failure is: the machine's, naming this library.
void machine_names(const std::string& words, const std::string& library) {
  EXPECT_EQ(lumara::refusal_cause(words), lumara::RefusalCause::Library) << words;
  EXPECT_EQ(lumara::refused_library(words), library) << words;
}

// Every library the engine loads, damaged each way it can be, on every door: `info`, a session's
// doc.open, doc.save and doc.place, and `run … replaceContents`, over posts whose frame embeds a
// PNG (and one of stored blocks), a JPEG, a WebP and a CMYK JPEG (the codec library's to read, the
// colour library's to take into the document's colours), a CMYK document, a document with texts and
// one whose channels are stored compressed (ZIP). Each is loaded where it is needed: a document that
// needs none of them opens, is drawn and saved, and what needs a damaged one answers a sentence
// that names it, which tells the machine's fault from the file's.
// The engine ended by SIGABRT at the first picture of a damaged libpng or libjpeg, at the first
// picture the codec library reads where it or any library of its tree was damaged, at the first
// CMYK document of a damaged colour library (`info` too), at the first save of a zlib or a
// libdeflate without its functions, and at a session's start where the font library lacked its
// functions; a PNG or JPEG was refused where the other's library was damaged, every document where
// the colour library was, every save where libdeflate was and every open where zlib was.
TEST_F(EngineRun, ADamagedLibraryFailsOnlyWhatNeedsIt) {
  ASSERT_FALSE(std::string(LUMARA_CLI_CONVERT).empty()) << "no ImageMagick (convert) to write a CMYK JPEG";
  struct Picture {
    const char* key;
    const char* file;
  };
  const Picture pictures[] = {{"png", "photo.png"},   {"stored", "stored.png"}, {"jpg", "photo.jpg"},
                              {"webp", "photo.webp"}, {"cmyk", "cmyk.jpg"}};
  write_picture("photo.png", 40, 30, {200, 100, 50});
  // A PNG of stored blocks, as the engine writes the pictures it reads back, which is read without
  // inflating, its sums checked by libdeflate's, or by libpng where libdeflate cannot be loaded.
  dir.write("stored.png", *media::encode_png(media::Image(40, 30, 3), media::kComparedPicturePng));
  write_picture("photo.jpg", 40, 30, {200, 100, 50}, /*jpeg=*/true);
  dir.write("photo.webp", testing_support::webp_file(testing_support::webp_chunk("VP8L", testing_support::one_colour_lossless(64, 64))));
  const std::string convert = std::string("'") + LUMARA_CLI_CONVERT + "' -size 40x30 xc:orange -colorspace CMYK '" +
                              (dir / "cmyk.jpg").string() + "'";
  ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
  for (const Picture& p : pictures)
    node("bare_frames.js", "embed '" + (dir / p.file).string() + "' '" + (dir / ("post-" + std::string(p.key) + ".psd")).string() + "'");
  node("colour_modes.js", "cmyk '" + dir.path().string() + "'");
  // template.psd: texts, its channels packed in runs; zip.psd: the same stored compressed.
  const std::string fixtures = testing_support::tree_path(PSD_FIXTURES_SCRIPT).string();
  ASSERT_EQ(std::system(("'" + std::string(PSD_NODE) + "' '" + fixtures + "' write '" + dir.path().string() + "'").c_str()), 0);
  const std::uint64_t cmyk_layer = first_layer_id("cmyk.psd");
  // A photo's grain, whose bands the PNG writer codes as a photo's (libdeflate's, or literals), the
  // rest as flat colour (zlib's): drawn and saved on a healthy machine, the picture every save of it
  // must hold whichever of the two libraries is damaged.
  const std::string grain = std::string("'") + LUMARA_CLI_CONVERT + "' -size 256x192 xc:gray +noise Random -seed 7 '" +
                            (dir / "grain.jpg").string() + "'";
  ASSERT_EQ(std::system(grain.c_str()), 0) << grain;
  const std::vector<json> grain_requests = {
      {{"id", 0}, {"method", "doc.new"}, {"params", {{"width", 256}, {"height", 384}}}},
      {{"id", 1}, {"method", "doc.place"}, {"params", {{"path", "grain.jpg"}}}},
      {{"id", 2}, {"method", "doc.save"}, {"params", {{"path", "grain.png"}}}},
      {{"id", 3}, {"method", "doc.save"}, {"params", {{"path", "grain-compared.png"}, {"compare", true}}}}};
  const auto healthy_grain = serve(grain_requests);
  ASSERT_TRUE(healthy_grain.back().value("ok", false)) << healthy_grain.back().dump();
  const auto grain_drawn = media::decode_picture_bytes(dir.read("grain.png"));
  ASSERT_TRUE(grain_drawn) << grain_drawn.error().message();

  enum class Damage { NotALibrary, NoFunctions, Missing };
  struct Case {
    const char* library;
    std::set<std::string> pictures = {};       // the pictures whose decoding loads it, named in their failure
    std::set<std::string> through_codec = {};  // the pictures the codec library reads, whose tree needs it
    std::set<std::string> through_png = {};    // the pictures libpng reads, which needs it
    bool inflating = false;                    // zlib: a document stored compressed answers it on every door
    bool colours = false;                      // the CMYK document's colours': every door answers it there
    // The library a text's failure names: this one's (the font library or what it loads first), or
    // the font library that needs it; none where a text does not need it.
    const char* texts = nullptr;
    bool loaded_by_engine = true;              // false: only the codec library loads it (it is never missing alone)
  };
  const Case cases[] = {
      {.library = "libpng16.so.16", .pictures = {"png", "stored"}, .through_codec = {"cmyk"}, .texts = "libfreetype.so.6"},
      {.library = "libjpeg.so.62", .pictures = {"jpg", "cmyk"}},
      {.library = "libwebp.so.7", .pictures = {"webp"}, .through_codec = {"cmyk"}},
      {.library = "libwebpdemux.so.2", .pictures = {"webp"}, .through_codec = {"cmyk"}},
      {.library = "libdeflate.so.0", .through_codec = {"cmyk"}},
      {.library = "libz.so.1", .through_codec = {"cmyk"}, .through_png = {"png", "stored"}, .inflating = true, .texts = "libfreetype.so.6"},
      {.library = "liblcms2.so.2", .pictures = {"cmyk"}, .through_codec = {"cmyk"}, .colours = true},
      {.library = "libvips.so.42", .pictures = {"cmyk"}},
      {.library = "libfreetype.so.6", .through_codec = {"cmyk"}, .texts = "libfreetype.so.6"},
      {.library = "libfontconfig.so.1", .through_codec = {"cmyk"}, .texts = "libfontconfig.so.1"},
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
      // What a picture's failure says: the codec library's or libpng's where it reads the picture
      // and needs this one (a library another loads is never missing alone: the loader, not the
      // engine, loads it then), else this library's sentence where the picture needs it (the CMYK
      // picture's inks are taken into the document's colours through the colour library once read).
      const auto picture_said = [&](const std::string& key) -> std::optional<std::string> {
        if (c.through_codec.count(key) && damage != Damage::Missing)
          return std::string(kNotLoaded) + "libvips.so.42 cannot be loaded: ";
        if (c.through_png.count(key) && damage != Damage::Missing)
          return std::string(kNotLoaded) + "libpng16.so.16 cannot be loaded: ";
        if (c.pictures.count(key)) return said;
        return std::nullopt;
      };
      // The library a text's failure names: none where the texts do not need this one, nor where
      // only a library the font library loads needs it and the engine's own loading is what fails.
      const char* text_fails = c.texts && (damage != Damage::Missing || c.texts == library) ? c.texts : nullptr;

      // `info` reads no picture and no channel: only the CMYK document's colours need a library.
      const ProgramRun info = run({"info", "post-png.psd", "--compact"}, {}, env);
      EXPECT_EQ(info.code, 0) << info.err;
      const ProgramRun cmyk_info = run({"info", "cmyk.psd", "--compact"}, {}, env);
      if (c.colours) {
        EXPECT_EQ(cmyk_info.code, 1);
        EXPECT_TRUE(starts(last_line(cmyk_info.err), "error: \"cmyk.psd\" cannot be opened: " + said)) << cmyk_info.err;
        machine_names(last_line(cmyk_info.err), library);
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
      for (const char* doc : {"cmyk", "template", "zip"}) {
        requests.push_back({{"id", requests.size()}, {"method", "doc.open"}, {"params", {{"path", std::string(doc) + ".psd"}}}});
        requests.push_back({{"id", requests.size()}, {"method", "doc.save"}, {"params", {{"path", std::string(doc) + ".png"}}}});
      }
      const auto a = serve(requests, env);
      ASSERT_EQ(a.size(), requests.size());
      for (std::size_t i = 0; i < std::size(pictures); ++i) {
        const Picture& p = pictures[i];
        SCOPED_TRACE(p.file);
        const json &opened = a[3 * i], &saved = a[3 * i + 1], &placed = a[3 * i + 2];
        ASSERT_TRUE(opened.value("ok", false)) << opened.dump();
        const std::string warnings = opened["result"]["warnings"].dump();
        const auto fails = picture_said(p.key);
        if (fails)
          EXPECT_TRUE(has(warnings, "its embedded file \\\"" + std::string(p.file) + "\\\" is not drawn: " + *fails)) << warnings;
        else
          EXPECT_FALSE(has(warnings, "is not drawn")) << warnings;
        // Saved whatever the library: the PNG writer needs zlib or libdeflate, either one.
        ASSERT_TRUE(saved.value("ok", false)) << saved.dump();
        const auto png = media::decode_picture_bytes(dir.read("post-" + std::string(p.key) + ".png"));
        ASSERT_TRUE(png) << png.error().message();
        EXPECT_EQ(png->image.at(20, 20)[0], 236) << "the backdrop is drawn";
        if (fails) {
          EXPECT_TRUE(starts(placed.value("error", ""), *fails)) << placed.dump();
          machine_names(placed.value("error", ""), fails->substr(kNotLoaded.size(), fails->find(' ', kNotLoaded.size()) - kNotLoaded.size()));
        } else {
          EXPECT_TRUE(placed.value("ok", false)) << placed.dump();
        }
      }
      const std::size_t docs = 3 * std::size(pictures);
      const json &cmyk_opened = a[docs], &template_opened = a[docs + 2], &template_saved = a[docs + 3],
                 &zip_opened = a[docs + 4];
      if (c.colours) {
        EXPECT_TRUE(starts(cmyk_opened.value("error", ""), said)) << cmyk_opened.dump();
        machine_names(cmyk_opened.value("error", ""), library);
      } else {
        EXPECT_TRUE(cmyk_opened.value("ok", false)) << cmyk_opened.dump();
      }
      // The document with texts is opened, drawn and saved; a text the damaged library keeps from
      // being set is left out, in words that name the library.
      EXPECT_TRUE(template_opened.value("ok", false)) << template_opened.dump();
      ASSERT_TRUE(template_saved.value("ok", false)) << template_saved.dump();
      const json& drawn = template_saved["result"]["warnings"];
      const auto not_set = std::find_if(drawn.begin(), drawn.end(), [](const json& w) {
        return w.is_string() && has(w.get<std::string>(), "its text is not drawn");
      });
      if (text_fails) {
        ASSERT_NE(not_set, drawn.end()) << drawn.dump();
        EXPECT_TRUE(has(not_set->get<std::string>(), "the font library cannot be loaded: " + std::string(text_fails))) << drawn.dump();
        machine_names(not_set->get<std::string>(), text_fails);
      } else {
        EXPECT_EQ(not_set, drawn.end()) << drawn.dump();
      }
      // The compressed document needs zlib on every door that reads its channels.
      if (c.inflating) {
        EXPECT_TRUE(starts(zip_opened.value("error", ""), said)) << zip_opened.dump();
        machine_names(zip_opened.value("error", ""), library);
      } else {
        EXPECT_TRUE(zip_opened.value("ok", false)) << zip_opened.dump();
        EXPECT_TRUE(a[docs + 5].value("ok", false)) << a[docs + 5].dump();
      }

      for (const Picture& p : pictures) {
        SCOPED_TRACE(std::string("run: ") + p.file);
        const ProgramRun r = run({"run", "post-" + std::string(p.key) + ".psd", "--cmd", "layer.smartObjects.replaceContents",
                                  "--params", json{{"layer", 5}, {"path", p.file}}.dump(), "--out", "out.psd"},
                                 {}, env);
        const auto fails = picture_said(p.key);
        if (fails) {
          EXPECT_EQ(r.code, 1) << r.err;
          EXPECT_TRUE(has(last_line(r.err), "layer.smartObjects.replaceContents: " + *fails)) << r.err;
        } else {
          EXPECT_EQ(r.code, 0) << r.err;
        }
      }
      // Saved, drawn or only compared, in the same pixels as on the healthy machine.
      const auto grained = serve(grain_requests, env);
      if (!picture_said("jpg")) {
        for (const json& answer : grained) EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
        for (const char* saved : {"grain.png", "grain-compared.png"}) {
          const auto png = media::decode_picture_bytes(dir.read(saved));
          ASSERT_TRUE(png) << saved << ": " << png.error().message();
          const media::Image &got = png->image, &want = grain_drawn->image;
          ASSERT_EQ(got.size_bytes(), want.size_bytes()) << saved;
          EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size_bytes()), 0) << saved << " is not the picture drawn";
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
      // A JPEG put in its logo's frame (layer 5), which has the run draw the document.
      const ProgramRun zipped = run({"run", "zip.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                                     json{{"layer", 5}, {"path", "photo.jpg"}}.dump(), "--out", "out.psd"},
                                    {}, env);
      if (const auto fails = c.inflating ? std::optional<std::string>(said) : picture_said("jpg")) {
        EXPECT_EQ(zipped.code, 1) << zipped.err;
        EXPECT_TRUE(has(last_line(zipped.err), "layer.smartObjects.replaceContents: " + *fails)) << zipped.err;
      } else {
        EXPECT_EQ(zipped.code, 0) << zipped.err;
      }
    }
}

}  // namespace
}  // namespace lumara_cli_test
