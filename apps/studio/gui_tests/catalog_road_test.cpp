// The catalogue road in the real program on the real front end: signed in to the fake cloud, with
// a language model on this PC that describes photos and groups them, the owner goes to
// "ساخت گروهی", where the granted folder of shop photos is chosen and scanned (photos stay on this
// PC; a cloud fallback asks for the consent),
// analyses the folder into products (a folder larger than one run in two runs of the same choice,
// as the page advises, the person's product and its queued posts kept), renames one, prices it, moves a photo,
// is asked before moving the priced product's last photo and cancels, merges two products and deletes one; a photo of
// one folder moved to a product of another stays there through more descriptions; and a description cut short by
// closing the window is told once in the next start. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "json/value.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "catalog_cards.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_models.hpp"
#include "testing/fake_signin.hpp"
#include "core/text.hpp"
#include "workspace/keys.hpp"
#include "workspace/queue.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"
#include "workspace/workspace.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ModelReply;

// A shop photo: a light backdrop with a garment-shaped block of the colour.
std::string shop_photo(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t seed) {
  media::Image img(640, 800, 3);
  for (std::uint32_t y = 0; y < 800; ++y)
    for (std::uint32_t x = 0; x < 640; ++x) {
      const bool garment = x > 160 + seed * 8 && x < 480 && y > 120 && y < 700;
      const std::uint8_t* c = nullptr;
      const std::uint8_t colour[3] = {r, g, b};
      const std::uint8_t backdrop[3] = {236, 232, 226};
      c = garment ? colour : backdrop;
      for (int k = 0; k < 3; ++k) img.at(x, y)[k] = static_cast<std::uint8_t>(c[k] + ((x + y + seed) % 7));
    }
  return media::encode_jpeg(img, 88).value();
}

std::string described(const std::string& product, const std::string& colour, const std::string& view) {
  return pjson::value_to_text(json{{"product", product},
                                   {"category", "مانتو"},
                                   {"colors", {colour}},
                                   {"details", "یقهٔ انگلیسی"},
                                   {"view", view},
                                   {"mark", ""}});
}

class CatalogRoad : public road::CatalogCardRoad {
 protected:
  CatalogRoad() : CatalogCardRoad("catalog-road") {}
  // The product cards' names, in page order, once they are `want` (what they are otherwise).
  json card_names(const json& want) {
    return until("return [...document.querySelectorAll('article')].map((a) => a.getAttribute('aria-label'));", want);
  }
  // Picks, in the move list under `photo` (once it offers it), the product whose entry begins with `entry`.
  bool move_photo(const std::string& photo, const std::string& entry) {
    return act("const [photo, entry] = arguments; const s = document.querySelector(`select[aria-label='انتقال ${photo}']`);"
               "const o = [...(s?.options ?? [])].find((x) => x.textContent.startsWith(entry)); if (!o || s.disabled) return false;"
               "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, o.value);"
               "s.dispatchEvent(new Event('change', { bubbles: true })); return true;",
               json::array({photo, entry}));
  }
  // Chooses the folder whose path the folder list names, once the list offers it, and waits for
  // that folder's scan ("<n> عکس توصیف می‌شود").
  bool choose_folder(const fs::path& folder, const std::string& scanned) {
    const std::string list = "[...document.querySelectorAll('section[aria-labelledby=catalog-step-1] select')]"
                             ".find((x) => [...x.options].some((o) => o.value === " + pjson::value_to_text(json(folder.string())) + "))";
    return choose_until(list, folder.string(), "(" + list + ")?.value === " + pjson::value_to_text(json(folder.string()))) &&
           wait_text(scanned);
  }
  // Runs the description of the chosen folder to its end: the page's own listener of the job's
  // events counts the runs that ended done.
  void describe_folder() {
    ASSERT_EQ(page("if (!window.__runsDone) { window.__runsDone = [];"
                   " window.__pelmora.listen('catalog-progress', (e) => { if (e.payload.state === 'done') window.__runsDone.push(e.payload.job_id); }); }"
                   "return true;"),
              true);
    const json before = page("return window.__runsDone.length;");
    ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'دسته‌بندی عکس‌ها به محصول' && !b.disabled)"))
        << main_text();
    ASSERT_TRUE(click_button("دسته‌بندی عکس‌ها به محصول"));
    ASSERT_TRUE(wait_page("window.__runsDone.length === " + pjson::value_to_text(before) + " + 1", std::chrono::seconds(90))) << main_text();
    ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'دسته‌بندی عکس‌ها به محصول' && !b.disabled)"))
        << main_text();
  }
};

