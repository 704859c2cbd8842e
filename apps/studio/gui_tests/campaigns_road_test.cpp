// The campaigns road in the real program on the real front end: signed in to the fake cloud, with
// two products in the catalogue and a language model on this PC for the captions, the owner opens
// "کمپین‌ها", where the studio plans a week of posts and stories shown on a Solar Hijri timeline,
// approves the plan, follows the job's progress to its end and goes on to the send queue; a product
// without a photo is named and left out; a plan whose pictures cannot be made ends with each failed
// output's reason. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "json/value.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "person_comfy.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_comfy.hpp"
#include "testing/fake_models.hpp"
#include "testing/fake_signin.hpp"
#include "workspace/catalog.hpp"
#include "workspace/keys.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ModelReply;

std::string product_photo(std::uint8_t shade) {
  media::Image img(640, 800, 3);
  for (std::uint32_t y = 0; y < 800; ++y)
    for (std::uint32_t x = 0; x < 640; ++x) {
      const bool item = x > 160 && x < 480 && y > 160 && y < 640;
      for (int k = 0; k < 3; ++k) img.at(x, y)[k] = item ? static_cast<std::uint8_t>(shade + k * 20) : 236;
    }
  return media::encode_jpeg(img, 88).value();
}

class CampaignsRoad : public road::Road {
 protected:
  CampaignsRoad() : Road("campaigns-road") {}

  // Signed in with two products in the catalogue and the person's ComfyUI cutting them out, the
  // page's own plan of a week shown on its timeline (screenshots "4-home", "5-plan" and
  // "6-timeline"). Callers check HasFatalFailure() after it.
  void open_planned() {
    models.set_models(200, R"({"data":[{"id":"local-m"}]})");
    models.chat().fallback(ModelReply::text("کپشن کمپین برای این محصول"));
    road::one_brand(signin, user);
    // The brand's ready Instagram account, which the made posts are queued for.
    signin.set_accounts("t1", json::array({{{"id", "a1"}, {"business_id", "b1"}, {"platform", "instagram"},
                                            {"label", "@brand.one"}, {"status", "ready"}}}));
    road::allow_metered_work(cloud);

    const fs::path shop = this->shop();
    fs::create_directories(shop);
    std::ofstream(shop / "bag.jpg", std::ios::binary) << product_photo(60);
    std::ofstream(shop / "hat.jpg", std::ios::binary) << product_photo(140);
    {
      point_at(cloud.origin(), models.origin(), {shop});
      if (HasFatalFailure()) return;
      auto ws = workspace::Workspace::open(workspace_dir());
      ASSERT_TRUE(ws.has_value());
      const std::string scope = workspace::brand_scope_key(cloud.origin(), "t1", "b1");
      const std::vector<workspace::ProductInput> products = {
          {"کیف چرمی", "کیف", {"قهوه‌ای"}, "", shop.string(), {{"bag.jpg", "", 0}}, ""},
          {"کلاه حصیری", "کلاه", {"کرم"}, "", shop.string(), {{"hat.jpg", "", 0}}, ""},
      };
      ASSERT_TRUE(workspace::replace_folder_products(*ws, scope, shop.string(), products).has_value());
      // A product the brand's other computer made, with no photo on this one.
      if (with_photoless) {
        ASSERT_TRUE(workspace::upsert_shared_product(*ws, scope, "other-pc", {"شال سبز", "شال", {}, "", "", "", "", "", {}}).value_or(false));
      }
    }
    open_studio();
    sign_in(user, "Brand One");
    if (HasFatalFailure()) return;
    shot("4-home");

    // The person's ComfyUI cuts the products out on this PC.
    media::Image cut(320, 480, 4);
    for (std::uint32_t y = 0; y < 480; ++y)
      for (std::uint32_t x = 0; x < 320; ++x) cut.at(x, y)[3] = (x > 40 && x < 280) ? 255 : 0;
    const fs::path comfy = road::make_person_comfy(home() / "ai", media::encode_png(cut).value());
    const json adopted = invoke("comfy_adopt", {{"comfyDir", comfy.string()}});
    ASSERT_EQ(adopted[0], "ok") << adopted;
    const json routed = invoke("image_route_save", {{"choice", {{"generate", "auto"}, {"edit", "auto"}, {"cutout", "local"}}}});
    ASSERT_EQ(routed[0], "ok") << routed;

    // The page plans on its own: a week from tomorrow, posts and stories, the studio's products.
    ASSERT_TRUE(click_nav("/campaigns", heading_is("کمپین‌ها"))) << main_text();
    ASSERT_TRUE(wait_page("document.querySelectorAll(\"" + timeline + " li\").length === 4", std::chrono::seconds(60)))
        << main_text();
    EXPECT_TRUE(wait_text("۴ خروجی برای ۲ محصول روی")) << main_text();
    // Day headings in the Solar Hijri calendar: a Persian weekday, day and month, no Latin digit.
    const json headings = page("return [...document.querySelectorAll(\"" + timeline + " h3\")].map((h) => h.textContent);");
    ASSERT_FALSE(headings.empty()) << headings;
    for (const json& h : headings) {
      const std::string text = h;
      EXPECT_TRUE(text.find("شنبه") != std::string::npos || text.find("جمعه") != std::string::npos) << text;
      EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << text;
    }
    const json first = page("return document.querySelector(\"" + timeline + " li\").textContent;");
    EXPECT_EQ(first.get<std::string>().find_first_of("0123456789"), std::string::npos) << first;
    shot("5-plan");
    shot_at("6-timeline", timeline);
  }

