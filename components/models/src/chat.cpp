/*
 * Sends a conversation to a language model over HTTP and turns the answer into text or an Error.
 * cloud_chat_call picks one of three wire forms from the route: the gateway, the Messages API or
 * chat completions; the last two may first ask list_endpoint_models for a model name. Requests go
 * through perform_wiping, which clears their secrets afterwards. gateway_route builds the
 * gateway's address and token, and gateway_call reports a 404 or 405 through mark_gateway_missing,
 * so that for 600 seconds gateway_route offers no route to that address.
 */
#include "models/chat.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "members.hpp"

#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "json/value.hpp"
#include "models/endpoint.hpp"
#include "models/sync_view.hpp"

namespace models {
namespace {

using nlohmann::json;
using pelmora::HttpFailure;
using pelmora::HttpRequest;

constexpr std::string_view kLlmTarget = "studio_lib::commands::llm";
constexpr std::string_view kGatewayTarget = "studio_lib::commands::gateway";
constexpr std::string_view kJsonInstruction = "پاسخ فقط یک شیء JSON معتبر باشد، بی هیچ متن دیگری.";

bool is_2xx(int status) { return status >= 200 && status <= 299; }

core::Unexpected<Error> err(ipc::IpcErrorVariant v) { return core::unexpected(Error(v)); }

using detail::member;
using detail::text_member;

// The process-wide memory of gateways that answered 404 or 405, with its own lock.
struct MissingGateways {
  std::mutex mutex;
  // Keyed by the full gateway URL; the value is the host's monotonic time of the latest mark.
  std::map<std::string, std::chrono::steady_clock::time_point> at;
};
MissingGateways& missing() {
  static auto* m = new MissingGateways;  // lives as long as the process; never destroyed at exit
  return *m;
}

void add_json_header(HttpRequest& r) { r.header("Content-Type", "application/json"); }

void add_bearer(HttpRequest& r, const std::string& token) { r.header("Authorization", "Bearer " + token, true); }

// The chat-completions body (model present) or the gateway body (model absent), written straight
// to text so that the messages, pictures included, are not copied into a second tree.
std::string chat_body(const std::optional<std::string>& model, const json& messages, float temperature, bool json_wanted) {
  std::string out = "{";
  if (model) {
    out += "\"model\":";
    pjson::append_value_text(json(*model), out);
    // The comma belongs to the optional model; later parts bring their own leading comma, so the
    // text stays valid JSON whichever parts are left out.
    out += ',';
  }
  out += "\"messages\":";
  pjson::append_value_text(messages, out);
  out += ",\"temperature\":";
  pjson::append_f64(static_cast<double>(temperature), out);
  out += model ? ",\"stream\":false" : ",\"max_tokens\":8000";
  if (json_wanted) out += ",\"response_format\":{\"type\":\"json_object\"}";
  out += '}';
  return out;
}

// Tells two failures apart: a body that does not parse is ModelInvalidResponse, while one that
// parses but yields no text is ModelEmptyResponse.
Result<std::string> completion_text(const pelmora::HttpAnswer& answer) {
  auto body = pjson::parse_value(answer.body);
  if (!body) return err(Error::ModelInvalidResponse);
  auto text = gateway_answer_text(*body);
  if (!text) return err(Error::ModelEmptyResponse);
  return std::move(*text);
}

// An oversized answer means that the server was reached, so it counts as a bad response and not as
// unreachable.
Error transport_error(HttpFailure f) {
  return f == HttpFailure::Oversized ? Error(Error::ModelInvalidResponse) : Error(Error::ModelUnreachable);
}

Result<std::string> gateway_call(RoutingHost& host, const pelmora::HttpClient& http, const GatewayRoute& gw,
                                 const json& messages, float temperature, bool json_wanted) {
  HttpRequest request("POST", gw.url);
  add_bearer(request, gw.token);
  request.header("X-Business-Id", gw.business_id);
  if (messages_have_image(messages)) request.header("X-Photo-Consent", "granted");
  add_json_header(request);
  request.body = chat_body(std::nullopt, messages, temperature, json_wanted);
  request.read_body = pelmora::ReadBody::OnSuccess;
  auto sent = perform_wiping(http, request);
  if (!sent) return core::unexpected(transport_error(sent.error()));
  const int status = sent->status;
  if (is_2xx(status)) return completion_text(*sent);
  if (status == 401 || status == 403) return err(Error::ModelAuthRequired);
  if (status == 404 || status == 405) {
    // Marking the same URL that gateway_route looks up stops it from offering this gateway for a
    // while; the caller sees the same error as for a failed connection.
    mark_gateway_missing(gw.url, host.monotonic_now());
    return err(Error::ModelUnreachable);
  }
  if (status == 429) return err(Error::ModelBusy);
  core::log::warn(kGatewayTarget, "Pelmora gateway answered {}", status);
  return err(Error::ModelFailed);
}

Result<std::string> messages_call(const pelmora::HttpClient& http, const LlmRoute& route, const std::string& model,
                                  const json& messages, bool json_wanted) {
  HttpRequest request("POST", route.endpoint + "/v1/messages");
  anthropic_headers(request, route.key);
  add_json_header(request);
  request.body = pjson::value_to_text(anthropic_messages_body(messages, model, json_wanted));
  // read_body is left unset, unlike in the other calls, because the error branch below needs the
  // body for its type.
  auto sent = perform_wiping(http, request);
  if (!sent) return core::unexpected(transport_error(sent.error()));
  const int status = sent->status;
  if (status == 401 || status == 403) return err(Error::ModelAuthRequired);
  if (is_2xx(status)) {
    auto body = pjson::parse_value(sent->body);
    if (!body) return err(Error::ModelInvalidResponse);
    return anthropic_answer_text(*body);
  }
  std::string type;
  if (auto body = pjson::parse_value(sent->body)) {
    if (const json* e = member(*body, "error"))
      if (const std::string* t = text_member(*e, "type"); t != nullptr && t->size() <= 40) {
        // Only a type of at most 40 ASCII letters, digits and underscores reaches the log, since
        // the text comes from the server: overloaded_error passes, while a type with a space or
        // line break leaves the field empty.
        bool plain = true;
        for (char c : *t)
          plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        if (plain) type = *t;
      }
  }
  core::log::warn(kLlmTarget, "Messages API answered {} {}", status, type);
  return err(status == 429 || status == 503 || status == 529 ? Error::ModelBusy : Error::ModelFailed);
}

Result<std::string> completions_call(const pelmora::HttpClient& http, const LlmRoute& route, const std::string& model,
                                     const json& messages, float temperature, bool json_wanted) {
  // Runs at most twice: a 400 clears json_wanted, so a second 400 falls through to ModelFailed.
  // After such a retry the caller may get text that is not JSON though it asked for it.
  for (;;) {
    // Built anew each round, because perform_wiping has cleared the body and bearer header of the
    // previous one.
    HttpRequest request("POST", route.endpoint + "/v1/chat/completions");
    if (route.key) add_bearer(request, *route.key);
    add_json_header(request);
    request.body = chat_body(model, messages, temperature, json_wanted);
    request.read_body = pelmora::ReadBody::OnSuccess;
    auto sent = perform_wiping(http, request);
    if (!sent) return core::unexpected(transport_error(sent.error()));
    const int status = sent->status;
    if (is_2xx(status)) return completion_text(*sent);
    if (status == 400 && json_wanted) {
      json_wanted = false;  // once more, without asking for a JSON object
      continue;
    }
    if (status == 401 || status == 403) return err(Error::ModelAuthRequired);
    if (status == 429 || status == 503 || status == 529) return err(Error::ModelBusy);
    return err(Error::ModelFailed);
  }
}

}  // namespace

// perform_wiping clears only the copies placed in a request, so the owner of a route calls this
// once it needs the key and token no more.
void wipe_route(LlmRoute& route) noexcept {
  if (route.key) secret_store::wipe_secret(*route.key);
  if (route.gateway) secret_store::wipe_secret(route.gateway->token);
}

// Creates a new client on each call; uses differ only in total timeout. Callers here check the
// result for null before using it.
std::shared_ptr<pelmora::HttpClient> model_http(RoutingHost& host, HttpUse use) {
  const ModelNetwork& net = host.network();
  pelmora::HttpProfile profile;
  profile.user_agent = net.user_agent;
  switch (use) {
    case HttpUse::chat: profile.total_timeout = net.chat; break;
    case HttpUse::list: profile.total_timeout = net.list; break;
    case HttpUse::metadata: profile.total_timeout = net.metadata; break;
    case HttpUse::discovery_list: profile.total_timeout = net.discovery_list; break;
    case HttpUse::probe: profile.total_timeout = net.probe; break;
  }
  profile.body_cap = net.body_cap;
  profile.ca_file = net.ca_file;
  return pelmora::HttpClient::create(core::Runtime::global(), std::move(profile));
}

// Wipes after success and failure alike, so a request cannot be sent a second time; the answer is
// returned untouched.
core::Result<pelmora::HttpAnswer, HttpFailure> perform_wiping(const pelmora::HttpClient& http, HttpRequest& request) {
  auto sent = http.perform(request);
  secret_store::wipe_secret(request.body);
  for (pelmora::HttpHeader& h : request.headers)
    if (h.sensitive) secret_store::wipe_secret(h.value);
  return sent;
}

Result<std::string> cloud_chat_call(RoutingHost& host, const LlmRoute& route, const json& messages, float temperature,
                                    bool json_wanted) {
  std::string model;
  // The gateway body carries no model name, so the lookup is skipped for gateway routes.
  if (!route.gateway) {
    if (route.model) {
      model = *route.model;
    } else {
      auto listed = list_endpoint_models(host, route);
      // A failed or empty listing is not an error here: the name default is sent, and the endpoint
      // decides what to make of it.
      model = listed && !listed->empty() ? listed->front() : "default";
    }
  }
  auto http = model_http(host, HttpUse::chat);
  if (!http) return err(Error::ModelUnreachable);
  if (route.gateway) return gateway_call(host, *http, *route.gateway, messages, temperature, json_wanted);
  if (route.anthropic) return messages_call(*http, route, model, messages, json_wanted);
  return completions_call(*http, route, model, messages, temperature, json_wanted);
}

Result<std::vector<std::string>> list_endpoint_models(RoutingHost& host, const LlmRoute& route) {
  auto http = model_http(host, HttpUse::list);
  if (!http) return err(Error::ModelUnreachable);
  HttpRequest request("GET", route.endpoint + "/v1/models");
  if (route.anthropic)
    anthropic_headers(request, route.key);
  else if (route.key)
    add_bearer(request, *route.key);
  request.read_body = pelmora::ReadBody::OnSuccess;
  auto sent = perform_wiping(*http, request);
  if (!sent) return core::unexpected(transport_error(sent.error()));
  if (sent->status == 401) return err(Error::ModelAuthRequired);
  if (!is_2xx(sent->status)) return err(Error::ModelFailed);
  auto body = pjson::parse_value(sent->body);
  if (!body) return err(Error::ModelInvalidResponse);
  std::vector<std::string> ids;
  const json* data = member(*body, "data");
  // A missing or non-array data member counts as an empty list and not as a failure.
  if (data == nullptr || !data->is_array()) return ids;
  for (const json& entry : *data) {
    if (ids.size() == 1000) break;
    const std::string* id = text_member(entry, "id");
    if (id == nullptr || id->empty() || core::scalar_count(*id) > 200) continue;
    ids.push_back(*id);
  }
  // Neighbours that repeat are merged after the first 1000 are taken.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Only adjacent repeats are gone: a, a, b, a comes back as a, b, a.
  return ids;
}

// ---- the Messages API

void anthropic_headers(HttpRequest& request, const std::optional<std::string>& key) {
  request.header("anthropic-version", "2023-06-01");
  if (key) request.header("x-api-key", *key, true);
}





// ---- the gateway

std::optional<GatewayRoute> gateway_route(const Workspace& ws, const Secrets& secrets, RoutingHost& host, Task task) {
  auto synced = synced_connection_for(ws, host, task);
  if (!synced) return std::nullopt;
  auto context = host.cloud_context(ws);
  if (!context) return std::nullopt;
  // Fetched after the other lookups, so the early returns above have no token to wipe.
  auto token = host.session_token(secrets, context->origin);
  if (!token) return std::nullopt;
  // A view into context->origin, trimmed of trailing slashes so that the path joined below does
  // not start with a double slash.
  std::string_view origin = context->origin;
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  GatewayRoute route{std::string(origin) + "/api/t/" + context->tenant_id + "/workspace/v1/studio/gateway/" +
                         synced->first + "/v1/chat/completions",
                     std::move(*token), context->brand_id, synced->second};
  {
    MissingGateways& m = missing();
    std::lock_guard lock(m.mutex);
    if (const auto it = m.at.find(route.url); it != m.at.end()) {
      // Whole seconds, rounded down: at 599.9 s the age is 599 and the route is withheld; from 600
      // s it is offered again, though the entry stays in the map.
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(host.monotonic_now() - it->second).count();
      if (age < 600) {
        // The token was already moved into route, so it is cleared before route is dropped.
        secret_store::wipe_secret(route.token);
        return std::nullopt;
      }
    }
  }
  return route;
}

// A repeated mark overwrites the time and starts the 600 seconds afresh.
void mark_gateway_missing(const std::string& url, std::chrono::steady_clock::time_point now) {
  MissingGateways& m = missing();
  std::lock_guard lock(m.mutex);
  m.at[url] = now;
}

void clear_missing_gateways() {
  MissingGateways& m = missing();
  std::lock_guard lock(m.mutex);
  m.at.clear();
}

}  // namespace models
