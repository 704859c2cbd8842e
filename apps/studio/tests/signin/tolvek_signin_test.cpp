// The identity-service sign-in with its proof key, sign-up and password reset against the fake cloud.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "testing/wait.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::SignInFixture;

// Every test gets a fake cloud holding the standard user and drives the sign-in by command name:
// begin asks the cloud to start a flow and opens the browser, and each poll tries to redeem that
// flow. The flow in progress sits in `pending`, which the tests also read and change directly, to
// stand for a cancel or a second begin that arrives in the middle of a poll.
class TolvekTest : public SignInFixture {
 protected:
  TolvekTest() { add_standard_user(); }
  json url() const { return {{"serverUrl", cloud.origin()}}; }
  // The next redeem request waits at the gate until it is released.
  std::shared_ptr<testing_support::HoldGate> held_redeem() {
    // The fault and the test share the gate: the request waits on it inside the cloud, while the
    // test uses it first to learn that the request has arrived and then to let it go.
    auto gate = std::make_shared<testing_support::HoldGate>();
    testing_support::CloudFault hold;
    hold.kind = testing_support::CloudFault::Kind::Hold;
    hold.gate = gate;
    cloud.add_fault("/api/auth/tolvek/studio/redeem", hold, 1);
    return gate;
  }
};

TEST_F(TolvekTest, FlowRunsToSuccess) {
  const test::Answer begun = call("login_tolvek_begin", url());
  ASSERT_TRUE(begun.ok) << begun.value;
  EXPECT_TRUE(begun.value.is_null());
  ASSERT_EQ(opener->opened.size(), 1u);
  // `rfind` with position 0 can match only at the very start, so this is a prefix test; the flow
  // id after "flow=" is left out of the comparison.
  EXPECT_EQ(opener->opened[0].rfind("https://id.example.test:8443/identity/o/authorize?flow=", 0), 0u);
  EXPECT_EQ(signin.last_challenge()->size(), 43u);

  // Nobody has approved the flow yet, so the poll answers "pending" and must leave the flow in
  // place, or the poll after the approval would have nothing to redeem.
  EXPECT_EQ(call("login_tolvek_poll").value, json({{"state", "pending"}}));
  EXPECT_TRUE(pending->in_progress());
  signin.approve_flow("mina");
  const test::Answer done = call("login_tolvek_poll");
  ASSERT_TRUE(done.ok) << done.value;
  EXPECT_EQ(done.value["state"], "done");
  EXPECT_EQ(done.value["result"]["brands"].size(), 2u);
  EXPECT_TRUE(signin.last_verifier_matched());
  EXPECT_EQ(stored_token(), signin.last_token());
  EXPECT_FALSE(pending->in_progress());
  // Success uses the flow up. A further poll finds none in progress and reports the same code as
  // after a cancel.
  EXPECT_EQ(code(call("login_tolvek_poll")), "auth.tolvek_cancelled");
  // The verifier (two UUIDs) went only to the redeem request.
  const auto journal = cloud.journal();
  // Entry 0 is the start request and entry 1 the first, still pending, poll. One field in the
  // start body leaves no room for the verifier beside the challenge, and 72 characters are two
  // UUIDs of 36.
  EXPECT_EQ(json::parse(journal[0].body).size(), 1u);
  EXPECT_EQ(json::parse(journal[1].body)["verifier"].get<std::string>().size(), 72u);
}