  const std::string timeline = "section[aria-label='خط زمانی کمپین']";
  // Ticks the box of that accessible name once it is there.
  static constexpr const char* kTick =
      "const box = document.querySelector(`input[aria-label='${arguments[0]}']`); if (!box || box.disabled) return false;"
      "if (!box.checked) box.click(); return box.checked;";
  bool with_photoless = false;
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin{cloud};
  testing_support::FakeModelServer models;
  const testing_support::FakeUser user = road::owner_user();
  fs::path shop() const { return home() / "shop"; }
};

TEST_F(CampaignsRoad, PlanApproveAndFollowToTheQueue) {
  open_planned();
  if (HasFatalFailure()) return;

  // One approval starts the job.
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'تأیید برنامه و ساخت' && !b.disabled)"))
      << main_text();
  ASSERT_TRUE(click_button("تأیید برنامه و ساخت"));
  ASSERT_TRUE(wait_text("از ۴")) << main_text();
  shot("7-approved");

  // The job's progress reaches its end.
  ASSERT_TRUE(wait_text("تمام شد؛ خروجی‌ها در صف ارسال‌اند", std::chrono::seconds(180))) << main_text();
  const json jobs = invoke("production_jobs", {{"limit", 5}});
  ASSERT_EQ(jobs[0], "ok") << jobs;
  ASSERT_EQ(jobs[1].size(), 1u) << jobs;
  EXPECT_EQ(jobs[1][0]["origin"], "campaign");
  EXPECT_EQ(jobs[1][0]["state"], "done");
  EXPECT_EQ(jobs[1][0]["total"], 4);
  EXPECT_EQ(jobs[1][0]["failed"], 0) << invoke("catalog_make_status");
  const json status = invoke("catalog_make_status");
  for (const json& r : status[1]["results"]) EXPECT_EQ(r["state"], "queued") << r;
  shot("8-done");

  // On to the send queue.
  ASSERT_TRUE(click_button("رفتن به صف ارسال"));
  ASSERT_TRUE(wait_page("document.querySelector('h1')?.textContent === 'صف ارسال'")) << main_text();
  EXPECT_TRUE(wait_text("کیف چرمی")) << main_text();
  shot("9-queue");
}

