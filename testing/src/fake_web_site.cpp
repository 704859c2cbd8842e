/*
 * Serves a set of made hosts over HTTPS from one loopback port and keeps a journal of what was
 * asked. The constructor fills pages_ by host and path, installs a catch-all GET handler and
 * starts the server last. The handler tells hosts apart by the Host header, journals the request,
 * then tries the built-in redirect, slow and search answers before it looks in pages_. Callers can
 * change pages_ and search_key_ and read journal_ while requests run, so once the server is up
 * these three are touched only under mutex_.
 */
#include "testing/fake_web_site.hpp"

#include <chrono>
#include <thread>

namespace testing_support {
namespace {

const char kLogoPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x08\x06\x00"
    "\x00\x00\xc4\x0f\xbe\x8b\x00\x00\x00\x12\x49\x44\x41\x54\x78\xda\x63\x38\x60\xa0\xf0\x1f\x1f\x66\x18\x19\x0a"
    "\x00\xde\x55\x83\xc1\x71\xa4\x88\x41\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

const char kLogoSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><rect width=\"64\" height=\"64\" "
    "fill=\"#1f6f5c\"/></svg>";

// The landline appears in three forms: spaced in the JSON-LD, as a tel: link, and in Persian
// digits. The microdata gives a different number behind an empty content attribute. The second
// ld+json block has a trailing comma, which strict JSON rejects, so a reader that gives up there
// loses what the first block held.
const char kBrandHome[] = R"(<!doctype html>
<html lang="fa" dir="rtl">
<head>
<meta charset="utf-8">
<title>کافه نمونه | خانه</title>
<meta name="description" content="  کافه‌ای کوچک   با قهوهٔ تازه  ">
<meta name="theme-color" content=" #C03020 ">
<meta property="og:image" content="/og.png">
<link rel="icon" href="data:image/png;base64,AAAA">
<script type="application/ld+json">
{"@context":"https://schema.org","@graph":[
 {"@type":"CafeOrCoffeeShop","name":"کافه نمونه","telephone":["+98 21 8877 6655"],
  "email":"mailto:Hello@Brand.test","logo":{"@type":"ImageObject","url":"https://brand.test/logo.png"},
  "address":{"@type":"PostalAddress","addressCountry":"ایران","addressLocality":"تهران","streetAddress":"  خیابان ولیعصر، پلاک ۱۲ "},
  "openingHoursSpecification":[{"dayOfWeek":["شنبه","یکشنبه"],"opens":"08:00","closes":"22:00"}],
  "sameAs":["https://www.instagram.com/cafe.nemooneh/","https://example.org/not-social"]},
 {"@type":"WebSite","name":"سایت کافه"}]}
</script>
<script type="application/ld+json">{"broken": true,}</script>
</head>
<body>
<header><nav>
 <a href="/contact">تماس با ما</a>
 <a href="/about-us">درباره ما</a>
 <a href="/products">محصولات</a>
 <a href="/catalog.pdf">کاتالوگ</a>
 <a href="https://t.me/cafe_nemooneh">تلگرام</a>
</nav></header>
<img class="site-logo-main" src="/logo-small.png" alt="">
<main>
<h1>کافه نمونه</h1>
<p>قهوهٔ تازه، هر روز.</p>
<div itemscope itemtype="https://schema.org/LocalBusiness">
 <span itemprop="telephone" content="">021 1111 2222</span>
 <span itemprop="email">Info@Brand.test</span>
</div>
</main>
<footer>
 <p>تلفن: <a href="tel:+982188776655">۰۲۱-۸۸۷۷۶۶۵۵</a></p>
 <p>همراه: ۰۹۱۲ ۳۴۵ ۶۷۸۹</p>
 <p><a href="mailto:Sales@Brand.test?subject=hi">ایمیل</a></p>
 <p>آدرس: تهران، خیابان انقلاب، کوچهٔ بهار، پلاک ۳</p>
 <p>ساعت کاری: شنبه تا پنجشنبه ۸ تا ۲۲</p>
</footer>
</body></html>)";

const char kBrandContact[] = R"(<!doctype html><html><head><title>تماس | کافه نمونه</title></head>
<body><main><h1>تماس</h1><p>تلفن دفتر: 021-66554433</p><p>ایمیل: office@brand.test</p></main></body></html>)";

