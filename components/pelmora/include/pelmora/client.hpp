#pragma once
// The cloud client core: the server origin and id rules, the opened client of one command, the URL
// builders of the service's path families and the sending primitives.
//
// The sending functions are blocking work: they run the transfer on the calling thread and return
// with its outcome, so a cloud call runs as one job on the runtime's blocking pool
// (`core::Runtime::run_blocking`), never on the main loop. Running the transfer in place means a
// call never waits for another job of the same pool, which could otherwise deadlock a busy pool.
// Nothing is ever retried; every failure comes back at once as a ClientErrorKind.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/try.hpp"
#include "json/engine.hpp"
#include "pelmora/errors.hpp"
#include "pelmora/http.hpp"

namespace core {
class Runtime;
}

namespace pelmora {

template <class T>
using ClientResult = core::Result<T, ClientErrorKind>;

// The configured server address as an origin ("https://host[:port]", never a trailing "/"): https,
// or http for a loopback host; no credentials, path "/" only, no query, no fragment. Else kind 0.
ClientResult<std::string> parse_server_origin(std::string_view address);

// 1 to 100 bytes of ASCII letters, digits, "-", ".", ":" and "_", and neither "." nor "..".
bool is_valid_cloud_id(std::string_view id) noexcept;

// The opened client of one command. Never stored; dropped when the command ends. Not changed after
// opening (apart from `via`, set before it is handed on), so concurrent requests may share it.
struct CloudClient {
  std::string origin;
  std::string tenant_id;
  std::string business_id;
  std::string user_id;
  std::string token;  // the session's bearer token: a secret, never logged
  std::shared_ptr<const HttpClient> http;
  std::optional<std::string> via;  // absent or "assistant"; sent as "X-Pelmora-Via"
};

// From this call on, sessions opened on the program's runtime (`core::Runtime::global()`) share one
// HTTP client per profile and so keep their connections between commands. The programs call it at
// start; without it every session has a client of its own.
void share_session_clients();

// Builds the HTTP client, confirms the token with GET "/api/session" and returns the client with
// the signed-in person's id. `profile` is the cloud profile except in tests.
ClientResult<CloudClient> open_cloud_session(core::Runtime& runtime, std::string token, std::string_view server,
                                             std::string_view tenant_id, std::string_view business_id,
                                             const HttpProfile& profile = cloud_profile());

// URL builders: plain concatenation, nothing escaped; ids are checked before they get here.
std::string api_url(const CloudClient& c, std::string_view path);
std::string me_api_url(const CloudClient& c, std::string_view path);
std::string tenant_api_url(const CloudClient& c, std::string_view path);
std::string business_api_url(const CloudClient& c, std::string_view path);
// No URL unless both ids pass is_valid_cloud_id.
std::optional<std::string> brand_api_url(const CloudClient& c, std::string_view tenant_id, std::string_view brand_id,
                                         std::string_view path);
std::string usage_api_url(const CloudClient& c, std::string_view path);
std::string workspace_api_url(const CloudClient& c, std::string_view path);
std::string marketing_api_url(const CloudClient& c, std::string_view path);
std::string brain_api_url(const CloudClient& c, std::string_view suffix);  // suffix empty or "/..."
std::string brain_path_url(const CloudClient& c, std::string_view path);
std::string documents_api_url(const CloudClient& c, std::string_view suffix);
std::string knowledge_api_url(const CloudClient& c, std::string_view suffix);
std::string templates_api_url(const CloudClient& c, std::string_view suffix);
std::string brand_book_url(const CloudClient& c);
std::string fix_memory_url(const CloudClient& c);

struct SentAnswer {
  std::uint16_t status = 0;
  std::string body;  // at most 1 MiB
  std::string path;  // the request URL's path, for the failed-answer log line
};

struct RawAnswer {
  std::optional<std::string> code;  // the error body's "code", as it stands
  std::uint16_t status = 0;         // never 401
  std::string body;
};

// POST, PUT, DELETE and PATCH get a fresh "idempotency-key" (a version-4 UUID) unless the request
// already has one; other methods get none.
HttpRequest add_idempotency_key(HttpRequest request);

// Adds "X-Pelmora-Via" (when set), "Authorization" (sensitive) and "X-Business-Id" after the
// headers the caller set, then the idempotency key, and sends. A header value with a byte outside
// 0x20..0x7E and tab, or a URL that does not parse, fails with kind 8 before anything is sent.
ClientResult<SentAnswer> send_with_auth(const CloudClient& c, HttpRequest request);
// The body of a 2xx answer; any other status mapped by failed_answer_kind.
ClientResult<std::string> client_error_from_response(const CloudClient& c, HttpRequest request);
// The 2xx body read as exactly one JSON value (depth at most 128); else kind 10.
ClientResult<nlohmann::json> send_and_read_json(const CloudClient& c, HttpRequest request);
// The 2xx body read straight into one record through the record engine; else kind 10.
template <class T>
ClientResult<T> send_and_read_typed(const CloudClient& c, HttpRequest request) {
  auto body = PELMORA_TRY(client_error_from_response(c, std::move(request)));
  auto record = pjson::from_text<T>(body, pjson::Mode::Bytes);
  if (!record) return core::unexpected(ClientErrorKind::InvalidResponse);
  return std::move(*record);
}
// Status, code and body for callers that judge the status themselves; 401 is kind 1.
ClientResult<RawAnswer> send_raw(const CloudClient& c, HttpRequest request);

// The new revision of a revision-guarded write: the answer's "id" equals `expected_id`, it belongs
// to the client's brand, and "revision" is an integer above `previous` within 1..2147483647.
ClientResult<std::uint64_t> read_revision_answer(const CloudClient& c, const nlohmann::json& answer,
                                                 std::string_view expected_id, std::uint64_t previous);
// The record's "tenant_id" and "business_id" are strings equal to the client's.
bool belongs_to_current_brand(const CloudClient& c, const nlohmann::json& record);

// "%Y-%m-%dT%H:%M:%S+00:00" in UTC, fractions of a second dropped.
std::string format_utc_time(std::chrono::sys_time<std::chrono::seconds> time);

}  // namespace pelmora
