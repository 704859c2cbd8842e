// The upgrade that gives each photo of a product kept in its product's folder the folder its file
// lies in, over rows written as the earlier studios wrote them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "migrations_internal.hpp"
#include "store_fixture.hpp"
#include "testing/temp_dir.hpp"
#include "workspace/catalog.hpp"

namespace {

using namespace workspace;
using wstest::kScope;
using wstest::ok;

// The folders of a case by one letter: the shop (S), the big folder (B), a third product folder (T)
// and an allowed folder no product is of (X).
constexpr const char* kFolderNames = "SBTX";

// A photo row as an earlier studio wrote it: its path, whether its product held it at the person's
// last act, and (schema 26 only) the folder it was moved in from, ' ' for none.
struct EarlierPhoto {
  std::string rel;
  bool held = false;
  char from = ' ';
};
struct EarlierProduct {
  std::string id;
  char folder;
  bool made;  // the person made something of it
  std::vector<EarlierPhoto> photos;
};

// Places are written "S|a.jpg": the folder's letter and the path.
using Places = std::map<std::string, std::set<std::string>>;

// The folders of a case in a temporary folder, each allowed by the person, with the workspace beside
// them. `files`: what each folder holds (none: an empty folder); `absent`: folders allowed that are
// not there.
class Catalogue {
 public:
  explicit Catalogue(const std::map<char, std::vector<std::string>>& files, std::string absent = "")
      : allowed_(std::move(absent)) {
    for (const auto& [letter, rels] : files) {
      allowed_.push_back(letter);
      std::filesystem::create_directories(folder(letter));
      for (const std::string& rel : rels) dir_.write(std::filesystem::path(std::string(1, letter)) / rel, "jpg");
    }
    std::filesystem::create_directories(root());
  }

  std::string folder(char letter) const { return (dir_ / std::string(1, letter)).string(); }
  std::filesystem::path root() const { return dir_ / "ws"; }
  void add_file(char letter, const std::string& rel) const {
    std::filesystem::create_directories(folder(letter));
    dir_.write(std::filesystem::path(std::string(1, letter)) / rel, "jpg");
  }

  void remove_file(char letter, const std::string& rel) const { std::filesystem::remove(dir_ / std::string(1, letter) / rel); }

  // The rows of `products` written into a studio.db of schema 25, then, for `left_at` 26, taken to
  // schema 26 by its migration (rows moved in from another folder added after it, as the schema-26
  // studio wrote them).
  void write(const std::vector<EarlierProduct>& products, std::uint32_t left_at) const {
    wstest::RawDb db(root() / "studio.db");
    ASSERT_TRUE(detail::run_migrations(db.get(), 25));
    for (const char f : allowed_)
      db.exec("INSERT INTO allowed_folders (id, path, name, added_at) VALUES ('" + std::string(1, f) + "', '" + folder(f) +
              "', 'f', 1)");
    for (const EarlierProduct& p : products) {
      db.exec("INSERT INTO products (id, scope_key, name, folder, created_at, updated_at, made) VALUES ('" + p.id + "', '" +
              kScope + "', 'کالا', '" + folder(p.folder) + "', 5, 9, " + (p.made ? "1" : "0") + ")");
      for (std::size_t i = 0; i < p.photos.size(); ++i)
        if (p.photos[i].from == ' ')
          db.exec("INSERT INTO product_photos (product_id, rel_path, position, held) VALUES ('" + p.id + "', '" +
                  p.photos[i].rel + "', " + std::to_string(i) + ", " + (p.photos[i].held ? "1" : "0") + ")");
    }
    if (left_at == 25) return;
    ASSERT_TRUE(detail::run_migrations(db.get(), 26));
    for (const EarlierProduct& p : products)
      for (std::size_t i = 0; i < p.photos.size(); ++i)
        if (p.photos[i].from != ' ')
          db.exec("INSERT INTO product_photos (product_id, folder, rel_path, position, held) VALUES ('" + p.id + "', '" +
                  folder(p.photos[i].from) + "', '" + p.photos[i].rel + "', " + std::to_string(i) + ", 1)");
  }

  // Every product of the scope with the places of its photos.
  Places places(const Workspace& ws) const {
    Places out;
    for (const Product& p : ok(list_products(ws, kScope))) {
      auto& at = out[p.id];
      for (const ProductPhoto& photo : p.photos) at.insert(letter_of(photo_folder(p, photo)) + "|" + photo.rel_path);
    }
    return out;
  }

