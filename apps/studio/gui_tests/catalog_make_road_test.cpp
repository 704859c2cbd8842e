// Catalogue making in the real program on the real front end: the brand's catalogue holds two
// products with their shop photos, the store's template is installed and the fake photo engine is
// on the program's PATH; no image engine is chosen on this PC. On "ساخت گروهی" the person selects
// both products, asks for a post (with the template), a carousel and a site article, and starts
// the make: the progress shows its stages, then each product's results: the template post and the
// article queued, the carousel failed with the sentence why. The send queue lists the queued posts
// with their product names, each product's template post among them. The person then renames and
// prices one product and has the folder described again: both products keep their ids, the
// renamed one its name and price, and the queue still names each post's product. Described once
// more with both in one group, neither is folded into the other: both keep their ids, names, prices
// and photos, and the results and the queue name each. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "catalog_cards.hpp"
#include "road.hpp"
#include "template_package.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_models.hpp"
#include "testing/fake_signin.hpp"
#include "testing/fake_template_store.hpp"
#include "testing/fake_timeline.hpp"
#include "workspace/catalog.hpp"
#include "workspace/keys.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ModelReply;

constexpr const char* kBag = "کیف چرمی";
constexpr const char* kHat = "کلاه حصیری";

// A shop photo of 900 × 1100: a light wall with the product as a block of its colour.
std::string shop_photo(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  media::Image img(900, 1100, 3);
  for (std::uint32_t y = 0; y < 1100; ++y)
    for (std::uint32_t x = 0; x < 900; ++x) {
      const bool product = x > 250 && x < 650 && y > 300 && y < 900;
      img.at(x, y)[0] = product ? r : 238;
      img.at(x, y)[1] = product ? g : 234;
      img.at(x, y)[2] = product ? b : 228;
    }
  return media::encode_jpeg(img, 85).value();
}

// The caption writer's answer: one variant whose hook carries the keyword, long enough for a post.
std::string caption_answer() {
  std::string body;
  while (body.size() < 1400) body += "چرم طبیعی و دوخت دستی دارد و سال‌ها همراه شما می‌ماند. ";
  return pjson::value_to_text(json{{"keyword", "کیف"},
                                   {"alt_text", "کیف چرمی قهوه‌ای روی زمینهٔ روشن"},
                                   {"variants", json::array({{{"angle", "benefit"},
                                                              {"hook", "کیف تازهٔ فصل رسید"},
                                                              {"body", body},
                                                              {"cta", "همین حالا سفارش دهید."},
                                                              {"hashtags", {{"brand", {"#برند_یک"}}, {"category", {"#کیف"}}}}}})}});
}

class CatalogMakeRoad : public road::CatalogCardRoad {
 protected:
  CatalogMakeRoad() : CatalogCardRoad("catalog-make-road") {}
  // Clicks the check box with that accessible name unless it is already as wanted.
  // Waits for the box to be there and enabled, as the page may render or re-render it a moment
  // after the list it belongs to.
  bool check(const std::string& label, bool on = true) {
    return road::wait_for([&] {
      return page("const [label, on] = arguments;"
                  "const box = [...document.querySelectorAll('input[type=checkbox]')].find((i) => i.getAttribute('aria-label') === label ||"
                  "  i.parentElement?.textContent.trim() === label);"
                  "if (!box || box.disabled) return false; if (box.checked !== on) box.click(); return box.checked === on;",
                  json::array({label, on})) == true;
    }, std::chrono::seconds(30));
  }
  // The results' lines, as the page writes them, once there are `count` of them.
  json result_lines(std::size_t count) {
    const std::string lines = "[...document.querySelectorAll('ul[aria-label=\"نتیجه‌های ساخت\"] > li')]";
    wait_page(lines + ".length === " + std::to_string(count));
    return page("return " + lines + ".map((l) => l.innerText.trim());");
  }

  template_road::EngineOnPath engine_;
};

