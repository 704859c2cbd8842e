// The open document keeps its last full-size drawing until an edit changes what is drawn. In a row
// of saves, previews and edits, as a curation session sends them, each picture is the one a
// document opened afresh with the same edits draws, byte for byte; a full-size drawing asked for
// again with nothing changed between is the kept one, not drawn again; a canvas over the limit is
// not kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "document.hpp"
#include "engine_run.hpp"
#include "core/try.hpp"
#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "psd/reader.hpp"
#include "psd/source.hpp"
#include "typeset/fonts.hpp"

namespace {

using namespace lumara_cli_test;
using lumara_cli::OpenDocument;
using Drawn = OpenDocument::Drawn;

bool same(const media::Image& a, const media::Image& b) {
  return a.width() == b.width() && a.height() == b.height() && a.channels() == b.channels() &&
         std::equal(a.data(), a.data() + a.size_bytes(), b.data());
}

template <class T>
lumara_cli::Outcome<void> done(const lumara_cli::Outcome<T>& r) {
  if (!r) return core::unexpected(r.error());
  return {};
}

class KeptDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path shipped = testing_support::tree_path(LUMARA_CLI_RESOURCES) / "tools" / "fonts";
    ASSERT_TRUE(fs::exists(shipped / "vazirmatn")) << "the build has no shipped fonts";
    auto lib = typeset::FontLibrary::open({.system_fonts = true, .folders = {shipped}});
    ASSERT_TRUE(lib) << lib.error().message();
    fonts.emplace(std::move(*lib));
    // design.psd, 1080 x 1350: a background (1), a photo place (11), a band fill (13) and a
    // Persian title box (10).
    const std::string cmd = std::string("'") + PSD_NODE + "' '" + testing_support::tree_path(PSD_FIXTURES_SCRIPT).string() +
                            "' write-design '" + dir.path().string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(dir / "design.psd", std::ios::binary);
    design.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(design.empty());
  }

  OpenDocument open() {
    auto d = OpenDocument::from_file(psd::Source::of_string(design));
    EXPECT_TRUE(d) << d.error();
    return std::move(*d);
  }

  testing_support::TempDir dir{"lumara-cli-kept"};
  std::string design;
  std::optional<typeset::FontLibrary> fonts;
};

media::Image picture(std::uint32_t w, std::uint32_t h) {
  media::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y * 2), p[2] = 90;
    }
  return img;
}

TEST_F(KeptDrawing, EachPictureIsTheFreshDocumentsAndAnUnchangedOneIsNotDrawnAgain) {
  using Edit = std::function<lumara_cli::Outcome<void>(OpenDocument&, const typeset::FontLibrary&)>;
  // 1024 is a preview shrunk from the full-size drawing (819 x 1024, over 40 % of the canvas);
  // 400 one drawn at its own scale.
  constexpr std::uint32_t kSave = 0, kPreview = 1024, kSmall = 400;
  const auto title = lumara_cli::box_text({100, 1180, 880, 90}, "متن تازه", "Vazirmatn-Regular", 32, "#ffffff", "center");
  ASSERT_TRUE(title) << title.error();
  struct Step {
    const char* what;
    Edit edit;  // none: the request alone
    std::uint32_t ask;
    bool kept;  // a save that answers the last save's drawing
  };
  const std::vector<Step> steps = {
      {"opened: save", nullptr, kSave, false},
      {"preview", nullptr, kPreview, false},
      {"save again", nullptr, kSave, true},
      {"a layer selected", [](OpenDocument& d, auto&) { return d.select(10); }, kSave, true},
      {"a shown layer shown", [](OpenDocument& d, auto&) { return d.set_visible(1, true); }, kSave, true},
      {"small preview", nullptr, kSmall, false},
      {"save after the small preview", nullptr, kSave, true},
      {"the photo hidden: preview", [](OpenDocument& d, auto&) { return d.set_visible(11, false); }, kPreview, false},
      {"save after that preview", nullptr, kSave, false},
      {"save again", nullptr, kSave, true},
      {"the band filled", [](OpenDocument& d, auto&) { return d.fill(13, "#1e6fd9"); }, kSave, false},
      {"the photo shown: small preview", [](OpenDocument& d, auto&) { return d.set_visible(11, true); }, kSmall, false},
      {"save", nullptr, kSave, false},
      {"the title edited: preview",
       [](OpenDocument& d, const typeset::FontLibrary& f) { return done(d.edit_text(f, 10, "تخفیف ویژهٔ پاییزه")); },
       kPreview, false},
      {"save", nullptr, kSave, false},
      {"the title's size set",
       [](OpenDocument& d, const typeset::FontLibrary& f) { return done(d.set_style(f, 10, std::nullopt, 30.0)); },
       kSave, false},
      {"an overlay on the photo",
       [](OpenDocument& d, auto&) -> lumara_cli::Outcome<void> {
         PELMORA_TRY(d.select(11));
         return d.overlay_selected("#ff8800", 50);
       },
       kSave, false},
      {"preview", nullptr, kPreview, false},
      {"a text made",
       [&title](OpenDocument& d, const typeset::FontLibrary& f) { return done(d.create_text(f, "Made", *title)); },
       kSave, false},
      {"a picture placed: preview", [](OpenDocument& d, auto&) { return done(d.place("photo", picture(300, 200))); },
       kPreview, false},
      {"save", nullptr, kSave, false},
      {"edits refused change nothing",
       [](OpenDocument& d, const typeset::FontLibrary& f) {
         EXPECT_FALSE(d.fill(10, "#000000"));                   // not a fill
         EXPECT_FALSE(d.set_style(f, 10, std::nullopt, -1.0));  // no size
         EXPECT_FALSE(d.edit_text(f, 13, "x"));                 // not a text
         return lumara_cli::Outcome<void>{};
       },
       kSave, true},
  };
  OpenDocument doc = open();
  Drawn last_save;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(std::to_string(i) + ": " + s.what);
    if (s.edit) {
      ASSERT_TRUE(s.edit(doc, *fonts));
    }
    const std::optional<std::uint32_t> side = s.ask == kSave ? std::nullopt : std::optional<std::uint32_t>(s.ask);
    const auto got = doc.draw(*fonts, side);
    ASSERT_TRUE(got) << got.error();
    // The same edits in a document opened afresh, drawn once.
    OpenDocument fresh = open();
    for (std::size_t j = 0; j <= i; ++j)
      if (steps[j].edit) {
        ASSERT_TRUE(steps[j].edit(fresh, *fonts));
      }
    const auto want = fresh.draw(*fonts, side);
    ASSERT_TRUE(want) << want.error();
    EXPECT_TRUE(same(**got, **want));
    EXPECT_EQ(doc.draw_warnings(), fresh.draw_warnings());
    if (s.ask != kSave) continue;
    EXPECT_EQ(*got == last_save, s.kept);
    last_save = *got;
  }
}

