/*
 * Stores one scope's secretary items, changes their state and shapes the open ones for display.
 * `task_from_args` yields the task that `add_secretary_task` stores, acts then address an item by
 * its id, and the view sorts open items into suggestions, today and later. The view carries a
 * briefing until `mark_briefing_seen` writes today's date under the settings key they share. Store
 * failures become IPC errors, while a refused item or an act that changes nothing gets an error of
 * its own.
 */
#include "context/production/secretary_list.hpp"

#include <algorithm>

#include "context/production/brand_occasions.hpp"
#include "context/production/secretary_clock.hpp"
#include "core/try.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using ipc::IpcError;

constexpr std::int64_t kHour = 3600;
// Hour and week snoozes are elapsed seconds, not calendar steps: across a clock change, a week's
// snooze ends at a different wall time from the one it began at.
constexpr std::int64_t kWeek = 604800;
constexpr int kSnoozeWakeHour = 8;
constexpr int kDefaultDueHour = 9;
constexpr std::int64_t kViewOccasionDays = 14;

core::Unexpected<IpcError> invalid() { return core::unexpected(IpcError(IpcError::SecretaryInvalid)); }
core::Unexpected<IpcError> unknown() { return core::unexpected(IpcError(IpcError::SecretaryUnknown)); }

template <class T>
core::Unexpected<IpcError> ws_failure(workspace::WsResult<T>&& r) {
  // Call this on a failed result only, since it takes the error out without checking.
  return core::unexpected(workspace_error_to_ipc(std::move(r).error()));
}

std::string briefing_key(std::string_view scope_key) { return std::string(kBriefingDayPrefix) + std::string(scope_key); }

// "%H:%M" with two digits each, 00:00 to 23:59.
std::optional<std::pair<int, int>> parse_clock_time(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  for (std::size_t i : {0u, 1u, 3u, 4u})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const int h = (text[0] - '0') * 10 + (text[1] - '0');
  const int m = (text[3] - '0') * 10 + (text[4] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return std::pair{h, m};
}

std::vector<std::string> titles(const std::vector<SecretaryItem>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const SecretaryItem& i : items) out.push_back(i.title_fa);
  return out;
}

}  // namespace

core::Result<std::string, IpcError> add_secretary_task(const workspace::Workspace& ws, std::string_view scope_key,
                                                       const NewTask& task, std::string_view origin) {
  if (task.kind != "task" && task.kind != "reminder") return invalid();
  workspace::NewSecretaryItem item;
  item.item_type = task.kind;
  // The caller's kind goes into `item_type`; `kind` is the same for tasks and reminders.
  item.kind = "task";
  item.title_fa = task.title;
  item.detail_fa = task.detail;
  item.priority = task.priority.value_or("normal");
  item.due_at = task.due_at;
  item.origin = std::string(origin);
  auto id = workspace::add_secretary_item(ws, scope_key, item);
  if (!id) return ws_failure(std::move(id));
  // The store answers in two layers: a failed result is a store error, while a good result without
  // an id is a refused item.
  if (!*id) return invalid();
  return std::move(**id);
}

core::Result<NewTask, IpcError> task_from_args(const TaskAddArgs& args) {
  NewTask task{args.kind, args.title, args.detail, std::nullopt, std::nullopt};
  // A time given without a date is ignored, even an unreadable one, and the task gets no due time.
  if (!args.due_date) return task;
  const auto date = production::parse_date(*args.due_date);
  if (!date) return invalid();
  std::pair<int, int> at{kDefaultDueHour, 0};
  if (args.due_time) {
    const auto parsed = parse_clock_time(*args.due_time);
    if (!parsed) return invalid();
    at = *parsed;
  }
  const auto instant = local_instant(*date, at.first, at.second);
  if (!instant) return invalid();
  // The cast keeps the value because `local_instant` never answers below 0.
  task.due_at = static_cast<std::uint64_t>(*instant);
  return task;
}

core::Result<void, IpcError> apply_secretary_act(const workspace::Workspace& ws, std::string_view scope_key,
                                                 std::string_view id, Act act) {
  workspace::WsResult<bool> changed = false;
  const std::int64_t now = secretary_now();
  const auto snooze = [&](std::int64_t until) {
    return workspace::set_secretary_item_state(ws, scope_key, id, "snoozed", static_cast<std::uint64_t>(until));
  };
  switch (act) {
    case Act::Done:
      changed = workspace::set_secretary_item_state(ws, scope_key, id, "done", std::nullopt);
      break;
    case Act::Dismiss:
      changed = workspace::set_secretary_item_state(ws, scope_key, id, "dismissed", std::nullopt);
      break;
    case Act::Reopen:
      changed = workspace::set_secretary_item_state(ws, scope_key, id, "open", std::nullopt);
      break;
    case Act::SnoozeHour:
      changed = snooze(now + kHour);
      break;
    case Act::SnoozeWeek:
      changed = snooze(now + kWeek);
      break;
    case Act::SnoozeTomorrow: {
      // Tomorrow is counted from the local date, not as 24 hours: without a clock change, a snooze
      // at 23:30 lasts 8.5 hours, and one at 00:30 lasts 31.5.
      const auto wake = local_instant(production::add_days(local_date_at(now), 1), kSnoozeWakeHour, 0);
      if (!wake) return unknown();
      changed = snooze(*wake);
      break;
    }
    case Act::Announce:
      changed = workspace::mark_secretary_item_announced(ws, scope_key, id);
      break;
  }
  if (!changed) return ws_failure(std::move(changed));
  if (!*changed) return unknown();
  return {};
}

