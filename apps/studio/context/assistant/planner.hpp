#pragma once
// The planner: a person's request and the brand's facts into one checked plan, asked of the
// language model with the tools the person may use, and sent back once with its problems.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/plan/plan.hpp"
#include "context/assistant/records.hpp"
#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "production/occasions.hpp"
#include "records/setup_records.hpp"
#include "workspace/library.hpp"
#include "workspace/secretary.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::size_t kMaxRequestChars = 2000;
inline constexpr std::size_t kMaxAnswerChars = 300;

struct PlannerTextSlot {
  std::string id;
  std::string label;
  std::optional<std::uint64_t> max_chars;
  std::string text;
};

struct PlannerProject {
  std::string project_id;
  std::string title;
  std::vector<std::string> formats;  // "network/format"
  std::vector<PlannerTextSlot> text_slots;
  std::vector<std::string> picture_slots;
};

// The data block of the prompt. Objects held as values are written with their members in name
// order; the optional members are left out when empty.
struct PlannerData {
  nlohmann::json brand = nlohmann::json::object();
  std::vector<std::string> permissions;
  nlohmann::json ready_accounts = nlohmann::json::array();
  nlohmann::json installed_templates = nlohmann::json::array();
  std::vector<PlannerProject> projects;
  nlohmann::json batches = nlohmann::json::array();
  nlohmann::json products = nlohmann::json::array();
  nlohmann::json photo_folders = nlohmann::json::array();
  std::optional<std::string> brand_book;
  std::optional<std::vector<std::string>> brand_book_gaps;
  std::optional<std::string> brand_website;
  std::optional<std::string> brand_memory;
  std::optional<nlohmann::json> occasions;
  std::optional<nlohmann::json> library;
  std::optional<nlohmann::json> tutorial;
  std::optional<nlohmann::json> about_user;
  std::optional<nlohmann::json> brand_profile;
  std::optional<std::string> conversation;
  std::optional<nlohmann::json> open_tasks;
  std::optional<nlohmann::json> queue;
  std::optional<nlohmann::json> calendar;
  std::optional<std::vector<std::string>> setup_gaps;
  std::optional<nlohmann::json> page;
};

using ProjectRevisions = std::map<std::string, std::uint64_t>;

struct PlannerOutput {
  agent::ValidPlan plan;
  ProjectRevisions revisions;
};

struct PlannerBlock {
  PlannerData data;
  ProjectRevisions revisions;  // of every listed project
};

// The brand's facts (members 1 to 17; the permission list empty).
core::Result<PlannerBlock, CommandError> build_planner_data(const workspace::Workspace& ws, const CloudContext& ctx);

// One entry per folder, at most `count`: the photo files directly in it, counted, and the first 15
// names in byte order.
nlohmann::json planner_photo_folders(const std::vector<std::string>& folders, std::size_t count);

// The work library's counts and its first 5 shoots; none while the library holds no photo.
std::optional<nlohmann::json> planner_library(const workspace::LibraryCounts& counts,
                                              const std::vector<workspace::LibraryShoot>& shoots);
// The first 5 shoots: id, title, photos and kept photos.
nlohmann::json planner_shoot_entries(const std::vector<workspace::LibraryShoot>& shoots);
// At most `count` occasions: id, title, date, days left and whether their preparation time runs.
nlohmann::json planner_occasions(const std::vector<production::UpcomingOccasion>& occasions, std::size_t count);
// The first 5 open items of the secretary that are no suggestions.
nlohmann::json planner_secretary_items(const std::vector<workspace::SecretaryItem>& items);
// The titles of the first 5 checklist items the person chose, new and still to do.
std::vector<std::string> setup_gap_titles(const std::vector<setup::ItemView>& items);
// The queue, the next fortnight, the open tasks and the setup gaps of the person's day; all left
// empty when the secretary's look or the person's items cannot be read.
void add_day_summary(const workspace::Workspace& ws, const Secrets& secrets, const std::string& person_key,
                     PlannerData& data);

