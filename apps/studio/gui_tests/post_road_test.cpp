// The direct-post road in the real program on the real front end: signed in to the fake cloud
// (its outbox installed) with a language model on this PC, the person picks a photo of a granted
// folder (a file named like a picture but holding none is not offered), crops it with a click on
// the point that matters, has the assistant write the caption, pastes ten megabytes into it and
// sees it stop at the network's limit at once, sees the brand's check refuse a banned word and
// pass the chosen variant, chooses the account, sees a title too long named at its field, and
// a time (the date field left to right, the Solar Hijri date beside it), adds the post to the queue and sends it there until the cloud holds a
// checked draft; home then counts it, and the queue's next step points at that draft. The
// site-article road writes an article by hand and queues it with its cover. Each page names the
// window; a screenshot of each step is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "json/value.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_models.hpp"
#include "testing/fake_outbox.hpp"
#include "testing/fake_signin.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// A JPEG of that size: a light background with a dark square where a product would stand.
std::string photo_bytes(std::uint32_t width, std::uint32_t height) {
  media::Image img(width, height, 3);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool product = x > width / 5 && x < width / 2 && y > height / 3 && y < height * 2 / 3;
      for (int c = 0; c < 3; ++c) img.at(x, y)[c] = product ? static_cast<std::uint8_t>(60 + 40 * c) : 230;
    }
  return media::encode_jpeg(img, 85).value();
}

// The model's answer to the caption request: three variants of one product, hashtags by group.
std::string caption_answer() {
  const auto variant = [](const char* angle, const char* hook) {
    return json{{"angle", angle},
                {"hook", hook},
                {"body", "دانه‌های امروز صبح برشته شده‌اند و با آب تازه دم می‌شوند؛ فنجان اول را در کافه با نان تازه بچشید."},
                {"cta", "امروز سری بزنید."},
                {"hashtags", {{"brand", {"#قهوه"}}}}};
  };
  return pjson::value_to_text(json{{"keyword", "قهوه"},
                                   {"alt_text", "فنجان قهوه کنار دانه‌های برشته"},
                                   {"variants", json::array({variant("benefit", "قهوهٔ تازه، هر صبح"),
                                                             variant("story", "قهوهٔ امروز از کجا آمده؟"),
                                                             variant("question", "قهوهٔ صبح را چطور می‌نوشید؟")})}});
}

class PostRoad : public road::Road {
 protected:
  PostRoad() : Road("post-road") {}
  // The texts of the home's metric cards, label and number, one per card.
  json metrics() {
    return page("return [...document.querySelectorAll('[aria-label=\"وضعیت برند\"] > div')].map((d) => d.innerText);");
  }
};

class ArticleRoad : public road::Road {
 protected:
  ArticleRoad() : Road("article-road") {}
};

// Pastes a text into the field the way the system's clipboard does.
constexpr const char* kPaste = R"JS(
  const [selector, text] = arguments;
  const field = document.querySelector(selector);
  if (!field) return false;
  field.focus();
  const data = new DataTransfer();
  data.setData('text/plain', text);
  field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  return true;
)JS";