// A preview shrunk from the full-size drawing is the layers' own preview of the scene, whether made
// whole or, after an edit, from the last preview with the changed part shrunk again: the photo
// hidden (two fifths of the canvas), the band recoloured (a strip), the title hidden again after
// both (the changed parts far apart, most of the picture between them).
TEST_F(KeptDrawing, APreviewIsTheLayersPreviewWholeOrShrunkWhereItChanged) {
  using Edit = std::function<lumara_cli::Outcome<void>(OpenDocument&)>;
  const std::vector<std::pair<const char*, Edit>> edits = {
      {"opened", nullptr},
      {"the photo hidden", [](OpenDocument& d) { return d.set_visible(11, false); }},
      {"the band filled", [](OpenDocument& d) { return d.fill(13, "#1e6fd9"); }},
      {"the photo shown, the title hidden",
       [](OpenDocument& d) -> lumara_cli::Outcome<void> {
         PELMORA_TRY(d.set_visible(11, true));
         return d.set_visible(10, false);
       }},
  };
  OpenDocument doc = open();
  for (std::size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(edits[i].first);
    if (edits[i].second) {
      ASSERT_TRUE(edits[i].second(doc));
    }
    const auto got = doc.draw(*fonts, 1024, i % 2 ? 2 : 0);
    ASSERT_TRUE(got) << got.error();
    // The layers' preview of the full-size drawing that a document opened afresh draws with the
    // same edits (the scene of the file tells the preview's size and that it is shrunk).
    auto file = psd::read_document(psd::Source::of_string(design));
    ASSERT_TRUE(file);
    auto scene = layers::scene_from_psd(std::make_shared<const psd::Document>(std::move(*file)));
    ASSERT_TRUE(scene);
    OpenDocument fresh = open();
    for (std::size_t j = 1; j <= i; ++j) {
      ASSERT_TRUE(edits[j].second(fresh));
    }
    const auto full = fresh.draw(*fonts, std::nullopt);
    ASSERT_TRUE(full);
    const auto want = layers::compose_preview(scene->scene, 1024, {}, full->get());
    ASSERT_TRUE(want);
    EXPECT_EQ((*got)->width(), 819u);
    EXPECT_TRUE(same(**got, *want));
  }
}

// A canvas of at most kKeptDrawingMax bytes is kept, a larger one drawn again each time.
TEST(KeptDrawingLimit, OnlyACanvasWithinTheLimitIsKept) {
  const struct {
    std::uint32_t width, height;
    bool kept;
  } cases[] = {{4096, 4096, true}, {4097, 4096, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(lumara_cli::kept_drawing_bytes(c.width, c.height), c.kept ? std::uint64_t{c.width} * c.height * 4 : 0);
    auto doc = OpenDocument::blank(c.width, c.height);
    ASSERT_TRUE(doc) << doc.error();
    const auto no_fonts = []() -> lumara_cli::Outcome<const typeset::FontLibrary*> {
      return core::unexpected(std::string("no text to set"));
    };
    const auto a = doc->draw(no_fonts, std::nullopt), b = doc->draw(no_fonts, std::nullopt);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a == *b, c.kept);
    EXPECT_TRUE(same(**a, **b));
  }
}

}  // namespace
