/*
 * Works out addresses in the cloud's web panel and shows one in a single window. A path from
 * panel_feature_path can be given to panel_ticket, which asks the server to turn it into a
 * one-time redeem address, and the outcome can be shown by open_panel_window. The ticket step
 * builds its plain address first, so a missing session or an unusable answer yields that address
 * instead of an error.
 */
#include "context/signin/panel.hpp"

#include <nlohmann/json.hpp>

#include "context/common/access.hpp"
#include "json/value.hpp"
#include "pelmora/client.hpp"
#include "pelmora/panel_path.hpp"
#include "pelmora/url.hpp"
#include "records/parity_manifest.hpp"

namespace studio {
namespace {

constexpr std::string_view kRedeemPrefix = "/api/sso/redeem?ticket=";
// Both limits count the whole address, prefix included. The prefix alone is 23 characters, so at
// most 576 remain for the ticket.
constexpr std::size_t kMinTicketUrl = 23;
constexpr std::size_t kMaxTicketUrl = 599;

// Strips all trailing slashes, since the path is expected to bring its own leading one.
std::string fallback_address(std::string_view server_url, std::string_view path) {
  while (!server_url.empty() && server_url.back() == '/') server_url.remove_suffix(1);
  std::string out(server_url);
  out += path;
  return out;
}

}  // namespace

bool is_panel_feature(std::string_view feature) {
  const auto manifest = pjson::parse_value(parity_manifest_text());
  if (!manifest || !manifest->is_object()) return false;
  const auto it = manifest->find("panel_features");
  if (it == manifest->end() || !it->is_array()) return false;
  for (const auto& entry : *it) {
    if (entry.is_string() && entry.get_ref<const std::string&>() == feature) return true;
  }
  return false;
}

std::string panel_feature_path(std::string_view tenant_id, std::string_view brand_id, std::string_view feature) {
  std::string path = "/app/t/";
  path.append(tenant_id).append("/b/").append(brand_id).append("/").append(feature);
  return path;
}

std::string panel_ticket(std::string_view server_url, std::string_view path, const workspace::Workspace& ws,
                         const Secrets& secrets) {
  std::string fallback = fallback_address(server_url, path);
  auto client = cloud_call(ws, secrets);
  if (!client) return fallback;
  if (!pelmora::is_panel_path(path)) return fallback;
  pelmora::HttpRequest request("POST", pelmora::api_url(*client, "sso/ticket"));
  request.header("Content-Type", "application/json");
  request.body = pjson::value_to_text(nlohmann::json{{"to", std::string(path)}});
  auto answer = pelmora::send_and_read_json(*client, std::move(request));
  if (!answer || !answer->is_object()) return fallback;
  const auto url = answer->find("url");
  if (url == answer->end() || !url->is_string()) return fallback;
  const auto& text = url->get_ref<const std::string&>();
  // The answer must be relative and start with the redeem path, so joining it to the session's
  // origin cannot lead to another host.
  if (text.size() < kMinTicketUrl || text.size() > kMaxTicketUrl || !text.starts_with(kRedeemPrefix)) return fallback;
  return client->origin + text;
}

core::Result<void, CommandError> open_panel_window(AppHandle& app, std::string_view url) {
  const auto parsed = pelmora::parse_url(url);
  if (!parsed) return refusal(CommandError::PanelInvalidUrl);
  const std::string address = parsed->href();
  // The label identifies the window, so a second call reuses it. Navigation comes first: if it
  // fails, the window is not brought forward.
  if (auto window = app.get_window(kPanelLabel)) {
    if (!window->navigate(address)) return refusal(CommandError::PanelOpenFailed);
    if (!window->focus()) return refusal(CommandError::PanelFocusFailed);
    return {};
  }
  PageWindowRequest request;
  request.label = std::string(kPanelLabel);
  request.url = address;
  request.title = std::string(kPanelTitle);
  if (!app.open_window(request)) return refusal(CommandError::PanelOpenFailed);
  return {};
}

}  // namespace studio
