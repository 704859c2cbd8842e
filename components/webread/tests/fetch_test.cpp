/*
 * Checks the way from a typed address to a fetched page or image: the address rules first, then
 * requests answered by the site of a test fixture. The fixture supplies the options for each fetch
 * and keeps a journal of the requests, which shows what was really sent. Results are either a
 * value or a WebError, and most tests compare the error or the final address. Size caps, redirect
 * limits and the deadline are tested at their edges.
 */
#include "webread/fetch.hpp"

#include <gtest/gtest.h>

#include "web_fixture.hpp"

namespace {

using webread::WebError;

TEST(CheckPublicUrl, AddressTable) {
  struct Case {
    const char* input;
    const char* href;  // the normalised address, or nullptr for an error
    // This is read only in rows whose href is nullptr, so accepted rows leave it as {}.
    WebError error;
  } cases[] = {
      {"brand.test", "https://brand.test/", {}},
      {"  HTTPS://Brand.TEST/a?b=1#frag  ", "https://brand.test/a?b=1", {}},
      {"http://brand.test:80/x", "https://brand.test/x", {}},
      {"https://brand.test:443/", "https://brand.test/", {}},
      {"http://brand.test:443/", "https://brand.test/", {}},
      {"https://brand.test:8443/", nullptr, WebError::UrlInvalid},
      {"http://brand.test:8080/", nullptr, WebError::UrlInvalid},
      {"https://user@brand.test/", nullptr, WebError::UrlInvalid},
      {"https://:pw@brand.test/", nullptr, WebError::UrlInvalid},
      {"ftp://brand.test/", nullptr, WebError::UrlInvalid},
      {"https://brand.test/a b", nullptr, WebError::UrlInvalid},
      {"https://brand.test/a\xC2\x85" "b", nullptr, WebError::UrlInvalid},
      {"", nullptr, WebError::UrlInvalid},
      {"   ", nullptr, WebError::UrlInvalid},
      {"https://192.168.1.1/", nullptr, WebError::Blocked},
      {"https://8.8.8.8/", nullptr, WebError::Blocked},
      {"https://[::1]/", nullptr, WebError::Blocked},
      {"https://intranet/", nullptr, WebError::Blocked},
      {"https://printer.lan/", nullptr, WebError::Blocked},
      {"https://nas.home.arpa/", nullptr, WebError::Blocked},
      {"https://localhost./", nullptr, WebError::Blocked},
      {"https://app.localhost/", nullptr, WebError::Blocked},
      {"https://brand.123/", nullptr, WebError::UrlInvalid},  // a host ending in a number must be an address
      {"https://brand.test./", "https://brand.test/", {}},  // the trailing dot would escape the pin
  };
  for (const auto& c : cases) {
    auto r = webread::check_public_url(c.input);
    if (c.href == nullptr) {
      // The error may be read only when the result holds none of the values, so a wrongly accepted
      // address ends the test here.
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error(), c.error) << c.input;
    } else {
      ASSERT_TRUE(r) << c.input;
      EXPECT_EQ(r->url.href(), c.href) << c.input;
      // Names without a dot, such as "intranet", are blocked, so an accepted host has at least
      // one.
      EXPECT_EQ(r->host.find('.') != std::string::npos, true);
    }
  }
  EXPECT_EQ(webread::check_public_url(std::string(1995, 'a') + ".test/").error(), WebError::UrlInvalid);
  EXPECT_TRUE(webread::check_public_url(std::string(1994, 'a') + ".test/"));
  EXPECT_EQ(webread::check_public_url("brand.test.")->host, "brand.test");
}

TEST(ErrorCodes, FollowTheFixedOrder) {
  EXPECT_EQ(webread::web_error_code(WebError::UrlInvalid), "web.url_invalid");
  EXPECT_EQ(webread::web_error_code(WebError::Redirects), "web.redirects");
  // This code starts with "social." and not "web.", so the prefix cannot be assumed from the type
  // of the error.
  EXPECT_EQ(webread::web_error_code(WebError::TargetInvalid), "social.target_invalid");
}

class Fetch : public ::testing::Test {
 protected:
  // GoogleTest builds a new Fetch object for each test, so the journal starts empty and no request
  // of one test is seen by another.
  webread_test::WebFixture web;
};

TEST_F(Fetch, ReadsTheSiteWithTheRequestHeaders) {
  // An address without a scheme is read as https, as the final address below shows.
  auto page = webread::fetch_page("brand.test", web.options());
  ASSERT_TRUE(page) << webread::web_error_code(page.error());
  EXPECT_EQ(page->url.href(), "https://brand.test/");
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->text.find("کافه نمونه"), std::string::npos);
  EXPECT_FALSE(page->truncated);
  const auto journal = web.site.journal();
  // One entry means that the page took a single request, with no probe before it.
  ASSERT_EQ(journal.size(), 1u);
  const auto& h = journal[0].headers;
  EXPECT_EQ(h.at("user-agent"), webread::kUserAgent);
  EXPECT_EQ(h.at("accept"), "text/html,application/xhtml+xml,text/plain;q=0.8,*/*;q=0.1");
  EXPECT_EQ(h.at("accept-language"), "fa,en;q=0.8");
  // The header must be absent, so that the request does not ask for a compressed body.
  EXPECT_EQ(h.count("accept-encoding"), 0u);
}

