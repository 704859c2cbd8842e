// Password sign-in, the stored session and sign-out against the fake cloud.
#include <gtest/gtest.h>

#include "tests/support/signin_fixture.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::SignInFixture;

class SignInTest : public SignInFixture {};

TEST_F(SignInTest, PasswordSignInStoresTokenAccountAndBrands) {
  add_standard_user();
  ASSERT_TRUE(workspace::set_setting_text(*ws, "access:old", "[]").has_value());
  const test::Answer r = login();
  ASSERT_TRUE(r.ok) << r.value;
  ASSERT_EQ(r.value["brands"].size(), 2u);
  const json& b1 = r.value["brands"][0];
  EXPECT_EQ(b1["id"], "b1");
  EXPECT_EQ(b1["tenant_id"], "t1");
  EXPECT_EQ(b1["tenant_name"], "Tenant One");
  EXPECT_EQ(b1["role"], "owner");
  EXPECT_TRUE(b1["policy"].is_null());
  EXPECT_EQ(b1["accounts"], json::array({{{"id", "a1"}, {"platform", "insta"}, {"label", "@one"}, {"ready", true}}}));
  EXPECT_TRUE(b1["accounts_error"].is_null());
  EXPECT_EQ(r.value["brands"][1]["accounts"], json::array());

  EXPECT_EQ(stored_token(), signin.last_token());
  EXPECT_EQ(setting("account"), R"({"username":"mina","admin":true})");
  EXPECT_FALSE(setting("access:old").has_value());
  EXPECT_EQ(call("current_account").value, json({{"username", "mina"}, {"admin", true}}));

  // The request: exactly the four members, the code null when none was given.
  const auto journal = cloud.journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.front().path, "/api/login");
  EXPECT_EQ(json::parse(journal.front().body),
            json({{"username", "mina"}, {"password", "correct horse 1"}, {"session_mode", "bearer"}, {"otp", nullptr}}));
  EXPECT_EQ(journal.front().header("User-Agent"), "PelmoraStudio/0.6.9");
  EXPECT_FALSE(journal.front().header("Authorization").has_value());
}

TEST_F(SignInTest, SecondStepIsAskedForThenAccepted) {
  add_standard_user("424242");
  EXPECT_EQ(code(login()), "auth.second_step_required");
  // A code of only spaces is sent as null: the service still asks for the second step.
  EXPECT_EQ(code(login("mina", "correct horse 1", "   ")), "auth.second_step_required");
  EXPECT_FALSE(stored_token().has_value());
  const test::Answer r = login("mina", "correct horse 1", " 424242 ");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["brands"].size(), 2u);
  EXPECT_EQ(json::parse(cloud.journal()[2].body)["otp"], "424242");
  EXPECT_TRUE(stored_token().has_value());
}

TEST_F(SignInTest, WrongPasswordStoresNothing) {
  add_standard_user();
  EXPECT_EQ(code(login("mina", "wrong")), "auth.invalid_credentials");
  EXPECT_EQ(store->size(), 0u);
  EXPECT_FALSE(setting("account").has_value());
}

TEST_F(SignInTest, LoginStatusesMapWithoutReadingTheBody) {
  add_standard_user();
  const std::vector<std::pair<int, std::string>> cases = {
      {400, "server.failed"}, {404, "server.failed"}, {500, "server.failed"}, {302, "server.failed"},
      {403, "server.forbidden"}, {429, "server.rate_limited"}, {428, "auth.second_step_required"}};
  for (const auto& [status, expected] : cases) {
    cloud.add_fault("/api/login", status_fault(status), 1);
    EXPECT_EQ(code(login()), expected) << status;
  }
  EXPECT_EQ(store->size(), 0u);
}

