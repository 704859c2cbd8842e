// The ComfyUI road in the real program on the real front end: in the settings page's AI tab the
// person finds the ComfyUI folder they already have (a made one whose Python is the fake ComfyUI,
// with model files of the catalogue's sizes, sparse), chooses it, starts it, sees it running on
// its port, and stops it. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <filesystem>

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
  std::string panel_text() {
    const json text = page("const h = document.getElementById('comfy-title'); return h ? h.parentElement.textContent : '';");
    return text.is_string() ? text.get<std::string>() : "";
  }
  bool wait_panel(const std::string& text) {
    return wait_page("(document.getElementById('comfy-title')?.parentElement.textContent ?? '').includes(" + pjson::value_to_text(json(text)) + ")",
                     std::chrono::seconds(60));
  }
};

TEST_F(ComfyRoad, AdoptStartSeeRunningStop) {
  if (!road::command_built("comfy_status")) GTEST_SKIP() << "the ComfyUI commands are not built";
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user);
  open_signed_in(cloud.origin(), user);
  if (HasFatalFailure()) return;
  const fs::path comfy = make_comfy(home() / "ai");

  go_to("/settings#comfy");
  ASSERT_TRUE(wait_panel("استودیو هنوز از ComfyUI این رایانه استفاده نمی‌کند")) << main_text();
  shot_at("1-settings-comfy", "#comfy-title");

  road::FilePortal portal;
  ASSERT_EQ(portal.error(), "");
  portal.answer(home() / "ai");
  ASSERT_TRUE(click_button("انتخاب پوشهٔ ComfyUI موجود"));
  ASSERT_TRUE(wait_page("!!document.querySelector('ul[aria-label=\"ComfyUIهای پیدا شده\"] li')")) << panel_text();
  ASSERT_EQ(portal.asked().size(), 1u);
  EXPECT_EQ(portal.asked()[0].title, "پوشهٔ ComfyUI یا پوشه‌ای که ComfyUI در آن است");
  const std::string found = panel_text();
  EXPECT_NE(found.find(comfy.string()), std::string::npos) << found;
  EXPECT_NE(found.find("۳ مدل؛ شناخته‌شده: birefnet، realesrgan-x2، ae"), std::string::npos) << found;
  shot_at("2-found", "#comfy-title");

  ASSERT_TRUE(click_button("استفاده از این ComfyUI"));
  ASSERT_TRUE(wait_panel("نصب دستی")) << panel_text();
  ASSERT_TRUE(wait_panel("خاموش است.")) << panel_text();
  const std::string adopted = panel_text();
  EXPECT_NE(adopted.find("گردش‌کار‌های آماده: ۲ از ۸ (از پوشه‌های مدل خوانده شد"), std::string::npos) << adopted;
  EXPECT_NE(adopted.find("این ComfyUI مال خود شماست"), std::string::npos) << adopted;
  shot_at("3-adopted", "#comfy-title");

  ASSERT_TRUE(click_button("روشن کردن ComfyUI"));
  ASSERT_TRUE(wait_panel("روشن است و استودیو روشنش کرده؛ با بستن استودیو خاموش می‌شود. (درگاه ")) << panel_text();
  const std::string running = panel_text();
  EXPECT_NE(running.find("(از ComfyUI روشن خوانده شد)"), std::string::npos) << running;
  const auto port_at = running.find("(درگاه ");
  ASSERT_NE(port_at, std::string::npos);
  shot_at("4-running", "#comfy-title");

  ASSERT_TRUE(click_button("خاموش کردن"));
  ASSERT_TRUE(wait_panel("خاموش است.")) << panel_text();
  EXPECT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'روشن کردن ComfyUI' && !b.disabled)"));
  EXPECT_EQ(page("return [...document.getElementById('comfy-title').parentElement.querySelectorAll('[role=alert]')]"
                 ".map((e) => e.textContent);"),
            json::array());
  shot_at("5-stopped", "#comfy-title");
}

}  // namespace
