/*
 * Carries the support and notice calls: tickets, notices, contact settings, help articles, support
 * talks and files. A typical call checks its input, fills one of the small body records, sends it
 * and passes the answer to a reader or to drop. Input that fails a check ends with InvalidOrigin
 * before a request goes out. The Describe specialisations say how each record is written as JSON.
 * The two email-code calls work differently: they look at the raw status and error code, because
 * several refusals there are ordinary outcomes for the caller.
 */
#include "pelmora/care_calls.hpp"

#include <algorithm>

#include "answer_result.hpp"
#include "calls.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora::bodies {

// open_ticket fills this by position, and five strings stand side by side, so reordering the
// fields would swap values without a compile error.
struct Ticket {
  std::string subject, body, category, priority, kind;
  std::vector<std::string> file_ids;
  bool ai_ok = false;
  std::optional<std::string> tenant_id, business_id;
};
struct Reply {
  std::string body;
  std::vector<std::string> file_ids;
};
struct Rating {
  std::uint32_t stars = 0;
  std::string note;
};
struct Ids {
  std::vector<std::string> ids;
};
// Written as {}, for calls that send a JSON body but have no values to put in it.
struct Empty {};
struct Pref {
  std::string category, channel;
  bool enabled = false;
};
// Either field may be absent, which lets a caller change one contact and say nothing about the
// other.
struct Contact {
  std::optional<std::string> email, phone;
};
struct Code {
  std::string code;
};
struct Enabled {
  bool enabled = false;
};
struct Helpful {
  bool helpful = false;
};
// Also filled by position, in start_support_talk; the brand ids are set afterwards and stay absent
// for a talk without a brand.
struct Question {
  std::string question;
  std::string feature;
  bool consent = false;
  std::vector<std::string> file_ids;
  std::optional<std::string> tenant_id, business_id;
};
struct Turn {
  std::string body;
};
// Built by escalation() alone, for the plan as well as for the real request.
struct Escalation {
  std::string kind;
  bool send_transcript = false;
  std::optional<std::string> subject;
};

}  // namespace pelmora::bodies

namespace cb = pelmora::bodies;

