/*
 * Checks the rules for a recipe, which holds a user's changes to a template, and for the project
 * state that stores the current recipe with its undo and redo lists. Recipes are first judged
 * against slots and a manifest, then states are parsed, edited and written back as JSON. The
 * history tests rely on both directions agreeing: what is serialized must parse to an equal state,
 * unless the size bound forced old entries out. Trimming happens only in the written text, so the
 * state in memory can hold more than what is read back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "fixtures.hpp"
#include "json/engine.hpp"
#include "template/project.hpp"

namespace {

using tmpl::Recipe;
using tmpl::Slot;

// Sixty-four lower-case hex digits, the only stem accepted below for an input file's name.
const std::string kHex(64, 'e');

// Builds `n` Arabic letters of two bytes each, with a tatweel (a stretching mark) after every
// second one if asked. `persian(10, true)` has marks after positions 1, 3, 5, 7 and 9: fifteen
// code points in thirty bytes.
std::string persian(std::size_t n, bool tatweel = false) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += tatweel && i % 2 ? "\xD8\xA8\xD9\x80" : "\xD8\xA8";
  return s;
}

TEST(RecipeRules, TextFitsSlot) {
  Slot ten;
  ten.max_chars = 10;
  Slot two_lines;
  two_lines.max_chars = 100;
  two_lines.lines = 2;
  const Slot none;  // no max_chars: only the empty text
  // The slot is held by reference, so the slots above must outlive the table.
  struct Row {
    const Slot& slot;
    std::string text;
    bool fits;
  };
  // The limit counts letters, neither bytes nor tatweels. Carriage return, tab, DEL and U+0085
  // (the bytes C2 85) are refused whatever the length, and so is text that is not UTF-8.
  const Row rows[] = {
      {ten, persian(10, true), true},   // ten letters, five tatweels
      {ten, persian(11), false},
      {ten, "", true},
      {none, "", true},
      {none, "a", false},
      {ten, "a\rb", false},
      {ten, "a\tb", false},
      {ten, "a\xC2\x85", false},
      {ten, "a\x7F", false},
      {two_lines, "a\nb", true},
      {two_lines, "a\nb\nc", false},
      {two_lines, "a\nb\n", false},  // a line feed at the end starts a further line
      {ten, "a\nb\nc\nd", true},     // no `lines`: any number of lines
      {ten, "\xFF", false},
  };
  for (const auto& r : rows) EXPECT_EQ(tmpl::text_fits_slot(r.slot, r.text), r.fits) << r.text;
}

TEST(RecipeRules, NamesColoursAndKinds) {
  // The match is exact: the stems of 63 and 65 digits fail, as do capitals, a folder in front and
  // a second extension.
  const std::pair<std::string, bool> names[] = {
      {kHex + ".jpeg", true}, {kHex + ".jpg", true},  {kHex + ".png", true},        {kHex + ".webp", true},
      {std::string(64, 'E') + ".jpg", false},         {kHex + ".JPG", false},       {kHex + ".gif", false},
      {"a/" + kHex + ".jpg", false},                  {kHex + ".jpg.png", false},   {kHex.substr(1) + ".jpg", false},
      {kHex + "e.jpg", false},                        {kHex, false},
  };
  for (const auto& [n, ok] : names) EXPECT_EQ(tmpl::is_input_file_name(n), ok) << n;
  const std::pair<const char*, bool> colours[] = {{"#a0b1c2", true}, {"#A0B1C2", false}, {"a0b1c2", false},
                                                  {"#a0b1c", false}, {"#a0b1c2d", false}, {"#g0b1c2", false}};
  for (const auto& [c, ok] : colours) EXPECT_EQ(tmpl::is_hex_colour(c), ok) << c;

  using SK = tmpl::SlotKind;
  // The rule is not symmetric: a pixel slot also takes a smart object, but a smart-object slot
  // does not take a pixel layer. Kind names are compared with their case.
  const std::tuple<SK, const char*, bool> kinds[] = {
      {SK::Type, "Type", true},          {SK::Type, "type", false},        {SK::SmartObject, "Smart Object", true},
      {SK::SmartObject, "Pixel", false}, {SK::Pixel, "Pixel", true},       {SK::Pixel, "Smart Object", true},
      {SK::Fill, "Fill", true},          {SK::Fill, "Solid Color", true},  {SK::Fill, "Solid Color Fill", true},
      {SK::Fill, "Solid Colour", false},
  };
  for (const auto& [k, kind, ok] : kinds) EXPECT_EQ(tmpl::layer_kind_matches(k, fixtures::layer(1, "n", kind)), ok) << kind;
}

TEST(RecipeRules, PictureFocus) {
  Slot s;
  tmpl::SlotImage image{kHex + ".jpg", std::nullopt};
  // With no focus on the slot or on the picture there is none at all, rather than a default
  // centre.
  EXPECT_FALSE(tmpl::picture_focus(s, image));
  s.focus = tmpl::SlotFocus::Bottom;
  // The slot's word becomes a point in fractions of the picture: half way across, and 1.0 down for
  // the bottom edge.
  EXPECT_EQ(tmpl::picture_focus(s, image), (media::Focus{0.5F, 1.0F}));
  image.focus = media::Focus{0.1F, 0.2F};
  // A focus chosen for the picture wins over the slot's own.
  EXPECT_EQ(tmpl::picture_focus(s, image), image.focus);
}

TEST(ValidateRecipe, Table) {
  const tmpl::Manifest m = fixtures::manifest();  // slots: title (type, 30), photo (pixel), logo, band (fill); recolor primary
  const tmpl::SlotImage pic{kHex + ".jpg", std::nullopt};
  struct Row {
    const char* what;
    // Makes one change to an empty recipe, so a row's result depends on that change alone.
    std::function<void(Recipe&)> fill;
    bool valid;
  };
  // NaN is false in every ordered comparison, so a test of the form `x < 0 || x > 1` would let it
  // through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The limits come from the fixture's manifest: the title takes 30 characters, so 31 fail, and
  // the photo may be hidden while the logo may not. Hiding a slot and filling it in the same
  // recipe is a contradiction and is refused. A palette name counts only if something in the
  // manifest is recoloured with it.
  const Row rows[] = {
      {"empty", [](Recipe&) {}, true},
      {"a title", [](Recipe& r) { r.texts["title"] = "Sale"; }, true},
      {"a title too long", [](Recipe& r) { r.texts["title"] = std::string(31, 'a'); }, false},
      {"a text for a picture slot", [](Recipe& r) { r.texts["photo"] = "x"; }, false},
      {"a text for no slot", [](Recipe& r) { r.texts["nope"] = ""; }, false},
      {"a photo", [&](Recipe& r) { r.images["photo"] = pic; }, true},
      {"a logo with focus (0, 1)", [&](Recipe& r) { r.images["logo"] = {pic.file, media::Focus{0.0F, 1.0F}}; }, true},
      {"focus 1.0001", [&](Recipe& r) { r.images["logo"] = {pic.file, media::Focus{1.0001F, 0.5F}}; }, false},
      {"focus NaN", [&](Recipe& r) { r.images["logo"] = {pic.file, media::Focus{0.5F, nan}}; }, false},
      {"a picture for the title", [&](Recipe& r) { r.images["title"] = pic; }, false},
      {"a picture badly named", [&](Recipe& r) { r.images["photo"] = {"photo.jpg", std::nullopt}; }, false},
      {"a hidden photo", [](Recipe& r) { r.hidden.insert("photo"); }, true},
      {"a hidden photo with a picture", [&](Recipe& r) { r.hidden.insert("photo"); r.images["photo"] = pic; }, false},
      {"a hidden logo", [](Recipe& r) { r.hidden.insert("logo"); }, false},
      {"a fill", [](Recipe& r) { r.fills["band"] = "#112233"; }, true},
      {"a fill in capitals", [](Recipe& r) { r.fills["band"] = "#AABBCC"; }, false},
      {"a fill without #", [](Recipe& r) { r.fills["band"] = "112233"; }, false},
      {"a fill for the title", [](Recipe& r) { r.fills["title"] = "#112233"; }, false},
      {"palette primary", [](Recipe& r) { r.palette["primary"] = "#000000"; }, true},
      {"palette accent, unused", [](Recipe& r) { r.palette["accent"] = "#000000"; }, false},
      {"palette Primary", [](Recipe& r) { r.palette["Primary"] = "#000000"; }, false},
      {"palette colour bad", [](Recipe& r) { r.palette["primary"] = "#00000"; }, false},
  };
  for (const auto& r : rows) {
    Recipe recipe;
    r.fill(recipe);
    EXPECT_EQ(tmpl::validate_recipe(m, recipe).has_value(), r.valid) << r.what;
  }
  // With no slots and nothing to recolour, only a recipe that asks for nothing passes. The palette
  // entry that was valid in the table now fails.
  tmpl::Manifest bare = m;
  bare.slots.clear();
  bare.recolor.clear();
  EXPECT_TRUE(tmpl::validate_recipe(bare, Recipe{}));
  Recipe palette;
  palette.palette["primary"] = "#000000";
  EXPECT_EQ(tmpl::validate_recipe(bare, palette).error().code(), "template.recipe_invalid");
}

TEST(ProjectStateText, Reading) {
  struct Row {
    const char* text;
    bool read;
  };
  // Strictness differs by level. The state, the recipe and a picture entry refuse repeated names,
  // and the first two unknown ones, while the map of texts lets the last duplicate win and a focus
  // ignores extra members. A null is accepted for a focus but not for texts. In the last row the
  // raw literal keeps `\xff` as four characters, which is no JSON escape.
  const Row rows[] = {
      {R"({"recipe":{}})", true},
      {R"({"recipe":{},"undo":[],"redo":[]} )", true},
      {R"({"undo":[]})", false},
      {R"({"recipe":{},"recipe":{}})", false},
      {R"({"recipe":{"texts":{"a":"1","a":"2"}}})", true},
      {R"({"recipe":{"texts":null}})", false},
      {R"({"recipe":{"texts":{"a":null}}})", false},
      {R"({"recipe":{"other":{}}})", false},
      {R"({"recipe":{},"x":1})", false},
      {R"({"recipe":{"images":{"p":{"file":"f","focus":null}}}})", true},
      {R"({"recipe":{"images":{"p":{"file":"f","focus":{"x":0.5,"y":1,"z":2}}}}})", true},
      {R"({"recipe":{"images":{"p":{"file":"f","focus":{"x":0.5}}}}})", false},
      {R"({"recipe":{"images":{"p":{"focus":null}}}})", false},
      {R"({"recipe":{"images":{"p":{"file":"f","file":"g"}}}})", false},
      {R"({"recipe":{"hidden":["b","a","b"]}})", true},
      {R"({"recipe":{}} x)", false},
      {"\xEF\xBB\xBF{\"recipe\":{}}", false},
      {R"({"recipe":{"texts":{"a":"\xff"}}})", false},
  };
  for (const auto& r : rows) EXPECT_EQ(tmpl::parse_project_state(r.text).has_value(), r.read) << r.text;

  const auto s = tmpl::parse_project_state(
      R"({"recipe":{"texts":{"a":"1","a":"2"},"images":{"p":{"file":"f","focus":{"x":0.5,"y":1,"z":2}}},"hidden":["b","a","b"]}})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->recipe.texts.at("a"), "2");
  EXPECT_EQ(s->recipe.images.at("p").focus, (media::Focus{0.5F, 1.0F}));
  EXPECT_TRUE(s->undo.empty());
  // Writing normalizes what was read: the extra `z` is gone, the whole number 1 becomes 1.0,
  // `hidden` is sorted without its duplicate, and members that were absent appear empty.
  EXPECT_EQ(tmpl::serialize_project_state(*s).value(),
            R"({"recipe":{"texts":{"a":"2"},"images":{"p":{"file":"f","focus":{"x":0.5,"y":1.0}}},"fills":{},"palette":{},"hidden":["a","b"]},"undo":[],"redo":[]})");
  // An empty `hidden` is left out, while the four maps are written even when empty.
  EXPECT_EQ(pjson::to_text(Recipe{}), R"({"texts":{},"images":{},"fills":{},"palette":{}})");
  Recipe pic;
  pic.images["p"] = {"f", std::nullopt};
  EXPECT_EQ(pjson::to_text(pic), R"({"texts":{},"images":{"p":{"file":"f","focus":null}},"fills":{},"palette":{}})");
  EXPECT_EQ(tmpl::parse_project_state(std::string(tmpl::kMaxProjectStateBytes + 1, ' ')).error().code(),
            "template.project_damaged");
}

// Recipes told apart by their title, so a position in the history can be read from its number.
Recipe numbered(int i) {
  Recipe r;
  r.texts["title"] = std::to_string(i);
  return r;
}

TEST(ProjectStateHistory, EditsUndoRedo) {
  tmpl::ProjectState s;
  EXPECT_FALSE(tmpl::apply_edit(s, Recipe{}));  // equal to the current one
  // Each edit pushes the recipe it replaces: the empty one, then 1 to 50. That makes 51 entries,
  // one over the limit of fifty, so the oldest is dropped.
  for (int i = 1; i <= 51; ++i) ASSERT_TRUE(tmpl::apply_edit(s, numbered(i)));
  EXPECT_EQ(s.undo.size(), 50u);
  EXPECT_EQ(s.undo.front(), numbered(1));  // the recipe the project started with is gone
  EXPECT_EQ(s.recipe, numbered(51));
  ASSERT_TRUE(tmpl::undo(s));
  EXPECT_EQ(s.recipe, numbered(50));
  // Undo moves the current recipe to the redo list instead of discarding it.
  EXPECT_EQ(s.redo, std::vector<Recipe>{numbered(51)});
  EXPECT_FALSE(tmpl::apply_edit(s, numbered(50)));
  EXPECT_EQ(s.redo.size(), 1u);  // a no-op edit keeps redo
  // One undo has been used, so 49 entries remain. These calls use them up, and the next one
  // returns false and leaves the state alone.
  for (int i = 0; i < 49; ++i) ASSERT_TRUE(tmpl::undo(s));
  EXPECT_FALSE(tmpl::undo(s));
  EXPECT_EQ(s.recipe, numbered(1));
  EXPECT_EQ(s.redo.size(), 50u);
  ASSERT_TRUE(tmpl::redo(s));
  EXPECT_EQ(s.recipe, numbered(2));
  // A real edit starts a new branch, so the recipes waiting in redo no longer apply and are
  // cleared.
  ASSERT_TRUE(tmpl::apply_edit(s, numbered(99)));
  EXPECT_TRUE(s.redo.empty());
  EXPECT_FALSE(tmpl::redo(s));
  // The state reads back as it was written.
  EXPECT_EQ(tmpl::parse_project_state(tmpl::serialize_project_state(s).value()).value(), s);
}

TEST(ProjectStateHistory, OversizeTrim) {
  // Forty long texts per recipe: fifty of them pass the bound, so the oldest history goes.
  auto big = [](int i) {
    Recipe r;
    // About 24,000 bytes of text per recipe. The letter changes with `i`, so neighbouring recipes
    // differ and `apply_edit` does not take them for no-ops.
    for (int k = 0; k < 40; ++k) r.texts["t" + std::to_string(k)] = std::string(600, static_cast<char>('a' + i % 26));
    return r;
  };
  tmpl::ProjectState s;
  for (int i = 0; i < 45; ++i) tmpl::apply_edit(s, big(i));
  // Leaves 35 entries in undo and 10 in redo. Both are under the limit of fifty, so anything
  // missing later was dropped for size.
  for (int i = 0; i < 10; ++i) tmpl::undo(s);
  const auto text = tmpl::serialize_project_state(s);
  ASSERT_TRUE(text);
  EXPECT_LE(text->size(), tmpl::kMaxProjectStateBytes);
  const auto back = tmpl::parse_project_state(*text).value();
  EXPECT_EQ(back.recipe, s.recipe);
  EXPECT_EQ(back.redo, s.redo);  // redo is kept while dropping undo is enough
  // The state passed in keeps its whole history; only the text is shorter.
  ASSERT_LT(back.undo.size(), s.undo.size());
  EXPECT_EQ(back.undo.back(), s.undo.back());  // the newest undo entries stay
  // The extra 1 below stands for the comma between entries. The check shows that trimming stops as
  // soon as the text fits.
  const std::size_t one = pjson::to_text(big(0)).size();
  EXPECT_GT(text->size() + one + 1, tmpl::kMaxProjectStateBytes);  // no further entry would fit

  // Only redo left to drop.
  tmpl::ProjectState r;
  // Undo is empty here, so the space has to come from redo, whose last entry must survive.
  r.recipe = big(0);
  for (int i = 0; i < 45; ++i) r.redo.push_back(big(i));
  const auto redo_text = tmpl::serialize_project_state(r).value();
  const auto redo_back = tmpl::parse_project_state(redo_text).value();
  EXPECT_TRUE(redo_back.undo.empty());
  EXPECT_EQ(redo_back.redo.back(), r.redo.back());

  // A state of exactly the bound is written and read as it is.
  tmpl::ProjectState exact;
  exact.recipe.texts["t"] = "";
  // The size of everything but the text itself. An `x` needs no escaping, so each one adds exactly
  // one byte and the fill lands on the bound.
  const std::size_t base = tmpl::serialize_project_state(exact).value().size();
  exact.recipe.texts["t"] = std::string(tmpl::kMaxProjectStateBytes - base, 'x');
  const auto exact_text = tmpl::serialize_project_state(exact).value();
  EXPECT_EQ(exact_text.size(), tmpl::kMaxProjectStateBytes);
  EXPECT_EQ(tmpl::parse_project_state(exact_text).value(), exact);
  // A trailing space is otherwise accepted, as the reading table shows, so only the size can
  // refuse this one.
  EXPECT_EQ(tmpl::parse_project_state(exact_text + " ").error().code(), "template.project_damaged");

  // A recipe that is too large alone.
  tmpl::ProjectState huge;
  // The text alone fills the bound, and with the JSON around it the state is too large with no
  // history left to drop. Writing blames the recipe, whereas reading an oversized state reports a
  // damaged project.
  huge.recipe.texts["t"] = std::string(tmpl::kMaxProjectStateBytes, 'x');
  EXPECT_EQ(tmpl::serialize_project_state(huge).error().code(), "template.recipe_invalid");
}

TEST(ProjectStateHistory, TrimOfAVeryLongHistory) {
  // A stored state of the largest size whose history is hundreds of thousands of empty recipes
  // ("{}" read, 47 bytes written): nearly all of them go, in a time linear in their number.
  std::string text = R"({"recipe":{},"undo":[)";
  while (text.size() < tmpl::kMaxProjectStateBytes - 8) text += "{},";
  // The loop stops 6 to 8 bytes short of the bound. These four close the list with an entry that
  // has no comma after it, so the text stays 2 to 4 bytes under and can still be read.
  text += "{}]}";
  // Reading does not apply the limit of fifty entries, which belongs to editing; here size is what
  // bounds the history.
  const auto s = tmpl::parse_project_state(text).value();
  const auto started = std::chrono::steady_clock::now();
  const auto written = tmpl::serialize_project_state(s);
  // A generous limit for a linear pass. Writing the whole state again after each dropped entry
  // would take time quadratic in their number.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_TRUE(written);
  EXPECT_LE(written->size(), tmpl::kMaxProjectStateBytes);
  const std::size_t one = pjson::to_text(Recipe{}).size();
  EXPECT_GT(written->size() + one + 1, tmpl::kMaxProjectStateBytes);  // no further entry would fit
}

}  // namespace
