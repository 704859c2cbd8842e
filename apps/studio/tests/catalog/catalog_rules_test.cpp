// The catalogue's pure rules: text cleaning and base colours, the folder selection, the vision
// answer, the grouping (model answer and fallback), the tidying and the check of an edited product.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context/catalog/catalog_rules.hpp"

namespace studio {
namespace {

using workspace::ProductInput;
using workspace::ProductPhoto;
using Strings = std::vector<std::string>;
using Numbers = std::vector<std::uint64_t>;

// The zero-width non-joiner is written as an escape because it cannot be seen in the source. The
// spelling with a plain blank is a different string.
const std::string kBrown = "قهوه\u200cای";
const std::string kNavy = "سرمه\u200cای";

// The details are built from f.product, not from the argument, which has been moved from by then.
// Tests that expect "d:" and a name rely on this.
PhotoFacts facts(std::string product, std::string category, Strings colors, std::string view = "full",
                 std::string mark = "") {
  PhotoFacts f;
  f.product = std::move(product);
  f.category = std::move(category);
  f.colors = std::move(colors);
  f.details = "d:" + f.product;
  f.view = std::move(view);
  f.mark = std::move(mark);
  return f;
}

Strings paths(const ProductInput& p) {
  Strings out;
  for (const ProductPhoto& photo : p.photos) out.push_back(photo.rel_path);
  return out;
}

// Reduces products to their photo paths, so a comparison checks membership, the order of the
// products and the order of photos inside each, but no colours, notes or positions.
std::vector<Strings> product_paths(const std::vector<ProductInput>& products) {
  std::vector<Strings> out;
  for (const ProductInput& p : products) out.push_back(paths(p));
  return out;
}

TEST(CatalogText, CleanTextTrimsDropsControlsAndCountsCharacters) {
  struct Row {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  // Controls are dropped, not turned into blanks, so a tab between a and b joins them. That
  // includes the two-byte ones U+0085 and U+009F. The limit counts characters: three Persian
  // letters are six bytes. An invalid byte becomes U+FFFD, which is one character of the result.
  const Row rows[] = {
      {"  a\tb  ", 10, "ab"},
      {"\x01x\x7f" "y\xc2\x85z\xc2\x9f", 10, "xyz"},
      {"کیف چرمی", 3, "کیف"},
      {"\n\n", 5, ""},
      {"abc", 0, ""},
      {"a\xff", 5, "a\xef\xbf\xbd"},
  };
  for (const Row& r : rows) EXPECT_EQ(clean_text(r.in, r.limit), r.out) << r.in;
}

TEST(CatalogText, BaseColourFoldsToTheEarliestSynonym) {
  struct Row {
    std::string in;
    std::string out;
  };
  // The place in the text decides, not the order of some colour list: "blue black" gives blue, and
  // white before black gives white. A synonym is found inside a longer word too, as in "darkred".
  // Brown written with a blank becomes the spelling with the non-joiner. An unknown colour is
  // kept, trimmed and cut to 30 characters.
  const Row rows[] = {
      {"Light Gray", "طوسی"},
      {"سفید و مشکی", "سفید"},
      {"blue black", "آبی"},
      {"قهوه ای سوخته", kBrown},
      {"قهوه\u200cای", kBrown},
      {"NAVY", kNavy},
      {"darkred", "قرمز"},
      {" fuchsia ", "fuchsia"},
      {"", ""},
      {std::string(40, 'q'), std::string(30, 'q')},
  };
  for (const Row& r : rows) EXPECT_EQ(base_colour(r.in), r.out) << r.in;
}

TEST(CatalogText, MatchKeyKeepsLettersAndDigitsLowerCased) {
  EXPECT_EQ(match_key("Blue Shirt"), "blueshirt");
  EXPECT_EQ(match_key("blue-shirt!"), "blueshirt");
  // The blank goes, but the Persian digit stays, so numbered models keep separate keys.
  EXPECT_EQ(match_key("مانتو ۲"), "مانتو۲");
  EXPECT_EQ(match_key("İx"), "i\u0307x") << "a lower case of several characters gives all";
  EXPECT_TRUE(same_key("Blue Shirt", "blue-shirt"));
  // Keys must be equal as a whole; a plural is another key.
  EXPECT_FALSE(same_key("blue shirt", "blue shirts"));
}

TEST(CatalogColours, MainColoursCountBaseNames) {
  // Black in English and in Persian fold to one base name with two votes, which puts it ahead of
  // white with one. The photo with a blank colour does not vote.
  const std::vector<ProductPhoto> voting{{"a", "black", 0}, {"b", "سیاه", 1}, {"c", "white", 2}, {"d", "", 3}};
  EXPECT_EQ(main_colours(voting, {"قرمز"}), (Strings{"مشکی", "سفید"})) << "photo colours win over the list";
  const std::vector<ProductPhoto> blank{{"a", "", 0}};
  // With no photo colour to count, the list votes instead: "blue" and its Persian name make two,
  // so blue passes navy although navy is listed first. Navy and orange, with one vote each, stay
  // in list order.
  EXPECT_EQ(main_colours(blank, {"navy", "blue", "نارنجی", "آبی"}), (Strings{"آبی", kNavy, "نارنجی"}));
  EXPECT_EQ(main_colours({}, {"red", "blue", "green", "gold"}), (Strings{"قرمز", "آبی", "سبز"})) << "three at most";
  EXPECT_TRUE(main_colours({}, {}).empty());
}

TEST(CatalogColours, ViewLabels) {
  struct Row {
    std::string name;
    bool label;
  };
  // An English view word counts at the start of the name, in any case and even inside a longer
  // word, so "detailed bag" is a label and "bag detail" is not. A Persian one also counts in
  // brackets after a product name.
  const Row rows[] = {
      {"Close-up of the bag", true}, {"  CLOSE-UP", true}, {"کیف (جزئیات)", true}, {"نمای نزدیک", true},
      {"کیف چرم", false},           {"detailed bag", true}, {"bag detail", false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_view_label(r.name), r.label) << r.name;
}

// ---- selection ----

media::FolderPictureList listing(std::vector<std::pair<std::string, std::optional<media::SkipReason>>> entries,
                                 bool truncated = false) {
  // Sizes run from 100 in listing order, so the entry at index i has size 100 + i. Tests use this
  // to tell whether a stored description still fits its file.
  media::FolderPictureList out;
  std::uint64_t size = 100;
  for (auto& [rel, reason] : entries) out.files.push_back({rel, size++, reason});
  out.truncated = truncated;
  return out;
}

TEST(CatalogSelection, PartsCountsAndFilter) {
  using media::SkipReason;
  // Two of the five pictures are marked as no product photos, one in men and one in women. The
  // listing is cut short, which every row must report as incomplete.
  const auto list = listing({{"a.jpg", std::nullopt},
                             {"men/1.jpg", std::nullopt},
                             {"men/s.png", SkipReason::Screen},
                             {"women/1.jpg", std::nullopt},
                             {"women/d.jpg", SkipReason::Design}},
                            true);
  struct Row {
    // No filter means every part, while an empty filter means none; the two must not be mixed up.
    // A name that is not in the listing, such as "shoes", is ignored.
    std::optional<Strings> filter;
    bool with_left_out;
    Strings chosen_paths;
    std::vector<bool> chosen;  // "", men, women
  };
  const Row rows[] = {
      {std::nullopt, false, {"a.jpg", "men/1.jpg", "women/1.jpg"}, {true, true, true}},
      {Strings{}, false, {}, {false, false, false}},
      {Strings{"men", "shoes"}, false, {"men/1.jpg"}, {false, true, false}},
      {Strings{"men"}, true, {"men/1.jpg", "men/s.png"}, {false, true, false}},
  };
  for (const Row& r : rows) {
    const PhotoSelection s = select_catalog_photos(list, r.filter, r.with_left_out, 300);
    Strings got;
    for (const auto& p : s.photos) got.push_back(p.rel_path);
    EXPECT_EQ(got, r.chosen_paths);
    ASSERT_EQ(s.scan.parts.size(), 3U) << "a filter adds no part of its own";
    EXPECT_EQ(s.scan.parts[0].name, "");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.scan.parts[i].chosen, r.chosen[i]) << i;
    EXPECT_EQ(s.scan.described, r.chosen_paths.size());
    // The counts and examples of left-out pictures describe the whole listing, so they stay the
    // same in each row, even where the filter hides a part or with_left_out takes the screen
    // picture in.
    EXPECT_EQ(s.scan.not_product, 2U);
    EXPECT_EQ(s.scan.parts[1].not_product, 1U);
    EXPECT_EQ(s.scan.parts[1].photos, 1U);
    EXPECT_EQ(s.scan.with_left_out, r.with_left_out);
    EXPECT_TRUE(s.scan.incomplete);
    EXPECT_EQ(s.scan.examples, (std::vector<LeftOutPhoto>{{"men/s.png", "screen"}, {"women/d.jpg", "design"}}));
  }
  // The second photo is also the second entry listed, hence 100 + 1.
  EXPECT_EQ(select_catalog_photos(list, std::nullopt, false, 300).photos[1].size, 101U);
}

// A run takes the photos no product holds yet first, then the others, each in listing order, so
// that runs over the same parts reach every photo; what it leaves out is counted, those no product
// holds apart. What the listing saw is handed on for the folder's earlier products: the chosen
// parts whole (every part without a filter) unless the listing was cut short.
TEST(CatalogSelection, PhotosNoProductHoldsComeFirst) {
  using media::SkipReason;
  const std::vector<std::pair<std::string, std::optional<SkipReason>>> entries = {
      {"a.jpg", std::nullopt},     {"b.jpg", std::nullopt},     {"men/1.jpg", std::nullopt}, {"men/2.jpg", std::nullopt},
      {"men/3.jpg", std::nullopt}, {"women/1.jpg", std::nullopt}, {"women/s.png", SkipReason::Screen}};
  FolderHeld held;
  held.in_products = {"a.jpg", "men/1.jpg"};
  // A stored description counts only while its size matches. a.jpg is listed first, so its size is
  // 100 and it fits; men/2.jpg is the fourth, so its size is 103 and the stored 1 does not fit.
  held.described = {{"a.jpg", {100, {}}}, {"men/2.jpg", {1, {}}}};  // men/2.jpg has changed since
  struct Row {
    std::optional<Strings> filter;
    bool with_left_out;
    std::uint64_t limit;
    bool truncated;
    Strings photos;
    std::uint64_t over_limit, over_limit_new, known;
    bool whole_folder;
    Strings sections;
  };
  // Six photos are usable and four are in no product: b, men/2, men/3 and women/1. A limit of 4
  // takes just these and leaves two held ones. A limit of 5 adds a.jpg, the first held one, which
  // returns to its listing place and is the one known photo. A limit of 3 leaves three, of which
  // women/1.jpg is new.
  const Row rows[] = {
      {std::nullopt, false, 4, false, {"b.jpg", "men/2.jpg", "men/3.jpg", "women/1.jpg"}, 2, 0, 0, true, {"", "men", "women"}},
      {std::nullopt, false, 5, false, {"a.jpg", "b.jpg", "men/2.jpg", "men/3.jpg", "women/1.jpg"}, 1, 0, 1, true, {"", "men", "women"}},
      {std::nullopt, false, 3, true, {"b.jpg", "men/2.jpg", "men/3.jpg"}, 3, 1, 0, false, {}},
      {Strings{"women"}, true, 300, false, {"women/1.jpg", "women/s.png"}, 0, 0, 0, false, {"women"}},
  };
  for (const Row& r : rows) {
    // The limit differs in each row, so it is enough to tell which row failed.
    SCOPED_TRACE(r.limit);
    const PhotoSelection s = select_catalog_photos(listing(entries, r.truncated), r.filter, r.with_left_out, r.limit, held);
    Strings got;
    for (const auto& p : s.photos) got.push_back(p.rel_path);
    EXPECT_EQ(got, r.photos);
    EXPECT_EQ(s.scan.described, r.photos.size());
    EXPECT_EQ(s.scan.over_limit, r.over_limit);
    EXPECT_EQ(s.scan.over_limit_new, r.over_limit_new);
    EXPECT_EQ(s.scan.known, r.known);
    // A cut listing cannot show that a picture is gone, so it reports neither a whole folder nor
    // complete sections. A filter gives its own section but not the whole folder.
    EXPECT_EQ(s.listed.whole_folder, r.whole_folder);
    EXPECT_EQ(s.listed.sections, r.sections);
    // Seven pictures are listed in all and two in women. Neither the limit nor a cut listing makes
    // this list shorter.
    EXPECT_EQ(s.listed.pictures.size(), r.filter ? 2U : 7U) << "the chosen parts' pictures, left-out ones too";
  }
  const PhotoSelection men = select_catalog_photos(listing(entries), std::nullopt, false, 4, held);
  // Described counts per part follow what was taken: men/2.jpg and men/3.jpg here, and b.jpg alone
  // in the unnamed part, because a.jpg and men/1.jpg are held and over the limit.
  EXPECT_EQ(men.scan.parts[1].described, 2U);
  EXPECT_EQ(men.scan.parts[0].described, 1U);
}

TEST(CatalogSelection, LimitAndExamples) {
  std::vector<std::pair<std::string, std::optional<media::SkipReason>>> entries;
  for (int i = 0; i < 350; ++i) entries.emplace_back("p" + std::to_string(i) + ".jpg", std::nullopt);
  for (int i = 0; i < 20; ++i) entries.emplace_back("s" + std::to_string(i) + ".png", media::SkipReason::Screen);
  const PhotoSelection s = select_catalog_photos(listing(entries), std::nullopt, false, 300);
  EXPECT_EQ(s.scan.described, 300U);
  EXPECT_EQ(s.scan.over_limit, 50U);
  EXPECT_EQ(s.scan.limit, 300U);
  EXPECT_EQ(s.scan.not_product, 20U);
  // All 20 screen pictures are counted, but only the first 12 are kept as examples, in listing
  // order. Sorted by text, the twelfth would be s19.png instead of s11.png.
  ASSERT_EQ(s.scan.examples.size(), 12U);
  EXPECT_EQ(s.scan.examples.front().rel_path, "s0.png");
  EXPECT_EQ(s.scan.examples.back().rel_path, "s11.png");
  EXPECT_FALSE(s.scan.incomplete);
  const PhotoSelection empty = select_catalog_photos({}, std::nullopt, false, 300);
  // An empty listing has no parts at all, not even the unnamed one for pictures directly in the
  // folder.
  EXPECT_TRUE(empty.scan.parts.empty());
  EXPECT_EQ(empty.scan.described, 0U);
}

// ---- the vision answer ----

TEST(CatalogFacts, AnswerRows) {
  const std::string forty(40, 'x');
  struct Row {
    std::string answer;
    std::optional<PhotoFacts> out;
  };
  // The least an answer can give: a product name, with the view set to "full" and the rest left
  // empty. Rows whose extra field is ignored or means nothing expect exactly this.
  PhotoFacts base;
  base.product = "کیف";
  base.view = "full";
  auto with = [&](auto change) {
    PhotoFacts f = base;
    change(f);
    return f;
  };
  const Row rows[] = {
      {R"({"product":"کیف"})", base},
      {R"(Sure! {"product":"  کیف ","view":"Close"} hope it helps })", with([](PhotoFacts& f) { f.view = "close"; })},
      {R"({"product":"کیف","view":" جزئیات "})", with([](PhotoFacts& f) { f.view = "detail"; })},
      {R"({"product":"کیف","view":"پشت"})", with([](PhotoFacts& f) { f.view = "back"; })},
      {R"({"product":"کیف","view":"side"})", base},
      {R"({"product":"کیف","mark":"No Brand"})", base},
      {R"({"product":"کیف","mark":" N/A "})", base},
      {R"({"product":"کیف","mark":")" + std::string(45, 'M') + R"("})",
       with([](PhotoFacts& f) { f.mark = std::string(40, 'M'); })},
      {R"({"product":"کیف","tone":"#ffffff"})", base},
      {R"({"product":"کیف","colors":[""," بژ ",")" + forty + R"(","a","b","c","d","e"]})",
       with([&](PhotoFacts& f) { f.colors = {"بژ", std::string(30, 'x'), "a", "b", "c", "d"}; })},
      {R"({"product":" \u0001 "})", std::nullopt},
      {R"({"product":"x","colors":"red"})", std::nullopt},
      {"no object here", std::nullopt},
      {R"(["product"])", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(parse_photo_facts(r.answer), r.out) << r.answer;
}

TEST(CatalogFacts, DescriptionRowsAreNumberedFromTheStart) {
  // The first photo has a mark, and no row shows it. The index is a photo's place in the list, the
  // same kind of number that a group answer uses to name its photos.
  const std::vector<DescribedPhoto> photos{{"a.jpg", facts("x", "c", {"red"}, "full", "M")},
                                           {"b.jpg", facts("y", "c", {})},
                                           {"c.jpg", facts("z", "c", {})}};
  EXPECT_EQ(pjson::to_text(catalog_description_rows(photos, 0)),
            R"([{"index":0,"file":"a.jpg","product":"x","category":"c","colors":["red"],"tone":"","view":"full","details":"d:x"},)"
            R"({"index":1,"file":"b.jpg","product":"y","category":"c","colors":[],"tone":"","view":"full","details":"d:y"},)"
            R"({"index":2,"file":"c.jpg","product":"z","category":"c","colors":[],"tone":"","view":"full","details":"d:z"}])");
}

// ---- grouping ----

std::vector<DescribedPhoto> four_photos() {
  // Photos 0 and 2 have names that differ as text but share a match key, and photo 2 has neither
  // category nor colour. Photos 1 and 3 share a name, with black given in English and in Persian.
  return {{"0.jpg", facts("Blue Shirt", "پیراهن", {"blue"})},
          {"1.jpg", facts("کیف", "کیف", {"black", "white"})},
          {"2.jpg", facts("blue-shirt", "", {})},
          {"3.jpg", facts("کیف", "کیف", {"مشکی"}, "close")}};
}

TEST(CatalogGrouping, AnswerChecks) {
  const auto photos = four_photos();
  struct Row {
    std::string answer;
    std::optional<std::vector<Strings>> groups;
  };
  // An answer is taken whole or not at all: every photo must be in exactly one group, and each
  // group needs a photo and a name that is not empty after cleaning. With four photos the valid
  // numbers are 0 to 3, so 4 fails. Inside a group the photos go back to list order: [2,0] gives
  // 0, 2. Text after the object, even a stray brace, does no harm.
  const Row rows[] = {
      {R"({"groups":[{"name":"پیراهن","photos":[2,0]},{"name":"کیف","photos":[3,1]}]})",
       std::vector<Strings>{{"0.jpg", "2.jpg"}, {"1.jpg", "3.jpg"}}},
      {R"(text {"groups":[{"name":"a","photos":[0,1,2,3]}]} } trailing)", std::vector<Strings>{{"0.jpg", "1.jpg", "2.jpg", "3.jpg"}}},
      {R"({"groups":[{"name":"a","photos":[0,1,2]}]})", std::nullopt},
      {R"({"groups":[{"name":"a","photos":[0,1]},{"name":"b","photos":[1,2,3]}]})", std::nullopt},
      {R"({"groups":[{"name":"a","photos":[0,0,1,2,3]}]})", std::nullopt},
      {R"({"groups":[{"name":"a","photos":[0,1,2,3]},{"name":"b","photos":[]}]})", std::nullopt},
      {R"({"groups":[{"name":"a","photos":[0,1,2,3,4]}]})", std::nullopt},
      {R"({"groups":[{"name":" \u0002","photos":[0,1,2,3]}]})", std::nullopt},
      {R"({"groups":[{"name":"a","photos":[0,1,2,-3]}]})", std::nullopt},
      {R"({"groups":[]})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Row& r : rows) {
    const auto got = parse_group_answer(r.answer, photos);
    // Stops before the dereferences below when only one side has a value.
    ASSERT_EQ(got.has_value(), r.groups.has_value()) << r.answer;
    if (got) {
      EXPECT_EQ(product_paths(*got), *r.groups) << r.answer;
    }
  }
}

TEST(CatalogGrouping, GroupFieldsColoursAndPropNote) {
  const auto photos = four_photos();
  // The keys of photo_colors are photo numbers written as text. The group lists photo 2 first, yet
  // photo 0 supplies the category and details, because the photos are sorted before the blanks are
  // filled.
  const auto got = parse_group_answer(
      R"({"groups":[{"name":"  پیراهن آبی ","category":" ","details":"","photos":[2,0],"photo_colors":{"2":"سرمه ای"}},)"
      R"({"name":"کیف","category":"کیف دستی","details":"چرم","photos":[1,3],"prop":true}]})",
      photos);
  ASSERT_TRUE(got);
  const ProductInput& shirt = (*got)[0];
  EXPECT_EQ(shirt.name, "پیراهن آبی");
  EXPECT_EQ(shirt.category, "پیراهن") << "a blank category is the first photo's";
  EXPECT_EQ(shirt.details, "d:Blue Shirt");
  EXPECT_EQ(shirt.photos, (std::vector<ProductPhoto>{{"0.jpg", "blue", 0}, {"2.jpg", "سرمه ای", 1}}))
      << "the model's colour for photo 2 only; photo 0 keeps its first described colour";
  // Grouping keeps colours as they were given; "blue" is not folded to its base name here. Tidying
  // does that later.
  EXPECT_EQ(shirt.colors, (Strings{"blue", "سرمه ای"}));
  EXPECT_TRUE(shirt.note.empty());
  const ProductInput& bag = (*got)[1];
  EXPECT_EQ(bag.category, "کیف دستی");
  EXPECT_EQ(bag.details, "چرم");
  EXPECT_EQ(bag.note, kScenePropNote);
  EXPECT_TRUE(bag.folder.empty());
}

TEST(CatalogGrouping, FallbackByNameKey) {
  auto photos = four_photos();
  photos.push_back({"4.jpg", facts("", "", {})});
  photos.push_back({"5.jpg", facts("  ", "", {})});
  const auto got = group_photos_by_name(photos);
  // A blank name and an empty one have the same empty key, so all nameless photos end up in one
  // product.
  EXPECT_EQ(product_paths(got), (std::vector<Strings>{{"0.jpg", "2.jpg"}, {"1.jpg", "3.jpg"}, {"4.jpg", "5.jpg"}}));
  EXPECT_EQ(got[0].name, "Blue Shirt") << "the first photo's name";
  EXPECT_EQ(got[0].category, "پیراهن");
  // Each photo gives only its first described colour, so the white of photo 1 is missing. Black
  // stays twice because grouping does not fold synonyms.
  EXPECT_EQ(got[1].colors, (Strings{"black", "مشکی"}));
}

// ---- tidying ----

ProductInput product(std::string name, std::string category, Strings rels, std::string note = "") {
  // The product list of colours and the photo colours stay empty, so any colour a tidied product
  // shows comes from the test itself or from the described photos. Positions follow the given
  // order.
  ProductInput p;
  p.name = std::move(name);
  p.category = std::move(category);
  for (std::size_t i = 0; i < rels.size(); ++i) p.photos.push_back({rels[i], "", static_cast<std::uint32_t>(i)});
  p.note = std::move(note);
  return p;
}

TEST(CatalogTidy, ViewOnlyAndCloseUpProductsFoldIntoNeighbours) {
  const std::vector<DescribedPhoto> photos{
      {"0", facts("مانتو", "مانتو", {"بژ"})},          {"1", facts("مانتو", "مانتو", {"بژ"})},
      {"2", facts("کت", "کت", {"مشکی"})},              {"3", facts("x", "مانتو", {}, "close")},
      {"4", facts("x", "مانتو", {}, "detail")},        {"5", facts("کت", "کت", {"مشکی"})},
      {"6", facts("مانتو", "مانتو", {"قرمز"})},        {"7", facts("x", "هرچه", {}, "close")},
  };
  struct Row {
    std::string what;
    std::vector<ProductInput> in;
    std::vector<Strings> out;
  };
  // Before and after go by photo number, not by place in the input. In the second row the pair 3,
  // 4 is listed last, yet the red product with photo 6 lies after it and the one with 0 and 1
  // before it. Results are ordered by photo number too, so the product with photo 2 comes before
  // the one with photo 6. Inside a product the views decide: 6 is full and goes ahead of the close
  // 3 and the detail 4.
  const Row rows[] = {
      {"a view label folds into the product just before it, whatever its category",
       {product("مانتو", "مانتو", {"0", "1"}), product("کت", "کت", {"2", "5"}), product("نمای نزدیک", "هرچه", {"7"})},
       {{"0", "1"}, {"2", "5", "7"}}},
      {"a close-up pair goes to the same-category product before it rather than after",
       {product("مانتو", "مانتو", {"0", "1"}), product("مانتو قرمز", "مانتو", {"6"}),
        product("کت", "کت", {"2", "5"}), product("x", "مانتو", {"3", "4"})},
       {{"0", "1", "3", "4"}, {"2", "5"}, {"6"}}},
      {"with nothing before, the nearest after",
       {product("x", "مانتو", {"3", "4"}), product("مانتو قرمز", "مانتو", {"6"}), product("کت", "کت", {"2", "5"})},
       {{"2", "5"}, {"6", "3", "4"}}},
      {"a product with a note neither folds nor receives",
       {product("مانتو", "مانتو", {"0", "1"}, "یادداشت"), product("x", "مانتو", {"3", "4"}, "دیگر"),
        product("کت", "کت", {"2", "5"})},
       {{"0", "1"}, {"2", "5"}, {"3", "4"}}},
  };
  for (const Row& r : rows) EXPECT_EQ(product_paths(tidy_product_groups(r.in, photos, {})), r.out) << r.what;
}

TEST(CatalogTidy, SmallNeighboursMergeOnSameCategoryAndFirstColour) {
  const std::vector<DescribedPhoto> photos{{"0", facts("a", "مانتو", {"بژ"})},
                                           {"1", facts("b", "مانتو", {"بژ"})},
                                           {"2", facts("c", "مانتو", {"کرم"})}};
  // The name is just the photo number, so a merge cannot come from equal names, only from category
  // and colour.
  auto one = [](std::string rel, std::string colour) {
    ProductInput p = product(rel, "مانتو", {rel});
    p.photos[0].color = std::move(colour);
    return p;
  };
  // The photo colours differ as text, but "beige" folds to the Persian base name, so the two
  // single-photo products count as one colour. Beige and cream in the next check do not.
  EXPECT_EQ(product_paths(tidy_product_groups({one("0", "beige"), one("1", "بژ")}, photos, {})),
            (std::vector<Strings>{{"0", "1"}}));
  EXPECT_EQ(product_paths(tidy_product_groups({one("0", "بژ"), one("2", "کرم")}, photos, {})),
            (std::vector<Strings>{{"0"}, {"2"}}));
}

TEST(CatalogTidy, ForeignMarksAndPhotoOrder) {
  const std::vector<DescribedPhoto> photos{
      {"0", facts("کیف", "کیف", {"مشکی"}, "detail", "Pelmora Co.")},
      {"1", facts("کیف", "کیف", {"مشکی"}, "close", "")},
      {"2", facts("کیف", "کیف", {"مشکی"}, "back", "Gucci")},
      {"3", facts("کیف", "کیف", {"مشکی"}, "full", "Other")},
      {"4", facts("کیف", "کیف", {"black"}, "full", "")},
  };
  // The own words are match keys. Without them the mark on photo 0 would be the first foreign one
  // and would end up in the note.
  const Strings own = own_words_of("Pelmora", "", "");
  auto out = tidy_product_groups({product("کیف", "کیف", {"0", "1", "2", "3", "4"})}, photos, own);
  ASSERT_EQ(out.size(), 1U);
  // The mark is picked in photo-number order, before the views are sorted: photo 2 comes ahead of
  // photo 3, although photo 3 leads the sorted product.
  EXPECT_EQ(out[0].note, foreign_mark_note("Gucci")) << "the own brand with a suffix is no foreign mark";
  EXPECT_EQ(paths(out[0]), (Strings{"3", "4", "2", "1", "0"})) << "full, back, close, detail";
  // Positions are written again after sorting. The detail photo began at 0 and now holds the last
  // place.
  EXPECT_EQ(out[0].photos[4].position, 4U);

  out = tidy_product_groups({product("کیف", "کیف", {"3"}, std::string(kScenePropNote))}, photos, own);
  EXPECT_EQ(out[0].note, foreign_mark_note("Other")) << "replaces the scene-prop note";
  out = tidy_product_groups({product("کیف", "کیف", {"3"}, "دست‌نوشته")}, photos, own);
  EXPECT_EQ(out[0].note, "دست‌نوشته") << "but no other note";
  ProductInput black = product("کیف", "کیف", {"4"});
  black.photos[0].color = "black";
  out = tidy_product_groups({black}, photos, own);
  EXPECT_EQ(out[0].photos[0].color, "مشکی");
  // The input list of colours was empty; it is filled from the photo's folded colour.
  EXPECT_EQ(out[0].colors, (Strings{"مشکی"}));
}

TEST(CatalogTidy, OwnWords) {
  EXPECT_EQ(own_words_of("Pelmora", "Tehran Shop", " https://www.pel-shop.ir/about"), (Strings{"pelmora", "tehranshop", "pelshop"}));
  EXPECT_EQ(own_words_of("AB", "", "shop.example.com/path"), (Strings{"shop"})) << "two characters are dropped";
  EXPECT_TRUE(own_words_of("", "", "").empty());
}

// ---- edits ----

TEST(CatalogInput, CheckRows) {
  auto input = [](auto change) {
    ProductInput p;
    p.name = "کیف";
    change(p);
    return p;
  };
  // Every photo gets position 7. Repeated positions are no error, because the check numbers the
  // photos again.
  auto photos = [](std::size_t n) {
    std::vector<ProductPhoto> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({"p" + std::to_string(i) + ".jpg", "", 7});
    return out;
  };
  struct Row {
    std::string what;
    ProductInput in;
    std::optional<ipc::IpcErrorVariant> error;
  };
  // The photo limit is inclusive: 5000 pass and 5001 fail. One path that climbs out of the folder,
  // or an absolute one, rejects the whole product even when its other photos are fine.
  const Row rows[] = {
      {"blank name", input([](ProductInput& p) { p.name = " \u0001\t"; }), ipc::IpcErrorVariant::CatalogNameRequired},
      {"blank name before too many photos",
       input([&](ProductInput& p) { p.name = ""; p.photos = photos(301); }), ipc::IpcErrorVariant::CatalogNameRequired},
      {"5000 photos", input([&](ProductInput& p) { p.photos = photos(5000); }), std::nullopt},
      {"5001 photos", input([&](ProductInput& p) { p.photos = photos(5001); }), ipc::IpcErrorVariant::CatalogInvalid},
      {"unsafe path", input([](ProductInput& p) { p.photos = {{"a.jpg", "", 0}, {"../b.jpg", "", 1}}; }),
       ipc::IpcErrorVariant::CatalogInvalid},
      {"absolute path", input([](ProductInput& p) { p.photos = {{"/etc/x.jpg", "", 0}}; }),
       ipc::IpcErrorVariant::CatalogInvalid},
  };
  for (const Row& r : rows) {
    const auto got = check_product_input(r.in);
    if (r.error) {
      // The error may be read only when there is no value, so the test must stop here otherwise.
      ASSERT_FALSE(got) << r.what;
      EXPECT_EQ(got.error().variant(), *r.error) << r.what;
    } else {
      EXPECT_TRUE(got) << r.what;
    }
  }
}

TEST(CatalogInput, CleansAndRenumbers) {
  ProductInput in;
  in.name = "  " + std::string(90, 'n');
  in.category = std::string(70, 'c');
  // Indexes 0, 5 and 10 are blank, which leaves 12 of 15. If the limit of 12 were applied before
  // the blanks are dropped, only 9 colours would remain and the last would be c11.
  for (int i = 0; i < 15; ++i) in.colors.push_back(i % 5 == 0 ? " " : "c" + std::to_string(i));
  in.details = std::string(2100, 'd');
  in.folder = " /photos ";
  in.note = "\x01note";
  // Both photos claim position 9. Their order in the list decides, so b.jpg gets 0 and a.jpg gets
  // 1, with no sorting by name.
  in.photos = {{"b.jpg", std::string(40, 'r'), 9}, {"a.jpg", "blue", 9}};
  const auto out = check_product_input(in);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->name, std::string(80, 'n'));
  EXPECT_EQ(out->category, std::string(60, 'c'));
  EXPECT_EQ(out->colors.size(), 12U) << "blank colours do not count";
  EXPECT_EQ(out->colors.front(), "c1");
  EXPECT_EQ(out->colors.back(), "c14");
  EXPECT_EQ(out->details.size(), 2000U);
  EXPECT_EQ(out->folder, " /photos ") << "carried as given";
  EXPECT_EQ(out->note, "note");
  // A photo colour is cut to 30 characters but not folded: "blue" stays as typed.
  EXPECT_EQ(out->photos, (std::vector<ProductPhoto>{{"b.jpg", std::string(30, 'r'), 0}, {"a.jpg", "blue", 1}}));
}

// ---- records ----

TEST(CatalogRecords, ReaderRows) {
  struct Row {
    std::string what;
    bool ok;
    // Each reader is a lambda of its own type; std::function lets one table hold them all.
    std::function<bool(const std::string&)> read;
    std::string text;
  };
  auto sales = [](const std::string& t) { return pjson::from_text<workspace::SalesFacts>(t).has_value(); };
  auto input = [](const std::string& t) { return pjson::from_text<ProductInput>(t).has_value(); };
  auto photo = [](const std::string& t) { return pjson::from_text<ProductPhoto>(t).has_value(); };
  auto facts_of = [](const std::string& t) { return pjson::from_text<PhotoFacts>(t).has_value(); };
  auto described = [](const std::string& t) { return pjson::from_text<Described>(t).has_value(); };
  auto group = [](const std::string& t) { return pjson::from_text<Group>(t).has_value(); };
  auto answer = [](const std::string& t) { return pjson::from_text<GroupAnswer>(t).has_value(); };
  // A record is read from an object or from an array of its fields in order. Unknown keys are
  // skipped, but wrong types and surplus elements fail. A field with a default may be missing, as
  // the note is in the six-element input, yet null is refused for it. A position is a 32-bit
  // number: 4294967295 is the largest that passes. A repeated record field is an error.
  const Row rows[] = {
      {"sales: empty object", true, sales, "{}"},
      {"sales: four nulls", true, sales, "[null,null,null,null]"},
      {"sales: three elements", false, sales, "[null,null,null]"},
      {"sales: numeric price", false, sales, R"({"price":12})"},
      {"sales: numeric stock", false, sales, R"({"in_stock":1})"},
      {"input: no note", true, input, R"({"name":"a","category":"","colors":["x"],"details":"","folder":"/f","photos":[]})"},
      {"input: null note", false, input,
       R"({"name":"a","category":"","colors":[],"details":"","folder":"/f","photos":[],"note":null})"},
      {"input: six elements", true, input, R"(["a","",[],"","/f",[]])"},
      {"input: five elements", false, input, R"(["a","",[],"","/f"])"},
      {"input: numeric colour", false, input, R"({"name":"a","category":"","colors":[1],"details":"","folder":"/f","photos":[]})"},
      {"input: second photo without colour", false, input,
       R"({"name":"a","category":"","colors":[],"details":"","folder":"/f","photos":[["a","",0],{"rel_path":"b","position":1}]})"},
      {"photo: unknown key", true, photo, R"({"rel_path":"a","color":"","position":4294967295,"url":"x"})"},
      {"photo: negative position", false, photo, R"({"rel_path":"a","color":"","position":-1})"},
      {"photo: too large position", false, photo, R"({"rel_path":"a","color":"","position":4294967296})"},
      {"facts: empty array", true, facts_of, "[]"},
      {"facts: empty object", true, facts_of, "{}"},
      {"facts: eight elements", false, facts_of, R"(["","",[],"","","","",""])"},
      {"facts: text colours", false, facts_of, R"({"colors":"red"})"},
      {"facts: null product", false, facts_of, R"({"product":null})"},
      {"described: size only", false, described, R"({"size":1})"},
      {"described: pair", true, described, R"([1,{}])"},
      {"described: one element", false, described, "[1]"},
      {"group: name and photos", true, group, R"({"name":"a","photos":[0,2],"confidence":0.4})"},
      {"group: negative photo", false, group, R"({"name":"a","photos":[-1]})"},
      {"group: array of a name", false, group, R"(["a"])"},
      {"group: colours as array", false, group, R"({"name":"a","photos":[],"photo_colors":["x"]})"},
      {"answer: no groups", false, answer, R"({"note":"x"})"},
      {"answer: groups twice", false, answer, R"({"groups":[],"groups":[]})"},
      {"answer: empty array form", false, answer, "[]"},
      {"answer: one-element array form", true, answer, "[[]]"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.read(r.text), r.ok) << r.what;

  // A photo number is a count: its range and kind errors name "usize".
  const struct {
    const char* text;
    const char* error;
  } photo_numbers[] = {
      {R"({"name":"a","photos":[-1]})", "invalid value: integer `-1`, expected usize at line 1 column 24"},
      {R"({"name":"a","photos":[1.5]})", "invalid type: floating point `1.5`, expected usize at line 1 column 25"},
  };
  // The column is that of the number's last character: the bracket is character 22, so -1 ends at
  // 24 and 1.5 at 25.
  for (const auto& c : photo_numbers) {
    const auto read = pjson::from_text<Group>(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().text(), c.error);
  }
  // The largest 64-bit value must come back exactly; read through a double it would be rounded.
  // The record sets no upper bound by the number of photos, so parse_group_answer has to check
  // that.
  EXPECT_EQ(pjson::from_text<Group>(R"({"name":"a","photos":[18446744073709551615]})").value().photos,
            std::vector<std::uint64_t>{18446744073709551615u});

  const auto colours = pjson::from_text<Group>(R"({"name":"a","photos":[0],"photo_colors":{"0":"x","0":"y"}})");
  ASSERT_TRUE(colours);
  EXPECT_EQ(colours->photo_colors, (std::map<std::string, std::string>{{"0", "y"}})) << "a repeated map key keeps the later";
}

TEST(CatalogRecords, WritersKeepTheirOrderAndNulls) {
  workspace::Product p;
  p.id = "p1";
  p.name = "کیف";
  p.photos = {{"a.jpg", "مشکی", 0}};
  // The comparison is on the text, so the order of the fields is fixed too. Optional fields
  // without a value are written as null, not left out.
  EXPECT_EQ(pjson::to_text(p),
            R"({"id":"p1","name":"کیف","category":"","colors":[],"details":"","folder":"",)"
            R"("photos":[{"rel_path":"a.jpg","color":"مشکی","position":0,"folder":""}],"note":"","created_at":0,"updated_at":0,)"
            R"("price":"","old_price":"","price_note":"","in_stock":null,"last_posted_at":null})");
  CatalogProgress progress{"j", "failed", 1, 5, 0, ipc::IpcError(ipc::IpcErrorVariant::ModelUnreachable)};
  // The error is written as an object with a code and its parameters; the code is a dotted text,
  // not the number of the enum value.
  EXPECT_EQ(pjson::to_text(progress),
            R"({"job_id":"j","state":"failed","done":1,"total":5,"products":0,"error":{"code":"model.unreachable","params":{}}})");
  // A default scan still writes every field, including the nested vision record with its place
  // "none", so a reader need not handle absent keys.
  EXPECT_EQ(pjson::to_text(NamedScan{"پوشه", {}}),
            R"({"name":"پوشه","scan":{"parts":[],"described":0,"known":0,"over_limit":0,"over_limit_new":0,"limit":0,"not_product":0,)"
            R"("examples":[],"with_left_out":false,"incomplete":false,"vision":{"place":"none","service":"","fallback":""}}})");
}

}  // namespace
}  // namespace studio