TEST_F(CatalogMakeRoad, ProductsAndKindsMadeQueuedAndReported) {
  road::OwnerCloud owner;
  auto& cloud = owner.cloud;
  owner.signin.set_accounts("t1", json::array({{{"id", "a1"},
                                                {"business_id", "b1"},
                                                {"platform", "instagram"},
                                                {"label", "@brand.one"},
                                                {"status", "ready"}}}));
  road::allow_metered_work(cloud);
  cloud.answer("GET", "/api/t/t1/media/v1/brand-kit", 200, R"({"brand_kit":{"revision":1,"colors":["#1f6f5c","#e8b04a"]}})");
  testing_support::FakeTemplateStore store{cloud};
  const template_road::Package package(true);  // with a place for the product photo
  template_road::put_in_store(store, package);
  // The language model on this PC writes the captions and the articles.
  testing_support::FakeModelServer models;
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  models.chat().fallback(ModelReply::text(caption_answer()));
  // An article takes a moment to write, so its stage shows in the progress.
  ModelReply article = ModelReply::text(pjson::value_to_text(json{{"title", "کیفی برای هر روز"},
                                                                  {"summary", "کیف و کلاه تازهٔ فصل، با چرم طبیعی و حصیر بافته."},
                                                                  {"body", "کیف چرمی با دوخت دستی و کلاه حصیری سبک برای روز‌های گرم."}}));
  article.delay = std::chrono::milliseconds(1500);
  models.chat().respond_when("مطلب وبسایت", article);
  // The brand's calendar in the cloud has every day free.
  testing_support::serve_timeline(cloud, "t1", "2026-01-01T00:00:00Z");

  // The brand's catalogue: two products of the granted shop folder, two photos each.
  const fs::path shop = home() / "shop";
  fs::create_directories(shop);
  std::vector<workspace::ProductInput> products;
  const struct {
    const char* name;
    std::uint8_t r, g, b;
  } made[] = {{kBag, 120, 70, 40}, {kHat, 210, 180, 110}};
  for (const auto& p : made) {
    workspace::ProductInput in{p.name, "اکسسوری", {"قهوه‌ای"}, "", shop.string(), {}, ""};
    for (std::uint32_t i = 0; i < 2; ++i) {
      const std::string rel = std::string(p.name == kBag ? "bag" : "hat") + std::to_string(i) + ".jpg";
      std::ofstream(shop / rel, std::ios::binary) << shop_photo(p.r, p.g, static_cast<std::uint8_t>(p.b + 30 * i));
      in.photos.push_back({rel, "", i});
    }
    products.push_back(in);
  }
  point_at(cloud.origin(), models.origin(), {shop});
  if (HasFatalFailure()) return;
  {
    auto ws = workspace::Workspace::open(workspace_dir());
    ASSERT_TRUE(ws.has_value());
    const std::string scope = workspace::brand_scope_key(cloud.origin(), "t1", "b1");
    ASSERT_TRUE(workspace::replace_folder_products(*ws, scope, shop.string(), products).has_value());
  }
  open_studio();
  sign_in(owner.user, "Brand One");
  if (HasFatalFailure()) return;
  shot("4-home");

  // The store's template, installed on this PC.
  const std::string download = std::string("button[aria-label=\"دریافت قالب ") + template_road::kTitle + "\"]";
  ASSERT_TRUE(go_to("/templates", "!!document.querySelector('" + download + "')")) << main_text();
  ASSERT_TRUE(act("const b = document.querySelector(arguments[0]); if (!b || b.disabled) return false; b.click(); return true;",
                  json::array({download})))
      << main_text();
  ASSERT_TRUE(wait_text("قالب نصب شد و روی این دستگاه آماده است.", std::chrono::seconds(60))) << main_text();
  shot("5-template-installed");

  // The products, both selected, and the kinds: a post with the template, a carousel, an article.
  ASSERT_TRUE(click_nav("/catalog", heading_is("ساخت گروهی") + " && document.querySelectorAll('article').length === 2")) << main_text();
  ASSERT_TRUE(wait_page("!!document.getElementById('catalog-step-3')")) << main_text();
  ASSERT_TRUE(check(std::string("انتخاب ") + kBag + " برای ساخت")) << main_text();
  ASSERT_TRUE(check(std::string("انتخاب ") + kHat + " برای ساخت")) << main_text();
  ASSERT_TRUE(check("پست"));
  ASSERT_TRUE(check("استوری", false));
  ASSERT_TRUE(check("کاروسل"));
  ASSERT_TRUE(check("مطلب سایت"));
  ASSERT_TRUE(wait_page("!!document.querySelector('fieldset input[type=checkbox][aria-label=\"" + std::string(template_road::kTitle) + "\"]')"))
      << main_text();
  ASSERT_TRUE(check(template_road::kTitle));
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('ساخت') && !b.disabled && "
                        "b.closest('section[aria-labelledby=\"catalog-step-3\"]'))"))
      << main_text();
  shot_at("6-products-and-kinds", "#catalog-step-3");

  // Make: the progress names each stage while it runs.
  ASSERT_TRUE(act("const b = [...(document.querySelector('section[aria-labelledby=\"catalog-step-3\"]')?.querySelectorAll('button') ?? [])]"
                  ".find((x) => x.textContent.startsWith('ساخت') && !x.disabled); if (!b) return false; b.click(); return true;"))
      << main_text();
  bool writing_seen = false;
  ASSERT_TRUE(road::wait_for(
      [&] {
        const json text = page("const s = document.querySelector('section[aria-labelledby=\"catalog-step-3\"] [role=status]');"
                               "return s ? s.innerText : '';");
        const std::string line = text.is_string() ? text.get<std::string>() : "";
        if (!writing_seen && line.find("در حال ساخت") != std::string::npos && line.find("نوشتن مطلب سایت") != std::string::npos) {
          writing_seen = true;
          shot_at("7-writing-article", "section[aria-labelledby='catalog-step-3'] [role=status]");
        }
        return line.find("(تمام شد)") != std::string::npos;
      },
      std::chrono::seconds(240)))
      << main_text();
  EXPECT_TRUE(writing_seen) << "the progress named no article stage";
  EXPECT_TRUE(wait_text("زمان‌ها از روز‌های خالی تقویم برند پیشنهاد شد.")) << main_text();
  shot_at("8-results", "ul[aria-label='نتیجه‌های ساخت']");

  // The results: the template post and the article queued, the carousel failed with its sentence.
  const json lines = result_lines(6);
  ASSERT_EQ(lines.size(), 6u) << lines;
  const auto line_of = [&](const std::string& product, const std::string& kind) {
    for (const json& l : lines)
      if (l.get<std::string>().starts_with(product + " — " + kind)) return l.get<std::string>();
    return std::string();
  };
  for (const char* product : {kBag, kHat}) {
    EXPECT_NE(line_of(product, "پست").find("در صف ارسال"), std::string::npos) << lines;
    EXPECT_NE(line_of(product, "مطلب سایت").find("در صف ارسال"), std::string::npos) << lines;
    const std::string carousel = line_of(product, "کاروسل");
    EXPECT_EQ(carousel.find("در صف ارسال"), std::string::npos) << lines;
    EXPECT_NE(carousel.find("سرویس ساخت تصویر"), std::string::npos) << lines;
  }
  const json status = invoke("catalog_make_status");
  ASSERT_EQ(status[0], "ok") << status;
  // Each post's picture is the output of a project made from the store's template.
  const json projects = invoke("template_projects");
  ASSERT_EQ(projects[0], "ok") << projects;
  std::vector<std::string> post_pictures;
  for (const json& r : status[1]["results"]) {
    if (r["kind"] != "post" || !r["picture"].is_string()) continue;
    const std::string picture = r["picture"];
    const bool from_template = std::ranges::any_of(projects[1], [&](const json& project) {
      return project["template_id"] == template_road::kTemplateId &&
             picture.find("/" + project["project_id"].get<std::string>() + "/") != std::string::npos;
    });
    EXPECT_TRUE(from_template) << picture << "\n" << projects;
    post_pictures.push_back(picture);
  }
  EXPECT_EQ(post_pictures.size(), 2u) << status;

  // The send queue: the queued posts with their products' names.
  ASSERT_TRUE(click_button("رفتن به صف ارسال"));
  ASSERT_TRUE(wait_page("document.querySelector('h1')?.textContent === 'صف ارسال'")) << main_text();
  ASSERT_TRUE(wait_text(std::string("محصول: ") + kBag)) << main_text();
  ASSERT_TRUE(wait_text(std::string("محصول: ") + kHat)) << main_text();
  shot("9-queue");
  // Each product's template post is in the queue: an Instagram post with the picture made.
  for (const char* product : {kBag, kHat}) {
    const json card = page(
        "const card = document.querySelector(`ul[aria-label=\"پست‌های صف\"] article[aria-label=\"${arguments[0]}\"]`);"
        "if (!card) return null;"
        "const img = card.querySelector('img');"
        "return {text: card.innerText, picture: img ? decodeURIComponent(new URL(img.src).pathname) : ''};",
        json::array({std::string(product) + " — پست"}));
    ASSERT_TRUE(card.is_object()) << product << "\n" << main_text();
    EXPECT_NE(card["text"].get<std::string>().find("اینستاگرام · پست"), std::string::npos) << card;
    EXPECT_NE(std::ranges::find(post_pictures, card["picture"].get<std::string>()), post_pictures.end())
        << card << "\n" << status;
  }
  shot_at("10-queued-template-post", std::string("article[aria-label=\"") + kBag + " — پست\"]");
  const json queue = invoke("get_queue", {{"brandId", "b1"}});
  ASSERT_EQ(queue[0], "ok") << queue;
  std::vector<std::string> linked;
  for (const json& item : queue[1]["items"])
    if (item["product_id"].is_string()) linked.push_back(item["product_id"]);
  std::sort(linked.begin(), linked.end());
  linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
  EXPECT_EQ(linked.size(), 2u) << "each product's outputs link to it";

  // The person renames and prices the bag, then has the folder described again: the describer
  // calls the bag photos «مانتو» and the hat «کلاه لبه‌دار». The bag keeps the person's name and
  // price, the hat takes the new name, and both keep their ids and so their queued posts.
  const std::string renamed = "کیف چرمی قهوه‌ای";
  ASSERT_TRUE(click_nav("/catalog", heading_is("ساخت گروهی") + " && !!document.querySelector(\"" + card(kBag) + "\")")) << main_text();
  ASSERT_TRUE(rename_card(kBag, renamed)) << main_text();
  ASSERT_TRUE(price_card(renamed, "۲۵۰٬۰۰۰ تومان")) << main_text();
  models.chat().respond_when("image_url", ModelReply::text(pjson::value_to_text(json{{"product", "مانتو"},
                                                                                       {"category", "پوشاک"},
                                                                                       {"colors", {"قهوه‌ای"}},
                                                                                       {"details", ""},
                                                                                       {"view", "full"},
                                                                                       {"mark", ""}})));
  models.chat().respond_when(
      "گروه کن", ModelReply::text(pjson::value_to_text(json{
                     {"groups",
                      {{{"name", "مانتو"}, {"category", "پوشاک"}, {"photos", {0, 1}}, {"photo_colors", {{"0", "قهوه‌ای"}, {"1", "قهوه‌ای"}}}},
                       {{"name", "کلاه لبه‌دار"}, {"category", "کلاه"}, {"photos", {2, 3}}, {"photo_colors", {{"2", "کرم"}, {"3", "کرم"}}}}}}})));
  ASSERT_TRUE(wait_text("۴ عکس توصیف می‌شود")) << main_text();
  ASSERT_TRUE(wait_text("۲ محصولِ این بخش‌ها از قبل در کاتالوگ است و دسته‌بندی دوباره آن‌ها را با محصول تازه عوض نمی‌کند")) << main_text();
  page(kConsent);
  shot_at("11-describe-again", "section[aria-labelledby='catalog-step-1']");
  ASSERT_TRUE(click_button("دسته‌بندی عکس‌ها به محصول"));
  ASSERT_TRUE(wait_text("محصول پیدا شد؛ بازبینی و اصلاح کنید.", std::chrono::seconds(120))) << main_text();
  ASSERT_TRUE(wait_page("!!document.querySelector(\"article[aria-label='کلاه لبه‌دار']\")")) << main_text();
  const json described_again = json::array({"کیف چرمی قهوه‌ای", "کلاه لبه‌دار"});
  EXPECT_EQ(until("return [...document.querySelectorAll('article')].map((a) => a.getAttribute('aria-label'));", described_again),
            described_again)
      << main_text();
  EXPECT_EQ(card_price(renamed, "۲۵۰٬۰۰۰ تومان"), "۲۵۰٬۰۰۰ تومان");
  const json again = invoke("catalog_products");
  ASSERT_EQ(again[0], "ok") << again;
  std::vector<std::string> ids;
  for (const json& p : again[1]) ids.push_back(p["id"]);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, linked) << "the products keep their ids";
  shot_at("12-described-again", card(renamed));

  // The queue: every post still names its product, under the names the catalogue now gives.
  ASSERT_TRUE(click_nav("/queue", heading_is("صف ارسال"))) << main_text();
  ASSERT_TRUE(wait_text("محصول: کیف چرمی قهوه‌ای")) << main_text();
  ASSERT_TRUE(wait_text("محصول: کلاه لبه‌دار")) << main_text();
  EXPECT_EQ(main_text().find("حذف‌شده از کاتالوگ"), std::string::npos) << main_text();
  shot("13-queue-after");

  // The person prices the hat too, and the folder is described once more: now the describer takes
  // the bag and the hat for colour variants of one product and puts all four photos in one group.
  // Both are the person's (named, priced, posted), so neither is folded into the other: each keeps
  // its id, name, price and photos, the results of the make still name each, and so does the queue.
  const std::string hat = "کلاه لبه‌دار";
  ASSERT_TRUE(click_nav("/catalog", heading_is("ساخت گروهی") + " && !!document.querySelector(\"" + card(hat) + "\")")) << main_text();
  ASSERT_TRUE(price_card(hat, "۹۵٬۰۰۰ تومان")) << main_text();
  models.chat().respond_when(
      "گروه کن", ModelReply::text(pjson::value_to_text(json{
                     {"groups",
                      {{{"name", "اکسسوری چرم و حصیر"},
                        {"category", "اکسسوری"},
                        {"photos", {0, 1, 2, 3}},
                        {"photo_colors", {{"0", "قهوه‌ای"}, {"1", "قهوه‌ای"}, {"2", "کرم"}, {"3", "کرم"}}}}}}})));
  ASSERT_TRUE(wait_text("محصول‌هایی که خودتان نام، قیمت یا پستی برایشان گذاشته‌اید جدا می‌مانند")) << main_text();
  page(kConsent);
  shot_at("14-describe-joined", "section[aria-labelledby='catalog-step-1']");
  ASSERT_TRUE(click_button("دسته‌بندی عکس‌ها به محصول"));
  ASSERT_TRUE(wait_text("۲ محصول پیدا شد؛ بازبینی و اصلاح کنید.", std::chrono::seconds(120))) << main_text();
  const auto photo_counts = [&] {
    return page("return Object.fromEntries([...document.querySelectorAll('article')].map((a) => "
                "[a.getAttribute('aria-label'), a.querySelectorAll('img').length]));");
  };
  ASSERT_TRUE(road::wait_for([&] { return photo_counts() == json{{renamed, 2}, {hat, 2}}; }, std::chrono::seconds(30)))
      << photo_counts() << "\n" << main_text();
  EXPECT_EQ(card_price(renamed, "۲۵۰٬۰۰۰ تومان"), "۲۵۰٬۰۰۰ تومان");
  EXPECT_EQ(card_price(hat, "۹۵٬۰۰۰ تومان"), "۹۵٬۰۰۰ تومان");
  const json joined = invoke("catalog_products");
  ASSERT_EQ(joined[0], "ok") << joined;
  ids.clear();
  for (const json& p : joined[1]) ids.push_back(p["id"]);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, linked) << "neither product is folded into the other";
  shot_at("15-described-joined", "section[aria-labelledby='catalog-step-2']");
  // The make's results, still on the page, name each product.
  const json after_lines = result_lines(6);
  ASSERT_EQ(after_lines.size(), 6u) << after_lines;
  for (const json& l : after_lines) {
    const std::string line = l.get<std::string>();
    EXPECT_TRUE(line.starts_with(renamed + " — ") || line.starts_with(hat + " — ")) << line;
  }
  shot_at("16-results-after-join", "ul[aria-label='نتیجه‌های ساخت']");

  ASSERT_TRUE(click_nav("/queue", heading_is("صف ارسال"))) << main_text();
  ASSERT_TRUE(wait_text("محصول: کیف چرمی قهوه‌ای")) << main_text();
  ASSERT_TRUE(wait_text("محصول: کلاه لبه‌دار")) << main_text();
  EXPECT_EQ(main_text().find("حذف‌شده از کاتالوگ"), std::string::npos) << main_text();
  EXPECT_EQ(main_text().find("اکسسوری چرم و حصیر"), std::string::npos) << main_text();
  shot("17-queue-after-join");
}

}  // namespace
