#include "pelmora/inbox_calls.hpp"

#include "calls.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

struct BeginBody {
  std::string business_id;
  std::string return_to = "app";
  std::optional<std::string> expected_username;
  std::optional<std::string> account_id;
};

}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::BeginBody> {
  using T = pelmora::BeginBody;
  static constexpr auto desc = pjson::record<T>(
      "BeginBody", pjson::Unknown::Skip, PELMORA_F(T, business_id), PELMORA_F(T, return_to),
      PELMORA_F(T, expected_username, pjson::skip_if_none), PELMORA_F(T, account_id, pjson::skip_if_none));
};

namespace pelmora {

bool is_social_platform(std::string_view platform) noexcept {
  return str_in_list(platform, {"x", "youtube", "linkedin", "instagram", "pinterest"});
}

bool is_launch_url(const CloudClient& c, std::string_view url) noexcept {
  const std::string prefix = c.origin + "/oauth/launch/";
  return url.starts_with(prefix) && url.find_first_of(" @\\") == std::string_view::npos;
}

bool verified_capabilities(const nlohmann::json* value, std::vector<std::string>& out) {
  out.clear();
  if (value == nullptr || !value->is_object()) return true;
  for (const auto& [key, v] : value->items())  // keys in byte order
    if (key.size() <= 30 && ((v.is_boolean() && v.get<bool>()) || (v.is_string() && v.get_ref<const std::string&>() == "verified")))
      out.push_back(key);
  return true;
}

bool read_broker(const nlohmann::json* value, std::optional<std::string>& out) {
  std::string broker = json_safe_id(value, 20);
  out = broker.empty() ? std::nullopt : std::optional<std::string>(std::move(broker));
  return true;
}

ClientResult<ConnectionAttempt> begin_connection(const CloudClient& c, const BeginConnection& request) {
  const bool instagram = request.platform == "instagram";
  BeginBody body;
  body.business_id = c.business_id;
  if (instagram) body.expected_username = std::string(core::trim_white_space(request.expected_username));
  body.account_id = request.account_id;
  const std::string path = instagram ? "brokers/composio/instagram/start" : "oauth/" + request.platform;
  auto answer = send_and_read_json(c, calls::json_request("POST", tenant_api_url(c, path), body));
  if (!answer) return unexpected(answer.error());
  ConnectionAttempt attempt{json_clean_text(member(*answer, "attempt_id"), 100), json_clean_text(member(*answer, "url"), 2048)};
  if (!is_valid_cloud_id(attempt.attempt_id) || !is_launch_url(c, attempt.url)) return unexpected(K::InvalidResponse);
  return attempt;
}

ClientResult<std::string> fetch_connection_status(const CloudClient& c, std::string_view attempt_id) {
  auto answer = send_and_read_json(c, calls::get(tenant_api_url(c, "connection-attempts/" + std::string(attempt_id))));
  if (!answer) return unexpected(answer.error());
  std::string status = json_safe_id(member(*answer, "status"), 20);
  for (std::size_t at = status.find("cancelled"); at != std::string::npos; at = status.find("cancelled", at))
    status.replace(at, 9, "canceled");
  if (!str_in_list(status, {"pending", "succeeded", "failed", "expired", "canceled"})) status = "pending";
  return status;
}

ClientResult<std::vector<SocialConnection>> fetch_connections(const CloudClient& c) {
  return calls::send_read(c, calls::get(marketing_api_url(c, "connections")), [](const nlohmann::json& a) {
    return calls::read_kept<SocialConnection, 200, 200>(a, "items");
  });
}

ClientResult<std::vector<InboxMessage>> fetch_inbox(const CloudClient& c) {
  return calls::send_read(c, calls::get(marketing_api_url(c, "inbox")), [](const nlohmann::json& a) {
    return calls::read_kept<InboxMessage, 200, 200>(a, "items");
  });
}

}  // namespace pelmora
