#include "workspace/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store_fixture.hpp"
#include "workspace/queue.hpp"

namespace {

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

ProductInput input(std::string name, std::vector<ProductPhoto> photos = {}, std::string folder = "/shop") {
  return ProductInput{std::move(name), "shoes", {"red", "آبی"}, "details", std::move(folder), std::move(photos), "note"};
}

class CatalogTest : public wstest::StoreTest {
 protected:
  std::vector<std::string> names(const std::string& scope = kScope) {
    std::vector<std::string> out;
    for (const auto& p : ok(list_products(ws(), scope))) out.push_back(p.name);
    return out;
  }
  // The catalogue page's move of the photo `rel` lying in `folder` from the product `from` to `to`:
  // `to` saved with it last, with the folder it lies in, then `from` saved without it, or deleted when
  // it has none left and `delete_emptied`; `first_only`: the move cut short after the first save.
  void move_photo(const std::string& from, const std::string& to, const std::string& folder, const std::string& rel,
                  bool delete_emptied = false, bool first_only = false) {
    const Product source = ok(get_product(ws(), kScope, from)).value();
    const Product target = ok(get_product(ws(), kScope, to)).value();
    const auto moving = [&](const ProductPhoto& p) { return p.rel_path == rel && photo_folder(source, p) == folder; };
    const auto it = std::find_if(source.photos.begin(), source.photos.end(), moving);
    ASSERT_NE(it, source.photos.end()) << from << " holds no " << folder << "|" << rel;
    ProductInput given = edit_of(target);
    given.photos.push_back({rel, it->color, static_cast<std::uint32_t>(given.photos.size()), folder});
    ASSERT_TRUE(ok(update_product(ws(), kScope, to, given)));
    if (first_only) return;
    ProductInput rest = edit_of(source);
    std::erase_if(rest.photos, moving);
    if (rest.photos.empty() && delete_emptied)
      ASSERT_TRUE(ok(delete_product(ws(), kScope, from)));
    else
      ASSERT_TRUE(ok(update_product(ws(), kScope, from, rest)));
  }
  static ProductInput edit_of(const Product& p) {
    return ProductInput{p.name, p.category, p.colors, p.details, p.folder, p.photos, p.note};
  }
  std::string facts(const std::string& id) {
    return one("SELECT price || '|' || old_price || '|' || price_note || '|' || IFNULL(in_stock, 'NULL') || '|' || "
               "IFNULL(last_posted_at, 'NULL') FROM products WHERE id = '" + id + "'");
  }
};

TEST(ProductNameKey, FoldsLetterAndDigitFormsOnly) {
  EXPECT_EQ(product_name_key("  \u0643\u064A\u0641 \u0661\u06F2  "), "\u06A9\u06CC\u0641 12");
  EXPECT_EQ(product_name_key("\u0622\u0623\u0625\u0629\u0649"), "\u0627\u0627\u0627\u0647\u06CC");
  EXPECT_EQ(product_name_key("a\u200Cb\t\n c"), "a b c");
  EXPECT_NE(product_name_key("Shoe"), product_name_key("shoe"));
  // A stored name cut inside a sequence (an old or hand-edited row) is never read past its end.
  EXPECT_EQ(product_name_key("a\xE0"), "a\uFFFD");
  EXPECT_EQ(product_name_key("\xF0\x9F \xC3"), "\uFFFD \uFFFD");
}

// The photos p{from}.jpg to p{to}.jpg of `section` ("" for the folder itself), in that order.
std::vector<ProductPhoto> photos_of(const std::string& section, int from, int to) {
  std::vector<ProductPhoto> out;
  for (int i = from; i <= to; ++i)
    out.push_back({(section.empty() ? "" : section + "/") + "p" + std::to_string(i) + ".jpg", "", static_cast<std::uint32_t>(out.size())});
  return out;
}

// The photos of `a`, then those of `b`, numbered in that order.
std::vector<ProductPhoto> then(std::vector<ProductPhoto> a, const std::vector<ProductPhoto>& b) {
  a.insert(a.end(), b.begin(), b.end());
  for (std::size_t i = 0; i < a.size(); ++i) a[i].position = static_cast<std::uint32_t>(i);
  return a;
}

// `seen` cut in its order into products of `folder` ("group 0", "group 1", ...) of 1 to `most` photos
// each, the sizes drawn by `pick`.
template <class Pick>
std::vector<ProductInput> groups_of(const std::vector<std::string>& seen, Pick& pick, std::size_t most, const std::string& folder) {
  std::vector<ProductInput> groups;
  for (std::size_t at = 0; at < seen.size();) {
    const std::size_t size = std::min(seen.size() - at, 1 + pick(most));
    std::vector<ProductPhoto> photos;
    for (std::size_t i = 0; i < size; ++i) photos.push_back({seen[at + i], "", static_cast<std::uint32_t>(i)});
    groups.push_back(input("group " + std::to_string(groups.size()), std::move(photos), folder));
    at += size;
  }
  return groups;
}

std::vector<std::string> paths(const std::vector<ProductPhoto>& photos) {
  std::vector<std::string> out;
  for (const auto& p : photos) out.push_back(p.rel_path);
  return out;
}

// A product renamed, priced and posted by the person, described again with one more photo: it keeps
// its id, the name, the note it was cleared of, its price and posting time and its queued posts;
// the describer's texts the person did not touch and the photos come from the new description.
TEST_F(CatalogTest, ADescribedAgainProductKeepsWhatThePersonMadeOfIt) {
  const std::string prop = "شاید این کالای فروشگاه نباشد";
  const ProductInput made{"مانتو", "مانتو", {"بژ"}, "یقهٔ انگلیسی", "/shop", photos_of("", 1, 3), prop};
  const std::string id = ok(replace_folder_products(ws(), kScope, "/shop", {made}))[0];
  ProductInput renamed = made;
  renamed.name = "کیف چرمی قهوه‌ای";
  renamed.note = "";
  ASSERT_TRUE(ok(update_product(ws(), kScope, id, renamed)));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, id, SalesFacts{.price = "۲۵۰٬۰۰۰ تومان", .in_stock = true})));
  raw().exec("INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at) VALUES "
             "('post-1', 'b', '[]', 'x.png', 1), ('post-2', 'b', '[]', 'y.png', 1)");
  for (const char* post : {"post-1", "post-2"}) ASSERT_TRUE(ok(link_post_to_product(ws(), post, id, "")));
  const auto before = ok(get_product(ws(), kScope, id));

  const ProductInput again{"مانتو", "کیف", {"قهوه‌ای"}, "چرم گاوی", "/shop", photos_of("", 1, 4), prop};
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(ok(replace_folder_products(ws(), kScope, "/shop", {again})), std::vector<std::string>{id});
    const auto p = ok(get_product(ws(), kScope, id));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "کیف چرمی قهوه‌ای");
    EXPECT_EQ(p->note, "") << "the note the person took away";
    EXPECT_EQ(p->category, "کیف");
    EXPECT_EQ(p->colors, std::vector<std::string>{"قهوه‌ای"});
    EXPECT_EQ(p->details, "چرم گاوی");
    EXPECT_EQ(paths(p->photos), paths(photos_of("", 1, 4)));
    EXPECT_EQ(p->price, "۲۵۰٬۰۰۰ تومان");
    EXPECT_EQ(p->in_stock, true);
    EXPECT_EQ(p->last_posted_at, before->last_posted_at);
    EXPECT_TRUE(p->last_posted_at.has_value());
    EXPECT_EQ(p->created_at, before->created_at);
  }
  EXPECT_EQ(raw().rows("SELECT product_id FROM post_queue ORDER BY id"), (std::vector<std::string>{id, id}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 1);
}

