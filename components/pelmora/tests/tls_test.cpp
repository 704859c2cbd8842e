// TLS is always verified: an https origin whose certificate no trust root vouches for is
// unreachable, and the same origin works once a test CA is injected.
#include <gtest/gtest.h>

#include "core/runtime.hpp"
#include "hand_client.hpp"
#include "pelmora/client.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_tls.hpp"

namespace {

TEST(Tls, UntrustedCertificateIsRefusedAndAnInjectedCaIsTrusted) {
  testing_support::TempDir dir;
  const auto tls = testing_support::make_test_tls(dir.path());
  testing_support::FakeCloud cloud(tls.cert.string(), tls.key.string());
  cloud.add_token("tok", "u1");
  ASSERT_EQ(cloud.origin().rfind("https://", 0), 0u);
  core::Runtime runtime{core::RuntimeOptions{1, 2}};

  auto c = pelmora_test::hand_client(runtime, cloud.origin(), "tok");
  EXPECT_EQ(pelmora::send_with_auth(c, pelmora::HttpRequest("GET", c.origin + "/api/session")),
            core::unexpected(pelmora::ClientErrorKind::Unavailable));
  EXPECT_EQ(cloud.journal_size(), 0u);

  auto profile = pelmora::cloud_profile();
  profile.ca_file = tls.cert;
  c.http = pelmora::HttpClient::create(runtime, profile);
  auto sent = pelmora::send_with_auth(c, pelmora::HttpRequest("GET", c.origin + "/api/session"));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 200);
  EXPECT_EQ(cloud.journal_size(), 1u);
}

}  // namespace
