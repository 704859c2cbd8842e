/*
 * Answers the template commands of the command table. Listing reads the selected brand and server
 * origin, drops each stored row whose manifest or cached files fail a check, then grants the kept
 * thumbnails to the asset scope. Layer inspection first confines the PSD to the workspace, then
 * hands its folder and name to the engine and flattens the result. Rendering, filling and
 * downloading are registered but refuse whatever their arguments. Failures travel back as
 * `CommandError`, mostly through `refusal` or the engine and workspace error converters.
 */
#include "commands/templates/template_commands.hpp"

#include <fcntl.h>

#include <system_error>

#include "context/common/settings.hpp"
#include "json/value.hpp"
#include "context/templates/template_projects.hpp"
#include "core/log.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/engine.hpp"
#include "lib/errors/workspace.hpp"
#include "lib/managed_state.hpp"
#include "lumara/layers.hpp"
#include "pelmora/url.hpp"
#include "core/asset_scope.hpp"
#include "template/checks.hpp"
#include "template/files.hpp"
#include "workspace/selected_brand.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;


Res<void> render_template(const AbsolutePath&, const std::optional<std::string>&) {
  return refusal(Ipc::TemplateRenderUnavailable);
}
Res<void> fill_placeholder(const AbsolutePath&, const FillPlaceholderRequest&, const std::optional<AbsolutePath>&) {
  return refusal(Ipc::FillUnavailable);
}
Res<void> download_template(const std::string&, const std::string&) { return refusal(Ipc::DownloadUnavailable); }

// A PSD split the way `inspect_psd` takes it; `folder` is canonical because it is the parent of a
// canonical path.
struct WorkspacePsd {
  fs::path folder;
  std::string name;
};

// A regular file inside the workspace after both are made canonical, with a UTF-8 name.
std::optional<WorkspacePsd> resolve_workspace_psd(const fs::path& workspace, const fs::path& path) {
  // `canonical` fails on a path that does not exist, so a missing workspace or file ends as none
  // here, without an exception.
  std::error_code ec;
  const fs::path root = fs::canonical(workspace, ec);
  if (ec) return std::nullopt;
  const fs::path file = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  auto r = root.begin();
  auto f = file.begin();
  // Compares whole components, not characters: with root /w/a, the file /w/ab/x.psd fails at "ab"
  // against "a", though its text begins with the root's.
  for (; r != root.end(); ++r, ++f)
    if (f == file.end() || *f != *r) return std::nullopt;
  // The workspace folder itself passes the prefix loop, so this is what turns it and every other
  // directory away.
  if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec) return std::nullopt;
  const std::string name = file.filename().string();
  if (!core::is_valid_utf8(name)) return std::nullopt;
  return WorkspacePsd{file.parent_path(), name};
}

// The file at `path` below `root`, reached through no link; none otherwise.
std::optional<core::UniqueFd> open_under_folder(const fs::path& root, std::string_view path) {
  const fs::path given(path);
  auto g = given.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++g) {
    // A root written with a trailing slash iterates with an empty last component: "/c/t/" gives
    // "/", "c", "t", "". Stopping there lets /c/t/x.psd still match, leaving "x.psd" as the rest.
    if (r->empty() && std::next(r) == root.end()) break;
    if (g == given.end() || *g != *r) return std::nullopt;
  }
  fs::path rest;
  // `g` now stands just past the root's components, so what remains is the path that `open_read`
  // takes relative to the opened root.
  for (; g != given.end(); ++g) rest /= *g;
  auto rel = core::validate_relative_path(rest.generic_string());
  if (!rel) return std::nullopt;
  auto folder = core::Folder::open_root(root);
  if (!folder) return std::nullopt;
  auto fd = folder->open_read(*rel);
  if (!fd) return std::nullopt;
  return std::move(*fd);
}

// Comparisons on the row come first and file checks last, so a row of another origin or status
// costs no file access. Any failure just makes the row unusable; no reason is reported.
bool usable_row(const workspace::TemplateRow& row, const std::string& origin, const std::string& tenant_id,
                const std::string& brand_id, const fs::path& cache_root) {
  if (row.server_origin != origin) return false;
  if (row.status != "approved" && row.status != "ready") return false;
  if (!row.manifest) return false;
  // The row holds the manifest as a JSON value while the parser takes text, hence the conversion.
  // The id comparison then stops a row from borrowing another template's manifest.
  auto manifest = tmpl::template_manifest_parse(pjson::value_to_text(*row.manifest));
  if (!manifest || manifest->template_id != row.id) return false;
  if (!tmpl::check_manifest_usable(*manifest, tenant_id, brand_id)) return false;
  // The checks below receive these open descriptors, not paths, so they read the same files that
  // were opened under the cache root.
  auto source = open_under_folder(cache_root, row.psd_path);
  if (!source || !row.thumbnail_url) return false;
  auto reference = open_under_folder(cache_root, *row.thumbnail_url);
  if (!reference) return false;
  if (!tmpl::check_source_file(*manifest, std::move(*source))) return false;
  return tmpl::check_reference_file(*manifest, std::move(*reference)).has_value();
}

}  // namespace

