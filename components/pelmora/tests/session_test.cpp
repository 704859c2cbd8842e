// The session check, the failed-answer mapping and the answer readers against the fake cloud.
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "core/runtime.hpp"
#include "pelmora/client.hpp"
#include "pelmora/records.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/temp_dir.hpp"

namespace {

using pelmora::ClientErrorKind;
using testing_support::CloudFault;
using testing_support::FakeCloud;

class Cloud : public ::testing::Test {
 protected:
  void SetUp() override { cloud.add_token("tok-1", "user-1"); }
  pelmora::ClientResult<pelmora::CloudClient> open(std::string token = "tok-1", std::string server = "") {
    return pelmora::open_cloud_session(runtime, std::move(token), server.empty() ? cloud.origin() : server, "t1", "b1");
  }
  core::Runtime runtime{core::RuntimeOptions{2, 4}};
  FakeCloud cloud;
};

TEST_F(Cloud, OpeningChecksTheSession) {
  auto client = open();
  ASSERT_TRUE(client) << pelmora::kind_text(client.error());
  EXPECT_EQ(client->user_id, "user-1");
  EXPECT_EQ(client->origin, cloud.origin());
  EXPECT_FALSE(client->via);
  const auto j = cloud.journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].method, "GET");
  EXPECT_EQ(j[0].path, "/api/session");
  EXPECT_EQ(j[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(j[0].header("X-Business-Id"), "b1");
}

TEST_F(Cloud, OpeningRefusesBadAddressesAndIdsWithoutARequest) {
  EXPECT_EQ(open("tok-1", "http://cloud.example.com").error(), ClientErrorKind::InvalidOrigin);
  EXPECT_EQ(pelmora::open_cloud_session(runtime, "tok-1", cloud.origin(), "..", "b1").error(),
            ClientErrorKind::InvalidOrigin);
  EXPECT_EQ(pelmora::open_cloud_session(runtime, "tok-1", cloud.origin(), "t1", "b/1").error(),
            ClientErrorKind::InvalidOrigin);
  EXPECT_EQ(cloud.journal_size(), 0u);
}

TEST_F(Cloud, SessionAnswers) {
  struct Case {
    int status;
    std::string body;
    std::optional<ClientErrorKind> kind;  // none: opens
  } cases[] = {
      {200, R"({"authenticated":true,"user":{"id":"u-2","name":"x"},"extra":1})", std::nullopt},
      {200, R"( [true, ["u-3"]] )", std::nullopt},
      {200, R"({"authenticated":false,"user":{"id":"u-2"}})", ClientErrorKind::SessionExpired},
      {200, R"({"authenticated":true})", ClientErrorKind::InvalidResponse},
      {200, R"({})", ClientErrorKind::InvalidResponse},
      {200, R"([true])", ClientErrorKind::InvalidResponse},
      {200, R"({"authenticated":"true","user":{"id":"u"}})", ClientErrorKind::InvalidResponse},
      {200, R"({"authenticated":true,"user":null})", ClientErrorKind::InvalidResponse},
      {200, R"({"authenticated":true,"user":{"id":"a/b"}})", ClientErrorKind::SessionExpired},
      {200, R"({"authenticated":true,"user":{"id":".."}})", ClientErrorKind::SessionExpired},
      {200, R"({"authenticated":true,"user":{"id":"a b"}})", ClientErrorKind::SessionExpired},
      {200, "{\"authenticated\":true,\"user\":{\"id\":\"" + std::string(101, 'u') + "\"}}",
       ClientErrorKind::SessionExpired},
      {200, R"({"authenticated":true,"user":{"id":"u"}} x)", ClientErrorKind::InvalidResponse},
      {200, R"({"authenticated":true,"authenticated":true,"user":{"id":"u"}})", ClientErrorKind::InvalidResponse},
      {200, "", ClientErrorKind::InvalidResponse},
      {401, R"({"code":"work_blocked"})", ClientErrorKind::SessionExpired},
      {403, R"({"code":"work_blocked"})", ClientErrorKind::WorkBlocked},
      {503, "down", ClientErrorKind::UnexpectedStatus},
      {301, "", ClientErrorKind::UnexpectedStatus},
  };
  for (const auto& c : cases) {
    cloud.set_session_answer(c.status, c.body);
    auto client = open();
    if (!c.kind) {
      EXPECT_TRUE(client) << c.body;
    } else {
      ASSERT_FALSE(client) << c.body;
      EXPECT_EQ(client.error(), *c.kind) << c.status << " " << c.body << " gave " << pelmora::kind_text(client.error());
    }
  }
}

TEST_F(Cloud, UnknownTokenIsExpired) {
  EXPECT_EQ(open("tok-unknown").error(), ClientErrorKind::SessionExpired);
}

TEST_F(Cloud, ServiceCodesMapToKinds) {
  auto client = open();
  ASSERT_TRUE(client);
  struct Case {
    int status;
    const char* body;
    ClientErrorKind kind;
  } cases[] = {
      {409, R"({"code":"revision_conflict","revision":4})", ClientErrorKind::ConnectionGone},
      {409, R"("revision_conflict")", ClientErrorKind::ContentRejected},
      {409, R"({"code":5})", ClientErrorKind::ContentRejected},
      {409, R"({"code":"locked_by_other"} trailing)", ClientErrorKind::ContentRejected},
      {404, "", ClientErrorKind::UnexpectedStatus},
      {404, R"({"code":"not_found"})", ClientErrorKind::ConnectionGone},
      {404, R"({"code":"user_not_found"})", ClientErrorKind::NotFound},
      {410, R"({"code":"x"})", ClientErrorKind::NotFound},
      {429, R"({"code":"plan_daily_limit"})", ClientErrorKind::PlanDailyFull},
      {429, R"({"code":"quota_exceeded"})", ClientErrorKind::QuotaFull},
      {429, R"({"code":"slow_down"})", ClientErrorKind::RateLimited},
      {402, R"({"code":"wallet_insufficient","need":5})", ClientErrorKind::WalletInsufficient},
      {403, R"({"code":"WORK_BLOCKED"})", ClientErrorKind::AccessDenied},
      {422, R"({"code":"model_unavailable"})", ClientErrorKind::ModelUnavailable},
      {503, R"({"code":"rate_unavailable"})", ClientErrorKind::RateUnavailable},
      {500, R"({"code":"model_unavailable"})", ClientErrorKind::UnexpectedStatus},
      {502, R"({"code":"gateway_unreachable"})", ClientErrorKind::GatewayUnreachable},
      {400, R"({"code":"anything"})", ClientErrorKind::ContentRejected},
  };
  for (const auto& c : cases) {
    CloudFault f;
    f.status = c.status;
    f.body = c.body;
    cloud.add_fault("/api/t/t1/thing", f, 1);
    auto r = pelmora::send_and_read_json(*client, pelmora::HttpRequest("GET", pelmora::tenant_api_url(*client, "thing")));
    ASSERT_FALSE(r) << c.status << " " << c.body;
    EXPECT_EQ(r.error(), c.kind) << c.status << " " << c.body << " gave " << pelmora::kind_text(r.error());
  }
}

TEST_F(Cloud, FailedAnswerWritesOneWarningLineWithoutSecrets) {
  testing_support::TempDir dir;
  ASSERT_TRUE(core::log::install({.to_stdout = false, .file = dir / "studio.log"}));
  auto client = open("tok-1");
  ASSERT_TRUE(client);
  CloudFault f;
  f.status = 403;
  f.code = "work_blocked";
  cloud.add_fault("/api/t/t1/businesses/b1/brain/notes", f, 1);
  f.code = "bad-code";
  cloud.add_fault("/api/t/t1/businesses/b1/brain/notes", f, 1);
  for (int i = 0; i < 2; ++i)
    EXPECT_FALSE(pelmora::send_and_read_json(*client, pelmora::HttpRequest("GET", pelmora::brain_path_url(*client, "notes"))));
  core::log::uninstall();
  const std::string log = dir.read("studio.log");
  EXPECT_NE(log.find("[warning] [studio_pelmora::client] Pelmora answered 403 (work_blocked) for brain/notes"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Pelmora answered 403 (-) for brain/notes"), std::string::npos) << log;
  EXPECT_EQ(log.find("tok-1"), std::string::npos);
}

TEST_F(Cloud, SendAndReadJson) {
  auto client = open();
  ASSERT_TRUE(client);
  auto route = [this](const std::string& path, std::string body) {
    cloud.route("GET", path, [body](const httplib::Request&, httplib::Response& res, const std::smatch&) {
      res.set_content(body, "application/json");
    });
  };
  route("/api/ok", R"( {"b":[1,2.5,"x"],"a":null} )");
  route("/api/empty", "");
  route("/api/two", "{} {}");
  route("/api/bad-utf8", "\"\xff\"");
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += '[';
  for (int i = 0; i < 200; ++i) deep += ']';
  route("/api/deep", deep);
  auto ok = pelmora::send_and_read_json(*client, pelmora::HttpRequest("GET", pelmora::api_url(*client, "ok")));
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["b"][1], 2.5);
  EXPECT_TRUE((*ok)["a"].is_null());
  for (const char* p : {"empty", "two", "bad-utf8", "deep"})
    EXPECT_EQ(pelmora::send_and_read_json(*client, pelmora::HttpRequest("GET", pelmora::api_url(*client, p))),
              core::unexpected(ClientErrorKind::InvalidResponse))
        << p;
  EXPECT_EQ(pelmora::client_error_from_response(*client, pelmora::HttpRequest("GET", pelmora::api_url(*client, "empty"))),
            std::string());
}

TEST_F(Cloud, SendAndReadTyped) {
  auto client = open();
  ASSERT_TRUE(client);
  cloud.route("GET", "/api/me/user", [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    res.set_content(R"({"id":"u-9","more":true})", "application/json");
  });
  cloud.route("GET", "/api/me/broken", [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    res.set_content(R"({"id":9})", "application/json");
  });
  auto user = pelmora::send_and_read_typed<pelmora::User>(*client, pelmora::HttpRequest("GET", pelmora::me_api_url(*client, "user")));
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, "u-9");
  EXPECT_EQ(pelmora::send_and_read_typed<pelmora::User>(*client, pelmora::HttpRequest("GET", pelmora::me_api_url(*client, "broken"))),
            core::unexpected(ClientErrorKind::InvalidResponse));
}

TEST_F(Cloud, SendRaw) {
  auto client = open();
  ASSERT_TRUE(client);
  CloudFault f;
  f.status = 422;
  f.body = R"({"code":"Code-With-Dash"})";
  cloud.add_fault("/api/me/verify", f, 1);
  auto raw = pelmora::send_raw(*client, pelmora::HttpRequest("POST", pelmora::me_api_url(*client, "verify")));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 422);
  EXPECT_EQ(raw->code, "Code-With-Dash");
  f.status = 401;
  cloud.add_fault("/api/me/verify", f, 1);
  EXPECT_EQ(pelmora::send_raw(*client, pelmora::HttpRequest("POST", pelmora::me_api_url(*client, "verify"))),
            core::unexpected(ClientErrorKind::SessionExpired));
  cloud.route("POST", "/api/me/verify", [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    res.set_content("not json", "text/plain");
  });
  raw = pelmora::send_raw(*client, pelmora::HttpRequest("POST", pelmora::me_api_url(*client, "verify")));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 200);
  EXPECT_FALSE(raw->code);
  EXPECT_EQ(raw->body, "not json");
}

