/*
 * Checks recipes from creation to storage: the rules a recipe must pass, ids made from titles, the
 * built-in set and the JSON forms. The last part covers style hints, where pick_style_hint chooses
 * a backdrop style from the brand book, and the hint then yields seeds, a backdrop count and a
 * prompt. The rule tests start from one valid recipe and spoil a single thing, so the reported
 * field can come only from that change.
 */
#include "production/recipes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/try.hpp"
#include "production/style.hpp"

namespace {

using production::Recipe;
using Strings = std::vector<std::string>;

// Must satisfy all the rules itself, or each row built on it would report the wrong field. Its
// only kind is post and it has no scenario.
Recipe valid() { return production::new_builtin_recipe("my-recipe", "t", {"post"}, std::nullopt); }

// Applies one change to a fresh valid recipe, so rows cannot affect each other.
template <class F>
Recipe with(F change) {
  Recipe r = valid();
  change(r);
  return r;
}

// Gives n different short keys, k0, k1 and so on, so the number of answers is the only thing that
// can break a rule.
std::map<std::string, std::string> answers(std::size_t n) {
  std::map<std::string, std::string> a;
  for (std::size_t i = 0; i < n; ++i) a["k" + std::to_string(i)] = "v";
  return a;
}

TEST(Recipes, RulesInOrder) {
  struct Case {
    const char* name;
    Recipe recipe;
    // The first field that breaks a rule, or nothing for a valid recipe. Most limits are tested
    // with a pair, such as 60 and 61 characters for the id, to fix on which side the limit itself
    // falls.
    std::optional<std::string> field;
  } cases[] = {
      {"valid", valid(), std::nullopt},
      {"schema", with([](Recipe& r) { r.schema = "pelmora.recipe/1"; }), "schema"},
      {"one-letter id", with([](Recipe& r) { r.id = "a"; }), "id"},
      {"id of 60", with([](Recipe& r) { r.id = std::string(60, 'a'); }), std::nullopt},
      {"id of 61", with([](Recipe& r) { r.id = std::string(61, 'a'); }), "id"},
      {"id starting with a digit", with([](Recipe& r) { r.id = "2a"; }), "id"},
      {"id with a capital", with([](Recipe& r) { r.id = "aB"; }), "id"},
      {"blank title", with([](Recipe& r) { r.title_fa = "  "; }), "title"},
      {"title of 80 Persian letters", with([](Recipe& r) {
         // Each letter takes two bytes in UTF-8, so this title is 160 bytes long and passes only
         // if letters are counted.
         r.title_fa.clear();
         for (int i = 0; i < 80; ++i) r.title_fa += "\u0628";
       }), std::nullopt},
      {"title of 81", with([](Recipe& r) { r.title_fa = std::string(81, 't'); }), "title"},
      {"owner", with([](Recipe& r) { r.owner = "team"; }), "owner"},
      {"no kinds", with([](Recipe& r) { r.kinds.clear(); }), "kinds"},
      {"kind twice", with([](Recipe& r) { r.kinds = {"post", "post"}; }), "kinds"},
      {"unknown kind", with([](Recipe& r) { r.kinds = {"reel"}; }), "kinds"},
      {"unknown scenario", with([](Recipe& r) { r.scenario = "nope"; }), "scenario"},
      {"format the scenario lacks", with([](Recipe& r) { r.scenario = "flash_sale"; }), "scenario_formats"},
      {"12 answers", with([](Recipe& r) { r.answers = answers(12); }), std::nullopt},
      {"13 answers", with([](Recipe& r) { r.answers = answers(13); }), "answers"},
      {"40-byte key", with([](Recipe& r) { r.answers = {{std::string(40, 'k'), "v"}}; }), std::nullopt},
      {"41-byte key", with([](Recipe& r) { r.answers = {{std::string(41, 'k'), "v"}}; }), "answers"},
      {"empty key", with([](Recipe& r) { r.answers = {{"", "v"}}; }), "answers"},
      {"value of 600", with([](Recipe& r) { r.answers = {{"k", std::string(600, 'v')}}; }), std::nullopt},
      {"value of 601", with([](Recipe& r) { r.answers = {{"k", std::string(601, 'v')}}; }), "answers"},
      {"carousel templates", with([](Recipe& r) { r.templates = {{"carousel", {"t"}}}; }), "templates"},
      {"51 templates", with([](Recipe& r) { r.templates = {{"post", Strings(51, "t")}}; }), "templates"},
      {"50 templates", with([](Recipe& r) { r.templates = {{"post", Strings(50, "t")}}; }), std::nullopt},
      {"blank template id", with([](Recipe& r) { r.templates = {{"story", {" "}}}; }), "templates"},
      {"template id of 101", with([](Recipe& r) { r.templates = {{"story", {std::string(101, 't')}}}; }), "templates"},
      {"empty style id", with([](Recipe& r) { r.backdrop = production::RecipeBackdrop{"", false}; }), "backdrop"},
      {"no style id", with([](Recipe& r) { r.backdrop = production::RecipeBackdrop{}; }), std::nullopt},
      {"style id of 41", with([](Recipe& r) { r.backdrop = production::RecipeBackdrop{std::string(41, 's'), true}; }), "backdrop"},
      {"notes of 2000", with([](Recipe& r) { r.notes = std::string(2000, 'n'); }), std::nullopt},
      {"notes of 2001", with([](Recipe& r) { r.notes = std::string(2001, 'n'); }), "notes"},
  };
  // A post recipe with the story-only flash_sale scenario is reported as scenario_formats, not
  // scenario, so a caller can tell an unknown scenario from an unsuitable one.
  for (const auto& c : cases) EXPECT_EQ(production::recipe_invalid_field(c.recipe), c.field) << c.name;
}

TEST(Recipes, IdsFromTitles) {
  // Letters become lower case and each run of other characters turns into one hyphen, with none at
  // either end. A title without usable letters, or one that starts with a digit, falls back to
  // "recipe". If the id is taken, the first free number from 2 up is added: with recipe and
  // recipe-2 in use, "2025 sale" gives recipe-3.
  struct Case {
    std::string title;
    Strings used;
    const char* id;
  } cases[] = {
      {"Summer Sale 2025!", {}, "summer-sale-2025"},
      {"Summer Sale 2025!", {"summer-sale-2025"}, "summer-sale-2025-2"},
      {"Summer Sale 2025!", {"summer-sale-2025", "summer-sale-2025-2"}, "summer-sale-2025-3"},
      {"\u0641\u0631\u0648\u0634 \u0648\u06CC\u0698\u0647", {}, "recipe"},
      {"", {"recipe"}, "recipe-2"},
      {"2025 sale", {"recipe", "recipe-2"}, "recipe-3"},
      {std::string(70, 'X'), {}, nullptr},
      {"--A--", {}, "a"},
      {"Caf\u00C9 -- Lait", {}, "caf-lait"},
  };
  for (const auto& c : cases) {
    // A null id marks the long title: 70 letters are cut to 50, which leaves ten characters for a
    // number before the id limit of 60.
    const std::string want = c.id ? c.id : std::string(50, 'x');
    EXPECT_EQ(production::make_recipe_id(c.title, c.used), want) << c.title;
  }
  // A one-letter title gives an id the rules refuse.
  EXPECT_EQ(production::recipe_invalid_field(with([](Recipe& r) { r.id = production::make_recipe_id("A", {}); })), "id");
}

TEST(Recipes, BuiltIns) {
  const auto all = production::builtin_recipes();
  ASSERT_EQ(all.size(), 18u);
  EXPECT_EQ(all[0].id, "direct-post");
  EXPECT_EQ(all[1].id, "photo-carousel");
  EXPECT_EQ(all[2].id, "direct-story");
  for (const auto& r : all) {
    // The built-in recipes go through the same rules as any other, so a scenario that loses a
    // format shows up here.
    EXPECT_EQ(production::recipe_invalid_field(r), std::nullopt) << r.id;
    EXPECT_EQ(r.owner, "builtin");
    EXPECT_TRUE(r.schedule);
  }
  // Returns a copy and needs an id that exists, because the end of the list is not tested.
  auto find = [&](const char* id) { return *std::find_if(all.begin(), all.end(), [&](const Recipe& r) { return r.id == id; }); };
  EXPECT_EQ(find("scenario-lookbook").kinds, (Strings{"carousel", "post"}));
  EXPECT_EQ(find("scenario-flash-sale").kinds, (Strings{"story"}));
  // The recipe id is written with hyphens, while the scenario field keeps the scenario's own id
  // with its underscore.
  EXPECT_EQ(find("scenario-flash-sale").scenario, "flash_sale");
  EXPECT_EQ(find("scenario-free-shipping-gift").kinds, (Strings{"post", "story"}));
}

TEST(Recipes, RecordForms) {
  Recipe r = valid();
  r.schedule = false;
  // Entered out of order on purpose: the JSON text must list the keys sorted, whatever the order
  // of insertion.
  r.answers = {{"b", "2"}, {"a", "1"}};
  r.templates = {{"story", {"a"}}, {"post", {"b"}}};
  EXPECT_EQ(pjson::to_text(r),
            R"({"schema":"pelmora.recipe/2","id":"my-recipe","title_fa":"t","owner":"builtin","kinds":["post"],)"
            R"("scenario":null,"answers":{"a":"1","b":"2"},"templates":{"post":["b"],"story":["a"]},"backdrop":null,)"
            R"("schedule":false,"notes":""})");
  // A backdrop that is present but empty is written as an object with its defaults, unlike the
  // null for no backdrop.
  r.backdrop = production::RecipeBackdrop{};
  EXPECT_NE(pjson::to_text(r).find(R"("backdrop":{"style_id":null,"per_product":false})"), std::string::npos);

  // Only these five members are required. An absent schedule reads as false, although the built-in
  // recipes have it on.
  const auto minimal = pjson::from_text<Recipe>(R"({"schema":"s","id":"i","title_fa":"t","owner":"o","kinds":[]})");
  ASSERT_TRUE(minimal);
  EXPECT_TRUE(minimal->answers.empty());
  EXPECT_EQ(minimal->backdrop, std::nullopt);
  EXPECT_FALSE(minimal->schedule);

  // A recipe refuses members it does not know, so a misspelt name causes an error instead of being
  // lost.
  const auto extra = pjson::from_text<Recipe>(R"({"schema":"s","id":"i","title_fa":"t","owner":"o","kinds":[],"runs":3})");
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().message(),
            "unknown field `runs`, expected one of `schema`, `id`, `title_fa`, `owner`, `kinds`, `scenario`, `answers`, "
            "`templates`, `backdrop`, `schedule`, `notes`");

