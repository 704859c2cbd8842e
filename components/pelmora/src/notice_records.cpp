/*
 * Reads notices, notice settings and contacts from JSON, and checks contact details and links.
 * Single-value readers such as read_notice_read fill an out parameter and return true even for
 * missing input, so absence turns into a default. read_notice_prefs lays a category's answer over
 * built-in defaults by way of PrefAnswer. check_notice_contact makes its input valid UTF-8 before
 * is_email and is_phone walk through it.
 */
#include "pelmora/notice_records.hpp"

#include <algorithm>

#include "answer_result.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"
#include "pelmora/scene_records.hpp"

namespace pelmora {
namespace {

// One category's entry of "prefs": what it says, before the category's defaults apply.
struct PrefAnswer {
  // Optional, so that an explicit false can be told from no answer; only the latter leaves the
  // category's default in force.
  std::optional<bool> email;
  std::optional<bool> sms;
  bool locked = false;
};

bool has_white_space(std::string_view text) {
  // The loop has no step of its own because next_scalar moves pos forward.
  for (std::size_t pos = 0; pos < text.size();)
    if (core::is_white_space(core::next_scalar(text, pos))) return true;
  return false;
}

std::string valid_text(std::string_view text) {
  return core::is_valid_utf8(text) ? std::string(text) : core::utf8_lossy(text);
}

// Needs exactly one '@'. The domain is split at its last dot, so "a.b.cd" gives the name "a.b"
// with 3 characters and the ending "cd" with 2, the shortest allowed.
bool is_email(std::string_view email) {
  if (has_white_space(email)) return false;
  const std::size_t at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view local = email.substr(0, at);
  const std::string_view domain = email.substr(at + 1);
  if (local.empty() || core::scalar_count(local) > 64) return false;
  const std::size_t dot = domain.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::size_t name = core::scalar_count(domain.substr(0, dot));
  const std::size_t top = core::scalar_count(domain.substr(dot + 1));
  return name >= 1 && name <= 190 && top >= 2 && top <= 24;
}

// White space and hyphens are dropped first, then one leading '+' is ignored. "+12 345-678"
// becomes "12345678", whose 8 digits just reach the minimum; 15 is the maximum.
bool is_phone(std::string_view phone) {
  std::string digits;
  for (std::size_t pos = 0; pos < phone.size();) {
    const std::size_t start = pos;
    const char32_t c = core::next_scalar(phone, pos);
    if (core::is_white_space(c) || c == U'-') continue;
    // Copies the whole encoded character, so a non-ASCII digit stays in the text and fails the
    // test for 0 to 9 below.
    digits.append(phone.substr(start, pos - start));
  }
  // An empty phone, or one of separators alone, counts as not given and passes.
  if (digits.empty()) return true;
  std::string_view d = digits;
  if (d.front() == '+') d.remove_prefix(1);
  return d.size() >= 8 && d.size() <= 15 && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace
}  // namespace pelmora

// The specialization must stand outside pelmora and before read_notice_prefs uses it, so the
// namespace is closed here and reopened below.
template <>
struct pjson::Describe<pelmora::PrefAnswer> {
  using T = pelmora::PrefAnswer;
  static constexpr auto desc = pjson::record<T>(
      "PrefAnswer", pjson::Unknown::Skip, pjson::fld<&T::email>("email", pjson::answer(pcr::boolean)),
      pjson::fld<&T::sms>("sms", pjson::answer(pcr::boolean)), pjson::fld<&T::locked>("locked", pjson::answer(pcr::boolean)));
};

namespace pelmora {

// Two leading slashes would name another host in a browser. A colon is refused anywhere, even in a
// query such as "/day?t=10:30".
bool is_in_app_link(std::string_view text) noexcept {
  return text.starts_with('/') && !text.starts_with("//") && text.find(':') == std::string_view::npos;
}

// The '@' is refused anywhere in the text, since before the host it would mark user information
// and make the real host easy to misread.
bool is_status_url(std::string_view text) noexcept {
  return text.starts_with("https://") && text.find('@') == std::string_view::npos && !has_white_space(text);
}

bool read_notice_read(const nlohmann::json* value, bool& out) {
  // Missing, null, false and integer 0 mean unread; other values, such as true or 1700000000, mean
  // read.
  out = !(value == nullptr || value->is_null() || (value->is_boolean() && !value->get<bool>()) ||
          (value->is_number_integer() && value->get<std::int64_t>() == 0));
  return true;
}

bool read_from_announcement(const nlohmann::json* value, bool& out) {
  out = json_clean_line(value, 20) == "announcement";
  return true;
}

bool read_notice_prefs(const nlohmann::json* value, std::vector<NoticePref>& out) {
  out.clear();
  for (std::string_view category : kNoticeCategories) {
    // The two starting flags depend on the category: both false for "offers", true and false for
    // "care", both true for the rest.
    NoticePref pref{std::string(category), category != "offers", category != "care" && category != "offers", false};
    const nlohmann::json* entry = value != nullptr ? member(*value, category) : nullptr;
    if (entry != nullptr)
      if (auto read = pjson::from_answer<PrefAnswer>(*entry)) {
        pref.email = read->email.value_or(pref.email);
        pref.sms = read->sms.value_or(pref.sms);
        pref.locked = read->locked;
      }
    // Runs for each category, found or not, so the result has one row per entry of
    // kNoticeCategories in that order.
    out.push_back(std::move(pref));
  }
  return true;
}

std::optional<Notice> read_notice(const nlohmann::json& value) { return pjson::from_answer<Notice>(value); }

ClientResult<NoticePage> read_notice_page(const nlohmann::json& answer) { return read_answer<NoticePage>(answer); }

ClientResult<std::vector<Notice>> read_notice_banner(const nlohmann::json& answer) {
  auto page = pjson::from_answer<NoticePage>(answer);
  if (!page) return core::unexpected(ClientErrorKind::InvalidResponse);
  // Being stable, the sort keeps the server's order for notices that notice_before ranks as equal.
  std::stable_sort(page->items.begin(), page->items.end(), [](const Notice& a, const Notice& b) {
    return notice_before(a.severity, a.created, b.severity, b.created);
  });
  return std::move(page->items);
}

ClientResult<NoticeSettings> read_notice_settings(const nlohmann::json& answer) {
  return read_answer<NoticeSettings>(answer);
}

ClientResult<SmsNotices> read_sms_notices(const nlohmann::json& answer) { return read_answer<SmsNotices>(answer); }

ClientResult<SupportContact> read_support_contact(const nlohmann::json& answer) {
  return read_answer<SupportContact>(answer);
}

// Returns the name of the first field that fails, so when both are wrong only "email" is reported.
// An empty email passes.
std::optional<std::string> check_notice_contact(std::string_view email, std::string_view phone) {
  const std::string e = valid_text(email);
  // A view into e, which must therefore stay alive and unchanged while trimmed is in use.
  const std::string_view trimmed = core::trim_white_space(e);
  if (!trimmed.empty() && !is_email(trimmed)) return "email";
  if (!is_phone(valid_text(phone))) return "phone";
  return std::nullopt;
}

}  // namespace pelmora
