#pragma once
// Template projects: a brand's working copy of one installed template (its own copy of the package,
// a recipe of edits with undo and redo, previews and exported pictures), kept as a row of the
// workspace and a folder named by the project id under the workspace's projects folder.
//
// The work functions here are blocking (files, the database, the photo engine) and are shared by
// the project commands, the template fill, the assistant's executor and the batch runner. Each
// answers a value or the command error.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "context/common/cloud_context.hpp"
#include "core/result.hpp"
#include "json/describe.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "lumara/engine.hpp"
#include "media/canvas.hpp"
#include "media/grant.hpp"
#include "records/signin.hpp"
#include "template/cache.hpp"
#include "template/project.hpp"
#include "template/project_folder.hpp"
#include "workspace/template_projects.hpp"
#include "workspace/workspace.hpp"

namespace studio {

struct BrandContact;

// The brand's template cache scope with the workspace: where a project's row and package live.
struct ProjectContext {
  const workspace::Workspace& ws;
  tmpl::CacheScope scope;
};

// ---- records ----

struct SlotView {
  std::string id;
  std::string role;
  std::string kind;  // "text", "image" or "color"
  std::optional<std::string> label_fa;
  bool required = false;
  std::optional<std::uint64_t> max_chars;
  std::optional<std::uint64_t> lines;
  std::optional<std::string> direction;
  std::optional<std::string> text;
  std::optional<std::string> sample;
  std::optional<std::string> image;  // full path in the project's inputs
  bool hidden = false;
  std::optional<std::string> color;
  friend bool operator==(const SlotView&, const SlotView&) = default;
};

struct PaletteView {
  std::string key;
  std::optional<std::string> color;
  std::optional<std::string> brand;
  // The colour the design shows for `color` where it differs: brought to the lightness of the
  // design's own, and in a grey design (`grey`) the grey it is drawn in.
  std::optional<std::string> applied;
  bool grey = false;
  friend bool operator==(const PaletteView&, const PaletteView&) = default;
};

struct ExportFormatOption {
  std::string network;
  std::string format;
  std::string label_fa;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool padded = false;
  friend bool operator==(const ExportFormatOption&, const ExportFormatOption&) = default;
};

struct TemplateProjectView {
  std::string project_id;
  std::string template_id;
  std::string title_fa;
  std::uint64_t revision = 0;
  std::uint64_t counter = 0;
  tmpl::Recipe recipe;
  std::vector<SlotView> slots;
  std::vector<PaletteView> palette;
  std::vector<std::string> brand_colors;
  std::vector<std::string> missing_required;
  std::vector<std::string> sample_photos;
  bool can_undo = false;
  bool can_redo = false;
  std::optional<std::string> preview;
  std::vector<ExportFormatOption> formats;
  bool available = false;
  // The places a newer check of the template's file found that the revision the project was made
  // from lacks, while that check waits for review ("photo", ...); none otherwise.
  std::optional<std::vector<std::string>> review_waits{};
};

struct TemplateProjectSummary {
  std::string project_id;
  std::string template_id;
  std::string title_fa;
  std::uint64_t updated_at = 0;
  std::optional<std::string> preview;
  bool available = false;
};

struct ProjectExport {
  std::string project_id;
  std::string network;
  std::string format;
  media::Rendered output;
};

struct ProjectOutput {
  std::string project_id;
  media::ImportedInput input;
  media::Rendered output;
};

// One change of a project: a whole new recipe, or a step back or forward.
struct EditChange {
  tmpl::Recipe recipe;
};
struct UndoChange {};
struct RedoChange {};
using ProjectChange = std::variant<EditChange, UndoChange, RedoChange>;

// ---- the folder ----

inline constexpr std::uint64_t kMaxProjectPhotoBytes = 209715200;

// The project's folder: the id in its canonical UUID form under the projects folder, reached through
// no link; "template.project_not_found" otherwise.
core::Result<std::filesystem::path, CommandError> project_folder(const workspace::Workspace& ws, std::string_view id);
// previews/<counter>.png of the folder.
std::filesystem::path previews_dir(const std::filesystem::path& folder, std::uint64_t counter);
// Renders the recipe as a preview into previews/pending-<uuid>.png; answers that file.
core::Result<std::filesystem::path, CommandError> render_project_preview(const lumara::EngineSettings& engine,
                                                                         const tmpl::LoadedProject& project,
                                                                         const tmpl::Recipe& recipe);
// Deletes every other "*.png" file of previews/ (folders, links and other names stay).
void prune_previews(const std::filesystem::path& folder, const std::filesystem::path& keep);

// The platform formats the template fits, in the table's order: matched (cropped) or padded.
std::vector<ExportFormatOption> export_format_options(const tmpl::Manifest& manifest);

// The photo engine in its usual places (the workspace's own copy first), with default limits.
core::Result<lumara::EngineSettings, CommandError> locate_photo_engine(const workspace::Workspace& ws);

// ---- titles and brand ----

// The titles of the templates the person has: the library templates', then the brand's own
// (curated on this PC) from their manifests, then the brand's desktop catalogue's (a later part
// wins); a part whose setting is absent or unreadable gives none. The settings are read once, when
// made; a manifest only when its template's title is asked for. Keep one for a request that names
// several templates.
class TemplateTitles {
 public:
  TemplateTitles(const workspace::Workspace& ws, const CloudContext& ctx);
  // The template's title; empty when it has none.
  std::string find(std::string_view template_id) const;
  // The template's title when it has one, else its id.
  std::string title(std::string_view template_id) const;

