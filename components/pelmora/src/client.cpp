/*
 * Opens a session with the cloud server, builds its URLs and sends its requests.
 * open_cloud_session checks the address and ids, gets an HTTP client and asks the server who the
 * token belongs to before it hands out a CloudClient. Requests then pass through layers:
 * send_with_auth adds the headers and sends, client_error_from_response turns a non-2xx status
 * into an error, and send_and_read_json parses the body. send_raw branches off after the first
 * layer for callers that need the status themselves.
 */
#include "pelmora/client.hpp"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "answers.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"
#include "pelmora/url.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

// An oversized answer did come from a server, so it counts as a bad answer; the other transport
// failures count as the service being out of reach.
ClientErrorKind kind_of(HttpFailure f) {
  return f == HttpFailure::Oversized ? K::InvalidResponse : K::Unavailable;
}

// Relaxed order is enough because the flag publishes no other data; the shared table has its own
// mutex.
std::atomic<bool> g_share_session_clients{false};

// Once the program asks for it, sessions on its own runtime share one HTTP client per profile, so
// that the DNS cache, TLS sessions and open connections outlive each command's session. The table
// lives as long as that runtime (never destroyed); otherwise each session has a client of its own.
std::shared_ptr<const HttpClient> session_http_client(core::Runtime& runtime, const HttpProfile& profile) {
  // Sharing is limited to the global runtime because the table is never destroyed: a client cached
  // for another runtime would stay in it after that runtime was gone.
  if (!g_share_session_clients.load(std::memory_order_relaxed) || &runtime != &core::Runtime::global())
    return HttpClient::create(runtime, profile);
  struct Shared {
    std::mutex mutex;
    std::vector<std::pair<HttpProfile, std::shared_ptr<const HttpClient>>> clients;
  };
  static Shared* shared = new Shared;
  // The lock is held through the creation below, so two threads that ask for the same new profile
  // get one client and not two.
  std::lock_guard lock(shared->mutex);
  for (const auto& [known, client] : shared->clients)
    if (known == profile) return client;
  std::shared_ptr<const HttpClient> client = HttpClient::create(runtime, profile);
  // A failed creation is not stored, so the next session with this profile tries again.
  if (client) shared->clients.emplace_back(profile, client);
  return client;
}

}  // namespace

// Accepts https, or http to a loopback host, with nothing beyond the origin: a user name,
// password, query, fragment or path such as "/app" is refused. The result comes from the parsed
// URL and not from the input text, so the URL builders can append to it directly.
ClientResult<std::string> parse_server_origin(std::string_view address) {
  auto url = parse_url(address);
  if (!url) return unexpected(K::InvalidOrigin);
  if (url->scheme != "https" && !(url->scheme == "http" && is_loopback_host(*url))) return unexpected(K::InvalidOrigin);
  if (url->host.empty() || !url->username.empty() || !url->password.empty() || url->path != "/" || url->query ||
      url->fragment)
    return unexpected(K::InvalidOrigin);
  return url->origin();
}

// Affects sessions opened afterwards; a session that is already open keeps the client it has.
// Nothing here turns sharing off again.
void share_session_clients() { g_share_session_clients.store(true, std::memory_order_relaxed); }

// Bad ids are reported with the same InvalidOrigin as a bad address, before anything is sent. The
// ids are checked here once, and the URL builders rely on that when they put them into paths.
ClientResult<CloudClient> open_cloud_session(core::Runtime& runtime, std::string token, std::string_view server,
                                             std::string_view tenant_id, std::string_view business_id,
                                             const HttpProfile& profile) {
  auto origin = parse_server_origin(server);
  if (!origin) return unexpected(origin.error());
  if (!is_valid_cloud_id(tenant_id) || !is_valid_cloud_id(business_id)) return unexpected(K::InvalidOrigin);
  auto http = session_http_client(runtime, profile);
  if (!http) return unexpected(K::Unavailable);
  // The user id is still empty here. The session request needs the token, the ids and the HTTP
  // client, and its answer supplies the user id.
  CloudClient client{std::move(*origin), std::string(tenant_id), std::string(business_id), {}, std::move(token),
                     std::move(http), std::nullopt};
  auto body = client_error_from_response(client, HttpRequest("GET", client.origin + "/api/session"));
  if (!body) return unexpected(body.error());
  auto session = read_session(*body);
  if (!session) return unexpected(K::InvalidResponse);
  // The server can answer with a 2xx status and still say that nobody is signed in, so the status
  // alone does not prove the session.
  if (!session->authenticated || !is_valid_cloud_id(session->user.id)) return unexpected(K::SessionExpired);
  client.user_id = std::move(session->user.id);
  return client;
}