// The person's marks follow what changed: an edit marks the texts it changes only; a merge and a
// new description mark none; another member's shared edit marks what it changes.
TEST_F(CatalogTest, OnlyTheTextsThePersonChangedStay) {
  const auto ids = ok(replace_folder_products(ws(), kScope, "/shop",
                                              {input("a", photos_of("a", 1, 2)), input("b", photos_of("b", 1, 1)),
                                               input("c", photos_of("c", 1, 1)), input("d", photos_of("d", 1, 1))}));
  auto details = input("a", photos_of("a", 1, 2));
  details.details = "the person's";
  ASSERT_TRUE(ok(update_product(ws(), kScope, ids[0], details)));
  auto merged = input("b", {photos_of("b", 1, 1)[0], photos_of("d", 1, 1)[0]});
  merged.colors = {"red", "آبی", "سبز"};
  ASSERT_TRUE(ok(merge_products(ws(), kScope, ids[1], merged, {ids[3]})));
  ASSERT_TRUE(ok(upsert_shared_product(ws(), kScope, ids[2], SharedProduct{"c by a member", "shoes", {"red", "آبی"}, "details", "note"})));

  auto renewed = [](std::string name, std::vector<ProductPhoto> photos) {
    return ProductInput{std::move(name), "new category", {"new"}, "new details", "/shop", std::move(photos), "new note"};
  };
  const auto again = ok(replace_folder_products(
      ws(), kScope, "/shop",
      {renewed("A", photos_of("a", 1, 2)), renewed("B", {photos_of("b", 1, 1)[0], photos_of("d", 1, 1)[0]}),
       renewed("C", photos_of("c", 1, 1))}));
  EXPECT_EQ(again, (std::vector<std::string>{ids[0], ids[1], ids[2]}));
  const auto texts = [&](const std::string& id) {
    const auto p = *ok(get_product(ws(), kScope, id));
    return p.name + "|" + p.category + "|" + (p.colors.empty() ? "" : p.colors[0]) + "|" + p.details + "|" + p.note;
  };
  EXPECT_EQ(texts(ids[0]), "A|new category|new|the person's|new note");
  EXPECT_EQ(texts(ids[1]), "B|new category|new|new details|new note");
  EXPECT_EQ(texts(ids[2]), "c by a member|new category|new|new details|new note");
  ok(replace_folder_products(ws(), kScope, "/shop", {renewed("A again", photos_of("a", 1, 2))}));
  EXPECT_EQ(texts(ids[0]), "A again|new category|new|the person's|new note") << "a description marks nothing";
}

// A product the person made something of keeps its photos wherever a new description puts them, and
// is never folded into another: where one new product takes the photos of two such (A with the old
// price the person set, B renamed, priced and posted), each keeps its id, texts, facts and links with
// its own photos (A its two the description put apart too); the new product's other photos go to
// the one the person made nothing of (D), or a new one. Run again, nothing moves; told apart again,
// A passes into the group of most of its photos and still holds the other two.
TEST_F(CatalogTest, ASplitProductPassesToTheOneWithMostOfItsPhotosAndThePersonsProductsAreNeverJoined) {
  const auto ids = ok(replace_folder_products(ws(), kScope, "/shop",
                                              {input("A", photos_of("", 1, 5)), input("B", photos_of("b", 1, 2)),
                                               input("C", photos_of("c", 1, 1)), input("D", photos_of("d", 1, 1))}));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, ids[0], SalesFacts{.old_price = "120"})));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, ids[1], SalesFacts{.price = "90", .old_price = "100"})));
  ASSERT_TRUE(ok(update_product(ws(), kScope, ids[1], input("B by the person", photos_of("b", 1, 2)))));
  raw().exec("INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at) VALUES ('post-b', 'b', '[]', 'x.png', 1)");
  ASSERT_TRUE(ok(link_post_to_product(ws(), "post-b", ids[1], "")));
  raw().exec("INSERT INTO production_items (job_id, n, product_id, kind) VALUES ('job', 0, '" + ids[1] + "', 'post'), "
             "('job', 1, '" + ids[3] + "', 'post')");
  const std::string b_posted = one("SELECT last_posted_at FROM products WHERE id = '" + ids[1] + "'");

  // A's first two photos alone; its other three with B's two, D's and a new one; C as it was.
  const auto joined = then(then(photos_of("", 3, 5), photos_of("b", 1, 2)), then(photos_of("n", 1, 1), photos_of("d", 1, 1)));
  const std::vector<ProductInput> description{input("A front", photos_of("", 1, 2)), input("AB", joined), input("C2", photos_of("c", 1, 1))};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto again = ok(replace_folder_products(ws(), kScope, "/shop", description));
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[0], ids[0]) << "A holds its front photos";
    EXPECT_EQ(std::vector<std::string>(again.begin() + 1, again.end()), (std::vector<std::string>{ids[0], ids[1], ids[3], ids[2]}))
        << "A passes to the product of three of its photos, B stays beside it, D takes the rest";
    const auto a = *ok(get_product(ws(), kScope, ids[0]));
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(paths(a.photos), paths(photos_of("", 1, 5)));
    EXPECT_EQ(facts(ids[0]), "|120||NULL|NULL");
    const auto b = *ok(get_product(ws(), kScope, ids[1]));
    EXPECT_EQ(b.name, "B by the person");
    EXPECT_EQ(paths(b.photos), paths(photos_of("b", 1, 2)));
    EXPECT_EQ(facts(ids[1]), "90|100||NULL|" + b_posted);
    const auto d = *ok(get_product(ws(), kScope, ids[3]));
    EXPECT_EQ(d.name, "AB") << "the rest is the description's";
    EXPECT_EQ(paths(d.photos), (std::vector<std::string>{"n/p1.jpg", "d/p1.jpg"}));
    EXPECT_EQ(d.photos.back().position, 1u);
    EXPECT_EQ(one("SELECT product_id FROM post_queue"), ids[1]);
    EXPECT_EQ(raw().rows("SELECT product_id FROM production_items ORDER BY n"), (std::vector<std::string>{ids[1], ids[3]}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 4);
  }

  // The describer tells A and B apart again: each takes its own group.
  const auto apart = ok(replace_folder_products(
      ws(), kScope, "/shop",
      {input("A front", photos_of("", 1, 2)), input("A back", photos_of("", 3, 5)), input("B", photos_of("b", 1, 2)),
       input("rest", then(photos_of("n", 1, 1), photos_of("d", 1, 1))), input("C2", photos_of("c", 1, 1))}));
  ASSERT_EQ(apart.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(apart.begin() + 1, apart.end()), (std::vector<std::string>{ids[0], ids[1], ids[3], ids[2]}));
  EXPECT_EQ(ok(get_product(ws(), kScope, ids[1]))->name, "B by the person");
  EXPECT_EQ(ok(get_product(ws(), kScope, ids[0]))->name, "A back") << "A's name was the describer's";
  EXPECT_EQ(paths(ok(get_product(ws(), kScope, ids[0]))->photos), paths(photos_of("", 1, 5)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 4);
}

// A hat the person renamed, priced and posted, and a scarf they never touched: a description joins
// them (the scarf passes into the hat), a later one tells them apart again. The hat keeps its id,
// name, price, posts and make items with its own three photos, though the scarf's four are more; the
// scarf's photos make a new product of the description, without a price. A third run changes
// nothing.
TEST_F(CatalogTest, AHatJoinedWithAScarfAndSplitAgainKeepsItsOwnPhotos) {
  const auto hat_photos = photos_of("hat", 1, 3);
  const auto scarf_photos = photos_of("scarf", 1, 4);
  const auto ids = ok(replace_folder_products(ws(), kScope, "/shop", {input("کلاه زرد", hat_photos), input("شال سبز", scarf_photos)}));
  const std::string hat = ids[0];
  ASSERT_TRUE(ok(update_product(ws(), kScope, hat, input("کلاه حصیری", hat_photos))));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, hat, SalesFacts{.price = "۹۰٬۰۰۰ تومان"})));
  raw().exec("INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at) VALUES "
             "('post-1', 'b', '[]', 'x.png', 1), ('post-2', 'b', '[]', 'y.png', 1)");
  for (const char* post : {"post-1", "post-2"}) ASSERT_TRUE(ok(link_post_to_product(ws(), post, hat, "")));
  raw().exec("INSERT INTO production_items (job_id, n, product_id, kind) VALUES ('job', 0, '" + hat + "', 'post')");

  EXPECT_EQ(ok(replace_folder_products(ws(), kScope, "/shop", {input("کلاه و شال", then(hat_photos, scarf_photos))})),
            std::vector<std::string>{hat});
  EXPECT_EQ(paths(ok(get_product(ws(), kScope, hat))->photos), paths(then(hat_photos, scarf_photos)));

  // The scarf's group first: the order of the description gives the hat nothing more.
  const std::vector<ProductInput> apart{input("شال سبز", scarf_photos), input("کلاه زرد", hat_photos)};
  std::string scarf;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto again = ok(replace_folder_products(ws(), kScope, "/shop", apart));
    ASSERT_EQ(again.size(), 2u);
    if (run == 0) scarf = again[0];
    EXPECT_EQ(again, (std::vector<std::string>{scarf, hat}));
    const auto h = *ok(get_product(ws(), kScope, hat));
    EXPECT_EQ(h.name, "کلاه حصیری");
    EXPECT_EQ(h.price, "۹۰٬۰۰۰ تومان");
    EXPECT_EQ(paths(h.photos), paths(hat_photos));
    const auto s = *ok(get_product(ws(), kScope, scarf));
    EXPECT_EQ(s.name, "شال سبز");
    EXPECT_EQ(facts(scarf), "|||NULL|NULL");
    EXPECT_EQ(paths(s.photos), paths(scarf_photos));
    EXPECT_EQ(raw().rows("SELECT product_id FROM post_queue ORDER BY id"), (std::vector<std::string>{hat, hat}));
    EXPECT_EQ(one("SELECT product_id FROM production_items"), hat);
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 2);
  }
}