TEST_F(PostRoad, PickCropCaptionQueueAndSendToAReadyDraft) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeOutbox outbox(cloud);
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses(
      "t1", json::array({{{"id", "b1"},
                          {"name", "Brand One"},
                          {"policy", {{"body", R"({"tone":"گرم","instructions":"","blocked_terms":["ارزان"]})"}}}}}));
  signin.set_accounts("t1", json::array({{{"id", "a1"},
                                          {"business_id", "b1"},
                                          {"platform", "instagram"},
                                          {"label", "@cafe.one"},
                                          {"status", "ready"}}}));
  road::starter_plan(signin, "t1", "b1");
  road::allow_metered_work(cloud);
  // The language model the studio writes with, on this PC.
  testing_support::FakeModelServer models;
  models.set_models(200, R"({"data":[{"id":"local-m"}]})");
  models.chat().fallback(testing_support::ModelReply::text(caption_answer()));

  // A granted folder with one product photo, and the settings pointing at the fake cloud.
  const fs::path photos = home() / "photos";
  fs::create_directories(photos);
  std::ofstream(photos / "shop.jpg", std::ios::binary) << photo_bytes(1600, 1200);
  // Named like a picture, holding none: the photo step does not offer it.
  std::ofstream(photos / "notes.jpg", std::ios::binary) << "a shopping list, not a picture";
  const std::string template_output = (workspace_dir() / "projects" / "0b6f7c1e-2d3a-4e5f-8a9b-0c1d2e3f4a5b" / "outputs" / "final.jpg").string();
  {
    auto ws = workspace::Workspace::open(workspace_dir());
    ASSERT_TRUE(ws.has_value());
    const json settings = {{"allowed_folders", json::array({photos.string()})},
                           {"llm_endpoint", models.origin()},
                           {"language", "fa"},
                           {"server_url", cloud.origin()}};
    ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", pjson::value_to_text(settings)).has_value());
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, photos.string(), "photos").has_value());
    // Without the crop on this build, the post's picture is a finished template picture instead.
    fs::create_directories(fs::path(template_output).parent_path());
    std::ofstream(template_output, std::ios::binary) << photo_bytes(1080, 1350);
  }

  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;
  shot("4-home");

  // Direct post, step 1: the photo of the granted folder.
  ASSERT_TRUE(click_nav("/direct-post", heading_is("پست مستقیم"))) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button[aria-pressed]')].some((b) => b.textContent.includes('shop.jpg'))"))
      << main_text();
  EXPECT_TRUE(window_named("پست مستقیم")) << page("return document.title;");
  EXPECT_EQ(page("return [...document.querySelectorAll('button[aria-pressed]')].some((b) => b.textContent.includes('notes.jpg'));"), false);
  ASSERT_TRUE(click_button("shop.jpg"));
  ASSERT_TRUE(wait_page("document.querySelector('button[aria-pressed=true]')?.textContent.includes('shop.jpg') === true"));
  shot("5-photo");
  ASSERT_TRUE(click_button("مرحلهٔ بعد"));

  // Step 2: the format and the crop, the focus set by a click left of the middle.
  ASSERT_TRUE(wait_page("document.body.innerText.includes('اندازه‌ها از جدول مشخصات پلمورا آمده‌اند')")) << main_text();
  ASSERT_TRUE(wait_page("(document.querySelector('[data-testid=focus-box] img')?.naturalWidth ?? 0) > 0")) << main_text();
  ASSERT_TRUE(act(R"JS(
    const box = document.querySelector('[data-testid=focus-box]');
    if (!box) return false;
    const r = box.getBoundingClientRect();
    box.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: r.left + r.width * 0.35, clientY: r.top + r.height / 2 }));
    return true;)JS"))
      << main_text();
  ASSERT_TRUE(wait_page("(document.querySelector('img[alt=\"پیش‌نمایش برش\"]')?.naturalWidth ?? 0) > 0 && "
                        "[...document.querySelectorAll('button')].some((b) => b.textContent === 'مرحلهٔ بعد' && !b.disabled)"))
      << main_text();
  shot_at("6-crop", "img[alt=\"پیش‌نمایش برش\"]");
  ASSERT_TRUE(click_button("مرحلهٔ بعد"));

  // Step 3: the assistant writes three variants from a brief; a word the brand bans, typed in, is
  // refused by the check; the chosen variant passes it.
  ASSERT_TRUE(wait_page("!!document.querySelector('#post-brief')")) << main_text();
  ASSERT_TRUE(type_and_press("#post-brief", "قهوهٔ تازهٔ صبح با دانهٔ برشتهٔ امروز", "نوشتن با دستیار")) << main_text();
  ASSERT_TRUE(wait_page("document.querySelectorAll('input[name=caption-variant]').length === 3 && "
                        "document.querySelector('#post-caption').value.startsWith('قهوهٔ تازه، هر صبح')"))
      << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'مرحلهٔ بعد' && !b.disabled)"))
      << main_text();
  shot_at("7-caption-written", "#post-caption");
  // Ten megabytes pasted into the caption: the box keeps the network's 2,200 characters and the
  // window answers at once, the brand's check of them included.
  const std::string pasted(10 * 1024 * 1024, 'a');
  const auto pasting = std::chrono::steady_clock::now();
  ASSERT_TRUE(act(kPaste, json::array({"#post-caption", pasted}))) << main_text();
  ASSERT_TRUE(wait_page("document.querySelector('#post-caption').value.length === 2200 && "
                        "document.body.innerText.includes('۲٬۲۰۰ از ۲٬۲۰۰ نویسه') && "
                        "!document.body.innerText.includes('در حال بررسی متن با سیاست برند')"))
      << main_text();
  const auto answered = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pasting);
  EXPECT_LT(answered.count(), gui::paced(std::chrono::seconds(10)).count());  // at once, at the machine's pace
  RecordProperty("caption_paste_10mb_ms", static_cast<int>(answered.count()));
  shot_at("7b-caption-pasted", "#post-caption");
  ASSERT_TRUE(type("#post-caption", "قهوهٔ ارزان برای صبح")) << main_text();
  ASSERT_TRUE(wait_page("document.body.innerText.includes('عبارت «ارزان» در سیاست نوشتن این برند ممنوع است.')")) << main_text();
  EXPECT_EQ(until("return [...document.querySelectorAll('button')].find((b) => b.textContent === 'مرحلهٔ بعد')?.disabled ?? null;", true),
            true);
  shot_at("8-caption-refused", "[role=alert]");
  ASSERT_TRUE(act("const v = document.querySelectorAll('input[name=caption-variant]')[1]; if (!v || v.disabled) return false;"
                  "v.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_page("!document.body.innerText.includes('ممنوع است') && "
                        "document.querySelector('#post-caption').value.startsWith('قهوهٔ امروز از کجا آمده؟') && "
                        "[...document.querySelectorAll('button')].some((b) => b.textContent === 'مرحلهٔ بعد' && !b.disabled)"))
      << main_text();
  shot_at("9-caption-checked", "[aria-label='بررسی ساختار و سئوی کپشن']");
  ASSERT_TRUE(click_button("مرحلهٔ بعد"));

  // Step 4: the account, a title and a suggested time; then into the queue.
  ASSERT_TRUE(wait_page("!!document.querySelector('#post-title')")) << main_text();
  ASSERT_TRUE(act(road::kChooseAccount, json::array({"@cafe.one"}))) << main_text();
  // A title of 250 characters: the length error at the field, beside the hint that keeps the queue
  // closed.
  std::string long_title;
  for (int i = 0; i < 50; ++i) long_title += "قهوه ";
  ASSERT_TRUE(type("#post-title", long_title)) << main_text();
  ASSERT_TRUE(wait_page("!!document.getElementById('post-title-error')")) << main_text();
  EXPECT_EQ(page("return document.getElementById('post-title-error').textContent;"),
            "عنوان ۲۴۹ نویسه است؛ حداکثر ۲۰۰ نویسه می‌پذیرد. آن را کوتاه‌تر کنید.");
  EXPECT_EQ(page("return document.getElementById('post-title').getAttribute('aria-invalid');"), "true");
  EXPECT_EQ(page("return [...document.querySelectorAll('button')].find((b) => b.textContent === 'افزودن به صف')?.disabled;"), true);
  EXPECT_TRUE(wait_text("حساب و عنوان را کامل کنید.")) << main_text();
  shot_at("9b-title-too-long", "#post-title");
  ASSERT_TRUE(type("#post-title", "قهوهٔ صبح")) << main_text();
  ASSERT_TRUE(type("input[type=datetime-local]", "2030-01-02T10:30")) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'افزودن به صف' && !b.disabled)"))
      << main_text();
  // The Gregorian field left to right in the right-to-left page, the Solar Hijri date on its row.
  ASSERT_TRUE(wait_page("!!document.getElementById('post-scheduled-persian')")) << main_text();
  const json when = page(R"JS(
    const field = document.querySelector('input[type=datetime-local]');
    const persian = document.getElementById('post-scheduled-persian');
    if (!persian) return null;
    const a = field.getBoundingClientRect(), b = persian.getBoundingClientRect();
    return { dir: getComputedStyle(field).direction, text: persian.textContent, sameRow: b.top < a.bottom && a.top < b.bottom };)JS");
  ASSERT_TRUE(when.is_object()) << main_text();
  EXPECT_EQ(when["dir"], "ltr");
  EXPECT_NE(when["text"].get<std::string>().find("۱۴۰۸"), std::string::npos) << when;
  EXPECT_EQ(when["sameRow"], true);
  shot_at("10-account-and-time", "input[type=datetime-local]");
  ASSERT_TRUE(click_button("افزودن به صف"));

  // The queue: the post waits unsent; one click sends it to a checked draft.
  ASSERT_TRUE(wait_page("document.body.innerText.includes('در صف، ارسال‌نشده')")) << main_text();
  EXPECT_NE(main_text().find("قهوهٔ صبح"), std::string::npos);
  EXPECT_TRUE(window_named("صف ارسال")) << page("return document.title;");
  shot("11-queue");
  ASSERT_TRUE(click_button("ارسال پیش‌نویس"));
  ASSERT_TRUE(wait_page("document.body.innerText.includes('پیش‌نویس ذخیره و بررسی شد')", std::chrono::seconds(60)))
      << main_text();
  // The next step follows the send: the draft now waits for approval in the cloud.
  EXPECT_TRUE(wait_page("document.querySelector('[aria-label=\"قدم بعدی\"]')?.innerText.includes('پیش‌نویس منتظر تأیید شماست') === true"))
      << main_text();
  shot("12-sent");
  ASSERT_EQ(outbox.works().size(), 1u);
  ASSERT_EQ(outbox.assets().size(), 1u);
  const json work = outbox.works()[0];
  EXPECT_EQ(work["outputs"][0]["fields"]["scheduled_at"].is_string(), true) << work;

  // Home counts the draft: numbers, no "—".
  ASSERT_TRUE(click_nav("/dashboard", heading_is("خانه"))) << main_text();
  ASSERT_TRUE(wait_page("document.querySelector('[aria-label=\"وضعیت برند\"]')?.getAttribute('aria-busy') === 'false'"))
      << main_text();
  const json cards = metrics();
  ASSERT_GE(cards.size(), 2u) << cards;
  for (const auto& card : cards) EXPECT_EQ(card.get<std::string>().find("—"), std::string::npos) << card;
  const auto has_card = [&](const std::string& text) {
    for (const auto& card : cards)
      if (card.get<std::string>().starts_with(text)) return true;
    return false;
  };
  EXPECT_TRUE(has_card("در صف ارسال\n۰")) << cards;
  EXPECT_TRUE(has_card("پیش‌نویس در پلمورا\n۱")) << cards;
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  shot("13-home-counts");
  // The account box: its sentences apart, each ending with its full stop.
  ASSERT_TRUE(wait_text("اعتبار و دسترسی")) << main_text();
  EXPECT_TRUE(wait_text("طرح پلمورا: Starter.")) << main_text();
  shot_at("14-home-account", "#account-status");

  // Back in the queue, the next step still points at the draft waiting in the cloud.
  ASSERT_TRUE(click_nav("/queue", heading_is("صف ارسال"))) << main_text();
  ASSERT_TRUE(wait_page("document.querySelector('[aria-label=\"قدم بعدی\"]') !== null")) << main_text();
  const std::string step = page("return document.querySelector('[aria-label=\"قدم بعدی\"]').innerText;").get<std::string>();
  EXPECT_NE(step.find("قدم بعدی: ۱ پیش‌نویس منتظر تأیید شماست"), std::string::npos) << step;
  shot_at("15-queue-next-step", "[aria-label=\"قدم بعدی\"]");
}

