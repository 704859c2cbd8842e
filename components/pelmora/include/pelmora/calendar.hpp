#pragma once
// The brand's posting calendar: the window of the timeline to ask for, the reading of the
// service's timeline, and the posting slots planned over it. A feed post ("post", "reel",
// "carousel") has one slot a day at 19:00, a story two at 13:00 and 21:00, local to the
// timeline's offset; other formats have none.
//
// The window and the plan take the same day count (0 counts as 1): the plan's days run from the
// local day after today for that many days, and the window holds every one of them whatever the
// offset (-23:59 to +23:59), so that no planned day is left unfetched and taken twice.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pelmora/client.hpp"

namespace pelmora {

// An RFC 3339 date and time with its offset: "2025-03-21T22:00:00Z", "2025-03-21t22:00:00.5+03:30".
// The date must exist; hours 00-23, minutes 00-59, seconds 00-60 (a leap second counts as the
// next second); any fraction is dropped; the offset is "Z" or ±HH:MM with HH at most 23.
struct DateTimeOffset {
  std::chrono::sys_seconds instant;
  std::int32_t offset = 0;  // seconds east of UTC
};
std::optional<DateTimeOffset> parse_rfc3339(std::string_view text);

struct TimelineWindow {
  std::string start;  // 00:00:00 UTC of now's day
  std::string end;    // start + (days + 2) days; a days of 0 counts as 1
};
TimelineWindow timeline_window(std::chrono::sys_seconds now, std::uint32_t days);

struct TimelineItem {
  std::string network;         // at most 40 characters
  std::string content_format;  // at most 40 characters; "post" when not given
  std::chrono::year_month_day day;          // the local day of its time at the timeline's offset
  friend bool operator==(const TimelineItem&, const TimelineItem&) = default;
};

struct Timeline {
  std::int32_t offset = 0;  // of "generated_at"
  std::vector<TimelineItem> items;
};

// "generated_at" must be an RFC 3339 text and "items" an array, else kind 10; entries without a
// readable "at" or a string "network" are skipped.
ClientResult<Timeline> read_timeline(const nlohmann::json& answer);
std::optional<TimelineItem> read_timeline_item(const nlohmann::json& entry, std::int32_t offset);

enum class SlotKind : std::uint8_t { Feed, Story };
// The slot kind of a content format (compared exactly), or none.
std::optional<SlotKind> slot_kind(std::string_view content_format);

struct SlotKey {
  std::string network;
  std::chrono::sys_days day;
  SlotKind kind = SlotKind::Feed;
  friend auto operator<=>(const SlotKey&, const SlotKey&) = default;
};

struct SlotPlan {
  std::map<SlotKey, std::uint32_t> taken;  // posts already placed per network, day and kind
  std::int32_t offset = 0;
  std::chrono::year_month_day first_day;  // the local day after today
  std::chrono::year_month_day last_day;   // first_day + (days - 1); a days of 0 counts as 1
};
SlotPlan plan_slots(const Timeline& timeline, std::chrono::sys_seconds now, std::uint32_t days);

// A post placed outside the timeline (one waiting on this computer that the service does not hold
// yet) at `at`, Unix seconds: it fills a slot of its kind on its local day at the plan's offset, as a
// timeline item of that day does. A format without a slot kind fills none.
void count_post(SlotPlan& plan, std::string_view network, std::string_view content_format, std::int64_t at);

// The next free slot for one more post of the format on the network, as Unix seconds, counted as
// taken; none when the format has no slot kind or the plan's days are full.
std::optional<std::int64_t> take_slot(SlotPlan& plan, std::string_view network, std::string_view content_format);

}  // namespace pelmora
