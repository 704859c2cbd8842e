// The pure rules of curation: names, titles, font resolution, sample texts and pictures, the
// readiness reasons and the bounded copy.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <variant>

#include "context/localai/manifest_tools.hpp"
#include "context/templates/curation.hpp"
#include "context/templates/library_curation.hpp"
#include "context/templates/template_fonts.hpp"
#include "lib/errors/engine.hpp"
#include "core/safe_path.hpp"
#include "media/codec.hpp"
#include "testing/temp_dir.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// Every cause a file's curation can fail for, as the engine words it or as the studio meets it,
// and whose it is: the file's (a verdict a later run passes over), or the workspace's, the
// engine's process's or the machine's (passing: no verdict, taken again). The machine's faults tell
// what kept the engine from its work, and the library where one could not be loaded.
TEST(CurationRules, EveryCauseOfAFailureIsTheFilesOrPassing) {
  using E = lumara::EngineError;
  struct Row {
    std::variant<E, CommandError> failure;
    const char* code;
    bool passing;
    const char* machine = nullptr;  // the machine's fault: its cause
    const char* library = nullptr;  // and the library its words name
  };
  const Row rows[] = {
      // The file's: what it is, or what is in it.
      {E::rejected("\"a.psd\" is not a layered document (.psd or .psb)"), "engine.rejected", false},
      {E::rejected("\"a.psd\" cannot be read: the layer records run past their section"), "engine.rejected", false},
      {E::rejected("the document (40000 x 100 pixels, 8-bit) is 40000 pixels wide, over the engine's limit of 30000 "
                   "pixels a side"),
       "engine.rejected", false},
      {E::rejected("no layer has the id 7"), "engine.rejected", false},
      // A machine's phrase inside a layer's name is the file's words, not the machine's.
      {E::rejected("layer \"out of memory\" is not a smart object"), "engine.rejected", false},
      {E::rejected("layer \"the fonts cannot be read: x\" is not a text layer"), "engine.rejected", false},
      {E::protocol("answer without a request id"), "engine.protocol", false},
      {E::output_format(), "engine.output_format", false},
      {E::font_missing("Vazir"), "template.font_missing", false},
      {E::from_path(core::PathError{core::PathError::Kind::Traversal, {}}), "path.traversal", false},
      {CommandError(ipc::IpcError::CurateUnsupported), "curate.unsupported", false},
      {CommandError(ipc::IpcError::CurateTooLarge), "curate.too_large", false},
      {CommandError::curate_side_too_large(25000, 1350, 20000), "curate.side_too_large", false},
      {CommandError::curate_area_too_large(17000, 17000, 268), "curate.area_too_large", false},
      {CommandError(ipc::IpcError::CurateInvalid), "curate.invalid", false},
      {CommandError(ipc::IpcError::TemplateLayersFailed), "template.layers_failed", false},
      // The engine's process, the workspace and the files they write.
      {E::crashed(), "engine.crashed", true},
      {E::timeout(), "engine.timeout", true},
      {E::start("pipes unavailable"), "engine.start", true},
      {E::io("no space left on device"), "engine.io", true},
      {E::rejected("\"render-a.png\" could not be written: no space left on device"), "engine.io", true},
      {CommandError(ipc::IpcError::WorkspaceIo), "workspace.io", true},
      {CommandError(ipc::IpcError::WorkspaceDb), "workspace.db", true},
      // The machine's: a library that cannot be loaded (on every door the engine words it on), the
      // font library that cannot start, the text libraries, memory, the engine's folders.
      {E::rejected("the picture libraries cannot be loaded: libz.so.1 has no function inflateInit_"), "engine.unavailable",
       true, "library", "libz.so.1"},
      {E::rejected("error: \"cmyk.psd\" cannot be opened: the picture libraries cannot be loaded: liblcms2.so.2 cannot be "
                   "loaded: /x/liblcms2.so.2: file too short"),
       "engine.unavailable", true, "library", "liblcms2.so.2"},
      {E::rejected("the picture cannot be encoded: the picture libraries cannot be loaded: libz.so.1 has no function deflate"),
       "engine.unavailable", true, "library", "libz.so.1"},
      {E::rejected("layer.smartObjects.replaceContents: the picture libraries cannot be loaded: libvips.so.42 cannot be "
                   "loaded: libtiff.so.6: cannot open shared object file"),
       "engine.unavailable", true, "library", "libvips.so.42"},
      {E::rejected("the fonts cannot be read: typeset.fonts: the font library cannot be loaded: libfontconfig.so.1 has no "
                   "function FcConfigCreate"),
       "engine.unavailable", true, "library", "libfontconfig.so.1"},
      {E::rejected("the fonts cannot be read: typeset.fonts: the font configuration could not be loaded"),
       "engine.unavailable", true, "fonts"},
      {E::rejected("type.edit: typeset.unavailable: the text libraries stopped (memory or a thread ran out under them); no "
                   "text is set in this process"),
       "engine.unavailable", true, "text_libraries"},
      {E::rejected("typeset.unavailable: the text libraries' thread cannot be started"), "engine.unavailable", true,
       "text_libraries"},
      {E::rejected("out of memory"), "engine.unavailable", true, "memory"},
      {E::rejected("layer.smartObjects.replaceContents: out of memory"), "engine.unavailable", true, "memory"},
      {E::rejected("the read root cannot be opened: permission denied"), "engine.unavailable", true, "folders"},
      {E::rejected("the working folder cannot be read: permission denied"), "engine.unavailable", true, "folders"},
      // A picture library the studio itself cannot load reading the engine's pictures back: no words.
      {CommandError(ipc::IpcError::EngineUnavailable), "engine.unavailable", true, "machine"},
  };
  for (const Row& r : rows) {
    const E* engine = std::get_if<E>(&r.failure);
    SCOPED_TRACE(engine ? engine->message() : r.code);
    const CommandError e = engine ? curate_error_to_ipc(*engine) : std::get<CommandError>(r.failure);
    EXPECT_EQ(ipc::ipc_error_code(e), r.code);
    EXPECT_EQ(passing_failure(e), r.passing);
    LibraryFileResult failed{LibraryFileResult::Kind::Failed, {}, {}, e};
    if (engine && e == CommandError(ipc::IpcError::EngineUnavailable)) failed.machine = engine->text;
    const std::optional<MachineFault> fault = machine_fault_of(failed);
    ASSERT_EQ(fault.has_value(), r.machine != nullptr);
    if (!fault) continue;
    EXPECT_EQ(fault->cause, r.machine);
    EXPECT_EQ(fault->library, r.library ? std::optional<std::string>(r.library) : std::nullopt);
    // The run's one sentence names the library, or says the engine could not do its work.
    const std::string sentence = machine_fault_sentence(*fault);
    EXPECT_TRUE(sentence.starts_with(r.library ? "the engine could not load " + std::string(r.library)
                                               : std::string("the engine could not do its work on this machine")))
        << sentence;
  }
}

