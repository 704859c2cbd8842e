#include "road.hpp"

#include "json/value.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace road {
namespace fs = std::filesystem;
using nlohmann::json;

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const fs::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&defaults, signal);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> vars(env);
  for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

int ended_with(pid_t pid, std::chrono::seconds limit) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned env_number(const char* name, unsigned otherwise) {
  const std::string text = env_text(name);
  return text.empty() ? otherwise : static_cast<unsigned>(std::stoul(text));
}

void use_home(const fs::path& home) {
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("PELMORA_STUDIO_WORKSPACE", (home / "workspace").c_str(), 1);
}

testing_support::FakeUser owner_user() {
  testing_support::FakeUser user;
  user.username = "mina";
  user.password = "correct horse 1";
  user.otp = "424242";
  user.tenants = json::array({{{"id", "t1"}, {"name", "کافه نمونه"}, {"active", true}, {"role", "owner"}}});
  return user;
}

void starter_plan(testing_support::FakeSignIn& signin, const std::string& tenant, const std::string& brand,
                  const std::vector<std::string>& permissions) {
  const json access = {{"level", 2}, {"roles", {"owner"}}, {"permissions", permissions}, {"brand_role", "owner"}};
  signin.set_access(tenant, {{"organisation", access}, {"brands", {{brand, access}}}});
  signin.set_usage(tenant, {{"plan_id", "starter"},
                            {"limits", {{"ai_jobs_per_day", 20}, {"research_runs_per_day", 5}, {"storage_mb", 500}}},
                            {"today", {{"ai_jobs", 3}}},
                            {"stored_bytes", 12 * 1048576}});
  signin.set_entitlement(tenant, {{"tenant_id", tenant},
                                  {"business_id", brand},
                                  {"entitlement", {{"name", "Starter"}, {"code", "starter"}, {"quotas", json::object()},
                                                   {"model_access", {{"modes", {"platform"}}}}}}});
}

void allow_metered_work(testing_support::FakeCloud& cloud) {
  cloud.answer("POST", "/api/t/[^/]+/work/check", 200, R"({"allowed":true})");
}

void one_brand(testing_support::FakeSignIn& signin, const testing_support::FakeUser& user,
               const std::vector<std::string>& permissions) {
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  starter_plan(signin, "t1", "b1", permissions);
}

void Road::SetUp() {
  studio_ = env_text("PELMORA_GUI_STUDIO");
  artefacts_ = env_text("PELMORA_GUI_ARTEFACTS");
  if (studio_.empty() || artefacts_.empty()) GTEST_SKIP() << "needs the program on its real front end (run-gui-tests)";
  home_ = std::make_unique<testing_support::TempDir>("pelmora-road");
  use_home(home_->path());
  start_keyring();
  driver_ = std::make_unique<gui::WebDriver>(fs::path(artefacts_) / (name_ + ".webdriver.log"));
}

// The last lines the program and its driver logged: a road that failed shows them in its own
// output, so that a run whose artefacts are gone still tells how the program ended (a page whose
// web process ended, a program that stopped, a driver that lost it).
namespace {
std::string log_tail(const fs::path& log, std::size_t lines) {
  const std::string text = read_text(log);
  std::size_t at = text.size(), seen = 0;
  for (; at > 0; --at)
    if (text[at - 1] == '\n' && ++seen > lines) break;
  return text.substr(at);
}
}  // namespace

void Road::TearDown() {
  if (HasFailure() && !artefacts_.empty())
    std::fprintf(stderr, "--- the last lines of %s.webdriver.log ---\n%s--- end ---\n", name_.c_str(),
                 log_tail(fs::path(artefacts_) / (name_ + ".webdriver.log"), 30).c_str());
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

// The desktop secret store needs a Secret Service on the session bus: a keyring daemon, unlocked
// with a throw-away password.
void Road::start_keyring() {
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
void Road::shot(const std::string& step) {
  try {
    driver_->execute_async(session_,
                           "const done = arguments[0];"
                           "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));");
  } catch (const std::exception& e) {
    if (!script_cut_off(e)) throw;  // the picture is taken all the same
  }
  driver_->screenshot(session_, fs::path(artefacts_) / (name_ + "-" + step + ".png"));
}

void Road::shot_at(const std::string& step, const std::string& selector) {
  page("document.querySelector(arguments[0])?.scrollIntoView({ block: 'center' }); return true;", json::array({selector}));
  shot(step);
}

bool script_cut_off(const std::exception& e) {
  const std::string_view what = e.what();
  return what.find("no such frame") != std::string_view::npos ||
         what.find("Could not parse script result") != std::string_view::npos;
}

bool Road::wait_page(const std::string& condition, std::chrono::seconds limit) {
  return wait_for([&] { return page("return " + condition + ";") == true; }, limit);
}

bool Road::wait_text(const std::string& text, std::chrono::seconds limit) {
  return wait_page("document.body.innerText.includes(" + pjson::value_to_text(json(text)) + ")", limit);
}

bool Road::choose_until(const std::string& list, const std::string& value, const std::string& landed,
                        std::chrono::seconds limit) {
  const std::string choose = R"JS(
    const [value] = arguments;
    const select = ()JS" + list + R"JS();
    if (!select || select.disabled || ![...select.options].some((o) => o.value === value)) return 'not yet';
    if (select.value === value) return 'shown';
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, value);
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return 'sent';
  )JS";
  const json args = json::array({value});
  return wait_for(
      [&] {
        if (page("return !!(" + landed + ");") == true) return true;
        page(choose, args);
        return false;
      },
      limit);
}

