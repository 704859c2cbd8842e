#pragma once
// The records of campaigns and advertising scenarios on the command boundary: a campaign's input
// (an object, or its eleven values as an array), the plan shown before a run with its products,
// outputs and estimates, a scenario row of the scenario list, and a scenario's resolution for
// chosen products with its filled brief.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/describe.hpp"
#include "production/recipes.hpp"
#include "production/scenarios.hpp"
#include "records/catalog_make_records.hpp"
#include "workspace/production.hpp"

namespace studio {

struct CampaignInput {
  std::string title;
  std::optional<std::string> scenario;
  std::map<std::string, std::string> answers;
  std::vector<std::string> kinds;
  std::string from;
  std::string to;
  std::optional<std::vector<std::string>> product_ids;
  std::optional<std::uint64_t> limit;
  std::optional<production::BackdropPlan> backdrop;
  std::string notes;
  bool consent = false;
  friend bool operator==(const CampaignInput&, const CampaignInput&) = default;
};

struct PlanProduct {
  std::string id;
  std::string name;
  friend bool operator==(const PlanProduct&, const PlanProduct&) = default;
};

// One dated output of a plan: the slot's texts, the product's name and the slot's instant.
struct PlannedOutput {
  std::string date;
  std::string time;
  std::string kind;
  std::string product_id;
  std::string product_name;
  std::uint64_t scheduled_at = 0;
  friend bool operator==(const PlannedOutput&, const PlannedOutput&) = default;
};

struct PlanEstimates {
  std::uint64_t outputs = 0;
  std::uint64_t products = 0;
  std::uint64_t text_calls = 0;
  std::uint64_t backdrops = 0;
  std::optional<std::uint32_t> backdrop_seconds;
  friend bool operator==(const PlanEstimates&, const PlanEstimates&) = default;
};

struct CampaignPlan {
  std::string title;
  std::string from;
  std::string to;
  std::vector<PlanProduct> products;
  // The products left out for having no photo: of those named, each without one; of the planner's
  // pick, those it would have taken had they one.
  std::vector<PlanProduct> without_photo;
  std::vector<PlannedOutput> outputs;
  std::uint64_t unplaced = 0;
  std::uint64_t days = 0;
  PlanEstimates estimates;
  std::vector<production::ScenarioQuestion> questions;
  std::vector<std::string> warnings;
  bool ready = false;
  friend bool operator==(const CampaignPlan&, const CampaignPlan&) = default;
};

// A row of the scenario list: the scenario as the scenario file has it, then whether a run can use
// it and in which formats.
struct AdScenarioView {
  production::Scenario scenario;
  bool available = false;
  std::vector<std::string> run_formats;
};

struct ScenarioResolveView {
  production::ScenarioResolution resolution;
  std::string brief;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::CampaignInput> {
  using R = studio::CampaignInput;
  static constexpr auto desc = pjson::record<R>(
      "CampaignInput", pjson::Unknown::Skip, pjson::fld<&R::title>("title"),
      pjson::fld<&R::scenario>("scenario", pjson::optional_default),
      pjson::fld<&R::answers>("answers", pjson::defaulted), pjson::fld<&R::kinds>("kinds"),
      pjson::fld<&R::from>("from"), pjson::fld<&R::to>("to"),
      pjson::fld<&R::product_ids>("product_ids", pjson::optional_default),
      pjson::fld<&R::limit>("limit", pjson::optional_default, pjson::usize),
      pjson::fld<&R::backdrop>("backdrop", pjson::optional_default), pjson::fld<&R::notes>("notes", pjson::defaulted),
      pjson::fld<&R::consent>("consent", pjson::defaulted));
};
template <>
struct pjson::Describe<studio::PlanProduct> {
  using R = studio::PlanProduct;
  static constexpr auto desc =
      pjson::record<R>("PlanProduct", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::name>("name"));
};
template <>
struct pjson::Describe<studio::PlannedOutput> {
  using R = studio::PlannedOutput;
  static constexpr auto desc = pjson::record<R>(
      "PlannedOutput", pjson::Unknown::Skip, pjson::fld<&R::date>("date"), pjson::fld<&R::time>("time"),
      pjson::fld<&R::kind>("kind"), pjson::fld<&R::product_id>("product_id"),
      pjson::fld<&R::product_name>("product_name"), pjson::fld<&R::scheduled_at>("scheduled_at"));
};
template <>
struct pjson::Describe<studio::PlanEstimates> {
  using R = studio::PlanEstimates;
  static constexpr auto desc = pjson::record<R>(
      "Estimates", pjson::Unknown::Skip, pjson::fld<&R::outputs>("outputs"), pjson::fld<&R::products>("products"),
      pjson::fld<&R::text_calls>("text_calls"), pjson::fld<&R::backdrops>("backdrops"),
      pjson::fld<&R::backdrop_seconds>("backdrop_seconds"));
};
template <>
struct pjson::Describe<studio::CampaignPlan> {
  using R = studio::CampaignPlan;
  static constexpr auto desc = pjson::record<R>(
      "CampaignPlan", pjson::Unknown::Skip, pjson::fld<&R::title>("title"), pjson::fld<&R::from>("from"),
      pjson::fld<&R::to>("to"), pjson::fld<&R::products>("products"),
      pjson::fld<&R::without_photo>("without_photo", pjson::defaulted), pjson::fld<&R::outputs>("outputs"),
      pjson::fld<&R::unplaced>("unplaced"), pjson::fld<&R::days>("days"), pjson::fld<&R::estimates>("estimates"),
      pjson::fld<&R::questions>("questions"), pjson::fld<&R::warnings>("warnings"), pjson::fld<&R::ready>("ready"));
};
template <>
struct pjson::Describe<studio::AdScenarioView> {
  using R = studio::AdScenarioView;
  static constexpr auto desc = pjson::record<R>(
      "ScenarioView", pjson::Unknown::Skip, pjson::fld<&R::scenario>("scenario", pjson::flatten),
      pjson::fld<&R::available>("available"), pjson::fld<&R::run_formats>("run_formats"));
};
template <>
struct pjson::Describe<studio::ScenarioResolveView> {
  using R = studio::ScenarioResolveView;
  static constexpr auto desc =
      pjson::record<R>("ScenarioResolveView", pjson::Unknown::Skip, pjson::fld<&R::resolution>("resolution"),
                       pjson::fld<&R::brief>("brief"));
};
template <>
struct pjson::Describe<workspace::ProductionJobSummary> {
  using R = workspace::ProductionJobSummary;
  static constexpr auto desc = pjson::record<R>(
      "ProductionJobSummary", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::origin>("origin"),
      pjson::fld<&R::state>("state"), pjson::fld<&R::total>("total"), pjson::fld<&R::done>("done"),
      pjson::fld<&R::failed>("failed"), pjson::fld<&R::text_calls>("text_calls"),
      pjson::fld<&R::created_at>("created_at"), pjson::fld<&R::finished_at>("finished_at"));
};
