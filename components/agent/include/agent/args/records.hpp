/*
 * Gives tool arguments a typed form: plain structs hold the values, and a pjson::Describe
 * specialization per struct ties its members to JSON keys. A step's args enter read_args_record,
 * which turns away anything but an object and lets pjson::from_value fill the struct by that
 * specialization. Struct and declaration are two separate lists that must be kept in step: a
 * member missing from its declaration still compiles, but is not read, and its key is refused as
 * unknown. The defaulted comparisons take in each member, so a new one counts in equality without
 * further edits.
 */
#pragma once
// The argument record of every assistant tool, each with its one declaration. A reader checks keys,
// JSON types and integer widths only; the value rules are the plan model's (agent/plan/tool_call.hpp).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/args/plan_records.hpp"
#include "agent/args/refs.hpp"
#include "json/engine.hpp"

namespace agent {

using Texts = std::vector<std::string>;
using TextMap = std::map<std::string, std::string>;
using OptText = std::optional<std::string>;

// Page, template and post tools.
struct PageFillArgs { std::string field; TextArg value; bool operator==(const PageFillArgs&) const = default; };
struct PagePressArgs { std::string action; bool operator==(const PagePressArgs&) const = default; };
// OptText keeps a status that was not given apart from one given as an empty string, which a plain
// string could not do.
struct ReviewArgs { OptText status; bool operator==(const ReviewArgs&) const = default; };
struct ProjectArgs { std::string project_id; bool operator==(const ProjectArgs&) const = default; };
struct TemplateArgs { std::string template_id; bool operator==(const TemplateArgs&) const = default; };
struct SetTextArgs { std::string project_id, slot; TextArg text; bool operator==(const SetTextArgs&) const = default; };
struct ExportArgs { std::string project_id, network, format; bool operator==(const ExportArgs&) const = default; };
struct CaptionArgs { std::string network, format, brief; bool operator==(const CaptionArgs&) const = default; };
// Names a project with its network and format, where PhotoQueueArgs has photo_step instead. The
// other three members are repeated there, so a change to caption, title or account_ids has to be
// made in both structs and both declarations.
struct QueueArgs {
  std::string project_id, network, format;
  TextArg caption;
  std::string title;
  Texts account_ids;
  bool operator==(const QueueArgs&) const = default;
};
struct PhotoQueueArgs {
  std::string photo_step;
  TextArg caption;
  std::string title;
  Texts account_ids;
  bool operator==(const PhotoQueueArgs&) const = default;
};
// folder and photo are two independent optionals, so the struct can hold one without the other;
// the reader does not tie them together. texts is a sorted map, so two records compare equal
// whatever order the keys had in the JSON.
struct TemplateFillArgs {
  std::string template_id;
  OptText folder, photo;
  TextMap texts;
  std::string network, format;
  bool operator==(const TemplateFillArgs&) const = default;
};
struct InTemplateArgs {
  std::string session_id;
  // Optional here but a plain number in FixPlanArgs, so no attempt and attempt 0 are different
  // values in this record. The type holds 0 through 4294967295; -1 or 4294967296 does not fit and
  // fails the whole read.
  std::optional<std::uint32_t> attempt;
  std::string template_id;
  bool operator==(const InTemplateArgs&) const = default;
};

// Photo, ComfyUI, brand-memory and onboarding tools.
struct PhotoMakeArgs {
  std::string folder, photo, network, format;
  BackdropArg backdrop;
  bool operator==(const PhotoMakeArgs&) const = default;
};
// folder and photo are optional here but plain strings in PhotoMakeArgs, so code shared between
// the two has to handle the missing case for this record only.
struct PromptRefineArgs {
  std::string text, network, format;
  OptText folder, photo;
  std::vector<AnswerArg> answers;
  bool operator==(const PromptRefineArgs&) const = default;
};
struct FixPlanArgs {
  std::string session_id;
  // The initializer gives a record built in code a definite value. It does not make the key a
  // defaulted one: the declaration below marks marks and answers that way, but not attempt.
  std::uint32_t attempt = 0;
  MarkArray marks;
  OptText note;
  std::vector<AnswerArg> answers;
  bool operator==(const FixPlanArgs&) const = default;
};
struct ComfyAdoptArgs { std::string folder, comfy_dir; bool operator==(const ComfyAdoptArgs&) const = default; };
struct MemorySearchArgs { std::string query, kind; bool operator==(const MemorySearchArgs&) const = default; };
struct MemoryHideArgs { std::string id; bool hidden = false; bool operator==(const MemoryHideArgs&) const = default; };
struct RuleProposeArgs { std::string scope, text; bool operator==(const RuleProposeArgs&) const = default; };
struct LessonArgs { std::string lesson; bool operator==(const LessonArgs&) const = default; };
struct OnboardingAnswerArgs { std::string id, value; bool operator==(const OnboardingAnswerArgs&) const = default; };

// Catalog, library and batch tools.
struct BatchArgs { std::string batch_id; bool operator==(const BatchArgs&) const = default; };
struct ProductArgs { std::string product_id; bool operator==(const ProductArgs&) const = default; };
// The optionals tell a field that was not given from one given as empty. For colors that makes
// three cases: no value, an empty list and a filled list. Code that reads colors through
// value_or({}) would merge the first two.
struct CatalogUpdateArgs {
  std::string product_id;
  OptText name, category;
  std::optional<Texts> colors;
  OptText details;
  bool operator==(const CatalogUpdateArgs&) const = default;
};
// Prices are kept as text and are not parsed as numbers by the reader. in_stock has three states,
// and testing the optional itself only asks whether it was given: with a given false, if
// (a.in_stock) is true, so the value has to be read through *a.in_stock.
struct CatalogPriceArgs {
  std::string product_id;
  OptText price, old_price;
  std::optional<bool> in_stock;
  bool operator==(const CatalogPriceArgs&) const = default;
};
// The struct does not rule out an empty from, repeated ids, or the into id appearing in from;
// reading checks only that into is a string and from a list of strings.
struct CatalogMergeArgs { std::string into; Texts from; bool operator==(const CatalogMergeArgs&) const = default; };
// states is a plain list, so not given and given as empty end up the same, while the other filters
// keep that difference. min_priority holds 0 through 255, so 256 fails the read instead of
// wrapping to 0.
struct LibraryListArgs {
  OptText shoot;
  Texts states;
  OptText product, campaign;
  std::optional<std::uint8_t> min_priority;
  OptText tag, text;
  std::optional<std::uint32_t> limit;
  bool operator==(const LibraryListArgs&) const = default;
};
// The members can hold files with no change set at all, or the same tag in both add_tag and
// remove_tag. Such combinations pass the reader, which looks at each key by itself.
struct LibraryMarkArgs {
  Texts files;
  OptText shoot, state;
  std::optional<std::uint8_t> priority;
  OptText product, campaign, add_tag, remove_tag;
  bool operator==(const LibraryMarkArgs&) const = default;
};
struct LibraryStageArgs {
  Texts files;
  OptText shoot;
  std::string stage;
  OptText color, prompt, format;
  bool operator==(const LibraryStageArgs&) const = default;
};

// Production and task tools.
struct RunBackdrop {
  // This struct has to be complete before CampaignArgs, RecipeSaveArgs and CatalogMakeArgs, since
  // each holds it by value inside a std::optional.
  OptText style_id;
  bool per_product = false;
  bool operator==(const RunBackdrop&) const = default;
};
// from and to are plain text, so neither their form nor their order is looked at on reading.
// product_ids separates no list from an empty list here, which the plain lists in RecipeRunArgs
// and CatalogMakeArgs cannot do.
struct CampaignArgs {
  std::string title;
  Texts kinds;
  std::string from, to;
  OptText scenario;
  TextMap answers;
  std::optional<Texts> product_ids;
  std::optional<std::uint32_t> limit;
  std::optional<RunBackdrop> backdrop;
  std::string notes;
  bool operator==(const CampaignArgs&) const = default;
};
struct RecipeSaveArgs {
  std::string title_fa;
  Texts kinds;
  OptText scenario;
  TextMap answers;
  TemplateChoices templates;
  std::optional<RunBackdrop> backdrop;
  bool schedule = false;
  std::string notes;
  bool operator==(const RecipeSaveArgs&) const = default;
};
// notes is optional here but a plain string in RecipeSaveArgs, so a run can tell notes that were
// not given from notes given as empty text.
struct RecipeRunArgs {
  std::string recipe_id;
  Texts product_ids;
  TextMap answers;
  OptText notes;
  bool operator==(const RecipeRunArgs&) const = default;
};
struct CatalogMakeArgs {
  Texts product_ids, kinds;
  std::string notes;
  TemplateChoices templates;
  bool schedule = false;
  OptText scenario;
  TextMap answers;
  std::optional<RunBackdrop> backdrop;
  bool operator==(const CatalogMakeArgs&) const = default;
};
struct ScenarioArgs { std::optional<std::uint32_t> horizon_days; bool operator==(const ScenarioArgs&) const = default; };
struct JobsArgs { std::optional<std::uint32_t> limit; bool operator==(const JobsArgs&) const = default; };
struct JobArgs { std::string job_id; bool operator==(const JobArgs&) const = default; };
// due_date and due_time are independent, so the struct can hold a time without a date. Both stay
// text after reading.
struct TaskAddArgs {
  std::string kind, title, detail;
  OptText due_date, due_time;
  bool operator==(const TaskAddArgs&) const = default;
};
struct TaskDoneArgs { std::string id; bool operator==(const TaskDoneArgs&) const = default; };

// Team, brain, support and usage tools.
struct TeamTasksArgs { std::string status, assignee; bool operator==(const TeamTasksArgs&) const = default; };
struct TeamTaskArgs {
  std::string title, detail, assignee_kind, assignee;
  bool operator==(const TeamTaskArgs&) const = default;
};
struct ApprovalRequestArgs {
  std::string title, object_type, object_id, assignee_kind, assignee;
  bool operator==(const ApprovalRequestArgs&) const = default;
};
struct CommentArgs { std::string object_type, object_id, body; bool operator==(const CommentArgs&) const = default; };
struct BrainDecisionsArgs { bool only_actions = false; bool operator==(const BrainDecisionsArgs&) const = default; };
struct BrainApprovalsArgs { bool all = false; bool operator==(const BrainApprovalsArgs&) const = default; };
struct BrainActionsArgs { std::string state; bool operator==(const BrainActionsArgs&) const = default; };
struct BrainScenariosArgs { std::string ask; bool operator==(const BrainScenariosArgs&) const = default; };
struct BrandKnowledgeArgs { std::string state, ask; bool operator==(const BrandKnowledgeArgs&) const = default; };
struct HelpArgs { std::string query; bool operator==(const HelpArgs&) const = default; };
struct TicketDraftArgs { std::string subject, body, kind; bool operator==(const TicketDraftArgs&) const = default; };
struct UsageArgs {
  std::string by;
  std::optional<std::uint32_t> days;
  bool operator==(const UsageArgs&) const = default;
};

// Web and research tools, and the tools without arguments.
struct NoArgs { bool operator==(const NoArgs&) const = default; };
struct WebArgs { std::string url; bool operator==(const WebArgs&) const = default; };
struct SearchArgs {
  std::string query;
  std::optional<std::uint32_t> count;
  bool operator==(const SearchArgs&) const = default;
};
// from_step is only text at this point: the reader sees one step's args, not the plan, so it
// cannot tell whether a step with that id exists.
struct ReadHitsArgs {
  std::string from_step;
  std::optional<std::uint32_t> count;
  bool operator==(const ReadHitsArgs&) const = default;
};
struct PublicArgs { std::string network, who; bool operator==(const PublicArgs&) const = default; };
struct NoteArgs {
  std::string summary, source_url;
  bool assumption = false;
  std::string competitor_id, about;
  bool operator==(const NoteArgs&) const = default;
};

// Unlike read_args_record below, this one hands back a JsonError on failure, so its caller can say
// what was wrong with the list.
core::Result<std::vector<AnswerArg>, pjson::JsonError> read_answer_list(const nlohmann::json& value);

// A tool's argument record from a step's `args`: objects only; a failure carries nothing.
template <class R>
std::optional<R> read_args_record(const nlohmann::json& value) {
  // Catches null, arrays and plain values before pjson sees them; a step's args may be null, since
  // RawStep keeps them as written. A tool without arguments therefore still needs {}. The template
  // can stand above the Describe specializations because from_value<R> is resolved only when it is
  // instantiated.
  if (!value.is_object()) return std::nullopt;
  auto r = pjson::from_value<R>(value);
  // The JsonError is dropped here, so an unknown key, a wrong type and a number out of range all
  // look the same to the caller, and the same as a non-object.
  if (!r) return std::nullopt;
  // Moves the record out of the result, so its strings, lists and maps are not copied.
  return std::move(*r);
}

}  // namespace agent

