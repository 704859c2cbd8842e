#pragma once
// Web sites for the page reader and the readers built on it: one HTTPS server on 127.0.0.1 that
// answers for several fixture host names (its certificate names them all; a pinned network sends
// each name to its port). Every request is kept in a journal.
//
//   brand.test   a brand's own site: JSON-LD, microdata, tel: and mailto: links, footer contacts in
//                Persian digits, a theme colour, PNG and SVG logos, contact, about and products pages
//   shop.test    a site whose robots.txt refuses /private
//   files.test   redirects (/hop/N, /to-http, /to-loop, /loop), a 2,000,000-byte page (/big), an
//                unlabelled windows-1256 page (/cp1256), a trickling page (/trickle), /status/NNN,
//                /json, /no-type, pictures (/pic.png, /pic-exact, /pic-over, /pic-no-type)
//   api.search.brave.com  the web-search API: /res/v1/web/search with the key check; a key of "limited" is
//                answered 429, "moved" a redirect, "huge" an oversize body
//   t.me         a channel's public preview page /s/cafe_channel (20 messages, one without text)
//   www.youtube.com  the handle page /@cafe and the feed of its channel (20 entries, one without title)
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/loopback_server.hpp"
#include "testing/test_tls.hpp"

namespace testing_support {

struct WebRequest {
  std::string host;
  std::string path;    // with the query
  std::map<std::string, std::string> headers;  // lower-case names
};

class FakeWebSite {
 public:
  // Writes the certificate into `dir`.
  explicit FakeWebSite(const std::filesystem::path& dir);
  ~FakeWebSite();

  static const std::vector<std::string>& hosts();
  int port() const { return server_->port(); }
  const std::filesystem::path& ca_file() const { return tls_.cert; }
  // {host: port} for a pinned network.
  std::map<std::string, std::uint16_t> pins() const;

  // The search API's key; a request without it is answered 401.
  void set_search_key(std::string key);
  // Adds or replaces a page: host, path (with query), status, content type, body.
  void set_page(const std::string& host, const std::string& path, int status, std::string content_type,
                std::string body);

  std::vector<WebRequest> journal() const;
  std::size_t count(const std::string& host, const std::string& path) const;
  // Requests whose path (with the query) starts with `prefix`.
  std::size_t count_prefix(const std::string& host, const std::string& prefix) const;
  void clear_journal();

  // The PNG logo the brand site serves.
  static std::string logo_png();

 private:
  struct Page {
    int status;
    std::string type, body;
  };
  TestTls tls_;
  std::unique_ptr<LoopbackServer> server_;
  mutable std::mutex mutex_;
  std::vector<WebRequest> journal_;
  std::map<std::pair<std::string, std::string>, Page> pages_;
  std::string search_key_ = "good-key";
};

}  // namespace testing_support
