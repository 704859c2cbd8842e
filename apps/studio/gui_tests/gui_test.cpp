// The studio in a real window (see run-gui-tests): the page, its policy, the bridge, deep links at
// start and on a second start, local storage across a restart and pictures of the asset scope.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "json/value.hpp"
#include "testing/temp_dir.hpp"
#include "road.hpp"
#include "webdriver.hpp"
#include "workspace/production.hpp"
#include "workspace/workspace.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kOrigin = "pelmora-app://localhost/";
// A 2 × 3 PNG picture.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x36, 0x88, 0x49, 0xd6, 0x00, 0x00, 0x00, 0x12, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x08, 0x19, 0x18, 0x18, 0x00, 0x25, 0xf6, 0x04,
    0xfd, 0xa1, 0x5e, 0x53, 0x6b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string asset_url(const fs::path& p) {
  std::string out = "pelmora-asset://localhost";
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

using road::wait_for;

// Runs `program` with `args` in this process's environment changed by `env` ("NAME=value" sets,
// "NAME" removes), its standard error written to `err_file`; returns its exit status, or -1 when
// it had to be killed after `limit`. `started` gets the child's id.
int run_program(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                const fs::path& err_file, std::chrono::seconds limit = std::chrono::seconds(60),
                const std::function<bool()>& stop_when = {}) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v(*e);
    const std::string name = v.substr(0, v.find('='));
    bool replaced = false;
    for (const auto& change : env) replaced = replaced || change.substr(0, change.find('=')) == name;
    if (!replaced) vars.push_back(v);
  }
  for (const auto& change : env) {
    if (change.find('=') != std::string::npos) vars.push_back(change);
  }
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  const bool ended = wait_for(
      [&] {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        return stop_when && stop_when();
      },
      limit);
  if (!ended || !WIFEXITED(status) || (stop_when && stop_when())) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WEXITSTATUS(status);
}

using road::command_output;
using road::read_text;

class StudioGui : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = env("PELMORA_GUI_FIXTURE");
    artefacts_ = env("PELMORA_GUI_ARTEFACTS");
    if (program_.empty() || artefacts_.empty()) GTEST_SKIP() << "run through run-gui-tests";
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    home_ = std::make_unique<testing_support::TempDir>("pelmora-gui");
    road::use_home(home_->path());
    driver_ = std::make_unique<gui::WebDriver>(fs::path(artefacts_) / (name_ + ".webdriver.log"));
  }

  void TearDown() override {
    if (!driver_) return;
    close();
    driver_.reset();
  }

  fs::path workspace() const { return home_->path() / "workspace"; }

  // Starts the program and waits for the page's script.
  void open(const std::vector<std::string>& args = {}) {
    session_ = driver_->new_session(program_, args);
    driver_->navigate(session_, kOrigin);
    ASSERT_TRUE(wait_for([&] { return page("return !!window.__fixture && document.readyState === 'complete';") == true; },
                           std::chrono::seconds(60)));
  }

  // Ends the program: the screenshot first, then the session (which closes the window).
  void close() {
    if (session_.empty()) return;
    try {
      driver_->screenshot(session_, fs::path(artefacts_) / (name_ + "-" + std::to_string(++shots_) + ".png"));
      driver_->delete_session(session_);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    session_.clear();
  }

  json page(const std::string& script, const json& args = json::array()) { return driver_->execute(session_, script, args); }
  json page_async(const std::string& script, const json& args = json::array()) {
    return driver_->execute_async(session_, script, args);
  }
  // invoke(command, args) in the page: ["ok", value] or ["err", value].
  json invoke(const std::string& command, const json& args = json::object()) {
    return page_async(
        "const [c, a, done] = arguments;"
        "window.__pelmora.invoke(c, a).then((v) => done(['ok', v]), (e) => done(['err', e]));",
        json::array({command, args}));
  }

  std::string program_, artefacts_, name_, session_;
  int shots_ = 0;
  std::unique_ptr<testing_support::TempDir> home_;
  std::unique_ptr<gui::WebDriver> driver_;
};