// Two of the person's products (one renamed, one priced) whose photos a description spreads over
// four groups, one photo of each in every group: each keeps all four, and no product is made of
// their photos; a photo new to the folder in one of the groups is a product of its own.
TEST_F(CatalogTest, ThePersonsProductsSpreadOverGroupsKeepTheirPhotos) {
  const auto ids = ok(replace_folder_products(ws(), kScope, "/shop", {input("a", photos_of("a", 1, 4)), input("b", photos_of("b", 1, 4))}));
  ASSERT_TRUE(ok(update_product(ws(), kScope, ids[0], input("روسری ابریشم", photos_of("a", 1, 4)))));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, ids[1], SalesFacts{.price = "۱۲۰٬۰۰۰ تومان"})));
  std::vector<ProductInput> spread;
  for (int i = 1; i <= 4; ++i) spread.push_back(input("group " + std::to_string(i), then(photos_of("a", i, i), photos_of("b", i, i))));
  spread[3].photos.push_back({"new.jpg", "", 2});
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto again = ok(replace_folder_products(ws(), kScope, "/shop", spread));
    ASSERT_EQ(again.size(), 9u);
    const std::string fresh = again[6];
    EXPECT_EQ(again, (std::vector<std::string>{ids[0], ids[1], ids[0], ids[1], ids[0], ids[1], fresh, ids[0], ids[1]}));
    const auto a = *ok(get_product(ws(), kScope, ids[0]));
    EXPECT_EQ(a.name, "روسری ابریشم");
    EXPECT_EQ(paths(a.photos), paths(photos_of("a", 1, 4)));
    const auto b = *ok(get_product(ws(), kScope, ids[1]));
    EXPECT_EQ(b.price, "۱۲۰٬۰۰۰ تومان");
    EXPECT_EQ(paths(b.photos), paths(photos_of("b", 1, 4)));
    EXPECT_EQ(paths(ok(get_product(ws(), kScope, fresh))->photos), std::vector<std::string>{"new.jpg"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 3);
  }
}

// What the person makes of a product holds the photos it has then: a rename, a price, a post, a
// merge, a photo moved in or out; a description holds none.
TEST_F(CatalogTest, ThePersonsActsHoldThePhotosTheProductHasThen) {
  const auto held = [&](const std::string& id) {
    return raw().rows("SELECT rel_path FROM product_photos WHERE held = 1 AND product_id = '" + id + "' ORDER BY rel_path");
  };
  const auto ids = ok(replace_folder_products(ws(), kScope, "/shop",
                                              {input("a", photos_of("", 1, 2)), input("b", photos_of("", 3, 3)),
                                               input("c", photos_of("", 4, 4)), input("d", photos_of("", 5, 5)),
                                               input("e", photos_of("", 6, 6))}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_photos WHERE held = 1") + count("SELECT SUM(made) FROM products"), 0);
  ASSERT_TRUE(ok(update_product(ws(), kScope, ids[0], input("a", photos_of("", 1, 1)))));
  ASSERT_TRUE(ok(update_product(ws(), kScope, ids[1], input("b", then(photos_of("", 3, 3), photos_of("", 2, 2))))));
  EXPECT_EQ(held(ids[0]), std::vector<std::string>{"p1.jpg"});
  EXPECT_EQ(held(ids[1]), (std::vector<std::string>{"p2.jpg", "p3.jpg"}));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, ids[2], SalesFacts{.price_note = "تخفیف"})));
  EXPECT_EQ(held(ids[2]), std::vector<std::string>{"p4.jpg"});
  ok(mark_product_posted(ws(), kScope, ids[3]));
  EXPECT_EQ(held(ids[3]), std::vector<std::string>{"p5.jpg"});
  ASSERT_TRUE(ok(merge_products(ws(), kScope, ids[4], input("e", then(photos_of("", 6, 6), photos_of("", 7, 7))), {})));
  EXPECT_EQ(held(ids[4]), (std::vector<std::string>{"p6.jpg", "p7.jpg"}));
  // A description adds a photo to the renamed product: it is not held until the person's next act.
  ok(replace_folder_products(ws(), kScope, "/shop", {input("a", then(photos_of("", 1, 1), photos_of("", 8, 8)))}));
  EXPECT_EQ(paths(ok(get_product(ws(), kScope, ids[0]))->photos), (std::vector<std::string>{"p1.jpg", "p8.jpg"}));
  EXPECT_EQ(held(ids[0]), std::vector<std::string>{"p1.jpg"});
  EXPECT_EQ(count("SELECT SUM(made) FROM products"), 5);
}

// Where each photo of a product lies, as "folder|path", in the product's order.
std::vector<std::string> places(const Product& p) {
  std::vector<std::string> out;
  for (const auto& photo : p.photos) out.push_back(photo_folder(p, photo) + "|" + photo.rel_path);
  return out;
}

