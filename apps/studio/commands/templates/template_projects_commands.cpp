/*
 * Runs the template project commands as short chains of steps: gather the cloud context, the
 * brand's cache scope and whatever else the command needs, then hand it to the function that does
 * the work. The first step that fails ends the command with its error, so the order of the steps
 * decides which error the caller sees. Commands that open, change or export an existing project
 * claim it in ProjectRenders before anything else. The two fills build a FillInputs and differ in
 * where the picture comes from and in which part of the result they return.
 */
#include "commands/templates/template_projects_commands.hpp"

#include "context/common/cloud_context.hpp"
#include "context/brand/copy_texts.hpp"
#include "context/common/work_check.hpp"
#include "context/brand/brand_identity.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/workspace.hpp"
#include "pelmora/reading.hpp"
#include "workspace/photo.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;


// What every command that makes or opens a project gathers first.
struct Start {
  CloudContext cloud;
  tmpl::CacheScope scope;
  std::vector<std::string> colors;
  std::string title;
};

// The title and the scope are worked out from the context while it is still whole; only the return
// moves it into Start. Without a template id the title stays empty, for a caller that learns the
// id later from the project.
Res<Start> start_with_brand_kit(const workspace::Workspace& ws, const Secrets& secrets,
                                const std::optional<std::string>& template_id) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  auto colors = fetch_brand_kit(ws, secrets, *ctx);
  if (!colors) return refusal(colors.error());
  std::string title = template_id ? TemplateTitles(ws, *ctx).title(*template_id) : std::string();
  auto scope = brand_cache_scope(*ctx);
  if (!scope) return refusal(scope.error());
  return Start{std::move(*ctx), std::move(*scope), std::move(*colors), std::move(title)};
}

}  // namespace

Res<TemplateProjectView> template_project_create(workspace::Workspace& ws, const Secrets& secrets,
                                                 const std::string& template_id) {
  if (!pelmora::is_valid_cloud_key(template_id)) return refusal(Ipc::TemplateUnavailable);
  auto start = start_with_brand_kit(ws, secrets, template_id);
  if (!start) return refusal(start.error());
  // Called before the engine is looked for, so the choice is recorded even when no engine is found
  // or making the project fails.
  remember_template_choice(ws, start->scope.scope_key, template_id, start->title);
  auto engine = locate_photo_engine(ws);
  if (!engine) return refusal(engine.error());
  return create_template_project({ws, start->scope}, *engine, template_id, start->colors, start->title);
}

Res<TemplateProjectView> template_project(workspace::Workspace& ws, const Secrets& secrets, ProjectRenders& renders,
                                          const std::string& project_id) {
  // The claim is a local that lives until the return, so it covers the reading of the project as
  // well as the checks before it.
  auto claim = claim_template_project(renders, project_id);
  if (!claim) return refusal(claim.error());
  // The caller gives a project, not a template, so no id is passed here; the title is looked up
  // further down, once the scope has led to the project's template id.
  auto start = start_with_brand_kit(ws, secrets, std::nullopt);
  if (!start) return refusal(start.error());
  auto engine = locate_photo_engine(ws);
  if (!engine) return refusal(engine.error());
  const ProjectContext pctx{ws, start->scope};
  auto template_id = project_template_id(pctx, project_id);
  if (!template_id) return refusal(template_id.error());
  const std::string title = TemplateTitles(ws, start->cloud).title(*template_id);
  return read_template_project_view(pctx, *engine, project_id, start->colors, title);
}

