#pragma once
// One chat request on one route: the service's model gateway, the Messages API or the common
// chat-completions form, with the answer's status and shape mapped to the model error group; the
// model list of an endpoint; the Messages API adapter; the gateway route of a task and the
// process-wide memory of gateways that answered "not found".

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/host.hpp"
#include "models/records.hpp"
#include "pelmora/http.hpp"

namespace models {

// The gateway of the brand's shared connection for a task.
struct GatewayRoute {
  std::string url;    // the full chat-completions address under the brand's tenant
  std::string token;  // the session's bearer token: a secret
  std::string business_id;
  std::string model;
};

// One place to send a request.
struct LlmRoute {
  std::string endpoint;  // base address without trailing "/"; the gateway's address on its route
  std::optional<std::string> key;  // a secret
  std::optional<std::string> model;
  std::optional<GatewayRoute> gateway;
  bool remote = true;  // the request leaves this PC
  bool anthropic = false;
};
// Overwrites the secrets a route holds.
void wipe_route(LlmRoute& route) noexcept;

// ---- requests

enum class HttpUse { chat, list, metadata, discovery_list, probe };
// A client of the model profile for one use (its time-out), or null when none can be built.
std::shared_ptr<pelmora::HttpClient> model_http(RoutingHost& host, HttpUse use);
// Sends the request on the calling thread, then overwrites its body and its sensitive headers.
core::Result<pelmora::HttpAnswer, pelmora::HttpFailure> perform_wiping(const pelmora::HttpClient& http,
                                                                       pelmora::HttpRequest& request);

// The answer text of `route`, or one of "model.unreachable", "model.auth_required", "model.failed",
// "model.busy", "model.invalid_response", "model.empty_response".
Result<std::string> cloud_chat_call(RoutingHost& host, const LlmRoute& route, const nlohmann::json& messages,
                                    float temperature, bool json);

// The model ids the route's endpoint lists (at most 1000, neighbouring repeats dropped).
Result<std::vector<std::string>> list_endpoint_models(RoutingHost& host, const LlmRoute& route);

// "/choices/0/message/content" trimmed, when it is a non-blank string.
std::optional<std::string> gateway_answer_text(const nlohmann::json& answer);

// ---- the Messages API

void anthropic_headers(pelmora::HttpRequest& request, const std::optional<std::string>& key);
nlohmann::json anthropic_messages_body(const nlohmann::json& messages, std::string_view model, bool json);
Result<std::string> anthropic_answer_text(const nlohmann::json& answer);
void anthropic_model_metadata(nlohmann::json& entry);
// The text after "data:" split at the first ";base64," into the media type and the data.
std::optional<std::pair<std::string, std::string>> split_data_url(std::string_view rest);
std::optional<nlohmann::json> anthropic_content_block(const nlohmann::json& part);
nlohmann::json anthropic_content_blocks(const nlohmann::json& parts);

// ---- the service's gateway

// The gateway route of the brand's healthy synced connection for the task, unless that gateway
// answered "not found" less than 600 seconds ago; none on any failure.
std::optional<GatewayRoute> gateway_route(const Workspace& ws, const Secrets& secrets, RoutingHost& host, Task task);
void mark_gateway_missing(const std::string& url, std::chrono::steady_clock::time_point now);
void clear_missing_gateways();
// Some message's content is an array with a part of type "image_url".
bool messages_have_image(const nlohmann::json& messages);

}  // namespace models