// A photo moved from a product of one folder into a product of another (and of none: one the
// brand's other computer made) lies where it lay and is in that product alone, through two more
// descriptions of each folder that would group it otherwise, beside a photo of the same path in the
// product's own folder; the product of the shop's description made of it alone comes to the product
// holding it. The save that gives the photo to its new product takes it from the old one: a move cut
// short after it leaves the photo in one product too. Once the listing shows it gone from its
// folder, it leaves that product.
TEST_F(CatalogTest, APhotoMovedAcrossFoldersStaysInTheOneProductItWasMovedTo) {
  const auto shop = ok(replace_folder_products(ws(), kScope, "/shop", {input("شال سبز", photos_of("", 1, 3), "/shop"),
                                                                        input("کیف", photos_of("", 4, 4), "/shop")}));
  const auto big = ok(replace_folder_products(ws(), kScope, "/650", {input("شال سبز", photos_of("", 1, 5), "/650")}));
  ASSERT_TRUE(ok(upsert_shared_product(ws(), kScope, "other-pc", SharedProduct{"شال سبز", "شال", {}, "", "", "", "", "", {}})));
  // Another brand's product of the same folder holding the same photos.
  ok(replace_folder_products(ws(), kOtherScope, "/shop", {input("شال", photos_of("", 1, 4), "/shop")}));
  move_photo(shop[0], big[0], "/shop", "p2.jpg");
  move_photo(shop[0], "other-pc", "/shop", "p3.jpg", false, true);
  // Saves of a product that is not there, or not the brand's: no photo leaves its holder.
  ProductInput stray = input("شال سبز", {{"p1.jpg", "", 0, "/shop"}, {"p4.jpg", "", 1, "/shop"}}, "/650");
  EXPECT_FALSE(ok(update_product(ws(), kScope, "gone", stray)));
  EXPECT_FALSE(ok(update_product(ws(), kOtherScope, big[0], stray)));
  EXPECT_EQ(places(*ok(get_product(ws(), kScope, shop[1]))), std::vector<std::string>{"/shop|p4.jpg"});
  EXPECT_EQ(ok(list_products(ws(), kOtherScope)).front().photos.size(), 4u) << "another brand's photos are its own";

  const std::vector<std::string> in_big{"/650|p1.jpg", "/650|p2.jpg", "/650|p3.jpg", "/650|p4.jpg", "/650|p5.jpg", "/shop|p2.jpg"};
  const auto holders_of = [&](const std::string& place) {
    std::vector<std::string> out;
    for (const auto& p : ok(list_products(ws(), kScope)))
      for (const auto& at : places(p))
        if (at == place) out.push_back(p.id);
    return out;
  };
  const auto check = [&] {
    EXPECT_EQ(places(*ok(get_product(ws(), kScope, big[0]))), in_big);
    EXPECT_EQ(places(*ok(get_product(ws(), kScope, "other-pc"))), std::vector<std::string>{"/shop|p3.jpg"});
    EXPECT_EQ(holders_of("/shop|p2.jpg"), std::vector<std::string>{big[0]});
    EXPECT_EQ(holders_of("/shop|p3.jpg"), std::vector<std::string>{"other-pc"});
    EXPECT_EQ(holders_of("/shop|p1.jpg"), std::vector<std::string>{shop[0]});
  };
  check();
  // The shop described twice as one group of all its photos, twice with p2 and p3 each alone.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(ok(replace_folder_products(ws(), kScope, "/shop", {input("همه", photos_of("", 1, 4), "/shop")})),
              (std::vector<std::string>{shop[0], big[0], "other-pc"}));
    check();
    const auto apart = ok(replace_folder_products(
        ws(), kScope, "/shop",
        {input("شال", photos_of("", 1, 1), "/shop"), input("تک", photos_of("", 2, 2), "/shop"),
         input("تک ۲", photos_of("", 3, 3), "/shop"), input("کیف", photos_of("", 4, 4), "/shop")}));
    ASSERT_EQ(apart.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(apart.begin(), apart.begin() + 3), (std::vector<std::string>{shop[0], big[0], "other-pc"}));
    check();
    // The big folder, whose listing has no p2 of the shop's, twice.
    ok(replace_folder_products(ws(), kScope, "/650", {input("شال سبز ۶۵۰", photos_of("", 1, 5), "/650")}));
    check();
  }
  // The folder listed whole without p2: the photo has left it, and the product it was moved to.
  ok(store_folder_description(ws(), kScope, "/shop", FolderListing{true, {}, {"p1.jpg", "p3.jpg", "p4.jpg"}},
                              {input("شال", then(photos_of("", 1, 1), photos_of("", 3, 4)), "/shop")}));
  EXPECT_EQ(places(*ok(get_product(ws(), kScope, big[0]))),
            (std::vector<std::string>(in_big.begin(), in_big.end() - 1)));
  EXPECT_EQ(holders_of("/shop|p3.jpg"), std::vector<std::string>{"other-pc"});
}

// A save built from the products as the page read them and written after a description of their
// folder ran: the move list's move (the product the photo goes to saved first, then the one it
// leaves, each with the photos it had when read), a merge of two, or the card's plain save of a
// rename. Over rounds of
// random descriptions of a folder that gains photos between the read and the write, every photo of
// the folder is in exactly one product afterwards, the moved photo in the product it was moved to,
// and each of the person's products holds the photos it held (with the move's photo, or without it).
TEST_F(CatalogTest, ASaveReadBeforeADescriptionChangesOnlyWhatThePersonChanged) {
  int raced = 0;
  for (unsigned seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    raw().exec("DELETE FROM product_photos; DELETE FROM products");
    std::mt19937 rng(seed);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::vector<std::string> in_folder;
    for (int i = 0; i < 10; ++i) in_folder.push_back("p" + std::to_string(i) + ".jpg");
    const auto describe = [&] {
      std::vector<std::string> seen = in_folder;
      std::shuffle(seen.begin(), seen.end(), rng);
      ok(store_folder_description(ws(), kScope, "/shop", FolderListing{true, {}, in_folder}, groups_of(seen, pick, 4, "/shop")));
    };
    describe();
    // The person makes some of the products theirs.
    for (const Product& p : ok(list_products(ws(), kScope)))
      if (pick(2) == 0) {
        ProductInput renamed = edit_of(p);
        renamed.name += " من";
        ASSERT_TRUE(ok(update_product(ws(), kScope, p.id, renamed)));
      }
    const std::vector<Product> read = ok(list_products(ws(), kScope));
    std::map<std::string, std::set<std::string>> held;
    for (const auto& row : raw().rows("SELECT product_id || '|' || rel_path FROM product_photos WHERE held = 1"))
      held[row.substr(0, row.find('|'))].insert(row.substr(row.find('|') + 1));
    // The folder gains two photos and is described again before the save is written.
    in_folder.push_back("new-a.jpg");
    in_folder.push_back("new-b.jpg");
    describe();
    const auto saved_from = [](const Product& p) {
      ProductInput edit = edit_of(p);
      edit.read_photos = p.photos;
      return edit;
    };
    const Product* saved = nullptr;
    std::optional<std::string> moved;
    const std::size_t act = read.size() >= 2 ? pick(3) : 2;
    // Two products of the read list: the one saved and another.
    const std::size_t at = pick(read.size());
    const Product* to = &read[at];
    const Product& from = read.size() >= 2 ? read[(at + 1 + pick(read.size() - 1)) % read.size()] : *to;
    if (act == 0) {
      ASSERT_FALSE(from.photos.empty());
      const ProductPhoto photo = from.photos[pick(from.photos.size())];
      ProductInput into = saved_from(*to);
      into.photos.push_back({photo.rel_path, photo.color, static_cast<std::uint32_t>(into.photos.size()), "/shop"});
      saved = to;
      if (ok(update_product(ws(), kScope, to->id, into))) {
        moved = photo.rel_path;
        ProductInput rest = saved_from(from);
        std::erase_if(rest.photos, [&](const ProductPhoto& p) { return p.rel_path == photo.rel_path; });
        ok(update_product(ws(), kScope, from.id, rest));
        held[to->id].insert(photo.rel_path);
        held[from.id].erase(photo.rel_path);
      }
    } else if (act == 1) {
      // The merge of `from` into `to` as the studio writes it: `to` as read with the photos of both,
      // read so.
      ProductInput into = saved_from(*to);
      for (const ProductPhoto& p : from.photos) into.photos.push_back({p.rel_path, p.color, static_cast<std::uint32_t>(into.photos.size())});
      into.read_photos = into.photos;
      saved = to;
      if (ok(merge_products(ws(), kScope, to->id, into, {from.id}))) {
        held[to->id].insert(held[from.id].begin(), held[from.id].end());
        held.erase(from.id);
      }
    } else {
      saved = to;
      ProductInput renamed = saved_from(*saved);
      renamed.name += " ۲";
      ok(update_product(ws(), kScope, saved->id, renamed));
    }
    std::map<std::string, std::vector<std::string>> holders;
    std::map<std::string, std::set<std::string>> now;
    for (const Product& p : ok(list_products(ws(), kScope)))
      for (const ProductPhoto& photo : p.photos) {
        holders[photo.rel_path].push_back(p.id);
        now[p.id].insert(photo.rel_path);
      }
    const std::vector<std::string> read_paths = paths(saved->photos);
    if (const auto it = now.find(saved->id);
        it != now.end() && it->second != std::set<std::string>(read_paths.begin(), read_paths.end()))
      ++raced;
    for (const std::string& rel : in_folder) EXPECT_EQ(holders[rel].size(), 1u) << rel << " is in " << holders[rel].size() << " products";
    if (moved) {
      EXPECT_EQ(holders[*moved], std::vector<std::string>{saved->id});
    }
    for (const auto& [id, photos] : held)
      for (const std::string& rel : photos) EXPECT_TRUE(now[id].contains(rel)) << id << " lost " << rel;
  }
  EXPECT_GT(raced, 12) << "rounds whose description changed the saved product's photos between the read and the write";
}

