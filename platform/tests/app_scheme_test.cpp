/*
 * Checks how packed front-end files are served: which file a request path finds, what content type
 * and policy header go with it, and what happens when bytes are missing or do not unpack. Most
 * cases run serve_packed against the shared fixture table, while the failure cases build small
 * tables of their own. The last two tests exercise policy_with_hashes and percent_decode directly,
 * since their edge cases are easier to see without a table around them.
 */
#include "platform/app_scheme.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace platform_fixture {
const platform::PackedFileTable& table();
}

namespace {

using platform::serve_packed;

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

// Builds a CSP hash source. A SHA-256 digest of 32 bytes encodes to 44 base64 characters, and
// EVP_EncodeBlock also writes a closing NUL, so the buffer of 64 has room; resizing to the
// returned length cuts off the NUL and the padding.
std::string sha256_source(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  std::string b64(64, '\0');
  b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), d, static_cast<int>(n))));
  return "'sha256-" + b64 + "'";
}

// Paths that match no file, even malformed ones, get the main page with status 200, so that
// client-side routes survive a reload. That is why one status fits the whole table.
TEST(ServePacked, RequestPathsFindTheirFiles) {
  struct Case {
    std::string_view request, path, type;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/settings", "/settings/index.html", "text/html"},      // path + "/index.html"
      {"/settings/", "/settings/index.html", "text/html"},     // one trailing "/" dropped
      {"/dashboard", "/index.html", "text/html"},             // client-side route: the page
      {"/wallet/orders/7", "/index.html", "text/html"},
      {"/assets/index-fixture.css/", "/assets/index-fixture.css", "text/css"},
      {"/assets/index-fixture.js", "/assets/index-fixture.js", "text/javascript"},
      {"/assets/index%2Dfixture.js", "/assets/index-fixture.js", "text/javascript"},  // percent-decoded
      {"/assets/dot.webp", "/assets/dot.webp", "image/webp"},
      {"/assets/picture", "/assets/picture", "image/webp"},                       // type from the content
      {"/assets/..%2F..%2Fetc%2Fpasswd", "/index.html", "text/html"},            // nothing outside the table
      {"/assets/%zz", "/index.html", "text/html"},                               // malformed escape
      {"/assets/index-fixture.css//", "/index.html", "text/html"},               // only one "/" is dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    const auto res = serve_packed(platform_fixture::table(), kPolicy, c.request);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.path, c.path);
    EXPECT_EQ(res.content_type, c.type);
    // Only HTML answers carry a policy header; scripts, styles and images go without one.
    EXPECT_EQ(res.content_security_policy.has_value(), c.path.ends_with(".html"));
  }
}

TEST(ServePacked, PageHeaderCarriesTheScriptDigest) {
  const auto& table = platform_fixture::table();
  const auto script = table.get("/assets/index-fixture.js");
  ASSERT_TRUE(script);
  // The digest is taken over the unpacked script, the bytes a browser would hash.
  const std::string digest = sha256_source(*script);
  // 8 characters for 'sha256- with its opening quote, 44 of base64 and the closing quote make 53.
  EXPECT_EQ(digest.size(), 53u);

  const auto res = serve_packed(table, kPolicy, "/");
  ASSERT_TRUE(res.content_security_policy);
  // The digest goes at the end of script-src. 'self' is already there and is not repeated, and the
  // other directives keep their text and order.
  EXPECT_EQ(*res.content_security_policy,
            "default-src 'self'; script-src 'self' 'unsafe-inline' " + digest +
                "; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
  EXPECT_NE(res.body.find("<title>"), std::string::npos);
}

TEST(ServePacked, UnpackedBytesMatchTheFiles) {
  const auto& table = platform_fixture::table();
  EXPECT_FALSE(table.get("/missing.js"));
  EXPECT_FALSE(table.get("index.html"));  // paths keep their leading "/"
  // Each listed entry must also unpack, so a damaged fixture file fails here under its own path.
  for (const auto& e : table.entries()) {
    EXPECT_TRUE(table.get(e.path)) << e.path;
    EXPECT_EQ(e.path.front(), '/');
  }
  EXPECT_EQ(table.get("/assets/index-fixture.css")->substr(0, 5), "body ");
}

// The fallback page is missing too, which leaves 404 and an empty path as the only answer.
TEST(ServePacked, EmptyTableAnswersNotFound) {
  const platform::PackedFileTable empty({}, {}, {});
  const auto res = serve_packed(empty, kPolicy, "/");
  EXPECT_EQ(res.status, 404);
  EXPECT_TRUE(res.path.empty());
}

TEST(ServePacked, BrokenPackedBytesCountAsAbsent) {
  // One entry that cannot be unpacked must not spoil its neighbour, so a broken and a good one
  // share the table.
  static constexpr platform::PackedFile files[] = {
      {"/index.html", "not brotli at all"},
      {"/page.html", "\x8f\x01\x80page\x03"},  // "page", Brotli-compressed
  };
  const platform::PackedFileTable table(files, {}, {});
  EXPECT_FALSE(table.get("/index.html"));
  EXPECT_EQ(table.get("/page.html"), "page");
  // Shows one more lookup form: "/page" finds the file "/page.html".
  EXPECT_EQ(serve_packed(table, kPolicy, "/page").path, "/page.html");
  EXPECT_EQ(serve_packed(table, kPolicy, "/other").status, 404);  // the page itself does not unpack
}

TEST(PolicyWithHashes, AddsToTheRightDirectives) {
  static constexpr platform::PolicyHash hashes[] = {
      {platform::PolicyHashKind::Script, "'sha256-a'"},
      {platform::PolicyHashKind::Style, "'sha256-b'"},
      {platform::PolicyHashKind::Script, "'sha256-a'"},  // a repeated hash is written once
  };
  // The existing script-src lacks 'self' and gains it along with the hash; the absent style-src is
  // appended as a new directive with 'self' and its own hash.
  EXPECT_EQ(platform::policy_with_hashes("default-src 'self'; script-src https:", hashes),
            "default-src 'self'; script-src https: 'self' 'sha256-a'; style-src 'self' 'sha256-b'");
  // With no hashes to add, the policy is still tidied: outer spaces and the empty directive
  // between the two semicolons disappear.
  EXPECT_EQ(platform::policy_with_hashes("  img-src data: ;;script-src 'self'  ", {}), "img-src data:; script-src 'self'");
}

TEST(PercentDecode, Table) {
  EXPECT_EQ(platform::percent_decode("/a%20b"), "/a b");
  // Decoding works byte by byte, so two escapes together form one UTF-8 character.
  EXPECT_EQ(platform::percent_decode("%D9%BE"), "\xd9\xbe");
  // Failures cover an escape cut short after no digit or one digit, a digit that is not
  // hexadecimal, and an encoded NUL, which is refused although it is well formed.
  EXPECT_FALSE(platform::percent_decode("%"));
  EXPECT_FALSE(platform::percent_decode("%4"));
  EXPECT_FALSE(platform::percent_decode("%g0"));
  EXPECT_FALSE(platform::percent_decode("a%00b"));
}

}  // namespace
