// The assistants' connection and the fix-memory sync in the real program on the real front end:
// settings' AI tab, reached by "/settings#comfy-mcp", shows the connection box; with no ComfyUI
// the studio installed, it says the connection is only for that one and offers no install, and
// the install command refuses. The fix-memory box is switched off and says the memory stays on
// this PC. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;

class AiConnectionsRoad : public road::Road {
 protected:
  AiConnectionsRoad() : Road("ai-connections-road") {}
  std::string box_text(const std::string& id) {
    const json text = page("return document.getElementById(arguments[0])?.textContent ?? '';", json::array({id}));
    return text.is_string() ? text.get<std::string>() : "";
  }
};

TEST_F(AiConnectionsRoad, AssistantsConnectionAndFixMemory) {
  road::OwnerCloud owner;
  auto& cloud = owner.cloud;
  open_signed_in(cloud.origin(), owner.user);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(go_to("/settings#comfy-mcp", "document.getElementById('comfy-mcp') !== null")) << main_text();
  EXPECT_EQ(page("return document.querySelector('[role=tab][aria-selected=true]')?.id;"), "settings-tab-ai");
  const std::string connection = box_text("comfy-mcp");
  EXPECT_NE(connection.find("اتصال دستیار‌ها به ComfyUI استودیو"), std::string::npos) << connection;
  EXPECT_NE(connection.find("فقط برای ComfyUI نصب‌شده به دست استودیو"), std::string::npos) << connection;
  EXPECT_EQ(page("return document.querySelectorAll('#comfy-mcp button').length;"), 0);
  shot_at("5-assistants-connection", "#comfy-mcp");

  const json refused = invoke("comfy_mcp_install");
  ASSERT_TRUE(refused.is_array()) << refused;
  EXPECT_EQ(refused[0], "err");
  EXPECT_EQ(refused[1].value("code", ""), "comfy.mcp_unavailable") << refused;

  ASSERT_TRUE(wait_page("document.querySelector('#fix-memory input[type=checkbox]') !== null")) << main_text();
  EXPECT_NE(box_text("fix-memory").find("در حافظهٔ این رایانه:"), std::string::npos);
  shot_at("6-fix-memory", "#fix-memory");
  ASSERT_TRUE(act("const b = document.querySelector('#fix-memory input[type=checkbox]'); if (!b || b.disabled) return false;"
                  "if (b.checked) b.click(); return true;"))
      << box_text("fix-memory");
  ASSERT_TRUE(wait_text("همگام‌سازی خاموش است؛ حافظه فقط روی همین رایانه است.")) << box_text("fix-memory");
  EXPECT_EQ(until("return document.querySelector('#fix-memory input[type=checkbox]')?.checked ?? null;", false), false);
  EXPECT_EQ(page("return document.querySelectorAll('#fix-memory [role=alert]').length;"), 0);
  shot_at("7-fix-memory-off", "#fix-memory");
}

}  // namespace