// In this and the following builders a path is inserted as given, without escaping, and must not
// start with a slash because the format already has one.
std::string api_url(const CloudClient& c, std::string_view path) { return fmt::format("{}/api/{}", c.origin, path); }
std::string me_api_url(const CloudClient& c, std::string_view path) {
  return fmt::format("{}/api/me/{}", c.origin, path);
}
std::string tenant_api_url(const CloudClient& c, std::string_view path) {
  return fmt::format("{}/api/t/{}/{}", c.origin, c.tenant_id, path);
}
std::string business_api_url(const CloudClient& c, std::string_view path) {
  return fmt::format("{}/api/t/{}/businesses/{}/{}", c.origin, c.tenant_id, c.business_id, path);
}
// Unlike the other builders, this one takes its tenant and brand from the caller and not from the
// session, so it checks both ids and gives no URL if either fails.
std::optional<std::string> brand_api_url(const CloudClient& c, std::string_view tenant_id, std::string_view brand_id,
                                         std::string_view path) {
  if (!is_valid_cloud_id(tenant_id) || !is_valid_cloud_id(brand_id)) return std::nullopt;
  return fmt::format("{}/api/t/{}/brands/{}/{}", c.origin, tenant_id, brand_id, path);
}
std::string usage_api_url(const CloudClient& c, std::string_view path) {
  return fmt::format("{}/api/t/{}/usage/{}", c.origin, c.tenant_id, path);
}
std::string workspace_api_url(const CloudClient& c, std::string_view path) {
  return fmt::format("{}/api/t/{}/workspace/v1/{}", c.origin, c.tenant_id, path);
}
std::string marketing_api_url(const CloudClient& c, std::string_view path) {
  return fmt::format("{}/api/t/{}/marketing/v1/{}", c.origin, c.tenant_id, path);
}
// The suffix follows "brain" directly and so brings its own slash, as in "/items"; an empty one
// addresses the brain itself. brain_path_url adds the slash for its caller. The documents,
// knowledge and templates builders below take a suffix in the same way.
std::string brain_api_url(const CloudClient& c, std::string_view suffix) {
  return fmt::format("{}/api/t/{}/businesses/{}/brain{}", c.origin, c.tenant_id, c.business_id, suffix);
}
std::string brain_path_url(const CloudClient& c, std::string_view path) {
  return fmt::format("{}/api/t/{}/businesses/{}/brain/{}", c.origin, c.tenant_id, c.business_id, path);
}
std::string documents_api_url(const CloudClient& c, std::string_view suffix) {
  return fmt::format("{}/api/t/{}/businesses/{}/documents{}", c.origin, c.tenant_id, c.business_id, suffix);
}
std::string knowledge_api_url(const CloudClient& c, std::string_view suffix) {
  return fmt::format("{}/api/t/{}/businesses/{}/knowledge{}", c.origin, c.tenant_id, c.business_id, suffix);
}
std::string templates_api_url(const CloudClient& c, std::string_view suffix) {
  return fmt::format("{}/api/t/{}/media/v1/desktop-templates{}", c.origin, c.tenant_id, suffix);
}
std::string brand_book_url(const CloudClient& c) {
  return fmt::format("{}/api/t/{}/workspace/v1/studio/brand-book", c.origin, c.tenant_id);
}
std::string fix_memory_url(const CloudClient& c) {
  return fmt::format("{}/api/t/{}/workspace/v1/studio/fix-memory", c.origin, c.tenant_id);
}

// Gives requests that change something a key by which a server can recognize a repeat. A key
// already present is kept, so a caller that repeats a request on purpose can reuse its own. The
// method is compared in upper case only, and a GET passes unchanged.
HttpRequest add_idempotency_key(HttpRequest request) {
  const std::string& m = request.method;
  const bool changes = m == "POST" || m == "PUT" || m == "DELETE" || m == "PATCH";
  if (changes && !request.has_header("idempotency-key")) request.header("idempotency-key", core::uuid_v4());
  return request;
}

