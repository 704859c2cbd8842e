// The local AI box of the settings page in the real program: the person opens the AI tab at
// "#local-ai" and sees both features of this PC with their sizes, models and licences. Files that
// no download pins for this system keep both switches off and say why; the box's status is the
// native one. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include "json/value.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;

class LocalAiRoad : public road::Road {
 protected:
  LocalAiRoad() : Road("local-ai-road") {}
};

TEST_F(LocalAiRoad, BothFeaturesShownAndKeptOffWithoutPinnedFiles) {
  road::OwnerCloud owner;
  auto& cloud = owner.cloud;
  open_signed_in(cloud.origin(), owner.user);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(go_to("/settings#local-ai", "document.querySelectorAll('#local-ai [role=switch]').length === 2")) << main_text();
  shot("5-local-ai");

  const char* box = "(document.getElementById('local-ai')?.textContent ?? '')";
  for (const char* part : {"هوش روی همین رایانه", "Qwen3-VL 2B (llama.cpp)", "ormbg (ONNX Runtime)", "MIT (ONNX Runtime)، Apache-2.0 (ormbg)",
                           "توان این رایانه: غیرفعال"})
    EXPECT_TRUE(wait_page(std::string(box) + ".includes(" + pjson::value_to_text(json(part)) + ")")) << part << " in "
                                                                                                     << page(std::string("return ") + box + ";");
  // Unavailable and off: neither switch can be turned on.
  EXPECT_EQ(until("return [...document.querySelectorAll('#local-ai [role=switch]')].map((s) => s.disabled && !s.checked);",
                  json::array({true, true})),
            json::array({true, true}));
  EXPECT_EQ(page("return [...document.querySelectorAll('#local-ai [role=alert]')].length;"), 0);

  const json answer = invoke("local_ai_status");
  ASSERT_EQ(answer[0], "ok") << pjson::value_to_text(answer);
  const json& status = answer[1];
  ASSERT_EQ(status["features"].size(), 2u);
  EXPECT_EQ(status["features"][0]["feature"], "vision");
  EXPECT_EQ(status["features"][1]["verdict"]["reason"], "feature.not_ready");
  const json refused = invoke("local_ai_set", {{"feature", "cutout"}, {"on", true}});
  EXPECT_EQ(refused[0], "err") << pjson::value_to_text(refused);
  EXPECT_NE(pjson::value_to_text(refused).find("localai.unavailable"), std::string::npos) << pjson::value_to_text(refused);
  shot_at("6-features", "#local-ai");
}

}  // namespace
