// The tool permission table, one group per set of needed permissions; each tool names its group in
// the tool table (plan/tool_calls.inc).

#include "agent/registry/permissions.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace agent {

namespace {

using Names = std::string_view;

// Turns the tool table into a lookup from tool name to needed permissions, and answers whether a
// caller may use a tool. The table is expanded into kRows, names_of sorts the rows into one array
// per group at compile time, and kToolPermissions pairs each array with its permissions.
// tool_permissions searches those pairs and tool_allowed compares the result with what the caller
// holds. Every group includes assistant.use, so a caller without it is refused every tool.
constexpr Names kUse[] = {"assistant.use"};
constexpr Names kRead[] = {"assistant.use", "content.read"};
constexpr Names kCreate[] = {"assistant.use", "content.create"};
constexpr Names kSubmit[] = {"assistant.use", "content.submit"};
// The one group with three permissions: holding assistant.use and content.create without
// calendar.manage is not enough.
constexpr Names kCalendar[] = {"assistant.use", "content.create", "calendar.manage"};
constexpr Names kBrand[] = {"assistant.use", "brand.read"};
constexpr Names kBrandBook[] = {"assistant.use", "brandbook.edit"};
constexpr Names kUsage[] = {"assistant.use", "usage.read_brand"};
constexpr Names kTasksRead[] = {"assistant.use", "tasks.read"};
constexpr Names kTasksCreate[] = {"assistant.use", "tasks.create"};
constexpr Names kComments[] = {"assistant.use", "comments.write"};
constexpr Names kAudit[] = {"assistant.use", "audit.read_brand"};
constexpr Names kBrain[] = {"assistant.use", "brain.read"};
constexpr Names kKnowledge[] = {"assistant.use", "knowledge.read"};
constexpr Names kAnalytics[] = {"assistant.use", "analytics.read"};

// Each tool's group, from the last column of the tool table.
enum class Group : std::uint8_t {
  // The spelling has to match the table's last column, because the macro below puts Group:: in
  // front of it; an unknown name does not compile.
  Use, Read, Create, Submit, Calendar, Brand, BrandBook, Usage, TasksRead, TasksCreate, Comments, Audit, Brain,
  Knowledge, Analytics
};

struct Row {
  Names name;
  Group group;
};

constexpr Row kRows[] = {
#define TOOL_CALL(name, args, title_fa, description_fa, example, schema, est_seconds, kind, confirm, mcp, group) \
  Row{name, Group::group},
#include "agent/plan/tool_calls.inc"
};

// Gives names_of its array size, so both have to test the group in the same way or the array would
// have blank or missing names.
constexpr std::size_t rows_of(Group group) {
  std::size_t n = 0;
  for (const Row& row : kRows) n += row.group == group ? 1 : 0;
  return n;
}

// The names of the group's tools, in table order.
template <Group G>
constexpr std::array<Names, rows_of(G)> names_of() {
  std::array<Names, rows_of(G)> names{};
  std::size_t i = 0;
  for (const Row& row : kRows)
    if (row.group == G) names[i++] = row.name;
  return names;
}

constexpr auto kUseTools = names_of<Group::Use>();
constexpr auto kReadTools = names_of<Group::Read>();
constexpr auto kCreateTools = names_of<Group::Create>();
constexpr auto kSubmitTools = names_of<Group::Submit>();
constexpr auto kCalendarTools = names_of<Group::Calendar>();
constexpr auto kBrandTools = names_of<Group::Brand>();
constexpr auto kBrandBookTools = names_of<Group::BrandBook>();
constexpr auto kUsageTools = names_of<Group::Usage>();
constexpr auto kTasksReadTools = names_of<Group::TasksRead>();
constexpr auto kTasksCreateTools = names_of<Group::TasksCreate>();
constexpr auto kCommentsTools = names_of<Group::Comments>();
constexpr auto kAuditTools = names_of<Group::Audit>();
constexpr auto kBrainTools = names_of<Group::Brain>();
constexpr auto kKnowledgeTools = names_of<Group::Knowledge>();
constexpr auto kAnalyticsTools = names_of<Group::Analytics>();

}  // namespace

// A new group needs its row here as well as its enumerator and arrays; without it, its tools are
// not found and are refused. The referenced arrays have static storage, so the spans handed out
// stay valid.
constinit const std::array<PermissionGroup, kPermissionGroups> kToolPermissions = {{
    {kUse, kUseTools},
    {kRead, kReadTools},
    {kCreate, kCreateTools},
    {kSubmit, kSubmitTools},
    {kCalendar, kCalendarTools},
    {kBrand, kBrandTools},
    {kBrandBook, kBrandBookTools},
    {kUsage, kUsageTools},
    {kTasksRead, kTasksReadTools},
    {kTasksCreate, kTasksCreateTools},
    {kComments, kCommentsTools},
    {kAudit, kAuditTools},
    {kBrain, kBrainTools},
    {kKnowledge, kKnowledgeTools},
    {kAnalytics, kAnalyticsTools},
}};

std::optional<std::span<const std::string_view>> tool_permissions(std::string_view name) noexcept {
  for (const PermissionGroup& group : kToolPermissions) {
    if (std::find(group.tools.begin(), group.tools.end(), name) != group.tools.end()) return group.needs;
  }
  return std::nullopt;
}

// Refuses when in doubt: no permission list and a tool in no group both give false. Otherwise each
// needed permission must be in the list by exact text, and extra permissions do no harm.
bool tool_allowed(std::string_view name, const std::optional<std::vector<std::string>>& permissions) {
  if (!permissions) return false;
  const auto needs = tool_permissions(name);
  if (!needs) return false;
  return std::all_of(needs->begin(), needs->end(), [&](std::string_view need) {
    return std::find(permissions->begin(), permissions->end(), need) != permissions->end();
  });
}

}  // namespace agent
