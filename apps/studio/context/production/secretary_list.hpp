#pragma once
// The secretary's list for one person in one brand: adding own and assistant tasks, acting on an
// item, the list view with the notice and the day's briefing, and the planner's calendar counts.
// Every function takes the personal scope key its caller computed.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "production/secretary.hpp"
#include "records/secretary_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::string_view kBriefingDayPrefix = "secretary_briefing_day:";

// A task or reminder of the person ("user") or the assistant ("assistant"); its id.
// "secretary.invalid" for another kind or an item the store refuses.
core::Result<std::string, ipc::IpcError> add_secretary_task(const workspace::Workspace& ws, std::string_view scope_key,
                                                            const NewTask& task, std::string_view origin);
// The assistant's words as a new task: the local date and time (09:00 when none) as its due time.
// "secretary.invalid" for a date or time that does not read or does not exist locally.
core::Result<NewTask, ipc::IpcError> task_from_args(const TaskAddArgs& args);
// "secretary.unknown" when no item of the scope changed, or when 08:00 tomorrow does not exist.
core::Result<void, ipc::IpcError> apply_secretary_act(const workspace::Workspace& ws, std::string_view scope_key,
                                                      std::string_view id, Act act);
core::Result<SecretaryView, ipc::IpcError> build_secretary_view(const workspace::Workspace& ws, std::string_view scope_key);
// Today's local date under the briefing key, so the view leaves the briefing out until tomorrow.
core::Result<void, ipc::IpcError> mark_briefing_seen(const workspace::Workspace& ws, std::string_view scope_key);

// {"next_days", "days_with_queued_posts", "days_without_posts", "days_off"} over the `days` days
// from the facts' today.
nlohmann::json plan_calendar_counts(const production::SecretaryFacts& facts, std::uint32_t days);

}  // namespace studio