TEST_F(TolvekTest, ExpiryEndsTheFlow) {
  // The flow lives for one second, so the sleep of 1100 ms below carries it past its deadline.
  signin.set_start_answer(
      200, {{"flow", "f1"}, {"url", "https://id.example/identity/o/authorize"}, {"expires_in", 1}});
  ASSERT_TRUE(call("login_tolvek_begin", url()).ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The first poll after the deadline reports the expiry and drops the flow, which is why the
  // second one gets the code for no flow at all.
  EXPECT_EQ(code(call("login_tolvek_poll")), "auth.tolvek_expired");
  EXPECT_EQ(code(call("login_tolvek_poll")), "auth.tolvek_cancelled");
}

TEST_F(TolvekTest, CancelEndsTheFlow) {
  ASSERT_TRUE(call("login_tolvek_begin", url()).ok);
  pending->clear();  // what login_tolvek_cancel does
  EXPECT_EQ(code(call("login_tolvek_poll")), "auth.tolvek_cancelled");
}

TEST_F(TolvekTest, CancelDuringAPollIsNotUndone) {
  ASSERT_TRUE(call("login_tolvek_begin", url()).ok);
  // The gate has to be in place before the poll is dispatched, or the redeem request could pass
  // through unheld.
  const auto gate = held_redeem();
  test::Answers answers;
  // `dispatch` is used in place of `call` because the test must go on while the poll is still
  // running; the reply is collected in `answers` and read after the release.
  ASSERT_TRUE(table.dispatch(test::make_call("login_tolvek_poll", json::object(), answers)));
  // Once the request is held, the poll is known to have its flow in hand. Without this wait the
  // clear could come first, and the overlap would not be tested.
  ASSERT_TRUE(gate->wait_held(testing_support::kLongWait));
  pending->clear();
  gate->release();
  const auto replies = answers.wait();
  ASSERT_EQ(replies.size(), 1u);
  // The flow was never approved, so the released redeem has no success to report. A pending answer
  // normally keeps the flow for the next poll, but here the clear in between has to win.
  EXPECT_EQ(code(replies[0]), "auth.tolvek_cancelled");
  EXPECT_FALSE(pending->in_progress()) << "the older poll must not put its flow back";
}

TEST_F(TolvekTest, NewBeginDuringAPollKeepsTheNewFlow) {
  ASSERT_TRUE(call("login_tolvek_begin", url()).ok);
  const auto gate = held_redeem();
  test::Answers answers;
  ASSERT_TRUE(table.dispatch(test::make_call("login_tolvek_poll", json::object(), answers)));
  ASSERT_TRUE(gate->wait_held(testing_support::kLongWait));
  // The newer flow is put in place by hand, as a second begin would leave it. Its deadline is a
  // minute ahead so that expiry plays no part in the result.
  TolvekSignIn newer;
  newer.origin = cloud.origin();
  newer.flow = "newer";
  newer.verifier = "v";
  newer.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  pending->put(std::move(newer));
  gate->release();
  // The older poll is told that its own flow was cancelled, although another flow is in progress
  // by then.
  EXPECT_EQ(code(answers.wait()[0]), "auth.tolvek_cancelled");
  // The flow itself is taken out and compared, since `in_progress()` alone would also be true if
  // the older flow had been put back.
  auto kept = pending->take();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->sign_in.flow, "newer");
}

TEST_F(TolvekTest, UnusableStartAnswersLeaveTheEarlierFlow) {
  // This begin succeeds, so one opened browser and one flow in progress are the state that the
  // refused answers below must leave as it is.
  ASSERT_TRUE(call("login_tolvek_begin", url()).ok);
  const std::string good = "https://id.example/identity/o/authorize";
  // Each entry spoils a usable answer in one place. The lifetimes 0, 601 and 1.5 are refused where
  // 60 is accepted; the flow id is too long at 201 characters or empty; the address has plain
  // http, a fragment, a user and password, another path, or a space in its query.
  const std::vector<json> bad = {
      {{"flow", "f"}, {"url", good}, {"expires_in", 0}},
      {{"flow", "f"}, {"url", good}, {"expires_in", 601}},
      {{"flow", "f"}, {"url", good}, {"expires_in", 1.5}},
      {{"flow", std::string(201, 'f')}, {"url", good}, {"expires_in", 60}},
      {{"flow", ""}, {"url", good}, {"expires_in", 60}},
      {{"flow", "f"}, {"url", "http://id.example/identity/o/authorize"}, {"expires_in", 60}},
      {{"flow", "f"}, {"url", good + "#x"}, {"expires_in", 60}},
      {{"flow", "f"}, {"url", "https://u:p@id.example/identity/o/authorize"}, {"expires_in", 60}},
      {{"flow", "f"}, {"url", "https://id.example/identity/o/other"}, {"expires_in", 60}},
      {{"flow", "f"}, {"url", "https://id.example/identity/o/authorize?a b"}, {"expires_in", 60}},
  };
  for (const json& answer : bad) {
    signin.set_start_answer(200, answer);
    EXPECT_EQ(code(call("login_tolvek_begin", url())), "server.invalid_response") << answer;
  }
  EXPECT_EQ(opener->opened.size(), 1u) << "no browser for a refused answer";
  EXPECT_TRUE(pending->in_progress());
  // The answer is usable this time, so the failing opener is the only reason for the refusal, and
  // a flow must still be in progress after it.
  signin.set_start_answer(200, {{"flow", "f"}, {"url", good}, {"expires_in", 60}});
  opener->works = false;
  EXPECT_EQ(code(call("login_tolvek_begin", url())), "connection.browser_failed");
  EXPECT_TRUE(pending->in_progress());
}