const char kBrandAbout[] = R"(<!doctype html><html><head><title>درباره ما</title></head>
<body><main><h2>داستان ما</h2><p>از ۱۳۹۰ قهوه دم می‌کنیم.</p></main></body></html>)";

const char kBrandProducts[] = R"(<!doctype html><html><head><title>محصولات</title></head>
<body><main><h1>منو</h1><p>اسپرسو، لاته</p></main></body></html>)";

// /private/about has no page and falls under the /private rule in this host's robots.txt. A
// crawler that keeps the rule does not ask for it, and count_prefix() shows whether one did.
const char kShopHome[] = R"(<!doctype html><html><head><title>Shop | Test</title></head><body>
<a href="/contact">Contact</a><a href="/private/about">About us</a><a href="/products">Products</a>
<p>Phone: 021 5555 4444</p></body></html>)";

// Windows-1256 bytes of "سلام دنیا" in a page that names no charset.
std::string cp1256_page() {
  // A hex escape swallows every hex digit after it, so each run of bytes has to end before a
  // character outside 0-9 and a-f, here a space, a "<" or the end of the literal.
  return std::string("<html><head><title>") + "\xD3\xE1\xC7\xE3 \xCF\xE4\xED\xC7" +
         "</title></head><body><p>\xD3\xE1\xC7\xE3</p></body></html>";
}

std::string host_of(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  // "brand.test:4431" becomes "brand.test", the form used as key in pages_. A bracketed IPv6 host
  // is left whole, since its last colon may belong to the address.
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
    host.resize(colon);
  return host;
}

}  // namespace

const std::vector<std::string>& FakeWebSite::hosts() {
  static const std::vector<std::string> kHosts = {"brand.test", "www.brand.test", "shop.test", "files.test",
                                                  "api.search.brave.com", "t.me", "www.youtube.com"};
  return kHosts;
}

// The image holds zero bytes, so the length must be passed; a plain conversion from the array
// would stop at the first one. The minus one drops the literal's own terminator.
std::string FakeWebSite::logo_png() { return std::string(kLogoPng, sizeof kLogoPng - 1); }

