// The scope, account and small value helpers over the workspace settings.
#include <gtest/gtest.h>

#include "context/brand/brand_label.hpp"
#include "context/common/cloud_context.hpp"
#include "context/common/signed_in.hpp"
#include "context/common/model_endpoint.hpp"
#include "context/signin/app_version.hpp"
#include "tests/support/signin_fixture.hpp"
#include "workspace/keys.hpp"

namespace studio {
namespace {

using nlohmann::json;

// Checks how the workspace settings become the keys and values used for cloud work: origin, brand
// scope, personal scope and endpoints. Each test writes the server address and the selected brand
// first, because the scope keys are built from both. Asking for the personal scope also changes
// the database, moving chat rows from the brand's scope to the user's. The last test covers small
// helpers on plain values.
class ContextTest : public test::SignInFixture {
 protected:
  // Starts from the defaults each time, so a second call discards other changes made to the app
  // settings.
  void point_at(const std::string& server, const std::string& llm = "http://127.0.0.1:18434") {
    Settings s = default_settings();
    s.server_url = server;
    s.llm_endpoint = llm;
    ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", s).has_value());
  }
  std::string scope() { return workspace::brand_scope_key("https://cloud.example", "t1", "b1"); }
};

TEST_F(ContextTest, CloudContextAndScopes) {
  EXPECT_EQ(ipc::ipc_error_code(current_cloud_context(*ws).error()), "auth.brand_unavailable");
  point_at("http://cloud.example");
  // The brand is selected before the address is judged; without one, the brand error would hide
  // the origin error for plain http.
  workspace::write_selected_brand(*ws, "t1", "b1", "B").value();
  EXPECT_EQ(ipc::ipc_error_code(current_cloud_context(*ws).error()), "server.invalid_origin");
  point_at("https://Cloud.Example/");
  const auto ctx = current_cloud_context(*ws);
  ASSERT_TRUE(ctx.has_value());
  EXPECT_EQ(ctx->server, "https://Cloud.Example/");
  EXPECT_EQ(ctx->origin, "https://cloud.example");
  EXPECT_EQ(current_brand_scope(*ws).value(), scope());
  EXPECT_EQ(session_key(*ws).value(), "https://cloud.example/t1/b1");
  // Writing an id with a space succeeds; it is refused later, when a scope is made from it.
  workspace::write_selected_brand(*ws, "t1", "b 1", "B").value();
  EXPECT_EQ(ipc::ipc_error_code(current_brand_scope(*ws).error()), "auth.brand_unavailable");
}

TEST_F(ContextTest, PersonalScopeMovesTheBrandRowsOnce) {
  point_at("https://cloud.example");
  workspace::write_selected_brand(*ws, "t1", "b1", "B").value();
  EXPECT_EQ(personal_scope_key(*ws).value(), scope()) << "nobody signed in";
  workspace::set_setting_text(*ws, "account", R"({"username":"  mina ","admin":false})").value();
  ws->with_conn([&](workspace::Conn& c) {
      // The scope stands in the row's id as well as in scope_key, and both have to change in the
      // move.
      return c.execute("INSERT INTO chat_sessions (id, messages, updated_at, scope_key) VALUES (?1, '[]', 0, ?2)",
                       "plan:" + scope(), scope());
    }).value();
  // This call does the move. The name is trimmed to mina first, so the spaces do not end up in the
  // key.
  const std::string personal = personal_scope_key(*ws).value();
  EXPECT_EQ(personal, workspace::personal_scope_key(scope(), "mina"));
  EXPECT_EQ(setting("personal_owner:" + scope()), "\"mina\"");
  const auto moved = ws->with_conn([&](workspace::Conn& c) -> workspace::WsResult<std::string> {
    auto st = c.prepare("SELECT id FROM chat_sessions WHERE scope_key = ?1");
    if (!st) return workspace::fail(std::move(st).error());
    st->bind(1, personal);
    return st->one([](const workspace::Statement& r) { return r.text(0); }).value().value();
  });
  EXPECT_EQ(moved.value(), "plan:" + personal);
}

TEST_F(ContextTest, SmallValueHelpers) {
  point_at("https://cloud.example", "  http://127.0.0.1:9000/v1// ");
  EXPECT_EQ(llm_endpoint_setting(*ws).value(), "http://127.0.0.1:9000/v1");
  EXPECT_EQ(update_manifest_url("https://cloud.example/").value(), "https://cloud.example/downloads/studio/latest.json");
  EXPECT_EQ(ipc::ipc_error_code(update_manifest_url("ftp://x").error()), "server.invalid_origin");
  EXPECT_EQ(chat_answer_text(json::parse(R"({"choices":[{"message":{"content":"  hi "}}]})")), "hi");
  EXPECT_FALSE(chat_answer_text(json::parse(R"({"choices":[{"message":{"content":"   "}}]})")));
  EXPECT_FALSE(chat_answer_text(json::parse(R"({"choices":[{"message":{"content":5}}]})")));
  EXPECT_EQ(app_version_text(app), "0.6.9");

  // The number 1 counts as admin, while the text "1" and the number 2 do not.
  EXPECT_TRUE(account_from_me_answer(json{{"admin", 1}}).admin);
  EXPECT_FALSE(account_from_me_answer(json{{"admin", "1"}}).admin);
  EXPECT_FALSE(account_from_me_answer(json{{"admin", 2}}).admin);
  EXPECT_EQ(account_from_me_answer(json{{"username", std::string(130, 'x')}}).username, std::string(120, 'x'));

  Brand brand;
  EXPECT_EQ(brand_policy_lines(brand), "");
  brand.policy = BrandPolicy{" ", "", {" ", ""}};
  EXPECT_EQ(brand_policy_lines(brand), "");
  // The tone and the terms are each trimmed, and blank ones are skipped: an empty second field
  // gives no line, and " a " is shown as a.
  brand.policy = BrandPolicy{"گرم", "", {" a ", "", "b"}};
  EXPECT_EQ(brand_policy_lines(brand), "- لحن برند: «گرم».\n- این عبارت‌ها هرگز نیاید: «a»، «b».\n");
}

}  // namespace
}  // namespace studio
