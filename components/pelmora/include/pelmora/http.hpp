#pragma once
// The HTTP layer of the cloud client, over libcurl. A profile fixes the user agent, the two
// time-outs and the body cap; TLS is always verified and redirects are never followed. One client
// keeps one share (DNS cache, TLS sessions) and its idle connections for all its requests. `send`
// hands a request to the runtime's blocking pool; `perform` runs it on a thread that may block.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace core {
class Runtime;
}

namespace pelmora {

struct HttpProfile {
  std::string user_agent;  // empty: no User-Agent header at all
  // 0: no limit of its own; the total time-out then bounds connecting too.
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds total_timeout{0};  // connecting, sending, waiting and reading the whole body
  std::size_t body_cap = 0;                    // most bytes of a (decoded) answer body
  bool compressed = true;                      // ask for and decode compressed answers
  // An additional trust root (a test CA). Verification itself cannot be switched off.
  std::optional<std::filesystem::path> ca_file;
  friend bool operator==(const HttpProfile&, const HttpProfile&) = default;
};

// The cloud service's profile: "PelmoraStudio/0.1.0", 10 s to connect, 45 s in all, 1 MiB of body.
HttpProfile cloud_profile();

inline constexpr std::size_t kCloudBodyCap = 1048576;

// The object store's upload tickets: no User-Agent, 10 s to connect, 600 s in all, no compressed
// answers. An upload reads no answer body (ReadBody::Never), so no body cap applies.
HttpProfile ticket_profile();

struct HttpHeader {
  std::string name;
  std::string value;
  bool sensitive = false;  // never shown in debug output
};

// One part of a multipart/form-data body.
struct HttpFormPart {
  std::string name;
  std::string data;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;  // none: the part goes without a Content-Type line
};

// Which answers' bodies the caller reads. A body that is not read is not received at all: the
// transfer ends once the answer's head is in, the connection is dropped, and no cap applies to it
// (an answer of any size gives its status). A body that is read is held to the profile's cap.
enum class ReadBody : std::uint8_t {
  Always,     // every answer's body
  OnSuccess,  // the body of a 2xx answer only; other statuses come with an empty body
  Never,      // only the status counts
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> query;  // form-encoded into the URL's query
  std::vector<HttpHeader> headers;                         // sent in this order
  std::string body;
  // When not empty: the body instead of `body`, sent as multipart/form-data with its parts in this
  // order and its own content type (a request with both, or with a Content-Type header, is refused).
  std::vector<HttpFormPart> form;
  ReadBody read_body = ReadBody::Always;
  // The whole request's time-out in place of the profile's (a long poll that the server holds).
  std::optional<std::chrono::milliseconds> total_timeout;
  // Once this holds true, the transfer ends as a transport failure within about a second (a
  // background loop that stops with the program).
  std::shared_ptr<const std::atomic<bool>> cancel;

  HttpRequest() = default;
  HttpRequest(std::string m, std::string u) : method(std::move(m)), url(std::move(u)) {}

  HttpRequest& header(std::string name, std::string value, bool sensitive = false);
  // Header names compare without regard to ASCII case.
  bool has_header(std::string_view name) const noexcept;
  const HttpHeader* find_header(std::string_view name) const noexcept;
};

enum class HttpFailure : std::uint8_t {
  Unfinished,  // the request cannot be finished: bad method, URL, header name or value
  Transport,   // connection failure, time-out, sending or reading error
  Oversized,   // a body that is read passes the cap, announced or counted
};

struct HttpAnswer {
  std::uint16_t status = 0;
  std::string body;
  std::string path;  // the path of the request URL, without query and fragment
  // The final answer's header lines, in the order received; values without surrounding blanks.
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header of that name (any ASCII case), or null.
  const std::string* header(std::string_view name) const noexcept;
};

// A header value the client may send: bytes 0x20 to 0x7E and tab only (no CR, LF, NUL, DEL or
// byte above 0x7E), so no value can end a header early or smuggle another one in.
bool is_valid_header_value(std::string_view value) noexcept;
// A header name or method: one or more token characters.
bool is_http_token(std::string_view name) noexcept;

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" as they are, space as "+",
// every other byte as %XX.
std::string encode_query(const std::vector<std::pair<std::string, std::string>>& pairs);

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  // No value when libcurl cannot give a connection share.
  static std::shared_ptr<HttpClient> create(core::Runtime& runtime, HttpProfile profile);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpProfile& profile() const noexcept { return profile_; }

  // Runs the request on the blocking pool.
  std::future<core::Result<HttpAnswer, HttpFailure>> send(HttpRequest request) const;
  // Runs the request on the calling thread (which must be allowed to block).
  core::Result<HttpAnswer, HttpFailure> perform(const HttpRequest& request) const;

 private:
  struct Share;
  HttpClient(core::Runtime& runtime, HttpProfile profile, std::unique_ptr<Share> share);
  core::Runtime& runtime_;
  HttpProfile profile_;
  std::unique_ptr<Share> share_;
};

}  // namespace pelmora