// The page the front end shows, with every member cut; none unless `page` is an object.
std::optional<nlohmann::json> planner_page_context(const nlohmann::json& page);

// The planner's fixed prompt (42 lines) and its worked example.
std::string_view planner_prompt();
std::string_view planner_example();

// [system, user]: the prompt, the registry of the permitted tools, the example and the data.
nlohmann::json build_planner_messages(const PlannerData& data, std::string_view request,
                                      const std::vector<QuestionAnswer>& answers,
                                      const std::optional<std::vector<std::string>>& permissions);

// The problems the plan model does not see: a tool the person may not use (not in their
// registry), platform formats, then page fields and actions.
std::vector<agent::PlanIssue> check_plan_tools(const agent::ValidPlan& plan,
                                               const std::optional<std::vector<std::string>>& permissions);
std::vector<agent::PlanIssue> check_plan_formats(const agent::ValidPlan& plan);
std::vector<agent::PlanIssue> check_page_steps(const agent::ValidPlan& plan, const std::optional<nlohmann::json>& page);

// The entries of the projects that the plan's project steps name.
ProjectRevisions plan_project_revisions(const agent::ValidPlan& plan, const ProjectRevisions& listed);

// The first "{" to the last "}" of the trimmed answer; the trimmed answer without such a pair.
std::string_view extract_json_object(std::string_view answer);

// The person's permissions on the brand (none: unknown), read once the request is checked.
using AccessRead = std::function<std::optional<std::vector<std::string>>()>;

core::Result<PlannerOutput, CommandError> plan_request(const workspace::Workspace& ws, const Secrets& secrets,
                                                       models::RoutingHost& host, const CloudContext& ctx,
                                                       std::string_view request,
                                                       const std::vector<QuestionAnswer>& answers,
                                                       const std::optional<nlohmann::json>& page,
                                                       const AccessRead& access);

}  // namespace studio

template <>
struct pjson::Describe<studio::PlannerTextSlot> {
  using T = studio::PlannerTextSlot;
  static constexpr auto desc = pjson::record<T>(
      "PlannerTextSlot", pjson::Unknown::Skip, pjson::fld<&T::id>("id"), pjson::fld<&T::label>("label"),
      pjson::fld<&T::max_chars>("max_chars"), pjson::fld<&T::text>("text"));
};
template <>
struct pjson::Describe<studio::PlannerProject> {
  using T = studio::PlannerProject;
  static constexpr auto desc = pjson::record<T>(
      "PlannerProject", pjson::Unknown::Skip, pjson::fld<&T::project_id>("project_id"), pjson::fld<&T::title>("title"),
      pjson::fld<&T::formats>("formats"), pjson::fld<&T::text_slots>("text_slots"),
      pjson::fld<&T::picture_slots>("picture_slots"));
};
template <>
struct pjson::Describe<studio::PlannerData> {
  using T = studio::PlannerData;
  static constexpr auto desc = pjson::record<T>(
      "PlannerData", pjson::Unknown::Skip, pjson::fld<&T::brand>("brand"), pjson::fld<&T::permissions>("permissions"),
      pjson::fld<&T::ready_accounts>("ready_accounts"), pjson::fld<&T::installed_templates>("installed_templates"),
      pjson::fld<&T::projects>("projects"), pjson::fld<&T::batches>("batches"), pjson::fld<&T::products>("products"),
      pjson::fld<&T::photo_folders>("photo_folders"),
      pjson::fld<&T::brand_book>("brand_book", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::brand_book_gaps>("brand_book_gaps", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::brand_website>("brand_website", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::brand_memory>("brand_memory", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::occasions>("occasions", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::library>("library", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::tutorial>("tutorial", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::about_user>("about_user", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::brand_profile>("brand_profile", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::conversation>("conversation", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::open_tasks>("open_tasks", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::queue>("queue", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::calendar>("calendar", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::setup_gaps>("setup_gaps", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&T::page>("page", pjson::optional_default, pjson::skip_if_none));
};
