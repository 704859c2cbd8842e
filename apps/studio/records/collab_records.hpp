/*
 * Pairs plain structs with specialisations of pjson::Describe, which bind member pointers to JSON
 * key names, so that a command's JSON arguments can become typed values. The structs only carry
 * data; they do not express rules such as which object types exist. Defaults live in two places,
 * the member initialisers for code that builds a record and the descriptions for decoding, and the
 * two have to agree. The studio namespace closes before the specialisations because they must be
 * declared from a scope that encloses pjson.
 */
#pragma once
// The arguments of the collaboration commands: object references, comments, notification marks,
// task lists and task changes, workflow templates and flows.

#include <optional>
#include <string>
#include <vector>

#include "json/engine.hpp"
#include "pelmora/collab_calls.hpp"

namespace studio {

using pelmora::NewTask;
using pelmora::Step;
using pelmora::TaskChange;
using pelmora::TaskQuery;

// One of the brand's shared objects: a type among the collaboration object types and a cloud id.
struct ObjectRef {
  std::string object_type;
  std::string object_id;
};

struct NewComment {
  std::string object_type;
  std::string object_id;
  // The description below repeats this text as its default_value. Change both together, or a
  // comment built in C++ and one decoded without the key would get different kinds.
  std::string kind = "comment";
  std::string body;
  std::vector<std::string> mentions;
};

// No body (absent or null) deletes the comment.
struct EditComment {
  std::string object_type;
  std::string object_id;
  std::string id;
  // An empty string is not the same as none: {"body": ""} carries a body, while {"body": null}
  // does not. Leaving the key out therefore cannot mean "keep the text as it is".
  std::optional<std::string> body;
};

// The notifications to mark read: these ids, or all of them.
struct ReadNotifications {
  std::vector<std::string> ids;
  // Independent of the ids, so {"ids": ["7"], "all": true} decodes with both set, and the code
  // that uses the record has to settle which one counts.
  bool all = false;
};
using MarkReadRequest = ReadNotifications;

struct NewList {
  std::string title;
  // Kept equal to the default_value in this record's description, as with the kind of a comment.
  std::string kind = "list";
};

struct ChangeTask {
  std::string id;
  TaskChange change;
};

// No id (absent or null) creates a template.
struct SaveTemplate {
  std::optional<std::string> id;
  std::string name;
  std::vector<Step> steps;
};

struct StartFlow {
  std::string template_id;
  std::string subject_type;
  std::string subject_id;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::ObjectRef> {
  using T = studio::ObjectRef;
  static constexpr auto desc = pjson::record<T>("ObjectRef", pjson::Unknown::Skip, pjson::fld<&T::object_type>("object_type"),
                                                pjson::fld<&T::object_id>("object_id"));
};

template <>
struct pjson::Describe<studio::NewComment> {
  using T = studio::NewComment;
  // Only kind and mentions may be left out: without them the comment has the kind "comment" and an
  // empty mention list.
  static constexpr auto desc = pjson::record<T>(
      "NewComment", pjson::Unknown::Skip, pjson::fld<&T::object_type>("object_type"),
      pjson::fld<&T::object_id>("object_id"), pjson::fld<&T::kind>("kind", pjson::default_value<pjson::Lit{"comment"}>),
      pjson::fld<&T::body>("body"), pjson::fld<&T::mentions>("mentions", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::EditComment> {
  using T = studio::EditComment;
  static constexpr auto desc = pjson::record<T>(
      "EditComment", pjson::Unknown::Skip, pjson::fld<&T::object_type>("object_type"),
      pjson::fld<&T::object_id>("object_id"), pjson::fld<&T::id>("id"), pjson::fld<&T::body>("body", pjson::optional_default));
};

template <>
struct pjson::Describe<studio::ReadNotifications> {
  using T = studio::ReadNotifications;
  // Both keys may be absent, so {"all": true} is a full request, while {} gives no ids and false
  // and so names nothing to mark. MarkReadRequest is an alias of the same type and shares this
  // description.
  static constexpr auto desc = pjson::record<T>("ReadNotifications", pjson::Unknown::Skip,
                                                pjson::fld<&T::ids>("ids", pjson::defaulted),
                                                pjson::fld<&T::all>("all", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::NewList> {
  using T = studio::NewList;
  static constexpr auto desc = pjson::record<T>("NewList", pjson::Unknown::Skip, pjson::fld<&T::title>("title"),
                                                pjson::fld<&T::kind>("kind", pjson::default_value<pjson::Lit{"list"}>));
};

template <>
struct pjson::Describe<studio::ChangeTask> {
  using T = studio::ChangeTask;
  // The changed fields belong inside the "change" object. Put beside "id" they would be unknown
  // keys, which are skipped without an error.
  static constexpr auto desc = pjson::record<T>("ChangeTask", pjson::Unknown::Skip, pjson::fld<&T::id>("id"),
                                                pjson::fld<&T::change>("change"));
};

template <>
struct pjson::Describe<studio::SaveTemplate> {
  using T = studio::SaveTemplate;
  static constexpr auto desc =
      pjson::record<T>("SaveTemplate", pjson::Unknown::Skip, pjson::fld<&T::id>("id", pjson::optional_default),
                       pjson::fld<&T::name>("name"), pjson::fld<&T::steps>("steps"));
};

template <>
struct pjson::Describe<studio::StartFlow> {
  using T = studio::StartFlow;
  // The two subject keys default separately, so a flow may arrive with no subject (two empty
  // strings) or with just one half of the pair.
  static constexpr auto desc = pjson::record<T>(
      "StartFlow", pjson::Unknown::Skip, pjson::fld<&T::template_id>("template_id"),
      pjson::fld<&T::subject_type>("subject_type", pjson::defaulted),
      pjson::fld<&T::subject_id>("subject_id", pjson::defaulted));
};

namespace studio {

// The answer of `collab_workflows`.
struct WorkflowsView {
  std::vector<pelmora::WorkflowTemplate> templates;
  std::vector<pelmora::WorkflowFlow> flows;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::WorkflowsView> {
  using T = studio::WorkflowsView;
  static constexpr auto desc = pjson::record<T>("WorkflowsView", pjson::Unknown::Skip,
                                                pjson::fld<&T::templates>("templates"), pjson::fld<&T::flows>("flows"));
};