// Works without Secrets: the colours come from the brand kit stored in the settings, not from
// fetch_brand_kit as when a project is opened.
Res<TemplateProjectView> template_project_change(workspace::Workspace& ws, ProjectRenders& renders,
                                                 const std::string& project_id, std::uint64_t counter,
                                                 const ProjectChange& change) {
  auto claim = claim_template_project(renders, project_id);
  if (!claim) return refusal(claim.error());
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  auto kit = workspace::get_setting<BrandKit>(ws, brand_kit_key(*ctx));
  if (!kit) return refusal(workspace_error_to_ipc(std::move(kit).error()));
  // The setting is an optional inside a Result: a failed read is refused above, while a kit that
  // was not stored gives an empty colour list and the change goes on.
  const std::vector<std::string> colors = *kit ? (*kit)->colors : std::vector<std::string>{};
  auto scope = brand_cache_scope(*ctx);
  if (!scope) return refusal(scope.error());
  auto engine = locate_photo_engine(ws);
  if (!engine) return refusal(engine.error());
  const ProjectContext pctx{ws, *scope};
  auto template_id = project_template_id(pctx, project_id);
  if (!template_id) return refusal(template_id.error());
  return change_template_project(pctx, *engine, project_id, counter, change, colors,
                                 TemplateTitles(ws, *ctx).title(*template_id));
}

Res<std::string> template_project_image(workspace::Workspace& ws, const std::string& project_id,
                                        const AbsolutePath& folder, const RelativePath& rel_path) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  auto scope = brand_cache_scope(*ctx);
  if (!scope) return refusal(scope.error());
  return import_project_photo({ws, *scope}, project_id, folder.text(), rel_path.text());
}

// An export is given neither colours nor a title, so the brand kit is not read and trouble with it
// cannot stop an export.
Res<ProjectExport> template_project_export(workspace::Workspace& ws, ProjectRenders& renders,
                                           const std::string& project_id, std::uint64_t counter,
                                           const std::string& network, const std::string& format) {
  auto claim = claim_template_project(renders, project_id);
  if (!claim) return refusal(claim.error());
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  auto scope = brand_cache_scope(*ctx);
  if (!scope) return refusal(scope.error());
  auto engine = locate_photo_engine(ws);
  if (!engine) return refusal(engine.error());
  return export_template_project({ws, *scope}, *engine, project_id, counter, network, format);
}

Res<ProjectOutput> verify_studio_output(workspace::Workspace& ws, const AbsolutePath& path) {
  auto ctx = current_cloud_context(ws);
  if (!ctx) return refusal(ctx.error());
  auto scope = brand_cache_scope(*ctx);
  if (!scope) return refusal(scope.error());
  return locate_project_output(ws, path.path(), *scope);
}


Res<ProjectExport> template_fill(workspace::Workspace& ws, const Secrets& secrets, models::RoutingHost& host,
                                 const ImageEngines& engines, const FillRequest& request) {
  if (!pelmora::is_valid_cloud_key(request.template_id)) return refusal(Ipc::TemplateUnavailable);
  // The context is looked up here only for its error, so that a missing brand is reported before
  // the work check; start_with_brand_kit gathers it again for use.
  if (auto ctx = current_cloud_context(ws); !ctx) return refusal(ctx.error());
  // The local_images check, for one picture, is made only when the request names a photo path; a
  // fill of texts alone goes past it.
  if (request.rel_path)
    if (auto allowed = work_check(secrets, "local_images", ws, 1, &engines); !allowed) return refusal(allowed.error());
  auto start = start_with_brand_kit(ws, secrets, request.template_id);
  if (!start) return refusal(start.error());
  std::map<std::string, std::string> texts = request.texts;
  // A brief that is absent, not valid UTF-8 or only white space is passed over without an error,
  // and the fill uses the texts of the request alone.
  if (request.brief && core::is_valid_utf8(*request.brief) && !core::trim_white_space(*request.brief).empty()) {
    auto slots = template_text_slots(ws, start->scope, request.template_id);
    if (!slots) return refusal(slots.error());
    // Slots the request already fills, by slot id or by role, are left out of what is to be
    // written. With a request text under "headline", a slot with id "s1" and role "headline" is
    // dropped, while one with role "caption" and no text of its own stays.
    std::erase_if(*slots, [&](const TextSlotSpec& s) { return texts.contains(s.slot_id) || texts.contains(s.role); });
    auto written = write_slot_texts(ws, secrets, host, start->cloud.brand_id, *request.brief, *slots, request.format == "story");
    if (!written) return refusal(written.error());
    // emplace leaves an existing key as it is, so a written text never replaces one from the
    // request.
    for (auto& [key, text] : *written) texts.emplace(key, std::move(text));
  }
  auto engine = locate_photo_engine(ws);
  if (!engine) return refusal(engine.error());
  FillInputs in;
  in.template_id = request.template_id;
  in.brand_colors = start->colors;
  in.title = start->title;
  if (request.folder && request.rel_path) in.photos.push_back({*request.folder, *request.rel_path});
  in.texts = std::move(texts);
  in.network = request.network;
  in.format = request.format;
  // in.cutout is a plain pointer, so this shared_ptr must stay alive until
  // fill_template_from_inputs has returned.
  std::shared_ptr<imageai::ImageEngine> cutout = cutout_engine_source()(ws, secrets);
  // A remote cutout engine is used only with consent. Without it the engine is dropped and the
  // fill runs with a null cutout; an engine that is not remote is kept either way.
  if (cutout && !request.consent && cutout->is_remote()) cutout.reset();
  in.cutout = cutout.get();
  auto filled = fill_template_from_inputs({ws, start->scope}, *engine, in);
  if (!filled) return refusal(filled.error());
  return std::move(filled->exported);
}

