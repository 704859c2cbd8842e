#include "workspace/catalog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"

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

// Describing chosen sections of a folder replaces only what lies in them: the products of other
// sections stay, a product across the line keeps its photos outside, facts carry over by name.
TEST_F(CatalogTest, ReplaceCoveredKeepsTheProductsOfWhatWasNotDescribed) {
  const auto first = ok(replace_folder_products(
      ws(), kScope, "/shop",
      {input("root", {{"a.jpg", "", 0}}), input("spring", {{"spring/1.jpg", "", 0}, {"spring/2.jpg", "", 1}}),
       input("summer", {{"summer/1.jpg", "", 0}}), input("across", {{"spring/3.jpg", "", 0}, {"autumn/1.jpg", "", 1}}),
       input("no photo")}));
  ok(replace_folder_products(ws(), kScope, "/other", {input("summer", {{"summer/1.jpg", "", 0}}, "/other")}));
  ASSERT_TRUE(ok(apply_sales_facts(ws(), kScope, first[2], SalesFacts{"90", std::nullopt, std::nullopt, true})));

  const auto second = ok(replace_covered_products(
      ws(), kScope, "/shop", FolderCover{{"spring", "summer"}, {}},
      {input("spring", {{"spring/1.jpg", "", 0}, {"spring/2.jpg", "", 1}, {"spring/3.jpg", "", 2}}, "/shop"),
       input("summer", {{"summer/1.jpg", "", 0}}, "/shop")}));
  ASSERT_EQ(second.size(), 2u);
  // The first run's root product, the one across the line (less its spring photo) and the one
  // without photos stay; the replaced ones are gone; the other folder is untouched.
  EXPECT_TRUE(ok(get_product(ws(), kScope, first[0])));
  EXPECT_FALSE(ok(get_product(ws(), kScope, first[1])));
  EXPECT_FALSE(ok(get_product(ws(), kScope, first[2])));
  const auto across = ok(get_product(ws(), kScope, first[3]));
  ASSERT_TRUE(across);
  EXPECT_EQ(across->photos, (std::vector<ProductPhoto>{{"autumn/1.jpg", "", 1}}));
  EXPECT_TRUE(ok(get_product(ws(), kScope, first[4])));
  EXPECT_EQ(facts(second[1]), "90|||1|NULL");
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE folder = '/other'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_photos WHERE rel_path LIKE 'spring/%'"), 3);

  // The folder itself is the section ""; a single photo of a section is covered alone.
  ok(replace_covered_products(ws(), kScope, "/shop", FolderCover{{""}, {"autumn/1.jpg"}},
                              {input("root again", {{"a.jpg", "", 0}}), input("autumn", {{"autumn/1.jpg", "", 0}})}));
  EXPECT_FALSE(ok(get_product(ws(), kScope, first[0])));
  EXPECT_FALSE(ok(get_product(ws(), kScope, first[3]))) << "its last photo outside was covered";
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE folder = '/shop' AND scope_key = '" + kScope + "'"), 5);
}

TEST_F(CatalogTest, ReplaceFolderCarriesSalesFactsByNameKey) {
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
       input("shoe"), input(" posted "), input("\u06A9\u06CC\u0641 1")}));
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(facts(second[0]), "100|120|off|1|NULL");
  EXPECT_EQ(facts(second[1]), "|||NULL|NULL");  // letter case differs
  EXPECT_NE(facts(second[2]), "|||NULL|NULL");  // only the posted time, carried
  EXPECT_EQ(facts(second[3]), "100|120|off|1|NULL");
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE id IN ('" + first[0] + "','" + first[1] + "')"), 0);
  // One creation time for the whole call, listed in input order.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT created_at) FROM products WHERE folder = '/shop' AND scope_key = '" +
                  kScope + "'"),
            1);
  raw().exec("UPDATE products SET created_at = created_at - 10 WHERE folder = '/other'");
  EXPECT_EQ(names(), (std::vector<std::string>{"\u0643\u064A\u0641\u200C \u0661", "shoe", " posted ",
                                               "\u06A9\u06CC\u0641 1", "elsewhere"}));
  const auto p = ok(get_product(ws(), kScope, second[0]));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->colors, (std::vector<std::string>{"red", "آبی"}));
  EXPECT_EQ(p->in_stock, true);
  // Photos: the first of a repeated path wins; by position.
  EXPECT_EQ(p->photos, (std::vector<ProductPhoto>{{"b.jpg", "", 1}, {"a.jpg", "red", 2}}));
  EXPECT_TRUE(ok(product_has_photos(ws(), second[0])));
  EXPECT_FALSE(ok(product_has_photos(ws(), second[1])));

  EXPECT_TRUE(ok(replace_folder_products(ws(), kScope, "/shop", {})).empty());
  EXPECT_EQ(names(), std::vector<std::string>{"elsewhere"});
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
  EXPECT_TRUE(ok(merge_products(ws(), kScope, ids[0], input("M", {{"m.jpg", "", 0}}), {ids[1], ids[2]})));
  EXPECT_EQ(names(), std::vector<std::string>{"M"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_photos"), 1);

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