// A photo given to a product leaves the one that held it, and both are the person's, holding the
// photos they have then; the product left with no photo goes when the person said so, else it
// stays; the photo keeps its colour and goes last. A merge keeps the photos its products hold from
// other folders.
TEST_F(CatalogTest, AMoveHoldsBothProductsAndDeletesTheEmptiedOneOnlyWhenAsked) {
  auto photos = photos_of("", 1, 2);
  photos[1].color = "سبز";
  const auto shop = ok(replace_folder_products(ws(), kScope, "/shop", {input("a", photos, "/shop"), input("b", photos_of("", 3, 3), "/shop")}));
  const auto big = ok(replace_folder_products(ws(), kScope, "/650", {input("c", photos_of("", 1, 1), "/650")}));
  move_photo(shop[0], big[0], "/shop", "p2.jpg", false, true);
  const auto c = *ok(get_product(ws(), kScope, big[0]));
  EXPECT_EQ(c.photos.back().color, "سبز");
  EXPECT_EQ(c.photos.back().position, 1u);
  EXPECT_EQ(places(*ok(get_product(ws(), kScope, shop[0]))), std::vector<std::string>{"/shop|p1.jpg"});
  EXPECT_EQ(count("SELECT SUM(made) FROM products"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_photos WHERE held = 1"), 3);
  move_photo(shop[1], shop[0], "/shop", "p3.jpg");
  EXPECT_TRUE(ok(get_product(ws(), kScope, shop[1]))) << "left with no photo, kept: the person did not say";
  move_photo(big[0], shop[1], "/650", "p1.jpg");
  move_photo(shop[1], shop[0], "/650", "p1.jpg", true);
  EXPECT_FALSE(ok(get_product(ws(), kScope, shop[1])));
  EXPECT_EQ(places(*ok(get_product(ws(), kScope, shop[0]))), (std::vector<std::string>{"/shop|p1.jpg", "/shop|p3.jpg", "/650|p1.jpg"}));
  const auto other = ok(replace_folder_products(ws(), kScope, "/shop", {input("a", photos_of("", 1, 3), "/shop"), input("x", photos_of("", 9, 9), "/shop")}));
  // p2 lies in the shop and is the big folder's product's: the group of the shop's first three comes to it too.
  ASSERT_EQ(other, (std::vector<std::string>{shop[0], big[0], other.back()}));
  const auto merged = *ok(get_product(ws(), kScope, shop[0]));
  EXPECT_EQ(places(merged), (std::vector<std::string>{"/shop|p1.jpg", "/shop|p3.jpg", "/650|p1.jpg"}));
  ASSERT_TRUE(ok(merge_products(ws(), kScope, other.back(), input("x", then(photos_of("", 9, 9), merged.photos), "/shop"), {shop[0]})));
  EXPECT_EQ(places(*ok(get_product(ws(), kScope, other.back()))),
            (std::vector<std::string>{"/shop|p9.jpg", "/shop|p1.jpg", "/shop|p3.jpg", "/650|p1.jpg"}));
}

// Long runs of a shop's week over one folder: photos added, removed and moved between sections, the
// person renaming, pricing and posting products and moving photos between them, and descriptions of
// the whole folder or of some sections that join, split and spread its photos at random, each one
// sometimes run again. After every run each of the person's products is there with its name, price,
// posts, make items and every photo it held at their last act that is still in the folder; no photo
// is in two products; every photo of the description is in one; a run again changes nothing.
TEST_F(CatalogTest, RunsOfDescriptionsKeepThePersonsProducts) {
  struct Mine {
    std::optional<std::string> name;  // the person's own
    std::string price;
    std::set<std::string> held;
    long long posts = 0, items = 0;
  };
  const std::vector<std::string> sections{"", "spring", "summer"};
  const auto section_of = [](const std::string& rel) {
    const auto slash = rel.find('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
  };
  int runs = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    raw().exec("DELETE FROM product_photos; DELETE FROM products; DELETE FROM post_queue; DELETE FROM production_items");
    std::mt19937 rng(seed);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::vector<std::string> folder;
    int serial = 0;
    const auto add_photo = [&](const std::string& section) {
      folder.push_back((section.empty() ? "" : section + "/") + "p" + std::to_string(serial++) + ".jpg");
    };
    for (int i = 0; i < 20; ++i) add_photo(sections[pick(3)]);
    std::map<std::string, Mine> mine;
    const auto note_act = [&](const std::string& id) {
      const auto p = *ok(get_product(ws(), kScope, id));
      Mine& m = mine[id];
      m.price = p.price;
      m.held.clear();
      for (const auto& photo : p.photos) m.held.insert(photo.rel_path);
    };
    const auto as_input = [](const Product& p, std::vector<ProductPhoto> photos) {
      return ProductInput{p.name, p.category, p.colors, p.details, p.folder, std::move(photos), p.note};
    };

    // The person's act on a product picked at random.
    const auto act = [&]() {
      const auto all = ok(list_products(ws(), kScope));
      if (all.empty()) return;
      const Product& p = all[pick(all.size())];
      switch (pick(4)) {
        case 0:
        {
          auto renamed = as_input(p, p.photos);
          renamed.name = "mine " + std::to_string(serial++);
          ASSERT_TRUE(ok(update_product(ws(), kScope, p.id, renamed)));
          mine[p.id].name = renamed.name;
          break;
        }
        case 1:
          ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, p.id, SalesFacts{.price = std::to_string(serial++) + " تومان"})));
          break;
        case 2: {
          const std::string post = "post-" + std::to_string(serial++);
          raw().exec("INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at) VALUES ('" + post +
                     "', 'b', '[]', 'x.png', 1)");
          ASSERT_TRUE(ok(link_post_to_product(ws(), post, p.id, "")));
          raw().exec("INSERT INTO production_items (job_id, n, product_id, kind) VALUES ('job', " + std::to_string(serial++) +
                     ", '" + p.id + "', 'post')");
          ++mine[p.id].posts;
          ++mine[p.id].items;
          break;
        }
        default: {
          // A photo moved to another product.
          if (p.photos.size() < 2 || all.size() < 2) return;
          const Product& to = all[(static_cast<std::size_t>(&p - all.data()) + 1 + pick(all.size() - 1)) % all.size()];
          const std::size_t which = pick(p.photos.size());
          auto into = to.photos;
          into.push_back({p.photos[which].rel_path, "", static_cast<std::uint32_t>(into.size())});
          auto rest = p.photos;
          rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(which));
          ASSERT_TRUE(ok(update_product(ws(), kScope, to.id, as_input(to, into))));
          ASSERT_TRUE(ok(update_product(ws(), kScope, p.id, as_input(p, rest))));
          note_act(to.id);
        }
      }
      note_act(p.id);
    };

    // A description of the whole folder or of some sections, its photos in random groups (now and
    // then one photo named by two groups).
    const auto describe = [&]() {
      FolderListing listing{pick(3) != 0, {}, {}};
      if (!listing.whole_folder)
        for (const auto& s : sections)
          if (pick(2) == 0) listing.sections.push_back(s);
      std::vector<std::string> seen;
      for (const auto& rel : folder)
        if (listing.whole_folder || std::find(listing.sections.begin(), listing.sections.end(), section_of(rel)) != listing.sections.end())
          seen.push_back(rel);
      listing.pictures = seen;
      std::shuffle(seen.begin(), seen.end(), rng);
      std::vector<ProductInput> groups;
      for (std::size_t at = 0; at < seen.size();) {
        const std::size_t size = std::min(seen.size() - at, 1 + pick(6));
        std::vector<ProductPhoto> photos;
        for (std::size_t i = 0; i < size; ++i) photos.push_back({seen[at + i], "", static_cast<std::uint32_t>(i)});
        if (pick(8) == 0 && !seen.empty()) photos.push_back({seen[pick(seen.size())], "", static_cast<std::uint32_t>(size)});
        groups.push_back(input("group " + std::to_string(groups.size()), std::move(photos)));
        at += size;
      }
      return std::pair{listing, groups};
    };

    const auto snapshot = [&] {
      std::vector<std::string> out;
      for (const auto& p : ok(list_products(ws(), kScope))) {
        std::string line = p.id + " " + p.name + " " + p.price;
        for (const auto& photo : p.photos) line += " " + photo.rel_path + ":" + std::to_string(photo.position);
        out.push_back(line);
      }
      std::sort(out.begin(), out.end());
      return out;
    };

    const auto check = [&](const std::vector<ProductInput>& groups) {
      std::map<std::string, int> in_products;
      for (const auto& p : ok(list_products(ws(), kScope)))
        for (const auto& photo : p.photos) ++in_products[photo.rel_path];
      for (const auto& [photo, n] : in_products) EXPECT_EQ(n, 1) << photo << " is in " << n << " products";
      for (const auto& g : groups)
        for (const auto& photo : g.photos) EXPECT_TRUE(in_products.contains(photo.rel_path)) << photo.rel_path << " is in none";
      for (const auto& [id, m] : mine) {
        const auto p = ok(get_product(ws(), kScope, id));
        ASSERT_TRUE(p) << "the person's product " << id << " went";
        if (m.name) {
          EXPECT_EQ(p->name, *m.name);
        }
        EXPECT_EQ(p->price, m.price);
        const auto photos = paths(p->photos);
        const std::set<std::string> has(photos.begin(), photos.end());
        for (const auto& photo : m.held)
          if (std::find(folder.begin(), folder.end(), photo) != folder.end()) {
            EXPECT_TRUE(has.contains(photo)) << p->name << " lost " << photo;
          }
        EXPECT_EQ(count("SELECT COUNT(*) FROM post_queue WHERE product_id = '" + id + "'"), m.posts) << p->name;
        EXPECT_EQ(count("SELECT COUNT(*) FROM production_items WHERE product_id = '" + id + "'"), m.items) << p->name;
      }
    };

    {
      auto [listing, groups] = describe();
      ok(store_folder_description(ws(), kScope, "/shop", listing, groups));
    }
    for (int i = 0; i < 6; ++i) act();
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      switch (pick(10)) {
        case 0:
        case 1:
          for (std::size_t n = 1 + pick(3); n > 0; --n) add_photo(sections[pick(3)]);
          break;
        case 2:
          if (!folder.empty()) folder.erase(folder.begin() + static_cast<std::ptrdiff_t>(pick(folder.size())));
          break;
        case 3:
          // A photo moved to another section is another file of the folder.
          if (!folder.empty()) {
            const std::size_t which = pick(folder.size());
            const std::string from = section_of(folder[which]);
            folder.erase(folder.begin() + static_cast<std::ptrdiff_t>(which));
            add_photo(sections[(std::find(sections.begin(), sections.end(), from) - sections.begin() + 1 + pick(2)) % 3]);
          }
          break;
        case 4:
        case 5:
          act();
          break;
        default: {
          auto [listing, groups] = describe();
          ok(store_folder_description(ws(), kScope, "/shop", listing, groups));
          ++runs;
          check(groups);
          if (pick(3) == 0) {
            const auto before = snapshot();
            ok(store_folder_description(ws(), kScope, "/shop", listing, groups));
            EXPECT_EQ(snapshot(), before) << "a run again changes nothing";
            check(groups);
          }
        }
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(runs, 300);
}