TEST_F(Fetch, OutcomeTable) {
  // The same address can appear under both kinds, because the kind decides which content types
  // pass: pic.png is refused as a page and accepted as an image. A page without a content type is
  // read, while an image without one is refused. Statuses 404 and 410 mean NotFound, 401, 403, 429
  // and 451 mean Refused, and 500 and 304 end as Unreachable.
  struct Case {
    const char* url;
    webread::ReadKind kind;
    bool ok;
    WebError error;
  } cases[] = {
      {"https://files.test/status/404", webread::ReadKind::Page, false, WebError::NotFound},
      {"https://files.test/status/410", webread::ReadKind::Page, false, WebError::NotFound},
      {"https://files.test/status/401", webread::ReadKind::Page, false, WebError::Refused},
      {"https://files.test/status/403", webread::ReadKind::Page, false, WebError::Refused},
      {"https://files.test/status/429", webread::ReadKind::Page, false, WebError::Refused},
      {"https://files.test/status/451", webread::ReadKind::Page, false, WebError::Refused},
      {"https://files.test/status/500", webread::ReadKind::Page, false, WebError::Unreachable},
      {"https://files.test/status/304", webread::ReadKind::Page, false, WebError::Unreachable},
      {"https://files.test/hop/3", webread::ReadKind::Page, true, {}},
      {"https://files.test/hop/4", webread::ReadKind::Page, false, WebError::Redirects},
      {"https://files.test/loop", webread::ReadKind::Page, false, WebError::Redirects},
      {"https://files.test/to-http", webread::ReadKind::Page, true, {}},
      {"https://files.test/to-loop", webread::ReadKind::Page, false, WebError::Blocked},
      {"https://files.test/to-localhost", webread::ReadKind::Page, false, WebError::Blocked},
      {"https://files.test/no-location", webread::ReadKind::Page, false, WebError::Unreachable},
      {"https://mixed.test/", webread::ReadKind::Page, false, WebError::Blocked},
      {"https://loop.test/", webread::ReadKind::Page, false, WebError::Blocked},
      {"https://nowhere.test/", webread::ReadKind::Page, false, WebError::Unreachable},
      {"https://files.test/json", webread::ReadKind::Page, false, WebError::NotText},
      {"https://files.test/no-type", webread::ReadKind::Page, true, {}},
      {"https://files.test/upper", webread::ReadKind::Page, true, {}},
      {"https://files.test/pic.png", webread::ReadKind::Page, false, WebError::NotText},
      {"https://files.test/pic.png", webread::ReadKind::Image, true, {}},
      {"https://files.test/pic-jpg", webread::ReadKind::Image, true, {}},
      {"https://files.test/pic-exact", webread::ReadKind::Image, true, {}},
      {"https://files.test/pic-over", webread::ReadKind::Image, false, WebError::NotText},
      {"https://files.test/pic-no-type", webread::ReadKind::Image, false, WebError::NotText},
      {"https://files.test/upper", webread::ReadKind::Image, false, WebError::NotText},
  };
  for (const auto& c : cases) {
    auto r = c.kind == webread::ReadKind::Page ? webread::fetch_page(c.url, web.options())
                                               : webread::fetch_image(c.url, web.options());
    if (c.ok) {
      // GoogleTest evaluates the streamed message only when the check fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(r) << c.url << ": " << webread::web_error_code(r.error());
    } else {
      ASSERT_FALSE(r) << c.url;
      // The codes are compared and not the enum values, so that a failure prints readable names.
      EXPECT_EQ(webread::web_error_code(r.error()), webread::web_error_code(c.error)) << c.url;
    }
  }
  // Three redirects followed, the final address is the last one and the body of a redirect is not read.
  auto hops = webread::fetch_page("https://files.test/hop/3", web.options());
  ASSERT_TRUE(hops);
  // /hop/3 leads through /hop/2 and /hop/1 to /hop/0, which uses up the three redirects allowed.
  // /hop/4 needs a fourth and fails in the table.
  EXPECT_EQ(hops->url.href(), "https://files.test/hop/0");
  // An image of exactly 3'000'000 bytes is accepted whole. The larger one in the table is refused
  // and not cut, unlike a page that is too long.
  EXPECT_EQ(webread::fetch_image("https://files.test/pic-exact", web.options())->bytes.size(), 3'000'000u);
}

TEST_F(Fetch, CutsAPageAtTheCapAndKeepsItsText) {
  auto page = webread::fetch_page("https://files.test/big", web.options());
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->truncated);
  // The cap fell inside a two-byte letter: the letter is dropped, and the page stays UTF-8 rather
  // than turning into windows-1256.
  EXPECT_EQ(page->text.size(), 1'499'999u);
  // D8 B3 is one whole letter, U+0633, so nothing of the halved letter after it remains.
  EXPECT_EQ(page->text.substr(page->text.size() - 2), "\xD8\xB3");
}

TEST_F(Fetch, ReadsAnUnlabelledWindows1256Page) {
  // The bytes are not valid UTF-8 and nothing names a charset, so the fallback decoding has to
  // produce the text.
  auto page = webread::fetch_page("https://files.test/cp1256", web.options());
  ASSERT_TRUE(page);
  // windows-1256 has the Arabic yeh (U+064A), not the Persian one.
  EXPECT_NE(page->text.find("\u0633\u0644\u0627\u0645 \u062F\u0646\u064A\u0627"), std::string::npos) << page->text;
}

TEST_F(Fetch, ATricklingPageEndsAtTheDeadline) {
  // A steady clock is used because it does not jump when the system time is set.
  const auto start = std::chrono::steady_clock::now();
  auto page = webread::fetch_page("https://files.test/trickle", web.options(std::chrono::milliseconds(700)));
  ASSERT_FALSE(page);
  // The deadline covers the whole read. A limit on silence between bytes would not end it, since a
  // trickling page keeps sending.
  EXPECT_EQ(page.error(), WebError::Timeout);
  // The bound is well above the 700 ms deadline, which leaves room for a slow machine and still
  // catches a read that waits for the page's end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
