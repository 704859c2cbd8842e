// The sign-in road in the real program on the real front end: the workspace's settings point at
// the fake cloud; the person signs in with a password and a second step, sees the brand list,
// selects a brand and lands on a home page that shows the account box and neither a warning nor an
// error line. A screenshot of each screen is kept.
#include <gtest/gtest.h>

#include "json/value.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;

class SignInRoad : public road::Road {
 protected:
  SignInRoad() : Road("signin-road") {}
};

TEST_F(SignInRoad, PasswordAndSecondStepToBrandsToHome) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}, {{"id", "b2"}, {"name", "Brand Two"}}}));
  signin.set_accounts("t1", json::array());
  // What the home page reads of the cloud for the chosen brand: access, usage and the plan.
  road::starter_plan(signin, "t1", "b2");

  // The workspace's settings point the program at the fake cloud.
  point_at_cloud(cloud.origin());
  if (HasFatalFailure()) return;

  open_studio();
  sign_in(user, "Brand Two", [&](const std::string& step) {
    // The taller card still fits the 1280 x 800 window (it scrolls inside itself).
    if (step != "2-second-step") return;
    EXPECT_EQ(page("const r = document.querySelector('form').parentElement.getBoundingClientRect();"
                   "return r.top >= 0 && r.bottom <= window.innerHeight;"),
              true);
  });
  if (HasFatalFailure()) return;
  // The home page has read the account from the cloud and has nothing to warn about.
  ASSERT_TRUE(wait_page("(document.querySelector('#account-status')?.parentElement?.textContent ?? '').includes('Starter')"))
      << main_text();
  shot("4-home");
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  EXPECT_EQ(page("return document.querySelectorAll('[role=status]').length;"), 0);
  EXPECT_EQ(until("return document.querySelector('main')?.textContent.includes('مصرف امروز') ?? null;", true), true);
  const std::string top = page("return document.querySelector('header').textContent;");
  EXPECT_EQ(top.find("در دسترس نیست"), std::string::npos) << top;
  EXPECT_EQ(top.find("تمام شده"), std::string::npos) << top;

  // The session is kept: the second step went to the service, the brand is selected.
  std::size_t logins = 0;
  for (const auto& r : cloud.journal()) logins += r.path == "/api/login";
  EXPECT_EQ(logins, 2u);
  const json last = page_async("const done = arguments[0]; window.__pelmora.invoke('last_brand').then(done, (e) => done({ err: e }));");
  EXPECT_EQ(last, json({{"tenant_id", "t1"}, {"brand_id", "b2"}}));
}

// A call the driver cuts at its limit says after which step of the road it came and what the page
// showed then, and leaves the page's picture beside the road's.
TEST_F(SignInRoad, ACallCutByItsLimitNamesTheStepAndWhatThePageShowed) {
  open_studio();
  ASSERT_TRUE(wait_page("!!document.querySelector('input[autocomplete=username]')")) << main_text();
  shot("1-sign-in");
  driver_->set_script_limit(session_, std::chrono::milliseconds(500));
  std::string what;
  try {
    page_async("/* never calls back */ return;");
  } catch (const std::exception& e) {
    what = e.what();
  }
  for (const char* said : {"the script did not call back within", "after the road's step «1-sign-in», the call: /* never calls back */",
                           "the page showed: /login «ورود به پلمورا»", "its picture: signin-road-cut-after-1-sign-in.png"})
    EXPECT_NE(what.find(said), std::string::npos) << said << " in:\n" << what;
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(artefacts_) / "signin-road-cut-after-1-sign-in.png"));
}

}  // namespace

namespace {

// The developer's road: started with the developer switch, the program offers the server address
// on the sign-in page (there is no session yet for the settings page), and signs in there.
class DeveloperSignInRoad : public SignInRoad {
 protected:
  void SetUp() override {
    setenv("PELMORA_STUDIO_DEVELOPER", "1", 1);
    SignInRoad::SetUp();
  }
  void TearDown() override {
    SignInRoad::TearDown();
    unsetenv("PELMORA_STUDIO_DEVELOPER");
  }
};

TEST_F(DeveloperSignInRoad, TheSignInPageTakesTheServerAddress) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  road::starter_plan(signin, "t1", "b1");

  // Nothing points the workspace at the fake cloud: the person types its address.
  open_studio();
  // The field labelled as the developer's server address (its id is the label's).
  const std::string field_id =
      "return [...document.querySelectorAll('label')].find((l) => l.textContent.includes('آدرس سرور پلمورا'))?.htmlFor ?? '';";
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('label')].some((l) => l.textContent.includes('آدرس سرور پلمورا'))"))
      << main_text();
  const std::string field = "[id=" + pjson::value_to_text(page(field_id)) + "]";
  ASSERT_TRUE(type_and_press(field, cloud.origin(), "استفاده از این نشانی")) << main_text();
  ASSERT_TRUE(wait_text("نشانی ذخیره شد")) << main_text();
  shot_at("0-address", "[role=status]");
  EXPECT_EQ(invoke("get_settings")[1].value("server_url", ""), cloud.origin());

  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;
  std::size_t logins = 0;
  for (const auto& r : cloud.journal()) logins += r.path == "/api/login";
  EXPECT_EQ(logins, 2u);
  // Once signed in, the settings page holds the same address, still open to change.
  ASSERT_TRUE(go_to("/settings", "[...document.querySelectorAll('label')].some((l) => l.textContent.includes('آدرس سرور پلمورا') && "
                                 "document.getElementById(l.htmlFor)?.value === " + pjson::value_to_text(json(cloud.origin())) + ")"))
      << main_text();
  shot_at("5-settings", "[dir=ltr][placeholder^=http]");
}

}  // namespace