TEST_F(TolvekTest, AnswersOverTheCapAreUnusable) {
  testing_support::CloudFault big;
  big.kind = testing_support::CloudFault::Kind::Oversized;
  // 65537 bytes is one more than 64 KiB. The cloud did answer, so the code is the one for an
  // invalid response and not for an unreachable server.
  big.size = 65537;
  cloud.add_fault("/api/auth/tolvek/studio/start", big, 1);
  EXPECT_EQ(code(call("login_tolvek_begin", url())), "server.invalid_response");
  // An answer that breaks off counts as unreachable here, unlike in sign-up, where the status
  // alone decides.
  cloud.add_fault("/api/auth/tolvek/studio/start", close_fault(), 1);
  EXPECT_EQ(code(call("login_tolvek_begin", url())), "server.unreachable");
  EXPECT_TRUE(opener->opened.empty());
}

TEST_F(TolvekTest, ServiceErrorCodes) {
  // Several service codes may lead to one result, and a code that is not known ends as
  // "auth.tolvek_failed". "NOT_LINKED" is such a case: its capitals are dropped and only "_" is
  // left. "x%" shrinks to "x", which is equally unknown.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cancelled", "auth.tolvek_cancelled"},   {"not_linked", "auth.tolvek_not_linked"},
      {"already_linked", "auth.tolvek_not_linked"}, {"NOT_LINKED", "auth.tolvek_failed"},
      {"second_step_required", "auth.tolvek_second_step"}, {"too_old", "auth.tolvek_too_old"},
      {"not_you", "auth.tolvek_not_you"},       {"expired", "auth.tolvek_expired"},
      {"off", "auth.tolvek_off"},               {"busy", "server.rate_limited"},
      {"n-o-t_linked", "auth.tolvek_not_linked"}, {"", "auth.tolvek_failed"}, {"x%", "auth.tolvek_failed"}};
  for (const auto& [service, expected] : cases) {
    signin.set_start_answer(400, {{"code", service}});
    EXPECT_EQ(code(call("login_tolvek_begin", url())), expected) << service;
  }
  // Only 0-9, a-z and "_" are kept: "n-o-t_linked" reads as "not_linked".
}

TEST_F(TolvekTest, PollFailuresEndTheFlow) {
  ASSERT_TRUE(call("login_tolvek_begin", url()).ok);
  // A poll whose redeem fails does not keep the flow for another try, in contrast to a pending
  // answer. That is why each case below starts with a begin of its own.
  cloud.add_fault("/api/auth/tolvek/studio/redeem", close_fault(), 1);
  EXPECT_EQ(code(call("login_tolvek_poll")), "server.unreachable");
  EXPECT_FALSE(pending->in_progress());

  // The first token has no forbidden character but only 19 in all; the second is longer, at 29, so
  // its spaces are what gets it refused.
  for (const std::string& token : {std::string(19, 'a'), std::string("has a space in the token text")}) {
    ASSERT_TRUE(call("login_tolvek_begin", url()).ok);
    cloud.add_fault("/api/auth/tolvek/studio/redeem", status_fault(200, json({{"token", token}}).dump()), 1);
    EXPECT_EQ(code(call("login_tolvek_poll")), "server.invalid_response") << token;
    EXPECT_FALSE(pending->in_progress());
  }
  ASSERT_TRUE(call("login_tolvek_begin", url()).ok);
  // Status 202 with "pending" false is neither a wait nor a token, so it must not be taken for
  // "try again later".
  cloud.add_fault("/api/auth/tolvek/studio/redeem", status_fault(202, R"({"pending":false})"), 1);
  EXPECT_EQ(code(call("login_tolvek_poll")), "server.invalid_response");
  // This covers all the failures above: none of them may leave anything in the token store.
  EXPECT_EQ(store->size(), 0u);
}

class SignupTest : public SignInFixture {
 protected:
  // A contact that is not given is left out of the request altogether, which differs from a blank
  // one. An empty `server` stands for the fake cloud's origin.
  test::Answer signup(const std::string& name, const std::string& password, const std::string& business = "Shop",
               std::optional<std::string> contact = std::nullopt, std::string server = "") {
    json req = {{"username", name}, {"password", password}, {"business_name", business}};
    if (contact) req["contact"] = *contact;
    return call("auth_signup", {{"request", req}, {"serverUrl", server.empty() ? cloud.origin() : server}});
  }
};

