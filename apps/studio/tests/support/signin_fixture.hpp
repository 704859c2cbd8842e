/*
 * Runs real command handlers in a test against a fake cloud, with no window or browser. The
 * constructor registers the commands, opens a workspace and hands the shared objects to the app's
 * state; a test then goes through call(), which dispatches one command and waits for its reply.
 * Effects are read back from the same objects the commands use: the cloud's journal, the secret
 * store, the workspace settings, the app's events and the opener. Signing in is a separate step,
 * since some tests need the state before it.
 */
#pragma once
// A studio with the sign-in and workspace commands, an in-memory secret store, a temporary
// workspace and the fake cloud with its sign-in routes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/signin/account_commands.hpp"
#include "commands/signin/auth_commands.hpp"
#include "commands/team/team_commands.hpp"
#include "commands/shell/workspace_commands.hpp"
#include "core/runtime.hpp"
#include "lib/command_table.hpp"
#include "lib/studio_secrets.hpp"
#include "wiring/command_state.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_models.hpp"
#include "testing/fake_signin.hpp"
#include "testing/temp_dir.hpp"
#include "tests/support/fake_app.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace studio::test {

// Stands in for the browser: it notes each address and answers `works`, so a test can set that to
// false to play a browser that fails to start. The address is recorded in both cases.
class RecordingOpener : public UrlOpener {
 public:
  bool open(const std::string& url) override {
    std::lock_guard lock(mutex);
    opened.push_back(url);
    return works;
  }
  std::mutex mutex;
  std::vector<std::string> opened;
  bool works = true;
};