TEST_F(SignInTest, AnswersCountedByStatusIgnoreTheirBodiesWhateverTheirSize) {
  // Bodies far over the 1 MiB cap, announced or counted. A body the command does not read changes
  // nothing; a success body it reads and cannot hold is an unusable answer.
  add_standard_user();
  const json login_args = {{"serverUrl", cloud.origin()},
                           {"request", {{"username", "mina"}, {"password", "correct horse 1"}}}};
  const json signup_args = {
      {"serverUrl", cloud.origin()},
      {"request", {{"username", "sara"}, {"password", "long password!"}, {"business_name", "Shop"}, {"contact", ""}}}};
  const json reset_args = {
      {"serverUrl", cloud.origin()},
      {"request", {{"username", "mina"}, {"code", "123456"}, {"new_password", "twelve chars"}}}};
  struct Case {
    std::string command;
    const json& args;
    std::string path;
    int status;
    std::string expected;  // the error code, or "ok"
  };
  const std::vector<Case> cases = {
      {"login", login_args, "/api/login", 401, "auth.invalid_credentials"},
      {"login", login_args, "/api/login", 428, "auth.second_step_required"},
      {"login", login_args, "/api/login", 503, "server.failed"},
      {"login", login_args, "/api/login", 200, "server.invalid_response"},
      {"auth_signup", signup_args, "/api/signup", 201, "ok"},
      {"auth_signup", signup_args, "/api/signup", 409, "auth.signup_taken"},
      {"auth_redeem_reset", reset_args, "/api/password-reset/redeem", 200, "ok"},
      {"auth_redeem_reset", reset_args, "/api/password-reset/redeem", 403, "auth.reset_code_invalid"},
  };
  for (const auto& c : cases) {
    for (const bool announce : {true, false}) {
      testing_support::CloudFault big;
      big.kind = testing_support::CloudFault::Kind::Oversized;
      big.big_status = c.status;
      big.size = 8u << 20;
      big.announce_length = announce;
      cloud.add_fault(c.path, big, 1);
      EXPECT_EQ(code(call(c.command, c.args)), c.expected)
          << c.command << " " << c.status << (announce ? " announced" : " counted");
    }
  }
  EXPECT_EQ(store->size(), 0u);

  // The stored session: its status check reads no body; the session answer is read.
  ASSERT_TRUE(login().ok);
  const json url = {{"serverUrl", cloud.origin()}};
  const std::vector<std::tuple<std::string, int, std::string>> session_cases = {
      {"server_status", 401, R"({"state":"signed_out"})"},
      {"server_status", 200, R"({"state":"online"})"},
      {"get_session", 403, R"({"code":"server.forbidden","params":{}})"},
      {"get_session", 200, R"({"code":"server.invalid_response","params":{}})"},
  };
  for (const auto& [command, status, text] : session_cases) {
    testing_support::CloudFault big;
    big.kind = testing_support::CloudFault::Kind::Oversized;
    big.big_status = status;
    big.size = 8u << 20;
    cloud.add_fault("/api/session", big, 1);
    EXPECT_EQ(call(command, url).text, text) << command << " " << status;
  }
}

TEST_F(SignInTest, UnusableTokenAnswersStoreNothing) {
  add_standard_user();
  for (const std::string body : {R"({"token":42})", R"({})", R"({"token":"x"} trailing)", "not json"}) {
    cloud.add_fault("/api/login", status_fault(200, body), 1);
    EXPECT_EQ(code(login()), "server.invalid_response") << body;
  }
  EXPECT_EQ(store->size(), 0u);
}

TEST_F(SignInTest, TokenRefusedOnTheAccountFetchIsRemovedAgain) {
  add_standard_user();
  cloud.add_fault("/api/me", status_fault(401), 1);
  EXPECT_EQ(code(login()), "auth.expired");
  EXPECT_FALSE(stored_token().has_value());
  EXPECT_FALSE(setting("brands").has_value());
}

TEST_F(SignInTest, RedirectIsNotFollowed) {
  add_standard_user();
  cloud.route("POST", "/api/login",
              [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
                res.set_redirect("/api/elsewhere", 307);
              },
              true);
  cloud.route("POST", "/api/elsewhere",
              [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
                res.set_content(R"({"token":"stolen-token-0123456789"})", "application/json");
              },
              true);
  EXPECT_EQ(code(login()), "server.failed");
  EXPECT_EQ(requests_to("/api/elsewhere"), 0u);
  EXPECT_EQ(store->size(), 0u);
}

