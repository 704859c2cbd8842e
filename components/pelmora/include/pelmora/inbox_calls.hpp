#pragma once
// The brand's social accounts on the service: linking one through the service's authorisation flow
// (the attempt, its launch page and its status), the linked accounts and the messages that came in
// through them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"

namespace pelmora {

// One linked account of the brand.
struct SocialConnection {
  std::string id;
  std::string platform;
  std::string label;
  std::string status;
  std::optional<std::string> broker;
  std::vector<std::string> capabilities;  // the verified ones, in key order
  friend bool operator==(const SocialConnection&, const SocialConnection&) = default;
};
using InboxConnection = SocialConnection;

// One message that came in through a linked account.
struct InboxMessage {
  std::string id;
  std::string account_id;
  std::string account_label;
  std::string platform;
  std::string kind;
  std::string author;
  std::string text;
  double received = 0;
  std::string status;
  std::string sentiment;
  std::string intent;
  bool important = false;
  friend bool operator==(const InboxMessage&, const InboxMessage&) = default;
};

// The `request` of `connection_begin`: the platform, the account name the person means to link
// (at most 100 characters) and, to link a known connection again, its id.
struct BeginConnection {
  std::string platform;
  std::string expected_username;
  std::optional<std::string> account_id;
};

// An attempt begun: its id and the launch page to open.
struct ConnectionAttempt {
  std::string attempt_id;
  std::string url;
};

// "x", "youtube", "linkedin", "instagram" or "pinterest".
bool is_social_platform(std::string_view platform) noexcept;
// The launch page of an attempt: the client's origin, then "/oauth/launch/", without a space, an
// "@" or a backslash anywhere.
bool is_launch_url(const CloudClient& c, std::string_view url) noexcept;
// The keys of the "capabilities" object of at most 30 bytes whose value is true or "verified", in
// key order; none when it is not an object.
bool verified_capabilities(const nlohmann::json* value, std::vector<std::string>& out);
bool read_broker(const nlohmann::json* value, std::optional<std::string>& out);

// POST the flow of the platform ("brokers/composio/instagram/start", or "oauth/<platform>") under
// the tenant, {"business_id", "return_to": "app"[, "expected_username"][, "account_id"]}: the
// attempt when its id is a cloud id and its URL a launch page of this service (else kind 10). The
// request is not checked here.
ClientResult<ConnectionAttempt> begin_connection(const CloudClient& c, const BeginConnection& request);
// GET the tenant's "connection-attempts/<id>": "pending", "succeeded", "failed", "expired" or
// "canceled" ("cancelled" spelled so; anything else is "pending").
ClientResult<std::string> fetch_connection_status(const CloudClient& c, std::string_view attempt_id);
// "items" arrays of at most 200 entries; entries without a cloud id left out.
ClientResult<std::vector<SocialConnection>> fetch_connections(const CloudClient& c);
ClientResult<std::vector<InboxMessage>> fetch_inbox(const CloudClient& c);

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::SocialConnection> {
  using T = pelmora::SocialConnection;
  static constexpr pjson::AnswerRule kCapabilities = pjson::custom_rule<&pelmora::verified_capabilities>;
  static constexpr pjson::AnswerRule kBroker = pjson::custom_rule<&pelmora::read_broker>;
  static constexpr auto desc = pjson::record<T>(
      "SocialConnection", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_lf<100>), pjson::must),
      PELMORA_F(T, platform, pjson::answer(pcr::safe_id<30>)), PELMORA_F(T, label, pjson::answer(pcr::text_lf<200>)),
      PELMORA_F(T, status, pjson::answer(pcr::safe_id<40>)), PELMORA_F(T, broker, pjson::answer(kBroker)),
      PELMORA_F(T, capabilities, pjson::answer(kCapabilities)));
};

template <>
struct pjson::Describe<pelmora::InboxMessage> {
  using T = pelmora::InboxMessage;
  static constexpr auto desc = pjson::record<T>(
      "InboxMessage", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_lf<100>), pjson::must),
      PELMORA_F(T, account_id, pjson::answer(pcr::text_lf<100>)),
      PELMORA_F(T, account_label, pjson::answer(pcr::text_lf<200>)), PELMORA_F(T, platform, pjson::answer(pcr::safe_id<30>)),
      PELMORA_F(T, kind, pjson::answer(pcr::safe_id<30>)), PELMORA_F(T, author, pjson::answer(pcr::text_lf<200>)),
      PELMORA_F(T, text, pjson::answer(pcr::text_lf<2000>)), PELMORA_F(T, received, pjson::answer(pcr::any_number)),
      PELMORA_F(T, status, pjson::answer(pcr::safe_id<30>)), PELMORA_F(T, sentiment, pjson::answer(pcr::safe_id<30>)),
      PELMORA_F(T, intent, pjson::answer(pcr::safe_id<40>)), PELMORA_F(T, important, pjson::answer(pcr::truthy)));
};

template <>
struct pjson::Describe<pelmora::BeginConnection> {
  using T = pelmora::BeginConnection;
  static constexpr auto desc = pjson::record<T>(
      "BeginConnection", pjson::Unknown::Skip, PELMORA_F(T, platform),
      PELMORA_F(T, expected_username, pjson::defaulted), PELMORA_F(T, account_id, pjson::optional_default));
};
