/*
 * Works out which servers may answer a task, in what order, and sends the request along that list.
 * llm_routes is the centre: it gathers the person's own server, cloud models and the gateway,
 * orders them by mode and drops remote ones when they are not allowed. The labels and
 * llm_route_choice read the same list, so what they report follows the order llm_text_call would
 * try. Routes carry keys, so callers hold them in WipedRoutes, and routes outside such a holder
 * are wiped by hand.
 */
#include "models/routes.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "models/candidates.hpp"
#include "models/endpoint.hpp"
#include "models/measure.hpp"
#include "models/state.hpp"
#include "pelmora/url.hpp"

namespace models {
namespace {

using nlohmann::json;

constexpr std::string_view kLlmTarget = "studio_lib::commands::llm";
constexpr std::string_view kThisComputer = "همین رایانه";
constexpr std::string_view kPelmora = "پلمورا";

// The secrets the routes hold are overwritten when the list goes.
struct WipedRoutes {
  std::vector<LlmRoute> routes;
  ~WipedRoutes() {
    for (LlmRoute& r : routes) wipe_route(r);
  }
};

// Decides which routes llm_text_call puts through the local work check and the local call count.
bool on_this_pc(const LlmRoute& r) { return !r.remote && !r.gateway; }

// A TCP connection to one address within the time limit.
bool connects(const addrinfo& ai, std::chrono::milliseconds limit) {
  // Non-blocking, so that connect returns at once and poll can enforce the limit.
  const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    // A timeout returns 0 and a failure -1; both leave ok false.
    if (::poll(&p, 1, static_cast<int>(limit.count())) == 1) {
      // Writable only means that the attempt has ended; SO_ERROR tells a connection from a
      // refusal.
      int error = 0;
      socklen_t len = sizeof error;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
  }
  ::close(fd);
  return ok;
}

bool answers(const std::string& endpoint, std::chrono::milliseconds limit) {
  auto url = pelmora::parse_url(endpoint);
  if (!url) return false;
  std::string host = url->host;
  // getaddrinfo wants an IPv6 literal without the URL's brackets: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = std::to_string(url->port_or_default());
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  // Addresses are tried in turn and the limit applies to each, so two silent ones at 300 ms take
  // about 600 ms.
  for (const addrinfo* ai = found; ai != nullptr && !ok; ai = ai->ai_next) ok = connects(*ai, limit);
  ::freeaddrinfo(found);
  return ok;
}

}  // namespace

// An empty optional means the pair cannot be used: its provider is missing or disabled, its
// endpoint fails the rule, or it is remote and has no key. An error is returned only when reading
// the key fails.
Result<std::optional<LlmRoute>> route_for_model(const std::vector<Provider>& providers, const Secrets& secrets,
                                                RoutingHost& host, const ModelRef& pair) {
  const Provider* p = find_enabled_provider(providers, pair.provider);
  if (p == nullptr) return std::optional<LlmRoute>();
  auto endpoint = normalize_model_endpoint(p->endpoint);
  if (!endpoint) return std::optional<LlmRoute>();
  auto key = PELMORA_TRY(read_model_key(secrets, *endpoint));
  const bool local = is_local_http_url(*endpoint);
  if (!key && !local) return std::optional<LlmRoute>();
  LlmRoute route;
  // Must come before the move on the next line, which empties *endpoint. The same order holds in
  // llm_routes.
  route.anthropic = is_anthropic_api(p->api, *endpoint, host.anthropic_host());
  route.endpoint = std::move(*endpoint);
  route.key = std::move(key);
  route.model = pair.model;
  route.remote = !local;
  return std::optional<LlmRoute>(std::move(route));
}

Result<std::optional<LlmRoute>> route_for_model(const Workspace& ws, const Secrets& secrets, RoutingHost& host,
                                                const ModelRef& pair) {
  return route_for_model(load_cloud_providers(ws), secrets, host, pair);
}

// The result is in order of preference, and the caller takes over wiping its keys. An empty list
// is a valid result and means that no route fits.
Result<std::vector<LlmRoute>> llm_routes(const Workspace& ws, const Secrets& secrets, RoutingHost& host, Task task,
                                         bool allow_remote) {
  auto endpoint = PELMORA_TRY(host.llm_endpoint(ws));
  WipedRoutes list;
  LlmRoute settings;
  settings.endpoint = endpoint;
  settings.remote = !is_local_http_url(settings.endpoint);
  // A key goes only to an address that passes the endpoint rule: never over plain http off this PC.
  if (normalize_model_endpoint(settings.endpoint)) {
    auto key = PELMORA_TRY(read_model_key(secrets, settings.endpoint));
    settings.key = std::move(key);
  }

  // Refers into list, so an early return wipes the cloud routes gathered so far. The settings
  // route is not in that list, which is why the error paths wipe it themselves.
  std::vector<LlmRoute>& cloud = list.routes;
  const std::vector<Provider> providers = load_cloud_providers(ws);
  for (const ModelRef& pair : cloud_candidates_for_task(ws, task)) {
    auto route = route_for_model(providers, secrets, host, pair);
    if (!route) {
      wipe_route(settings);
      return core::unexpected(route.error());
    }
    if (*route) cloud.push_back(std::move(**route));
  }
  const CloudModel cm = read_cloud_model(ws);
  const std::string_view model = core::trim_white_space(cm.model);
  if (auto normalized = normalize_model_endpoint(cm.endpoint); normalized && !model.empty()) {
    bool listed = false;
    // The single cloud model may also be among the task's candidates; listing it twice would
    // repeat a failed request to the same place.
    for (const LlmRoute& r : cloud) listed = listed || (r.endpoint == *normalized && r.model && *r.model == model);
    if (!listed) {
      auto key = read_model_key(secrets, *normalized);
      if (!key) {
        wipe_route(settings);
        return core::unexpected(key.error());
      }
      LlmRoute route;
      route.remote = !is_local_http_url(*normalized);
      route.anthropic = is_anthropic_api("", *normalized, host.anthropic_host());
      route.endpoint = std::move(*normalized);
      route.key = std::move(*key);
      route.model = std::string(model);
      cloud.push_back(std::move(route));
    }
  }
  if (auto gw = gateway_route(ws, secrets, host, task)) {
    LlmRoute route;
    // The address is copied before the next line moves the gateway away.
    route.endpoint = gw->url;
    route.gateway = std::move(*gw);
    // Marked remote, so a call that forbids remote routes also leaves out the gateway.
    route.remote = true;
    cloud.push_back(std::move(route));
  }

  const bool card_taken = host.freed_text_model().has_value() || host.image_work_recent();
  const std::string mode = text_model_mode(ws);
  // An empty address is no place to send a request: without one the person has no server of
  // their own, and the list has no settings route (which would otherwise count as off this PC and
  // stand for a cloud that is not there).
  const bool own_server = !settings.endpoint.empty();
  if (!own_server) wipe_route(settings);
  std::vector<LlmRoute> ordered;
  // In local mode the cloud routes are not moved over; they stay in list and are wiped with it.
  if (mode == "local") {
    if (own_server) ordered.push_back(std::move(settings));
  } else if (mode == "auto" && !card_taken) {
    if (own_server) ordered.push_back(std::move(settings));
    for (LlmRoute& r : cloud) ordered.push_back(std::move(r));
  } else {
    // Covers every other mode, and auto while the card is taken: the person's own server then
    // comes last, as a fallback.
    for (LlmRoute& r : cloud) ordered.push_back(std::move(r));
    if (own_server) ordered.push_back(std::move(settings));
  }
  // A local vision endpoint goes ahead of everything, whatever the mode, and passes the filter
  // below because it is not remote.
  if (task == Task::vision)
    if (auto vision = host.local_vision_endpoint(ws)) {
      LlmRoute route;
      route.endpoint = std::move(vision->endpoint);
      route.key = std::move(vision->key);
      route.model = "local";
      route.remote = false;
      ordered.insert(ordered.begin(), std::move(route));
    }
  std::vector<LlmRoute> out;
  for (LlmRoute& r : ordered) {
    if (allow_remote || !r.remote) out.push_back(std::move(r));
    else wipe_route(r);
  }
  return out;
}

// Names the first non-remote route that accepts a TCP connection, or gives an empty text if none
// does. No request is sent.
std::string local_model_label(const Workspace& ws, const Secrets& secrets, RoutingHost& host, Task task) {
  auto routes = llm_routes(ws, secrets, host, task, false);
  if (!routes) return {};
  WipedRoutes held{std::move(*routes)};
  for (const LlmRoute& r : held.routes) {
    if (!answers(r.endpoint, host.network().connect_probe)) continue;
    if (!r.model) return std::string(kThisComputer);
    return *r.model + " · " + std::string(kThisComputer);
  }
  return {};
}

std::string model_route_label(const Workspace& ws, const Secrets& secrets, RoutingHost& host, Task task) {
  auto routes = llm_routes(ws, secrets, host, task, true);
  if (!routes) return {};
  WipedRoutes held{std::move(*routes)};
  if (held.routes.empty()) return {};
  const LlmRoute& first = held.routes.front();
  // Checked before remote because a gateway route is remote too and has no model to show.
  if (first.gateway) return std::string(kPelmora);
  if (!first.remote) return std::string(kThisComputer);
  return first.model ? *first.model : endpoint_host(first.endpoint);
}

// Tries the routes in order until one answers. If all fail, the caller gets the error of the last
// one tried.
Result<std::string> llm_text_call(const Secrets& secrets, const Workspace& ws, RoutingHost& host, const json& messages,
                                  float temperature, Task task, bool json_wanted, bool allow_remote) {
  auto built = PELMORA_TRY(llm_routes(ws, secrets, host, task, allow_remote));
  WipedRoutes held{std::move(built)};
  if (held.routes.empty()) return core::unexpected(Error(Error::ModelUnreachable));
  Error last(Error::ModelUnreachable);
  for (const LlmRoute& route : held.routes) {
    std::optional<ModelRef> measured;
    // Only remote routes with a model and a matching saved provider are measured. Gateway routes
    // have no model, so they never are.
    if (route.remote && route.model)
      if (auto id = provider_id_for_endpoint(ws, route.endpoint)) measured = ModelRef{*id, *route.model};
    const bool local = on_this_pc(route);
    // A refusal here ends the whole call; later routes are not tried.
    if (local) PELMORA_TRY(host.work_check(secrets, "local_llm_calls", 1, ws));
    const auto started = std::chrono::steady_clock::now();
    auto answer = cloud_chat_call(host, route, messages, temperature, json_wanted);
    if (measured) {
      const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
      // Failures are recorded as well, which lowers the model's success rate.
      record_measurement(ws, *measured, elapsed.count(), answer.has_value());
    }
    if (answer) {
      // Counted only after an answer, whereas the check above comes before the request.
      if (local) host.count_local_llm_call(ws);
      return answer;
    }
    const Error e = answer.error();
    // Here the server did reply, but with nothing usable, so the error goes straight back instead
    // of on to the next route.
    if (e == Error(Error::ModelInvalidResponse) || e == Error(Error::ModelEmptyResponse)) return core::unexpected(e);
    core::log::warn(kLlmTarget, "language model did not answer, trying the next: {}", ipc::ipc_error_code(e));
    // These two errors also put the model on the failed list; the others only move on to the next
    // route.
    if ((e == Error(Error::ModelAuthRequired) || e == Error(Error::ModelFailed)) && route.remote && route.model)
      if (auto id = provider_id_for_endpoint(ws, route.endpoint)) record_failure(ws, {*id, *route.model});
    last = e;
  }
  return core::unexpected(last);
}

RouteChoice llm_route_choice(const Secrets& secrets, const Workspace& ws, RoutingHost& host) {
  WipedRoutes held;
  if (auto routes = llm_routes(ws, secrets, host, Task::vision, true)) held.routes = std::move(*routes);
  std::string fallback;
  // The first remote route in the list gives the service to name if the local server turns out to
  // be down.
  for (const LlmRoute& r : held.routes)
    if (r.remote) {
      fallback = endpoint_host(r.endpoint);
      break;
    }
  RouteChoice choice;
  if (held.routes.empty()) return choice;
  const LlmRoute& first = held.routes.front();
  // A remote first route is reported without a probe; only a local one is asked whether it is up.
  if (first.remote) {
    choice.place = "cloud";
    choice.service = endpoint_host(first.endpoint);
    return choice;
  }
  bool up = false;
  if (auto http = model_http(host, HttpUse::probe)) {
    pelmora::HttpRequest probe("GET", first.endpoint + "/v1/models");
    if (first.key) probe.header("Authorization", "Bearer " + *first.key, true);
    // The status alone decides, so the body is not read; any 2xx counts as up.
    probe.read_body = pelmora::ReadBody::Never;
    auto sent = perform_wiping(*http, probe);
    up = sent && sent->status >= 200 && sent->status <= 299;
  }
  if (up) {
    choice.place = "local";
    choice.fallback = std::move(fallback);
  } else if (!fallback.empty()) {
    choice.place = "cloud";
    choice.service = std::move(fallback);
  }
  return choice;
}

}  // namespace models
