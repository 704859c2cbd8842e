/*
 * Reads support tickets, talks and help articles from JSON, and checks what a customer wants to
 * send. Single records come back as an optional, whole answers as a ClientResult. Several helpers
 * fill an `out` argument and return false only where the value is to be refused; others return
 * true throughout and fall back to a default. The text and attachment checks work the other way
 * round: nullopt means accepted, and a string names the first problem found.
 */
#include "pelmora/support_records.hpp"

#include <cmath>

#include "answer_result.hpp"
#include "core/ascii.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

// The text trimmed of white space; text that is not UTF-8 is read with replacement characters.
std::string trimmed(std::string_view text) {
  if (core::is_valid_utf8(text)) return std::string(core::trim_white_space(text));
  const std::string lossy = core::utf8_lossy(text);
  return std::string(core::trim_white_space(lossy));
}

// The side must be a string and match exactly, case included; a missing side is false.
bool side_is(const nlohmann::json& entry, std::string_view a, std::string_view b) {
  const nlohmann::json* side = member(entry, "side");
  if (side == nullptr || !side->is_string()) return false;
  const std::string& s = side->get_ref<const std::string&>();
  return s == a || s == b;
}

}  // namespace

bool is_ticket_kind(std::string_view text) noexcept { return rules::is_one_of<kTicketKinds, 6>(text); }

bool is_support_file_kind(std::string_view text) noexcept { return text == "pdf" || text == "text" || text == "image"; }

// Never refuses: a missing value or any other word simply reads as not high.
bool read_is_high(const nlohmann::json* value, bool& out) {
  out = json_clean_line(value, 10) == "high";
  return true;
}

// Never refuses either. Missing, non-numeric, negative and NaN sizes read as 0, and a fraction is
// cut: 12.9 gives 12.
bool read_file_size(const nlohmann::json* value, std::uint64_t& out) {
  out = 0;
  if (value == nullptr || !value->is_number()) return true;
  if (value->is_number_unsigned()) {
    out = value->get<std::uint64_t>();
    return true;
  }
  if (value->is_number_integer()) {
    const auto i = value->get<std::int64_t>();
    out = i > 0 ? static_cast<std::uint64_t>(i) : 0;
    return true;
  }
  const double d = std::trunc(value->get<double>());
  // Written as a negated `>` so that NaN, for which every ordering test is false, also leaves
  // `out` at 0.
  if (!(d > 0)) return true;
  // The constant is 2^64, the first double too large for the type; casting it or anything above
  // would be undefined, so it is clamped.
  out = d >= 18446744073709551616.0 ? UINT64_MAX : static_cast<std::uint64_t>(d);
  return true;
}

bool is_ticket_side(const nlohmann::json& entry) { return side_is(entry, "support", "customer"); }

bool is_talk_side(const nlohmann::json& entry) { return side_is(entry, "user", "ai"); }

// The summary stands in when the snippet is missing or empty. With both empty the result is still
// true; only a null hit is refused.
bool read_hit_snippet(const nlohmann::json* hit, std::string& out) {
  if (hit == nullptr) return false;
  out = json_clean_line(member(*hit, "snippet"), 300);
  if (out.empty()) out = json_clean_line(member(*hit, "summary"), 300);
  return true;
}

// `out` is replaced only after the whole item was read, so a failure leaves it untouched.
bool read_article_item(const nlohmann::json* article, HelpItem& out) {
  if (article == nullptr) return false;
  auto item = pjson::from_answer<HelpItem>(*article);
  if (!item) return false;
  out = std::move(*item);
  return true;
}

