#pragma once
// Support with the cloud service: tickets with their messages and attached files, the checks that
// run before a ticket or a file is sent, the AI support conversation with its hand-over plan, and
// the help centre (index, search, articles). Read leniently from the service's answers and written
// to the page in the declarations' key order.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/record_rules.hpp"

namespace pelmora {

inline constexpr std::string_view kTicketKinds[] = {"how_to", "bug", "billing", "account", "feature_request", "other"};
inline constexpr std::string_view kTicketCategories[] = {"billing", "technical", "account", "other"};
inline constexpr std::string_view kTicketStatuses[] = {"waiting_support", "waiting_customer", "resolved", "closed"};

// A file attached to a ticket message, an AI support turn or a hand-over plan; refused without a
// valid id or with a kind other than "pdf", "text" and "image".
struct SupportFile {
  std::string id;
  std::string name;
  std::string kind;
  std::uint64_t size = 0;
  friend bool operator==(const SupportFile&, const SupportFile&) = default;
};
using SupportAttachment = SupportFile;

// A ticket; refused without a valid id.
struct Ticket {
  std::string id;
  std::string reference;
  std::string subject;
  std::string category = "other";
  bool urgent = false;
  std::string status = "waiting_support";
  double created = 0;
  double last_activity = 0;
  std::string tenant_id;
  std::string business_id;
  std::string kind = "other";
  std::optional<std::uint8_t> rating;  // 1 to 5
  friend bool operator==(const Ticket&, const Ticket&) = default;
};

struct TicketPage {
  std::vector<Ticket> items;
  std::optional<std::int64_t> next;
  std::int64_t waiting_for_me = 0;
  friend bool operator==(const TicketPage&, const TicketPage&) = default;
};

// A message of a ticket: only those whose side is "support" or "customer" are read.
struct TicketMessage {
  std::string id;
  std::string side;
  std::string body;
  double created = 0;
  bool mine = false;
  std::vector<SupportFile> files;
  friend bool operator==(const TicketMessage&, const TicketMessage&) = default;
};

struct TicketThread {
  Ticket ticket;
  std::vector<TicketMessage> messages;
  friend bool operator==(const TicketThread&, const TicketThread&) = default;
};

// The ticket opened about a work charge.
struct TicketRef {
  std::string id;
  std::string reference;
  friend bool operator==(const TicketRef&, const TicketRef&) = default;
};

// A help item that an AI support turn points to; refused without a valid id.
struct CitedArticle {
  std::string id;
  std::string title;
  std::string kind;
  friend bool operator==(const CitedArticle&, const CitedArticle&) = default;
};

// A turn of an AI support session: only those whose side is "user" or "ai" are read.
struct SupportTalkMessage {
  std::string id;
  std::string side;
  std::string body;
  std::vector<CitedArticle> cited;
  bool needs_human = false;
  std::vector<SupportFile> files;
  friend bool operator==(const SupportTalkMessage&, const SupportTalkMessage&) = default;
};
using SupportTurn = SupportTalkMessage;
using SupportMessage = SupportTalkMessage;

struct SupportAiState {
  bool on = false;
  std::string reason;
  std::int64_t turns = 0;
  std::int64_t per_day = 0;
  std::int64_t used_today = 0;
  friend bool operator==(const SupportAiState&, const SupportAiState&) = default;
};

// An AI support session after its start or a turn; refused without a valid session id. turns is
// the service's count; the conversation is in messages.
struct SupportSession {
  std::string id;
  std::string status = "expired";
  std::int64_t turns = 0;
  std::int64_t max_turns = 0;
  bool can_continue = false;
  std::string ticket_id;
  std::vector<SupportTalkMessage> messages;
  friend bool operator==(const SupportSession&, const SupportSession&) = default;
};

// What handing a session over to staff would send.
struct EscalationPlan {
  std::string subject;
  std::string body;
  bool truncated = false;
  std::string kind = "other";
  std::vector<SupportFile> files;
  bool transcript = false;
  bool ai_consent = false;
  friend bool operator==(const EscalationPlan&, const EscalationPlan&) = default;
};

// The head of a help item; refused without a valid id or a title.
struct HelpItem {
  std::string id;
  std::string kind;
  std::string feature = "general";
  std::string title;
  std::string summary;
  friend bool operator==(const HelpItem&, const HelpItem&) = default;
};

// A search hit: the item's head with its snippet (the item's summary when the snippet is empty).
struct HelpHit {
  std::string id;
  std::string kind;
  std::string title;
  std::string snippet;
  friend bool operator==(const HelpHit&, const HelpHit&) = default;
};

struct HelpIndex {
  std::vector<HelpItem> items;
  std::map<std::string, std::string> features;
  friend bool operator==(const HelpIndex&, const HelpIndex&) = default;
};

struct HelpSearch {
  std::vector<HelpHit> hits;
  bool confident = false;
  friend bool operator==(const HelpSearch&, const HelpSearch&) = default;
};
using HelpSearchResult = HelpSearch;

struct HelpArticle {
  HelpItem item;
  std::string body;
  std::vector<std::string> questions;
  friend bool operator==(const HelpArticle&, const HelpArticle&) = default;
};

// The readers. The pages, states, plans and the help index and search give kind 10 only for an
// answer that is not an object; the thread without a valid ticket, the session without a valid
// id and the article whose item is refused give kind 10 too.
std::optional<Ticket> read_ticket(const nlohmann::json& value);
std::optional<SupportFile> read_support_file(const nlohmann::json& value);
ClientResult<TicketPage> read_ticket_page(const nlohmann::json& answer);
ClientResult<TicketThread> read_ticket_thread(const nlohmann::json& answer);
ClientResult<SupportAiState> read_support_ai_state(const nlohmann::json& answer);
ClientResult<SupportSession> read_support_session(const nlohmann::json& answer);
ClientResult<EscalationPlan> read_escalation_plan(const nlohmann::json& answer);
std::optional<HelpItem> read_help_item(const nlohmann::json& value);
std::optional<HelpHit> read_help_hit(const nlohmann::json& value);
ClientResult<HelpIndex> read_help_index(const nlohmann::json& answer);
ClientResult<HelpSearch> read_help_search(const nlohmann::json& answer);
ClientResult<HelpArticle> read_help_article(const nlohmann::json& answer);

// The text when it is byte for byte one of `allowed`, else the fallback.
std::string listed_or_fallback(std::string_view text, std::span<const std::string_view> allowed, std::string_view fallback);
// One of the six ticket kinds; anything else (another case included) "other".
std::string ticket_kind_name(std::string_view text);

// Nothing when both pass, else "subject", "long_subject", "body" or "long_body" (the first that
// fails; both are trimmed of white space first).
std::optional<std::string> check_ticket_text(std::string_view subject, std::string_view body);

// The files support accepts: extension (lower case), kind and largest size in bytes.
struct AttachmentRule {
  std::string_view extension;
  std::string_view kind;
  std::uint64_t max_bytes;
};
inline constexpr AttachmentRule kAttachmentTable[] = {
    {"png", "image", 8388608}, {"jpg", "image", 8388608}, {"jpeg", "image", 8388608}, {"webp", "image", 8388608},
    {"txt", "text", 1048576},  {"md", "text", 1048576},   {"log", "text", 1048576},   {"csv", "text", 1048576},
    {"json", "text", 1048576}, {"pdf", "pdf", 15728640},
};
// Nothing when the file may be attached, else "type", "empty" or "big".
std::optional<std::string> check_support_attachment(std::string_view file_name, std::uint64_t size);
// Whether the bytes look like a file of that extension (compared in lower case).
bool attachment_content_matches(std::string_view extension, std::string_view bytes);

// The text that opens an AI support session: the trimmed subject, two line feeds and the trimmed
// body, at most 4000 characters.
std::string support_question_text(std::string_view subject, std::string_view body);

// Rules of these records.
bool is_ticket_kind(std::string_view text) noexcept;
bool is_support_file_kind(std::string_view text) noexcept;
bool read_is_high(const nlohmann::json* value, bool& out);
bool read_file_size(const nlohmann::json* value, std::uint64_t& out);
bool is_ticket_side(const nlohmann::json& entry);
bool is_talk_side(const nlohmann::json& entry);
bool read_hit_snippet(const nlohmann::json* hit, std::string& out);
bool read_article_item(const nlohmann::json* article, HelpItem& out);

namespace rules {
inline constexpr std::string_view session_statuses[] = {"open", "solved", "expired", "escalated"};
inline constexpr AnswerRule ticket_category = text_one_of<20, kTicketCategories, 4>;
inline constexpr AnswerRule ticket_status = text_one_of<20, kTicketStatuses, 4>;
inline constexpr AnswerRule ticket_kind{.clean = Clean::Line, .max = 20, .check = &is_ticket_kind};
inline constexpr AnswerRule session_status = text_one_of<12, session_statuses, 4>;
inline constexpr AnswerRule support_file_kind{.clean = Clean::Line, .max = 8, .check = &is_support_file_kind};
inline constexpr AnswerRule rating{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .lo = 1, .hi = 5};
inline constexpr AnswerRule is_high = pjson::custom_rule<&read_is_high>;
inline constexpr AnswerRule file_size = pjson::custom_rule<&read_file_size>;
inline constexpr AnswerRule hit_snippet = pjson::custom_object_rule<&read_hit_snippet>;
inline constexpr AnswerRule article_item = pjson::custom_object_rule<&read_article_item>;
inline constexpr AnswerRule objects_100 = object_entry_list<100, 0>;
inline constexpr AnswerRule support_files = object_entry_list<100, 20>;
inline constexpr AnswerRule cited_articles = object_entry_list<100, 8>;
inline constexpr AnswerRule help_features{
    .shape = AnswerShape::Map, .count = Count::Kept, .entry = &word_label, .key = &is_valid_cloud_id};
inline constexpr AnswerRule help_questions = cleaned_lines<160, 12>;
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::SupportFile> {
  using T = pelmora::SupportFile;
  static constexpr auto desc = pjson::record<T>(
      "SupportFile", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_n<100>), pjson::must),
      PELMORA_F(T, name, pjson::answer(pcr::text<120>)),
      PELMORA_F(T, kind, pjson::answer(pcr::support_file_kind), pjson::must),
      PELMORA_F(T, size, pjson::answer(pcr::file_size)));
};

