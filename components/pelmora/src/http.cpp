#include "pelmora/http.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <charconv>
#include <mutex>
#include <vector>

#include "ascii.hpp"
#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "pelmora/url.hpp"

namespace pelmora {
namespace {

constexpr std::string_view kLogTarget = "studio_pelmora::client";
// Hosts that never go through a proxy: a plain-http loopback origin must not hand its bearer token
// to a proxy named in the environment.
constexpr const char* kNoProxy = "localhost,127.0.0.0/8,::1";

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

struct Transfer {
  std::size_t cap = 0;
  ReadBody read_body = ReadBody::Always;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // of the answer head being read
  std::uint16_t status = 0;  // of the answer head being read
  bool oversized = false;
  bool head_done = false;     // the empty line after the answer head was seen
  bool ended_at_head = false;  // the transfer was ended on purpose: the body is not read

  bool reads_body() const {
    switch (read_body) {
      case ReadBody::Always: return true;
      case ReadBody::OnSuccess: return status >= 200 && status <= 299;
      case ReadBody::Never: return false;
    }
    return true;
  }
};

// The status of an answer's first line ("HTTP/1.1 401 Unauthorized", "HTTP/2 200"); 0 when it
// has none.
std::uint16_t status_of(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view rest = line.substr(space + 1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), value);
  if (ec != std::errc() || end != rest.data() + 3 || value < 100 || value > 999) return 0;
  return static_cast<std::uint16_t>(value);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A "Name: value" line of the answer head; folded continuation lines and lines without a colon
// are not kept.
void keep_header(Transfer& t, std::string_view line) {
  if (line.empty() || line.front() == ' ' || line.front() == '\t') return;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  t.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t->body.clear();  // a new answer head (after an interim 1xx answer)
    t->headers.clear();
    t->head_done = false;
    t->status = status_of(line);
    return n;
  }
  // Lines after the head are the trailers of a chunked body: they announce nothing.
  if (t->head_done) return n;
  if (line == "\r\n" || line == "\n") {
    t->head_done = true;
    // A final answer whose body is not read ends here: its status is all the caller needs.
    if (t->status >= 200 && !t->reads_body()) {
      t->ended_at_head = true;
      return 0;
    }
    return n;
  }
  keep_header(*t, line);
  if (!t->reads_body()) return n;
  constexpr std::string_view kName = "content-length:";
  if (line.size() > kName.size() && core::ascii_iequals(line.substr(0, kName.size()), kName)) {
    std::string_view v = line.substr(kName.size());
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    std::uint64_t length = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), length);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && length > t->cap)) {
      t->oversized = true;
      return 0;  // refused before any byte of the body is read
    }
    if (ec == std::errc()) t->body.reserve(static_cast<std::size_t>(length));
  }
  return n;
}

// Non-zero ends the transfer (CURLE_ABORTED_BY_CALLBACK): the request's cancel flag is set.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->body.size() + n > t->cap) {
    t->oversized = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

struct MimeFree {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using Mime = std::unique_ptr<curl_mime, MimeFree>;

// The multipart/form-data body of the parts, in their order. A part with neither file name nor
// content type (a text field) goes without a Content-Type line.
Mime attach_form(CURL* easy, const std::vector<HttpFormPart>& parts) {
  Mime mime(curl_mime_init(easy));
  if (!mime) return nullptr;
  for (const auto& p : parts) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    const bool ok = part != nullptr && curl_mime_name(part, p.name.c_str()) == CURLE_OK &&
                    curl_mime_data(part, p.data.data(), p.data.size()) == CURLE_OK &&
                    (!p.filename || curl_mime_filename(part, p.filename->c_str()) == CURLE_OK) &&
                    (!p.content_type || curl_mime_type(part, p.content_type->c_str()) == CURLE_OK);
    if (!ok) return nullptr;
  }
  if (curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime.get()) != CURLE_OK) return nullptr;
  return mime;
}

}  // namespace

HttpProfile cloud_profile() {
  HttpProfile p;
  p.user_agent = "PelmoraStudio/0.1.0";
  p.connect_timeout = std::chrono::seconds(10);
  p.total_timeout = std::chrono::seconds(45);
  p.body_cap = kCloudBodyCap;
  p.compressed = true;
  return p;
}

