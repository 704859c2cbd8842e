/*
 * Checks which addresses platform::outward_url_allowed lets out, and that platform::open_url
 * reports a refusal as an error; its one call uses a scheme the table refuses, so no desktop
 * handler is needed.
 */
#include <gtest/gtest.h>

#include "platform/open_url.hpp"

namespace {

TEST(OpenUrl, OnlyTheFourOutwardSchemesAreOpened) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://pelmora.example/help", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://Pelmora.example", true},
      {"mailto:support@pelmora.example?subject=سلام", true},
      {"tel:+982100000000", true},
      {"https:/pelmora.example", false},
      {"https:///etc/passwd", false},
      {"https://", false},
      {"mailto:", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"pelmora-app://localhost/index.html", false},
      {"pelmora-asset://localhost/%2Fhome", false},
      {"pelmora://orders/A-17", false},
      {"ftp://example.org/", false},
      {"smb://server/share", false},
      {"data:text/html,<b>", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n", false},
      {"--help", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::outward_url_allowed(c.url), c.allowed) << c.url;
}

TEST(OpenUrl, ARefusedAddressNeverReachesAHandler) {
  auto r = platform::open_url("file:///etc/passwd");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "this address is not opened outside the program");
}

}  // namespace
