/*
 * Pairs plain structs with pjson::Describe specialisations that fix their JSON keys. Checklist,
 * with the groups, items and stages below it, is the fixed content; SetupState holds one person's
 * answers; SetupView joins the two for display, wrapping each Item and Scenario in a view struct
 * that adds what holds for this person. The structs carry no logic, so whoever fills them keeps
 * ids and status words consistent. A member reaches JSON only through its Describe entry, so a new
 * one must be added in both places.
 */
#pragma once
// Records of the first-run setup: the checklist compiled into the program
// ("pelmora.studio-setup/3"), the person's stored answers ("setup_state") and the view the page,
// the assistant and the MCP server get.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/engine.hpp"
#include "records/engine_choice.hpp"

namespace studio::setup {

using studio::EngineChoice;

struct Group {
  std::string id;
  std::string title;
};

// Shared by Item and Scenario, so a change here alters the JSON of both. The anchor is the one
// part that may be missing; route and label are plain strings.
struct Where {
  std::string route;
  std::optional<std::string> anchor;
  std::string label;
};

// The members on and off are texts, not switches; the switch in this record is default_on.
struct Item {
  std::string id;
  std::string group;
  // The 0 serves records built in code. The descriptor gives this key no default, so each
  // checklist item states its own number.
  std::uint32_t since = 0;
  std::string kind;  // "required", "recommended", "optional"
  // Its JSON key is "default", a reserved word in C++, which is why the member has another name.
  bool default_on = false;
  std::string title;
  std::string what;
  std::string on;
  std::string off;
  std::string later;
  Where where;
  std::string acquire;  // "none", "fonts", "library_templates", "local_cutout", "local_vision"
  std::optional<std::string> needs;
};

// A ready-made set of item settings with the texts that present it. It becomes part of the page's
// data through ScenarioView, which writes these members flat.
struct Scenario {
  std::string id;
  std::string title;
  std::string for_whom;
  std::string does;
  std::string needs;
  std::string cost;
  std::string download;
  std::string later;
  Where where;
  // Holds three cases: true, false and not mentioned. Look keys up with find or contains, since
  // operator[] on a missing key inserts false and turns "not mentioned" into "off".
  std::map<std::string, bool> items;
  std::vector<std::string> recommended_for;
  std::optional<EngineChoice> route;  // where picture tasks run once it is chosen
};

// Groups are listed here as strings while scenarios are held whole, so a scenario belongs to the
// stage that contains it. StageView repeats these members one by one.
struct Stage {
  std::string id;
  std::string title;
  std::string lead;
  std::vector<std::string> groups;
  std::vector<Scenario> scenarios;
  bool advanced = false;
};

// The root of the compiled-in data. The descriptor accepts any string as schema and does not
// compare it with an expected value.
struct Checklist {
  std::string schema;
  std::uint32_t version = 0;
  std::vector<Group> groups;
  std::vector<Item> items;
  std::vector<Stage> stages;
};

// The initial values stand for a person with no stored answers: version 0 seen, not finished,
// nothing chosen. Equality compares all four members, and a missing choice differs from a false
// one: {} is not equal to {"a": false}.
struct SetupState {
  std::uint32_t version_seen = 0;
  bool finished = false;
  std::map<std::string, bool> choices;
  // One string per key, so assigning to an existing key replaces the earlier pick instead of
  // adding a second.
  std::map<std::string, std::string> scenarios;
  friend bool operator==(const SetupState&, const SetupState&) = default;
};

// Item stays untouched inside, and what depends on the person sits beside it, so the same
// checklist entry can serve any state.
struct ItemView {
  Item item;  // written flat: the item's members first
  std::string status;  // "done", "todo", "info", "not_needed", "unavailable", "after_sign_in"
  std::optional<std::string> reason;
  bool chosen = false;
  bool advanced = false;
  bool is_new = false;
};

struct ScenarioView {
  Scenario scenario;  // written flat
  bool recommended = false;
};

// Unlike ItemView this does not wrap its source record: a member added to Stage stays out of the
// view until it is added here, in the descriptor and where the view is filled. The scenarios
// change type on the way, from Scenario to ScenarioView.
struct StageView {
  std::string id;
  std::string title;
  std::string lead;
  std::vector<std::string> groups;
  std::vector<ScenarioView> scenarios;
  // No value means no scenario is picked for this stage, which differs from holding an empty id.
  std::optional<std::string> chosen;
  bool advanced = false;
};

struct MachineView {
  std::string tier;
  std::string title_fa;
  std::string scenario_fa;
  std::vector<std::string> notes_fa;
};

// The whole reply in one record. It carries both version numbers, so a reader can compare the
// checklist's version with the one last seen without fetching SetupState.
struct SetupView {
  std::uint32_t version = 0;
  std::uint32_t version_seen = 0;
  // Starts true, in line with a default SetupState, whose finished is false.
  bool first_run = true;
  std::vector<Group> groups;
  std::vector<ItemView> items;
  std::optional<std::string> mcp_path;
  std::vector<StageView> stages;
  MachineView machine;
};

}  // namespace studio::setup

template <>
struct pjson::Describe<studio::setup::Group> {
  using R = studio::setup::Group;
  static constexpr auto desc =
      pjson::record<R>("Group", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title>("title"));
};

template <>
struct pjson::Describe<studio::setup::Where> {
  using R = studio::setup::Where;
  static constexpr auto desc = pjson::record<R>("Where", pjson::Unknown::Skip, pjson::fld<&R::route>("route"),
                                                pjson::fld<&R::anchor>("anchor"), pjson::fld<&R::label>("label"));
};