// Two folders and a product of neither (the other computer's), photos moved between their products
// at random (some moves cut short after their first save), each folder described again and again (whole or by sections, its photos in random
// groups, some photos removed from it): after every run each photo of a folder is in at most one
// product, every photo of the run's groups in one, and a moved photo still in its folder is in the
// product it was moved to (or moved to since) with the folder it lies in.
TEST_F(CatalogTest, RunsOverTwoFoldersKeepEachMovedPhotoInOneProduct) {
  const std::vector<std::string> folders{"/shop", "/650"};
  const std::vector<std::string> sections{"", "a", "b"};
  int runs = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    raw().exec("DELETE FROM product_photos; DELETE FROM products");
    std::mt19937 rng(seed);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    // Each folder's photos (the same paths in both, as two cameras name them).
    std::map<std::string, std::vector<std::string>> in_folder;
    for (const auto& f : folders)
      for (int i = 0; i < 12; ++i) in_folder[f].push_back(sections[static_cast<std::size_t>(i) % 3] + (i % 3 ? "/" : "") + "p" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(ok(upsert_shared_product(ws(), kScope, "other-pc", SharedProduct{"شال", "", {}, "", "", "", "", "", {}})));
    // Where the person last moved each photo: "folder|path" to the product.
    std::map<std::string, std::string> moved;
    const auto describe = [&](const std::string& f) {
      FolderListing listing{pick(2) == 0, {}, {}};
      if (!listing.whole_folder)
        for (const auto& sec : sections)
          if (pick(2) == 0) listing.sections.push_back(sec);
      std::vector<std::string> seen;
      for (const auto& rel : in_folder[f]) {
        const std::string sec = rel.find('/') == std::string::npos ? "" : rel.substr(0, rel.find('/'));
        if (listing.whole_folder || std::find(listing.sections.begin(), listing.sections.end(), sec) != listing.sections.end())
          seen.push_back(rel);
      }
      listing.pictures = seen;
      std::shuffle(seen.begin(), seen.end(), rng);
      const std::vector<ProductInput> groups = groups_of(seen, pick, 5, f);
      ok(store_folder_description(ws(), kScope, f, listing, groups));
      ++runs;
      std::map<std::string, std::vector<std::string>> holders;
      for (const auto& p : ok(list_products(ws(), kScope)))
        for (const auto& place : places(p)) holders[place].push_back(p.id);
      for (const auto& [place, ids] : holders) EXPECT_EQ(ids.size(), 1u) << place << " is in " << ids.size() << " products";
      for (const auto& g : groups)
        for (const auto& photo : g.photos) EXPECT_TRUE(holders.contains(f + "|" + photo.rel_path)) << f << "|" << photo.rel_path << " is in none";
      for (const auto& [place, id] : moved) {
        const auto bar = place.find('|');
        const auto& now = in_folder[place.substr(0, bar)];
        const bool there = std::find(now.begin(), now.end(), place.substr(bar + 1)) != now.end();
        const auto it = holders.find(place);
        if (there) {
          EXPECT_TRUE(it != holders.end() && it->second.front() == id) << place << " left the product it was moved to";
        } else if (listing.whole_folder && place.substr(0, bar) == f) {
          EXPECT_TRUE(it == holders.end()) << place << " is gone from its folder but not from its product";
        }
      }
    };
    for (const auto& f : folders) describe(f);
    for (int step = 0; step < 30; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const auto all = ok(list_products(ws(), kScope));
      switch (pick(5)) {
        case 0:
        case 1: {
          // A photo moved from one product to another, of any folder.
          std::vector<const Product*> with;
          for (const auto& p : all)
            if (!p.photos.empty()) with.push_back(&p);
          if (with.empty() || all.size() < 2) break;
          const Product& from = *with[pick(with.size())];
          const ProductPhoto& photo = from.photos[pick(from.photos.size())];
          const Product* to = &all[pick(all.size())];
          if (to->id == from.id) break;
          const std::string folder = photo_folder(from, photo);
          // Now and then cut short after its first save.
          move_photo(from.id, to->id, folder, photo.rel_path, pick(2) == 0, pick(4) == 0);
          moved[folder + "|" + photo.rel_path] = to->id;
          break;
        }
        case 2: {
          // A photo taken out of its folder.
          auto& photos = in_folder[folders[pick(2)]];
          if (!photos.empty()) photos.erase(photos.begin() + static_cast<std::ptrdiff_t>(pick(photos.size())));
          break;
        }
        default:
          describe(folders[pick(2)]);
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(runs, 200);
}

// Two products of one group the person made something of (one a post names, one with its stock)
// keep every photo they held there; what else the group takes goes to a new product, and an
// earlier product the person made nothing of whose photos all went to the two stays only while it
// keeps a photo the run did not reach.
TEST_F(CatalogTest, AGroupOfThePersonsProductsLeavesTheRestToANewProduct) {
  const auto ids = ok(replace_folder_products(
      ws(), kScope, "/shop",
      {input("red mug", photos_of("red", 1, 2)), input("blue mug", photos_of("blue", 1, 2)),
       input("plain", {photos_of("blue", 3, 3)[0], photos_of("red", 3, 3)[0]})}));
  // The red mug only a post names (a row from before posts stamped their product); the blue one
  // only its stock.
  raw().exec("INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at, product_id) VALUES "
             "('post', 'b', '[]', 'x.png', 1, '" + ids[0] + "')");
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, ids[1], SalesFacts{.in_stock = false})));
  // Red 3 and blue 3 are in no group: "plain" keeps its red 3 (the run listed only "blue").
  FolderListing listing{false, {"blue"}, {}};
  for (const auto& p : photos_of("blue", 1, 2)) listing.pictures.push_back(p.rel_path);
  listing.pictures.push_back("blue/new.jpg");
  const auto again = ok(store_folder_description(
      ws(), kScope, "/shop", listing,
      {input("mug", then(then(photos_of("blue", 1, 2), photos_of("red", 1, 2)), {{"blue/new.jpg", "", 0}}))}));
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0], ids[0]) << "of equal shares, the earlier product first";
  EXPECT_EQ(again[1], ids[1]);
  EXPECT_NE(again[2], ids[2]);
  EXPECT_EQ(paths(ok(get_product(ws(), kScope, ids[0]))->photos), paths(photos_of("red", 1, 2)));
  EXPECT_EQ(paths(ok(get_product(ws(), kScope, ids[1]))->photos), paths(photos_of("blue", 1, 2)));
  EXPECT_EQ(paths(ok(get_product(ws(), kScope, again[2]))->photos), std::vector<std::string>{"blue/new.jpg"});
  EXPECT_EQ(paths(ok(get_product(ws(), kScope, ids[2]))->photos), std::vector<std::string>{"red/p3.jpg"});
}