// These specialisations must stand before the functions that serialise the records, since a
// template cannot be specialised after it has been instantiated.
template <>
struct pjson::Describe<cb::Ticket> {
  using T = cb::Ticket;
  // The two brand ids are left out of the JSON when unset instead of being written as null; the
  // other members are written in every case, even when empty or false.
  static constexpr auto desc = pjson::record<T>(
      "TicketBody", pjson::Unknown::Skip, PELMORA_F(T, subject), PELMORA_F(T, body), PELMORA_F(T, category),
      PELMORA_F(T, priority), PELMORA_F(T, kind), PELMORA_F(T, file_ids), PELMORA_F(T, ai_ok),
      PELMORA_F(T, tenant_id, pjson::optional_default, pjson::skip_if_none),
      PELMORA_F(T, business_id, pjson::optional_default, pjson::skip_if_none));
};
template <>
struct pjson::Describe<cb::Reply> {
  using T = cb::Reply;
  static constexpr auto desc =
      pjson::record<T>("ReplyBody", pjson::Unknown::Skip, PELMORA_F(T, body), PELMORA_F(T, file_ids));
};
template <>
struct pjson::Describe<cb::Rating> {
  using T = cb::Rating;
  static constexpr auto desc = pjson::record<T>("RatingBody", pjson::Unknown::Skip, PELMORA_F(T, stars), PELMORA_F(T, note));
};
template <>
struct pjson::Describe<cb::Ids> {
  using T = cb::Ids;
  static constexpr auto desc = pjson::record<T>("IdsBody", pjson::Unknown::Skip, PELMORA_F(T, ids));
};
template <>
struct pjson::Describe<cb::Empty> {
  using T = cb::Empty;
  static constexpr auto desc = pjson::record<T>("EmptyBody", pjson::Unknown::Skip);
};
template <>
struct pjson::Describe<cb::Pref> {
  using T = cb::Pref;
  static constexpr auto desc = pjson::record<T>("PrefBody", pjson::Unknown::Skip, PELMORA_F(T, category),
                                                PELMORA_F(T, channel), PELMORA_F(T, enabled));
};
template <>
struct pjson::Describe<cb::Contact> {
  using T = cb::Contact;
  // Leaving out an unset member keeps "not given" apart from "given as empty text", which would be
  // written as "".
  static constexpr auto desc =
      pjson::record<T>("ContactBody", pjson::Unknown::Skip, PELMORA_F(T, email, pjson::optional_default, pjson::skip_if_none),
                       PELMORA_F(T, phone, pjson::optional_default, pjson::skip_if_none));
};
template <>
struct pjson::Describe<cb::Code> {
  using T = cb::Code;
  static constexpr auto desc = pjson::record<T>("CodeBody", pjson::Unknown::Skip, PELMORA_F(T, code));
};
template <>
struct pjson::Describe<cb::Enabled> {
  using T = cb::Enabled;
  static constexpr auto desc = pjson::record<T>("EnabledBody", pjson::Unknown::Skip, PELMORA_F(T, enabled));
};
template <>
struct pjson::Describe<cb::Helpful> {
  using T = cb::Helpful;
  static constexpr auto desc = pjson::record<T>("HelpfulBody", pjson::Unknown::Skip, PELMORA_F(T, helpful));
};
template <>
struct pjson::Describe<cb::Question> {
  using T = cb::Question;
  static constexpr auto desc = pjson::record<T>(
      "QuestionBody", pjson::Unknown::Skip, PELMORA_F(T, question), PELMORA_F(T, feature), PELMORA_F(T, consent),
      PELMORA_F(T, file_ids), PELMORA_F(T, tenant_id, pjson::optional_default, pjson::skip_if_none),
      PELMORA_F(T, business_id, pjson::optional_default, pjson::skip_if_none));
};
template <>
struct pjson::Describe<cb::Turn> {
  using T = cb::Turn;
  static constexpr auto desc = pjson::record<T>("TurnBody", pjson::Unknown::Skip, PELMORA_F(T, body));
};
template <>
struct pjson::Describe<cb::Escalation> {
  using T = cb::Escalation;
  // An absent subject is left out; send_transcript is written even when false.
  static constexpr auto desc =
      pjson::record<T>("EscalationBody", pjson::Unknown::Skip, PELMORA_F(T, kind), PELMORA_F(T, send_transcript),
                       PELMORA_F(T, subject, pjson::optional_default, pjson::skip_if_none));
};

