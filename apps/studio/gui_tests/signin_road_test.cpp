// The sign-in road in the real program on the real front end: the workspace's settings point at
// the fake cloud; the person signs in with a password and a second step, sees the brand list,
// selects a brand and lands on a home page that shows the account box and neither a warning nor an
// error line. A screenshot of each screen is kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <thread>

#include "json/value.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"
#include "testing/temp_dir.hpp"
#include "webdriver.hpp"
#include "workspace/settings.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

template <class F>
bool wait_for(F ready, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Fills a form field the way typing does (the page's components listen for input events).
constexpr const char* kType = R"JS(
  const [selector, text] = arguments;
  const input = document.querySelector(selector);
  if (!input) return false;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  setter.call(input, text);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
)JS";

constexpr const char* kClickButtonWithText = R"JS(
  const [text] = arguments;
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.includes(text) && !b.disabled);
  if (!button) return false;
  button.click();
  return true;
)JS";

class SignInRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    studio_ = env_text("PELMORA_GUI_STUDIO");
    artefacts_ = env_text("PELMORA_GUI_ARTEFACTS");
    if (studio_.empty() || artefacts_.empty()) GTEST_SKIP() << "needs the program on its real front end (run-gui-tests)";
    home_ = std::make_unique<testing_support::TempDir>("pelmora-road");
    setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_->path() / "cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home_->path() / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_->path() / "config").c_str(), 1);
    setenv("PELMORA_STUDIO_WORKSPACE", (home_->path() / "workspace").c_str(), 1);
    start_keyring();
    driver_ = std::make_unique<gui::WebDriver>(fs::path(artefacts_) / "SignInRoad.webdriver.log");
  }

  void TearDown() override {
    if (!session_.empty()) {
      try {
        driver_->delete_session(session_);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
    driver_.reset();
    if (keyring_ > 0) {
      kill(keyring_, SIGTERM);
      waitpid(keyring_, nullptr, 0);
    }
  }

  // The desktop secret store needs a Secret Service on the session bus: a keyring daemon,
  // unlocked with a throw-away password.
  void start_keyring() {
    const fs::path password = home_->path() / "keyring-password";
    std::ofstream(password) << "pelmora-test";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, password.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr};
    ASSERT_EQ(posix_spawnp(&keyring_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(std::system("gdbus wait --session --timeout 60 org.freedesktop.secrets"), 0);
  }

  // The window's picture follows the page a frame or two behind: let it paint first.
  void shot(const std::string& name) {
    driver_->execute_async(session_,
                           "const done = arguments[0];"
                           "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));");
    driver_->screenshot(session_, fs::path(artefacts_) / ("signin-road-" + name + ".png"));
  }
  json page(const std::string& script, const json& args = json::array()) { return driver_->execute(session_, script, args); }
  bool wait_page(const std::string& condition) {
    return wait_for([&] { return page("return " + condition + ";") == true; }, std::chrono::seconds(30));
  }
  std::string h1() { return page("const h = document.querySelector('h1'); return h ? h.textContent : '';"); }

  std::string studio_, artefacts_, session_;
  pid_t keyring_ = -1;
  std::unique_ptr<testing_support::TempDir> home_;
  std::unique_ptr<gui::WebDriver> driver_;
};

TEST_F(SignInRoad, PasswordAndSecondStepToBrandsToHome) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeUser user;
  user.username = "mina";
  user.password = "correct horse 1";
  user.otp = "424242";
  user.tenants = json::array({{{"id", "t1"}, {"name", "کافه نمونه"}, {"active", true}, {"role", "owner"}}});
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}, {{"id", "b2"}, {"name", "Brand Two"}}}));
  signin.set_accounts("t1", json::array());
  // What the home page reads of the cloud for the chosen brand: access, usage and the plan.
  const json access = {{"level", 2}, {"roles", {"owner"}}, {"permissions", json::array()}, {"brand_role", "owner"}};
  signin.set_access("t1", {{"organisation", access}, {"brands", {{"b2", access}}}});
  signin.set_usage("t1", {{"plan_id", "starter"},
                          {"limits", {{"ai_jobs_per_day", 20}, {"research_runs_per_day", 5}, {"storage_mb", 500}}},
                          {"today", {{"ai_jobs", 3}}},
                          {"stored_bytes", 12 * 1048576}});
  signin.set_entitlement("t1", {{"tenant_id", "t1"},
                                {"business_id", "b2"},
                                {"entitlement", {{"name", "Starter"}, {"code", "starter"}, {"quotas", json::object()},
                                                 {"model_access", {{"modes", {"platform"}}}}}}});

  // The workspace's settings point the program at the fake cloud.
  {
    auto ws = workspace::Workspace::open(home_->path() / "workspace");
    ASSERT_TRUE(ws.has_value());
    const json settings = {{"allowed_folders", json::array()},
                           {"llm_endpoint", "http://127.0.0.1:18434"},
                           {"language", "fa"},
                           {"server_url", cloud.origin()}};
    ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", pjson::value_to_text(settings)).has_value());
  }

  session_ = driver_->new_session(studio_, {});
  driver_->navigate(session_, "pelmora-app://localhost/");
  ASSERT_TRUE(wait_page("!!document.querySelector('input[autocomplete=username]')")) << h1();
  shot("1-sign-in");

  ASSERT_EQ(page(kType, json::array({"input[autocomplete=username]", "mina"})), true);
  ASSERT_EQ(page(kType, json::array({"input[autocomplete=current-password]", "correct horse 1"})), true);
  ASSERT_EQ(page("document.querySelector('form button[type=submit]').click(); return true;"), true);
  ASSERT_TRUE(wait_page("!!document.querySelector('input[autocomplete=one-time-code]')"));
  shot("2-second-step");
  // The taller card still fits the 1280 x 800 window (it scrolls inside itself).
  EXPECT_EQ(page("const r = document.querySelector('form').parentElement.getBoundingClientRect();"
                 "return r.top >= 0 && r.bottom <= window.innerHeight;"),
            true);

  ASSERT_EQ(page(kType, json::array({"input[autocomplete=one-time-code]", "424242"})), true);
  ASSERT_EQ(page("document.querySelector('form button[type=submit]').click(); return true;"), true);
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent.includes('Brand Two'))"))
      << h1();
  EXPECT_EQ(h1(), "انتخاب برند");
  shot("3-brands");

  ASSERT_EQ(page(kClickButtonWithText, json::array({"Brand Two"})), true);
  ASSERT_TRUE(wait_for([&] { return h1() == "خانه"; }, std::chrono::seconds(30))) << h1();
  // The home page has read the account from the cloud and has nothing to warn about.
  ASSERT_TRUE(wait_page("(document.querySelector('#account-status')?.parentElement?.textContent ?? '').includes('Starter')"))
      << page("return document.querySelector('main')?.innerText ?? '';");
  shot("4-home");
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  EXPECT_EQ(page("return document.querySelectorAll('[role=status]').length;"), 0);
  EXPECT_EQ(page("return document.querySelector('main').textContent.includes('مصرف امروز');"), true);
  const std::string top = page("return document.querySelector('header').textContent;");
  EXPECT_EQ(top.find("در دسترس نیست"), std::string::npos) << top;
  EXPECT_EQ(top.find("تمام شده"), std::string::npos) << top;

  // The session is kept: the second step went to the service, the brand is selected.
  std::size_t logins = 0;
  for (const auto& r : cloud.journal()) logins += r.path == "/api/login";
  EXPECT_EQ(logins, 2u);
  const json last = driver_->execute_async(
      session_,
      "const done = arguments[0]; window.__pelmora.invoke('last_brand').then(done, (e) => done({ err: e }));");
  EXPECT_EQ(last, json({{"tenant_id", "t1"}, {"brand_id", "b2"}}));
}

}  // namespace
