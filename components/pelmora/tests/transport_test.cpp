// The sending primitives against the fake cloud service: headers, time-outs, body cap, refused
// header values, broken connections and redirects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "core/runtime.hpp"
#include "hand_client.hpp"
#include "pelmora/client.hpp"
#include "testing/fake_cloud.hpp"

namespace {

using pelmora::ClientErrorKind;
using testing_support::CloudFault;
using testing_support::FakeCloud;

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.add_token("tok-1", "u1");
    cloud.route("GET", "/api/echo", [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
      res.set_content("{\"ok\":true}", "application/json");
    });
    cloud.route("POST", "/api/t/t1/things", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
      ++made;
      res.status = 201;
      res.set_content("{}", "application/json");
    });
    client = make_client(pelmora::cloud_profile());
  }

  pelmora::CloudClient make_client(pelmora::HttpProfile profile) {
    auto c = pelmora_test::hand_client(runtime, cloud.origin(), "tok-1", std::move(profile));
    c.user_id = "u1";
    return c;
  }

  pelmora::HttpRequest get(const std::string& path) { return {"GET", cloud.origin() + path}; }

  core::Runtime runtime{core::RuntimeOptions{2, 4}};
  FakeCloud cloud;
  pelmora::CloudClient client;
  std::atomic<int> made{0};
};

TEST_F(Transport, SendsAuthBrandViaAndUserAgent) {
  client.via = "assistant";
  auto body = pelmora::client_error_from_response(client, get("/api/echo"));
  ASSERT_TRUE(body) << pelmora::kind_text(body.error());
  EXPECT_EQ(*body, "{\"ok\":true}");
  const auto j = cloud.journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(j[0].header("X-Business-Id"), "b1");
  EXPECT_EQ(j[0].header("X-Pelmora-Via"), "assistant");
  EXPECT_EQ(j[0].header("User-Agent"), "PelmoraStudio/0.1.0");
  EXPECT_FALSE(j[0].header("Accept"));
  EXPECT_FALSE(j[0].header("Expect"));
  EXPECT_FALSE(j[0].header("idempotency-key"));
}

TEST_F(Transport, PostGetsOneIdempotencyKeyAndNoGuessedContentType) {
  pelmora::HttpRequest post("POST", pelmora::tenant_api_url(client, "things"));
  post.body = std::string(5000, 'x');  // large enough for libcurl to consider Expect: 100-continue
  auto body = pelmora::client_error_from_response(client, post);
  ASSERT_TRUE(body);
  const auto j = cloud.journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].header("idempotency-key")->size(), 36u);
  EXPECT_FALSE(j[0].header("Content-Type"));
  EXPECT_FALSE(j[0].header("Expect"));
  EXPECT_FALSE(j[0].header("X-Pelmora-Via"));
  EXPECT_EQ(j[0].body.size(), 5000u);
}

TEST_F(Transport, QueryPairsAreFormEncoded) {
  auto req = get("/api/echo");
  req.query = {{"q", "a b&c"}, {"n", "\xd8\xb3"}};
  ASSERT_TRUE(pelmora::client_error_from_response(client, req));
  EXPECT_EQ(cloud.journal().at(0).query, "q=a+b%26c&n=%D8%B3");
}

TEST(TransportOrder, HeadersGoOutInTheirOrder) {
  testing_support::RawCapture raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  core::Runtime runtime{core::RuntimeOptions{1, 2}};
  auto c = pelmora_test::hand_client(runtime, raw.origin(), "tok");
  c.via = "assistant";
  pelmora::HttpRequest post("POST", c.origin + "/api/x");
  post.header("Content-Type", "application/json");
  post.body = "{}";
  ASSERT_TRUE(pelmora::client_error_from_response(c, post));
  const auto heads = raw.heads();
  ASSERT_EQ(heads.size(), 1u);
  const std::string& h = heads[0];
  auto at = [&](const char* name) { return h.find(std::string("\r\n") + name + ":"); };
  EXPECT_NE(at("Host"), std::string::npos);
  EXPECT_LT(at("Host"), at("User-Agent"));
  EXPECT_LT(at("Content-Type"), at("X-Pelmora-Via"));
  EXPECT_LT(at("X-Pelmora-Via"), at("Authorization"));
  EXPECT_LT(at("Authorization"), at("X-Business-Id"));
  EXPECT_LT(at("X-Business-Id"), at("idempotency-key"));
  EXPECT_NE(at("Accept-Encoding"), std::string::npos);
  EXPECT_EQ(at("Accept"), std::string::npos);
  EXPECT_EQ(at("Expect"), std::string::npos);
  // Nothing but the named headers and the transport's own.
  std::vector<std::string> names;
  for (std::size_t pos = h.find("\r\n"); pos != std::string::npos; pos = h.find("\r\n", pos + 2))
    names.push_back(h.substr(pos + 2, h.find(':', pos) - pos - 2));
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "User-Agent", "Accept-Encoding", "Content-Type", "X-Pelmora-Via",
                                             "Authorization", "X-Business-Id", "idempotency-key", "Content-Length"}));
}

