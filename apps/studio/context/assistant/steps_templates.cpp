// The template, project and post steps.
#include <algorithm>
#include <array>

#include "brand/formats.hpp"
#include "context/assistant/step_groups.hpp"
#include "context/brand/brand_identity.hpp"
#include "context/posts/caption_writer.hpp"
#include "context/posts/post_queue.hpp"
#include "context/templates/template_fill.hpp"
#include "context/templates/template_review.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/errors/workspace.hpp"
#include "pelmora/reading.hpp"
#include "workspace/photo.hpp"
#include "workspace/queue.hpp"

namespace studio {
namespace {

using agent::call_index;

// Gives one "network/format" string for each option, in the list's order: network "a" with format
// "b" becomes "a/b".
std::vector<std::string> format_names(const std::vector<ExportFormatOption>& formats) {
  std::vector<std::string> out;
  for (const auto& f : formats) out.push_back(f.network + "/" + f.format);
  return out;
}

// What one opening yields to both project_read and project_set_text. The engine is kept so that an
// edit goes on with the one that was used for the view, and the view brings the recipe and the
// counter that an edit builds on.
struct OpenProject {
  lumara::EngineSettings engine;
  std::string title;
  TemplateProjectView view;
};

// The engine, the project's title and its view with a fresh preview.
core::Result<OpenProject, CommandError> open_project(StepFrame& f, std::string_view project_id) {
  const ProjectContext pctx{f.ctx.ws, f.scope};
  auto engine = PELMORA_TRY(locate_photo_engine(f.ctx.ws));
  // Loaded first because the title is looked up by the template id in the project's row, which the
  // caller does not have, and the view below needs that title.
  auto opened = PELMORA_TRY(load_template_project(pctx, project_id));
  std::string title = TemplateTitles(f.ctx.ws, f.ctx.cloud).title(opened.row.template_id);
  auto view = PELMORA_TRY(read_template_project_view(pctx, engine, project_id, f.colors, title));
  // The engine and the title are moved only here, after the view has been read with both of them.
  return OpenProject{std::move(engine), std::move(title), std::move(view)};
}

// Leaves the run as it is: no revision is checked or recorded, so a read does not change what a
// later edit or export is compared with.
StepOutcome project_read(StepFrame& f, const agent::ProjectArgs& a) {
  auto open = PELMORA_TRY(open_project(f, a.project_id));
  ProjectResult r;
  r.project_id = open.view.project_id;
  r.title_fa = open.title;
  for (const SlotView& s : open.view.slots) r.slots.push_back({s.id, s.kind, s.label_fa, s.max_chars, s.required, s.text});
  r.formats = format_names(open.view.formats);
  r.preview = open.view.preview;
  return make_result<ResultKind::Project>(std::move(r));
}

StepOutcome project_create(StepFrame& f, const agent::TemplateArgs& a) {
  // The id's form is checked before the engine and the title are looked up, so a malformed id ends
  // the step without either.
  if (!pelmora::is_valid_cloud_key(a.template_id)) return refusal(CommandError::TemplateUnavailable);
  auto engine = PELMORA_TRY(locate_photo_engine(f.ctx.ws));
  const std::string title = TemplateTitles(f.ctx.ws, f.ctx.cloud).title(a.template_id);
  auto view = PELMORA_TRY(create_template_project(ProjectContext{f.ctx.ws, f.scope}, engine, a.template_id, f.colors, title));
  // Keeps the new project's counter under its id, so that check_project_revision has it when a
  // later step of the same run edits or exports this project.
  f.run.revisions[view.project_id] = view.counter;
  return make_result<ResultKind::Created>(CreatedResult{view.project_id, title});
}

// Replaces one text of a project. The text is resolved first, so a text that cannot be resolved
// ends the step before the project is opened and its preview made; the slot and the revision are
// then both checked before anything is changed.
StepOutcome project_set_text(StepFrame& f, const agent::SetTextArgs& a) {
  auto text = PELMORA_TRY(resolve_text_arg(f.run, a.text));
  auto open = PELMORA_TRY(open_project(f, a.project_id));
  const auto& slots = open.view.slots;
  // The slot must exist and be of kind "text"; an unknown id and a slot of another kind get the
  // same refusal. Without this check the assignment to recipe.texts below would add an entry under
  // whatever name the call gave.
  const bool text_slot =
      std::ranges::any_of(slots, [&](const SlotView& s) { return s.id == a.slot && s.kind == "text"; });
  if (!text_slot) return refusal(CommandError::TemplateRecipeInvalid);
  // The counter just read is checked against the run, and the value that comes back is the one the
  // change is made against.
  auto expected = PELMORA_TRY(check_project_revision(f.run, a.project_id, open.view.counter));
  // A copy of the whole recipe with a single text replaced, so the other slots and settings go
  // back as they were read.
  tmpl::Recipe recipe = open.view.recipe;
  recipe.texts[a.slot] = text;
  auto changed = PELMORA_TRY(change_template_project(ProjectContext{f.ctx.ws, f.scope}, open.engine, a.project_id, expected,
                                                     EditChange{std::move(recipe)}, f.colors, open.title));
  // The run must follow its own edit. If it held 4 and the change returned 5, the next step on
  // this project has to be compared with 5, or the run's own work would look like someone else's.
  f.run.revisions[a.project_id] = changed.counter;
  return make_result<ResultKind::TextSet>(TextSetResult{a.project_id, a.slot, std::move(text)});
}

StepOutcome project_export(StepFrame& f, const agent::ExportArgs& a) {
  // The same helper serves queue_add, so both steps check the revision, export and record the
  // counter in the same way.
  auto exported = PELMORA_TRY(export_step_project(f.run, f.ctx.ws, f.scope, a.project_id, a.network, a.format));
  return make_result<ResultKind::Exported>(ExportedResult{a.project_id, exported.output.path.string(),
                                                          exported.output.width, exported.output.height});
}

StepOutcome caption(StepFrame& f, const agent::CaptionArgs& a) {
  // The routing host may be absent; the step is then refused before a request is built, since
  // write_caption takes it by reference.
  models::RoutingHost* routing = f.ctx.host.routing();
  if (routing == nullptr) return refusal(CommandError::Unknown);
  GenerateCaptionRequest request;
  // The brand comes from the frame's cloud context and not from the call, so the arguments cannot
  // name another brand.
  request.brand_id = f.ctx.cloud.brand_id;
  request.network = a.network;
  request.format = a.format;
  request.brief = a.brief;
  auto written = PELMORA_TRY(write_caption(f.ctx.ws, f.ctx.secrets, *routing, request));
  // Issues found in the caption do not fail the step; they are returned next to the text.
  return make_result<ResultKind::Caption>(CaptionResult{std::move(written.text), std::move(written.issues)});
}

StepOutcome projects(StepFrame& f) {
  auto listed = PELMORA_TRY(template_projects(f.ctx.ws));
  return make_result<ResultKind::Projects>(ItemsResult{pjson::to_value(listed)});
}

StepOutcome queue_add(StepFrame& f, const agent::QueueArgs& a) {
  // Resolved before the export, so a caption that cannot be resolved costs no rendering and leaves
  // the run's revisions untouched.
  auto caption_text = PELMORA_TRY(resolve_text_arg(f.run, a.caption));
  auto exported = PELMORA_TRY(export_step_project(f.run, f.ctx.ws, f.scope, a.project_id, a.network, a.format));
  const media::Rendered& out = exported.output;
  return queue_picture(f, QueuedPicture{a.project_id, a.network, a.format, out.path.string(), out.sha256, out.width,
                                        out.height, std::move(caption_text), a.title, a.account_ids});
}

StepOutcome review_list(StepFrame& f, const agent::ReviewArgs& a) {
  auto rows = PELMORA_TRY(list_templates_by_review_status(f.ctx.ws, f.scope, a.status));
  return make_result<ResultKind::Reviews>(ItemsResult{pjson::to_value(rows)});
}

// A new project of the template with the texts and, when both folder and photo are given, the
// photo: the fill reads it through the person's granted folder and refuses a path leading out of
// it. The product is cut out only by an engine on this PC.
StepOutcome template_fill(StepFrame& f, const agent::TemplateFillArgs& a) {
  const auto identity = read_brand_identity(f.ctx.ws, f.scope.scope_key);
  auto engine = PELMORA_TRY(locate_photo_engine(f.ctx.ws));
  FillInputs in;
  in.template_id = a.template_id;
  // A missing identity does not stop the fill; the colours then stay as FillInputs sets them by
  // default.
  if (identity) in.brand_colors = identity->colors;
  in.title = TemplateTitles(f.ctx.ws, f.ctx.cloud).title(a.template_id);
  if (a.folder && a.photo) in.photos.push_back({*a.folder, *a.photo});
  in.texts = a.texts;
  in.network = a.network;
  in.format = a.format;
  static constexpr std::array<imageai::ImageTask, 1> kCutout = {imageai::ImageTask::Cutout};
  // This shared pointer must live until the fill has returned, because FillInputs receives only
  // the raw pointer taken from it below.
  std::shared_ptr<imageai::ImageEngine> cutout = f.ctx.host.image_engine(kCutout);
  if (cutout && cutout->describe_task(imageai::ImageTask::Cutout).remote) cutout.reset();
  // Null in two cases, when the host has no engine for the task and when the one it has is remote
  // and was dropped above; the fill goes ahead in both.
  in.cutout = cutout.get();
  auto filled = PELMORA_TRY(fill_template_from_inputs(ProjectContext{f.ctx.ws, f.scope}, engine, in));
  const media::Rendered& out = filled.exported.output;
  return make_result<ResultKind::Photo>(
      PhotoResult{filled.view.project_id, out.path.string(), a.network, a.format, out.width, out.height});
}

// The picture of a photo-studio attempt (the session's last one when none is named) in a new
// project of the template, in the session's platform format.
StepOutcome photo_in_template(StepFrame& f, const agent::InTemplateArgs& a) {
  if (!pelmora::is_valid_cloud_key(a.template_id)) return refusal(CommandError::TemplateUnavailable);
  auto session = workspace::get_photo_session(f.ctx.ws, f.scope.scope_key, a.session_id);
  // Two different outcomes are told apart here: a failed read passes on the workspace's own error,
  // while a read that worked but found no session is refused as unknown.
  if (!session) return core::unexpected(workspace_error_to_ipc(std::move(session).error()));
  if (!*session) return refusal(CommandError::PhotoSessionUnknown);
  std::uint32_t attempt = 0;
  // A named attempt is used as given, and photo_attempt_picture below answers for whether it can
  // be had. Otherwise the highest number wins whatever the order of the list: attempts 1, 3 and 2
  // give 3.
  if (a.attempt) {
    attempt = *a.attempt;
  } else {
    auto attempts = workspace::list_photo_attempts(f.ctx.ws, f.scope.scope_key, a.session_id);
    if (!attempts) return core::unexpected(workspace_error_to_ipc(std::move(attempts).error()));
    // Needed before the search for the largest number, which is undefined on an empty list.
    if (attempts->empty()) return refusal(CommandError::PhotoSessionUnknown);
    attempt = std::ranges::max(*attempts, {}, &workspace::PhotoAttempt::n).n;
  }
  auto picture = PELMORA_TRY(photo_attempt_picture(f.ctx.ws, f.scope.scope_key, a.session_id, attempt));
  auto engine = PELMORA_TRY(locate_photo_engine(f.ctx.ws));
  FillInputs in;
  in.template_id = a.template_id;
  in.brand_colors = f.colors;
  in.title = TemplateTitles(f.ctx.ws, f.ctx.cloud).title(a.template_id);
  in.made_picture = std::move(picture);
  in.network = (*session)->network;
  in.format = (*session)->format;
  auto filled = PELMORA_TRY(fill_template_from_inputs(ProjectContext{f.ctx.ws, f.scope}, engine, in));
  // Recorded as project_create does, so that later steps of this run can edit or export the
  // project made here.
  f.run.revisions[filled.view.project_id] = filled.view.counter;
  return make_result<ResultKind::Created>(CreatedResult{filled.view.project_id, in.title});
}

StepOutcome template_list(StepFrame& f) {
  auto templates = PELMORA_TRY(installed_template_list(f.ctx.ws, f.ctx.cloud, f.scope));
  return make_result<ResultKind::Templates>(TemplatesResult{std::move(templates)});
}

// The brand's queue as stored, each row as its id, network, format, title and status.
StepOutcome queue_list(StepFrame& f) {
  auto rows = workspace::list_queued_posts(f.ctx.ws, f.ctx.cloud.brand_id);
  if (!rows) return core::unexpected(workspace_error_to_ipc(std::move(rows).error()));
  QueueResult r;
  r.items.reserve(rows->size());
  for (const workspace::QueuedPost& p : *rows) r.items.push_back({p.id, p.network, p.format, p.title, p.status});
  return make_result<ResultKind::Queue>(std::move(r));
}

}  // namespace

// The common last step for a finished picture: it turns the picture into a post of the frame's
// tenant and brand and queues it. The file is not rendered or altered here; path, hash and size
// are taken over from the caller and must belong together.
StepOutcome queue_picture(StepFrame& f, const QueuedPicture& p) {
  // Built on the first call and kept for the life of the program, so the row found in it stays
  // valid.
  static const brand::FormatTable table = brand::platform_formats();
  const brand::PlatformFormat* row = brand::find_platform_format(table, p.network, p.format);
  // A pair of network and format that is not in the table gives a null row, which counts as taking
  // no caption.
  const bool takes_caption = row && brand::format_allows_caption(*row);
  NewPost post;
  post.tenant_id = f.ctx.cloud.tenant_id;
  post.brand_id = f.ctx.cloud.brand_id;
  post.network = std::string(p.network);
  post.format = std::string(p.format);
  post.project_id = std::string(p.project_id);
  post.account_ids = p.account_ids;
  post.image_path = p.path;
  post.image_sha256 = p.sha256;
  post.width = p.width;
  post.height = p.height;
  // A caption given for a format that takes none is left out and the post is still queued, without
  // an error.
  post.caption = takes_caption ? p.caption : std::string();
  post.title = std::string(core::trim_white_space(p.title));
  auto queued = PELMORA_TRY(queue_post(f.ctx.ws, std::move(post), {}));
  return make_result<ResultKind::Queued>(QueuedResult{std::move(queued.id)});
}

// Loads the project, checks its revision, exports it and records the counter, in that order. The
// check comes before the engine is looked up, so a project that fails it is refused without any
// rendering.
core::Result<ProjectExport, CommandError> export_step_project(PlanRun& run, const workspace::Workspace& ws,
                                                              const tmpl::CacheScope& scope, std::string_view project_id,
                                                              std::string_view network, std::string_view format) {
  const ProjectContext pctx{ws, scope};
  auto opened = PELMORA_TRY(load_template_project(pctx, project_id));
  // This one value is checked, handed to the export and recorded, so all three speak of the same
  // state of the project.
  const std::uint64_t counter = opened.row.counter;
  PELMORA_TRY(check_project_revision(run, project_id, counter));
  auto engine = PELMORA_TRY(locate_photo_engine(ws));
  auto exported = PELMORA_TRY(export_template_project(pctx, engine, project_id, counter, network, format));
  // Reached only after a successful export; a failed one leaves the run's record as it was.
  run.revisions[std::string(project_id)] = counter;
  return exported;
}

// An empty optional means that the call is not one of this group's, which is different from a step
// that ran and failed. The name in a case and in its get must be the same, because get reads
// exactly that alternative of the call.
std::optional<StepOutcome> template_post_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("template.list"):
      return template_list(f);
    case call_index("template.review.list"):
      return review_list(f, get<call_index("template.review.list")>(call));
    case call_index("template.projects"):
      return projects(f);
    case call_index("template.project.read"):
      return project_read(f, get<call_index("template.project.read")>(call));
    case call_index("template.project.create"):
      return project_create(f, get<call_index("template.project.create")>(call));
    case call_index("template.project.set_text"):
      return project_set_text(f, get<call_index("template.project.set_text")>(call));
    case call_index("template.project.export"):
      return project_export(f, get<call_index("template.project.export")>(call));
    case call_index("post.caption.generate"):
      return caption(f, get<call_index("post.caption.generate")>(call));
    case call_index("post.queue.list"):
      return queue_list(f);
    case call_index("post.queue.add"):
      return queue_add(f, get<call_index("post.queue.add")>(call));
    case call_index("template.fill"):
      return template_fill(f, get<call_index("template.fill")>(call));
    case call_index("photo.in_template"):
      return photo_in_template(f, get<call_index("photo.in_template")>(call));
    default:
      return std::nullopt;
  }
}

}  // namespace studio
