/*
 * Downloads one web page or image over https under a single deadline that covers every hop. The
 * address is normalised and screened, then each hop resolves its host to a route, runs one libcurl
 * transfer and inspects the status. Redirects are not left to libcurl: the loop joins the target
 * to the current address and screens it like the first one before connecting. The header and body
 * callbacks share a Transfer with the loop; the body callback can end a transfer early and sets
 * flags that let the loop tell such a stop from a network failure.
 */
#include "webread/fetch.hpp"

#include <curl/curl.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/ascii.hpp"
#include "core/text.hpp"

namespace webread {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPageAccept = "text/html,application/xhtml+xml,text/plain;q=0.8,*/*;q=0.1";
constexpr const char* kImageAccept = "image/png,image/jpeg,image/webp,image/svg+xml,image/gif;q=0.8,*/*;q=0.1";
// Images may use at least this many bytes: with max_bytes at 500,000 an image can still reach
// 3,000,000. A picture cut short is refused, whereas a cut page is still returned.
constexpr std::size_t kImageCapFloor = 3'000'000;
// Hops 0 to 2 may redirect and hop 3 must answer, so one call makes at most four requests.
constexpr int kMaxRedirects = 3;
constexpr long kConnectTimeoutMs = 10'000;

core::Unexpected<WebError> fail(WebError e) { return core::unexpected(e); }

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool is_visible_ascii(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

// Expects a lower-case name without trailing dots, as check_public_url prepares it: the suffix
// test is exact, and "printer.local." would miss the ".local" entry.
bool is_blocked_host(std::string_view host) {
  static constexpr std::array<std::string_view, 9> kLocalSuffixes = {
      ".localhost", ".local", ".internal", ".lan", ".home", ".corp", ".intranet", ".home.arpa", ".localdomain"};
  // The search for a dot comes first, so an empty host is blocked before host.front() could be
  // evaluated on it. Single-label names such as "router" are blocked by the same test.
  if (host.find('.') == std::string_view::npos || host.front() == '.' || host.find("..") != std::string_view::npos ||
      host == "localhost")
    return true;
  for (auto suffix : kLocalSuffixes)
    if (ends_with(host, suffix)) return true;
  const std::string_view last = host.substr(host.rfind('.') + 1);
  if (last.empty()) return false;
  for (char c : last)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Takes a type already reduced by media_type, since the comparison is exact. The empty entry in
// kPage lets a page through when the server sent no content type; an image needs a listed type.
bool accepted_type(ReadKind kind, std::string_view type) {
  static constexpr std::array<std::string_view, 6> kPage = {"",        "text/html",
                                                            "text/plain", "text/xml",
                                                            "application/xhtml+xml", "application/xml"};
  static constexpr std::array<std::string_view, 6> kImage = {"image/png", "image/jpeg", "image/jpg",
                                                             "image/gif", "image/webp", "image/svg+xml"};
  for (auto t : kind == ReadKind::Page ? kPage : kImage)
    if (t == type) return true;
  return false;
}

// One response as it arrives: the head of the last response (a proxy or "100 Continue" head is
// replaced by the next), then the body up to the cap.
struct Transfer {
  long status = 0;
  std::string location;
  bool has_location = false;
  std::string content_type;
  bool has_content_type = false;
  // The body does not grow past this, so cap minus body.size() in on_body cannot wrap around.
  std::size_t cap = 0;
  std::string body;
  bool truncated = false;
  bool stop_at_head = false;  // no body wanted: a redirect or a refused status
  bool wrong_type = false;    // a kind the read does not take: its body is not read either
  ReadKind kind = ReadKind::Page;
  Clock::time_point deadline;
};

// libcurl aborts the transfer on any return other than size * count, so skipped lines still report
// their full length. Of repeated location or content-type lines in one head, the first wins.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    t.location.clear();
    t.has_location = false;
    t.content_type.clear();
    t.has_content_type = false;
    // "HTTP/1.1 404 Not Found" has its first space at index 8, so the three characters from index
    // 9 give 404. A line without a space gives 0, which on_body treats as a refused status.
    const auto sp = line.find(' ');
    t.status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  const std::string name = core::ascii_lower(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (name == "location" && !t.has_location) {
    t.has_location = true;
    // The one-byte mark stands for a location that was sent but is unusable. It cannot collide
    // with a real value, because is_visible_ascii rejects 0x01.
    t.location = is_visible_ascii(value) ? std::string(value) : std::string("\x01");
  } else if (name == "content-type" && !t.has_content_type) {
    t.has_content_type = true;
    t.content_type = is_visible_ascii(value) ? std::string(value) : std::string();
  }
  return size * count;
}

// Returning less than n makes libcurl stop with CURLE_WRITE_ERROR, so the three early exits set a
// flag first for fetch to recognise.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t.status < 200 || t.status > 299) {
    t.stop_at_head = true;
    return 0;  // the body of a redirect or an error is not read
  }
  if (t.body.empty() && !accepted_type(t.kind, media_type(t.content_type))) {
    t.wrong_type = true;
    t.stop_at_head = true;
    return 0;
  }
  // With a cap of 1,000 and 900 bytes stored, a chunk of 300 adds 100 and marks truncation. A body
  // that ends exactly at the cap is not marked.
  const std::size_t room = t.cap - t.body.size();
  if (n > room) {
    t.body.append(data, room);
    t.truncated = true;
    return 0;
  }
  t.body.append(data, n);
  return n;
}

// A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK, which fetch reports as
// Timeout.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<Transfer*>(user);
  return Clock::now() >= t.deadline ? 1 : 0;
}