// One declaration per record. Every record refuses keys it does not list.
#define AGENT_RECORD(T, ...)                                                                             \
  template <>                                                                                            \
  struct pjson::Describe<agent::T> {                                                                     \
    using R = agent::T;                                                                                  \
    static constexpr auto desc = pjson::record<R>(#T, pjson::Unknown::Deny __VA_OPT__(, ) __VA_ARGS__); \
  }

// The field list is expanded inside the specialization, which is why it can use R, the alias for
// the struct declared there. #T makes the record's name the bare struct name, here PageFillArgs
// without agent::. These lines must stay outside namespace agent, because a specialization of
// pjson::Describe has to be declared in a scope that encloses pjson.
AGENT_RECORD(PageFillArgs, pjson::fld<&R::field>("field"), pjson::fld<&R::value>("value"));
AGENT_RECORD(PagePressArgs, pjson::fld<&R::action>("action"));
AGENT_RECORD(ReviewArgs, pjson::fld<&R::status>("status"));
AGENT_RECORD(ProjectArgs, pjson::fld<&R::project_id>("project_id"));
AGENT_RECORD(TemplateArgs, pjson::fld<&R::template_id>("template_id"));
AGENT_RECORD(SetTextArgs, pjson::fld<&R::project_id>("project_id"), pjson::fld<&R::slot>("slot"),
             pjson::fld<&R::text>("text"));
AGENT_RECORD(ExportArgs, pjson::fld<&R::project_id>("project_id"), pjson::fld<&R::network>("network"),
             pjson::fld<&R::format>("format"));
AGENT_RECORD(CaptionArgs, pjson::fld<&R::network>("network"), pjson::fld<&R::format>("format"),
             pjson::fld<&R::brief>("brief"));
AGENT_RECORD(QueueArgs, pjson::fld<&R::project_id>("project_id"), pjson::fld<&R::network>("network"),
             pjson::fld<&R::format>("format"), pjson::fld<&R::caption>("caption"), pjson::fld<&R::title>("title"),
             pjson::fld<&R::account_ids>("account_ids"));
AGENT_RECORD(PhotoQueueArgs, pjson::fld<&R::photo_step>("photo_step"), pjson::fld<&R::caption>("caption"),
             pjson::fld<&R::title>("title"), pjson::fld<&R::account_ids>("account_ids"));
AGENT_RECORD(TemplateFillArgs, pjson::fld<&R::template_id>("template_id"), pjson::fld<&R::folder>("folder"),
             pjson::fld<&R::photo>("photo"), pjson::fld<&R::texts>("texts", pjson::defaulted),
             pjson::fld<&R::network>("network"), pjson::fld<&R::format>("format"));
AGENT_RECORD(InTemplateArgs, pjson::fld<&R::session_id>("session_id"), pjson::fld<&R::attempt>("attempt"),
             pjson::fld<&R::template_id>("template_id"));

AGENT_RECORD(PhotoMakeArgs, pjson::fld<&R::folder>("folder"), pjson::fld<&R::photo>("photo"),
             pjson::fld<&R::network>("network"), pjson::fld<&R::format>("format"), pjson::fld<&R::backdrop>("backdrop"));
AGENT_RECORD(PromptRefineArgs, pjson::fld<&R::text>("text"), pjson::fld<&R::network>("network"),
             pjson::fld<&R::format>("format"), pjson::fld<&R::folder>("folder"), pjson::fld<&R::photo>("photo"),
             pjson::fld<&R::answers>("answers", pjson::defaulted));
AGENT_RECORD(FixPlanArgs, pjson::fld<&R::session_id>("session_id"), pjson::fld<&R::attempt>("attempt"),
             pjson::fld<&R::marks>("marks", pjson::defaulted), pjson::fld<&R::note>("note"),
             pjson::fld<&R::answers>("answers", pjson::defaulted));
AGENT_RECORD(ComfyAdoptArgs, pjson::fld<&R::folder>("folder"), pjson::fld<&R::comfy_dir>("comfy_dir", pjson::defaulted));
// Both keys are marked defaulted. Across these declarations that mark sits on members with an
// empty or false starting value, and not on a std::optional, which has its own way to say not
// given.
AGENT_RECORD(MemorySearchArgs, pjson::fld<&R::query>("query", pjson::defaulted),
             pjson::fld<&R::kind>("kind", pjson::defaulted));
AGENT_RECORD(MemoryHideArgs, pjson::fld<&R::id>("id"), pjson::fld<&R::hidden>("hidden"));
AGENT_RECORD(RuleProposeArgs, pjson::fld<&R::scope>("scope"), pjson::fld<&R::text>("text"));
AGENT_RECORD(LessonArgs, pjson::fld<&R::lesson>("lesson"));
AGENT_RECORD(OnboardingAnswerArgs, pjson::fld<&R::id>("id"), pjson::fld<&R::value>("value"));

AGENT_RECORD(BatchArgs, pjson::fld<&R::batch_id>("batch_id"));
AGENT_RECORD(ProductArgs, pjson::fld<&R::product_id>("product_id"));
AGENT_RECORD(CatalogUpdateArgs, pjson::fld<&R::product_id>("product_id"), pjson::fld<&R::name>("name"),
             pjson::fld<&R::category>("category"), pjson::fld<&R::colors>("colors"), pjson::fld<&R::details>("details"));
AGENT_RECORD(CatalogPriceArgs, pjson::fld<&R::product_id>("product_id"), pjson::fld<&R::price>("price"),
             pjson::fld<&R::old_price>("old_price"), pjson::fld<&R::in_stock>("in_stock"));
AGENT_RECORD(CatalogMergeArgs, pjson::fld<&R::into>("into"), pjson::fld<&R::from>("from"));
AGENT_RECORD(LibraryListArgs, pjson::fld<&R::shoot>("shoot"), pjson::fld<&R::states>("states", pjson::defaulted),
             pjson::fld<&R::product>("product"), pjson::fld<&R::campaign>("campaign"),
             pjson::fld<&R::min_priority>("min_priority"), pjson::fld<&R::tag>("tag"), pjson::fld<&R::text>("text"),
             pjson::fld<&R::limit>("limit"));
AGENT_RECORD(LibraryMarkArgs, pjson::fld<&R::files>("files"), pjson::fld<&R::shoot>("shoot"),
             pjson::fld<&R::state>("state"), pjson::fld<&R::priority>("priority"), pjson::fld<&R::product>("product"),
             pjson::fld<&R::campaign>("campaign"), pjson::fld<&R::add_tag>("add_tag"),
             pjson::fld<&R::remove_tag>("remove_tag"));
AGENT_RECORD(LibraryStageArgs, pjson::fld<&R::files>("files"), pjson::fld<&R::shoot>("shoot"),
             pjson::fld<&R::stage>("stage"), pjson::fld<&R::color>("color"), pjson::fld<&R::prompt>("prompt"),
             pjson::fld<&R::format>("format"));

// Kept ahead of the three records that hold a RunBackdrop: a specialization must be declared
// before any use that would instantiate the general template. style_id is the one optional in
// these declarations marked optional_default; the others are listed without a mark.
AGENT_RECORD(RunBackdrop, pjson::fld<&R::style_id>("style_id", pjson::optional_default),
             pjson::fld<&R::per_product>("per_product", pjson::defaulted));
AGENT_RECORD(CampaignArgs, pjson::fld<&R::title>("title"), pjson::fld<&R::kinds>("kinds"), pjson::fld<&R::from>("from"),
             pjson::fld<&R::to>("to"), pjson::fld<&R::scenario>("scenario"),
             pjson::fld<&R::answers>("answers", pjson::defaulted), pjson::fld<&R::product_ids>("product_ids"),
             pjson::fld<&R::limit>("limit"), pjson::fld<&R::backdrop>("backdrop"),
             pjson::fld<&R::notes>("notes", pjson::defaulted));
AGENT_RECORD(RecipeSaveArgs, pjson::fld<&R::title_fa>("title_fa"), pjson::fld<&R::kinds>("kinds"),
             pjson::fld<&R::scenario>("scenario"), pjson::fld<&R::answers>("answers", pjson::defaulted),
             pjson::fld<&R::templates>("templates", pjson::defaulted), pjson::fld<&R::backdrop>("backdrop"),
             pjson::fld<&R::schedule>("schedule", pjson::defaulted), pjson::fld<&R::notes>("notes", pjson::defaulted));
AGENT_RECORD(RecipeRunArgs, pjson::fld<&R::recipe_id>("recipe_id"), pjson::fld<&R::product_ids>("product_ids"),
             pjson::fld<&R::answers>("answers", pjson::defaulted), pjson::fld<&R::notes>("notes"));
AGENT_RECORD(CatalogMakeArgs, pjson::fld<&R::product_ids>("product_ids"), pjson::fld<&R::kinds>("kinds"),
             pjson::fld<&R::notes>("notes", pjson::defaulted), pjson::fld<&R::templates>("templates", pjson::defaulted),
             pjson::fld<&R::schedule>("schedule", pjson::defaulted), pjson::fld<&R::scenario>("scenario"),
             pjson::fld<&R::answers>("answers", pjson::defaulted), pjson::fld<&R::backdrop>("backdrop"));
AGENT_RECORD(ScenarioArgs, pjson::fld<&R::horizon_days>("horizon_days"));
AGENT_RECORD(JobsArgs, pjson::fld<&R::limit>("limit"));
AGENT_RECORD(JobArgs, pjson::fld<&R::job_id>("job_id"));
AGENT_RECORD(TaskAddArgs, pjson::fld<&R::kind>("kind"), pjson::fld<&R::title>("title"),
             pjson::fld<&R::detail>("detail", pjson::defaulted), pjson::fld<&R::due_date>("due_date"),
             pjson::fld<&R::due_time>("due_time"));
AGENT_RECORD(TaskDoneArgs, pjson::fld<&R::id>("id"));

AGENT_RECORD(TeamTasksArgs, pjson::fld<&R::status>("status", pjson::defaulted),
             pjson::fld<&R::assignee>("assignee", pjson::defaulted));
AGENT_RECORD(TeamTaskArgs, pjson::fld<&R::title>("title"), pjson::fld<&R::detail>("detail", pjson::defaulted),
             pjson::fld<&R::assignee_kind>("assignee_kind", pjson::defaulted),
             pjson::fld<&R::assignee>("assignee", pjson::defaulted));
// No key is marked defaulted here, while TeamTaskArgs above marks assignee_kind and assignee, so
// the two records treat the same pair of keys differently.
AGENT_RECORD(ApprovalRequestArgs, pjson::fld<&R::title>("title"), pjson::fld<&R::object_type>("object_type"),
             pjson::fld<&R::object_id>("object_id"), pjson::fld<&R::assignee_kind>("assignee_kind"),
             pjson::fld<&R::assignee>("assignee"));
AGENT_RECORD(CommentArgs, pjson::fld<&R::object_type>("object_type"), pjson::fld<&R::object_id>("object_id"),
             pjson::fld<&R::body>("body"));
AGENT_RECORD(BrainDecisionsArgs, pjson::fld<&R::only_actions>("only_actions", pjson::defaulted));
AGENT_RECORD(BrainApprovalsArgs, pjson::fld<&R::all>("all", pjson::defaulted));
AGENT_RECORD(BrainActionsArgs, pjson::fld<&R::state>("state", pjson::defaulted));
AGENT_RECORD(BrainScenariosArgs, pjson::fld<&R::ask>("ask", pjson::defaulted));
AGENT_RECORD(BrandKnowledgeArgs, pjson::fld<&R::state>("state", pjson::defaulted),
             pjson::fld<&R::ask>("ask", pjson::defaulted));
AGENT_RECORD(HelpArgs, pjson::fld<&R::query>("query"));
AGENT_RECORD(TicketDraftArgs, pjson::fld<&R::subject>("subject"), pjson::fld<&R::body>("body"), pjson::fld<&R::kind>("kind"));
AGENT_RECORD(UsageArgs, pjson::fld<&R::by>("by", pjson::defaulted), pjson::fld<&R::days>("days"));

// With no fields given, __VA_OPT__ drops the comma that would otherwise be left dangling after
// Deny. As unknown keys are refused, the record reads from {} alone: {"x": 1} fails, and null is
// already turned away by read_args_record.
AGENT_RECORD(NoArgs);
AGENT_RECORD(WebArgs, pjson::fld<&R::url>("url"));
AGENT_RECORD(SearchArgs, pjson::fld<&R::query>("query"), pjson::fld<&R::count>("count"));
AGENT_RECORD(ReadHitsArgs, pjson::fld<&R::from_step>("from_step"), pjson::fld<&R::count>("count"));
AGENT_RECORD(PublicArgs, pjson::fld<&R::network>("network"), pjson::fld<&R::who>("who"));
// summary is the only key without the defaulted mark. assumption starts as false, so a note not
// marked as an assumption and one marked false read the same.
AGENT_RECORD(NoteArgs, pjson::fld<&R::summary>("summary"), pjson::fld<&R::source_url>("source_url", pjson::defaulted),
             pjson::fld<&R::assumption>("assumption", pjson::defaulted),
             pjson::fld<&R::competitor_id>("competitor_id", pjson::defaulted),
             pjson::fld<&R::about>("about", pjson::defaulted));

#undef AGENT_RECORD