TEST_F(SignInTest, PlainHttpToAPublicHostIsRefusedBeforeAnyRequest) {
  add_standard_user();
  const std::string bad = "http://cloud.example.com";
  const json req = {{"username", "mina"}, {"password", "correct horse 1"}};
  EXPECT_EQ(code(call("login", {{"serverUrl", bad}, {"request", req}})), "server.invalid_origin");
  EXPECT_EQ(code(call("restore_session", {{"serverUrl", bad}})), "server.invalid_origin");
  EXPECT_EQ(code(call("get_session", {{"serverUrl", bad}})), "server.invalid_origin");
  EXPECT_EQ(code(call("login_tolvek_begin", {{"serverUrl", bad}})), "server.invalid_origin");
  EXPECT_EQ(call("server_status", {{"serverUrl", bad}}).value, json({{"state", "offline"}}));
  // Sign-out still clears what is kept locally.
  ASSERT_TRUE(workspace::set_setting_text(*ws, "account", R"({"username":"mina","admin":false})").has_value());
  const test::Answer out = call("logout", {{"serverUrl", bad}});
  EXPECT_TRUE(out.ok) << out.value;
  EXPECT_EQ(setting("account"), R"({"username":"","admin":false})");
  EXPECT_EQ(cloud.journal_size(), 0u);
}

TEST_F(SignInTest, SecretRequestIsWipedOnceSent) {
  // A request that carried a password or a bearer token keeps neither after it was sent, whether
  // the server answered or not.
  auto http = sign_in_client();
  ASSERT_TRUE(http);
  for (const std::string& origin : {cloud.origin(), std::string("http://127.0.0.1:9")}) {
    pelmora::HttpRequest request("POST", origin + "/api/logout");
    request.body = R"({"password":"correct horse 1"})";
    request.header("Authorization", "Bearer token-0123456789abcdef", true);
    request.header("Content-Type", "application/json");
    (void)perform_secret(*http, request);
    EXPECT_TRUE(request.body.empty()) << origin;
    EXPECT_TRUE(request.headers[0].value.empty()) << origin;
    EXPECT_EQ(request.headers[1].value, "application/json") << origin;
  }
  ASSERT_FALSE(cloud.journal().empty());
  EXPECT_EQ(cloud.journal().back().header("Authorization"), "Bearer token-0123456789abcdef");
}

TEST_F(SignInTest, AccountFetchKeepsActiveTenantsAndRecordsAccountErrors) {
  testing_support::FakeUser user;
  user.username = "sara";
  user.password = "long enough pw";
  user.tenants = json::array({{{"id", "t1"}, {"name", "One"}, {"active", 1}, {"role", "editor"}},
                              {{"id", "t2"}, {"name", "Two"}, {"active", false}},
                              {{"id", "t3"}, {"name", "Three"}, {"active", 0}},
                              {{"id", "t4"}, {"name", "Four"}}});
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"},
                                            {"name", "B1"},
                                            {"policy", {{"body", R"({"tone":"warm","blocked_terms":["x"]})"}}}},
                                           {{"id", "b2"}, {"name", "B2"}, {"policy", {{"body", R"({"tone":"a"} x)"}}}}}));
  signin.set_businesses("t4", json::array({{{"id", "b4"}, {"name", "B4"}, {"policy", nullptr}}}));
  signin.set_accounts("t4", json::object());  // not a list
  cloud.add_fault("/api/t/t1/accounts", status_fault(500), 1);
  const test::Answer r = login("sara", "long enough pw");
  ASSERT_TRUE(r.ok) << r.value;
  const json& brands = r.value["brands"];
  ASSERT_EQ(brands.size(), 3u);
  EXPECT_EQ(brands[0]["policy"], json({{"tone", "warm"}, {"instructions", ""}, {"blocked_terms", {"x"}}}));
  EXPECT_TRUE(brands[1]["policy"].is_null());  // valid JSON followed by more text
  EXPECT_EQ(brands[0]["accounts_error"], json({{"code", "server.failed"}, {"params", json::object()}}));
  EXPECT_EQ(brands[1]["accounts_error"]["code"], "server.failed");
  EXPECT_EQ(brands[2]["accounts_error"]["code"], "brand.accounts_unavailable");
  EXPECT_EQ(setting("account"), R"({"username":"sara","admin":false})");
  EXPECT_EQ(requests_to("/api/t/t2/businesses") + requests_to("/api/t/t3/businesses"), 0u);

  // 401 on a tenant's accounts fails the whole sign-in.
  cloud.add_fault("/api/t/t1/accounts", status_fault(401), 1);
  EXPECT_EQ(code(login("sara", "long enough pw")), "auth.expired");
  EXPECT_FALSE(stored_token().has_value());
}