// The check reads the engine's renders back within the picture decoder's limits: 20,000 pixels a
// side, 1 GiB of samples. Past a side, the refusal names the side's limit; past the samples, the
// most pixels of such samples the decoder takes, in whole millions. An opaque render has three
// channels, one with alpha four.
TEST(CurationRules, ARenderIsReadBackWithinTheDecodersLimits) {
  using Refusal = std::optional<CommandError>;
  const struct {
    std::uint32_t width, height;
    unsigned channels, depth;
    Refusal refused;
  } rows[] = {
      {20000, 40, 4, 8, std::nullopt},
      {20001, 40, 3, 8, CommandError::curate_side_too_large(20001, 40, 20000)},
      {40, 20001, 3, 8, CommandError::curate_side_too_large(40, 20001, 20000)},
      // A side past the limit is told by its side, whatever its samples.
      {25000, 25000, 4, 8, CommandError::curate_side_too_large(25000, 25000, 20000)},
      // 16384 × 16384 RGBA is 1 GiB to the byte.
      {16384, 16384, 4, 8, std::nullopt},
      {16384, 16385, 4, 8, CommandError::curate_area_too_large(16384, 16385, 268)},
      {17000, 17000, 3, 8, std::nullopt},
      {17000, 17000, 4, 8, CommandError::curate_area_too_large(17000, 17000, 268)},
      // An opaque render takes 357,913,941 pixels: 18918 × 18918 is within, 18919 × 18919 past.
      {18918, 18918, 3, 8, std::nullopt},
      {18919, 18919, 3, 8, CommandError::curate_area_too_large(18919, 18919, 357)},
      {20000, 20000, 3, 8, CommandError::curate_area_too_large(20000, 20000, 357)},
      // 16-bit samples take twice the bytes.
      {11585, 11585, 4, 16, std::nullopt},
      {11586, 11586, 4, 16, CommandError::curate_area_too_large(11586, 11586, 134)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height) + " x " + std::to_string(r.channels) +
                 " at " + std::to_string(r.depth) + " bits");
    EXPECT_EQ(render_read_refusal(r.width, r.height, r.channels, r.depth), r.refused);
  }
}

