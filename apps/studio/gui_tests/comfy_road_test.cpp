// The ComfyUI road in the real program on the real front end: in the settings page's AI tab the
// person finds the ComfyUI folder they already have (a made one whose Python is the fake ComfyUI,
// with model files of the catalogue's sizes, sparse), chooses it, starts it, sees it running on
// its port, and stops it. With it chosen, the panel's model download plans a set: each set's size,
// the licence questions still open, the space check and the other problems as the install planner
// answers them, and no start while problems remain. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdint>

#include "file_portal.hpp"
#include "json/value.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_comfy.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;
namespace fs = std::filesystem;

class ComfyRoad : public road::Road {
 protected:
  // The folder dialog goes to the desktop's portal, which the road serves.
  ComfyRoad() : Road("comfy-road") { setenv("GTK_USE_PORTAL", "1", 1); }
  ~ComfyRoad() override { unsetenv("GTK_USE_PORTAL"); }

  // The person's ComfyUI: an older source folder with model files of the catalogue's sizes.
  fs::path make_comfy(const fs::path& root) {
    const fs::path comfy = root / "ComfyUI";
    testing_support::make_fake_comfy_folder(comfy, {.version = "0.3.60"});
    testing_support::make_model_file(comfy, "vae", "ae.safetensors", 335304388);
    testing_support::make_model_file(comfy, "background_removal", "birefnet.safetensors", 444473596);
    testing_support::make_model_file(comfy, "upscale_models", "RealESRGAN_x2plus.pth", 67061725);
    return comfy;
  }
  // Chooses the person's ComfyUI at `comfy` in the settings page's ComfyUI panel, with a screenshot
  // of each step named after `step_prefix`.
  void adopt(const fs::path& comfy, const std::string& step_prefix) {
    ASSERT_TRUE(go_to("/settings#comfy", "!!document.getElementById('comfy-title')")) << main_text();
    ASSERT_TRUE(wait_panel("استودیو هنوز از ComfyUI این رایانه استفاده نمی‌کند")) << main_text();
    shot_at(step_prefix + "1-settings-comfy", "#comfy-title");

    road::FilePortal portal;
    ASSERT_EQ(portal.error(), "");
    portal.answer(home() / "ai");
    ASSERT_TRUE(click_button("انتخاب پوشهٔ ComfyUI موجود"));
    ASSERT_TRUE(wait_page("!!document.querySelector('ul[aria-label=\"ComfyUIهای پیدا شده\"] li')")) << panel_text();
    ASSERT_EQ(portal.asked().size(), 1u);
    EXPECT_EQ(portal.asked()[0].title, "پوشهٔ ComfyUI یا پوشه‌ای که ComfyUI در آن است");
    EXPECT_TRUE(wait_panel(comfy.string())) << panel_text();
    EXPECT_TRUE(wait_panel("۳ مدل؛ شناخته‌شده: birefnet، realesrgan-x2، ae")) << panel_text();
    shot_at(step_prefix + "2-found", "#comfy-title");

    ASSERT_TRUE(click_button("استفاده از این ComfyUI"));
    ASSERT_TRUE(wait_panel("نصب دستی")) << panel_text();
    ASSERT_TRUE(wait_panel("خاموش است.")) << panel_text();
    EXPECT_TRUE(wait_panel("گردش‌کار‌های آماده: ۲ از ۸ (از پوشه‌های مدل خوانده شد")) << panel_text();
    EXPECT_TRUE(wait_panel("این ComfyUI مال خود شماست")) << panel_text();
    shot_at(step_prefix + "3-adopted", "#comfy-title");
  }
  // The owner signed in, with their ComfyUI made under the road's home and chosen.
  void signed_in_with_comfy(const road::OwnerCloud& owner, const std::string& step_prefix) {
    open_signed_in(owner.cloud.origin(), owner.user);
    if (HasFatalFailure()) return;
    adopt(make_comfy(home() / "ai"), step_prefix);
  }
  std::string panel_text() {
    const json text = page("const h = document.getElementById('comfy-title'); return h ? h.parentElement.textContent : '';");
    return text.is_string() ? text.get<std::string>() : "";
  }
  std::string dialog_text() {
    const json text = page("const d = document.querySelector('[role=dialog][aria-labelledby=comfy-install-title]'); return d ? d.textContent : '';");
    return text.is_string() ? text.get<std::string>() : "";
  }
  // What the install planner answers for a download of `sets` into the studio's folder.
  json plan_of(const json& sets) {
    return invoke("comfy_install_plan",
                  {{"request", {{"folder", nullptr}, {"comfyui", false}, {"sets", sets}, {"accepted_duties", false}}}});
  }
  static std::string title_of(const json& view, const std::string& set_id) {
    for (const json& s : view["sets"])
      if (s["id"] == set_id) return s["title_fa"].get<std::string>();
    return "";
  }
  // A size the way the dialog writes it: gigabytes to one decimal from a billion bytes, else megabytes.
  static std::string size_text(std::uint64_t bytes) {
    static const char* const digits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
    auto persian = [](std::uint64_t n) {
      std::string out;
      for (char c : std::to_string(n)) out += digits[c - '0'];
      return out;
    };
    if (bytes >= 1'000'000'000ULL) {
      const std::uint64_t tenths = (bytes + 50'000'000ULL) / 100'000'000ULL;
      return persian(tenths / 10) + (tenths % 10 != 0 ? "." + persian(tenths % 10) : "") + " گیگابایت";
    }
    return persian(std::max<std::uint64_t>(1, (bytes + 500'000ULL) / 1'000'000ULL)) + " مگابایت";
  }
  // The dialog shows `plan`: its sizes, its free space, its folder and each of its problems.
  void expect_plan_shown(const json& plan) {
    const std::string text = dialog_text();
    // The free space moves while the disk is shared, so only its presence is compared.
    const std::string sizes = "دانلود: " + size_text(plan["download_bytes"].get<std::uint64_t>()) +
                              "؛ فضای لازم روی درایو: " + size_text(plan["need_bytes"].get<std::uint64_t>()) +
                              (plan["free_bytes"].is_null() ? "." : "؛ فضای آزاد: ");
    EXPECT_NE(text.find(sizes), std::string::npos) << sizes << "\n" << text;
    EXPECT_NE(text.find("پوشه: " + plan["folder"].get<std::string>()), std::string::npos) << text;
    EXPECT_TRUE(plan["folder"].get<std::string>().starts_with(home().string())) << plan;
    for (const json& problem : plan["problems_fa"]) EXPECT_NE(text.find(problem.get<std::string>()), std::string::npos) << problem;
    const bool space_warned = text.find("فضای آزاد این درایو کافی نیست") != std::string::npos;
    EXPECT_EQ(space_warned, !plan["enough_space"].get<bool>()) << plan;
  }
  bool wait_panel(const std::string& text) {
    return wait_page("(document.getElementById('comfy-title')?.parentElement.textContent ?? '').includes(" + pjson::value_to_text(json(text)) + ")",
                     std::chrono::seconds(60));
  }
};

TEST_F(ComfyRoad, AdoptStartSeeRunningStop) {
  road::OwnerCloud owner;
  signed_in_with_comfy(owner, "");
  if (HasFatalFailure()) return;

  // With the ComfyUI chosen, the page says one thing of background removal: the box of this PC's
  // AI tells what the route chooser tells, and nothing of a model being built or of the cloud.
  const std::string cutout_item =
      "[...document.querySelectorAll('#local-ai li')].find((li) => li.querySelector('h3')?.textContent === 'حذف پس‌زمینه روی همین رایانه')";
  ASSERT_TRUE(wait_page("(" + cutout_item + "?.textContent ?? '').includes('الان: ComfyUI همین رایانه')", std::chrono::seconds(60)))
      << page("return document.getElementById('local-ai')?.textContent ?? '';");
  const std::string item = page("return " + cutout_item + ".textContent;");
  const std::string chooser = "(document.querySelector('#image-route input[name=route-cutout]')?.closest('fieldset')?.textContent ?? '')";
  const std::string now = "الان: ComfyUI همین رایانه؛ اگر خاموش باشد، استودیو برای همین کار روشنش می‌کند.";
  EXPECT_NE(item.find(now), std::string::npos) << item;
  EXPECT_TRUE(wait_page(chooser + ".includes(" + pjson::value_to_text(json(now)) + ")")) << page("return " + chooser + ";");
  EXPECT_NE(item.find("آماده است؛ پس‌زمینه با ComfyUI همین رایانه جدا می‌شود."), std::string::npos) << item;
  EXPECT_EQ(item.find("هنوز آماده نیست؛ در حال ساخت است."), std::string::npos) << item;
  EXPECT_EQ(item.find("سرویس ابری با رضایت شما"), std::string::npos) << item;
  shot_at("3b-local-ai-with-comfy", "#local-ai li:last-child");

  ASSERT_TRUE(click_button("روشن کردن ComfyUI"));
  ASSERT_TRUE(wait_panel("روشن است و استودیو روشنش کرده؛ با بستن استودیو خاموش می‌شود. (درگاه ")) << panel_text();
  EXPECT_TRUE(wait_panel("(از ComfyUI روشن خوانده شد)")) << panel_text();
  shot_at("4-running", "#comfy-title");

  ASSERT_TRUE(click_button("خاموش کردن"));
  ASSERT_TRUE(wait_panel("خاموش است.")) << panel_text();
  EXPECT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'روشن کردن ComfyUI' && !b.disabled)"));
  EXPECT_EQ(page("return [...document.getElementById('comfy-title').parentElement.querySelectorAll('[role=alert]')]"
                 ".map((e) => e.textContent);"),
            json::array());
  shot_at("5-stopped", "#comfy-title");
}

TEST_F(ComfyRoad, PlanOfAModelSet) {
  road::OwnerCloud owner;
  signed_in_with_comfy(owner, "plan-");
  if (HasFatalFailure()) return;

  // The download dialog offers the sets the panel found models missing for, all chosen, each with
  // its size and, where the brand's licence questions are unanswered, that mark.
  ASSERT_TRUE(click_button("دانلود مدل‌ها"));
  ASSERT_TRUE(wait_page("document.getElementById('comfy-install-title') !== null && "
                        "document.querySelectorAll('[role=dialog] fieldset label').length > 0"))
      << panel_text();
  EXPECT_NE(dialog_text().find("دانلود مدل‌ها برای ComfyUI"), std::string::npos) << dialog_text();
  const json view = invoke("image_engines_view");
  ASSERT_EQ(view[0], "ok") << view;
  const json labels = page("return [...document.querySelectorAll('[role=dialog] fieldset label')].map((l) => [l.textContent, l.querySelector('input').checked]);");
  ASSERT_TRUE(labels.is_array() && !labels.empty()) << dialog_text();
  json chosen = json::array();
  std::string questioned;  // the title of a set still waiting for the licence answers
  for (const json& label : labels) {
    const std::string text = label[0].get<std::string>();
    EXPECT_TRUE(label[1].get<bool>()) << text;
    const json* set = nullptr;
    for (const json& s : view[1]["sets"])
      if (text.starts_with(s["title_fa"].get<std::string>() + " (")) set = &s;
    ASSERT_NE(set, nullptr) << text;
    chosen.push_back((*set)["id"]);
    const std::string title = (*set)["title_fa"].get<std::string>();
    std::string expected = title + " (" + size_text((*set)["bytes"].get<std::uint64_t>()) + ")";
    if ((*set)["verdict"]["verdict"] == "needs_answer") {
      expected += " — اول پرسش مجوز را جواب دهید";
      questioned = title;
    }
    EXPECT_EQ(text, expected);
  }
  EXPECT_FALSE(questioned.empty()) << dialog_text();
  shot_at("plan-4-dialog", "#comfy-install-title");

  // The plan of everything chosen, as the install planner answers it: the sizes, the space check,
  // the licence questions still open; with problems there is no start.
  ASSERT_TRUE(click_button("بررسی حجم و شرط‌ها"));
  ASSERT_TRUE(wait_page("(document.querySelector('[role=dialog]')?.textContent ?? '').includes('دانلود: ')")) << dialog_text();
  const json all = plan_of(chosen);
  ASSERT_EQ(all[0], "ok") << all;
  expect_plan_shown(all[1]);
  EXPECT_NE(dialog_text().find("برای «" + questioned + "» اول پرسش‌های وضعیت کار را جواب دهید."), std::string::npos) << dialog_text();
  EXPECT_FALSE(all[1]["problems_fa"].empty()) << all;
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent === 'شروع نصب');"), false);
  shot_at("plan-5-plan-of-all", "[role=dialog] [aria-live=polite]");

  // One small set alone: its plan drops the other sets' sizes and questions. Nothing is started.
  const std::string small = "zimage-union-lite";
  ASSERT_TRUE(act("const [keep] = arguments;"
                  "for (const l of document.querySelectorAll('[role=dialog] fieldset label')) {"
                  "  const input = l.querySelector('input'); if (input.checked !== l.textContent.startsWith(keep + ' (')) input.click(); }"
                  "return true;",
                  json::array({title_of(view[1], small)})));
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('[role=dialog] fieldset input')].filter((i) => i.checked).length === 1")) << dialog_text();
  ASSERT_TRUE(click_button("بررسی حجم و شرط‌ها"));
  ASSERT_TRUE(wait_page("(document.querySelector('[role=dialog]')?.textContent ?? '').includes('دانلود: ')")) << dialog_text();
  const json one = plan_of(json::array({small}));
  ASSERT_EQ(one[0], "ok") << one;
  EXPECT_EQ(one[1]["sets"].size(), 1u) << one;
  expect_plan_shown(one[1]);
  EXPECT_EQ(dialog_text().find("اول پرسش‌های وضعیت کار را جواب دهید"), std::string::npos) << dialog_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent === 'شروع نصب' && !b.disabled);"), false);
  EXPECT_EQ(invoke("comfy_install_status")[1]["state"], "idle");
  shot_at("plan-6-plan-of-one", "[role=dialog] [aria-live=polite]");
}

}  // namespace
