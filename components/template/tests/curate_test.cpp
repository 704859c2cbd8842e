/*
 * Builds small layer trees in memory, has slots, removals, recolours and a manifest proposed from
 * them, and compares the results with literal tables. A tree written as nested L values goes
 * through make and page into a DocumentInfo, which propose_slots turns into a Proposal; build then
 * joins such a proposal with evidence and a licence into manifest JSON. The small helpers flatten
 * results to strings or id lists, so one comparison checks content and order together. The last
 * tests need no layer tree: they cover reading a stored proposal, naming a template and sorting
 * engine warnings. No state passes between tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "template/checks.hpp"
#include "template/curate.hpp"

namespace {

using lumara::Layer;
using tmpl::ManifestFormatsItem;
using F = tmpl::ManifestFormatsItem;

// Shorthand for one layer in the tables below. The members from bounds on have defaults, so a row
// stops at the last one it needs; their order matters, because rows fill them by position.
struct L {
  std::uint64_t id;
  std::string name;
  std::string kind;
  std::optional<std::array<std::int64_t, 4>> bounds = std::nullopt;
  // Absent and empty differ: make gives the layer a text summary whenever a value is present, even
  // an empty one, and none otherwise.
  std::optional<std::string> text = std::nullopt;
  bool visible = true;
  std::vector<L> children = {};
  // Reaches the built layer only together with a text, so a layer without text brings no font
  // family into the proposal.
  std::string font = "Vazir";
};

// Converts depth first and keeps the order of siblings. Tests that break ties by tree order rely
// on this.
Layer make(const L& l) {
  Layer out;
  out.id = l.id;
  out.name = l.name;
  out.kind = l.kind;
  out.bounds = l.bounds;
  out.visible = l.visible;
  // The size is 12 for each text, so differences in rank between texts in these tests come from
  // their bounds and line breaks, not from a font size.
  if (l.text) out.text = lumara::TextSummary{l.font, 12.0, *l.text};
  for (const auto& c : l.children) out.children.push_back(make(c));
  return out;
}

// A 1000 × 1000 page, so a layer of w × h covers w·h/10⁶ of it.
lumara::DocumentInfo page(const std::vector<L>& layers, std::uint32_t w = 1000, std::uint32_t h = 1000) {
  lumara::DocumentInfo d;
  d.width = w;
  d.height = h;
  for (const auto& l : layers) d.layers.push_back(make(l));
  return d;
}

// With one corner at the origin the area is simply w × h: box(100, 590) covers 59,000 of the
// default page's 1,000,000, which is 5.9 %.
std::array<std::int64_t, 4> box(std::int64_t w, std::int64_t h) { return {0, 0, w, h}; }

// The slots as "id role layer" lines.
std::vector<std::string> slots(const tmpl::Proposal& p) {
  // Keeps the order of the proposal, so a comparison with these lines also checks how the slots
  // are ranked.
  std::vector<std::string> out;
  for (const auto& s : p.slots)
    out.push_back(s.id + " " + std::string(tmpl::enum_text(s.role)) + " " + std::to_string(s.native_layer_id));
  return out;
}

std::vector<std::uint64_t> removed(const tmpl::Proposal& p) {
  // Holds just the layers listed for removal themselves. A child that goes with its group must not
  // show up here.
  std::vector<std::uint64_t> out;
  for (const auto& r : p.remove_layers) out.push_back(r.native_layer_id);
  return out;
}

using Lines = std::vector<std::string>;

TEST(ProposeSlots, EmptyDocumentsAndFormats) {
  struct Row {
    std::uint32_t w, h;
    std::vector<F> formats;
  };
  // The shape picks the formats and need not match exactly: 1080 × 1081 still counts as square. A
  // 0 × 0 document gets the square formats too, so a missing size must not lead to a division by
  // zero or an empty list.
  const Row rows[] = {
      {1080, 1080, {F::Post1x1, F::CarouselPage}}, {1080, 1081, {F::Post1x1, F::CarouselPage}},
      {1080, 1350, {F::Post4x5, F::CarouselPage}}, {1080, 1920, {F::Story9x16}},
      {1000, 1500, {F::Pin2x3}},                   {1920, 1080, {F::WebCover}},
      {0, 0, {F::Post1x1, F::CarouselPage}},
  };
  for (const auto& r : rows) {
    const auto p = tmpl::propose_slots(page({}, r.w, r.h), "قالب");
    EXPECT_EQ(p.formats, r.formats) << r.w << "x" << r.h;
    EXPECT_EQ(p.width, r.w);
    EXPECT_TRUE(p.slots.empty() && p.remove_layers.empty() && p.recolor.empty() && p.families.empty() &&
                p.layers.empty());
  }
  // A title is cut to 120 characters: of 130 given, 120 stay. A short one is kept as it is.
  EXPECT_EQ(tmpl::propose_slots(page({}), std::string(130, 'x')).title_fa, std::string(120, 'x'));
  EXPECT_EQ(tmpl::propose_slots(page({}), "حراج").title_fa, "حراج");
}

TEST(ProposeSlots, WatermarksAndNotes) {
  const auto p = tmpl::propose_slots(
      page({
          {1, "WWW.shop.com", "Pixel", box(100, 100)},
          {2, "www.site", "Type", box(100, 60), "Summer sale"},
          {3, "www.hidden", "Pixel", box(100, 100), std::nullopt, false},
          {4, "Watermark", "Group", std::nullopt, std::nullopt, true,
           {{5, "photo", "Pixel", box(500, 500)}, {6, "Inner", "Type", box(100, 20), "x"}}},
          {7, "Note", "Type", box(100, 10), "این لایه را حذف کنید"},
          {8, "Other", "Type", box(100, 10), "حذف شد"},
          {9, "Stock", "Pixel", box(10, 10), std::nullopt, true, {}, ""},
      }),
      "t");
  // Layer 1 goes although its prefix is in capitals, and layer 7 because its text asks for the
  // layer to be deleted. Layer 8 has the same Persian verb but only says that something was
  // deleted, so it stays. Layer 3 is hidden and is not listed, in spite of its name.
  EXPECT_EQ(removed(p), (std::vector<std::uint64_t>{1, 4, 7}));
  // The text of a type layer decides, not its name; the group's children get nothing; hidden
  // layers neither.
  EXPECT_EQ(slots(p), (Lines{"title title 2", "text text 8"}));
  // The layer list holds the whole tree, parents before children, with hidden and removed layers
  // included. That is why index 4 is layer 5, the first child of the removed group, at depth 1.
  ASSERT_EQ(p.layers.size(), 9u);
  EXPECT_EQ(p.layers[4].id, 5u);
  EXPECT_EQ(p.layers[4].depth, 1u);
  EXPECT_EQ(p.layers[5].text, "x");
  EXPECT_FALSE(p.layers[0].text);
  // Families come from the kept texts only.
  EXPECT_EQ(p.families, Lines{"Vazir"});
  // A removed group inside another hides its own children only, not the siblings after it.
  const auto nested = tmpl::propose_slots(
      page({{1, "Frame", "Group", std::nullopt, std::nullopt, true,
             {{2, "Watermark", "Group", std::nullopt, std::nullopt, true,
               {{3, "photo", "Pixel", box(500, 500)}, {4, "www.x", "Pixel", box(10, 10)}}},
              {5, "photo", "Pixel", box(400, 400)}}}}),
      "t");
  // Group 2 is listed once. Layer 4 has a watermark name of its own but adds no second entry,
  // since it already goes with its parent.
  EXPECT_EQ(removed(nested), (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(slots(nested), (Lines{"photo photo 5"}));
  EXPECT_TRUE(tmpl::looks_like_watermark("Made by FREEPIK"));
  EXPECT_TRUE(tmpl::looks_like_watermark("نسخه واترمارک"));
  EXPECT_FALSE(tmpl::looks_like_watermark("photo"));
}

TEST(ProposeSlots, PhotosAndLogo) {
  struct Row {
    const char* what;
    std::vector<L> layers;
    Lines slots;
  };
  // Shares are of the 1000 × 1000 page. A photo needs at least 6 %, so 100 × 590 at 5.9 % fails,
  // and a smart object on 97 % is too large to be one. A smart object needs no telling name, while
  // a pixel layer does. A logo must stay under 20 %: "brand" at 500 × 500 is 25 %, is then judged
  // as a photo, and has no photo word either. Names of enclosing groups count in both directions,
  // for a shadow and for a logo.
  const Row rows[] = {
      {"smart object on half the page", {{1, "Layer 1", "Smart Object", box(1000, 500)}}, {"photo photo 1"}},
      {"smart object on 97 %", {{1, "Layer 1", "Smart Object", box(1000, 970)}}, {}},
      {"below 6 %", {{1, "photo", "Pixel", box(100, 590)}}, {}},
      {"pixel with a photo word", {{1, "My Picture", "Pixel", box(600, 600)}}, {"photo photo 1"}},
      {"pixel without a photo word", {{1, "Layer 1", "Pixel", box(600, 600)}}, {}},
      {"background word in its own name", {{1, "bg photo", "Pixel", box(1000, 500)}}, {}},
      {"shadow word in a group's name",
       {{1, "Shadow", "Group", std::nullopt, std::nullopt, true, {{2, "product", "Pixel", box(1000, 500)}}}},
       {}},
      {"logo under 20 %, the second gets nothing",
       {{1, "brand", "Pixel", box(100, 1000)}, {2, "Logo 2", "Smart Object", box(100, 100)}},
       {"logo logo 1"}},
      {"a logo word over 20 % is judged as a photo", {{1, "brand", "Pixel", box(500, 500)}}, {}},
      {"a logo inside a logo group", {{1, "LOGO", "Group", std::nullopt, std::nullopt, true, {{2, "x", "Pixel"}}}},
       {"logo logo 2"}},
      {"photos by area, ties in tree order",
       {{1, "photo a", "Pixel", box(300, 300)}, {2, "photo b", "Pixel", box(500, 500)},
        {3, "photo c", "Pixel", box(300, 300)}},
       {"photo photo 2", "photo_2 photo 1", "photo_3 photo 3"}},
  };
  for (const auto& r : rows) EXPECT_EQ(slots(tmpl::propose_slots(page(r.layers), "t")), r.slots) << r.what;

  // The larger layer stands second in the tree, so this shows that area decides which photo is the
  // main one. Only that first slot is required, and each slot keeps the kind of its own layer.
  const auto p = tmpl::propose_slots(
      page({{1, "photo", "Pixel", box(300, 300)}, {2, "Product", "Smart Object", box(500, 500)}}), "t");
  ASSERT_EQ(p.slots.size(), 2u);
  EXPECT_EQ(p.slots[0].label_fa, "عکس اصلی");
  EXPECT_EQ(p.slots[0].required, true);
  EXPECT_EQ(p.slots[0].kind, tmpl::SlotKind::SmartObject);
  EXPECT_EQ(p.slots[0].fit, tmpl::SlotFit::Cover);
  EXPECT_EQ(p.slots[0].focus, tmpl::SlotFocus::Subject);
  EXPECT_EQ(p.slots[1].label_fa, "عکس 2");
  EXPECT_EQ(p.slots[1].required, false);
  EXPECT_EQ(p.slots[1].kind, tmpl::SlotKind::Pixel);
  // A character limit belongs to text slots; a photo slot must leave it unset.
  EXPECT_FALSE(p.slots[1].max_chars);
}

TEST(ProposeSlots, ManyLayersOfOneKind) {
  // A hostile file of twenty thousand photo layers and as many plain texts: ids are still given in
  // order, without searching from 2 up for each of them.
  std::vector<L> layers;
  for (std::uint64_t i = 1; i <= 20000; ++i) layers.push_back({i, "p", "Smart Object", box(500, 500)});
  for (std::uint64_t i = 20001; i <= 40000; ++i) layers.push_back({i, "t", "Type", box(10, 10), "a"});
  const auto doc = page(layers);
  // The clock starts after the document is built, so the limit covers the proposal alone. Five
  // seconds is generous for linear or sorting work on 40,000 layers but leaves little room for a
  // search that restarts for each id.
  const auto started = std::chrono::steady_clock::now();
  const auto p = tmpl::propose_slots(doc, "t");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_EQ(p.slots.size(), 40000u);
  EXPECT_EQ(p.slots[1].id, "photo_2");
  EXPECT_EQ(p.slots[19999].id, "photo_20000");
  EXPECT_EQ(p.slots[20000].id, "title");
  EXPECT_EQ(p.slots[20001].id, "subtitle");
  // Photos fill indices 0 to 19999. All texts score alike, so tree order makes the first the title
  // and the second the subtitle, and numbering of the rest begins at index 20002 with a bare
  // "text". Index 39999 is the 19,998th of those, hence text_19998.
  EXPECT_EQ(p.slots[20002].id, "text");
  EXPECT_EQ(p.slots[39999].id, "text_19998");
}

TEST(ProposeSlots, ManyRemovedLayers) {
  // Twenty thousand layers, most of them removed as watermarks, with groups among them: whether a
  // layer lies under a removed one is not answered by a search through every removal so far.
  std::vector<L> layers;
  std::vector<std::uint64_t> want_removed, want_photos;
  std::uint64_t id = 0;
  // Each block uses 20 ids: 16 marked pixel layers, a removed group with its photo, and a kept
  // group with its photo. A thousand blocks give 20,000 layers, 17,000 removals and 1,000 photo
  // slots.
  for (int block = 0; block < 1000; ++block) {
    for (int k = 0; k < 16; ++k) {
      layers.push_back({++id, "www.stock.com", "Pixel", box(50, 50)});
      want_removed.push_back(id);
    }
    // The group's id is taken before the child's, so ids rise in tree order, parent first. The
    // expected lists depend on this.
    const std::uint64_t mark = ++id;
    layers.push_back({mark, "Watermark", "Group", std::nullopt, std::nullopt, true,
                      {{++id, "photo", "Pixel", box(500, 500)}}});
    want_removed.push_back(mark);
    const std::uint64_t frame = ++id;
    layers.push_back({frame, "Frame", "Group", std::nullopt, std::nullopt, true, {{++id, "photo", "Pixel", box(500, 500)}}});
    // At this point id is that of the photo inside the kept group. The one under the removed group
    // is left out on purpose, as it must get no slot.
    want_photos.push_back(id);
  }
  ASSERT_EQ(id, 20000u);
  const auto doc = page(layers);
  const auto p = tmpl::propose_slots(doc, "t");
  EXPECT_EQ(removed(p), want_removed);
  ASSERT_EQ(p.slots.size(), want_photos.size());
  // All photos have the same area, so the slots must come in tree order. ASSERT stops at the first
  // mismatch instead of printing up to a thousand.
  for (std::size_t k = 0; k < want_photos.size(); ++k) ASSERT_EQ(p.slots[k].native_layer_id, want_photos[k]) << k;
  EXPECT_EQ(p.layers.size(), 20000u);
}

TEST(ProposeSlots, SpecialTexts) {
  struct Row {
    const char* what;
    std::string name, text;
    const char* role;  // of the one slot, "title" for a plain text
  };
  const std::string phone = "09121234567";
  // Each row is the only text on its page, so it becomes the title unless a special rule takes it
  // first. A price word in the text needs digits beside it, but in the layer name it is enough.
  // "call" with the phone number is 16 characters and a call to action; the longer sentence, 35
  // characters, is contact text. Spaces do not break a run of digits: "1234 5678" counts as eight,
  // and seven are too few.
  const Row rows[] = {
      {"price word and Persian digits", "Text", "۲۵۰٬۰۰۰ تومان", "price"},
      {"price word without digits", "Text", "تخفیف ویژه", "title"},
      {"price in the name", "Big PRICE", "hello", "price"},
      {"price in Persian in the name", "قیمت جدید", "hello", "price"},
      {"short call to action", "Text", "call " + phone, "cta"},
      {"long call to action", "Text", "call us any time of day " + phone, "text"},
      {"at sign", "Text", "@pelmora", "text"},
      {"eight digits", "Text", "tel 1234 5678", "text"},
      {"seven digits", "Text", "tel 123 4567", "title"},
      {"Arabic-Indic digits do not count", "Text", "tel ١٢٣٤٥٦٧٨", "title"},
      {"web address", "Text", "pelmora.ir", "text"},
      {"web address with a shop word", "Text", "www.myshop.ir", "cta"},
  };
  for (const auto& r : rows) {
    const auto p = tmpl::propose_slots(page({{1, r.name, "Type", box(500, 40), r.text}}), "t");
    ASSERT_EQ(p.slots.size(), 1u) << r.what;
    EXPECT_EQ(tmpl::enum_text(p.slots[0].role), r.role) << r.what;
    // A lone plain text would be the title, so the role "text" can only mean contact details here.
    // These have a fixed id and label, and their source is the user, not the assistant.
    if (std::string_view(r.role) == "text") {
      EXPECT_EQ(p.slots[0].id, "contact") << r.what;
      EXPECT_EQ(p.slots[0].label_fa, "اطلاعات تماس");
      EXPECT_EQ(p.slots[0].source, tmpl::SlotSource::User);
    }
  }
}

TEST(ProposeSlots, PlainTextsByLineHeight) {
  struct Row {
    const char* what;
    std::vector<L> layers;
    Lines slots;
  };
  const std::string t39(39, 'a');
  // A text's score is the height of its box divided by its lines. The highest score is the title,
  // and the next is a subtitle from 60 % of that: 36 of 60 is exactly 60 %, 35 is about 58 % and
  // stays plain text. A box 100 high with two lines scores 50 and so loses to a single line of 60.
  // The same 39 letters are plain text on one line but a description when split into 20 and 19.
  const Row rows[] = {
      {"60 and 36", {{1, "a", "Type", box(500, 36), "small"}, {2, "b", "Type", box(500, 60), "big"}},
       {"title title 2", "subtitle subtitle 1"}},
      {"60 and 35", {{1, "a", "Type", box(500, 35), "small"}, {2, "b", "Type", box(500, 60), "big"}},
       {"title title 2", "text text 1"}},
      {"two lines halve the score",
       {{1, "a", "Type", box(500, 100), "one\ntwo"}, {2, "b", "Type", box(500, 60), "big"}},
       {"title title 2", "subtitle subtitle 1"}},
      {"39 characters on one line and on two",
       {{1, "t", "Type", box(500, 100), "Title"}, {2, "a", "Type", box(500, 10), t39},
        {3, "b", "Type", box(500, 10), t39.substr(0, 20) + "\r\n" + t39.substr(20)}},
       {"title title 1", "text text 2", "description description 3"}},
      {"three short texts",
       {{1, "t", "Type", box(500, 100), "Title"}, {2, "a", "Type", box(500, 10), "x"},
        {3, "b", "Type", box(500, 10), "y"}, {4, "c", "Type", box(500, 10), "z"}},
       {"title title 1", "text text 2", "text_2 text 3", "text_3 text 4"}},
      {"no bounds score 0, ties keep tree order",
       {{1, "a", "Type", std::nullopt, "first"}, {2, "b", "Type", std::nullopt, "second"}},
       {"title title 1", "subtitle subtitle 2"}},
  };
  for (const auto& r : rows) EXPECT_EQ(slots(tmpl::propose_slots(page(r.layers), "t")), r.slots) << r.what;
  // A title's source is the assistant, unlike the contact slot's, and its text shrinks to fit.
  const auto p = tmpl::propose_slots(page({{1, "a", "Type", box(500, 36), "x"}}), "t");
  EXPECT_EQ(p.slots[0].autofit, tmpl::SlotAutofit::Shrink);
  EXPECT_EQ(p.slots[0].source, tmpl::SlotSource::Assistant);
  EXPECT_EQ(p.slots[0].label_fa, "تیتر");
}

TEST(ProposeSlots, TextMeasures) {
  struct Row {
    std::string text;
    std::uint64_t max_chars, lines;
    tmpl::SlotDirection direction;
  };
  std::string lines45;
  for (int i = 0; i < 45; ++i) lines45 += "x\n";
  // The limits agree with the larger of n + 4 and n × 1.25 rounded down, kept between 6 and 2000,
  // where n counts line break characters but not elongation marks. So 10 gives 14, 20 gives 25,
  // and the 90 characters of lines45 give 112. Blank lines are not counted, which leaves two in
  // the last row, and the line count stays between 1 and 40. One Persian letter after Latin ones
  // is enough for right to left.
  const Row rows[] = {
      {"", 6, 1, tmpl::SlotDirection::Ltr},
      {std::string(10, 'a'), 14, 1, tmpl::SlotDirection::Ltr},
      {std::string(20, 'a'), 25, 1, tmpl::SlotDirection::Ltr},
      {"سلـــام", 8, 1, tmpl::SlotDirection::Rtl},  // the elongation marks are not counted
      {"Sale ب", 10, 1, tmpl::SlotDirection::Rtl},
      {std::string(2000, 'a'), 2000, 1, tmpl::SlotDirection::Ltr},
      {lines45, 112, 40, tmpl::SlotDirection::Ltr},
      {"a\r\n\r\n  \rb", 13, 2, tmpl::SlotDirection::Ltr},
  };
  for (const auto& r : rows) {
    // The slot is given a pointer to this layer, so it needs a name and must live through the
    // call; a temporary made in its place could not have its address taken.
    const Layer layer = make({1, "t", "Type", std::nullopt, r.text});
    const auto s = tmpl::text_slot("text", tmpl::SlotRole::Text, {r.text, &layer, 0.0}, "متن", tmpl::SlotSource::User);
    EXPECT_EQ(s.max_chars, r.max_chars) << r.text;
    EXPECT_EQ(s.lines, r.lines) << r.text;
    EXPECT_EQ(s.direction, r.direction) << r.text;
    EXPECT_EQ(s.native_layer_id, 1u);
    EXPECT_EQ(s.kind, tmpl::SlotKind::Type);
  }
  // This layer has no text, so the sample below can only come from the text passed beside it. Both
  // kinds of carriage return become plain line feeds.
  const Layer layer = make({1, "t", "Type"});
  EXPECT_EQ(tmpl::text_slot("t", tmpl::SlotRole::Text, {"a\r\nb\rc", &layer, 0}, "", tmpl::SlotSource::User).sample,
            "a\nb\nc");
  // The sample is cut to 500 characters, a limit separate from max_chars, which may reach 2000.
  EXPECT_EQ(tmpl::text_slot("t", tmpl::SlotRole::Text, {std::string(600, 'x'), &layer, 0}, "", tmpl::SlotSource::User)
                .sample->size(),
            500u);
  // The function records each id it gives out: the second call returns photo_2 although the test
  // inserted nothing. An id already in the set by other means is skipped, so with photo_3 present
  // the next is photo_4.
  std::set<std::string> taken;
  EXPECT_EQ(tmpl::unique_slot_id(taken, "photo"), "photo");
  EXPECT_EQ(tmpl::unique_slot_id(taken, "photo"), "photo_2");
  taken.insert("photo_3");
  EXPECT_EQ(tmpl::unique_slot_id(taken, "photo"), "photo_4");
}

TEST(ProposeSlots, Recolour) {
  using Key = tmpl::ManifestRecolorItemPaletteKey;
  using Method = tmpl::ManifestRecolorItemMethod;
  const auto p = tmpl::propose_slots(page({
                                         {1, "s1", "Shape", box(200, 200)},
                                         {2, "s2", "Shape", box(300, 300)},
                                         {3, "fill", "Fill", std::nullopt},
                                         {4, "s3", "Shape", box(150, 150)},
                                         {5, "solid", "Solid Color Fill", box(100, 100)},
                                         {6, "s4", "Shape", box(400, 400)},
                                         {7, "s5", "Shape", box(130, 130)},
                                         {8, "tiny", "Shape", box(100, 100)},
                                         {9, "page", "Solid Color", box(1000, 990)},
                                     }),
                                     "t");
  // Order matters in this list. The fills come first, and of them only the "Solid Color Fill" kind
  // is recoloured as a fill; the other gets an overlay. Shapes then follow by area, 16 %, 9 % and
  // 4 %, and take primary, secondary and accent in turn. The smaller shapes 4, 7 and 8 get no
  // entry, nor does layer 9, which covers 99 % of the page.
  const std::vector<tmpl::ManifestRecolorItem> want = {
      {5, Method::Fill, Key::Primary},          {3, Method::ColorOverlay, Key::Primary},
      {6, Method::ColorOverlay, Key::Primary},  {2, Method::ColorOverlay, Key::Secondary},
      {1, Method::ColorOverlay, Key::Accent},
  };
  EXPECT_EQ(p.recolor, want);
}

// Evidence that passes each check it feeds, so a test can spoil one member and know that the
// change in readiness comes from it. The difference of 0.01 lies under the accepted 0.02.
tmpl::Evidence good_evidence() {
  tmpl::Evidence e;
  e.source_sha256 = std::string(64, 'a');
  e.source_bytes = 5000;
  e.depth = 8;
  e.reference_sha256 = std::string(64, 'b');
  e.diff_vs_composite = 0.01;
  e.slots_tested = true;
  e.watermark_clear = true;
  e.fonts = {{"Vazir-Bold", "Vazir", tmpl::ManifestFontsItemStatus::Bundled, std::nullopt, std::nullopt}};
  return e;
}

tmpl::Proposal rich_proposal() {
  // Gives a manifest something in each list: photo, logo, title and price slots, a band to
  // recolour and one layer to remove. 1080 × 1350 is a 4:5 page, so formats are declared as well,
  // which one of the readiness checks needs.
  return tmpl::propose_slots(page({{1, "photo", "Smart Object", box(1000, 600)},
                                   {2, "logo", "Pixel", box(100, 100)},
                                   {3, "title", "Type", box(800, 80), "حراج تابستانه"},
                                   {4, "price", "Type", box(300, 40), "۲۵۰ هزار تومان"},
                                   {5, "band", "Shape", box(1000, 100)},
                                   {6, "www.stock.com", "Pixel", box(50, 50)}},
                                  1080, 1350),
                             "حراج تابستانه");
}

// Revision and time are fixed so that tests can compare them literally. The default proposal is
// built anew on each call.
nlohmann::json build(const tmpl::Evidence& e, const tmpl::LicenseChoice& license = {tmpl::LicenseChoice::Kind::Cleared, "made in house", "", ""},
                     const std::string& reviewer = "curator", const std::vector<std::string>& tags = {},
                     const tmpl::Proposal& proposal = rich_proposal()) {
  return tmpl::build_manifest("tpl.sale", 2, proposal, e, license, reviewer, "2026-01-01T00:00:00Z", tags);
}

// The passed flags of the six checks, in order, and the status.
std::string readiness(const nlohmann::json& m) {
  // The result reads like "110111 needs_review": a 0 in third place is the fonts check. The order
  // of the checks is thus part of what is compared, and the ids tested further down name each
  // place.
  std::string out;
  for (const auto& c : m["readiness"]["checks"]) out += c["passed"].get<bool>() ? '1' : '0';
  return out + " " + m["readiness"]["status"].get<std::string>();
}

TEST(BuildManifest, ParsesAndIsUsable) {
  const auto m = build(good_evidence());
  EXPECT_EQ(readiness(m), "111111 ready");
  // Goes through text and back, so the written JSON must satisfy the same parser that reads stored
  // manifests.
  const auto parsed = tmpl::template_manifest_parse(m.dump());
  ASSERT_TRUE(parsed) << m.dump();
  // The licence is cleared and has blank scopes, so the manifest must be usable for "t" and "b"
  // although neither is named in it.
  EXPECT_TRUE(tmpl::check_manifest_usable(*parsed, "t", "b"));
  EXPECT_EQ(parsed->revision, 2u);
  // The reference render repeats the revision and the source's hash, which ties the picture to
  // exactly this manifest and source file.
  EXPECT_EQ(parsed->reference_render->manifest_revision, 2u);
  EXPECT_EQ(parsed->reference_render->source_sha256, std::string(64, 'a'));
  EXPECT_EQ(parsed->source.width, 1080u);
  EXPECT_EQ(parsed->slots, rich_proposal().slots);
  EXPECT_EQ(parsed->remove_layers.size(), 1u);
  EXPECT_FALSE(m.contains("pair_id"));
  std::vector<std::string> ids;
  for (const auto& c : m["readiness"]["checks"]) {
    ids.push_back(c["id"].get<std::string>());
    // A passed check carries no note.
    EXPECT_FALSE(c.contains("note"));
  }
  EXPECT_EQ(ids, (Lines{"license", "watermark_removed", "fonts_resolved", "slots_tested", "formats_declared",
                        "reference_render"}));
}

TEST(BuildManifest, ReadinessChecks) {
  using FS = tmpl::ManifestFontsItemStatus;
  using VC = tmpl::ManifestFontsItemVisualCheck;
  using LK = tmpl::LicenseChoice::Kind;
  struct Row {
    const char* what;
    // Receives all four inputs of build by reference, so a row can alter whichever it needs and
    // leave the rest good.
    std::function<void(tmpl::Evidence&, tmpl::LicenseChoice&, std::string&, tmpl::Proposal&)> change;
    const char* readiness;
  };
  // A blank reviewer leaves all six flags at 1 and still gives needs_review, so the status is more
  // than the sum of the checks. The difference limit includes 0.02 itself. A substitute font needs
  // both a family that is not blank and a passed visual check. A private licence needs its scopes
  // besides the evidence, while a cleared one needs evidence that is more than white space.
  const Row rows[] = {
      {"all pass", [](auto&, auto&, auto&, auto&) {}, "111111 ready"},
      {"blank reviewer", [](auto&, auto&, auto& r, auto&) { r = "  "; }, "111111 needs_review"},
      {"diff 0.02", [](auto& e, auto&, auto&, auto&) { e.diff_vs_composite = 0.02; }, "111111 ready"},
      {"diff 0.02001", [](auto& e, auto&, auto&, auto&) { e.diff_vs_composite = 0.02001; }, "111110 needs_review"},
      {"watermark", [](auto& e, auto&, auto&, auto&) { e.watermark_clear = false; }, "101111 needs_review"},
      {"slots", [](auto& e, auto&, auto&, auto&) { e.slots_tested = false; }, "111011 needs_review"},
      {"no formats", [](auto&, auto&, auto&, auto& p) { p.formats.clear(); }, "111101 needs_review"},
      {"substitute pending",
       [](auto& e, auto&, auto&, auto&) { e.fonts[0] = {"X", std::nullopt, FS::Substitute, "Vazir", VC::Pending}; },
       "110111 needs_review"},
      {"substitute passed",
       [](auto& e, auto&, auto&, auto&) { e.fonts[0] = {"X", std::nullopt, FS::Substitute, "Vazir", VC::Passed}; },
       "111111 ready"},
      {"substitute without a family",
       [](auto& e, auto&, auto&, auto&) { e.fonts[0] = {"X", std::nullopt, FS::Substitute, " ", VC::Passed}; },
       "110111 needs_review"},
      {"missing font", [](auto& e, auto&, auto&, auto&) { e.fonts[0].status = FS::Missing; }, "110111 needs_review"},
      {"no fonts", [](auto& e, auto&, auto&, auto&) { e.fonts.clear(); }, "111111 ready"},
      {"cleared, blank evidence", [](auto&, auto& l, auto&, auto&) { l.evidence = " \t"; }, "011111 needs_review"},
      {"private, all scopes", [](auto&, auto& l, auto&, auto&) { l = {LK::BrandPrivate, "deal", "t", "b"}; },
       "111111 ready"},
      {"private, no business scope", [](auto&, auto& l, auto&, auto&) { l = {LK::BrandPrivate, "deal", "t", ""}; },
       "011111 needs_review"},
  };
  for (const auto& r : rows) {
    // Each row starts from fresh copies, so a change made by one row cannot reach the next.
    auto e = good_evidence();
    tmpl::LicenseChoice license{LK::Cleared, "made in house", "", ""};
    std::string reviewer = "curator";
    auto proposal = rich_proposal();
    r.change(e, license, reviewer, proposal);
    EXPECT_EQ(readiness(build(e, license, reviewer, {}, proposal)), r.readiness) << r.what;
  }
}

TEST(BuildManifest, WrittenValues) {
  auto e = good_evidence();
  e.diff_vs_composite = 0.123456;
  e.format = tmpl::ManifestSourceFormat::Psb;
  e.color_mode = tmpl::ManifestSourceColorMode::Grayscale;
  // Tags are sorted, duplicates dropped and each cut to 40 characters, so these four become three.
  std::vector<std::string> tags = {"b", "a", "b", std::string(50, 't')};
  auto m = build(e, {tmpl::LicenseChoice::Kind::BrandPrivate, "deal", "t1", "b1"}, "curator", tags);
  // The difference is rounded to four decimals: 0.123456 becomes 0.1235.
  EXPECT_EQ(m["reference_render"]["diff_vs_composite"].get<double>(), 0.1235);
  EXPECT_EQ(m["source"]["format"], "psb");
  EXPECT_EQ(m["source"]["color_mode"], "grayscale");
  EXPECT_EQ(m["tags"], nlohmann::json({"a", "b", std::string(40, 't')}));
  EXPECT_EQ(m["license"], nlohmann::json({{"status", "brand_private"}, {"evidence", "deal"}, {"brand_scope", "t1"},
                                          {"business_scope", "b1"}}));
  EXPECT_EQ(m["readiness"]["reviewed_at"], "2026-01-01T00:00:00Z");
  tags.clear();
  // Thirty-five tags in falling order, tag134 down to tag100. Sorting must come before the cut to
  // 30: that keeps tag100 to tag129, while cutting first would leave tag105 to tag134.
  for (int i = 34; i >= 0; --i) tags.push_back("tag" + std::to_string(100 + i));
  m = build(good_evidence(), {tmpl::LicenseChoice::Kind::Cleared, "ok", "", ""}, "curator", tags);
  ASSERT_EQ(m["tags"].size(), 30u);
  EXPECT_EQ(m["tags"][0], "tag100");
  EXPECT_EQ(m["tags"][29], "tag129");
  // For a cleared licence the scope keys are left out altogether, not written as empty strings.
  EXPECT_EQ(m["license"], nlohmann::json({{"status", "cleared"}, {"evidence", "ok"}}));
}

// A stored proposal needs every one of its nine keys: an absent list is not an empty one.
TEST(ProposalText, RequiredMembers) {
  // Four of the nine keys, shared by most rows, which spell out the other five around them.
  const std::string lists = R"("formats":[],"slots":[],"remove_layers":[],"recolor":[])";
  struct Row {
    std::string text, error;
  };
  // An empty title is valid, since only the key has to be there, and an unknown key such as
  // "evidence" is ignored. With several keys absent the error names one: families before layers,
  // and title_fa for an empty object.
  const Row rows[] = {
      {R"({"title_fa":"","width":1080,"height":1350,)" + lists + R"(,"families":[],"layers":[]})", ""},
      {R"({"title_fa":"t","width":1,"height":1,)" + lists + R"(,"families":[],"layers":[],"evidence":{}})", ""},
      {R"({"title_fa":"t","width":1,"height":1,)" + lists + R"(,"layers":[]})", "missing field `families`"},
      {R"({"title_fa":"t","width":1,"height":1,)" + lists + R"(,"families":["Vazir"]})", "missing field `layers`"},
      {R"({"title_fa":"t","width":1,"height":1,)" + lists + "}", "missing field `families`"},
      {"{}", "missing field `title_fa`"},
  };
  for (const auto& r : rows) {
    auto read = pjson::from_text<tmpl::Proposal>(r.text);
    // A successful read is mapped to the empty string, so a row with no error text expects
    // success.
    EXPECT_EQ(read ? std::string() : read.error().message(), r.error) << r.text;
  }
}

TEST(CurationTemplateId, Names) {
  struct Row {
    std::string name, digest, id;
  };
  // ASCII letters are lowered, and a run of other characters between words becomes one hyphen,
  // with none left at either end. The name part is cut to 80 characters, and "tpl" stands in when
  // nothing remains, as with a wholly Persian name. The first 8 characters of the digest follow; a
  // shorter digest is used whole.
  const Row rows[] = {
      {"Summer Sale 2024", "3f9a0c11d2", "summer-sale-2024-3f9a0c11"},
      {"قالب تخفیف", "3f9a0c11d2", "tpl-3f9a0c11"},
      {std::string(100, 'A'), "3f9a0c11d2", std::string(80, 'a') + "-3f9a0c11"},
      {"--A--B--", "3f9a0c11d2", "a-b-3f9a0c11"},
      {"Sale_قالب!.v2", "abc", "sale-v2-abc"},
      {"", "", "tpl-"},
  };
  for (const auto& r : rows) EXPECT_EQ(tmpl::curation_template_id(r.name, r.digest), r.id) << r.name;
}

}  // namespace

namespace {

// The engine's warnings as it words them: what it leaves out of the picture, or draws otherwise,
// against what it says of how it read the file.
TEST(EngineWarnings, WhatTheEngineLeavesOut) {
  const struct {
    const char* warning;
    bool leaves_out;
  } cases[] = {
      {"layer \"Title\" (5): the drop shadow effect is not drawn", true},
      {"layer \"Curves 1\" (7): adjustment layers of this kind are not drawn", true},
      {"layer \"Photo\" (3): its blending ranges (blend if) are not applied", true},
      {"layer \"Glow\" (4): blend mode \"diss\" is drawn as normal", true},
      {"layer \"Title\" (5): the font B Titr is not installed; its text is not drawn", true},
      {"layer \"Arc\" (6): its text is set without its warp", true},
      {"layer \"Side\" (8): its vertical text is set in horizontal lines", true},
      {"the family B Titr is installed nowhere: the text will NOT BE SET", true},
      // A missing font's stand-in set at the style its name gives, or at the family's nearest.
      {"the font Nowhere-Bold is not installed: set in Vazir Bold, the style its name gives", false},
      {"the font Nowhere-Bold is not installed: Lalezar has no Bold face, set in Lalezar Regular, the nearest", false},
      {"block 'shmd' kept as stored, not read (2 places)", false},
      {"layer \"Band\" (9): block 'SoLd' not read (unknown version); kept as stored", false},
      // A block that changes the picture, not read, is left out of it.
      {"block 'vstk' not read (1 place): the vector stroke is not drawn", true},
      {"block 'brst' not read (2 places): what it changes in the picture is not drawn", true},
      {"layer \"Badge\" (id 4): block 'lfx2' not read (no effects); its effects are not drawn", true},
      {"layer \"Badge\": the bevel and emboss effect: its texture is not drawn", true},
      {"the file holds no stored composite", false},
      {"layer \"Band\" (9): the fill is drawn from its stored pixels", false},
      {"the CMYK document is drawn in sRGB through its own profile", false},
      // A number brought within its range is drawn.
      {"layer \"Badge\" (id 4): block 'lfx2' has numbers out of range, drawn within range: colour component 'Rd'", false},
      {"layer \"Badge\": the drop shadow effect has numbers out of range, drawn within range: angle 'lagl'", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tmpl::warning_leaves_out(c.warning), c.leaves_out) << c.warning;
}

}  // namespace