template <>
struct pjson::Describe<studio::setup::Item> {
  using R = studio::setup::Item;
  static constexpr auto desc = pjson::record<R>(
      "Item", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::group>("group"),
      pjson::fld<&R::since>("since"), pjson::fld<&R::kind>("kind"), pjson::fld<&R::default_on>("default"),
      pjson::fld<&R::title>("title"), pjson::fld<&R::what>("what"), pjson::fld<&R::on>("on"),
      pjson::fld<&R::off>("off"), pjson::fld<&R::later>("later"), pjson::fld<&R::where>("where"),
      pjson::fld<&R::acquire>("acquire"), pjson::fld<&R::needs>("needs"));
};

template <>
struct pjson::Describe<studio::setup::Scenario> {
  using R = studio::setup::Scenario;
  static constexpr auto desc = pjson::record<R>(
      "Scenario", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title>("title"),
      pjson::fld<&R::for_whom>("for_whom"), pjson::fld<&R::does>("does"), pjson::fld<&R::needs>("needs"),
      pjson::fld<&R::cost>("cost"), pjson::fld<&R::download>("download"), pjson::fld<&R::later>("later"),
      pjson::fld<&R::where>("where"), pjson::fld<&R::items>("items"),
      pjson::fld<&R::recommended_for>("recommended_for"), pjson::fld<&R::route>("route"));
};

template <>
struct pjson::Describe<studio::setup::Stage> {
  using R = studio::setup::Stage;
  // Only "advanced" may be left out of a stage in the checklist; it then reads as false. StageView
  // has no such default for its own key.
  static constexpr auto desc = pjson::record<R>(
      "Stage", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title>("title"),
      pjson::fld<&R::lead>("lead"), pjson::fld<&R::groups>("groups"), pjson::fld<&R::scenarios>("scenarios"),
      pjson::fld<&R::advanced>("advanced", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::setup::Checklist> {
  using R = studio::setup::Checklist;
  static constexpr auto desc = pjson::record<R>(
      "Checklist", pjson::Unknown::Skip, pjson::fld<&R::schema>("schema"), pjson::fld<&R::version>("version"),
      pjson::fld<&R::groups>("groups"), pjson::fld<&R::items>("items"), pjson::fld<&R::stages>("stages"));
};

template <>
struct pjson::Describe<studio::setup::SetupState> {
  using R = studio::setup::SetupState;
  // Every key has a default, so an empty object reads as a fresh SetupState. A member added later
  // needs pjson::defaulted too, or answers stored before it existed would stop reading.
  static constexpr auto desc = pjson::record<R>(
      "SetupState", pjson::Unknown::Skip, pjson::fld<&R::version_seen>("version_seen", pjson::defaulted),
      pjson::fld<&R::finished>("finished", pjson::defaulted), pjson::fld<&R::choices>("choices", pjson::defaulted),
      pjson::fld<&R::scenarios>("scenarios", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::setup::ItemView> {
  using R = studio::setup::ItemView;
  static constexpr auto desc = pjson::record<R>(
      "ItemView", pjson::Unknown::Skip, pjson::fld<&R::item>("item", pjson::flatten),
      pjson::fld<&R::status>("status"), pjson::fld<&R::reason>("reason"), pjson::fld<&R::chosen>("chosen"),
      pjson::fld<&R::advanced>("advanced"), pjson::fld<&R::is_new>("new"));
};

template <>
struct pjson::Describe<studio::setup::ScenarioView> {
  using R = studio::setup::ScenarioView;
  // Flat as in ItemView: "recommended" lands beside the scenario's own "recommended_for", so the
  // two keys must stay distinct.
  static constexpr auto desc =
      pjson::record<R>("ScenarioView", pjson::Unknown::Skip, pjson::fld<&R::scenario>("scenario", pjson::flatten),
                       pjson::fld<&R::recommended>("recommended"));
};

template <>
struct pjson::Describe<studio::setup::StageView> {
  using R = studio::setup::StageView;
  static constexpr auto desc = pjson::record<R>(
      "StageView", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title>("title"),
      pjson::fld<&R::lead>("lead"), pjson::fld<&R::groups>("groups"), pjson::fld<&R::scenarios>("scenarios"),
      pjson::fld<&R::chosen>("chosen"), pjson::fld<&R::advanced>("advanced"));
};

template <>
struct pjson::Describe<studio::setup::MachineView> {
  using R = studio::setup::MachineView;
  static constexpr auto desc = pjson::record<R>(
      "MachineView", pjson::Unknown::Skip, pjson::fld<&R::tier>("tier"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::scenario_fa>("scenario_fa"), pjson::fld<&R::notes_fa>("notes_fa"));
};

template <>
struct pjson::Describe<studio::setup::SetupView> {
  using R = studio::setup::SetupView;
  static constexpr auto desc = pjson::record<R>(
      "SetupView", pjson::Unknown::Skip, pjson::fld<&R::version>("version"),
      pjson::fld<&R::version_seen>("version_seen"), pjson::fld<&R::first_run>("first_run"),
      pjson::fld<&R::groups>("groups"), pjson::fld<&R::items>("items"), pjson::fld<&R::mcp_path>("mcp_path"),
      pjson::fld<&R::stages>("stages"), pjson::fld<&R::machine>("machine"));
};