bool Road::type_and_press(const std::string& selector, const std::string& text, const std::string& button,
                          std::chrono::seconds limit) {
  const json field = json::array({selector, text});
  return wait_for(
      [&] {
        if (page("return document.querySelector(arguments[0])?.value === arguments[1];", field) != true) {
          page(kType, field);
          return false;
        }
        return page(kClickButtonWithText, json::array({button})) == true;
      },
      limit);
}

void Road::point_at_cloud(const std::string& origin) { point_at(origin, "http://127.0.0.1:18434", {}); }

void Road::point_at(const std::string& origin, const std::string& model_endpoint,
                    const std::vector<std::filesystem::path>& granted) {
  auto ws = workspace::Workspace::open(workspace_dir());
  ASSERT_TRUE(ws.has_value());
  json folders = json::array();
  for (const auto& folder : granted) folders.push_back(folder.string());
  const json settings = {{"allowed_folders", folders},
                         {"llm_endpoint", model_endpoint},
                         {"language", "fa"},
                         {"server_url", origin}};
  ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", pjson::value_to_text(settings)).has_value());
  for (const auto& folder : granted)
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, folder.string(), folder.filename().string()).has_value());
}

std::string Road::h1() {
  try {
    return page("const h = document.querySelector('h1'); return h ? h.textContent : '';");
  } catch (const std::exception& e) {
    if (!script_cut_off(e)) throw;
    return "";
  }
}

bool Road::window_named(const std::string& heading) {
  return wait_page("document.title === " + pjson::value_to_text(json(heading + " — استودیوی پلمورا")));
}

std::string Road::main_text() { return page("return document.querySelector('main')?.innerText ?? '';"); }

bool Road::click_nav(const std::string& path) {
  return page("const a = document.querySelector(`nav a[href=\"${arguments[0]}\"]`); if (!a) return false; a.click(); return true;",
              json::array({path})) == true;
}

json Road::invoke(const std::string& command, const json& args) {
  return driver_->execute_async(session_,
                                "const [c, a, done] = arguments;"
                                "window.__pelmora.invoke(c, a).then((v) => done(['ok', v]), (e) => done(['err', e]));",
                                json::array({command, args}));
}

void Road::go_to(const std::string& path) {
  page("history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate')); return true;", json::array({path}));
}

void Road::store_finished_setup(int version_seen) {
  auto ws = workspace::Workspace::open(workspace_dir());
  ASSERT_TRUE(ws.has_value());
  const json state = {{"version_seen", version_seen}, {"finished", true}};
  ASSERT_TRUE(workspace::set_setting_text(*ws, "setup_state", pjson::value_to_text(state)).has_value());
}

void Road::open_studio() {
  if (!fresh_setup_) store_finished_setup();
  if (HasFatalFailure()) return;
  session_ = driver_->new_session(studio_, {});
  driver_->navigate(session_, "pelmora-app://localhost/");
}

void Road::sign_in(const testing_support::FakeUser& user, const std::string& brand,
                   const std::function<void(const std::string&)>& at_step, bool stay_on_welcome) {
  const auto step = [&](const std::string& name) {
    shot(name);
    if (at_step) at_step(name);
  };
  ASSERT_TRUE(wait_page("!!document.querySelector('input[autocomplete=username]')")) << h1();
  step("1-sign-in");
  ASSERT_EQ(page(kType, json::array({"input[autocomplete=username]", user.username})), true);
  ASSERT_EQ(page(kType, json::array({"input[autocomplete=current-password]", user.password})), true);
  ASSERT_EQ(page("document.querySelector('form button[type=submit]').click(); return true;"), true);
  ASSERT_TRUE(wait_page("!!document.querySelector('input[autocomplete=one-time-code]')"));
  step("2-second-step");
  ASSERT_EQ(page(kType, json::array({"input[autocomplete=one-time-code]", user.otp.value_or("")})), true);
  ASSERT_EQ(page("document.querySelector('form button[type=submit]').click(); return true;"), true);
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent.includes(" + pjson::value_to_text(json(brand)) +
                        "))"))
      << h1();
  EXPECT_EQ(h1(), "انتخاب برند");
  step("3-brands");
  ASSERT_TRUE(click_button(brand));
  ASSERT_TRUE(wait_for([&] { const auto h = h1(); return h == "خانه" || h == kWelcomeHeading; }, std::chrono::seconds(30)))
      << h1();
  // Home sends a person who was never offered the onboarding questions to them, once, right after
  // it has marked them offered; the other roads go on from home.
  ASSERT_TRUE(wait_for([&] { return invoke("onboarding_view")[1].value("offer", true) == false; }, std::chrono::seconds(30)));
  ASSERT_TRUE(wait_for([&] { return h1() == kWelcomeHeading; }, std::chrono::seconds(30))) << h1();
  if (stay_on_welcome) return;
  go_to("/dashboard");
  ASSERT_TRUE(wait_for([&] { return h1() == "خانه"; }, std::chrono::seconds(30))) << h1();
}

void Road::open_signed_in(const std::string& origin, const testing_support::FakeUser& user) {
  point_at_cloud(origin);
  if (HasFatalFailure()) return;
  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;
  shot("4-home");
}

}  // namespace road
