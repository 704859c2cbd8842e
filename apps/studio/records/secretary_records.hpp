#pragma once
// Records of the secretary: its items as the page reads them, the list view with the day's
// briefing, the acts on one item, and the new task or reminder the page and the assistant add.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/engine.hpp"
#include "production/secretary.hpp"
#include "workspace/secretary.hpp"

namespace studio {

using SecretaryItem = workspace::SecretaryItem;

// What the page sends to add its own task or reminder.
struct NewTask {
  std::string kind;  // "task" or "reminder"
  std::string title;
  std::string detail;
  std::optional<std::uint64_t> due_at;
  std::optional<std::string> priority;
  friend bool operator==(const NewTask&, const NewTask&) = default;
};

// What the assistant asks to note: a local date ("%Y-%m-%d") and time of day ("%H:%M", 09:00 when
// none).
struct TaskAddArgs {
  std::string kind;
  std::string title;
  std::string detail;
  std::optional<std::string> due_date;
  std::optional<std::string> due_time;
  friend bool operator==(const TaskAddArgs&, const TaskAddArgs&) = default;
};

enum class Act : std::uint8_t { Done, Dismiss, Reopen, SnoozeHour, SnoozeTomorrow, SnoozeWeek, Announce };

struct SecretaryView {
  std::vector<SecretaryItem> suggestions;
  std::vector<SecretaryItem> today;
  std::vector<SecretaryItem> later;
  std::optional<SecretaryItem> notice;
  std::optional<production::Briefing> briefing;
};

}  // namespace studio

template <>
struct pjson::Describe<workspace::SecretaryItem> {
  using R = workspace::SecretaryItem;
  static constexpr auto desc = pjson::record<R>(
      "SecretaryItem", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::item_type>("item_type"),
      pjson::fld<&R::kind>("kind", pjson::defaulted), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::detail_fa>("detail_fa", pjson::defaulted),
      pjson::fld<&R::priority>("priority", pjson::default_value<pjson::Lit{"normal"}>), pjson::fld<&R::due_at>("due_at"),
      pjson::fld<&R::state>("state", pjson::default_value<pjson::Lit{"open"}>),
      pjson::fld<&R::snooze_until>("snooze_until"), pjson::fld<&R::origin>("origin"),
      pjson::fld<&R::route>("route", pjson::defaulted), pjson::fld<&R::dedupe_key>("dedupe_key"),
      pjson::fld<&R::announced>("announced", pjson::defaulted), pjson::fld<&R::created_at>("created_at"));
};
template <>
struct pjson::Describe<studio::NewTask> {
  using R = studio::NewTask;
  static constexpr auto desc = pjson::record<R>(
      "NewTask", pjson::Unknown::Skip, pjson::fld<&R::kind>("kind"), pjson::fld<&R::title>("title"),
      pjson::fld<&R::detail>("detail", pjson::defaulted), pjson::fld<&R::due_at>("due_at", pjson::optional_default),
      pjson::fld<&R::priority>("priority", pjson::optional_default));
};
template <>
struct pjson::Describe<studio::TaskAddArgs> {
  using R = studio::TaskAddArgs;
  static constexpr auto desc = pjson::record<R>(
      "TaskAddArgs", pjson::Unknown::Skip, pjson::fld<&R::kind>("kind"), pjson::fld<&R::title>("title"),
      pjson::fld<&R::detail>("detail", pjson::defaulted), pjson::fld<&R::due_date>("due_date"),
      pjson::fld<&R::due_time>("due_time"));
};
template <>
struct pjson::DescribeEnum<studio::Act> {
  static constexpr auto desc = pjson::enumeration<studio::Act>("Act", "done", "dismiss", "reopen", "snooze_hour",
                                                               "snooze_tomorrow", "snooze_week", "announce");
};
template <>
struct pjson::Describe<studio::SecretaryView> {
  using R = studio::SecretaryView;
  static constexpr auto desc = pjson::record<R>(
      "SecretaryView", pjson::Unknown::Skip, pjson::fld<&R::suggestions>("suggestions"), pjson::fld<&R::today>("today"),
      pjson::fld<&R::later>("later"), pjson::fld<&R::notice>("notice"), pjson::fld<&R::briefing>("briefing"));
};