template <>
struct pjson::Describe<pelmora::Ticket> {
  using T = pelmora::Ticket;
  static constexpr auto desc = pjson::record<T>(
      "Ticket", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_n<100>), pjson::must),
      PELMORA_F(T, reference, pjson::answer(pcr::text<30>), pjson::at<"ref">),
      PELMORA_F(T, subject, pjson::answer(pcr::text<150>)), PELMORA_F(T, category, pjson::answer(pcr::ticket_category)),
      PELMORA_F(T, urgent, pjson::answer(pcr::is_high), pjson::at<"priority">),
      PELMORA_F(T, status, pjson::answer(pcr::ticket_status)), PELMORA_F(T, created, pjson::answer(pcr::any_number)),
      PELMORA_F(T, last_activity, pjson::answer(pcr::any_number)), PELMORA_F(T, tenant_id, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, business_id, pjson::answer(pcr::text<100>)), PELMORA_F(T, kind, pjson::answer(pcr::ticket_kind)),
      PELMORA_F(T, rating, pjson::answer(pcr::rating)));
};

template <>
struct pjson::Describe<pelmora::TicketPage> {
  using T = pelmora::TicketPage;
  static constexpr auto desc = pjson::record<T>(
      "TicketPage", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::objects_100)),
      PELMORA_F(T, next, pjson::answer(pcr::signed_int)), PELMORA_F(T, waiting_for_me, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::TicketMessage> {
  using T = pelmora::TicketMessage;
  static constexpr auto desc = pjson::record<T>(
      "TicketMessage", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, side, pjson::answer(pcr::text<10>)), PELMORA_F(T, body, pjson::answer(pcr::text<5000>)),
      PELMORA_F(T, created, pjson::answer(pcr::any_number)), PELMORA_F(T, mine, pjson::answer(pcr::flag)),
      PELMORA_F(T, files, pjson::answer(pcr::support_files)));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::is_ticket_side);
};