 private:
  std::map<std::string, std::string, std::less<>> library_, catalog_;
  std::vector<std::string> local_;  // the brand's own templates
  std::optional<tmpl::TemplateCache> cache_;
};
// The selected brand's newest 50 projects with their titles, last previews and whether their
// templates are still in the brand's cache; a project without a folder is left out.
core::Result<std::vector<TemplateProjectSummary>, CommandError> template_projects(const workspace::Workspace& ws);

// The brand kit's colours from the cloud, stored on success; the stored kit (or the brand
// identity's colours) when the cloud cannot answer; "auth.expired" when the session has expired;
// other errors of opening the client as they are.
core::Result<std::vector<std::string>, CommandError> fetch_brand_kit(const workspace::Workspace& ws,
                                                                     const Secrets& secrets, const CloudContext& ctx);

enum class ContactKind : std::uint8_t { None, Handle, Phone, Web, Address };
ContactKind looks_like_contact_text(std::string_view text);

// "@" and the label of the brand's first Instagram account with a label, without its leading "@".
std::optional<std::string> instagram_handle(const Brand& brand);
// The recipe texts that the contact samples of "type" slots take from the brand.
std::map<std::string, std::string> seed_contact_texts(const std::vector<tmpl::Slot>& slots,
                                                      const std::optional<std::string>& handle,
                                                      const BrandContact& contact);
// The palette entries "primary", "secondary" and "accent" that the template recolours, from the
// first three brand colours.
std::map<std::string, std::string> seed_palette(const tmpl::Manifest& manifest, const std::vector<std::string>& colors);

// A "template_choice" fact of the brand's memory; failures ignored.
void remember_template_choice(const workspace::Workspace& ws, std::string_view scope_key, std::string_view template_id,
                              std::string_view title);
// One more use of the template in "template_uses:<scope>"; failures ignored.
void count_template_use(const workspace::Workspace& ws, std::string_view scope_key, std::string_view template_id);

// ---- projects ----

struct OpenedProject {
  workspace::TemplateProjectRow row;
  tmpl::LoadedProject project;
  tmpl::ProjectState state;
};

// The project of the brand: "template.project_not_found" for an unknown id (or one of another
// brand), the project error table for a damaged folder or state.
core::Result<OpenedProject, CommandError> load_template_project(const ProjectContext& ctx, std::string_view id);

core::Result<TemplateProjectView, CommandError> project_view(const ProjectContext& ctx, const OpenedProject& opened,
                                                             const std::vector<std::string>& brand_colors,
                                                             std::string_view title);

// The view with a preview of the current counter, rendered first when it is missing.
core::Result<TemplateProjectView, CommandError> read_template_project_view(const ProjectContext& ctx,
                                                                           const lumara::EngineSettings& engine,
                                                                           std::string_view id,
                                                                           const std::vector<std::string>& brand_colors,
                                                                           std::string_view title);

// A new project of an installed template, its recipe seeded with the brand's colours and contact;
// while the review of a newer check that found the installed revision lacking places waits,
// "template.review_waits" where it lacks its photo place, else "template.unusable".
core::Result<TemplateProjectView, CommandError> create_template_project(const ProjectContext& ctx,
                                                                        const lumara::EngineSettings& engine,
                                                                        std::string_view template_id,
                                                                        const std::vector<std::string>& brand_colors,
                                                                        std::string_view title);

// Applies one change at the counter the caller saw: a new preview, the state stored with the
// counter raised by one. A change that alters nothing answers the view as it is.
core::Result<TemplateProjectView, CommandError> change_template_project(const ProjectContext& ctx,
                                                                        const lumara::EngineSettings& engine,
                                                                        std::string_view id,
                                                                        std::uint64_t expected_counter,
                                                                        const ProjectChange& change,
                                                                        const std::vector<std::string>& brand_colors,
                                                                        std::string_view title);

// Copies a picture of an allowed folder into the project's inputs; answers the stored name.
core::Result<std::string, CommandError> import_project_photo(const ProjectContext& ctx, std::string_view id,
                                                             std::string_view folder, std::string_view rel_path);

core::Result<ProjectExport, CommandError> render_project_export(const lumara::EngineSettings& engine,
                                                                const OpenedProject& opened, const tmpl::Recipe& recipe,
                                                                std::string_view network, std::string_view format);
// The brand's logo on the export when its identity asks for it.
core::Result<ProjectExport, CommandError> stamp_project_export(const ProjectContext& ctx, ProjectExport exported);
// Renders the current recipe at the counter the caller saw as a JPEG of the platform format.
core::Result<ProjectExport, CommandError> export_template_project(const ProjectContext& ctx,
                                                                  const lumara::EngineSettings& engine,
                                                                  std::string_view id, std::uint64_t expected_counter,
                                                                  std::string_view network, std::string_view format);

// Whether `path` is an exported picture (projects/<id>/outputs/<name>.jpg) of a project of the
// brand, a JPEG of at most 20 MiB; "post.invalid_output" otherwise.
core::Result<ProjectOutput, CommandError> locate_project_output(const workspace::Workspace& ws,
                                                                 const std::filesystem::path& path,
                                                                 const tmpl::CacheScope& scope);

// The picture of one attempt of a photo session of the brand, a file below the session's project.
core::Result<std::filesystem::path, CommandError> photo_attempt_picture(const workspace::Workspace& ws,
                                                                        std::string_view scope_key,
                                                                        std::string_view session_id,
                                                                        std::uint32_t attempt);

}  // namespace studio