Res<TemplateProjectView> template_project_use_made(workspace::Workspace& ws, const Secrets& secrets,
                                                   const std::string& template_id, const std::string& session_id,
                                                   std::uint32_t attempt) {
  if (!pelmora::is_valid_cloud_key(template_id)) return refusal(Ipc::TemplateUnavailable);
  auto start = start_with_brand_kit(ws, secrets, template_id);
  if (!start) return refusal(start.error());
  auto session = workspace::get_photo_session(ws, start->scope.scope_key, session_id);
  if (!session) return refusal(workspace_error_to_ipc(std::move(session).error()));
  if (!*session) return refusal(Ipc::PhotoSessionUnknown);
  // Comes after the session is known to exist, so an unknown session id leaves the remembered
  // choice alone.
  remember_template_choice(ws, start->scope.scope_key, template_id, start->title);
  auto engine = locate_photo_engine(ws);
  if (!engine) return refusal(engine.error());
  auto picture = photo_attempt_picture(ws, start->scope.scope_key, session_id, attempt);
  if (!picture) return refusal(picture.error());
  FillInputs in;
  in.template_id = template_id;
  in.brand_colors = start->colors;
  in.title = start->title;
  in.made_picture = std::move(*picture);
  in.network = (*session)->network;
  in.format = (*session)->format;
  auto filled = fill_template_from_inputs({ws, start->scope}, *engine, in);
  if (!filled) return refusal(filled.error());
  return std::move(filled->view);
}

// The arguments are listed in the order of the handler's parameters, services first. The strings
// given to arg are the names the caller sends, such as templateId, so changing one breaks callers
// that still use the old name.
void register_template_projects_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  const auto renders = state<ProjectRenders>("renders");
  t.task("template_project_create", &template_project_create, ws, secrets, arg<std::string>("templateId"));
  t.task("template_projects", &template_projects, ws);
  t.task("template_project", &template_project, ws, secrets, renders, arg<std::string>("projectId"));
  t.task("template_project_change", &template_project_change, ws, renders, arg<std::string>("projectId"),
         arg<std::uint64_t>("counter"), arg<ProjectChange>("change"));
  t.task("template_project_image", &template_project_image, ws, arg<std::string>("projectId"),
         arg<AbsolutePath>("folder", bad_path(Ipc::MediaInvalidGrant)), arg<RelativePath>("relPath", bad_path_codes()));
  t.task("template_project_export", &template_project_export, ws, renders, arg<std::string>("projectId"),
         arg<std::uint64_t>("counter"), arg<std::string>("network"), arg<std::string>("format"));
  t.task("verify_studio_output", &verify_studio_output, ws, arg<AbsolutePath>("path", bad_path(Ipc::PostInvalidOutput)));
  t.task("template_fill", &template_fill, ws, secrets, state<models::RoutingHost>("routing"),
         state<ImageEngines>("image_engines"), arg<FillRequest>("request"));
  t.task("template_project_use_made", &template_project_use_made, ws, secrets, arg<std::string>("templateId"),
         arg<std::string>("sessionId"), arg<std::uint32_t>("attempt"));
}

}  // namespace studio
