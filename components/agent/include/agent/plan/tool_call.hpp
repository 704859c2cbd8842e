#pragma once
// Typed tool calls: one alternative per tool, in this union's own order (not the tool table's).

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "agent/args/records.hpp"

namespace agent {

using ToolCall = std::variant<
    NoArgs, ReviewArgs, NoArgs, ProjectArgs, TemplateArgs, SetTextArgs, ExportArgs, CaptionArgs,          // 0-7
    NoArgs, QueueArgs, NoArgs, PromptRefineArgs, NoArgs, NoArgs, NoArgs, NoArgs,                          // 8-15
    NoArgs, MemorySearchArgs, MemoryHideArgs, RuleProposeArgs, NoArgs, FixPlanArgs, FixPlanArgs,          // 16-22
    PhotoMakeArgs, TemplateFillArgs, PhotoQueueArgs, PageFillArgs, PagePressArgs, NoArgs, BatchArgs,      // 23-29
    BatchArgs, NoArgs, NoArgs, NoArgs, NoArgs, NoArgs, ProductArgs, CatalogUpdateArgs, CatalogPriceArgs,  // 30-38
    NoArgs, OnboardingAnswerArgs, LibraryListArgs, LibraryMarkArgs, LibraryStageArgs, CampaignArgs,       // 39-44
    CampaignArgs, NoArgs, RecipeSaveArgs, RecipeRunArgs, NoArgs, NoArgs, NoArgs, NoArgs, NoArgs, NoArgs,  // 45-54
    NoArgs, BrainDecisionsArgs, NoArgs, NoArgs, NoArgs, NoArgs, BrainApprovalsArgs, BrainApprovalsArgs,   // 55-62
    BrainActionsArgs, BrandKnowledgeArgs, BrainScenariosArgs, UsageArgs, NoArgs, NoArgs, NoArgs, NoArgs,  // 63-70
    TicketDraftArgs, HelpArgs, UsageArgs, TeamTasksArgs, NoArgs, TeamTaskArgs, ApprovalRequestArgs,       // 71-77
    CommentArgs, TaskAddArgs, TaskDoneArgs, JobsArgs, JobArgs, NoArgs, ScenarioArgs, WebArgs, WebArgs,    // 78-86
    SearchArgs, NoArgs, LessonArgs, ComfyAdoptArgs, NoArgs, InTemplateArgs, PublicArgs, NoArgs, NoteArgs, // 87-95
    NoArgs, ReadHitsArgs, FromStep, NoArgs, NoArgs, CatalogMergeArgs, CatalogMakeArgs>;                   // 96-102

inline constexpr std::size_t kToolCount = 103;
static_assert(std::variant_size_v<ToolCall> == kToolCount);

// The tool names in the union's order.
inline constexpr std::array<std::string_view, kToolCount> kToolCallNames = {
    "template.list", "template.review.list", "template.projects", "template.project.read",
    "template.project.create", "template.project.set_text", "template.project.export", "post.caption.generate",
    "post.queue.list", "post.queue.add", "photo.status", "photo.prompt.refine", "photo.sessions", "image.engines",
    "comfy.status", "comfy.updates", "brand.book.read", "brand.memory.search", "brand.memory.hide",
    "brand.rule.propose", "photo.fix.memory", "photo.fix.plan", "photo.fix.propose", "photo.make", "template.fill",
    "photo.queue.add", "page.fill", "page.press", "batch.list", "batch.read", "batch.run", "catalog.list",
    "catalog.folders", "catalog.make_status", "localai.status", "setup.checklist", "catalog.read", "catalog.update",
    "catalog.update_price", "onboarding.read", "onboarding.answer", "library.list", "library.mark", "library.stage",
    "campaign.plan", "campaign.run", "recipe.list", "recipe.save", "recipe.run", "secretary.briefing",
    "secretary.today", "tasks.list", "access.permissions", "team.members", "activity.recent", "brain.status",
    "brain.decisions", "brain.contact_policy", "brain.playbooks", "phone.line", "phone.team", "brain.approvals",
    "brain.notes", "brain.actions", "brand.knowledge", "brain.scenarios", "usage.mine", "credit.left",
    "storage.space", "pricing.models", "support.tickets", "support.ticket_draft", "help.search", "usage.brand",
    "team.tasks", "team.notifications", "team.task.create", "team.approval.request", "team.comment.add",
    "tasks.add", "tasks.done", "production.jobs", "production.resume", "scenario.list", "occasion.upcoming",
    "web.read", "web.brand_facts", "web.search", "tutorial.list", "tutorial.open", "comfy.adopt", "comfy.start",
    "photo.in_template", "social.public", "research.overview", "research.note", "account.insights",
    "web.read_results", "brand.contact.save", "models.connections", "account.usage", "catalog.merge",
    "catalog.make"};

// The alternative number of a tool name, for use in constant expressions: call_index("web.search").
consteval std::size_t call_index(std::string_view name) {
  for (std::size_t i = 0; i < kToolCount; ++i) {
    if (kToolCallNames[i] == name) return i;
  }
  throw "not a tool name";
}

// The typed call of `name` with `args`: exact name, an object only, read, defaults filled, value
// rules checked. Nothing (and no reason) on any failure.
std::optional<ToolCall> parse_tool_args(std::string_view name, const nlohmann::json& args);

// The tool's name (a constant text).
std::string_view tool_call_name(const ToolCall& call) noexcept;

// True when every value rule of the call's tool holds.
bool check_tool_call(const ToolCall& call);

}  // namespace agent
