/*
 * Checks the rules that decide whether a template manifest may be used, how it binds to a
 * document, and the smaller questions asked of fonts, canvases, slots and pixels. Most tests are
 * tables: each row takes a fresh fixture, applies one change and states the expected answer, so a
 * row fails on its own and names itself through its label. The fixtures must be acceptable as they
 * stand, because a refusal is only meaningful if the row's change caused it. Expected errors are
 * optionals, in which an empty value means acceptance.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "template/checks.hpp"
#include "template/project.hpp"

namespace {

using K = tmpl::ManifestError::Kind;
using tmpl::Manifest;

// Turns the result round: an empty optional means the manifest is usable, and a value is the kind
// of refusal. That lets one comparison cover both outcomes. The default tenant and brand, t1 and
// b1, are the ones the private-scope rows are written against.
std::optional<K> usable(const Manifest& m, std::string_view tenant = "t1", std::string_view brand = "b1") {
  const auto r = tmpl::check_manifest_usable(m, tenant, brand);
  if (r) return std::nullopt;
  return r.error().kind;
}

// Pins which kind each defect gives and where the limits lie. A difference of 0.02 from the
// composite still passes and 0.0201 does not, so the bound is inclusive. The engine version is
// compared exactly, so a trailing space is enough to refuse it.
TEST(ManifestUsable, Table) {
  struct Row {
    const char* what;
    std::function<void(Manifest&)> change;
    std::optional<K> want;
    // Rows that stop after `want` get these defaults. Only the empty tenant and empty brand rows
    // override them, and both expect NotReady although their manifest is unchanged.
    const char* tenant = "t1";
    const char* brand = "b1";
  };
  auto private_to = [](const char* t, const char* b) {
    // Captures by value because the returned lambda runs later, in the loop, when the parameters t
    // and b are gone.
    return [=](Manifest& m) {
      m.license.status = tmpl::ManifestLicenseStatus::BrandPrivate;
      m.license.brand_scope = t;
      m.license.business_scope = b;
    };
  };
  const Row rows[] = {
      {"as it is", [](Manifest&) {}, std::nullopt},
      {"needs review", [](Manifest& m) { m.readiness.status = tmpl::ManifestReadinessStatus::NeedsReview; }, K::NotReady},
      {"five checks", [](Manifest& m) { m.readiness.checks.pop_back(); }, K::NotReady},
      {"a failed check", [](Manifest& m) { m.readiness.checks[3].passed = false; }, K::NotReady},
      {"reviewer of three spaces", [](Manifest& m) { m.readiness.reviewed_by = "   "; }, K::NotReady},
      {"reviewer of a no-break space", [](Manifest& m) { m.readiness.reviewed_by = "\xC2\xA0"; }, K::NotReady},
      {"blank evidence", [](Manifest& m) { m.license.evidence = "\t"; }, K::NotReady},
      {"empty tenant", [](Manifest&) {}, K::NotReady, "", "b1"},
      {"empty brand", [](Manifest&) {}, K::NotReady, "t1", ""},
      {"brand private, right scope", private_to("t1", "b1"), std::nullopt},
      {"brand private, other brand", private_to("t1", "b2"), K::ScopeMismatch},
      {"brand private, case differs", private_to("T1", "b1"), K::ScopeMismatch},
      {"blocked", [](Manifest& m) { m.license.status = tmpl::ManifestLicenseStatus::Blocked; }, K::NotReady},
      {"licence before fonts",
       [&](Manifest& m) {
         // Two defects at once: the scope t9/b9 does not match t1/b1, and the blank font name
         // alone would give FontsUnresolved. Expecting ScopeMismatch fixes the order in which the
         // tests run.
         private_to("t9", "b9")(m);
         m.fonts[0].postscript_name = " ";
       },
       K::ScopeMismatch},
      {"blank font name", [](Manifest& m) { m.fonts[0].postscript_name = " "; }, K::FontsUnresolved},
      {"missing font", [](Manifest& m) { m.fonts[0].status = tmpl::ManifestFontsItemStatus::Missing; }, K::FontsUnresolved},
      {"substitute of spaces",
       [](Manifest& m) {
         m.fonts[0].status = tmpl::ManifestFontsItemStatus::Substitute;
         m.fonts[0].substitute = "  ";
         // The visual check is set to passed so that the blank substitute name is the one thing
         // left to refuse.
         m.fonts[0].visual_check = tmpl::ManifestFontsItemVisualCheck::Passed;
       },
       K::FontsUnresolved},
      {"substitute not checked",
       [](Manifest& m) {
         // Names a real substitute but leaves the visual check as the fixture has it: a name alone
         // does not resolve a font.
         m.fonts[0].status = tmpl::ManifestFontsItemStatus::Substitute;
         m.fonts[0].substitute = "Sahel";
       },
       K::FontsUnresolved},
      {"no reference render", [](Manifest& m) { m.reference_render.reset(); }, K::NotReady},
      {"rendered by photoshop",
       [](Manifest& m) { m.reference_render->engine = tmpl::ManifestReferenceRenderEngine::Photoshop; }, K::NotReady},
      {"engine 0.8.2 and a space", [](Manifest& m) { m.reference_render->engine_version = "0.8.2 "; }, K::NotReady},
      {"engine 0.8.3", [](Manifest& m) { m.reference_render->engine_version = "0.8.3"; }, K::NotReady},
      {"other source", [](Manifest& m) { m.reference_render->source_sha256 = std::string(64, 'c'); }, K::NotReady},
      {"other revision", [](Manifest& m) { m.reference_render->manifest_revision = 2; }, K::NotReady},
      {"diff 0.02", [](Manifest& m) { m.reference_render->diff_vs_composite = 0.02; }, std::nullopt},
      {"diff 0.0201", [](Manifest& m) { m.reference_render->diff_vs_composite = 0.0201; }, K::NotReady},
  };
  for (const auto& r : rows) {
    // A new manifest for each row keeps one row's change from leaking into the next.
    Manifest m = fixtures::manifest();
    r.change(m);
    EXPECT_EQ(usable(m, r.tenant, r.brand), r.want) << r.what;
  }
}

// The reason names the first test that fails and the font it concerns; its kind is the one
// `check_manifest_usable` answers.
TEST(ManifestUsable, TellsTheTestThatFailed) {
  struct Row {
    const char* what;
    std::function<void(Manifest&)> change;
    // The expected name of the failed test. `font` stays empty for rows whose failure concerns no
    // font.
    std::string check;
    std::string font;
  };
  auto unresolved = [](Manifest& m) {
    m.fonts[0].status = tmpl::ManifestFontsItemStatus::Substitute;
    m.fonts[0].substitute = "Sahel";
  };
  const Row rows[] = {
      {"a failed watermark check", [](Manifest& m) { m.readiness.checks[1].passed = false; }, "watermark_removed", ""},
      {"a failed fonts check names the font",
       [&](Manifest& m) {
         unresolved(m);
         // The third check is the fonts one. The reason still looks up the unresolved font and
         // gives its family, Vazir, not its PostScript name.
         m.readiness.checks[2].passed = false;
       },
       "fonts_resolved", "Vazir"},
      {"a font unresolved, by its PostScript name without a family",
       [&](Manifest& m) {
         unresolved(m);
         // With no family to show, the reason falls back to the PostScript name, Vazir-Bold.
         m.fonts[0].family.reset();
       },
       "fonts_resolved", "Vazir-Bold"},
      {"needs review", [](Manifest& m) { m.readiness.status = tmpl::ManifestReadinessStatus::NeedsReview; }, "status", ""},
      {"no reviewer", [](Manifest& m) { m.readiness.reviewed_by = " "; }, "reviewer", ""},
      {"another brand's", [](Manifest& m) {
         m.license.status = tmpl::ManifestLicenseStatus::BrandPrivate;
         // The tenant matches and only the brand differs, b2 against b1, which is enough for a
         // scope refusal.
         m.license.brand_scope = "t1";
         m.license.business_scope = "b2";
       }, "scope", ""},
      {"engine 0.8.3", [](Manifest& m) { m.reference_render->engine_version = "0.8.3"; }, "reference_render", ""},
      {"a format of another size", [](Manifest& m) { m.formats = {tmpl::ManifestFormatsItem::Story9x16}; }, "format_size", ""},
  };
  for (const auto& r : rows) {
    Manifest m = fixtures::manifest();
    r.change(m);
    const auto reason = tmpl::manifest_unusable_reason(m, "t1", "b1");
    // Must stop the test here, since the lines below dereference the optional.
    ASSERT_TRUE(reason.has_value()) << r.what;
    EXPECT_EQ(reason->check, r.check) << r.what;
    EXPECT_EQ(reason->font, r.font) << r.what;
    // Calls `usable` with its defaults, the same t1 and b1 as above, so both functions judge the
    // same case. Wrapping the kind in an optional makes the comparison fail, too, if `usable`
    // accepts the manifest.
    EXPECT_EQ(std::optional<K>(reason->kind), usable(m)) << r.what;
  }
  EXPECT_FALSE(tmpl::manifest_unusable_reason(fixtures::manifest(), "t1", "b1").has_value());
}

TEST(ManifestUsable, Formats) {
  using F = tmpl::ManifestFormatsItem;
  struct Row {
    std::uint64_t w, h;
    F format;
    bool fits;
  };
  // A size may be slightly off its ratio. For 4:5 at a height of 1350 the exact width is 1080:
  // 1081 passes and 1082 does not. A carousel page takes both 4:5 and square, while a web cover
  // accepts even 17 x 29999.
  const Row rows[] = {
      {1080, 1350, F::Post4x5, true},    {1080, 1350, F::CarouselCover, true}, {1080, 1350, F::CarouselPage, true},
      {1081, 1350, F::Post4x5, true},    {1082, 1350, F::Post4x5, false},      {1080, 1080, F::Post1x1, true},
      {1080, 1080, F::CarouselPage, true}, {1080, 1350, F::Post1x1, false},    {1080, 1920, F::Story9x16, true},
      {1000, 1500, F::Pin2x3, true},     {1000, 1000, F::Pin2x3, false},       {17, 29999, F::WebCover, true},
  };
  for (const auto& r : rows) {
    Manifest m = fixtures::manifest();
    m.source.width = r.w;
    m.source.height = r.h;
    // Leaves a single format, so the answer depends on that one alone.
    m.formats = {r.format};
    EXPECT_EQ(!usable(m).has_value(), r.fits) << r.w << "x" << r.h << " " << tmpl::enum_text(r.format);
  }
}

TEST(Binding, MatchingDocument) {
  const Manifest m = fixtures::manifest();
  auto opened = fixtures::document();
  opened.layers[1].kind = "Smart Object";  // the photo layer, converted by the engine session
  // Shifts the top-level layers only. The group's child is not reached by this loop and gets its
  // shift on the next line.
  for (auto& l : opened.layers) l.id += 100;  // the session numbers layers its own way
  opened.layers[4].children[0].id += 100;
  // The first document keeps the fixture's ids, which the manifest refers to; the second has the
  // session's. Layers therefore have to be paired by something other than id.
  const auto b = tmpl::bind_manifest_to_document(m, fixtures::kSource, fixtures::document(), opened);
  ASSERT_TRUE(b) << b.error().code();
  // The ids expected are the session's: the fixture's 10 to 13 plus 100. Returning the manifest's
  // own ids would address the wrong layers, or none, in the open session.
  const std::vector<tmpl::SlotBinding> slots = {{"title", {0}, 110, tmpl::SlotRole::Title},
                                                {"photo", {1}, 111, tmpl::SlotRole::Photo},
                                                {"logo", {2}, 112, tmpl::SlotRole::Logo},
                                                {"band", {3}, 113, tmpl::SlotRole::BrandColor}};
  EXPECT_EQ(b->slot_bindings, slots);
  // Only the removed group is listed, 20 + 100, and not the child inside it.
  EXPECT_EQ(b->hidden_layer_ids, (std::vector<std::uint64_t>{120}));
  EXPECT_EQ(b->recolor_targets, (std::vector<tmpl::RecolorTarget>{
                                    {130, tmpl::ManifestRecolorItemPaletteKey::Primary, tmpl::ManifestRecolorItemMethod::Fill}}));
}

// Each row disturbs the manifest, one document or both, and an empty `want` means that the binding
// must still succeed. Mode names match whatever their case, so "rgb" passes, but "RGBColor" is
// another name and is refused.
TEST(Binding, Refusals) {
  using Doc = lumara::DocumentInfo;
  struct Row {
    const char* what;
    std::function<void(Manifest&, Doc& first, Doc& second)> change;
    std::optional<K> want;
    std::string digest = fixtures::kSource;
  };
  // Makes the same change in both documents so that they still agree with each other, and the
  // outcome comes from comparing them with the manifest. `f` is captured by value because the
  // returned lambda outlives it.
  auto both = [](std::function<void(Doc&)> f) { return [f](Manifest&, Doc& a, Doc& b) { f(a); f(b); }; };
  const Row rows[] = {
      {"other digest", [](Manifest&, Doc&, Doc&) {}, K::SourceMismatch, std::string(64, 'f')},
      {"mode in capitals", [](Manifest&, Doc& a, Doc& b) { a.mode = b.mode = "rgb"; }, std::nullopt},
      {"mode RGBColor", both([](Doc& d) { d.mode = "RGBColor"; }), K::SourceMismatch},
      {"other width", both([](Doc& d) { d.width = 1081; }), K::SourceMismatch},
      {"other depth", both([](Doc& d) { d.depth = 16; }), K::SourceMismatch},
      {"session sees another height", [](Manifest&, Doc&, Doc& b) { b.height = 1; }, K::SourceMismatch},
      {"a layer more", [](Manifest&, Doc&, Doc& b) { b.layers.push_back(fixtures::layer(99, "x", "Pixel")); },
       K::LayerMismatch},
      {"a layer renamed", [](Manifest&, Doc&, Doc& b) { b.layers[5].name = "Other"; }, K::LayerMismatch},
      {"a non-slot layer converted", [](Manifest&, Doc& a, Doc& b) { a.layers[5].kind = "Pixel"; b.layers[5].kind = "Smart Object"; },
       K::LayerMismatch},
      {"two layers of one id", both([](Doc& d) { d.layers[5].id = 11; }), K::LayerMismatch},
      {"removed layer missing", both([](Doc& d) { d.layers[4].id = 77; }), K::LayerMismatch},
      {"a text outside the removed group in an unlisted font",
       both([](Doc& d) { d.layers[0].text->font = "Other-Font"; }), K::FontsUnresolved},
      {"fonts matched by family", both([](Doc& d) { d.layers[0].text->font = "Vazir"; }), std::nullopt},
      {"no fonts listed", [](Manifest& m, Doc&, Doc&) { m.fonts.clear(); }, K::FontsUnresolved},
      {"a slot layer inside the removed group",
       [](Manifest& m, Doc& a, Doc& b) {
         for (Doc* d : {&a, &b}) {
           // Copy before erasing: removing index 2 moves the group from 4 to 3, and index 4 would
           // then be the recoloured layer. Both documents are changed alike, so the refusal is due
           // to the slot's place in the removed group.
           d->layers[4].children.push_back(d->layers[2]);
           d->layers.erase(d->layers.begin() + 2);
         }
         (void)m;
       },
       K::LayerMismatch},
      {"slot layer missing", [](Manifest& m, Doc&, Doc&) { m.slots[2].native_layer_id = 55; }, K::LayerMismatch},
      {"text slot on a pixel layer", both([](Doc& d) { d.layers[0].kind = "Pixel"; }), K::LayerMismatch},
      {"fill recolour of a pixel layer", both([](Doc& d) { d.layers[5].kind = "Pixel"; }), K::LayerMismatch},
      {"overlay recolour of a pixel layer",
       [](Manifest& m, Doc& a, Doc& b) {
         // An overlay can recolour a pixel layer, whereas the fill method in the row before needs
         // another kind of layer.
         m.recolor[0].method = tmpl::ManifestRecolorItemMethod::ColorOverlay;
         a.layers[5].kind = b.layers[5].kind = "Pixel";
       },
       std::nullopt},
      {"recoloured layer missing", [](Manifest& m, Doc&, Doc&) { m.recolor[0].native_layer_id = 56; }, K::LayerMismatch},
  };
  for (const auto& r : rows) {
    Manifest m = fixtures::manifest();
    Doc first = fixtures::document();
    // Both documents start equal and fresh, so a difference between them is always the row's
    // doing.
    Doc second = fixtures::document();
    r.change(m, first, second);
    const auto b = tmpl::bind_manifest_to_document(m, r.digest, first, second);
    EXPECT_EQ(b ? std::nullopt : std::optional<K>(b.error().kind), r.want) << r.what;
  }
}

// A stand-in serves a text when its nearest face has the slant the font's name asks and a weight
// within one step of it; else the asked face is what it lacks.
TEST(StandInFaces, TheFaceATextAsksAgainstTheStandInsFaces) {
  const std::vector<std::string> one_face = {"Regular"};
  // Has no Black Italic on purpose: slant is settled first, so the upright Black cannot serve a
  // black italic text.
  const std::vector<std::string> static_family = {"Regular", "Italic", "Bold", "Bold Italic", "Black"};
  const struct {
    const char* font;
    std::vector<std::string> faces;
    std::optional<std::string> lacks;
  } cases[] = {
      {"NowhereDisplay-Black", one_face, "Black"},  // a heavy title in a one-face display family
      {"Nowhere-Regular", one_face, std::nullopt},
      {"Nowhere", one_face, std::nullopt},           // no style words: Regular
      {"Nowhere-Medium", one_face, std::nullopt},    // one step away
      {"Nowhere-Semibold", one_face, "Semibold"},    // two steps away
      {"Nowhere-Light", one_face, std::nullopt},
      {"Nowhere-Thin", one_face, "Thin"},
      {"Nowhere-Italic", one_face, "Italic"},        // set upright
      {"Nowhere-Black", static_family, std::nullopt},
      {"Nowhere-ExtraBold", static_family, std::nullopt},
      {"Nowhere-BoldItalic", static_family, std::nullopt},
      {"Nowhere-BlackItalic", static_family, "Black Italic"},  // the nearest italic is Bold
      {"Nowhere Sans Light Italic", static_family, std::nullopt},
      {"Nowhere-Bold", {}, "Bold"},                  // a stand-in the engine has no face of
      {"Nowhere-Bold", {"Condensed"}, "Bold"},       // style words it cannot read count as Regular
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    EXPECT_EQ(tmpl::stand_in_lacks_face(c.font, c.faces), c.lacks);
  }
}

TEST(TemplateQuestions, FitsCanvasAndOpenSlots) {
  const Manifest m = fixtures::manifest();  // 1080 x 1350
  EXPECT_TRUE(tmpl::template_fits_canvas(m, 1080, 1350));
  // Only the proportions count: this canvas is exactly twice the template's size.
  EXPECT_TRUE(tmpl::template_fits_canvas(m, 2160, 2700));
  EXPECT_FALSE(tmpl::template_fits_canvas(m, 1080, 1080));
  // Covering a height of 1377 scales the width to 1080 * 1377 / 1350 = 1101.6, so 21.6 of it is
  // cut, or 1.96 %. At 1390 the width is 1112 and 32 is cut, about 2.9 %, which is too much.
  EXPECT_TRUE(tmpl::template_fits_canvas(m, 1080, 1377));   // 1.96 % of the width cut
  EXPECT_FALSE(tmpl::template_fits_canvas(m, 1080, 1390));  // 2.9 %

  tmpl::Recipe r;
  // The two questions differ: the empty photo slot is reported as unfilled without being required,
  // while only the title is required in the fixture.
  EXPECT_EQ(tmpl::unfilled_photo_slots(m, r), (std::vector<std::string>{"photo"}));
  EXPECT_EQ(tmpl::missing_required_slots(m, r), (std::vector<std::string>{"title"}));
  // Text made of white space counts as no text, so the title is still missing below.
  r.texts["title"] = " \n ";
  // Hiding the photo answers the unfilled question, but it does not satisfy a required slot, as
  // the last expectation shows.
  r.hidden.insert("photo");
  EXPECT_TRUE(tmpl::unfilled_photo_slots(m, r).empty());
  EXPECT_EQ(tmpl::missing_required_slots(m, r), (std::vector<std::string>{"title"}));
  // A copy with all slots required, so that slots optional in the fixture are tested as well.
  Manifest req = m;
  for (auto& s : req.slots) s.required = true;
  r.texts["title"] = "Sale";
  // A hidden photo still misses; a fill slot never does.
  EXPECT_EQ(tmpl::missing_required_slots(req, r), (std::vector<std::string>{"photo", "logo"}));
}

TEST(BlendOverWhite, Pixels) {
  struct Row {
    std::uint8_t v, alpha, want;
  };
  // Each result is v * a + 255 * (1 - a), with a = alpha / 255. For 10 at alpha 128 that is 5.02 +
  // 127 = 132.02, giving 132. Alpha 0 gives plain white and alpha 255 leaves the value unchanged.
  const Row rows[] = {{10, 128, 132}, {100, 1, 254}, {0, 128, 127}, {77, 0, 255}, {77, 255, 77}, {255, 128, 255}};
  for (const auto& r : rows) {
    const auto got = tmpl::blend_pixel_over_white({r.v, r.v, r.v}, static_cast<float>(r.alpha) / 255.0F);
    // The casts to int make the message print numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(got[0], r.want) << int(r.v) << "/" << int(r.alpha);
    EXPECT_EQ(got[2], r.want);
  }
}

// These strings are compared whole, so renaming a code fails here. Manifest and engine errors keep
// their meaning when wrapped in a project error, and a path error that arrives through the engine
// keeps its own "path." prefix.
TEST(ErrorCodes, ManifestAndProject) {
  EXPECT_EQ(tmpl::ManifestError{K::ReferenceMismatch}.code(), "template.reference_mismatch");
  using P = tmpl::ProjectError;
  EXPECT_EQ(P::of(P::Kind::ProjectDamaged).code(), "template.project_damaged");
  EXPECT_EQ(P::of(P::Kind::FormatMismatch).code(), "template.format_mismatch");
  EXPECT_EQ(P::from_manifest(tmpl::ManifestError{K::LayerMismatch}).code(), "template.layer_mismatch");
  EXPECT_EQ(P::from_engine(lumara::EngineError::font_missing("Vazir")).code(), "template.font_missing");
  EXPECT_EQ(P::from_engine(lumara::EngineError::from_path({core::PathError::Kind::Traversal, {}})).code(),
            "path.traversal");
}

}  // namespace
