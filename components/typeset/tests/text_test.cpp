// Setting text: line counts of Persian, Latin and mixed text, right-to-left paragraphs placed by
// their alignment (checked on the drawn ink), joining and bidirectional order, line metrics in the
// text's own unit, the studio's shrink-to-fit loop, missing fonts and drawing.

#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <bit>

#include "text_impl.hpp"
#include "text_support.hpp"

namespace typeset_test {
namespace {

using typeset::set_text;

const std::string kTitle = "جشنواره بزرگ تخفیف‌های پاییزه فروشگاه پلمورا";
const std::string kMixed = "خرید از Pelmora Studio با ۲۰٪ تخفیف";
const std::string kPrice = "قیمت ویژه: ۲۵۰٬۰۰۰ تومان";

typeset::TextLayout set(const TextSpec& s) {
  auto l = set_text(fonts().library, s);
  if (!l) throw std::runtime_error(l.error().message());
  return std::move(*l);
}

typeset::Raster drawn(const typeset::TextLayout& l, std::uint32_t w, std::uint32_t h) {
  auto r = typeset::draw(l, w, h);
  if (!r) throw std::runtime_error(r.error().message());
  return std::move(*r);
}

TEST(TypesetText, LineCountsOfPersianLatinAndMixedText) {
  struct Case {
    const char* name;
    std::string text;
    const char* font;
    double size;
    double box_width;  // 0: point text
    Direction dir;
    std::size_t lines;
  };
  const Case cases[] = {
      {"latin point", "Autumn sale", "DejaVu Sans", 40, 0, Direction::LeftToRight, 1},
      {"latin wide box", "Autumn sale at Pelmora", "DejaVu Sans", 40, 1000, Direction::LeftToRight, 1},
      {"latin narrow box", "Autumn sale at Pelmora", "DejaVu Sans", 40, 300, Direction::LeftToRight, 2},
      {"latin paragraphs", "One\rTwo\r\nThree\nFour", "DejaVu Sans", 20, 0, Direction::LeftToRight, 4},
      {"empty paragraph", "One\r\rThree", "DejaVu Sans", 20, 500, Direction::LeftToRight, 3},
      {"persian point", kTitle, "Noto Naskh Arabic", 40, 0, Direction::RightToLeft, 1},
      {"persian box", kTitle, "Noto Naskh Arabic", 40, 400, Direction::RightToLeft, 2},
      {"persian narrow box", kTitle, "Noto Naskh Arabic", 40, 300, Direction::RightToLeft, 3},
      {"persian one word a line", "تخفیف ویژه پاییزه", "Noto Sans Arabic", 40, 150, Direction::RightToLeft, 3},
      {"mixed box", kMixed, "Noto Sans Arabic", 36, 330, Direction::RightToLeft, 2},
      {"price", kPrice, "Noto Sans Arabic", 36, 600, Direction::RightToLeft, 1},
      // A word wider than the box is not broken inside: it overflows, and the fit check sees it.
      {"long word", "Supercalifragilistic", "DejaVu Sans", 40, 100, Direction::LeftToRight, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Box> box;
    if (c.box_width > 0) box = Box{0, 0, c.box_width, 1000};
    const TextSpec s = spec(c.text, c.font, c.size, box, c.dir, Align::Right);
    const auto l = set(s);
    EXPECT_EQ(l.lines().size(), c.lines);
    // Every character is laid out: the last line ends at the count without the line breaks.
    std::size_t breaks = 0;
    for (char ch : c.text) breaks += ch == '\r' || ch == '\n';
    EXPECT_EQ(l.lines().back().end + breaks, scalars(c.text));
    for (std::size_t i = 1; i < l.lines().size(); ++i) {
      EXPECT_GE(l.lines()[i].end, l.lines()[i - 1].end);
      EXPECT_GT(l.lines()[i].baseline, l.lines()[i - 1].baseline);
    }
    if (box && std::string(c.name) != "long word") {
      EXPECT_TRUE(fits(l, s));
    }
  }
}

TEST(TypesetText, LineEndsCountScalarValuesWithoutTheBreaks) {
  const auto l = set(spec("ab\r\ncd\re", "DejaVu Sans", 20));
  ASSERT_EQ(l.lines().size(), 3u);
  EXPECT_EQ(l.lines()[0].end, 2u);
  EXPECT_EQ(l.lines()[1].end, 4u);
  EXPECT_EQ(l.lines()[2].end, 5u);
  // Persian letters and the zero-width non-joiner are one scalar value each.
  const auto p = set(spec("تخفیف‌ها", "Noto Sans Arabic", 20, std::nullopt, Direction::RightToLeft));
  EXPECT_EQ(p.lines().back().end, 8u);
}

// Each alignment in each direction, on the ink of the drawn text: Pango mirrors its own alignment
// for a right-to-left base direction, which must not leak into the result.
TEST(TypesetText, ParagraphsSitWhereTheirAlignmentSaysInEitherDirection) {
  struct Case {
    Direction dir;
    Align align;
    const char* side;  // where the ink touches the box
  };
  const Case cases[] = {
      {Direction::RightToLeft, Align::Right, "right"}, {Direction::RightToLeft, Align::Left, "left"},
      {Direction::RightToLeft, Align::Center, "center"}, {Direction::RightToLeft, Align::Justify, "right"},
      {Direction::LeftToRight, Align::Left, "left"}, {Direction::LeftToRight, Align::Right, "right"},
  };
  const Box box{40, 30, 640, 330};  // in document pixels: the transform is the identity
  for (const auto& c : cases) {
    const std::string side = c.side;
    SCOPED_TRACE(side + (c.dir == Direction::RightToLeft ? " rtl" : " ltr") + " align " +
                 std::to_string(static_cast<int>(c.align)));
    const std::string text = c.dir == Direction::RightToLeft ? kTitle : "Autumn festival of the Pelmora store";
    const TextSpec s = spec(text, c.dir == Direction::RightToLeft ? "Noto Naskh Arabic" : "DejaVu Sans", 44, box,
                            c.dir, c.align);
    const auto l = set(s);
    ASSERT_GE(l.lines().size(), 2u);
    const auto r = drawn(l, 700, 400);
    const Ink ink = ink_of(r);
    ASSERT_TRUE(ink.any);
    EXPECT_GE(ink.left, 38);
    EXPECT_LE(ink.right, 642);
    EXPECT_GE(ink.top, 30);
    EXPECT_LE(ink.bottom, 361);
    const auto& first = l.lines().front();
    if (side == "right") {
      EXPECT_NEAR(first.x1, 600, 0.5);
      EXPECT_GE(ink.right, 632);
    } else if (side == "left") {
      EXPECT_NEAR(first.x0, 0, 0.5);
      EXPECT_LE(ink.left, 48);
    } else {
      EXPECT_NEAR(first.x0 + first.x1, 600, 0.5);
    }
    // The bounds are the ink, in whole pixels around it.
    const auto b = l.bounds();
    EXPECT_LE(b.left, ink.left);
    EXPECT_GE(b.right, ink.right);
    EXPECT_LE(b.top, ink.top);
    EXPECT_GE(b.bottom, ink.bottom);
    EXPECT_LE(ink.left - b.left + b.right - ink.right, 3);
    if (c.dir == Direction::RightToLeft && c.align == Align::Right) write_artifact(r, s, "persian-title-right");
    if (c.dir == Direction::RightToLeft && c.align == Align::Center) write_artifact(r, s, "persian-title-center");
  }
}

// The centre of a character's box in the laid-out line (Pango's logical position).
double centre(const typeset::TextLayout& l, std::size_t paragraph, const std::string& text, const std::string& part) {
  PangoRectangle pos;
  pango_layout_index_to_pos(l.impl().paragraphs[paragraph], static_cast<int>(text.find(part)), &pos);
  return (pos.x + pos.width / 2.0) / PANGO_SCALE;
}

TEST(TypesetText, LatinNamesAndPersianDigitsKeepTheirOrderInPersianText) {
  const TextSpec s = spec(kMixed + " " + kPrice, "Noto Sans Arabic", 36, Box{0, 0, 1400, 200},
                          Direction::RightToLeft, Align::Right);
  const auto l = set(s);
  ASSERT_EQ(l.lines().size(), 1u);
  const std::string& t = s.text;
  // Right to left: the first Persian word is rightmost and the Latin name lies left of it.
  EXPECT_GT(centre(l, 0, t, "خرید"), centre(l, 0, t, "Pelmora"));
  // Left to right inside the name, the two Latin words and the digits of a number.
  EXPECT_LT(centre(l, 0, t, "Pel"), centre(l, 0, t, "ora"));
  EXPECT_LT(centre(l, 0, t, "Pelmora"), centre(l, 0, t, "Studio"));
  EXPECT_LT(centre(l, 0, t, "۲۵۰"), centre(l, 0, t, "۰۰۰"));
  EXPECT_LT(centre(l, 0, t, "۲"), centre(l, 0, t, "۰٪"));
  // The name follows "خرید از" in reading order, so it lies left of "از" and right of "با".
  EXPECT_LT(centre(l, 0, t, "Studio"), centre(l, 0, t, "از"));
  EXPECT_GT(centre(l, 0, t, "Pelmora"), centre(l, 0, t, "با"));
  write_artifact(drawn(l, 1400, 120), s, "persian-mixed-line");
}

// The glyph drawn for the character at `byte` of the first paragraph, with the face it came from.
std::pair<unsigned, std::string> glyph_at(const typeset::TextLayout& l, int byte) {
  for (GSList* run = pango_layout_get_line_readonly(l.impl().paragraphs[0], 0)->runs; run; run = run->next) {
    auto* item = static_cast<PangoGlyphItem*>(run->data);
    for (int i = 0; i < item->glyphs->num_glyphs; ++i)
      if (item->item->offset + item->glyphs->log_clusters[i] == byte) {
        FcChar8* file = nullptr;
        FcPatternGetString(pango_fc_font_get_pattern(PANGO_FC_FONT(item->item->analysis.font)), FC_FILE, 0, &file);
        return {item->glyphs->glyphs[i].glyph, fs::path(reinterpret_cast<const char*>(file)).filename().string()};
      }
  }
  return {0, ""};
}

TEST(TypesetText, PersianLettersJoinAndComeFromTheStylesFace) {
  auto l_word = set(spec("سلام", "Noto Naskh Arabic", 40, std::nullopt, Direction::RightToLeft));
  auto l_alone = set(spec("س", "Noto Naskh Arabic", 40, std::nullopt, Direction::RightToLeft));
  const auto joined = glyph_at(l_word, 0), alone = glyph_at(l_alone, 0);
  EXPECT_EQ(joined.second, "NotoNaskhArabic-Regular.ttf");
  const auto title = set(spec(kTitle, "Noto Naskh Arabic", 44, Box{0, 0, 600, 300}, Direction::RightToLeft, Align::Right));
  for (const std::string part : {"جشنواره", "پاییزه"})
    EXPECT_EQ(glyph_at(title, static_cast<int>(kTitle.find(part))).second, "NotoNaskhArabic-Regular.ttf") << part;
  EXPECT_NE(joined.first, alone.first);  // the initial form, not the isolated one
  // A non-joiner keeps the letters on its two sides apart: "ه" after it stands as after a space.
  auto zwnj = set(spec("تخفیف‌ها", "Noto Naskh Arabic", 40, std::nullopt, Direction::RightToLeft));
  auto spaced = set(spec("تخفیف ها", "Noto Naskh Arabic", 40, std::nullopt, Direction::RightToLeft));
  const int he = static_cast<int>(std::string("تخفیف‌").size());
  EXPECT_EQ(glyph_at(zwnj, he).first, glyph_at(spaced, static_cast<int>(std::string("تخفیف ").size())).first);

  // The face a PostScript name names, not another face of its family.
  EXPECT_EQ(glyph_at(set(spec("Bold", "DejaVuSans-Bold", 30)), 0).second, "DejaVuSans-Bold.ttf");
  EXPECT_EQ(glyph_at(set(spec("Narrow", "DejaVuSansCondensed", 30)), 0).second, "DejaVuSansCondensed.ttf");
  // Only characters the face lacks come from another face: Persian in a Latin-only face.
  const std::string both = "Sale حراج";
  auto latin = set(spec(both, "DejaVu Serif", 30));
  EXPECT_EQ(glyph_at(latin, 0).second, "DejaVuSerif.ttf");
  EXPECT_NE(glyph_at(latin, static_cast<int>(both.find("ح"))).second, "DejaVuSerif.ttf");
  EXPECT_FALSE(glyph_at(latin, static_cast<int>(both.find("ح"))).second.empty());
}

TEST(TypesetText, AFontThatIsNotInstalledSetsNoLines) {
  struct Case {
    const char* name;
    std::vector<typeset::StyleRun> styles;
    const char* missing;
  };
  const Case cases[] = {
      {"only style", {style(5, "Nowhere Display", 40)}, "Nowhere Display"},
      {"second style", {style(2, "DejaVu Sans", 40), style(3, "NowhereSans-Bold", 40)}, "NowhereSans-Bold"},
      {"empty name", {style(5, "", 40)}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextSpec s;
    s.text = "سلام!";
    s.styles = c.styles;
    auto l = set_text(fonts().library, s);
    ASSERT_FALSE(l.has_value());
    EXPECT_EQ(l.error(), typeset::TypesetError::font_missing(c.missing));
    EXPECT_EQ(l.error().code(), "typeset.font_missing");
  }
  // A style past the end of the text is not used, so its font does not matter.
  TextSpec past;
  past.text = "ok";
  past.styles = {style(2, "DejaVu Sans", 20), style(4, "Nowhere Display", 20)};
  EXPECT_TRUE(set_text(fonts().library, past).has_value());
}

TEST(TypesetText, ASpecThatCannotBeSetIsRefused) {
  const TextSpec good = spec("Text", "DejaVu Sans", 20, Box{0, 0, 100, 50});
  struct Case {
    const char* name;
    TextSpec s;
  };
  std::vector<Case> cases;
  auto with = [&](const char* name, auto change) {
    TextSpec s = good;
    change(s);
    cases.push_back({name, s});
  };
  with("not utf-8", [](TextSpec& s) { s.text = "ab\xff"; });
  with("nul", [](TextSpec& s) { s.text = std::string("a\0b", 3); });
  with("too long", [](TextSpec& s) { s.text.assign((1 << 20) + 1, 'a'); });
  with("no style", [](TextSpec& s) { s.styles.clear(); });
  with("size 0", [](TextSpec& s) { s.styles[0].size = 0; });
  with("size nan", [](TextSpec& s) { s.styles[0].size = std::nan(""); });
  with("negative leading", [](TextSpec& s) { s.styles[0].leading = -3; });
  with("empty box", [](TextSpec& s) { s.box = Box{10, 0, 10, 50}; });
  with("flat transform", [](TextSpec& s) { s.transform = {1, 2, 0.5, 1, 0, 0}; });
  with("infinite transform", [](TextSpec& s) { s.transform.tx = INFINITY; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = set_text(fonts().library, c.s);
    ASSERT_FALSE(l.has_value());
    EXPECT_EQ(l.error().kind, typeset::TypesetError::Kind::InvalidText);
  }
}

// A paragraph whose glyphs side by side pass the width the layout measures (120,000 letters at
// 40 px, some 2.6 million pixels) is refused by name, where it was set as one line of no size; the
// same letters in shorter paragraphs are set, with ink.
TEST(TypesetText, AParagraphTooLongToMeasureIsRefusedByName) {
  const std::string word(120000, 'a');
  auto refused = set_text(fonts().library, spec(word, "DejaVu Sans", 40, Box{0, 0, 1080, 1350}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, typeset::TypesetError::Kind::InvalidText);
  EXPECT_NE(refused.error().detail.find("too long to set"), std::string::npos) << refused.error().message();
  std::string paragraphs;
  for (int i = 0; i < 60; ++i) paragraphs += std::string(2000, 'a') + "\n";
  const auto set = set_text(fonts().library, spec(paragraphs, "DejaVu Sans", 40, Box{0, 0, 1080, 1350}));
  ASSERT_TRUE(set.has_value()) << set.error().message();
  EXPECT_GT(set->bounds().right - set->bounds().left, 0);
}

// Metrics are in the text's own unit, relative to the box (or the anchor): the layer transform
// changes the bounds and the drawing, never the metrics the fit check compares with the box.
TEST(TypesetText, MetricsStayInTheTextsUnitWhateverTheTransform) {
  TextSpec s = spec(kTitle, "Noto Sans Arabic", 30, Box{-200, -50, 200, 150}, Direction::RightToLeft, Align::Right);
  const auto plain = set(s);
  s.transform = {2, 0, 0, 2, 540, 300};
  const auto scaled = set(s);
  ASSERT_EQ(plain.lines().size(), scaled.lines().size());
  for (std::size_t i = 0; i < plain.lines().size(); ++i) {
    EXPECT_DOUBLE_EQ(plain.lines()[i].x1, scaled.lines()[i].x1);
    EXPECT_NEAR(scaled.lines()[i].x1, 400, 0.5);  // the box's width
    EXPECT_DOUBLE_EQ(plain.lines()[i].baseline, scaled.lines()[i].baseline);
  }
  EXPECT_GT(plain.lines()[0].baseline, 0);
  const auto p = plain.bounds(), q = scaled.bounds();
  EXPECT_NEAR(q.left, 2 * p.left + 540, 2);
  EXPECT_NEAR(q.right, 2 * p.right + 540, 2);
  EXPECT_NEAR(q.top, 2 * p.top + 300, 2);
  EXPECT_NEAR(q.bottom, 2 * p.bottom + 300, 2);
  const auto r = drawn(scaled, 1080, 1080);
  const Ink ink = ink_of(r);
  EXPECT_NEAR(ink.left, q.left, 2);
  EXPECT_NEAR(ink.right, q.right, 2);
  EXPECT_NEAR(ink.bottom, q.bottom, 2);
  EXPECT_LE(ink.right, 540 + 400 + 2);  // the box's right edge, scaled and moved
  write_artifact(r, s, "persian-title-scaled");

  // Point text: the first baseline at the anchor, the line placed around it by its alignment.
  for (auto [align, x0, x1] : {std::tuple{Align::Left, 0.0, -1.0}, std::tuple{Align::Right, -1.0, 0.0}}) {
    const auto pt = set(spec("Pelmora", "DejaVu Sans", 30, std::nullopt, Direction::LeftToRight, align));
    EXPECT_DOUBLE_EQ(pt.lines()[0].baseline, 0);
    if (x0 == 0) {
      EXPECT_NEAR(pt.lines()[0].x0, 0, 1e-9);
    }
    if (x1 == 0) {
      EXPECT_NEAR(pt.lines()[0].x1, 0, 1e-9);
    }
  }
  const auto centred = set(spec("Pelmora", "DejaVu Sans", 30, std::nullopt, Direction::LeftToRight, Align::Center));
  EXPECT_NEAR(centred.lines()[0].x0, -centred.lines()[0].x1, 1e-6);
}

TEST(TypesetText, LeadingAndTrackingSpaceTheText) {
  TextSpec s = spec("One\rTwo", "DejaVu Sans", 20);
  s.styles[0].leading = 50;
  const auto l = set(s);
  EXPECT_NEAR(l.lines()[1].baseline - l.lines()[0].baseline, 50, 0.01);
  s.styles[0].leading = 0;  // automatic: 1.2 em
  EXPECT_NEAR(set(s).lines()[1].baseline - set(s).lines()[0].baseline, 24, 0.01);
  TextSpec wide = spec("Pelmora", "DejaVu Sans", 20);
  const double normal = set(wide).lines()[0].x1;
  wide.styles[0].tracking = 100;  // a tenth of an em between each two of the 7 letters
  EXPECT_NEAR(set(wide).lines()[0].x1 - normal, 6 * 2, 0.5);
}

// Lines past a box's bottom are reported (so the fit check sees them) but not drawn.
TEST(TypesetText, LinesPastTheBoxAreReportedButNotDrawn) {
  const TextSpec s = spec(kTitle, "Noto Naskh Arabic", 40, Box{0, 0, 300, 90}, Direction::RightToLeft, Align::Right);
  const auto l = set(s);
  ASSERT_EQ(l.lines().size(), 3u);
  EXPECT_TRUE(l.lines()[0].shown);
  EXPECT_FALSE(l.lines()[2].shown);
  EXPECT_FALSE(fits(l, s));
  const auto r = drawn(l, 320, 300);
  const Ink ink = ink_of(r);
  EXPECT_LE(ink.bottom, 100);
  EXPECT_LE(l.bounds().bottom, 100);
  write_artifact(r, s, "persian-overset");
}

// The ink told from the spec alone lies where the set text's ink does, and its area within a
// factor of two of it, for the texts a document holds: box paragraphs that fill their box or run
// past it, a word in a large box, Persian right to left, point texts by their alignment, a box
// turned and scaled by its transform. No ink, no bounds.
TEST(TypesetText, TheInkToldWithoutFontsIsNearTheSetInk) {
  const auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string words = "summer sale every day of the week come and see what is new in the shop ";
  struct Case {
    const char* name;
    TextSpec spec;
  };
  std::vector<Case> cases = {
      {"a paragraph filling its box", spec(repeat(words, 12), "DejaVu Sans", 150, Box{0, 0, 3900, 3900})},
      {"a paragraph running past its box", spec(repeat(words, 30), "DejaVu Sans", 60, Box{100, 100, 1100, 700})},
      {"a word in a large box, centred", spec("SALE", "DejaVu Sans", 120, Box{0, 0, 2000, 2000}, Direction::LeftToRight, Align::Center)},
      {"a Persian paragraph, right-aligned", spec(repeat(kTitle + " ", 6), "Vazirmatn", 48, Box{80, 400, 1120, 1300}, Direction::RightToLeft, Align::Right)},
      {"a Persian price, justified", spec(repeat(kPrice + " ", 3), "Vazirmatn", 40, Box{0, 0, 700, 400}, Direction::RightToLeft, Align::Justify)},
      {"point text, left", spec("Pelmora Studio\rsummer sale", "DejaVu Sans", 60)},
      {"point text, right", spec(kMixed, "Vazirmatn", 50, std::nullopt, Direction::RightToLeft, Align::Right)},
      {"point text, centred, three lines", spec("One\nTwo two\nThree three three", "DejaVu Sans", 40, std::nullopt, Direction::LeftToRight, Align::Center)},
  };
  Case turned{"a box turned and scaled", spec(repeat(words, 4), "DejaVu Sans", 40, Box{0, 0, 900, 600})};
  turned.spec.transform = {1.6 * std::cos(0.5), 1.6 * std::sin(0.5), -1.6 * std::sin(0.5), 1.6 * std::cos(0.5), 700, 100};
  cases.push_back(turned);
  Case spaced{"wide tracking and leading", spec(repeat(words, 3), "DejaVu Sans", 30, Box{0, 0, 800, 900})};
  spaced.spec.styles[0].tracking = 200;
  spaced.spec.styles[0].leading = 60;
  cases.push_back(spaced);
  const auto area = [](const typeset::Bounds& b) { return double(b.right - b.left) * double(b.bottom - b.top); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const typeset::Bounds set_ink = set(c.spec).bounds(), told = typeset::estimated_bounds(c.spec);
    ASSERT_GT(area(set_ink), 0);
    EXPECT_GT(area(told), 0.5 * area(set_ink)) << told.left << " " << told.top << " " << told.right << " " << told.bottom;
    EXPECT_LT(area(told), 2.0 * area(set_ink)) << told.left << " " << told.top << " " << told.right << " " << told.bottom;
    const typeset::Bounds both{std::max(told.left, set_ink.left), std::max(told.top, set_ink.top),
                               std::min(told.right, set_ink.right), std::min(told.bottom, set_ink.bottom)};
    ASSERT_LT(both.left, both.right);
    ASSERT_LT(both.top, both.bottom);
    EXPECT_GT(area(both), 0.5 * area(set_ink)) << "where the ink lies";
  }
  for (const std::string blank : {"", "   ", "\n\n"}) {
    EXPECT_EQ(typeset::estimated_bounds(spec(blank, "DejaVu Sans", 40, Box{0, 0, 400, 400})), typeset::Bounds{});
    EXPECT_EQ(set(spec(blank, "DejaVu Sans", 40, Box{0, 0, 400, 400})).bounds(), typeset::Bounds{});
  }
}

// The studio's rule for a paragraph text that does not fit: shrink by steps of 0.9 down to 0.6 of
// the size, asking after each step whether the text fits.
TEST(TypesetText, TheShrinkToFitLoopConverges) {
  struct Case {
    const char* name;
    std::string text;
    Box box;
    bool fits_in_the_end;
  };
  const Case cases[] = {
      {"title", kTitle, {0, 0, 500, 160}, true},
      {"long text", kTitle + " " + kTitle + " " + kTitle + " " + kMixed, {0, 0, 300, 100}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextSpec s = spec(c.text, "Noto Naskh Arabic", 60, c.box, Direction::RightToLeft, Align::Right);
    const double floor = 0.6 * 60;
    double target = 60;
    int steps = 0;
    bool ok = false;
    while (floor < target && steps < 20) {
      ok = fits(set(s), s);
      if (ok) break;
      target = std::max(target * 0.9, floor);
      s.styles[0].size = target;
      ++steps;
    }
    if (!ok) ok = fits(set(s), s);
    EXPECT_EQ(ok, c.fits_in_the_end);
    EXPECT_LT(steps, 6);
    if (c.fits_in_the_end) {
      EXPECT_GT(steps, 0);
      const auto l = set(s);
      const Ink ink = ink_of(drawn(l, 520, 200));
      EXPECT_LE(ink.right, 502);
      EXPECT_LE(ink.bottom, 161 + 8);  // the descent of the last line may reach the box's edge
      write_artifact(drawn(l, 520, 200), s, "persian-title-fitted");
    }
  }
}

TEST(TypesetText, DrawingUsesTheColoursAndRefusesBadSizes) {
  TextSpec s = spec("■", "DejaVu Sans", 60);
  s.transform.tx = 10;
  s.transform.ty = 70;
  s.styles[0].colour = {200, 40, 0, 255};
  auto r = drawn(set(s), 100, 100);
  // Premultiplied: full coverage gives the colour itself, partial coverage scales all four.
  std::uint8_t max_a = 0;
  for (std::size_t i = 0; i < r.rgba.size(); i += 4) {
    EXPECT_LE(r.rgba[i], r.rgba[i + 3]);
    if (r.rgba[i + 3] == 255) {
      EXPECT_EQ((std::vector<int>{r.rgba[i], r.rgba[i + 1], r.rgba[i + 2]}), (std::vector<int>{200, 40, 0}));
    }
    max_a = std::max(max_a, r.rgba[i + 3]);
  }
  EXPECT_EQ(max_a, 255);
  s.styles[0].colour.a = 128;
  r = drawn(set(s), 100, 100);
  max_a = 0;
  for (std::size_t i = 3; i < r.rgba.size(); i += 4) max_a = std::max(max_a, r.rgba[i]);
  EXPECT_NEAR(max_a, 128, 1);

  // The view maps the document onto a smaller picture: half the size, half the ink.
  const auto l = set(spec("Pelmora", "DejaVu Sans", 40, Box{0, 0, 400, 60}));
  const Ink full = ink_of(drawn(l, 400, 60));
  auto half = typeset::draw(l, 200, 30, {0.5, 0, 0, 0.5, 0, 0});
  ASSERT_TRUE(half.has_value());
  EXPECT_NEAR(ink_of(*half).right, full.right / 2.0, 1.5);

  for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}, std::pair{typeset::kMaxRasterSide + 1, 10u},
                        std::pair{typeset::kMaxRasterSide, typeset::kMaxRasterSide}}) {
    auto bad = typeset::draw(l, w, h);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, typeset::TypesetError::Kind::InvalidRaster);
  }
}

// The colours given to Pango with red and blue exchanged, so that cairo's words are the RGBA bytes
// drawn: the same bytes as drawing them as they are and turning cairo's words to RGBA, for runs of
// several colours, one of them translucent, through a transform and a view.
TEST(TypesetText, DrawingStraightToRgbaGivesTheBytesOfTheConversion) {
  TextSpec s = spec(kMixed, "Vazirmatn", 40, Box{0, 0, 300, 200}, Direction::RightToLeft, Align::Right);
  s.styles = {style(5, "Vazirmatn", 40), style(10, "DejaVu Sans", 36), style(scalars(kMixed) - 15, "Vazirmatn", 44)};
  s.styles[0].colour = {200, 40, 10, 255};
  s.styles[1].colour = {10, 90, 230, 160};
  s.styles[2].colour = {250, 250, 0, 255};
  s.transform = {0.9, 0.2, -0.2, 0.9, 40, 20};
  const typeset::Affine views[] = {{}, {0.5, 0, 0, 0.5, 3, 1}};
  auto straight = set_text(fonts().library, s);
  auto converted = typeset::detail::set_text_in(fonts().library, s, false);
  ASSERT_TRUE(straight.has_value() && converted.has_value());
  EXPECT_EQ(straight->impl().rgba_words, std::endian::native == std::endian::little);
  EXPECT_FALSE(converted->impl().rgba_words);
  for (const auto& view : views) {
    auto a = typeset::draw(*straight, 360, 320, view);
    auto b = typeset::draw(*converted, 360, 320, view);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_TRUE(ink_of(*a).any);
    EXPECT_TRUE(a->rgba == b->rgba);
  }
}

TEST(TypesetText, BlankTextSetsAnEmptyLineWithoutInk) {
  for (const char* text : {"", "   "}) {
    SCOPED_TRACE(text);
    const auto l = set(spec(text, "DejaVu Sans", 20, Box{0, 0, 100, 40}));
    ASSERT_EQ(l.lines().size(), 1u);
    EXPECT_EQ(l.lines()[0].end, scalars(text));
    EXPECT_EQ(l.bounds(), typeset::Bounds{});
    EXPECT_FALSE(ink_of(drawn(l, 100, 40)).any);
  }
}

TEST(TypesetText, ALatinTitleAndAPersianPriceLookRight) {
  const TextSpec latin = spec("Autumn Collection 2026", "DejaVuSans-Bold", 56, Box{40, 40, 640, 200},
                              Direction::LeftToRight, Align::Center);
  const auto l = set(latin);
  EXPECT_EQ(l.lines().size(), 2u);
  write_artifact(drawn(l, 720, 260), latin, "latin-title-center");
  TextSpec price = spec(kPrice, "Noto Sans Arabic", 48, Box{20, 20, 620, 120}, Direction::RightToLeft, Align::Right);
  price.styles[0].colour = {180, 20, 60, 255};
  write_artifact(drawn(set(price), 660, 160), price, "persian-price");
}

// The studio's own Persian family (the one it switches Latin-only fonts to for Persian text) and a
// shipped Latin-only family with Persian words in it.
TEST(TypesetText, TheShippedFontsSetPersianAndLatin) {
  ASSERT_TRUE(shipped("vazir/Vazir-Regular.ttf") && shipped("poppins/Poppins-Bold.ttf")) << kNoShippedFonts;
  TextSpec price = spec(kPrice, "Vazir", 48, Box{20, 20, 620, 120}, Direction::RightToLeft, Align::Right);
  const auto l = set(price);
  EXPECT_EQ(glyph_at(l, 0).second, "Vazir-Regular.ttf");
  EXPECT_EQ(glyph_at(l, static_cast<int>(kPrice.find("۲۵۰"))).second, "Vazir-Regular.ttf");
  write_artifact(drawn(l, 660, 160), price, "vazir-price");

  const std::string mixed = "Pelmora Sale حراج پاییزه";
  const TextSpec latin = spec(mixed, "Poppins-Bold", 44, Box{20, 20, 620, 200});
  const auto m = set(latin);
  EXPECT_EQ(glyph_at(m, 0).second, "Poppins-Bold.ttf");
  EXPECT_NE(glyph_at(m, static_cast<int>(mixed.find("حراج"))).second, "Poppins-Bold.ttf");
  write_artifact(drawn(m, 660, 240), latin, "poppins-with-persian");

  // The variable Vazirmatn, the article cover's first choice, by its family: its regular instance.
  ASSERT_TRUE(shipped("vazirmatn/Vazirmatn-Variable.ttf")) << kNoShippedFonts;
  const TextSpec cover = spec(kTitle, "Vazirmatn", 48, Box{80, 439, 1120, 606}, Direction::RightToLeft, Align::Right);
  const auto c = set(cover);
  EXPECT_EQ(glyph_at(c, 0).second, "Vazirmatn-Variable.ttf");
  EXPECT_TRUE(fits(c, cover));
  write_artifact(drawn(c, 1200, 630), cover, "vazirmatn-cover-title");
}

// A library made the process's default sets and draws as one that is not, and the next library made
// the default takes its place once it is gone.
TEST(TypesetText, ALibraryMadeTheDefaultSetsTheSameText) {
  testing_support::TempDir dir{"typeset-default"};
  link_fonts(dir / "dejavu", kDejaVu, {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"});
  link_fonts(dir / "noto", kNoto, {"NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf"});
  // Persian in the Arabic face, its Latin words from DejaVu.
  const TextSpec mixed = spec(kMixed, "Noto Sans Arabic", 40, Box{20, 20, 620, 200}, Direction::RightToLeft, Align::Right);
  const auto draw_with = [&](bool process_default) {
    auto lib = typeset::FontLibrary::open(
        {.system_fonts = false, .folders = {dir / "dejavu", dir / "noto"}, .process_default = process_default});
    if (!lib) throw std::runtime_error(lib.error().message());
    auto l = set_text(*lib, mixed);
    if (!l) throw std::runtime_error(l.error().message());
    return drawn(*l, 660, 240).rgba;
  };
  const auto want = draw_with(false);
  EXPECT_TRUE(ink_of(typeset::Raster{660, 240, want}).any);
  for (int round = 0; round < 2; ++round) EXPECT_TRUE(draw_with(true) == want) << "drawn differently in round " << round;
}

}  // namespace
}  // namespace typeset_test