CommandError template_engine_error_to_ipc(const lumara::EngineError& error) {
  core::log::warn("studio_lib::commands::template", "operation error {}", error.code());
  return engine_error_to_ipc(error);
}

// Refuses before the engine is located when the path does not resolve inside the workspace. The
// result keeps the order of `flatten_layers`, with `depth` and `path` carrying the nesting.
Res<std::vector<LayerInfo>> get_layer_info(workspace::Workspace& ws, const AbsolutePath& psd_path) {
  const auto psd = resolve_workspace_psd(ws.root(), psd_path.path());
  if (!psd) return refusal(Ipc::TemplateOutsideWorkspace);
  auto engine = lumara::locate_engine(lumara::EngineSearch::from_environment(ws.root()));
  if (!engine) return core::unexpected(template_engine_error_to_ipc(engine.error()));
  lumara::EngineSettings settings;
  settings.location = std::move(*engine);
  auto doc = lumara::inspect_psd(settings, psd->folder, psd->name);
  if (!doc) return core::unexpected(template_engine_error_to_ipc(doc.error()));
  std::vector<LayerInfo> out;
  for (const lumara::LayerEntry& e : lumara::flatten_layers(*doc)) {
    const lumara::Layer& l = *e.layer;
    LayerInfo info;
    info.id = l.id;
    info.path.assign(e.path.begin(), e.path.end());
    info.depth = e.depth;
    info.name = l.name;
    // Any engine kind other than "Group" and "Type" is shown as "image"; `engine_kind` below keeps
    // the exact one.
    info.kind = l.kind == "Group" ? "group" : l.kind == "Type" ? "text" : "image";
    info.engine_kind = l.kind;
    info.visible = l.visible;
    if (l.bounds) info.bounds = LayerBounds{(*l.bounds)[0], (*l.bounds)[1], (*l.bounds)[2], (*l.bounds)[3]};
    if (l.text) {
      info.text = l.text->text;
      info.font = l.text->font;
    }
    out.push_back(std::move(info));
  }
  return out;
}

// Without a selected brand or a parsable server origin the whole call is refused, since
// `usable_row` needs both to judge a row. An unusable row is merely left out, so the list may be
// empty.
Res<std::vector<workspace::TemplateRow>> list_templates(AppHandle& app, workspace::Workspace& ws) {
  auto selected = workspace::read_selected_brand(ws);
  if (!selected) return core::unexpected(workspace_error_to_ipc(std::move(selected).error()));
  if (!*selected) return refusal(Ipc::BrandUnavailable);
  auto server = PELMORA_TRY(load_server_url(ws));
  auto origin = pelmora::parse_server_origin(server);
  if (!origin) return refusal(Ipc::ServerInvalidOrigin);
  auto rows = workspace::list_template_rows(ws, std::nullopt);
  if (!rows) return core::unexpected(workspace_error_to_ipc(std::move(rows).error()));
  std::vector<workspace::TemplateRow> kept;
  for (workspace::TemplateRow& row : *rows) {
    if (usable_row(row, *origin, (*selected)->tenant_id, (*selected)->brand_id, ws.templates_dir()))
      kept.push_back(std::move(row));
  }
  auto* scope = app.state().try_get<core::AssetScope>();
  // Dereferencing `thumbnail_url` relies on `usable_row` having rejected rows without one. A
  // single failed grant refuses the entire list; a missing scope matters only when some row was
  // kept.
  for (const workspace::TemplateRow& row : kept) {
    if (scope == nullptr || !scope->grant_file(fs::path(*row.thumbnail_url))) return refusal(Ipc::WorkspaceIo);
  }
  return kept;
}

void register_template_commands(CommandTable& t) {
  // Argument order here must follow each function's parameters; the strings are the names the
  // arguments are registered under.
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("render_template", &render_template, arg<AbsolutePath>("psdPath"), arg<std::optional<std::string>>("outputFormat"));
  t.task("fill_placeholder", &fill_placeholder, arg<AbsolutePath>("psdPath"), arg<FillPlaceholderRequest>("request"),
         arg<std::optional<AbsolutePath>>("outputPath"));
  t.task("download_template", &download_template, arg<std::string>("templateId"), arg<std::string>("apiUrl"));
  t.task("get_layer_info", &get_layer_info, ws, arg<AbsolutePath>("psdPath", bad_path(Ipc::TemplateOutsideWorkspace)));
  t.task("list_templates", &list_templates, app("app"), ws);
}

}  // namespace studio