TEST_F(ArticleRoad, ByHandWithItsCoverToTheQueue) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  road::starter_plan(signin, "t1", "b1");
  road::allow_metered_work(cloud);
  const fs::path photos = home() / "photos";
  fs::create_directories(photos);
  std::ofstream(photos / "cover.jpg", std::ios::binary) << photo_bytes(1600, 1000);
  {
    auto ws = workspace::Workspace::open(workspace_dir());
    ASSERT_TRUE(ws.has_value());
    const json settings = {{"allowed_folders", json::array({photos.string()})},
                           {"llm_endpoint", "http://127.0.0.1:18434"},
                           {"language", "fa"},
                           {"server_url", cloud.origin()}};
    ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", pjson::value_to_text(settings)).has_value());
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, photos.string(), "photos").has_value());
  }

  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(click_nav("/article", "!!document.querySelector('#article-title')")) << main_text();
  EXPECT_EQ(h1(), "مطلب سایت");
  EXPECT_TRUE(window_named("مطلب سایت")) << page("return document.title;");
  // Seventy characters of title, each an emoji of two UTF-16 units: all of them are kept, no more.
  std::string emoji;
  for (int i = 0; i < 72; ++i) emoji += "\xF0\x9F\x98\x80";  // U+1F600
  ASSERT_TRUE(act(road::kType, json::array({"#article-title", emoji}))) << main_text();
  EXPECT_EQ(until("return [...(document.querySelector('#article-title')?.value ?? '')].length;", 70), 70);
  shot_at("4-emoji-title", "#article-title");
  ASSERT_TRUE(type("#article-title", "قهوهٔ دمی در خانه")) << main_text();
  ASSERT_TRUE(type("#article-summary", "سه راه ساده برای دم کردن قهوه با ابزار خانه.")) << main_text();
  ASSERT_TRUE(type("#article-body", "آب را تا نود و دو درجه گرم کنید، قهوه را درشت آسیاب کنید و چهار دقیقه صبر کنید.")) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button[aria-pressed]')].some((b) => b.textContent.includes('cover.jpg'))"))
      << main_text();
  ASSERT_TRUE(click_button("cover.jpg"));
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'افزودن مطلب به صف' && !b.disabled)"))
      << main_text();
  shot("5-article");
  ASSERT_TRUE(click_button("افزودن مطلب به صف"));
  ASSERT_TRUE(wait_page("document.body.innerText.includes('در صف، ارسال‌نشده')")) << main_text();
  EXPECT_TRUE(window_named("صف ارسال")) << page("return document.title;");
  EXPECT_NE(main_text().find("مقصد: سایت برند (بدون حساب شبکه)"), std::string::npos) << main_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  shot("6-article-queued");
}

}  // namespace