TEST_F(StudioGui, PageLoadsUnderItsPolicy) {
  open();
  EXPECT_EQ(page("return document.title;"), "استودیوی پلمورا");
  EXPECT_EQ(page("return window.__fixture.bridge;"), true);
  EXPECT_EQ(page("return typeof window.__inlineRan;"), "undefined") << "an inline script ran";

  const json r = page_async(R"JS(
    const done = arguments[0];
    (async () => {
      const pageAnswer = await fetch('/');
      const script = await fetch('/assets/index-fixture.js');
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await script.arrayBuffer()));
      const route = await fetch('/settings');
      return {
        policy: pageAnswer.headers.get('content-security-policy'),
        scriptPolicy: script.headers.get('content-security-policy'),
        scriptType: script.headers.get('content-type'),
        digest: "'sha256-" + btoa(String.fromCharCode(...digest)) + "'",
        routePolicy: route.headers.get('content-security-policy'),
      };
    })().then(done, (e) => done({ error: String(e) }));
  )JS");
  ASSERT_FALSE(r.contains("error")) << pjson::value_to_text(r);
  ASSERT_TRUE(r["policy"].is_string()) << pjson::value_to_text(r);
  const std::string policy = r["policy"];
  const std::string digest = r["digest"];
  EXPECT_NE(policy.find("script-src 'self' 'unsafe-inline' " + digest), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos) << policy;
  EXPECT_TRUE(r["scriptPolicy"].is_null());
  EXPECT_EQ(r["scriptType"], "text/javascript");
  EXPECT_EQ(r["routePolicy"], policy);
}

TEST_F(StudioGui, PageNeverLeavesTheAppOrigin) {
  open();
  page("window.__fixture.marker = 'still here';");
  for (const char* target : {"file:///etc/hostname", "https://example.org/", "pelmora-asset://localhost/etc/hostname"}) {
    page("location.assign(arguments[0]);", json::array({target}));
    gui::pause_paced(std::chrono::milliseconds(500));
    EXPECT_EQ(page("return location.href;"), kOrigin) << target;
    EXPECT_EQ(page("return window.__fixture.marker;"), "still here") << target;
  }
  EXPECT_EQ(page("return window.open('https://example.org/', '_blank');"), nullptr);
  // A page of the app's origin in a frame gets no bridge of its own.
  EXPECT_EQ(page_async(R"JS(
    const done = arguments[0];
    const frame = document.createElement('iframe');
    frame.onload = () => done(typeof frame.contentWindow.__pelmora);
    frame.src = '/settings';
    document.body.appendChild(frame);
  )JS"),
            "undefined");
}

TEST_F(StudioGui, BridgeAnswersCommandsAndRefusesShellOperations) {
  open();
  EXPECT_EQ(invoke("app_version"), json::array({"ok", "0.6.9"}));
  EXPECT_EQ(invoke("no_such_command"), json::array({"err", "Command no_such_command not found"}));
  EXPECT_EQ(invoke("plugin:fs|read_file", {{"path", "/etc/passwd"}}), json::array({"err", "plugin:fs|read_file not allowed"}));
  EXPECT_EQ(invoke("plugin:window|set_title", {{"title", "پلمورا"}}), json::array({"ok", nullptr}));
  // A task command answers later, from the task pool; twenty at once each get their own answer.
  EXPECT_EQ(invoke("gui_echo_later", {{"text", "سلام"}}), json::array({"ok", "سلام"}));
  EXPECT_EQ(invoke("gui_echo_later", json::object())[0], "err");  // a missing argument
  // A record reaches the page in the declaration order of its members; a rejection is the error
  // object itself.
  EXPECT_EQ(page_async(R"JS(
    const done = arguments[0];
    window.__pelmora.invoke('get_settings').then((s) => done(Object.keys(s)), (e) => done(e));
  )JS"),
            json::array({"allowed_folders", "llm_endpoint", "language", "server_url"}));
  EXPECT_EQ(invoke("save_export_file", {{"path", "export.json"}, {"text", "{}"}}),
            json::array({"err", {{"code", "export.write_failed"}, {"params", json::object()}}}));
  EXPECT_EQ(page_async(R"JS(
    const done = arguments[0];
    const calls = Array.from({ length: 20 }, (_, i) => window.__pelmora.invoke('gui_echo_later', { text: 'n' + i }));
    Promise.all(calls).then((answers) => done(answers.every((a, i) => a === 'n' + i)), (e) => done(e));
  )JS"),
            true);

  // The round trip of invoke("app_version") over 1000 calls. The page's clock counts whole
  // milliseconds, so calls are timed in blocks of 10 and the median is that of the block means.
  const json m = page_async(R"JS(
    const done = arguments[0];
    (async () => {
      const blocks = [];
      const start = performance.now();
      for (let b = 0; b < 100; b++) {
        const t = performance.now();
        for (let i = 0; i < 10; i++) await window.__pelmora.invoke('app_version');
        blocks.push((performance.now() - t) / 10);
      }
      const total = performance.now() - start;
      blocks.sort((a, b) => a - b);
      return { median: blocks[50], p90: blocks[90], mean: total / 1000 };
    })().then(done, (e) => done({ error: String(e) }));
  )JS");
  ASSERT_FALSE(m.contains("error")) << pjson::value_to_text(m);
  // The time from process start to the first script is measured apart, without WebDriver
  // (startup_test.cpp).
  std::ofstream(fs::path(artefacts_) / "measurements.txt", std::ios::app)
      << "invoke round trip over 1000 calls: median " << m["median"] << " ms, p90 " << m["p90"] << " ms, mean " << m["mean"]
      << " ms\n";
  std::printf("GUI measurement: invoke median %s ms (p90 %s, mean %s)\n", pjson::value_to_text(m["median"]).c_str(),
              pjson::value_to_text(m["p90"]).c_str(), pjson::value_to_text(m["mean"]).c_str());
}