// Before anything is drawn, a document is judged by what the check will read at its size: an opaque
// render always, and the stored composite unless the check removes layers and compares with the
// designer's preview instead. The composite's reader takes 120,000,000 pixels; past that the
// refusal names 120 (millions), which comes before the decoder's own area, larger. A side past the
// decoder's is told by its side whatever else.
TEST(CurationRules, ADocumentIsRefusedBeforeDrawingByWhatTheCheckReads) {
  tmpl::Proposal plain;
  tmpl::Proposal removing;
  removing.remove_layers.push_back({12, tmpl::ManifestRemoveLayersItemReason::Watermark});
  EXPECT_TRUE(reads_stored_composite(plain, false));
  EXPECT_TRUE(reads_stored_composite(plain, true)) << "a preview alone is no comparison with it";
  EXPECT_TRUE(reads_stored_composite(removing, false));
  EXPECT_FALSE(reads_stored_composite(removing, true));

  using Refusal = std::optional<CommandError>;
  const auto composite = [](std::uint32_t w, std::uint32_t h) { return CommandError::curate_area_too_large(w, h, 120); };
  const struct {
    std::uint32_t width, height;
    bool reads_composite;
    Refusal refused;
  } rows[] = {
      // 12,000 × 10,000 is the composite reader's limit to the pixel.
      {12000, 10000, true, std::nullopt},
      {12000, 10001, true, composite(12000, 10001)},
      {12000, 12000, true, composite(12000, 12000)},
      {12000, 12000, false, std::nullopt},
      {17000, 17000, false, std::nullopt},
      // Past both areas, the composite's is the smaller and named where it is read.
      {19000, 19000, true, composite(19000, 19000)},
      {19000, 19000, false, CommandError::curate_area_too_large(19000, 19000, 357)},
      {20001, 6000, true, CommandError::curate_side_too_large(20001, 6000, 20000)},
      {20001, 40, false, CommandError::curate_side_too_large(20001, 40, 20000)},
      {20000, 40, true, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height) +
                 (r.reads_composite ? " reading the composite" : " without it"));
    EXPECT_EQ(check_size_refusal(r.width, r.height, r.reads_composite), r.refused);
  }
}