TEST_F(SignupTest, NormalisesAndSends) {
  // The user name is trimmed and put in lower case, the business name is trimmed, and a contact of
  // spaces becomes "". The password keeps its outer spaces, because changing them would change the
  // password.
  const test::Answer r = signup("  Mina.K  ", "  twelve ch  ", "  My Shop ", "   ");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, "mina.k");
  EXPECT_EQ(*signin.last_signup(), json({{"username", "mina.k"},
                                         {"password", "  twelve ch  "},
                                         {"business_name", "My Shop"},
                                         {"contact", ""}}));
  signin.set_taken("mina.k");
  EXPECT_EQ(code(signup("mina.k", "long password!")), "auth.signup_taken");
}

TEST_F(SignupTest, RefusedLocallyBeforeAnyRequest) {
  const std::string pw = "long password!";
  // Each call breaks one rule: a name of 2 or 51 characters, a leading "_", "-" or ".", an inner
  // space, letters outside the accepted set, a password of 11 characters, a blank business name,
  // and a business name or contact of 101 characters.
  const std::vector<test::Answer> refused = {
      signup("ab", pw), signup(std::string(51, 'a'), pw), signup("_abc", pw), signup("-abc", pw), signup(".abc", pw),
      signup("ab c", pw), signup("مینا", pw), signup("abc", "elevenchars"), signup("abc", pw, "   "),
      signup("abc", pw, std::string(101, 'b')), signup("abc", pw, "Shop", std::string(101, 'c'))};
  for (const test::Answer& r : refused) EXPECT_EQ(code(r), "auth.signup_invalid");
  // The count has to be read before the accepted sign-ups below, which do send requests.
  EXPECT_EQ(cloud.journal_size(), 0u);
  EXPECT_EQ(code(signup("abc", pw, "Shop", std::nullopt, "http://cloud.example.com")), "server.invalid_origin");
  EXPECT_TRUE(signup("abc", pw).ok);
  // Together with the refused name of 51 characters this fixes the upper bound at 50, as "ab" and
  // "abc" fix the lower one at 3.
  EXPECT_TRUE(signup(std::string(50, 'a'), pw).ok);
}

TEST_F(SignupTest, StatusesAndRedirects) {
  // A redirect is no success: 302 ends with the same code as 500.
  const std::vector<std::pair<int, std::string>> cases = {
      {422, "auth.signup_invalid"}, {429, "server.rate_limited"}, {500, "server.failed"}, {302, "server.failed"}};
  for (const auto& [status, expected] : cases) {
    cloud.add_fault("/api/signup", status_fault(status), 1);
    EXPECT_EQ(code(signup("abc", "long password!")), expected) << status;
  }
  // Only the status counts: an answer whose body breaks off is still an answer; no answer at all
  // is "server.unreachable".
  cloud.add_fault("/api/signup", close_fault(), 1);
  EXPECT_TRUE(signup("abc", "long password!").ok);
  EXPECT_EQ(code(signup("abc", "long password!", "Shop", std::nullopt, silent_origin())), "server.unreachable");
}

TEST_F(SignupTest, PasswordReset) {
  const auto reset = [&](const std::string& pw) {
    return call("auth_redeem_reset", {{"request", {{"username", " mina "}, {"code", " 123456 "}, {"new_password", pw}}},
                                      {"serverUrl", cloud.origin()}}) ;
  };
  // The short password is refused before any request, as the empty journal shows, but with
  // "server.failed" and not with the sign-up's "auth.signup_invalid".
  EXPECT_EQ(code(reset("elevenchars")), "server.failed");
  EXPECT_EQ(cloud.journal_size(), 0u);
  const test::Answer ok = reset("twelve chars");
  ASSERT_TRUE(ok.ok) << ok.value;
  // The user name and the code were passed with spaces around them and go out trimmed; the
  // password goes out as it was typed.
  EXPECT_EQ(json::parse(cloud.journal().back().body),
            json({{"username", "mina"}, {"code", "123456"}, {"new_password", "twelve chars"}}));
  signin.set_reset_code("other");
  EXPECT_EQ(code(reset("twelve chars")), "auth.reset_code_invalid");
  cloud.add_fault("/api/password-reset/redeem", status_fault(500), 1);
  EXPECT_EQ(code(reset("twelve chars")), "server.failed");
}

}  // namespace
}  // namespace studio
