/*
 * Parses and writes timestamps, reads the timeline of planned posts and finds free posting slots
 * in it. read_timeline takes the UTC offset from the answer's generated_at, and that offset then
 * decides which local day each post falls on. plan_slots turns the timeline into counts per
 * network, day and slot kind; count_post adds further posts to them, and take_slot reserves the
 * next free place. The plan must therefore come from plan_slots before the other two are used, and
 * both change it in place.
 */
#include "pelmora/calendar.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using namespace std::chrono;
using core::unexpected;

constexpr std::int64_t kDay = 86400;

// The hours are local, and the first per_day entries are in use. take_slot indexes them with a
// count below per_day, so per_day must not exceed the array's length of 2.
struct Slots {
  std::uint32_t per_day;
  int hours[2];
};

// A feed day has one place, at 19:00; a story day has two, at 13:00 and 21:00.
Slots slots_of(SlotKind kind) { return kind == SlotKind::Feed ? Slots{1, {19, 0}} : Slots{2, {13, 21}}; }

// Reads exactly `n` ASCII digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // The position and the result change only after all n characters have proved to be digits, so a
  // failed read leaves both as they were.
  pos += n;
  out = v;
  return true;
}

// With b left at 0 just one character is accepted; passing 'T' and 't' accepts either. The
// position moves on success alone.
bool expect(std::string_view s, std::size_t& pos, char a, char b = 0) {
  if (pos >= s.size() || (s[pos] != a && (b == 0 || s[pos] != b))) return false;
  ++pos;
  return true;
}

sys_days local_day(sys_seconds instant, std::int32_t offset) {
  // The offset is added before cutting to a day: 23:30 UTC at +02:00 is 01:30 local and belongs to
  // the next day. floor, unlike truncation, also gives the right day for times before 1970.
  return floor<days>(instant + seconds(offset));
}

std::string first_chars(const std::string& s, std::size_t n) { return std::string(core::truncate_scalars(s, n)); }

}  // namespace