// A render the engine has written is judged by its header before it is read: its size and whether
// it has alpha. A small picture stands for one as large as its header tells, and a file that is no
// picture is left to reading it back to tell. Where the file is open for reading stays.
TEST(CurationRules, AWrittenRenderIsJudgedByItsHeader) {
  // A 1 × 1 PNG of `channels` whose header tells `width` × `height`.
  const auto told_as = [](std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
    media::Image pixel(1, 1, channels);
    auto png = media::encode_png(pixel, media::PngOptions{.drop_opaque_alpha = false});
    if (!png) return std::string();
    for (int i = 0; i < 4; ++i) {
      (*png)[16 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
      (*png)[20 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
    }
    return *png;
  };
  testing_support::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    std::optional<CommandError> refused;
  } rows[] = {
      {"RGBA past the samples", told_as(17000, 17000, 4), CommandError::curate_area_too_large(17000, 17000, 268)},
      {"RGB within them", told_as(17000, 17000, 3), std::nullopt},
      {"RGB past them", told_as(19000, 19000, 3), CommandError::curate_area_too_large(19000, 19000, 357)},
      {"past a side", told_as(20001, 100, 4), CommandError::curate_side_too_large(20001, 100, 20000)},
      {"within everything", told_as(1080, 1350, 4), std::nullopt},
      {"not a picture", "the picture could not be written", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto file = core::open_regular_file(dir.write(std::string(r.name) + ".png", r.bytes));
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(::lseek(file->get(), 3, SEEK_SET), 3);
    EXPECT_EQ(written_render_refusal(file->get()), r.refused);
    EXPECT_EQ(::lseek(file->get(), 0, SEEK_CUR), 3);
  }
}

TEST(CurationRules, ExtensionsAndTitles) {
  const struct {
    const char* name;
    const char* ext;
  } exts[] = {{"Poster.PSD", "psd"}, {"a.b.Zip", "zip"}, {"noext", ""}, {"trailing.", ""}, {".psb", "psb"}};
  for (const auto& c : exts) EXPECT_EQ(lowercase_extension(c.name), c.ext) << c.name;

  const struct {
    const char* rel;
    const char* title;
  } titles[] = {{"Summer-Sale_post.psd", "Summer Sale post"},
                {"_.psd", "_"},
                {"a/b\\c--d  e.psd", "c d e"},
                {"folder.v2/name", "folder"},
                {"no-dot", "no dot"}};
  for (const auto& c : titles) EXPECT_EQ(draft_title(c.rel), c.title) << c.rel;
  EXPECT_EQ(draft_title(std::string(200, 'x') + ".psd"), std::string(120, 'x'));
}

TEST(CurationRules, FontsResolveToTheLibraryOrASubstitute) {
  const struct {
    const char* family;
    const char* state;
    const char* substitute;
  } cases[] = {
      {"  arial ", "library", nullptr},        {"Trebuchet MS", "library", nullptr},
      {"Arial Black", "substitute", "Montserrat"}, {"Impact Condensed", "substitute", "Bebas Neue"},
      {"B Titr", "substitute", "Lalezar"},     {"IRANSans", "substitute", "Vazir"},
      // The PostScript names design files give these families, with and without a style.
      {"ArialMT", "library", nullptr},         {"Arial-BoldItalicMT", "library", nullptr},
      {"TimesNewRomanPSMT", "library", nullptr}, {"TimesNewRomanPS-BoldMT", "library", nullptr},
      {"CourierNewPSMT", "library", nullptr},  {"SegoeUI-Semibold", "library", nullptr},
      {"TrebuchetMS-Bold", "library", nullptr}, {"Tahoma-Bold", "library", nullptr},
      {"Trebuchet-BoldItalic", "library", nullptr}, {" Arial-Regular\t", "library", nullptr},
      // A style run on or after a space is another family's name, or not a PostScript name.
      {"ArialBlack", "substitute", "Montserrat"}, {"Arial Bold", "substitute", "Montserrat"},
      // A hyphen does not make a name with a space a PostScript name.
      {"Segoe UI-Semibold", "substitute", "Vazir"}, {"Arial-Bold Italic", "substitute", "Montserrat"},
      // Other families that only begin like one of them are not one.
      {"ArialNarrow-Bold", "substitute", "Montserrat"}, {"Arial Rounded MT Bold", "substitute", "Montserrat"},
      {"GeorgiaPro-Bold", "substitute", "Vazir"},
  };
  std::vector<std::string> families;
  for (const auto& c : cases) families.emplace_back(c.family);
  for (const bool accepted : {false, true}) {
    const DraftFonts fonts = resolve_draft_fonts(families, accepted);
    ASSERT_EQ(fonts.views.size(), families.size());
    for (std::size_t i = 0; i < families.size(); ++i) {
      const auto& c = cases[i];
      EXPECT_EQ(fonts.views[i].state, c.state) << c.family;
      EXPECT_EQ(fonts.views[i].substitute, c.substitute ? std::optional<std::string>(c.substitute) : std::nullopt)
          << c.family;
      const tmpl::ManifestFontsItem& item = fonts.items[i];
      EXPECT_EQ(item.family, std::optional<std::string>(c.family));
      if (c.substitute) {
        EXPECT_EQ(item.status, tmpl::ManifestFontsItemStatus::Substitute);
        EXPECT_EQ(item.visual_check, accepted ? tmpl::ManifestFontsItemVisualCheck::Passed
                                              : tmpl::ManifestFontsItemVisualCheck::Pending);
      } else {
        EXPECT_EQ(item.status, tmpl::ManifestFontsItemStatus::Bundled);
        EXPECT_FALSE(item.visual_check.has_value());
      }
    }
  }
}

// A template's font names the file that stands for its family: a system family by its own name,
// a shipped font by its file's PostScript name (the family's Regular face where the family comes
// as one file per style), a named instance of a font shipped as one file by its family, a
// substitute by the family it stands in for. Each name is given once in a draft.
TEST(CurationRules, FontsNameTheirFilesPostScriptName) {
  set_tools_catalog(make_manifest_tools_catalog());
  const struct {
    std::vector<std::string> families;
    std::vector<std::string> postscript_names;
  } cases[] = {
      {{"Vazirmatn", "Montserrat", "Montserrat-SemiBold", "Vazir", "Tahoma", "IRANSans"},
       {"Vazirmatn-Regular", "Montserrat-Regular", "Montserrat-SemiBold", "Vazir-Regular", "Tahoma", "IRANSans"}},
      // Faces of the one variable Vazirmatn file have no file of their own.
      {{"Vazirmatn-Bold", "Vazirmatn-Black", "Vazirmatn-Regular"},
       {"Vazirmatn-Bold", "Vazirmatn-Black", "Vazirmatn-Regular"}},
      {{"Vazirmatn-Bold", "Vazirmatn"}, {"Vazirmatn-Bold", "Vazirmatn-Regular"}},
      // Two faces that come to one file's name are each named by their family.
      {{"Vazirmatn", "Vazirmatn-Regular"}, {"Vazirmatn", "Vazirmatn-Regular"}},
      {{"Montserrat-Bold", "montserrat-bold", "Montserrat"}, {"Montserrat-Bold", "montserrat-bold", "Montserrat-Regular"}},
  };
  for (const auto& c : cases) {
    const DraftFonts fonts = resolve_draft_fonts(c.families, true);
    ASSERT_EQ(fonts.items.size(), c.families.size());
    for (std::size_t i = 0; i < c.families.size(); ++i) {
      EXPECT_EQ(fonts.items[i].postscript_name, c.postscript_names[i]) << c.families[i];
      EXPECT_EQ(fonts.items[i].family, std::optional<std::string>(c.families[i]));
    }
  }
  set_tools_catalog(nullptr);
}

TEST(CurationRules, SampleTextsAreCutToTheSlot) {
  const auto slot = [](tmpl::SlotRole role, std::optional<std::uint64_t> max_chars) {
    tmpl::Slot s;
    s.role = role;
    s.kind = tmpl::SlotKind::Type;
    s.max_chars = max_chars;
    return s;
  };
  EXPECT_EQ(sample_text_for_slot(slot(tmpl::SlotRole::Description, 5)), "توضیح");
  EXPECT_EQ(sample_text_for_slot(slot(tmpl::SlotRole::Description, std::nullopt)), "توضیح کوتا");
  EXPECT_EQ(sample_text_for_slot(slot(tmpl::SlotRole::Title, 100)), "تیتر نمونه");
  EXPECT_EQ(sample_text_for_slot(slot(tmpl::SlotRole::Price, 0)), "۱");
  EXPECT_EQ(sample_text_for_slot(slot(tmpl::SlotRole::Logo, 100)), "متن نمونه");
}

TEST(CurationRules, SamplePicturesAreClampedAndStriped) {
  testing_support::TempDir dir;
  const struct {
    std::uint32_t w, h, want_w, want_h;
  } cases[] = {{3, 500, 8, 500}, {64, 64, 64, 64}, {10000, 20, 4096, 20}};
  for (const auto& c : cases) {
    const fs::path path = dir.path() / "sample.png";
    ASSERT_TRUE(write_sample_picture(path, c.w, c.h).has_value());
    auto decoded = media::decode_picture_file(path);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->image.width(), c.want_w);
    EXPECT_EQ(decoded->image.height(), c.want_h);
    EXPECT_EQ(decoded->image.at(0, 0)[0], 90);
    if (c.want_w > 24) {
      EXPECT_EQ(decoded->image.at(24, 0)[0], 200);
      EXPECT_EQ(decoded->image.at(23, 0)[0], 90);
    }
    // The stripes run diagonally.
    if (c.want_h > 24) {
      EXPECT_EQ(decoded->image.at(0, 24)[0], 200);
      EXPECT_EQ(decoded->image.at(7, 17)[0], 200);
      EXPECT_EQ(decoded->image.at(7, 16)[0], 90);
    }
    if (c.want_w > 48 && c.want_h > 48) {
      EXPECT_EQ(decoded->image.at(40, 8)[0], 90);  // the third stripe
    }
  }
}

TEST(CurationRules, ReasonsKeepTheirOrderAndLimits) {
  CurationDraft draft;
  draft.diff = 0.02;
  draft.slots_tested = true;
  draft.watermark_clear = true;
  draft.proposal.formats = {tmpl::ManifestFormatsItem::Post4x5};
  draft.proposal.slots.resize(1);
  EXPECT_TRUE(draft_reasons(draft).empty());
  draft.fonts = {FontView{"IRANSans", "substitute", "Vazir", std::nullopt}};
  EXPECT_EQ(draft_reasons(draft), std::vector<std::string>{"fonts"});
  EXPECT_TRUE(library_draft_ready(draft, true));
  EXPECT_FALSE(library_draft_ready(draft, false));
  // A stand-in without the face its text asks keeps the draft for a person, stand-ins accepted
  // or not.
  draft.fonts.push_back(FontView{"NowhereDisplay-Black", "substitute", "Lalezar", "Black"});
  EXPECT_EQ(draft_reasons(draft), (std::vector<std::string>{"fonts", "face"}));
  EXPECT_EQ(draft_reasons(draft, true), std::vector<std::string>{"face"});
  EXPECT_FALSE(library_draft_ready(draft, true));
  draft.fonts.pop_back();
  // What the engine said it left out keeps even a draft within the difference from the library
  // job: a person looks at it. The other notes are the places' (reason "slots").
  draft.notes = {"type.edit:engine.rejected"};
  EXPECT_TRUE(drawn_whole(draft));
  EXPECT_TRUE(library_draft_ready(draft, true));
  for (const char* note : {"doc.open:engine.not_drawn", "doc.render:engine.not_drawn"}) {
    draft.notes = {"a.step:engine.rejected", note};
    EXPECT_FALSE(drawn_whole(draft)) << note;
    EXPECT_EQ(draft_reasons(draft, true), std::vector<std::string>{"drawing"}) << note;
    EXPECT_FALSE(library_draft_ready(draft, true)) << note;
  }
  draft.diff = 0.021;
  draft.slots_tested = false;
  draft.watermark_clear = false;
  draft.proposal.slots.clear();
  EXPECT_EQ(draft_reasons(draft), (std::vector<std::string>{"diff", "slots", "watermark", "fonts", "formats", "drawing"}));
}

TEST(CurationRules, CopyLimitedStopsOneBytePastTheLimit) {
  testing_support::TempDir dir;
  for (const std::size_t size : {std::size_t{10}, std::size_t{11}}) {
    std::string data(size, 'x');
    std::size_t at = 0;
    const ByteReader reader = [&](char* buf, std::size_t n) -> long {
      const std::size_t k = std::min(n, data.size() - at);
      std::copy_n(data.data() + at, k, buf);
      at += k;
      return static_cast<long>(k);
    };
    const fs::path target = dir.path() / "out";
    auto copied = copy_limited(reader, target, 10);
    if (size == 10) {
      ASSERT_TRUE(copied.has_value());
      EXPECT_EQ(fs::file_size(target), 10u);
    } else {
      ASSERT_FALSE(copied.has_value());
      EXPECT_EQ(ipc::ipc_error_code(copied.error()), "curate.too_large");
      EXPECT_FALSE(fs::exists(target));
    }
  }
}

}  // namespace
}  // namespace studio