 private:
  std::string letter_of(const std::string& path) const {
    for (const char* f = kFolderNames; *f; ++f)
      if (folder(*f) == path) return std::string(1, *f);
    return path;
  }

  testing_support::TempDir dir_;
  std::string allowed_;
};

EarlierPhoto own(std::string rel, bool held = true) { return {std::move(rel), held}; }

// Products of two folders whose photos share names, one folder's file deleted by the person, and
// the photos an earlier studio moved across folders. Each case runs over rows of schema 25 (no
// folder kept with a photo) and of schema 26 (the product's folder kept with each), as those
// studios wrote them; a case with a photo moved in since schema 26 runs over schema 26 alone.
// Opened now, a photo is given another folder only where the rows prove it was moved from there;
// no product loses a photo and none is deleted.
TEST(PhotoFoldersUpgrade, APhotoIsGivenAnotherFolderOnlyWhereTheRowsProveItWasMovedFromThere) {
  struct Case {
    const char* name;
    std::map<char, std::vector<std::string>> files;
    std::vector<EarlierProduct> products;
    Places expected;
  };
  const std::vector<Case> cases = {
      // The big folder's IMG_0001.jpg deleted: the shop's file of that name is the shop's product's.
      {"namesake held by the person",
       {{'S', {"IMG_0001.jpg", "a.jpg"}}, {'B', {"b.jpg"}}},
       {{"shop", 'S', true, {own("IMG_0001.jpg"), own("a.jpg")}}, {"big", 'B', true, {own("IMG_0001.jpg"), own("b.jpg")}}},
       {{"shop", {"S|IMG_0001.jpg", "S|a.jpg"}}, {"big", {"B|IMG_0001.jpg", "B|b.jpg"}}}},
      {"namesake a description made",
       {{'S', {"IMG_0001.jpg", "a.jpg"}}, {'B', {"b.jpg"}}},
       {{"shop", 'S', false, {own("IMG_0001.jpg", false), own("a.jpg", false)}},
        {"big", 'B', true, {own("IMG_0001.jpg"), own("b.jpg")}}},
       {{"shop", {"S|IMG_0001.jpg", "S|a.jpg"}}, {"big", {"B|IMG_0001.jpg", "B|b.jpg"}}}},
      {"namesake, the shop product's last photo, not the person's",
       {{'S', {"1.jpg"}}, {'B', {"b.jpg"}}},
       {{"shop", 'S', false, {own("1.jpg", false)}}, {"big", 'B', false, {own("1.jpg", false), own("b.jpg", false)}}},
       {{"shop", {"S|1.jpg"}}, {"big", {"B|1.jpg", "B|b.jpg"}}}},
      {"namesake, the shop product's last photo, the person's",
       {{'S', {"1.jpg"}}, {'B', {"b.jpg"}}},
       {{"shop", 'S', true, {own("1.jpg")}}, {"big", 'B', true, {own("1.jpg")}}},
       {{"shop", {"S|1.jpg"}}, {"big", {"B|1.jpg"}}}},
      // a2.jpg moved from the shop (no shop product holds it since); c.jpg is the big folder's own
      // though the shop has one too; gone.jpg lies in no folder and shows missing.
      {"moved from the shop",
       {{'S', {"a1.jpg", "a2.jpg", "c.jpg"}}, {'B', {"b1.jpg", "c.jpg"}}},
       {{"shop", 'S', true, {own("a1.jpg"), own("c.jpg")}},
        {"big", 'B', true, {own("b1.jpg"), own("c.jpg"), own("a2.jpg"), own("gone.jpg")}}},
       {{"shop", {"S|a1.jpg", "S|c.jpg"}}, {"big", {"B|b1.jpg", "B|c.jpg", "S|a2.jpg", "B|gone.jpg"}}}},
      // An allowed folder with nothing in it holds no file of the name.
      {"moved from the shop, an empty folder beside",
       {{'S', {"a1.jpg", "a2.jpg"}}, {'B', {"b1.jpg"}}, {'X', {}}},
       {{"shop", 'S', true, {own("a1.jpg")}}, {"big", 'B', true, {own("b1.jpg"), own("a2.jpg")}}},
       {{"shop", {"S|a1.jpg"}}, {"big", {"B|b1.jpg", "S|a2.jpg"}}}},
      {"moved, but another folder holds a file of the name too",
       {{'S', {"a1.jpg", "a2.jpg"}}, {'B', {"b1.jpg"}}, {'X', {"a2.jpg"}}},
       {{"shop", 'S', true, {own("a1.jpg")}}, {"big", 'B', true, {own("b1.jpg"), own("a2.jpg")}}},
       {{"shop", {"S|a1.jpg"}}, {"big", {"B|b1.jpg", "B|a2.jpg"}}}},
      // Two products whose own x.jpg is gone, and one free x.jpg in the shop: which was moved cannot
      // be told.
      {"two rows for one free file",
       {{'S', {"a1.jpg", "x.jpg"}}, {'B', {"b1.jpg"}}, {'T', {"t1.jpg"}}},
       {{"shop", 'S', true, {own("a1.jpg")}},
        {"big", 'B', true, {own("b1.jpg"), own("x.jpg")}},
        {"third", 'T', false, {own("t1.jpg", false), own("x.jpg", false)}}},
       {{"shop", {"S|a1.jpg"}}, {"big", {"B|b1.jpg", "B|x.jpg"}}, {"third", {"T|t1.jpg", "T|x.jpg"}}}},
  };
  const std::vector<Case> only_26 = {
      // A description of the shop made a product of the moved photo since: it is that product's now,
      // or a namesake's; the big product's row stays and shows missing.
      {"the shop described since",
       {{'S', {"a1.jpg", "a2.jpg"}}, {'B', {"b1.jpg"}}},
       {{"shop", 'S', true, {own("a1.jpg")}},
        {"again", 'S', false, {own("a2.jpg", false)}},
        {"big", 'B', true, {own("b1.jpg"), own("a2.jpg")}}},
       {{"shop", {"S|a1.jpg"}}, {"again", {"S|a2.jpg"}}, {"big", {"B|b1.jpg", "B|a2.jpg"}}}},
      // The person moved the shop's a2.jpg into the big product again since: that row is the shop's,
      // the one kept in the big folder stays as it is.
      {"moved into the big product again since",
       {{'S', {"a1.jpg", "a2.jpg"}}, {'B', {"b1.jpg"}}},
       {{"shop", 'S', true, {own("a1.jpg")}},
        {"big", 'B', true, {own("b1.jpg"), own("a2.jpg"), EarlierPhoto{"a2.jpg", true, 'S'}}}},
       {{"shop", {"S|a1.jpg"}}, {"big", {"B|b1.jpg", "B|a2.jpg", "S|a2.jpg"}}}},
  };
  for (const std::uint32_t left_at : {25u, 26u})
    for (const auto* table : {&cases, &only_26}) {
      if (table == &only_26 && left_at == 25) continue;
      for (const Case& k : *table) {
        SCOPED_TRACE(std::string(k.name) + ", schema " + std::to_string(left_at));
        const Catalogue cat(k.files);
        cat.write(k.products, left_at);
        auto opened = Workspace::open(cat.root());
        ASSERT_TRUE(opened) << opened.error().debug();
        EXPECT_EQ(cat.places(*opened), k.expected);
      }
    }
}

// The moved photo stays in the product the person moved it to through descriptions of both folders,
// the shop's free of it; a namesake stays the shop product's and is never shown in the big product.
TEST(PhotoFoldersUpgrade, DescriptionsAfterTheUpgradeKeepEachPhotoWhereItWasDecided) {
  const Catalogue cat({{'S', {"a1.jpg", "a2.jpg", "1.jpg"}}, {'B', {"b1.jpg"}}});
  cat.write({{"shop", 'S', false, {own("a1.jpg", false), own("1.jpg", false)}},
             {"big", 'B', true, {own("b1.jpg"), own("a2.jpg"), own("1.jpg")}}},
            26);
  auto opened = Workspace::open(cat.root());
  ASSERT_TRUE(opened) << opened.error().debug();
  const Workspace& ws = *opened;
  const std::string shop = cat.folder('S'), big = cat.folder('B');
  const auto photo = [](const char* rel, std::uint32_t at) { return ProductPhoto{rel, "", at}; };
  const auto input = [](const std::string& folder, std::vector<ProductPhoto> photos) {
    return ProductInput{"کالا", "", {}, "", folder, std::move(photos), ""};
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ok(store_folder_description(ws, kScope, shop, FolderListing{true, {}, {"a1.jpg", "a2.jpg", "1.jpg"}},
                                {input(shop, {photo("a1.jpg", 0), photo("a2.jpg", 1), photo("1.jpg", 2)})}));
    ok(store_folder_description(ws, kScope, big, FolderListing{true, {}, {"b1.jpg"}}, {input(big, {photo("b1.jpg", 0)})}));
    const Places now = cat.places(ws);
    EXPECT_EQ(now.at("big"), (std::set<std::string>{"B|b1.jpg", "S|a2.jpg"}));
    EXPECT_EQ(now.at("shop"), (std::set<std::string>{"S|a1.jpg", "S|1.jpg"}));
    EXPECT_EQ(now.size(), 2u);
  }
}

// A folder that cannot be looked into at the upgrade (absent, or an empty mount point with its drive
// away, where no other folder holds the file) decides nothing: the photo keeps pointing at its product's folder, and is looked at again,
// by the look of its own and before a description of a folder, until the folder can be looked into;
// then it is decided as the upgrade decides. Once decided it is not looked at again.
TEST(PhotoFoldersUpgrade, AFolderNotMountedAtTheUpgradeIsLookedAtAgainOnceItIs) {
  struct Case {
    const char* name;
    char away;                         // the folder not mounted at the upgrade
    bool mount_point;                  // it is an empty folder then, not absent
    std::vector<std::string> mounted;  // what it holds once mounted
    bool by_description;               // looked at again by a description of the big folder
    std::set<std::string> then;        // the big product's photos once mounted
  };
  const std::vector<Case> cases = {
      {"the shop away", 'S', false, {"a1.jpg", "a2.jpg"}, false, {"B|b1.jpg", "S|a2.jpg"}},
      {"the shop's mount point empty", 'S', true, {"a1.jpg", "a2.jpg"}, false, {"B|b1.jpg", "S|a2.jpg"}},
      {"the shop away, a description after it is back", 'S', false, {"a1.jpg", "a2.jpg"}, true, {"B|b1.jpg", "S|a2.jpg"}},
      {"the big folder away", 'B', false, {"b1.jpg"}, false, {"B|b1.jpg", "S|a2.jpg"}},
      {"the big folder away, its own a2.jpg in it", 'B', true, {"b1.jpg", "a2.jpg"}, false, {"B|b1.jpg", "B|a2.jpg"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::map<char, std::vector<std::string>> files{{'S', {"a1.jpg", "a2.jpg"}}, {'B', {"b1.jpg"}}};
    files.erase(k.away);
    if (k.mount_point) files[k.away] = {};
    const Catalogue cat(files, k.mount_point ? "" : std::string(1, k.away));
    cat.write({{"shop", 'S', true, {own("a1.jpg")}}, {"big", 'B', true, {own("b1.jpg"), own("a2.jpg")}}}, 26);
    {
      auto opened = Workspace::open(cat.root());
      ASSERT_TRUE(opened) << opened.error().debug();
      EXPECT_EQ(cat.places(*opened).at("big"), (std::set<std::string>{"B|b1.jpg", "B|a2.jpg"}));
      ok(mend_open_photo_folders(*opened));
      EXPECT_EQ(cat.places(*opened).at("big"), (std::set<std::string>{"B|b1.jpg", "B|a2.jpg"})) << "still away";
    }
    for (const std::string& rel : k.mounted) cat.add_file(k.away, rel);
    auto opened = Workspace::open(cat.root());
    ASSERT_TRUE(opened) << opened.error().debug();
    const Workspace& ws = *opened;
    EXPECT_EQ(cat.places(ws).at("big"), (std::set<std::string>{"B|b1.jpg", "B|a2.jpg"})) << "opening looks at no folder";
    if (k.by_description) {
      const std::string big = cat.folder('B');
      ok(store_folder_description(ws, kScope, big, FolderListing{true, {}, {"b1.jpg"}},
                                  {ProductInput{"کالا", "", {}, "", big, {ProductPhoto{"b1.jpg", "", 0}}, ""}}));
    } else {
      ok(mend_open_photo_folders(ws));
    }
    EXPECT_EQ(cat.places(ws).at("big"), k.then);
    EXPECT_EQ(cat.places(ws).at("shop"), std::set<std::string>{"S|a1.jpg"});
    // Decided once: the big folder's own a2.jpg deleted since does not bring it to the shop's.
    cat.remove_file('B', "a2.jpg");
    ok(mend_open_photo_folders(ws));
    EXPECT_EQ(cat.places(ws).at("big"), k.then);
  }
}

}  // namespace
