// The team commands (account security, custom roles, support grants, invitations, members) against
// the stateful team side of the fake cloud.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "context/brand/brand_book_sync.hpp"
#include "testing/fake_team.hpp"
#include "tests/support/signin_fixture.hpp"
#include "testing/wait.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::Answer;

std::string persian(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "ب";
  return s;
}

class TeamTest : public test::SignInFixture {
 protected:
  TeamTest() { app.state().manage(std::make_shared<BackgroundSyncs>(runtime)); }

  void SetUp() override {
    sign_in_and_select();
    signin.set_access("t1", {{"organisation", {{"level", 2}}}, {"brands", json::object()}});
    cloud.clear_journal();
  }

  // The requests after the session check of the last command.
  std::vector<testing_support::CloudRequest> after_session() {
    std::vector<testing_support::CloudRequest> out;
    for (const auto& r : cloud.journal())
      if (r.path != "/api/session") out.push_back(r);
    return out;
  }
  json last_body(const std::string& method) {
    const auto j = cloud.journal();
    for (auto it = j.rbegin(); it != j.rend(); ++it)
      if (it->method == method) return json::parse(it->body);
    return nullptr;
  }
  std::string last_body_text(const std::string& method) {
    const auto j = cloud.journal();
    for (auto it = j.rbegin(); it != j.rend(); ++it)
      if (it->method == method) return it->body;
    return "";
  }
  // Waits for the background access refreshes to end (their "access" events), then counts them.
  std::size_t access_refreshes(std::size_t expected) {
    const auto until = std::chrono::steady_clock::now() + testing_support::kLongWait;
    auto count = [&] {
      std::size_t n = 0;
      for (const auto& [event, payload] : app.events_snapshot()) n += event == "access";
      return n;
    };
    while (count() < expected && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return count();
  }

  testing_support::FakeTeam team{cloud};
};

// Local checks run after the session is opened and send nothing more.
TEST_F(TeamTest, RefusedArgumentsSendNothingAfterTheSessionCheck) {
  const std::string long_label = std::string(61, 'x');
  json sixty_one = json::array();
  for (int i = 0; i < 61; ++i) sixty_one.push_back("k" + std::to_string(i));
  const struct {
    const char* command;
    json args;
  } cases[] = {
      {"account_close_session", {{"id", "a1b2c3d4e5f6071"}}},             // 15
      {"account_close_session", {{"id", "a1b2c3d4e5f607189"}}},           // 17
      {"account_close_session", {{"id", "a1b2c3d4e5f6071g"}}},            // not hex
      {"account_change_password", {{"request", {{"current", "x"}, {"new", "elevenchars"}}}}},
      {"account_change_password", {{"request", {{"current", "x"}, {"new", persian(11)}}}}},  // 22 bytes
      {"account_change_password", {{"request", {{"current", std::string(1025, 'c')}, {"new", "twelve chars"}}}}},
      {"account_change_password", {{"request", {{"current", "x"}, {"new", std::string(1025, 'n')}}}}},
      {"custom_role_save", {{"request", {{"label", " a "}, {"permissions", {"tasks.edit"}}}}}},
      {"custom_role_save", {{"request", {{"label", long_label}, {"permissions", {"tasks.edit"}}}}}},
      {"custom_role_save", {{"request", {{"label", "ab"}, {"permissions", json::array()}}}}},
      {"custom_role_save", {{"request", {{"label", "ab"}, {"permissions", sixty_one}}}}},
      {"custom_role_save", {{"request", {{"label", "ab"}, {"permissions", {"tasks:edit"}}}}}},
      {"custom_role_save", {{"request", {{"label", "ab"}, {"permissions", {std::string(81, 'k')}}}}}},
      {"custom_role_save", {{"request", {{"id", "a/b"}, {"label", "ab"}, {"permissions", {"k"}}}}}},
      {"custom_role_retire", {{"id", ".."}}},
      {"support_grant_give", {{"request", {{"username", " ab "}, {"hours", 5}}}}},
      {"support_grant_give", {{"request", {{"username", persian(101)}, {"hours", 5}}}}},
      {"support_grant_give", {{"request", {{"username", "support_ali"}, {"hours", 0}}}}},
      {"support_grant_give", {{"request", {{"username", "support_ali"}, {"hours", 73}}}}},
      {"support_grant_give", {{"request", {{"username", "support_ali"}, {"hours", 5}, {"note", std::string(201, 'n')}}}}},
      {"support_grant_give", {{"request", {{"username", "support_ali"}, {"hours", 5}, {"note", " " + std::string(199, 'n') + " "}}}}},
      {"support_grant_revoke", {{"id", std::string(101, 'g')}}},
      {"team_invite", {{"request", {{"role", ""}}}}},
      {"team_invite", {{"request", {{"role", persian(21)}}}}},  // 42 bytes
      {"team_invite", {{"request", {{"role", std::string(41, 'r')}}}}},
      {"team_invite", {{"request", {{"role", "editor"}, {"note", std::string(201, 'n')}}}}},
      {"team_revoke_invitation", {{"id", "a b"}}},
      {"team_accept_invitation", {{"token", "  " + std::string(19, 't') + "\n"}}},
      {"team_accept_invitation", {{"token", std::string(201, 't')}}},
      {"team_add_member", {{"request", {{"username", " ab "}, {"role", "editor"}}}}},
      {"team_add_member", {{"request", {{"username", persian(101)}, {"role", "editor"}}}}},
      {"team_add_member", {{"request", {{"username", "sara"}, {"role", ""}}}}},
      {"team_add_member", {{"request", {{"username", "sara"}, {"role", persian(21)}}}}},
      {"team_change_member", {{"request", {{"user_id", "u sara"}}}}},
      {"team_remove_member", {{"userId", "a/b"}}},
      {"team_remove_member", {{"userId", "."}}},
      {"team_remove_member", {{"userId", ""}}},
  };
  for (const auto& c : cases) {
    cloud.clear_journal();
    const Answer r = call(c.command, c.args);
    EXPECT_EQ(code(r), "server.invalid_origin") << c.command << " " << c.args;
    EXPECT_EQ(requests_to("/api/session"), 1u) << c.command;
    EXPECT_TRUE(after_session().empty()) << c.command << " " << c.args << " sent " << after_session().front().path;
  }
  EXPECT_EQ(access_refreshes(0), 0u);
}

// What each command sends for arguments at the edges of its checks.
TEST_F(TeamTest, ArgumentsAreSentTrimmedAndClamped) {
  const struct {
    const char* command;
    json args;
    const char* method;
    json body;
  } cases[] = {
      {"account_mfa_disable", {{"request", {{"password", " pass word "}, {"code", " 123456\n"}}}}, "POST",
       {{"password", " pass word "}, {"code", "123456"}}},
      {"account_change_password", {{"request", {{"current", " old "}, {"new", persian(12)}}}}, "POST",
       {{"current_password", " old "}, {"new_password", persian(12)}}},
      {"custom_role_save", {{"request", {{"label", "  ab  "}, {"permissions", {"b.x", "a_y", "b.x"}}}}}, "POST",
       {{"label", "ab"}, {"permissions", {"b.x", "a_y", "b.x"}}}},
      {"support_grant_give", {{"request", {{"username", "  support_ali "}, {"hours", 72}, {"note", " " + persian(198) + " "}}}},
       "POST", {{"hours", 72}, {"note", persian(198)}, {"username", "support_ali"}}},
      {"support_grant_give", {{"request", {{"username", "support_ali"}, {"hours", 1}, {"note", persian(200)}}}}, "POST",
       {{"hours", 1}, {"note", persian(200)}, {"username", "support_ali"}}},
      {"team_invite", {{"request", {{"role", std::string(40, 'r')}}}}, "POST", {{"days", 7}, {"note", ""}, {"role", std::string(40, 'r')}}},
      {"team_invite", {{"request", {{"role", "  "}, {"days", nullptr}}}}, "POST", {{"days", 7}, {"note", ""}, {"role", "  "}}},
      {"team_invite", {{"request", {{"role", "editor"}, {"days", 0}}}}, "POST", {{"days", 1}, {"note", ""}, {"role", "editor"}}},
      {"team_invite", {{"request", {{"role", "editor"}, {"days", 14}}}}, "POST", {{"days", 14}, {"note", ""}, {"role", "editor"}}},
      {"team_invite", {{"request", {{"role", "editor"}, {"days", 15}, {"note", " " + persian(200) + " "}}}}, "POST",
       {{"days", 14}, {"note", persian(200)}, {"role", "editor"}}},
      {"team_add_member", {{"request", {{"username", "  sara  "}, {"role", " editor "}, {"expires_days", 0}}}}, "POST",
       {{"username", "sara"}, {"role", " editor "}, {"expires_days", 1}}},
      {"team_change_member", {{"request", {{"user_id", "mina"}}}}, "PATCH", {{"no_expiry", false}}},
      {"team_change_member", {{"request", {{"user_id", "mina"}, {"no_expiry", true}, {"expires_days", 10}}}}, "PATCH",
       {{"no_expiry", true}, {"expires_days", 10}}},
      {"team_change_member", {{"request", {{"user_id", "mina"}, {"role", "owner"}, {"expires_days", 400}}}}, "PATCH",
       {{"no_expiry", false}, {"role", "owner"}, {"expires_days", 365}}},
  };
  for (const auto& c : cases) {
    cloud.clear_journal();
    const Answer r = call(c.command, c.args);
    EXPECT_NE(code(r), "server.invalid_origin") << c.command << " " << c.args;
    EXPECT_EQ(last_body(c.method), c.body) << c.command << " " << c.args;
  }
  // Members are written in the order the service documents: sorted keys.
  call("support_grant_give", {{"request", {{"username", "support_ali"}, {"hours", 2}}}});
  EXPECT_EQ(last_body_text("POST"), R"({"hours":2,"note":"","username":"support_ali"})");
  // A user name of 100 Persian letters is 200 bytes, and passes.
  cloud.clear_journal();
  call("team_add_member", {{"request", {{"username", persian(100)}, {"role", persian(20)}}}});
  EXPECT_EQ(last_body("POST"), json({{"username", persian(100)}, {"role", persian(20)}}));
  // The acceptance token goes trimmed to "/api/invitations/accept-existing", from 20 to 200 bytes.
  for (const std::size_t bytes : {20, 200}) {
    cloud.clear_journal();
    call("team_accept_invitation", {{"token", " \n" + std::string(bytes, 't') + "  "}});
    ASSERT_EQ(after_session().size(), 1u) << bytes;
    EXPECT_EQ(after_session()[0].path, "/api/invitations/accept-existing");
    EXPECT_EQ(after_session()[0].header("X-Business-Id"), "b1");
    EXPECT_EQ(last_body("POST"), json({{"token", std::string(bytes, 't')}}));
  }
}

// The rows a command replaces in the kind table for one request, and those it keeps.
TEST_F(TeamTest, ReplacedKindRows) {
  const std::string brand = "/api/t/t1/businesses/b1/";
  const struct {
    const char* command;
    json args;
    std::string path;
    int status;
    std::optional<std::string> code;
    const char* expected;
  } cases[] = {
      {"account_mfa_setup", {{"password", "wrong"}}, "/api/me/mfa/setup", 403, std::nullopt, "account.password_wrong"},
      {"account_mfa_disable", {{"request", {{"password", "p"}, {"code", "1"}}}}, "/api/me/mfa/disable", 403, std::nullopt,
       "account.password_wrong"},
      {"account_change_password", {{"request", {{"current", "p"}, {"new", "twelve chars"}}}}, "/api/me/password", 403,
       std::nullopt, "account.password_wrong"},
      {"account_mfa_status", json::object(), "/api/me/mfa", 403, std::nullopt, "server.forbidden"},
      {"account_mfa_enable", {{"code", "1"}}, "/api/me/mfa/enable", 403, "mfa_required", "access.second_step_required"},
      {"custom_role_retire", {{"id", "role-1"}}, "/api/t/t1/roles/role-1", 409, std::nullopt, "team.role_in_use"},
      {"custom_role_retire", {{"id", "role-1"}}, "/api/t/t1/roles/role-1", 422, std::nullopt, "team.role_in_use"},
      {"custom_role_retire", {{"id", "role-1"}}, "/api/t/t1/roles/role-1", 410, std::nullopt, "team.not_found"},
      {"custom_role_save", {{"request", {{"label", "ab"}, {"permissions", {"k"}}}}}, "/api/t/t1/roles", 409,
       "already_member", "team.conflict"},
      {"custom_role_save", {{"request", {{"id", "r1"}, {"label", "ab"}, {"permissions", {"k"}}}}}, "/api/t/t1/roles/r1",
       410, std::nullopt, "team.not_found"},
      {"support_grant_give", {{"request", {{"username", "nobody"}, {"hours", 2}}}}, brand + "support-grants", 422,
       std::nullopt, "team.support_person_invalid"},
      {"support_grant_give", {{"request", {{"username", "nobody"}, {"hours", 2}}}}, brand + "support-grants", 404,
       "user_not_found", "team.support_person_invalid"},
      {"support_grant_give", {{"request", {{"username", "nobody"}, {"hours", 2}}}}, brand + "support-grants", 422,
       "grantee_mfa_required", "access.second_step_required"},
      {"support_grant_revoke", {{"id", "g1"}}, brand + "support-grants/g1", 404, "not_found", "team.not_found"},
      {"support_grant_revoke", {{"id", "g1"}}, brand + "support-grants/g1", 410, std::nullopt, "team.not_found"},
      {"team_accept_invitation", {{"token", std::string(30, 't')}}, "/api/invitations/accept-existing", 400,
       std::nullopt, "team.invitation_gone"},
      {"team_accept_invitation", {{"token", std::string(30, 't')}}, "/api/invitations/accept-existing", 404,
       "invitation_not_found", "team.invitation_gone"},
      {"team_accept_invitation", {{"token", std::string(30, 't')}}, "/api/invitations/accept-existing", 409,
       "already_member", "team.conflict"},
      {"team_revoke_invitation", {{"id", "i1"}}, brand + "invitations/i1", 404, "invitation_not_found", "team.not_found"},
      {"team_add_member", {{"request", {{"username", "sara"}, {"role", "editor"}}}}, brand + "members", 402,
       "plan_members", "plan.members_full"},
      {"team_remove_member", {{"userId", "mina"}}, brand + "members/mina", 409, "last_manager", "team.conflict"},
      {"team_change_member", {{"request", {{"user_id", "zz"}}}}, brand + "members/zz", 404, "member_not_found",
       "team.not_found"},
      {"team_members", json::object(), brand + "members", 500, std::nullopt, "server.error"},
  };
  for (const auto& c : cases) {
    cloud.clear_faults();
    cloud.clear_journal();
    testing_support::CloudFault f = status_fault(c.status);
    f.code = c.code;
    cloud.add_fault(c.path, f);
    const Answer r = call(c.command, c.args);
    EXPECT_EQ(code(r), c.expected) << c.command << " " << c.status << " " << c.code.value_or("");
    // A failed change reads no list afterwards.
    for (const auto& q : after_session()) EXPECT_EQ(q.path, c.path) << c.command;
  }
  cloud.clear_faults();
  EXPECT_EQ(access_refreshes(0), 0u) << "a failed save or acceptance starts no refresh";
}

// A change made, then a failing second read: the read's failure is the answer.
TEST_F(TeamTest, FailingSecondReadIsTheAnswer) {
  const struct {
    const char* command;
    json args;
    std::string read_path;
  } cases[] = {
      {"account_mfa_disable", {{"request", {{"password", "correct horse 1"}, {"code", "123456"}}}}, "/api/me/mfa"},
      {"account_close_session", {{"id", "0F1E2D3C4B5A6978"}}, "/api/me/sessions"},
      {"team_add_member", {{"request", {{"username", "sara"}, {"role", "editor"}}}}, "/api/t/t1/businesses/b1/members"},
      {"team_change_member", {{"request", {{"user_id", "u-sara"}, {"role", "viewer"}}}}, "/api/t/t1/businesses/b1/members"},
      {"team_remove_member", {{"userId", "u-sara"}}, "/api/t/t1/businesses/b1/members"},
  };
  // The reads fail on their own; the changes (other methods, or other paths) go through.
  for (const auto& c : cases) {
    cloud.answer("GET", c.read_path, 503, "{}");
    EXPECT_EQ(code(call(c.command, c.args)), "server.error") << c.command;
  }
  // Each change was made although its answer failed.
  EXPECT_EQ(team.sessions().size(), 1u);
  EXPECT_EQ(team.members().size(), 1u) << "sara was added, changed and removed";
}

TEST_F(TeamTest, TwoStepSignInFromSetupToOff) {
  EXPECT_EQ(call("account_mfa_status").value, json({{"enabled", false}, {"pending", false}, {"recovery_left", 0}}));
  const Answer setup = call("account_mfa_setup", {{"password", "correct horse 1"}});
  ASSERT_TRUE(setup.ok) << setup.value;
  EXPECT_EQ(setup.value["secret"], "JBSWY3DPEHPK3PXP");
  EXPECT_TRUE(setup.value["uri"].get<std::string>().starts_with("otpauth://totp/"));
  const Answer codes = call("account_mfa_enable", {{"code", " 123456 "}});
  ASSERT_TRUE(codes.ok) << codes.value;
  EXPECT_EQ(codes.value.size(), 8u);
  EXPECT_EQ(call("account_mfa_status").value["recovery_left"], 8);
  const Answer off = call("account_mfa_disable", {{"request", {{"password", "correct horse 1"}, {"code", "123456"}}}});
  ASSERT_TRUE(off.ok) << off.value;
  EXPECT_EQ(off.value, json({{"enabled", false}, {"pending", false}, {"recovery_left", 0}}));
}

TEST_F(TeamTest, TwoStepAnswersAreReadWithinBounds) {
  const struct {
    const char* route;
    const char* command;
    json args;
    std::string answer;
    json expected;  // a code text for a failure
  } cases[] = {
      {"/api/me/mfa", "account_mfa_status", json::object(), "{}", {{"enabled", false}, {"pending", false}, {"recovery_left", 0}}},
      {"/api/me/mfa", "account_mfa_status", json::object(), R"({"enabled":"true","pending":true,"recovery_left":5000})",
       {{"enabled", false}, {"pending", true}, {"recovery_left", 1000}}},
      {"/api/me/mfa", "account_mfa_status", json::object(), R"({"recovery_left":2.5})",
       {{"enabled", false}, {"pending", false}, {"recovery_left", 0}}},
      {"/api/me/mfa", "account_mfa_status", json::object(), R"({"recovery_left":-1})",
       {{"enabled", false}, {"pending", false}, {"recovery_left", 0}}},
      {"/api/me/mfa/setup", "account_mfa_setup", {{"password", "p"}}, R"({"secret":"S","uri":"otpauth://hotp/x"})",
       "server.invalid_response"},
      {"/api/me/mfa/setup", "account_mfa_setup", {{"password", "p"}}, R"({"secret":"\u0001","uri":"otpauth://totp/x"})",
       "server.invalid_response"},
      {"/api/me/mfa/setup", "account_mfa_setup", {{"password", "p"}}, R"({"secret":"S","uri":"otpauth://totp/"})",
       {{"secret", "S"}, {"uri", "otpauth://totp/"}}},
      {"/api/me/mfa/enable", "account_mfa_enable", {{"code", "1"}}, "{}", json::array()},
      {"/api/me/password", "account_change_password", {{"request", {{"current", "p"}, {"new", "twelve chars"}}}},
       R"({"other_sessions_closed":3})", 3},
      {"/api/me/password", "account_change_password", {{"request", {{"current", "p"}, {"new", "twelve chars"}}}}, "{}", 0},
      {"/api/me/password", "account_change_password", {{"request", {{"current", "p"}, {"new", "twelve chars"}}}},
       R"({"other_sessions_closed":20000})", 10000},
  };
  for (const auto& c : cases) {
    const bool get = std::string(c.command) == "account_mfa_status";
    cloud.answer(get ? "GET" : "POST", c.route, 200, c.answer);
    const Answer r = call(c.command, c.args);
    if (c.expected.is_string() && c.expected.get<std::string>().starts_with("server."))
      EXPECT_EQ(code(r), c.expected) << c.answer;
    else
      EXPECT_EQ(r.value, c.expected) << c.answer;
  }
  // Forty recovery codes give the first 32 texts; numbers do not count.
  json codes = json::array({1, 2});
  for (int i = 0; i < 40; ++i) codes.push_back("code" + std::to_string(i) + std::string(40, 'z'));
  cloud.answer("POST", "/api/me/mfa/enable", 200, json({{"recovery_codes", codes}}).dump());
  const Answer r = call("account_mfa_enable", {{"code", "1"}});
  ASSERT_EQ(r.value.size(), 32u);
  EXPECT_EQ(r.value[0], "code0" + std::string(27, 'z'));
}

TEST_F(TeamTest, SessionsAreListedAndClosed) {
  const Answer list = call("account_sessions");
  ASSERT_TRUE(list.ok) << list.value;
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_TRUE(list.value[1]["last_seen"].is_null());
  // Upper-case hexadecimal is accepted.
  const Answer after = call("account_close_session", {{"id", "0F1E2D3C4B5A6978"}});
  ASSERT_TRUE(after.ok) << after.value;
  EXPECT_EQ(after.value.size(), 1u);
  EXPECT_EQ(cloud.journal().back().method, "GET");

  // A session id of other than 16 characters fails the list (a cut id would name another session).
  for (const char* answer : {R"({"items":[{"id":"0123456789"}]})", R"({"items":[{"id":"0123456789abcdefXXXX"}]})"}) {
    cloud.answer("GET", "/api/me/sessions", 200, answer);
    EXPECT_EQ(code(call("account_sessions")), "server.invalid_response") << answer;
  }
  json many = json::array();
  for (int i = 0; i < 501; ++i) many.push_back({{"id", "0123456789abcdef"}});
  cloud.answer("GET", "/api/me/sessions", 200, json({{"items", many}}).dump());
  EXPECT_EQ(code(call("account_sessions")), "server.invalid_response");
}

TEST_F(TeamTest, PasswordChangeKeepsTheStoredToken) {
  const auto token = stored_token();
  const Answer r = call("account_change_password", {{"request", {{"current", "correct horse 1"}, {"new", "a new password!"}}}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(team.password(), "a new password!");
  EXPECT_EQ(stored_token(), token);
}

TEST_F(TeamTest, CustomRolesAreSavedListedAndRetired) {
  ASSERT_TRUE(call("custom_role_save", {{"request", {{"label", " ویراستار "}, {"permissions", {"tasks.edit"}}}}}).ok);
  EXPECT_EQ(access_refreshes(1), 1u) << "one refresh after a saved role";
  const Answer list = call("custom_roles_list");
  ASSERT_TRUE(list.ok) << list.value;
  ASSERT_EQ(list.value["items"].size(), 1u);
  const std::string id = list.value["items"][0]["id"];
  EXPECT_EQ(list.value["items"][0]["role"], "custom:" + id);
  EXPECT_EQ(list.value["items"][0]["label"], "ویراستار");
  EXPECT_EQ(list.value["available"].size(), 3u);

  cloud.clear_journal();
  ASSERT_TRUE(call("custom_role_save", {{"request", {{"id", id}, {"label", "ab"}, {"permissions", {"team.manage"}}}}}).ok);
  EXPECT_EQ(after_session().at(0).method, "PUT");
  EXPECT_EQ(after_session().at(0).path, "/api/t/t1/roles/" + id);

  team.set_role_in_use(id, 2);
  EXPECT_EQ(code(call("custom_role_retire", {{"id", id}})), "team.role_in_use");
  team.set_role_in_use(id, 0);
  EXPECT_TRUE(call("custom_role_retire", {{"id", id}}).ok);
  EXPECT_TRUE(call("custom_roles_list").value["items"].empty()) << "a retired role is left out";
  EXPECT_EQ(access_refreshes(2), 2u) << "retiring starts no refresh";
}

TEST_F(TeamTest, RoleListRules) {
  json perms = json::array();
  for (int i = 0; i < 70; ++i) perms.push_back("p" + std::to_string(i));
  perms[0] = "has space";
  perms[1] = std::string(81, 'k');
  cloud.answer("GET", "/api/t/t1/roles", 200,
               json({{"items", {{{"id", "r1"}, {"retired", false}}, {{"id", "a/b"}}, {{"id", "r3"}, {"permissions", perms}}}},
                     {"available", {{{"label_fa", "بی‌شناسه"}}, {{"id", "x.y"}}}}})
                   .dump());
  const Answer r = call("custom_roles_list");
  ASSERT_TRUE(r.ok) << r.value;
  ASSERT_EQ(r.value["items"].size(), 1u);
  EXPECT_EQ(r.value["items"][0]["role"], "custom:r3");
  EXPECT_EQ(r.value["items"][0]["permissions"].size(), 64u);
  EXPECT_EQ(r.value["items"][0]["permissions"][0], "p2");
  EXPECT_EQ(r.value["available"], json::array({{{"id", "x.y"}, {"label_fa", ""}, {"human_only", false}}}));
  json many = json::array();
  for (int i = 0; i < 501; ++i) many.push_back({{"id", "x"}});
  cloud.answer("GET", "/api/t/t1/roles", 200, json({{"items", json::array()}, {"available", many}}).dump());
  EXPECT_EQ(code(call("custom_roles_list")), "server.invalid_response");
  cloud.answer("GET", "/api/t/t1/roles", 200, R"({"items":[]})");
  EXPECT_EQ(code(call("custom_roles_list")), "server.invalid_response");
}

TEST_F(TeamTest, SupportGrantsAreGivenListedAndRevoked) {
  const Answer given = call("support_grant_give", {{"request", {{"username", "support_ali"}, {"hours", 2}, {"note", "لطفاً"}}}});
  ASSERT_TRUE(given.ok) << given.value;
  EXPECT_TRUE(given.value.is_number());
  const Answer list = call("support_grants_list");
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0]["state"], "live");
  EXPECT_TRUE(call("support_grant_revoke", {{"id", list.value[0]["id"]}}).ok);
  EXPECT_EQ(call("support_grants_list").value[0]["state"], "revoked");

  cloud.answer("GET", "/api/t/t1/businesses/b1/support-grants", 200,
               R"({"items":[{"id":".."},{"id":""},{"id":"a/b"},{"id":"g1","state":"LIVE"},{"id":"g2","state":3}]})");
  const Answer read = call("support_grants_list");
  ASSERT_EQ(read.value.size(), 2u);
  EXPECT_EQ(read.value[0], json({{"id", "g1"}, {"username", ""}, {"note", ""}, {"created", 0}, {"expires", 0}, {"state", "expired"}}));
  cloud.answer("POST", "/api/t/t1/businesses/b1/support-grants", 200, R"({"expires":"soon"})");
  EXPECT_EQ(code(call("support_grant_give", {{"request", {{"username", "support_ali"}, {"hours", 2}}}})),
            "server.invalid_response");

  team.set_my_grants({{{"tenant_id", "t9"}, {"business_id", "b 9"}, {"name", "x"}},
                      {{"tenant_id", "t8"}, {"business_id", "b8"}, {"name", "برند"}, {"expires", 5}}});
  EXPECT_EQ(call("support_grants_mine").value,
            json::array({{{"tenant_id", "t8"}, {"business_id", "b8"}, {"name", "برند"}, {"expires", 5}}}));
}

TEST_F(TeamTest, InvitationsAreIssuedListedRevokedAndAccepted) {
  const Answer issued = call("team_invite", {{"request", {{"role", "editor"}, {"note", " خوش آمدید "}}}});
  ASSERT_TRUE(issued.ok) << issued.value;
  const std::string token = issued.value["token"];
  EXPECT_GE(token.size(), 20u);
  const Answer list = call("team_invitations");
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_FALSE(list.value[0].contains("token"));
  EXPECT_EQ(list.value[0]["note"], "خوش آمدید");

  ASSERT_TRUE(call("team_accept_invitation", {{"token", "  " + token + "\n"}}).ok);
  EXPECT_EQ(access_refreshes(1), 1u) << "one refresh after an accepted invitation";
  EXPECT_EQ(code(call("team_accept_invitation", {{"token", token}})), "team.invitation_gone");

  const Answer second = call("team_invite", {{"request", {{"role", "viewer"}}}});
  const Answer after = call("team_revoke_invitation", {{"id", second.value["id"]}});
  ASSERT_TRUE(after.ok) << after.value;
  EXPECT_EQ(after.value.size(), 1u) << "the accepted one remains";

  const struct {
    std::string answer;
    bool ok;
  } answers[] = {
      {R"({"id":"i1","token":"0123456789012345678"})", false},
      {R"({"id":"i1","token":"01234567890123456789"})", true},
      {R"({"id":"..","token":"01234567890123456789"})", false},
  };
  for (const auto& a : answers) {
    cloud.answer("POST", "/api/t/t1/businesses/b1/invitations", 200, a.answer);
    EXPECT_EQ(call("team_invite", {{"request", {{"role", "editor"}}}}).ok, a.ok) << a.answer;
  }
  // A longer token is handed on cut to its first 200 characters.
  cloud.answer("POST", "/api/t/t1/businesses/b1/invitations", 200,
               json({{"id", "i1"}, {"token", std::string(250, 'k')}}).dump());
  EXPECT_EQ(call("team_invite", {{"request", {{"role", "editor"}}}}).value["token"], std::string(200, 'k'));

  // A list of 500 entries reads; one of 501 fails as a whole.
  for (const std::size_t entries : {500, 501}) {
    json items = json::array();
    for (std::size_t i = 0; i < entries; ++i) items.push_back({{"id", "i" + std::to_string(i)}});
    cloud.answer("GET", "/api/t/t1/businesses/b1/invitations", 200, json({{"items", items}}).dump());
    const Answer read = call("team_invitations");
    if (entries == 500) {
      ASSERT_TRUE(read.ok) << code(read);
      EXPECT_EQ(read.value.size(), 500u);
    } else {
      EXPECT_EQ(code(read), "server.invalid_response");
    }
  }
  cloud.answer("GET", "/api/t/t1/businesses/b1/invitations", 200, R"({"items":[{"id":"i1"},{"id":".."}]})");
  EXPECT_EQ(code(call("team_invitations")), "server.invalid_response");
  cloud.answer("GET", "/api/t/t1/businesses/b1/invitations", 200,
               json({{"items", {{{"id", "i1"}, {"state", std::string(30, 's')}}}}}).dump());
  EXPECT_EQ(call("team_invitations").value[0]["state"], std::string(20, 's'));
}

TEST_F(TeamTest, MembersAreAddedChangedAndRemoved) {
  const Answer added = call("team_add_member", {{"request", {{"username", "sara"}, {"role", "editor"}, {"expires_days", 30}}}});
  ASSERT_TRUE(added.ok) << added.value;
  ASSERT_EQ(added.value["members"].size(), 2u);
  EXPECT_EQ(added.value["members"][1]["user_id"], "u-sara");
  EXPECT_TRUE(added.value["can_manage"].get<bool>());
  EXPECT_EQ(code(call("team_add_member", {{"request", {{"username", "sara"}, {"role", "editor"}}}})), "team.conflict");
  EXPECT_EQ(code(call("team_add_member", {{"request", {{"username", "nobody"}, {"role", "editor"}}}})), "team.not_found");

  const Answer changed = call("team_change_member", {{"request", {{"user_id", "u-sara"}, {"role", "viewer"}, {"no_expiry", true}}}});
  ASSERT_TRUE(changed.ok) << changed.value;
  EXPECT_EQ(changed.value["members"][1]["role"], "viewer");
  EXPECT_TRUE(changed.value["members"][1]["expires"].is_null());

  const Answer removed = call("team_remove_member", {{"userId", "u-sara"}});
  ASSERT_TRUE(removed.ok) << removed.value;
  EXPECT_EQ(removed.value["members"].size(), 1u);
  EXPECT_EQ(code(call("team_remove_member", {{"userId", "mina"}})), "team.conflict");
}

TEST_F(TeamTest, MemberListRules) {
  const std::string path = "/api/t/t1/businesses/b1/members";
  cloud.answer("GET", path, 200,
               R"({"members":[{"user_id":"u1","expired":1}],"assignable_roles":[{"label_fa":"x"},{"id":"editor"}],"can_manage":"true"})");
  const Answer r = call("team_members");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["members"][0],
            json({{"user_id", "u1"}, {"username", ""}, {"role", ""}, {"source", ""}, {"expires", nullptr}, {"expired", false}}));
  EXPECT_EQ(r.value["assignable_roles"], json::array({{{"id", "editor"}, {"label_fa", ""}}}));
  EXPECT_FALSE(r.value["can_manage"].get<bool>());
  cloud.answer("GET", path, 200, R"({"members":[{"user_id":"u 1"}],"assignable_roles":[]})");
  EXPECT_EQ(code(call("team_members")), "server.invalid_response");
  // Also after a successful change.
  EXPECT_EQ(code(call("team_add_member", {{"request", {{"username", "sara"}, {"role", "editor"}}}})), "server.invalid_response");
  EXPECT_EQ(team.members().size(), 2u);
}

}  // namespace
}  // namespace studio
