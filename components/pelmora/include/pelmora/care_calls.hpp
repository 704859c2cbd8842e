#pragma once
// Support and notices with the cloud service: the person's tickets, the help centre, the AI
// support assistant with its hand-over to staff, staged attachments, notices with their banner, the
// notice settings with the contact addresses and the e-mail confirmation code, and the SMS switch.
//
// Every argument a call sends is checked before anything is sent: a refused one is kind 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelmora/client.hpp"
#include "pelmora/notice_records.hpp"
#include "pelmora/support_records.hpp"

namespace pelmora {

// A brand a ticket or a conversation is about: tenant id and business id.
using BrandPair = std::pair<std::string, std::string>;

struct NewTicket {
  std::string subject;
  std::string body;
  std::string category;  // "other", "technical", "billing" or "account"
  bool urgent = false;
  std::optional<BrandPair> brand;
  std::string kind = "other";
  std::vector<std::string> file_ids;  // at most 5
  bool ai_ok = false;
};

ClientResult<TicketThread> fetch_ticket(const CloudClient& c, std::string_view id);
ClientResult<Ticket> open_ticket(const CloudClient& c, const NewTicket& ticket);
ClientResult<void> reply_ticket(const CloudClient& c, std::string_view id, std::string_view body,
                                const std::vector<std::string>& file_ids);
ClientResult<void> close_ticket(const CloudClient& c, std::string_view id);
// stars 1 to 5; the note cleaned to 300 characters and trimmed.
ClientResult<void> rate_ticket(const CloudClient& c, std::string_view id, std::uint32_t stars, std::string_view note);
ClientResult<SupportContact> fetch_support_contact(const CloudClient& c);

ClientResult<NoticePage> fetch_notices(const CloudClient& c, bool unread_only, std::optional<std::int64_t> before);
ClientResult<std::vector<Notice>> fetch_notice_banner(const CloudClient& c);
// At most 100 ids.
ClientResult<void> mark_notices_read(const CloudClient& c, const std::vector<std::string>& ids);

ClientResult<NoticeSettings> set_notice_pref(const CloudClient& c, std::string_view category, std::string_view channel,
                                             bool enabled);
ClientResult<NoticeSettings> set_notice_contact(const CloudClient& c, const std::optional<std::string>& email,
                                                const std::optional<std::string>& phone);
ClientResult<EmailCodeOutcome> send_email_code(const CloudClient& c);
// code: exactly six ASCII digits.
ClientResult<EmailCodeOutcome> confirm_email_code(const CloudClient& c, std::string_view code);
ClientResult<SmsNotices> fetch_sms_notices(const CloudClient& c);
ClientResult<SmsNotices> set_sms_notices(const CloudClient& c, bool enabled);

ClientResult<HelpIndex> fetch_help_index(const CloudClient& c);
ClientResult<HelpArticle> fetch_help_article(const CloudClient& c, std::string_view id);
ClientResult<void> vote_help_article(const CloudClient& c, std::string_view id, bool helpful);

ClientResult<SupportAiState> fetch_support_ai_state(const CloudClient& c);
ClientResult<SupportSession> start_support_talk(const CloudClient& c, std::string_view subject, std::string_view body,
                                                bool consent, const std::vector<std::string>& file_ids,
                                                const std::optional<BrandPair>& brand);
// body: at least 2 characters once trimmed, at most 4000 before.
ClientResult<SupportSession> add_support_turn(const CloudClient& c, std::string_view id, std::string_view body);
ClientResult<void> mark_support_solved(const CloudClient& c, std::string_view id);
ClientResult<EscalationPlan> plan_escalation(const CloudClient& c, std::string_view id, std::string_view kind,
                                             const std::optional<std::string>& subject, bool transcript);
ClientResult<Ticket> escalate_support_talk(const CloudClient& c, std::string_view id, std::string_view kind,
                                           const std::optional<std::string>& subject, bool transcript);
// Uploads a checked attachment's bytes under its cleaned name.
ClientResult<SupportFile> upload_support_file(const CloudClient& c, std::string_view name, std::string bytes);
ClientResult<void> discard_support_file(const CloudClient& c, std::string_view id);

}  // namespace pelmora