  // The same value is read as two types: RecipeBackdrop refuses the unknown key, while
  // BackdropPlan ignores it.
  const auto value = nlohmann::json::parse(R"({"style_id":"s","extra":1})");
  EXPECT_FALSE(pjson::from_value<production::RecipeBackdrop>(value));
  const auto plan = pjson::from_value<production::BackdropPlan>(value);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->style_id, "s");
  EXPECT_EQ(pjson::from_value<production::RecipeBackdrop>(nlohmann::json::parse("{}")).value(), production::RecipeBackdrop{});
  EXPECT_EQ(pjson::from_value<production::BackdropPlan>(nlohmann::json::parse("[]")).value(), production::BackdropPlan{});
  // An array fills the fields by position, and those left over keep their defaults.
  EXPECT_EQ(pjson::from_value<production::RecipeBackdrop>(nlohmann::json::parse(R"(["x"])")).value(),
            (production::RecipeBackdrop{"x", false}));
  // Leaving per_product out is allowed, but null is not a boolean.
  EXPECT_FALSE(pjson::from_value<production::RecipeBackdrop>(nlohmann::json::parse(R"({"per_product":null})")));

  // The refusals callers pass on as argument errors.
  struct Refusal {
    const char* name;
    core::Result<void, pjson::JsonError> read;
    const char* message;
  };
  // Keeps only success or error, so results of different types fit into one table. On failure the
  // error is passed on unchanged, which lets the messages be compared below.
  auto drop = [](auto r) -> core::Result<void, pjson::JsonError> {
    PELMORA_TRY(std::move(r));
    return {};
  };
  // These texts reach callers, so they are compared word for word.
  const Refusal refusals[] = {
      {"recipe array short of the five required", drop(pjson::from_text<Recipe>(R"(["pelmora.recipe/2","id","t"])")),
       "invalid length 3, expected struct Recipe with 11 elements"},
      {"backdrop plan array of three", drop(pjson::from_value<production::BackdropPlan>(nlohmann::json::parse("[null,false,1]"))),
       "invalid length 3, expected fewer elements in array"},
      {"recipe backdrop unknown key", drop(pjson::from_value<production::RecipeBackdrop>(nlohmann::json::parse(R"({"style":"x"})"))),
       "unknown field `style`, expected `style_id` or `per_product`"},
      {"backdrop plan of a number", drop(pjson::from_value<production::BackdropPlan>(nlohmann::json::parse("3"))),
       "invalid type: integer `3`, expected struct BackdropPlan"},
  };
  for (const auto& r : refusals) {
    ASSERT_FALSE(r.read) << r.name;
    EXPECT_EQ(r.read.error().message(), r.message) << r.name;
  }
  // Five elements cover the required fields, so the array form reads; the three in the table above
  // do not.
  EXPECT_TRUE(pjson::from_text<Recipe>(R"(["pelmora.recipe/2","id","t","brand",["post"]])"));
}

