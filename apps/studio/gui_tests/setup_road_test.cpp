// The setup road in the real program on the real front end: a workspace that was never set up opens
// on the setup page before sign-in; the person walks the stages, picks a scenario, reads the
// summary and prepares, then signs in, after which the setup page shows sign-in and brand done;
// later, a checklist newer than the one last seen shows its new items in the frame's
// notifications; signed in, the advanced images stage adopts the ComfyUI the person already has. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "file_portal.hpp"
#include "json/value.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_comfy.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;

constexpr const char* kSetupHeading = "به استودیوی پلمورا خوش آمدید";

class SetupRoad : public road::Road {
 protected:
  // The folder dialog of the ComfyUI panel goes to the desktop's portal, which the road serves.
  SetupRoad() : Road("setup-road") {
    fresh_setup_ = true;
    setenv("GTK_USE_PORTAL", "1", 1);
  }
  ~SetupRoad() override { unsetenv("GTK_USE_PORTAL"); }
  std::string path() { return page("return location.pathname;"); }
  // The whole page's text: before sign-in the page has no frame and no main element.
  std::string text() { return page("return document.body.innerText;"); }
  std::string stage_heading() { return page("return document.querySelector('h2')?.textContent ?? '';"); }
};

TEST_F(SetupRoad, AFreshWorkspaceIsSetUpBeforeSignIn) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user);
  point_at_cloud(cloud.origin());
  if (HasFatalFailure()) return;
  open_studio();

  ASSERT_TRUE(road::wait_for([&] { return h1() == kSetupHeading; }, std::chrono::seconds(30))) << h1();
  EXPECT_EQ(path(), "/setup");
  EXPECT_TRUE(window_named(kSetupHeading));
  // Before sign-in the brand comes after it, and the frame is not there yet.
  EXPECT_EQ(until("return document.getElementById('brand')?.dataset.status ?? null;", "after_sign_in"), "after_sign_in");
  EXPECT_EQ(page("return document.querySelector('nav[aria-label=\"پیمایش اصلی\"]') === null;"), true);
  shot("1-before-sign-in");

  ASSERT_TRUE(click_button("قدم بعد"));
  ASSERT_TRUE(road::wait_for([&] { return stage_heading().rfind("قدم ۲ از ۳", 0) == 0; }, std::chrono::seconds(10))) << stage_heading();
  EXPECT_EQ(until("return !!document.getElementById('fonts');", true), true);
  shot("2-photos");

  ASSERT_TRUE(click_button("قدم بعد"));
  ASSERT_TRUE(road::wait_for([&] { return stage_heading().rfind("قدم ۳ از ۳", 0) == 0; }, std::chrono::seconds(10))) << stage_heading();
  ASSERT_TRUE(act("const r = document.querySelector('input[name=scenario-pictures][value=all_cloud]');"
                  "if (!r || r.disabled) return false; if (!r.checked) r.click(); return r.checked;"))
      << text();
  EXPECT_TRUE(wait_text("این رایانه: "));
  shot("3-scenario");

  ASSERT_TRUE(click_button("جمع‌بندی"));
  ASSERT_TRUE(wait_text("انتخاب‌های شما"));
  EXPECT_TRUE(wait_text("انتخاب شما: ")) << text();
  shot("4-summary");

  ASSERT_TRUE(click_button("آماده‌سازی و ادامه"));
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'ادامه به ورود')",
                        std::chrono::seconds(120)))
      << text();
  // Whatever could not be prepared here (no font catalogue, no store before sign-in) is listed
  // under its item; the local features, unavailable on this PC, are not failures.
  const std::string result = text();
  EXPECT_TRUE(result.find("همه‌چیز آماده شد.") != std::string::npos ||
              result.find("مورد آماده نشد؛ دلیلش زیر همان مورد آمده است.") != std::string::npos)
      << result;
  EXPECT_EQ(page("return document.getElementById('local_cutout') === null;"), true);
  shot("5-prepared");
  const json view = invoke("setup_checklist");
  ASSERT_EQ(view[0], "ok") << pjson::value_to_text(view);
  EXPECT_EQ(view[1]["first_run"], false);

  ASSERT_TRUE(click_button("ادامه به ورود"));
  sign_in(user, "Brand One", [&](const std::string& step) {
    if (step == "1-sign-in") {
      EXPECT_EQ(path(), "/login");
    }
  });
  if (HasFatalFailure()) return;
  EXPECT_EQ(path(), "/dashboard");
  shot("6-home");

  // Signed in with the brand selected, the setup page follows the checklist: sign-in and brand done.
  ASSERT_TRUE(go_to("/setup", heading_is(kSetupHeading))) << h1();
  ASSERT_TRUE(wait_page("document.getElementById('sign_in')?.dataset.status === 'done' && "
                        "document.getElementById('brand')?.dataset.status === 'done'"))
      << page("return ['sign_in', 'brand'].map((id) => document.getElementById(id)?.dataset.status);");
  EXPECT_EQ(text().find("پس از ورود"), std::string::npos) << text();
  shot_at("6b-setup-signed-in", "#sign_in");
  ASSERT_TRUE(go_to("/dashboard", heading_is("خانه"))) << h1();

  // A checklist newer than the one last seen: its new items wait in the frame's notifications.
  store_finished_setup(1);
  if (HasFatalFailure()) return;
  driver_->navigate(session_, "pelmora-app://localhost/");
  ASSERT_TRUE(road::wait_for([&] { return h1() == "خانه"; }, std::chrono::seconds(30))) << h1();
  ASSERT_TRUE(wait_page("!!document.querySelector('[data-header-menu] button')"));
  ASSERT_TRUE(click_button("اعلان‌ها"));
  ASSERT_TRUE(wait_text("گزینهٔ تازه به چک‌لیست راه‌اندازی اضافه شده است")) << text();
  shot("7-new-items");
  ASSERT_TRUE(click_button("دیدن و انتخاب"));
  ASSERT_TRUE(road::wait_for([&] { return h1() == kSetupHeading; }, std::chrono::seconds(30))) << h1();
  EXPECT_TRUE(wait_text("گزینهٔ تازه اضافه شده است؛ با نشان «تازه» مشخص‌اند."));
  EXPECT_EQ(until("return !!document.querySelector('nav[aria-label=\"پیمایش اصلی\"]');", true), true);
  shot("8-setup-new-items");
}