HttpProfile ticket_profile() {
  HttpProfile p;
  p.connect_timeout = std::chrono::seconds(10);
  p.total_timeout = std::chrono::seconds(600);
  p.body_cap = 0;
  p.compressed = false;
  return p;
}

const std::string* HttpAnswer::header(std::string_view name) const noexcept {
  for (const auto& [k, v] : headers)
    if (core::ascii_iequals(k, name)) return &v;
  return nullptr;
}

HttpRequest& HttpRequest::header(std::string name, std::string value, bool sensitive) {
  headers.push_back(HttpHeader{std::move(name), std::move(value), sensitive});
  return *this;
}

const HttpHeader* HttpRequest::find_header(std::string_view name) const noexcept {
  for (const auto& h : headers)
    if (core::ascii_iequals(h.name, name)) return &h;
  return nullptr;
}

bool HttpRequest::has_header(std::string_view name) const noexcept { return find_header(name) != nullptr; }

bool is_valid_header_value(std::string_view value) noexcept {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b <= 0x7E))) return false;
  }
  return true;
}

bool is_http_token(std::string_view name) noexcept {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = ascii::is_alnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

std::string encode_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  auto put = [&out](std::string_view s) {
    for (char c : s) {
      const auto b = static_cast<unsigned char>(c);
      if (ascii::is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
        out.push_back(c);
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        ascii::append_escape(out, b);
      }
    }
  };
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out.push_back('&');
    put(k);
    out.push_back('=');
    put(v);
  }
  return out;
}

// The client's share holds the DNS cache and the TLS sessions, which libcurl guards with the lock
// callbacks below. Live connections are not put in the share: libcurl does not support a shared
// connection cache in concurrent threads (its pruning runs through one internal handle without
// a lock). Instead each easy handle keeps its own connections, and a finished handle waits in
// `idle` for the next request, so connections are still reused while a handle is only ever used
// by one thread at a time.
struct HttpClient::Share {
  static constexpr std::size_t kMaxIdle = 8;
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_mutex;
  std::vector<CURL*> idle;
  ~Share() {
    for (CURL* easy : idle) curl_easy_cleanup(easy);  // before the share they are attached to
    if (handle != nullptr) curl_share_cleanup(handle);
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }
  CURL* take() {
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        CURL* easy = idle.back();
        idle.pop_back();
        return easy;
      }
    }
    return curl_easy_init();
  }
  // Options are reset (nothing points into the finished request any more); connections stay.
  void give_back(CURL* easy) {
    curl_easy_reset(easy);
    {
      std::lock_guard lock(idle_mutex);
      if (idle.size() < kMaxIdle) {
        idle.push_back(easy);
        return;
      }
    }
    curl_easy_cleanup(easy);
  }
};

std::shared_ptr<HttpClient> HttpClient::create(core::Runtime& runtime, HttpProfile profile) {
  global_init();
  auto share = std::make_unique<Share>();
  share->handle = curl_share_init();
  if (share->handle == nullptr) return nullptr;
  bool ok = curl_share_setopt(share->handle, CURLSHOPT_LOCKFUNC, &Share::lock) == CURLSHE_OK &&
            curl_share_setopt(share->handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock) == CURLSHE_OK &&
            curl_share_setopt(share->handle, CURLSHOPT_USERDATA, share.get()) == CURLSHE_OK &&
            curl_share_setopt(share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) return nullptr;
  return std::shared_ptr<HttpClient>(new HttpClient(runtime, std::move(profile), std::move(share)));
}

HttpClient::HttpClient(core::Runtime& runtime, HttpProfile profile, std::unique_ptr<Share> share)
    : runtime_(runtime), profile_(std::move(profile)), share_(std::move(share)) {}

HttpClient::~HttpClient() = default;

std::future<core::Result<HttpAnswer, HttpFailure>> HttpClient::send(HttpRequest request) const {
  auto self = shared_from_this();
  return runtime_.run_blocking([self, request = std::move(request)] { return self->perform(request); });
}