// With no seeds given, the hint made from this style falls back to a fixed set of four.
brand::BackdropStyle style(std::string id, std::string prompt, bool liked, std::vector<std::uint64_t> seeds = {}) {
  brand::BackdropStyle s;
  s.id = std::move(id);
  s.title_fa = "t-" + s.id;
  s.prompt_en = std::move(prompt);
  s.liked = liked;
  s.seeds = std::move(seeds);
  return s;
}

TEST(StyleHints, PickSeedsAndPrompts) {
  brand::BrandBook book;
  EXPECT_EQ(production::pick_style_hint(book, std::nullopt), std::nullopt);
  book.visual.backdrop_styles = {style("one", " warm linen., ", false), style("two", "marble", true)};
  book.visual.disliked = {" neon ", "", "clutter", "dust", "smoke"};
  // A liked style beats one listed earlier. A requested id beats both, and an unknown id is
  // treated as if none had been requested.
  EXPECT_EQ(production::pick_style_hint(book, std::nullopt)->style_id, "two");
  EXPECT_EQ(production::pick_style_hint(book, "one")->style_id, "one");
  EXPECT_EQ(production::pick_style_hint(book, "three")->style_id, "two");
  const auto one = *production::pick_style_hint(book, "one");
  EXPECT_EQ(one.prompt, "warm linen");
  // Entries are trimmed, blank ones dropped and the first three kept, so smoke does not appear.
  EXPECT_EQ(one.avoid, (Strings{"neon", "clutter", "dust"}));
  EXPECT_EQ(one.seeds, (std::vector<std::uint64_t>{1901, 2903, 3907, 4909}));
  book.visual.backdrop_styles[1].prompt_en = "  ";
  EXPECT_EQ(production::pick_style_hint(book, std::nullopt), std::nullopt);  // the other style is not tried
  // Dots and commas are not blank, so the style is accepted; trimming them from the ends then
  // leaves an empty prompt.
  book.visual.backdrop_styles = {style("dots", ".,.", false)};
  EXPECT_EQ(production::pick_style_hint(book, std::nullopt)->prompt, "");

  std::vector<std::uint64_t> seeds;
  // Without a seed per product the index runs round the list: index 4 gives the first seed again,
  // and the product id plays no part.
  for (std::uint64_t i = 0; i < 6; ++i) seeds.push_back(production::style_seed(one, i, false, "p"));
  EXPECT_EQ(seeds, (std::vector<std::uint64_t>{1901, 2903, 3907, 4909, 1901, 2903}));
  const auto a = production::style_seed(one, 0, true, "product-a");
  EXPECT_EQ(a % 2, 1u);
  // With a seed per product the index is ignored, so a product keeps its seed wherever it stands
  // in the list.
  EXPECT_EQ(a, production::style_seed(one, 5, true, "product-a"));
  EXPECT_NE(a, production::style_seed(one, 0, true, "product-b"));
  // FNV-1a 64 over the product id's bytes then the style id's, against the published values of
  // the hash ("" is the offset basis; "a" and "foobar" are the usual test vectors).
  const struct {
    std::string_view product, style;
    std::uint64_t hash;
  } hashes[] = {
      {"", "", 14695981039346656037ull},
      {"a", "", 0xaf63dc4c8601ec8cull},
      {"", "a", 0xaf63dc4c8601ec8cull},
      {"foo", "bar", 0x85944171f73967e8ull},
      {"foobar", "", 0x85944171f73967e8ull},
  };
  // The two ids are hashed with nothing between them, so foo with bar gives the same hash as
  // foobar alone.
  for (const auto& h : hashes) {
    const production::StyleHint hint{std::string(h.style), "", "p", {1}, {}};
    // Dropping 12 of the 64 bits leaves at most 52, and setting the lowest bit makes the seed odd
    // and never zero. The listed seed 1 has no influence.
    EXPECT_EQ(production::style_seed(hint, 3, true, h.product), (h.hash >> 12) | 1u) << h.product << "+" << h.style;
  }

  // One backdrop per product gives as many as asked for. Shared backdrops are limited by the four
  // seeds, since a fifth would repeat the first.
  EXPECT_EQ(production::style_backdrop_count(one, 7, true), 7u);
  EXPECT_EQ(production::style_backdrop_count(one, 7, false), 4u);
  EXPECT_EQ(production::style_backdrop_count(one, 2, false), 2u);

  const std::string words =
      "empty background for a product photo, soft even light, free space in the middle for the product, no text, "
      "no letters, no logos, no people";
  production::StyleHint two = one;
  two.avoid = {"neon", "clutter"};
  // The parts have a fixed order: style prompt, common words, the vertical note for a story, then
  // what to avoid.
  EXPECT_EQ(production::style_backdrop_prompt(two, "story"), "warm linen, " + words + ", vertical composition, without neon, clutter");
  two.avoid.clear();
  // With nothing to avoid, the whole "without" part goes, leaving no trailing comma.
  EXPECT_EQ(production::style_backdrop_prompt(two, "post"), "warm linen, " + words);
}

}  // namespace