// A product the person priced and renamed whose photos all moved to another section: the listing
// of the whole folder no longer finds them, and the new section's group is a new product; the
// person's product stays, without photos, with its name, price and posts, and a third run leaves
// both as they are. A product the person did not rename passes by its name into its moved photos.
TEST_F(CatalogTest, AProductWhosePhotosMovedAwayKeepsItsRecord) {
  const auto ids = ok(replace_folder_products(
      ws(), kScope, "/shop", {input("mug", photos_of("spring", 1, 2)), input("cap", photos_of("spring", 3, 3))}));
  ASSERT_TRUE(ok(update_product(ws(), kScope, ids[0], input("ماگ سرامیکی قرمز", photos_of("spring", 1, 2)))));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, ids[0], SalesFacts{.price = "۱۲۰٬۰۰۰ تومان"})));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, ids[1], SalesFacts{.price = "5"})));
  raw().exec("INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at) VALUES ('post', 'b', '[]', 'x.png', 1)");
  ASSERT_TRUE(ok(link_post_to_product(ws(), "post", ids[0], "")));
  FolderListing moved{true, {}, {}};
  for (const auto& p : photos_of("summer", 1, 3)) moved.pictures.push_back(p.rel_path);
  const std::vector<ProductInput> summer{input("mug", photos_of("summer", 1, 2)), input("cap", photos_of("summer", 3, 3))};
  std::string twin;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto again = ok(store_folder_description(ws(), kScope, "/shop", moved, summer));
    ASSERT_EQ(again.size(), 2u);
    if (run == 0) twin = again[0];
    EXPECT_EQ(again[0], twin);
    EXPECT_NE(twin, ids[0]);
    EXPECT_EQ(again[1], ids[1]) << "the cap's name is the describer's";
    const auto mine = *ok(get_product(ws(), kScope, ids[0]));
    EXPECT_EQ(mine.name, "ماگ سرامیکی قرمز");
    EXPECT_EQ(mine.price, "۱۲۰٬۰۰۰ تومان");
    EXPECT_TRUE(mine.photos.empty());
    EXPECT_EQ(one("SELECT product_id FROM post_queue"), ids[0]);
    EXPECT_EQ(paths(ok(get_product(ws(), kScope, twin))->photos), paths(photos_of("summer", 1, 2)));
    EXPECT_EQ(ok(get_product(ws(), kScope, ids[1]))->price, "5");
  }
}

// The photos a description does not reach follow their products: a product passes on with them
// after the new photos, a product across the line too. A photo of a section the listing saw whole
// but did not find has left the folder: it goes, and so does a product left without photos that the
// person made nothing of (one priced stays, without photos). Other sections, folders and scopes are
// untouched.
TEST_F(CatalogTest, WhatADescriptionDoesNotReachStaysAndWhatLeftTheFolderGoes) {
  const auto first = ok(replace_folder_products(
      ws(), kScope, "/shop",
      {input("big", photos_of("big", 1, 300)), input("across", {{"spring/p1.jpg", "", 0}, {"autumn/p1.jpg", "", 1}}),
       input("gone", photos_of("spring", 8, 9)), input("priced", photos_of("spring", 10, 10)), input("root", photos_of("", 1, 1)),
       input("no photo")}));
  ok(replace_folder_products(ws(), kScope, "/other", {input("big", photos_of("big", 1, 300), "/other")}));
  ok(replace_folder_products(ws(), kOtherScope, "/shop", {input("big", photos_of("big", 1, 300))}));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, first[3], SalesFacts{.price = "5"})));

  // A run over two sections: "big" cut by the run's limit (the 100 photos no product held, then
  // 200 of those it held), "spring" listed whole without photos 8 to 10.
  const auto big = then(photos_of("big", 1, 200), photos_of("big", 301, 400));
  FolderListing listing{false, {"spring"}, {}};
  for (const auto& p : photos_of("big", 1, 400)) listing.pictures.push_back(p.rel_path);
  for (const auto& p : photos_of("spring", 1, 7)) listing.pictures.push_back(p.rel_path);
  const auto again = ok(store_folder_description(ws(), kScope, "/shop", listing,
                                                 {input("big again", big), input("spring", photos_of("spring", 1, 7))}));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], first[0]);
  const auto whole = *ok(get_product(ws(), kScope, first[0]));
  auto expected = paths(big);
  for (const auto& p : photos_of("big", 201, 300)) expected.push_back(p.rel_path);
  EXPECT_EQ(paths(whole.photos), expected) << "every photo of the section, the new ones first";
  EXPECT_EQ(whole.photos.back().position, 399u);
  // "across" gave its spring photo to the spring product, which its autumn photo follows.
  EXPECT_EQ(again[1], first[1]);
  auto spring = paths(photos_of("spring", 1, 7));
  spring.push_back("autumn/p1.jpg");
  EXPECT_EQ(paths(ok(get_product(ws(), kScope, first[1]))->photos), spring);
  EXPECT_FALSE(ok(get_product(ws(), kScope, first[2])));
  const auto priced = *ok(get_product(ws(), kScope, first[3]));
  EXPECT_TRUE(priced.photos.empty());
  EXPECT_EQ(priced.price, "5");
  EXPECT_TRUE(ok(get_product(ws(), kScope, first[4])));
  EXPECT_TRUE(ok(get_product(ws(), kScope, first[5])));
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_photos WHERE rel_path LIKE 'spring/%'"), 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM products p JOIN product_photos pp ON pp.product_id = p.id "
                  "WHERE p.folder = '/other' OR p.scope_key = '" + kOtherScope + "'"),
            600);
}

