#pragma once
// The person's notices from the cloud service: notice pages and the banner, the delivery choices
// per notice category with the contact addresses, the SMS switch, the service's public support
// contact, the check of a new contact before it is sent, and the outcome of an e-mail code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/record_rules.hpp"

namespace pelmora {

// The notice categories in their fixed order; a notice carries one of the first six.
inline constexpr std::string_view kNoticeCategories[] = {"billing", "subscription", "support", "announcement",
                                                         "system",  "work",         "care",    "offers"};

// A notice; refused without an id or a title. The link is kept only when it is a path of the
// studio's pages; read is false for an absent member, null, false and 0.
struct Notice {
  std::string id;
  std::string category = "system";
  std::string severity = "info";
  std::string title;
  std::string body;
  std::string link;
  bool sticky = false;
  double created = 0;
  bool read = false;
  bool from_announcement = false;
  friend bool operator==(const Notice&, const Notice&) = default;
};

struct NoticePage {
  std::vector<Notice> items;
  std::optional<std::int64_t> next;
  std::int64_t unread = 0;
  friend bool operator==(const NoticePage&, const NoticePage&) = default;
};

// The delivery of one notice category.
struct NoticePref {
  std::string category;
  bool email = true;
  bool sms = true;
  bool locked = false;
  friend bool operator==(const NoticePref&, const NoticePref&) = default;
};

struct NoticeContact {
  std::string email;
  std::string phone;
  bool email_set = false;
  bool phone_set = false;
  bool email_verified = false;
  bool phone_verified = false;
  std::vector<std::string> connected;  // "sms" and "email" as the service lists them
  friend bool operator==(const NoticeContact&, const NoticeContact&) = default;
};

// One choice per category, in the categories' order, and the contact.
struct NoticeSettings {
  std::vector<NoticePref> prefs;
  NoticeContact contact;
  friend bool operator==(const NoticeSettings&, const NoticeSettings&) = default;
};

struct SmsNotices {
  bool enabled = true;
  bool linked = false;
  bool available = false;
  friend bool operator==(const SmsNotices&, const SmsNotices&) = default;
};
using SmsNoticeState = SmsNotices;

// The service's public support contact; status_url is kept only as an https address without "@"
// or white space.
struct SupportContact {
  std::string phone;
  std::string email;
  std::string telegram;
  std::string hours;
  std::string status_url;
  std::string note;
  friend bool operator==(const SupportContact&, const SupportContact&) = default;
};

// The outcome of sending or confirming an e-mail code, written tagged by `kind`.
namespace email_code {
struct SentTag {};
struct WrongTag {};
struct NoCodeTag {};
struct LockedTag {};
struct TooSoonTag {};
struct ChannelOffTag {};
struct NoAddressTag {};
struct AlreadyConfirmedTag {};
struct AddressRefusedTag {};
struct MailUnreachableTag {};
using Sent = pjson::Unit<SentTag>;
using Wrong = pjson::Unit<WrongTag>;
using NoCode = pjson::Unit<NoCodeTag>;
using Locked = pjson::Unit<LockedTag>;
using TooSoon = pjson::Unit<TooSoonTag>;
using ChannelOff = pjson::Unit<ChannelOffTag>;
using NoAddress = pjson::Unit<NoAddressTag>;
using AlreadyConfirmed = pjson::Unit<AlreadyConfirmedTag>;
using AddressRefused = pjson::Unit<AddressRefusedTag>;
using MailUnreachable = pjson::Unit<MailUnreachableTag>;
// The code was right: the settings after the change.
struct Confirmed {
  NoticeSettings settings;
  friend bool operator==(const Confirmed&, const Confirmed&) = default;
};
}  // namespace email_code
using EmailCodeOutcome =
    std::variant<email_code::Sent, email_code::Confirmed, email_code::Wrong, email_code::NoCode, email_code::Locked,
                 email_code::TooSoon, email_code::ChannelOff, email_code::NoAddress, email_code::AlreadyConfirmed,
                 email_code::AddressRefused, email_code::MailUnreachable>;

// The readers: kind 10 only when the answer is not an object.
std::optional<Notice> read_notice(const nlohmann::json& value);
ClientResult<NoticePage> read_notice_page(const nlohmann::json& answer);
// The page's notices ordered for the banner: "critical", then "warn", then the rest, each the
// newest first; equal ones keep the answer's order.
ClientResult<std::vector<Notice>> read_notice_banner(const nlohmann::json& answer);
ClientResult<NoticeSettings> read_notice_settings(const nlohmann::json& answer);
ClientResult<SmsNotices> read_sms_notices(const nlohmann::json& answer);
ClientResult<SupportContact> read_support_contact(const nlohmann::json& answer);

// Nothing when both may be sent, else "email" or "phone" for the first that fails. An empty one is
// not checked.
std::optional<std::string> check_notice_contact(std::string_view email, std::string_view phone);

// Rules of these records.
bool is_in_app_link(std::string_view text) noexcept;
bool is_status_url(std::string_view text) noexcept;
bool read_notice_read(const nlohmann::json* value, bool& out);
bool read_from_announcement(const nlohmann::json* value, bool& out);
bool read_notice_prefs(const nlohmann::json* value, std::vector<NoticePref>& out);

namespace rules {
inline constexpr std::string_view notice_severities[] = {"warn", "critical"};
inline constexpr std::string_view notice_channels_allowed[] = {"sms", "email"};
inline constexpr AnswerRule notice_category = text_one_of<20, kNoticeCategories, 6>;
inline constexpr AnswerRule notice_severity = text_one_of<10, notice_severities, 2>;
inline constexpr AnswerRule notice_link{.clean = Clean::Line, .max = 200, .check = &is_in_app_link};
inline constexpr AnswerRule status_url{.clean = Clean::Line, .max = 200, .check = &is_status_url};
inline constexpr AnswerRule notice_read = pjson::custom_rule<&read_notice_read>;
inline constexpr AnswerRule from_announcement = pjson::custom_rule<&read_from_announcement>;
inline constexpr AnswerRule notice_prefs = pjson::custom_rule<&read_notice_prefs>;
inline constexpr AnswerRule notices_100 = object_entry_list<100, 0>;
inline constexpr AnswerRule notice_channels = exact_list<notice_channels_allowed, 2>;
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::Notice> {
  using T = pelmora::Notice;
  static constexpr auto desc = pjson::record<T>(
      "Notice", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::text_set<100>), pjson::must),
      PELMORA_F(T, category, pjson::answer(pcr::notice_category)), PELMORA_F(T, severity, pjson::answer(pcr::notice_severity)),
      PELMORA_F(T, title, pjson::answer(pcr::text_set<200>), pjson::must), PELMORA_F(T, body, pjson::answer(pcr::text<600>)),
      PELMORA_F(T, link, pjson::answer(pcr::notice_link)), PELMORA_F(T, sticky, pjson::answer(pcr::truthy)),
      PELMORA_F(T, created, pjson::answer(pcr::any_number)), PELMORA_F(T, read, pjson::answer(pcr::notice_read)),
      PELMORA_F(T, from_announcement, pjson::answer(pcr::from_announcement), pjson::at<"source">));
};