TEST_F(StudioGui, DeepLinkAtStartAndOnSecondStart) {
  open({"pelmora://orders/A-17"});
  // At start the page is not loaded yet: the route waits for the page to take it.
  EXPECT_EQ(invoke("take_deep_link"), json::array({"ok", "/wallet?order=A-17"}));
  EXPECT_EQ(invoke("take_deep_link"), json::array({"ok", nullptr}));

  // A second start hands its link to this instance and ends.
  const fs::path err = home_->path() / "second.err";
  EXPECT_EQ(run_program(program_, {"pelmora://orders/A-17"}, {}, err), 0);
  EXPECT_TRUE(wait_for([&] { return page("return window.__fixture.events;") == json::array({"/wallet?order=A-17"}); },
                         std::chrono::seconds(30)))
      << pjson::value_to_text(page("return window.__fixture.events;"));
  // A link beside another argument only brings the window forward. The running studio takes the
  // starts in their order: once the link of a start after it has come, that one brought none.
  EXPECT_EQ(run_program(program_, {"pelmora://tasks", "extra"}, {}, err), 0);
  EXPECT_EQ(run_program(program_, {"pelmora://orders/B-2"}, {}, err), 0);
  const json both = json::array({"/wallet?order=A-17", "/wallet?order=B-2"});
  EXPECT_TRUE(wait_for([&] { return page("return window.__fixture.events;").size() >= 2; }, std::chrono::seconds(30)));
  EXPECT_EQ(page("return window.__fixture.events;"), both);
}