template <>
struct pjson::Describe<pelmora::TicketThread> {
  using T = pelmora::TicketThread;
  static constexpr auto desc =
      pjson::record<T>("TicketThread", pjson::Unknown::Skip, PELMORA_F(T, ticket, pjson::must),
                       PELMORA_F(T, messages, pjson::answer(pcr::objects_100)));
};

template <>
struct pjson::Describe<pelmora::TicketRef> {
  using T = pelmora::TicketRef;
  static constexpr auto desc = pjson::record<T>(
      "TicketRef", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id_n<100>), pjson::must),
      PELMORA_F(T, reference, pjson::answer(pcr::text<40>), pjson::at<"ref">));
};

template <>
struct pjson::Describe<pelmora::CitedArticle> {
  using T = pelmora::CitedArticle;
  static constexpr auto desc = pjson::record<T>(
      "CitedArticle", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cut_cloud_id<80>), pjson::must),
      PELMORA_F(T, title, pjson::answer(pcr::text<160>)), PELMORA_F(T, kind, pjson::answer(pcr::text<12>)));
};

template <>
struct pjson::Describe<pelmora::SupportTalkMessage> {
  using T = pelmora::SupportTalkMessage;
  static constexpr auto desc = pjson::record<T>(
      "SupportTalkMessage", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::text<100>)),
      PELMORA_F(T, side, pjson::answer(pcr::text<4>)), PELMORA_F(T, body, pjson::answer(pcr::text<8000>)),
      PELMORA_F(T, cited, pjson::answer(pcr::cited_articles)), PELMORA_F(T, needs_human, pjson::answer(pcr::flag)),
      PELMORA_F(T, files, pjson::answer(pcr::support_files)));
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &pelmora::is_talk_side);
};

