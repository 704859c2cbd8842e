#pragma once
// The brand's model registry as the service keeps it, and the brand's model connections: the
// records, their checks and the one read of the connection list. The registry is pushed as a value
// tree (members sorted by name); the connections are read leniently, item by item.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"

namespace pelmora {

// The roles of the model registry in the order the service's capability maps are read.
inline constexpr std::array<std::string_view, 8> kCapabilityRoles = {
    "source_analyst", "strategist", "calendar_planner", "copywriter",
    "media_director", "reviewer",   "sales_responder",  "analyst"};

struct RegistryProvider {
  std::string name;
  std::string endpoint;
  std::string origin;
  friend bool operator==(const RegistryProvider&, const RegistryProvider&) = default;
};

struct RegistryModel {
  std::string endpoint;
  std::string id;
  std::string mode;
  bool vision = false;
  bool structured = false;
  bool generate = false;
  bool edit = false;
  bool transparent = false;
  std::optional<double> price_in;
  std::optional<double> price_out;
  std::optional<double> per_image;
  std::optional<double> latency_ms;
  std::optional<double> quality;
  std::optional<double> success;
  std::uint64_t calls = 0;
  std::vector<std::string> tiers;
  friend bool operator==(const RegistryModel&, const RegistryModel&) = default;
};

struct RegistryChoice {
  std::string endpoint;
  std::string model;
  friend bool operator==(const RegistryChoice&, const RegistryChoice&) = default;
};

// The brand's model registry document.
struct Registry {
  std::uint8_t version = 1;
  std::vector<RegistryProvider> providers;
  std::vector<RegistryModel> models;
  std::map<std::string, RegistryChoice> choices;  // by routing task name
  std::optional<std::int64_t> discovered_at;
  friend bool operator==(const Registry&, const Registry&) = default;
};

// The registry as the value tree that is pushed (objects sorted by member name; an absent or
// non-finite number is null).
nlohmann::json registry_to_json(const Registry& registry);

// A model server address of a connection or a registry: at most 2048 bytes, a host, no user name,
// password, query or fragment; https, or http when `mode` is "local".
bool is_valid_model_url(std::string_view url, std::string_view mode);

// version 1; at most 10 providers (https endpoints, names of 1 to 200 bytes and at most 60
// characters) and 500 models; every model id and choice model of 1 to 200 bytes; every model and
// choice on the endpoint of a listed provider; no control character (below 32, or 127) in a name,
// id or model.
bool is_valid_registry(const Registry& registry);

// A connection's name and model id: 1 to 100 of A-Z a-z 0-9 "-" "." ":" "_".
bool is_connection_name(std::string_view text) noexcept;

// One model connection of the brand as the service lists it.
struct ModelConnection {
  std::string id;
  std::string name;
  std::string mode;  // "platform", "local" or "byok"
  std::string endpoint;
  std::string model_id;
  std::vector<std::string> roles;  // capability order
  std::uint64_t revision = 0;
  bool active = false;   // status "active"
  bool healthy = false;  // health_status "closed"
  friend bool operator==(const ModelConnection&, const ModelConnection&) = default;
};

// One item of the connection list, or none when any of its checks fails.
std::optional<ModelConnection> read_model_connection(const nlohmann::json& item);
// The items that read, in order.
std::vector<ModelConnection> filter_valid_connections(const nlohmann::json::array_t& items);
// GET of the brand's connection list: "connections" must be an array of at most 200 items and the
// answer must belong to the client's brand, else kind 10.
ClientResult<std::vector<ModelConnection>> fetch_model_connections(const CloudClient& client);

// A new connection that carries the person's own provider key.
struct ConnectionRequest {
  std::string name;
  std::string endpoint;
  std::string model_id;
  std::string role;
  std::string secret;  // the provider key: never logged
};

// Names and model id by the name rule, a registry role, an https endpoint, and a secret of 1 to
// 8192 bytes without a code point below 32 or 127.
bool is_valid_connection_request(const ConnectionRequest& request);

namespace rules {
bool read_status_active(const nlohmann::json* value, bool& out);
bool read_health_closed(const nlohmann::json* value, bool& out);
bool connection_endpoint_fits(ModelConnection& connection);
inline constexpr std::string_view connection_modes[] = {"platform", "local", "byok"};
inline constexpr AnswerRule connection_name{.empty_fails = true, .check = &is_connection_name};
inline constexpr AnswerRule connection_mode{.shape = AnswerShape::OneOf, .choices = connection_modes, .choice_count = 3};
inline constexpr AnswerRule plain_text{};
inline constexpr AnswerRule connection_revision{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .lo = 1, .hi = 2147483647};
inline constexpr AnswerRule status_active = pjson::custom_rule<&read_status_active>;
inline constexpr AnswerRule health_closed = pjson::custom_rule<&read_health_closed>;
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::RegistryProvider> {
  using T = pelmora::RegistryProvider;
  static constexpr auto desc = pjson::record<T>("RegistryProvider", pjson::Unknown::Skip, pjson::fld<&T::name>("name"),
                                                pjson::fld<&T::endpoint>("endpoint"), pjson::fld<&T::origin>("origin"));
};

template <>
struct pjson::Describe<pelmora::RegistryModel> {
  using T = pelmora::RegistryModel;
  static constexpr auto desc = pjson::record<T>(
      "RegistryModel", pjson::Unknown::Skip, pjson::fld<&T::endpoint>("endpoint"), pjson::fld<&T::id>("id"),
      pjson::fld<&T::mode>("mode"), pjson::fld<&T::vision>("vision"), pjson::fld<&T::structured>("structured"),
      pjson::fld<&T::generate>("generate"), pjson::fld<&T::edit>("edit"), pjson::fld<&T::transparent>("transparent"),
      pjson::fld<&T::price_in>("price_in"), pjson::fld<&T::price_out>("price_out"),
      pjson::fld<&T::per_image>("per_image"), pjson::fld<&T::latency_ms>("latency_ms"),
      pjson::fld<&T::quality>("quality"), pjson::fld<&T::success>("success"), pjson::fld<&T::calls>("calls"),
      pjson::fld<&T::tiers>("tiers"));
};

template <>
struct pjson::Describe<pelmora::RegistryChoice> {
  using T = pelmora::RegistryChoice;
  static constexpr auto desc = pjson::record<T>("RegistryChoice", pjson::Unknown::Skip,
                                                pjson::fld<&T::endpoint>("endpoint"), pjson::fld<&T::model>("model"));
};

template <>
struct pjson::Describe<pelmora::Registry> {
  using T = pelmora::Registry;
  static constexpr auto desc = pjson::record<T>(
      "Registry", pjson::Unknown::Skip, pjson::fld<&T::version>("version"), pjson::fld<&T::providers>("providers"),
      pjson::fld<&T::models>("models"), pjson::fld<&T::choices>("choices"),
      pjson::fld<&T::discovered_at>("discovered_at"));
};

template <>
struct pjson::Describe<pelmora::ModelConnection> {
  using T = pelmora::ModelConnection;
  static constexpr auto desc = pjson::record<T>(
      "ModelConnection", pjson::Unknown::Skip,
      pjson::fld<&T::id>("id", pjson::answer(pelmora::rules::plain_cloud_id), pjson::must),
      pjson::fld<&T::name>("name", pjson::answer(pelmora::rules::connection_name), pjson::must),
      pjson::fld<&T::mode>("mode", pjson::answer(pelmora::rules::connection_mode), pjson::must),
      pjson::fld<&T::endpoint>("endpoint", pjson::answer(pelmora::rules::plain_text), pjson::must),
      pjson::fld<&T::model_id>("model_id", pjson::answer(pelmora::rules::connection_name), pjson::must),
      pjson::fld<&T::roles>("roles", pjson::answer(pelmora::rules::capability_names), pjson::must,
                            pjson::at<"capabilities">),
      pjson::fld<&T::revision>("revision", pjson::answer(pelmora::rules::connection_revision), pjson::must),
      pjson::fld<&T::active>("active", pjson::answer(pelmora::rules::status_active), pjson::at<"status">),
      pjson::fld<&T::healthy>("healthy", pjson::answer(pelmora::rules::health_closed), pjson::at<"health_status">));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record<&pelmora::rules::connection_endpoint_fits>();
};

template <>
struct pjson::Describe<pelmora::ConnectionRequest> {
  using T = pelmora::ConnectionRequest;
  static constexpr auto desc = pjson::record<T>(
      "ConnectionRequest", pjson::Unknown::Skip, pjson::fld<&T::name>("name"), pjson::fld<&T::endpoint>("endpoint"),
      pjson::fld<&T::model_id>("model_id"), pjson::fld<&T::role>("role"), pjson::fld<&T::secret>("secret"));
};