TEST_F(CatalogRoad, FolderToProductsReviewedAndTidied) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  // The language model on this PC describes the photos and groups them.
  testing_support::FakeModelServer models;
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  road::starter_plan(signin, "t1", "b1");
  road::allow_metered_work(cloud);
  // The model describes every photo alike; its grouping answer makes three products: the beige
  // coat with its close-up, the black coat and the skirt.
  models.chat().fallback(ModelReply::text(described("مانتو", "beige", "full")));
  models.chat().respond_when(
      "گروه کن", ModelReply::text(pjson::value_to_text(json{
                     {"groups",
                      {{{"name", "مانتو کتان بژ"}, {"category", "مانتو"}, {"photos", {0, 1}}, {"photo_colors", {{"0", "بژ"}, {"1", "بژ"}}}},
                       {{"name", "مانتو کتان مشکی"}, {"category", "مانتو"}, {"photos", {2}}, {"photo_colors", {{"2", "مشکی"}}}},
                       {{"name", "دامن پلیسه"}, {"category", "دامن"}, {"photos", {3}}, {"photo_colors", {{"3", "سرمه‌ای"}}}}}}})));

  // Four shop photos: two of a beige coat (a full view and its close-up), a black one, and a skirt.
  const fs::path shop = home() / "shop";
  fs::create_directories(shop);
  const struct {
    const char* name;
    std::uint8_t r, g, b;
  } photos[] = {{"01.jpg", 214, 190, 150}, {"02.jpg", 210, 186, 146}, {"03.jpg", 30, 30, 34}, {"04.jpg", 60, 80, 140}};
  std::uint32_t seed = 0;
  for (const auto& p : photos) {
    std::ofstream(shop / p.name, std::ios::binary) << shop_photo(p.r, p.g, p.b, seed++);
  }
  point_at(cloud.origin(), models.origin(), {shop});
  if (HasFatalFailure()) return;
  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;
  shot("4-home");

  // The side navigation's "ساخت گروهی" (home's own step points here once the brand has templates).
  ASSERT_TRUE(click_nav("/catalog", heading_is("ساخت گروهی"))) << main_text();
  EXPECT_TRUE(window_named("ساخت گروهی"));
  shot("5-catalog");

  // The granted folder is chosen and scanned.
  ASSERT_TRUE(wait_text("۴ عکس توصیف می‌شود")) << main_text();
  shot("6-scanned");

  // The photos are described on this PC; sending them on to a cloud model needs the consent.
  ASSERT_TRUE(wait_text("عکس‌ها روی همین رایانه توصیف می‌شوند و از آن بیرون نمی‌روند.")) << main_text();
  page(kConsent);
  shot("7-consent");

  // Analyse: the model describes the photos, then groups them.
  ASSERT_TRUE(click_button("دسته‌بندی عکس‌ها به محصول"));
  ASSERT_TRUE(wait_text("محصول پیدا شد؛ بازبینی و اصلاح کنید.", std::chrono::seconds(90))) << main_text();
  const json analysed = json::array({"مانتو کتان بژ", "مانتو کتان مشکی", "دامن پلیسه"});
  EXPECT_EQ(card_names(analysed), analysed) << main_text();
  shot("8-analysed");

  // Rename the beige coat.
  ASSERT_TRUE(rename_card("مانتو کتان بژ", "مانتو کتان کرم")) << main_text();
  shot_at("9-renamed", card("مانتو کتان کرم"));

  // Its price.
  ASSERT_TRUE(price_card("مانتو کتان کرم", "۱٬۲۰۰٬۰۰۰ تومان")) << main_text();
  shot_at("10-priced", card("مانتو کتان کرم") + " fieldset");

  // Move the close-up to the black coat (the move list names each product, then where it is).
  const auto move = [&](const std::string& photo, const std::string& to) { return move_photo(photo, "\u2068" + to + "\u2069 — "); };
  ASSERT_TRUE(move("02.jpg", "مانتو کتان مشکی")) << main_text();
  ASSERT_TRUE(wait_page("document.querySelectorAll(\"article[aria-label='مانتو کتان مشکی'] img\").length === 2")) << main_text();
  shot_at("11-moved", "article[aria-label='مانتو کتان مشکی']");

  // Moving the renamed, priced coat's last photo asks first, naming what goes with it; cancelled,
  // everything stays.
  ASSERT_TRUE(move("01.jpg", "دامن پلیسه")) << main_text();
  ASSERT_TRUE(wait_text("با انتقال آخرین عکس، محصول «مانتو کتان کرم» با نام و قیمت از کاتالوگ حذف می‌شود.")) << main_text();
  EXPECT_TRUE(wait_page("[...document.querySelectorAll('[role=alertdialog] button')].map((b) => b.textContent).join('|') === "
                        "'انتقال و حذف|انصراف'"))
      << main_text();
  shot_at("11a-last-photo-confirm", "[role=alertdialog]");
  ASSERT_TRUE(click_button("انصراف"));
  ASSERT_TRUE(wait_page("!document.querySelector('[role=alertdialog]')")) << main_text();
  EXPECT_EQ(page("return document.querySelectorAll(\"article[aria-label='مانتو کتان کرم'] img\").length;"), 1);
  EXPECT_EQ(page("return document.querySelectorAll(\"article[aria-label='دامن پلیسه'] img\").length;"), 1);
  EXPECT_EQ(card_price("مانتو کتان کرم", "۱٬۲۰۰٬۰۰۰ تومان"), "۱٬۲۰۰٬۰۰۰ تومان");
  const json kept = invoke("catalog_products");
  ASSERT_EQ(kept[0], "ok") << kept;
  EXPECT_EQ(kept[1].size(), 3u) << kept;
  for (const json& p : kept[1])
    if (p["name"] == "مانتو کتان کرم") {
      EXPECT_EQ(p["photos"].size(), 1u) << p;
      EXPECT_EQ(p["price"], "۱٬۲۰۰٬۰۰۰ تومان") << p;
    }
  shot_at("11b-move-cancelled", card("مانتو کتان کرم") + " ul");

  // Merge the two coats.
  for (const char* name : {"مانتو کتان کرم", "مانتو کتان مشکی"})
    ASSERT_TRUE(act("const box = document.querySelector(`input[aria-label='انتخاب ${arguments[0]} برای ساخت']`);"
                    "if (!box || box.disabled) return false; if (!box.checked) box.click(); return box.checked;",
                    json::array({name})))
        << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent.includes('یکی کردن'))")) << main_text();
  ASSERT_TRUE(click_button("یکی کردن"));
  ASSERT_TRUE(wait_text("یکی می‌شوند")) << main_text();
  shot_at("12-merge-confirm", "[role=alertdialog]");
  ASSERT_TRUE(click_button("یکی کن"));
  ASSERT_TRUE(wait_page("document.querySelectorAll('article').length === 2")) << main_text();
  const json merged = json::array({"مانتو کتان کرم", "دامن پلیسه"});
  EXPECT_EQ(card_names(merged), merged);
  EXPECT_TRUE(wait_page("document.querySelectorAll(\"article[aria-label='مانتو کتان کرم'] img\").length === 3")) << main_text();
  shot("13-merged");

  // Delete the skirt; its photo stays on disk.
  ASSERT_TRUE(act("const b = [...(document.querySelector(\"article[aria-label='دامن پلیسه']\")?.querySelectorAll('button') ?? [])]"
                  ".find((x) => x.textContent === 'حذف' && !x.disabled); if (!b) return false; b.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_text("از کاتالوگ برداشته شود؟")) << main_text();
  shot_at("14-delete-confirm", "[role=alertdialog]");
  ASSERT_TRUE(click_button("بله، حذف شود"));
  ASSERT_TRUE(wait_page("document.querySelectorAll('article').length === 1")) << main_text();
  EXPECT_TRUE(fs::exists(shop / "04.jpg"));
  shot("15-deleted");
}

// Two folders of shop photos, each described into «شال سبز» and «کیف»: the move list of a photo
// names every other product with its folder, and a photo of the shop moved to the 650-photo folder's
// «شال سبز» shows there from the shop; two more descriptions of the shop and one of the other folder
// leave it in that one product.
TEST_F(CatalogRoad, APhotoMovedAcrossFoldersStaysInTheProductItWasMovedTo) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeModelServer models;
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  models.chat().fallback(ModelReply::text(described("شال", "green", "full")));
  models.chat().respond_when(
      "گروه کن", ModelReply::text(pjson::value_to_text(json{
                     {"groups",
                      {{{"name", "شال سبز"}, {"category", "شال"}, {"photos", {0, 1}}, {"photo_colors", {{"0", "سبز"}, {"1", "سبز"}}}},
                       {{"name", "کیف"}, {"category", "کیف"}, {"photos", {2, 3}}, {"photo_colors", {{"2", "مشکی"}, {"3", "مشکی"}}}}}}})));
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user);
  road::allow_metered_work(cloud);
  const fs::path shop = home() / "shop", big = home() / "650";
  for (const auto& [folder, prefix] : {std::pair{shop, "s"}, std::pair{big, "b"}}) {
    fs::create_directories(folder);
    for (std::uint32_t i = 1; i <= 4; ++i)
      std::ofstream(folder / (prefix + std::to_string(i) + ".jpg"), std::ios::binary)
          << shop_photo(static_cast<std::uint8_t>(i < 3 ? 40 : 20), static_cast<std::uint8_t>(i < 3 ? 150 : 20), 60, i);
  }
  point_at(cloud.origin(), models.origin(), {shop, big});
  if (HasFatalFailure()) return;
  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(click_nav("/catalog", heading_is("ساخت گروهی"))) << main_text();
  const auto holders = [&](const fs::path& folder, const std::string& rel) {
    const json listed = invoke("catalog_products");
    json out = json::array();
    for (const json& p : listed[1])
      for (const json& photo : p["photos"])
        if (photo["rel_path"] == rel && (photo["folder"] == "" ? p["folder"] : photo["folder"]) == folder.string())
          out.push_back(p["folder"].get<std::string>() + " " + p["name"].get<std::string>());
    return out;
  };
  for (const fs::path& folder : {shop, big}) {
    ASSERT_TRUE(choose_folder(folder, "۴ عکس توصیف می‌شود")) << main_text();
    page(kConsent);
    describe_folder();
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(wait_page("document.querySelectorAll('article').length === 4")) << main_text();

  // The list under the shop's first photo: the three others, each with its folder (in the
  // catalogue's order, newest first, which two runs in one second leave to their order of writing).
  const json entries =
      page("return [...document.querySelector(\"select[aria-label='انتقال s1.jpg']\").options].slice(1).map((o) => o.textContent).sort();");
  json want = json::array({"\u2068کیف\u2069 — پوشهٔ \u2068shop\u2069", "\u2068شال سبز\u2069 — پوشهٔ \u2068650\u2069",
                           "\u2068کیف\u2069 — پوشهٔ \u2068650\u2069"});
  want = page("return arguments[0].sort();", json::array({want}));
  EXPECT_EQ(entries, want) << entries;
  ASSERT_TRUE(move_photo("s1.jpg", "\u2068شال سبز\u2069 — پوشهٔ \u2068650\u2069")) << main_text();
  const std::string moved_in = "img[src$='/shop/s1.jpg']";
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('article')].some((a) => a.querySelector(\"" + moved_in +
                        "\") && a.querySelector(\"img[src$='/650/b1.jpg']\"))"))
      << main_text();
  // Shown from its own folder, not broken (the pictures load as they come into view).
  page("document.querySelector(arguments[0]).scrollIntoView({ block: 'center' }); return true;", json::array({moved_in}));
  EXPECT_TRUE(wait_page("[...document.querySelectorAll(\"" + moved_in + "\")].every((i) => i.complete && i.naturalWidth > 0)"))
      << main_text();
  shot_at("x1-moved-across", "article:has(" + moved_in + ") ul");
  EXPECT_EQ(holders(shop, "s1.jpg"), json::array({big.string() + " شال سبز"}));

  // Two more descriptions of the shop, one of the other folder.
  for (const fs::path& folder : {shop, shop, big}) {
    ASSERT_TRUE(choose_folder(folder, "۴ عکس توصیف می‌شود")) << main_text();
    describe_folder();
    if (HasFatalFailure()) return;
    EXPECT_EQ(holders(shop, "s1.jpg"), json::array({big.string() + " شال سبز"})) << folder;
    EXPECT_EQ(page("return document.querySelectorAll(\"" + moved_in + "\").length;"), 1) << main_text();
  }
  shot_at("x2-after-three-runs", "#catalog-step-2");
}