TEST_F(SetupRoad, TheAdvancedImagesStageAdoptsAComfyUI) {
  fresh_setup_ = false;
  road::OwnerCloud owner;
  auto& cloud = owner.cloud;
  open_signed_in(cloud.origin(), owner.user);
  if (HasFatalFailure()) return;
  const std::filesystem::path comfy = home() / "ai" / "ComfyUI";
  testing_support::make_fake_comfy_folder(comfy, {.version = "0.3.60"});
  testing_support::make_model_file(comfy, "background_removal", "birefnet.safetensors", 444473596);

  ASSERT_TRUE(go_to("/setup/advanced", heading_is("تنظیمات پیشرفته"))) << text();
  ASSERT_TRUE(act("const b = [...document.querySelectorAll('nav button')].find((b) => b.textContent.includes('ساختن و ویرایش تصویر'));"
                  "if (!b || b.disabled) return false; b.click(); return true;"))
      << text();
  ASSERT_TRUE(act("const r = document.querySelector('input[name=scenario-images][value=adopt]');"
                  "if (!r || r.disabled) return false; if (!r.checked) r.click(); return r.checked;"))
      << text();
  ASSERT_TRUE(wait_page("!!document.getElementById('comfy-title')", std::chrono::seconds(60))) << text();
  shot_at("9-images-adopt", "#comfy-title");

  road::FilePortal portal;
  ASSERT_EQ(portal.error(), "");
  portal.answer(home() / "ai");
  ASSERT_TRUE(click_button("انتخاب پوشهٔ ComfyUI موجود"));
  ASSERT_TRUE(wait_page("!!document.querySelector('ul[aria-label=\"ComfyUIهای پیدا شده\"] li')")) << text();
  shot_at("10-found", "#comfy-title");
  ASSERT_TRUE(click_button("استفاده از این ComfyUI"));
  ASSERT_TRUE(wait_page("(document.getElementById('comfy-title')?.parentElement.textContent ?? '').includes('نصب دستی')",
                        std::chrono::seconds(60)))
      << text();
  // The adoption is a task of its own: the status follows once it has ended.
  nlohmann::json status;
  EXPECT_TRUE(road::wait_for(
      [&] {
        status = invoke("comfy_status");
        return status[0] == "ok" && status[1]["mode"] == "adopted";
      },
      std::chrono::seconds(60)))
      << pjson::value_to_text(status);
  EXPECT_EQ(status[1]["comfy_dir"], comfy.string());
  shot_at("11-adopted", "#comfy-title");
}

}  // namespace
