/*
 * Turns JSON answers about the brain, its playbooks and the contact policy into typed records.
 * Whole answers go through read_answer for their record type, while the smaller functions judge or
 * convert a single member. The bool readers write into an out parameter: true means the member is
 * acceptable, even if only a fallback value was stored, and false means it could not be read. Most
 * of them reset the out parameter first, so an earlier value does not survive a missing member. No
 * state is kept between calls.
 */
#include "pelmora/brain_records.hpp"

#include <algorithm>
#include <cmath>

#include "answer_result.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

// A missing value, or one the capped rule does not yield a number for, counts as 0. Both percent
// readers below rest on this.
std::uint32_t basis_points(const nlohmann::json* value) {
  return static_cast<std::uint32_t>(pjson::from_answer_with<std::uint64_t>(rules::capped<10000>, value).value_or(0));
}

// A JSON array of two non-negative integers [from, to], from not above to, to at most 24.
std::optional<std::pair<std::uint8_t, std::uint8_t>> hour_pair(const nlohmann::json* value) {
  // Anything but exactly two elements is refused, so the two index accesses below stay in range.
  // [9, 21] gives the pair 9 and 21, while [21, 9] and [9, 25] give nothing.
  if (value == nullptr || !value->is_array() || value->size() != 2) return std::nullopt;
  const auto hour = [](const nlohmann::json& v) -> std::optional<std::uint8_t> {
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) return std::nullopt;
    const auto h = v.get<std::uint64_t>();
    // The range test runs on the 64-bit value, before the narrowing cast. Cast first, 265 would
    // wrap to 9 and pass.
    if (h > 24) return std::nullopt;
    return static_cast<std::uint8_t>(h);
  };
  const auto from = hour((*value)[0]);
  const auto to = hour((*value)[1]);
  if (!from || !to || *from > *to) return std::nullopt;
  return std::pair{*from, *to};
}

}  // namespace

// Tests presence alone: a member holding null still counts, and an answer that is not an object
// gives false.
bool has_mode_and_words(const nlohmann::json& answer) {
  return answer.contains("mode") && answer.contains("words");
}

bool has_effective_and_words(const nlohmann::json& answer) {
  return answer.contains("effective") && answer.contains("words");
}

// Length is counted in bytes, up to 120. Empty text passes, because all_of over nothing is true.
bool is_brain_cursor(std::string_view text) noexcept {
  if (text.size() > 120) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == ':' || c == '-';
  });
}

bool is_suggest(std::string_view text) noexcept { return text == "suggest"; }

// Rounds down to whole percent: 1250 basis points become 12. An unreadable value stores 0 and
// still returns true.
bool read_percent_down(const nlohmann::json* value, std::uint32_t& out) {
  out = basis_points(value) / 100;
  return true;
}

// Rounds up where read_percent_down rounds down: 1201 basis points become 13, and an exact 1200
// stays 12.
bool read_percent_up(const nlohmann::json* value, std::uint32_t& out) {
  const std::uint32_t bp = basis_points(value);
  out = bp / 100 + (bp % 100 != 0 ? 1 : 0);
  return true;
}

bool read_cooling_hours(const nlohmann::json* value, std::uint32_t& out) {
  out = 0;
  if (value == nullptr || !value->is_number()) return true;
  const double seconds = value->get<double>();
  // Written as a negation so that NaN, for which each comparison is false, also ends with 0 hours.
  if (!(seconds > 0)) return true;
  // A started hour counts in full, so 3601 seconds give 2. The cap is applied while the value is
  // still a double, because casting one too large for 32 bits is undefined.
  out = static_cast<std::uint32_t>(std::min(std::ceil(seconds / 3600.0), 8784.0));
  return true;
}

bool read_library(const nlohmann::json* value, std::vector<LibraryPlaybook>& out) {
  out.clear();
  // Absent or null is a valid empty library; a present value that cannot be read returns false and
  // leaves out empty.
  if (value == nullptr || value->is_null()) return true;
  auto library = pjson::from_answer_with<std::vector<LibraryPlaybook>>(rules::brain_page, value);
  if (!library) return false;
  out = std::move(*library);
  return true;
}

std::vector<std::uint8_t> read_closed_weekdays(const nlohmann::json* value) {
  std::vector<std::uint8_t> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const nlohmann::json& e : *value) {
    if (!e.is_number_integer()) continue;
    // Unsigned numbers are compared as unsigned, since a huge one read as signed could turn
    // negative. Order and repeats are kept: [6, 6, 7, "1"] gives 6, 6.
    if (e.is_number_unsigned() ? e.get<std::uint64_t>() < 7 : (e.get<std::int64_t>() >= 0 && e.get<std::int64_t>() < 7))
      out.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
  }
  return out;
}

bool read_weekday_set(const nlohmann::json* value, std::vector<std::uint8_t>& out) {
  out = read_closed_weekdays(value);
  // Sorting must come before unique, which drops only neighbouring repeats: [6, 0, 6] becomes 0,
  // 6.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

bool read_sms_hours(const nlohmann::json* hours, std::optional<std::pair<std::uint8_t, std::uint8_t>>& out) {
  out.reset();
  if (hours == nullptr || !hours->is_object()) return false;
  out = hour_pair(member(*hours, "sms"));
  // The default hours step in when the sms pair is missing and also when it is malformed.
  if (!out) out = hour_pair(member(*hours, "default"));
  return out.has_value();
}

bool read_holiday_count(const nlohmann::json* value, std::uint32_t& out) {
  out = 0;
  if (value == nullptr || !value->is_array()) return true;
  for (const nlohmann::json& e : *value) {
    // Counting stops at 400, so a longer list reports 400. An entry counts by being a string of 10
    // bytes; its content is not looked at.
    if (out == 400) break;
    if (e.is_string() && e.get_ref<const std::string&>().size() == 10) ++out;
  }
  return true;
}

BrainLabels read_brain_labels(const nlohmann::json* value) {
  return pjson::from_answer_with<BrainLabels>(rules::brain_labels, value).value_or(BrainLabels{});
}

ClientResult<BrainStatus> read_brain_status(const nlohmann::json& answer) {
  return read_answer<BrainStatus>(answer);
}
ClientResult<BrainNotes> read_brain_notes(const nlohmann::json& answer) { return read_answer<BrainNotes>(answer); }
ClientResult<BrainApprovals> read_brain_approvals(const nlohmann::json& answer) {
  return read_answer<BrainApprovals>(answer);
}
ClientResult<BrainDecisions> read_brain_decisions(const nlohmann::json& answer) {
  return read_answer<BrainDecisions>(answer);
}
ClientResult<BrainActions> read_brain_actions(const nlohmann::json& answer) {
  return read_answer<BrainActions>(answer);
}
ClientResult<BrainPlaybooks> read_brain_playbooks(const nlohmann::json& answer) {
  return read_answer<BrainPlaybooks>(answer);
}
ClientResult<ContactPolicy> read_contact_policy(const nlohmann::json& answer) {
  return read_answer<ContactPolicy>(answer);
}

}  // namespace pelmora