class SignInFixture : public ::testing::Test {
 protected:
  // The language-model endpoint set to the server, whose one model is "local-m".
  void use_model_server(testing_support::FakeModelServer& server) {
    // The settings must have been stored already, for example by sign_in_and_select(); with none
    // stored, the second value() throws.
    Settings settings = workspace::get_setting<Settings>(*ws, "app_settings").value().value();
    settings.llm_endpoint = server.origin();
    ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings));
    server.set_models(200, R"({"data":[{"id":"local-m"}]})");
  }
  SignInFixture() {
    table.begin_module("auth");
    register_auth_commands(table);
    table.begin_module("workspace");
    register_workspace_commands(table);
    table.begin_module("team");
    register_team_commands(table);
    table.begin_module("account");
    register_account_commands(table);
    open_workspace();
    // Secrets wraps the same store that stored_token() reads, so a test sees what the login
    // command saved.
    app.state().manage(std::make_shared<Secrets>(store));
    app.state().manage(templates);
    app.state().manage(batches);
    app.state().manage(pending);
    // The cast hands the opener over as the interface type, while the fixture keeps the concrete
    // pointer to read the recorded addresses.
    app.state().manage(std::static_pointer_cast<UrlOpener>(opener));
    app.state().manage(std::static_pointer_cast<BrandSwitchTasks>(std::make_shared<RuntimeBrandSwitchTasks>(runtime)));
    // The service allows metered work (a model on this PC is checked before it is used); the money
    // tests answer the check themselves.
    cloud.answer("POST", "/api/t/[^/]+/work/check", 200, R"({"allowed":true})");
  }
  // Stops the workers while the other members still exist. Members declared after the runtime are
  // destroyed before it, so a task still running could otherwise touch a workspace or cloud that
  // is gone.
  ~SignInFixture() override { runtime.shutdown(); }

  void open_workspace() {
    auto opened = workspace::Workspace::open(dir / "ws");
    // A failed assertion leaves this function but not the constructor that called it, so `ws`
    // would stay null.
    ASSERT_TRUE(opened.has_value());
    ws = std::make_shared<workspace::Workspace>(std::move(*opened));
    app.state().manage(ws);
  }

  // Dispatches one command and blocks until it has answered. Exactly one reply is expected; if
  // none came, a default Answer is returned so that the test can go on and report the failure.
  test::Answer call(const std::string& name, nlohmann::json payload = nlohmann::json::object()) {
    Answers answers;
    EXPECT_TRUE(table.dispatch(make_call(name, std::move(payload), answers)));
    auto replies = answers.wait();
    EXPECT_EQ(replies.size(), 1u) << name;
    return replies.empty() ? test::Answer{} : replies.front();
  }
  // Gives "ok", the error's code, or the whole error as JSON text when it has no code. The error
  // must be a JSON object, because value() throws on other kinds.
  static std::string code(const test::Answer& r) { return r.ok ? "ok" : r.value.value("code", r.value.dump()); }

  static testing_support::CloudFault status_fault(int status, std::optional<std::string> body = std::nullopt) {
    testing_support::CloudFault f;
    f.kind = testing_support::CloudFault::Kind::Status;
    f.status = status;
    f.body = std::move(body);
    return f;
  }
  static testing_support::CloudFault close_fault() {
    testing_support::CloudFault f;
    f.kind = testing_support::CloudFault::Kind::Close;
    return f;
  }
  // An origin on the loopback host where nothing listens: a request there gets no answer at all.
  static std::string silent_origin() {
    // The port is left at 0, so the system picks a free one at bind and getsockname reads it back.
    // The socket never listens and is closed before the origin is returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);
    EXPECT_TRUE(bound);
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }
  static testing_support::CloudFault delay_fault(std::chrono::milliseconds delay) {
    testing_support::CloudFault f;
    f.kind = testing_support::CloudFault::Kind::Delay;
    f.delay = delay;
    return f;
  }

  // The user "mina" (password "correct horse 1") with one tenant and two brands.
  void add_standard_user(std::optional<std::string> otp = std::nullopt) {
    testing_support::FakeUser user;
    user.username = "mina";
    user.password = "correct horse 1";
    user.otp = std::move(otp);
    user.admin = true;
    user.tenants = nlohmann::json::array({{{"id", "t1"}, {"name", "Tenant One"}, {"active", true}, {"role", "owner"}}});
    signin.add_user(user);
    signin.set_businesses("t1", nlohmann::json::array({{{"id", "b1"}, {"name", "Brand One"}},
                                                       {{"id", "b2"}, {"name", "Brand Two"}}}));
    signin.set_accounts("t1", nlohmann::json::array({{{"id", "a1"}, {"business_id", "b1"}, {"platform", "insta"},
                                                      {"label", "@one"}, {"status", "ready"}}}));
  }
  // Points the settings at the fake cloud, signs "mina" in and selects brand b1 of tenant t1.
  void sign_in_and_select() {
    // The user has to exist before login() can succeed, and the brand is written once the session
    // is there. A failed assertion ends this helper alone, so a caller outside SetUp carries on.
    add_standard_user();
    Settings settings = default_settings();
    settings.server_url = cloud.origin();
    ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings).has_value());
    ASSERT_TRUE(login().ok);
    ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b1", "Brand One").has_value());
  }
  bool has_event(const std::string& name) {
    for (const auto& [event, payload] : app.events_snapshot())
      if (event == name) return true;
    return false;
  }

  test::Answer login(const std::string& username = "mina", const std::string& password = "correct horse 1",
              nlohmann::json otp = nullptr) {
    return call("login", {{"serverUrl", cloud.origin()},
                          {"request", {{"username", username}, {"password", password}, {"otp", otp}}}});
  }
  // A store that cannot be read and a store without a token both give nullopt.
  std::optional<std::string> stored_token() {
    auto v = store->get(session_secret_key(cloud.origin()));
    return v ? *v : std::nullopt;
  }
  std::optional<std::string> setting(std::string_view key) { return workspace::get_setting_text(*ws, key).value(); }
  // Compares the path exactly; the journal keeps the query apart from it.
  std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : cloud.journal()) n += r.path == path;
    return n;
  }

  FakeApp app;
  core::Runtime runtime{{.task_threads = 2, .blocking_threads = 1}};
  // The table takes references to the app and the runtime, so both are declared above it.
  CommandTable table{app, runtime};
  testing_support::TempDir dir;
  std::shared_ptr<workspace::Workspace> ws;
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  std::shared_ptr<TemplateJobs> templates = std::make_shared<TemplateJobs>();
  std::shared_ptr<BatchJobs> batches = std::make_shared<BatchJobs>();
  std::shared_ptr<PendingSignIn> pending = std::make_shared<PendingSignIn>();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin{cloud};
};

}  // namespace studio::test