TEST_F(SignInTest, RestoreAfterRestartAndWhenTheTokenIsRefused) {
  add_standard_user();
  const json url = {{"serverUrl", cloud.origin()}};
  EXPECT_TRUE(call("restore_session", url).value.is_null());
  EXPECT_EQ(cloud.journal_size(), 0u) << "no token, no request";
  ASSERT_TRUE(login().ok);
  // A new program on the same workspace folder and secret store.
  workspace::set_setting_text(*ws, "brands", "[]").value();
  const test::Answer r = call("restore_session", {{"serverUrl", cloud.origin() + "/"}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["brands"].size(), 2u);
  EXPECT_NE(setting("brands"), "[]");

  cloud.remove_token(*signin.last_token());
  EXPECT_EQ(call("server_status", url).value, json({{"state", "signed_out"}}));
  EXPECT_TRUE(stored_token().has_value()) << "server_status never removes the token";
  EXPECT_EQ(code(call("get_session", url)), "auth.expired");
  EXPECT_TRUE(call("restore_session", url).value.is_null());
  EXPECT_FALSE(stored_token().has_value());
}

TEST_F(SignInTest, TheStoredSessionIsReadWithoutTheCloud) {
  add_standard_user();
  const json url = {{"serverUrl", cloud.origin()}};
  EXPECT_TRUE(call("stored_session", url).value.is_null()) << "no token";
  ASSERT_TRUE(login().ok);

  // The cloud has gone away: the restore fails and keeps the token; what was fetched last is
  // still there, read without a request.
  cloud.go_away();
  EXPECT_EQ(code(call("restore_session", url)), "server.unreachable");
  EXPECT_TRUE(stored_token().has_value());
  const std::size_t sent = cloud.journal_size();
  const test::Answer kept = call("stored_session", {{"serverUrl", cloud.origin() + "/"}});
  ASSERT_TRUE(kept.ok) << kept.value;
  ASSERT_EQ(kept.value["brands"].size(), 2u);
  EXPECT_EQ(kept.value["brands"][0]["id"], "b1");
  // A body cut off is no answer either.
  ASSERT_TRUE(cloud.come_back());
  cloud.add_fault("/api/me", close_fault(), 1);
  EXPECT_EQ(code(call("restore_session", url)), "server.unreachable");
  EXPECT_EQ(cloud.journal_size(), sent + 1);
  EXPECT_TRUE(call("restore_session", url).ok);

  // A token without an account, or an account whose token belongs to another address, is no session.
  const std::string other = silent_origin();
  EXPECT_TRUE(call("stored_session", {{"serverUrl", other}}).value.is_null());
  ASSERT_TRUE(store->set(session_secret_key(other), "a-token-of-twenty-chars").has_value());
  ASSERT_TRUE(workspace::set_setting_text(*ws, "account", R"({"username":"  "})").has_value());
  EXPECT_TRUE(call("stored_session", {{"serverUrl", other}}).value.is_null());
  EXPECT_EQ(code(call("stored_session", {{"serverUrl", "http://example.com"}})), "server.invalid_origin");
  store->set_unavailable(true);
  EXPECT_EQ(code(call("stored_session", url)), "secret.store");
  store->set_unavailable(false);

  ASSERT_TRUE(call("logout", url).ok);
  EXPECT_TRUE(call("stored_session", url).value.is_null());
}

TEST_F(SignInTest, ServerStatusAndSession) {
  add_standard_user();
  const json url = {{"serverUrl", cloud.origin()}};
  EXPECT_EQ(call("server_status", url).value, json({{"state", "signed_out"}}));
  EXPECT_EQ(code(call("get_session", url)), "auth.required");
  ASSERT_TRUE(login().ok);
  EXPECT_EQ(call("server_status", url).value, json({{"state", "online"}}));
  EXPECT_EQ(call("get_session", url).value["authenticated"], true);
  cloud.add_fault("/api/session", status_fault(503), 1);
  EXPECT_EQ(call("server_status", url).value, json({{"state", "offline"}}));
  // The status alone counts: a 200 whose body breaks off is online; no answer at all is offline.
  cloud.add_fault("/api/session", close_fault(), 1);
  EXPECT_EQ(call("server_status", url).value, json({{"state", "online"}}));
  const std::string silent = silent_origin();
  ASSERT_TRUE(store->set(session_secret_key(silent), "a-token-of-twenty-chars").has_value());
  EXPECT_EQ(call("server_status", {{"serverUrl", silent}}).value, json({{"state", "offline"}}));
  store->set_unavailable(true);
  EXPECT_EQ(code(call("server_status", url)), "secret.store");
}

TEST_F(SignInTest, LogoutClearsTokenAndCacheAndTellsTheServer) {
  add_standard_user();
  ASSERT_TRUE(login().ok);
  ASSERT_TRUE(workspace::set_setting_text(*ws, "access:x", "[]").has_value());
  CancelToken download;
  const auto job = templates->start("tpl-1", [&](const DownloadJob& j) { download = j.cancel; });
  ASSERT_TRUE(job.has_value());
  const CancelToken batch = batches->start("batch-1").value();
  const test::Answer r = call("logout", {{"serverUrl", cloud.origin()}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(signin.logouts(), 1);
  EXPECT_FALSE(stored_token().has_value());
  EXPECT_EQ(setting("brands"), "[]");
  EXPECT_EQ(setting("account"), R"({"username":"","admin":false})");
  EXPECT_FALSE(setting("access:x").has_value());
  EXPECT_TRUE(batch->load());
  EXPECT_TRUE(batches->holds("batch-1")) << "the batch's own end forgets it";
  EXPECT_TRUE(download->load());
  EXPECT_TRUE(templates->running().empty());
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "template-download");
  EXPECT_EQ(app.events[0].second, json({{"job_id", *job}, {"template_id", "tpl-1"}, {"stage", "canceled"}, {"done", 0},
                                        {"total", 0}, {"error", nullptr}}));
  EXPECT_EQ(call("current_account").value, json({{"username", ""}, {"admin", false}}));
}

TEST_F(SignInTest, LogoutWithTheServerUnreachableStillSignsOut) {
  add_standard_user();
  ASSERT_TRUE(login().ok);
  cloud.add_fault("/api/logout", close_fault(), 1);
  EXPECT_TRUE(call("logout", {{"serverUrl", cloud.origin()}}).ok);
  EXPECT_FALSE(stored_token().has_value());
  store->set_unavailable(true);
  EXPECT_EQ(code(call("logout", {{"serverUrl", cloud.origin()}})), "secret.store");
}

TEST_F(SignInTest, SelectBrandChecksTheStoredListAndStopsJobs) {
  add_standard_user();
  EXPECT_TRUE(call("last_brand").value.is_null());
  EXPECT_EQ(code(call("select_brand", {{"tenantId", "t1"}, {"brandId", "b1"}, {"brandName", "B"}})),
            "auth.brand_unavailable");
  ASSERT_TRUE(login().ok);
  const CancelToken batch = batches->start("batch").value();
  EXPECT_EQ(code(call("select_brand", {{"tenantId", "t9"}, {"brandId", "b1"}, {"brandName", "B"}})),
            "post.brand_mismatch");
  EXPECT_TRUE(batch->load()) << "jobs stop whatever follows";
  EXPECT_TRUE(call("last_brand").value.is_null());
  EXPECT_EQ(code(call("select_brand", {{"tenantId", "t1"}, {"brandId", "zz"}, {"brandName", "B"}})),
            "auth.brand_unavailable");
  const test::Answer ok = call("select_brand", {{"tenantId", "t1"}, {"brandId", "b2"}, {"brandName", "Anything"}});
  ASSERT_TRUE(ok.ok) << ok.value;
  EXPECT_TRUE(ok.value.is_null());
  EXPECT_EQ(call("last_brand").value, json({{"tenant_id", "t1"}, {"brand_id", "b2"}}));
  EXPECT_EQ(workspace::read_selected_brand(*ws).value()->brand_name, "Anything");
}

TEST_F(SignInTest, SecretStoreFailureIsTheStoreCode) {
  add_standard_user();
  store->set_unavailable(true);
  EXPECT_EQ(code(login()), "secret.store");
  EXPECT_EQ(code(call("restore_session", {{"serverUrl", cloud.origin()}})), "secret.store");
  EXPECT_EQ(requests_to("/api/me"), 0u);
}

TEST(SessionKey, SpellingsOfOneAddressShareAKey) {
  EXPECT_EQ(session_secret_key("  HTTPS://Cloud.Example.com/// "), "session:https://cloud.example.com");
  EXPECT_EQ(session_secret_key("https://a.example/x/"), "session:https://a.example/x");
  EXPECT_NE(session_secret_key("https://Ä.example"), session_secret_key("https://ä.example"));
}

}  // namespace
}  // namespace studio