core::Result<SecretaryView, IpcError> build_secretary_view(const workspace::Workspace& ws, std::string_view scope_key) {
  auto occasions = PELMORA_TRY(upcoming_occasions(ws, kViewOccasionDays));
  auto open = workspace::list_open_secretary_items(ws, scope_key);
  if (!open) return ws_failure(std::move(open));

  const std::int64_t now = secretary_now();
  const production::Date today = local_date_at(now);
  // Without a local midnight tomorrow every item with a due time counts as today's.
  const std::optional<std::int64_t> midnight = local_instant(production::add_days(today, 1), 0, 0);
  SecretaryView view;
  // Each item moves into exactly one list, in the store's order. The suggestion test comes first,
  // so a suggestion's due time has no effect here. Only the upper bound is tested for today, so
  // overdue items land there too, and items with no due time go to later.
  for (SecretaryItem& item : *open) {
    if (item.item_type == "suggestion")
      view.suggestions.push_back(std::move(item));
    else if (item.due_at && (!midnight || static_cast<std::int64_t>(*item.due_at) < *midnight))
      view.today.push_back(std::move(item));
    else
      view.later.push_back(std::move(item));
  }
  // Searching today's list is enough: a due time that has passed lies before tomorrow's midnight.
  // The first match in list order wins, and a due reminder goes before a high suggestion. The
  // notice is a copy, so the item also stays in its list.
  const auto due_reminder = std::find_if(view.today.begin(), view.today.end(), [&](const SecretaryItem& i) {
    return i.item_type == "reminder" && !i.announced && i.due_at && static_cast<std::int64_t>(*i.due_at) <= now;
  });
  if (due_reminder != view.today.end()) {
    view.notice = *due_reminder;
  } else {
    const auto high = std::find_if(view.suggestions.begin(), view.suggestions.end(),
                                   [](const SecretaryItem& i) { return i.priority == "high" && !i.announced; });
    if (high != view.suggestions.end()) view.notice = *high;
  }
  // An unreadable day counts as another day.
  const auto seen = workspace::get_setting<std::string>(ws, briefing_key(scope_key));
  const bool seen_today = seen && *seen && **seen == production::format_date(today);
  // Building the view does not mark the day as seen, so views keep their briefing until
  // `mark_briefing_seen` is called. The occasions were read earlier in either case, so their
  // failure fails the view even when no briefing is due.
  if (!seen_today)
    view.briefing = production::compose_briefing(today, titles(view.today), titles(view.suggestions), view.later.size(),
                                                 occasions.items);
  return view;
}

core::Result<void, IpcError> mark_briefing_seen(const workspace::Workspace& ws, std::string_view scope_key) {
  const std::string today = production::format_date(local_date_at(secretary_now()));
  if (auto r = workspace::set_setting(ws, briefing_key(scope_key), today); !r) return ws_failure(std::move(r));
  return {};
}

nlohmann::json plan_calendar_counts(const production::SecretaryFacts& facts, std::uint32_t days) {
  std::uint32_t queued = 0;
  std::uint32_t off = 0;
  std::uint32_t empty = 0;
  for (std::uint32_t i = 0; i < days; ++i) {
    const production::Date d = production::add_days(facts.today, i);
    // The days off must use the numbering of `weekday_from_saturday`, and the queued dates the
    // text form of `format_date`, or nothing matches.
    const bool is_off = std::find(facts.days_off.begin(), facts.days_off.end(), production::weekday_from_saturday(d)) !=
                        facts.days_off.end();
    const bool has_post = std::find(facts.queued_dates.begin(), facts.queued_dates.end(), production::format_date(d)) !=
                          facts.queued_dates.end();
    queued += has_post;
    off += is_off;
    // A day off with a post counts under both headings, so the three counts can add up to more
    // than `days`. With 7 days, 2 off, posts on 3 and one of those on a day off, the result is 3
    // queued, 2 off and 3 empty.
    empty += !is_off && !has_post;
  }
  return nlohmann::json{{"next_days", days},
                        {"days_with_queued_posts", queued},
                        {"days_without_posts", empty},
                        {"days_off", off}};
}

}  // namespace studio