// A product without a photo (the other computer's) is never in the campaign: the studio's own plan
// leaves it out and names it before the start; chosen by hand alone, the plan is refused with its
// name; chosen beside another, the plan makes the other's outputs alone, each of them made.
TEST_F(CampaignsRoad, AProductWithoutAPhotoIsNamedAndLeftOut) {
  with_photoless = true;
  open_planned();
  if (HasFatalFailure()) return;
  const std::string line = "محصول «شال سبز» عکسی ندارد؛ اول عکسی به آن بدهید. در این ساخت نمی‌آید.";
  EXPECT_TRUE(wait_text(line)) << main_text();
  shot("p1-named-in-the-plan");

  ASSERT_TRUE(act("const r = [...document.querySelectorAll('label')].find((l) => l.textContent.includes('خودم انتخاب می‌کنم'))?.querySelector('input');"
                  "if (!r || r.disabled) return false; r.click(); return true;"))
      << main_text();
  ASSERT_TRUE(act(kTick, json::array({"انتخاب شال سبز"}))) << main_text();
  EXPECT_TRUE(wait_page("[...document.querySelectorAll('[role=status]')].some((p) => p.textContent === " + pjson::value_to_text(json(line)) + ")"))
      << main_text();
  EXPECT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'تأیید برنامه و ساخت' && b.disabled)"))
      << main_text();
  page("document.querySelector('main, body').scrollIntoView(); window.scrollTo(0, 0); document.querySelector('h1').scrollIntoView(); return true;");
  shot("p2-only-the-photoless-chosen");

  ASSERT_TRUE(act(kTick, json::array({"انتخاب کیف چرمی"}))) << main_text();
  ASSERT_TRUE(wait_text("۲ خروجی برای ۱ محصول روی")) << main_text();
  EXPECT_TRUE(wait_text(line)) << main_text();
  shot_at("p3-one-with-a-photo-beside-it", "section[aria-label='برنامه']");
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'تأیید برنامه و ساخت' && !b.disabled)"))
      << main_text();
  ASSERT_TRUE(click_button("تأیید برنامه و ساخت"));
  ASSERT_TRUE(wait_text("تمام شد؛ خروجی‌ها در صف ارسال‌اند", std::chrono::seconds(180))) << main_text();
  const json status = invoke("catalog_make_status");
  ASSERT_EQ(status[0], "ok") << status;
  ASSERT_EQ(status[1]["results"].size(), 2u) << status;
  for (const json& r : status[1]["results"]) {
    EXPECT_EQ(r["state"], "queued") << r;
    EXPECT_NE(r["product_id"], "other-pc") << r;
  }
  shot("p4-made");
}

// Pictures that cannot be made: the products' photos are gone by the time the plan is approved.
// The job still ends "done"; its end line claims no output is queued, and each failed output says
// why in words.
TEST_F(CampaignsRoad, OutputsThatCouldNotBeMadeSayWhy) {
  open_planned();
  if (HasFatalFailure()) return;
  fs::remove(shop() / "bag.jpg");
  fs::remove(shop() / "hat.jpg");
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'تأیید برنامه و ساخت' && !b.disabled)"))
      << main_text();
  ASSERT_TRUE(click_button("تأیید برنامه و ساخت"));
  ASSERT_TRUE(wait_text("خروجی ساخته نشد", std::chrono::seconds(180))) << main_text();
  ASSERT_TRUE(wait_page("!document.querySelector('progress')", std::chrono::seconds(180))) << main_text();
  const json status = invoke("catalog_make_status");
  ASSERT_EQ(status[0], "ok") << status;
  EXPECT_EQ(status[1]["state"], "done") << status;
  std::size_t failed = 0;
  for (const json& r : status[1]["results"]) failed += r["state"] == "failed";
  ASSERT_GT(failed, 0u) << status;
  const std::string text = main_text();
  EXPECT_EQ(text.find("خروجی‌ها در صف ارسال‌اند"), std::string::npos) << text;
  const json reasons = page("return [...document.querySelectorAll('ul[aria-label=\"خروجی‌های ساخته‌نشده\"] li')].map((li) => li.textContent);");
  ASSERT_EQ(reasons.size(), failed) << reasons;
  for (const json& r : reasons) {
    const std::string line = r;
    EXPECT_TRUE(line.starts_with("کیف چرمی — ") || line.starts_with("کلاه حصیری — ")) << line;
    EXPECT_NE(line.find(": "), std::string::npos) << line;
  }
  shot_at("10-failed-outputs", "ul[aria-label='خروجی‌های ساخته‌نشده']");
}

}  // namespace