core::Result<HttpAnswer, HttpFailure> HttpClient::perform(const HttpRequest& request) const {
  using core::unexpected;
  // Finish the request: everything is checked before a connection is made.
  if (!is_http_token(request.method)) return unexpected(HttpFailure::Unfinished);
  auto url = parse_url(request.url);
  if (!url) return unexpected(HttpFailure::Unfinished);
  url->fragment.reset();
  if (!request.query.empty()) {
    std::string q = url->query.value_or("");
    if (!q.empty()) q.push_back('&');
    q += encode_query(request.query);
    url->query = std::move(q);
  }
  SList headers;
  bool has_content_type = false;
  for (const auto& h : request.headers) {
    if (!is_http_token(h.name) || !is_valid_header_value(h.value)) return unexpected(HttpFailure::Unfinished);
    if (core::ascii_iequals(h.name, "content-type")) has_content_type = true;
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    if (!headers.add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
      return unexpected(HttpFailure::Unfinished);
  }
  const bool form = !request.form.empty();
  if (form && (has_content_type || !request.body.empty())) return unexpected(HttpFailure::Unfinished);
  // No default Accept, no Expect: 100-continue, and no guessed form content type (a multipart
  // body keeps the one libcurl gives it, with its boundary).
  if (!headers.add("Accept:") || !headers.add("Expect:") ||
      (!has_content_type && !form && !headers.add("Content-Type:")))
    return unexpected(HttpFailure::Unfinished);

  Transfer transfer;
  Mime mime;
  CURL* easy = share_->take();
  if (easy == nullptr) return unexpected(HttpFailure::Unfinished);
  // Declared after the headers, the transfer and the form: the handle is reset before they go.
  const auto give_back = [this](CURL* e) { share_->give_back(e); };
  std::unique_ptr<CURL, decltype(give_back)> guard(easy, give_back);

  transfer.cap = profile_.body_cap;
  transfer.read_body = request.read_body;
  const std::string href = url->href();
  const bool is_get = request.method == "GET";
  const bool is_head = request.method == "HEAD";
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, href.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOPROXY, kNoProxy) == CURLE_OK &&
            // A proxy's own answer to CONNECT is not the server's answer head.
            curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SHARE, share_->handle) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(profile_.connect_timeout.count())) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                             static_cast<long>(request.total_timeout.value_or(profile_.total_timeout).count())) ==
                CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  // Without a user agent of the profile the option stays unset: libcurl then sends no such header.
  if (ok && !profile_.user_agent.empty())
    ok = curl_easy_setopt(easy, CURLOPT_USERAGENT, profile_.user_agent.c_str()) == CURLE_OK;
  if (ok && profile_.compressed) ok = curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK;
  // libcurl asks the progress callback at least once a second, also while the server is silent.
  if (ok && request.cancel)
    ok = curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_XFERINFODATA, request.cancel.get()) == CURLE_OK;
  if (ok && profile_.ca_file) ok = curl_easy_setopt(easy, CURLOPT_CAINFO, profile_.ca_file->c_str()) == CURLE_OK;
  if (ok && is_head) {
    ok = curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
  } else if (ok && form) {
    mime = attach_form(easy, request.form);
    ok = mime != nullptr;
    if (ok && request.method != "POST")
      ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
  } else if (ok && (!is_get || !request.body.empty())) {
    ok = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) ==
             CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
    if (ok && request.method != "POST")
      ok = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
  }
  if (!ok) return unexpected(HttpFailure::Unfinished);

  const CURLcode rc = curl_easy_perform(easy);
  if (transfer.oversized) return unexpected(HttpFailure::Oversized);
  if (transfer.ended_at_head) {
    HttpAnswer answer;
    answer.status = transfer.status;
    answer.path = std::move(url->path);
    answer.headers = std::move(transfer.headers);
    return answer;
  }
  if (rc != CURLE_OK) {
    // Neither the URL nor any header value is written: only the method and libcurl's reason.
    core::log::warn(kLogTarget, "cloud {} request failed: {}", request.method, curl_easy_strerror(rc));
    return unexpected(HttpFailure::Transport);
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  HttpAnswer answer;
  answer.status = static_cast<std::uint16_t>(status);
  answer.body = std::move(transfer.body);
  answer.path = std::move(url->path);
  answer.headers = std::move(transfer.headers);
  return answer;
}

}  // namespace pelmora