TEST_F(Transport, HeaderValueWithLineBreakIsRefusedBeforeSending) {
  for (const std::string& bad : {std::string("tok\r\nX-Evil: 1"), std::string("tok\n"), std::string("a\0b", 3),
                                 std::string("tok\x7f"), std::string("caf\xc3\xa9")}) {
    auto c = client;
    c.token = bad;
    EXPECT_EQ(pelmora::send_with_auth(c, get("/api/echo")), core::unexpected(ClientErrorKind::Unavailable));
    auto d = client;
    d.business_id = bad;
    EXPECT_FALSE(pelmora::send_with_auth(d, get("/api/echo")));
    auto req = get("/api/echo");
    req.header("X-Tag", bad);
    EXPECT_FALSE(pelmora::send_with_auth(client, req));
  }
  auto bad_name = get("/api/echo");
  bad_name.header("X Tag", "v");
  EXPECT_FALSE(pelmora::send_with_auth(client, bad_name));
  EXPECT_EQ(pelmora::send_with_auth(client, pelmora::HttpRequest("GET", "not a url")),
            core::unexpected(ClientErrorKind::Unavailable));
  EXPECT_EQ(cloud.journal_size(), 0u);
  // A tab inside a value is allowed.
  auto tab = get("/api/echo");
  tab.header("X-Tag", "a\tb");
  EXPECT_TRUE(pelmora::send_with_auth(client, tab));
}