// Success here means only that an HTTP answer arrived: a 404 or 500 is returned as a SentAnswer,
// and the callers judge the status.
ClientResult<SentAnswer> send_with_auth(const CloudClient& c, HttpRequest request) {
  if (c.via) request.header("X-Pelmora-Via", *c.via);
  // Marks the header as sensitive because its value holds the session token.
  request.header("Authorization", "Bearer " + c.token, /*sensitive=*/true);
  request.header("X-Business-Id", c.business_id);
  request = add_idempotency_key(std::move(request));
  if (!c.http) return unexpected(K::Unavailable);
  // The key is fixed on the request before it is handed to libcurl, so a resend on a dead reused
  // connection carries the same key.
  auto answer = c.http->perform(request);
  if (!answer) return unexpected(kind_of(answer.error()));
  return SentAnswer{answer->status, std::move(answer->body), std::move(answer->path)};
}

// Returns the body for 200 to 299. For other statuses failed_answer_kind picks the error from
// status, body and path together.
ClientResult<std::string> client_error_from_response(const CloudClient& c, HttpRequest request) {
  auto sent = send_with_auth(c, std::move(request));
  if (!sent) return unexpected(sent.error());
  if (sent->status >= 200 && sent->status <= 299) return std::move(sent->body);
  return unexpected(failed_answer_kind(sent->status, sent->body, sent->path));
}

ClientResult<nlohmann::json> send_and_read_json(const CloudClient& c, HttpRequest request) {
  auto body = client_error_from_response(c, std::move(request));
  if (!body) return unexpected(body.error());
  auto value = read_json_value(*body);
  if (!value) return unexpected(K::InvalidResponse);
  return std::move(*value);
}

// Hands over statuses such as 409 together with the problem code and body, so the caller can react
// to them. Only 401 becomes an error, since it ends the session whatever the request was.
ClientResult<RawAnswer> send_raw(const CloudClient& c, HttpRequest request) {
  auto sent = send_with_auth(c, std::move(request));
  if (!sent) return unexpected(sent.error());
  if (sent->status == 401) return unexpected(K::SessionExpired);
  // Braces evaluate their values from left to right, so problem_code reads the body before it is
  // moved away. Placing the body first would break this.
  return RawAnswer{problem_code(sent->body), sent->status, std::move(sent->body)};
}

// A missing id, or one that is not a string, counts as not belonging; the type checks also keep
// get_ref from throwing.
bool belongs_to_current_brand(const CloudClient& c, const nlohmann::json& record) {
  if (!record.is_object()) return false;
  auto t = record.find("tenant_id");
  auto b = record.find("business_id");
  return t != record.end() && b != record.end() && t->is_string() && b->is_string() &&
         t->get_ref<const std::string&>() == c.tenant_id && b->get_ref<const std::string&>() == c.business_id;
}

// Confirms that a saved record is the expected one, lies in this session's tenant and business,
// and has moved past the revision known before.
ClientResult<std::uint64_t> read_revision_answer(const CloudClient& c, const nlohmann::json& answer,
                                                 std::string_view expected_id, std::uint64_t previous) {
  if (!answer.is_object()) return unexpected(K::InvalidResponse);
  auto id = answer.find("id");
  if (id == answer.end() || !id->is_string() || id->get_ref<const std::string&>() != expected_id ||
      !belongs_to_current_brand(c, answer))
    return unexpected(K::InvalidResponse);
  auto rev = answer.find("revision");
  if (rev == answer.end() || !rev->is_number_integer()) return unexpected(K::InvalidResponse);
  std::uint64_t value = 0;
  // The JSON library stores parsed non-negative integers as unsigned and negative ones as signed.
  // A value built in code can be signed and still positive, so both forms are read.
  if (rev->is_number_unsigned()) {
    value = rev->get<std::uint64_t>();
  } else {
    const auto s = rev->get<std::int64_t>();
    if (s < 0) return unexpected(K::InvalidResponse);
    value = static_cast<std::uint64_t>(s);
  }
  // The revision must grow: with previous 5, an answer of 5 is refused and 6 is accepted. The
  // upper bound is the largest signed 32-bit value.
  if (value <= previous || value < 1 || value > 2147483647) return unexpected(K::InvalidResponse);
  return value;
}

}  // namespace pelmora
