/*
 * Checks the typed answers of a scenario and returns a message for each one that cannot be used.
 * Every answer passes through given first, so a missing or blank one is skipped rather than
 * reported. The remaining text is trimmed before the parsers and length checks see it.
 */
#include <string>

#include "brand/text.hpp"
#include "core/text.hpp"
#include "production/scenarios.hpp"
#include "text_util.hpp"

namespace production {
namespace {

constexpr std::string_view kRangeForm = "بازه باید از یک روز تا روز دیگر و حداکثر یک سال باشد.";
constexpr std::string_view kRangeReversed = "روز پایان پیش از روز آغاز است؛ بازهٔ درست را بنویسید.";
constexpr std::string_view kRangePassed = "این بازه گذشته است؛ بازهٔ تازه‌ای بنویسید.";
constexpr std::string_view kTimeForm = "ساعت را به شکل ۲۱:۳۰ بنویسید.";
constexpr std::string_view kEventForm = "روز رویداد را درست و حداکثر تا یک سال آینده بنویسید.";
constexpr std::string_view kEventPassed = "این روز گذشته است؛ روز تازه‌ای بنویسید.";
constexpr std::string_view kDiscountLength = "پیشنهاد را کوتاه‌تر (تا ۸۰ نویسه) بنویسید.";
constexpr std::string_view kQuoteLength = "نظر مشتری را کوتاه‌تر (تا ۶۰۰ نویسه) بنویسید.";
constexpr std::string_view kPriceForm = "قیمت را همان‌طور که می‌خواهید در متن بیاید (تا ۶۰ نویسه) بنویسید.";

// One or more ASCII digits, optionally after one "+".
std::optional<unsigned> unsigned_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Nine digits at most keep the value under 1,000,000,000, so the sum below cannot overflow a
  // 32-bit unsigned.
  if (s.empty() || s.size() > 9) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

bool time_of_day(std::string_view answer) {
  // Persian digits are accepted here, unlike in dates, where parse_date takes ASCII only.
  const std::string t = brand::to_ascii_digits(answer);
  const std::size_t colon = t.find(':');
  if (colon == std::string::npos) return false;
  const std::size_t before = core::scalar_count(std::string_view(t).substr(0, colon));
  if (before < 1 || before > 2) return false;
  const std::string_view after = std::string_view(t).substr(colon + 1);
  // The minute needs exactly two characters: 7:05 passes, 7:5 does not, and 12:30:00 fails because
  // five characters follow the first colon.
  if (core::scalar_count(after) != 2) return false;
  const auto h = unsigned_decimal(std::string_view(t).substr(0, colon));
  const auto m = unsigned_decimal(after);
  return h && m && *h <= 23 && *m <= 59;
}

std::optional<std::string> given(const Answers& answers, const char* key) {
  const auto it = answers.find(key);
  if (it == answers.end()) return std::nullopt;
  std::string t = detail::trimmed(it->second);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

std::optional<std::pair<Date, Date>> parse_date_range(std::string_view text) {
  const std::size_t dots = text.find("..");
  if (dots == std::string_view::npos) return std::nullopt;
  // Each side is trimmed because parse_date rejects surrounding spaces; this lets "2026-03-15 ..
  // 2026-03-25" through.
  const auto from = parse_date(detail::trimmed(text.substr(0, dots)));
  const auto to = parse_date(detail::trimmed(text.substr(dots + 2)));
  if (!from || !to) return std::nullopt;
  return std::pair{*from, *to};
}

std::vector<AnswerProblem> validate_scenario_answers(const Answers& answers, Date today) {
  std::vector<AnswerProblem> out;
  auto problem = [&](const char* key, std::string_view message) { out.push_back({key, std::string(message)}); };
  // The checks form one chain, so a range yields at most one problem, and a reversed range is
  // reported as reversed even when it is also past. A range that has begun but ends today or later
  // is accepted. The last day may lie up to 366 days after the first; a longer span gets the same
  // message as unreadable text.
  if (const auto a = given(answers, "date_range")) {
    const auto range = parse_date_range(*a);
    if (!range) problem("date_range", kRangeForm);
    else if (days_between(range->first, range->second) < 0) problem("date_range", kRangeReversed);
    else if (days_between(today, range->second) < 0) problem("date_range", kRangePassed);
    else if (days_between(range->first, range->second) >= 367) problem("date_range", kRangeForm);
  }
  if (const auto a = given(answers, "end_time"); a && !time_of_day(*a)) problem("end_time", kTimeForm);
  // Today itself is accepted, and so is any day up to 400 days ahead; from 401 on the form message
  // is returned.
  if (const auto a = given(answers, "event_date")) {
    const auto day = parse_date(*a);
    if (!day) problem("event_date", kEventForm);
    else if (days_between(today, *day) < 0) problem("event_date", kEventPassed);
    else if (days_between(today, *day) >= 401) problem("event_date", kEventForm);
  }
  // Lengths count Unicode scalars, not bytes, since a Persian letter takes two bytes in UTF-8.
  if (const auto a = given(answers, "discount"); a && core::scalar_count(*a) > 80) problem("discount", kDiscountLength);
  if (const auto a = given(answers, "quote"); a && core::scalar_count(*a) > 600) problem("quote", kQuoteLength);
  if (const auto a = given(answers, "price")) {
    bool word = false;
    // The scan stops at the first letter or digit, so free wording passes while a price made only
    // of punctuation is refused.
    for (std::size_t pos = 0; pos < a->size() && !word;) word = core::is_alphanumeric(core::next_scalar(*a, pos));
    if (!word || core::scalar_count(*a) > 60) problem("price", kPriceForm);
  }
  return out;
}

}  // namespace production