template <>
struct pjson::Describe<pelmora::NoticePage> {
  using T = pelmora::NoticePage;
  static constexpr auto desc = pjson::record<T>(
      "NoticePage", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::notices_100)),
      PELMORA_F(T, next, pjson::answer(pcr::signed_int)), PELMORA_F(T, unread, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::NoticePref> {
  using T = pelmora::NoticePref;
  static constexpr auto desc = pjson::record<T>(
      "NoticePref", pjson::Unknown::Skip, PELMORA_F(T, category, pjson::answer(pcr::by_caller<std::string>)),
      PELMORA_F(T, email, pjson::answer(pcr::boolean)), PELMORA_F(T, sms, pjson::answer(pcr::boolean)),
      PELMORA_F(T, locked, pjson::answer(pcr::boolean)));
};

template <>
struct pjson::Describe<pelmora::NoticeContact> {
  using T = pelmora::NoticeContact;
  static constexpr auto desc = pjson::record<T>(
      "NoticeContact", pjson::Unknown::Skip, PELMORA_F(T, email, pjson::answer(pcr::text<80>)),
      PELMORA_F(T, phone, pjson::answer(pcr::text<80>)), PELMORA_F(T, email_set, pjson::answer(pcr::boolean)),
      PELMORA_F(T, phone_set, pjson::answer(pcr::boolean)), PELMORA_F(T, email_verified, pjson::answer(pcr::boolean)),
      PELMORA_F(T, phone_verified, pjson::answer(pcr::boolean)),
      PELMORA_F(T, connected, pjson::answer(pcr::notice_channels), pjson::at<"channels_connected">));
};

template <>
struct pjson::Describe<pelmora::NoticeSettings> {
  using T = pelmora::NoticeSettings;
  static constexpr auto desc = pjson::record<T>("NoticeSettings", pjson::Unknown::Skip,
                                                PELMORA_F(T, prefs, pjson::answer(pcr::notice_prefs)), PELMORA_F(T, contact));
};

template <>
struct pjson::Describe<pelmora::SmsNotices> {
  using T = pelmora::SmsNotices;
  static constexpr auto desc = pjson::record<T>(
      "SmsNotices", pjson::Unknown::Skip, PELMORA_F(T, enabled, pjson::answer(pcr::boolean)),
      PELMORA_F(T, linked, pjson::answer(pcr::boolean)), PELMORA_F(T, available, pjson::answer(pcr::boolean)));
};

template <>
struct pjson::Describe<pelmora::SupportContact> {
  using T = pelmora::SupportContact;
  static constexpr auto desc = pjson::record<T>(
      "SupportContact", pjson::Unknown::Skip, PELMORA_F(T, phone, pjson::answer(pcr::text<40>)),
      PELMORA_F(T, email, pjson::answer(pcr::text<120>)), PELMORA_F(T, telegram, pjson::answer(pcr::text<60>)),
      PELMORA_F(T, hours, pjson::answer(pcr::text<100>)), PELMORA_F(T, status_url, pjson::answer(pcr::status_url)),
      PELMORA_F(T, note, pjson::answer(pcr::text<300>)));
};

template <>
struct pjson::Describe<pelmora::email_code::Confirmed> {
  using T = pelmora::email_code::Confirmed;
  static constexpr auto desc = pjson::record<T>("Confirmed", pjson::Unknown::Skip, PELMORA_F(T, settings));
};

template <>
struct pjson::DescribeVariant<pelmora::EmailCodeOutcome> {
  static constexpr auto desc = pjson::variants<pelmora::EmailCodeOutcome>(
      "EmailCodeOutcome", pjson::internally("kind"), pjson::alt<pelmora::email_code::Sent>("sent"),
      pjson::alt<pelmora::email_code::Confirmed>("confirmed"), pjson::alt<pelmora::email_code::Wrong>("wrong"),
      pjson::alt<pelmora::email_code::NoCode>("no_code"), pjson::alt<pelmora::email_code::Locked>("locked"),
      pjson::alt<pelmora::email_code::TooSoon>("too_soon"), pjson::alt<pelmora::email_code::ChannelOff>("channel_off"),
      pjson::alt<pelmora::email_code::NoAddress>("no_address"),
      pjson::alt<pelmora::email_code::AlreadyConfirmed>("already_confirmed"),
      pjson::alt<pelmora::email_code::AddressRefused>("address_refused"),
      pjson::alt<pelmora::email_code::MailUnreachable>("mail_unreachable"));
};

