/*
 * Lists the selected brand's cached templates by review status and changes that status. The three
 * status commands differ only in the value they pass to `set_review`, which finds the brand and
 * hands the change to `check_template_cached`. The page sends a template id but no brand, so a
 * command acts on whichever brand is selected when it runs.
 */
#include "commands/library/curation_commands.hpp"

#include "context/templates/template_review.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

// Without a selected brand scope the error returns before the template is looked at. Approving
// "t1", for instance, resolves the scope first and then passes "t1" with `Approved`; no earlier
// status is checked here, so any such rule has to come from `check_template_cached`.
Res<void> set_review(const workspace::Workspace& ws, const std::string& template_id, workspace::ReviewStatus status) {
  auto scope = PELMORA_TRY(selected_brand_scope(ws));
  return check_template_cached(ws, scope, template_id, status);
}

Res<void> start_review(workspace::Workspace& ws, const std::string& template_id) {
  return set_review(ws, template_id, workspace::ReviewStatus::Reviewing);
}
Res<void> approve_template(workspace::Workspace& ws, const std::string& template_id) {
  return set_review(ws, template_id, workspace::ReviewStatus::Approved);
}
Res<void> reject_template(workspace::Workspace& ws, const std::string& template_id) {
  return set_review(ws, template_id, workspace::ReviewStatus::Rejected);
}

// Not available in this version: nothing is read, written or sent.
Res<void> publish_manifest(const std::string& /*server_url*/) { return refusal(Ipc::PublishUnavailable); }

}  // namespace

Res<std::vector<ReviewTemplateRow>> get_templates_by_status(workspace::Workspace& ws,
                                                            const std::optional<std::string>& status) {
  auto scope = PELMORA_TRY(selected_brand_scope(ws));
  return list_templates_by_review_status(ws, scope, status);
}

void register_curation_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("get_templates_by_status", &get_templates_by_status, ws, arg<std::optional<std::string>>("status"));
  t.task("start_review", &start_review, ws, arg<std::string>("templateId"));
  t.task("approve_template", &approve_template, ws, arg<std::string>("templateId"));
  t.task("reject_template", &reject_template, ws, arg<std::string>("templateId"));
  t.task("publish_manifest", &publish_manifest, arg<std::string>("serverUrl"));
}

}  // namespace studio