FakeWebSite::FakeWebSite(const std::filesystem::path& dir) : tls_(make_test_tls(dir, hosts())) {
  auto add = [this](const std::string& host, const std::string& path, int status, std::string type, std::string body) {
    // No lock is needed here because no server thread exists before start() at the end of the
    // constructor. Adding the same host and path twice keeps the later page.
    pages_[{host, path}] = Page{status, std::move(type), std::move(body)};
  };
  const std::string html = "text/html; charset=utf-8";
  add("brand.test", "/", 200, html, kBrandHome);
  add("brand.test", "/contact", 200, html, kBrandContact);
  add("brand.test", "/about-us", 200, html, kBrandAbout);
  add("brand.test", "/products", 200, html, kBrandProducts);
  add("brand.test", "/logo.png", 200, "image/png", logo_png());
  add("brand.test", "/logo.svg", 200, "Image/SVG+XML; charset=utf-8", kLogoSvg);
  add("brand.test", "/robots.txt", 200, "text/plain", "User-agent: *\nDisallow: /\n");
  add("shop.test", "/", 200, html, kShopHome);
  add("shop.test", "/robots.txt", 200, "text/plain", "User-agent: *\nDisallow: /private\n");
  add("shop.test", "/contact", 200, html, "<html><head><title>Contact</title></head><body>mail@shop.test</body></html>");
  add("shop.test", "/products", 200, html, "<html><head><title>Products</title></head><body>tea</body></html>");
  add("files.test", "/cp1256", 200, "text/html", cp1256_page());
  add("files.test", "/json", 200, "application/json", "{}");
  add("files.test", "/no-type", 200, "", "<html><title>untyped</title></html>");
  add("files.test", "/upper", 200, "TEXT/HTML; Charset=UTF-8", "<title>upper</title>");
  add("files.test", "/pic.png", 200, "image/png", logo_png());
  add("files.test", "/pic-jpg", 200, "image/jpg", logo_png());
  // This body and the next differ by one byte, so they fall on either side of a limit of 3,000,000
  // bytes. Both are filler under an image type, not a real picture.
  add("files.test", "/pic-exact", 200, "image/png", std::string(3'000'000, 'x'));
  add("files.test", "/pic-over", 200, "image/png", std::string(3'000'001, 'x'));
  add("files.test", "/pic-no-type", 200, "", logo_png());
  {
    // 2,000,000 bytes of Persian text: a two-byte letter that the cap at 1,500,001 would cut.
    std::string big = "<html><body><p>";
    while (big.size() < 2'000'000) big += "\xD8\xB3";
    // The opening tags take 15 bytes and each letter two, so the loop stops at 2,000,001. Dropping
    // one byte gives the round size and leaves the body ending in half a letter.
    big.resize(2'000'000);
    add("files.test", "/big", 200, html.substr(0, 9), std::move(big));
  }

  {
    // A messenger channel's preview page: 20 messages, the third without text.
    std::string page = "<html><body><div class=\"tgme_channel_info_header_title\"><span>کافه  نمونه</span></div>"
                       "<div class=\"tgme_channel_info_counter\"><span class=\"counter_value\">1.2K</span> "
                       "<span class=\"counter_type\">subscribers</span></div>"
                       "<div class=\"tgme_channel_info_counter\"> </div>";
    for (int i = 1; i <= 20; ++i) {
      const std::string n = std::to_string(i);
      page += "<div class=\"tgme_widget_message\">";
      if (i != 3) page += "<div class=\"tgme_widget_message_text\">پیام " + n + "</div>";
      page += "<span class=\"tgme_widget_message_views\">" + n + "K</span>";
      // Messages 1 to 19 link into the channel, while the last links to another host. Days are
      // padded to two digits, so message 7 is dated 2026-01-07.
      page += i == 20 ? "<a class=\"tgme_widget_message_date\" href=\"https://evil.test/x\"><time datetime=\"2026-01-20\"></time></a>"
                      : "<a class=\"tgme_widget_message_date\" href=\"https://t.me/cafe_channel/" + n +
                            "\"><time datetime=\"2026-01-" + (i < 10 ? "0" + n : n) + "\"></time></a>";
      page += "</div>";
    }
    page += "</body></html>";
    add("t.me", "/s/cafe_channel", 200, html, std::move(page));
    add("www.youtube.com", "/@cafe", 200, html,
        "<html><script>var x = {\"channelId\":\"UCabcdefghijklmnopqrstuv\"};</script></html>");
    // The ampersand is escaped twice: one round of decoding gives "Cafe &amp; Co", and only a
    // second gives the plain sign. Entry 2 below has no title at all.
    std::string feed = "<feed><title>Cafe &amp;amp; Co</title>";
    for (int i = 1; i <= 20; ++i) {
      const std::string n = std::to_string(i);
      feed += "<entry><id>" + n + "</id>";
      if (i != 2) feed += "<title>Video " + n + " &lt;b&gt;</title>";
      feed += "<link rel=\"alternate\" href=\"https://www.youtube.com/watch?v=" + n + "\"/>";
      feed += "<published>2026-02-" + (i < 10 ? "0" + n : n) + "</published>";
      feed += "<media:statistics views=\"" + n + "00\"/></entry>";
    }
    feed += "</feed>";
    // The query is part of the key. It is found because the handler puts the query string back on
    // the path before the lookup.
    add("www.youtube.com", "/feeds/videos.xml?channel_id=UCabcdefghijklmnopqrstuv", 200, "text/xml; charset=UTF-8",
        std::move(feed));
  }

  auto server = std::make_unique<httplib::SSLServer>(tls_.cert.c_str(), tls_.key.c_str());
  server_ = std::make_unique<LoopbackServer>(std::move(server), "https");
  server_->http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = host_of(req);
    std::string path = req.path;
    if (!req.params.empty()) {
      std::string q;
      // httplib keeps the parameters decoded and sorted by name, so "?q=tea&count=5" is journaled
      // and looked up as "?count=5&q=tea". Keys given to set_page() and count() have to use that
      // form.
      for (const auto& [k, v] : req.params) q += (q.empty() ? "?" : "&") + k + "=" + v;
      path += q;
    }
    {
      // Every request is journaled before an answer is chosen, so redirects, refusals and 404s
      // count too. The block ends here because the search and page branches take mutex_ again.
      std::lock_guard lock(mutex_);
      WebRequest w{host, path, {}};
      for (const auto& [k, v] : req.headers) {
        std::string name = k;
        // Names are stored in lower case so that a test can look them up in one spelling. If a
        // header is repeated, the last value wins. The cast to unsigned char matters because
        // tolower is undefined for negative values.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        w.headers[name] = v;
      }
      journal_.push_back(std::move(w));
    }
    // Redirects and slow answers.
    if (host == "files.test") {
      if (req.path.rfind("/hop/", 0) == 0) {
        const int n = std::atoi(req.path.c_str() + 5);
        if (n > 0) {
          // The chain counts down and mixes status codes with absolute and relative targets.
          // /hop/3 answers 307 to the full address of /hop/2, that answers 301 to the relative
          // /hop/1, and that answers 307 to /hop/0, which is the page. Text that is not a number
          // reads as 0 and arrives at once.
          res.status = n % 2 == 0 ? 301 : 307;
          res.set_header("Location", n == 2 ? "/hop/" + std::to_string(n - 1) : "https://files.test/hop/" + std::to_string(n - 1));
        } else {
          res.set_content("<title>arrived</title>", "text/html");
        }
        return;
      }
      if (req.path == "/to-http") {
        res.status = 302;
        res.set_header("Location", "http://files.test/hop/0");
        return;
      }
      if (req.path == "/to-loop") {
        res.status = 302;
        res.set_header("Location", "https://loop.test/");
        return;
      }
      if (req.path == "/to-localhost") {
        res.status = 302;
        res.set_header("Location", "https://localhost/");
        return;
      }
      if (req.path == "/loop") {
        res.status = 302;
        // The target is the same path again, so the chain ends only when the client stops
        // following it.
        res.set_header("Location", "/loop");
        return;
      }
      if (req.path == "/no-location") {
        res.status = 302;
        return;
      }
      if (req.path.rfind("/status/", 0) == 0) {
        res.status = std::atoi(req.path.c_str() + 8);
        res.set_content("status", "text/html");
        return;
      }
      if (req.path == "/trickle") {
        // Fifty pieces of 11 bytes, each after a 100 ms pause, make 550 bytes over at least five
        // seconds. Each single wait is short, so a limit on idle time alone may not end it, while
        // a limit on the whole request can. The loop ends early once the client has gone.
        res.set_chunked_content_provider("text/html", [](std::size_t, httplib::DataSink& sink) {
          for (int i = 0; i < 50 && sink.is_writable(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!sink.write("<p>drip</p>", 11)) return false;
          }
          sink.done();
          return true;
        });
        return;
      }
    }
    if (host == "api.search.brave.com" && req.path == "/res/v1/web/search") {
      const std::string key = req.get_header_value("X-Subscription-Token");
      std::string want;
      {
        std::lock_guard lock(mutex_);
        // The key is copied so that the comparison and the building of results run without the
        // lock.
        want = search_key_;
      }
      // The words "limited", "moved" and "huge" pick a failure and are tested before the real key,
      // so they give the same answer whatever set_search_key() was told.
      if (key == "limited") {
        res.status = 429;
        return;
      }
      if (key == "moved") {
        res.status = 302;
        res.set_header("Location", "https://api.search.brave.com/elsewhere");
        return;
      }
      if (key == "huge") {
        res.set_content(std::string(3'000'000, ' '), "application/json");
        return;
      }
      if (key != want) {
        res.status = 401;
        return;
      }
      const std::string q = req.get_param_value("q");
      const int count = std::atoi(req.get_param_value("count").c_str());
      std::string results;
      // count=3 gives /r1 to /r3, count=100 stops at 25, and a missing or unreadable count reads
      // as 0 and gives an empty list.
      for (int i = 0; i < count && i < 25; ++i) {
        if (!results.empty()) results += ",";
        // Titles carry tags and a twice-escaped ampersand, and descriptions carry escaped tags and
        // quotes, so the caller has to clean both before showing them.
        results += R"({"title":"نتیجه <strong>)" + std::to_string(i + 1) + R"(</strong> &amp;amp; )" + "q" +
                   R"(","url":"https://brand.test/r)" + std::to_string(i + 1) +
                   R"(","description":"دربارهٔ &lt;b&gt;کافه&lt;/b&gt; &quot;)" + std::to_string(i + 1) +
                   R"(&quot;","age":"2 days ago"})";
      }
      res.set_content(R"({"type":"search","web":{"results":[)" + results + "]}}", "application/json");
      return;
    }
    Page page;
    {
      std::lock_guard lock(mutex_);
      auto it = pages_.find({host, path});
      // A page stored with its query wins. Otherwise the bare path is tried, so /contact?x=1 still
      // gets the /contact page.
      if (it == pages_.end()) it = pages_.find({host, req.path});
      if (it == pages_.end()) {
        res.status = 404;
        res.set_content("not here", "text/html");
        return;
      }
      // The page is copied under the lock, so a set_page() call during the answer cannot change it
      // halfway.
      page = it->second;
    }
    res.status = page.status;
    if (page.type.empty()) {
      // set_content() would also set a Content-Type header, so the body is written directly for
      // pages stored without a type.
      res.body = page.body;
    } else {
      res.set_content(page.body, page.type);
    }
  });
  server_->start();
}