TEST_F(Cloud, MediaErrorKindReadsTheCode) {
  EXPECT_EQ(pelmora::media_error_kind(409, R"({"code":"studio_generation_conflict"})"), ClientErrorKind::TemplateChanged);
  EXPECT_EQ(pelmora::media_error_kind(422, R"({"code":"studio_generation_conflict"})"), ClientErrorKind::ContentRejected);
  EXPECT_EQ(pelmora::media_error_kind(404, ""), ClientErrorKind::TemplateUnavailable);
  EXPECT_EQ(pelmora::media_error_kind(500, R"({"code":"x"})"), ClientErrorKind::Unavailable);
}

}  // namespace

namespace {

// Once shared, sessions on the program's runtime keep one HTTP client per profile (its connections
// stay open between commands); a runtime of the caller's own gets a client of its own each time.
TEST_F(Cloud, SessionsOnTheProgramRuntimeShareTheirHttpClient) {
  auto& global = core::Runtime::global();
  auto before = pelmora::open_cloud_session(global, "tok-1", cloud.origin(), "t1", "b1");
  pelmora::share_session_clients();
  auto first = pelmora::open_cloud_session(global, "tok-1", cloud.origin(), "t1", "b1");
  auto second = pelmora::open_cloud_session(global, "tok-1", cloud.origin(), "t1", "b1");
  ASSERT_TRUE(before && first && second);
  EXPECT_EQ(first->http, second->http);
  EXPECT_NE(before->http, first->http);
  auto other_profile = pelmora::cloud_profile();
  other_profile.total_timeout = std::chrono::milliseconds(1234);
  auto third = pelmora::open_cloud_session(global, "tok-1", cloud.origin(), "t1", "b1", other_profile);
  ASSERT_TRUE(third);
  EXPECT_NE(third->http, first->http);
  EXPECT_EQ(third->http->profile().total_timeout, std::chrono::milliseconds(1234));
  auto own_a = open();
  auto own_b = open();
  ASSERT_TRUE(own_a && own_b);
  EXPECT_NE(own_a->http, own_b->http);
}

}  // namespace