// The route of one hop, resolved on a thread of its own so that the deadline holds while the
// system resolver waits.
core::Result<core::Route, WebError> route_before(std::shared_ptr<const core::Network> network, const std::string& host,
                                                 std::uint16_t port, Clock::time_point deadline) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    core::Result<core::Route, core::NetworkError> result = core::unexpected(core::NetworkError::Unresolved);
  };
  // Ownership is shared because the detached thread may outlive this call: after a timeout it
  // still locks the mutex and stores its result. For the same reason the lambda captures network,
  // host and port by value.
  auto shared = std::make_shared<Shared>();
  std::thread([shared, network, host, port] {
    auto r = network->route(host, port);
    std::lock_guard lock(shared->m);
    shared->result = std::move(r);
    shared->done = true;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->m);
  // The predicate is tested before waiting, so a result stored before the lock was taken is not
  // missed.
  if (!shared->cv.wait_until(lock, deadline, [&] { return shared->done; })) return fail(WebError::Timeout);
  if (!shared->result) {
    return fail(shared->result.error() == core::NetworkError::Blocked ? WebError::Blocked : WebError::Unreachable);
  }
  return std::move(*shared->result);
}

}  // namespace

// The enumerator's numeric value is the index, so the strings must stay in the order of WebError
// and a new enumerator needs an entry here.
std::string_view web_error_code(WebError e) noexcept {
  static constexpr std::array<std::string_view, 12> kCodes = {
      "web.url_invalid", "web.blocked",   "web.unreachable", "web.timeout",
      "web.not_found",   "web.refused",   "web.not_text",    "web.redirects",
      "web.robots",      "web.empty",     "social.login_required", "social.target_invalid"};
  return kCodes[static_cast<std::size_t>(e)];
}

std::string media_type(std::string_view content_type) {
  std::string_view t = content_type.substr(0, content_type.find(';'));
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return core::ascii_lower(t);
}