FakeWebSite::~FakeWebSite() = default;

// Every host maps to the same port, because one server answers for them all. Ask after the
// constructor has finished, when the port is bound.
std::map<std::string, std::uint16_t> FakeWebSite::pins() const {
  std::map<std::string, std::uint16_t> out;
  for (const auto& h : hosts()) out[h] = static_cast<std::uint16_t>(port());
  return out;
}

void FakeWebSite::set_search_key(std::string key) {
  std::lock_guard lock(mutex_);
  search_key_ = std::move(key);
}

// Adds a page or replaces the one there, effective from the next lookup. The handler's built-in
// answers come first, so a page set for /loop on files.test would not be served.
void FakeWebSite::set_page(const std::string& host, const std::string& path, int status, std::string content_type,
                           std::string body) {
  std::lock_guard lock(mutex_);
  pages_[{host, path}] = Page{status, std::move(content_type), std::move(body)};
}

// Returns a copy, so the caller can walk it while new requests are being added.
std::vector<WebRequest> FakeWebSite::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

// The path must match in full, query included. A search sent with parameters is not counted under
// its bare path; count_prefix() finds it.
std::size_t FakeWebSite::count(const std::string& host, const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : journal_) n += r.host == host && r.path == path ? 1 : 0;
  return n;
}

std::size_t FakeWebSite::count_prefix(const std::string& host, const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // rfind with position 0 tests only the start of the path, so it does not scan the rest. An empty
  // prefix counts every request to the host.
  for (const auto& r : journal_) n += r.host == host && r.path.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

void FakeWebSite::clear_journal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

}  // namespace testing_support