// A folder larger than one run, run twice as it is, as the page advises: the first run describes
// 300 photos of its three sections and says which wait; the person renames and prices the product
// of the cut section, of which two posts wait in the queue; the second run takes the waiting photos
// first. Every section is then whole, the person's product keeps its name, price and posts, and the
// page says nothing waits. (The photos are described already, so only the grouping is asked; it
// answers nothing readable, and the photos group by the product described.)
TEST_F(CatalogRoad, ALargeFolderIsWholeAfterTwoRunsAndKeepsThePersonsProduct) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeModelServer models;
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  models.chat().fallback(ModelReply::text("not json"));
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user);
  road::allow_metered_work(cloud);

  // Three sections, in the order the scan takes them: spring (100), summer (22), autumn (300).
  const fs::path shop = home() / "shop";
  const std::vector<std::tuple<std::string, int, std::string>> sections = {
      {"بهار", 100, "کیف بهاره"}, {"تابستان", 22, "کلاه تابستانی"}, {"پاییز", 300, "مانتو"}};
  json store = json::object();
  for (const auto& [section, count, product] : sections) {
    fs::create_directories(shop / section);
    for (int i = 0; i < count; ++i) {
      const std::string rel = section + "/" + std::to_string(1000 + i) + ".jpg";
      media::Image img(24, 30, 3);
      img.at(static_cast<std::uint32_t>(i % 24), 0)[0] = static_cast<std::uint8_t>(i);
      std::ofstream(shop / rel, std::ios::binary) << media::encode_jpeg(img, 80).value();
      store[rel] = {{"size", fs::file_size(shop / rel)},
                    {"facts", {{"product", product}, {"category", "پوشاک"}, {"colors", json::array()}, {"details", ""},
                               {"tone", ""}, {"view", "full"}, {"mark", ""}}}};
    }
  }
  point_at(cloud.origin(), models.origin(), {shop});
  if (HasFatalFailure()) return;
  const std::string scope = workspace::brand_scope_key(cloud.origin(), "t1", "b1");
  {
    auto ws = workspace::Workspace::open(workspace_dir());
    ASSERT_TRUE(ws.has_value());
    ASSERT_TRUE(workspace::set_setting_text(*ws, "catalog_described:" + scope + ":" + core::sha256_hex(shop.string()),
                                            pjson::value_to_text(store))
                    .has_value());
  }
  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(click_nav("/catalog", heading_is("ساخت گروهی"))) << main_text();
  ASSERT_TRUE(wait_text("۳۰۰ عکس توصیف می‌شود؛ اول عکس‌هایی که هنوز در هیچ محصولی نیستند")) << main_text();
  ASSERT_TRUE(wait_text("۱۲۲ عکسِ بخش‌های انتخاب‌شده که هنوز در هیچ محصولی نیستند این بار بررسی نمی‌شوند. بعد از این بار، همین "
                        "بخش‌ها را دوباره دسته‌بندی کنید"))
      << main_text();
  shot_at("s1-advice", "[role=status]");
  const auto run = [&] {
    ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'دسته‌بندی عکس‌ها به محصول' && !b.disabled)"))
        << main_text();
    ASSERT_TRUE(click_button("دسته‌بندی عکس‌ها به محصول"));
    ASSERT_TRUE(wait_text("محصول پیدا شد؛ بازبینی و اصلاح کنید.", std::chrono::seconds(120))) << main_text();
  };
  const auto cards = [&] {
    return page("return Object.fromEntries([...document.querySelectorAll('article')].map((a) => "
                "[a.getAttribute('aria-label'), a.querySelectorAll('img').length]));");
  };
  run();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_page("document.querySelectorAll('article').length === 3")) << main_text();
  EXPECT_EQ(cards(), (json{{"کیف بهاره", 100}, {"کلاه تابستانی", 22}, {"مانتو", 178}})) << main_text();
  shot("s2-first-run");

  // The person's product: renamed and priced on the page.
  const std::string mine = "کیف چرمی قهوه‌ای";
  ASSERT_TRUE(rename_card("مانتو", mine)) << main_text();
  ASSERT_TRUE(price_card(mine, "۲۵۰٬۰۰۰ تومان")) << main_text();
  // Two posts of it wait in the queue (as catalogue making queues them; that road has a road of its own).
  const json listed = invoke("catalog_products");
  ASSERT_EQ(listed[0], "ok") << listed;
  std::string id;
  for (const json& p : listed[1])
    if (p["name"] == mine) id = p["id"];
  ASSERT_FALSE(id.empty()) << listed;
  {
    auto ws = workspace::Workspace::open(workspace_dir());
    ASSERT_TRUE(ws.has_value());
    const fs::path picture = shop / "پاییز" / "1000.jpg";
    std::ifstream in(picture, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* title : {"پست پاییزی", "استوری پاییزی"}) {
      workspace::NewPost post{"t1", "b1", "instagram", "post", "", {}, picture.string(), core::sha256_hex(bytes), 24, 30,
                              "پاییز رسید.", title, cloud.origin(), std::nullopt};
      auto queued = workspace::insert_queued_post(*ws, post);
      ASSERT_TRUE(queued.has_value());
      ASSERT_TRUE(workspace::link_post_to_product(*ws, queued->id, id, "").value_or(false));
    }
  }

  // The same sections again: the 122 photos no product holds come first, and the page says what
  // becomes of the products made already.
  ASSERT_TRUE(wait_text("۱۲۲ عکس دیگرِ بخش‌های انتخاب‌شده در محصول‌ها هستند و این بار کنار می‌مانند")) << main_text();
  ASSERT_TRUE(wait_text("۳ محصولِ این بخش‌ها از قبل در کاتالوگ است و دسته‌بندی دوباره آن‌ها را با محصول تازه عوض نمی‌کند")) << main_text();
  shot_at("s3-again", "[role=status]");
  run();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('article')].some((a) => a.querySelectorAll('img').length === 300)")) << main_text();
  EXPECT_EQ(cards(), (json{{"کیف بهاره", 100}, {"کلاه تابستانی", 22}, {mine, 300}})) << main_text();
  EXPECT_EQ(card_price(mine, "۲۵۰٬۰۰۰ تومان"), "۲۵۰٬۰۰۰ تومان");
  const json after = invoke("catalog_products");
  for (const json& p : after[1])
    if (p["name"] == mine) {
      EXPECT_EQ(p["id"], id) << "under the id its posts link to";
    }
  shot("s4-second-run");
  shot_at("s5-kept-product", card(mine) + " fieldset");

  // The queue: both posts still name the person's product.
  ASSERT_TRUE(click_nav("/queue", heading_is("صف ارسال"))) << main_text();
  ASSERT_TRUE(wait_page("document.querySelectorAll('ul[aria-label=\"پست‌های صف\"] article').length === 2")) << main_text();
  const json lines = page("return [...document.querySelectorAll('ul[aria-label=\"پست‌های صف\"] article')].map((a) => a.innerText);");
  ASSERT_EQ(lines.size(), 2u) << lines;
  for (const json& l : lines) EXPECT_NE(l.get<std::string>().find("محصول: کیف چرمی قهوه‌ای"), std::string::npos) << l;
  EXPECT_EQ(main_text().find("حذف‌شده از کاتالوگ"), std::string::npos) << main_text();
  shot("s6-queue");
}

