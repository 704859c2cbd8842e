// The tool permission table, one group per set of needed permissions.

#include "agent/registry/permissions.hpp"

#include <algorithm>

namespace agent {

namespace {

using Names = std::string_view;

constexpr Names kUse[] = {"assistant.use"};
constexpr Names kRead[] = {"assistant.use", "content.read"};
constexpr Names kCreate[] = {"assistant.use", "content.create"};
constexpr Names kSubmit[] = {"assistant.use", "content.submit"};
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

constexpr Names kUseTools[] = {"comfy.updates",   "comfy.status",    "localai.status", "setup.checklist",
                               "onboarding.read", "secretary.today", "tutorial.list",  "tutorial.open"};
constexpr Names kReadTools[] = {"template.list",     "template.review.list",
                                "template.projects", "template.project.read",
                                "post.queue.list",   "photo.status",
                                "photo.sessions",    "photo.fix.memory",
                                "image.engines",     "batch.list",
                                "batch.read",        "catalog.make_status",
                                "catalog.list",      "catalog.folders",
                                "catalog.read",      "library.list",
                                "campaign.plan",     "recipe.list",
                                "production.jobs",   "scenario.list",
                                "occasion.upcoming", "web.read",
                                "web.brand_facts",   "web.search",
                                "social.public",     "research.overview",
                                "web.read_results"};
constexpr Names kCreateTools[] = {"page.fill",
                                  "page.press",
                                  "template.project.create",
                                  "template.project.set_text",
                                  "template.project.export",
                                  "template.fill",
                                  "post.caption.generate",
                                  "photo.prompt.refine",
                                  "photo.fix.plan",
                                  "photo.fix.propose",
                                  "photo.make",
                                  "photo.queue.add",
                                  "batch.run",
                                  "catalog.update",
                                  "catalog.update_price",
                                  "catalog.merge",
                                  "catalog.make",
                                  "onboarding.answer",
                                  "library.mark",
                                  "library.stage",
                                  "recipe.save",
                                  "recipe.run",
                                  "production.resume",
                                  "comfy.adopt",
                                  "comfy.start",
                                  "photo.in_template",
                                  "research.note"};
constexpr Names kSubmitTools[] = {"post.queue.add"};
constexpr Names kCalendarTools[] = {"campaign.run"};
constexpr Names kBrandTools[] = {
    "models.connections", "brand.book.read",    "brand.memory.search", "secretary.briefing", "usage.mine",
    "credit.left",        "storage.space",      "pricing.models",      "support.tickets",    "support.ticket_draft",
    "help.search",        "team.notifications", "access.permissions",  "team.members",       "phone.line",
    "phone.team",         "account.usage"};
constexpr Names kBrandBookTools[] = {"brand.memory.hide", "brand.rule.propose", "brand.contact.save"};
constexpr Names kUsageTools[] = {"usage.brand"};
constexpr Names kTasksReadTools[] = {"team.tasks", "tasks.list"};
constexpr Names kTasksCreateTools[] = {"team.task.create", "team.approval.request", "tasks.add", "tasks.done"};
constexpr Names kCommentsTools[] = {"team.comment.add"};
constexpr Names kAuditTools[] = {"activity.recent"};
constexpr Names kBrainTools[] = {"brain.status",    "brain.decisions", "brain.contact_policy", "brain.playbooks",
                                 "brain.approvals", "brain.notes",     "brain.actions",        "brain.scenarios"};
constexpr Names kKnowledgeTools[] = {"brand.knowledge"};
constexpr Names kAnalyticsTools[] = {"account.insights"};

}  // namespace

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

bool tool_allowed(std::string_view name, const std::optional<std::vector<std::string>>& permissions) {
  if (!permissions) return false;
  const auto needs = tool_permissions(name);
  if (!needs) return false;
  return std::all_of(needs->begin(), needs->end(), [&](std::string_view need) {
    return std::find(permissions->begin(), permissions->end(), need) != permissions->end();
  });
}

}  // namespace agent