TEST_F(Transport, TimeOutIsUnavailable) {
  auto profile = pelmora::cloud_profile();
  profile.total_timeout = std::chrono::milliseconds(300);
  auto fast = make_client(profile);
  CloudFault slow;
  slow.kind = CloudFault::Kind::Delay;
  slow.delay = std::chrono::seconds(5);
  cloud.add_fault("/api/echo", slow, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pelmora::send_with_auth(fast, get("/api/echo")), core::unexpected(ClientErrorKind::Unavailable));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(Transport, ConnectionRefusedIsUnavailable) {
  auto c = client;
  {
    FakeCloud gone;
    c.origin = gone.origin();
  }
  EXPECT_EQ(pelmora::send_with_auth(c, pelmora::HttpRequest("GET", c.origin + "/api/echo")),
            core::unexpected(ClientErrorKind::Unavailable));
}

TEST_F(Transport, ClosedConnectionAndLostAnswer) {
  CloudFault close;
  close.kind = CloudFault::Kind::Close;
  cloud.add_fault("/api/echo", close, 1);
  EXPECT_EQ(pelmora::send_with_auth(client, get("/api/echo")), core::unexpected(ClientErrorKind::Unavailable));

  CloudFault lost;
  lost.kind = CloudFault::Kind::LostAnswer;
  cloud.add_fault("/api/t/t1/things", lost, 1);
  pelmora::HttpRequest post("POST", pelmora::tenant_api_url(client, "things"));
  post.header("idempotency-key", "op-1");
  EXPECT_EQ(pelmora::send_with_auth(client, post), core::unexpected(ClientErrorKind::Unavailable));
  EXPECT_EQ(made.load(), 1);  // the change was made although the answer never came
  // No retry by the client: one request each.
  EXPECT_EQ(cloud.journal_size(), 2u);
  EXPECT_EQ(cloud.journal()[1].header("idempotency-key"), "op-1");
}

struct CapCase {
  std::size_t size;
  bool announce;
  bool compressible;
  bool ok;
};

TEST_F(Transport, BodyCapAnnouncedOrCountedPlainOrCompressed) {
  const CapCase cases[] = {
      {1048576, true, false, true},  {1048577, true, false, false}, {1048576, false, false, true},
      {1048577, false, false, false}, {1048576, true, true, true},  {1048577, true, true, false},
      {4000000, false, false, false},
  };
  for (const auto& c : cases) {
    CloudFault big;
    big.kind = CloudFault::Kind::Oversized;
    big.size = c.size;
    big.announce_length = c.announce;
    big.compressible = c.compressible;
    cloud.add_fault("/api/echo", big, 1);
    auto r = pelmora::send_with_auth(client, get("/api/echo"));
    const std::string what = std::to_string(c.size) + (c.announce ? " announced" : " counted") +
                             (c.compressible ? " compressed" : " plain");
    if (c.ok) {
      ASSERT_TRUE(r) << what;
      EXPECT_EQ(r->body.size(), c.size) << what;
    } else {
      EXPECT_EQ(r, core::unexpected(ClientErrorKind::InvalidResponse)) << what;
    }
  }
  // The compressed answers really were compressed on the wire.
  const auto j = cloud.journal();
  EXPECT_NE(j.back().header("Accept-Encoding")->find("gzip"), std::string::npos);
}

TEST_F(Transport, BodiesThatAreNotReadAreNotReceivedAndHaveNoCap) {
  using pelmora::HttpFailure;
  using pelmora::ReadBody;
  struct Case {
    ReadBody read;
    int status;
    bool announce;
    std::optional<HttpFailure> failure;  // else the status with an empty body
  };
  const Case cases[] = {
      {ReadBody::Never, 200, true, std::nullopt},           {ReadBody::Never, 200, false, std::nullopt},
      {ReadBody::Never, 500, false, std::nullopt},          {ReadBody::OnSuccess, 401, true, std::nullopt},
      {ReadBody::OnSuccess, 401, false, std::nullopt},      {ReadBody::OnSuccess, 302, true, std::nullopt},
      {ReadBody::OnSuccess, 201, true, HttpFailure::Oversized}, {ReadBody::OnSuccess, 200, false, HttpFailure::Oversized},
      {ReadBody::Always, 401, true, HttpFailure::Oversized},    {ReadBody::Always, 404, false, HttpFailure::Oversized},
  };
  for (const auto& c : cases) {
    CloudFault big;
    big.kind = CloudFault::Kind::Oversized;
    big.big_status = c.status;
    big.size = 16u << 20;  // far beyond the cap
    big.announce_length = c.announce;
    cloud.add_fault("/api/echo", big, 1);
    pelmora::HttpRequest request = get("/api/echo");
    request.read_body = c.read;
    const auto sent = client.http->perform(request);
    const std::string what = std::to_string(static_cast<int>(c.read)) + " " + std::to_string(c.status) +
                             (c.announce ? " announced" : " counted");
    if (c.failure) {
      ASSERT_FALSE(sent) << what;
      EXPECT_EQ(sent.error(), *c.failure) << what;
    } else {
      ASSERT_TRUE(sent) << what;
      EXPECT_EQ(sent->status, c.status) << what;
      EXPECT_TRUE(sent->body.empty()) << what;
      EXPECT_EQ(sent->path, "/api/echo") << what;
    }
  }
  // A body that is read arrives whole after unread ones on the same client.
  pelmora::HttpRequest again = get("/api/echo");
  again.read_body = ReadBody::OnSuccess;
  auto sent = pelmora::send_with_auth(client, again);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->body, "{\"ok\":true}");
}

TEST_F(Transport, RedirectIsNotFollowed) {
  cloud.route("GET", "/api/moved", [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    res.status = 301;
    res.set_header("Location", "/api/echo");
  });
  auto sent = pelmora::send_with_auth(client, get("/api/moved"));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 301);
  EXPECT_EQ(sent->path, "/api/moved");
  EXPECT_EQ(pelmora::client_error_from_response(client, get("/api/moved")),
            core::unexpected(ClientErrorKind::UnexpectedStatus));
  EXPECT_EQ(cloud.journal_size(), 2u);
}