TEST_F(StudioGui, LocalStorageSurvivesRestart) {
  open();
  page("localStorage.setItem('gui-check', 'پلمورا-1');");
  close();
  bool reopened = false;
  // The first program may take a moment to leave the session bus.
  for (int attempt = 0; attempt < 20 && !reopened; ++attempt) {
    try {
      open();
      reopened = true;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  ASSERT_TRUE(reopened);
  EXPECT_EQ(page("return localStorage.getItem('gui-check');"), "پلمورا-1");
}

TEST_F(StudioGui, PicturesOnlyFromGrantedFolders) {
  fs::create_directories(workspace() / "projects" / "نمونه");
  fs::create_directories(home_->path() / "outside");
  for (const fs::path& p : {workspace() / "projects" / "نمونه" / "a b.png", home_->path() / "outside" / "b.png"})
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  open();
  const std::string load =
      "const [url, done] = arguments; const img = new Image();"
      "img.onload = () => done('loaded ' + img.naturalWidth + 'x' + img.naturalHeight);"
      "img.onerror = () => done('refused'); img.src = url;";
  EXPECT_EQ(page_async(load, json::array({asset_url(workspace() / "projects" / "نمونه" / "a b.png")})), "loaded 2x3");
  EXPECT_EQ(page_async(load, json::array({asset_url(home_->path() / "outside" / "b.png")})), "refused");
  EXPECT_EQ(page_async(load, json::array({asset_url(workspace() / "projects" / ".." / ".." / "outside" / "b.png")})), "refused");
}

}  // namespace

namespace {

TEST_F(StudioGui, SetupFailureEndsTheProgram) {
  // With no data folder to be found the hook fails before any message box.
  const fs::path err = home_->path() / "setup.err";
  EXPECT_EQ(run_program(program_, {}, {"PELMORA_STUDIO_WORKSPACE", "XDG_DATA_HOME", "HOME"}, err), 101);
  EXPECT_NE(read_text(err).find("Failed to setup app: could not resolve the local data folder"), std::string::npos)
      << read_text(err);
}

TEST_F(StudioGui, WindowCarriesTheProgramIcon) {
  open();
  // The window "main" as the window manager sees it: its class and the sizes of its icon.
  const std::string tree = command_output("xwininfo -root -tree");
  const auto at = tree.find("\"استودیوی پلمورا\": (\"com.pelmora.studio\" ");
  ASSERT_NE(at, std::string::npos) << tree;
  std::istringstream row(tree.substr(tree.rfind('\n', at) + 1));  // "   0x20000e "…
  std::string id;
  row >> id;
  const std::string icon = command_output("xprop -id " + id + " _NET_WM_ICON");
  for (int size : {16, 24, 32, 48, 64, 128}) {
    const std::string name = "Icon (" + std::to_string(size) + " x " + std::to_string(size) + ")";
    EXPECT_NE(icon.find(name), std::string::npos) << name << "\n" << icon.substr(0, 200);
  }
}

TEST_F(StudioGui, WithoutDisplaySaysSoInOneLine) {
  const struct {
    std::vector<std::string> env;
    std::string reason;
  } cases[] = {
      {{"DISPLAY", "WAYLAND_DISPLAY"}, "(cannot open display: neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
      {{"DISPLAY=:4242", "WAYLAND_DISPLAY"}, "(cannot open display: DISPLAY=:4242)\n"},
  };
  for (const auto& c : cases) {
    const fs::path err = home_->path() / "no-display.err";
    EXPECT_EQ(run_program(program_, {}, c.env, err), 1) << c.reason;
    const std::string text = read_text(err);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.find("استودیوی پلمورا فقط در یک نشست گرافیکی باز می‌شود"), 0u) << text;
    EXPECT_TRUE(text.ends_with(c.reason)) << text;
  }
}

TEST_F(StudioGui, RunsAloneWithoutSessionBus) {
  const fs::path log = home_->path() / "state" / "com.pelmora.studio" / "logs" / "studio.log";
  const fs::path err = home_->path() / "alone.err";
  // The program keeps running; it is stopped once its log names the missing bus and the hook ran.
  const int status = run_program(
      program_, {}, {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"}, err, std::chrono::seconds(60), [&] {
        const std::string text = read_text(log);
        return text.find("no session bus") != std::string::npos && text.find("workspace ready") != std::string::npos;
      });
  EXPECT_EQ(status, -1) << "the program ended by itself: " << read_text(err);
  EXPECT_NE(read_text(log).find("running without the single-instance check"), std::string::npos) << read_text(log);
}

}  // namespace

namespace {

TEST_F(StudioGui, OneStudioPerWorkspaceWithoutSessionBus) {
  const fs::path log = home_->path() / "state" / "com.pelmora.studio" / "logs" / "studio.log";
  const std::string no_bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus";
  auto job_state = [&](const char* id) {
    auto ws = workspace::Workspace::open(workspace());
    return workspace::read_production_job(*ws, "scope", id).value()->summary.state;
  };
  {
    // A job the last run left running: the first studio's recovery marks it, and says so.
    auto ws = workspace::Workspace::open(workspace());
    ASSERT_TRUE(ws);
    ASSERT_TRUE(workspace::create_production_job(*ws, "scope", "left", "campaign", "{}", {{"p", "post"}}).value());
  }
  std::atomic<bool> second_done{false};
  std::atomic<int> first_status{0};
  std::thread first([&] {
    first_status = run_program(program_, {}, {no_bus}, home_->path() / "first.err", std::chrono::seconds(120),
                               [&] { return second_done.load(); });
  });
  bool recovered =
      wait_for([&] { return read_text(log).find("1 production job(s) were interrupted") != std::string::npos; },
               std::chrono::seconds(60));
  if (recovered) {
    // The first studio's own running job.
    auto ws = workspace::Workspace::open(workspace());
    recovered = ws && workspace::create_production_job(*ws, "scope", "live", "campaign", "{}", {{"p", "post"}}).value_or(false);
  }
  const fs::path err = home_->path() / "second.err";
  const int second_status = recovered ? run_program(program_, {}, {no_bus}, err, std::chrono::seconds(60)) : -2;
  second_done = true;
  first.join();
  ASSERT_TRUE(recovered) << read_text(log) << read_text(home_->path() / "first.err");
  EXPECT_EQ(first_status, -1) << "the first studio ended by itself: " << read_text(home_->path() / "first.err");
  EXPECT_EQ(second_status, 0) << read_text(err);
  EXPECT_NE(read_text(err).find("استودیوی پلمورا روی این پوشهٔ کار همین حالا باز است"), std::string::npos) << read_text(err);
  EXPECT_NE(read_text(log).find("the studio is already open on this workspace"), std::string::npos) << read_text(log);
  EXPECT_EQ(job_state("left"), "interrupted");
  EXPECT_EQ(job_state("live"), "running") << "the second start marked the first studio's job";
}

}  // namespace

namespace {

TEST_F(StudioGui, UnopenableWorkspaceWaitsOnTheMessageBox) {
  std::ofstream(home_->path() / "not-a-folder") << "x";
  const fs::path log = home_->path() / "state" / "com.pelmora.studio" / "logs" / "studio.log";
  const fs::path err = home_->path() / "box.err";
  // The program logs the failure, then waits for the person to close the box: it is still running
  // a moment later and is stopped by the test.
  bool logged = false;
  const auto logged_at = std::make_shared<std::chrono::steady_clock::time_point>();
  const int status = run_program(
      program_, {}, {"PELMORA_STUDIO_WORKSPACE=" + (home_->path() / "not-a-folder").string()}, err,
      std::chrono::seconds(60), [&] {
        if (!logged) {
          logged = read_text(log).find("workspace could not be opened: workspace.io") != std::string::npos;
          if (logged) *logged_at = std::chrono::steady_clock::now();
          return false;
        }
        return std::chrono::steady_clock::now() - *logged_at > std::chrono::seconds(2);
      });
  EXPECT_TRUE(logged) << read_text(log) << read_text(err);
  EXPECT_EQ(status, -1) << "the program did not wait on the message box: " << read_text(err);
}

}  // namespace

namespace {

// A fake default handler for "https:" and "mailto:" in the test's own data and configuration
// folders; it records each address it is started with.
fs::path install_fake_url_handler(const fs::path& home) {
  const fs::path record = home / "opened.txt";
  const fs::path handler = home / "fake-handler";
  std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << record.string() << "\"\n";
  fs::permissions(handler, fs::perms::owner_all);
  fs::create_directories(home / "data" / "applications");
  fs::create_directories(home / "config");
  std::ofstream(home / "data" / "applications" / "pelmora-fake-handler.desktop")
      << "[Desktop Entry]\nType=Application\nName=Fake handler\nExec=" << handler.string()
      << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\nNoDisplay=true\n";
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=pelmora-fake-handler.desktop\n"
         "x-scheme-handler/mailto=pelmora-fake-handler.desktop\n";
  return record;
}

TEST_F(StudioGui, OutwardLinksOpenInTheDefaultHandler) {
  const fs::path record = install_fake_url_handler(home_->path());
  open();
  page(R"JS(
    const add = (id, href, target) => {
      const a = document.createElement('a');
      a.id = id; a.href = href; a.textContent = id; a.style.display = 'block'; a.style.fontSize = '40px';
      if (target) a.target = target;
      document.body.prepend(a);
    };
    add('help', 'https://pelmora.example/help?q=a%20b', '_blank');
    add('mail', 'mailto:support@pelmora.example', '_blank');
    add('ftp', 'ftp://pelmora.example/file', '_blank');
    add('same', 'https://pelmora.example/same-window', '');
  )JS");
  auto click = [&](const std::string& id) {
    const json find = {{"using", "css selector"}, {"value", "#" + id}};
    const json found = driver_->request("POST", "/session/" + session_ + "/element", &find);
    ASSERT_TRUE(found["value"].is_object()) << pjson::value_to_text(found);
    const std::string element = found["value"].begin().value();
    const json none = json::object();
    driver_->request("POST", "/session/" + session_ + "/element/" + element + "/click", &none);
  };
  // Refused links first: neither a new window's other scheme nor a plain click leaves the page.
  click("ftp");
  click("same");
  click("help");
  // Each click starts a handler process of its own: the second waits for the first to have
  // written, so that the record's order does not depend on which process runs first.
  EXPECT_TRUE(wait_for([&] { return !read_text(record).empty(); }, std::chrono::seconds(30)));
  click("mail");
  EXPECT_TRUE(wait_for([&] { const std::string t = read_text(record); return std::count(t.begin(), t.end(), '\n') >= 2; },
                         std::chrono::seconds(30)))
      << read_text(record);
  gui::pause_paced(std::chrono::milliseconds(500));
  EXPECT_EQ(read_text(record), "https://pelmora.example/help?q=a%20b\nmailto:support@pelmora.example\n");
  EXPECT_EQ(page("return location.href;"), kOrigin);
}

}  // namespace

namespace {

// A mock notification daemon (python3-dbusmock) on this test's session bus.
class MockNotificationDaemon {
 public:
  MockNotificationDaemon() {
    const char* argv[] = {"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ready_ = pid_ > 0 && std::system("gdbus wait --session --timeout 60 org.freedesktop.Notifications") == 0;
  }
  ~MockNotificationDaemon() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  // The recorded calls, as gdbus prints them.
  std::string calls() const {
    return command_output(
        "gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications "
        "--method org.freedesktop.DBus.Mock.GetCalls");
  }
  std::size_t notify_count() const {
    const std::string text = calls();
    std::size_t count = 0;
    for (auto at = text.find("'Notify'"); at != std::string::npos; at = text.find("'Notify'", at + 1)) ++count;
    return count;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST_F(StudioGui, ToastsReachTheNotificationServiceOnlyWhenAllowed) {
  MockNotificationDaemon daemon;
  ASSERT_TRUE(daemon.ready());
  open();
  const json texts = {{"texts", json::array({"  ", "پیام تازه", "دومی"})}};
  auto shown_after = [&](std::size_t expected) {
    // A toast goes out asynchronously: wait for it, or for a moment when none is expected.
    wait_for([&] { return daemon.notify_count() > expected; }, std::chrono::seconds(expected > 0 ? 2 : 1));
    return daemon.notify_count();
  };

  // The window in front: no toast.
  // The window manager may give the new window the focus a moment after the page has loaded.
  ASSERT_TRUE(wait_for([&] { return invoke("gui_window_focused") == json::array({"ok", true}); }, std::chrono::seconds(30)))
      << pjson::value_to_text(invoke("gui_window_focused"));
  EXPECT_EQ(invoke("gui_toast", texts), json::array({"ok", true}));
  EXPECT_EQ(shown_after(0), 0u);

  // A message box over the window takes the focus; the box stays open to the end of the test.
  page("window.__pelmora.invoke('plugin:dialog|message', { message: 'پیام' });");
  ASSERT_TRUE(wait_for([&] { return invoke("gui_window_focused") == json::array({"ok", false}); }, std::chrono::seconds(30)));
  EXPECT_EQ(invoke("gui_toast", texts), json::array({"ok", true}));
  ASSERT_TRUE(wait_for([&] { return daemon.notify_count() == 1; }, std::chrono::seconds(30))) << daemon.calls();
  const std::string calls = daemon.calls();
  EXPECT_NE(calls.find("'پلمورا'"), std::string::npos) << calls;
  EXPECT_NE(calls.find("'پیام تازه\\nدومی'"), std::string::npos) << calls;

  // Toasts switched off: none, focus or not.
  EXPECT_EQ(invoke("toast_set_enabled", {{"enabled", false}})[0], "ok");
  EXPECT_EQ(invoke("gui_toast", texts), json::array({"ok", true}));
  EXPECT_EQ(shown_after(1), 1u);
}

}  // namespace