// Closing the window while the photos are being described: the photos described until then are
// kept, and the page opened in the next start says once that the run stopped part-way.
TEST_F(CatalogRoad, ADescriptionCutShortByClosingTheWindowIsToldOnce) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeModelServer models;
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user);
  road::allow_metered_work(cloud);
  // Each description takes 1.5 s, four at a time: twenty photos take about 8 s.
  models.chat().fallback(ModelReply{.content = described("مانتو", "beige", "full"), .delay = std::chrono::milliseconds(1500)});
  const fs::path shop = home() / "shop";
  fs::create_directories(shop);
  for (std::uint32_t i = 0; i < 20; ++i) {
    const auto shade = static_cast<std::uint8_t>(40 + i * 9);
    std::ofstream(shop / (std::to_string(10 + i) + ".jpg"), std::ios::binary) << shop_photo(shade, shade, 120, i);
  }
  point_at(cloud.origin(), models.origin(), {shop});
  if (HasFatalFailure()) return;
  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(click_nav("/catalog", heading_is("ساخت گروهی"))) << main_text();
  ASSERT_TRUE(wait_text("۲۰ عکس توصیف می‌شود")) << main_text();
  page(kConsent);
  ASSERT_TRUE(click_button("دسته‌بندی عکس‌ها به محصول"));
  ASSERT_TRUE(wait_page("document.querySelector('progress[aria-label=\"پیشرفت دسته‌بندی\"]')?.value >= 4", std::chrono::seconds(60)))
      << main_text();
  shot("16-describing");

  // The window closed part-way, and the program started again.
  driver_->delete_session(session_);
  session_.clear();
  open_studio();
  ASSERT_TRUE(wait_page("!!document.querySelector('nav a[href=\"/catalog\"]')", std::chrono::seconds(60))) << main_text();
  ASSERT_TRUE(click_nav("/catalog", heading_is("ساخت گروهی"))) << main_text();
  ASSERT_TRUE(wait_text("با بسته شدن برنامه نیمه‌تمام ماند", std::chrono::seconds(60))) << main_text();
  const std::string line = page("return [...document.querySelectorAll('p')].find((p) => p.textContent.includes('نیمه‌تمام ماند'))?.textContent;");
  EXPECT_NE(line.find("دسته‌بندی عکس‌های پوشهٔ \u2066" + shop.string() + "\u2069 با بسته شدن برنامه نیمه‌تمام ماند: "), std::string::npos) << line;
  EXPECT_NE(line.find(" عکس از ۲۰ بررسی شده بود و توصیف‌هایشان نگه داشته شده است."), std::string::npos) << line;
  // The scan counts the photos described before the window closed as known.
  EXPECT_NE(main_text().find("عکس قبلاً توصیف شده‌اند"), std::string::npos) << main_text();
  page("[...document.querySelectorAll('p')].find((p) => p.textContent.includes('نیمه‌تمام ماند'))?.scrollIntoView({ block: 'center' });"
       "return true;");
  shot("17-cut-short-told");

  // Told once: the page opened again says nothing of it.
  ASSERT_TRUE(click_nav("/queue", heading_is("صف ارسال"))) << main_text();
  ASSERT_TRUE(click_nav("/catalog", heading_is("ساخت گروهی"))) << main_text();
  ASSERT_TRUE(wait_text("۲۰ عکس توصیف می‌شود")) << main_text();
  EXPECT_EQ(main_text().find("نیمه‌تمام ماند"), std::string::npos) << main_text();
  shot("18-told-once");
}

}  // namespace