// Handles both the caller's text and redirect targets. UrlInvalid covers the form of the address,
// including credentials and ports; Blocked means the host is not an acceptable public name.
core::Result<CheckedUrl, WebError> check_public_url(std::string_view text) {
  if (!core::is_valid_utf8(text)) return fail(WebError::UrlInvalid);
  const std::string_view trimmed = core::trim_white_space(text);
  if (trimmed.empty() || trimmed.size() > 2000) return fail(WebError::UrlInvalid);
  // Inner white space and control characters are refused before parsing, because URL parsers
  // commonly strip tabs and line breaks, and the address checked would then differ from the text
  // given.
  for (std::size_t i = 0; i < trimmed.size();) {
    const char32_t c = core::next_scalar(trimmed, i);
    if (core::is_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return fail(WebError::UrlInvalid);
  }
  std::string input(trimmed);
  if (input.find("://") == std::string::npos) input = "https://" + input;
  auto url = core::parse_url(input);
  if (!url) return fail(WebError::UrlInvalid);
  if (url->scheme == "http") {
    url->scheme = "https";
    if (url->port == 443) url->port.reset();
  }
  if (!url->username.empty() || !url->password.empty()) return fail(WebError::UrlInvalid);
  // An explicit port other than 443 is refused even after the upgrade from http, so an http
  // address with port 8080 ends here.
  if (url->port && *url->port != 443) return fail(WebError::UrlInvalid);
  url->port.reset();
  url->fragment.reset();
  if (url->host_kind != core::HostKind::Domain || url->host.empty()) return fail(WebError::Blocked);
  std::string host = url->host;
  while (!host.empty() && host.back() == '.') host.pop_back();
  host = core::ascii_lower(host);
  if (host.empty() || is_blocked_host(host)) return fail(WebError::Blocked);
  // The request goes to the normalised name too, so that the connection's pin (made for that
  // name) always applies and the HTTP client never resolves a name of its own.
  url->host = host;
  return CheckedUrl{std::move(*url), std::move(host)};
}

// A pass of the loop either returns or replaces `checked` with the redirect target. The deadline
// is absolute, so time spent on resolving and on earlier hops shortens what later steps get.
core::Result<FetchedPage, WebError> fetch(std::string_view text, const FetchOptions& options, ReadKind kind,
                                          Clock::time_point deadline) {
  auto checked = check_public_url(text);
  if (!checked) return fail(checked.error());
  const auto net = options.network ? options.network : core::Network::system();
  const std::size_t cap = kind == ReadKind::Page ? options.max_bytes : std::max(options.max_bytes, kImageCapFloor);

  for (int hop = 0;; ++hop) {
    const std::uint16_t port = checked->url.port_or_default();
    auto route = route_before(net, checked->host, port, deadline);
    if (!route) return fail(route.error());

    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return fail(WebError::Unreachable);
    core::CurlRoute keep;
    // A new Transfer for each hop keeps the flags and headers of a redirect out of the next
    // response.
    Transfer t;
    t.cap = cap;
    t.kind = kind;
    t.deadline = deadline;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // libcurl reads a timeout of 0 as no limit, so an exhausted deadline has to return before the
    // options are set. The cast drops fractions: 0.6 ms left counts as 0.
    if (left <= 0) return fail(WebError::Timeout);
    // libcurl does not copy the header list, so it has to live until curl_easy_perform returns.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    for (const std::string& h : {std::string("Accept: ") + (kind == ReadKind::Page ? kPageAccept : kImageAccept),
                          std::string("Accept-Language: fa,en;q=0.8")}) {
      curl_slist* next = curl_slist_append(headers.get(), h.c_str());
      // On null the old list is still owned by `headers` and gets freed. On success the old
      // pointer is released before the reset, which would otherwise free the list just extended.
      if (next == nullptr) return fail(WebError::Unreachable);
      headers.release();
      headers.reset(next);
    }
    const std::string href = checked->url.href();
    CURL* e = easy.get();
    // The chain stops at the first option that fails, so a transfer does not start half
    // configured, for instance without its time limits. The progress callback runs only with
    // NOPROGRESS at 0.
    bool ok = net->apply(e, *route, keep) && curl_easy_setopt(e, CURLOPT_URL, href.c_str()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(kConnectTimeoutMs, left)) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left)) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_WRITEDATA, &t) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (!ok) return fail(WebError::Unreachable);

    const CURLcode rc = curl_easy_perform(e);
    // A write error with a flag set is a deliberate stop, and the response is then judged by its
    // status. Without this test a redirect that carries a body would end as Unreachable.
    const bool cut_by_us = rc == CURLE_WRITE_ERROR && (t.truncated || t.stop_at_head);
    if (rc != CURLE_OK && !cut_by_us) {
      if (rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_ABORTED_BY_CALLBACK || Clock::now() >= deadline)
        return fail(WebError::Timeout);
      return fail(WebError::Unreachable);
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (is_redirect(status)) {
      if (hop == kMaxRedirects) return fail(WebError::Redirects);
      if (!t.has_location || t.location == "\x01") return fail(WebError::Unreachable);
      auto joined = core::parse_url(t.location, checked->url);
      if (!joined) return fail(WebError::UrlInvalid);
      // The joined address passes the full check again, so a redirect to plain http is upgraded
      // and one to a blocked name fails.
      auto next = check_public_url(joined->href());
      if (!next) return fail(next.error());
      checked = std::move(next);
      continue;
    }
    if (status < 200 || status > 299) {
      if (status == 401 || status == 403 || status == 429 || status == 451) return fail(WebError::Refused);
      if (status == 404 || status == 410) return fail(WebError::NotFound);
      return fail(WebError::Unreachable);
    }
    // on_body does not run for an empty response, so the type is tested here as well.
    if (t.wrong_type || !accepted_type(kind, media_type(t.content_type))) return fail(WebError::NotText);
    FetchedPage page;
    page.url = checked->url;
    page.status = static_cast<std::uint16_t>(status);
    page.content_type = t.content_type;
    if (kind == ReadKind::Image) {
      if (t.truncated || t.body.empty()) return fail(WebError::NotText);
      page.bytes = std::move(t.body);
    } else {
      page.truncated = t.truncated;
      page.text = decode_body(t.body, t.content_type, t.truncated);
    }
    return page;
  }
}

// The deadline is fixed once here, so options.timeout bounds all hops together, not each request.
core::Result<FetchedPage, WebError> fetch_page(std::string_view url, const FetchOptions& options) {
  return fetch(url, options, ReadKind::Page, Clock::now() + options.timeout);
}

core::Result<FetchedPage, WebError> fetch_image(std::string_view url, const FetchOptions& options) {
  return fetch(url, options, ReadKind::Image, Clock::now() + options.timeout);
}

}  // namespace webread