template <>
struct pjson::Describe<pelmora::SupportAiState> {
  using T = pelmora::SupportAiState;
  static constexpr auto desc = pjson::record<T>(
      "SupportAiState", pjson::Unknown::Skip, PELMORA_F(T, on, pjson::answer(pcr::boolean)),
      PELMORA_F(T, reason, pjson::answer(pcr::text<20>)), PELMORA_F(T, turns, pjson::answer(pcr::count)),
      PELMORA_F(T, per_day, pjson::answer(pcr::count)), PELMORA_F(T, used_today, pjson::answer(pcr::count)));
};

template <>
struct pjson::Describe<pelmora::SupportSession> {
  using T = pelmora::SupportSession;
  static constexpr auto desc = pjson::record<T>(
      "SupportSession", pjson::Unknown::Skip,
      PELMORA_F(T, id, pjson::answer(pcr::cloud_id_n<100>), pjson::at<"session", "id">, pjson::must),
      PELMORA_F(T, status, pjson::answer(pcr::session_status), pjson::at<"session", "status">),
      PELMORA_F(T, turns, pjson::answer(pcr::count), pjson::at<"session", "turns">),
      PELMORA_F(T, max_turns, pjson::answer(pcr::count), pjson::at<"session", "max_turns">),
      PELMORA_F(T, can_continue, pjson::answer(pcr::boolean), pjson::at<"session", "can_continue">),
      PELMORA_F(T, ticket_id, pjson::answer(pcr::cloud_id_n<100>), pjson::at<"session", "ticket_id">),
      PELMORA_F(T, messages, pjson::answer(pcr::objects_100)));
};

template <>
struct pjson::Describe<pelmora::EscalationPlan> {
  using T = pelmora::EscalationPlan;
  static constexpr auto desc = pjson::record<T>(
      "EscalationPlan", pjson::Unknown::Skip, PELMORA_F(T, subject, pjson::answer(pcr::text<150>)),
      PELMORA_F(T, body, pjson::answer(pcr::text<5000>)), PELMORA_F(T, truncated, pjson::answer(pcr::boolean)),
      PELMORA_F(T, kind, pjson::answer(pcr::ticket_kind)), PELMORA_F(T, files, pjson::answer(pcr::support_files)),
      PELMORA_F(T, transcript, pjson::answer(pcr::boolean)), PELMORA_F(T, ai_consent, pjson::answer(pcr::boolean)));
};

template <>
struct pjson::Describe<pelmora::HelpItem> {
  using T = pelmora::HelpItem;
  static constexpr auto desc = pjson::record<T>(
      "HelpItem", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cut_cloud_id<80>), pjson::must),
      PELMORA_F(T, kind, pjson::answer(pcr::text<12>)), PELMORA_F(T, feature, pjson::answer(pcr::text_set<40>)),
      PELMORA_F(T, title, pjson::answer(pcr::text_set<160>), pjson::must),
      PELMORA_F(T, summary, pjson::answer(pcr::text<300>)));
};

template <>
struct pjson::Describe<pelmora::HelpHit> {
  using T = pelmora::HelpHit;
  static constexpr auto desc = pjson::record<T>(
      "HelpHit", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cut_cloud_id<80>), pjson::must),
      PELMORA_F(T, kind, pjson::answer(pcr::text<12>)), PELMORA_F(T, title, pjson::answer(pcr::text_set<160>), pjson::must),
      PELMORA_F(T, snippet, pjson::answer(pcr::hit_snippet)));
};

template <>
struct pjson::Describe<pelmora::HelpIndex> {
  using T = pelmora::HelpIndex;
  static constexpr auto desc =
      pjson::record<T>("HelpIndex", pjson::Unknown::Skip, PELMORA_F(T, items, pjson::answer(pcr::objects_100)),
                       PELMORA_F(T, features, pjson::answer(pcr::help_features)));
};

template <>
struct pjson::Describe<pelmora::HelpSearch> {
  using T = pelmora::HelpSearch;
  static constexpr auto desc = pjson::record<T>(
      "HelpSearch", pjson::Unknown::Skip, PELMORA_F(T, hits, pjson::answer(pcr::objects_100), pjson::at<"items">),
      PELMORA_F(T, confident, pjson::answer(pcr::boolean)));
};

template <>
struct pjson::Describe<pelmora::HelpArticle> {
  using T = pelmora::HelpArticle;
  static constexpr auto desc = pjson::record<T>(
      "HelpArticle", pjson::Unknown::Skip, PELMORA_F(T, item, pjson::answer(pcr::article_item), pjson::must),
      PELMORA_F(T, body, pjson::answer(pcr::text<8000>)), PELMORA_F(T, questions, pjson::answer(pcr::help_questions)));
};