TEST_F(Transport, EmptySuccessBodyIsASuccessForTheRawBody) {
  cloud.route("GET", "/api/empty", [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
    res.status = 204;
  });
  EXPECT_EQ(pelmora::client_error_from_response(client, get("/api/empty")), std::string());
}

TEST_F(Transport, LoopbackOriginBypassesAnEnvironmentProxy) {
  // A proxy that would swallow the request (and its bearer token) if libcurl used it.
  testing_support::RawCapture proxy("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ::setenv("http_proxy", proxy.origin().c_str(), 1);
  ::setenv("HTTP_PROXY", proxy.origin().c_str(), 1);
  ::setenv("ALL_PROXY", proxy.origin().c_str(), 1);
  auto sent = pelmora::send_with_auth(client, get("/api/echo"));
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("ALL_PROXY");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 200);
  EXPECT_TRUE(proxy.heads().empty());
}

TEST_F(Transport, ConcurrentRequestsShareOneClient) {
  std::vector<std::future<pelmora::ClientResult<std::string>>> all;
  for (int i = 0; i < 16; ++i)
    all.push_back(runtime.run_blocking([this] { return pelmora::client_error_from_response(client, get("/api/echo")); }));
  for (auto& f : all) EXPECT_TRUE(f.get());
  EXPECT_EQ(cloud.journal_size(), 16u);
  // The same client can also hand a bare request to the blocking pool.
  auto req = get("/api/echo");
  req.header("Authorization", "Bearer tok-1", true);
  auto answer = client.http->send(req).get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

// Each connection is used by one thread at a time; more concurrent requests than libcurl keeps
// connections for (4 per handle) all succeed, and a later request reuses a connection.
TEST(TransportConnections, ManyConcurrentRequestsAndReuse) {
  FakeCloud cloud;
  cloud.add_token("tok-1", "u1");
  std::mutex mutex;
  std::set<int> ports;
  cloud.route("GET", "/api/port", [&](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      std::lock_guard lock(mutex);
      ports.insert(req.remote_port);
    }
    res.set_content(std::to_string(req.remote_port), "text/plain");
  });
  core::Runtime runtime{core::RuntimeOptions{2, 24}};
  const auto c = pelmora_test::hand_client(runtime, cloud.origin(), "tok-1");
  std::vector<std::future<int>> all;
  for (int t = 0; t < 24; ++t)
    all.push_back(runtime.run_blocking([&c] {
      int ok = 0;
      for (int i = 0; i < 20; ++i)
        ok += pelmora::client_error_from_response(c, pelmora::HttpRequest("GET", c.origin + "/api/port")).has_value();
      return ok;
    }));
  int ok = 0;
  for (auto& f : all) ok += f.get();
  EXPECT_EQ(ok, 24 * 20);
  // Two requests one after the other go over one kept connection (a fresh client: the fake
  // closes a connection after a few requests).
  const auto fresh = pelmora_test::hand_client(runtime, cloud.origin(), "tok-1");
  auto first = pelmora::client_error_from_response(fresh, pelmora::HttpRequest("GET", c.origin + "/api/port"));
  auto second = pelmora::client_error_from_response(fresh, pelmora::HttpRequest("GET", c.origin + "/api/port"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_LT(ports.size(), 24u * 20u);
}

// The trailer lines of a chunked body are not part of the answer head: a length named there
// announces nothing, so an answer within the cap is not refused.
TEST(TransportTrailers, TrailersAfterTheBodyChangeNothing) {
  core::Runtime runtime{core::RuntimeOptions{1, 2}};
  for (const char* trailer : {"Content-Length: 5000000", "X-Check: 1"}) {
    testing_support::RawCapture raw(
        std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                    "5\r\nhello\r\n0\r\n") +
        trailer + "\r\n\r\n");
    const auto c = pelmora_test::hand_client(runtime, raw.origin(), "tok");
    auto sent = pelmora::send_with_auth(c, pelmora::HttpRequest("GET", c.origin + "/api/x"));
    if (!sent) {
      ADD_FAILURE() << trailer << ": " << pelmora::kind_text(sent.error());
      continue;
    }
    EXPECT_EQ(sent->status, 200) << trailer;
    EXPECT_EQ(sent->body, "hello") << trailer;
  }
}

}  // namespace