template <>
struct pjson::Describe<studio::SlotView> {
  using R = studio::SlotView;
  static constexpr auto desc = pjson::record<R>(
      "SlotView", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::role>("role"),
      pjson::fld<&R::kind>("kind"), pjson::fld<&R::label_fa>("label_fa", pjson::optional_default),
      pjson::fld<&R::required>("required"), pjson::fld<&R::max_chars>("max_chars", pjson::optional_default),
      pjson::fld<&R::lines>("lines", pjson::optional_default),
      pjson::fld<&R::direction>("direction", pjson::optional_default),
      pjson::fld<&R::text>("text", pjson::optional_default), pjson::fld<&R::sample>("sample", pjson::optional_default),
      pjson::fld<&R::image>("image", pjson::optional_default), pjson::fld<&R::hidden>("hidden"),
      pjson::fld<&R::color>("color", pjson::optional_default));
};
template <>
struct pjson::Describe<studio::PaletteView> {
  using R = studio::PaletteView;
  static constexpr auto desc = pjson::record<R>(
      "PaletteView", pjson::Unknown::Skip, pjson::fld<&R::key>("key"), pjson::fld<&R::color>("color", pjson::optional_default),
      pjson::fld<&R::brand>("brand", pjson::optional_default), pjson::fld<&R::applied>("applied", pjson::optional_default),
      pjson::fld<&R::grey>("grey", pjson::defaulted));
};
template <>
struct pjson::Describe<studio::ExportFormatOption> {
  using R = studio::ExportFormatOption;
  static constexpr auto desc = pjson::record<R>(
      "ExportFormatOption", pjson::Unknown::Skip, pjson::fld<&R::network>("network"), pjson::fld<&R::format>("format"),
      pjson::fld<&R::label_fa>("label_fa"), pjson::fld<&R::width>("width"), pjson::fld<&R::height>("height"),
      pjson::fld<&R::padded>("padded"));
};
template <>
struct pjson::Describe<studio::TemplateProjectView> {
  using R = studio::TemplateProjectView;
  static constexpr auto desc = pjson::record<R>(
      "TemplateProjectView", pjson::Unknown::Skip, pjson::fld<&R::project_id>("project_id"),
      pjson::fld<&R::template_id>("template_id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::revision>("revision"), pjson::fld<&R::counter>("counter"), pjson::fld<&R::recipe>("recipe"),
      pjson::fld<&R::slots>("slots"), pjson::fld<&R::palette>("palette"), pjson::fld<&R::brand_colors>("brand_colors"),
      pjson::fld<&R::missing_required>("missing_required"), pjson::fld<&R::sample_photos>("sample_photos"),
      pjson::fld<&R::can_undo>("can_undo"), pjson::fld<&R::can_redo>("can_redo"),
      pjson::fld<&R::preview>("preview", pjson::optional_default), pjson::fld<&R::formats>("formats"),
      pjson::fld<&R::available>("available"),
      pjson::fld<&R::review_waits>("review_waits", pjson::optional_default, pjson::skip_if_none));
};
template <>
struct pjson::Describe<studio::TemplateProjectSummary> {
  using R = studio::TemplateProjectSummary;
  static constexpr auto desc = pjson::record<R>(
      "TemplateProjectSummary", pjson::Unknown::Skip, pjson::fld<&R::project_id>("project_id"),
      pjson::fld<&R::template_id>("template_id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::updated_at>("updated_at"), pjson::fld<&R::preview>("preview", pjson::optional_default),
      pjson::fld<&R::available>("available"));
};
template <>
struct pjson::Describe<studio::ProjectExport> {
  using R = studio::ProjectExport;
  static constexpr auto desc = pjson::record<R>(
      "ProjectExport", pjson::Unknown::Skip, pjson::fld<&R::project_id>("project_id"), pjson::fld<&R::network>("network"),
      pjson::fld<&R::format>("format"), pjson::fld<&R::output>("output"));
};
template <>
struct pjson::Describe<studio::ProjectOutput> {
  using R = studio::ProjectOutput;
  static constexpr auto desc = pjson::record<R>("ProjectOutput", pjson::Unknown::Skip,
                                                pjson::fld<&R::project_id>("project_id"), pjson::fld<&R::input>("input"),
                                                pjson::fld<&R::output>("output"));
};
template <>
struct pjson::Describe<studio::EditChange> {
  using R = studio::EditChange;
  static constexpr auto desc = pjson::record<R>("EditChange", pjson::Unknown::Deny, pjson::fld<&R::recipe>("recipe"));
};
template <>
struct pjson::Describe<studio::UndoChange> {
  static constexpr auto desc = pjson::record<studio::UndoChange>("UndoChange", pjson::Unknown::Deny);
};
template <>
struct pjson::Describe<studio::RedoChange> {
  static constexpr auto desc = pjson::record<studio::RedoChange>("RedoChange", pjson::Unknown::Deny);
};
template <>
struct pjson::DescribeVariant<studio::ProjectChange> {
  static constexpr auto desc = pjson::variants<studio::ProjectChange>(
      "ProjectChange", pjson::internally("action"), pjson::alt<studio::EditChange>("edit"),
      pjson::alt<studio::UndoChange>("undo"), pjson::alt<studio::RedoChange>("redo"));
};