// Returns the instant in UTC together with the offset it was written in. 2024-05-01T01:00:00+02:00
// gives 2024-04-30T23:00:00 UTC and an offset of 7200 seconds.
std::optional<DateTimeOffset> parse_rfc3339(std::string_view s) {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!digits(s, pos, 4, y) || !expect(s, pos, '-') || !digits(s, pos, 2, mo) || !expect(s, pos, '-') ||
      !digits(s, pos, 2, d) || !expect(s, pos, 'T', 't') || !digits(s, pos, 2, h) || !expect(s, pos, ':') ||
      !digits(s, pos, 2, mi) || !expect(s, pos, ':') || !digits(s, pos, 2, sec))
    return std::nullopt;
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // date.ok() refuses days the month does not have, such as 31 April. Second 60 is let through for
  // leap seconds and rolls into the next minute when the parts are added up.
  if (!date.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  if (pos < s.size() && s[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // A point needs at least one digit after it. The fraction itself is dropped, so the result has
    // whole seconds.
    if (pos == start) return std::nullopt;
  }
  std::int32_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const bool east = s[pos++] == '+';
    int oh = 0, om = 0;
    if (!digits(s, pos, 2, oh) || !expect(s, pos, ':') || !digits(s, pos, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (east ? 1 : -1) * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  // Text left over after the zone makes the whole timestamp invalid.
  if (pos != s.size()) return std::nullopt;
  const sys_seconds local = sys_days(date) + hours(h) + minutes(mi) + seconds(sec);
  return DateTimeOffset{local - seconds(offset), offset};
}

std::string format_utc_time(std::chrono::sys_time<std::chrono::seconds> time) {
  using namespace std::chrono;
  // floor keeps the time of day from going negative for instants before 1970, as the hour, minute
  // and second fields need.
  const auto day = floor<days>(time);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{time - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

TimelineWindow timeline_window(sys_seconds now, std::uint32_t days_count) {
  const sys_seconds start = floor<days>(now);
  // The window opens at today's UTC midnight and runs two days longer than asked, so 7 days span
  // 9. The extra days cover a plan that starts on the local tomorrow and an offset that shifts its
  // days against UTC. Widening to 64 bits first keeps the sum and product from overflowing.
  const std::int64_t span = (static_cast<std::int64_t>(std::max<std::uint32_t>(days_count, 1)) + 2) * kDay;
  return {format_utc_time(start), format_utc_time(start + seconds(span))};
}

std::optional<TimelineItem> read_timeline_item(const nlohmann::json& entry, std::int32_t offset) {
  const nlohmann::json* at = member(entry, "at");
  const nlohmann::json* network = member(entry, "network");
  if (at == nullptr || !at->is_string() || network == nullptr || !network->is_string()) return std::nullopt;
  // An entry whose time does not parse is refused whole, since without a day it cannot be counted.
  // A missing format, by contrast, falls back to "post".
  auto when = parse_rfc3339(at->get_ref<const std::string&>());
  if (!when) return std::nullopt;
  const nlohmann::json* format = member(entry, "content_format");
  return TimelineItem{first_chars(network->get_ref<const std::string&>(), 40),
                      format != nullptr && format->is_string() ? first_chars(format->get_ref<const std::string&>(), 40)
                                                               : std::string("post"),
                      year_month_day(local_day(when->instant, offset))};
}

ClientResult<Timeline> read_timeline(const nlohmann::json& answer) {
  const nlohmann::json* generated = member(answer, "generated_at");
  const nlohmann::json* items = member(answer, "items");
  // Without a readable generated_at there is no offset to place the items by, so the whole answer
  // fails; single items that do not read are just skipped.
  if (generated == nullptr || !generated->is_string() || items == nullptr || !items->is_array())
    return unexpected(ClientErrorKind::InvalidResponse);
  auto when = parse_rfc3339(generated->get_ref<const std::string&>());
  if (!when) return unexpected(ClientErrorKind::InvalidResponse);
  Timeline timeline{when->offset, {}};
  for (const nlohmann::json& entry : *items)
    if (auto item = read_timeline_item(entry, timeline.offset)) timeline.items.push_back(std::move(*item));
  return timeline;
}

// Formats outside these four have no slot kind: they take up no place in a plan and cannot be
// given one. The match is case-sensitive.
std::optional<SlotKind> slot_kind(std::string_view f) {
  if (f == "post" || f == "reel" || f == "carousel") return SlotKind::Feed;
  if (f == "story") return SlotKind::Story;
  return std::nullopt;
}

SlotPlan plan_slots(const Timeline& timeline, sys_seconds now, std::uint32_t days_count) {
  SlotPlan plan;
  plan.offset = timeline.offset;
  // Planning begins on the local tomorrow, and last_day is inclusive: on 3 May, 7 days run from 4
  // May to 10 May. A count of 0 is treated as 1, which also keeps the subtraction below from
  // wrapping.
  const sys_days first = local_day(now, timeline.offset) + days(1);
  plan.first_day = year_month_day(first);
  plan.last_day = year_month_day(first + days(std::max<std::uint32_t>(days_count, 1) - 1));
  for (const TimelineItem& item : timeline.items)
    if (auto kind = slot_kind(item.content_format)) ++plan.taken[SlotKey{item.network, sys_days(item.day), *kind}];
  return plan;
}

void count_post(SlotPlan& plan, std::string_view network, std::string_view content_format, std::int64_t at) {
  const auto kind = slot_kind(content_format);
  if (!kind) return;
  // The name is cut to 40 characters just as read_timeline_item does, so a post counted here lands
  // under the same key as one read from the timeline. The time is in Unix seconds.
  const std::string name = first_chars(std::string(network), 40);
  ++plan.taken[SlotKey{name, local_day(sys_seconds(seconds(at)), plan.offset), *kind}];
}

std::optional<std::int64_t> take_slot(SlotPlan& plan, std::string_view network, std::string_view content_format) {
  const auto kind = slot_kind(content_format);
  if (!kind) return std::nullopt;
  const Slots slots = slots_of(*kind);
  // Walks from the earliest day on and takes the first with room, so repeated calls fill the plan
  // in date order.
  for (sys_days d = sys_days(plan.first_day); d <= sys_days(plan.last_day); d += days(1)) {
    SlotKey key{std::string(network), d, *kind};
    const auto found = plan.taken.find(key);
    const std::uint32_t n = found == plan.taken.end() ? 0 : found->second;
    if (n >= slots.per_day) continue;
    // The count already taken picks the hour: with one story on the day, n is 1 and the slot is
    // 21:00. Subtracting the offset turns local time into UTC, so 19:00 at +02:00 becomes 17:00
    // UTC.
    const std::int64_t at = (d + hours(slots.hours[n]) - seconds(plan.offset)).time_since_epoch().count();
    if (at < 0) return std::nullopt;
    // The place is recorded only once the time is known to be usable, so a call that returns
    // nothing leaves the plan unchanged.
    plan.taken[std::move(key)] = n + 1;
    return at;
  }
  return std::nullopt;
}

}  // namespace pelmora
