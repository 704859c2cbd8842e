// The cloud panel commands against the fake cloud's ticket route and a window double: the ticket
// and its fall-back address, one window at most, the feature list and closing.
#include <gtest/gtest.h>

#include "commands/signin/panel_commands.hpp"
#include "testing/fake_panel.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;

class PanelTest : public test::SignInFixture {
 protected:
  PanelTest() {
    table.begin_module("panel");
    register_panel_commands(table);
  }
  test::Answer open(const std::string& server) { return call("open_panel", {{"serverUrl", server}}); }
  test::Answer open_page(const std::string& feature) {
    return call("open_panel_page", {{"serverUrl", cloud.origin()}, {"feature", feature}});
  }
  std::shared_ptr<test::FakeWindow> panel() { return app.fake_window("panel"); }

  testing_support::FakePanel fake{cloud};
};

TEST_F(PanelTest, OpensSignedInWithATicketThenMovesTheOpenWindow) {
  sign_in_and_select();
  ASSERT_TRUE(open(cloud.origin()).ok);
  ASSERT_EQ(app.opened.size(), 1u);
  EXPECT_EQ(app.opened[0].label, "panel");
  EXPECT_EQ(app.opened[0].title, "پلمورا — پنل");
  EXPECT_EQ(app.opened[0].width, 1200);
  EXPECT_EQ(app.opened[0].height, 800);
  EXPECT_EQ(app.opened[0].min_width, 800);
  EXPECT_EQ(app.opened[0].min_height, 600);
  EXPECT_EQ(app.opened[0].url, cloud.origin() + "/api/sso/redeem?ticket=tk1");
  EXPECT_EQ(fake.ticket_targets(), std::vector<std::string>{"/app/"});

  // A second open creates no second window: the open one moves and takes the focus.
  ASSERT_TRUE(open_page("wallet").ok);
  EXPECT_EQ(app.opened.size(), 1u);
  ASSERT_EQ(panel()->navigations.size(), 1u);
  EXPECT_EQ(panel()->navigations[0], cloud.origin() + "/api/sso/redeem?ticket=tk2");
  EXPECT_EQ(panel()->focus_count, 1);
  EXPECT_EQ(fake.ticket_targets().back(), "/app/t/t1/b/b1/wallet");
}

TEST_F(PanelTest, WithoutSessionOrBrandItOpensThePlainHomeAddress) {
  ASSERT_TRUE(open(cloud.origin() + "///").ok);
  ASSERT_EQ(app.opened.size(), 1u);
  EXPECT_EQ(app.opened[0].url, cloud.origin() + "/app/") << "every trailing slash goes";
  EXPECT_TRUE(fake.ticket_targets().empty());
  EXPECT_EQ(code(open_page("wallet")), "auth.brand_unavailable");
}

TEST_F(PanelTest, BadTicketAnswersFallBackToThePlainAddress) {
  sign_in_and_select();
  const std::string prefix = "/api/sso/redeem?ticket=";
  struct Case {
    std::string name;
    std::string answer;  // raw JSON
    bool signed_in;
    std::string url;     // the redeem address opened when signed in
  };
  const std::string long_ok = prefix + std::string(599 - prefix.size(), 'a');
  const std::string too_long = prefix + std::string(600 - prefix.size(), 'a');
  const std::vector<Case> cases = {
      {"599 bytes", json{{"url", long_ok}}.dump(), true, long_ok},
      {"empty ticket (23 bytes)", json{{"url", prefix}}.dump(), true, prefix},
      {"600 bytes", json{{"url", too_long}}.dump(), false, ""},
      {"no prefix", json{{"url", "/app/?ticket=abc"}}.dump(), false, ""},
      {"a number", R"({"url":42})", false, ""},
      {"no url", R"({"ticket":"x"})", false, ""},
      {"not JSON", "ticket", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.drop_window("panel");
    fake.set_ticket_answer(c.answer);
    ASSERT_TRUE(open(cloud.origin()).ok);
    EXPECT_EQ(app.opened.back().url, c.signed_in ? cloud.origin() + c.url : cloud.origin() + "/app/");
  }
  fake.set_ticket_answer(std::nullopt);
  cloud.add_fault("/api/sso/ticket", status_fault(500), 1);
  app.drop_window("panel");
  ASSERT_TRUE(open(cloud.origin()).ok);
  EXPECT_EQ(app.opened.back().url, cloud.origin() + "/app/");
}

TEST_F(PanelTest, FeaturesOutsideThePanelListAreRefusedBeforeAnyWindow) {
  sign_in_and_select();
  for (const std::string feature : {"brand_console", "assistant", "Wallet", "", "wallet/../x"}) {
    SCOPED_TRACE(feature);
    EXPECT_EQ(code(open_page(feature)), "panel.invalid_url");
  }
  EXPECT_TRUE(app.opened.empty());
  EXPECT_TRUE(fake.ticket_targets().empty());
  EXPECT_TRUE(is_panel_feature("team"));
  EXPECT_TRUE(is_panel_feature("overview"));
  EXPECT_FALSE(is_panel_feature("team "));
}

TEST_F(PanelTest, WindowFailuresHaveTheirOwnCodes) {
  // A server address that does not parse matters only on the fall-back.
  EXPECT_EQ(code(open("not a url")), "panel.invalid_url");
  app.open_works = false;
  EXPECT_EQ(code(open(cloud.origin())), "panel.open_failed");
  app.open_works = true;
  ASSERT_TRUE(open(cloud.origin()).ok);
  panel()->navigate_works = false;
  EXPECT_EQ(code(open(cloud.origin())), "panel.open_failed");
  panel()->navigate_works = true;
  panel()->focus_works = false;
  EXPECT_EQ(code(open(cloud.origin())), "panel.focus_failed");
}

TEST_F(PanelTest, CloseSucceedsWithoutAWindowAndReportsARefusedClose) {
  EXPECT_TRUE(call("close_panel").ok);
  ASSERT_TRUE(open(cloud.origin()).ok);
  EXPECT_TRUE(call("close_panel").ok);
  EXPECT_EQ(panel()->close_count, 1);
  panel()->close_works = false;
  EXPECT_EQ(code(call("close_panel")), "panel.close_failed");
  const test::Answer missing = call("open_panel");
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string()) << "a missing serverUrl is the shell's refusal: " << missing.value;
}

}  // namespace
}  // namespace studio