// A product none of whose photos is left anywhere (none had any here) passes into the first new
// product of its name key that no other takes: Arabic against Persian letter forms, digit forms, a
// zero-width non-joiner and spaces fold; letter case does not. One that passes into none stays.
TEST_F(CatalogTest, AProductWithoutPhotosPassesByItsNameKey) {
  const auto first = ok(replace_folder_products(
      ws(), kScope, "/shop", {input("\u06A9\u06CC\u0641 1"), input("Shoe"), input("posted"), input("plain")}));
  ASSERT_EQ(first.size(), 4u);
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, first[0], SalesFacts{"100", "120", "off", true})));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, first[1], SalesFacts{"5", std::nullopt, std::nullopt, false})));
  ok(mark_product_posted(ws(), kScope, first[2]));
  ok(replace_folder_products(ws(), kScope, "/other", {input("elsewhere", {}, "/other")}));
  ok(replace_folder_products(ws(), kOtherScope, "/shop", {input("plain")}));

  const auto second = ok(replace_folder_products(
      ws(), kScope, "/shop",
      {input("\u0643\u064A\u0641\u200C \u0661", {{"a.jpg", "red", 2}, {"b.jpg", "", 1}, {"a.jpg", "blue", 0}}),
       input("shoe"), input(" posted "), input("\u06A9\u06CC\u0641 1"), input("new", {{"c.jpg", "", 0}})}));
  ASSERT_EQ(second.size(), 5u);
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(facts(second[0]), "100|120|off|1|NULL");
  EXPECT_NE(second[1], first[1]) << "letter case differs";
  EXPECT_EQ(facts(second[1]), "|||NULL|NULL");
  EXPECT_EQ(second[2], first[2]);
  EXPECT_NE(facts(second[2]), "|||NULL|NULL");  // only the posted time
  EXPECT_EQ(facts(second[3]), "|||NULL|NULL") << "the key's product passed into the first of its key";
  // The new products share one creation time and list in input order, after nothing older.
  EXPECT_EQ(one("SELECT created_at FROM products WHERE id = '" + second[1] + "'"),
            one("SELECT created_at FROM products WHERE id = '" + second[4] + "'"));
  raw().exec("UPDATE products SET created_at = created_at - 10 WHERE id IN ('" + first[0] + "','" + first[1] + "','" +
             first[2] + "','" + first[3] + "') OR folder = '/other'");
  raw().exec("UPDATE products SET created_at = created_at - 20 WHERE folder = '/other'");
  EXPECT_EQ(names(), (std::vector<std::string>{"shoe", "\u06A9\u06CC\u0641 1", "new", "\u0643\u064A\u0641\u200C \u0661",
                                               "Shoe", " posted ", "plain", "elsewhere"}));
  const auto p = ok(get_product(ws(), kScope, second[0]));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->colors, (std::vector<std::string>{"red", "آبی"}));
  EXPECT_EQ(p->in_stock, true);
  // Photos: the first of a repeated path wins; by position.
  EXPECT_EQ(p->photos, (std::vector<ProductPhoto>{{"b.jpg", "", 1}, {"a.jpg", "red", 2}}));
  EXPECT_TRUE(ok(product_has_photos(ws(), second[0])));
  EXPECT_FALSE(ok(product_has_photos(ws(), second[1])));

  // The folder emptied: the photos go, and with them the product the person made nothing of.
  EXPECT_TRUE(ok(replace_folder_products(ws(), kScope, "/shop", {})).empty());
  EXPECT_FALSE(ok(get_product(ws(), kScope, second[4])));
  EXPECT_TRUE(ok(get_product(ws(), kScope, second[0])));
  EXPECT_EQ(names().size(), 7u);
  EXPECT_EQ(names(kOtherScope), std::vector<std::string>{"plain"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_photos"), 0);
}

TEST_F(CatalogTest, UpdateMergeDelete) {
  const auto ids = ok(replace_folder_products(ws(), kScope, "/shop",
                                              {input("a", {{"1.jpg", "", 0}}), input("b", {{"2.jpg", "", 0}}),
                                               input("c", {{"3.jpg", "", 0}})}));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, ids[0], SalesFacts{.price = "9"})));
  auto changed = input("A2", {{"x.jpg", "", 0}, {"x.jpg", "other", 1}}, "/elsewhere");
  EXPECT_TRUE(ok(update_product(ws(), kScope, ids[0], changed)));
  auto a = ok(get_product(ws(), kScope, ids[0]));
  EXPECT_EQ(a->name, "A2");
  EXPECT_EQ(a->folder, "/shop");
  EXPECT_EQ(a->price, "9");
  EXPECT_EQ(a->photos, (std::vector<ProductPhoto>{{"x.jpg", "", 0}}));
  EXPECT_FALSE(ok(update_product(ws(), kOtherScope, ids[0], changed)));
  EXPECT_FALSE(ok(update_product(ws(), kScope, "nope", changed)));

  EXPECT_FALSE(ok(merge_products(ws(), kScope, ids[0], input("M"), {ids[1], "nope"})));
  EXPECT_FALSE(ok(merge_products(ws(), kScope, "nope", input("M"), {ids[1]})));
  EXPECT_EQ(names().size(), 3u);
  EXPECT_EQ(ok(get_product(ws(), kScope, ids[0]))->name, "A2");
  raw().exec("INSERT INTO post_queue (id, brand_id, account_ids, image_path, created_at) VALUES ('post', 'b', '[]', 'x.png', 1)");
  ASSERT_TRUE(ok(link_post_to_product(ws(), "post", ids[2], "")));
  EXPECT_TRUE(ok(merge_products(ws(), kScope, ids[0], input("M", {{"m.jpg", "", 0}}), {ids[1], ids[2]})));
  EXPECT_EQ(names(), std::vector<std::string>{"M"});
  // The photos of the merged products that the input does not name come after its own.
  EXPECT_EQ(paths(ok(get_product(ws(), kScope, ids[0]))->photos), (std::vector<std::string>{"m.jpg", "2.jpg", "3.jpg"}));
  EXPECT_EQ(one("SELECT product_id FROM post_queue"), ids[0]) << "a merged product's post follows it";

  EXPECT_FALSE(ok(delete_product(ws(), kOtherScope, ids[0])));
  EXPECT_TRUE(ok(delete_product(ws(), kScope, ids[0])));
  EXPECT_FALSE(ok(delete_product(ws(), kScope, ids[0])));
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_photos"), 0);
}

TEST_F(CatalogTest, SalesFacts) {
  const auto id = ok(replace_folder_products(ws(), kScope, "/shop", {input("a")}))[0];
  EXPECT_FALSE(ok(apply_sales_facts(ws(), kScope, id, SalesFacts{.price = std::string(61, '1')})));
  EXPECT_FALSE(ok(apply_sales_facts(ws(), kScope, "nope", SalesFacts{.price = "1"})));
  EXPECT_EQ(facts(id), "|||NULL|NULL");
  // Sixty characters before trimming fit.
  EXPECT_TRUE(ok(apply_sales_facts(ws(), kScope, id, SalesFacts{.price = " " + std::string(58, '1') + " "})));
  EXPECT_TRUE(ok(apply_sales_facts(ws(), kScope, id, SalesFacts{.price = "  ۱۰۰ ", .price_note = "x", .in_stock = false})));
  EXPECT_EQ(facts(id), "۱۰۰||x|0|NULL");
  raw().exec("UPDATE products SET updated_at = 1");
  EXPECT_TRUE(ok(apply_sales_facts(ws(), kScope, id, SalesFacts{})));
  EXPECT_EQ(facts(id), "۱۰۰||x|0|NULL");
  EXPECT_NE(one("SELECT updated_at FROM products"), "1");
  EXPECT_TRUE(ok(apply_sales_facts(ws(), kScope, id, SalesFacts{.price_note = ""})));
  EXPECT_EQ(facts(id), "۱۰۰|||0|NULL");
}

TEST_F(CatalogTest, SharedProducts) {
  SharedProduct p{" Bag ", "cat", {"red"}, "d", "", " 10 ", "", "", std::nullopt};
  EXPECT_TRUE(ok(upsert_shared_product(ws(), kScope, "shared-1", p)));
  auto got = ok(get_product(ws(), kScope, "shared-1"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, "Bag");
  EXPECT_EQ(got->price, "10");
  EXPECT_EQ(got->folder, "");
  EXPECT_EQ(got->in_stock, std::nullopt);
  p.in_stock = true;
  p.name = "Bag 2";
  EXPECT_TRUE(ok(upsert_shared_product(ws(), kScope, "shared-1", p)));
  EXPECT_EQ(ok(get_product(ws(), kScope, "shared-1"))->name, "Bag 2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 1);
  // The id is taken in another scope: the insert fails.
  auto clash = upsert_shared_product(ws(), kOtherScope, "shared-1", p);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().kind, WorkspaceError::Kind::Db);

  auto bad = p;
  bad.name = "  ";
  EXPECT_FALSE(shared_product_is_valid(bad));
  bad = p;
  bad.colors.assign(41, "c");
  EXPECT_FALSE(ok(upsert_shared_product(ws(), kScope, "x", bad)));
  bad.colors.assign(40, std::string(60, 'c'));
  EXPECT_TRUE(shared_product_is_valid(bad));
  bad.colors[0] += "c";
  EXPECT_FALSE(shared_product_is_valid(bad));
  bad = p;
  bad.details = std::string(4001, 'd');
  EXPECT_FALSE(shared_product_is_valid(bad));
  EXPECT_EQ(pjson::to_text(p),
            R"({"name":"Bag 2","category":"cat","colors":["red"],"details":"d","note":"","price":" 10 ",)"
            R"("old_price":"","price_note":"","in_stock":true})");
}

TEST_F(CatalogTest, BadStoredColorsFailTheRead) {
  ok(replace_folder_products(ws(), kScope, "/shop", {input("a"), input("b")}));
  raw().exec("UPDATE products SET colors = '[1]' WHERE name = 'b'");
  auto r = list_products(ws(), kScope);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Data);
}

}  // namespace
