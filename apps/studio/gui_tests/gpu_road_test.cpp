// The graphics card road in the real program on the real front end, in developer mode, with the
// settings' model endpoint on a fake local text-model router: the settings page's AI tab shows the
// loaded, idle model; the person frees the card (the router is asked to unload it and the box says
// the model is off the card), loads it back at once, and switches automatic freeing on, which the
// status keeps. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <cstdlib>

#include "json/value.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"
#include "testing/fake_text_model_router.hpp"
#include "workspace/settings.hpp"
#include "workspace/workspace.hpp"

namespace {
using nlohmann::json;

class GpuRoad : public road::Road {
 protected:
  GpuRoad() : Road("gpu-road") {}
  // The driver hands its environment to the program, so developer mode is named before it starts.
  void SetUp() override {
    setenv("PELMORA_STUDIO_DEVELOPER", "1", 1);
    Road::SetUp();
  }
  void TearDown() override {
    Road::TearDown();
    unsetenv("PELMORA_STUDIO_DEVELOPER");
  }
  void use_model_endpoint(const std::string& endpoint) {
    auto ws = workspace::Workspace::open(workspace_dir());
    ASSERT_TRUE(ws.has_value());
    auto text = workspace::get_setting_text(*ws, "app_settings");
    ASSERT_TRUE(text.has_value() && text->has_value());
    json settings = pjson::parse_value(**text).value();
    settings["llm_endpoint"] = endpoint;
    ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", pjson::value_to_text(settings)).has_value());
  }
  std::string gpu_box() {
    return page("const h = document.getElementById('gpu-title'); return h ? h.parentElement.innerText : '';");
  }

  testing_support::FakeTextModelRouter router_;
};

TEST_F(GpuRoad, FreeTheCardAndLoadTheModelBack) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user);
  router_.set_model("qwen-7b", "loaded");
  router_.set_model("llama-3b", "unloaded");
  point_at_cloud(cloud.origin());
  if (HasFatalFailure()) return;
  use_model_endpoint(router_.origin() + "/");
  if (HasFatalFailure()) return;
  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(go_to("/settings#gpu-title", "document.querySelector('[role=tab][aria-selected=true]')?.id === 'settings-tab-ai' && "
                                           "!!document.getElementById('gpu-title')"))
      << main_text();
  ASSERT_TRUE(wait_text("مدل متنی «qwen-7b» روی کارت گرافیک است و بیکار است.")) << gpu_box();
  shot_at("5-gpu-idle-model", "#gpu-title");

  ASSERT_TRUE(click_button("الان کارت را از مدل متنی آزاد کن"));
  ASSERT_TRUE(wait_text("مدل متنی «qwen-7b» برای ساخت تصویر از کارت گرافیک بیرون رفته", std::chrono::seconds(60))) << gpu_box();
  EXPECT_EQ(router_.count("POST", "/models/unload"), 1u);
  shot_at("6-gpu-freed", "#gpu-title");

  ASSERT_TRUE(click_button("مدل متنی را الان برگردان"));
  ASSERT_TRUE(road::wait_for([&] { return router_.count("POST", "/models/load") == 1; }, std::chrono::seconds(30)));
  ASSERT_TRUE(wait_page("!document.getElementById('gpu-title')?.parentElement.innerText.includes('بیرون رفته')")) << gpu_box();
  shot_at("7-gpu-restored", "#gpu-title");

  ASSERT_TRUE(act("const b = document.getElementById('gpu-title')?.parentElement.querySelector('input[type=checkbox]');"
                  "if (!b || b.disabled) return false; if (!b.checked) b.click(); return true;"))
      << gpu_box();
  ASSERT_TRUE(wait_page("document.getElementById('gpu-title')?.parentElement.querySelector('input[type=checkbox]')?.checked === true"));
  const json status = invoke("gpu_status");
  ASSERT_EQ(status[0], "ok") << status;
  EXPECT_EQ(status[1]["auto_switch"], true);
  EXPECT_EQ(status[1]["switched"], nullptr);
  EXPECT_EQ(page("return [...document.getElementById('gpu-title').parentElement.querySelectorAll('[role=alert]')]"
                 ".map((e) => e.textContent);"),
            json::array());
  shot_at("8-gpu-auto-switch", "#gpu-title");
}

}  // namespace