namespace pelmora {
namespace {

using core::unexpected;
using K = ClientErrorKind;

// The result type follows from the reader, so passing a different reader is enough to fetch a
// different record.
template <class Read>
auto read_get(const CloudClient& c, std::string url, Read read, calls::Query query = {}) {
  return calls::send_read(c, calls::get(std::move(url), std::move(query)), read);
}

// The body type needs a Describe specialisation above, because calls::json_request writes it
// through that.
template <class Body, class Read>
auto send_json(const CloudClient& c, std::string method, std::string url, const Body& body, Read read) {
  return calls::send_read(c, calls::json_request(std::move(method), std::move(url), body), read);
}

// Stands in as the reader for calls where success is the whole result. send_read still has to
// obtain a JSON answer first, so transport and status errors are reported as usual.
ClientResult<void> drop(const nlohmann::json&) { return {}; }

// The counterpart of send_json with drop, for requests that are already built and carry no JSON
// body.
ClientResult<void> send_and_drop(const CloudClient& c, HttpRequest request) {
  auto answer = send_and_read_json(c, std::move(request));
  if (!answer) return unexpected(answer.error());
  return {};
}

std::string trimmed(std::string_view text) { return std::string(core::trim_white_space(text)); }

// An empty list passes, as files are optional. Six ids fail on the count before one of them is
// looked at.
bool file_ids_ok(const std::vector<std::string>& ids) {
  return ids.size() <= 5 && std::all_of(ids.begin(), ids.end(), [](const std::string& id) { return is_valid_cloud_id(id); });
}

// No brand is fine; a given brand needs both of its ids valid, since they are sent as a pair.
bool brand_ok(const std::optional<BrandPair>& brand) {
  return !brand || (is_valid_cloud_id(brand->first) && is_valid_cloud_id(brand->second));
}

ClientResult<Ticket> read_ticket_answer(const nlohmann::json& a) { return answer_result(read_ticket(a)); }
ClientResult<SupportFile> read_file_answer(const nlohmann::json& a) { return answer_result(read_support_file(a)); }

// The id goes into the path unescaped, so callers check it with is_valid_cloud_id first. The rest,
// when given, brings its own leading slash.
std::string ticket_path(std::string_view id, std::string_view rest = {}) {
  return "me/tickets/" + std::string(id) + std::string(rest);
}

// Shared by plan_escalation and escalate_support_talk, so the plan shown and the request sent are
// made from equally prepared values.
cb::Escalation escalation(std::string_view kind, const std::optional<std::string>& subject, bool transcript) {
  cb::Escalation e{ticket_kind_name(kind), transcript, std::nullopt};
  if (subject) {
    const std::string_view t = core::trim_white_space(*subject);
    // Trimming comes first, so outer spaces do not use up the 150 characters, and a subject of
    // spaces alone is treated as none.
    if (!t.empty()) e.subject = std::string(core::truncate_scalars(t, 150));
  }
  return e;
}

// The settings after a change: the change's answer is dropped, the settings read again.
template <class Body>
ClientResult<NoticeSettings> put_then_read(const CloudClient& c, std::string path, const Body& body) {
  // The order matters: the settings are read only after the change has gone through. An error can
  // thus also come from the second request, when the change itself was already accepted.
  if (auto put = send_json(c, "PUT", api_url(c, path), body, &drop); !put) return unexpected(put.error());
  return read_get(c, api_url(c, "me/notice-settings"), &read_notice_settings);
}

// An answer without a code matches nothing, so it falls through to the general rule for its
// status.
bool has_code(const RawAnswer& a, std::string_view code) { return a.code && *a.code == code; }

}  // namespace

ClientResult<TicketThread> fetch_ticket(const CloudClient& c, std::string_view id) {
  if (!is_valid_cloud_id(id)) return unexpected(K::InvalidOrigin);
  return read_get(c, api_url(c, ticket_path(id)), &read_ticket_thread);
}

ClientResult<Ticket> open_ticket(const CloudClient& c, const NewTicket& t) {
  // check_ticket_text returns something when it objects, hence the negation. It sees the text as
  // typed, while the body below sends it trimmed.
  const bool ok = !check_ticket_text(t.subject, t.body) && str_in_list(t.category, {"other", "technical", "billing", "account"}) &&
                  brand_ok(t.brand) && file_ids_ok(t.file_ids);
  if (!ok) return unexpected(K::InvalidOrigin);
  // Urgency is sent as one of two priorities, high or normal. The two empty ids at the end are
  // filled in next if the ticket belongs to a brand.
  cb::Ticket body{trimmed(t.subject), trimmed(t.body), t.category, t.urgent ? "high" : "normal",
                  ticket_kind_name(t.kind), t.file_ids, t.ai_ok, std::nullopt, std::nullopt};
  if (t.brand) {
    body.tenant_id = t.brand->first;
    body.business_id = t.brand->second;
  }
  return send_json(c, "POST", api_url(c, "me/tickets"), body, &read_ticket_answer);
}

ClientResult<void> reply_ticket(const CloudClient& c, std::string_view id, std::string_view body,
                                const std::vector<std::string>& file_ids) {
  // A reply has no subject, so "x" fills that argument of check_ticket_text. It has to be a
  // subject the check accepts, or every reply would be refused.
  if (!is_valid_cloud_id(id) || check_ticket_text("x", body) || !file_ids_ok(file_ids)) return unexpected(K::InvalidOrigin);
  return send_json(c, "POST", api_url(c, ticket_path(id, "/messages")), cb::Reply{trimmed(body), file_ids}, &drop);
}

ClientResult<void> close_ticket(const CloudClient& c, std::string_view id) {
  if (!is_valid_cloud_id(id)) return unexpected(K::InvalidOrigin);
  // The path says everything, so the POST goes out without a body.
  return send_and_drop(c, HttpRequest("POST", api_url(c, ticket_path(id, "/close"))));
}

ClientResult<void> rate_ticket(const CloudClient& c, std::string_view id, std::uint32_t stars, std::string_view note) {
  // Stars run from 1 to 5; 0 and 6 are refused here without a request.
  if (!is_valid_cloud_id(id) || stars < 1 || stars > 5) return unexpected(K::InvalidOrigin);
  const nlohmann::json text = std::string(note);
  // json_clean_line works on a JSON value, which is why the note is wrapped in one first. Trimming
  // follows to remove spaces left at the ends after cleaning. An empty note is still sent, as "".
  const std::string clean = trimmed(json_clean_line(&text, 300));
  return send_json(c, "POST", api_url(c, ticket_path(id, "/rating")), cb::Rating{stars, clean}, &drop);
}

ClientResult<SupportContact> fetch_support_contact(const CloudClient& c) {
  return read_get(c, api_url(c, "public/support/contact"), &read_support_contact);
}

ClientResult<NoticePage> fetch_notices(const CloudClient& c, bool unread_only, std::optional<std::int64_t> before) {
  // The query is written straight into the path. That needs no escaping here, as the added parts
  // are fixed words and a number.
  std::string path = "me/notices?limit=30";
  if (unread_only) path += "&unread=true";
  if (before) path += "&before=" + std::to_string(*before);
  return read_get(c, api_url(c, path), &read_notice_page);
}

ClientResult<std::vector<Notice>> fetch_notice_banner(const CloudClient& c) {
  return read_get(c, api_url(c, "me/notices/banner"), &read_notice_banner);
}

ClientResult<void> mark_notices_read(const CloudClient& c, const std::vector<std::string>& ids) {
  if (ids.size() > 100 || !std::all_of(ids.begin(), ids.end(), [](const std::string& id) { return is_valid_cloud_id(id); }))
    return unexpected(K::InvalidOrigin);
  const std::string url = api_url(c, "me/notices/read");
  // An empty list sends {} and not {"ids":[]}, so the two cases look different on the wire. More
  // than 100 ids are refused above, not cut.
  if (ids.empty()) return send_json(c, "POST", url, cb::Empty{}, &drop);
  return send_json(c, "POST", url, cb::Ids{ids}, &drop);
}

ClientResult<NoticeSettings> set_notice_pref(const CloudClient& c, std::string_view category, std::string_view channel,
                                             bool enabled) {
  // Both names must match a known value exactly, including case; the category list is the shared
  // kNoticeCategories.
  const bool ok = std::find(std::begin(kNoticeCategories), std::end(kNoticeCategories), category) !=
                      std::end(kNoticeCategories) &&
                  (channel == "sms" || channel == "email");
  if (!ok) return unexpected(K::InvalidOrigin);
  return put_then_read(c, "me/notice-settings/prefs", cb::Pref{std::string(category), std::string(channel), enabled});
}

ClientResult<NoticeSettings> set_notice_contact(const CloudClient& c, const std::optional<std::string>& email,
                                                const std::optional<std::string>& phone) {
  // At least one contact must be given, as a change with neither would send an empty body.
  if (!email && !phone) return unexpected(K::InvalidOrigin);
  // An absent contact is checked as empty text, so check_notice_contact has to accept "" for the
  // one that is not being changed.
  if (check_notice_contact(email.value_or(""), phone.value_or(""))) return unexpected(K::InvalidOrigin);
  cb::Contact body;
  // Only given fields are set. One that is given but blank, if it passed the check, is still sent
  // as empty text, while an absent one does not appear at all.
  if (email) body.email = trimmed(*email);
  if (phone) body.phone = trimmed(*phone);
  return put_then_read(c, "me/notice-settings/contact", body);
}

ClientResult<EmailCodeOutcome> send_email_code(const CloudClient& c) {
  // send_raw hands back the status and code, whereas send_and_read_json would leave just an error
  // kind and lose the distinction between the outcomes below.
  auto answer = send_raw(c, calls::json_request("POST", api_url(c, "me/notice-settings/contact/verify"), cb::Empty{}));
  if (!answer) return unexpected(answer.error());
  const std::uint16_t s = answer->status;
  if (s >= 200 && s < 300) return email_code::Sent{};
  if (s == 403) return unexpected(K::AccessDenied);
  // For each status the tests with a code must come before the general line for that status. A 409
  // with email_confirmed is AlreadyConfirmed, while a 409 with another code goes on to
  // ContentRejected; with the general line first, the named outcomes would never be reached.
  if (s == 409 && has_code(*answer, "email_confirmed")) return email_code::AlreadyConfirmed{};
  if (s == 422 && has_code(*answer, "email_refused")) return email_code::AddressRefused{};
  if (s == 422 && has_code(*answer, "email_none")) return email_code::NoAddress{};
  if (s == 400 || s == 409 || s == 413 || s == 415 || s == 422) return unexpected(K::ContentRejected);
  if (s == 429 && has_code(*answer, "email_code_slow")) return email_code::TooSoon{};
  if (s == 429) return unexpected(K::RateLimited);
  // 502 and 503 have no general line of their own: without the expected code they end as
  // UnexpectedStatus.
  if (s == 502 && has_code(*answer, "email_unreachable")) return email_code::MailUnreachable{};
  if (s == 503 && has_code(*answer, "email_off")) return email_code::ChannelOff{};
  return unexpected(K::UnexpectedStatus);
}

ClientResult<EmailCodeOutcome> confirm_email_code(const CloudClient& c, std::string_view code) {
  // The length test counts bytes, and the digit test allows ASCII 0 to 9 alone, so "12 456" and
  // "12345" are both refused without using up a request.
  if (code.size() != 6 || !std::all_of(code.begin(), code.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return unexpected(K::InvalidOrigin);
  auto answer = send_raw(
      c, calls::json_request("POST", api_url(c, "me/notice-settings/contact/verify/confirm"), cb::Code{std::string(code)}));
  if (!answer) return unexpected(answer.error());
  const std::uint16_t s = answer->status;
  if (s >= 200 && s < 300) {
    // The settings are fetched again so that Confirmed carries the state after the confirmation.
    // If this second request fails, the caller gets its error although the code was already
    // accepted.
    auto settings = read_get(c, api_url(c, "me/notice-settings"), &read_notice_settings);
    if (!settings) return unexpected(settings.error());
    return email_code::Confirmed{std::move(*settings)};
  }
  if (s == 403) return unexpected(K::AccessDenied);
  // As in send_email_code, the coded cases stand before the general line for 422, and the locked
  // case before the general 429.
  if (s == 422 && has_code(*answer, "email_code_wrong")) return email_code::Wrong{};
  if (s == 422 && has_code(*answer, "email_code_none")) return email_code::NoCode{};
  if (s == 400 || s == 409 || s == 413 || s == 415 || s == 422) return unexpected(K::ContentRejected);
  if (s == 429 && has_code(*answer, "email_code_locked")) return email_code::Locked{};
  if (s == 429) return unexpected(K::RateLimited);
  return unexpected(K::UnexpectedStatus);
}

ClientResult<SmsNotices> fetch_sms_notices(const CloudClient& c) {
  return read_get(c, api_url(c, "me/sms-notices"), &read_sms_notices);
}

ClientResult<SmsNotices> set_sms_notices(const CloudClient& c, bool enabled) {
  // The answer to the PUT is itself read as the new state, so no second request is needed as in
  // put_then_read.
  return send_json(c, "PUT", api_url(c, "me/sms-notices"), cb::Enabled{enabled}, &read_sms_notices);
}

ClientResult<HelpIndex> fetch_help_index(const CloudClient& c) {
  return read_get(c, api_url(c, "me/kb/index"), &read_help_index);
}

ClientResult<HelpArticle> fetch_help_article(const CloudClient& c, std::string_view id) {
  if (!is_valid_cloud_id(id)) return unexpected(K::InvalidOrigin);
  return read_get(c, api_url(c, "me/kb/articles/" + std::string(id)), &read_help_article);
}

ClientResult<void> vote_help_article(const CloudClient& c, std::string_view id, bool helpful) {
  if (!is_valid_cloud_id(id)) return unexpected(K::InvalidOrigin);
  return send_json(c, "POST", api_url(c, "me/kb/articles/" + std::string(id) + "/feedback"), cb::Helpful{helpful}, &drop);
}

ClientResult<SupportAiState> fetch_support_ai_state(const CloudClient& c) {
  return read_get(c, api_url(c, "me/support/ai"), &read_support_ai_state);
}

ClientResult<SupportSession> start_support_talk(const CloudClient& c, std::string_view subject, std::string_view body,
                                                bool consent, const std::vector<std::string>& file_ids,
                                                const std::optional<BrandPair>& brand) {
  // A talk is held to the same text, file and brand checks as a new ticket.
  if (check_ticket_text(subject, body) || !file_ids_ok(file_ids) || !brand_ok(brand)) return unexpected(K::InvalidOrigin);
  // Subject and body are merged into one question text, as this record has no field for a subject.
  // The feature is sent as empty text.
  cb::Question q{support_question_text(subject, body), "", consent, file_ids, std::nullopt, std::nullopt};
  if (brand) {
    q.tenant_id = brand->first;
    q.business_id = brand->second;
  }
  return send_json(c, "POST", api_url(c, "me/support/sessions"), q, &read_support_session);
}

ClientResult<SupportSession> add_support_turn(const CloudClient& c, std::string_view id, std::string_view body) {
  const std::string t = trimmed(body);
  // The lower limit applies to the trimmed text and the upper one to the text as typed, both
  // counted in Unicode scalars and not bytes. " k " fails with 1 character left, "  ok  " passes
  // and is sent as "ok", and 4001 characters fail even if some are outer spaces.
  if (!is_valid_cloud_id(id) || core::scalar_count(t) < 2 || core::scalar_count(body) > 4000)
    return unexpected(K::InvalidOrigin);
  return send_json(c, "POST", api_url(c, "me/support/sessions/" + std::string(id) + "/messages"), cb::Turn{t},
                   &read_support_session);
}

ClientResult<void> mark_support_solved(const CloudClient& c, std::string_view id) {
  if (!is_valid_cloud_id(id)) return unexpected(K::InvalidOrigin);
  return send_json(c, "POST", api_url(c, "me/support/sessions/" + std::string(id) + "/solved"), cb::Empty{}, &drop);
}

// Asks what an escalation would involve without starting it: the same values as in
// escalate_support_talk travel as the query of a GET.
ClientResult<EscalationPlan> plan_escalation(const CloudClient& c, std::string_view id, std::string_view kind,
                                             const std::optional<std::string>& subject, bool transcript) {
  if (!is_valid_cloud_id(id)) return unexpected(K::InvalidOrigin);
  const cb::Escalation e = escalation(kind, subject, transcript);
  calls::Query query{{"kind", e.kind}, {"send_transcript", calls::flag_text(transcript)}};
  // The cleaned subject is used, not the argument, so a blank one adds no parameter.
  if (e.subject) query.emplace_back("subject", *e.subject);
  return read_get(c, api_url(c, "me/support/sessions/" + std::string(id) + "/escalation"), &read_escalation_plan,
                  std::move(query));
}

ClientResult<Ticket> escalate_support_talk(const CloudClient& c, std::string_view id, std::string_view kind,
                                           const std::optional<std::string>& subject, bool transcript) {
  if (!is_valid_cloud_id(id)) return unexpected(K::InvalidOrigin);
  // The answer is read as a ticket, the same record that open_ticket returns.
  return send_json(c, "POST", api_url(c, "me/support/sessions/" + std::string(id) + "/escalate"),
                   escalation(kind, subject, transcript), &read_ticket_answer);
}

ClientResult<SupportFile> upload_support_file(const CloudClient& c, std::string_view name, std::string bytes) {
  HttpRequest r("POST", api_url(c, "me/support/files"));
  // The body holds nothing but the file's bytes, so the name travels in the query. The bytes are
  // moved into the request, which avoids copying a large file.
  r.query.emplace_back("name", std::string(name));
  r.header("Content-Type", "application/octet-stream");
  r.body = std::move(bytes);
  return calls::send_read(c, std::move(r), &read_file_answer);
}

ClientResult<void> discard_support_file(const CloudClient& c, std::string_view id) {
  // The id is checked before it becomes part of the path of a DELETE, so a malformed one cannot
  // address something else.
  if (!is_valid_cloud_id(id)) return unexpected(K::InvalidOrigin);
  return send_and_drop(c, HttpRequest("DELETE", api_url(c, "me/support/files/" + std::string(id))));
}

}  // namespace pelmora