std::optional<Ticket> read_ticket(const nlohmann::json& value) { return pjson::from_answer<Ticket>(value); }
std::optional<SupportFile> read_support_file(const nlohmann::json& value) { return pjson::from_answer<SupportFile>(value); }
ClientResult<TicketPage> read_ticket_page(const nlohmann::json& answer) { return read_answer<TicketPage>(answer); }
ClientResult<TicketThread> read_ticket_thread(const nlohmann::json& answer) {
  return read_answer<TicketThread>(answer);
}
ClientResult<SupportAiState> read_support_ai_state(const nlohmann::json& answer) {
  return read_answer<SupportAiState>(answer);
}
ClientResult<SupportSession> read_support_session(const nlohmann::json& answer) {
  return read_answer<SupportSession>(answer);
}
ClientResult<EscalationPlan> read_escalation_plan(const nlohmann::json& answer) {
  return read_answer<EscalationPlan>(answer);
}
std::optional<HelpItem> read_help_item(const nlohmann::json& value) { return pjson::from_answer<HelpItem>(value); }
std::optional<HelpHit> read_help_hit(const nlohmann::json& value) { return pjson::from_answer<HelpHit>(value); }
ClientResult<HelpIndex> read_help_index(const nlohmann::json& answer) { return read_answer<HelpIndex>(answer); }
ClientResult<HelpSearch> read_help_search(const nlohmann::json& answer) { return read_answer<HelpSearch>(answer); }
ClientResult<HelpArticle> read_help_article(const nlohmann::json& answer) {
  return read_answer<HelpArticle>(answer);
}

// The match is exact, and the fallback itself need not be in the list.
std::string listed_or_fallback(std::string_view text, std::span<const std::string_view> allowed, std::string_view fallback) {
  for (std::string_view a : allowed)
    if (a == text) return std::string(text);
  return std::string(fallback);
}

std::string ticket_kind_name(std::string_view text) { return listed_or_fallback(text, kTicketKinds, "other"); }

// Lengths are counted in scalars after trimming, and the subject is judged before the body, so
// with both wrong only the subject is named. A body of 3 to 5000 passes.
std::optional<std::string> check_ticket_text(std::string_view subject, std::string_view body) {
  const std::string s = trimmed(subject);
  const std::string b = trimmed(body);
  if (s.empty()) return "subject";
  if (core::scalar_count(s) > 150) return "long_subject";
  const std::size_t body_chars = core::scalar_count(b);
  if (body_chars < 3) return "body";
  if (body_chars > 5000) return "long_body";
  return std::nullopt;
}

// Only the part after the last dot counts: "a.tar.gz" is looked up as "gz". A name without a dot,
// or ending in one, gives "type". An unlisted extension is reported before the size is looked at;
// a size equal to the limit passes.
std::optional<std::string> check_support_attachment(std::string_view file_name, std::uint64_t size) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == file_name.size()) return "type";
  const std::string extension = core::ascii_lower(file_name.substr(dot + 1));
  for (const AttachmentRule& rule : kAttachmentTable) {
    // The name's extension was lowered above, so table entries must be in lower case to match.
    if (rule.extension != extension) continue;
    if (size == 0) return "empty";
    if (size > rule.max_bytes) return "big";
    return std::nullopt;
  }
  return "type";
}

// Takes the extension without its dot and compares the content's opening bytes, or for text
// formats all of it. Any other extension is false.
bool attachment_content_matches(std::string_view extension, std::string_view bytes) {
  const std::string ext = core::ascii_lower(extension);
  if (ext == "png") return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
  if (ext == "jpg" || ext == "jpeg") return bytes.starts_with("\xFF\xD8\xFF");
  // Bytes 4 to 7 hold the RIFF length and are skipped. The size test must come first, as
  // `substr(8, 4)` throws on fewer than 8 bytes.
  if (ext == "webp") return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
  // The marker may start a little way in, so the first 1024 bytes are searched; `substr` shortens
  // itself for smaller files.
  if (ext == "pdf") return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos;
  // A zero byte is valid UTF-8, so it needs its own test.
  if (ext == "txt" || ext == "md" || ext == "log" || ext == "csv" || ext == "json")
    return bytes.find('\0') == std::string_view::npos && core::is_valid_utf8(bytes);
  return false;
}

// The cut applies to the joined text, so an overlong question loses the end of its body, not its
// subject.
std::string support_question_text(std::string_view subject, std::string_view body) {
  const std::string text = trimmed(subject) + "\n\n" + trimmed(body);
  return std::string(core::truncate_scalars(text, 4000));
}

}  // namespace pelmora
